// Selecting a task row: the save question, the row copied into the editor
// record, the shortcut for the task already in the editor.
#include <QLocale>
#include <memory>

#include "core/errors.h"
#include "core/log.h"
#include "database/db_fixture.h"
#include "dialogs/msgbox.h"
#include "system/clock.h"
#include "tasks/edit_records.h"
#include "tasks/history_tables.h"
#include "tasks/tableur.h"
#include "tasks/task_rows.h"
#include "tasks/task_select.h"

namespace dz::test {
namespace {

// Fills the two task grids with rows, selects them, and checks what reaches the edit records when
// the editor is clean, holds edits, or holds a task not yet saved. Ligne writes a TaskRecord into
// a grid row, and SelectLigneDL or SelectLigneUL then reads that row back into
// CurrentDownloadRecord or CurrentUploadRecord. Message box answers, grid builds and, in some
// tests, saves go through hooks that the fixture or the test installs and counts. The edit records
// are globals, so SetUp empties them before each test, and a test with several steps relies on
// what the previous step left in them.
class TaskSelectTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // The history of the selected task is read from a real file.
        CreerEtOuvrir(39);
        SetClockForTests([this] { return now_; });
        InitGeneralTableur(true, true);
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            questions_ << texte;
            return reponse_;
        });
        // Replaces the building of the property grids by counters: grilles_ counts both editors
        // together, the other two count one editor each.
        SetInitGeneralPropertyGridHooks([this] { ++grilles_, ++grillesDL_; }, [this] { ++grilles_, ++grillesUL_; });
        CurrentDownloadRecord = DownloadEditRecord{};
        CurrentUploadRecord = UploadEditRecord{};
    }
    // Gives the numeric fields mostly distinct values, so that a column read into the wrong field
    // tends to show up in the checks.
    static TaskRecord Tache(const QString& type, const QString& no) {
        TaskRecord t;
        t.TypeTache = type;
        t.No = no;
        t.Libelle = QStringLiteral("Tâche ") + no;
        t.Actif = -1;
        t.Permanent = 0;
        t.DateDebut = QStringLiteral("20240101");
        t.DateFin = QStringLiteral("20241231");
        t.Frequence = 5;
        t.Heure = 8;
        t.Minute = 5;
        t.Priorite = 2;
        t.Nature = QStringLiteral("1");
        t.NoPort = 2121;
        t.SetUserComplet(QStringLiteral("un utilisateur"));
        t.SetPWComplet(QStringLiteral("secret"));
        t.ValeurNormalisation = -1.5f;
        t.ModeMorceau = {0, 0};
        t.Regles[1] = 3;
        t.StartNextPosition = QStringLiteral("1");
        return t;
    }
    // The grid grows by one row first, so MaxRows is then the index of the new row. Nothing is
    // written to a task file: what a selection reads comes from the grid.
    void Ligne(const TaskRecord& t) {
        FpSpread& g = t.TypeTache == QLatin1String("DL") ? fpSpreadDL() : fpSpreadUL();
        g.SetMaxRows(g.MaxRows() + 1);
        if (t.TypeTache == QLatin1String("DL"))
            AfficherTacheDL(t, 0, 1, g.MaxRows());
        else
            AfficherTacheUL(t, 0, 1, g.MaxRows());
    }
    QDateTime now_{QDate(2024, 6, 15), QTime(14, 30)};
    QStringList questions_;
    qint32 reponse_ = vbNo;
    int grilles_ = 0, grillesDL_ = 0, grillesUL_ = 0;
};

