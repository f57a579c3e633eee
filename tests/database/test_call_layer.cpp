// The call layer on real files: the call history, the statuses the callers
// rely on and the ones it reports, keys as they reach the engine, stations,
// files that are not open, repeats on conflicts and changed key numbers.
#include <QDate>
#include <QTime>

#include "db_fixture.h"
#include "messaging/frm_mainbis.h"
#include "system/clock.h"

namespace dz::test {
namespace {

constexpr int kTache = 900;  // file 38: key 0 bytes 1-8 unique, key 1 bytes 9-48 with duplicates

// The positions count from 0: code at 0, name at 8, free text at 100. Both keys end before
// position 48, so a test can change the free text and still find the record by either key.
QByteArray Tache(const QString& code, const QString& nom, const QString& reste = QString()) {
    return Image(kTache, {{0, code}, {8, nom}, {100, reste}});
}

// Gives each test a new, open file 38 with key 0 on the code and key 1 on the name, and short ways
// to call BTRieve on it. The pauses the call layer asks for are collected, so a test can tell how
// often a call was tried again.
class CallLayerTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(38);
        pauses_.clear();
        // The conflict tests compare the recorded lengths: one 500 when the second try succeeds,
        // ten of them when the call gives up.
        SetPauseBTRieveForTests([this](qint32 ms) {
            pauses_.push_back(ms);
            if (pendantPause_) pendantPause_();
        });
    }

    // The key and the record go both ways: a call may write the key found into cle and the record
    // into enr, so tests set cle again before reusing it. The default tag matters too, because a
    // call without a tag leaves no history entry and sends its key uncleaned.
    qint16 Appel(qint16 op, QString& cle, qint16 noCle, QByteArray& enr,
                 const QString& tag = QStringLiteral("Test:Appel"), qint32 station = 1) {
        return BTRieve(0, op, cle, noCle, 38, station, tag, enr);
    }
    // Works on a copy, since the call takes the record by a changeable reference. The key text may
    // stay empty: on an insert the engine takes the keys from the record's own bytes.
    qint16 Inserer(const QByteArray& image) {
        QByteArray enr = image;
        QString cle;
        return Appel(2, cle, 0, enr);
    }
    // The stored record of the code, read by key 0.
    QByteArray Lire(const QString& code) {
        // Reading also makes this the current record of the handle, the one a following update (3)
        // or delete (4) works on. The conflict tests depend on it.
        QByteArray enr(kTache, ' ');
        QString cle = code;
        EXPECT_EQ(Appel(5, cle, 0, enr), 0) << code.toStdString();
        return enr;
    }

    std::vector<qint32> pauses_;
    std::function<void()> pendantPause_;
};

