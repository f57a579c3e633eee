// Creating, opening, writing and closing files through the engine call, and
// the statuses of every misuse.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "btr_fixture.h"
#include "platform/btrieve/key_codec.h"
#include "support/small_disk.h"

namespace dz::btr::test {
namespace {

using namespace dz::btr;

// Tests compare raw status numbers rather than named constants, so a renumbered status in the
// engine shows here. Each one starts from the empty data folder the base fixture makes.
class EngineTest : public BtrieveTest {
  protected:
    struct Row {
        const char* code;
        const char* group;
        const char* name;
        char flag;
    };
    // An artists file holding `rows`.
    QString artists(std::initializer_list<Row> rows = {}) {
        // The name is fixed, so call this once per test: a second call would find the first file,
        // which Create does not replace.
        const QString p = data(QStringLiteral("VUVEA20.bt6"));
        // EXPECT and not ASSERT here and below: the ASSERT macros return without a value, which a
        // function returning QString cannot do.
        EXPECT_EQ(CreateFile(p, ArtistSpec()), 0);
        File f(kArtistLength);
        EXPECT_EQ(f.Open(p), 0);
        for (const Row& r : rows) {
            SetArtist(f, QString::fromUtf8(r.code), QString::fromUtf8(r.group),
                      QString::fromUtf8(r.name), r.flag);
            EXPECT_EQ(f.Call(op::kInsert), 0) << r.code;
        }
        // Closed again so that the calling test starts with no open copy and no current record
        // from this helper.
        EXPECT_EQ(f.Call(op::kClose), 0);
        return p;
    }
};

TEST_F(EngineTest, CreateTakesTheSpecificationBlockAndStatGivesItBack) {
    // The typed tables' file: 980 bytes, key 0 on 1-10, key 1 on 1-5 then 11-20.
    const QString p = data(QStringLiteral("VUVEA21.bt6"));
    // Three segments make two keys: 1043 is 1027 plus 16, the bit that joins a segment to the one
    // after it. The block is 16 bytes of file specification and nine slots of 16, hence 160.
    const std::string spec = SpecBlock(980, 1024, 2, {{1, 10, 2}, {1, 5, 1043}, {11, 10, 1027}});
    ASSERT_EQ(spec.size(), 160u);
    ASSERT_EQ(CreateFile(p, spec), 0);
    EXPECT_TRUE(QFileInfo(p).isFile());
    EXPECT_EQ(OpenFileCount(), 0) << "Create does not open";

    File f(980);
    ASSERT_EQ(f.Open(p), 0);
    // The rest of the record stays as the File constructor left it, all spaces, so key 1 becomes
    // "EXCLU" followed by ten spaces.
    f.Put(0, "EXCLU00001");
    ASSERT_EQ(f.Call(op::kInsert), 0);

    std::vector<uint8_t> stat(200, 0);
    // The length goes in as the room offered, 200, and comes back as the bytes filled: 16 for the
    // file and 16 for each segment, 64 here. Key 1 takes two entries.
    auto len = uint32_t(stat.size());
    ASSERT_EQ(BTRCALL(op::kStat, f.block.data(), stat.data(), &len, f.key.data(), 255, 0), 0);
    ASSERT_EQ(len, 16u + 3 * 16u);
    EXPECT_EQ(Word(&stat[0]), 980);
    EXPECT_EQ(Word(&stat[2]), 1024);
    EXPECT_EQ(Word(&stat[4]), 2);
    EXPECT_EQ(Word(&stat[6]), 1) << "records";
    EXPECT_EQ(Word(&stat[10]), 8);
    const uint16_t segs[3][3] = {{1, 10, 2}, {1, 5, 1043}, {11, 10, 1027}};
    // Entry s starts at 16 + 16 * s and holds position, length and flags as little-endian words;
    // for s = 2 they are at 48, 50 and 52.
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(Word(&stat[size_t(16 + 16 * s)]), segs[s][0]);
        EXPECT_EQ(Word(&stat[size_t(18 + 16 * s)]), segs[s][1]);
        EXPECT_EQ(Word(&stat[size_t(20 + 16 * s)]), segs[s][2]);
    }
}

TEST_F(EngineTest, CreateRefusesSpecificationsItCannotKeep) {
    // Examples of the arithmetic: a key of 10 bytes at position 96 would end at byte 105 of a
    // 100-byte record. In the last case flag 19 promises another segment, but the block has a
    // single slot and ends there.
    const struct {
        const char* what;
        std::string spec;
        int16_t status;
    } cases[] = {
        {"record length 0", SpecBlock(0, 1024, 1, {{1, 5, 2}}), 28},
        {"page size 700", SpecBlock(100, 700, 1, {{1, 5, 2}}), 24},
        {"no key", SpecBlock(100, 1024, 0, {}), 26},
        {"key past the record", SpecBlock(100, 1024, 1, {{96, 10, 2}}), 27},
        {"key at position 0", SpecBlock(100, 1024, 1, {{0, 10, 2}}), 27},
        {"empty key", SpecBlock(100, 1024, 1, {{1, 0, 2}}), 29},
        {"null key", SpecBlock(100, 1024, 1, {{1, 5, 2 | 8}}), 45},
        {"alternate collating", SpecBlock(100, 1024, 1, {{1, 5, 2 | 32}}), 45},
        {"segments disagree on duplicates", SpecBlock(100, 1024, 1, {{1, 5, 19}, {6, 5, 2}}), 45},
        {"variable-length file", SpecBlock(100, 1024, 1, {{1, 5, 2}}, 1), 1},
        {"segment without its successor", SpecBlock(100, 1024, 1, {{1, 5, 19}}, 8, 1), 22},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own file name, so nothing a former case left could change the answer
        // of the next.
        const QString p = data(QStringLiteral("bad%1.bt6").arg(++n));
        EXPECT_EQ(CreateFile(p, c.spec), c.status) << c.what;
        EXPECT_FALSE(QFileInfo::exists(p)) << c.what;
    }
    // Looks at the whole folder and not only at the names asked for, so a temporary file under
    // another name would show too.
    EXPECT_EQ(QDir(data_).entryList(QDir::Files).size(), 0) << "nothing left behind";
}

TEST_F(EngineTest, CreateNeverReplacesAFileThatHoldsAnything) {
    const QString p = artists({{"00001", "POP", "Abba", 'A'}});
    for (int mode : {0, -1}) EXPECT_EQ(CreateFile(p, ArtistSpec(), mode), 59) << mode;
    File f(kArtistLength);
    ASSERT_EQ(f.Open(p), 0);
    // Reading the record back proves that the two refused creates left the content alone, not
    // merely that they answered 59.
    EXPECT_EQ(f.Get(op::kGetEqual, "00001", 0), 0);

    // An empty file holds nothing to lose: mode 0 builds over it, -1 does not.
    const QString empty = data(QStringLiteral("VUVE037.bt6"));
    writeFile(QStringLiteral("data/VUVE037.bt6"), QByteArray());
    // Mode -1 has to be tried first: the mode 0 call turns the empty file into an engine file, and
    // the difference between the modes could no longer be seen.
    EXPECT_EQ(CreateFile(empty, ArtistSpec(), -1), 59);
    EXPECT_EQ(CreateFile(empty, ArtistSpec(), 0), 0);
    File e(kArtistLength);
    EXPECT_EQ(e.Open(empty), 0);
    // Status 9 on the first read, after an opening that answered 0, means a valid file with no
    // record in it.
    EXPECT_EQ(e.Call(op::kGetFirst), 9);

    EXPECT_EQ(QDir(data_).entryList({QStringLiteral("*dzcreate*")}, QDir::Files).size(), 0);
}

TEST_F(EngineTest, WhatADeadProcessLeftOfACreateIsRemovedAtTheNextCreateOrOpen) {
    // A process that has ended: its number names nobody now.
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(gone.waitForFinished());
    // QProcess can answer 0 once its child has ended, and 0 would not name that process; a high
    // number is used then.
    const QString dead = QString::number(gone.processId() ? gone.processId() : 999999);
    // Signal 0 is not delivered, it only asks whether the process can be reached. If it can, the
    // leftovers below would not count as a dead process's, so the test stops.
    ASSERT_NE(::kill(pid_t(dead.toLongLong()), 0), 0);
    const QString live = QString::number(1);  // init never dies
    const QString p = data(QStringLiteral("VUVE038.bt6"));
    // A half-made file is named after its target, the number of the process making it and a
    // counter. SQLite may have put a journal or a WAL beside it, so all three must go together.
    for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal")})
        writeFile(
            QStringLiteral("data/VUVE038.bt6.dzcreate-") + dead + QStringLiteral("-1") + suffix,
            "half made");
    writeFile(QStringLiteral("data/VUVE038.bt6.dzcreate-") + live + QStringLiteral("-3"),
              "being made");
    writeFile(QStringLiteral("data/VUVE050.bt6.dzcreate-") + dead + QStringLiteral("-2"),
              "another file's");

    ASSERT_EQ(CreateFile(p, ArtistSpec()), 0);
    // Create for VUVE038 removes only the dead process's pieces of that same file. The live
    // process's file and the one for VUVE050 remain, in the name order that entryList gives by
    // default.
    EXPECT_EQ(QDir(data_).entryList({QStringLiteral("*dzcreate*")}, QDir::Files),
              (QStringList{QStringLiteral("VUVE038.bt6.dzcreate-") + live + QStringLiteral("-3"),
                           QStringLiteral("VUVE050.bt6.dzcreate-") + dead + QStringLiteral("-2")}));
    File f(kArtistLength);
    // No VUVE050.bt6 exists, so the answer is 12, yet the leftover is gone afterwards: the opening
    // tidies even when it finds nothing to open.
    EXPECT_EQ(f.Open(data(QStringLiteral("VUVE050.bt6"))), 12);
    EXPECT_EQ(QDir(data_).entryList({QStringLiteral("VUVE050*")}, QDir::Files), QStringList());
}

TEST_F(EngineTest, AFileThatCannotBeOpenedForWantOfRoomAnswersDiskFull) {
    dz::test::SmallDisk disk(data_, 512 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "a small disk needs root";
    // Made after the mount, so that it lies on the small disk, and before the fill, since building
    // it needs room.
    const QString p = artists({{"00001", "POP", "Abba", 'A'}});
    disk.fill();
    File f(kArtistLength);
    EXPECT_EQ(f.Open(p), 18);
    disk.empty();
    // The same File object is used again: a refused opening leaves nothing in its block that would
    // hinder a later one.
    EXPECT_EQ(f.Open(p), 0);
    EXPECT_EQ(f.Get(op::kGetEqual, "00001", 0), 0);
}

TEST_F(EngineTest, OpenTellsMissingAndForeignFiles) {
    writeFile(QStringLiteral("data/text.bt6"), "not a database\r\n");
    writeFile(QStringLiteral("data/empty.bt6"), QByteArray());
    QDir().mkpath(data(QStringLiteral("folder.bt6")));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(
            sqlite3_open(QFile::encodeName(data(QStringLiteral("other.db"))).constData(), &db),
            SQLITE_OK);
        // A sound SQLite database with a table of its own, to show that being SQLite is not
        // enough: the engine answers 30, as it does for plain text.
        sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Three answers are told apart: 12 when there is no file of that name, a folder included; 30
    // when a file is there but is not the engine's; 11 when the name is empty.
    const struct {
        QString path;
        int16_t status;
    } cases[] = {
        {data(QStringLiteral("VUVEA22.bt6")), 12}, {data(QStringLiteral("folder.bt6")), 12},
        {data(QStringLiteral("text.bt6")), 30},    {data(QStringLiteral("empty.bt6")), 30},
        {data(QStringLiteral("other.db")), 30},    {QString(), 11},
    };
    for (const auto& c : cases) {
        File f(kArtistLength);
        EXPECT_EQ(f.Open(c.path), c.status) << c.path.toStdString();
    }
    EXPECT_EQ(OpenFileCount(), 0);
}

TEST_F(EngineTest, FilesOpenAndAreCreatedOnlyInsideTheDataRoots) {
    // A real engine file outside the data folder.
    SetDataRoot(home());
    // The root is widened for this one Create, which would otherwise answer 46, and narrowed again
    // before the checks.
    const QString outside = path(QStringLiteral("outside.bt6"));
    ASSERT_EQ(CreateFile(outside, ArtistSpec()), 0);
    SetDataRoot(data_);
    ASSERT_TRUE(QFile::link(outside, data(QStringLiteral("link.bt6"))));

    // Four ways out: the plain path, a climb with "..", a link that lies inside but points
    // outside, and the root folder itself. The link shows that the target counts, not the place of
    // the name.
    for (const QString& p : {outside, data(QStringLiteral("../outside.bt6")),
                             data(QStringLiteral("link.bt6")), data_}) {
        File f(kArtistLength);
        EXPECT_EQ(f.Open(p), 46) << p.toStdString();
    }
    EXPECT_EQ(CreateFile(path(QStringLiteral("new.bt6")), ArtistSpec()), 46);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("new.bt6"))));

    const QString inside = artists();
    File f(kArtistLength);
    EXPECT_EQ(f.Open(inside), 0);
    // An empty list allows no file rather than every file: g is refused the very path that f has
    // just opened.
    SetDataRoots({});
    File g(kArtistLength);
    EXPECT_EQ(g.Open(inside), 46) << "no root, no file";
}

