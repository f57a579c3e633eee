// Network statuses and the recovery the options choose: restart, reboot,
// close and reopen the base every minute, or a log line.
#include <QRadioButton>
#include <cerrno>

#include "database/network_status.h"
#include "database/reopen.h"
#include "db_fixture.h"
#include "options/frm_setup.h"
#include "platform/power/power.h"
#include "shell/restart.h"
#include "system/clock.h"
#include <QScopeGuard>

namespace dz::test {
namespace {

class RecoveryTest : public BaseTest {
  protected:
    void SetUp() override {
        BaseTest::SetUp();
        heure_ = QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0));
        SetClockForTests([this] { return heure_; });
    }
    static void Option(int i) {
        FrmSetup& f = OptionsWindow();
        // Exclusive buttons cannot all be cleared; the test needs that state too.
        for (QRadioButton* b : f.OptionErrReseau) b->setAutoExclusive(i >= 0);
        for (size_t k = 0; k < f.OptionErrReseau.size(); ++k)
            f.OptionErrReseau[k]->setChecked(int(k) == i);
    }
    static void StatutReseau(qint16 NoFic = 38) {
        BtrStatus = kStatutReseauPerdu;
        ErreurBTrieve(0, NoFic, QStringLiteral("DL000001"), QStringLiteral("Lib_DL:Import"));
    }
    // The messages, without the frame lines around the framed ones.
    static QStringList Messages(qsizetype depuis) {
        QStringList r;
        for (const QString& l : LignesDepuis(depuis))
            if (!l.isEmpty() && l != QString(l.size(), QLatin1Char('='))) r << l;
        return r;
    }
    static bool Appel(const QString& action) {
        for (const auto& c : power::RecordedCalls())
            if (c.action == action) return true;
        return false;
    }
    QDateTime heure_;
};

TEST_F(RecoveryTest, EachOptionLeadsToItsRecovery) {
    struct Cas {
        int option;
        const char* ligne;
    } cas[] = {
        {0, "Launch again the application because of Pervasive Err: 3106"},
        {1, "Reboot the Computer because of Pervasive Err: 3106"},
        {2, "Close DataBase because of Pervasive Err: 3106 |Timing Open DataBase: "},
        {3, "Pervasive Err: 3106"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.option);
        ResetProgramState();
        SetUp();
        CreerBase();
        OuvrirBase();
        Option(c.option);
        const qsizetype depuis = Marque();
        StatutReseau();
        const QStringList lignes = Messages(depuis);
        ASSERT_GE(lignes.size(), 2);
        EXPECT_EQ(lignes[0], QStringLiteral("Pervasive Err: 3106 |Sub: Lib_DL:Import |NoFic: 38 "
                                            "|Key: DL000001"));
        EXPECT_EQ(Compte(lignes.mid(1), QString::fromLatin1(c.ligne)), 1)
            << lignes.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Rapports(lignes), 0) << "no report of a file for a network status";
        EXPECT_EQ(RelancerApplicationAppels, c.option == 0 ? 1 : 0);
        EXPECT_EQ(Appel(QStringLiteral("WriteAutostartEntry")), c.option == 1);
        EXPECT_EQ(Appel(QStringLiteral("Reboot")), c.option == 1);
        EXPECT_EQ(AttenteReouvertureBase, c.option == 2);
        EXPECT_EQ(TimerOpenDataBase().isActive(), c.option == 2);
        EXPECT_EQ(BaseOuverte[0], c.option != 2);
        EXPECT_EQ(FichierOuvert(0, 1, 38), c.option != 2);
        FinAttenteReouvertureBase();
        TimerOpenDataBase().stop();
    }
}

TEST_F(RecoveryTest, NoOptionSelectedDoesNothingMore) {
    Option(-1);
    const qsizetype depuis = Marque();
    StatutReseau();
    EXPECT_EQ(Messages(depuis).size(), 1);
}

