// The record engine, and the call layer above it, against SQLite used
// directly, in the same run: keyed reads, walks in key order, inserts and
// updates. Each benchmark runs the sides in alternating batches on the same
// table layout, indexes and durability settings (WAL, synchronous=FULL),
// times every batch on its own, goes on until the median rate of each side
// holds still, and prints for each side the min, median and max rate over its
// batches, and the ratios of the medians to plain SQLite (ratio: the engine
// call, btrieve_ratio: the call layer with its history, key texts and record
// buffers), with the number of runs and the load average before and after.
// The plain side is the plainest correct use of SQLite: prepared statements,
// SQLite's own cache, and for the walk one cursor over the key's index stepped
// to the end. The reads have a fourth side, the same cursor given the
// engine's page settings (its cache and its memory map, PageSettingsSql), and
// the ratios to it (same_ratio): what the engine's layer costs, apart from
// what its settings give.
//
// The batches are timed on open files that have been read through once, as a
// station's program reads the files it keeps open: before its first batch
// each side reads every record once, untimed. The first walk of a file, which
// a station makes when it starts or opens a history, is timed apart
// (FirstWalk): a history file of 100,000 records (50 MB), each walk in a new
// process on a new copy of the file, the sides in turn, then the warm walks
// that follow in the same process.
//
// Goals, through the call layer: walks and keyed reads at least 0.8 of direct
// SQLite, inserts and updates at least 0.9; the first walk of the engine at
// least 0.8 of one plain cursor's (median of the rounds, none under 0.5), its
// warm walks at least 0.8 of the cursor with the same settings. The figures
// are printed, never asserted: other programs may share the machine.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "core/folders.h"
#include "database/btrieve_call.h"
#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "platform/btrieve/btrieve.h"
#include "platform/btrieve/record_file.h"
#include "shell/state.h"
#include "tasks/task_history.h"

namespace {

using namespace dz::btr;
using Clock = std::chrono::steady_clock;

// The task file's layout: 900 bytes, key 0 bytes 1-8 unique, key 1 bytes 9-48
// with duplicates.
constexpr int kLength = 900;
constexpr int kRecords = 20000;
constexpr int kGroups = 500;

std::string Code(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%08d", n);
    return b;
}

std::vector<uint8_t> Image(int n) {
    std::vector<uint8_t> r(kLength, ' ');
    const std::string code = Code(n);
    std::memcpy(r.data(), code.data(), 8);
    char g[48];
    std::snprintf(g, sizeof g, "GROUP%03d", n % kGroups);
    std::memcpy(r.data() + 8, g, std::strlen(g));
    for (int i = 48; i < kLength; ++i) r[size_t(i)] = uint8_t('a' + (n + i) % 26);
    return r;
}

std::string SpecBlock() {
    std::string b(16 + 16 * 9, '\0');
    auto put = [&b](size_t at, uint16_t v) {
        b[at] = char(v & 0xFF);
        b[at + 1] = char(v >> 8);
    };
    put(0, kLength);
    put(2, 1024);
    put(4, 2);
    put(10, 8);
    put(16, 1), put(18, 8), put(20, 2);
    put(32, 9), put(34, 40), put(36, 3);
    return b;
}

struct EngineFile {
    std::array<uint8_t, kPositionBlockSize> block{};
    std::vector<uint8_t> record = std::vector<uint8_t>(kLength, ' ');
    std::array<uint8_t, 255> key{};
    uint32_t length = kLength;

    int16_t Call(uint16_t operation, int keyNumber) {
        length = kLength;
        return BTRCALL(operation, block.data(), record.data(), &length, key.data(), 255, keyNumber);
    }
};

int16_t Create(const QString& path) {
    std::string spec = SpecBlock();
    auto len = uint32_t(spec.size());
    QByteArray p = QFile::encodeName(path);
    std::array<uint8_t, kPositionBlockSize> block{};
    return BTRCALL(op::kCreate, block.data(), spec.data(), &len, p.data(), uint8_t(p.size()), -1);
}

int16_t Open(EngineFile& f, const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    f.key.fill(0);
    std::memcpy(f.key.data(), p.constData(), size_t(p.size()));
    return f.Call(op::kOpen, 0);
}

// A connection with the engine's durability: WAL, synchronous=FULL, short
// busy wait; SQLite's own page cache, or the engine's page settings.
sqlite3* Direct(const QString& path, bool sameSettings = false) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_busy_timeout(db, 50);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
    if (sameSettings)
        sqlite3_exec(db, PageSettingsSql().c_str(), nullptr, nullptr, nullptr);
    return db;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
    return s;
}

