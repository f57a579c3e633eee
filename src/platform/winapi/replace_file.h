// Replaces a file as a whole, so that a reader, a crash or a full disk never
// sees half of it: the bytes go to a temporary file of the same folder, every
// one of them is checked to have reached the disk, and only then is the
// temporary file renamed over the target.
#pragma once

#include <QByteArray>
#include <QString>

namespace dz::platform {

// 0, or the errno value of the first failure (ENOSPC on a full disk, EACCES
// or EROFS when the folder takes no new file). On failure the old file is
// untouched and no temporary file is left behind. A replaced file keeps its
// mode; a new one gets newFileMode less the umask. Never writes in place. A
// symbolic link is followed: its target is replaced, beside itself, and the
// link stays.
int ReplaceFileContents(const QString& linuxPath, const QByteArray& bytes,
                        unsigned newFileMode = 0666);

// Removes the temporary files that writes cut short (a kill, a power cut)
// left in a folder, those no writer has touched for ten minutes: another
// process may be writing one right now.
void SweepLeftOverTemporaries(const QString& linuxFolder);

// A file this user may not write: whose it is, or whose its folder is, and
// the command that lets the user write it (a trial run as root leaves files
// root's), as "; it belongs to user root and ...: give it to ...". Empty
// when rights are not what refuses it. On a file system mounted read-only,
// that and its mount point are said instead: no change of rights helps.
QString WhoRefusesTheWrite(const QString& linuxPath);

// A short English reason for an errno value, as log lines give it.
QString WriteErrorText(int err);

// Makes every following replacement fail with err once afterBytes bytes are
// written (0 turns the seam off): the full disk of machines where a test
// cannot mount a small file system.
void FailReplacementsForTests(int err, qint64 afterBytes = 0);

}  // namespace dz::platform