// Sends a record through the grid and back. Values pass through the row's cells on the way, so the
// display format and the reading have to agree.
TEST_F(TaskSelectTest, TheRowIsCopiedIntoTheEditorRecord) {
    // French writes a decimal comma, so -1.5 reads as "-1,5" in text. The fixed value would be
    // lost if the row were written by one locale's rules and read by another's.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    Ligne(Tache(QStringLiteral("DL"), QStringLiteral("000001")));
    SelectLigneDL(1, -1);
    const DownloadEditRecord& r = CurrentDownloadRecord;
    EXPECT_EQ(r.Id, QStringLiteral("000001"));
    EXPECT_EQ(r.Libelle, QStringLiteral("Tâche 000001"));
    EXPECT_EQ(r.Actif, -1);
    EXPECT_EQ(r.ActifPermanent, 0);
    EXPECT_EQ(r.DateDebut, QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    EXPECT_EQ(r.DateFin, QDateTime(QDate(2024, 12, 31), QTime(0, 0)));
    EXPECT_EQ(r.Heure, 8);
    EXPECT_EQ(r.Minute, 5);
    EXPECT_EQ(r.Port, 2121);
    EXPECT_EQ(r.Utilisateur, QStringLiteral("un utilisateur"));
    EXPECT_EQ(r.MotDePasse, QStringLiteral("secret"));
    // A stored mode of 0 is choice 2 in the editor, which numbers its choices from 1.
    EXPECT_EQ(r.FicheMorceau, 2);
    EXPECT_FLOAT_EQ(r.NormalisationFixe, -1.5f) << "read back as the row shows it";
    EXPECT_EQ(r.Regles[1], 3);
    EXPECT_EQ(r.PositionStartNext, 1);
    // The sound path keeps its full width of 200, although this task has no folder.
    EXPECT_EQ(r.FichierSon.size(), 200);
    EXPECT_EQ(grilles_, 1);
    EXPECT_TRUE(questions_.isEmpty());
    // Selecting the row also moves the history display to that task.
    EXPECT_EQ(NoDLAffiche, QStringLiteral("000001"));
}

// Spoils cells of the row after it was filled. The start and end dates have replacements, while a
// next run that cannot be read leaves the previous value in the edit record and is noted as an
// error.
TEST_F(TaskSelectTest, DatesThatDoNotReadFallBackAndAFailedNextRunKeepsItsValue) {
    Ligne(Tache(QStringLiteral("DL"), QStringLiteral("000001")));
    FpSpread& g = fpSpreadDL();
    g.SetText(6, 1, QStringLiteral("n/a"));
    g.SetText(7, 1, QString());
    // Column 20 announces a next run and column 21 gives its date, here a word that is no date.
    // This sets up the failing read.
    g.SetText(20, 1, QStringLiteral("1"));
    g.SetText(21, 1, QStringLiteral("bientôt"));
    const QDateTime avant(QDate(2020, 1, 1), QTime(0, 0));
    // A date that neither the row nor the clock could supply, so finding it afterwards proves that
    // the field was left untouched.
    CurrentDownloadRecord.ProchainLancement = avant;
    SelectLigneDL(1, -1);
    EXPECT_EQ(CurrentDownloadRecord.DateDebut, now_);
    // The end falls back to one month after the clock's time: 15 June 2024 14:30 gives 15 July
    // 2024 14:30.
    EXPECT_EQ(CurrentDownloadRecord.DateFin, now_.addMonths(1));
    EXPECT_EQ(CurrentDownloadRecord.ProchainLancement, avant);
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("Lib_DL:SelectLigne"));
    EXPECT_EQ(CurrentDownloadRecord.Priorite, 2) << "the rest of the row is still copied";
}