// The call layer's side: base 0 is the bench folder (the read file is its
// task file), base 1 a folder of its own whose task file takes the inserts.
constexpr qint16 kFile = 38;
const QString kTag = QStringLiteral("Bench:BTRieve");

bool OpenThroughCallLayer() {
    dz::TrayActif = true;  // a failure is logged, no dialog waits
    dz::DossierData[0] = QStringLiteral("A:\\bench_btrieve\\");
    dz::DossierData[1] = QStringLiteral("A:\\bench_btrieve\\btrieve\\");
    dz::InitGeneralData();
    dz::InitStructureFichierBTR(kFile, true);
    if (dz::CreationStructureVide(dz::DossierData[1] + QStringLiteral("VUVE038.bt6")) != 0)
        return false;
    dz::FichierPervasiveOuvrir(0, 1, 1, kFile, 0);
    dz::FichierPervasiveOuvrir(1, 1, 1, kFile, 0);
    return dz::FichierOuvert(0, 1, kFile) && dz::FichierOuvert(1, 1, kFile);
}

struct Bench {
    QString folder;
    QString readPath, insertEnginePath, insertDirectPath;
    EngineFile reader, inserter;
    sqlite3* direct = nullptr;        // on the read file
    sqlite3* same = nullptr;          // on the read file, with the engine's page settings
    sqlite3* directInsert = nullptr;  // on its own insert file
    std::vector<std::string> shuffled;
    std::vector<QString> shuffledTexts;  // the same keys as the call layer's callers hold them
    QByteArray layerRecord = QByteArray(kLength, ' ');
    bool ok = false;

    Bench() {
        folder = qEnvironmentVariable("DOZEROR_HOME") + QStringLiteral("/bench_btrieve");
        QDir().mkpath(folder + QStringLiteral("/btrieve"));
        SetDataRoot(folder);
        readPath = folder + QStringLiteral("/VUVE038.bt6");
        insertEnginePath = folder + QStringLiteral("/insert_engine.bt6");
        insertDirectPath = folder + QStringLiteral("/insert_direct.bt6");
        if (Create(readPath) || Create(insertEnginePath) || Create(insertDirectPath)) return;
        if (Open(reader, readPath) || Open(inserter, insertEnginePath)) return;
        direct = Direct(readPath);
        same = Direct(readPath, true);
        directInsert = Direct(insertDirectPath);

        // Loaded in one transaction; the keys hold no case-insensitive segment,
        // so their columns are the record's own bytes.
        sqlite3_exec(direct, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = Prepare(direct, "INSERT INTO dz_records(data, k0, k1) VALUES (?,?,?)");
        for (int n = 0; n < kRecords; ++n) {
            const auto r = Image(n);
            sqlite3_bind_blob(ins, 1, r.data(), kLength, SQLITE_TRANSIENT);
            sqlite3_bind_blob(ins, 2, r.data(), 8, SQLITE_TRANSIENT);
            sqlite3_bind_blob(ins, 3, r.data() + 8, 40, SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(direct, "COMMIT", nullptr, nullptr, nullptr);

        for (int n = 0; n < kRecords; ++n) shuffled.push_back(Code(n));
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));
        for (const std::string& k : shuffled) shuffledTexts.push_back(QString::fromStdString(k));
        ok = OpenThroughCallLayer();
    }
};

Bench& TheBench() {
    static Bench b;
    return b;
}

// The inserts and updates wait for the disk at every commit, and their rates
// move with it: the runs go on until the medians hold still, within this
// many.
constexpr int kRunsMax = 201;

// Rates of one side, one per batch.
struct Rates {
    std::vector<double> perSecond;

