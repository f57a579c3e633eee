#include "platform/btrieve/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <type_traits>

#include "platform/btrieve/btrieve.h"
#include "platform/btrieve/key_codec.h"

namespace dz::btr {

namespace {

// "DZBT": tells our files from any other SQLite file.
constexpr int kApplicationId = 0x445A4254;
constexpr int kFormatVersion = 1;

// Another writer's commit takes a few milliseconds; a longer hold is a lock the
// caller must hear about (and repeat on) rather than wait on here.
constexpr int kBusyWaitMs = 50;

// The system's error number behind the last write this thread had refused.
thread_local int derniereErreurSysteme = 0;

int16_t StatusOf(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return status::kOk;
        case SQLITE_BUSY:
            return status::kFileLocked;
        case SQLITE_LOCKED:
            return status::kRecordLocked;
        case SQLITE_FULL:
            return status::kDiskFull;
        case SQLITE_CONSTRAINT:
            return (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
                       ? status::kDuplicateKey
                       : status::kIoError;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return status::kAccessDenied;
        case SQLITE_NOTADB:
            return status::kNotAnEngineFile;
        default:
            return status::kIoError;
    }
}

// Leaves no statement running after a call: a statement left stepping would
// keep a read snapshot (and, with the rollback journal, a lock) between calls.
class ResetOnExit {
  public:
    explicit ResetOnExit(sqlite3_stmt* s) : s_(s) {}
    ~ResetOnExit() { sqlite3_reset(s_); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

  private:
    sqlite3_stmt* s_;
};

void FingerprintFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_value_blob(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    sqlite3_result_int64(ctx, sqlite3_int64(p ? Fingerprint(p, size_t(n)) : 0));
}

std::string Column(int key) {
    return "k" + std::to_string(key);
}

// SQL text names only tables, columns and parameters: every key value and
// record image is bound.
std::string SeekSql(int key, Seek how) {
    const std::string k = Column(key);
    const std::string sel = "SELECT id, data, " + k + " FROM dz_records";
    const std::string up = " ORDER BY " + k + ", id LIMIT 1";
    const std::string down = " ORDER BY " + k + " DESC, id DESC LIMIT 1";
    switch (how) {
        case Seek::kEqual:
            return sel + " WHERE " + k + " = ?1" + up;
        case Seek::kGreater:
            return sel + " WHERE " + k + " > ?1" + up;
        case Seek::kGreaterOrEqual:
            return sel + " WHERE " + k + " >= ?1" + up;
        case Seek::kLess:
            return sel + " WHERE " + k + " < ?1" + down;
        case Seek::kLessOrEqual:
            return sel + " WHERE " + k + " <= ?1" + down;
        case Seek::kFirst:
            return sel + up;
        case Seek::kLast:
            return sel + down;
        // The later duplicates of the same key first, then the next key: two
        // index seeks in one statement. A row-value comparison would scan
        // every earlier duplicate instead.
        case Seek::kNext:
            return "SELECT * FROM (" + sel + " WHERE " + k + " = ?1 AND id > ?2 ORDER BY id" +
                   " LIMIT 1) UNION ALL SELECT * FROM (" + sel + " WHERE " + k + " > ?1" + up +
                   ") LIMIT 1";
        case Seek::kPrevious:
            return "SELECT * FROM (" + sel + " WHERE " + k + " = ?1 AND id < ?2 ORDER BY id DESC" +
                   " LIMIT 1) UNION ALL SELECT * FROM (" + sel + " WHERE " + k + " < ?1" + down +
                   ") LIMIT 1";
    }
    return {};
}

// A walk's two statements in each direction: the later (earlier) duplicates
// of the position's key, then the keys beyond it, each one plain scan of the
// key's index from one seek.
enum WalkPart { kNextSame, kNextBeyond, kPreviousSame, kPreviousBeyond, kWalkParts };

// Without `withColumn` the key's column is left out of the rows: the walk
// makes it from the record itself (see ColumnIsTheRecords).
std::string WalkSql(int key, WalkPart part, bool withColumn) {
    const std::string k = Column(key);
    const std::string sel = "SELECT id, data" + (withColumn ? ", " + k : std::string()) +
                            " FROM dz_records WHERE " + k;
    switch (part) {
        case kNextSame:
            return sel + " = ?1 AND id > ?2 ORDER BY id";
        case kNextBeyond:
            return sel + " > ?1 ORDER BY " + k + ", id";
        case kPreviousSame:
            return sel + " = ?1 AND id < ?2 ORDER BY id DESC";
        case kPreviousBeyond:
            return sel + " < ?1 ORDER BY " + k + " DESC, id DESC";
        case kWalkParts:
            break;
    }
    return {};
}

// The files whose walk statement is open, oldest first, for EndStaleWalks;
// at most kStandingWalks of them, since every call looks at each. Touched
// only under the engine's lock.
constexpr size_t kStandingWalks = 8;
std::vector<RecordFile*>& Walking() {
    // Never destroyed: open files closed at exit still take themselves off.
    static auto* files = new std::vector<RecordFile*>;
    return *files;
}

std::atomic<uint64_t> g_commits{0};

int CountCommit(void*) {
    g_commits.fetch_add(1, std::memory_order_relaxed);
    return 0;  // the commit goes on
}

int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// One integer or text answer of a pragma or query.
int QueryInt(sqlite3* db, const char* sql, sqlite3_int64& out) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        out = sqlite3_column_int64(s, 0);
        rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    return rc;
}

int QueryText(sqlite3* db, const char* sql, std::string& out) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(s, 0);
        out = t ? reinterpret_cast<const char*>(t) : "";
        rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    return rc;
}

int16_t SetJournal(sqlite3* db, bool network) {
    const char* want = network ? "delete" : "wal";
    std::string mode;
    int rc = QueryText(db, "PRAGMA journal_mode", mode);
    if (rc != SQLITE_OK) return StatusOf(rc);
    if (mode == want) return status::kOk;
    rc = QueryText(db, network ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=WAL", mode);
    if (rc != SQLITE_OK) return StatusOf(rc);
    // SQLite answers with the mode it kept when another connection stopped the
    // change: that is the other process's lock.
    return mode == want ? status::kOk : status::kFileLocked;
}

}  // namespace

// SQLite's default page cache (2 MB), no memory map. A 32 MB cache cost the
// first walk of a file a page fault for each page it filled with memory the
// process had never touched (the first walk of a 50 MB history ran at a
// fifth of a plain cursor's rate) and, smaller than such a file, saved its
// next walk nothing. Measured on this machine (bench_btrieve, FirstWalk): a
// map of the file walks it warm faster, but its first walk, the one a
// station makes at its start or when it opens a history, took twice the CPU
// of reads through the default cache; and a map turns a failed read of the
// disk into the end of the process. The small cache is already touched after
// a few pages, and a file larger than it reads the rest from the system's
// page cache, as a plain SQLite program does.
std::string PageSettingsSql() {
    return "PRAGMA cache_size=-2000; PRAGMA mmap_size=0";
}

uint64_t CommitsMade() {
    return g_commits.load(std::memory_order_relaxed);
}

RecordFile::~RecordFile() {
    EndWalk();
    for (auto& kinds : seek_)
        for (sqlite3_stmt* s : kinds) sqlite3_finalize(s);
    for (auto& kinds : walk_)
        for (sqlite3_stmt* s : kinds) sqlite3_finalize(s);
    for (sqlite3_stmt* s : columnOf_) sqlite3_finalize(s);
    sqlite3_finalize(insert_);
    sqlite3_finalize(update_);
    sqlite3_finalize(delete_);
    sqlite3_finalize(fingerprintOf_);
    sqlite3_finalize(count_);
    sqlite3_close_v2(db_);
}

int16_t CopyWholeFile(const std::string& source, const std::string& temporary, const std::string& target) {
    sqlite3* depuis = nullptr;
    sqlite3* vers = nullptr;
    auto fin = [&](int16_t statut) {
        if (depuis) sqlite3_close_v2(depuis);
        if (vers) sqlite3_close_v2(vers);
        if (statut != status::kOk) ::unlink(temporary.c_str());
        return statut;
    };
    ::unlink(temporary.c_str());
    int rc = sqlite3_open_v2(source.c_str(), &depuis, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return fin((rc & 0xFF) == SQLITE_CANTOPEN ? status::kFileNotFound : status::kIoError);
    sqlite3_busy_timeout(depuis, kBusyWaitMs);
    sqlite3_int64 appId = 0;
    if (QueryInt(depuis, "PRAGMA application_id", appId) != SQLITE_OK || appId != kApplicationId)
        return fin(status::kNotAnEngineFile);
    rc = sqlite3_open_v2(temporary.c_str(), &vers, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                         nullptr);
    if (rc != SQLITE_OK) return fin(status::kIoError);
    sqlite3_backup* b = sqlite3_backup_init(vers, "main", depuis, "main");
    if (!b) return fin((sqlite3_errcode(vers) & 0xFF) == SQLITE_FULL ? status::kDiskFull : status::kIoError);
    // One step: the whole file under one read transaction, whatever others
    // write meanwhile.
    do {
        rc = sqlite3_backup_step(b, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
    } while (rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) return fin((rc & 0xFF) == SQLITE_FULL ? status::kDiskFull : status::kIoError);
    // The copy is a file of its own: no journal beside it on the receiving end.
    if (sqlite3_exec(vers, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fin(status::kIoError);
    sqlite3_close_v2(vers);
    vers = nullptr;
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ecrit = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!ecrit) return fin(status::kIoError);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fin(status::kIoError);
    return fin(status::kOk);
}

namespace {

struct TimesLeft {
    int64_t modified = 0;
    int64_t changed = 0;
    // The times the opening found the file with, before it wrote it.
    int64_t foundModified = 0;
    int64_t foundChanged = 0;
};
std::mutex g_timesLeftLock;
std::map<std::pair<uint64_t, uint64_t>, TimesLeft>& TimesLeftByOpenings() {
    static std::map<std::pair<uint64_t, uint64_t>, TimesLeft> times;
    return times;
}

bool StatTimes(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
}
int64_t Ns(const timespec& t) {
    return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
}

}  // namespace

bool TimesLeftByOpening(uint64_t device, uint64_t inode, int64_t& modifiedNs, int64_t& changedNs) {
    std::lock_guard<std::mutex> lock(g_timesLeftLock);
    const auto& times = TimesLeftByOpenings();
    const auto it = times.find({device, inode});
    if (it == times.end()) return false;
    modifiedNs = it->second.modified;
    changedNs = it->second.changed;
    return true;
}

bool TimesFoundByOpening(uint64_t device, uint64_t inode, int64_t& modifiedNs, int64_t& changedNs) {
    std::lock_guard<std::mutex> lock(g_timesLeftLock);
    const auto& times = TimesLeftByOpenings();
    const auto it = times.find({device, inode});
    if (it == times.end()) return false;
    modifiedNs = it->second.foundModified;
    changedNs = it->second.foundChanged;
    return true;
}

int16_t RecordFile::Open(const std::string& path, bool readOnly, bool network,
                         std::unique_ptr<RecordFile>& out) {
    std::unique_ptr<RecordFile> f(new RecordFile);
    struct stat before {};
    const bool seenBefore = StatTimes(path, before);
    const int16_t st = OpenSteps(path, readOnly, network, f);
    // What the opening wrote of the file itself (its journal's switch): its
    // times as it left them, so that nobody takes them for a copy's.
    struct stat after {};
    if (seenBefore && StatTimes(path, after) && after.st_ino == before.st_ino &&
        (Ns(after.st_mtim) != Ns(before.st_mtim) || Ns(after.st_ctim) != Ns(before.st_ctim))) {
        std::lock_guard<std::mutex> lock(g_timesLeftLock);
        TimesLeftByOpenings()[{uint64_t(after.st_dev), uint64_t(after.st_ino)}] =
            TimesLeft{Ns(after.st_mtim), Ns(after.st_ctim), Ns(before.st_mtim), Ns(before.st_ctim)};
    }
    if (st == status::kOk) {
        out = std::move(f);
        return st;
    }
    // A file that cannot be opened for want of room (its journal or shared
    // memory file cannot be made) is healthy: the disk is full, and must be
    // said so rather than sending anyone to restore the file.
    if (f->db_) {
        const int err = sqlite3_system_errno(f->db_);
        if (err == ENOSPC || err == EDQUOT) return status::kDiskFull;
    }
    return st;
}

int16_t RecordFile::OpenSteps(const std::string& path, bool readOnly, bool network,
                              std::unique_ptr<RecordFile>& f) {
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    int rc = sqlite3_open_v2(path.c_str(), &f->db_, flags, nullptr);
    if (rc != SQLITE_OK)
        return (rc & 0xFF) == SQLITE_CANTOPEN ? status::kFileNotFound : StatusOf(rc);
    sqlite3_extended_result_codes(f->db_, 1);
    sqlite3_busy_timeout(f->db_, kBusyWaitMs);

    sqlite3_int64 appId = 0;
    rc = QueryInt(f->db_, "PRAGMA application_id", appId);
    if (rc != SQLITE_OK) return StatusOf(rc);
    if (appId != kApplicationId) return status::kNotAnEngineFile;
    if (!readOnly) {
        if (int16_t st = SetJournal(f->db_, network)) return st;
    }
    // FULL: a record the engine reported written is on the disk, whatever the
    // journal mode.
    rc = Exec(f->db_, "PRAGMA synchronous=FULL");
    if (rc != SQLITE_OK) return StatusOf(rc);
    rc = Exec(f->db_, PageSettingsSql().c_str());
    if (rc != SQLITE_OK) return StatusOf(rc);

    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(f->db_, "SELECT name, value FROM dz_meta", -1, &s, nullptr);
    if (rc != SQLITE_OK)
        return (rc & 0xFF) == SQLITE_ERROR ? status::kNotAnEngineFile : StatusOf(rc);
    sqlite3_int64 format = 0;
    std::string block;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        if (!name) continue;
        if (std::strcmp(name, "format") == 0) format = sqlite3_column_int64(s, 1);
        if (std::strcmp(name, "spec") == 0) {
            const auto* b = static_cast<const char*>(sqlite3_column_blob(s, 1));
            block.assign(b ? b : "", size_t(sqlite3_column_bytes(s, 1)));
        }
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) return StatusOf(rc);
    if (format != kFormatVersion) return status::kNotAnEngineFile;
    if (ParseSpecBlock(reinterpret_cast<const uint8_t*>(block.data()), uint32_t(block.size()),
                       f->spec_) != status::kOk)
        return status::kNotAnEngineFile;

    rc = sqlite3_create_function_v2(f->db_, "dz_fp", 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                    FingerprintFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return StatusOf(rc);
    sqlite3_commit_hook(f->db_, CountCommit, nullptr);
    f->seek_.assign(f->spec_.keys.size(), {});
    f->walk_.assign(f->spec_.keys.size(), {});
    f->columnOf_.assign(f->spec_.keys.size(), nullptr);
    for (const KeyDef& k : f->spec_.keys) f->ownColumn_.push_back(ColumnIsTheRecords(k));
    f->columns_.resize(f->spec_.keys.size());
    f->MarkWalkIndex();
    return status::kOk;
}

// In WAL mode every commit rewrites the header at the start of the WAL index,
// which SQLite keeps in shared memory: its first 48 bytes (version, change
// counter, last frame, page count, checksums and salts) tell whether anything
// was committed since they were last read. The connection has read the file
// by now, so the index is mapped; mapping it here extends nothing.
void RecordFile::MarkWalkIndex() {
    walIndex_ = nullptr;
    std::string mode;
    if (QueryText(db_, "PRAGMA journal_mode", mode) != SQLITE_OK || mode != "wal") return;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return;
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) != SQLITE_OK || !region) return;
    walIndex_ = static_cast<const volatile uint64_t*>(region);
}

bool RecordFile::CommittedSince() const {
    static_assert(std::extent_v<decltype(OpenWalk::walHeader)> == 6, "six words, compared below");
    const volatile uint64_t* now = walIndex_;
    const uint64_t* then = open_.walHeader;
    return ((now[0] ^ then[0]) | (now[1] ^ then[1]) | (now[2] ^ then[2]) | (now[3] ^ then[3]) |
            (now[4] ^ then[4]) | (now[5] ^ then[5])) != 0;
}

// The header as the last commit left it. The index is mapped at a page
// boundary; words are read one by one, since another process may be writing.
void RecordFile::ReadWalHeader(uint64_t* out) const {
    for (size_t i = 0; i < std::size(open_.walHeader); ++i) out[i] = walIndex_[i];
}

void RecordFile::EndWalk() {
    if (open_.stmt) sqlite3_reset(open_.stmt);
    open_.stmt = nullptr;
    if (!open_.listed) return;
    auto& walking = Walking();
    walking.erase(std::remove(walking.begin(), walking.end(), this), walking.end());
    open_.listed = false;
}

void RecordFile::EndStaleWalks(const RecordFile* except) {
    auto& walking = Walking();
    // The usual case, one file walked by the call that comes again.
    if (walking.empty() || (walking.size() == 1 && walking.front() == except)) return;
    for (size_t i = walking.size(); i-- > 0;)
        if (walking[i] != except && walking[i]->CommittedSince()) walking[i]->EndWalk();
}

int16_t RecordFile::Build(const std::string& path, const FileSpec& spec) {
    // A database file may hold passwords (the tasks' FTP logins): others get
    // no rights; the group keeps its own, for the suite's other programs.
    // SQLite gives its journals the rights of the file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0660);
    if (fd >= 0) ::close(fd);
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto fail = [&](int code) {
        sqlite3_close_v2(db);
        return (code & 0xFF) == SQLITE_FULL ? status::kDiskFull : status::kCreateError;
    };
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_extended_result_codes(db, 1);

    std::string sql =
        "PRAGMA synchronous=FULL; BEGIN; PRAGMA application_id=" + std::to_string(kApplicationId) +
        "; CREATE TABLE dz_meta(name TEXT PRIMARY KEY, value BLOB NOT NULL) "
        "WITHOUT ROWID; CREATE TABLE dz_records(id INTEGER PRIMARY KEY, "
        "data BLOB NOT NULL";
    for (size_t k = 0; k < spec.keys.size(); ++k) sql += ", " + Column(int(k)) + " BLOB NOT NULL";
    sql += ");";
    // An index entry ends with the row id, so equal keys stay in the order in
    // which their records were inserted (row ids only grow).
    for (size_t k = 0; k < spec.keys.size(); ++k)
        sql += std::string(spec.keys[k].duplicates ? " CREATE INDEX" : " CREATE UNIQUE INDEX") +
               " dz_key" + std::to_string(k) + " ON dz_records(" + Column(int(k)) + ");";
    rc = Exec(db, sql.c_str());
    if (rc != SQLITE_OK) return fail(rc);

    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db,
                            "INSERT INTO dz_meta(name, value) VALUES ('format', ?1), ('spec', ?2)",
                            -1, &s, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    const std::string block = BuildSpecBlock(spec);
    sqlite3_bind_int(s, 1, kFormatVersion);
    sqlite3_bind_blob(s, 2, block.data(), int(block.size()), SQLITE_STATIC);
    rc = sqlite3_step(s);
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) return fail(rc);
    rc = Exec(db, "COMMIT");
    if (rc != SQLITE_OK) return fail(rc);
    rc = sqlite3_close_v2(db);
    return rc == SQLITE_OK ? status::kOk : status::kCreateError;
}

int16_t RecordFile::Prepare(sqlite3_stmt*& slot, const std::string& sql) {
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &slot, nullptr);
    if (rc != SQLITE_OK) {
        slot = nullptr;
        return StatusOf(rc);
    }
    return status::kOk;
}

