/*
 * Serves a small file system over /dev/fuse from inside the test process, one that can answer
 * slowly, hang or fail on purpose. Mounting starts a single thread that takes the kernel's
 * requests in turn and answers them from one made-up file or, in writable mode, from entries kept
 * in memory; a request to be held simply gets no reply. Counters and flags show the other threads
 * what is held, and kindsLock_ covers the held kinds and the writable entries. The helpers at the
 * end freeze a disk with a reader, destroy it after a time limit, or act once a request is held.
 * They share one pointer to the disk, so they are ended in a fixed order: guard, disk, reader.
 */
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
// The largest write announced to the kernel and the most a single read returns; both of Serve's
// buffers are sized from it.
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
        // Counted in 512-byte units whatever blksize says, rounded up: 0 bytes give 0, 1 byte
        // gives 1, 513 bytes give 2.
        a.blocks = quint64((taille + 511) / 512);
    }
    a.mtime = a.atime = a.ctime = 1700000000;
}

// Seconds.
quint64 Validite(SlowDisk::Cache cache) {
    // With 0 the kernel may not reuse an answer, so each look at the file reaches the server
    // again; with 1 repeated looks within the second can be answered without it.
    return cache == SlowDisk::Cache::None ? 0 : 1;
}

}  // namespace

// A read that ends at or before byte `fast` is answered at once. Beyond it, a positive msPerBlock
// is the delay of each read, zero means no delay and a negative value holds the read for good.
// Mount comes last because it starts the thread that uses all these members.
SlowDisk::SlowDisk(const QString& folder, const QString& name, qint64 size, qint64 fast, int msPerBlock, Hang hang,
                   Cache cache)
    : folder_(folder),
      name_(QFile::encodeName(name)),
      size_(size),
      fast_(fast),
      msPerBlock_(msPerBlock),
      hang_(hang),
      cache_(cache) {
    Mount();
}

SlowDisk::SlowDisk(const QString& folder, FreezeAt at, qint64 readBeforeFreeze)
    : folder_(folder), size_(0), fast_(0), msPerBlock_(0), hang_(Hang::Everything), cache_(Cache::None) {
    // These must be set before Mount, whose thread starts to serve at once and chooses between the
    // two ways of answering by writable_.
    writable_ = true;
    freezeAt_ = at;
    readBeforeFreeze_ = readBeforeFreeze;
    Mount();
}

