// The artists' names of a song and the cue points of a sound, read and
// written on the base and station the caller gives.
#pragma once

#include <QString>

namespace dz {

// The names of the two artists, the second after a line feed; a blank or
// unknown code adds nothing (so a lone second name starts with the line feed).
QString LibArtistes(qint16 NoBase, qint16 NoStation, const QString& Artiste1, const QString& Artiste2);

// Deletes every cue point of that kind (numbers 00 to 99) of the sound.
void PtxDetruirePointeur(qint16 NoBase, qint16 NoStation, const QString& Code, qint16 Type);

// Inserts cue point 01 of that kind: start and end in milliseconds; kind 0
// keeps Flag0 ("O"/"N"), kind 6 Valeur6 when 0 or more, kind 9 Valeur9.
void PtxSauvegarderPointeur(qint16 NoBase, qint16 NoStation, const QString& Code, qint16 Type, qint32 Debut,
                            qint32 Fin, qint16 Valeur6, qint32 Valeur9, bool Flag0);

}  // namespace dz
