// Row changes and clicks on the task tables: the batch mark, the "Actif" box
// stored at once and repainted, a task missing from the file, a cancelled
// selection.
#include "database/db_fixture.h"
#include "dialogs/msgbox.h"
#include "system/clock.h"
#include "tasks/edit_records.h"
#include "tasks/tableur.h"
#include "tasks/task_grid_events.h"
#include "tasks/task_lists.h"
#include "tasks/task_record.h"

namespace dz::test {
namespace {

// Drives the row-change and click handlers of the download table against a real task file. Each
// test stores task records, loads them with ChargerDL, calls fpSpreadDL_Click as the interface
// would, then compares the grid cell, the task held in CurrentDownloadRecord and the stored
// record. The grid and CurrentDownloadRecord are globals shared with the handlers, so SetUp
// prepares both again before each test. The clock and the message box answers come from the
// fixture, which makes row colours and answers to questions predictable.
class GridEventsTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(kFichierTaches);
        CreerEtOuvrir(39);
        // This hook and the message box one read their member at each call, so a test can change
        // reponse_ after SetUp and the next question gets the new answer.
        SetClockForTests([this] { return now_; });
        InitGeneralTableur(true, true);
        CurrentDownloadRecord = DownloadEditRecord{};
        SetMsgBoxForTests([this](const QString&, qint32, const QString&) { return reponse_; });
    }
    // The ASSERT ends only this helper: after a refused insert the calling test goes on, with the
    // failure recorded.
    void Stocker(const TaskRecord& t) {
        QByteArray enreg = t.ToImage();
        QString cle(8, QLatin1Char(' '));
        ASSERT_EQ(
            BTRieve(0, btr::op::kInsert, cle, 0, kFichierTaches, 1, QStringLiteral("T:I"), enreg),
            0);
    }
    // Reads the file itself, not the grid or the editor, so it shows what was really stored. The
    // key is the kind followed by the number, as in DL000001. It checks with EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    TaskRecord Lire(const QString& cleTache) {
        QByteArray enreg(kLongueurTache, ' ');
        QString cle = cleTache;
        EXPECT_EQ(
            BTRieve(0, btr::op::kGetEqual, cle, 0, kFichierTaches, 1, QStringLiteral("T:L"), enreg),
            0);
        return TaskRecord::FromImage(enreg);
    }
    // Actif and Permanent use -1 for yes and 0 for no, while the grid's box shows "1" and "0".
    // Dates are yyyyMMdd text.
    static TaskRecord Tache(const char* no, qint16 actif, qint16 permanent, const char* fin) {
        TaskRecord t;
        t.TypeTache = QStringLiteral("DL");
        t.No = QString::fromLatin1(no);
        t.Libelle = QStringLiteral("Tâche ") + t.No;
        t.Actif = actif;
        t.Permanent = permanent;
        t.DateDebut = QStringLiteral("20240101");
        t.DateFin = QString::fromLatin1(fin);
        t.StartNextPosition = QStringLiteral("0");
        return t;
    }
    // SetCol and SetRow choose the cell that BackColor reads, so a call leaves the grid pointing
    // at that cell.
    static QColor Fond(int col, int row) {
        fpSpreadDL().SetCol(col);
        fpSpreadDL().SetRow(row);
        return fpSpreadDL().BackColor();
    }
    static QColor Texte(int col, int row) {
        fpSpreadDL().SetCol(col);
        fpSpreadDL().SetRow(row);
        return fpSpreadDL().ForeColor();
    }
    // Fixed so that an end date of 20240614 is past and one of 20241231 is still to come.
    QDateTime now_{QDate(2024, 6, 15), QTime(14, 30)};
    qint32 reponse_ = vbNo;
};

