#include "system/sysinfo.h"

namespace dz {

void ResetSysInfoState() {
    OS64Bits = false;
    VersionWindows = 0;
    CtrlEnfoncee = AltEnfoncee = ShiftEnfoncee = false;
}

}  // namespace dz