TEST_F(CallLayerTest, TheHistoryKeepsTheLastSixCallsOfTheBase) {
    ASSERT_EQ(Inserer(Tache(QStringLiteral("DL000001"), QStringLiteral("Alpha"))), 0);
    QByteArray enr(kTache, ' ');
    const QString tags[] = {QStringLiteral("T1"), QStringLiteral("T2"),
                            QStringLiteral("T3"), QStringLiteral("T4"),
                            QStringLiteral("T5"), QStringLiteral("Lib_DL:LaunchDownload:C")};
    // With the failed call below, seven calls follow the insert. The newest is entry 0, so entry 1
    // is the last call of this loop, entry 5 is T2, and both T1 and the insert have dropped out.
    for (const QString& tag : tags) {
        QString cle = QStringLiteral("DL000001");
        ASSERT_EQ(Appel(5, cle, 0, enr, tag), 0);
    }
    QString cle = QStringLiteral("DL000012");
    // A call that finds nothing is recorded like the others, with its status 4.
    EXPECT_EQ(Appel(5, cle, 0, enr, QStringLiteral("Lib_DL:LaunchDownload:C")), 4);

    const auto& h = HistoriqueBTR[0];
    EXPECT_EQ(h[0], QStringLiteral("S:00004 File:38 Station:1 OP:05 K:00 [DL000012] "
                                   "[Lib_DL:LaunchDownload:C]"));
    EXPECT_EQ(h[1], QStringLiteral("S:00000 File:38 Station:1 OP:05 K:00 [DL000001] "
                                   "[Lib_DL:LaunchDownload:C]"));
    EXPECT_EQ(h[5], QStringLiteral("S:00000 File:38 Station:1 OP:05 K:00 [DL000001] [T2]"));

    // Without a caller tag no entry is made; station 0 works as station 1;
    // key numbers of 100 and more keep their last two digits.
    cle = QStringLiteral("DL000001");
    EXPECT_EQ(Appel(5, cle, 0, enr, QStringLiteral("  ")), 0);
    // The two blanks count as no tag: entry 0 is still the failed call from before.
    EXPECT_EQ(h[0].left(16), QStringLiteral("S:00004 File:38 "));
    cle = QStringLiteral("DL000001");
    EXPECT_EQ(Appel(5, cle, 0, enr, QStringLiteral("T8"), 0), 0);
    EXPECT_EQ(h[0], QStringLiteral("S:00000 File:38 Station:1 OP:05 K:00 [DL000001] [T8]"));
    cle = QStringLiteral("DL000001");
    // File 38 has keys 0 and 1 only, so the engine refuses number 106 with status 6, and the entry
    // shows it as K:06.
    EXPECT_EQ(Appel(5, cle, 106, enr, QStringLiteral("T9")), 6);
    EXPECT_EQ(h[0], QStringLiteral("S:00006 File:38 Station:1 OP:05 K:06 [DL000001] [T9]"));
    EXPECT_TRUE(HistoriqueBTR[1][0].isEmpty()) << "other bases keep their own history";
}

