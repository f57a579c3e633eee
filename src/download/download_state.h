// What the download engine keeps for the life of the program, shared by all
// its runs.
#pragma once

#include <QString>
#include <array>

#include "ftp/ftp_slots.h"

namespace dz {

// The day of the last purge made by a run, "yyyyMMdd"; empty at start.
inline QString LastPurgeDate;
// Searches in a row that found no free slot.
inline qint32 SlotResetCount = 0;
// The no-free-slot incident is written once in the program's life.
inline bool NoFreeSlotLogged = false;
// The download slots a run holds, from its connection to its end (a local
// folder run too, which never connects).
inline std::array<bool, kNbSlotsFtp> SlotDLPris{};

void ResetDownloadState();

}  // namespace dz
