// The code a fetched file is imported under, and the durations its sound
// gives the title.
#include <gtest/gtest.h>

#include <QFile>

#include "database/db_fixture.h"
#include "download/title_import.h"
#include "options/options_store.h"
#include "system/clock.h"
#include "system/sysinfo.h"

namespace dz::test {
namespace {

// Checks how a download run chooses the code a file is imported under, reserves and frees new
// codes, and works out durations from a file's size. The fixture opens song file 22 on three
// stations and fixes the clock, so that dates written into records can be compared as text. run_
// carries the task's settings into the calls and the chosen code from one call to the next.
// Outcomes are read from returned values, from the stored records and from the log lines added
// since a mark.
class TitleImportTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        for (qint32 station = 1; station <= 3; ++station) CreerEtOuvrir(22, station);
        CreerEtOuvrir(39);
        SetClockForTests([] { return QDateTime(QDate(2025, 3, 25), QTime(14, 10, 5)); });
        // These titles go to station 1 alone. Later tests rely on that: JIN00012 must be absent
        // from stations 2 and 3, and JIN00077 must have no title.
        for (const char* code : {"JIN00012", "JIN00020", "00001234", "PUB00001"}) {
            QByteArray e = Image(TailleTamponBTR(22), {{0, QString::fromLatin1(code)}, {23, "Titre"}});
            QString cle;
            ASSERT_EQ(BTRieve(0, 2, cle, 0, 22, 1, QStringLiteral("T"), e), 0);
        }
        run_.NoDL = QStringLiteral("000001");
        run_.Settings.MorceauAEcraser = QStringLiteral("EMI00042");
        run_.Settings.MorceauADupliquer = QStringLiteral("JIN00012");
    }
    DownloadRun run_;
};