TEST_F(EngineTest, RecordsRoundTripThroughInsertUpdateAndDelete) {
    const QString p = artists();
    File f(kArtistLength);
    ASSERT_EQ(f.Open(p), 0);
    SetArtist(f, QStringLiteral("00042"), QStringLiteral("ROCK"), QStringLiteral("Grün"), 'A');
    // The length is given because the text holds a zero byte, where a plain C string would end.
    // Zero and 0xFF must come back unchanged, like any other byte.
    f.Put(200, std::string("\x01\x02\x00\xFF", 4));
    const std::vector<uint8_t> inserted = f.record;
    // Key number 2 chooses which key comes back in the key buffer, here the name; with 0 it would
    // be the code.
    ASSERT_EQ(f.Call(op::kInsert, 2), 0);
    EXPECT_EQ(f.Key(20), Field(QStringLiteral("Grün"), 20)) << "insert returns the key";

    // Wiped first, so that the comparison can only succeed with bytes the read has put there.
    std::fill(f.record.begin(), f.record.end(), uint8_t(0));
    ASSERT_EQ(f.Get(op::kGetEqual, "00042", 0), 0);
    EXPECT_EQ(f.record, inserted);
    EXPECT_EQ(f.dataLength, uint32_t(kArtistLength));

    f.Put(15, Field(QStringLiteral("Grünewald"), 20));
    ASSERT_EQ(f.Call(op::kUpdate, 0), 0);
    // The search is in capitals on the case-insensitive key 2, while the key buffer comes back
    // with the text as the record holds it.
    ASSERT_EQ(f.Get(op::kGetEqual, Field(QStringLiteral("GRÜNEWALD"), 20), 2), 0);
    EXPECT_EQ(f.At(0, 5), "00042");
    EXPECT_EQ(f.Key(20), Field(QStringLiteral("Grünewald"), 20)) << "the record's own case";

    // Passes key number 0 although the position was taken on key 2, and still succeeds. Update
    // does check the number: the misuse test below gets 7 from it.
    ASSERT_EQ(f.Call(op::kDelete), 0);
    EXPECT_EQ(f.Get(op::kGetEqual, "00042", 0), 4);
    EXPECT_EQ(f.Call(op::kGetFirst, 0), 9);
}

