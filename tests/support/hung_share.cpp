/*
 * Speaks the kernel's FUSE protocol over /dev/fuse to serve a folder with one regular file, whose
 * requests can be left without a reply. The constructor opens the device, mounts it and starts the
 * thread that runs Serve(), which reads one request at a time and writes its reply under the same
 * unique number. The test's thread steers that loop through atomics: hanging_ makes it drop
 * requests, ending_ makes it stop. The destructor must end the connection and join the thread
 * before it closes the device.
 */
#include "support/hung_share.h"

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
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace dz::test {

namespace {

constexpr quint64 kRoot = FUSE_ROOT_ID;
// The protocol fixes the root's number at 1; the file may have any other, as long as lookup,
// attributes and directory entries agree.
constexpr quint64 kFile = 2;
// The most data one read reply carries; the buffers in Serve() and the max_write told to the
// kernel are sized from it.
constexpr quint32 kBlock = 128 * 1024;

void Attributes(fuse_attr& a, quint64 node, qint64 size) {
    std::memset(&a, 0, sizeof a);
    a.ino = node;
    a.nlink = 1;
    a.blksize = 4096;
    if (node == kRoot) {
        a.mode = S_IFDIR | 0755;
        a.nlink = 2;
    } else {
        a.mode = S_IFREG | 0644;
        a.size = quint64(size);
        // Blocks are counted in units of 512 bytes, rounded up: 1000 bytes give 1511 / 512 = 2.
        a.blocks = quint64((size + 511) / 512);
    }
    // One fixed time for all three stamps, so that two looks at the same node never differ.
    a.mtime = a.atime = a.ctime = 1700000000;
}

}  // namespace

HungShare::HungShare(const QString& folder, const QString& name, qint64 size)
    : folder_(folder), name_(QFile::encodeName(name)), size_(size) {
    QDir().mkpath(folder);
    fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;
    // rootmode is the octal mode of a directory. allow_other admits users other than the one who
    // mounted, whom FUSE refuses by default.
    const QByteArray options = "fd=" + QByteArray::number(fd_) + ",rootmode=40000,user_id=" +
                               QByteArray::number(::getuid()) + ",group_id=" + QByteArray::number(::getgid()) +
                               ",allow_other";
    if (::mount("hungshare", QFile::encodeName(folder).constData(), "fuse", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        ::close(fd_);
        // Back to -1 so that the destructor does not close the descriptor a second time.
        fd_ = -1;
        return;
    }
    mounted_ = true;
    // The thread must run before the stat below: that stat is itself a request on this mount and
    // would wait for good with nobody to answer it.
    thread_ = std::thread([this] { Serve(); });
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0) connection_ = minor(st.st_dev);
}

// Does nothing without a mount or when the constructor's stat failed, since connection_ is then 0.
// The connection cannot be taken up again afterwards: Serve() finds the device gone and returns.
void HungShare::abort() {
    if (!mounted_ || connection_ == 0) return;
    const QString fichier = QStringLiteral("/sys/fs/fuse/connections/%1/abort").arg(connection_);
    // The control file system is not mounted on every machine: without it
    // a request held for good could never be ended.
    if (!QFile::exists(fichier)) ::mount("fusectl", "/sys/fs/fuse/connections", "fusectl", 0, nullptr);
    QFile f(fichier);
    if (f.open(QIODevice::WriteOnly)) f.write("1");
}

// ending_ comes first so that the loop leaves at its next turn, and the abort releases callers
// still held. The join precedes the close because Serve() polls and reads fd_ until it returns.
HungShare::~HungShare() {
    ending_ = true;
    abort();
    if (mounted_) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    if (thread_.joinable()) thread_.join();
    // Closing the device ends the connection: the requests held fail.
    if (fd_ >= 0) ::close(fd_);
}

QString HungShare::file() const {
    return folder_ + QLatin1Char('/') + QFile::decodeName(name_);
}

void HungShare::Serve() {
    // Room for a full max_write plus its headers: the kernel refuses a read into a buffer too
    // small for the largest request.
    std::vector<char> in(kBlock + 64 * 1024);
    std::vector<char> out(sizeof(fuse_out_header) + kBlock);
    while (!ending_) {
        pollfd p{fd_, POLLIN, 0};
        // The 100 ms limit lets the loop see ending_ even when no request comes.
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fd_, in.data(), in.size());
        if (n < 0) {
            // ENOENT means the request was withdrawn before it could be read; the connection
            // itself still stands.
            if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
            return;  // unmounted
        }
        if (size_t(n) < sizeof(fuse_in_header)) continue;
        fuse_in_header head;
        std::memcpy(&head, in.data(), sizeof head);
        const char* body = in.data() + sizeof head;
        // Counted ahead of the hanging test, so that a request about to be held counts too.
        if (head.opcode == FUSE_GETATTR && head.nodeid == kFile) ++attributes_;
        if (head.opcode == FUSE_FORGET || head.opcode == FUSE_BATCH_FORGET) continue;  // never answered
        // A frozen server answers nothing, an interrupt neither.
        if (hanging_ && head.opcode != FUSE_INIT && head.opcode != FUSE_DESTROY) {
            // With no reply written for its unique number, the caller stays blocked until the
            // connection ends. INIT passes even while hanging, because the kernel sends nothing
            // else before that handshake is answered.
            ++held_;
            continue;
        }
        size_t size = 0;
        int error = 0;
        char* reply = out.data() + sizeof(fuse_out_header);
        // Puts the payload behind the space kept for the header and notes its length; the header
        // is filled in after the switch.
        const auto answer = [&](const void* data, size_t count) {
            std::memcpy(reply, data, count);
            size = count;
        };
        switch (head.opcode) {
            case FUSE_INIT: {
                fuse_init_in init{};
                // An older kernel sends a shorter INIT body: only what came is copied, and the
                // remaining fields stay zero.
                std::memcpy(&init, body, std::min(sizeof init, size_t(n) - sizeof head));
                fuse_init_out o{};
                o.major = FUSE_KERNEL_VERSION;
                // Both sides then speak the lower of the two minor versions.
                o.minor = std::min<quint32>(init.minor, FUSE_KERNEL_MINOR_VERSION);
                o.max_readahead = init.max_readahead;
                o.max_background = 16;
                o.congestion_threshold = 12;
                o.max_write = kBlock;
                o.time_gran = 1;
                answer(&o, sizeof o);
                break;
            }
            case FUSE_LOOKUP: {
                // The body of a lookup is the name, ended by a zero byte, as the kernel sent it;
                // hence the comparison with the encoded name_.
                if (head.nodeid != kRoot || std::strcmp(body, name_.constData()) != 0) {
                    error = -ENOENT;
                    break;
                }
                fuse_entry_out o{};
                o.nodeid = kFile;
                // Nothing cached: every look at the file asks the server.
                o.entry_valid = o.attr_valid = 0;
                Attributes(o.attr, kFile, size_);
                answer(&o, sizeof o);
                break;
            }
            case FUSE_GETATTR: {
                fuse_attr_out o{};
                o.attr_valid = 0;
                Attributes(o.attr, head.nodeid, size_);
                answer(&o, sizeof o);
                break;
            }
            case FUSE_OPEN:
            case FUSE_OPENDIR: {
                fuse_open_out o{};
                // Direct I/O keeps the file's data out of the page cache, so each read comes here
                // and can be held.
                if (head.opcode == FUSE_OPEN) o.open_flags = FOPEN_DIRECT_IO;
                answer(&o, sizeof o);
                break;
            }
            case FUSE_READ: {
                fuse_read_in r{};
                std::memcpy(&r, body, sizeof r);
                // Both ends are clamped to the file, and a read at or past the end gives an empty
                // reply, which means end of file. Byte i holds i & 0xFF: with a size of 300, a
                // read of 4096 at 256 returns 44 bytes, 0 to 43.
                const qint64 from = std::min<qint64>(qint64(r.offset), size_);
                const qint64 to = std::min<qint64>(from + std::min<quint32>(r.size, kBlock), size_);
                for (qint64 i = from; i < to; ++i) reply[i - from] = char(i & 0xFF);
                size = size_t(to - from);
                break;
            }
            case FUSE_READDIR: {
                fuse_read_in r{};
                std::memcpy(&r, body, sizeof r);
                const struct {
                    quint64 ino;
                    const char* name;
                    quint32 type;
                } entries[] = {{kRoot, ".", DT_DIR}, {kRoot, "..", DT_DIR}, {kFile, name_.constData(), DT_REG}};
                // The offset is the index of the next entry, as d->off gave it. An entry that does
                // not fit waits for the next call, and a call at offset 3 returns nothing, which
                // ends the listing.
                for (quint64 i = r.offset; i < 3; ++i) {
                    const size_t length = std::strlen(entries[i].name);
                    // Records are padded to 8 bytes: ".." takes 24 + 2 = 26, so 32. The memset
                    // below clears that padding.
                    const size_t step = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + length);
                    if (size + step > r.size) break;
                    auto* d = reinterpret_cast<fuse_dirent*>(reply + size);
                    std::memset(d, 0, step);
                    d->ino = entries[i].ino;
                    d->off = i + 1;
                    d->namelen = quint32(length);
                    d->type = entries[i].type;
                    std::memcpy(d->name, entries[i].name, length);
                    size += step;
                }
                break;
            }
            case FUSE_STATFS: {
                fuse_statfs_out o{};
                o.st.bsize = o.st.frsize = 4096;
                o.st.namelen = 255;
                answer(&o, sizeof o);
                break;
            }
            // These succeed with a bare header, error 0 and no payload.
            case FUSE_RELEASE:
            case FUSE_RELEASEDIR:
            case FUSE_FLUSH:
            case FUSE_ACCESS:
            case FUSE_DESTROY:
                break;
            case FUSE_INTERRUPT:
                continue;  // what it interrupts was answered already
            case FUSE_GETXATTR:
            case FUSE_LISTXATTR:
                error = -ENODATA;
                break;
            default:
                error = -ENOSYS;
                break;
        }
        fuse_out_header o{};
        o.unique = head.unique;
        o.error = error;
        if (error) size = 0;
        // The length includes the 16 bytes of the header: 44 bytes of data make 60. Header and
        // payload must go out in a single write, as the kernel takes each write for one whole
        // reply.
        o.len = quint32(sizeof o + size);
        std::memcpy(out.data(), &o, sizeof o);
        // Only an unmounted device ends the loop; another failure, such as a caller that gave up
        // meanwhile, costs just this reply.
        if (::write(fd_, out.data(), o.len) < 0 && errno == ENODEV) return;
    }
}

}  // namespace dz::test
