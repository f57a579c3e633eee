// Loading the task lists from a real task file: key order, the two kinds
// apart, the repairs of older records, a second load, reads that fail.
#include <sqlite3.h>

#include <QFile>

#include "core/log.h"
#include "database/db_fixture.h"
#include "ftp/ftp_slots.h"
#include "tasks/edit_records.h"
#include "tasks/tableur.h"
#include "tasks/task_lists.h"
#include "tasks/task_record.h"

namespace dz::test {
namespace {

// Loads the download and upload tables from a real task file and checks what reaches the rows, the
// editor, the file and the log. Tests insert record images first, sometimes with bytes altered,
// then call ChargerDL or the InitGeneral functions, which fill the tables from the file. Both
// kinds of task share that one file and are told apart by the start of their key. The tables and
// the editor records are globals, so some tests put leftovers in them on purpose to see whether a
// load replaces or keeps them.
class TaskListsTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(kFichierTaches);
        InitGeneralTableur(true, true);
    }
    // Every field the repair test blanks starts with a proper value here, so a record needs repair
    // only where a test has altered its image.
    static TaskRecord Tache(const QString& type, const QString& no) {
        TaskRecord t;
        t.TypeTache = type;
        t.No = no;
        t.Libelle = type + QStringLiteral(" tâche ") + no;
        t.Actif = -1;
        t.Permanent = -1;
        t.StartNextPosition = QStringLiteral("1");
        t.FadeIn = 250;
        return t;
    }
    // Takes an image rather than a TaskRecord, so altered bytes reach the file exactly as the test
    // wrote them.
    void Stocker(const QByteArray& image) {
        QByteArray enreg = image;
        QString cle(8, QLatin1Char(' '));
        ASSERT_EQ(
            BTRieve(0, btr::op::kInsert, cle, 0, kFichierTaches, 1, QStringLiteral("T:I"), enreg),
            0);
    }
    // Returns the raw bytes, which lets a test tell a binary zero from a blank.
    QByteArray Lire(const QString& cleTache) {
        QByteArray enreg(kLongueurTache, ' ');
        QString cle = cleTache;
        EXPECT_EQ(
            BTRieve(0, btr::op::kGetEqual, cle, 0, kFichierTaches, 1, QStringLiteral("T:L"), enreg),
            0);
        return enreg;
    }
    // Rows count from 1, as row 0 is the header; an empty table gives an empty list.
    static QStringList Colonne(FpSpread& t, int col) {
        QStringList out;
        for (int r = 1; r <= t.MaxRows(); ++r) out << t.GetText(col, r);
        return out;
    }
};

TEST_F(TaskListsTest, EveryTaskOfAKindBecomesARowInNumberOrder) {
    // Inserted as 3, 1, 2 so that rows in the order 1, 2, 3 can only come from the key and not
    // from the order of insertion. The uploads reuse the same numbers, so a mix of the two kinds
    // would show as extra rows.
    for (const char* no : {"000003", "000001", "000002"})
        Stocker(Tache(QStringLiteral("DL"), QString::fromLatin1(no)).ToImage());
    for (const char* no : {"000002", "000001"})
        Stocker(Tache(QStringLiteral("UL"), QString::fromLatin1(no)).ToImage());
    InitGeneralDL();
    InitGeneralUL();
    EXPECT_EQ(Colonne(fpSpreadDL(), 1),
              (QStringList{QStringLiteral("000001"), QStringLiteral("000002"),
                           QStringLiteral("000003")}));
    EXPECT_EQ(Colonne(fpSpreadDL(), 3).first(), QStringLiteral("DL tâche 000001"));
    EXPECT_EQ(Colonne(fpSpreadUL(), 1),
              (QStringList{QStringLiteral("000001"), QStringLiteral("000002")}));
    // The first row goes to the editor.
    EXPECT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000001"));
    EXPECT_EQ(CurrentDownloadRecord.Libelle, QStringLiteral("DL tâche 000001"));
    EXPECT_EQ(CurrentUploadRecord.Id, QStringLiteral("000001"));
    // The slots of both directions are set up with their seven columns.
    for (const auto* listes : {&ListeDLFTPFiles, &ListeULFTPFiles})
        for (const ListeFichiersFtp& l : *listes) {
            ASSERT_EQ(l.Colonnes.size(), 7u);
            EXPECT_TRUE(l.Rapport);
            EXPECT_EQ(l.Colonnes[1].Entete, QStringLiteral("Taille"));
            EXPECT_EQ(l.Colonnes[0].LargeurTwips, 3400);
        }
    EXPECT_TRUE(ListingAnalyseDL[4]);
    EXPECT_FALSE(ListingBrutUL[0]);

    // A second load gives the same table, not twice the rows.
    fpSpreadDL().SetText(3, 1, QStringLiteral("changed"));
    ChargerDL();
    EXPECT_EQ(fpSpreadDL().MaxRows(), 3);
    EXPECT_EQ(fpSpreadDL().GetText(3, 1), QStringLiteral("DL tâche 000001"));
}

