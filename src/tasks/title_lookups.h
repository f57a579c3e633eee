// The texts the task tables show beside stored codes: a song's title and an
// exclusion profile's label, read from the station's files.
#pragma once

#include <QString>

namespace dz {

// The song's two title fields, trimmed at both ends; "Titre: " + code when
// the song is not found; the empty text for a blank code (nothing is read).
QString TitreMorceau(qint16 NoBase, qint16 NoStation, const QString& CodeMorceau);

// The exclusion profile's label; the empty text for a blank id or an id
// that has no profile.
QString LibExclusion(qint16 NoBase, qint16 NoStation, const QString& IdExclusion);

}  // namespace dz
