// Folders of the base in use, fixed when the options window loads.
#pragma once

#include <QString>

namespace dz {

// The program's log folder, with its final "\"; blank until the folders are known.
inline QString DossierLog;
// Number of incident zones of the main window, 1 to 20.
inline qint16 NbZones = 1;

void ResetFoldersState();

}  // namespace dz
