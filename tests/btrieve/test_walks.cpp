// Reads in key order: every get operation on every key, walks both ways,
// duplicates in insertion order, case-insensitive segments.
#include <sqlite3.h>

#include <QFile>

#include "btr_fixture.h"

namespace dz::btr::test {
namespace {

using namespace dz::btr;

// Insertion order is the record number (its code "0000n").
constexpr std::array<std::array<const char*, 4>, 8> kArtists = {{
    {"00001", "POP", "beta", "A"},
    {"00002", "ROCK", "Alpha", "B"},
    {"00003", "POP", "ALPHA", "A"},
    {"00004", "JAZZ", "gamma", "A"},
    {"00005", "ROCK", "Élan", "B"},
    {"00006", "POP", "alpha", "B"},
    {"00007", "JAZZ", "O'Brien; DROP", "A"},
    {"00008", "ROCK", "zoé", "A"},
}};

class WalkTest : public BtrieveTest {
  protected:
    void SetUp() override {
        BtrieveTest::SetUp();
        file_ = data(QStringLiteral("VUVEA20.bt6"));
        ASSERT_EQ(CreateFile(file_, ArtistSpec()), 0);
        ASSERT_EQ(f_.Open(file_), 0);
        for (const auto& r : kArtists) {
            SetArtist(f_, QString::fromUtf8(r[0]), QString::fromUtf8(r[1]), QString::fromUtf8(r[2]),
                      r[3][0]);
            ASSERT_EQ(f_.Call(op::kInsert), 0);
        }
    }
    // Record number of the record in the buffer.
    int Current() const { return std::stoi(f_.At(0, 5)); }
    std::vector<int> Walk(uint16_t start, uint16_t step, int key) {
        std::vector<int> seen;
        int16_t s = f_.Call(start, key);
        while (s == 0 && seen.size() < 50) {
            seen.push_back(Current());
            s = f_.Call(step, key);
        }
        EXPECT_EQ(s, 9) << "a walk ends at the end of the file";
        return seen;
    }

    QString file_;
    File f_{kArtistLength};
};

std::string Name(const char* text) {
    return Field(QString::fromUtf8(text), 20);
}

TEST_F(WalkTest, WalksFollowEveryKeyBothWays) {
    const std::vector<int> order[4] = {
        {1, 2, 3, 4, 5, 6, 7, 8},
        {4, 7, 1, 3, 6, 2, 5, 8},  // group; equal groups in insertion order
        {2, 3, 6, 1, 4, 7, 8, 5},  // name without case; "É" sorts after "Z"
        {3, 7, 1, 4, 8, 2, 6, 5},  // flag, then name with its case
    };
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Walk(op::kGetFirst, op::kGetNext, k), order[k]) << "key " << k;
        EXPECT_EQ(Walk(op::kGetLast, op::kGetPrevious, k),
                  std::vector<int>(order[k].rbegin(), order[k].rend()))
            << "key " << k;
    }
}

