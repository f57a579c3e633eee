// The duration of a fetched sound before it becomes a title.
#pragma once

#include <QString>
#include <optional>

#include "platform/audio/audio_engine.h"

namespace dz {

// The last file measured, kept for one second.
struct TypeCacheDureeSon {
    QString NomFichier;
    qint32 Duree = 0;
    qint32 Frequence = 0;
    qint64 Instant = 0;
};
inline TypeCacheDureeSon CacheDureeSon;

// Milliseconds: from the size for the suite's ".s48" sounds (32 bytes a
// millisecond, rate 48000), else from the audio engine; 0 when none was
// found (never negative).
// Its file is looked at and read on workers while the event loop turns (a
// run's file may lie on a share that hangs); a stop heard meanwhile gives 0,
// remembered for nobody.
qint32 VerificationDureeSon(const QString& Fichier, qint32& Frequence);

// What the audio engine reads of a sound (audio::LireSon), read on a worker
// while the event loop turns; none when the read was given up on the
// program's stop.
std::optional<audio::SonLu> LireSonWhileTheLoopTurns(const QString& Fichier, bool AvecTag);

}  // namespace dz
