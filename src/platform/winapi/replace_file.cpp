/*
 * Replaces a file's content as a whole: the bytes go to a temporary file in the target's folder,
 * which gets its mode and owner, is flushed, and is then renamed over the target. Until the rename
 * the target is untouched, and an error up to that point removes the temporary file and comes back
 * as an errno value. After a success the folder is flushed and, once per run, swept of old
 * temporaries. The other half puts a refused write into words, by looking at the file's or
 * folder's present state and naming a command that helps.
 */
#include "platform/winapi/replace_file.h"

#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <ctime>
#include <cerrno>
#include <cstring>

namespace dz::platform {

namespace {

// A simulated write failure: err is returned once afterBytes bytes have been written. An err of 0
// switches it off.
struct Seam {
    int err = 0;
    qint64 afterBytes = 0;
};

Seam& TestSeam() {
    static Seam seam;
    return seam;
}

// Loops because write() may take only part of what it is given. Returns 0 or an errno value; an
// empty array succeeds without any write.
int WriteAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    qint64 done = 0;
    while (left > 0) {
        qint64 chunk = left;
        const Seam& seam = TestSeam();
        if (seam.err) {
            if (done >= seam.afterBytes) return seam.err;
            // With afterBytes 100 and 250 bytes to write, at most 100 go out before the next round
            // returns the error, so a partly filled file is really left on the disk.
            chunk = std::min(chunk, seam.afterBytes - done);
        }
        const ssize_t n = ::write(fd, p, size_t(chunk));
        if (n < 0) {
            // A signal came before any byte was written: the same chunk is tried again.
            if (errno == EINTR) continue;
            return errno;
        }
        // No progress and no error would loop forever, so it is treated as a full disk.
        if (n == 0) return ENOSPC;
        p += n;
        left -= n;
        done += n;
    }
    return 0;
}

// A rename lives in the folder's own data, which needs its own flush to outlast a power cut.
// Failures are ignored, since the new content is already in place.
void SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A write cut short (the process killed, the machine stopped) leaves its
// temporary file behind. Each folder is swept once a run, of our own
// pattern only, and only of files no writer has touched for a while: another
// process sharing the folder may be writing one right now.
constexpr time_t kAgeTemporaireOublie = 10 * 60;

void BalayerMaintenant(const QByteArray& folder);

void BalayerTemporaires(const QByteArray& folder) {
    static QMutex garde;
    static QSet<QByteArray> balayes;
    {
        // The lock covers only the record, not the sweep, so threads writing to other folders do
        // not wait for a slow disk.
        const QMutexLocker verrou(&garde);
        if (balayes.contains(folder)) return;
        balayes.insert(folder);
    }
    BalayerMaintenant(folder);
}

// The file a path names once its symbolic links are followed (one that
// names no file yet included): the replacement happens beside it, so the
// link stays a link and its target gets the new content.
QByteArray CibleDesLiens(QByteArray chemin) {
    // The bound ends a chain of links that loops; the path reached by then is returned.
    for (int i = 0; i < 40; ++i) {
        struct stat st {};
        if (::lstat(chemin.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return chemin;
        QByteArray lien(4096, '\0');
        const ssize_t n = ::readlink(chemin.constData(), lien.data(), size_t(lien.size()));
        // A result that fills the buffer may have been cut short, so the link's own path is
        // returned rather than a wrong target.
        if (n <= 0 || n >= lien.size()) return chemin;
        lien.truncate(n);
        // A relative target counts from the link's folder: "/etc/a.ini" pointing to
        // "../data/a.ini" becomes "/etc/../data/a.ini".
        if (!lien.startsWith('/')) lien = chemin.left(chemin.lastIndexOf('/') + 1) + lien;
        chemin = lien;
    }
    return chemin;
}

void BalayerMaintenant(const QByteArray& folder) {
    QByteArray motif = folder;
    // The backslash must come first: later in the list it would double the ones just added for the
    // other characters. A folder "[x]" becomes "\[x\]" and is matched literally.
    for (const char special : {'\\', '[', ']', '*', '?'}) motif.replace(special, QByteArray("\\") + special);
    // Must match the name ReplaceFileContents() builds; the six "?" stand for the characters
    // mkostemp() fills in.
    motif += "/.*.dztmp-??????";
    glob_t trouves{};
    if (::glob(motif.constData(), GLOB_NOSORT | GLOB_PERIOD, nullptr, &trouves) == 0) {
        const time_t maintenant = ::time(nullptr);
        for (size_t i = 0; i < trouves.gl_pathc; ++i) {
            struct stat st {};
            // lstat() does not follow links, so a symbolic link with such a name is left alone.
            if (::lstat(trouves.gl_pathv[i], &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (maintenant - st.st_mtime < kAgeTemporaireOublie) continue;
            ::unlink(trouves.gl_pathv[i]);
        }
    }
    ::globfree(&trouves);
}

}  // namespace

// Sweeps at each call, whether or not the folder was already swept in this run.
void SweepLeftOverTemporaries(const QString& linuxFolder) {
    const QByteArray folder = QFile::encodeName(QFileInfo(linuxFolder).absoluteFilePath());
    BalayerMaintenant(folder);
}

int ReplaceFileContents(const QString& linuxPath, const QByteArray& bytes, unsigned newFileMode) {
    const QByteArray target = CibleDesLiens(QFile::encodeName(QFileInfo(linuxPath).absoluteFilePath()));
    const QFileInfo info(QFile::decodeName(target));
    const QByteArray folder = QFile::encodeName(info.absolutePath());

    struct stat old {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return EISDIR;
    mode_t mode = 0;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. It is applied by
        // hand because fchmod() ignores it: 0666 with a mask of 022 gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = mode_t(newFileMode) & ~mask & 07777;
    }

    // In the target's own folder, because rename() cannot cross file systems.
    QByteArray temp = folder + "/." + QFile::encodeName(info.fileName()) + ".dztmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;

    int err = WriteAll(fd, bytes);
    // mkostemp() creates the file for its owner alone, so the wanted mode has to be set here.
    if (!err && ::fchmod(fd, mode) != 0) err = errno;
    if (!err && exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Only root can give the file back to its owner; others keep theirs.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) errno = 0;
    }
    // A full disk may only show when the data is flushed or the file closed.
    if (!err && ::fsync(fd) != 0) err = errno;
    // Closed on every path, but an earlier error is the one reported.
    if (::close(fd) != 0 && !err) err = errno;
    // Only after the flush: renamed sooner, a crash could leave the target's name on incomplete
    // data.
    if (!err && ::rename(temp.constData(), target.constData()) != 0) err = errno;
    if (err) {
        ::unlink(temp.constData());
        return err;
    }
    SyncFolder(folder);
    BalayerTemporaires(folder);
    return 0;
}

namespace {

QString UserName(uid_t uid) {
    const passwd* p = ::getpwuid(uid);
    return p ? QString::fromLocal8Bit(p->pw_name) : QString::number(uid);
}

// The mount point that holds an existing path: the longest of the
// process's mounts that the path's real form starts with.
QString MountPointOf(const QString& existingPath) {
    // The mount list holds real paths, so links are resolved first. When the path or the list
    // cannot be read, the answer falls back to "/".
    const QString reel = QFileInfo(existingPath).canonicalFilePath();
    QFile infos(QStringLiteral("/proc/self/mountinfo"));
    if (reel.isEmpty() || !infos.open(QIODevice::ReadOnly)) return QStringLiteral("/");
    QString meilleur = QStringLiteral("/");
    for (const QByteArray& ligne : infos.readAll().split('\n')) {
        // "id parent major:minor root mountpoint options ...", blanks and
        // backslashes of the mount point written as \ooo.
        const QList<QByteArray> champs = ligne.split(' ');
        if (champs.size() < 5) continue;
        QByteArray brut = champs.at(4), point;
        for (qsizetype i = 0; i < brut.size(); ++i) {
            if (brut.at(i) == '\\' && i + 3 < brut.size()) {
                bool ok = false;
                // Three octal digits make one byte: "/mnt/my\040disk" gives 32, a blank, and so
                // "/mnt/my disk".
                const int c = brut.mid(i + 1, 3).toInt(&ok, 8);
                if (ok) {
                    point += char(c);
                    i += 3;
                    continue;
                }
            }
            point += brut.at(i);
        }
        const QString p = QFile::decodeName(point);
        // The added "/" keeps a mount at "/mnt/data" from claiming "/mnt/database".
        const bool dedans = p == QStringLiteral("/") || reel == p || reel.startsWith(p + QLatin1Char('/'));
        if (dedans && p.size() >= meilleur.size()) meilleur = p;
    }
    return meilleur;
}

QString ReadOnlyMount(const QString& existingPath) {
    return QStringLiteral("; it is on a file system mounted read-only at %1: it can be written once that is mounted "
                          "read-write (mount -o remount,rw %1)")
        .arg(MountPointOf(existingPath));
}

}  // namespace

// Gives a phrase starting with "; " to append to an error line, or an empty text when rights do
// not explain the refusal. A file that can be examined is judged itself; otherwise its folder is.
QString WhoRefusesTheWrite(const QString& linuxPath) {
    const uid_t moi = ::geteuid();
    const QString nom = UserName(moi);
    const QString utilisateur = QStringLiteral("user %1 (uid %2)").arg(nom).arg(moi);
    struct stat etat {};
    if (::stat(QFile::encodeName(linuxPath).constData(), &etat) == 0) {
        // Refused for another reason than rights: the reason said is all.
        if (::access(QFile::encodeName(linuxPath).constData(), W_OK) == 0) return QString();
        // No change of rights helps there.
        if (errno == EROFS) return ReadOnlyMount(linuxPath);
        if (!S_ISREG(etat.st_mode)) return QString();
        if (etat.st_uid != moi)
            return QStringLiteral("; it belongs to user %1 and %2 may not write it: give it to %3 (chown %3 %4) or "
                                  "remove it (rm %4)")
                .arg(UserName(etat.st_uid), utilisateur, nom, linuxPath);
        return QStringLiteral("; it is %1's but read-only: make it writable (chmod u+w %2)").arg(utilisateur, linuxPath);
    }
    const QString dossier = QFileInfo(linuxPath).absolutePath();
    if (::stat(QFile::encodeName(dossier).constData(), &etat) != 0 ||
        ::access(QFile::encodeName(dossier).constData(), W_OK) == 0)
        return QString();
    // Reached only when access() has just failed, so errno is still its answer; no call that may
    // change errno can go in between.
    if (errno == EROFS) return ReadOnlyMount(dossier);
    if (etat.st_uid != moi)
        return QStringLiteral("; its folder belongs to user %1 and %2 may not write there: give it to %3 (chown %3 "
                              "%4)")
            .arg(UserName(etat.st_uid), utilisateur, nom, dossier);
    return QStringLiteral("; its folder is %1's but read-only: make it writable (chmod u+w %2)")
        .arg(utilisateur, dossier);
}

// Besides system errors this covers the INI engine's results: EINVAL, EILSEQ and EBADMSG are
// worded for what they mean there. Codes without a case get the system's own text.
QString WriteErrorText(int err) {
    switch (err) {
        case 0:
            return QStringLiteral("No error");
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("Disk full");
        case EACCES:
        case EPERM:
            return QStringLiteral("Access denied");
        case EROFS:
            return QStringLiteral("Read-only file system");
        case ENOENT:
        case ENOTDIR:
            return QStringLiteral("Folder not found");
        case EISDIR:
            return QStringLiteral("A folder has this name");
        case EINVAL:
            return QStringLiteral("Invalid text");
        case EIO:
            return QStringLiteral("Device I/O error");
        case EILSEQ:
            return QStringLiteral("A character the file's encoding (Windows-1252) cannot hold");
        case EBADMSG:
            return QStringLiteral("The file holds nothing readable");
        default:
            return QString::fromLocal8Bit(std::strerror(err));
    }
}

// Stays in force for all later writes until called again with an err of 0.
void FailReplacementsForTests(int err, qint64 afterBytes) {
    TestSeam() = {err, afterBytes};
}

}  // namespace dz::platform
