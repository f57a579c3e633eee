#include "platform/posix/hidden_temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QFile>

#include "platform/posix/descriptor.h"

namespace dz::platform {

namespace {

constexpr qsizetype kLongueurGardee = 40;
constexpr qsizetype kLongueurHasard = 6;

// Read once, before any thread may create a file: umask has no reader that
// leaves it as it is.
const mode_t kMasque = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}();

// A temporary last written before this moment was left by another life of
// the program, or by another program: never by a write of this one. The
// file system stamps with the coarse clock, so this one is read too.
const timespec kDebut = [] {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t;
}();

bool Avant(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool Hasard(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

}  // namespace

QString HiddenTemporaryPart(const QString& targetName) {
    return targetName.left(kLongueurGardee);
}

QString PartOfHiddenTemporary(const QString& name) {
    const qsizetype n = name.size();
    if (n < kLongueurHasard + 3 || !name.startsWith(QLatin1Char('.')) || name[n - kLongueurHasard - 1] != QLatin1Char('.'))
        return QString();
    for (qsizetype i = n - kLongueurHasard; i < n; ++i)
        if (!Hasard(name[i])) return QString();
    return name.mid(1, n - kLongueurHasard - 2);
}

int CreateHiddenTemporary(const QString& linuxTarget, QByteArray& path) {
    const qsizetype coupe = linuxTarget.lastIndexOf(QLatin1Char('/'));
    path = QFile::encodeName(linuxTarget.left(coupe + 1) + QLatin1Char('.') +
                             HiddenTemporaryPart(linuxTarget.mid(coupe + 1)) + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // mkostemp gives 0600: the file keeps, under its final name, the mode
    // any new file of this user gets.
    ::fchmod(fd, 0666 & ~kMasque);
    ::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

QStringList SweepStaleTemporaries(const QString& linuxFolder, const std::function<bool(const QString&)>& ours) {
    QStringList enleves;
    DIR* d = ::opendir(QFile::encodeName(linuxFolder).constData());
    if (!d) return enleves;
    const int dossier = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        const QString nom = QFile::decodeName(e->d_name);
        if (nom == QLatin1String(".") || nom == QLatin1String("..") || !ours(nom)) continue;
        const Descriptor fd(::openat(dossier, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !Avant(st.st_mtim, kDebut))
            continue;
        // A writer holds its temporary locked until it is done with it.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Still the file that was looked at, not one renamed in its place.
        struct stat ici {};
        if (::fstatat(dossier, e->d_name, &ici, AT_SYMLINK_NOFOLLOW) != 0 || ici.st_dev != st.st_dev ||
            ici.st_ino != st.st_ino)
            continue;
        if (::unlinkat(dossier, e->d_name, 0) == 0) enleves << nom;
    }
    ::closedir(d);
    return enleves;
}

}  // namespace dz::platform
