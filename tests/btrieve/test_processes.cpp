// A second real process on the same file: locks come back as statuses, no
// record is lost or mixed, a change by the other process is a conflict here.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QProcess>
#include <map>
#include <memory>
#include <set>

#include "btr_fixture.h"

namespace dz::btr::test {
namespace {

using namespace dz::btr;

constexpr int kWaitMs = 60000;  // only a guard against a hung peer

class ProcessTest : public BtrieveTest {
  protected:
    void SetUp() override {
        BtrieveTest::SetUp();
        file_ = data(QStringLiteral("VUVE038.bt6"));
        ASSERT_EQ(CreateFile(file_, TaskSpec()), 0);
        ASSERT_EQ(f_.Open(file_), 0);
    }
    void TearDown() override {
        for (auto& p : peers_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(kWaitMs);
            }
        }
        BtrieveTest::TearDown();
    }

    QProcess& Peer(const QStringList& args, bool network = false) {
        peers_.push_back(std::make_unique<QProcess>());
        QProcess& p = *peers_.back();
        p.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/btrieve_peer"));
        p.setArguments(args);
        if (network) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DZ_PEER_NETWORK"), QStringLiteral("1"));
            p.setProcessEnvironment(env);
        }
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start();
        EXPECT_TRUE(p.waitForStarted(kWaitMs));
        return p;
    }
    QStringList Args(const char* mode) const { return {QString::fromLatin1(mode), data_, file_}; }

    static QByteArray Line(QProcess& p) {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(kWaitMs)) return {};
        return p.readLine().trimmed();
    }

    int16_t Repeat(uint16_t operation, int key) {
        int16_t s;
        while ((s = f_.Call(operation, key)) == status::kFileLocked || s == status::kRecordLocked)
            ++locked_;
        return s;
    }
    int16_t Find(const std::string& code) {
        f_.key.fill(' ');
        std::memcpy(f_.key.data(), code.data(), code.size());
        return Repeat(op::kGetEqual, 0);
    }
    int16_t Insert(const std::string& code, int group) {
        const auto image = TaskImage(code, group);
        std::memcpy(f_.record.data(), image.data(), image.size());
        return Repeat(op::kInsert, 0);
    }
    bool Intact() const {
        const std::string code = f_.At(0, 8);
        const int group = std::stoi(f_.At(13, 35));
        return f_.record == TaskImage(code, group);
    }
    // Every record in the order of `key`, each checked against its code.
    std::vector<std::string> WalkAll(int key) {
        std::vector<std::string> codes;
        std::string last;
        int16_t s = Repeat(op::kGetFirst, key);
        while (s == 0) {
            EXPECT_TRUE(Intact()) << f_.At(0, 8);
            const std::string k = f_.Key(key == 0 ? 8 : 40);
            EXPECT_LE(last, k);
            last = k;
            codes.push_back(f_.At(0, 8));
            s = Repeat(op::kGetNext, key);
        }
        EXPECT_EQ(s, 9);
        return codes;
    }
    std::string IntegrityCheck() const {
        sqlite3* db = nullptr;
        std::string answer;
        if (sqlite3_open_v2(QFile::encodeName(file_).constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_exec(
                db, "PRAGMA integrity_check",
                [](void* out, int, char** v, char**) {
                    *static_cast<std::string*>(out) += v[0] ? v[0] : "";
                    return 0;
                },
                &answer, nullptr);
        }
        sqlite3_close(db);
        return answer;
    }

    QString file_;
    File f_{kTaskLength};
    long locked_ = 0;
    std::vector<std::unique_ptr<QProcess>> peers_;
};

