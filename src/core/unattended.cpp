#include "core/unattended.h"

#include <cstdio>
#include <utility>

#include "core/log.h"

namespace dz {

namespace {
bool g_automatique = false;
QString& Tache() {
    static QString tache;
    return tache;
}
// The last line written on standard error, and whether the next ones are
// held back (what was just said there is not said again).
QString& DerniereLigne() {
    static QString ligne;
    return ligne;
}
bool g_retenue = false;

QString UneLigne(QString texte) {
    texte.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    texte.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return texte.simplified();
}
}  // namespace

TravailAutomatique::TravailAutomatique(bool automatique, const QString& tache)
    : precedent_(g_automatique), tachePrecedente_(Tache()) {
    g_automatique = automatique;
    Tache() = tache;
}

TravailAutomatique::~TravailAutomatique() {
    g_automatique = precedent_;
    Tache() = tachePrecedente_;
}

bool TravailAutomatiqueEnCours() {
    return g_automatique;
}

QString TacheDuTravail() {
    return Tache();
}

QString PrecisionTache(const QString& ligne) {
    const QString& tache = Tache();
    if (tache.isEmpty()) return QString();
    // "download task 000001": the number is what a line that names its task
    // already holds.
    const QString numero = tache.section(QLatin1Char(' '), -1);
    if (!numero.isEmpty() && ligne.contains(numero)) return QString();
    return QStringLiteral(" (during ") + tache + QLatin1Char(')');
}

qint32 DelaiReponseSansOperateur() {
    if (SansEcran) return 0;
    if (g_automatique) return DelaiReponseAutomatiqueMs;
    return -1;
}

void EcrireSortieErreur(const QString& texte) {
    if (g_retenue) return;
    DerniereLigne() = UneLigne(texte);
    std::fprintf(stderr, "SX3_Dozeror: %s\n", DerniereLigne().toLocal8Bit().constData());
    std::fflush(stderr);
}

void SignalerBoiteSansOperateur(const QString& texte, const QString& reponse, bool DejaJournalise) {
    const QString ligne = UneLigne(texte);
    // The incident line itself reaches standard error with every incident,
    // unless the line just before said the very text (a caller that logs
    // its box's text first): the journal gets it once.
    if (!DejaJournalise) {
        const bool dit = !ligne.isEmpty() && DerniereLigne().endsWith(ligne);
        const bool avant = std::exchange(g_retenue, dit);
        TraceLog(-1, -1, -1, QStringLiteral("Err: ") + ligne, true);
        g_retenue = avant;
    }
    const QString reponseLigne = QStringLiteral("Box answered \"%1\": nobody at the screen").arg(reponse);
    TraceLog(reponseLigne);
    EcrireSortieErreur(reponseLigne);
}

void ResetUnattendedState() {
    SansEcran = false;
    g_automatique = false;
    Tache().clear();
    DerniereLigne().clear();
    g_retenue = false;
    DelaiReponseAutomatiqueMs = kDelaiReponseAutomatiqueMs;
}

}  // namespace dz
