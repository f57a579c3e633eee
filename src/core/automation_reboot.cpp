#include "core/errors.h"
#include "core/log.h"

namespace dz {

void RedemarrerApresErreurAutomation() {
    TraceLog(QStringLiteral("Warning: reboot after an automation error is not available yet"));
}

}  // namespace dz