TEST_F(ProcessTest, AWriterHoldingTheFileMakesWritesLockedWhileReadsGoOn) {
    ASSERT_EQ(Insert(TaskCode('P', 1), 1), 0);
    QProcess& holder = Peer({QStringLiteral("hold"), file_});
    ASSERT_EQ(Line(holder), "held");

    const auto image = TaskImage(TaskCode('P', 2), 2);
    std::memcpy(f_.record.data(), image.data(), image.size());
    EXPECT_EQ(f_.Call(op::kInsert), status::kFileLocked);
    ASSERT_EQ(f_.Get(op::kGetEqual, TaskCode('P', 1), 0), 0);
    EXPECT_TRUE(Intact());
    f_.Put(8, Field(QStringLiteral("GROUP1 changed"), 40));
    EXPECT_EQ(f_.Call(op::kUpdate), status::kFileLocked);

    holder.write("\n");
    ASSERT_TRUE(holder.waitForFinished(kWaitMs));
    EXPECT_EQ(holder.exitCode(), 0);
    EXPECT_EQ(f_.Call(op::kUpdate), 0) << "the same call, repeated, now goes through";
    std::memcpy(f_.record.data(), image.data(), image.size());
    EXPECT_EQ(f_.Call(op::kInsert), 0);
}

TEST_F(ProcessTest, TwoWritersAndAReaderLoseAndMixNothing) {
    constexpr int kEach = 300;
    QProcess& peer = Peer(Args("insert")
                          << QStringLiteral("C") << QStringLiteral("0") << QString::number(kEach));
    for (int i = 0; i < kEach; ++i) {
        ASSERT_EQ(Insert(TaskCode('P', i), i % 7), 0) << i;
        // Walks while the other process writes: every record seen is whole.
        if (i % 50 == 49) {
            EXPECT_GE(WalkAll(1).size(), size_t(i + 1));
        }
    }
    ASSERT_TRUE(peer.waitForFinished(kWaitMs));
    const QList<QByteArray> out = peer.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(peer.exitCode(), 0) << out.back().toStdString();
    EXPECT_EQ(out.size(), kEach + 1);
    RecordProperty("locked_here", int(locked_));
    RecordProperty("locked_there", out.back().toStdString());

    std::set<std::string> expected;
    for (int i = 0; i < kEach; ++i) {
        expected.insert(TaskCode('C', i));
        expected.insert(TaskCode('P', i));
    }
    const std::vector<std::string> byCode = WalkAll(0);
    EXPECT_EQ(std::set<std::string>(byCode.begin(), byCode.end()), expected);
    EXPECT_EQ(byCode.size(), expected.size());
    EXPECT_EQ(WalkAll(1).size(), expected.size());
    EXPECT_EQ(IntegrityCheck(), "ok");
}

TEST_F(ProcessTest, AChangeByTheOtherProcessIsAConflictHere) {
    const std::string code = TaskCode('P', 1);
    ASSERT_EQ(Insert(code, 1), 0);
    ASSERT_EQ(f_.Get(op::kGetEqual, code, 0), 0);

    QProcess& peer =
        Peer(Args("rename") << QString::fromStdString(code) << QStringLiteral("THERE"));
    ASSERT_TRUE(peer.waitForFinished(kWaitMs));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardOutput().toStdString();

    f_.Put(8, Field(QStringLiteral("HERE"), 40));
    EXPECT_EQ(f_.Call(op::kUpdate), 80);
    EXPECT_EQ(f_.Call(op::kDelete), 80);
    ASSERT_EQ(f_.Get(op::kGetEqual, code, 0), 0);
    EXPECT_EQ(f_.At(8, 5), "THERE");
    f_.Put(8, Field(QStringLiteral("HERE"), 40));
    EXPECT_EQ(f_.Call(op::kUpdate), 0);
}