TEST_F(EngineTest, MisusedCallsGetTheirStatuses) {
    const QString p = artists({{"00001", "POP", "Abba", 'A'}, {"00002", "POP", "Beta", 'B'}});
    File f(kArtistLength);
    ASSERT_EQ(f.Open(p), 0);

    EXPECT_EQ(f.Call(op::kGetNext, 0), 8) << "no position yet";
    EXPECT_EQ(f.Call(op::kUpdate, 0), 8);
    EXPECT_EQ(f.Call(op::kDelete, 0), 8);
    // The artists file has keys 0 to 3, so 4 is the first number past the end.
    EXPECT_EQ(f.Get(op::kGetEqual, "00001", 4), 6);
    EXPECT_EQ(f.Get(op::kGetEqual, "00001", -1), 6);
    EXPECT_EQ(f.Call(99, 0), 1);

    // Get pads the value with spaces, so "POP" matches the 10-byte group. Both records share it,
    // and the position is on the first of them.
    ASSERT_EQ(f.Get(op::kGetEqual, "POP", 1), 0);
    EXPECT_EQ(f.Call(op::kGetNext, 2), 7) << "the position belongs to key 1";
    EXPECT_EQ(f.Call(op::kUpdate, 2), 7);
    // The two refused calls have not moved the position: this step reaches the second record and
    // the following one meets the end, 9.
    ASSERT_EQ(f.Call(op::kGetNext, 1), 0);
    EXPECT_EQ(f.Call(op::kGetNext, 1), 9);
    ASSERT_EQ(f.Call(op::kGetFirst, 1), 0);
    EXPECT_EQ(f.Call(op::kGetPrevious, 1), 9);

    // Unique key: a second "00001", or a record renamed to it.
    SetArtist(f, QStringLiteral("00001"), QStringLiteral("JAZZ"), QStringLiteral("Copy"), 'A');
    EXPECT_EQ(f.Call(op::kInsert), 5);
    ASSERT_EQ(f.Get(op::kGetEqual, "00002", 0), 0);
    f.Put(0, "00001");
    EXPECT_EQ(f.Call(op::kUpdate, 0), 5);
    ASSERT_EQ(f.Get(op::kGetEqual, "00002", 0), 0) << "the failed update left it";

    // Four bytes cannot take the five of key 0, hence 21. The length of 299 below is one short of
    // the record and gives 22, for a read and for an insert.
    std::array<uint8_t, 4> shortKey{};
    uint32_t len = kArtistLength;
    EXPECT_EQ(BTRCALL(op::kGetFirst, f.block.data(), f.record.data(), &len, shortKey.data(), 4, 0),
              21);
    len = kArtistLength - 1;
    EXPECT_EQ(BTRCALL(op::kGetFirst, f.block.data(), f.record.data(), &len, f.key.data(), 255, 0),
              22);
    EXPECT_EQ(BTRCALL(op::kInsert, f.block.data(), f.record.data(), &len, f.key.data(), 255, 0),
              22);
    EXPECT_EQ(BTRCALL(op::kGetFirst, nullptr, f.record.data(), &len, f.key.data(), 255, 0), 2007);

    ASSERT_EQ(f.Get(op::kGetEqual, "00001", 0), 0);
    ASSERT_EQ(f.Call(op::kDelete), 0);
    // Delete takes the position away with the record, so both calls answer 8, as they did before
    // the first read.
    EXPECT_EQ(f.Call(op::kUpdate, 0), 8) << "the deleted record is no longer current";
    EXPECT_EQ(f.Call(op::kDelete), 8);

    // A block that was never opened and one that has been closed get the same answer, 3.
    File blank(kArtistLength);
    EXPECT_EQ(blank.Call(op::kGetFirst, 0), 3);
    ASSERT_EQ(f.Call(op::kClose), 0);
    EXPECT_EQ(f.Call(op::kGetFirst, 0), 3);
}

