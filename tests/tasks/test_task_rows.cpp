// A stored task shown in its table row: texts by column, colours by state and
// dates, calendar cells by frequency, and the same-time marks.
#include <QLocale>
#include <set>

#include "core/log.h"
#include "database/record_buffers.h"
#include "support/fixture.h"
#include "system/clock.h"
#include "tasks/tableur.h"
#include "tasks/task_rows.h"

namespace dz::test {
namespace {

const QColor kBleu(225, 240, 255);
const QColor kBlanc(255, 255, 255);

// Shows stored tasks in the download and upload tables, then reads the cells back. A test adjusts
// a base task, and a Montrer helper turns it into an image, puts that in the shared buffer
// EnrVUVE038 and calls the display routine, which works from the buffer. The clock is held at 15
// June 2024, 14:30, as colours, next runs and same-time marks depend on the date.
class TaskRowsTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        SetClockForTests([this] { return now_; });
        InitGeneralTableur(true, true);
    }
    // A task that is active, permanent and daily (frequency 5) at 07:05. Year, month, week and day
    // are filled although a daily task does not use them, so tests can see which calendar cells
    // the display empties.
    static TaskRecord Tache(const QString& type, const QString& no) {
        TaskRecord t;
        t.TypeTache = type;
        t.No = no;
        t.Libelle = QStringLiteral("  Journal  ");
        t.Actif = -1;
        t.Permanent = -1;
        t.DateDebut = QStringLiteral("20240101");
        t.DateFin = QStringLiteral("20241231");
        t.Frequence = 5;
        t.Annee = 2024;
        t.Mois = 3;
        t.Semaine = 1;
        t.Jour = 4;
        t.Heure = 7;
        t.Minute = 5;
        t.Priorite = 1;
        t.Nature = QStringLiteral("1");
        t.Serveur = QStringLiteral("ftp.test");
        t.NoPort = 21;
        // Longer than the 30 characters of the first piece, so the cell shows whether both pieces
        // were joined.
        t.SetUserComplet(QStringLiteral("u").repeated(35));
        t.SetPWComplet(QStringLiteral("motdepasse"));
        t.StartNextPosition = QStringLiteral("0");
        return t;
    }
    // Shows the task through the shared buffer, in a row of its own.
    int MontrerDL(const TaskRecord& t, int ligne = 0, bool passes = true) {
        FpSpread& g = fpSpreadDL();
        // Row 0 means a new row at the end. Any other number shows the task over an existing row,
        // whose untouched cells keep their content, which several tests rely on.
        if (ligne == 0) {
            g.SetMaxRows(g.MaxRows() + 1);
            ligne = g.MaxRows();
        }
        // The buffer is shared by both tables, so it must be filled just before each display call.
        EnrVUVE038 = t.ToImage();
        AfficherDataDansGrilleDL(0, 1, ligne, passes);
        return ligne;
    }
    int MontrerUL(const TaskRecord& t) {
        FpSpread& g = fpSpreadUL();
        g.SetMaxRows(g.MaxRows() + 1);
        EnrVUVE038 = t.ToImage();
        AfficherDataDansGrilleUL(0, 1, g.MaxRows());
        return g.MaxRows();
    }
    static QColor Fond(FpSpread& g, int col, int row) {
        // Colours are read from the current cell, so both helpers move the table's column and row
        // and leave them there.
        g.SetCol(col);
        g.SetRow(row);
        return g.BackColor();
    }
    static QColor Texte(FpSpread& g, int col, int row) {
        g.SetCol(col);
        g.SetRow(row);
        return g.ForeColor();
    }
    QDateTime now_{QDate(2024, 6, 15), QTime(14, 30)};
};

