// One open database file: a SQLite connection with its statements prepared
// once and kept for the life of the open.
//
// Walks. Get Next and Get Previous keep their statement open between calls
// while nothing could make its next row differ from what a fresh seek from the
// position would find: the call continues from the row it delivered last, on
// the same key and in the same direction, and no transaction has been
// committed to the file since the statement began (by this connection, another
// one of this process or another process: every commit changes the header of
// the file's WAL index). Any other operation ends the open statement first,
// so that no read shares its older snapshot and no write of this connection
// starts from it (SQLite refuses such a write as busy). Files in the rollback
// journal keep nothing open: there an open read would hold the lock that
// other writers need.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/btrieve/file_spec.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dz::btr {

enum class Seek {
    kEqual,
    kGreater,
    kGreaterOrEqual,
    kLess,
    kLessOrEqual,
    kFirst,
    kLast,
    kNext,      // after (column, id) in key order
    kPrevious,  // before (column, id)
};
inline constexpr int kSeekKinds = 9;

// A found record: its image went straight into the caller's buffer.
struct Found {
    int64_t id = 0;
    uint64_t fingerprint = 0;  // of the image delivered
    // The key's column bytes, for the position block: held by the open file
    // until its next call.
    std::string_view column;
    // The row is there but its record has the wrong length: the caller is
    // told where it stands, so a walk can step past it.
    bool damaged = false;
};

// The whole file at `source` copied as one consistent state (SQLite's online
// backup) into `temporary`, flushed, then renamed to `target`. 0 or a status.
int16_t CopyWholeFile(const std::string& source, const std::string& temporary, const std::string& target);

// The page cache and memory map every open file is given, as SQL: the same
// settings for whoever compares a walk with SQLite's own.
std::string PageSettingsSql();

// Commits made by every open file of this process.
uint64_t CommitsMade();

// The system's error number (errno) behind the last write this thread's
// engine calls had refused, 0 when the system gave none (SQLite's own limit).
int LastRefusalErrno();
void ClearLastRefusalErrno();

class RecordFile {
  public:
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Status 0 and the open file, or the open's status.
    static int16_t Open(const std::string& path, bool readOnly, bool network,
                        std::unique_ptr<RecordFile>& out);
    // Builds a new file at `path` (which must not exist yet) from `spec`.
    static int16_t Build(const std::string& path, const FileSpec& spec);

    const FileSpec& spec() const { return spec_; }
    uint16_t recordLength() const { return spec_.recordLength; }

    // Seeks on `key`; `column` is the search value in column form (Equal ..
    // LessOrEqual, Next, Previous) and `id` the row after or before which
    // Next and Previous continue. The record image goes to `record`.
    int16_t Find(int key, Seek how, std::string_view column, int64_t id, uint8_t* record,
                 Found& found);
    int16_t Insert(const uint8_t* record, int64_t& id);
    // Writes over row `id` only while its image still has one of the two
    // fingerprints; otherwise status 80.
    int16_t Update(int64_t id, const uint8_t* record, uint64_t fingerprint, uint64_t alsoSeen);
    int16_t Delete(int64_t id, uint64_t fingerprint, uint64_t alsoSeen);
    // One transaction of this connection; see the engine's header.
    int16_t Begin();
    int16_t End();
    int16_t Abort();
    int16_t Count(uint64_t& records);
    int16_t CountDistinct(int key, uint64_t& values);

    // Ends the open walk of every file (but `except`) whose data changed since
    // its walk began, so that no snapshot outlives the next call into the
    // engine of this process once another commit made it old. Call with the
    // engine's lock.
    static void EndStaleWalks(const RecordFile* except);

  private:
    RecordFile() = default;
    static int16_t OpenSteps(const std::string& path, bool readOnly, bool network,
                             std::unique_ptr<RecordFile>& f);
    int16_t Prepare(sqlite3_stmt*& slot, const std::string& sql);
    // The status of a refused write, its system error number kept.
    int16_t Refused(int rc) const;
    void BindKeyColumns(sqlite3_stmt* stmt, const uint8_t* record, int firstParam);
    int16_t ChangedOrGone(int64_t id, uint64_t fingerprint, uint64_t alsoSeen, int16_t otherwise);
    int16_t Walk(int key, Seek how, std::string_view column, int64_t id, uint8_t* record,
                 Found& found);
    int16_t StartWalkPart(int key, int part, std::string_view column, int64_t id);
    // The row `s` stands on into `record`; its key's column copied into
    // `keep`, or without it left in the statement's row.
    int16_t Deliver(sqlite3_stmt* s, uint8_t* record, std::string* keep, Found& found);
    int16_t DeliverOwnColumn(int key, uint8_t* record, Found& found);
    void EndWalk();
    bool CommittedSince() const;
    void ReadWalHeader(uint64_t* out) const;
    void MarkWalkIndex();

    // The open walk: its statement stepping, and the row it delivered last.
    struct OpenWalk {
        sqlite3_stmt* stmt = nullptr;
        bool beyond = false;  // past the duplicates of the key it started on
        bool listed = false;  // among the files EndStaleWalks looks at
        int key = -1;
        Seek how = Seek::kNext;
        int64_t id = 0;
        std::string_view column;  // in the statement's row: read only while stmt is set
        uint64_t walHeader[6] = {};  // the WAL index header before it began
    };

    sqlite3* db_ = nullptr;
    bool transaction_ = false;
    FileSpec spec_;
    std::vector<std::array<sqlite3_stmt*, kSeekKinds>> seek_;
    std::vector<std::array<sqlite3_stmt*, 4>> walk_;  // the parts of a walk: no row limit
    const volatile uint64_t* walIndex_ = nullptr;     // null: no walk stays open
    OpenWalk open_;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
    sqlite3_stmt* fingerprintOf_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
    std::vector<std::string> columns_;  // reused for every write
    std::string sought_;                 // the column of the row a seek found
    // Per key: its walks make the column from the record (ColumnIsTheRecords).
    std::vector<bool> ownColumn_;
    std::vector<sqlite3_stmt*> columnOf_;  // a row's stored column, by row id
    std::string walkColumn_;               // the column a walk made last
};

}  // namespace dz::btr
