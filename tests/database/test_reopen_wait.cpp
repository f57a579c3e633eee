// Calls made while the base is closed for reopening wait, letting events run,
// and carry out their work once the base is back, or say why they could not.
#include <QTimer>

#include "db_fixture.h"

namespace dz::test {
namespace {

// Length of the file 38 buffers used here, the same for the inserts and the reads.
constexpr int kTache = 900;

// Each test starts with file 38 open and one stored record, DL000001 with "v1" at byte 100. Those
// two bytes show later whether a write went through.
class ReopenWaitTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(38);
        QByteArray enr =
            Image(kTache, {{0, QStringLiteral("DL000001")}, {100, QStringLiteral("v1")}});
        QString cle;
        ASSERT_EQ(BTRieve(0, 2, cle, 0, 38, 1, QStringLiteral("T"), enr), 0);
    }
    // Operation 5 looks the code up on key 0: status 0 when it is found, 4 when it is not. The
    // buffer goes to lu whatever the status, so it is a record only after a 0.
    static qint16 Chercher(const QString& code, QByteArray* lu = nullptr) {
        QByteArray enr(kTache, ' ');
        QString cle = code;
        const qint16 s = BTRieve(0, 5, cle, 0, 38, 1, QStringLiteral("T"), enr);
        if (lu) *lu = enr;
        return s;
    }
};

TEST_F(ReopenWaitTest, AnInsertWaitsWhileEventsRunThenIsWritten) {
    AttenteReouvertureBase = true;
    std::vector<QString> ordre;
    // A timer during the wait makes its own call: it waits too, and returns
    // before the call it interrupted.
    QTimer::singleShot(20, [&] {
        ordre.push_back(QStringLiteral("nested start"));
        // Starts at 20 ms with the flag still up, so this read waits in an event loop of its own,
        // on top of the insert's.
        EXPECT_EQ(Chercher(QStringLiteral("DL000001")), 0);
        ordre.push_back(QStringLiteral("nested end"));
    });
    // Runs inside the innermost wait. That one must unwind before the insert can go on, which
    // fixes the order checked below.
    QTimer::singleShot(80, [] { FinAttenteReouvertureBase(); });

    const qsizetype depuis = Marque();
    QByteArray enr = Image(kTache, {{0, QStringLiteral("DL000002")}});
    QString cle = QStringLiteral("DL000002");
    EXPECT_EQ(BTRieve(0, 2, cle, 0, 38, 1, QStringLiteral("Lib_DL:Import"), enr), 0);
    ordre.push_back(QStringLiteral("outer end"));

    EXPECT_EQ(ordre,
              (std::vector<QString>{QStringLiteral("nested start"), QStringLiteral("nested end"),
                                    QStringLiteral("outer end")}));
    const QStringList lignes = LignesDepuis(depuis);
    // The insert began to wait first, so its line comes first in the log.
    EXPECT_EQ(lignes.value(0),
              QStringLiteral("Waiting Opening DataBase: OP: 2 Key: DL000002 "
                             "NoKey: 0 NoFic: 38 NoStation: 1 Sub: Lib_DL:Import"));
    EXPECT_EQ(Compte(lignes, QStringLiteral("Waiting Opening DataBase: OP: 5 ")), 1);
    EXPECT_EQ(Chercher(QStringLiteral("DL000002")), 0) << "the insert was carried out";
}

TEST_F(ReopenWaitTest, APlainClearOfTheFlagEndsTheWaitToo) {
    AttenteReouvertureBase = true;
    // Only the flag drops and FinAttenteReouvertureBase is not called, so the wait has to look at
    // the flag itself.
    QTimer::singleShot(30, [] { AttenteReouvertureBase = false; });
    EXPECT_EQ(Chercher(QStringLiteral("DL000001")), 0);
}

TEST_F(ReopenWaitTest, AWriteTheBaseCanNoLongerTakeReturnsAReportedFailure) {
    // Closing the file loses the position that update and delete work from, so they answer 8 even
    // though the base is back. An insert needs no position and fails with 20 only because the base
    // stays closed.
    struct Cas {
        const char* nom;
        qint16 op;
        bool rouvrir;  // the base comes back (fresh positions) or stays closed
        qint16 statut;
    } cas[] = {
        {"insert, base still closed", 2, false, 20},
        {"update, base reopened", 3, true, 8},
        {"delete, base reopened", 4, true, 8},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        if (!FichierOuvert(0, 1, 38)) Ouvrir(38);
        QByteArray enr;
        // This read gives the image to alter and also sets the current record that operations 3
        // and 4 act on.
        ASSERT_EQ(Chercher(QStringLiteral("DL000001"), &enr), 0);
        enr.replace(100, 2, "v9");
        // DL000001 is already stored, so the insert gets a code of its own and cannot fail as a
        // duplicate.
        if (c.op == 2) enr.replace(0, 8, "DL000003");

        AttenteReouvertureBase = true;
        QTimer::singleShot(30, [&] {
            FichierPervasiveFermer(0, 1, 1, 38);
            if (c.rouvrir) Ouvrir(38);
            FinAttenteReouvertureBase();
        });
        const qsizetype depuis = Marque();
        QString cle = QStringLiteral("DL000001");
        EXPECT_EQ(BTRieve(0, c.op, cle, 0, 38, 1, QStringLiteral("T"), enr), c.statut);
        EXPECT_EQ(Rapports(LignesDepuis(depuis)), 1);

        if (!FichierOuvert(0, 1, 38)) Ouvrir(38);
        QByteArray stocke;
        ASSERT_EQ(Chercher(QStringLiteral("DL000001"), &stocke), 0);
        // A status 0 with "v1" rules out both the delete and the update; the search for DL000003
        // rules out the insert.
        EXPECT_EQ(stocke.mid(100, 2), "v1");
        EXPECT_EQ(Chercher(QStringLiteral("DL000003")), 4);
    }
}

TEST_F(ReopenWaitTest, AQuitDecidedDuringTheWaitEndsIt) {
    AttenteReouvertureBase = true;
    QTimer::singleShot(30, [] { QuitterConfirme = true; });
    // The base was not really closed, so once the quit ends the wait the read still succeeds.
    EXPECT_EQ(Chercher(QStringLiteral("DL000001")), 0);
    // The quit ends the wait without lowering the flag.
    EXPECT_TRUE(AttenteReouvertureBase);
}

}  // namespace
}  // namespace dz::test