    void Add(int64_t operations, double seconds) {
        if (seconds > 0) perSecond.push_back(double(operations) / seconds);
    }
    double Min() const { return dz::bench::MinMedianeMax(perSecond)[0]; }
    double Median() const { return dz::bench::MinMedianeMax(perSecond)[1]; }
    double Max() const { return dz::bench::MinMedianeMax(perSecond)[2]; }
};

// What each operation printed, gathered for one table at the end of the run.
// Made when the first operation starts, after the set-up, which is when the
// load average before is read.
struct Summary {
    struct Row {
        std::string name;
        Rates engine, layer, direct, same;  // same: none for the writes
        double goal = 0;
        dz::bench::Repetitions runs;
    };
    std::vector<Row> rows;
    double loadBefore = dz::bench::Charge();

    ~Summary() {
        if (rows.empty()) return;
        std::printf(
            "\nRates per second over the alternating batches (min / median / max);\n"
            "ratios are side / direct of the medians (direct: SQLite's own settings),\n"
            "same: side / direct-same (SQLite given the engine's page settings).\n"
            "Goals through the call layer: walks and keyed reads >= 0.8, inserts and\n"
            "updates >= 0.9.\n"
            "Load average %.2f before, %.2f after.\n\n",
            loadBefore, dz::bench::Charge());
        for (const Row& r : rows)
            std::printf("%-12s %d runs of each side (%s)\n", r.name.c_str(), r.runs.runs,
                        r.runs.stables ? "medians steady within 2 %" : "medians still moving");
        std::printf("\n%-12s %-12s %10s %10s %10s %8s %8s %6s\n", "operation", "side", "min",
                    "median", "max", "ratio", "same", "goal");
        for (const Row& r : rows) {
            const double d = r.direct.Median();
            const double m = r.same.Median();
            auto line = [&](const char* side, const Rates& x, bool showGoal) {
                std::printf("%-12s %-12s %10.0f %10.0f %10.0f", r.name.c_str(), side, x.Min(),
                            x.Median(), x.Max());
                if (&x == &r.direct || &x == &r.same)
                    std::printf(" %8s %8s", "", "");
                else if (m > 0)
                    std::printf(" %8.3f %8.3f", d > 0 ? x.Median() / d : 0.0, x.Median() / m);
                else
                    std::printf(" %8.3f %8s", d > 0 ? x.Median() / d : 0.0, "");
                if (showGoal) std::printf(" %6.2f", r.goal);
                std::printf("\n");
            };
            line("engine", r.engine, false);
            line("btrieve", r.layer, true);
            line("direct", r.direct, false);
            if (m > 0) line("direct-same", r.same, false);
        }
        std::fflush(stdout);
    }
};

Summary& TheSummary() {
    static Summary s;
    return s;
}

// Each side's operation `count` times, untimed: every record read once.
template <typename... Ops>
bool ReadThrough(int count, Ops&... ops) {
    bool ok = true;
    for (int i = 0; i < count; ++i) ((ok &= ops()), ...);
    return ok;
}

// Runs the sides in alternating batches, each batch timed on its own, the
// side that starts turning round from batch to batch so that none always
// runs on what the one before left warm, until the medians hold still (at
// most kRunsMax runs of each). Reports each side's median rate and the
// median ratios as counters, and min/median/max in the closing table. The
// side with the engine's settings is left out where none is given.
void SideBySide(benchmark::State& state, const char* name, double goal, int batch,
                const std::function<bool()>& engineOp, const std::function<bool()>& layerOp,
                const std::function<bool()>& directOp,
                const std::function<bool()>& sameOp = nullptr) {
    if (!TheBench().ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    TheSummary();
    Rates engine, layer, direct, same;
    const std::function<bool()>* ops[] = {&engineOp, &layerOp, &directOp, &sameOp};
    Rates* rates[] = {&engine, &layer, &direct, &same};
    const int sides = sameOp ? 4 : 3;
    bool failed = false;
    int turn = 0;
    dz::bench::Repetitions runs;
    for (auto _ : state) {
        const auto tour = [&] {
            for (int k = 0; k < sides; ++k) {
                const int side = (turn + k) % sides;
                const std::function<bool()>& op = *ops[side];
                const auto t0 = Clock::now();
                for (int i = 0; i < batch; ++i) failed |= !op();
                const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
                rates[side]->Add(batch, seconds);
            }
            ++turn;
            return !failed;
        };
        runs = sameOp ? dz::bench::JusquaMedianesStables(
                            tour,
                            {&engine.perSecond, &layer.perSecond, &direct.perSecond,
                             &same.perSecond},
                            kRunsMax)
                      : dz::bench::JusquaMedianesStables(
                            tour, {&engine.perSecond, &layer.perSecond, &direct.perSecond},
                            kRunsMax);
    }
    if (failed) state.SkipWithError("an operation failed");
    const double d = direct.Median();
    const double m = same.Median();
    state.counters["engine_per_s"] = engine.Median();
    state.counters["btrieve_per_s"] = layer.Median();
    state.counters["direct_per_s"] = d;
    state.counters["ratio"] = d > 0 ? engine.Median() / d : 0;
    state.counters["btrieve_ratio"] = d > 0 ? layer.Median() / d : 0;
    if (sameOp) {
        state.counters["same_per_s"] = m;
        state.counters["same_ratio"] = m > 0 ? engine.Median() / m : 0;
        state.counters["btrieve_same_ratio"] = m > 0 ? layer.Median() / m : 0;
    }
    state.counters["runs"] = runs.runs;
    auto& rows = TheSummary().rows;
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const Summary::Row& r) { return r.name == name; }),
               rows.end());
    rows.push_back({name, std::move(engine), std::move(layer), std::move(direct), std::move(same),
                    goal, runs});
}