int16_t RecordFile::Find(int key, Seek how, std::string_view column, int64_t id, uint8_t* record,
                         Found& found) {
    if ((how == Seek::kNext || how == Seek::kPrevious) && walIndex_)
        return Walk(key, how, column, id, record, found);
    EndWalk();
    sqlite3_stmt*& s = seek_[size_t(key)][size_t(how)];
    if (!s) {
        if (int16_t st = Prepare(s, SeekSql(key, how))) return st;
    }
    ResetOnExit reset(s);
    if (how != Seek::kFirst && how != Seek::kLast)
        sqlite3_bind_blob(s, 1, column.data(), int(column.size()), SQLITE_STATIC);
    if (how == Seek::kNext || how == Seek::kPrevious) sqlite3_bind_int64(s, 2, id);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return how == Seek::kEqual ? status::kKeyNotFound : status::kEndOfFile;
    if (rc != SQLITE_ROW) return StatusOf(rc);
    // Copied: the statement is reset on the way out.
    return Deliver(s, record, &sought_, found);
}

// The row's values are read through sqlite3_column_value: one look-up of the
// row's cell each rather than one for a value and another for its length.
// The connection is only ever used under the engine's lock.
int16_t RecordFile::Deliver(sqlite3_stmt* s, uint8_t* record, std::string* keep, Found& found) {
    sqlite3_value* const idValue = sqlite3_column_value(s, 0);
    sqlite3_value* const dataValue = sqlite3_column_value(s, 1);
    sqlite3_value* const columnValue = sqlite3_column_value(s, 2);
    found.id = sqlite3_value_int64(idValue);
    const auto* col = static_cast<const char*>(sqlite3_value_blob(columnValue));
    found.column = std::string_view(col ? col : "", size_t(sqlite3_value_bytes(columnValue)));
    if (keep) {
        keep->assign(found.column);
        found.column = *keep;
    }
    const void* data = sqlite3_value_blob(dataValue);
    found.damaged = !data || sqlite3_value_bytes(dataValue) != int(spec_.recordLength);
    if (found.damaged) return status::kIoError;
    found.fingerprint =
        CopyWithFingerprint(record, static_cast<const uint8_t*>(data), spec_.recordLength);
    return status::kOk;
}