TEST_F(GridEventsTest, TheBatchMarkTogglesAndIsNeverStored) {
    Stocker(Tache("000001", -1, -1, "20241231"));
    ChargerDL();
    // The whole image is kept, so a change to any byte of the stored record would show, not only
    // one to a known field.
    const QByteArray avant = Lire(QStringLiteral("DL000001")).ToImage();
    FpSpread& g = fpSpreadDL();
    const struct {
        // An empty cell counts as unmarked, so its first click gives "1".
        const char* avant;
        const char* apres;
    } cas[] = {{"1", "0"}, {"0", "1"}, {"", "1"}};
    for (const auto& c : cas) {
        g.SetText(2, 1, QString::fromLatin1(c.avant));
        fpSpreadDL_Click(2, 1);
        EXPECT_EQ(g.GetText(2, 1), QString::fromLatin1(c.apres)) << c.avant;
    }
    EXPECT_EQ(Lire(QStringLiteral("DL000001")).ToImage(), avant);
    fpSpreadDL_Click(2, 0);
    EXPECT_EQ(g.GetText(2, 0), QStringLiteral("Batch")) << "the header is no task";
}

TEST_F(GridEventsTest, TheActifBoxIsStoredAtOnceAndTheRowRepainted) {
    Stocker(Tache("000001", -1, -1, "20241231"));
    Stocker(Tache("000002", 0, 0, "20240614"));  // ended yesterday
    Stocker(Tache("000003", 0, -1, "20000101"));
    ChargerDL();
    FpSpread& g = fpSpreadDL();

    // The task starts active: the click turns "1" into "0" in the cell and -1 into 0 in the editor
    // and the file. Modifie stays 0 because the change is already stored and leaves nothing to
    // save.
    fpSpreadDL_Click(4, 1);
    EXPECT_EQ(g.GetText(4, 1), QStringLiteral("0"));
    EXPECT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000001"));
    EXPECT_EQ(CurrentDownloadRecord.Actif, 0);
    EXPECT_EQ(CurrentDownloadRecord.Modifie, 0);
    EXPECT_EQ(Lire(QStringLiteral("DL000001")).Actif, 0);
    // Columns from both ends of the row are sampled, since the whole row must turn red with white
    // text and not just the clicked cell.
    for (int col : {1, 3, 17, 40}) {
        EXPECT_EQ(Fond(col, 1), QColor(255, 0, 0)) << col;
        EXPECT_EQ(Texte(col, 1), QColor(255, 255, 255)) << col;
    }

    // Active again but not permanent, and its end, 14 June, is before the clock's 15 June: yellow
    // with black text.
    fpSpreadDL_Click(4, 2);
    EXPECT_EQ(Lire(QStringLiteral("DL000002")).Actif, -1);
    EXPECT_EQ(Fond(3, 2), QColor(255, 255, 0));
    EXPECT_EQ(Texte(3, 2), QColor(0, 0, 0));

    // Its end date, in the year 2000, is long past, yet the row does not turn yellow: the end date
    // does not count for a permanent task.
    fpSpreadDL_Click(4, 3);
    EXPECT_EQ(Fond(3, 3), QColor(225, 240, 255)) << "permanent: the alternating colour";
}

TEST_F(GridEventsTest, ATaskMissingFromTheFileOrACancelledSelectionChangesNothing) {
    Stocker(Tache("000001", -1, -1, "20241231"));
    ChargerDL();
    FpSpread& g = fpSpreadDL();
    // The row names a task the file does not hold.
    g.SetText(1, 1, QStringLiteral("000009"));
    CurrentDownloadRecord.Id = TexteFixe(QString(), 6);
    fpSpreadDL_Click(4, 1);
    EXPECT_EQ(g.GetText(4, 1), QStringLiteral("1"));
    EXPECT_EQ(CurrentDownloadRecord.Actif, -1);
    EXPECT_EQ(LignesRecentes().filter(QStringLiteral("DL000009 not found")).size(), 1);
    // The only stored task must not take the toggle meant for the missing one.
    EXPECT_EQ(Lire(QStringLiteral("DL000001")).Actif, -1);

    // Unsaved edits of the task in the editor, kept by Cancel: no toggle.
    g.SetText(1, 1, QStringLiteral("000001"));
    // Brings row 1's task into the editor before the edits are simulated; Modifie set to -1 is
    // what marks them as unsaved.
    fpSpreadDL_LeaveRow(0, 1);
    CurrentDownloadRecord.Libelle = QStringLiteral("edited");
    CurrentDownloadRecord.Modifie = -1;
    reponse_ = vbCancel;
    fpSpreadDL_Click(4, 1);
    EXPECT_EQ(g.GetText(4, 1), QStringLiteral("1"));
    EXPECT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000001"));
    EXPECT_EQ(CurrentDownloadRecord.Libelle, QStringLiteral("edited"));
    EXPECT_EQ(Lire(QStringLiteral("DL000001")).Actif, -1);
}

