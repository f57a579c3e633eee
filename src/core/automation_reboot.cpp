#include "core/errors.h"
#include "system/processes.h"

namespace dz {

void RedemarrerApresErreurAutomation() {
    // The program comes back by itself after the reboot, ten seconds later.
    qint32 delai = 10000;
    CreateShortCutStartUp(true, delai, QStringLiteral("Lib_Public:GestionDesErreurs"));
    ShutdownWindows(2);
}

}  // namespace dz
