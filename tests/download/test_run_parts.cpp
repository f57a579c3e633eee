// The pieces of a download run: the task's settings from its row, the
// decision against the history, the temporary file's name and what a get
// killed under it leaves.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>

#include "core/state.h"
#include "database/db_fixture.h"
#include "download/download_run.h"
#include "download/file_selection.h"
#include "options/options_store.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/hidden_temporary.h"
#include "system/clock.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"
#include "support/time_zone.h"

namespace dz::test {
namespace {

// Prepares a run for task 000012 on slot 1, with helpers that write a history record or a title
// and then ask for the decision. The tests share run_ within their body, so flags set by one
// decision stay until they are cleared.
class RunPartsTest : public DatabaseTest {
  protected:
    void SetUp() override {
        // The base class prepares the database, so it comes before the files are created and
        // opened.
        DatabaseTest::SetUp();
        CreerEtOuvrir(22);
        CreerEtOuvrir(39);
        run_.NoDL = QStringLiteral("000012");
        run_.Slot = 1;
    }
    // Writes what a finished transfer would leave for this task. The one date serves as both the
    // moment of the transfer and that of the file, and an empty code stands for a record without a
    // title.
    void Historique(const char* nom, const char* code, qint32 taille, const QDateTime& date) {
        TaskHistoryRecord h;
        h.TypeTache = QStringLiteral("DL");
        h.No = run_.NoDL;
        h.Fichier = QString::fromLatin1(nom);
        h.SetMomentTransfert(date);
        h.SetMomentFichier(date);
        h.Taille = taille;
        h.Mode = QStringLiteral("O");
        h.Message = QStringLiteral("Ok");
        h.CodeMorceau = QString::fromLatin1(code);
        ASSERT_EQ(EcrireHistorique(0, h, QStringLiteral("T")), 0);
    }
    void Titre(const char* code) {
        // Only the code at offset 0 matters here; the rest of the record is what Image fills in.
        QByteArray enr = Image(TailleTamponBTR(22), {{0, QString::fromLatin1(code)}});
        QString cle;
        // Operation 2 is the Btrieve insert, and status 0 means that it succeeded.
        ASSERT_EQ(BTRieve(0, 2, cle, 0, 22, 1, QStringLiteral("T"), enr), 0);
    }
    // Runs one decision and gives back two things: the verdict through resultat, and the log lines
    // it wrote as the return value.
    QStringList Decider(const char* nom, qint64 taille, const QDateTime& date, bool& resultat) {
        const qsizetype m = Marque();
        FichierDL f;
        // The listed name and the history name are set alike, so the lookup in the history uses
        // the name the test gives.
        f.NomListe = f.NomHistorique = QString::fromLatin1(nom);
        f.Taille = taille;
        f.Date = date;
        resultat = DecisionTelechargement(run_, f);
        return LignesDepuis(m);
    }
    DownloadRun run_;
    const QDateTime date_{QDate(2025, 3, 24), QTime(8, 0, 5)};
};

TEST_F(RunPartsTest, TheHistoryDecidesWhetherAFileIsFetched) {
    Titre("00001234");
    Historique("meme.mp3", "00001234", 500000, date_);
    Historique("vide.mp3", "", 500000, date_);
    Historique("parti.mp3", "00009999", 500000, date_);
    struct Cas {
        const char* nom;
        qint64 taille;
        qint64 decalage;  // seconds from the history's date
        bool controle, batch, attendu;
        QStringList lignes;
    };
    const QString d = QStringLiteral("24/03/2025 08:00:05");
    // The rows go from unknown file to known title. With size and date both equal the file is
    // refused; one second of difference, 08:00:05 against 08:00:06, is enough to fetch it. The
    // controle and batch switches each turn the comparison into a fetch.
    const Cas cas[] = {
        {"neuf.mp3", 500000, 0, false, false, true, {"DL: 000012: File not found in database |File: neuf.mp3 |Download: True"}},
        {"vide.mp3", 500000, 0, false, false, true,
         {"DL: 000012: SongId:         : Not found in database |File: vide.mp3 |Download: True"}},
        {"meme.mp3", 500000, 0, false, false, false,
         {"DL: 000012: Base File Size: 500000 = FTP File Size: 500000 |Download: False",
          "DL: 000012: Base File Date: " + d + " = FTP File Date: " + d + " |Download: False", "DL: 000012: ErrDL set to True"}},
        {"meme.mp3", 500000, 1, false, false, true,
         {"DL: 000012: Base File Size: 500000 = FTP File Size: 500000 |Download: False",
          "DL: 000012: Base File Date: " + d + " <> FTP File Date: 24/03/2025 08:00:06 |Download: True"}},
        {"meme.mp3", 500000, 0, true, true, true,
         {"DL: 000012: Base File Size: 500000 = FTP File Size: 500000", "DL: 000012: No Check Size File |Download: True",
          "DL: 000012: Base File Date: " + d + " = FTP File Date: " + d, "DL: 000012: No Check Date File |Download: True"}},
        {"meme.mp3", 500000, 0, false, true, true,
         {"DL: 000012: Base File Size: 500000 = FTP File Size: 500000",
          "DL: 000012: No Check Size File : PbBInModeBatchImmediat = True |Download: True",
          "DL: 000012: Base File Date: " + d + " = FTP File Date: " + d,
          "DL: 000012: No Check Date File : PbBInModeBatchImmediat = True |Download: True"}},
        {"neuf.mp3", 9999, 0, false, false, false,
         {"DL: 000012: File not found in database |File: neuf.mp3 |Download: True",
          "DL: 000012: ErrDL set to True because File size found < 10000 (Size found: 9999)"}},
        {"neuf.mp3", 0, 0, false, false, true, {"DL: 000012: File not found in database |File: neuf.mp3 |Download: True"}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // ErrDL is not cleared by the decision, as far as a row can rely on it, so a refusal in
        // one row must not colour the next.
        run_.ErrDL = false;
        // These two settings are globals. The last rows have both switches off, so the checks
        // after the loop run with the plain comparison again.
        StockOptions.General.Questions[2] = c.controle ? 1 : 0;
        PbBInModeBatchImmediat = c.batch;
        bool r = false;
        EXPECT_EQ(Decider(c.nom, c.taille, date_.addSecs(c.decalage), r), c.lignes);
        EXPECT_EQ(r, c.attendu);
        // ErrDL goes with the verdict in every row: set on a refusal, clear on a fetch. The size
        // of 9999 is refused although the history line said True, while a size of 0 passes.
        EXPECT_EQ(run_.ErrDL, !c.attendu);
    }
    // The last two rows find no record to compare with and leave these flags as the meme.mp3 rows
    // set them.
    EXPECT_TRUE(run_.SameFileSize);
    EXPECT_TRUE(run_.SameFileDate);

    // A title gone from the base: the history loses its code, kept for the
    // duplicate mode.
    bool r = false;
    // The size and date equal the record's, which would mean a refusal, but title 00009999 was
    // never inserted, so the file is fetched again.
    EXPECT_EQ(Decider("parti.mp3", 500000, date_, r),
              QStringList{"DL: 000012: SongId: 00009999: Not found in database |File: parti.mp3 |Download: True"});
    EXPECT_TRUE(r);
    EXPECT_EQ(run_.AncienCode, QStringLiteral("00009999"));
    // The record is read back from the file, to show that the code was blanked in the stored
    // history and not just in memory.
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, QStringLiteral("DL"), run_.NoDL, QStringLiteral("parti.mp3"), h, QStringLiteral("T")), 0);
    EXPECT_TRUE(h.CodeMorceau.trimmed().isEmpty());
}

// A server that lists UTC figures shows 02:30 on 29 March, a time the
// spring change skips here. The listed time stands for one moment, the same
// on every run: the file is fetched once, then known as unchanged.
TEST_F(RunPartsTest, AListingTimeInTheSpringGapIsTheSameMomentOnEveryRun) {
    // The gap exists only in a zone with this clock change, so the zone is set for the length of
    // the test.
    ZoneHoraire paris("Europe/Paris");
    // Without this title the later runs would fetch the file for want of its SongId, and the dates
    // would not be compared.
    Titre("00001234");
    const QString liste = QStringLiteral("2026-03-29 02:30:00");
    const QDateTime date = DateListe(liste);
    ASSERT_TRUE(date.isValid());
    // Clocks in Paris go from 02:00 to 03:00 that night. The listed 02:30 is taken as 03:00 local
    // time, two hours ahead of UTC, hence 01:00 UTC.
    EXPECT_EQ(date.toUTC(), QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC)) << "the end of the gap";
    bool r = false;
    Decider("gap.mp3", 500000, date, r);
    EXPECT_TRUE(r) << "fetched the first time";
    // What the run records of it, as it records it.
    Historique("gap.mp3", "00001234", 500000, date);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        run_.ErrDL = false;
        // Cleared before each run, so that the true values checked below come from this decision
        // and not from the one before.
        run_.SameFileDate = run_.SameFileSize = false;
        // The listing text is converted anew each time. Reusing the earlier date would not show
        // that the conversion gives the same moment again.
        const QStringList l = Decider("gap.mp3", 500000, DateListe(liste), r);
        EXPECT_FALSE(r) << l.join('\n').toStdString();
        EXPECT_TRUE(run_.SameFileSize);
        EXPECT_TRUE(run_.SameFileDate);
        EXPECT_EQ(l.filter(QStringLiteral("= FTP File Date: 29/03/2026 03:00:00 |Download: False")).size(), 1)
            << l.join('\n').toStdString();
    }
}

