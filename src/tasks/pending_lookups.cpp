/*
 * Logs a line the first time each name comes in; names stay in a static set until the reset clears
 * them.
 */
#include "tasks/pending_lookups.h"

#include <QSet>

#include "core/log.h"

namespace dz {

namespace {

QSet<QString>& Dits() {
    static QSet<QString> dits;
    return dits;
}

}  // namespace

void DireNonConstruit(const QString& Nom) {
    if (Dits().contains(Nom)) return;
    Dits().insert(Nom);
    TraceLog(QStringLiteral("Stub: ") + Nom + QStringLiteral(" is not built yet"));
}

void ResetPendingLookupsState() {
    Dits().clear();
}

}  // namespace dz
