#include "platform/btrieve/btrieve.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

#include "platform/btrieve/file_spec.h"
#include "platform/btrieve/file_system.h"
#include "platform/btrieve/key_codec.h"
#include "platform/btrieve/record_file.h"

namespace dz::btr {

namespace {

// Position block, as this engine fills it (the caller never reads it):
//   0  4  "DZPB"
//   4  4  handle of the open file in this process
//   8  4  the handle's nonce: a block of a file since closed is not taken for
//         a block of a later one
//   12 2  key number of the position, -1 before any
//   14 1  flags: kHasPosition (key bytes and row id below are a place in the
//         key's order), kHasRecord (the row was read or written and may be
//         updated or deleted)
//   16 8  row id
//   24 8  fingerprint of the record image read or written
//   32 2  length of the key's column bytes
//   34 94 the column bytes (a longer key is kept whole by the handle too)
constexpr char kMagic[4] = {'D', 'Z', 'P', 'B'};
constexpr size_t kBlockKeyCapacity = kPositionBlockSize - 34;
constexpr uint8_t kHasPosition = 1;
constexpr uint8_t kHasRecord = 2;

struct Position {
    uint32_t handle = 0;
    uint32_t nonce = 0;
    int16_t key = -1;
    uint8_t flags = 0;
    int64_t id = 0;
    uint64_t fingerprint = 0;
    uint16_t columnLength = 0;
};

struct Handle {
    std::unique_ptr<RecordFile> file;
    uint32_t nonce = 0;
    bool readOnly = false;
    std::string path;      // as given, absolute and normal
    std::string resolved;  // links resolved
    // The image this open file last read or wrote. A copy of the block may be
    // older (the caller re-reads with a copy and keeps the block it had): a
    // change this open file has read is not a conflict for it.
    bool seen = false;
    int64_t seenId = 0;
    uint64_t seenFingerprint = 0;
    // The whole column of the last position whose key outgrew the block.
    int16_t longKey = -1;
    int64_t longId = 0;
    std::string longColumn;
    // Reused on every call, so a call allocates nothing once warm.
    std::string column;
    Found found;
};

struct Engine {
    std::mutex mutex;
    std::unordered_map<uint32_t, std::unique_ptr<Handle>> handles;
    // The handle found last: a walk calls on one file thousands of times in
    // a row. Cleared wherever a handle is erased.
    uint32_t lastId = 0;
    Handle* last = nullptr;
    uint32_t nextHandle = 1;
    std::vector<std::string> roots;
    QStringList rootTexts;
    int forcedNetwork = -1;
    uint64_t builds = 0;
};

Engine& TheEngine() {
    static Engine e;
    return e;
}

template <typename T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

Position ReadPosition(const uint8_t* b) {
    Position p;
    if (std::memcmp(b, kMagic, 4) != 0) return p;
    p.handle = Load<uint32_t>(b + 4);
    p.nonce = Load<uint32_t>(b + 8);
    p.key = Load<int16_t>(b + 12);
    p.flags = b[14];
    p.id = Load<int64_t>(b + 16);
    p.fingerprint = Load<uint64_t>(b + 24);
    p.columnLength = Load<uint16_t>(b + 32);
    return p;
}

void WriteOpenBlock(uint8_t* b, uint32_t handle, const Handle& h) {
    std::memset(b, 0, kPositionBlockSize);
    std::memcpy(b, kMagic, 4);
    Store(b + 4, handle);
    Store(b + 8, h.nonce);
    Store(b + 12, int16_t(-1));
}

// The position after a record was read, inserted or updated through `key`.
void SetCurrent(uint8_t* b, Handle& h, int key, int64_t id, uint64_t fingerprint,
                std::string_view column) {
    // Only what the last column left beyond the new one is cleared: a walk
    // writes columns of one length over and over.
    const size_t before = std::min<size_t>(Load<uint16_t>(b + 32), kBlockKeyCapacity);
    Store(b + 12, int16_t(key));
    b[14] = kHasPosition | kHasRecord;
    Store(b + 16, id);
    Store(b + 24, fingerprint);
    Store(b + 32, uint16_t(column.size()));
    const size_t n = column.size() < kBlockKeyCapacity ? column.size() : kBlockKeyCapacity;
    std::memcpy(b + 34, column.data(), n);
    if (before > n) std::memset(b + 34 + n, 0, before - n);
    if (column.size() > kBlockKeyCapacity) {
        h.longKey = int16_t(key);
        h.longId = id;
        h.longColumn = column;
    }
    h.seen = true;
    h.seenId = id;
    h.seenFingerprint = fingerprint;
}

// The column bytes the block's position holds: in the block itself, or kept
// by the handle when they outgrew it. Valid until the call ends.
bool PositionColumn(const uint8_t* b, const Position& p, const Handle& h, std::string_view& out) {
    if (p.columnLength <= kBlockKeyCapacity) {
        out = std::string_view(reinterpret_cast<const char*>(b + 34), p.columnLength);
        return true;
    }
    if (h.longKey != p.key || h.longId != p.id || h.longColumn.size() != p.columnLength)
        return false;
    out = h.longColumn;
    return true;
}

Handle* Lookup(Engine& e, const uint8_t* block, Position& p) {
    p = ReadPosition(block);
    if (e.last && e.lastId == p.handle) return e.last->nonce == p.nonce ? e.last : nullptr;
    auto it = e.handles.find(p.handle);
    if (it == e.handles.end() || it->second->nonce != p.nonce) return nullptr;
    e.lastId = p.handle;
    e.last = it->second.get();
    return e.last;
}

void ForgetLast(Engine& e) {
    e.last = nullptr;
    e.lastId = 0;
}

uint64_t SeenFingerprint(const Handle& h, const Position& p) {
    return (h.seen && h.seenId == p.id) ? h.seenFingerprint : p.fingerprint;
}

bool NetworkFolder(const Engine& e, const std::string& folder) {
    if (e.forcedNetwork >= 0) return e.forcedNetwork == 1;
    return IsNetworkFolder(folder);
}

int16_t OpenFile(Engine& e, uint8_t* block, const uint8_t* keyBuf, uint8_t keyLen, int mode) {
    if (!block || !keyBuf) return status::kInvalidPointer;
    const std::string given = PathFromKeyBuffer(keyBuf, keyLen);
    if (given.empty()) return status::kInvalidFileName;
    if (mode != openmode::kNormal && mode != openmode::kAccelerated &&
        mode != openmode::kReadOnly && mode != openmode::kVerify)
        return status::kInvalidOperation;
    const std::string resolved = ResolvedPath(given);
    if (!InsideRoots(resolved, e.roots)) return status::kAccessDenied;
    RemoveDeadBuilds(resolved);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return status::kFileNotFound;
    const bool readOnly = mode == openmode::kReadOnly;
    if (::access(resolved.c_str(), readOnly ? R_OK : (R_OK | W_OK)) != 0)
        return status::kAccessDenied;
    if (st.st_size == 0) return status::kNotAnEngineFile;

    auto h = std::make_unique<Handle>();
    const std::string folder = std::filesystem::path(resolved).parent_path().string();
    if (int16_t s = RecordFile::Open(resolved, readOnly, NetworkFolder(e, folder), h->file))
        return s;
    h->readOnly = readOnly;
    h->nonce = QRandomGenerator::global()->generate();
    h->path = NormalPath(given);
    h->resolved = resolved;
    const uint32_t id = e.nextHandle++;
    WriteOpenBlock(block, id, *h);
    e.handles.emplace(id, std::move(h));
    return status::kOk;
}

int16_t CreateFile(Engine& e, const uint8_t* data, const uint32_t* dataLen, const uint8_t* keyBuf,
                   uint8_t keyLen, int mode) {
    if (!data || !dataLen || !keyBuf) return status::kInvalidPointer;
    const std::string given = PathFromKeyBuffer(keyBuf, keyLen);
    if (given.empty()) return status::kInvalidFileName;
    const std::string target = ResolvedPath(given);
    if (!InsideRoots(target, e.roots)) return status::kAccessDenied;
    FileSpec spec;
    if (int16_t s = ParseSpecBlock(data, *dataLen, spec)) return s;

    const std::string folder = std::filesystem::path(target).parent_path().string();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return status::kCreateError;
    RemoveDeadBuilds(target);
    const bool replaceEmpty = mode != createmode::kNoOverwrite;
    if (::stat(target.c_str(), &st) == 0 && (!replaceEmpty || st.st_size != 0))
        return status::kFileExists;
    // A journal left by an earlier file of this name would be played into the
    // new one when it is first opened.
    for (const char* side : {"-wal", "-journal"})
        if (::stat((target + side).c_str(), &st) == 0 && st.st_size != 0)
            return status::kFileExists;

    // Built whole under a private name, then named: a crash never leaves a
    // half-made file under the real name.
    const std::string built =
        target + ".dzcreate-" + std::to_string(::getpid()) + "-" + std::to_string(++e.builds);
    if (int16_t s = RecordFile::Build(built, spec)) {
        ::unlink(built.c_str());
        ::unlink((built + "-journal").c_str());
        return s;
    }
    return PlaceNewFile(built, target, replaceEmpty);
}

// Stop with a path closes the files of that path; without one, every file
// this process opened.
int16_t StopFiles(Engine& e, const uint8_t* keyBuf, uint8_t keyLen) {
    const std::string given = PathFromKeyBuffer(keyBuf, keyLen);
    if (given.empty()) {
        ForgetLast(e);
        e.handles.clear();
        return status::kOk;
    }
    const std::string normal = NormalPath(given);
    const std::string resolved = ResolvedPath(given);
    ForgetLast(e);
    for (auto it = e.handles.begin(); it != e.handles.end();) {
        if (it->second->path == normal || it->second->resolved == resolved)
            it = e.handles.erase(it);
        else
            ++it;
    }
    return status::kOk;
}

int16_t Stat(Handle& h, uint8_t* data, uint32_t* dataLen) {
    const FileSpec& spec = h.file->spec();
    std::string answer = BuildSpecBlock(spec);
    if (*dataLen < answer.size()) return status::kDataBufferTooShort;
    uint64_t records = 0;
    if (int16_t s = h.file->Count(records)) return s;
    const uint32_t count = records > 0xFFFFFFFFULL ? 0xFFFFFFFFU : uint32_t(records);
    std::memcpy(answer.data() + 6, &count, 4);
    size_t at = kFileSpecSize;
    for (size_t k = 0; k < spec.keys.size(); ++k) {
        uint64_t distinct = 0;
        if (int16_t s = h.file->CountDistinct(int(k), distinct)) return s;
        const uint32_t d = distinct > 0xFFFFFFFFULL ? 0xFFFFFFFFU : uint32_t(distinct);
        for (size_t seg = 0; seg < spec.keys[k].segments.size(); ++seg, at += kKeySpecSize)
            std::memcpy(answer.data() + at + 6, &d, 4);
    }
    std::memcpy(data, answer.data(), answer.size());
    *dataLen = uint32_t(answer.size());
    return status::kOk;
}

int16_t Get(Handle& h, uint16_t operation, uint8_t* block, const Position& p, uint8_t* data,
            uint32_t* dataLen, uint8_t* keyBuf, uint8_t keyLen, int keyNumber) {
    const FileSpec& spec = h.file->spec();
    if (keyNumber < 0 || keyNumber >= int(spec.keys.size())) return status::kInvalidKeyNumber;
    const KeyDef& key = spec.keys[size_t(keyNumber)];
    if (keyLen < key.length) return status::kKeyBufferTooShort;
    if (*dataLen < spec.recordLength) return status::kDataBufferTooShort;

    Seek how = Seek::kEqual;
    switch (operation) {
        case op::kGetEqual:
            how = Seek::kEqual;
            break;
        case op::kGetNext:
            how = Seek::kNext;
            break;
        case op::kGetPrevious:
            how = Seek::kPrevious;
            break;
        case op::kGetGreater:
            how = Seek::kGreater;
            break;
        case op::kGetGreaterOrEqual:
            how = Seek::kGreaterOrEqual;
            break;
        case op::kGetLess:
            how = Seek::kLess;
            break;
        case op::kGetLessOrEqual:
            how = Seek::kLessOrEqual;
            break;
        case op::kGetFirst:
            how = Seek::kFirst;
            break;
        case op::kGetLast:
            how = Seek::kLast;
            break;
        default:
            return status::kInvalidOperation;
    }
    int64_t after = 0;
    std::string_view column;
    if (how == Seek::kNext || how == Seek::kPrevious) {
        if (!(p.flags & kHasPosition)) return status::kInvalidPositioning;
        if (p.key != keyNumber) return status::kKeyNumberChanged;
        if (!PositionColumn(block, p, h, column)) return status::kInvalidPositioning;
        after = p.id;
    } else if (how != Seek::kFirst && how != Seek::kLast) {
        ColumnFromKey(key, keyBuf, h.column);
        column = h.column;
    }
    h.found.damaged = false;
    if (int16_t s = h.file->Find(keyNumber, how, column, after, data, h.found)) {
        if (s == status::kIoError && h.found.damaged) {
            // A record of the wrong length: the caller gets its key and the
            // position on it, so that a Get Next goes on past it.
            SetCurrent(block, h, keyNumber, h.found.id, 0, h.found.column);
            KeyFromColumn(key, h.found.column, keyBuf);
        }
        return s;
    }
    SetCurrent(block, h, keyNumber, h.found.id, h.found.fingerprint, h.found.column);
    ExtractKey(key, data, keyBuf);
    *dataLen = spec.recordLength;
    return status::kOk;
}

int16_t Write(Handle& h, uint16_t operation, uint8_t* block, const Position& p, uint8_t* data,
              const uint32_t* dataLen, uint8_t* keyBuf, uint8_t keyLen, int keyNumber) {
    const FileSpec& spec = h.file->spec();
    if (operation == op::kDelete) {
        if (!(p.flags & kHasRecord)) return status::kInvalidPositioning;
        if (h.readOnly) return status::kAccessDenied;
        if (int16_t s = h.file->Delete(p.id, p.fingerprint, SeenFingerprint(h, p))) return s;
        // The place stays, so Get Next and Get Previous go on from it.
        block[14] = kHasPosition;
        h.seen = false;
        return status::kOk;
    }
    if (keyNumber < 0 || keyNumber >= int(spec.keys.size())) return status::kInvalidKeyNumber;
    const KeyDef& key = spec.keys[size_t(keyNumber)];
    if (operation == op::kUpdate) {
        if (!(p.flags & kHasRecord)) return status::kInvalidPositioning;
        if (p.key != keyNumber) return status::kKeyNumberChanged;
    }
    if (keyLen < key.length) return status::kKeyBufferTooShort;
    if (*dataLen < spec.recordLength) return status::kDataBufferTooShort;
    if (h.readOnly) return status::kAccessDenied;

    int64_t id = p.id;
    if (operation == op::kInsert) {
        if (int16_t s = h.file->Insert(data, id)) return s;
    } else {
        if (int16_t s = h.file->Update(id, data, p.fingerprint, SeenFingerprint(h, p))) return s;
    }
    ColumnFromRecord(key, data, h.column);
    SetCurrent(block, h, keyNumber, id, Fingerprint(data, spec.recordLength), h.column);
    ExtractKey(key, data, keyBuf);
    return status::kOk;
}

int16_t Dispatch(Engine& e, uint16_t operation, uint8_t* block, uint8_t* data, uint32_t* dataLen,
                 uint8_t* keyBuf, uint8_t keyLen, int keyNumber) {
    switch (operation) {
        case op::kOpen:
            RecordFile::EndStaleWalks(nullptr);
            return OpenFile(e, block, keyBuf, keyLen, keyNumber);
        case op::kCreate:
            RecordFile::EndStaleWalks(nullptr);
            return CreateFile(e, data, dataLen, keyBuf, keyLen, keyNumber);
        case op::kStop:
            RecordFile::EndStaleWalks(nullptr);
            return StopFiles(e, keyBuf, keyLen);
        case op::kClose:
        case op::kInsert:
        case op::kUpdate:
        case op::kDelete:
        case op::kGetEqual:
        case op::kGetNext:
        case op::kGetPrevious:
        case op::kGetGreater:
        case op::kGetGreaterOrEqual:
        case op::kGetLess:
        case op::kGetLessOrEqual:
        case op::kGetFirst:
        case op::kGetLast:
        case op::kStat:
        case op::kBeginTransaction:
        case op::kEndTransaction:
        case op::kAbortTransaction:
            break;
        default:
            return status::kInvalidOperation;
    }
    if (!block) return status::kInvalidPointer;
    Position p;
    Handle* h = Lookup(e, block, p);
    if (!h) return status::kFileNotOpen;
    // A walk left open on a file that another commit has changed since would
    // hold back that file's checkpoints until its own next call: it ends at
    // the next call on any file instead. This file's own walk is looked at by
    // the operation itself.
    RecordFile::EndStaleWalks(h->file.get());
    if (operation == op::kClose) {
        ForgetLast(e);
        e.handles.erase(p.handle);
        std::memset(block, ' ', kPositionBlockSize);
        return status::kOk;
    }
    if (operation == op::kBeginTransaction)
        return h->readOnly ? status::kAccessDenied : h->file->Begin();
    if (operation == op::kEndTransaction) return h->file->End();
    if (operation == op::kAbortTransaction) return h->file->Abort();
    if (!data || !dataLen) return status::kInvalidPointer;
    if (operation == op::kStat) return Stat(*h, data, dataLen);
    if (!keyBuf) return status::kInvalidPointer;
    if (operation == op::kInsert || operation == op::kUpdate || operation == op::kDelete)
        return Write(*h, operation, block, p, data, dataLen, keyBuf, keyLen, keyNumber);
    return Get(*h, operation, block, p, data, dataLen, keyBuf, keyLen, keyNumber);
}

}  // namespace

int16_t BTRCALL(uint16_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                void* keyBuffer, uint8_t keyLength, int keyNumber) {
    try {
        Engine& e = TheEngine();
        std::lock_guard<std::mutex> lock(e.mutex);
        ClearLastRefusalErrno();
        return Dispatch(e, operation, static_cast<uint8_t*>(positionBlock),
                        static_cast<uint8_t*>(dataBuffer), dataLength,
                        static_cast<uint8_t*>(keyBuffer), keyLength, keyNumber);
    } catch (const std::bad_alloc&) {
        return status::kIoError;
    } catch (...) {
        return status::kUnrecoverable;
    }
}

int LastSystemError() {
    return LastRefusalErrno();
}

void SetDataRoot(const QString& linuxFolder) {
    SetDataRoots(QStringList{linuxFolder});
}

void SetDataRoots(const QStringList& linuxFolders) {
    Engine& e = TheEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.roots.clear();
    e.rootTexts.clear();
    for (const QString& f : linuxFolders) {
        if (f.isEmpty()) continue;
        e.roots.push_back(QFile::encodeName(f).toStdString());
        e.rootTexts.append(f);
    }
}

QStringList DataRoots() {
    Engine& e = TheEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    return e.rootTexts;
}

void ResetBtrieveState() {
    Engine& e = TheEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    ForgetLast(e);
    e.handles.clear();
    e.roots.clear();
    e.rootTexts.clear();
    e.forcedNetwork = -1;
}

int16_t SnapshotFile(const QString& sourceLinux, const QString& targetLinux) {
    std::vector<std::string> roots;
    {
        Engine& e = TheEngine();
        std::lock_guard<std::mutex> lock(e.mutex);
        roots = e.roots;
    }
    const std::string source = ResolvedPath(QFile::encodeName(sourceLinux).toStdString());
    if (!InsideRoots(source, roots)) return status::kAccessDenied;
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return status::kFileNotFound;
    const std::string cible = QFile::encodeName(targetLinux).toStdString();
    const std::string temporaire = cible + ".part-" + std::to_string(::getpid());
    return CopyWholeFile(source, temporaire, cible);
}

uint64_t CommitCount() {
    return CommitsMade();
}

int OpenFileCount() {
    Engine& e = TheEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    return int(e.handles.size());
}

bool IsNetworkFileSystem(const QString& linuxFolder) {
    return IsNetworkFolder(QFile::encodeName(linuxFolder).toStdString());
}

void SetNetworkFileSystemForTests(int forced) {
    Engine& e = TheEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.forcedNetwork = forced;
}

}  // namespace dz::btr