TEST_F(TaskRowsTest, ColumnsOfADownloadTask) {
    TaskRecord t = Tache(QStringLiteral("DL"), QStringLiteral("000012"));
    t.ValeurNormalisation = -1.5f;
    t.ModeMorceau = {255, 0};
    t.Regles[2] = 7;
    const int r = MontrerDL(t);
    FpSpread& g = fpSpreadDL();
    // The label loses its outer blanks, true shows as 1, and rule i is in column 65 + i, so rule 2
    // is in column 67. For a daily task the names in 11, 13 and 15 are empty while the codes in 12
    // and 14 remain. The blanks in 22 and 54 are part of the expected text.
    const struct {
        int col;
        const char* texte;
    } attendus[] = {
        {1, "000012"},
        {3, "Journal"},
        {4, "1"},
        {5, "1"},
        {6, "2024-01-01"},
        {7, "2024-12-31"},
        {9, "5"},
        {10, "Jour"},
        {11, ""},
        {12, "3"},
        {13, ""},
        {14, "1"},
        {15, ""},
        {16, ""},
        {17, "07:05"},
        {18, "1"},
        {19, "Haute"},
        {22, "     "},
        {27, "1"},
        {28, "FTP"},
        {29, "ftp.test"},
        {30, "21"},
        {31, "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"},
        {32, "motdepasse"},
        {53, "1"},
        {54, "        "},
        {67, "7"},
        {65, "0"},
        {86, "0"},
    };
    for (const auto& a : attendus)
        EXPECT_EQ(g.GetText(a.col, r), QString::fromUtf8(a.texte)) << "column " << a.col;
    // Kept out of the table above because the decimal sign follows the system's locale: -1.5 on
    // one machine, -1,5 on another.
    EXPECT_EQ(g.GetText(62, r), QLocale::system().toString(-1.5));
    // The next run is computed into the row: daily at 07:05, after 14:30.
    EXPECT_EQ(g.GetText(20, r), QStringLiteral("1"));
    EXPECT_EQ(g.GetText(21, r), QStringLiteral("2024-06-16 07:05:00"));
}

TEST_F(TaskRowsTest, RowColoursFollowTheStateAndTheDates) {
    // Red means inactive, and only -1 counts as active. Yellow means ended: 14 June is over on the
    // 15th, while an end on the 15th is still good. A permanent task ignores its dates, and a
    // blank end without the permanent flag counts as ended.
    const struct {
        const char* what;
        qint16 actif, permanent;
        const char* fin;
        QColor fond1, texte1;
    } cas[] = {
        {"inactive", 0, -1, "20991231", QColor(255, 0, 0), QColor(255, 255, 255)},
        {"stored 1 is not true", 1, -1, "20991231", QColor(255, 0, 0), QColor(255, 255, 255)},
        {"ended yesterday", -1, 0, "20240614", QColor(255, 255, 0), QColor(0, 0, 0)},
        {"ends today", -1, 0, "20240615", kBleu, QColor(0, 0, 0)},
        {"permanent, dates long past", -1, -1, "20000101", kBleu, QColor(0, 0, 0)},
        {"blank end", -1, 0, "        ", QColor(255, 255, 0), QColor(0, 0, 0)},
    };
    for (const auto& c : cas) {
        // Emptying the table puts each case in row 1, an odd row, so the normal background
        // expected is the blue one.
        fpSpreadDL().SetMaxRows(0);
        TaskRecord t = Tache(QStringLiteral("DL"), QStringLiteral("000001"));
        t.Actif = c.actif;
        t.Permanent = c.permanent;
        t.DateFin = QString::fromLatin1(c.fin);
        const int r = MontrerDL(t);
        EXPECT_EQ(Fond(fpSpreadDL(), 3, r), c.fond1) << c.what;
        EXPECT_EQ(Texte(fpSpreadDL(), 3, r), c.texte1) << c.what;
    }
    // Active and valid: the style's pale blue on odd rows, white on even ones.
    const int r2 = MontrerDL(Tache(QStringLiteral("DL"), QStringLiteral("000002")));
    // The last case left one row, so this task lands in row 2 and shows the colour of even rows.
    EXPECT_EQ(r2, 2);
    EXPECT_EQ(Fond(fpSpreadDL(), 3, r2), kBlanc);
}