// Leaves mounted_ false and fd_ at -1 when the device cannot be opened or the mount is refused,
// for instance for want of rights; callers must ask mounted() before they rely on the disk.
void SlowDisk::Mount() {
    QDir().mkpath(folder_);
    fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;
    // The kernel ties the mount to this open descriptor. The root mode is octal, 40000 being a
    // directory, and allow_other lets processes of other users in as well.
    const QByteArray options = "fd=" + QByteArray::number(fd_) + ",rootmode=40000,user_id=" +
                               QByteArray::number(::getuid()) + ",group_id=" + QByteArray::number(::getgid()) +
                               ",allow_other";
    if (::mount("slowdisk", QFile::encodeName(folder_).constData(), "fuse", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    mounted_ = true;
    // The thread must run before the stat below: that call is itself a request on this disk and
    // would wait for ever with nobody to answer it.
    thread_ = std::thread([this] { Serve(); });
    // Read while the disk still answers: once it hangs, a look at the folder
    // would hang too.
    struct stat st {};
    // The minor device number of the mount is also the name of its directory under
    // /sys/fs/fuse/connections, which abort() needs. If the stat fails, connection_ is left as it
    // was.
    if (::stat(QFile::encodeName(folder_).constData(), &st) == 0) connection_ = minor(st.st_dev);
}

QString SlowDisk::file() const {
    return folder_ + QLatin1Char('/') + QFile::decodeName(name_);
}

// Ends the connection from the kernel's side: requests still waiting fail with an error, so
// callers stuck in them come back even though the server never replied.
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

// The order matters: held callers are released first, then the folder is detached, then the thread
// is joined, and the device is closed last because the thread still polls it until then. The
// detaching unmount works even while some process has the folder in use.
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
    // The kernel refuses a read of the device with a buffer too small for the largest write plus
    // its headers, hence the 64 KiB on top of kBloc.
    std::vector<char> entree(kBloc + 64 * 1024);
    std::vector<char> sortie(sizeof(fuse_out_header) + kBloc);
    // Ids of the requests left without an answer. Only this thread touches the list; held_ repeats
    // its length for the others.
    std::vector<quint64> tenues;
    while (!ending_) {
        pollfd p{fd_, POLLIN, 0};
        // The 100 ms limit is what lets the loop notice ending_ when no request arrives.
        const int pret = ::poll(&p, 1, 100);
        if (pret < 0 && errno != EINTR) return;
        if (pret <= 0) continue;
        const ssize_t n = ::read(fd_, entree.data(), entree.size());
        if (n < 0) {
            // ENOENT means the request was withdrawn before it could be read, so the next one is
            // awaited; it does not end the service.
            if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
            return;  // unmounted
        }
        if (size_t(n) < sizeof(fuse_in_header)) continue;
        fuse_in_header tete;
        std::memcpy(&tete, entree.data(), sizeof tete);
        const char* corps = entree.data() + sizeof tete;
        // Counted before the freeze is looked at, so a getattr that ends up held counts too.
        if (tete.opcode == FUSE_GETATTR && tete.nodeid == kFichier) ++attributes_;
        size_t taille = 0;
        int erreur = 0;
        char* reponse = sortie.data() + sizeof(fuse_out_header);
        const auto repondre = [&](const void* donnees, size_t combien) {
            std::memcpy(reponse, donnees, combien);
            taille = combien;
        };
        // Holding is just remembering the id and sending nothing: the caller stays blocked until
        // it is interrupted or the connection ends. Each kind is noted once, however many requests
        // of it are held. It takes kindsLock_, so it must not be called while ServeWritable has
        // it.
        const auto tenir = [&](const char* genre) {
            tenues.push_back(tete.unique);
            held_ = int(tenues.size());
            const std::lock_guard<std::mutex> garde(kindsLock_);
            if (!kinds_.contains(QLatin1String(genre))) kinds_ << QLatin1String(genre);
        };
        const auto genre = [&] {
            switch (tete.opcode) {
                case FUSE_LOOKUP: return "lookup";
                case FUSE_GETATTR: return "getattr";
                case FUSE_SETATTR: return "setattr";
                case FUSE_ACCESS: return "access";
                case FUSE_OPEN: return "open";
                case FUSE_CREATE: return "create";
                case FUSE_OPENDIR: return "opendir";
                case FUSE_READ: return "read";
                case FUSE_WRITE: return "write";
                case FUSE_FLUSH: return "flush";
                case FUSE_RENAME:
                case FUSE_RENAME2: return "rename";
                case FUSE_UNLINK: return "unlink";
                case FUSE_READDIR: return "readdir";
                case FUSE_STATFS: return "statfs";
                default: return "other";
            }
        };
        // A frozen server: nothing but the interrupts of the callers that
        // give up and the closes of what they had open (which a read-only
        // file's share does not send on; a written one's holds its bytes) is
        // answered any more.
        if (frozen_ && tete.opcode != FUSE_INIT && tete.opcode != FUSE_INTERRUPT && tete.opcode != FUSE_FORGET &&
            tete.opcode != FUSE_BATCH_FORGET && tete.opcode != FUSE_DESTROY &&
            (tete.opcode != FUSE_FLUSH || writable_) && tete.opcode != FUSE_RELEASE &&
            tete.opcode != FUSE_RELEASEDIR) {
            tenir(genre());
            continue;
        }
        if (writable_ && tete.opcode != FUSE_INIT && tete.opcode != FUSE_INTERRUPT && tete.opcode != FUSE_FORGET &&
            tete.opcode != FUSE_BATCH_FORGET && tete.opcode != FUSE_DESTROY) {
            // False means the request is to be held. The lock is released by the time the call
            // returns, so tenir can take it again.
            if (!ServeWritable(tete.opcode, tete.nodeid, corps, size_t(n) - sizeof tete, reponse, taille, erreur)) {
                tenir(genre());
                continue;
            }
        } else switch (tete.opcode) {
            case FUSE_INIT: {
                fuse_init_in in{};
                // Kernels of different ages send this structure in different lengths, so no more
                // is copied than arrived and the rest stays zero.
                std::memcpy(&in, corps, std::min(sizeof in, size_t(n) - sizeof tete));
                fuse_init_out out{};
                out.major = FUSE_KERNEL_VERSION;
                // Both sides must speak the older of the two minor versions, so the smaller one is
                // sent back.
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
                // The name follows the header as a zero-terminated text. The root is the only
                // folder, so a lookup under another node finds nothing.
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
                // Both ends are clamped to the file: with a size of 1000, a read of 4096 at 900
                // gives 900 to 1000, and one at 5000 gives 1000 to 1000, an empty answer that
                // marks the end.
                const qint64 debut = std::min<qint64>(qint64(in.offset), size_);
                const qint64 fin = std::min<qint64>(debut + std::min<quint32>(in.size, kBloc), size_);
                const int ms = msPerBlock_.load();
                // The end of the read decides, not its start: with fast_ at 131072, a read of
                // 131072 bytes at 0 is answered at once, and the next one, ending at 262144, is
                // slow or held. Under Hang::Everything that first held read also freezes the
                // requests that follow.
                if (fin > fast_ && ms < 0) {
                    if (hang_ == Hang::Everything) frozen_ = true;
                    tenir("read");
                    continue;
                }
                // The only serving thread sleeps here, so other requests wait as well. Once the
                // disk is ending the delay is skipped, so the destructor's join is not drawn out.
                if (fin > fast_ && ms > 0 && !ending_) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                // Each byte is the low byte of its own offset, so a reader can check what it got
                // without a reference file: offset 300 holds 44.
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
                // The offset is the number of entries already given, and each entry carries the
                // position after it. When the next one does not fit, the loop stops and the kernel
                // resumes from there; an empty answer ends the listing.
                for (quint64 i = in.offset; i < 3; ++i) {
                    const size_t lg = std::strlen(entrees[i].nom);
                    // Entries are padded to 8 bytes: the name starts at 24, so "." takes 25 bytes
                    // rounded up to 32.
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
                // The request was answered already or never held: there is nothing to end, and the
                // interrupt itself gets no reply.
                if (t == tenues.end()) continue;
                tenues.erase(t);
                held_ = int(tenues.size());
                // The reply must carry the id of the held request, not that of the interrupt, so
                // that its caller wakes with EINTR.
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
        // An error reply is the header alone, whatever was prepared as the answer.
        if (erreur) taille = 0;
        sortieTete.len = quint32(sizeof sortieTete + taille);
        std::memcpy(sortie.data(), &sortieTete, sizeof sortieTete);
        // ENODEV says the file system is gone. Other failures concern this reply alone, such as a
        // caller that has given up meanwhile, and the loop goes on.
        if (::write(fd_, sortie.data(), sortieTete.len) < 0 && errno == ENODEV) return;
    }
}

QStringList SlowDisk::names() const {
    // The serving thread changes the entries under this same lock, so a test may ask for the names
    // while a program is writing.
    const std::lock_guard<std::mutex> garde(kindsLock_);
    QStringList l;
    for (const auto& [noeud, e] : entries_) l << QFile::decodeName(e.name);
    return l;
}

// Answers one request from the entries in memory. It returns true with `size` bytes in `reply` or
// a negative errno in `error`, and false when the request must be held. The lock is kept
// throughout, so names() never sees a half-done change.
bool SlowDisk::ServeWritable(quint32 opcode, quint64 node, const char* body, size_t length, char* reply,
                             size_t& size, int& error) {
    const std::lock_guard<std::mutex> garde(kindsLock_);
    const auto attributs = [&](fuse_attr& a, quint64 n) {
        std::memset(&a, 0, sizeof a);
        a.ino = n;
        a.nlink = 1;
        a.blksize = 4096;
        a.mtime = a.atime = a.ctime = 1700000000;
        if (n == kRacine) {
            a.mode = S_IFDIR | 0777;
            a.nlink = 2;
            return true;
        }
        const auto e = entries_.find(n);
        if (e == entries_.end()) return false;
        a.mode = S_IFREG | 0644;
        a.size = quint64(e->second.size);
        a.blocks = quint64((e->second.size + 511) / 512);
        return true;
    };
    // Zero stands for "no such name"; the root itself is node 1.
    const auto parNom = [&](const char* nom) {
        for (auto& [n, e] : entries_)
            if (e.name == nom) return n;
        return quint64(0);
    };
    // Appends at `size` instead of writing at the start, and moves it on, so that a create can put
    // its second structure right after. The validity times stay zero, so the kernel asks again at
    // each use.
    const auto entree = [&](quint64 n) {
        fuse_entry_out out{};
        out.nodeid = n;
        attributs(out.attr, n);
        std::memcpy(reply + size, &out, sizeof out);
        size += sizeof out;
    };
    switch (opcode) {
        case FUSE_LOOKUP: {
            const quint64 n = node == kRacine ? parNom(body) : 0;
            if (!n) {
                error = -ENOENT;
                break;
            }
            entree(n);
            break;
        }
        case FUSE_GETATTR:
        case FUSE_SETATTR: {
            if (opcode == FUSE_SETATTR) {
                fuse_setattr_in in{};
                std::memcpy(&in, body, std::min(sizeof in, length));
                const auto e = entries_.find(node);
                // Only a change of size is applied. Other changes, such as times or mode, are
                // accepted without effect, and the answer gives the attributes as they stand.
                if ((in.valid & FATTR_SIZE) && e != entries_.end()) {
                    e->second.size = qint64(in.size);
                    if (keepsBytes()) e->second.bytes.resize(e->second.size, '\0');
                }
            }
            fuse_attr_out out{};
            if (!attributs(out.attr, node)) {
                error = -ENOENT;
                break;
            }
            std::memcpy(reply, &out, sizeof out);
            size = sizeof out;
            break;
        }
        case FUSE_CREATE: {
            const char* nom = body + sizeof(fuse_create_in);
            if (node != kRacine || parNom(nom)) {
                error = -EEXIST;
                break;
            }
            const quint64 n = nextNode_++;
            entries_[n].name = nom;
            entree(n);
            // A create is a lookup and an open in one, so its answer is the two structures end to
            // end.
            fuse_open_out ouvert{};
            std::memcpy(reply + size, &ouvert, sizeof ouvert);
            size += sizeof ouvert;
            break;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            fuse_open_out out{};
            // Every read and write of the bytes kept comes here.
            if (opcode == FUSE_OPEN && keepsBytes()) out.open_flags = FOPEN_DIRECT_IO;
            std::memcpy(reply, &out, sizeof out);
            size = sizeof out;
            break;
        }
        case FUSE_WRITE: {
            fuse_write_in in{};
            std::memcpy(&in, body, sizeof in);
            const auto e = entries_.find(node);
            if (e == entries_.end()) {
                error = -EBADF;
                break;
            }
            // A write extends the file but never shortens it: at size 100, 50 bytes at 80 give
            // 130, while 10 bytes at 0 leave 100.
            e->second.size = std::max(e->second.size, qint64(in.offset + in.size));
            e->second.written = true;
            if (keepsBytes()) {
                QByteArray& b = e->second.bytes;
                // A write past the end leaves a gap, which reads back as zeros.
                if (b.size() < e->second.size) b.resize(e->second.size, '\0');
                std::memcpy(b.data() + in.offset, body + sizeof(fuse_write_in),
                            std::min<size_t>(in.size, length - sizeof(fuse_write_in)));
            }
            fuse_write_out out{};
            out.size = in.size;
            std::memcpy(reply, &out, sizeof out);
            size = sizeof out;
            break;
        }
        case FUSE_READ: {
            fuse_read_in in{};
            std::memcpy(&in, body, sizeof in);
            const auto e = entries_.find(node);
            const qint64 taille = e == entries_.end() ? 0 : e->second.size;
            const qint64 debut = std::min<qint64>(qint64(in.offset), taille);
            size = size_t(std::min<qint64>(debut + std::min<quint32>(in.size, kBloc), taille) - debut);
            // The budget counts bytes handed back over all files. With 200000 allowed and reads of
            // 131072, the first passes and the second, which would reach 262144, is held and
            // freezes the disk. frozeOnce_ lets this happen a single time.
            if (keepsBytes() && !frozeOnce_ && readBack_ + qint64(size) > readBeforeFreeze_) {
                frozeOnce_ = true;
                frozen_ = true;
                size = 0;
                return false;
            }
            readBack_ += qint64(size);
            // When no bytes are kept, the file still reads back at its right length, as zeros.
            std::memset(reply, 0, size);
            if (keepsBytes() && e != entries_.end())
                std::memcpy(reply, e->second.bytes.constData() + debut,
                            std::min<size_t>(size, size_t(std::max<qint64>(0, e->second.bytes.size() - debut))));
            break;
        }
        case FUSE_FLUSH: {
            const auto e = entries_.find(node);
            // The kernel sends a flush at each close of a descriptor, so the writer stays stuck in
            // close(). Files never written to close normally.
            if (freezeAt_ == FreezeAt::Close && e != entries_.end() && e->second.written) {
                frozen_ = true;
                return false;
            }
            // A failure reported only at close, after each write was accepted; closeError_ holds a
            // positive errno, or zero for none.
            if (closeError_.load() && e != entries_.end() && e->second.written) error = -closeError_.load();
            break;
        }
        case FUSE_RENAME:
        case FUSE_RENAME2: {
            // Held before anything is changed: the old name is still there and a file at the new
            // name is untouched.
            if (freezeAt_ == FreezeAt::Rename) {
                frozen_ = true;
                return false;
            }
            quint32 drapeaux = 0;
            const char* ancien = body + sizeof(fuse_rename_in);
            if (opcode == FUSE_RENAME2) {
                fuse_rename2_in in{};
                std::memcpy(&in, body, sizeof in);
                drapeaux = in.flags;
                ancien = body + sizeof in;
            }
            // The two names follow each other, each ended by a zero byte; where they begin depends
            // on which of the two requests came, since their structures differ in length.
            const char* nouveau = ancien + std::strlen(ancien) + 1;
            const quint64 n = parNom(ancien);
            if (!n) {
                error = -ENOENT;
                break;
            }
            // A rename replaces an existing target, as POSIX wants, unless the caller asked for
            // RENAME_NOREPLACE.
            if (const quint64 cible = parNom(nouveau)) {
                if (drapeaux & RENAME_NOREPLACE) {
                    error = -EEXIST;
                    break;
                }
                entries_.erase(cible);
            }
            entries_[n].name = nouveau;
            break;
        }
        case FUSE_UNLINK: {
            const quint64 n = parNom(body);
            if (!n) error = -ENOENT;
            else entries_.erase(n);
            break;
        }
        case FUSE_READDIR: {
            fuse_read_in in{};
            std::memcpy(&in, body, sizeof in);
            // The list is rebuilt for each request and the offset is a position in it, with the
            // two folder entries always first; that is why positions below 2 are marked as
            // folders.
            std::vector<std::pair<quint64, QByteArray>> liste = {{kRacine, "."}, {kRacine, ".."}};
            for (const auto& [n, e] : entries_) liste.emplace_back(n, e.name);
            for (quint64 i = in.offset; i < liste.size(); ++i) {
                const size_t lg = size_t(liste[i].second.size());
                const size_t pas = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + lg);
                if (size + pas > in.size) break;
                auto* d = reinterpret_cast<fuse_dirent*>(reply + size);
                std::memset(d, 0, pas);
                d->ino = liste[i].first;
                d->off = i + 1;
                d->namelen = quint32(lg);
                d->type = i < 2 ? DT_DIR : DT_REG;
                std::memcpy(d->name, liste[i].second.constData(), lg);
                size += pas;
            }
            break;
        }
        case FUSE_STATFS: {
            fuse_statfs_out out{};
            out.st.bsize = out.st.frsize = 4096;
            // 1048576 free blocks of 4096 bytes, or 4 GiB, so a program that checks for room
            // before writing finds some.
            out.st.blocks = out.st.bfree = out.st.bavail = 1 << 20;
            out.st.namelen = 255;
            std::memcpy(reply, &out, sizeof out);
            size = sizeof out;
            break;
        }
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FSYNC:
        case FUSE_FSYNCDIR:
        case FUSE_ACCESS:
            break;
        case FUSE_GETXATTR:
        case FUSE_LISTXATTR:
            error = -ENODATA;
            break;
        default:
            error = -ENOSYS;
            break;
    }
    return true;
}

// Returns once the disk is frozen, or after 3000 waits of 10 ms, about 30 seconds. The caller must
// join the thread, but only after the disk is aborted or destroyed, since until then its read does
// not return. The path is copied so the thread never touches the disk object.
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
        // The condition is checked before waiting, so a stop() that comes before this thread has
        // started is not missed.
        if (!done_.wait_for(l, limit, [this] { return stopped_; })) {
            // Set before the disk goes, because WhenHeld asks fired() before it uses the pointer.
            // Destroying the disk aborts its connection, which frees the stuck callers and lets
            // the test fail instead of hanging.
            fired_ = true;
            disk.reset();
        }
    });
}