void GetEqual(benchmark::State& state) {
    Bench& b = TheBench();
    sqlite3_stmt* s = Prepare(b.direct, "SELECT data FROM dz_records WHERE k0 = ?1");
    sqlite3_stmt* sm = Prepare(b.same, "SELECT data FROM dz_records WHERE k0 = ?1");
    std::vector<uint8_t> out(kLength);
    size_t ie = 0, il = 0, id = 0, im = 0;
    auto engineOp = [&] {
        const std::string& k = b.shuffled[ie++ % b.shuffled.size()];
        std::memcpy(b.reader.key.data(), k.data(), 8);
        return b.reader.Call(op::kGetEqual, 0) == 0;
    };
    auto layerOp = [&] {
        QString key = b.shuffledTexts[il++ % b.shuffledTexts.size()];
        return dz::BTRieve(0, op::kGetEqual, key, 0, kFile, 1, kTag, b.layerRecord) == 0;
    };
    auto directOp = [&] {
        const std::string& k = b.shuffled[id++ % b.shuffled.size()];
        sqlite3_bind_blob(s, 1, k.data(), 8, SQLITE_STATIC);
        const bool found = sqlite3_step(s) == SQLITE_ROW;
        if (found) std::memcpy(out.data(), sqlite3_column_blob(s, 0), kLength);
        sqlite3_reset(s);
        return found;
    };
    auto sameOp = [&] {
        const std::string& k = b.shuffled[im++ % b.shuffled.size()];
        sqlite3_bind_blob(sm, 1, k.data(), 8, SQLITE_STATIC);
        const bool found = sqlite3_step(sm) == SQLITE_ROW;
        if (found) std::memcpy(out.data(), sqlite3_column_blob(sm, 0), kLength);
        sqlite3_reset(sm);
        return found;
    };
    if (ReadThrough(kRecords, engineOp, layerOp, directOp, sameOp))
        SideBySide(state, "GetEqual", 0.8, 2000, engineOp, layerOp, directOp, sameOp);
    else
        state.SkipWithError("a read before the batches failed");
    sqlite3_finalize(s);
    sqlite3_finalize(sm);
}
BENCHMARK(GetEqual)->Unit(benchmark::kMillisecond)->Iterations(1);

