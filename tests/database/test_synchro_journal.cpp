// The synchronisation journal: one record in file 65 per announced change,
// then the notice to the synchronisation program.
#include "database/synchro_journal.h"
#include "db_fixture.h"
#include "support/udp_receiver.h"
#include "system/clock.h"
#include "system/sysinfo.h"

#include <QRegularExpression>

namespace dz::test {
namespace {

// Each test has an empty journal, a clock that stands still, the synchronisation button enabled
// and pressed, and a local UDP receiver in the place of the synchronisation program.
class SynchroJournalTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // One journal per base, open for each station as an opening leaves it.
        ASSERT_EQ(Creer(65), 0);
        Ouvrir(65, 1, 3);
        heure_ = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3));
        // The lambda reads heure_ at each call, so a test moves the time by changing the member.
        SetClockForTests([this] { return heure_; });
        SetSftButtonSynchroEnabled(true);
        SetSftButtonSynchroPressed(true);
        // Checked before the next line, which needs the port the receiver was given.
        ASSERT_TRUE(recepteur_.ok());
        SynchroPeer = PeerSynchro{QStringLiteral("127.0.0.2"), qint32(recepteur_.port())};
    }
    // Announces a change of one task from station 1. The last argument, "07", becomes the first
    // two characters of the journal key.
    static void Tache(const QString& code, qint16 op = 3) {
        CheckToSendSynchroBase(0, 1, op, QStringLiteral("FTPId"), code, QString(),
                               QStringLiteral("Dozeror"), QStringLiteral("ZIVE"),
                               QStringLiteral("07"));
    }
    // Every journal record, in key order.
    static QList<QByteArray> Journal() {
        QList<QByteArray> r;
        QByteArray enr(kLongueurJournalSynchro, ' ');
        QString cle;
        // Operation 12 reads the first record of key 0 and 6 the next one. Any status other than 0
        // ends the loop, so a failed read looks like the end of the journal; the tests therefore
        // check the size.
        for (qint16 s = BTRieve(0, 12, cle, 0, 65, 1, QStringLiteral("T"), enr); s == 0;
             s = BTRieve(0, 6, cle, 0, 65, 1, QStringLiteral("T"), enr))
            r << enr;
        return r;
    }
    QDateTime heure_;
    // The synchronisation program's side of the notices.
    UdpReceiver recepteur_;
};

TEST_F(SynchroJournalTest, ATaskSaveIsJournalledThenAnnounced) {
    const qsizetype depuis = Marque();
    Tache(QStringLiteral("DL000012"));
    const QList<QByteArray> j = Journal();
    ASSERT_EQ(j.size(), 1);
    // The 18-character key is the prefix 07, the date 20240305, the time 090703 and a two-digit
    // counter, here 00.
    EXPECT_EQ(Texte(j[0], 0, 18), QStringLiteral("07202403050907") + QStringLiteral("0300"));
    const QString guid = Texte(j[0], 18, 36);
    // Groups of 8, 4, 4, 4 and 12 hexadecimal digits with four hyphens make the 36 characters of
    // the field, which ends at byte 54 where the next one starts.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}$"))
            .match(guid)
            .hasMatch())
        << guid.toStdString();
    EXPECT_EQ(Texte(j[0], 54, 4), QStringLiteral("ZIVE"));
    const QString message = Texte(j[0], 58, 442).trimmed();
    // The program version in the middle depends on the build, so only the start and the end of the
    // message are compared.
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("<Do:Synchro><NoStation:1><OP:3><Context:Dozeror><SubContext:FTPId><DLsId:>"
                       "<FTPId:DL000012><Appli:SX3_Dozeror><AppliVersion:")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("<Computer:") + ComputerName() + QLatin1Char('>')));

    // The notice is a short text with neither key nor message; those are found in the journal
    // record.
    EXPECT_EQ(recepteur_.recus(1), QStringList{QStringLiteral("Check VEDEd65")});
    EXPECT_EQ(LignesDepuis(depuis).value(0),
              QStringLiteral("SynchroBases: CleGUID: ") + guid + QStringLiteral(" |Chaine: ") +
                  message + QStringLiteral(" |Sub: Lib_FTP:CheckToSendSynchroBase"));
    EXPECT_TRUE(SftButtonSynchro.Enabled);
}

