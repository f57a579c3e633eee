// The podcast orders of upload tasks of server type 8: one UDP text to the
// on-air program, naming an emission, an article or a song and the moment
// of the podcast. No FTP slot is used.
#pragma once

#include <QString>

#include "platform/grid/grid.h"

namespace dz {

// The action of one run on the task's row. False when the task names no
// identifier: nothing is sent and the slot search goes on.
bool LaunchUploadPodcast(const FpSpread& Grille, int Ligne, const QString& NoUL, qint16 NoBase);

}  // namespace dz