void GetNextWalk(benchmark::State& state) {
    Bench& b = TheBench();
    // A direct program walks in key order with one cursor, stepped to the end
    // of the table and started again there.
    sqlite3_stmt* walk = Prepare(b.direct, "SELECT data FROM dz_records ORDER BY k1, id");
    sqlite3_stmt* walkSame = Prepare(b.same, "SELECT data FROM dz_records ORDER BY k1, id");
    std::vector<uint8_t> out(kLength);
    bool started = false, layerStarted = false;
    QString layerKey(40, QChar(0));
    auto engineOp = [&] {
        int16_t s = started ? b.reader.Call(op::kGetNext, 1) : 9;
        if (s == 9) s = b.reader.Call(op::kGetFirst, 1);
        started = true;
        return s == 0;
    };
    auto layerOp = [&] {
        // A caller's walk: from the lowest key with Get Greater or Equal.
        qint16 s = layerStarted
                       ? dz::BTRieve(0, op::kGetNext, layerKey, 1, kFile, 1, kTag, b.layerRecord)
                       : 9;
        if (s == 9) {
            layerKey = QString(40, QChar(0));
            s = dz::BTRieve(0, op::kGetGreaterOrEqual, layerKey, 1, kFile, 1, kTag,
                            b.layerRecord);
        }
        layerStarted = true;
        return s == 0;
    };
    auto cursor = [&](sqlite3_stmt* c) {
        int rc = sqlite3_step(c);
        if (rc == SQLITE_DONE) {
            sqlite3_reset(c);
            rc = sqlite3_step(c);
        }
        if (rc != SQLITE_ROW) return false;
        std::memcpy(out.data(), sqlite3_column_blob(c, 0), kLength);
        return true;
    };
    auto directOp = [&] { return cursor(walk); };
    auto sameOp = [&] { return cursor(walkSame); };
    if (ReadThrough(kRecords, engineOp, layerOp, directOp, sameOp))
        SideBySide(state, "GetNextWalk", 0.8, 4000, engineOp, layerOp, directOp, sameOp);
    else
        state.SkipWithError("a read before the batches failed");
    sqlite3_finalize(walk);
    sqlite3_finalize(walkSame);
}
BENCHMARK(GetNextWalk)->Unit(benchmark::kMillisecond)->Iterations(1);

void Insert(benchmark::State& state) {
    Bench& b = TheBench();
    sqlite3_stmt* s =
        Prepare(b.directInsert, "INSERT INTO dz_records(data, k0, k1) VALUES (?1, ?2, ?3)");
    static int nextEngine = 0, nextLayer = 0, nextDirect = 0;
    SideBySide(
        state, "Insert", 0.9, 20,
        [&] {
            const auto r = Image(nextEngine++);
            std::memcpy(b.inserter.record.data(), r.data(), kLength);
            return b.inserter.Call(op::kInsert, 0) == 0;
        },
        [&] {
            const auto r = Image(nextLayer++);
            std::memcpy(b.layerRecord.data(), r.data(), kLength);
            QString key;
            return dz::BTRieve(1, op::kInsert, key, 0, kFile, 1, kTag, b.layerRecord) == 0;
        },
        [&] {
            const auto r = Image(nextDirect++);
            sqlite3_bind_blob(s, 1, r.data(), kLength, SQLITE_STATIC);
            sqlite3_bind_blob(s, 2, r.data(), 8, SQLITE_STATIC);
            sqlite3_bind_blob(s, 3, r.data() + 8, 40, SQLITE_STATIC);
            const bool done = sqlite3_step(s) == SQLITE_DONE;
            sqlite3_reset(s);
            return done;
        });
    sqlite3_finalize(s);
}
BENCHMARK(Insert)->Unit(benchmark::kMillisecond)->Iterations(1);

