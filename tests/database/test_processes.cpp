// Another real program on the same file: a lock it holds is repeated a
// second apart and given up after a bounded number of tries; records it
// writes while this program reads and writes are neither lost nor torn.
#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <memory>

#include "db_fixture.h"
#include "db_peer_util.h"
#include <QScopeGuard>

namespace dz::test {
namespace {

constexpr int kAttenteMs = 60000;  // only a guard against a hung peer

class ProcessTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(38);
    }
    void TearDown() override {
        for (auto& p : pairs_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(kAttenteMs);
            }
        }
        DatabaseTest::TearDown();
    }
    QProcess& Pair(const QStringList& args) {
        pairs_.push_back(std::make_unique<QProcess>());
        QProcess& p = *pairs_.back();
        p.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/database_peer"));
        p.setArguments(args);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start();
        EXPECT_TRUE(p.waitForStarted(kAttenteMs));
        return p;
    }
    static QByteArray Ligne(QProcess& p) {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(kAttenteMs)) return {};
        return p.readLine().trimmed();
    }
    static qint16 Inserer(const QString& code) {
        QByteArray enr = ImageTache(code);
        QString cle;
        return BTRieve(0, 2, cle, 0, 38, 1, QStringLiteral("Test:Inserer"), enr);
    }
    // Every record by key 0, each checked whole.
    static QStringList ToutLire(bool* intacts) {
        QStringList codes;
        *intacts = true;
        QByteArray enr(kLongueurTachePair, ' ');
        QString cle(8, QChar(0));
        qint16 s = BTRieve(0, 9, cle, 0, 38, 1, QStringLiteral("Test:ToutLire"), enr);
        while (s == 0) {
            codes << QString::fromLatin1(enr.left(8));
            *intacts = *intacts && ImageIntacte(enr);
            s = BTRieve(0, 6, cle, 0, 38, 1, QStringLiteral("Test:ToutLire"), enr);
        }
        EXPECT_EQ(s, 9);
        return codes;
    }

    std::vector<std::unique_ptr<QProcess>> pairs_;
};

TEST_F(ProcessTest, ALockIsRepeatedASecondApartAndGivenUpAfterItsLastTry) {
    const struct {
        const char* nom;
        int liberation;  // the other program lets go during this pause (0: never)
        qint16 statut;
        size_t pauses;
        int rapports;
    } cas[] = {
        {"released after twelve tries", 12, 0, 12, 2},
        {"never released", 0, 85, size_t(kRepetitionsVerrou - 1), 10},
    };
    int n = 0;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        QProcess& pair = Pair({QStringLiteral("hold"), Linux(38)});
        ASSERT_EQ(Ligne(pair), "held");
        std::vector<qint32> pauses;
        SetPauseBTRieveForTests([&](qint32 ms) {
            pauses.push_back(ms);
            if (int(pauses.size()) == c.liberation) {
                pair.write("\n");
                pair.waitForFinished(kAttenteMs);
            }
        });
        const auto remisePauseBTRieveForTests = qScopeGuard([] { SetPauseBTRieveForTests(nullptr); });
        const QString code = CodeTache('L', ++n);
        const qsizetype depuis = Marque();
        EXPECT_EQ(Inserer(code), c.statut);
        SetPauseBTRieveForTests(nullptr);
        if (pair.state() != QProcess::NotRunning) {
            pair.write("\n");
            pair.waitForFinished(kAttenteMs);
        }

        EXPECT_EQ(pauses, std::vector<qint32>(c.pauses, 1000));
        const QStringList lignes = LignesDepuis(depuis);
        EXPECT_EQ(Rapports(lignes), c.rapports) << "the first ten tries are silent";
        EXPECT_EQ(Compte(lignes, QStringLiteral("Err: BTRieve: Status 85 still there")),
                  c.statut == 0 ? 0 : 1);
        QByteArray lu(kLongueurTachePair, ' ');
        QString cle = code;
        EXPECT_EQ(BTRieve(0, 5, cle, 0, 38, 1, QStringLiteral("T"), lu), c.statut == 0 ? 0 : 4);
    }
}

TEST_F(ProcessTest, AnotherProgramWritingWhileThisOneReadsAndWritesLosesNothing) {
    constexpr int kNombre = 300;
    QProcess& pair = Pair({QStringLiteral("insert"), QStringLiteral("A:\\Data\\"),
                           QStringLiteral("P"), QString::number(kNombre)});
    QSet<QString> nosCodes;
    int parcours = 0;
    bool intacts = true;
    while (pair.state() != QProcess::NotRunning || parcours == 0) {
        bool ok = true;
        ToutLire(&ok);
        intacts = intacts && ok;
        const QString code = CodeTache('M', parcours++);
        ASSERT_EQ(Inserer(code), 0);
        nosCodes.insert(code);
        pair.waitForFinished(1);
    }
    ASSERT_EQ(pair.exitCode(), 0) << pair.readAll().toStdString();
    QSet<QString> leursCodes;
    QByteArray sortie = pair.readAll();
    for (const QByteArray& l : sortie.split('\n'))
        if (l.startsWith("ok ")) leursCodes.insert(QString::fromLatin1(l.mid(3)));
    EXPECT_TRUE(sortie.contains("done"));
    EXPECT_EQ(leursCodes.size(), kNombre);

    bool ok = true;
    const QStringList codes = ToutLire(&ok);
    EXPECT_TRUE(intacts) << "no torn record seen while the other program wrote";
    EXPECT_TRUE(ok);
    EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()), leursCodes | nosCodes);
    EXPECT_EQ(codes.size(), leursCodes.size() + nosCodes.size());
    EXPECT_GT(parcours, 1) << "the reads ran while the other program wrote";
}

}  // namespace
}  // namespace dz::test
