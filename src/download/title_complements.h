// The title's secondary records an import brings into line with its new
// sound: cue points (31), mix points of programmed events (35) and of the
// player rundown (53), the model's complement row (32), and the sound
// information (37, station 1 of a base that has the file).
#pragma once

#include <QString>

namespace dz {

// Field offsets of the records these writers touch.
namespace evenement {  // programmed event (file 35, 400 bytes)
inline constexpr int kDate = 0, kHeure = 8, kMinute = 13, kSeconde = 15;
inline constexpr int kNature = 31;  // "Son"
inline constexpr int kSon = 55;     // 13
inline constexpr int kMix1 = 329;   // "O", then three 4-byte values from 332
inline constexpr int kMix2 = 344;   // "O", then four 4-byte values from 348
}  // namespace evenement
namespace conducteur {  // player rundown line (file 53, 500 bytes)
inline constexpr int kDate = 0, kHeure = 8, kMinute = 10, kSeconde = 12;
inline constexpr int kCode = 16;    // 8
inline constexpr int kMix1 = 226;   // "O"/"N", then three 4-byte values from 228
inline constexpr int kMix2 = 240;   // "O"/"N", then four 4-byte values from 244
}  // namespace conducteur
namespace complement {  // complement row (file 32, 250 bytes)
inline constexpr int kCode = 0, kNature = 8;
}  // namespace complement
namespace infoson {  // sound information (file 37, 500 bytes)
inline constexpr int kCode = 0;
inline constexpr int kCreation = 8;       // "yyyyMMddHHmm"
inline constexpr int kModification = 20;  // "yyyyMMddHHmm"
inline constexpr int kTaille = 32, kDuree = 36;
inline constexpr int kDrapeau = 40;       // "N" on creation
inline constexpr int kFadeIn = 44, kStartNext = 56;
}  // namespace infoson

void LaunchDownloadMAJVuvex31(qint16 NoBase, qint16 NoStation, const QString& SongId, qint32 FadeIn, qint32 StartNext,
                              qint32 Duree);
void LaunchDownloadMAJVuvex35(qint16 NoBase, qint16 NoStation, const QString& SongId);
void LaunchDownloadMAJVuvex53(qint16 NoBase, qint16 NoStation, const QString& SongId);
// How many of the title's rows the two writes above would change on the
// station (a row that cannot be read counted among them).
int LaunchDownloadVuvex35Tenus(qint16 NoBase, qint16 NoStation, const QString& SongId);
int LaunchDownloadVuvex53Tenus(qint16 NoBase, qint16 NoStation, const QString& SongId);
// SeulementManquants: the model's rows the title already holds are not
// copied again.
void LaunchDownloadMAJVuvex32(qint16 NoBase, qint16 NoStation, const QString& CodeModele, const QString& SongId,
                              const QString& Inutilise = QString(), qint32 InutiliseN = 0, bool SeulementManquants = false);
// FichierSon: the prepared sound (Windows form); Duree 0 when the caller has
// none.
void LaunchDownloadMAJVuvex37(qint16 NoBase, qint16 NoStation, const QString& SongId, const QString& FichierSon,
                              qint32 FadeIn, qint32 StartNext, qint32 Duree);
// What the station's sound information lacks of what the write above would
// give it for this sound (its record, or the facts of another sound), as a
// line names it; "" when it holds them or the write would write nothing.
QString LaunchDownloadVuvex37Ecart(qint16 NoBase, qint16 NoStation, const QString& SongId, const QString& FichierSon,
                                  qint32 FadeIn, qint32 StartNext, qint32 Duree);

}  // namespace dz
