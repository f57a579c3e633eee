#include "core/unattended.h"

#include <cstdio>

#include "core/log.h"

namespace dz {

namespace {
bool g_automatique = false;

QString UneLigne(QString texte) {
    texte.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    texte.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return texte.simplified();
}
}  // namespace

TravailAutomatique::TravailAutomatique(bool automatique) : precedent_(g_automatique) {
    g_automatique = automatique;
}

TravailAutomatique::~TravailAutomatique() {
    g_automatique = precedent_;
}

bool TravailAutomatiqueEnCours() {
    return g_automatique;
}

qint32 DelaiReponseSansOperateur() {
    if (SansEcran) return 0;
    if (g_automatique) return DelaiReponseAutomatiqueMs;
    return -1;
}

void EcrireSortieErreur(const QString& texte) {
    std::fprintf(stderr, "SX3_Dozeror: %s\n", UneLigne(texte).toLocal8Bit().constData());
    std::fflush(stderr);
}

void SignalerBoiteSansOperateur(const QString& texte, const QString& reponse, bool DejaJournalise) {
    const QString ligne = UneLigne(texte);
    // The incident line itself reaches standard error with every incident.
    if (!DejaJournalise) TraceLog(-1, -1, -1, QStringLiteral("Err: ") + ligne, true);
    const QString reponseLigne = QStringLiteral("Box answered \"%1\": nobody at the screen").arg(reponse);
    TraceLog(reponseLigne);
    EcrireSortieErreur(reponseLigne);
}

void ResetUnattendedState() {
    SansEcran = false;
    g_automatique = false;
    DelaiReponseAutomatiqueMs = kDelaiReponseAutomatiqueMs;
}

}  // namespace dz