// Takes one edited task through Cancel, a Yes whose save fails, a Yes whose save succeeds, and No.
// The order matters, since each step starts from the row and edits left by the one before.
TEST_F(TaskSelectTest, TheSaveQuestionDecidesWhatHappensToTheEdits) {
    Ligne(Tache(QStringLiteral("DL"), QStringLiteral("000001")));
    Ligne(Tache(QStringLiteral("DL"), QStringLiteral("000002")));
    SelectLigneDL(1, -1);
    CurrentDownloadRecord.Libelle = QStringLiteral("changed");
    CurrentDownloadRecord.Modifie = -1;

    reponse_ = vbCancel;
    SelectLigneDL(2, 3);
    // After Cancel the editor still holds task 1 although row 2 was asked for, and the edits are
    // still marked.
    EXPECT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000001"));
    EXPECT_EQ(CurrentDownloadRecord.Modifie, -1);
    EXPECT_EQ(questions_,
              QStringList{QStringLiteral("Voulez-vous enregistrer les modifications ?")});

    // A save that cannot store (no task file here) keeps the edits, as a
    // cancel does.
    reponse_ = vbYes;
    SelectLigneDL(2, 3);
    EXPECT_EQ(CurrentDownloadRecord.Libelle, QStringLiteral("changed"));
    bool sauve = false;
    SetSauvegardeHooks(
        [&](qint16, qint16, bool&) {
            sauve = true;
            CurrentDownloadRecord.Modifie = 0;
        },
        nullptr);
    SelectLigneDL(2, 3);
    EXPECT_TRUE(sauve);
    EXPECT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000002"));

    // No on the row already in the editor: the dropped edits give way to
    // the row again.
    CurrentDownloadRecord.Libelle = QStringLiteral("changed again");
    CurrentDownloadRecord.Modifie = -1;
    reponse_ = vbNo;
    // Remembered because earlier selections have already built grids; the check below needs the
    // difference of one.
    const int grilles = grilles_;
    SelectLigneDL(2, -1);
    EXPECT_EQ(CurrentDownloadRecord.Modifie, 0);
    EXPECT_EQ(CurrentDownloadRecord.Libelle, QStringLiteral("Tâche 000002"));
    EXPECT_EQ(grilles_, grilles + 1);
    // Without edits, the same row is not copied again.
    CurrentDownloadRecord.Libelle = QStringLiteral("kept");
    // The row's number matches the task in the editor and Modifie is 0, so the copy is skipped.
    // The label typed in without setting the mark is what reveals this.
    SelectLigneDL(2, -1);
    EXPECT_EQ(CurrentDownloadRecord.Libelle, QStringLiteral("kept"));

    // Row 0 does nothing at all.
    CurrentDownloadRecord.Modifie = -1;
    // The mark was set just before, so a call that did not stop at once on row 0 or -1 would ask
    // the save question and raise this count.
    const int questions = int(questions_.size());
    SelectLigneDL(0, -1);
    SelectLigneDL(-1, -1);
    EXPECT_EQ(int(questions_.size()), questions);
}

