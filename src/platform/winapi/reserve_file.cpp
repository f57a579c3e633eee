#include "platform/winapi/reserve_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <tuple>
#include <utility>

namespace dz::platform {

namespace {

// A slot: magic (8), sequence (8), state length (4), slot size (4), tag
// (32), checksum (32) of all that comes before it and the state, then the
// state. The slot size is what the reserve was made with: a file cut short
// (a full disk's repair, a copy that stopped) must not move the second slot,
// whose bytes would then read as an empty slot instead of a lost one. A
// reserve written before the size was kept holds 0 there, and its size is
// taken from the file's length.
constexpr char kMagic[8] = {'D', 'Z', 'R', 'S', 'V', '0', '0', '1'};
constexpr qint64 kTagBytes = 32;
constexpr qint64 kSlotSizeAt = 20;
constexpr qint64 kChecksumAt = 56;
constexpr qint64 kBlock = 4096;
// No reserve is made larger than this: a size beyond it in a header is no
// size this program wrote.
constexpr qint64 kLargestSlot = qint64(1) << 30;

qint64& Cut() {
    static qint64 cut = -1;
    return cut;
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

QByteArray Encoded(const QString& linuxPath) {
    return QFile::encodeName(linuxPath);
}

// Opens a reserve that is a regular file (a pipe in its place must not
// hold the caller); -1 with errno set otherwise.
int OpenReserve(const QByteArray& path, int flags) {
    const int fd = ::open(path.constData(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

qint64 SizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
}

int WriteAt(int fd, const char* p, qint64 n, qint64 at) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, size_t(n), off_t(at));
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return ENOSPC;
        p += w;
        n -= w;
        at += w;
    }
    return 0;
}

QByteArray Checksum(const QByteArray& head, const QByteArray& state) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(head.left(kChecksumAt));
    h.addData(state);
    return h.result();
}

// A header's bytes, or none when the file ends before them.
std::optional<std::array<char, kReserveHeaderBytes>> HeaderAt(int fd, qint64 at) {
    std::array<char, kReserveHeaderBytes> brut{};
    if (::pread(fd, brut.data(), brut.size(), off_t(at)) != qint64(brut.size())) return std::nullopt;
    return brut;
}

bool Marked(const std::array<char, kReserveHeaderBytes>& brut) {
    return std::equal(std::begin(kMagic), std::end(kMagic), brut.begin());
}

// The slot size a marked header names; 0 when it names none this program
// could have written.
qint64 SlotSizeIn(const std::array<char, kReserveHeaderBytes>& brut) {
    const qint64 size = qFromLittleEndian<quint32>(brut.data() + kSlotSizeAt);
    return size >= 2 * kReserveHeaderBytes && size <= kLargestSlot ? size : 0;
}

// The reserve's slot size and whether a header said it. The first slot's
// header says it; when that slot is blank (emptied, or wiped), the second
// slot is looked for where its own header says it stands; failing both, the
// file's length as the reserve was made (an old reserve, or an empty one).
std::pair<qint64, bool> SlotSize(int fd) {
    const qint64 length = SizeOf(fd);
    if (const auto first = HeaderAt(fd, 0); first && Marked(*first))
        if (const qint64 size = SlotSizeIn(*first)) return {size, true};
    for (qint64 at = kBlock; at + kReserveHeaderBytes <= length && at <= kLargestSlot; at += kBlock) {
        const auto second = HeaderAt(fd, at);
        if (second && Marked(*second) && SlotSizeIn(*second) == at) return {at, true};
    }
    return {length / 2, false};
}

struct Slot {
    ReserveState read;
    // Its header is not there (the file ends before it): whatever it held is
    // lost, and how new it was is not known.
    bool missing = false;
};

Slot ReadSlot(int fd, qint64 slot, int index, bool sizeWritten) {
    Slot r;
    const qint64 at = slot * index;
    // A fixed buffer, so the header's fields are decoded from bytes that
    // always exist (a QByteArray's data may be its shared empty one).
    const auto brut = HeaderAt(fd, at);
    if (!brut) {
        // The bytes of a slot the reserve was made with are gone: it may
        // have held the newest state.
        r.missing = sizeWritten;
        r.read.damaged = sizeWritten;
        return r;
    }
    const QByteArray head(brut->data(), qsizetype(brut->size()));
    if (!Marked(*brut)) return r;
    // Marked: from here on a slot that does not check lost a state.
    r.read.damaged = true;
    r.read.sequence = qFromLittleEndian<quint64>(brut->data() + 8);
    const quint32 length = qFromLittleEndian<quint32>(brut->data() + 16);
    if (qint64(length) > slot - kReserveHeaderBytes) return r;
    QByteArray state(qsizetype(length), '\0');
    if (length > 0 &&
        ::pread(fd, state.data(), size_t(length), off_t(at + kReserveHeaderBytes)) != qint64(length))
        return r;
    if (Checksum(head, state) != head.mid(kChecksumAt, 32)) return r;
    r.read.valid = true;
    r.read.damaged = false;
    r.read.tag = head.mid(24, kTagBytes);
    r.read.state = state;
    return r;
}

struct Reading {
    ReserveState newest;
    int index = -1;  // the slot that holds it, -1 when none checks
    qint64 slot = 0;
    bool sizeWritten = false;
};

// The newest slot that checks, its index and the reserve's slot size.
Reading Newest(int fd) {
    Reading r;
    std::tie(r.slot, r.sizeWritten) = SlotSize(fd);
    if (r.slot < kReserveHeaderBytes) {
        // Every reserve is made larger than a header: bytes fewer than one
        // are what a cut left of it.
        r.newest.damaged = SizeOf(fd) > 0;
        r.slot = 0;
        return r;
    }
    const Slot read[2] = {ReadSlot(fd, r.slot, 0, r.sizeWritten), ReadSlot(fd, r.slot, 1, r.sizeWritten)};
    for (int i = 0; i < 2; ++i) {
        if (read[i].read.valid && (r.index < 0 || read[i].read.sequence > r.newest.sequence)) {
            r.newest = read[i].read;
            r.index = i;
        }
    }
    // A damaged slot said to be older than the state kept lost nothing (the
    // sequence of a damaged slot may be wrong too: then it is said); a
    // missing one says nothing of its age.
    for (const Slot& s : read)
        if (s.read.damaged && (r.index < 0 || s.missing || s.read.sequence > r.newest.sequence))
            r.newest.damaged = true;
    // A reserve that names no size (written before it was kept) was made a
    // whole number of block pairs long: any other length is what a cut left
    // of it, and its second slot, where a newer state may have been, is not
    // where the length puts it.
    if (!r.sizeWritten && SizeOf(fd) % (2 * kBlock) != 0) {
        const auto first = HeaderAt(fd, 0);
        if (first && Marked(*first)) r.newest.damaged = true;
    }
    return r;
}

// Writes one slot in place and flushes it; its header names `slot`, the
// reserve's slot size.
int WriteSlot(int fd, qint64 slot, int index, quint64 sequence, const QByteArray& tag, const QByteArray& state) {
    QByteArray image(kReserveHeaderBytes, '\0');
    std::copy(std::begin(kMagic), std::end(kMagic), image.begin());
    qToLittleEndian<quint64>(sequence, image.data() + 8);
    qToLittleEndian<quint32>(quint32(state.size()), image.data() + 16);
    qToLittleEndian<quint32>(quint32(slot), image.data() + kSlotSizeAt);
    std::copy(tag.cbegin(), tag.cend(), image.begin() + 24);
    const QByteArray sum = Checksum(image, state);
    std::copy(sum.cbegin(), sum.cend(), image.begin() + kChecksumAt);
    image += state;
    const qint64 at = slot * index;
    if (Cut() >= 0) {
        WriteAt(fd, image.constData(), std::min<qint64>(Cut(), image.size()), at);
        return EINTR;
    }
    if (const int err = WriteAt(fd, image.constData(), image.size(), at)) return err;
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

}  // namespace

int MakeReserve(const QString& linuxPath, qint64 capacity) {
    const QByteArray path = Encoded(linuxPath);
    const qint64 wanted = (capacity + kReserveHeaderBytes + kBlock - 1) / kBlock * kBlock;
    struct stat st {};
    const bool existed = ::stat(path.constData(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) return EINVAL;
    // Opened to write even when large enough: a reserve this user may not
    // write is said now, not the day the disk fills.
    const int fd = OpenReserve(path, O_RDWR | O_CREAT);
    if (fd < 0) return errno;
    const Fd garde(fd);
    const qint64 before = SizeOf(fd);
    const Reading r = Newest(fd);
    if (existed && r.slot - kReserveHeaderBytes >= capacity && before >= 2 * r.slot) return 0;
    // One cut short is made whole again, at its own size at least.
    const qint64 slot = std::max(wanted, (r.slot + kBlock - 1) / kBlock * kBlock);
    // The state it holds stays: copied first into the first slot, which
    // keeps its place (a kill meanwhile leaves the other slot, which still
    // checks).
    if (r.index == 1) {
        const int err = WriteSlot(fd, r.slot, 0, r.newest.sequence, r.newest.tag, r.newest.state);
        if (err) return err;
    }
    // The blocks are taken first, so that a disk without room says so here
    // rather than at the write that needs them; then the new ones written
    // once, so that no later write in place has extents to convert.
    const qint64 kept = r.index >= 0 ? kReserveHeaderBytes + r.newest.state.size() : 0;
    int err = ::posix_fallocate(fd, 0, off_t(2 * slot));
    if (!err) {
        const QByteArray zeros(qsizetype(kBlock) * 16, '\0');
        for (qint64 at = kept; at < 2 * slot && !err; at += zeros.size())
            err = WriteAt(fd, zeros.constData(), std::min<qint64>(zeros.size(), 2 * slot - at), at);
    }
    if (!err && ::fdatasync(fd) != 0) err = errno;
    if (err) {
        if (!existed)
            ::unlink(path.constData());
        else if (::ftruncate(fd, off_t(before)) != 0)
            errno = 0;
        return err;
    }
    if (r.index < 0) return 0;
    // The first slot still names the former size, and the reader stands on
    // it: the state goes into the second slot at its new place first, then
    // the first slot names the new size. A kill between the two leaves the
    // first slot as it was, or the second one where its new size is said.
    if ((err = WriteSlot(fd, slot, 1, r.newest.sequence, r.newest.tag, r.newest.state))) return err;
    return WriteSlot(fd, slot, 0, r.newest.sequence, r.newest.tag, r.newest.state);
}

ReserveState ReadReserve(const QString& linuxPath) {
    const int fd = OpenReserve(Encoded(linuxPath), O_RDONLY);
    if (fd < 0) return {};
    const Fd garde(fd);
    return Newest(fd).newest;
}

int WriteReserve(const QString& linuxPath, const QByteArray& tag, const QByteArray& state) {
    if (tag.size() > kTagBytes) return EINVAL;
    const int fd = OpenReserve(Encoded(linuxPath), O_RDWR);
    if (fd < 0) return errno;
    const Fd garde(fd);
    const Reading r = Newest(fd);
    if (r.slot - kReserveHeaderBytes < state.size()) return EFBIG;
    return WriteSlot(fd, r.slot, r.index == 0 ? 1 : 0, r.index < 0 ? 1 : r.newest.sequence + 1, tag, state);
}

int EmptyReserve(const QString& linuxPath) {
    const int fd = OpenReserve(Encoded(linuxPath), O_RDWR);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    const Fd garde(fd);
    const qint64 slot = SlotSize(fd).first;
    if (slot < kReserveHeaderBytes) return 0;
    const QByteArray zeros(kReserveHeaderBytes, '\0');
    // The second slot first: the first one names where it is. One the file
    // no longer reaches holds nothing to empty (and writing it would take
    // blocks from a full disk).
    for (int i = 1; i >= 0; --i) {
        if (slot * i + kReserveHeaderBytes > SizeOf(fd)) continue;
        if (const int err = WriteAt(fd, zeros.constData(), zeros.size(), slot * i)) return err;
    }
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

void CutReserveWritesForTests(qint64 afterBytes) {
    Cut() = afterBytes;
}

}  // namespace dz::platform