TEST_F(CallLayerTest, ExpectedStatusesAreLeftToTheCallerOthersAreReported) {
    ASSERT_EQ(Inserer(Tache(QStringLiteral("DL000001"), QStringLiteral("Alpha"))), 0);
    // One row per call. The statuses 4, 5 and 9 are ordinary answers a caller has to handle, so
    // nothing is reported; 6 and 8 mean that the call itself was wrong, and they are.
    struct Cas {
        const char* nom;
        qint16 op;
        const char* cle;
        qint16 noCle;
        bool positionner;  // read DL000001 first
        qint16 statut;
        const char* rapport;  // the status text, or nullptr when not reported
    };
    // The rows lean on a file with a single record. Inserting DL000001 again breaks the unique key
    // 0, and a Get Next after it meets the end at once. The status 8 rows skip the first read, so
    // there is no current record to update, delete or go on from.
    const Cas cas[] = {
        {"get equal, missing key", 5, "DL000099", 0, false, 4, nullptr},
        {"insert, duplicate key", 2, "", 0, true, 5, nullptr},
        {"get next past the end", 6, "DL000001", 0, true, 9, nullptr},
        {"get equal, no such key number", 5, "DL000001", 7, false, 6,
         "Err: 6: The key number parameter is invalid"},
        {"update before any read", 3, "DL000001", 0, false, 8,
         "Err: 8: The current positioning is invalid"},
        {"delete before any read", 4, "DL000001", 0, false, 8,
         "Err: 8: The current positioning is invalid"},
        {"get next before any read", 6, "DL000001", 0, false, 8,
         "Err: 8: The current positioning is invalid"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // A fresh position for every case: close and open the file again.
        FichierPervasiveFermer(0, 1, 1, 38);
        Ouvrir(38);
        // Holds the stored code, which is what makes the insert row a duplicate.
        QByteArray enr = Tache(QStringLiteral("DL000001"), QStringLiteral("Alpha"));
        if (c.positionner) {
            QString cle = QStringLiteral("DL000001");
            ASSERT_EQ(Appel(5, cle, 0, enr), 0);
        }
        // Marked after the positioning read, so only the call under test can add to the count of
        // reports.
        const qsizetype depuis = Marque();
        QString cle = QString::fromLatin1(c.cle);
        EXPECT_EQ(Appel(c.op, cle, c.noCle, enr), c.statut);
        // The global status is set whether or not the call is reported.
        EXPECT_EQ(BtrStatus, c.statut);
        const QStringList lignes = LignesDepuis(depuis);
        if (c.rapport) {
            ASSERT_EQ(Rapports(lignes), 1) << lignes.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(lignes.join(QLatin1Char('|')).contains(QString::fromLatin1(c.rapport)));
        } else {
            EXPECT_EQ(Rapports(lignes), 0) << lignes.join(QLatin1Char('|')).toStdString();
        }
        // Both sides are cut to "S:" and five digits, such as S:00004.
        EXPECT_EQ(HistoriqueBTR[0][0].left(7),
                  QStringLiteral("S:%1 ").arg(c.statut, 5, 10, QLatin1Char('0')).left(7));
    }
}

TEST_F(CallLayerTest, KeysReachTheEngineAsGivenAndAreCleanedOnlyInTheHistory) {
    const QString nom = QStringLiteral("Grün.mp3");
    ASSERT_EQ(Inserer(Tache(QStringLiteral("DL000001"), nom)), 0);
    QByteArray enr(kTache, ' ');
    // Key 1 is 40 bytes wide, so the name is padded to that width.
    QString cle = nom.leftJustified(40);
    EXPECT_EQ(Appel(5, cle, 1, enr), 0);
    EXPECT_EQ(Texte(enr, 0, 8), QStringLiteral("DL000001"));
    EXPECT_EQ(cle, nom.leftJustified(40)) << "the caller's key keeps its letters";
    // ü has code 252 and turns into a blank in the entry, yet the record was found, so the engine
    // received the letter itself.
    EXPECT_EQ(HistoriqueBTR[0][0], QStringLiteral("S:00000 File:38 Station:1 OP:05 K:01 [") +
                                       QStringLiteral("Gr n.mp3").leftJustified(40) +
                                       QStringLiteral("] [Test:Appel]"));

    // Control characters, too, are cleaned in the history only.
    cle = QStringLiteral("DL") + QString(6, QChar(0));
    // Get Greater or Equal: code 0 and the blank both sort below the digit 0, so DL000001 is the
    // first match and its code is written into cle. The entry still shows the key as it was sent,
    // not the one found.
    EXPECT_EQ(Appel(9, cle, 0, enr), 0);
    EXPECT_EQ(cle, QStringLiteral("DL000001"));
    EXPECT_TRUE(HistoriqueBTR[0][0].contains(QStringLiteral(" [DL      ] ")));
}

// Keys of every kind of text: what reaches the engine (the record found), what
// the caller's key holds afterwards (the record's key written back only where
// its bytes differ from those sent), and how the history shows the key.
TEST_F(CallLayerTest, KeysOfEveryKindOfTextTravelAndShowInTheHistory) {
    const QString e = QStringLiteral("\u00E9"), u = QStringLiteral("\u00FC");
    const QString euro = QStringLiteral("\u20AC"), omega = QStringLiteral("\u03A9");
    const QString rire = QString::fromUcs4(U"\U0001F600");  // a surrogate pair
    // Codes as their code page bytes: é E9, ü FC, € 80.
    auto code = [](char third) { return QByteArray("DL") + third + QByteArray("00001"); };
    // Six codes that differ in bytes. They are copied in as bytes, so no text conversion touches
    // what is stored. The names stay blank, which key 1 accepts because it allows duplicates.
    for (const QByteArray& c :
         {code('0'), code('\xE9'), code('\xFC'), code('\x80'), code('?'), QByteArray("DL?0001 ")}) {
        QByteArray enr(kTache, ' ');
        std::memcpy(enr.data(), c.constData(), 8);
        ASSERT_EQ(Inserer(enr), 0) << c.toStdString();
    }
    const QString zeros(5, QChar(0));
    const QString dl = QStringLiteral("DL");
    struct Cas {
        QString cle;
        qint16 op;
        QByteArray trouve;  // the code of the record found; empty: none (status 4)
        QString apres;      // the caller's key after the call
        // A high Unicode number alone does not make a blank in the history: € is U+20AC and Ω is
        // U+03A9, and both stay, while ü, at 252, goes. The surrogate pair takes two characters of
        // the QString but one byte when sent, so its eight characters make seven bytes and match
        // the code that ends in a blank. The rows with zeros use Get Greater or Equal, so the
        // record found differs from the key sent.
        QString entree;     // between the brackets of the history entry
    } cas[] = {
        {QStringLiteral("DL000001"), 5, code('0'), QStringLiteral("DL000001"),
         QStringLiteral("DL000001")},
        {dl + e + QStringLiteral("00001"), 5, code('\xE9'), dl + e + QStringLiteral("00001"),
         dl + e + QStringLiteral("00001")},
        // Above code 250: a blank in the history only.
        {dl + u + QStringLiteral("00001"), 5, code('\xFC'), dl + u + QStringLiteral("00001"),
         QStringLiteral("DL 00001")},
        // Outside the code page: sent as '?', the caller's text kept.
        {dl + omega + QStringLiteral("00001"), 5, code('?'), dl + omega + QStringLiteral("00001"),
         dl + omega + QStringLiteral("00001")},
        // A pair is one '?': the key comes back as the record's bytes.
        {dl + rire + QStringLiteral("0001"), 5, "DL?0001 ", QStringLiteral("DL?0001 "),
         dl + rire + QStringLiteral("0001")},
        // Written back where the record's bytes differ from those sent.
        {dl + e + zeros, 9, code('\xE9'), dl + e + QStringLiteral("00001"),
         dl + e + QStringLiteral("     ")},
        {dl + euro + zeros, 9, code('\x80'), dl + euro + QStringLiteral("00001"),
         dl + euro + QStringLiteral("     ")},
        {dl + u + QStringLiteral("00002"), 5, "", dl + u + QStringLiteral("00002"),
         QStringLiteral("DL 00002")},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.cle.toStdString());
        // Filled with '#', so a matching code can only come from the record read.
        QByteArray enr(kTache, '#');
        QString cle = c.cle;
        const qint16 statut = c.trouve.isEmpty() ? 4 : 0;
        ASSERT_EQ(Appel(c.op, cle, 0, enr, QStringLiteral("Test:Texte")), statut);
        if (statut == 0) {
            EXPECT_EQ(enr.left(8), c.trouve);
        }
        EXPECT_EQ(cle, c.apres);
        // The pattern leaves one digit for the status and one for the operation, which is enough
        // for 0, 4, 5 and 9.
        EXPECT_EQ(HistoriqueBTR[0][0],
                  QStringLiteral("S:0000%1 File:38 Station:1 OP:0%2 K:00 [").arg(statut).arg(c.op) +
                      c.entree + QStringLiteral("] [Test:Texte]"));
    }
}

