#include "platform/posix/held_call.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace dz::platform {

namespace {

// A text of the process's memory at `adresse` (a system call's argument),
// read without trusting the address.
QByteArray Texte(pid_t pid, unsigned long adresse) {
    if (adresse == 0) return {};
    char tampon[4096];
    iovec local{tampon, sizeof tampon - 1};
    iovec distant{reinterpret_cast<void*>(adresse), sizeof tampon - 1};
    ssize_t n = ::process_vm_readv(pid, &local, 1, &distant, 1, 0);
    if (n <= 0) {
        // The page may end before 4 KB: the rest of that page only.
        const unsigned long reste = 4096 - (adresse & 4095);
        distant.iov_len = local.iov_len = reste;
        n = ::process_vm_readv(pid, &local, 1, &distant, 1, 0);
        if (n <= 0) return {};
    }
    return QByteArray(tampon, qsizetype(::strnlen(tampon, size_t(n))));
}

QByteArray CibleDescripteur(pid_t pid, long fd) {
    char chemin[64];
    std::snprintf(chemin, sizeof chemin, "/proc/%ld/fd/%ld", long(pid), fd);
    char cible[4096];
    const ssize_t n = ::readlink(chemin, cible, sizeof cible - 1);
    return n > 0 ? QByteArray(cible, qsizetype(n)) : QByteArray();
}

struct Appel {
    long numero;
    const char* nom;
    int chemin;        // the argument holding a path, -1 none
    int descripteur;   // the argument holding a descriptor, -1 none
};

// The calls that look at a file, and where their file is named.
const Appel kAppels[] = {
    {SYS_read, "read", -1, 0},
    {SYS_write, "write", -1, 0},
    {SYS_pread64, "pread64", -1, 0},
    {SYS_pwrite64, "pwrite64", -1, 0},
    {SYS_writev, "writev", -1, 0},
    {SYS_pwritev, "pwritev", -1, 0},
    {SYS_ftruncate, "ftruncate", -1, 0},
    {SYS_fallocate, "fallocate", -1, 0},
    {SYS_readv, "readv", -1, 0},
    {SYS_close, "close", -1, 0},
    {SYS_fstat, "fstat", -1, 0},
    {SYS_fsync, "fsync", -1, 0},
    {SYS_fdatasync, "fdatasync", -1, 0},
    {SYS_getdents64, "getdents64", -1, 0},
    {SYS_lseek, "lseek", -1, 0},
    {SYS_openat, "openat", 1, -1},
    {SYS_newfstatat, "newfstatat", 1, -1},
    {SYS_statx, "statx", 1, -1},
    {SYS_faccessat, "faccessat", 1, -1},
#ifdef SYS_faccessat2
    {SYS_faccessat2, "faccessat2", 1, -1},
#endif
    {SYS_readlinkat, "readlinkat", 1, -1},
    {SYS_unlinkat, "unlinkat", 1, -1},
    {SYS_mkdirat, "mkdirat", 1, -1},
    {SYS_renameat2, "renameat2", 1, -1},
    {SYS_utimensat, "utimensat", 1, -1},
    {SYS_statfs, "statfs", 0, -1},
    {SYS_getxattr, "getxattr", 0, -1},
    {SYS_lgetxattr, "lgetxattr", 0, -1},
    {SYS_inotify_add_watch, "inotify_add_watch", 1, -1},
#ifdef SYS_open
    {SYS_open, "open", 0, -1},
    {SYS_stat, "stat", 0, -1},
    {SYS_lstat, "lstat", 0, -1},
    {SYS_access, "access", 0, -1},
    {SYS_readlink, "readlink", 0, -1},
    {SYS_unlink, "unlink", 0, -1},
    {SYS_mkdir, "mkdir", 0, -1},
    {SYS_rename, "rename", 0, -1},
#endif
};

// The folders of the files the process maps in memory to write them, as the
// hold's words name them: "a write to a file mapped in memory (in
// \"/…/SX_Data\": 28 such files)"; empty when it maps none.
QString EcritureProjetee() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return {};
    // Each file once (a file mapped in several pieces), counted by folder.
    QSet<QString> vus;
    QMap<QString, int> parDossier;
    for (const QByteArray& ligne : maps.readAll().split('\n')) {
        // "start-end perms offset dev inode path"
        const QList<QByteArray> champs = ligne.simplified().split(' ');
        if (champs.size() < 6 || champs.at(1) != "rw-s" || !champs.at(5).startsWith('/')) continue;
        // No field before the name holds a slash; the name may hold blanks.
        const QString f = QFile::decodeName(ligne.mid(ligne.indexOf('/')));
        if (f.startsWith(QStringLiteral("/dev/")) || vus.contains(f)) continue;
        vus.insert(f);
        ++parDossier[f.left(std::max<qsizetype>(f.lastIndexOf(QLatin1Char('/')), 1))];
    }
    if (parDossier.isEmpty()) return {};
    QStringList parts;
    for (auto it = parDossier.cbegin(); it != parDossier.cend(); ++it)
        parts << QStringLiteral("in \"%1\": %2 such file%3")
                     .arg(it.key())
                     .arg(it.value())
                     .arg(it.value() > 1 ? QStringLiteral("s") : QString());
    return QStringLiteral("a write to a file mapped in memory (") + parts.join(QStringLiteral("; ")) + QLatin1Char(')');
}

}  // namespace