// Next or Previous from (column, id): the open walk's next row when it stands
// there and nothing was committed since it began, else a new walk from there.
int16_t RecordFile::Walk(int key, Seek how, std::string_view column, int64_t id, uint8_t* record,
                         Found& found) {
    const bool goesOn = open_.stmt && open_.key == key && open_.how == how && open_.id == id &&
                        open_.column == column && !CommittedSince();
    const bool next = how == Seek::kNext;
    if (!goesOn) {
        EndWalk();
        // Read before the statement takes its snapshot: a commit in between
        // only makes the next call start afresh.
        ReadWalHeader(open_.walHeader);
        if (int16_t st = StartWalkPart(key, next ? kNextSame : kPreviousSame, column, id))
            return st;
        open_.key = key;
        open_.how = how;
        open_.beyond = false;
        // The oldest standing walk gives way (it starts afresh if it goes on).
        if (Walking().size() >= kStandingWalks) Walking().front()->EndWalk();
        open_.listed = true;
        Walking().push_back(this);
    }
    int rc = sqlite3_step(open_.stmt);
    if (rc == SQLITE_DONE && !open_.beyond) {
        // The duplicates are done: on with the keys beyond the position's.
        sqlite3_reset(open_.stmt);
        open_.stmt = nullptr;
        if (int16_t st = StartWalkPart(key, next ? kNextBeyond : kPreviousBeyond, column, id)) {
            EndWalk();
            return st;
        }
        open_.beyond = true;
        rc = sqlite3_step(open_.stmt);
    }
    if (rc != SQLITE_ROW) {
        EndWalk();
        return rc == SQLITE_DONE ? status::kEndOfFile : StatusOf(rc);
    }
    // A damaged record is a place too: the walk goes on past it.
    // The column stays in the statement's row until its next step, or in
    // walkColumn_ until the next row when the walk makes it.
    const int16_t st = ownColumn_[size_t(key)] ? DeliverOwnColumn(key, record, found)
                                               : Deliver(open_.stmt, record, nullptr, found);
    open_.id = found.id;
    open_.column = found.column;
    return st;
}