// Both editors hold edits when something leaves them (the several-rows
// switch): each question names its list; "Non" puts that editor's record
// back and builds its grid again at once, whatever the other answers;
// "Annuler" or a refused save keeps the edits, and the uploads are then not
// asked. Each editor's record, mark and grid agree after every pair.
TEST_F(TaskSelectTest, EachEditorHoldsOneStateWhateverTheOtherAnswers) {
    Ligne(Tache(QStringLiteral("DL"), QStringLiteral("000001")));
    Ligne(Tache(QStringLiteral("UL"), QStringLiteral("000002")));
    // Not an answer a message box gives. The box below turns it into Yes, while refuser makes the
    // save hook report a cancel.
    constexpr qint32 kRefusee = -100;  // "Oui", then a save that does not complete
    int sauvesDL = 0, sauvesUL = 0;
    bool refuser = false;
    SetSauvegardeHooks(
        [&](qint16, qint16, bool& annuler) {
            ++sauvesDL;
            // A refused save sets the cancel flag and leaves Modifie at -1; an accepted one clears
            // the mark, as the caller expects of a completed save.
            annuler = refuser;
            if (!annuler) CurrentDownloadRecord.Modifie = 0;
        },
        [&](qint16, qint16, bool& annuler) {
            ++sauvesUL;
            annuler = false;
            CurrentUploadRecord.Modifie = 0;
        });
    // The hooks capture this test's locals: they go with them.
    const std::unique_ptr<void, void (*)(void*)> remettre(this, [](void*) { SetSauvegardeHooks(nullptr, nullptr); });
    for (const qint32 dl : {qint32(vbYes), qint32(vbNo), qint32(vbCancel), kRefusee})
        for (const qint32 ul : {qint32(vbYes), qint32(vbNo), qint32(vbCancel)}) {
            SCOPED_TRACE(testing::Message() << "download answered " << dl << ", upload " << ul);
            reponse_ = vbNo;
            SelectLigneDL(1, -1);
            SelectLigneUL(1, -1);
            CurrentDownloadRecord.Libelle = QStringLiteral("changé DL");
            CurrentDownloadRecord.Modifie = -1;
            CurrentUploadRecord.Libelle = QStringLiteral("changé UL");
            CurrentUploadRecord.Modifie = -1;
            refuser = dl == kRefusee;
            // dl and ul are captured by value because the box stays installed after this pass of
            // the loop has ended. The question's text tells which editor is asking.
            SetMsgBoxForTests([this, dl, ul](const QString& texte, qint32, const QString&) {
                questions_ << texte;
                if (texte == kQuestionQuitterDL) return dl == kRefusee ? qint32(vbYes) : dl;
                return texte == kQuestionQuitterUL ? ul : qint32(vbOK);
            });
            questions_.clear();
            // Reset after the two selections above, which build grids themselves, so that the
            // counts cover QuitterLesModifications alone.
            sauvesDL = sauvesUL = grillesDL_ = grillesUL_ = 0;
            const bool quitte = QuitterLesModifications(QStringLiteral("T"));
            // Cancel and a refused save come to the same: the download edits stay and the upload
            // question is not asked.
            const bool dlGarde = dl == vbCancel || dl == kRefusee;
            QStringList attendues{kQuestionQuitterDL};
            if (!dlGarde) attendues << kQuestionQuitterUL;
            EXPECT_EQ(questions_, attendues);
            // Leaving succeeds only if neither editor keeps its edits. With No for the download
            // and Cancel for the upload the result is false, yet the download has already gone
            // back to "Tâche 000001" and its grid was built once.
            EXPECT_EQ(quitte, !dlGarde && ul != vbCancel);
            // A refused save still counts as one call; the refusal comes from inside it.
            EXPECT_EQ(sauvesDL, dl == vbYes || dl == kRefusee ? 1 : 0);
            EXPECT_EQ(sauvesUL, !dlGarde && ul == vbYes ? 1 : 0);
            // Download: dropped, read again and shown; kept; or saved.
            EXPECT_EQ(CurrentDownloadRecord.Libelle,
                      dl == vbNo ? QStringLiteral("Tâche 000001") : QStringLiteral("changé DL"));
            EXPECT_EQ(CurrentDownloadRecord.Modifie, dlGarde ? -1 : 0);
            EXPECT_EQ(grillesDL_, dl == vbNo ? 1 : 0);
            // The upload keeps its edits in two ways: by its own Cancel, or because the download
            // stopped everything before the upload was asked.
            const bool ulGarde = dlGarde || ul == vbCancel;
            const bool ulLaisse = !dlGarde && ul == vbNo;
            EXPECT_EQ(CurrentUploadRecord.Libelle,
                      ulLaisse ? QStringLiteral("Tâche 000002") : QStringLiteral("changé UL"));
            EXPECT_EQ(CurrentUploadRecord.Modifie, ulGarde ? -1 : 0);
            // Only dropped edits need a new grid. After a save or a Cancel the record is what the
            // grid already shows.
            EXPECT_EQ(grillesUL_, ulLaisse ? 1 : 0);
        }
}

