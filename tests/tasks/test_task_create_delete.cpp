// "Créer", "Dupliquer" and "Supprimer": the editor cleared or copied, tasks
// deleted with their histories, the neighbour row chosen, the waiting base.
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QTableView>
#include <memory>

#include "database/db_fixture.h"
#include "dialogs/msgbox.h"
#include "system/clock.h"
#include "tasks/edit_records.h"
#include "tasks/history_tables.h"
#include "tasks/launch_queues.h"
#include "tasks/tableur.h"
#include "tasks/task_create_delete.h"
#include "tasks/task_grid_events.h"
#include "tasks/task_history.h"
#include "tasks/task_lists.h"
#include "tasks/task_menus.h"
#include "tasks/task_record.h"
#include "tasks/task_save.h"

namespace dz::test {
namespace {

// The tests press the editor's buttons by number: 0 creates, 1 deletes, 2 saves and 3 duplicates.
// Taches must run first, since it fills the task file, the history file and the table the buttons
// work on. Results are then checked in several places, because the files, the table, the global
// editor record and the queues have to stay in step.
class CreateDeleteTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(kFichierTaches);
        CreerEtOuvrir(kFichierHistoriques);
        SetClockForTests([this] { return now_; });
        InitGeneralTableur(true, true);
        // No box waits for a user: its text is kept in boites_ and the answer is whatever reponse_
        // holds at that moment.
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return reponse_;
        });
        // The editor record is global, so it is reset here to keep one test's edits out of the
        // next.
        CurrentDownloadRecord = DownloadEditRecord{};
        InitStructureData(0, false);
    }
    // Stores each task with one history line, so a test can tell whether a delete took the history
    // along, then loads the table once at the end. The first task is in the editor afterwards.
    void Taches(std::initializer_list<const char*> nos) {
        for (const char* no : nos) {
            TaskRecord t;
            t.TypeTache = QStringLiteral("DL");
            t.No = QString::fromLatin1(no);
            t.Libelle = QStringLiteral("Tâche ") + t.No;
            t.StartNextPosition = QStringLiteral("0");
            QByteArray enreg = t.ToImage();
            // The key is eight characters long: two for the type and six for the number, as in
            // DL000001.
            QString cle(8, QLatin1Char(' '));
            ASSERT_EQ(
                BTRieve(0, btr::op::kInsert, cle, 0, kFichierTaches, 1, QStringLiteral("T"), enreg),
                0);
            TaskHistoryRecord h;
            h.TypeTache = QStringLiteral("DL");
            h.No = t.No;
            h.Fichier = QStringLiteral("a.mp3");
            ASSERT_EQ(EcrireHistorique(0, h, QStringLiteral("T")), 0);
        }
        ChargerDL();
    }
    // Asks the file itself and not the table, so it also notices a task that has only vanished
    // from the display.
    bool Existe(const QString& cleTache) {
        // The buffer must have the full length of a task record, because the read writes the
        // record into it.
        QByteArray enreg(kLongueurTache, ' ');
        QString cle = cleTache;
        return BTRieve(0, btr::op::kGetEqual, cle, 0, kFichierTaches, 1, QStringLiteral("T"),
                       enreg) == 0;
    }
    // Lists column 1 from top to bottom, so comparing it checks the order of the rows as well as
    // their presence.
    static QStringList Numeros() {
        QStringList out;
        for (int r = 1; r <= fpSpreadDL().MaxRows(); ++r) out << fpSpreadDL().GetText(1, r);
        return out;
    }
    QDateTime now_{QDate(2024, 6, 15), QTime(14, 30)};
    QStringList boites_;
    // The same answer goes to every box until a test changes it, even when one click asks several
    // questions.
    qint32 reponse_ = vbYes;
};

