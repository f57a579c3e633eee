#include "shell/stop_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/cut_runs.h"
#include "core/log_file.h"
#include "core/log_writer.h"
#include "core/system_stop.h"
#include "platform/posix/descriptor.h"
#include "platform/cp1252/cp1252.h"
#include "shell/shutdown.h"
#include "shell/state.h"

namespace dz {

namespace {

int g_reveil[2] = {-1, -1};
// Who carries the stop's end: 0 nobody yet, 1 the loop's thread, 2 the guard.
std::atomic<int> g_fin{0};

// Past the loop's own fallback (kAttenteTransfertsMs), the guard takes the
// end unless the loop's thread has; then it gives that thread a little more.
constexpr int kPriseMs = int(kAttenteTransfertsMs) + 500;
constexpr int kBorneMs = int(kAttenteTransfertsMs) + 2000;
// What the guard gives the day's log before the process ends.
constexpr qint64 kAttenteLogGardeMs = 1000;

QString NomSignal(int numero) {
    switch (numero) {
        case SIGHUP: return QStringLiteral("SIGHUP");
        case SIGINT: return QStringLiteral("SIGINT");
        default: return QStringLiteral("SIGTERM");
    }
}

// A text of this process's memory at `adresse` (a system call's argument),
// read without trusting the address.
QByteArray Texte(unsigned long adresse) {
    if (adresse == 0) return {};
    char tampon[4096];
    iovec local{tampon, sizeof tampon - 1};
    iovec distant{reinterpret_cast<void*>(adresse), sizeof tampon - 1};
    ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &distant, 1, 0);
    if (n <= 0) {
        // The page may end before 4 KB: the rest of that page only.
        const unsigned long reste = 4096 - (adresse & 4095);
        distant.iov_len = local.iov_len = reste;
        n = ::process_vm_readv(::getpid(), &local, 1, &distant, 1, 0);
        if (n <= 0) return {};
    }
    return QByteArray(tampon, qsizetype(::strnlen(tampon, size_t(n))));
}

QByteArray CibleDescripteur(long fd) {
    char chemin[64];
    std::snprintf(chemin, sizeof chemin, "/proc/self/fd/%ld", fd);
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

void Ecrire(int fd, const QByteArray& octets) {
    platform::WriteAll(fd, octets.constData(), std::size_t(octets.size()));
}

// The lines to the day's file through the log's own thread, given at most
// kAttenteLogGardeMs: a log folder that does not answer holds neither the
// end nor its status.
void Journaliser(const QStringList& lignes) {
    const QString dossier = DossierLogPublie();
    if (dossier.isEmpty() || lignes.isEmpty()) return;
    MorceauLog morceau;
    morceau.Fichier =
        dossier + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".Log");
    morceau.CheminLinux = true;
    morceau.Synchroniser = true;
    const QString heure = QTime::currentTime().toString(QStringLiteral("HH:mm:ss:zzz"));
    for (const QString& l : lignes) morceau.Lignes << cp1252::Encode(heure + QStringLiteral(" : : : :    :") + l) + "\r\n";
    ConfierAuLog(std::move(morceau));
    AttendreLogEcrit(kAttenteLogGardeMs);
}

[[noreturn]] void Finir(int numero) {
    const QString signal = NomSignal(numero);
    const QString appel = AppelRetenu(long(::getpid()));
    QStringList lignes;
    lignes << QStringLiteral("Err: Stop held: the program did not end within %1 ms of the system's request (%2); ")
                      .arg(kAttenteTransfertsMs)
                      .arg(signal) +
                  (appel.isEmpty() ? QStringLiteral("what holds its main thread cannot be told")
                                   : QStringLiteral("its main thread is held in ") + appel) +
                  QStringLiteral(": the runs under way are recorded as cut, and the program ends");
    const QString raison = QString::fromLatin1(kTexteArretSysteme);
    for (const QString& l : PrendreLignesRunsCoupes(500)) lignes << l + raison;
    // Standard error first: it waits on no folder.
    if (PrendreAnnonceArret()) {
        QByteArray sortie = "SX3_Dozeror: " + lignes.first().toLocal8Bit() + "\n";
        sortie += "SX3_Dozeror: Stopped: asked to end by the system (" + signal.toLatin1() + ") (exit status 0)\n";
        Ecrire(STDERR_FILENO, sortie);
    }
    Journaliser(lignes);
    ::_exit(0);
}

void Garder() {
    char octet = 0;
    for (;;) {
        const ssize_t n = ::read(g_reveil[0], &octet, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;  // no wake-up any more: nothing to guard
    }
    const auto debut = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(debut + std::chrono::milliseconds(kPriseMs));
    int personne = 0;
    if (!g_fin.compare_exchange_strong(personne, 2)) {
        // The loop's thread carries the end: a little more for it.
        std::this_thread::sleep_until(debut + std::chrono::milliseconds(kBorneMs));
        g_fin.store(2);
    }
    Finir(int(octet));
}

}  // namespace

bool DemarrerGardeArret() {
    if (g_reveil[0] >= 0) return true;
    if (::pipe2(g_reveil, O_CLOEXEC) != 0) return false;
    // The write end never blocks a handler.
    ::fcntl(g_reveil[1], F_SETFL, ::fcntl(g_reveil[1], F_GETFL) | O_NONBLOCK);
    sigset_t tous, avant;
    ::sigfillset(&tous);
    ::pthread_sigmask(SIG_BLOCK, &tous, &avant);
    bool ok = true;
    try {
        std::thread(Garder).detach();
    } catch (...) {
        ok = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &avant, nullptr);
    return ok;
}

void ReveillerGardeArret(int numero) noexcept {
    if (g_reveil[1] < 0) return;
    const char octet = char(numero);
    [[maybe_unused]] const ssize_t n = ::write(g_reveil[1], &octet, 1);
}

bool FinPriseParLaBoucle() {
    int personne = 0;
    if (g_fin.compare_exchange_strong(personne, 1)) return true;
    return personne == 1;
}

// The folders of the files the process maps in memory to write them, as the
// hold's words name them: "a write to a file mapped in memory (in
// \"/…/SX_Data\": 28 such files)"; empty when it maps none.
static QString EcritureProjetee() {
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

QString AppelRetenu(long tid) {
    char chemin[64];
    std::snprintf(chemin, sizeof chemin, "/proc/self/task/%ld/syscall", tid);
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
    if (ok && numero == -1) return EcritureProjetee();
    if (!ok || numero < 0 || champs.size() < 7) return {};
    unsigned long args[6];
    for (int i = 0; i < 6; ++i) args[i] = champs.at(i + 1).toULong(nullptr, 16);
    for (const Appel& a : kAppels) {
        if (a.numero != numero) continue;
        QByteArray fichier;
        if (a.chemin >= 0) {
            fichier = Texte(args[a.chemin]);
            // An empty name with a descriptor: the call is on that descriptor.
            if (fichier.isEmpty() && a.chemin == 1) fichier = CibleDescripteur(long(int(args[0])));
        } else if (a.descripteur >= 0) {
            fichier = CibleDescripteur(long(int(args[a.descripteur])));
        }
        QString t = QString::fromLatin1(a.nom);
        if (!fichier.isEmpty()) t += QStringLiteral("(\"") + QFile::decodeName(fichier) + QStringLiteral("\")");
        return t;
    }
    return QStringLiteral("system call %1").arg(numero);
}

}  // namespace dz