TEST_F(CallLayerTest, PaddingOfCodeZeroReachesTheEngineAsBlanksWhenTheCallerIsNamed) {
    ASSERT_EQ(Inserer(Tache(QStringLiteral("ABC"), QStringLiteral("x"))), 0);
    QByteArray enr(kTache, ' ');
    QString cle = QStringLiteral("ABC") + QString(5, QChar(0));
    // Appel passes its default tag here, so the five zeros are sent as blanks and equal the stored
    // "ABC" with its padding.
    EXPECT_EQ(Appel(5, cle, 0, enr), 0);
    EXPECT_EQ(cle, QStringLiteral("ABC     "));
    // Without a caller's tag nothing is cleaned: the key stays as given.
    cle = QStringLiteral("ABC") + QString(5, QChar(0));
    // The empty tag has to be passed explicitly. The zeros now go out as they are, differ from the
    // stored blanks, and nothing is found.
    EXPECT_EQ(Appel(5, cle, 0, enr, QString()), 4);
}

TEST_F(CallLayerTest, AnEmptyKeyTravelsAsOneHundredBlanks) {
    ASSERT_EQ(Inserer(Tache(QStringLiteral("DL000007"), QStringLiteral("Alpha"))), 0);
    QByteArray enr(kTache, ' ');
    QString cle;
    // Blanks sort before the code, so Get Greater or Equal finds the only record. Its 8 bytes
    // replace the start of the 100 sent and 92 blanks are left.
    EXPECT_EQ(Appel(9, cle, 0, enr), 0);
    EXPECT_EQ(cle, QStringLiteral("DL000007") + QString(92, QLatin1Char(' ')));
}

