// The search index of a title on one station (file 29): one entry per
// descriptive value of its song record, tag and value, code and label.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace dz {

// Field offsets of a search key entry (file 29, 100 bytes).
namespace indexrec {
inline constexpr int kTag = 0;       // 5
inline constexpr int kValeur = 5;    // 5
inline constexpr int kCode = 10;     // 8
inline constexpr int kLibelle = 18;  // 40
}  // namespace indexrec

// Writes one entry (updated when the tag, value and code are there).
void LaunchDownloadMAJVuvex29SaveData(qint16 NoBase, qint16 NoStation, const QString& Tag, const QString& SongId,
                                      const QString& Libelle);
// The entries (tag and value, ten characters each) the whole index of a
// title holds for its song record's image, in the order they are written.
QStringList LaunchDownloadEntreesVuvex29(const QByteArray& Chanson, const QString& SongId);

// Writes the code's entries from its song record, then removes those it
// holds beyond them.
void LaunchDownloadMAJVuvex29(qint16 NoBase, qint16 NoStation, const QString& SongId, const QString& Libelle);

}  // namespace dz