TEST_F(SynchroJournalTest, AnnouncementsInOneSecondRaiseTheCounter) {
    // The key holds no station, so three announcements in the same second collide on prefix, date
    // and time. The counter alone separates them, as 00, 01 and 02.
    for (qint16 station : {1, 2, 3})
        CheckToSendSynchroBase(0, station, 3, QStringLiteral("SongId"), QStringLiteral("JIN00042"),
                               QStringLiteral("DL000012x"), QStringLiteral("Dozeror"),
                               QStringLiteral("ZIVE"), QStringLiteral("01"));
    // A new second does not bring the counter back to 0: the fourth key ends in 0402, second 04
    // with counter 02. It rises only when a key is already taken.
    heure_ = heure_.addSecs(1);
    CheckToSendSynchroBase(0, 1, 3, QStringLiteral("SongId"), QStringLiteral("JIN00043"), QString(),
                           QStringLiteral("Dozeror"), QStringLiteral("ZIVE"), QStringLiteral("01"));
    const QList<QByteArray> j = Journal();
    // An assertion, because the loop below indexes the first three records.
    ASSERT_EQ(j.size(), 4);
    QStringList cles;
    for (const QByteArray& e : j) cles << Texte(e, 0, 18);
    EXPECT_EQ(
        cles,
        (QStringList{QStringLiteral("012024030509070300"), QStringLiteral("012024030509070301"),
                     QStringLiteral("012024030509070302"), QStringLiteral("012024030509070402")}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Texte(j[i], 58, 442).contains(QStringLiteral("<NoStation:%1>").arg(i + 1)));
    EXPECT_EQ(CompteurSynchro, 2);
    EXPECT_EQ(recepteur_.recus(4).size(), 4);
}

TEST_F(SynchroJournalTest, NothingHappensWithoutAKeyOrWithTheToggleUp) {
    struct Cas {
        const char* nom;
        bool bouton;
        QString code;
    } cas[] = {{"toggle up", false, QStringLiteral("DL000012")},
               {"blank title code", true, QStringLiteral("        ")}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // The first case has a good code with the button up, the second a button down with a code
        // of eight blanks. Either one is enough to stop the record, the notice and the log line.
        SetSftButtonSynchroPressed(c.bouton);
        const qsizetype depuis = Marque();
        Tache(c.code);
        EXPECT_TRUE(Journal().isEmpty());
        EXPECT_TRUE(recepteur_.tous().isEmpty());
        EXPECT_TRUE(LignesDepuis(depuis).isEmpty());
    }
}

TEST_F(SynchroJournalTest, ADuplicateOnceTheQuitIsDecidedIsNotRetried) {
    Tache(QStringLiteral("DL000001"));
    // The clock has not moved, so the second announcement meets the key of the first. The counter
    // goes up to 1 but no new attempt follows, and no notice is sent for a record that was not
    // written.
    QuitterConfirme = true;
    Tache(QStringLiteral("DL000002"));
    EXPECT_EQ(Journal().size(), 1);
    EXPECT_EQ(recepteur_.tous().size(), 1);
    EXPECT_EQ(CompteurSynchro, 1);
    EXPECT_TRUE(SftButtonSynchro.Enabled);
}

TEST_F(SynchroJournalTest, AnAnnouncementLostAfterTheRetriesIsLogged) {
    // The first announcement takes the key ending in 99 and the second meets it there. It is given
    // up, not written under 00, and the counter is back at 0 afterwards.
    CompteurSynchro = 99;
    Tache(QStringLiteral("DL000001"));
    // Marked after the first announcement, so that only the log lines of the lost one are counted.
    const qsizetype depuis = Marque();
    Tache(QStringLiteral("DL000002"));
    EXPECT_EQ(Journal().size(), 1);
    EXPECT_EQ(recepteur_.tous().size(), 1);
    EXPECT_EQ(CompteurSynchro, 0);
    EXPECT_EQ(
        Compte(LignesDepuis(depuis),
               QStringLiteral("Err: SynchroBases: announcement lost after 100 duplicate keys")),
        1);
}

TEST_F(SynchroJournalTest, ALongMessageIsCutToItsField) {
    // Calls the journal writer directly, as the text built by CheckToSendSynchroBase could not be
    // set to a chosen length. Of the 500 characters, the 442 that fit from byte 58 to byte 499 are
    // kept.
    SynchroBases(0, 1, QStringLiteral("07"), QStringLiteral("ZIVE"), QString(500, QLatin1Char('m')),
                 QStringLiteral("T"));
    const QList<QByteArray> j = Journal();
    ASSERT_EQ(j.size(), 1);
    EXPECT_EQ(Texte(j[0], 58, 442), QString(442, QLatin1Char('m')));
}

}  // namespace
}  // namespace dz::test