TEST_F(CreateDeleteTest, CreerClearsTheEditorAfterTheSaveQuestion) {
    Taches({"000001"});
    CurrentDownloadRecord.Libelle = QStringLiteral("edited");
    // -1 marks the record as changed, and that is what makes the button ask whether to save first.
    CurrentDownloadRecord.Modifie = -1;
    // Cancel stops the whole action and keeps the edits, while No goes on and drops them.
    reponse_ = vbCancel;
    CommandButtonDLCSSD_Click(0);
    EXPECT_EQ(CurrentDownloadRecord.Libelle, QStringLiteral("edited"));
    reponse_ = vbNo;
    CommandButtonDLCSSD_Click(0);
    EXPECT_TRUE(CurrentDownloadRecord.Libelle.isEmpty());
    EXPECT_TRUE(CurrentDownloadRecord.Id.trimmed().isEmpty());
    EXPECT_EQ(CurrentDownloadRecord.Modifie, 0);
    // A blank label refuses the save: nothing is cleared.
    CurrentDownloadRecord.Libelle = QStringLiteral("   ");
    // The label is blank whether or not the editor is cleared, so the port serves as the sign that
    // the record was left alone.
    CurrentDownloadRecord.Port = 2121;
    CurrentDownloadRecord.Modifie = -1;
    reponse_ = vbYes;
    CommandButtonDLCSSD_Click(0);
    EXPECT_EQ(CurrentDownloadRecord.Port, 2121);
    EXPECT_TRUE(boites_.contains(QStringLiteral("Vous devez saisir un libellé")));
}