// A row of a walk that leaves the key's column out: the column made from the
// record delivered, or for a damaged record, whose image tells nothing, the
// stored column read by its row id.
int16_t RecordFile::DeliverOwnColumn(int key, uint8_t* record, Found& found) {
    sqlite3_stmt* s = open_.stmt;
    sqlite3_value* const dataValue = sqlite3_column_value(s, 1);
    found.id = sqlite3_value_int64(sqlite3_column_value(s, 0));
    const void* data = sqlite3_value_blob(dataValue);
    found.damaged = !data || sqlite3_value_bytes(dataValue) != int(spec_.recordLength);
    if (!found.damaged) {
        found.fingerprint =
            CopyWithFingerprint(record, static_cast<const uint8_t*>(data), spec_.recordLength);
        ColumnFromRecord(spec_.keys[size_t(key)], record, walkColumn_);
        found.column = walkColumn_;
        return status::kOk;
    }
    sqlite3_stmt*& c = columnOf_[size_t(key)];
    if (!c) {
        if (int16_t st = Prepare(c, "SELECT " + Column(key) + " FROM dz_records WHERE id = ?1"))
            return st;
    }
    ResetOnExit reset(c);
    sqlite3_bind_int64(c, 1, found.id);
    walkColumn_.clear();
    if (sqlite3_step(c) == SQLITE_ROW) {
        const auto* col = static_cast<const char*>(sqlite3_column_blob(c, 0));
        walkColumn_.assign(col ? col : "", size_t(sqlite3_column_bytes(c, 0)));
    }
    found.column = walkColumn_;
    return status::kIoError;
}