TEST_F(TitleImportTest, TheCodeOfAFileFollowsItsModeItsHistoryAndItsTransfer) {
    struct Cas {
        const char* nom;
        qint16 mode;
        bool historique;
        const char* codeHistorique;
        const char* message;
        bool siNouveau;
        const char* ancien;
        qint32 resultat;
        // Expected: the file's mode, its code ("new" for a new jingle code),
        // the code overwritten, the history's code meanwhile, the line.
        qint16 modeFichier;
        const char* songId;
        const char* historySongId;
        const char* codeHistoriqueEcrit;
        const char* ligne;
    };
    // Rows named "first" pass no history. In mode 2, a history code that still has a title is
    // overwritten (mode 1) when DupliquerSiNouveauSon is set or the message shows an import cut
    // short; JIN00020 is reused that way. JIN00077 has no title, so a new code is drawn as if the
    // history held none. The failed rows, with result 10060, expect no code.
    const Cas cas[] = {
        {"first, overwrite", 1, false, "", "Ok", false, "", 0, 1, "EMI00042", "", "", ""},
        {"first, duplicate", 2, false, "", "Ok", false, "", 0, 2, "new", "", "", " |New Id:B"},
        {"first, failed", 2, false, "", "Ok", false, "", 10060, 2, "", "", "", " |Set to:         "},
        {"first, download only", 3, false, "", "Ok", false, "", 0, 3, "", "", "", ""},
        {"again, duplicate if new", 2, true, "JIN00020", "Ok", true, "", 0, 1, "JIN00020", "JIN00020", "JIN00020", ""},
        {"again, duplicate every sound", 2, true, "JIN00020", "Ok", false, "", 0, 2, "", "", "JIN00020", ""},
        {"again, import cut short", 2, true, "JIN00020", "Err: Import: Copy", false, "", 0, 1, "JIN00020", "JIN00020",
         "JIN00020", ""},
        {"again, title deleted", 2, true, "", "Ok", false, "JIN00099", 0, 2, "JIN00099", "", "", " |MorceauIdExistantDeja039"},
        {"again, no code", 2, true, "", "Ok", false, "", 0, 2, "new", "", "", " |New Id:A"},
        {"again, code gone", 2, true, "JIN00077", "Ok", true, "", 0, 2, "new", "", "", " |New Id:A"},
        {"again, overwrite", 1, true, "JIN00020", "Ok", false, "", 0, 1, "EMI00042", "", "JIN00020", ""},
        {"again, download only", 3, true, "JIN00020", "Ok", false, "", 0, 3, "", "", "", ""},
        {"again, failed", 2, true, "", "Ok", false, "", 10060, 2, "", "", "", ""},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        run_.Settings.Mode = c.mode;
        run_.Settings.DupliquerSiNouveauSon = c.siNouveau;
        // The rows share run_, so both codes are set afresh; one left by an earlier row could be
        // taken for this row's.
        run_.AncienCode = QString::fromLatin1(c.ancien);
        run_.NouveauCode.clear();
        TaskHistoryRecord h;
        h.CodeMorceau = QString::fromLatin1(c.codeHistorique);
        h.Message = QString::fromLatin1(c.message);
        TitreFichier t;
        const qsizetype m = Marque();
        LaunchDownloadChoixCode(run_, c.historique ? &h : nullptr, c.resultat, t);
        const QStringList l = LignesDepuis(m);
        EXPECT_EQ(t.Mode, c.modeFichier);
        // A new code can't be written in the table, so its form is checked: the prefix JIN of the
        // model JIN00012 and eight characters in all. run_ must hold the same code, because
        // reserving and freeing work from run_.NouveauCode.
        if (QByteArray(c.songId) == "new") {
            EXPECT_TRUE(t.SongId.startsWith(QStringLiteral("JIN")) && t.SongId.size() == 8) << t.SongId.toStdString();
            EXPECT_EQ(run_.NouveauCode, t.SongId);
        } else {
            EXPECT_EQ(t.SongId, QString::fromLatin1(c.songId));
        }
        EXPECT_EQ(t.HistorySongId, QString::fromLatin1(c.historySongId));
        EXPECT_EQ(t.CodeHistorique.trimmed(), QString::fromLatin1(c.codeHistoriqueEcrit));
        // An empty ligne means that the call logs nothing. Otherwise one line is expected, checked
        // at its start and end. The ASSERT stops the test before l[0] is read from an empty list.
        if (*c.ligne) {
            ASSERT_EQ(l.size(), 1) << l.join('\n').toStdString();
            EXPECT_TRUE(l[0].startsWith(QStringLiteral("MorceauDupliqueNewId: ")));
            EXPECT_TRUE(l[0].endsWith(QString::fromLatin1(c.ligne))) << l[0].toStdString();
        } else {
            EXPECT_TRUE(l.isEmpty()) << l.join('\n').toStdString();
        }
        // Reads as an implication: where the line ends in MorceauIdExistantDeja039, the call must
        // have emptied AncienCode. For the other rows the right-hand side is true and nothing is
        // demanded.
        EXPECT_TRUE(run_.AncienCode.isEmpty() || QByteArray(c.ligne) != " |MorceauIdExistantDeja039");
    }
}