TEST_F(CreateDeleteTest, DupliquerMakesAnUnsavedCopyThatTheNextSaveNumbers) {
    Taches({"000001", "000002"});
    EXPECT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000001"));
    // The table as the user sees it, its first row clicked.
    std::unique_ptr<QWidget> table(fpSpreadDL().widget());
    table->resize(800, 300);
    table->show();
    QCoreApplication::processEvents();
    QTableView* vue = fpSpreadDL().view();
    ASSERT_NE(vue, nullptr);
    // The view counts rows from 0 and the table from 1, so index 0 here is row 1 below.
    vue->selectionModel()->setCurrentIndex(vue->model()->index(0, 1),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(fpSpreadDL().ActiveRow(), 1);
    // Refusing the question must leave the original task in the editor, number included.
    reponse_ = vbNo;
    CommandButtonDLCSSD_Click(3);
    EXPECT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000001"));
    reponse_ = vbYes;
    CommandButtonDLCSSD_Click(3);
    // The blank number is what makes the copy a new task. The next save then gives it 000003, the
    // first number after the two existing ones, and the original keeps its own record.
    EXPECT_TRUE(CurrentDownloadRecord.Id.trimmed().isEmpty());
    EXPECT_EQ(CurrentDownloadRecord.Libelle, QStringLiteral("Tâche 000001"));
    CommandButtonDLCSSD_Click(2);
    EXPECT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000003"));
    EXPECT_TRUE(Existe(QStringLiteral("DL000001")));
    EXPECT_EQ(Numeros().last(), QStringLiteral("000003"));
    // The copy is the selected row, in the table and in its view, with its
    // own history in the pane; the editor keeps it.
    QCoreApplication::processEvents();
    // GetSelection fills these four with the corners of the selected block, first column and row,
    // then last.
    int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
    ASSERT_EQ(fpSpreadDL().SelectionCount(), 1);
    ASSERT_TRUE(fpSpreadDL().GetSelection(0, c1, r1, c2, r2));
    EXPECT_EQ(r1, 3);
    EXPECT_EQ(r2, 3);
    EXPECT_EQ(fpSpreadDL().ActiveRow(), 3);
    EXPECT_EQ(vue->selectionModel()->selectedRows().size(), 1);
    // Row 2 of the view is row 3 of the table, where the copy was added.
    EXPECT_TRUE(vue->selectionModel()->isRowSelected(2, QModelIndex()));
    EXPECT_EQ(NoDLAffiche, QStringLiteral("000003"));
    EXPECT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000003"));
    EXPECT_EQ(CurrentDownloadRecord.Modifie, 0);

    // An existing task saved leaves the selection where the user put it.
    vue->selectionModel()->setCurrentIndex(vue->model()->index(1, 1),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // As the main window hands the view's row change on.
    fpSpreadDL_LeaveRow(3, 2);
    // The save below must act on an existing task. If the row change had not loaded 000002, the
    // check on the selection would prove nothing.
    ASSERT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000002"));
    CommandButtonDLCSSD_Click(2);
    QCoreApplication::processEvents();
    ASSERT_EQ(fpSpreadDL().SelectionCount(), 1);
    ASSERT_TRUE(fpSpreadDL().GetSelection(0, c1, r1, c2, r2));
    EXPECT_EQ(r1, 2);
    EXPECT_EQ(NoDLAffiche, QStringLiteral("000002"));
}

TEST_F(CreateDeleteTest, SupprimerRemovesTheTaskItsHistoryAndItsRow) {
    Taches({"000001", "000002", "000003"});
    // The arguments are the row being left and the row being entered, and the task of the entered
    // row goes into the editor.
    fpSpreadDL_LeaveRow(1, 3);
    ASSERT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000003"));
    reponse_ = vbNo;
    CommandButtonDLCSSD_Click(1);
    EXPECT_TRUE(Existe(QStringLiteral("DL000003")));
    reponse_ = vbYes;
    CommandButtonDLCSSD_Click(1);
    EXPECT_FALSE(Existe(QStringLiteral("DL000003")));
    EXPECT_TRUE(
        ListerHistorique(0, QStringLiteral("DL"), QStringLiteral("000003"), QStringLiteral("T"))
            .isEmpty());
    EXPECT_EQ(Numeros(), (QStringList{QStringLiteral("000001"), QStringLiteral("000002")}));
    // Row 3 was the last one, so no row can move up into its place and the choice falls on the row
    // above.
    EXPECT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000002")) << "the new last row";
    EXPECT_TRUE(
        boites_.contains(QStringLiteral("Voulez-vous supprimer la fiche 'Tâche 000003' ?")));

    // This time the first of two rows is deleted. The row below moves up, so the selected position
    // stays 1 while its task becomes 000002.
    fpSpreadDL_LeaveRow(2, 1);
    CommandButtonDLCSSD_Click(1);
    EXPECT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000002")) << "the row moved into its place";
    CommandButtonDLCSSD_Click(1);
    EXPECT_EQ(fpSpreadDL().MaxRows(), 0);
    EXPECT_TRUE(CurrentDownloadRecord.Id.trimmed().isEmpty());
    // With no row left, the editor holds a blank task, ready to be filled in, and not the remains
    // of the deleted one.
    EXPECT_EQ(CurrentDownloadRecord.Actif, -1) << "a new task's defaults";

    boites_.clear();
    // With nothing selected there must be one message only, and no question about deleting.
    CommandButtonDLCSSD_Click(1);
    EXPECT_EQ(boites_, QStringList{QStringLiteral("Vous devez sélectionner une fiche")});
}

// A deleted task takes its unsaved edits and its waiting queue entries
// along; a running one stays until its run has ended.
TEST_F(CreateDeleteTest, ADeletedTaskLeavesNoEditsNoQueueEntryAndARunningOneStays) {
    Taches({"000001", "000002", "000003"});
    fpSpreadDL_LeaveRow(1, 2);
    ASSERT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000002"));
    CurrentDownloadRecord.Libelle = QStringLiteral("edited, not saved");
    CurrentDownloadRecord.Modifie = -1;
    // Waiting entries are the task number followed by a letter. The deleted task sits in both the
    // high and the low queue, and the entry of 000003 shows that the others stay.
    FileDL().Ajouter(FileLancement::kHaute, QStringLiteral("000002O"));
    FileDL().Ajouter(FileLancement::kHaute, QStringLiteral("000003O"));
    FileDL().Ajouter(FileLancement::kBasse, QStringLiteral("000002N"));
    reponse_ = vbYes;
    CommandButtonDLCSSD_Click(1);
    EXPECT_FALSE(Existe(QStringLiteral("DL000002")));
    EXPECT_EQ(FileDL().Lignes(FileLancement::kHaute), QStringList{QStringLiteral("000003O")});
    EXPECT_TRUE(FileDL().Lignes(FileLancement::kBasse).isEmpty());
    // Moving on asks nothing and stores nothing again.
    fpSpreadDL_LeaveRow(2, 1);
    // If the deleted task were still marked as changed, leaving its row would offer to save it and
    // could write it back into the file.
    EXPECT_FALSE(boites_.contains(QStringLiteral("Voulez-vous enregistrer les modifications ?")));
    EXPECT_FALSE(Existe(QStringLiteral("DL000002")));
    EXPECT_EQ(Numeros(), (QStringList{QStringLiteral("000001"), QStringLiteral("000003")}));

    // An entry in the running queue is the bare number, without a letter.
    FileDL().Ajouter(FileLancement::kEnCours, QStringLiteral("000003"));
    fpSpreadDL_LeaveRow(1, 2);
    ASSERT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000003"));
    boites_.clear();
    CommandButtonDLCSSD_Click(1);
    EXPECT_TRUE(Existe(QStringLiteral("DL000003")));
    EXPECT_EQ(ListerHistorique(0, QStringLiteral("DL"), QStringLiteral("000003"), QStringLiteral("T")).size(), 1);
    // The first box is the usual question, answered Yes, and the second explains why the task
    // stays.
    ASSERT_EQ(boites_.size(), 2);
    EXPECT_TRUE(boites_[1].startsWith(QStringLiteral("La tâche 000003 est en cours d'exécution."))) << boites_[1].toStdString();
    EXPECT_EQ(Numeros(), (QStringList{QStringLiteral("000001"), QStringLiteral("000003")}));
}

// A delete the task file refuses leaves the task whole, histories included.
TEST_F(CreateDeleteTest, ARefusedDeleteKeepsTheTaskAndItsHistories) {
    Taches({"000001"});
    FichierPervasiveFermer(0, 1, 1, kFichierTaches);
    // Reopened in mode -2, the file can still be read, as the check with Existe shows, but it
    // refuses the delete.
    FichierPervasiveOuvrir(0, 1, 1, kFichierTaches, -2);
    ASSERT_TRUE(FichierOuvert(0, 1, kFichierTaches));
    reponse_ = vbYes;
    CommandButtonDLCSSD_Click(1);
    EXPECT_TRUE(Existe(QStringLiteral("DL000001")));
    // The history lives in another file that would still accept changes. It therefore may only be
    // deleted once the task itself is gone.
    EXPECT_EQ(ListerHistorique(0, QStringLiteral("DL"), QStringLiteral("000001"), QStringLiteral("T")).size(), 1);
    EXPECT_EQ(Numeros(), QStringList{QStringLiteral("000001")});
}

TEST_F(CreateDeleteTest, SeveralRowsAreDeletedOnceEachAndBadNumbersAreSkipped) {
    Taches({"000001", "000002", "000003", "000004"});
    // Multiple selection has to be switched on first, since the table normally selects a single
    // row.
    Mnu02SelectionMultiple_Click();
    FpSpread& t = fpSpreadDL();
    // The two blocks, rows 1 to 2 and 2 to 3, overlap in row 2, whose task must be deleted only
    // once.
    t.SetSelection(-1, 1, -1, 2);
    t.AddSelection(-1, 2, -1, 3);
    // Only the cell is blanked and the record stays in the file, so 000003 must outlive the delete
    // although its row is selected.
    t.SetText(1, 3, QStringLiteral(""));  // a blank number names no task
    CommandButtonDLCSSD_Click(1);
    EXPECT_FALSE(Existe(QStringLiteral("DL000001")));
    EXPECT_FALSE(Existe(QStringLiteral("DL000002")));
    EXPECT_TRUE(Existe(QStringLiteral("DL000003")));
    EXPECT_TRUE(Existe(QStringLiteral("DL000004")));
    // 000003 shows its number again, which means the blanked cell was filled anew after the
    // delete.
    EXPECT_EQ(Numeros(), (QStringList{QStringLiteral("000003"), QStringLiteral("000004")}));
}

TEST_F(CreateDeleteTest, NoButtonActsWhileTheBaseAwaitsReopening) {
    Taches({"000001"});
    AttenteReouvertureBase = true;
    // All four buttons are pressed with a task in the editor, and each must stop at one message
    // without touching the file.
    for (int i = 0; i < 4; ++i) CommandButtonDLCSSD_Click(i);
    // The flag is global, so it is lowered before the checks and cannot reach the next test.
    AttenteReouvertureBase = false;
    EXPECT_EQ(boites_.size(), 4);
    EXPECT_TRUE(boites_[0].startsWith(QStringLiteral("En attente de réouverture")));
    EXPECT_TRUE(Existe(QStringLiteral("DL000001")));
}

}  // namespace
}  // namespace dz::test