// A walk file for the tests below: six tasks in three groups, walked by
// group (key 1) up to the third, so that the walk stands past the duplicates
// of the group it started in.
class WalkedFile {
  public:
    explicit WalkedFile(const QString& path) : path_(path) {
        EXPECT_EQ(CreateFile(path_, TaskSpec()), 0);
        EXPECT_EQ(f.Open(path_), 0);
        for (int i = 1; i <= 6; ++i) {
            const auto image = TaskImage(TaskCode('P', i), (i + 1) / 2);
            std::memcpy(f.record.data(), image.data(), image.size());
            EXPECT_EQ(f.Call(op::kInsert), 0);
        }
        std::vector<std::string> first;
        int16_t s = f.Call(op::kGetFirst, 1);
        for (int i = 0; s == 0 && i < 3; ++i) {
            first.push_back(f.At(0, 8));
            if (i < 2) s = f.Call(op::kGetNext, 1);
        }
        EXPECT_EQ(first, (std::vector<std::string>{P(1), P(2), P(3)}));
    }
    ~WalkedFile() { f.Call(op::kClose); }

    static std::string P(int n) { return TaskCode('P', n); }
    // The walk's records from its place on.
    std::vector<std::string> Rest() {
        std::vector<std::string> codes;
        int16_t s;
        while ((s = f.Call(op::kGetNext, 1)) == 0 && codes.size() < 20) codes.push_back(f.At(0, 8));
        EXPECT_EQ(s, 9);
        return codes;
    }

    File f{kTaskLength};

  private:
    QString path_;
};

// What another open or another process commits between two steps of a walk
// is found by the next steps exactly as a fresh read from the walk's place
// would find it, though the walk keeps its statement open between steps.
TEST_F(ProcessTest, AWalkFindsWhatOthersCommitBetweenItsSteps) {
    const auto P = WalkedFile::P;
    const std::string x1 = TaskCode('X', 1), x2 = TaskCode('X', 2);
    struct Change {
        const char* name;
        const char* what;  // insert, delete or rename (a new group), as the peer takes them
        std::string code;
        int group;
        std::vector<std::string> rest;
    };
    const Change changes[] = {
        {"nothing", "", "", 0, {P(4), P(5), P(6)}},
        {"a record inserted past the place", "insert", x2, 2, {P(4), x2, P(5), P(6)}},
        {"a record inserted before the place", "insert", x1, 1, {P(4), P(5), P(6)}},
        {"the next record deleted", "delete", P(4), 0, {P(5), P(6)}},
        {"a later record moved before the place", "rename", P(5), 0, {P(4), P(6)}},
        {"an earlier record moved past the place", "rename", P(1), 9, {P(4), P(5), P(6), P(1)}},
    };
    int n = 0;
    for (const bool otherProcess : {false, true}) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(c.name) +
                         (otherProcess ? " by another process" : " by another open"));
            const QString path = data(QStringLiteral("walk%1.bt6").arg(++n));
            WalkedFile w(path);
            const std::string what = c.what;
            if (what.empty()) {
            } else if (otherProcess) {
                QStringList args{QString::fromStdString(what), data_, path};
                if (what == "insert")
                    args << QStringLiteral("X") << QString::number(c.group) << QStringLiteral("1");
                else
                    args << QString::fromStdString(c.code);
                if (what == "rename") args << QStringLiteral("GROUP%1").arg(c.group);
                QProcess& peer = Peer(args);
                ASSERT_TRUE(peer.waitForFinished(kWaitMs));
                ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardOutput().toStdString();
            } else {
                File other(kTaskLength);
                ASSERT_EQ(other.Open(path), 0);
                if (what == "insert") {
                    const auto image = TaskImage(c.code, c.group);
                    std::memcpy(other.record.data(), image.data(), image.size());
                    ASSERT_EQ(other.Call(op::kInsert), 0);
                } else {
                    ASSERT_EQ(other.Get(op::kGetEqual, c.code, 0), 0);
                    if (what == "rename")
                        other.Put(8, Field(QStringLiteral("GROUP%1").arg(c.group), 40));
                    ASSERT_EQ(other.Call(what == "rename" ? op::kUpdate : op::kDelete), 0);
                }
                ASSERT_EQ(other.Call(op::kClose), 0);
            }
            EXPECT_EQ(w.Rest(), c.rest);
        }
    }
}