TEST_F(TaskRowsTest, CalendarCellsByFrequency) {
    // The set names which of columns 11, 13, 15 and 16 must end up empty. A yearly task (2)
    // empties 11 and 15 but keeps its month; an hourly one (6) empties all four and shows xx for
    // the hour. Frequencies 0 and 10 have no label and empty nothing.
    const struct {
        qint16 frequence;
        std::set<int> vides;
        const char* heure;
        const char* libelle;
    } cas[] = {
        {1, {15}, "07:05", "Evénement"},
        {2, {11, 15}, "07:05", "Année"},
        {3, {11, 13, 15}, "07:05", "Mois"},
        {4, {11, 13, 16}, "07:05", "Semaine"},
        {5, {11, 13, 15, 16}, "07:05", "Jour"},
        {6, {11, 13, 15, 16}, "xx:05", "Heure"},
        {8, {11, 13, 15}, "07:05", "Jour de we et férié"},
        {0, {}, "07:05", "old"},
        {10, {}, "07:05", "old"},
    };
    for (const auto& c : cas) {
        FpSpread& g = fpSpreadDL();
        g.SetMaxRows(1);
        // Starting from a known text separates a cell the display emptied from one it never
        // touched.
        for (int col = 10; col <= 17; ++col) g.SetText(col, 1, QStringLiteral("old"));
        TaskRecord t = Tache(QStringLiteral("DL"), QStringLiteral("000001"));
        t.Frequence = c.frequence;
        MontrerDL(t, 1);
        for (int col : {11, 13, 15, 16})
            EXPECT_EQ(g.GetText(col, 1).isEmpty(), c.vides.count(col) == 1)
                << "frequency " << c.frequence << " column " << col;
        EXPECT_EQ(g.GetText(17, 1), QString::fromLatin1(c.heure)) << c.frequence;
        EXPECT_EQ(g.GetText(10, 1), QString::fromUtf8(c.libelle)) << c.frequence;
        EXPECT_EQ(g.GetText(12, 1), QStringLiteral("3")) << "codes always stay";
    }
}

TEST_F(TaskRowsTest, CodesOutsideTheirListsAndTheLocalNatureLeaveOrBlankTheirCells) {
    FpSpread& g = fpSpreadDL();
    g.SetMaxRows(1);
    // Seeded so that the checks can tell a cell left alone from one that was blanked or rewritten.
    for (int col : {13, 19, 26, 28, 53}) g.SetText(col, 1, QStringLiteral("before"));
    g.SetText(2, 1, QStringLiteral("1"));  // the batch tick is not the record's
    TaskRecord t = Tache(QStringLiteral("DL"), QStringLiteral("000001"));
    t.Frequence = 2;
    // A yearly task would show its month's name, but 13 has none, so the cell keeps its former
    // text instead of being emptied.
    t.Mois = 13;
    t.Priorite = 3;
    t.Analyse = 0;
    t.Nature = QStringLiteral("2");
    t.ModeMorceau = {2, 0};
    // Set on purpose: the task is local, so its connection cells must be blank or 0 whatever the
    // record holds.
    t.ConnexionActive = t.SecureSSL = t.SecureSSH = -1;
    t.Retry = 3;
    MontrerDL(t, 1);
    for (int col : {13, 19, 26, 53}) EXPECT_EQ(g.GetText(col, 1), QStringLiteral("before")) << col;
    EXPECT_EQ(g.GetText(2, 1), QStringLiteral("1"));
    EXPECT_EQ(g.GetText(28, 1), QStringLiteral("Local"));
    for (int col : {29, 30, 31, 32, 34, 35}) EXPECT_TRUE(g.GetText(col, 1).isEmpty()) << col;
    for (int col : {33, 36, 37}) EXPECT_EQ(g.GetText(col, 1), QStringLiteral("0")) << col;
}

TEST_F(TaskRowsTest, RulesReadAsTwoBlanksShowZeroAndTheBufferIsMended) {
    TaskRecord t = Tache(QStringLiteral("DL"), QStringLiteral("000001"));
    // A rule that is not blank must come through the mending unchanged; it shows in column 69,
    // which is 65 + 4.
    t.Regles[4] = 9;
    QByteArray img = t.ToImage();
    // Rule 1 lies at 482 + 2, so bytes 484 and 485 become blanks, which would read as 8224 if
    // taken as a number.
    img.replace(482 + 2 * 1, 2, "  ");
    fpSpreadDL().SetMaxRows(1);
    EnrVUVE038 = img;
    AfficherDataDansGrilleDL(0, 1, 1);
    EXPECT_EQ(fpSpreadDL().GetText(66, 1), QStringLiteral("0"));
    EXPECT_EQ(fpSpreadDL().GetText(69, 1), QStringLiteral("9"));
    // The mending is done in the shared buffer as well, so code that uses the record after the
    // display finds a real zero.
    EXPECT_EQ(EnrVUVE038.mid(484, 2), QByteArray("\0\0", 2));
}