TEST_F(WalkTest, EveryGetOperationOnEveryKey) {
    const struct {
        uint16_t op;
        int key;
        std::string value;
        int record;  // 0: no record, `status` instead
        int16_t status;
    } cases[] = {
        {op::kGetEqual, 0, "00005", 5, 0},
        {op::kGetEqual, 0, "00009", 0, 4},
        {op::kGetGreater, 0, "00003", 4, 0},
        {op::kGetGreater, 0, "00008", 0, 9},
        {op::kGetGreaterOrEqual, 0, "00003", 3, 0},
        {op::kGetGreaterOrEqual, 0, "0000A", 0, 9},
        {op::kGetLess, 0, "00003", 2, 0},
        {op::kGetLess, 0, "00001", 0, 9},
        {op::kGetLessOrEqual, 0, "00003", 3, 0},
        {op::kGetLessOrEqual, 0, "0000z", 8, 0},
        {op::kGetFirst, 0, "", 1, 0},
        {op::kGetLast, 0, "", 8, 0},

        {op::kGetEqual, 1, Field(QStringLiteral("POP"), 10), 1, 0},
        {op::kGetEqual, 1, Field(QStringLiteral("pop"), 10), 0, 4},
        {op::kGetGreater, 1, Field(QStringLiteral("POP"), 10), 2, 0},
        {op::kGetGreaterOrEqual, 1, Field(QStringLiteral("K"), 10), 1, 0},
        {op::kGetLess, 1, Field(QStringLiteral("POP"), 10), 7, 0},
        {op::kGetLessOrEqual, 1, Field(QStringLiteral("POP"), 10), 6, 0},
        {op::kGetFirst, 1, "", 4, 0},
        {op::kGetLast, 1, "", 8, 0},

        {op::kGetEqual, 2, Name("aLpHa"), 2, 0},
        {op::kGetEqual, 2, Name("ÉLAN"), 5, 0},
        {op::kGetEqual, 2, Name("élan"), 5, 0},
        {op::kGetEqual, 2, Name("o'brien; drop"), 7, 0},
        {op::kGetEqual, 2, Name("delta"), 0, 4},
        {op::kGetGreater, 2, Name("alpha"), 1, 0},
        {op::kGetGreater, 2, Name("ZOÉ"), 5, 0},
        {op::kGetGreater, 2, Name("élan"), 0, 9},
        {op::kGetGreaterOrEqual, 2, Name("B"), 1, 0},
        {op::kGetLess, 2, Name("beta"), 6, 0},
        {op::kGetLess, 2, Name("ALPHA"), 0, 9},
        {op::kGetLessOrEqual, 2, Name("alpha"), 6, 0},
        {op::kGetLessOrEqual, 2, Name("ZZZ"), 8, 0},
        {op::kGetFirst, 2, "", 2, 0},
        {op::kGetLast, 2, "", 5, 0},

        {op::kGetEqual, 3, "B" + Name("alpha"), 6, 0},
        {op::kGetEqual, 3, "A" + Name("alpha"), 0, 4},
        {op::kGetGreaterOrEqual, 3, "B" + Name(""), 2, 0},
        {op::kGetLess, 3, "B" + Name(""), 8, 0},
        {op::kGetLessOrEqual, 3, "A" + Name("beta"), 1, 0},
        {op::kGetGreater, 3, "A" + Name("beta"), 4, 0},
        {op::kGetFirst, 3, "", 3, 0},
        {op::kGetLast, 3, "", 5, 0},
    };
    for (const auto& c : cases) {
        const int16_t s = f_.Get(c.op, c.value, c.key);
        const std::string what =
            "op " + std::to_string(c.op) + " key " + std::to_string(c.key) + " [" + c.value + "]";
        if (c.record) {
            ASSERT_EQ(s, 0) << what;
            EXPECT_EQ(Current(), c.record) << what;
        } else {
            EXPECT_EQ(s, c.status) << what;
        }
    }
}

TEST_F(WalkTest, AReadHandsBackTheRecordsOwnKey) {
    ASSERT_EQ(f_.Get(op::kGetEqual, Name("aLpHa"), 2), 0);
    EXPECT_EQ(f_.Key(20), Name("Alpha"));
    ASSERT_EQ(f_.Call(op::kGetNext, 2), 0);
    EXPECT_EQ(f_.Key(20), Name("ALPHA"));
    ASSERT_EQ(f_.Get(op::kGetGreater, "B" + Name("alpha"), 3), 0);
    EXPECT_EQ(f_.Key(21), "B" + Name("Élan"));
}

TEST_F(WalkTest, DuplicatesWalkInInsertionOrderFromWhereTheReadLanded) {
    ASSERT_EQ(f_.Get(op::kGetEqual, Name("alpha"), 2), 0);
    std::vector<int> forward{Current()};
    for (int i = 0; i < 3 && f_.Call(op::kGetNext, 2) == 0; ++i) forward.push_back(Current());
    EXPECT_EQ(forward, (std::vector<int>{2, 3, 6, 1}));

    ASSERT_EQ(f_.Get(op::kGetLessOrEqual, Name("alpha"), 2), 0);
    std::vector<int> backward{Current()};
    int16_t s = 0;
    while ((s = f_.Call(op::kGetPrevious, 2)) == 0) backward.push_back(Current());
    EXPECT_EQ(s, 9);
    EXPECT_EQ(backward, (std::vector<int>{6, 3, 2}));
}

// A record of the wrong length cannot be handed over, but it keeps its place:
// the walk answers 2 there with the record's key, and goes on past it, on
// the keys whose column is the record's own bytes as on the folded one.
TEST_F(WalkTest, AWalkStepsPastADamagedRecordOnEveryKey) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file_).constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE dz_records SET data = zeroblob(10) WHERE id = 3", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const struct {
        int key;
        std::vector<int> order;  // 0: the damaged record
        std::string damagedKey;
    } cases[] = {
        {0, {1, 2, 0, 4, 5, 6, 7, 8}, "00003"},
        {1, {4, 7, 1, 0, 6, 2, 5, 8}, Field(QStringLiteral("POP"), 10)},
        {2, {2, 0, 6, 1, 4, 7, 8, 5}, Name("ALPHA")},
    };
    for (const auto& c : cases) {
        std::vector<int> seen;
        int16_t s = f_.Call(op::kGetFirst, c.key);
        while ((s == 0 || s == 2) && seen.size() < 50) {
            if (s == 2) {
                EXPECT_EQ(f_.Key(c.damagedKey.size()), c.damagedKey) << "key " << c.key;
            }
            seen.push_back(s == 2 ? 0 : Current());
            s = f_.Call(op::kGetNext, c.key);
        }
        EXPECT_EQ(s, 9) << "key " << c.key;
        EXPECT_EQ(seen, c.order) << "key " << c.key;
    }
}

