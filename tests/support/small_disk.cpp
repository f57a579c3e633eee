/*
 * Mounts a size-limited tmpfs on a folder and detaches it at the end, so that a test meets a disk
 * that is really full. The filling is one hidden file on that disk, reached by the same path when
 * it is written and when it is removed.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <vector>

namespace dz::test {

namespace {
QByteArray FillerOf(const QString& folder) {
    return QFile::encodeName(folder + QStringLiteral("/.filler"));
}
}  // namespace

SmallDisk::SmallDisk(const QString& folder, qint64 bytes, bool readOnly) : folder_(folder) {
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                       options.constData()) == 0;
}

SmallDisk::~SmallDisk() {
    // Detaching succeeds even while a file on the disk is still open.
    if (mounted_) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

void SmallDisk::fill(qint64 leave) {
    const int fd = ::open(FillerOf(folder_).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    std::vector<char> block(4096, 'f');
    for (;;) {
        struct statvfs s {};
        if (::fstatvfs(fd, &s) != 0) break;
        const qint64 free = qint64(s.f_bavail) * qint64(s.f_frsize);
        if (free <= leave) break;
        // With 4096 bytes free and 1000 to leave, 3096 are written; tmpfs takes whole pages, so 0
        // may remain.
        const size_t n = size_t(std::min<qint64>(qint64(block.size()), free - leave));
        if (::write(fd, block.data(), n) <= 0) break;
    }
    ::close(fd);
}

void SmallDisk::empty() {
    ::unlink(FillerOf(folder_).constData());
}

}  // namespace dz::test
