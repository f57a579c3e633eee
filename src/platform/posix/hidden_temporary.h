// The hidden file a write goes to before it takes its final name, and the
// sweep of those a killed writer left behind.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace dz::platform {

// Creates a new file beside linuxTarget, hidden and unique:
// "." + the target's name cut to 40 characters + "." + six random
// characters (short enough for any file system, whatever the length of the
// name). It is open for writing, with the mode a new file gets (0666 less
// the umask), and locked for as long as it is open: a sweep leaves it alone
// meanwhile. Returns the descriptor and fills path, or -1 with errno set.
int CreateHiddenTemporary(const QString& linuxTarget, QByteArray& path);

// What a hidden temporary of targetName carries between its dot and its
// random suffix.
QString HiddenTemporaryPart(const QString& targetName);

// The part a hidden temporary's name carries, or an empty text when the name
// is not one.
QString PartOfHiddenTemporary(const QString& name);

// Removes the files of linuxFolder that `ours` recognises by name, that no
// writer holds open and locked, and that were last written before this
// process started: a temporary this process writes, or one another process
// is still writing, stays. Returns the names removed.
QStringList SweepStaleTemporaries(const QString& linuxFolder, const std::function<bool(const QString&)>& ours);

}  // namespace dz::platform