// A walk standing between two steps holds nothing another process waits for:
// its inserts go through at once, in either journal, and the walk then finds
// them.
TEST_F(ProcessTest, AnotherProcessWritesFreelyWhileAWalkStandsBetweenSteps) {
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "rollback journal" : "WAL");
        SetNetworkFileSystemForTests(network ? 1 : 0);
        const QString path =
            data(network ? QStringLiteral("net.bt6") : QStringLiteral("local.bt6"));
        WalkedFile w(path);
        QProcess& peer = Peer({QStringLiteral("insert"), data_, path, QStringLiteral("X"),
                               QStringLiteral("2"), QStringLiteral("3")},
                              network);
        // A writer kept waiting on this walk would still be repeating.
        ASSERT_TRUE(peer.waitForFinished(20000));
        const QList<QByteArray> out = peer.readAllStandardOutput().trimmed().split('\n');
        ASSERT_EQ(peer.exitCode(), 0) << out.back().toStdString();
        EXPECT_EQ(out.back(), "locked 0");
        // X2, X3, X4 land in groups 2, 3 and 4.
        const auto P = WalkedFile::P;
        EXPECT_EQ(w.Rest(), (std::vector<std::string>{P(4), TaskCode('X', 2), P(5), P(6),
                                                      TaskCode('X', 3), TaskCode('X', 4)}));
    }
    SetNetworkFileSystemForTests(-1);
}

// The snapshot of a walk left standing is let go at the next call into the
// engine once another commit has made it old: a full checkpoint (which waits
// for every reader of the older state) then goes through, and the walk still
// goes on from its place.
TEST_F(ProcessTest, AWalkLeftStandingLetsGoOfAnOldSnapshotAtTheNextCall) {
    const QString path = data(QStringLiteral("standing.bt6"));
    WalkedFile w(path);
    File other(kTaskLength);
    ASSERT_EQ(other.Open(path), 0);
    const auto image = TaskImage(TaskCode('X', 2), 2);
    std::memcpy(other.record.data(), image.data(), image.size());
    ASSERT_EQ(other.Call(op::kInsert), 0);
    // Any call, on any file.
    ASSERT_EQ(f_.Get(op::kGetEqual, TaskCode('Z', 1), 0), status::kKeyNotFound);

    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    int busy = -1;
    sqlite3_exec(
        db, "PRAGMA wal_checkpoint(TRUNCATE)",
        [](void* out, int, char** v, char**) {
            *static_cast<int*>(out) = v[0] ? std::atoi(v[0]) : -1;
            return 0;
        },
        &busy, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(busy, 0) << "no reader still holds the state before the insert";

    const auto P = WalkedFile::P;
    EXPECT_EQ(w.Rest(), (std::vector<std::string>{P(4), TaskCode('X', 2), P(5), P(6)}));
    EXPECT_EQ(other.Call(op::kClose), 0);
}

TEST_F(ProcessTest, RecordsReportedWrittenSurviveTheWriterBeingKilled) {
    QProcess& peer = Peer(Args("endless") << QStringLiteral("K"));
    std::vector<std::string> reported;
    while (reported.size() < 100) {
        const QByteArray line = Line(peer);
        ASSERT_TRUE(line.startsWith("ok ")) << line.toStdString();
        reported.push_back(line.mid(3).toStdString());
    }
    peer.kill();
    ASSERT_TRUE(peer.waitForFinished(kWaitMs));
    for (const QByteArray& line : peer.readAllStandardOutput().split('\n'))
        if (line.startsWith("ok ")) reported.push_back(line.mid(3).trimmed().toStdString());

    for (const std::string& code : reported) {
        ASSERT_EQ(Find(code), 0) << code;
        EXPECT_TRUE(Intact()) << code;
    }
    EXPECT_EQ(IntegrityCheck(), "ok");
}

// A transaction is one commit at its End: killed before it, a process that
// deleted records inside one leaves every record there; meanwhile the other
// writers meet a locked file. Here, Abort and End end it as they say.
TEST_F(ProcessTest, ATransactionIsAllOrNothingEvenWhenItsProcessIsKilled) {
    for (int i = 0; i < 50; ++i) ASSERT_EQ(Insert(TaskCode('T', i), i % 7), 0);
    QProcess& peer = Peer(Args("unfinished") << QStringLiteral("30"));
    ASSERT_EQ(Line(peer), "deleted 30");
    EXPECT_EQ(f_.Call(op::kGetFirst, 0), 0) << "reads go on";
    const auto image = TaskImage(TaskCode('U', 1), 1);
    std::memcpy(f_.record.data(), image.data(), image.size());
    EXPECT_EQ(f_.Call(op::kInsert), status::kFileLocked) << "the other writers wait";
    peer.kill();
    ASSERT_TRUE(peer.waitForFinished(kWaitMs));
    EXPECT_EQ(WalkAll(0).size(), 50u);
    EXPECT_EQ(IntegrityCheck(), "ok");

    auto supprimer = [&](int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(f_.Call(op::kGetFirst, 0), 0);
            ASSERT_EQ(f_.Call(op::kDelete, 0), 0);
        }
    };
    ASSERT_EQ(f_.Call(op::kBeginTransaction), 0);
    EXPECT_EQ(f_.Call(op::kBeginTransaction), status::kTransactionActive);
    supprimer(10);
    ASSERT_EQ(f_.Call(op::kAbortTransaction), 0);
    EXPECT_EQ(WalkAll(0).size(), 50u);
    EXPECT_EQ(f_.Call(op::kEndTransaction), status::kNoTransaction);

    const uint64_t avant = CommitCount();
    ASSERT_EQ(f_.Call(op::kBeginTransaction), 0);
    supprimer(10);
    ASSERT_EQ(f_.Call(op::kEndTransaction), 0);
    EXPECT_EQ(CommitCount() - avant, 1u);
    EXPECT_EQ(WalkAll(0).size(), 40u);
    // What this process committed, another one reads.
    QProcess& lecteur = Peer(Args("delete") << QString::fromStdString(TaskCode('T', 5)));
    EXPECT_EQ(Line(lecteur), "status 4");
}

