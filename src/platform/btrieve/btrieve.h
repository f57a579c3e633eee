// The record engine: the published Btrieve call, answered from SQLite files.
//
// One SQLite file per database file. Records are fixed-length images; every key
// of the file's key specification is a column of key bytes (segments one after
// the other, case-insensitive segments folded), indexed so that equal keys keep
// the order in which their records were inserted.
//
// Paths. Open (0), Create (14) and Stop (25) take a path in the key buffer,
// ended by a zero byte or by the key length. The engine takes Linux paths only,
// in the file system's own bytes (QFile::encodeName): the call layer maps the
// system's Windows-form path through dz::platform::MapPath first, so that one
// function keeps deciding where every file lives.
//
// Fence. Open and Create work only inside the data roots the caller set with
// SetDataRoot(s); a path that resolves (symbolic links and ".." included)
// outside every root, or any path while no root is set, is refused with status
// 46 (access denied), before the engine looks at the file.
//
// Locking. Several processes may share a file. When another process holds the
// file's write lock for longer than a short wait (50 ms), the call returns 85
// (file locked); it never waits longer: repeating is the caller's policy.
//
// Durability. A write that returned 0 is on the disk (synchronous=FULL). Files
// in a local folder use SQLite's WAL journal; in a folder on a network file
// system (NFS, SMB/CIFS, FUSE, ...) the rollback journal, since WAL's shared
// memory does not span machines.
//
// Reads. Get Equal, Greater and Greater or Equal land on the first of equal
// keys, Get Less, Less or Equal and Last on the last of them; Get Next and Get
// Previous go on from the key and row of the position block, so a walk goes on
// past records deleted or moved under it. A read that finds nothing answers 4
// (Get Equal) or 9 (every other read) and changes neither the position, the
// buffers nor the data length: only a successful read or Stat writes the
// data length.
//
// Conflicts. The position block keeps a fingerprint of the image read; Update
// and Delete write only while the stored image still has it, or has the image
// this open file read last (a re-read through a copy of the block counts as
// seen). Otherwise 80, also when the record was deleted meanwhile.
//
// Transactions. Begin Transaction (19), End Transaction (20) and Abort
// Transaction (21) act on the open file whose position block they are given:
// each file is a database of its own, so a transaction never spans files.
// Between Begin and End, that open file's writes are one commit, made at End;
// Abort, a close or the end of the process leaves none of them. A Begin while
// the open file has one running answers 37; an End or Abort without one, 39.
// While it runs, the file's other writers (other opens, other processes) are
// locked out (85).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace dz::btr {

inline constexpr int kPositionBlockSize = 128;
inline constexpr int kMaxKeyLength = 255;
// Create's data buffer: a file specification, then one key specification per
// key segment, each little-endian.
inline constexpr int kFileSpecSize = 16;
inline constexpr int kKeySpecSize = 16;

namespace op {
inline constexpr uint16_t kOpen = 0;
inline constexpr uint16_t kClose = 1;
inline constexpr uint16_t kInsert = 2;
inline constexpr uint16_t kUpdate = 3;
inline constexpr uint16_t kDelete = 4;
inline constexpr uint16_t kGetEqual = 5;
inline constexpr uint16_t kGetNext = 6;
inline constexpr uint16_t kGetPrevious = 7;
inline constexpr uint16_t kGetGreater = 8;
inline constexpr uint16_t kGetGreaterOrEqual = 9;
inline constexpr uint16_t kGetLess = 10;
inline constexpr uint16_t kGetLessOrEqual = 11;
inline constexpr uint16_t kGetFirst = 12;
inline constexpr uint16_t kGetLast = 13;
inline constexpr uint16_t kCreate = 14;
inline constexpr uint16_t kStat = 15;
inline constexpr uint16_t kBeginTransaction = 19;
inline constexpr uint16_t kEndTransaction = 20;
inline constexpr uint16_t kAbortTransaction = 21;
inline constexpr uint16_t kStop = 25;
}  // namespace op

namespace status {
inline constexpr int16_t kOk = 0;
inline constexpr int16_t kInvalidOperation = 1;
inline constexpr int16_t kIoError = 2;
inline constexpr int16_t kFileNotOpen = 3;
inline constexpr int16_t kKeyNotFound = 4;
inline constexpr int16_t kDuplicateKey = 5;
inline constexpr int16_t kInvalidKeyNumber = 6;
inline constexpr int16_t kKeyNumberChanged = 7;
inline constexpr int16_t kInvalidPositioning = 8;
inline constexpr int16_t kEndOfFile = 9;
inline constexpr int16_t kKeyNotModifiable = 10;
inline constexpr int16_t kInvalidFileName = 11;
inline constexpr int16_t kFileNotFound = 12;
inline constexpr int16_t kDiskFull = 18;
inline constexpr int16_t kUnrecoverable = 19;
inline constexpr int16_t kKeyBufferTooShort = 21;
inline constexpr int16_t kDataBufferTooShort = 22;
inline constexpr int16_t kInvalidPageSize = 24;
inline constexpr int16_t kCreateError = 25;
inline constexpr int16_t kInvalidKeyCount = 26;
inline constexpr int16_t kInvalidKeyPosition = 27;
inline constexpr int16_t kInvalidRecordLength = 28;
inline constexpr int16_t kInvalidKeyLength = 29;
inline constexpr int16_t kNotAnEngineFile = 30;
inline constexpr int16_t kTransactionActive = 37;
inline constexpr int16_t kNoTransaction = 39;
inline constexpr int16_t kInvalidKeyFlags = 45;
inline constexpr int16_t kAccessDenied = 46;
inline constexpr int16_t kFileExists = 59;
inline constexpr int16_t kConflict = 80;
inline constexpr int16_t kRecordLocked = 84;
inline constexpr int16_t kFileLocked = 85;
inline constexpr int16_t kInvalidPointer = 2007;
}  // namespace status

