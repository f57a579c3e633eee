// The artists' names of a song and the cue points of a sound, read and
// written on the base and station the caller gives.
#pragma once

#include <QString>

namespace dz {

// Field offsets of a cue point (file 31, 50 bytes).
namespace pointeur {
inline constexpr int kCode = 0;      // 8
inline constexpr int kType = 8;      // one digit
inline constexpr int kNumero = 9;    // "01" to "99"
inline constexpr int kDebut = 11;    // 10 digits, ms
inline constexpr int kFin = 21;      // 10 digits, ms
inline constexpr int kValeur6 = 31;  // kind 6
inline constexpr int kFlag0 = 33;    // kind 0: "O"/"N"
inline constexpr int kValeur9 = 34;  // kind 9
}  // namespace pointeur

// Field offsets of an artist (file 20, 300 bytes).
namespace artiste {
inline constexpr int kCode = 0;       // 5, key 0
inline constexpr int kNom = 15;       // 30, start of keys 2 and 3
inline constexpr int kNomSuite = 194;  // 12, the name's continuation
inline constexpr int kLongueur = 300;
}  // namespace artiste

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