int16_t RecordFile::StartWalkPart(int key, int part, std::string_view column, int64_t id) {
    sqlite3_stmt*& s = walk_[size_t(key)][size_t(part)];
    if (!s) {
        if (int16_t st = Prepare(s, WalkSql(key, WalkPart(part), !ownColumn_[size_t(key)])))
            return st;
    }
    // Copied: the statement reads the value again at each step.
    sqlite3_bind_blob(s, 1, column.data(), int(column.size()), SQLITE_TRANSIENT);
    if (part == kNextSame || part == kPreviousSame) sqlite3_bind_int64(s, 2, id);
    open_.stmt = s;
    return status::kOk;
}

void RecordFile::BindKeyColumns(sqlite3_stmt* stmt, const uint8_t* record, int firstParam) {
    for (size_t k = 0; k < spec_.keys.size(); ++k) {
        ColumnFromRecord(spec_.keys[k], record, columns_[k]);
        sqlite3_bind_blob(stmt, firstParam + int(k), columns_[k].data(), int(columns_[k].size()),
                          SQLITE_STATIC);
    }
}

int LastRefusalErrno() {
    return derniereErreurSysteme;
}

void ClearLastRefusalErrno() {
    derniereErreurSysteme = 0;
}

int16_t RecordFile::Refused(int rc) const {
    derniereErreurSysteme = db_ ? sqlite3_system_errno(db_) : 0;
    return StatusOf(rc);
}

