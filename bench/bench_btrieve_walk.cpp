// Walks of a file in key 0's order in a process of its own, for bench_btrieve:
// the first walk as a new process makes it, then `warm` walks more. One side:
//   engine  the record engine's own calls, Get First then Get Next to the end
//   plain   one SQLite cursor with SQLite's defaults (WAL, synchronous=FULL)
//   same    the same cursor given the engine's page settings (cache, map)
// Prints one line a walk: "walk <n> <rows> <wall ms> <cpu ms> <minor faults>".
#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "platform/btrieve/btrieve.h"
#include "platform/btrieve/record_file.h"

namespace {

using namespace dz::btr;

struct Usage {
    double cpuMs = 0;
    long faults = 0;
};

Usage Now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return {ms(u.ru_utime) + ms(u.ru_stime), u.ru_minflt};
}

template <typename Walk>
bool Walks(int count, Walk walk) {
    for (int n = 0; n < count; ++n) {
        const Usage u0 = Now();
        const auto t0 = std::chrono::steady_clock::now();
        const long rows = walk();
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const Usage u1 = Now();
        if (rows <= 0) return false;
        std::printf("walk %d %ld %.3f %.3f %ld\n", n, rows, wall, u1.cpuMs - u0.cpuMs,
                    u1.faults - u0.faults);
    }
    return true;
}

int Engine(const QString& path, int walks) {
    SetDataRoot(QFileInfo(path).absolutePath());
    std::array<uint8_t, kPositionBlockSize> block{};
    std::vector<uint8_t> record(4096);
    std::array<uint8_t, 255> key{};
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(key.data(), p.constData(), size_t(p.size()));
    auto len = uint32_t(record.size());
    if (BTRCALL(op::kOpen, block.data(), record.data(), &len, key.data(), 255, 0) != 0) return 2;
    const bool ok = Walks(walks, [&] {
        long rows = 0;
        len = uint32_t(record.size());
        int16_t s = BTRCALL(op::kGetFirst, block.data(), record.data(), &len, key.data(), 255, 0);
        while (s == 0) {
            ++rows;
            len = uint32_t(record.size());
            s = BTRCALL(op::kGetNext, block.data(), record.data(), &len, key.data(), 255, 0);
        }
        return s == status::kEndOfFile ? rows : -1;
    });
    return ok ? 0 : 1;
}

int Direct(const QString& path, bool same, int walks) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return 2;
    sqlite3_busy_timeout(db, 50);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    if (same) sqlite3_exec(db, PageSettingsSql().c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT data FROM dz_records ORDER BY k0, id", -1, &s, nullptr) !=
        SQLITE_OK)
        return 2;
    std::vector<uint8_t> out(4096);
    const bool ok = Walks(walks, [&] {
        long rows = 0;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const int n = sqlite3_column_bytes(s, 0);
            std::memcpy(out.data(), sqlite3_column_blob(s, 0), size_t(std::min(n, 4096)));
            ++rows;
        }
        sqlite3_reset(s);
        return rc == SQLITE_DONE ? rows : -1;
    });
    sqlite3_finalize(s);
    sqlite3_close(db);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_btrieve_walk engine|plain|same FILE WALKS\n");
        return 2;
    }
    const std::string side = argv[1];
    const QString path = QFile::decodeName(argv[2]);
    const int walks = std::atoi(argv[3]);
    int rc = 2;
    if (side == "engine")
        rc = Engine(path, walks);
    else if (side == "plain" || side == "same")
        rc = Direct(path, side == "same", walks);
    std::fflush(stdout);
    return rc;
}