TEST_F(CallLayerTest, LessOrEqualTurnsTheHighestCharacterIntoZ) {
    // DM000001 lies above each key that starts with DL and must not be found.
    for (const char* code : {"DL000001", "DL000003", "DLzzzzzz", "DM000001"})
        ASSERT_EQ(Inserer(Tache(QString::fromLatin1(code), QStringLiteral("x"))), 0);
    QByteArray enr(kTache, ' ');
    QString cle = QStringLiteral("DL") + QString(6, QChar(0xFF));
    EXPECT_EQ(Appel(11, cle, 0, enr), 0);
    // Characters of code FF would find DLzzzzzz as well, being the nearest code below them. It is
    // this entry that shows the key was changed before the call.
    EXPECT_TRUE(HistoriqueBTR[0][0].contains(QStringLiteral("[DLzzzzzz]")));
    EXPECT_EQ(cle, QStringLiteral("DLzzzzzz"));
}

TEST_F(CallLayerTest, AStationAbove20IsRefusedWithoutAnEngineCall) {
    ASSERT_EQ(Inserer(Tache(QStringLiteral("DL000001"), QStringLiteral("Alpha"))), 0);
    // The answer depends on the operation: Get Equal gives 4, as for a missing key, and the other
    // two give 9.
    for (qint16 op : {5, 6, 2}) {
        SCOPED_TRACE(op);
        const qsizetype depuis = Marque();
        // Carries a code that is not stored yet, so an insert that went through would show in the
        // last read.
        QByteArray enr = Tache(QStringLiteral("DL000002"), QStringLiteral("Beta"));
        const QByteArray avant = enr;
        QString cle = QStringLiteral("DL000001");
        EXPECT_EQ(Appel(op, cle, 0, enr, QStringLiteral("Test:Station"), 21), op == 5 ? 4 : 9);
        EXPECT_EQ(enr, avant);
        EXPECT_EQ(LignesDepuis(depuis).count(QStringLiteral("Err: N° station hors limite:21")), 1);
        // There is no "S:" part, since the engine was not called and gave no status.
        EXPECT_EQ(HistoriqueBTR[0][0],
                  QStringLiteral("File:38 Station:21 OP:%1 K:00 [DL000001] [Test:Station]")
                      .arg(op, 2, 10, QLatin1Char('0')));
    }
    QString cle = QStringLiteral("DL000002");
    QByteArray enr(kTache, ' ');
    EXPECT_EQ(Appel(5, cle, 0, enr), 4) << "the refused insert wrote nothing";
}

