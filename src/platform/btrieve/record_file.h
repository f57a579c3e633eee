// One open database file: a SQLite connection with its statements prepared
// once and kept for the life of the open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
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
    std::string column;  // the key's column bytes, for the position block
    // The row is there but its record has the wrong length: the caller is
    // told where it stands, so a walk can step past it.
    bool damaged = false;
};

// The whole file at `source` copied as one consistent state (SQLite's online
// backup) into `temporary`, flushed, then renamed to `target`. 0 or a status.
int16_t CopyWholeFile(const std::string& source, const std::string& temporary, const std::string& target);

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
    int16_t Find(int key, Seek how, const std::string& column, int64_t id, uint8_t* record,
                 Found& found);
    int16_t Insert(const uint8_t* record, int64_t& id);
    // Writes over row `id` only while its image still has one of the two
    // fingerprints; otherwise status 80.
    int16_t Update(int64_t id, const uint8_t* record, uint64_t fingerprint, uint64_t alsoSeen);
    int16_t Delete(int64_t id, uint64_t fingerprint, uint64_t alsoSeen);
    int16_t Count(uint64_t& records);
    int16_t CountDistinct(int key, uint64_t& values);

  private:
    RecordFile() = default;
    static int16_t OpenSteps(const std::string& path, bool readOnly, bool network,
                             std::unique_ptr<RecordFile>& f);
    int16_t Prepare(sqlite3_stmt*& slot, const std::string& sql);
    void BindKeyColumns(sqlite3_stmt* stmt, const uint8_t* record, int firstParam);
    int16_t ChangedOrGone(int64_t id, uint64_t fingerprint, uint64_t alsoSeen, int16_t otherwise);

    sqlite3* db_ = nullptr;
    FileSpec spec_;
    std::vector<std::array<sqlite3_stmt*, kSeekKinds>> seek_;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
    sqlite3_stmt* fingerprintOf_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
    std::vector<std::string> columns_;  // reused for every write
};

}  // namespace dz::btr
