#include "core/log.h"

#include <QStringList>
#include <cstdio>

#include "shell/state.h"
#include "system/clock.h"

namespace dz {

namespace {
QStringList g_recent;
constexpr int kRecentMax = 1000;
}  // namespace

// Minimal writer until the daily log file exists: one line to standard error.
void TraceLog(qint16, qint16, qint16, const QString& Texte, bool, qint16, QString& TexteEmail,
              bool) {
    if (FermetureEnCours) return;
    if (Texte.trimmed().isEmpty()) return;
    if (TexteEmail.isEmpty()) TexteEmail = Texte;
    const QString line = TimingMilliSec() + QStringLiteral(" :") + Texte;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    g_recent.append(Texte);
    if (g_recent.size() > kRecentMax) g_recent.removeFirst();
}

void TraceLog(qint16 c1, qint16 c2, qint16 c3, const QString& Texte, bool Incident,
              qint16 TypeEmail) {
    QString mail;
    TraceLog(c1, c2, c3, Texte, Incident, TypeEmail, mail, true);
}

void TraceLog(const QString& Texte) {
    TraceLog(-1, -1, -1, Texte);
}

const QStringList& LignesRecentes() {
    return g_recent;
}

void ResetLogState() {
    g_recent.clear();
}

}  // namespace dz