TEST_F(TaskRowsTest, SameTimeMarksAndTheirLimits) {
    FpSpread& g = fpSpreadDL();
    const QColor magenta(255, 0, 255);
    TaskRecord a = Tache(QStringLiteral("DL"), QStringLiteral("000001"));
    TaskRecord b = Tache(QStringLiteral("DL"), QStringLiteral("000002"));
    const int ra = MontrerDL(a);
    const int rb = MontrerDL(b);
    EXPECT_EQ(Fond(g, 17, ra), magenta);
    EXPECT_EQ(Fond(g, 17, rb), magenta);
    // Moved to another time and shown again: both marks go.
    b.Minute = 6;
    // Shown again over its own row. The pass must also reach the other row, which has lost its
    // partner, and each row gets back the colour of its parity.
    MontrerDL(b, rb);
    EXPECT_EQ(Fond(g, 17, ra), kBleu);
    EXPECT_EQ(Fond(g, 17, rb), kBlanc);
    // A dated task takes part through its last day, to its last second.
    b.Minute = 5;
    b.Permanent = 0;
    // The last day is the clock's own day and 07:05 has already gone by at 14:30, yet the task
    // still counts.
    b.DateFin = QStringLiteral("20240615");
    MontrerDL(b, rb);
    EXPECT_EQ(Fond(g, 17, rb), magenta);
    // A weekly Monday task at the same time is another slot.
    TaskRecord c = Tache(QStringLiteral("DL"), QStringLiteral("000003"));
    // The hour is the same but the frequency is 4 instead of 5, and equal times alone do not make
    // a pair.
    c.Frequence = 4;
    const int rc = MontrerDL(c);
    EXPECT_NE(Fond(g, 17, rc), magenta);

    // Shown without the passes, then one pass at the end: the same marks.
    g.SetMaxRows(0);
    // With the passes left out, rows are filled but not compared, so a caller that loads many rows
    // this way must run the pass itself afterwards.
    MontrerDL(a, 0, false);
    MontrerDL(Tache(QStringLiteral("DL"), QStringLiteral("000002")), 0, false);
    EXPECT_NE(Fond(g, 17, 1), magenta);
    PassesMemeHeureDL();
    EXPECT_EQ(Fond(g, 17, 1), magenta);
    EXPECT_EQ(Fond(g, 17, 2), magenta);

    // Above 200 rows nothing is set or cleared.
    g.SetMaxRows(200);
    // Exactly 200 rows is still within the limit, and row 1 keeps its mark after the passes.
    MontrerDL(a, 200);
    EXPECT_EQ(Fond(g, 17, 1), magenta);
    MontrerDL(b, 0);
    EXPECT_EQ(g.MaxRows(), 201);
    // Row 1 no longer matches the others, so up to 200 rows the next display would clear its mark.
    g.SetText(17, 1, QStringLiteral("12:00"));
    // At this point b is active, daily at 07:05 and valid through today, so only the number of
    // rows keeps it from being marked.
    MontrerDL(b, 201);
    EXPECT_EQ(Fond(g, 17, 1), magenta) << "not cleared above 200 rows";
    EXPECT_NE(Fond(g, 17, 201), magenta) << "not set above 200 rows";
}