TEST_F(WalkTest, AWalkGoesOnPastRecordsDeletedOrMovedUnderIt) {
    File other(kArtistLength);
    ASSERT_EQ(other.Open(file_), 0);

    ASSERT_EQ(f_.Call(op::kGetFirst, 2), 0);  // Alpha (2)
    ASSERT_EQ(f_.Call(op::kGetNext, 2), 0);   // ALPHA (3)
    ASSERT_EQ(f_.Call(op::kDelete), 0);
    ASSERT_EQ(other.Get(op::kGetEqual, "00006", 0), 0);
    ASSERT_EQ(other.Call(op::kDelete), 0);  // the next one, by another open
    ASSERT_EQ(f_.Call(op::kGetNext, 2), 0);
    EXPECT_EQ(Current(), 1);

    // An update that moves the record moves the position with it.
    f_.Put(15, Name("aardvark"));
    ASSERT_EQ(f_.Call(op::kUpdate, 2), 0);
    ASSERT_EQ(f_.Call(op::kGetNext, 2), 0);
    EXPECT_EQ(Current(), 2);
    ASSERT_EQ(f_.Call(op::kGetPrevious, 2), 0);
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(f_.Call(op::kGetPrevious, 2), 9);
}

// Between two steps of a walk, and after another open has committed, the
// walking open works on the file as it is now: its own insert goes through,
// is on the disk at once (the other open reads it) and moves the walk to the
// inserted record; its keyed reads see what the other open wrote.
TEST_F(WalkTest, TheWalkingOpenWritesAndReadsTheFileAsItIsNow) {
    File other(kArtistLength);
    ASSERT_EQ(other.Open(file_), 0);
    // By group: JAZZ 4 7, POP 1 3 6, ROCK 2 5 8; standing on 1, past JAZZ.
    ASSERT_EQ(f_.Call(op::kGetFirst, 1), 0);
    ASSERT_EQ(f_.Call(op::kGetNext, 1), 0);
    ASSERT_EQ(f_.Call(op::kGetNext, 1), 0);
    ASSERT_EQ(Current(), 1);

    SetArtist(other, QStringLiteral("00010"), QStringLiteral("JAZZ"), QStringLiteral("xi"), 'B');
    ASSERT_EQ(other.Call(op::kInsert), 0);
    SetArtist(f_, QStringLiteral("00009"), QStringLiteral("POP"), QStringLiteral("nu"), 'A');
    ASSERT_EQ(f_.Call(op::kInsert, 1), 0);
    EXPECT_EQ(other.Get(op::kGetEqual, "00009", 0), 0) << "the insert is committed";
    ASSERT_EQ(f_.Call(op::kGetNext, 1), 0);
    EXPECT_EQ(Current(), 2) << "on from the inserted record, the last of POP";
    ASSERT_EQ(f_.Call(op::kGetPrevious, 1), 0);
    EXPECT_EQ(Current(), 9);

    SetArtist(other, QStringLiteral("00011"), QStringLiteral("ROCK"), QStringLiteral("mu"), 'B');
    ASSERT_EQ(other.Call(op::kInsert), 0);
    ASSERT_EQ(f_.Get(op::kGetEqual, "00011", 0), 0);
    EXPECT_EQ(Current(), 11);
    EXPECT_EQ(other.Call(op::kClose), 0);
}

