#include "support/slow_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <memory>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/posix/system_stop.h"

namespace dz::test {

namespace {

constexpr quint64 kRacine = FUSE_ROOT_ID;
constexpr quint64 kFichier = 2;
constexpr quint32 kBloc = 128 * 1024;

void Attributs(fuse_attr& a, quint64 noeud, qint64 taille) {
    std::memset(&a, 0, sizeof a);
    a.ino = noeud;
    a.nlink = 1;
    a.blksize = 4096;
    if (noeud == kRacine) {
        a.mode = S_IFDIR | 0755;
        a.nlink = 2;
    } else {
        a.mode = S_IFREG | 0644;
        a.size = quint64(taille);
        a.blocks = quint64((taille + 511) / 512);
    }
    a.mtime = a.atime = a.ctime = 1700000000;
}

// Seconds.
quint64 Validite(SlowDisk::Cache cache) {
    return cache == SlowDisk::Cache::None ? 0 : 1;
}

}  // namespace

SlowDisk::SlowDisk(const QString& folder, const QString& name, qint64 size, qint64 fast, int msPerBlock, Hang hang,
                   Cache cache)
    : folder_(folder),
      name_(QFile::encodeName(name)),
      size_(size),
      fast_(fast),
      msPerBlock_(msPerBlock),
      hang_(hang),
      cache_(cache) {
    QDir().mkpath(folder);
    fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;
    const QByteArray options = "fd=" + QByteArray::number(fd_) + ",rootmode=40000,user_id=" +
                               QByteArray::number(::getuid()) + ",group_id=" + QByteArray::number(::getgid()) +
                               ",allow_other";
    if (::mount("slowdisk", QFile::encodeName(folder).constData(), "fuse", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    mounted_ = true;
    thread_ = std::thread([this] { Serve(); });
    // Read while the disk still answers: once it hangs, a look at the folder
    // would hang too.
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0) connection_ = minor(st.st_dev);
}

QString SlowDisk::file() const {
    return folder_ + QLatin1Char('/') + QFile::decodeName(name_);
}

void SlowDisk::abort() {
    if (!mounted_ || connection_ == 0) return;
    const QString fichier = QStringLiteral("/sys/fs/fuse/connections/%1/abort").arg(connection_);
    // The control file system is not mounted on every machine: without it
    // a request held for good could never be ended.
    if (!QFile::exists(fichier)) ::mount("fusectl", "/sys/fs/fuse/connections", "fusectl", 0, nullptr);
    QFile f(fichier);
    if (f.open(QIODevice::WriteOnly)) f.write("1");
}

QStringList SlowDisk::heldKinds() const {
    const std::lock_guard<std::mutex> garde(kindsLock_);
    return kinds_;
}

SlowDisk::~SlowDisk() {
    ending_ = true;
    // What is still held (a process that kept its copy of the device, a
    // request nobody interrupts) would otherwise wait on a connection that
    // outlives the test.
    if (frozen_ || held_ > 0) abort();
    if (mounted_) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void SlowDisk::Serve() {
    std::vector<char> entree(kBloc + 64 * 1024);
    std::vector<char> sortie(sizeof(fuse_out_header) + kBloc);
    std::vector<quint64> tenues;
    while (!ending_) {
        pollfd p{fd_, POLLIN, 0};
        const int pret = ::poll(&p, 1, 100);
        if (pret < 0 && errno != EINTR) return;
        if (pret <= 0) continue;
        const ssize_t n = ::read(fd_, entree.data(), entree.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
            return;  // unmounted
        }
        if (size_t(n) < sizeof(fuse_in_header)) continue;
        fuse_in_header tete;
        std::memcpy(&tete, entree.data(), sizeof tete);
        const char* corps = entree.data() + sizeof tete;
        if (tete.opcode == FUSE_GETATTR && tete.nodeid == kFichier) ++attributes_;
        size_t taille = 0;
        int erreur = 0;
        char* reponse = sortie.data() + sizeof(fuse_out_header);
        const auto repondre = [&](const void* donnees, size_t combien) {
            std::memcpy(reponse, donnees, combien);
            taille = combien;
        };
        const auto tenir = [&](const char* genre) {
            tenues.push_back(tete.unique);
            held_ = int(tenues.size());
            const std::lock_guard<std::mutex> garde(kindsLock_);
            if (!kinds_.contains(QLatin1String(genre))) kinds_ << QLatin1String(genre);
        };
        // A frozen server: nothing but the interrupts of the callers that
        // give up and the closes of what they had open (which a read-only
        // file's share does not send on) is answered any more.
        if (frozen_ && tete.opcode != FUSE_INIT && tete.opcode != FUSE_INTERRUPT && tete.opcode != FUSE_FORGET &&
            tete.opcode != FUSE_BATCH_FORGET && tete.opcode != FUSE_DESTROY && tete.opcode != FUSE_FLUSH &&
            tete.opcode != FUSE_RELEASE && tete.opcode != FUSE_RELEASEDIR) {
            const char* genre = "other";
            switch (tete.opcode) {
                case FUSE_LOOKUP: genre = "lookup"; break;
                case FUSE_GETATTR: genre = "getattr"; break;
                case FUSE_ACCESS: genre = "access"; break;
                case FUSE_OPEN: genre = "open"; break;
                case FUSE_OPENDIR: genre = "opendir"; break;
                case FUSE_READ: genre = "read"; break;
                case FUSE_READDIR: genre = "readdir"; break;
                case FUSE_STATFS: genre = "statfs"; break;
                default: break;
            }
            tenir(genre);
            continue;
        }
        switch (tete.opcode) {
            case FUSE_INIT: {
                fuse_init_in in{};
                std::memcpy(&in, corps, std::min(sizeof in, size_t(n) - sizeof tete));
                fuse_init_out out{};
                out.major = FUSE_KERNEL_VERSION;
                out.minor = std::min<quint32>(in.minor, FUSE_KERNEL_MINOR_VERSION);
                out.max_readahead = in.max_readahead;
                out.max_background = 16;
                out.congestion_threshold = 12;
                out.max_write = kBloc;
                out.time_gran = 1;
                repondre(&out, sizeof out);
                break;
            }
            case FUSE_LOOKUP: {
                if (tete.nodeid != kRacine || std::strcmp(corps, name_.constData()) != 0) {
                    erreur = -ENOENT;
                    break;
                }
                fuse_entry_out out{};
                out.nodeid = kFichier;
                out.entry_valid = out.attr_valid = Validite(cache_);
                Attributs(out.attr, kFichier, size_);
                repondre(&out, sizeof out);
                break;
            }
            case FUSE_GETATTR: {
                fuse_attr_out out{};
                out.attr_valid = Validite(cache_);
                Attributs(out.attr, tete.nodeid, size_);
                repondre(&out, sizeof out);
                break;
            }
            case FUSE_OPEN:
            case FUSE_OPENDIR: {
                fuse_open_out out{};
                // Every read comes here: none is answered from the cache.
                if (tete.opcode == FUSE_OPEN) out.open_flags = FOPEN_DIRECT_IO;
                repondre(&out, sizeof out);
                break;
            }
            case FUSE_READ: {
                fuse_read_in in{};
                std::memcpy(&in, corps, sizeof in);
                const qint64 debut = std::min<qint64>(qint64(in.offset), size_);
                const qint64 fin = std::min<qint64>(debut + std::min<quint32>(in.size, kBloc), size_);
                const int ms = msPerBlock_.load();
                if (fin > fast_ && ms < 0) {
                    if (hang_ == Hang::Everything) frozen_ = true;
                    tenir("read");
                    continue;
                }
                if (fin > fast_ && ms > 0 && !ending_) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                for (qint64 i = debut; i < fin; ++i) reponse[i - debut] = char(i & 0xFF);
                taille = size_t(fin - debut);
                served_ += fin - debut;
                break;
            }
            case FUSE_READDIR: {
                fuse_read_in in{};
                std::memcpy(&in, corps, sizeof in);
                const struct {
                    quint64 ino;
                    const char* nom;
                    quint32 type;
                } entrees[] = {{kRacine, ".", DT_DIR}, {kRacine, "..", DT_DIR}, {kFichier, name_.constData(), DT_REG}};
                for (quint64 i = in.offset; i < 3; ++i) {
                    const size_t lg = std::strlen(entrees[i].nom);
                    const size_t pas = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + lg);
                    if (taille + pas > in.size) break;
                    auto* d = reinterpret_cast<fuse_dirent*>(reponse + taille);
                    std::memset(d, 0, pas);
                    d->ino = entrees[i].ino;
                    d->off = i + 1;
                    d->namelen = quint32(lg);
                    d->type = entrees[i].type;
                    std::memcpy(d->name, entrees[i].nom, lg);
                    taille += pas;
                }
                break;
            }
            case FUSE_STATFS: {
                fuse_statfs_out out{};
                out.st.bsize = out.st.frsize = 4096;
                out.st.namelen = 255;
                repondre(&out, sizeof out);
                break;
            }
            case FUSE_RELEASE:
            case FUSE_RELEASEDIR:
            case FUSE_FLUSH:
            case FUSE_ACCESS:
            case FUSE_DESTROY:
                break;
            case FUSE_INTERRUPT: {
                // A held read is given up only when its reader is interrupted.
                fuse_interrupt_in in{};
                std::memcpy(&in, corps, sizeof in);
                const auto t = std::find(tenues.begin(), tenues.end(), in.unique);
                if (t == tenues.end()) continue;
                tenues.erase(t);
                held_ = int(tenues.size());
                tete.unique = in.unique;
                erreur = -EINTR;
                break;
            }
            case FUSE_FORGET:
            case FUSE_BATCH_FORGET:
                continue;  // never answered
            case FUSE_GETXATTR:
            case FUSE_LISTXATTR:
                erreur = -ENODATA;
                break;
            default:
                erreur = -ENOSYS;
                break;
        }
        fuse_out_header sortieTete{};
        sortieTete.unique = tete.unique;
        sortieTete.error = erreur;
        if (erreur) taille = 0;
        sortieTete.len = quint32(sizeof sortieTete + taille);
        std::memcpy(sortie.data(), &sortieTete, sizeof sortieTete);
        if (::write(fd_, sortie.data(), sortieTete.len) < 0 && errno == ENODEV) return;
    }
}

std::thread FreezeByAReader(SlowDisk& disk) {
    std::thread reader([path = disk.file()] {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) f.read(4096);
    });
    for (int i = 0; i < 3000 && !disk.frozen(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return reader;
}

HangGuard::HangGuard(std::unique_ptr<SlowDisk>& disk, std::chrono::seconds limit) {
    thread_ = std::thread([this, &disk, limit] {
        std::unique_lock<std::mutex> l(lock_);
        if (!done_.wait_for(l, limit, [this] { return stopped_; })) {
            fired_ = true;
            disk.reset();
        }
    });
}

bool HangGuard::stop() {
    {
        const std::lock_guard<std::mutex> l(lock_);
        stopped_ = true;
    }
    done_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_.load();
}

WhenHeld::WhenHeld(std::unique_ptr<SlowDisk>& disk, const HangGuard& guard, std::function<void()> then) {
    const int before = disk->held();
    QObject::connect(&timer_, &QTimer::timeout, [&disk, &guard, before, then = std::move(then)] {
        if (!guard.fired() && disk->held() > before) then();
    });
    timer_.start(5);
}

FrozenShare::FrozenShare(const QString& folder, const QString& name, SlowDisk::Hang hang, std::chrono::seconds garde)
    : disk_(std::make_unique<SlowDisk>(folder, name, 1 << 20, 0, -1, hang)) {
    if (!disk_->mounted()) return;
    if (hang == SlowDisk::Hang::Everything) reader_ = FreezeByAReader(*disk_);
    guard_ = std::make_unique<HangGuard>(disk_, garde);
}

FrozenShare::~FrozenShare() {
    guard_.reset();
    disk_.reset();
    if (reader_.joinable()) reader_.join();
    platform::ArretSystemeRecu = false;
}

std::unique_ptr<WhenHeld> FrozenShare::stopWhenHeld() {
    platform::ArretSystemeRecu = false;
    return std::make_unique<WhenHeld>(disk_, *guard_, [] { platform::ArretSystemeRecu = true; });
}

}  // namespace dz::test