TEST_F(RunPartsTest, SettingsComeFromTheRowAndFetchedFilesLandInTheirFolder) {
    FpSpread& g = fpSpreadDL();
    InitGeneralTableurDL(1, true, false);
    g.SetMaxRows(1);
    // Pairs of column and text for row 1. The values are chosen to be awkward: blanks in column 3,
    // letters after the port's digits, and a decimal written the way the system's locale does,
    // comma or point.
    const std::pair<int, QString> cellules[] = {
        {1, "000012"}, {3, "  "}, {24, "2025-03-01"}, {25, "2"}, {27, "1"}, {30, "2121abc"}, {34, "3"}, {35, "60"},
        {38, "1"}, {39, "0"}, {43, "1"}, {45, "1"}, {53, "3"}, {58, "A:\\Arrivee"}, {62, QLocale::system().toString(2.5)},
        {65, "1"}, {84, "ABC"}, {86, "7"}};
    for (const auto& [c, t] : cellules) g.SetText(c, 1, t);
    const DownloadRunSettings s = DownloadRunSettings::Lire(g, 1, QStringLiteral("000012"));
    EXPECT_EQ(s.Libelle, QStringLiteral("DL: 000012"));
    // A cell with a date alone stands for the start of that day, 00:00.
    EXPECT_EQ(s.DateMinimale, QDateTime(QDate(2025, 3, 1), QTime(0, 0)));
    EXPECT_EQ(s.SourceDate, 2);
    // Reading "2121abc" keeps the leading digits, 2121, and drops the rest.
    EXPECT_EQ(s.Port, 2121);
    EXPECT_EQ(s.Essais, 3);
    EXPECT_TRUE(s.Convertir);
    EXPECT_FALSE(s.S48);
    // Columns 43 and 45 are filled and 44 is not, which gives the first and third parts but not
    // the second.
    EXPECT_TRUE(s.PartsWanted[0]);
    EXPECT_FALSE(s.PartsWanted[1]);
    EXPECT_TRUE(s.PartsWanted[2]);
    EXPECT_EQ(s.Mode, 3);
    EXPECT_FLOAT_EQ(s.ValeurNormalisation, 2.5f);
    EXPECT_EQ(s.PvIDLRegle[0], 1);
    // The three letters are filled up with blanks to eight characters, the width of a title code.
    EXPECT_EQ(s.SupprimerSonId, QStringLiteral("ABC     "));
    EXPECT_EQ(s.PositionStartNext, 7);

    run_.Settings = s;
    // A fixed moment makes the stamp of the mode 1 name predictable: 20240115_143005.
    const QDateTime maintenant(QDate(2024, 1, 15), QTime(14, 30, 5));
    struct Cas {
        qint16 mode, nature;
        const char* nom;
        const char* debut;
        const char* fin;
    };
    // Mode 1 puts a stamped name in the slot's folder. Mode 3 drops the stamp and uses the arrival
    // folder for nature 1, the slot's folder for nature 2. In the hostile names slashes,
    // backslashes and the carriage return become underscores, so the result stays one name in its
    // folder: "a/b\r.mp3" begins with "a_b_" and then the separator.
    const Cas cas[] = {
        {1, 1, "song.mp2", "A:\\Local\\SX3_Dozeror\\Download\\01\\20240115_143005_song_", ".mp2"},
        {3, 1, "song.mp2", "A:\\Arrivee\\song_", ".mp2"},
        {3, 2, "song.mp2", "A:\\Local\\SX3_Dozeror\\Download\\01\\song_", ".mp2"},
        {3, 1, "..\\..\\x.mp3", "A:\\Arrivee\\.._.._x_", ".mp3"},
        {3, 1, "a/b\r.mp3", "A:\\Arrivee\\a_b__", ".mp3"},
        {3, 1, "..", "A:\\Arrivee\\_._", "."},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        run_.Settings.Mode = c.mode;
        run_.Settings.Nature = c.nature;
        const QString t = FichierTemporaire(run_, QString::fromLatin1(c.nom), maintenant);
        EXPECT_TRUE(t.startsWith(QString::fromLatin1(c.debut))) << t.toStdString();
        EXPECT_TRUE(t.endsWith(QString::fromLatin1(c.fin))) << t.toStdString();
        // The start and end are known and exactly four characters stand between them, as in
        // song_1234.mp2. A longer or shorter middle part would pass the two checks above but not
        // this one.
        EXPECT_EQ(t.size(), QString::fromLatin1(c.debut).size() + 4 + QString::fromLatin1(c.fin).size());
    }
}