void Update(benchmark::State& state) {
    Bench& b = TheBench();
    sqlite3_stmt* s =
        Prepare(b.direct, "UPDATE dz_records SET data = ?1, k0 = ?2, k1 = ?3 WHERE id = ?4");
    std::memcpy(b.reader.key.data(), Code(1).data(), 8);
    if (b.reader.Call(op::kGetEqual, 0) != 0) state.SkipWithError("no record to update");
    auto image = Image(2);
    sqlite3_int64 id = 0;
    {
        sqlite3_stmt* q = Prepare(b.direct, "SELECT id FROM dz_records WHERE k0 = ?1");
        sqlite3_bind_blob(q, 1, image.data(), 8, SQLITE_STATIC);
        if (sqlite3_step(q) == SQLITE_ROW) id = sqlite3_column_int64(q, 0);
        sqlite3_finalize(q);
    }
    QByteArray layerRecord(kLength, ' ');
    QString layerKey = QString::fromStdString(Code(3));
    if (dz::BTRieve(0, op::kGetEqual, layerKey, 0, kFile, 1, kTag, layerRecord) != 0)
        state.SkipWithError("no record to update through the call layer");
    uint8_t flip = 0;
    SideBySide(
        state, "Update", 0.9, 20,
        [&] {
            b.reader.record[100] = uint8_t('A' + (++flip % 26));
            return b.reader.Call(op::kUpdate, 0) == 0;
        },
        [&] {
            layerRecord[100] = char('A' + (++flip % 26));
            return dz::BTRieve(0, op::kUpdate, layerKey, 0, kFile, 1, kTag, layerRecord) == 0;
        },
        [&] {
            image[100] = uint8_t('A' + (++flip % 26));
            sqlite3_bind_blob(s, 1, image.data(), kLength, SQLITE_STATIC);
            sqlite3_bind_blob(s, 2, image.data(), 8, SQLITE_STATIC);
            sqlite3_bind_blob(s, 3, image.data() + 8, 40, SQLITE_STATIC);
            sqlite3_bind_int64(s, 4, id);
            const bool done = sqlite3_step(s) == SQLITE_DONE && sqlite3_changes(b.direct) == 1;
            sqlite3_reset(s);
            return done;
        });
    sqlite3_finalize(s);
}
BENCHMARK(Update)->Unit(benchmark::kMillisecond)->Iterations(1);

// The first walk of a history file (the task shown at a station's start, a
// year of an hourly task and more: 100,000 records, 50 MB) in key 0's order,
// each walk in a new process on a new copy of the file, so that nothing of a
// walk before is left in the process: the engine's own calls (Get First, Get
// Next), one plain SQLite cursor, and the same cursor with the engine's page
// settings, in turn, the side that starts turning round. Each process then
// walks the file again (warm walks, as the pane listed again after a run).
constexpr int kHistoryRecords = 100000;
constexpr int kFirstWalkRounds = 7;
constexpr int kWarmWalks = 5;

std::string HistorySpecBlock() {
    // The history file: 300 bytes, key 0 on bytes 1-68, unique, modifiable.
    std::string b(16 + 16, '\0');
    auto put = [&b](size_t at, uint16_t v) {
        b[at] = char(v & 0xFF);
        b[at + 1] = char(v >> 8);
    };
    put(0, uint16_t(dz::kLongueurHistorique));
    put(2, 2048);
    put(4, 1);
    put(16, 1), put(18, 68), put(20, 2);
    return b;
}