TEST_F(CallLayerTest, AFileThatIsNotOpenIsReportedFlushedAndTheProgramGoesOn) {
    // A fixed clock makes both the time in the report and the name of the log file, 20240321.Log,
    // known beforehand.
    SetClockForTests([] { return QDateTime(QDate(2024, 3, 21), QTime(18, 23, 5)); });
    QByteArray enr(300, ' ');
    QString cle = QStringLiteral("DL000001");
    const qsizetype depuis = Marque();
    // File 39 is in the catalogue but the fixture opens only 38, so the call ends with status 20.
    EXPECT_EQ(BTRieve(0, 5, cle, 0, 39, 1, QStringLiteral("Lib_DL:AfficherDetail"), enr), 20);
    EXPECT_EQ(BtrStatus, 20);
    const QStringList lignes = LignesDepuis(depuis);
    EXPECT_EQ(lignes.value(0),
              QStringLiteral("Fichier #: 39 non ouvert\r\n(Source:Lib_DL:AfficherDetail)"));
    ASSERT_EQ(Rapports(lignes), 1);
    EXPECT_TRUE(lignes.join(QLatin1Char('|'))
                    .contains(QStringLiteral("Err: Fichier: VUVE039  (SX3_Dozeror)  (21/03/2024 "
                                             "18:23:05)\nErr: 20\n\n 0>S:00020 File:39 ")));
    EXPECT_EQ(MainBis().ListeLogTemp.ListCount(), 0) << "the log was written out";
    const QByteArray fichier = readFile(QStringLiteral("20240321.Log"));
    EXPECT_TRUE(fichier.contains("non ouvert")) << fichier.toStdString();

    // Still running: the next call works.
    cle = QStringLiteral("DL000001");
    // File 38 has no records here, so 4 is the normal answer of a working call.
    EXPECT_EQ(Appel(5, cle, 0, enr), 4);
}

TEST_F(CallLayerTest, TheDurationOfATitleReadsAsDoubleZeroWhenBlank) {
    CreerEtOuvrir(22);
    // A Get Equal turns a blank duration, or "0 ", into "00" and leaves "03" alone. An insert
    // leaves the two characters in the caller's record as they were, blank or not.
    struct Cas {
        const char* duree;
        qint16 op;
        const char* apres;
    } cas[] = {
        {"  ", 5, "00"}, {"0 ", 5, "00"}, {"03", 5, "03"}, {"  ", 2, "  "}, {"12", 2, "12"},
    };
    int n = 0;
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.duree);
        // A new code for each case, T0000001 and up, because key 0 of file 22 takes no duplicates.
        const QString code = QStringLiteral("T%1").arg(++n, 7, 10, QLatin1Char('0'));
        QByteArray enr = Image(900, {{0, code}, {465, QString::fromLatin1(c.duree)}});
        QString cle = code;
        if (c.op == 2) {
            EXPECT_EQ(BTRieve(0, 2, cle, 0, 22, 1, QStringLiteral("T"), enr), 0);
        } else {
            ASSERT_EQ(BTRieve(0, 2, cle, 0, 22, 1, QStringLiteral("T"), enr), 0);
            // Wipes the record after the insert, so the duration checked is the one that the read
            // brought back.
            enr.fill('#');
            cle = code;
            EXPECT_EQ(BTRieve(0, 5, cle, 0, 22, 1, QStringLiteral("T"), enr), 0);
        }
        EXPECT_EQ(Texte(enr, 465, 2), QString::fromLatin1(c.apres));
    }
}

TEST_F(CallLayerTest, AnUpdateMetByAnotherProgramsChangeWritesTheCallersRecord) {
    ASSERT_EQ(Inserer(Tache(QStringLiteral("DL000001"), QStringLiteral("Alpha"), "v1")), 0);
    // A second handle on the same file plays the other program.
    AutrePoignee autre;
    ASSERT_EQ(autre.Ouvrir(Linux(38), kTache), 0);

    // This read has to come before the other handle's update: the conflict arises because the
    // record changed after it was read here.
    QByteArray enr = Lire(QStringLiteral("DL000001"));
    ASSERT_EQ(autre.Appel(btr::op::kGetEqual, "DL000001", 0), 0);
    autre.enr.replace(100, 2, "v2");
    ASSERT_EQ(autre.Appel(btr::op::kUpdate, "DL000001", 0), 0);

    enr.replace(100, 2, "v3");
    const QByteArray voulu = enr;
    QString cle = QStringLiteral("DL000001");
    EXPECT_EQ(Appel(3, cle, 0, enr), 0);
    // One pause means one conflict: the first try was refused, the record was read again and the
    // second try went through.
    EXPECT_EQ(pauses_, std::vector<qint32>{500});
    EXPECT_EQ(enr, voulu) << "the caller's record is not replaced by the one read again";
    // The caller's v3 has replaced v2 as a whole; the two changes are not merged.
    EXPECT_EQ(Lire(QStringLiteral("DL000001")), voulu);
}