// "Non" for a task never saved gives it up: the editor holds the table's
// current task again, read as a row change reads it, and nothing is left
// that a later save would create.
TEST_F(TaskSelectTest, NoForANewTaskGivesItUpForTheTablesCurrentTask) {
    // Two downloads and one upload, so the download case can use row 2 and would notice a fallback
    // to the first row.
    Ligne(Tache(QStringLiteral("DL"), QStringLiteral("000001")));
    Ligne(Tache(QStringLiteral("DL"), QStringLiteral("000002")));
    Ligne(Tache(QStringLiteral("UL"), QStringLiteral("000003")));
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        FpSpread& t = upload ? fpSpreadUL() : fpSpreadDL();
        const int ligne = upload ? 1 : 2;
        // A new task has no number to find a row by, so the grid's active row is what tells which
        // task comes back.
        t.SetActiveRow(ligne);
        upload ? SelectLigneUL(ligne, -1) : SelectLigneDL(ligne, -1);
        // "Créer": a blank record; a label typed in.
        if (upload) {
            // Overwriting the record imitates the create command: the Id is now blank while the
            // grid's active row has not moved.
            CurrentUploadRecord = UploadEditRecord{};
            CurrentUploadRecord.Libelle = QStringLiteral("Nouveau N1");
            CurrentUploadRecord.Modifie = -1;
        } else {
            CurrentDownloadRecord = DownloadEditRecord{};
            CurrentDownloadRecord.Libelle = QStringLiteral("Nouveau N1");
            CurrentDownloadRecord.Modifie = -1;
        }
        reponse_ = vbNo;
        grillesDL_ = grillesUL_ = 0;
        EXPECT_TRUE(QuitterLesModifications(QStringLiteral("T")));
        const QString id = upload ? CurrentUploadRecord.Id : CurrentDownloadRecord.Id;
        const QString libelle = upload ? CurrentUploadRecord.Libelle : CurrentDownloadRecord.Libelle;
        // The number of the active row's task, not a blank: the new task is gone from the editor
        // and a later save cannot create it.
        EXPECT_EQ(id, upload ? QStringLiteral("000003") : QStringLiteral("000002"));
        EXPECT_EQ(libelle, QStringLiteral("Tâche ") + id);
        EXPECT_EQ(upload ? CurrentUploadRecord.Modifie : CurrentDownloadRecord.Modifie, 0);
        EXPECT_EQ(upload ? grillesUL_ : grillesDL_, 1) << "the grid shows the task again";
        EXPECT_EQ(upload ? NoULAffiche : NoDLAffiche, id) << "and its history";
    }
}

// Server type 8 keeps its podcast values packed into fields of the task record. The test packs
// them, shows the row, and checks that the selection unpacks them into the editor's podcast
// fields.
TEST_F(TaskSelectTest, AnUploadPodcastRowFillsThePodcastFields) {
    TaskRecord t = Tache(QStringLiteral("UL"), QStringLiteral("000007"));
    t.TypeServeur = 8;
    t.Declenchement = 2;
    PodcastPacking p;
    p.IdEmission = QStringLiteral("12");
    p.ForcerDate = true;
    p.Date = QDate(2024, 3, 5);
    // An hour and minute are given, but forcing the hour is not asked for, so the 7 and the 5 must
    // not come back.
    p.Heure = 7;
    p.Minute = 5;
    PackPodcast(t, p);
    // Set after the packing, so that the packing cannot replace it; the selection has to carry
    // this value over unchanged.
    t.Reserve3 = -9;
    Ligne(t);
    // A leftover from an earlier task. Selecting the row must overwrite it with 0, and a selection
    // that merely skipped an hour that is not forced would leave the 11.
    CurrentUploadRecord.PodcastHeure = 11;
    SelectLigneUL(1, -1);
    const UploadEditRecord& r = CurrentUploadRecord;
    EXPECT_EQ(r.Id, QStringLiteral("000007"));
    EXPECT_EQ(r.TypeServeur, 8);
    EXPECT_EQ(r.PodcastIdEmission, QStringLiteral("12"));
    EXPECT_EQ(r.PodcastForcerDate, 1);
    EXPECT_EQ(r.PodcastDate.date(), QDate(2024, 3, 5));
    EXPECT_EQ(r.PodcastForcerHeure, 0);
    EXPECT_EQ(r.PodcastHeure, 0) << "not forced: hour and minute are 0";
    EXPECT_EQ(r.Reserve3, -9);
    // The task's own starting hour, kept apart from the podcast hour that was just read as 0.
    EXPECT_EQ(r.Heure, 8);
    EXPECT_EQ(NoULAffiche, QStringLiteral("000007"));
}

}  // namespace
}  // namespace dz::test
