// What the on-air player is told, and what becomes of the title's sound, when
// a download run brought no new sound: the source was absent, unchanged, or
// the run failed. The task's rules (its "Règles en diffusion en cas de
// problème") drop the title from the player, delete its sound, or put another
// title's sound in its place.
#pragma once

#include <QString>

#include "download/download_run.h"

namespace dz {

// Applies the run's player rules once its closing line is written. SongId is
// the last title the run handled; a blank one is completed from
// HistorySongId or the title to overwrite where the rule asks for it, and a
// failed run leaves it on 8 characters. ModeFichier is the last file's mode
// (1: overwrite). A rule that would drop or delete a title without a code
// acts on nothing and says so.
void LaunchDownloadReglesPlayer(const DownloadRun& Run, QString& SongId,
                                const QString& HistorySongId, qint16 ModeFichier);

}  // namespace dz