TEST_F(CallLayerTest, AConflictThatDoesNotClearIsNotReportedAsWritten) {
    // Two tasks of the same name: reading again by the name finds the first
    // one, so the change to the second never clears. Or the record is gone.
    struct Cas {
        const char* nom;
        qint16 op;
        bool supprime;
    } cas[] = {{"update, other duplicate read again", 3, false},
               {"delete, other duplicate read again", 4, false},
               {"update, record deleted meanwhile", 3, true},
               {"delete, record deleted meanwhile", 4, true}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // The file is closed, deleted and made again, so each case starts with just its two
        // records.
        FichierPervasiveFermer(0, 1, 1, 38);
        QFile::remove(Linux(38));
        CreerEtOuvrir(38);
        ASSERT_EQ(Inserer(Tache(QStringLiteral("DL000001"), QStringLiteral("Alpha"), "v1")), 0);
        ASSERT_EQ(Inserer(Tache(QStringLiteral("DL000002"), QStringLiteral("Alpha"), "v1")), 0);
        AutrePoignee autre;
        ASSERT_EQ(autre.Ouvrir(Linux(38), kTache), 0);

        QByteArray enr(kTache, ' ');
        QString cle = QStringLiteral("Alpha").leftJustified(40);
        // Get Equal on the shared name stops at DL000001, and the Get Next moves to DL000002. That
        // makes the second duplicate current while the key text still says only "Alpha".
        ASSERT_EQ(Appel(5, cle, 1, enr), 0);
        ASSERT_EQ(Appel(6, cle, 1, enr), 0);
        ASSERT_EQ(Texte(enr, 0, 8), QStringLiteral("DL000002"));
        // The other handle goes by the unique code, so it is sure to hit the record that is
        // current here.
        ASSERT_EQ(autre.Appel(btr::op::kGetEqual, "DL000002", 0), 0);
        if (c.supprime) {
            ASSERT_EQ(autre.Appel(btr::op::kDelete, "DL000002", 0), 0);
        } else {
            autre.enr.replace(100, 2, "v2");
            ASSERT_EQ(autre.Appel(btr::op::kUpdate, "DL000002", 0), 0);
        }

        pauses_.clear();
        enr.replace(100, 2, "v3");
        const qsizetype depuis = Marque();
        // Trying again cannot help: each reading by "Alpha" leads to DL000001, and the current
        // record stays out of date. The caller must receive 80, not 0, or it would take its change
        // for written.
        EXPECT_EQ(Appel(c.op, cle, 1, enr), 80);
        EXPECT_EQ(pauses_, std::vector<qint32>(10, 500)) << "eleven tries, 500 ms apart";
        EXPECT_TRUE(HistoriqueBTR[0][0].startsWith(QStringLiteral("S:00080 File:38 ")));
        const QStringList lignes = LignesDepuis(depuis);
        // Giving up leaves one line in the log, but not a report of the kind Rapports counts.
        EXPECT_EQ(Compte(lignes, QStringLiteral("Err: BTRieve: Status 80 ")), 1);
        EXPECT_EQ(Rapports(lignes), 0);

        // Read by code into a separate buffer. Finding v2 shows that neither v3 was written nor
        // the record deleted; in the other two cases it stays gone.
        QByteArray stocke(kTache, ' ');
        cle = QStringLiteral("DL000002");
        if (c.supprime) {
            EXPECT_EQ(Appel(5, cle, 0, stocke), 4);
        } else {
            ASSERT_EQ(Appel(5, cle, 0, stocke), 0);
            EXPECT_EQ(stocke.mid(100, 2), "v2");
        }
    }
}