TEST_F(BtrieveTest, ATypeWalksInLabelOrderWithoutRegardToCase) {
    // The typed tables' file: key 0 type and code, key 1 type then the first
    // ten characters of the label, both case-insensitive.
    const QString p = data(QStringLiteral("VUVEA21.bt6"));
    ASSERT_EQ(CreateFile(p, SpecBlock(980, 1024, 2, {{1, 10, 2}, {1, 5, 1043}, {11, 10, 1027}})),
              0);
    File f(980);
    ASSERT_EQ(f.Open(p), 0);
    const char* rows[][3] = {
        {"CAT_2", "00001", "rock"},     {"CATEG", "00001", "Zeta"}, {"CAT_2", "00002", "Électro"},
        {"CAT_2", "00003", "Blues"},    {"EXCLU", "00001", "Nuit"}, {"CAT_2", "00004", "ambient"},
        {"CAT_2", "00005", "Grün.mp3"},
    };
    for (const auto& r : rows) {
        std::fill(f.record.begin(), f.record.end(), uint8_t(' '));
        f.Put(0, std::string(r[0]) + r[1]);
        f.Put(10, Field(QString::fromUtf8(r[2]), 30));
        ASSERT_EQ(f.Call(op::kInsert), 0) << r[2];
    }

    // From the type and ten characters of code 0, on while the key stays at or
    // below the type and ten characters of code 255.
    const std::string high = "CAT_2" + std::string(10, '\xFF');
    std::vector<std::string> codes;
    int16_t s = f.Get(op::kGetGreaterOrEqual, "CAT_2" + std::string(10, '\0'), 1);
    while (s == 0 && f.Key(15) <= high) {
        codes.push_back(f.At(5, 5));
        s = f.Call(op::kGetNext, 1);
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"00004", "00003", "00005", "00001", "00002"}));

    // A name with "ü" is found again by the same key, and in capitals.
    ASSERT_EQ(f.Get(op::kGetEqual, "CAT_2" + Field(QStringLiteral("Grün.mp3"), 10), 1), 0);
    EXPECT_EQ(f.At(5, 5), "00005");
    ASSERT_EQ(f.Get(op::kGetEqual, "cat_2" + Field(QStringLiteral("GRÜN.MP3"), 10), 1), 0);
    EXPECT_EQ(f.Key(15), "CAT_2" + Field(QStringLiteral("Grün.mp3"), 10));
}

TEST_F(BtrieveTest, BinaryAndDescendingSegmentsOrderAsNumbersAndBackwards) {
    const QString p = data(QStringLiteral("n.bt6"));
    // Key 0: a little-endian 16-bit number; key 1: three letters, descending.
    ASSERT_EQ(CreateFile(p, SpecBlock(10, 512, 2, {{1, 2, 4 | 3}, {3, 3, 64 | 3}})), 0);
    File f(10);
    ASSERT_EQ(f.Open(p), 0);
    const struct {
        uint16_t number;
        const char* letters;
    } rows[] = {{1, "BBB"}, {256, "AAA"}, {2, "CCC"}, {258, "ABC"}};
    for (const auto& r : rows) {
        f.record[0] = uint8_t(r.number & 0xFF);
        f.record[1] = uint8_t(r.number >> 8);
        f.Put(2, r.letters);
        ASSERT_EQ(f.Call(op::kInsert), 0);
    }
    auto walk = [&f](int key) {
        std::vector<std::string> out;
        for (int16_t s = f.Call(op::kGetFirst, key); s == 0; s = f.Call(op::kGetNext, key))
            out.push_back(f.At(2, 3));
        return out;
    };
    EXPECT_EQ(walk(0), (std::vector<std::string>{"BBB", "CCC", "AAA", "ABC"}));
    EXPECT_EQ(walk(1), (std::vector<std::string>{"CCC", "BBB", "ABC", "AAA"}));
    ASSERT_EQ(f.Get(op::kGetGreaterOrEqual, std::string("\x02\x00", 2), 0), 0);
    EXPECT_EQ(f.At(2, 3), "CCC");
}

TEST_F(BtrieveTest, KeysLongerThanThePositionBlockStillWalk) {
    const QString p = data(QStringLiteral("long.bt6"));
    ASSERT_EQ(CreateFile(p, SpecBlock(200, 1024, 1, {{1, 150, 3}})), 0);
    File f(200);
    ASSERT_EQ(f.Open(p), 0);
    // Keys that differ only past the block's room; two equal ones.
    const char tails[] = {'3', '1', '2', '1'};
    for (int i = 0; i < 4; ++i) {
        std::fill(f.record.begin(), f.record.end(), uint8_t('X'));
        f.record[149] = uint8_t(tails[i]);
        f.record[199] = uint8_t('a' + i);
        ASSERT_EQ(f.Call(op::kInsert), 0);
    }
    std::string forward, backward;
    for (int16_t s = f.Call(op::kGetFirst); s == 0; s = f.Call(op::kGetNext))
        forward += char(f.record[199]);
    for (int16_t s = f.Call(op::kGetLast); s == 0; s = f.Call(op::kGetPrevious))
        backward += char(f.record[199]);
    EXPECT_EQ(forward, "bdca");
    EXPECT_EQ(backward, "acdb");
}

}  // namespace
}  // namespace dz::btr::test
