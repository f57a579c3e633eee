// The exchange base between stations: artists, typed table, songs, cue
// points and complements under the letter "Z" in the base's data folder,
// called as station 26. A title sent to the other stations gets its records
// copied into it from station 1.
#pragma once

#include <QByteArray>
#include <QString>

namespace dz {

inline constexpr qint16 kFichiersBaseEchange[] = {20, 21, 22, 31, 32};

void OuvrirBaseEchange(qint16 NoBase);
// Closes what is open of it; nothing else.
void FermerBaseEchange(qint16 NoBase);

// The title's artists, its category's record, its song record, and exactly
// its cue points and complements of station 1. Chanson is its song record as
// read at station 1. False when the exchange base answered a read with a
// status that stops the exchange (reported); records missing at station 1
// are simply not copied.
bool CopierTitreEchange(qint16 NoBase, const QByteArray& Chanson, const QString& SubAppelant);

}  // namespace dz