namespace keyflag {
inline constexpr uint16_t kDuplicates = 1;
inline constexpr uint16_t kModifiable = 2;
inline constexpr uint16_t kBinary = 4;
inline constexpr uint16_t kNull = 8;
inline constexpr uint16_t kSegmented = 16;
inline constexpr uint16_t kAltCollating = 32;
inline constexpr uint16_t kDescending = 64;
inline constexpr uint16_t kSupplemental = 128;
inline constexpr uint16_t kExtendedType = 256;
inline constexpr uint16_t kManual = 512;
inline constexpr uint16_t kCaseInsensitive = 1024;
}  // namespace keyflag

// Extended data types this engine orders (with keyflag::kExtendedType).
namespace keytype {
inline constexpr uint8_t kString = 0;
inline constexpr uint8_t kUnsignedBinary = 14;
}  // namespace keytype

namespace fileflag {
inline constexpr uint16_t kVariableLength = 1;
inline constexpr uint16_t kBlankTruncation = 2;
inline constexpr uint16_t kPreallocation = 4;
inline constexpr uint16_t kDataCompression = 8;
inline constexpr uint16_t kKeyOnly = 16;
}  // namespace fileflag

// Open's key number.
namespace openmode {
inline constexpr int kNormal = 0;
inline constexpr int kAccelerated = -1;
inline constexpr int kReadOnly = -2;
inline constexpr int kVerify = -3;
}  // namespace openmode

// Create's key number: -1 refuses an existing file. 0 would overwrite one in
// the published interface; this engine refuses that too when the file holds
// anything (status 59), since a record must never be lost to a stray Create.
namespace createmode {
inline constexpr int kReplaceEmpty = 0;
inline constexpr int kNoOverwrite = -1;
}  // namespace createmode

// The engine call. Never throws; every outcome is a status.
//   positionBlock  128 bytes, kept by the caller per open file and passed back
//                  unchanged; Open fills it, Stop and Create ignore it.
//   dataBuffer     record image (or Create's specification block, Stat's answer)
//   dataLength     in: the buffer's length; out: the length written (reads, Stat)
//   keyBuffer      key value in the key's byte form, or a path (Open, Create,
//                  Stop); reads write the found record's key back into it
//   keyLength      the key buffer's length
//   keyNumber      key path of the operation; Open's open mode; Create's mode
int16_t BTRCALL(uint16_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                void* keyBuffer, uint8_t keyLength, int keyNumber);

// The system's error number (errno: ENOSPC, EIO, ...) behind the refused
// write of this thread's last call; 0 when that call wrote, or the refusal
// came from SQLite itself rather than from the system.
int LastSystemError();

// The folders in which files may be opened or created (Linux paths). Replaces
// the earlier set; an empty set refuses every open and create.
void SetDataRoot(const QString& linuxFolder);
void SetDataRoots(const QStringList& linuxFolders);
QStringList DataRoots();

// A consistent copy of a whole file of the engine (one of the data roots),
// taken while others may write it: written under a temporary name beside the
// target, flushed, then renamed over it, so the target is never a torn copy.
// 0, or the status of what failed (12 no such file, 46 outside the roots,
// 18 disk full, 2 any other failure); a failure leaves no temporary file.
int16_t SnapshotFile(const QString& sourceLinux, const QString& targetLinux);

// Commits made by this process's open files: each write outside a
// transaction is one, a transaction one at its end.
uint64_t CommitCount();

// The modification and change times (ns since the epoch) an opening of this
// process left the file (device, inode) with when that opening itself wrote
// it (its journal switched); false when none of its openings wrote it. A
// look at a folder around the openings tells its own writes from a copy's.
bool TimesLeftByOpening(uint64_t device, uint64_t inode, int64_t& modifiedNs, int64_t& changedNs);
// The times that same opening found the file with, right before it wrote
// it: a write made between an earlier look and the opening shows there.
bool TimesFoundByOpening(uint64_t device, uint64_t inode, int64_t& modifiedNs, int64_t& changedNs);

// Closes every file this process opened and clears the data roots.
void ResetBtrieveState();
int OpenFileCount();

// Rollback journal instead of WAL for files on these: WAL's shared memory does
// not work across the machines of a network file system.
bool IsNetworkFileSystem(const QString& linuxFolder);
// Tests: -1 detects, 0 takes every folder as local, 1 as network.
void SetNetworkFileSystemForTests(int forced);

}  // namespace dz::btr