TEST_F(EngineTest, CaseInsensitiveUniqueKeysRefuseTheSameTextInAnotherCase) {
    const QString p = data(QStringLiteral("u.bt6"));
    // Flag 1026 is the artists' name flag, 1027, without the 1 that allows duplicates: unique,
    // with case ignored. The accented letters check that case is also ignored outside plain ASCII.
    ASSERT_EQ(CreateFile(p, SpecBlock(50, 512, 1, {{1, 10, 1026}})), 0);
    File f(50);
    ASSERT_EQ(f.Open(p), 0);
    f.Put(0, Field(QStringLiteral("Élise"), 10));
    ASSERT_EQ(f.Call(op::kInsert), 0);
    f.Put(0, Field(QStringLiteral("éLISE"), 10));
    EXPECT_EQ(f.Call(op::kInsert), 5);
    f.Put(0, Field(QStringLiteral("Elise"), 10));
    EXPECT_EQ(f.Call(op::kInsert), 0) << "an accent is not a case";
}

TEST_F(EngineTest, AKeyThatMayNotChangeRefusesAnUpdateThatChangesIt) {
    const QString p = data(QStringLiteral("fixed.bt6"));
    // Key 0 has flags 0, without the 2 that the other specifications carry, so its value may not
    // change once inserted. Key 1 has it and may.
    ASSERT_EQ(CreateFile(p, SpecBlock(40, 512, 2, {{1, 5, 0}, {6, 10, 3}})), 0);
    File f(40);
    ASSERT_EQ(f.Open(p), 0);
    f.Put(0, "AAAAAfirst     ");
    ASSERT_EQ(f.Call(op::kInsert), 0);
    f.Put(5, "second    ");
    // No read is needed in between: the insert leaves the new record current.
    EXPECT_EQ(f.Call(op::kUpdate), 0) << "key 1 may change";
    f.Put(0, "BBBBB");
    EXPECT_EQ(f.Call(op::kUpdate), 10);
    // The read by the old code shows that the refused update changed nothing, and that the earlier
    // change to key 1 was kept.
    ASSERT_EQ(f.Get(op::kGetEqual, "AAAAA", 0), 0);
    EXPECT_EQ(f.At(5, 10), "second    ");
}

