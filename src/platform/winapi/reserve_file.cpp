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

namespace dz::platform {

namespace {

// A slot: magic (8), sequence (8), state length (4), zero (4), tag (32),
// checksum (32) of all that comes before it and the state, then the state.
constexpr char kMagic[8] = {'D', 'Z', 'R', 'S', 'V', '0', '0', '1'};
constexpr qint64 kTagBytes = 32;
constexpr qint64 kChecksumAt = 56;
constexpr qint64 kBlock = 4096;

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

ReserveState ReadSlot(int fd, qint64 slot, int index) {
    ReserveState r;
    const qint64 at = slot * index;
    // A fixed buffer, so the header's fields are decoded from bytes that
    // always exist (a QByteArray's data may be its shared empty one).
    std::array<char, kReserveHeaderBytes> brut{};
    if (::pread(fd, brut.data(), brut.size(), off_t(at)) != qint64(brut.size())) return r;
    const QByteArray head(brut.data(), qsizetype(brut.size()));
    if (!head.startsWith(QByteArray::fromRawData(kMagic, sizeof kMagic))) return r;
    // Marked: from here on a slot that does not check lost a state.
    r.damaged = true;
    r.sequence = qFromLittleEndian<quint64>(brut.data() + 8);
    const quint32 length = qFromLittleEndian<quint32>(brut.data() + 16);
    if (qint64(length) > slot - kReserveHeaderBytes) return r;
    QByteArray state(qsizetype(length), '\0');
    if (length > 0 &&
        ::pread(fd, state.data(), size_t(length), off_t(at + kReserveHeaderBytes)) != qint64(length))
        return r;
    if (Checksum(head, state) != head.mid(kChecksumAt, 32)) return r;
    r.valid = true;
    r.damaged = false;
    r.tag = head.mid(24, kTagBytes);
    r.state = state;
    return r;
}

// The newest slot that checks, and its index (-1 when none does).
std::pair<ReserveState, int> Newest(int fd) {
    const qint64 slot = SizeOf(fd) / 2;
    if (slot < kReserveHeaderBytes) return {ReserveState{}, -1};
    ReserveState best;
    int index = -1;
    ReserveState read[2] = {ReadSlot(fd, slot, 0), ReadSlot(fd, slot, 1)};
    for (int i = 0; i < 2; ++i) {
        if (read[i].valid && (index < 0 || read[i].sequence > best.sequence)) {
            best = read[i];
            index = i;
        }
    }
    // A damaged slot said to be older than the state kept lost nothing (the
    // sequence of a damaged slot may be wrong too: then it is said).
    for (const ReserveState& s : read)
        if (s.damaged && (index < 0 || s.sequence > best.sequence)) best.damaged = true;
    return {best, index};
}

// Writes one slot in place and flushes it.
int WriteSlot(int fd, qint64 slot, int index, quint64 sequence, const QByteArray& tag, const QByteArray& state) {
    QByteArray image(kReserveHeaderBytes, '\0');
    std::copy(std::begin(kMagic), std::end(kMagic), image.begin());
    qToLittleEndian<quint64>(sequence, image.data() + 8);
    qToLittleEndian<quint32>(quint32(state.size()), image.data() + 16);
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
    const qint64 slot = (capacity + kReserveHeaderBytes + kBlock - 1) / kBlock * kBlock;
    struct stat st {};
    const bool existed = ::stat(path.constData(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) return EINVAL;
    // Opened to write even when large enough: a reserve this user may not
    // write is said now, not the day the disk fills.
    const int fd = OpenReserve(path, O_RDWR | O_CREAT);
    if (fd < 0) return errno;
    const Fd garde(fd);
    const qint64 before = SizeOf(fd);
    if (existed && before / 2 - kReserveHeaderBytes >= capacity) return 0;
    // The state it holds stays: moved first into the first slot, which
    // keeps its place when the reserve grows (a kill meanwhile leaves the
    // other slot, which still checks).
    const auto [newest, index] = Newest(fd);
    if (index == 1) {
        const int err = WriteSlot(fd, before / 2, 0, newest.sequence, newest.tag, newest.state);
        if (err) return err;
    }
    // The blocks are taken first, so that a disk without room says so here
    // rather than at the write that needs them; then the new ones written
    // once, so that no later write in place has extents to convert.
    const qint64 kept = index >= 0 ? kReserveHeaderBytes + newest.state.size() : 0;
    int err = ::posix_fallocate(fd, 0, off_t(2 * slot));
    if (!err) {
        const QByteArray zeros(qsizetype(kBlock) * 16, '\0');
        for (qint64 at = kept; at < 2 * slot && !err; at += zeros.size())
            err = WriteAt(fd, zeros.constData(), std::min<qint64>(zeros.size(), 2 * slot - at), at);
    }
    if (!err && ::fdatasync(fd) != 0) err = errno;
    if (!err) return 0;
    if (!existed)
        ::unlink(path.constData());
    else if (::ftruncate(fd, off_t(before)) != 0)
        errno = 0;
    return err;
}

ReserveState ReadReserve(const QString& linuxPath) {
    const int fd = OpenReserve(Encoded(linuxPath), O_RDONLY);
    if (fd < 0) return {};
    const Fd garde(fd);
    return Newest(fd).first;
}

int WriteReserve(const QString& linuxPath, const QByteArray& tag, const QByteArray& state) {
    if (tag.size() > kTagBytes) return EINVAL;
    const int fd = OpenReserve(Encoded(linuxPath), O_RDWR);
    if (fd < 0) return errno;
    const Fd garde(fd);
    const qint64 slot = SizeOf(fd) / 2;
    if (slot - kReserveHeaderBytes < state.size()) return EFBIG;
    const auto [newest, index] = Newest(fd);
    return WriteSlot(fd, slot, index == 0 ? 1 : 0, index < 0 ? 1 : newest.sequence + 1, tag, state);
}

int EmptyReserve(const QString& linuxPath) {
    const int fd = OpenReserve(Encoded(linuxPath), O_RDWR);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    const Fd garde(fd);
    const qint64 slot = SizeOf(fd) / 2;
    if (slot < kReserveHeaderBytes) return 0;
    const QByteArray zeros(kReserveHeaderBytes, '\0');
    for (int i = 0; i < 2; ++i)
        if (const int err = WriteAt(fd, zeros.constData(), zeros.size(), slot * i)) return err;
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

void CutReserveWritesForTests(qint64 afterBytes) {
    Cut() = afterBytes;
}

}  // namespace dz::platform