namespace {

// The files threads declared in hand, by thread.
std::mutex& VerrouEnMain() {
    static std::mutex m;
    return m;
}
QMap<long, QString>& EnMain() {
    static auto* m = new QMap<long, QString>;
    return *m;
}

QString FichierEnMain(long tid) {
    const std::lock_guard<std::mutex> garde(VerrouEnMain());
    return EnMain().value(tid);
}

HeldCall AvecFichierEnMain(long tid, HeldCall appel) {
    if (!appel.call.isEmpty() && appel.file.isEmpty()) appel.file = FichierEnMain(tid);
    return appel;
}

}  // namespace

FileInHand::FileInHand(const QString& linuxPath) : tid_(long(::syscall(SYS_gettid))) {
    const std::lock_guard<std::mutex> garde(VerrouEnMain());
    EnMain().insert(tid_, linuxPath);
}

FileInHand::~FileInHand() {
    const std::lock_guard<std::mutex> garde(VerrouEnMain());
    EnMain().remove(tid_);
}

namespace {

HeldCall AppelBrut(pid_t pid, long tid) {
    char chemin[64];
    std::snprintf(chemin, sizeof chemin, "/proc/%ld/task/%ld/syscall", long(pid), tid);
    const int fd = ::open(chemin, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char texte[512];
    const ssize_t n = ::read(fd, texte, sizeof texte - 1);
    ::close(fd);
    if (n <= 0) return {};
    texte[n] = 0;
    // "number arg1 ... arg6 sp pc", numbers in hex but the first; "running"
    // or "-1 ..." when the thread is in no call.
    const QList<QByteArray> champs = QByteArray(texte).trimmed().split(' ');
    bool ok = false;
    const long numero = champs.value(0).toLong(&ok);
    // In no call, yet held: a write to a file mapped in memory (a base's
    // shared index) waits for its page as a write() would.
    if (ok && numero == -1) return {pid == ::getpid() ? EcritureProjetee() : QString(), QString()};
    if (!ok || numero < 0 || champs.size() < 7) return {};
    unsigned long args[6];
    for (int i = 0; i < 6; ++i) args[i] = champs.at(i + 1).toULong(nullptr, 16);
    for (const Appel& a : kAppels) {
        if (a.numero != numero) continue;
        QByteArray fichier;
        if (a.chemin >= 0) {
            fichier = Texte(pid, args[a.chemin]);
            // An empty name with a descriptor: the call is on that descriptor.
            if (fichier.isEmpty() && a.chemin == 1) fichier = CibleDescripteur(pid, long(int(args[0])));
        } else if (a.descripteur >= 0) {
            fichier = CibleDescripteur(pid, long(int(args[a.descripteur])));
        }
        return {QString::fromLatin1(a.nom), QFile::decodeName(fichier)};
    }
    return {QStringLiteral("system call %1").arg(numero), QString()};
}

}  // namespace

HeldCall HeldCallOf(long tid) {
    if (tid <= 0) return {};
    return AvecFichierEnMain(tid, AppelBrut(::getpid(), tid));
}

HeldCall HeldCallOfProcess(pid_t pid, long tid) {
    return AppelBrut(pid, tid);
}

QString HeldCallInParentheses(const HeldCall& c) {
    if (c.call.isEmpty()) return QString();
    return QStringLiteral(" (") + c.call + (c.file.isEmpty() ? QString() : QStringLiteral(" on ") + c.file) +
           QLatin1Char(')');
}

QString DescribeHeldCall(long tid) {
    const HeldCall c = HeldCallOf(tid);
    if (c.file.isEmpty()) return c.call;
    return c.call + QStringLiteral("(\"") + c.file + QStringLiteral("\")");
}

}  // namespace dz::platform