TEST_F(EngineTest, AChangeMadeSinceTheReadIsAConflict) {
    const QString p = artists({{"00001", "POP", "Abba", 'A'}, {"00002", "POP", "Beta", 'B'}});
    // Two open copies of one file, each with its own block, play two users in one process.
    File mine(kArtistLength), other(kArtistLength);
    ASSERT_EQ(mine.Open(p), 0);
    ASSERT_EQ(other.Open(p), 0);

    ASSERT_EQ(mine.Get(op::kGetEqual, "00001", 0), 0);
    ASSERT_EQ(other.Get(op::kGetEqual, "00001", 0), 0);
    other.Put(5, Field(QStringLiteral("ROCK"), 10));
    ASSERT_EQ(other.Call(op::kUpdate), 0);

    mine.Put(15, Field(QStringLiteral("Mine"), 20));
    EXPECT_EQ(mine.Call(op::kUpdate), 80);
    // Still a conflict after the refused update: the refusal does not bring the block up to date,
    // only a new read does.
    EXPECT_EQ(mine.Call(op::kDelete), 80);

    // The call layer's repeat: read again with a copy of the block, keep the
    // block it had, update again.
    auto copy = mine.block;
    std::swap(copy, mine.block);
    ASSERT_EQ(mine.Get(op::kGetEqual, "00001", 0), 0);
    EXPECT_EQ(mine.At(5, 4), "ROCK");
    // The older block goes back in while the record buffer keeps what was just read, so the update
    // passes and carries the other user's ROCK along with the new name.
    std::swap(copy, mine.block);
    mine.Put(15, Field(QStringLiteral("Mine"), 20));
    EXPECT_EQ(mine.Call(op::kUpdate), 0);
    ASSERT_EQ(other.Get(op::kGetEqual, "00001", 0), 0);
    EXPECT_EQ(other.At(5, 4) + other.At(15, 4), "ROCKMine");

    // A record deleted since it was read.
    ASSERT_EQ(mine.Get(op::kGetEqual, "00002", 0), 0);
    ASSERT_EQ(other.Get(op::kGetEqual, "00002", 0), 0);
    ASSERT_EQ(other.Call(op::kDelete), 0);
    // A record that has vanished is reported as a conflict as well, not as a key that was not
    // found.
    EXPECT_EQ(mine.Call(op::kUpdate), 80);
    EXPECT_EQ(other.Get(op::kGetEqual, "00002", 0), 4) << "and not brought back";
}