// Snapshots taken while another process keeps inserting are each a whole
// database: every record they hold is intact, and each holds at least what
// was reported written before it was taken.
TEST_F(ProcessTest, SnapshotsTakenWhileAnotherProcessWritesAreWhole) {
    QProcess& peer = Peer(Args("endless") << QStringLiteral("S"));
    QDir().mkpath(data(QStringLiteral("copies")));
    int avant = 0;
    for (int i = 0; i < 5; ++i) {
        // Some records written, then a copy taken while more are written.
        for (int k = 0; k < 20; ++k) {
            ASSERT_TRUE(Line(peer).startsWith("ok "));
            ++avant;
        }
        const QString copie = data(QStringLiteral("copies/VUVE038_%1.bt6").arg(i));
        ASSERT_EQ(SnapshotFile(file_, copie), 0) << i;
        File c(kTaskLength);
        ASSERT_EQ(c.Open(copie), 0) << i;
        int n = 0;
        for (int16_t st = c.Call(op::kGetFirst); st == 0; st = c.Call(op::kGetNext)) {
            ++n;
            const std::string code = c.At(0, 8);
            EXPECT_EQ(c.record, TaskImage(code, std::stoi(c.At(13, 35)))) << code;
        }
        EXPECT_GE(n, avant) << i;
        EXPECT_EQ(c.Call(op::kClose), 0);
    }
    peer.kill();
    ASSERT_TRUE(peer.waitForFinished(kWaitMs));
}

}  // namespace
}  // namespace dz::btr::test
