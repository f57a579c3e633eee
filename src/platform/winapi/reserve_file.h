// A reserve beside a file that is written whole: a small file whose blocks
// are allocated while the disk has room, holding two fixed slots. When the
// whole-file write fails for room, the state goes into the reserve, written
// in place over blocks the disk already gave, which needs no free space.
// Each slot carries a sequence number and a checksum: a write cut short (a
// kill, a power cut) leaves a slot that does not check, and the reader takes
// the other one, the state before. Each also names the slot size the reserve
// was made with: a file cut short leaves its second slot where it was, and a
// slot whose bytes are gone is damaged, not empty.
//
// Each state names the file it is newer than (a tag the caller makes from the
// file's bytes): once the file has been written again, the tag no longer
// matches and the reserve is out of date, whether or not it was emptied.
#pragma once

#include <QByteArray>
#include <QString>

namespace dz::platform {

// Bytes of a slot taken by its header; the rest holds the state.
inline constexpr qint64 kReserveHeaderBytes = 88;

// Makes sure the reserve exists with two slots that hold at least
// `capacity` bytes of state each, its blocks allocated and written once. A
// reserve already large enough is left as it is (its content kept); one made
// larger, or cut short and made whole again, keeps its newest state. It is
// always opened to write: EACCES when this user may not. 0, or the errno
// value of the failure (ENOSPC when the disk has no room for it; EINVAL when
// the path names no regular file). A reserve that could not be made whole is
// removed, one that could not grow keeps its size and what it held.
int MakeReserve(const QString& linuxPath, qint64 capacity);

struct ReserveState {
    bool valid = false;   // a slot checks
    quint64 sequence = 0;
    QByteArray tag;       // the file this state is newer than (32 bytes)
    QByteArray state;
    // A slot carries the reserve's mark but not its checksum, or its bytes
    // are gone (the file cut short), and it is not known to be older than
    // this state: a newer state may be lost (a write cut short, a damaged
    // disk, a copy or a repair that cut the file).
    bool damaged = false;
};

// The newest slot that checks; valid is false when none does.
ReserveState ReadReserve(const QString& linuxPath);

// Writes `state` in place into the slot that does not hold the newest
// state, with `tag` (at most 32 bytes), then flushes it. 0, or the errno
// value: ENOENT when there is no reserve, EFBIG when the state is larger
// than a slot. The reserve's size never changes here.
int WriteReserve(const QString& linuxPath, const QByteArray& tag, const QByteArray& state);

// Marks both slots empty, in place (a missing reserve is empty).
int EmptyReserve(const QString& linuxPath);

// Makes every following reserve write stop after `afterBytes` bytes of its
// slot, unflushed, as a process killed in the middle of it would leave the
// slot (a negative value turns the seam off). The write reports EINTR.
void CutReserveWritesForTests(qint64 afterBytes);

}  // namespace dz::platform
