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

    QProcess& Peer(const QStringList& args) {
        peers_.push_back(std::make_unique<QProcess>());
        QProcess& p = *peers_.back();
        p.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/btrieve_peer"));
        p.setArguments(args);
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
