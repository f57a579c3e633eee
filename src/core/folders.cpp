#include "core/folders.h"

namespace dz {

void ResetFoldersState() {
    DossierLog.clear();
    NbZones = 1;
}

}  // namespace dz