TEST_F(TitleImportTest, ANewCodeTakesTheModelsKindAndIsReservedUntilItsTitleIsWritten) {
    const QString musique = LaunchDownloadNouveauCodeMorceau(0, 1, QStringLiteral("000"));
    EXPECT_EQ(musique.size(), 8);
    EXPECT_TRUE(musique >= QStringLiteral("00000001") && musique <= QStringLiteral("00099999")) << musique.toStdString();
    EXPECT_NE(musique, QStringLiteral("00001234"));
    const QString autre = LaunchDownloadNouveauCodeMorceau(0, 1, QStringLiteral("PUB"));
    EXPECT_TRUE(autre.startsWith(QStringLiteral("000")) && autre.size() == 8) << autre.toStdString();
    EXPECT_EQ(LaunchDownloadNouveauCodeMorceau(0, 1, QStringLiteral("jin")).left(3), QStringLiteral("JIN"));

    run_.NouveauCode = QStringLiteral("JIN00013");
    LaunchDownloadReserverCode(run_);
    QByteArray e(TailleTamponBTR(22), ' ');
    // A reservation is a placeholder song record on the three stations, titled Dozeror_DL. Its
    // three date fields and the time at 459 come from the fixed clock.
    for (qint32 station = 1; station <= 3; ++station) {
        QString cle = QStringLiteral("JIN00013");
        ASSERT_EQ(BTRieve(0, 5, cle, 0, 22, station, QStringLiteral("T"), e), 0);
        EXPECT_EQ(Texte(e, 23, 40).trimmed(), QStringLiteral("Dozeror_DL"));
        EXPECT_EQ(Texte(e, 564, 8) + Texte(e, 445, 8) + Texte(e, 891, 8) + Texte(e, 459, 6),
                  QStringLiteral("202503252025032520250325141005"));
    }
    // A station where the title was renamed meanwhile keeps its record.
    QString cle = QStringLiteral("JIN00013");
    // Operation 3 updates the record that the last read made current, so this read must come
    // first. The new title fills the same ten bytes as Dozeror_DL, which keeps the later fields at
    // their offsets.
    ASSERT_EQ(BTRieve(0, 5, cle, 0, 22, 2, QStringLiteral("T"), e), 0);
    e.replace(23, 10, "Nouveau   ");
    ASSERT_EQ(BTRieve(0, 3, cle, 0, 22, 2, QStringLiteral("T"), e), 0);
    LaunchDownloadLibererCode(run_);
    EXPECT_TRUE(run_.NouveauCode.isEmpty());
    for (qint32 station = 1; station <= 3; ++station) {
        cle = QStringLiteral("JIN00013");
        // Status 4 means key not found. Stations 1 and 3 lose the placeholder; station 2 keeps its
        // record because its title is no longer Dozeror_DL.
        EXPECT_EQ(BTRieve(0, 5, cle, 0, 22, station, QStringLiteral("T"), e), station == 2 ? 0 : 4) << station;
    }
}

// At start-up the reservations a cut import left are freed: this computer's
// own (no run of it is alive yet) and anyone's older than a day; a fresh one
// of another computer may belong to a run going on there and stays.
TEST_F(TitleImportTest, TheStartFreesTheReservationsOfImportsThatDidNotEnd) {
    run_.NouveauCode = QStringLiteral("JIN00013");
    LaunchDownloadReserverCode(run_);  // this computer's, cut by a kill
    QByteArray e(TailleTamponBTR(22), ' ');
    QString cle = QStringLiteral("JIN00013");
    ASSERT_EQ(BTRieve(0, 5, cle, 0, 22, 1, QStringLiteral("T"), e), 0);
    EXPECT_EQ(Texte(e, 289, 40).trimmed(), ComputerName().trimmed());
    // Writes a reservation on the three stations, with the computer's name at 289 and the date and
    // time at 445 and 459. A failed ASSERT in here leaves the lambda, not the test.
    auto reservation = [&](const char* code, const char* poste, const char* jour) {
        for (qint32 station = 1; station <= 3; ++station) {
            QByteArray r = Image(TailleTamponBTR(22), {{0, QString::fromLatin1(code)}, {23, "Dozeror_DL"}, {289, poste},
                                                      {445, jour}, {459, "101010"}});
            QString k;
            ASSERT_EQ(BTRieve(0, 2, k, 0, 22, station, QStringLiteral("T"), r), 0);
        }
    };
    reservation("JIN00014", "AUTREPOSTE", "20250325");  // fresh, elsewhere
    reservation("JIN00015", "AUTREPOSTE", "20250320");  // five days old
    const qsizetype avant = LignesRecentes().size();
    // The result counts codes, not records: JIN00013 and JIN00015 each go from three stations, yet
    // the answer is 2. The repeated call at the end finds only the fresh JIN00014 and returns 0.
    EXPECT_EQ(LaunchDownloadLibererReservationsOrphelines(0), 2);
    for (qint32 station = 1; station <= 3; ++station) {
        // JIN00012, a real title of station 1, is never touched.
        for (const auto& [code, reste] : {std::pair{"JIN00013", false}, {"JIN00014", true}, {"JIN00015", false},
                                          {"JIN00012", station == 1}}) {
            cle = QString::fromLatin1(code);
            EXPECT_EQ(BTRieve(0, 5, cle, 0, 22, station, QStringLiteral("T"), e) == 0, reste) << code << " " << station;
        }
    }
    const QStringList l = LignesRecentes().mid(avant);
    EXPECT_EQ(l.filter(QStringLiteral("DL: Reserved code JIN00013 freed: the import that reserved it did not end")).size(), 1)
        << l.join('\n').toStdString();
    EXPECT_EQ(l.filter(QStringLiteral("DL: Reserved code JIN00015 freed")).size(), 1);
    EXPECT_EQ(LaunchDownloadLibererReservationsOrphelines(0), 0);
}