TEST_F(RecoveryTest, TheTimerReopensTheBaseOnceAMinuteHasPassedAndTheProbeFileIsBack) {
    CreerBase();
    OuvrirBase();
    Option(2);
    StatutReseau();
    ASSERT_TRUE(AttenteReouvertureBase);

    // Ticks inside the minute do nothing.
    heure_ = heure_.addSecs(50);
    qsizetype depuis = Marque();
    TimerOpenDataBase_Timer();
    EXPECT_TRUE(Messages(depuis).isEmpty());
    EXPECT_TRUE(TimerOpenDataBase().isActive());

    // The data folder is unreachable: the next attempt a minute later.
    const QString sonde = Linux(20);
    ASSERT_TRUE(QFile::rename(sonde, sonde + QStringLiteral(".away")));
    heure_ = heure_.addSecs(10);
    depuis = Marque();
    TimerOpenDataBase_Timer();
    QStringList lignes = Messages(depuis);
    ASSERT_EQ(lignes.size(), 3);
    EXPECT_EQ(lignes[0], QStringLiteral("Try to Open DataBase"));
    EXPECT_EQ(
        lignes[1],
        QStringLiteral("Try to Open DataBase: Unable: File not found: A:\\Data\\VUVEA20.bt6"));
    EXPECT_TRUE(lignes[2].startsWith(QStringLiteral("Next timing to Open DataBase: ")));
    EXPECT_TRUE(AttenteReouvertureBase);
    EXPECT_EQ(HeureReouvertureBase, heure_.addSecs(60));
    EXPECT_TRUE(TimerOpenDataBase().isActive());

    ASSERT_TRUE(QFile::rename(sonde + QStringLiteral(".away"), sonde));
    heure_ = heure_.addSecs(60);
    depuis = Marque();
    TimerOpenDataBase_Timer();
    lignes = Messages(depuis);
    EXPECT_EQ(lignes.value(0), QStringLiteral("Try to Open DataBase"));
    EXPECT_EQ(Compte(lignes, QStringLiteral("Pervasive Files: Opened")), 1);
    EXPECT_EQ(lignes.last(), QStringLiteral("DataBase Opened"));
    EXPECT_FALSE(AttenteReouvertureBase);
    EXPECT_FALSE(TimerOpenDataBase().isActive());
    EXPECT_TRUE(FichierOuvert(0, 3, 20));
    EXPECT_TRUE(BaseOuverte[0]);
}

// An engine failure of an open file: the folder's kind decides whether it is
// a network status (and so the recovery) or an ordinary report.
TEST_F(RecoveryTest, AnIoFailureIsANetworkStatusOnlyOnANetworkFolder) {
    struct Cas {
        const char* nom;
        bool reseau;
        qint16 statut;
    } cas[] = {{"local disk", false, 2}, {"network folder", true, kStatutReseauPerdu}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ResetProgramState();
        SetUp();
        btr::SetNetworkFileSystemForTests(c.reseau ? 1 : 0);
        SetSondeDossierForTests([&](const QString&) { return SondeDossier{c.reseau, 0}; });
        const auto remiseSondeDossierForTests = qScopeGuard([] { SetSondeDossierForTests(nullptr); });
        Option(3);
        CreerEtOuvrir(38);
        // The file's content goes away under the open file, as a server
        // losing its disk would leave it.
        {
            QFile f(Linux(38));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.resize(0));
        }
        for (const char* fin : {"-wal", "-shm", "-journal"}) QFile::remove(Linux(38) + fin);
        const qsizetype depuis = Marque();
        QByteArray enr(900, ' ');
        QString cle = QStringLiteral("DL000001");
        EXPECT_EQ(BTRieve(0, 5, cle, 0, 38, 1, QStringLiteral("T"), enr), c.statut);
        const QStringList lignes = Messages(depuis);
        EXPECT_EQ(Compte(lignes, QStringLiteral("Pervasive Err: ")) > 0, c.reseau);
        EXPECT_EQ(Rapports(lignes) > 0, !c.reseau);
    }
}

// A failure of the folder's connection is a network status; the same failure
// on a local disk, or an answer about the file itself, keeps its status.
TEST_F(RecoveryTest, OnlyAFolderOnANetworkThatLostItsConnectionGivesTheNetworkStatus) {
    struct Cas {
        const char* nom;
        qint16 statut;
        SondeDossier sonde;
        qint16 attendu;
    } cas[] = {
        {"I/O error on a network folder", 2, {true, 0}, kStatutReseauPerdu},
        {"I/O error on a local disk", 2, {false, EIO}, 2},
        {"not found, stale handle", 12, {true, ESTALE}, kStatutReseauPerdu},
        {"not found, not connected", 12, {true, ENOTCONN}, kStatutReseauPerdu},
        {"denied, I/O error of the folder", 46, {true, EIO}, kStatutReseauPerdu},
        {"not found, the folder answers", 12, {true, 0}, 12},
        {"not found, only missing", 12, {true, ENOENT}, 12},
        {"key not found is an answer", 4, {true, ENOTCONN}, 4},
        {"locked is an answer", 85, {true, ENOTCONN}, 85},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        SetSondeDossierForTests([&](const QString&) { return c.sonde; });
        const auto remiseSondeDossierForTests = qScopeGuard([] { SetSondeDossierForTests(nullptr); });
        EXPECT_EQ(StatutReseauFichier(c.statut, Chemin(38)), c.attendu);
    }
}

}  // namespace
}  // namespace dz::test