// The fingerprint is what tells a conflict: any one byte changed anywhere in
// an image, in a whole block or in the bytes after the last, must show, and
// the copy a read makes on the way must be the image itself.
TEST(FingerprintTest, EveryChangedByteShowsAndTheCopyIsTheImage) {
    // Lengths lie around the edges of the 8-byte and 64-byte steps: 7 and 8, then 63, 64 and 65.
    // 300 bytes are four blocks and 44 bytes over.
    for (const size_t length : {size_t(1), size_t(7), size_t(8), size_t(44), size_t(63),
                                size_t(64), size_t(65), size_t(300), size_t(1000),
                                size_t(2100)}) {
        std::vector<uint8_t> image(length), copy(length, 0xEE);
        // Runs 11, 48, 85 and on. Byte 64 is 75, that is byte 0 plus 64, so neighbouring blocks
        // differ and the swap below really changes the image.
        for (size_t i = 0; i < length; ++i) image[i] = uint8_t(i * 37 + 11);
        const uint64_t whole = Fingerprint(image.data(), length);
        EXPECT_EQ(CopyWithFingerprint(copy.data(), image.data(), length), whole) << length;
        EXPECT_EQ(copy, image) << length;
        for (size_t i = 0; i < length; ++i)
            for (const uint8_t bit : {uint8_t(0x01), uint8_t(0x80)}) {
                image[i] ^= bit;
                EXPECT_NE(Fingerprint(image.data(), length), whole) << length << " byte " << i;
                // The same XOR a second time restores the byte; otherwise later rounds would
                // compare images with several changes.
                image[i] ^= bit;
            }
        // Zeros after the image are not the image: the padding of its last
        // block is told from bytes of its own.
        std::vector<uint8_t> longer(image);
        longer.push_back(0);
        EXPECT_NE(Fingerprint(longer.data(), longer.size()), whole) << length;
        // Two blocks of 64 bytes swapped: the same bytes in other places.
        if (length >= 128) {
            std::vector<uint8_t> swapped(image);
            std::swap_ranges(swapped.begin(), swapped.begin() + 64, swapped.begin() + 64);
            EXPECT_NE(Fingerprint(swapped.data(), length), whole) << length;
        }
    }
}