TEST_F(TitleImportTest, DurationsComeFromTheSizeAndTheTasksFadeInAndStartNext) {
    struct Cas {
        qint64 octets;
        qint32 fadeIn, startNext;
        qint16 position;
        qint32 mesuree, nette, distance;
    };
    // The measured time is the size at 32 bytes per millisecond: 6400000 gives 200000. With
    // position 0, StartNext counts back from the end: 200000 - 500 - 3000 = 196500 net, distance
    // 3000. With position 1 it counts from the start: 150000 - 500 = 149500 net, and 200000 -
    // 150000 = 50000 left to the end. In the last row the next title starts past the end, so the
    // distance is negative.
    const Cas cas[] = {
        {320000, 0, 0, 0, 10000, 10000, 0},
        {16, 0, 0, 0, 0, 0, 0},  // 0.5 ms: halves go to even
        {48, 0, 0, 0, 2, 2, 0},
        {6400000, 500, 3000, 0, 200000, 196500, 3000},
        {6400000, 500, 150000, 1, 200000, 149500, 50000},
        {5760000, 500, 150000, 1, 180000, 149500, 30000},
        {3200, 500, 0, 0, 100, 0, 0},  // never below 0
        {3200000, 0, 150000, 1, 100000, 150000, -50000},
    };
    StockOptions.General.SoundCard = 0;
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.octets);
        QFile f(path(QStringLiteral("son.mp2")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(c.octets));
        f.close();
        run_.Settings.FadeIn = c.fadeIn;
        run_.Settings.StartNext = c.startNext;
        run_.Settings.PositionStartNext = c.position;
        const qsizetype m = Marque();
        const PreparationSon p = LaunchDownloadPreparerSon(run_, QStringLiteral("A:\\son.mp2"), QStringLiteral("son.mp2"));
        EXPECT_EQ(p.DureeMesuree, c.mesuree);
        EXPECT_EQ(p.DureeNette, c.nette);
        EXPECT_EQ(p.StartNextFichier, c.distance);
        EXPECT_EQ(LignesDepuis(m).filter(QStringLiteral("SoundDuration (via File Size): %1 ms").arg(c.mesuree)).size(), 1);
    }
    // A local copy that failed is not measured.
    run_.Settings.Nature = 2;
    run_.Settings.StartNext = run_.Settings.FadeIn = 0;
    // The file of the last row is still on disk, so the zeros below don't come from a missing or
    // empty file.
    run_.ErrDL = true;
    const qsizetype m = Marque();
    const PreparationSon p = LaunchDownloadPreparerSon(run_, QStringLiteral("A:\\son.mp2"), QStringLiteral("son.mp2"));
    EXPECT_EQ(p.DureeMesuree, 0);
    EXPECT_EQ(p.DureeNette, 0);
    EXPECT_TRUE(LignesDepuis(m).filter(QStringLiteral("SoundDuration")).isEmpty());
}

}  // namespace
}  // namespace dz::test
