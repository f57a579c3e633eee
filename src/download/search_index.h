// The search index of a title on one station (file 29): one entry per
// descriptive value of its song record, tag and value, code and label.
#pragma once

#include <QString>

namespace dz {

// Writes one entry (updated when the tag, value and code are there).
void LaunchDownloadMAJVuvex29SaveData(qint16 NoBase, qint16 NoStation, const QString& Tag, const QString& SongId,
                                      const QString& Libelle);
// Removes the code's entries and writes them again from its song record.
void LaunchDownloadMAJVuvex29(qint16 NoBase, qint16 NoStation, const QString& SongId, const QString& Libelle);

}  // namespace dz