TEST_F(EngineTest, StopWithAPathClosesThatFileOnly) {
    const QString a = data(QStringLiteral("VUVEA22.bt6"));
    const QString b = data(QStringLiteral("VUVEB22.bt6"));
    ASSERT_EQ(CreateFile(a, ArtistSpec()), 0);
    ASSERT_EQ(CreateFile(b, ArtistSpec()), 0);
    File fa(kArtistLength), fb(kArtistLength);
    ASSERT_EQ(fa.Open(a), 0);
    ASSERT_EQ(fb.Open(b), 0);
    // The file read last is the one the stop closes.
    ASSERT_EQ(fb.Call(op::kGetFirst), 9);
    ASSERT_EQ(fa.Call(op::kGetFirst), 9);

    File stop(kArtistLength);
    // No folder "sub" is made here, so the path has to be tidied as text before it names the open
    // file. The stop goes by this path alone, since its own block was never opened.
    stop.setPathKey(data(QStringLiteral("sub/../VUVEA22.bt6")));
    auto len = uint32_t(kArtistLength);
    EXPECT_EQ(
        BTRCALL(op::kStop, stop.block.data(), stop.record.data(), &len, stop.key.data(), 255, 0),
        0);
    EXPECT_EQ(fa.Call(op::kGetFirst), 3);
    EXPECT_EQ(fb.Call(op::kGetFirst), 9) << "still open, merely empty";
    EXPECT_EQ(OpenFileCount(), 1);
    // Stopping it again is not an error.
    EXPECT_EQ(
        BTRCALL(op::kStop, stop.block.data(), stop.record.data(), &len, stop.key.data(), 255, 0),
        0);
}

// Byte 18 of a SQLite file: 1 for the rollback journal, 2 for WAL.
int JournalByte(const QString& p) {
    // Answers -1 when the file cannot be opened or has fewer than 20 bytes, which matches neither
    // journal value and so fails the comparison.
    QFile f(p);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray head = f.read(20);
    return head.size() == 20 ? int(uchar(head[18])) : -1;
}

TEST_F(EngineTest, TheJournalFollowsTheFileSystemOfTheFolder) {
    const QString p = artists();
    // 0 declares the folder local and 1 a network one. The same file is opened under each in turn
    // and must switch from WAL to the rollback journal; the first copy is closed before that.
    SetNetworkFileSystemForTests(0);
    {
        File f(kArtistLength);
        ASSERT_EQ(f.Open(p), 0);
        EXPECT_EQ(JournalByte(p), 2);
        ASSERT_EQ(f.Call(op::kClose), 0);
    }
    SetNetworkFileSystemForTests(1);
    File f(kArtistLength);
    ASSERT_EQ(f.Open(p), 0);
    EXPECT_EQ(JournalByte(p), 1);
    SetArtist(f, QStringLiteral("00001"), QStringLiteral("POP"), QStringLiteral("Abba"), 'A');
    ASSERT_EQ(f.Call(op::kInsert), 0);
    EXPECT_FALSE(QFileInfo::exists(p + QStringLiteral("-wal")));
    // A second copy sees the record at once, with no WAL file beside the database.
    File g(kArtistLength);
    ASSERT_EQ(g.Open(p), 0);
    EXPECT_EQ(g.Get(op::kGetEqual, "00001", 0), 0);
}

