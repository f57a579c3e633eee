// The title's secondary records an import brings into line with its new
// sound: cue points (31), mix points of programmed events (35) and of the
// player rundown (53), the model's complement row (32), and the sound
// information (37, station 1 of a base that has the file).
#pragma once

#include <QString>

namespace dz {

void LaunchDownloadMAJVuvex31(qint16 NoBase, qint16 NoStation, const QString& SongId, qint32 FadeIn, qint32 StartNext,
                              qint32 Duree);
void LaunchDownloadMAJVuvex35(qint16 NoBase, qint16 NoStation, const QString& SongId);
void LaunchDownloadMAJVuvex53(qint16 NoBase, qint16 NoStation, const QString& SongId);
void LaunchDownloadMAJVuvex32(qint16 NoBase, qint16 NoStation, const QString& CodeModele, const QString& SongId,
                              const QString& Inutilise = QString(), qint32 InutiliseN = 0);
// FichierSon: the prepared sound (Windows form); Duree 0 when the caller has
// none.
void LaunchDownloadMAJVuvex37(qint16 NoBase, qint16 NoStation, const QString& SongId, const QString& FichierSon,
                              qint32 FadeIn, qint32 StartNext, qint32 Duree);

}  // namespace dz
