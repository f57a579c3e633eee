// The temporary download folders ("Local\SX3_Dozeror\Download\00\" to "04\")
// emptied at start-up and at the first run of each day.
#pragma once

#include <QString>

namespace dz {

// The temporary folder of a download slot, Windows form with its final "\".
QString DossierTemporaireDL(int Slot);

// Deletes every file of the slots' folders, those of slots in use excepted;
// gives up after 120 s.
void PurgeOldDownload();

inline constexpr qint64 kLimitePurgeMs = 120000;

}  // namespace dz