// The history of an hourly task, oldest first as the task wrote it: one
// transaction of the engine.
bool BuildHistory(const QString& path) {
    std::string spec = HistorySpecBlock();
    auto len = uint32_t(spec.size());
    QByteArray p = QFile::encodeName(path);
    std::array<uint8_t, kPositionBlockSize> block{};
    if (BTRCALL(op::kCreate, block.data(), spec.data(), &len, p.data(), uint8_t(p.size()), -1))
        return false;
    EngineFile f;
    f.record.assign(size_t(dz::kLongueurHistorique), ' ');
    auto call = [&f](uint16_t operation) {
        f.length = uint32_t(f.record.size());
        return BTRCALL(operation, f.block.data(), f.record.data(), &f.length, f.key.data(), 255, 0);
    };
    f.key.fill(0);
    std::memcpy(f.key.data(), p.constData(), size_t(p.size()));
    if (call(op::kOpen) || call(op::kBeginTransaction)) return false;
    const QDateTime depart(QDate(2026, 1, 1), QTime(0, 0));
    for (int rang = 0; rang < kHistoryRecords; ++rang) {
        const QDateTime quand = depart.addSecs(3600LL * rang);
        dz::TaskHistoryRecord h;
        h.TypeTache = QStringLiteral("DL");
        h.No = QStringLiteral("000001");
        h.Fichier = quand.toString(QStringLiteral("yyyyMMdd_HHmm")) + QStringLiteral("_flash.wav");
        h.SetMomentFichier(quand.addSecs(-60));
        h.SetMomentTransfert(quand.addSecs(2));
        h.Duree = 3;
        h.Taille = 264644;
        h.Mode = QStringLiteral("O");
        h.Message = QStringLiteral("Ok");
        h.CodeMorceau = QStringLiteral("JIN") + QString::number(rang + 36, 36).toUpper().rightJustified(5, QLatin1Char('0'));
        const QByteArray image = h.ToImage();
        std::memcpy(f.record.data(), image.constData(),
                    std::min(size_t(image.size()), f.record.size()));
        if (call(op::kInsert)) return false;
    }
    return call(op::kEndTransaction) == 0 && call(op::kClose) == 0;
}

struct Walked {
    double firstMs = -1, firstCpuMs = -1;
    long firstFaults = -1;
    std::vector<double> warmMs;
};

// One process: a new copy of the file, its walks, the copy removed.
Walked WalkInANewProcess(const QString& source, const QString& copy, const char* side) {
    Walked w;
    QFile::remove(copy);
    if (!QFile::copy(source, copy)) return w;
    QProcess p;
    p.start(QStringLiteral(DOZEROR_WALK_EXE),
            {QString::fromLatin1(side), copy, QString::number(1 + kWarmWalks)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return w;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 6 || f[0] != "walk" || f[2].toLong() != kHistoryRecords) continue;
        if (f[1] == "0") {
            w.firstMs = f[3].toDouble();
            w.firstCpuMs = f[4].toDouble();
            w.firstFaults = f[5].toLong();
        } else {
            w.warmMs.push_back(f[3].toDouble());
        }
    }
    for (const char* extra : {"", "-wal", "-shm"}) QFile::remove(copy + QLatin1String(extra));
    return w;
}