// A mode-3 get's temporary is known by the name it was fetched for, hidden
// (cut when long, the cut falling anywhere) or as earlier versions left it;
// never the fetched file itself, another name's, nor a neighbour's.
TEST_F(RunPartsTest, AGetsLeftOverIsKnownByTheNameItWasFetchedFor) {
    run_.Settings.Mode = 3;
    run_.Settings.Nature = 1;
    run_.Settings.DossierDownload = QStringLiteral("A:\\Arrivee");
    QDir().mkpath(path(QStringLiteral("arrivee")));
    // a1 is the beginning of a10, so a loose comparison would mix them up. With "_1234", the
    // ending and ".dzpart", the names in L, C and E reach 76, 53 and 49 characters, so that
    // shortening would cut them at different places.
    const QStringList noms{QStringLiteral("a1.mp3"), QStringLiteral("a10.mp3"), QStringLiteral("sans"), QStringLiteral(".cache.mp3"),
                           QStringLiteral("..\\..\\x.mp3"), QString(60, QLatin1Char('L')) + QStringLiteral(".mp3"),
                           QString(37, QLatin1Char('C')) + QStringLiteral(".mp3"),
                           QString(33, QLatin1Char('E')) + QStringLiteral(".wav")};
    for (const QString& nom : noms) {
        SCOPED_TRACE(nom.toStdString());
        const QString local = FichierTemporaire(run_, nom, QDateTime::currentDateTime());
        // Keeps what follows the last backslash, the bare file name without its DOS folder.
        const QString fichier = local.mid(local.lastIndexOf(QLatin1Char('\\')) + 1);
        QByteArray chemin;
        // The Descriptor lasts only for this statement. What the test needs is chemin, which
        // receives the path of the hidden file that was made.
        platform::Descriptor(platform::CreateHiddenTemporary(
            path(QStringLiteral("arrivee/")) + fichier + QStringLiteral(".dzpart"), chemin));
        const QString cache = QFile::decodeName(chemin).mid(path(QStringLiteral("arrivee/")).size());
        QStringList autres = noms;
        // What remains are all the names but this one. They must not claim this leftover, or one
        // get could remove the file of another.
        autres.removeAll(nom);
        const auto siens = NomsDeFichiersTemporaires({nom});
        EXPECT_TRUE(ResteDeGet(cache, siens)) << cache.toStdString();
        EXPECT_TRUE(ResteDeGet(fichier + QStringLiteral(".dzpart"), siens)) << fichier.toStdString();
        EXPECT_TRUE(ResteDeGet(cache, NomsDeFichiersTemporaires(noms)));
        // Without ".dzpart" this is the fetched file itself, and taking it for a leftover would
        // lose a finished download.
        EXPECT_FALSE(ResteDeGet(fichier, siens));
        EXPECT_FALSE(ResteDeGet(cache, NomsDeFichiersTemporaires(autres))) << cache.toStdString();
        EXPECT_FALSE(ResteDeGet(fichier + QStringLiteral(".dzpart"), NomsDeFichiersTemporaires(autres)));
    }
    const auto a1 = NomsDeFichiersTemporaires({QStringLiteral("a1.mp3")});
    // Each name misses by one detail: three digits, a letter among the digits, another ending,
    // another marker, a hidden name with no random part, text in front, and a random part of five
    // characters instead of six.
    for (const char* pas : {"a1_123.mp3.dzpart", "a1_12a4.mp3.dzpart", "a1_1234.mp2.dzpart", ".a1_1234.mp3.dztmp-ABC123",
                            ".a1_1234.mp3.dzpart", "b.a1_1234.mp3.dzpart", ".a1_1234.mp3.dzpart.ABC12"})
        EXPECT_FALSE(ResteDeGet(QString::fromLatin1(pas), a1)) << pas;
    // The number may have four digits or more, 1234 as well as 10001. The hidden form needs its
    // leading dot and six characters after the marker.
    for (const char* oui : {"a1_1234.mp3.dzpart", "a1_10001.mp3.dzpart", ".a1_0042.mp3.dzpart.Zz09aB"})
        EXPECT_TRUE(ResteDeGet(QString::fromLatin1(oui), a1)) << oui;
}

}  // namespace
}  // namespace dz::test
