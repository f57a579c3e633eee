#include "shell/restart.h"

#include "core/log.h"

namespace dz {

void RelancerApplication(bool ModeTest, const QString& SubAppelant) {
    Q_UNUSED(ModeTest);
    ++RelancerApplicationAppels;
    TraceLog(QStringLiteral("Warning: RelancerApplication is not available yet |Sub: ") +
             SubAppelant);
}

void ResetRestartState() {
    RelancerApplicationAppels = 0;
}

}  // namespace dz