TEST_F(CallLayerTest, ADeleteMetByAnotherProgramsChangeDeletesAfterReading) {
    ASSERT_EQ(Inserer(Tache(QStringLiteral("DL000001"), QStringLiteral("Alpha"))), 0);
    AutrePoignee autre;
    ASSERT_EQ(autre.Ouvrir(Linux(38), kTache), 0);
    QByteArray enr = Lire(QStringLiteral("DL000001"));
    ASSERT_EQ(autre.Appel(btr::op::kGetEqual, "DL000001", 0), 0);
    autre.enr.replace(100, 2, "v2");
    ASSERT_EQ(autre.Appel(btr::op::kUpdate, "DL000001", 0), 0);
    QString cle = QStringLiteral("DL000001");
    // The delete goes through on the second try, although the record now holds the other program's
    // v2, which is lost with it.
    EXPECT_EQ(Appel(4, cle, 0, enr), 0);
    EXPECT_EQ(pauses_, std::vector<qint32>{500});
    cle = QStringLiteral("DL000001");
    EXPECT_EQ(Appel(5, cle, 0, enr), 4);
}

TEST_F(CallLayerTest, AChangedKeyNumberOnGetNextIsReportedOnlyWhenTheRecordCannotBeReadAgain) {
    ASSERT_EQ(Inserer(Tache(QStringLiteral("DL000001"), QStringLiteral("Alpha"))), 0);
    ASSERT_EQ(Inserer(Tache(QStringLiteral("DL000002"), QStringLiteral("Beta"))), 0);
    // In both rows the position was set through key 0 and the Get Next asks for key 1, which gives
    // status 7. "Beta" is a name in key 1, so the record can be read again and no report is made.
    // "DL000002" is a code, not a name, so that reading fails and the 7 is reported.
    struct Cas {
        const char* cle;  // key text of the Get Next on key 1
        bool rapport;
    } cas[] = {{"Beta", false}, {"DL000002", true}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.cle);
        QByteArray enr = Lire(QStringLiteral("DL000002"));
        const qsizetype depuis = Marque();
        QString cle = QString::fromLatin1(c.cle).leftJustified(40);
        // The caller gets 7 in both cases, even when the record could be read again.
        EXPECT_EQ(Appel(6, cle, 1, enr), 7);
        EXPECT_EQ(Rapports(LignesDepuis(depuis)), c.rapport ? 1 : 0);
        if (c.rapport)
            EXPECT_TRUE(LignesDepuis(depuis)
                            .join(QLatin1Char('|'))
                            .contains(QStringLiteral("Err: 7: The key number has changed")));
        else
            EXPECT_EQ(Texte(enr, 0, 8), QStringLiteral("DL000002"));
        // A changed key number is not waited for, unlike a conflict.
        EXPECT_TRUE(pauses_.empty());
    }
}

TEST_F(CallLayerTest, CallsOutsideTheTablesAreRefusedNotAnsweredAsDone) {
    QByteArray enr(kTache, ' ');
    // Each pair breaks one bound and keeps the other number valid: the base is too high or
    // negative with file 38, then the file is with base 0. File 70 is still an entry of the
    // catalogue; 71 is past it.
    for (auto [base, fichier] : {std::pair<qint16, qint16>{5, 38}, {-1, 38}, {0, 71}, {0, -1}}) {
        QString cle = QStringLiteral("DL000001");
        // The operation is an insert, where an answer of 0 would let the caller believe that its
        // record was stored.
        EXPECT_EQ(BTRieve(base, 2, cle, 0, fichier, 1, QStringLiteral("T"), enr), 20)
            << base << " " << fichier;
        EXPECT_TRUE(LignesRecentes().join(QLatin1Char('|')).contains(QStringLiteral("Err: 9 (")));
    }
}

}  // namespace
}  // namespace dz::test
