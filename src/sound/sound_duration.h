// The duration of a fetched sound before it becomes a title.
#pragma once

#include <QString>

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
qint32 VerificationDureeSon(const QString& Fichier, qint32& Frequence);

}  // namespace dz
