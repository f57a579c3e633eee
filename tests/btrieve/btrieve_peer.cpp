// A second process on the same database file, driven by the engine's tests.
//   btrieve_peer insert <root> <file> <prefix> <first> <count>
//       inserts task records <prefix><first..>, repeating on lock statuses;
//       prints "ok <code>" per record, then "locked <n>" with the lock
//       statuses met
//   btrieve_peer endless <root> <file> <prefix>
//       inserts until killed, printing "ok <code>" once each insert returned 0
//   btrieve_peer rename <root> <file> <code> <group>
//       reads <code> by key 0 and rewrites its group; prints the status
//   btrieve_peer delete <root> <file> <code>
//       reads <code> by key 0 and deletes it; prints the status
//   btrieve_peer unfinished <root> <file> <count>
//       begins a transaction, deletes the first <count> records in key
//       order, prints "deleted <count>" and waits to be killed
//   btrieve_peer hold <file>
//       holds the file's write lock (as a writer in the middle of a commit)
//       until a line arrives on standard input; prints "held" once it holds
// With DZ_PEER_NETWORK=1 in its environment the peer takes the data folder
// for a network one (rollback journal), as the test process was told to.
#include <sqlite3.h>
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "btr_test_util.h"

using namespace dz::btr;
using namespace dz::btr::test;

namespace {

bool Locked(int16_t s) {
    return s == status::kRecordLocked || s == status::kFileLocked;
}

// Repeats while the file is locked, as the call layer does (with a shorter
// pause, to meet the other process more often).
int16_t Repeat(File& f, uint16_t operation, int key, long& locked) {
    int16_t s;
    while (Locked(s = f.Call(operation, key))) {
        ++locked;
        ::usleep(2000);
    }
    return s;
}

int Insert(File& f, char prefix, int first, int count, bool endless) {
    long locked = 0;
    for (int i = first; endless || i < first + count; ++i) {
        const std::string code = TaskCode(prefix, i);
        const auto image = TaskImage(code, i % 7);
        std::memcpy(f.record.data(), image.data(), image.size());
        const int16_t s = Repeat(f, op::kInsert, 0, locked);
        if (s != 0) {
            std::printf("status %d at %s\n", s, code.c_str());
            return 1;
        }
        std::printf("ok %s\n", code.c_str());
        std::fflush(stdout);
    }
    std::printf("locked %ld\n", locked);
    return 0;
}

int Hold(const char* file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 2;
    sqlite3_busy_timeout(db, 10000);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return 3;
    std::printf("held\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 64;
    const std::string mode = argv[1];
    if (mode == "hold") return Hold(argv[2]);
    if (argc < 5) return 64;
    if (qgetenv("DZ_PEER_NETWORK") == "1") SetNetworkFileSystemForTests(1);
    SetDataRoot(QString::fromLocal8Bit(argv[2]));
    File f(kTaskLength);
    if (const int16_t s = f.Open(QString::fromLocal8Bit(argv[3]))) {
        std::printf("open %d\n", s);
        return 1;
    }
    if (mode == "insert" && argc == 7)
        return Insert(f, argv[4][0], std::atoi(argv[5]), std::atoi(argv[6]), false);
    if (mode == "endless") return Insert(f, argv[4][0], 0, 0, true);
    if (mode == "unfinished") {
        long locked = 0;
        int16_t s = Repeat(f, op::kBeginTransaction, 0, locked);
        for (int i = 0; s == 0 && i < std::atoi(argv[4]); ++i) {
            s = f.Call(op::kGetFirst, 0);
            if (s == 0) s = f.Call(op::kDelete, 0);
        }
        if (s == 0)
            std::printf("deleted %s\n", argv[4]);
        else
            std::printf("status %d\n", s);
        std::fflush(stdout);
        ::pause();
        return 0;
    }
    if ((mode == "rename" && argc == 6) || (mode == "delete" && argc == 5)) {
        long locked = 0;
        std::memset(f.key.data(), ' ', f.key.size());
        std::memcpy(f.key.data(), argv[4], std::strlen(argv[4]));
        int16_t s = Repeat(f, op::kGetEqual, 0, locked);
        if (s == 0 && mode == "rename") {
            f.Put(8, Field(QString::fromLocal8Bit(argv[5]), 40));
            s = Repeat(f, op::kUpdate, 0, locked);
        } else if (s == 0) {
            s = Repeat(f, op::kDelete, 0, locked);
        }
        std::printf("status %d\n", s);
        return s == 0 ? 0 : 1;
    }
    return 64;
}