int16_t RecordFile::Insert(const uint8_t* record, int64_t& id) {
    EndWalk();
    if (!insert_) {
        std::string sql = "INSERT INTO dz_records(data";
        std::string values = ") VALUES (?1";
        for (size_t k = 0; k < spec_.keys.size(); ++k) {
            sql += ", " + Column(int(k));
            values += ", ?" + std::to_string(k + 2);
        }
        if (int16_t st = Prepare(insert_, sql + values + ")")) return st;
    }
    ResetOnExit reset(insert_);
    sqlite3_bind_blob(insert_, 1, record, spec_.recordLength, SQLITE_STATIC);
    BindKeyColumns(insert_, record, 2);
    const int rc = sqlite3_step(insert_);
    if (rc != SQLITE_DONE) return Refused(rc);
    id = sqlite3_last_insert_rowid(db_);
    return status::kOk;
}

int16_t RecordFile::ChangedOrGone(int64_t id, uint64_t fingerprint, uint64_t alsoSeen,
                                  int16_t otherwise) {
    if (!fingerprintOf_) {
        if (int16_t st =
                Prepare(fingerprintOf_, "SELECT dz_fp(data) FROM dz_records WHERE id = ?1"))
            return st;
    }
    ResetOnExit reset(fingerprintOf_);
    sqlite3_bind_int64(fingerprintOf_, 1, id);
    const int rc = sqlite3_step(fingerprintOf_);
    if (rc == SQLITE_DONE) return status::kConflict;
    if (rc != SQLITE_ROW) return StatusOf(rc);
    const auto now = uint64_t(sqlite3_column_int64(fingerprintOf_, 0));
    return (now == fingerprint || now == alsoSeen) ? otherwise : status::kConflict;
}