// Tells whether the limit passed first. The guard's thread keeps the lock while it destroys the
// disk, so in that case this returns only after the disk is gone.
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
    // Requests already held, such as the one of the reader that froze the disk, must not count;
    // only a further one triggers the call.
    const int before = disk->held();
    QObject::connect(&timer_, &QTimer::timeout, [&disk, &guard, before, then = std::move(then)] {
        // Runs at every 5 ms tick for as long as more requests are held than at the start, so
        // `then` must bear being called again. It needs a running event loop.
        if (!guard.fired() && disk->held() > before) then();
    });
    timer_.start(5);
}

// A file of 1 MiB with no fast part and a negative delay, so its very first read is held. Under
// Hang::Everything a reader is sent ahead to freeze the whole disk before the test begins.
FrozenShare::FrozenShare(const QString& folder, const QString& name, SlowDisk::Hang hang, std::chrono::seconds garde)
    : disk_(std::make_unique<SlowDisk>(folder, name, 1 << 20, 0, -1, hang)) {
    if (!disk_->mounted()) return;
    if (hang == SlowDisk::Hang::Everything) reader_ = FreezeByAReader(*disk_);
    guard_ = std::make_unique<HangGuard>(disk_, garde);
}

// The guard goes first because it refers to disk_. Destroying the disk then ends the reader's held
// read, and only after that can the join return.
FrozenShare::~FrozenShare() {
    guard_.reset();
    disk_.reset();
    if (reader_.joinable()) reader_.join();
    // The stop flag is global to the process: left set, it would reach the next test.
    platform::ArretSystemeRecu = false;
}

// Needs a mounted disk, since guard_ is created only then. The result refers to disk_ and guard_,
// so it must be destroyed before this object.
std::unique_ptr<WhenHeld> FrozenShare::stopWhenHeld() {
    platform::ArretSystemeRecu = false;
    return std::make_unique<WhenHeld>(disk_, *guard_, [] { platform::ArretSystemeRecu = true; });
}

}  // namespace dz::test