TEST_F(TaskListsTest, AKindWithoutTasksLeavesAnEmptyTableAndSelectsNothing) {
    // The file is not empty: a search starting at the DL keys meets UL000001, which must end the
    // load rather than become a download row.
    Stocker(Tache(QStringLiteral("UL"), QStringLiteral("000001")).ToImage());
    // Two rows left over from before must go, even though no task replaces them.
    fpSpreadDL().SetMaxRows(2);
    CurrentDownloadRecord.Id = QStringLiteral("000042");
    ChargerDL();
    EXPECT_EQ(fpSpreadDL().MaxRows(), 0);
    EXPECT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000042")) << "the editor keeps its task";
}

TEST_F(TaskListsTest, OlderRecordsAreWrittenBackOnlyForNumbersThatWereBlank) {
    QByteArray fade = Tache(QStringLiteral("DL"), QStringLiteral("000001")).ToImage();
    // Blanks in a binary number are not zero: four of them read as a 32-bit integer give
    // 538976288, hence the repair to zero.
    fade.replace(892, 4, "    ");
    fade.replace(716, 1, " ");
    QByteArray regle = Tache(QStringLiteral("DL"), QStringLiteral("000002")).ToImage();
    // The sixth of a run of two-byte numbers starting at 482, so bytes 492 and 493, which are read
    // back below. Two blanks there would read as 8224.
    regle.replace(482 + 2 * 5, 2, "  ");
    QByteArray position = Tache(QStringLiteral("DL"), QStringLiteral("000003")).ToImage();
    // Only the start-next position is blank here, whereas the first record has a blank number as
    // well; the pair shows which of the two causes a write.
    position.replace(716, 1, " ");
    for (const QByteArray& img : {fade, regle, position}) Stocker(img);
    ChargerDL();

    const QByteArray f = Lire(QStringLiteral("DL000001"));
    EXPECT_EQ(f.mid(892, 4), QByteArray("\0\0\0\0", 4));
    EXPECT_EQ(f.mid(716, 1), QByteArray("0")) << "written back with the others";
    EXPECT_EQ(Lire(QStringLiteral("DL000002")).mid(492, 2), QByteArray("\0\0", 2));
    EXPECT_EQ(Lire(QStringLiteral("DL000003")).mid(716, 1), QByteArray(" "))
        << "a start-next position alone is not worth a write";
    // Rows 1 and 3 both show 0 for their blank position, although only row 1's was stored; row 2
    // keeps the "1" it was created with.
    EXPECT_EQ(Colonne(fpSpreadDL(), 86),
              (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0")}));
    EXPECT_EQ(fpSpreadDL().GetText(63, 1), QStringLiteral("0"));
    EXPECT_EQ(fpSpreadDL().GetText(70, 2), QStringLiteral("0"));
}

// One cut record (another program, a disk fault) hides nothing else: it is
// named once and every task after it loads.
TEST_F(TaskListsTest, ADamagedRecordIsNamedAndTheTasksAfterItStillLoad) {
    for (const char* no : {"000001", "000002", "000003", "000004"})
        Stocker(Tache(QStringLiteral("DL"), QString::fromLatin1(no)).ToImage());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(Linux(kFichierTaches)).constData(), &db), SQLITE_OK);
    // The fixture still has the task file open, so this second connection waits up to five seconds
    // for a lock instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    // The second record inserted is DL000002. Its data becomes 500 zero bytes, too short for an
    // image with fields beyond offset 892, and no longer holds the task's number, so the name in
    // the log has to come from elsewhere than the data.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE dz_records SET data = zeroblob(500) WHERE id = 2", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Marks the end of the log so far, so that only lines written by this load are counted.
    const qsizetype avant = LignesRecentes().size();
    ChargerDL();
    EXPECT_EQ(Colonne(fpSpreadDL(), 1),
              (QStringList{QStringLiteral("000001"), QStringLiteral("000003"), QStringLiteral("000004")}));
    const QStringList lignes = LignesRecentes().mid(avant);
    EXPECT_EQ(lignes.filter(QStringLiteral("task DL000002 cannot be read (damaged record")).size(), 1)
        << lignes.join('\n').toStdString();
    // A single damaged record must be passed over, not treated as the repeated read failure that
    // ends a load.
    EXPECT_TRUE(lignes.filter(QStringLiteral("load stopped")).isEmpty());
}

TEST_F(TaskListsTest, ReadsThatKeepFailingEndTheLoad) {
    Stocker(Tache(QStringLiteral("DL"), QStringLiteral("000001")).ToImage());
    // With the file closed no read can succeed, so the load depends on its limit of three failures
    // to end; it must then leave an empty table and say so once in the log.
    FichierPervasiveFermer(0, 1, 1, kFichierTaches);
    ChargerDL();
    EXPECT_EQ(fpSpreadDL().MaxRows(), 0);
    EXPECT_EQ(LignesRecentes().filter(QStringLiteral("load stopped after 3 failed reads")).size(),
              1);
}

}  // namespace
}  // namespace dz::test