int16_t RecordFile::Update(int64_t id, const uint8_t* record, uint64_t fingerprint,
                           uint64_t alsoSeen) {
    EndWalk();
    const int n = int(spec_.keys.size());
    if (!update_) {
        std::string sql = "UPDATE dz_records SET data = ?1";
        for (int k = 0; k < n; ++k) sql += ", " + Column(k) + " = ?" + std::to_string(k + 2);
        sql += " WHERE id = ?" + std::to_string(n + 2) + " AND dz_fp(data) IN (?" +
               std::to_string(n + 3) + ", ?" + std::to_string(n + 4) + ")";
        // A key that may not change must still hold its stored value.
        for (int k = 0; k < n; ++k)
            if (!spec_.keys[size_t(k)].modifiable)
                sql += " AND " + Column(k) + " = ?" + std::to_string(k + 2);
        if (int16_t st = Prepare(update_, sql)) return st;
    }
    {
        ResetOnExit reset(update_);
        sqlite3_bind_blob(update_, 1, record, spec_.recordLength, SQLITE_STATIC);
        BindKeyColumns(update_, record, 2);
        sqlite3_bind_int64(update_, n + 2, id);
        sqlite3_bind_int64(update_, n + 3, sqlite3_int64(fingerprint));
        sqlite3_bind_int64(update_, n + 4, sqlite3_int64(alsoSeen));
        const int rc = sqlite3_step(update_);
        if (rc != SQLITE_DONE) return Refused(rc);
        if (sqlite3_changes(db_) == 1) return status::kOk;
    }
    return ChangedOrGone(id, fingerprint, alsoSeen, status::kKeyNotModifiable);
}

