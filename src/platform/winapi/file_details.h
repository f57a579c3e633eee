// What the desktop's details view shows of a file, as texts by column.
#pragma once

#include <QString>

namespace dz::platform {

// The form of the date columns' texts.
inline const QString kFormatDateDetail = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Column 1 the size ("1,5 MB" in the user's locale), 3 the last write, 4 the
// creation (the last status change where the file system keeps no creation
// time), 5 the last access; every other column, and a missing file, gives
// the empty text.
QString DetailFichier(const QString& linuxPath, int colonne);

}  // namespace dz::platform