TEST_F(TaskRowsTest, AnUploadTaskFillsItsGroupsAndKeepsSecretsOutOfSight) {
    TaskRecord t = Tache(QStringLiteral("UL"), QStringLiteral("000003"));
    t.Declenchement = 2;
    t.TypeServeur = 3;
    t.PointMontage = QStringLiteral("/live");
    t.FichierFTP = QStringLiteral("titre.txt");
    t.Filtre = QStringLiteral("02");
    const int r = MontrerUL(t);
    FpSpread& g = fpSpreadUL();
    EXPECT_EQ(g.GetText(9, r), QStringLiteral("Cal."));
    EXPECT_EQ(g.GetText(18, r), QStringLiteral("07:05"));
    EXPECT_EQ(g.GetText(66, r), QStringLiteral("/live"));
    EXPECT_EQ(g.GetText(80, r), QStringLiteral("2"));
    // The password is written to four columns, one for each group of cells that has one, and each
    // must be hidden.
    for (int col : {28, 60, 65, 71}) {
        EXPECT_EQ(g.GetText(col, r), QStringLiteral("motdepasse")) << col;
        g.SetCol(col);
        EXPECT_TRUE(g.ColHidden()) << "the password's column " << col << " is hidden";
    }
    // Goes through all columns rather than the four known ones, so a password written to another,
    // visible column would be caught too.
    for (int col = 1; col <= kNbColonnesUL; ++col) {
        g.SetCol(col);
        if (!g.ColHidden()) {
            EXPECT_FALSE(g.GetText(col, r).contains(QStringLiteral("motdepasse"))) << col;
        }
    }

    // Triggered by a command: no calendar; untouched cells stay.
    TaskRecord u = Tache(QStringLiteral("UL"), QStringLiteral("000004"));
    u.Declenchement = 1;
    const int ru = MontrerUL(u);
    EXPECT_EQ(g.GetText(9, ru), QStringLiteral("UDP"));
    EXPECT_EQ(g.GetText(10, ru), QStringLiteral("5"));
    // Even the calendar codes are blank here, unlike in the download table, where they stay
    // whatever the frequency. Only the frequency code in column 10 remains.
    for (int col : {11, 12, 13, 14, 15, 16, 17, 18})
        EXPECT_TRUE(g.GetText(col, ru).isEmpty()) << col;
    EXPECT_EQ(g.GetText(80, ru), QStringLiteral("1")) << "a blank filter is filter 1";
}

TEST_F(TaskRowsTest, APodcastOrderShowsItsPackedDataAndNoServerCells) {
    TaskRecord t = Tache(QStringLiteral("UL"), QStringLiteral("000005"));
    t.TypeServeur = 8;
    t.Declenchement = 2;
    PodcastPacking p;
    p.IdEmission = QStringLiteral("12");
    p.IdArticle = QStringLiteral("345");
    p.IdMorceau = QStringLiteral("6789");
    // Only the time is forced. The packed date, 5 March, differs from the clock's day, so the
    // check on column 89 can tell which of the two is shown.
    p.ForcerHeure = true;
    p.Date = QDate(2024, 3, 5);
    p.Heure = 7;
    p.Minute = 5;
    PackPodcast(t, p);
    const int r = MontrerUL(t);
    FpSpread& g = fpSpreadUL();
    for (int col : {25, 26, 27}) EXPECT_TRUE(g.GetText(col, r).isEmpty()) << col;
    // The server's name moves to the podcast group, and the usual server cells 25 to 27 stay
    // empty.
    EXPECT_EQ(g.GetText(81, r), QStringLiteral("ftp.test"));
    // The identifiers appear as packed, with the blanks that fill them to eight characters; code
    // that reads these cells must trim them.
    EXPECT_EQ(g.GetText(83, r), QStringLiteral("12      "));
    EXPECT_EQ(g.GetText(85, r), QStringLiteral("6789    "));
    EXPECT_EQ(g.GetText(88, r), QStringLiteral("0"));
    EXPECT_EQ(g.GetText(89, r), QStringLiteral("20240615")) << "not forced: today";
    EXPECT_EQ(g.GetText(91, r), QStringLiteral("07"));
    EXPECT_EQ(g.GetText(92, r), QStringLiteral("05"));
}

TEST_F(TaskRowsTest, UploadMarksNeedOnlyActivityAndExactTexts) {
    FpSpread& g = fpSpreadUL();
    TaskRecord a = Tache(QStringLiteral("UL"), QStringLiteral("000001"));
    // Started by a command, these tasks show no time in column 18, yet they are still paired
    // because their texts are equal.
    a.Declenchement = 1;
    TaskRecord b = a;
    b.No = QStringLiteral("000002");
    b.Permanent = 0;
    b.DateFin = QStringLiteral("20000101");  // long ended, still marked
    TaskRecord c = a;
    c.No = QStringLiteral("000003");
    // Being active is the one condition left: the same texts on an inactive task earn no mark,
    // while b is marked years after its end date, which the download table would not allow.
    c.Actif = 0;
    const int ra = MontrerUL(a);
    const int rb = MontrerUL(b);
    const int rc = MontrerUL(c);
    EXPECT_EQ(Fond(g, 18, ra), QColor(255, 0, 255));
    EXPECT_EQ(Fond(g, 18, rb), QColor(255, 0, 255));
    EXPECT_NE(Fond(g, 18, rc), QColor(255, 0, 255));
}

}  // namespace
}  // namespace dz::test