int16_t RecordFile::Delete(int64_t id, uint64_t fingerprint, uint64_t alsoSeen) {
    EndWalk();
    if (!delete_) {
        if (int16_t st = Prepare(
                delete_, "DELETE FROM dz_records WHERE id = ?1 AND dz_fp(data) IN (?2, ?3)"))
            return st;
    }
    ResetOnExit reset(delete_);
    sqlite3_bind_int64(delete_, 1, id);
    sqlite3_bind_int64(delete_, 2, sqlite3_int64(fingerprint));
    sqlite3_bind_int64(delete_, 3, sqlite3_int64(alsoSeen));
    const int rc = sqlite3_step(delete_);
    if (rc != SQLITE_DONE) return Refused(rc);
    return sqlite3_changes(db_) == 1 ? status::kOk : status::kConflict;
}

int16_t RecordFile::Begin() {
    if (transaction_) return status::kTransactionActive;
    EndWalk();
    // Immediate: the write lock is taken now, so a write inside never meets
    // another writer's lock halfway through.
    const int rc = Exec(db_, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return StatusOf(rc);
    transaction_ = true;
    return status::kOk;
}

int16_t RecordFile::End() {
    if (!transaction_) return status::kNoTransaction;
    EndWalk();
    const int rc = Exec(db_, "COMMIT");
    // A commit refused as busy (the rollback journal waits for readers to
    // leave) keeps the transaction: the caller repeats the End.
    if (rc != SQLITE_OK) return Refused(rc);
    transaction_ = false;
    return status::kOk;
}

int16_t RecordFile::Abort() {
    if (!transaction_) return status::kNoTransaction;
    EndWalk();
    const int rc = Exec(db_, "ROLLBACK");
    transaction_ = false;
    return rc == SQLITE_OK ? status::kOk : StatusOf(rc);
}

int16_t RecordFile::Count(uint64_t& records) {
    EndWalk();
    if (!count_) {
        if (int16_t st = Prepare(count_, "SELECT count(*) FROM dz_records")) return st;
    }
    ResetOnExit reset(count_);
    const int rc = sqlite3_step(count_);
    if (rc != SQLITE_ROW) return StatusOf(rc);
    records = uint64_t(sqlite3_column_int64(count_, 0));
    return status::kOk;
}

int16_t RecordFile::CountDistinct(int key, uint64_t& values) {
    EndWalk();
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT count(DISTINCT " + Column(key) + ") FROM dz_records";
    if (int16_t st = Prepare(s, sql)) return st;
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) values = uint64_t(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    return rc == SQLITE_ROW ? status::kOk : StatusOf(rc);
}

}  // namespace dz::btr
