#include "shell/pending.h"

#include "core/log.h"

namespace dz {

namespace {

QStringList& Appels() {
    static QStringList appels;
    return appels;
}

void Stub(const QString& nom) {
    NoterAppel(nom);
    TraceLog(QStringLiteral("Stub: ") + nom + QStringLiteral(" is not built yet"));
}

}  // namespace

void NoterAppel(const QString& Nom) {
    Appels().append(Nom);
}

const QStringList& AppelsNotes() {
    return Appels();
}

static std::function<bool()>& ObligatoireTests() {
    static std::function<bool()> f;
    return f;
}
static std::function<void()>& OutilTests() {
    static std::function<void()> f;
    return f;
}

bool UserObligatoire() {
    if (ObligatoireTests()) return ObligatoireTests()();
    Stub(QStringLiteral("UserObligatoire"));
    return false;
}
void GestionDroitsUser(bool& Refus, bool) {
    Stub(QStringLiteral("GestionDroitsUser"));
    Refus = false;
}
bool DroitUtilisateur(int Droit) {
    const qsizetype i = Droit - 12;
    return i >= 0 && i < UtilisateurCourant.Droits.size() &&
           UtilisateurCourant.Droits.at(i) != QLatin1Char('0');
}
void SelectUser(bool& Annule) {
    Annule = false;
    if (OutilTests()) {
        NoterAppel(QStringLiteral("SelectUser"));
        OutilTests()();
        return;
    }
    Stub(QStringLiteral("SelectUser"));
}

void SetUsersForTests(std::function<bool()> Obligatoire, std::function<void()> OutilUtilisateur) {
    ObligatoireTests() = std::move(Obligatoire);
    OutilTests() = std::move(OutilUtilisateur);
}

void ResetPendingState() {
    Appels().clear();
    SetUsersForTests(nullptr, nullptr);
    UtilisateurCourant = TypeUtilisateur{};
    DownloadEnCours = false;
    UploadEnCours = false;
}

}  // namespace dz
