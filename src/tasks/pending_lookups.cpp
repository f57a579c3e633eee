#include "tasks/pending_lookups.h"

#include <QSet>

#include "core/log.h"

namespace dz {

namespace {

QSet<QString>& Dits() {
    static QSet<QString> dits;
    return dits;
}

void Stub(const QString& nom) {
    if (Dits().contains(nom)) return;
    Dits().insert(nom);
    TraceLog(QStringLiteral("Stub: ") + nom + QStringLiteral(" is not built yet"));
}

}  // namespace

QString LibExclusion(qint16, qint16, const QString&) {
    Stub(QStringLiteral("LibExclusion"));
    return QString();
}

QString TitreMorceau(qint16, qint16, const QString&) {
    Stub(QStringLiteral("TitreMorceau"));
    return QString();
}

void ResetPendingLookupsState() {
    Dits().clear();
}

}  // namespace dz
