#include "system/file_operation.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/posix/hidden_temporary.h"
#include "platform/posix/system_stop.h"
#include "platform/posix/detached_calls.h"
#include "platform/posix/disk_workers.h"
#include "platform/posix/held_call.h"
#include "platform/winapi/paths.h"
#include "system/file_match.h"

namespace dz {

namespace {

std::function<qint32(const ShellFileRequest&)>& Override() {
    static std::function<qint32(const ShellFileRequest&)> op;
    return op;
}

QByteArray Enc(const QString& p) {
    return QFile::encodeName(p);
}

bool IsSep(QChar c) {
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

QString ParentOf(const QString& linuxPath) {
    QString p = linuxPath;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : p.left(slash);
}

QString BaseOf(const QString& linuxPath) {
    QString p = linuxPath;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString Join(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

int WriteAll(int fd, const char* data, ssize_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, size_t(n));
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += w;
        n -= w;
    }
    return 0;
}

// Makes the folder and its missing parents; 0 or an errno.
int MakeFolders(const QString& linuxFolder) {
    struct stat st {};
    if (::stat(Enc(linuxFolder).constData(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const QString parent = ParentOf(linuxFolder);
    if (parent != linuxFolder)
        if (int err = MakeFolders(parent)) return err;
    if (::mkdir(Enc(linuxFolder).constData(), 0777) == 0) return 0;
    const int err = errno;
    if (err == EEXIST && ::stat(Enc(linuxFolder).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    return err;
}

void SyncFolder(const QString& folder) {
    const int fd = ::open(Enc(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// What a worker shares with the wait that handed it its call. The call may
// be given up (a read that never returns) and outlive that wait: it then
// finds no loop to wake, and the temporaries it began are already gone.
struct Travailleur {
    std::mutex verrou;
    std::condition_variable fin;
    QEventLoop* boucle = nullptr;
    // Set under the lock, read without it by the wait's first moment.
    std::atomic<bool> fini{false};
    bool abandonne = false;
    int resultat = 0;
    QStringList temporaires;
    // The worker's thread, to tell what it waits on when it is given up.
    std::atomic<long> tid{0};
    // The last sign of life of a long call (a block of a copy), in ms of
    // the steady clock; 0 none yet.
    std::atomic<qint64> signe{0};
    // Given up: a copy stops at its next block.
    std::atomic<bool> lache{false};
};

qint64 MaintenantMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Most looks answer in microseconds: the loop's thread waits this long for
// them before it turns the loop, so a quick call costs no loop turn.
constexpr int kAttenteSansBoucleMs = 5;

// How long the loop's thread watches for a look's answer before it sleeps.
// Longer, it would hold its processor from the worker that may be woken on
// it once the machine is busy.
constexpr auto kGuetReponse = std::chrono::microseconds(50);

// One turn of a watch: the processor told that this thread spins, without
// giving it up.
inline void Patienter() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

std::atomic<bool> g_enLignePourBanc{false};

thread_local Travailleur* t_travailleur = nullptr;

// A temporary the copy writes: the wait that gives the worker up removes it.
void NoterTemporaire(const QByteArray& nom, bool present) {
    Travailleur* t = t_travailleur;
    if (!t) return;
    const std::lock_guard<std::mutex> garde(t->verrou);
    if (present)
        t->temporaires.append(QFile::decodeName(nom));
    else
        t->temporaires.removeAll(QFile::decodeName(nom));
}

// Copies one file to a temporary name beside the target and renames it over
// the target (or, with noReplace, only where no target exists yet).
int CopyOneFile(const QString& from, const QString& to, bool noReplace) {
    const int in = ::open(Enc(from).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(in);
        return err;
    }
    const QString folder = ParentOf(to);
    QByteArray tmpl;
    const int out = platform::CreateHiddenTemporary(Join(folder, BaseOf(to)), tmpl);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    NoterTemporaire(tmpl, true);
    int err = 0;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t r = ::read(in, buffer.data(), buffer.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (r == 0) break;
        if ((err = WriteAll(out, buffer.data(), r))) break;
        // A block went: the copy still moves, whatever its length.
        if (Travailleur* t = t_travailleur) t->signe.store(MaintenantMs(), std::memory_order_relaxed);
        // The program asked to end, or the run gave the copy up: a long copy
        // stops between two blocks and leaves no part of itself.
        if (platform::ArretSystemeRecu.load() || (t_travailleur && t_travailleur->lache.load())) {
            err = ECANCELED;
            break;
        }
    }
    // What reaches the disk must be whole before it takes the target's name.
    if (!err && ::fsync(out) != 0) err = errno;
    if (!err) ::fchmod(out, st.st_mode & 07777);
    if (!err) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    ::close(in);
    if (::close(out) != 0 && !err) err = errno;
    // A stop that came during the last block: the target is left as it was.
    if (!err && platform::ArretSystemeRecu.load()) err = ECANCELED;
    NoterTemporaire(tmpl, false);
    if (!err) {
        const int r = noReplace ? ::renameat2(AT_FDCWD, tmpl.constData(), AT_FDCWD,
                                              Enc(to).constData(), RENAME_NOREPLACE)
                                : ::rename(tmpl.constData(), Enc(to).constData());
        if (r != 0) err = errno;
    }
    if (err) {
        ::unlink(tmpl.constData());
        return err;
    }
    SyncFolder(folder);
    return 0;
}

// The names in a folder, without "." and "..".
int ListFolder(const QString& folder, QStringList& names) {
    DIR* d = ::opendir(Enc(folder).constData());
    if (!d) return errno;
    while (const dirent* e = ::readdir(d)) {
        const QString n = QFile::decodeName(e->d_name);
        if (n != QLatin1String(".") && n != QLatin1String("..")) names.append(n);
    }
    ::closedir(d);
    return 0;
}

int CopyTree(const QString& from, const QString& to) {
    struct stat st {};
    if (::lstat(Enc(from).constData(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return CopyOneFile(from, to, false);
    if (int err = MakeFolders(to)) return err;
    QStringList names;
    if (int err = ListFolder(from, names)) return err;
    for (const QString& n : names)
        if (int err = CopyTree(Join(from, n), Join(to, n))) return err;
    return 0;
}

int RemoveTree(const QString& path) {
    struct stat st {};
    if (::lstat(Enc(path).constData(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ::unlink(Enc(path).constData()) == 0 ? 0 : errno;
    QStringList names;
    if (int err = ListFolder(path, names)) return err;
    for (const QString& n : names)
        if (int err = RemoveTree(Join(path, n))) return err;
    return ::rmdir(Enc(path).constData()) == 0 ? 0 : errno;
}

bool SameFile(const QString& a, const QString& b) {
    struct stat sa {
    }, sb{};
    if (::stat(Enc(a).constData(), &sa) != 0 || ::stat(Enc(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsFolder(const QString& linuxPath) {
    struct stat st {};
    return ::stat(Enc(linuxPath).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Linux sources a request names; empty with the result set when none.
QStringList Sources(const PathLookup& look, bool withFolders, qint32& result) {
    if (look.literal) return {look.linuxPath};
    if (!look.wildcard) {
        result = SHELL_FILE_NOT_FOUND;
        return {};
    }
    QStringList out;
    for (const QString& n : MatchingNames(look.folder, look.pattern, withFolders))
        out.append(Join(look.folder, n));
    if (out.isEmpty()) result = SHELL_FILE_NOT_FOUND;
    return out;
}

// Runs the part of a request that moves bytes: here, or on a worker while
// this thread's event loop turns. The work owns what it reads
// (captured by value): a worker given up outlives its caller.
using Executeur = std::function<int(std::function<int()>)>;

int Ici(std::function<int()> travail) {
    return travail();
}

// The runs' bounds, the innermost last; and how deep the waits below nest:
// a bound holds the requests made at its own depth, never those of what
// runs nested in a wait of its run (a timer, a peer's order, another run).
std::vector<BorneRequetesRun*>& Bornes() {
    static std::vector<BorneRequetesRun*> b;
    return b;
}
int g_profondeur = 0;

// limiteMs: given up past it (ETIMEDOUT) as on a stop; negative: no limit
// but the run's bound, if a run is under way.
int PendantQueLaBoucleTourne(std::function<int()> travail, int limiteMs = -1) {
    if (g_enLignePourBanc.load(std::memory_order_relaxed)) return travail();
    BorneRequetesRun* borne = nullptr;
    if (limiteMs < 0 && !Bornes().empty() && Bornes().back()->Profondeur() == g_profondeur) borne = Bornes().back();
    // The run gave up on a request already: its next ones go nowhere.
    if (borne && borne->Depassee()) return ETIMEDOUT;
    auto etat = std::make_shared<Travailleur>();
    QElapsedTimer depuisDebut;
    depuisDebut.start();
    const qint64 debutMs = MaintenantMs();
    platform::HandToDiskWorker([etat, travail = std::move(travail)] {
        etat->tid.store(long(::syscall(SYS_gettid)));
        t_travailleur = etat.get();
        const int r = travail();
        t_travailleur = nullptr;
        const std::lock_guard<std::mutex> garde(etat->verrou);
        etat->resultat = r;
        etat->fini.store(true, std::memory_order_release);
        etat->fin.notify_all();
        if (etat->boucle) QMetaObject::invokeMethod(etat->boucle, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // A look mostly answers within a few tens of microseconds: this thread
    // watches for it that long, keeping its processor, so that the answer
    // costs it no wake-up. It never yields meanwhile (on a busy machine a
    // yield gives the processor away for a whole time slice), and past that
    // it sleeps, the answer waking it at once.
    const auto jusque = std::chrono::steady_clock::now() + kGuetReponse;
    while (!etat->fini.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < jusque) Patienter();
    std::optional<QEventLoop> boucle;
    {
        std::unique_lock<std::mutex> garde(etat->verrou);
        const int attente = limiteMs >= 0 ? std::min(limiteMs, kAttenteSansBoucleMs) : kAttenteSansBoucleMs;
        if (etat->fin.wait_for(garde, std::chrono::milliseconds(attente), [&] { return etat->fini.load(); }))
            return etat->resultat;
        boucle.emplace();
        etat->boucle = &*boucle;
    }
    // The stop is looked at between the loop's turns: the signal's own
    // handling runs nested here and ends no loop.
    QElapsedTimer depuisArret;
    bool horsDelai = false;
    QTimer veille;
    QObject::connect(&veille, &QTimer::timeout, &*boucle, [&] {
        if (limiteMs >= 0 && depuisDebut.elapsed() >= limiteMs) {
            horsDelai = true;
            boucle->quit();
            return;
        }
        if (borne) {
            const qint64 muet = MaintenantMs() - std::max(debutMs, etat->signe.load(std::memory_order_relaxed));
            if (muet >= borne->LimiteMs() && !etat->fini.load()) {
                horsDelai = true;
                borne->Noter(etat->tid.load(), muet);
                boucle->quit();
                return;
            }
        }
        if (!platform::ArretSystemeRecu.load()) return;
        if (!depuisArret.isValid()) depuisArret.start();
        if (depuisArret.elapsed() >= kAbandonTravailleurMs) boucle->quit();
    });
    veille.start(limiteMs >= 0 ? std::clamp(limiteMs / 4, 5, 50) : 50);
    // Only the thread's end, a stop or the limit quits this loop; the
    // application's own exit quits every loop at once, and then the bytes are
    // waited for here.
    ++g_profondeur;
    while (!etat->fini.load()) {
        if (boucle->exec() != 0) break;
        if (horsDelai) break;
        if (depuisArret.isValid() && depuisArret.elapsed() >= kAbandonTravailleurMs) break;
    }
    --g_profondeur;
    veille.stop();
    QStringList restes;
    {
        const std::lock_guard<std::mutex> garde(etat->verrou);
        etat->boucle = nullptr;
        if (!etat->fini) {
            etat->abandonne = true;
            etat->lache.store(true);
            restes.swap(etat->temporaires);
        }
    }
    if (!etat->abandonne) return etat->resultat;
    // Its worker stays held; a read that returns meanwhile finds the stop and
    // leaves nothing.
    // What the cut copy began is removed on a worker too (its folder may hang
    // as well), waited for on the loop a moment only.
    if (!restes.isEmpty()) {
        auto fin = std::make_shared<std::atomic<bool>>(false);
        platform::HandToDiskWorker([restes, fin] {
            for (const QString& t : restes) ::unlink(Enc(t).constData());
            fin->store(true);
        });
        QElapsedTimer attente;
        attente.start();
        QEventLoop pause;
        QTimer regard;
        QObject::connect(&regard, &QTimer::timeout, &pause, [&] {
            if (fin->load() || attente.elapsed() >= kAbandonTravailleurMs) pause.quit();
        });
        regard.start(5);
        pause.exec();
    }
    return horsDelai ? ETIMEDOUT : ECANCELED;
}

// The same, the calling thread simply waiting: where the loop must not turn.
int SansLaBoucle(std::function<int()> travail, int limiteMs) {
    if (g_enLignePourBanc.load(std::memory_order_relaxed)) return travail();
    return platform::OnADetachedThread<int>(std::move(travail), limiteMs).value_or(ETIMEDOUT);
}

qint32 Copy(const ShellFileRequest& r, const Executeur& faire) {
    const PathLookup look = LookUpPath(r.from);
    qint32 result = SHELL_OK;
    const QStringList sources = Sources(look, !(r.flags & 0x0080), result);
    if (sources.isEmpty()) return look.wildcard ? result : SHELL_INVALID_SOURCE;

    if (r.to.trimmed().isEmpty()) return SHELL_INVALID_SOURCE;
    const QString target = platform::MapPath(r.to);
    const bool toFolder = look.wildcard || IsSep(r.to.back()) || IsFolder(target);

    const QString folder = toFolder ? target : ParentOf(target);
    if (int err = MakeFolders(folder)) {
        if (err == ENOENT || err == ENOTDIR || err == EEXIST) return SHELL_FOLDER_NOT_FOUND;
        return ShellResultFromErrno(err);
    }
    for (const QString& src : sources) {
        const QString dest = toFolder ? Join(folder, BaseOf(src)) : target;
        if (SameFile(src, dest)) return SHELL_SAME_FILE;
        // A folder copied into itself would never end.
        if (IsFolder(src) && (dest + QLatin1Char('/')).startsWith(src + QLatin1Char('/')))
            return SHELL_INVALID_SOURCE;
        if (IsFolder(dest) && !IsFolder(src)) return SHELL_ALREADY_EXISTS;
        if (int err = faire([src, dest] { return CopyTree(src, dest); })) {
            if (err == ENOENT && !QFile::exists(src)) return SHELL_INVALID_SOURCE;
            return ShellResultFromErrno(err);
        }
    }
    return SHELL_OK;
}

qint32 Delete(const ShellFileRequest& r) {
    if (r.from.isEmpty() || IsSep(r.from.back())) return SHELL_INVALID_SOURCE;
    const PathLookup look = LookUpPath(r.from);
    qint32 result = SHELL_OK;
    const QStringList targets = Sources(look, !(r.flags & 0x0080), result);
    if (targets.isEmpty()) return result;
    for (const QString& t : targets) {
        if (int err = RemoveTree(t)) {
            if (err == ENOENT) continue;  // gone meanwhile: what was asked is done
            return ShellResultFromErrno(err);
        }
    }
    return SHELL_OK;
}

qint32 Rename(const ShellFileRequest& r) {
    const PathLookup look = LookUpPath(r.from);
    if (!look.literal) return SHELL_INVALID_SOURCE;
    const QString source = look.linuxPath;
    const QString newName = LastName(r.to);
    if (newName.isEmpty()) return SHELL_INVALID_SOURCE;
    // The folder is matched like any path, the new name is kept as written.
    const QString folder = platform::MapPath(r.to.left(r.to.size() - newName.size()));
    if (!IsFolder(folder)) return SHELL_PATH_NOT_FOUND;
    QString target = Join(folder, newName);

    // A name that differs from an existing one by letter case only is that
    // same entry to the system: only the source itself may carry it.
    DIR* d = ::opendir(Enc(folder).constData());
    if (d) {
        while (const dirent* e = ::readdir(d)) {
            const QString n = QFile::decodeName(e->d_name);
            if (n.compare(newName, Qt::CaseInsensitive) != 0) continue;
            const QString existing = Join(folder, n);
            struct stat se {
            }, ss{};
            const bool same = ::lstat(Enc(existing).constData(), &se) == 0 &&
                              ::lstat(Enc(source).constData(), &ss) == 0 &&
                              se.st_dev == ss.st_dev && se.st_ino == ss.st_ino;
            if (!same) {
                ::closedir(d);
                return SHELL_ALREADY_EXISTS;
            }
            if (n == newName) {
                ::closedir(d);
                return SHELL_OK;  // renamed to its own name
            }
        }
        ::closedir(d);
    }

    if (::renameat2(AT_FDCWD, Enc(source).constData(), AT_FDCWD, Enc(target).constData(),
                    RENAME_NOREPLACE) == 0)
        return SHELL_OK;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without the no-replace rename: test, then rename.
        struct stat st {};
        if (::lstat(Enc(target).constData(), &st) == 0) return SHELL_ALREADY_EXISTS;
        if (::rename(Enc(source).constData(), Enc(target).constData()) == 0) return SHELL_OK;
        err = errno;
    }
    if (err == EXDEV) {
        if (IsFolder(source)) return SHELL_NOT_SAME_DEVICE;
        if (int e = CopyOneFile(source, target, true)) return ShellResultFromErrno(e);
        if (::unlink(Enc(source).constData()) != 0) {
            const int e = errno;
            ::unlink(Enc(target).constData());
            return ShellResultFromErrno(e);
        }
        return SHELL_OK;
    }
    if (err == ENOENT) return QFile::exists(source) ? SHELL_PATH_NOT_FOUND : SHELL_INVALID_SOURCE;
    return ShellResultFromErrno(err);
}

}  // namespace

qint32 ShellResultFromErrno(int err) {
    switch (err) {
        case 0:
            return SHELL_OK;
        case ENOENT:
            return SHELL_FILE_NOT_FOUND;
        case ENOTDIR:
            return SHELL_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return SHELL_ACCESS_DENIED;
        case ENOMEM:
            return SHELL_OUT_OF_MEMORY;
        case EXDEV:
            return SHELL_NOT_SAME_DEVICE;
        case EBUSY:
        case ETXTBSY:
            return SHELL_FILE_IN_USE;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return SHELL_DISK_FULL;
        case EEXIST:
        case ENOTEMPTY:
            return SHELL_ALREADY_EXISTS;
        case ECANCELED:
            return SHELL_CANCELLED;
        case ENAMETOOLONG:
            return SHELL_NAME_TOO_LONG;
        default:
            return SHELL_IO_ERROR;
    }
}

qint32 ShellFileOperation(const ShellFileRequest& request) {
    if (Override()) return Override()(request);
    switch (request.function) {
        case FO_COPY:
            return Copy(request, Ici);
        case FO_DELETE:
            return Delete(request);
        case FO_RENAME:
            return Rename(request);
        default:
            return SHELL_INVALID_SOURCE;
    }
}

int WhileTheLoopTurns(std::function<int()> work) {
    const bool bouclePrincipale =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!bouclePrincipale) return work();
    return PendantQueLaBoucleTourne(std::move(work));
}

int OnAWorkerAtMost(std::function<int()> work, int limiteMs, bool loopTurns) {
    const bool bouclePrincipale =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (loopTurns && bouclePrincipale) return PendantQueLaBoucleTourne(std::move(work), std::max(limiteMs, 0));
    return SansLaBoucle(std::move(work), limiteMs);
}

qint32 ShellFileOperationWhileTheLoopTurns(const ShellFileRequest& request, std::function<bool()> avant) {
    const bool bouclePrincipale =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (Override() || request.function != FO_COPY || !bouclePrincipale) {
        if (avant && !avant()) return kSourceAbsente;
        return ShellFileOperation(request);
    }
    const int r = PendantQueLaBoucleTourne([request, avant = std::move(avant)]() -> int {
        if (avant && !avant()) return kSourceAbsente;
        return Copy(request, Ici);
    });
    // Given up on a stop: the copy was cut. Given up by the run's bound: the
    // disk did not answer.
    if (r == ETIMEDOUT) return SHELL_IO_ERROR;
    return r == ECANCELED ? SHELL_CANCELLED : r;
}

BorneRequetesRun::BorneRequetesRun(qint64 limiteMs) : limiteMs_(limiteMs), profondeur_(g_profondeur) {
    Bornes().push_back(this);
}

BorneRequetesRun::~BorneRequetesRun() {
    auto& b = Bornes();
    b.erase(std::remove(b.begin(), b.end(), this), b.end());
}

void BorneRequetesRun::Limite(qint64 ms) {
    limiteMs_ = std::max(limiteMs_, ms);
}

void BorneRequetesRun::Dossier(const QString& windowsFolder) {
    if (windowsFolder.trimmed().isEmpty() || dossiers_.contains(windowsFolder)) return;
    dossiers_ << windowsFolder;
}

void BorneRequetesRun::Fichier(const QString& windowsFile) {
    if (windowsFile.trimmed().isEmpty() || fichiers_.contains(windowsFile)) return;
    fichiers_ << windowsFile;
}

void BorneRequetesRun::DossierLinux(const QString& linuxFolder, const QString& nom) {
    QString l = linuxFolder.trimmed();
    while (l.size() > 1 && l.endsWith(QLatin1Char('/'))) l.chop(1);
    if (l.isEmpty()) return;
    for (const auto& d : dossiersLinux_)
        if (d.first == l) return;
    dossiersLinux_.append({l, nom});
}

void BorneRequetesRun::Noter(long tid, qint64 muetMs) {
    if (depassee_) return;
    Noter(platform::HeldCallOf(tid), muetMs);
}

void BorneRequetesRun::Noter(const platform::HeldCall& appel, qint64 muetMs) {
    NoterEnfant(QString(), appel, QString(), muetMs);
}

void BorneRequetesRun::NoterEnfant(const QString& qui, const platform::HeldCall& appel, const QString& dossier,
                                   qint64 muetMs) {
    if (depassee_) return;
    depassee_ = true;
    // The run's own folder that holds the file, named as the task names it;
    // compared as written, the disk never looked at.
    QString nomme;
    bool unFichier = false;
    qsizetype meilleur = -1;
    QStringList candidats = dossiers_;
    if (!dossier.trimmed().isEmpty()) candidats << dossier;
    for (const QString& d : candidats) {
        QString l = platform::MapPathAsWritten(d);
        while (l.size() > 1 && l.endsWith(QLatin1Char('/'))) l.chop(1);
        const bool dedans = !appel.file.isEmpty() &&
                            (appel.file.compare(l, Qt::CaseInsensitive) == 0 ||
                             appel.file.startsWith(l + QLatin1Char('/'), Qt::CaseInsensitive));
        if (dedans && l.size() > meilleur) {
            meilleur = l.size();
            nomme = platform::DescribeMappedPath(d);
        }
    }
    // A folder no drive holds, by the words it was given.
    for (const auto& [l, nom] : dossiersLinux_) {
        const bool dedans = !appel.file.isEmpty() && (appel.file == l || appel.file.startsWith(l + QLatin1Char('/')));
        if (dedans && l.size() > meilleur) {
            meilleur = l.size();
            nomme = nom;
        }
    }
    // The run's own file, held itself: a file is called a file.
    for (const QString& f : fichiers_) {
        const QString l = platform::MapPathAsWritten(f);
        if (appel.file.isEmpty() || appel.file.compare(l, Qt::CaseInsensitive) != 0 || l.size() <= meilleur) continue;
        meilleur = l.size();
        nomme = platform::DescribeMappedPath(f);
        unFichier = true;
    }
    // None of the run's: the path held itself, as the system names it (the
    // folder above it may well answer, and would send the technician to the
    // wrong share); whether it is a file or a folder is not looked at.
    bool unChemin = false;
    if (nomme.isEmpty() && !appel.file.isEmpty()) {
        nomme = appel.file;
        unChemin = true;
    }
    // Held on nothing the system tells (between two calls): the folder it
    // works in.
    if (nomme.isEmpty() && !dossier.trimmed().isEmpty()) nomme = platform::DescribeMappedPath(dossier);
    QString texte = nomme.isEmpty() ? QStringLiteral("A request to the disk")
                    : unChemin      ? QStringLiteral("The path ") + nomme
                    : unFichier     ? QStringLiteral("The file ") + nomme
                                    : QStringLiteral("The folder ") + nomme;
    texte += QStringLiteral(" has not answered") + (qui.isEmpty() ? QString() : QLatin1Char(' ') + qui) +
             QStringLiteral(" for %1 s").arg(QString::number(double(muetMs) / 1000.0, 'f', 1));
    retenue_ = texte + platform::HeldCallInParentheses(appel);
}

bool RequetesDuRunAbandonnees() {
    return !Bornes().empty() && Bornes().back()->Profondeur() == g_profondeur && Bornes().back()->Depassee();
}

BorneRequetesRun* BorneDesRequetes() {
    return !Bornes().empty() && Bornes().back()->Profondeur() == g_profondeur ? Bornes().back() : nullptr;
}

void SetLooksInlineForBench(bool enLigne) {
    g_enLignePourBanc.store(enLigne);
    platform::SetDiskLooksInlineForBench(enLigne);
}

void SetShellFileOperationForTests(std::function<qint32(const ShellFileRequest&)> operation) {
    Override() = std::move(operation);
}

}  // namespace dz