// An opening that switches a file's journal writes the file itself: the
// times it left the file with are kept, so that a look at the folder around
// the opening can tell its own write from a copy's.
TEST_F(EngineTest, AnOpeningThatWritesItsFileKeepsTheTimesItLeftItWith) {
    const QString p = artists();
    const QByteArray chemin = QFile::encodeName(p);
    // The network turn comes first and leaves a rollback journal, so the second opening has to
    // switch to WAL and write the file.
    for (int network : {1, 0}) {
        // Last written long ago, so that the opening's write shows in the
        // times, whatever their grain.
        const timespec anciennes[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, chemin.constData(), anciennes, 0), 0);
        SetNetworkFileSystemForTests(network);
        File f(kArtistLength);
        ASSERT_EQ(f.Open(p), 0);
        EXPECT_EQ(JournalByte(p), network ? 1 : 2);
        struct stat vu {};
        ASSERT_EQ(::stat(chemin.constData(), &vu), 0);
        int64_t modifie = 0, change = 0;
        // The times are looked up by device and inode, not by path, so the test takes both from
        // the stat made after the opening.
        ASSERT_TRUE(TimesLeftByOpening(uint64_t(vu.st_dev), uint64_t(vu.st_ino), modifie, change)) << network;
        // Nanoseconds since the epoch: the seconds are widened to 64 bits before the
        // multiplication, which would overflow a narrower type.
        EXPECT_EQ(modifie, int64_t(vu.st_mtim.tv_sec) * 1000000000 + vu.st_mtim.tv_nsec) << network;
        EXPECT_EQ(change, int64_t(vu.st_ctim.tv_sec) * 1000000000 + vu.st_ctim.tv_nsec) << network;
        ASSERT_EQ(f.Call(op::kClose), 0);
    }
}

// A snapshot is a whole, consistent file of its own: it opens anywhere as a
// database with the same records, even while the source stays open and is
// written; a failed one leaves nothing behind.
TEST_F(EngineTest, ASnapshotIsAWholeFileOfItsOwnAndAFailedOneLeavesNothing) {
    const QString source = artists({{"00001", "ROCK", "Un", 'A'}, {"00002", "JAZZ", "Deux", 'B'}});
    File ecrivain(kArtistLength);
    ASSERT_EQ(ecrivain.Open(source), 0);
    SetArtist(ecrivain, QStringLiteral("00003"), QStringLiteral("POP"), QStringLiteral("Trois"), 'C');
    // Written before the snapshot by a copy that stays open, so this record may still be only in
    // the source's WAL; the snapshot must hold it all the same.
    ASSERT_EQ(ecrivain.Call(op::kInsert), 0);
    QDir().mkpath(path(QStringLiteral("work")));
    const QString cible = path(QStringLiteral("work/VUVEZ20.bt6"));
    // The target folder is not among the data roots at this point. Only the source is held to
    // them, as the last refusal below confirms.
    ASSERT_EQ(SnapshotFile(source, cible), 0);
    SetArtist(ecrivain, QStringLiteral("00004"), QStringLiteral("POP"), QStringLiteral("Quatre"), 'D');
    ASSERT_EQ(ecrivain.Call(op::kInsert), 0);

    sqlite3* db = nullptr;
    // Opened with SQLite itself and read-only, so the check does not lean on the engine and cannot
    // mend or alter the file.
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(cible).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    EXPECT_FALSE(QFileInfo::exists(cible + QStringLiteral("-wal"))) << "no journal travels with it";

    // Read through the engine: the three records of the moment it was taken.
    SetDataRoots({data_, path(QStringLiteral("work"))});
    File lecteur(kArtistLength);
    ASSERT_EQ(lecteur.Open(cible), 0);
    int n = 0;
    // Walks key 0 until a status other than 0. The fourth record was inserted after the snapshot,
    // so counting it would mean the copy still followed its source.
    for (int16_t s = lecteur.Call(op::kGetFirst); s == 0; s = lecteur.Call(op::kGetNext)) ++n;
    EXPECT_EQ(n, 3);

    // Listed before the refused snapshots, so that the comparison at the end shows any file one of
    // them left.
    const QStringList avant = QDir(path(QStringLiteral("work"))).entryList(QDir::Files);
    EXPECT_EQ(SnapshotFile(data(QStringLiteral("absent.bt6")), path(QStringLiteral("work/x.bt6"))), 12);
    // A path that climbs out of the roots.
    EXPECT_EQ(SnapshotFile(path(QStringLiteral("work/VUVEZ20.bt6")) + QStringLiteral("/../../outside.bt6"),
                           path(QStringLiteral("work/y.bt6"))),
              46);
    // Here the source is good and the target folder does not exist, which answers 2, where a
    // missing source answers 12.
    EXPECT_EQ(SnapshotFile(source, path(QStringLiteral("missing/VUVEZ20.bt6"))), 2);
    SetDataRoot(data_);
    EXPECT_EQ(SnapshotFile(cible, path(QStringLiteral("work/z.bt6"))), 46) << "outside the data roots";
    EXPECT_EQ(QDir(path(QStringLiteral("work"))).entryList(QDir::Files), avant);
}

}  // namespace
}  // namespace dz::btr::test
