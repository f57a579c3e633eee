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

QString LibExclusion(qint16, qint16, const QString&) {
    DireNonConstruit(QStringLiteral("LibExclusion"));
    return QString();
}

QString TitreMorceau(qint16, qint16, const QString&) {
    DireNonConstruit(QStringLiteral("TitreMorceau"));
    return QString();
}

void ResetPendingLookupsState() {
    Dits().clear();
}

}  // namespace dz