void FirstWalk(benchmark::State& state) {
    const QString folder =
        qEnvironmentVariable("DOZEROR_HOME") + QStringLiteral("/bench_btrieve_first_walk");
    QDir().mkpath(folder);
    SetDataRoots({folder, qEnvironmentVariable("DOZEROR_HOME") + QStringLiteral("/bench_btrieve")});
    const QString source = folder + QStringLiteral("/VUVE039.bt6");
    if (!QFileInfo::exists(source) && !BuildHistory(source)) {
        state.SkipWithError("the history file could not be built");
        return;
    }
    const double loadBefore = dz::bench::Charge();
    constexpr const char* kSides[] = {"engine", "plain", "same"};
    std::vector<Walked> walked[3];
    bool failed = false;
    for (auto _ : state) {
        for (int round = 0; round < kFirstWalkRounds && !failed; ++round)
            for (int k = 0; k < 3; ++k) {
                const int side = (round + k) % 3;
                const Walked w = WalkInANewProcess(
                    source, folder + QStringLiteral("/copy_%1_%2.bt6").arg(round).arg(side),
                    kSides[side]);
                failed |= w.firstMs <= 0 || w.warmMs.size() != size_t(kWarmWalks);
                walked[side].push_back(w);
            }
    }
    if (failed) {
        state.SkipWithError("a walk failed");
        return;
    }
    // Per round, the plain (same) side's time over the engine's: a rate ratio.
    std::vector<double> firstPlain, firstSame, cpuPlain, warmPlain, warmSame;
    std::vector<double> first[3], firstCpu[3], faults[3], warm[3];
    for (int r = 0; r < kFirstWalkRounds; ++r) {
        const Walked& e = walked[0][size_t(r)];
        const Walked& p = walked[1][size_t(r)];
        const Walked& m = walked[2][size_t(r)];
        firstPlain.push_back(p.firstMs / e.firstMs);
        firstSame.push_back(m.firstMs / e.firstMs);
        cpuPlain.push_back(p.firstCpuMs / std::max(e.firstCpuMs, 0.001));
        const double we = dz::bench::MinMedianeMax(e.warmMs)[1];
        warmPlain.push_back(dz::bench::MinMedianeMax(p.warmMs)[1] / we);
        warmSame.push_back(dz::bench::MinMedianeMax(m.warmMs)[1] / we);
        for (int side = 0; side < 3; ++side) {
            const Walked& w = walked[side][size_t(r)];
            first[side].push_back(w.firstMs);
            firstCpu[side].push_back(w.firstCpuMs);
            faults[side].push_back(double(w.firstFaults));
            for (double x : w.warmMs) warm[side].push_back(x);
        }
    }
    std::printf(
        "\nFirst walk of a history file of %d records (%.1f MB) in key order, each in a new "
        "process on a new copy, %d rounds, sides in turn; then %d warm walks in each process.\n"
        "Load average %.2f before, %.2f after.\n\n",
        kHistoryRecords, double(QFileInfo(source).size()) / 1e6, kFirstWalkRounds, kWarmWalks,
        loadBefore, dz::bench::Charge());
    std::printf("%-8s %-28s %-28s %-24s %-28s\n", "side", "first walk ms (min/med/max)",
                "first walk CPU ms", "first walk minor faults", "warm walk ms");
    for (int side = 0; side < 3; ++side) {
        const auto f = dz::bench::MinMedianeMax(first[side]);
        const auto c = dz::bench::MinMedianeMax(firstCpu[side]);
        const auto n = dz::bench::MinMedianeMax(faults[side]);
        const auto w = dz::bench::MinMedianeMax(warm[side]);
        std::printf("%-8s %7.1f %7.1f %7.1f      %7.1f %7.1f %7.1f      %6.0f %6.0f %6.0f    "
                    "%7.1f %7.1f %7.1f\n",
                    kSides[side], f[0], f[1], f[2], c[0], c[1], c[2], n[0], n[1], n[2], w[0], w[1],
                    w[2]);
    }
    const auto show = [](const char* what, const std::vector<double>& v, const char* goal) {
        const auto m = dz::bench::MinMedianeMax(v);
        std::printf("%-44s median %.2f, min %.2f, max %.2f%s\n", what, m[1], m[0], m[2], goal);
    };
    std::printf("\nthe engine's rate over the other side's, per round:\n");
    show("first walk, engine / plain SQLite", firstPlain, " (goal: median >= 0.8, none < 0.5)");
    show("first walk CPU, engine / plain SQLite", cpuPlain, "");
    show("first walk, engine / SQLite same settings", firstSame, "");
    show("warm walks, engine / plain SQLite", warmPlain, "");
    show("warm walks, engine / SQLite same settings", warmSame, " (goal: >= 0.8)");
    // What the engine's own calls add to each record, apart from the pages
    // both sides read: the warm walks' medians of a round, per record.
    std::vector<double> nsPlus;
    for (int r = 0; r < kFirstWalkRounds; ++r)
        nsPlus.push_back((dz::bench::MinMedianeMax(walked[0][size_t(r)].warmMs)[1] -
                          dz::bench::MinMedianeMax(walked[2][size_t(r)].warmMs)[1]) *
                         1e6 / kHistoryRecords);
    show("warm walks, engine - SQLite same settings, ns a record", nsPlus, "");
    std::fflush(stdout);
    state.counters["first_ratio"] = dz::bench::MinMedianeMax(firstPlain)[1];
    state.counters["first_ratio_min"] = dz::bench::MinMedianeMax(firstPlain)[0];
    state.counters["warm_same_ratio"] = dz::bench::MinMedianeMax(warmSame)[1];
    state.counters["warm_plain_ratio"] = dz::bench::MinMedianeMax(warmPlain)[1];
}
BENCHMARK(FirstWalk)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