// A click on a row's box while the editor holds edits asks once: "Annuler"
// leaves the box, the task and the edits as they were; "Non" drops the
// edits and toggles the box once.
TEST_F(GridEventsTest, ABoxClickedWithPendingEditsAsksOnceAndTogglesOnlyOnceAnswered) {
    Stocker(Tache("000001", -1, -1, "20241231"));
    ChargerDL();
    FpSpread& g = fpSpreadDL();
    int questions = 0;
    // Replaces the fixture's hook with one that also counts, since asking twice for one click
    // would otherwise go unnoticed.
    SetMsgBoxForTests([&](const QString&, qint32, const QString&) {
        ++questions;
        return reponse_;
    });
    // The rounds share one task, so their order matters. Column 4 stays "1" after Cancel and
    // becomes "0" after No; the two rounds on column 2 then run with the task stored as inactive.
    const struct {
        int col;
        qint32 reponse;
    } cas[] = {{4, vbCancel}, {4, vbNo}, {2, vbCancel}, {2, vbNo}};
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::Message() << "column " << c.col << ", answer " << c.reponse);
        // A cancelled round leaves its edits pending. Clearing the flag first lets LeaveRow reload
        // the stored task without those edits affecting the next round.
        CurrentDownloadRecord.Modifie = 0;
        fpSpreadDL_LeaveRow(0, 1);
        const QString avant = g.GetText(c.col, 1);
        CurrentDownloadRecord.Libelle = QStringLiteral("edited");
        CurrentDownloadRecord.Modifie = -1;
        reponse_ = c.reponse;
        // Reset just before the click, so that only questions raised by the click are counted.
        questions = 0;
        fpSpreadDL_Click(c.col, 1);
        EXPECT_EQ(questions, 1);
        const bool annule = c.reponse == vbCancel;
        const QString apres = avant == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1");
        EXPECT_EQ(g.GetText(c.col, 1), annule ? avant : apres);
        EXPECT_EQ(CurrentDownloadRecord.Libelle == QLatin1String("edited"), annule);
        EXPECT_EQ(CurrentDownloadRecord.Modifie != 0, annule);
        // Checked against column 4 whichever box was clicked: a click on the batch mark must leave
        // the stored Actif alone.
        EXPECT_EQ(Lire(QStringLiteral("DL000001")).Actif, g.GetText(4, 1) == QLatin1String("1") ? -1 : 0);
    }
}

// A click the task file refuses: the cell, which the scheduler reads, says
// what is stored, and the log says why.
TEST_F(GridEventsTest, AnActifClickThatCannotBeStoredIsTakenBack) {
    Stocker(Tache("000001", -1, -1, "20241231"));
    ChargerDL();
    // Read-only: reads answer, writes are refused.
    FichierPervasiveFermer(0, 1, 1, kFichierTaches);
    FichierPervasiveOuvrir(0, 1, 1, kFichierTaches, -2);
    // Proves the file is open again, so the failure that follows is a refused write and not a
    // closed file.
    ASSERT_TRUE(FichierOuvert(0, 1, kFichierTaches));
    fpSpreadDL_Click(4, 1);
    EXPECT_EQ(fpSpreadDL().GetText(4, 1), QStringLiteral("1"));
    EXPECT_EQ(CurrentDownloadRecord.Actif, -1);
    EXPECT_EQ(LignesRecentes().filter(QStringLiteral("DL000001 not updated")).size(), 1)
        << LignesRecentes().join('\n').toStdString();
    EXPECT_EQ(Lire(QStringLiteral("DL000001")).Actif, -1);
}

}  // namespace
}  // namespace dz::test
