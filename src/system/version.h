// The program's version (the moment it was built) and the product version of
// other files.
#pragma once

#include <QDateTime>
#include <QString>

namespace dz {

// Product version of the last file given to VersionFichier ("03.15.042"),
// empty when that file carried none.
inline QString InfoVersionFichier;

// Date and time of this build.
QDateTime DateApplication();

// "yyyy.MMdd.hhmm" of this build (14 characters).
QString VersionApplication();

// Reads the product version of a file (a Windows-form path) into
// InfoVersionFichier. Linux files have no version resources: the file's
// first 64 MiB are searched for a Windows fixed-file-info block, which our own
// executables carry too.
void VersionFichier(const QString& path);

// The 16-bit halves of a 32-bit value, 0 to 65535.
qint32 LOWORD(quint32 value);
qint32 HIWORD(quint32 value);

// What DateApplication does with a given set of version numbers: the build's
// numbers are fixed at build time, so the rules are reachable only this way.
QDateTime DateFromVersionNumbers(qint32 major, qint32 minor, qint32 revision,
                                 const QString& fileDescription);

// The version text of a build moment, as VersionApplication writes it.
QString VersionText(const QDateTime& buildMoment);

void ResetVersionState();

}  // namespace dz
