// The popup groups of the hidden menu holder and the immediate batches of
// the task tables.
#include <QFile>
#include <QListWidget>
#include <sqlite3.h>
#include <tuple>

#include "core/log.h"
#include "core/state.h"
#include "database/btrieve_call.h"
#include "database/db_fixture.h"
#include "dialogs/msgbox.h"
#include "download/launch_download.h"
#include "options/options_store.h"
#include "tasks/edit_records.h"
#include "tasks/history_tables.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"
#include "upload/launch_upload.h"
#include "views/frm_menu.h"
#include <QScopeGuard>

namespace dz::test {
namespace {

// Joined into one string, a list compares with a plain literal, and a mismatch prints as readable
// lines.
std::string S(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

// Message boxes and transfer launches go to lambdas that record them, so a batch runs to its end
// without a dialog or a transfer, and a test reads boites_ and runs_ in the order things happened.
class BatchTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // Column 8 of the task rows is compared with this name; the tests vary its letter case and
        // use another station to be refused.
        StockOptions.UDP.NomPoste = QStringLiteral("STUDIO1");
        InitGeneralTableur(true, true);
        // A text starting with "Voulez-vous" is a question and gets reponse_; other boxes are
        // notices and get vbOK, so a test steers the answer without having to count boxes.
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return texte.startsWith(QStringLiteral("Voulez-vous")) ? reponse_ : vbOK;
        });
        SetLaunchDownloadForTests([this](const QString& no, bool a) {
            // The flag is read at the moment of the launch, so "batch=1" proves it was up during
            // the run and not merely before or after it.
            runs_ << QStringLiteral("DL %1 %2 batch=%3").arg(no).arg(a).arg(PbBInModeBatchImmediat);
            // Called from inside the launch, while the batch is still going through its rows: this
            // is where a test changes the table or asks for another batch.
            if (pendant_) pendant_(no);
        });
        SetLaunchUploadForTests([this](const QString& no, bool a) {
            runs_ << QStringLiteral("UL %1 %2 batch=%3").arg(no).arg(a).arg(PbBInModeBatchImmediat);
        });
    }
    // Rows of (number, active, computer, ticked).
    static void Lignes(FpSpread& t, const std::vector<std::array<const char*, 4>>& lignes) {
        // Sets the row count to the list's size, then fills columns 1, 4, 8 and 2; spread rows
        // count from 1, the vector from 0. Other columns are not written here.
        t.SetMaxRows(int(lignes.size()));
        for (int r = 1; r <= int(lignes.size()); ++r) {
            const auto& l = lignes[size_t(r - 1)];
            t.SetText(1, r, QString::fromLatin1(l[0]));
            t.SetText(4, r, QString::fromLatin1(l[1]));
            t.SetText(8, r, QString::fromLatin1(l[2]));
            t.SetText(2, r, QString::fromLatin1(l[3]));
        }
    }
    // One "number=tick" entry per row in table order, so a comparison checks the rows' order and
    // presence along with their ticks.
    static QStringList Coches(FpSpread& t) {
        QStringList c;
        for (int r = 1; r <= t.MaxRows(); ++r) c << t.GetText(1, r) + QLatin1Char('=') + t.GetText(2, r);
        return c;
    }

    QStringList boites_;
    QStringList runs_;
    qint32 reponse_ = vbYes;
    std::function<void(const QString&)> pendant_;
};

// Each row but the first and last fails one condition: 000002 is inactive, 000003 belongs to
// another computer, 000004 is not ticked. 000005 runs although its station is in lower case. A row
// that is skipped keeps its tick.
TEST_F(BatchTest, TickedActiveTasksOfThisComputerRunInOrderAndLoseTheirTick) {
    Lignes(fpSpreadDL(), {{"000001", "1", "", "1"},
                          {"000002", "0", "", "1"},
                          {"000003", "1", "STUDIO2", "1"},
                          {"000004", "1", "", "0"},
                          {"000005", "1", "studio1", "1"}});
    // trigger() also checks that the menu entry is connected; the later calls go straight to the
    // handler.
    MenuWindow().Mnu05Batch->trigger();
    EXPECT_EQ(S(runs_), "DL 000001 1 batch=1\nDL 000005 1 batch=1");
    EXPECT_EQ(S(Coches(fpSpreadDL())), "000001=0\n000002=1\n000003=1\n000004=0\n000005=0");
    EXPECT_FALSE(PbBInModeBatchImmediat);
    EXPECT_EQ(S(boites_), "Voulez-vous lancer l'import Batch des lignes sélectionnées  ?\n"
                          "Mode Batch terminé");
    EXPECT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000005")) << "the editor follows the batch";

    // "No" changes nothing, and a table with nothing ticked still ends the
    // same way.
    boites_.clear();
    runs_.clear();
    Lignes(fpSpreadDL(), {{"000001", "1", "", "1"}});
    reponse_ = vbNo;
    MenuWindow().Mnu05Batch_Click();
    EXPECT_TRUE(runs_.isEmpty());
    EXPECT_EQ(S(Coches(fpSpreadDL())), "000001=1");
    reponse_ = vbYes;
    fpSpreadDL().SetText(2, 1, QStringLiteral("0"));
    MenuWindow().Mnu05Batch_Click();
    EXPECT_TRUE(runs_.isEmpty());
    EXPECT_EQ(boites_.last(), QStringLiteral("Mode Batch terminé"));
}

// While 000001 runs, 000009 is inserted above it, so 000001 moves from row 1 to row 2 and must
// lose its tick there; 000009 keeps its own and is not run. 000002 then deletes its own row, and
// 000003, which moves up into its place, must not lose its tick instead.
TEST_F(BatchTest, TheTickClearedIsTheOneOfTheTaskRunWhereverItsRowMoved) {
    Lignes(fpSpreadDL(), {{"000001", "1", "", "1"}, {"000002", "1", "", "1"}, {"000003", "0", "", "1"}});
    pendant_ = [](const QString& no) {
        FpSpread& t = fpSpreadDL();
        if (no == QLatin1String("000001")) {  // a reload puts a new task on top
            t.InsertRows(1, 1);
            t.SetText(1, 1, QStringLiteral("000009"));
            t.SetText(2, 1, QStringLiteral("1"));
        } else {  // and the task run is deleted meanwhile
            // Looked up by number, because the row inserted during the first launch has moved this
            // task from row 2 to row 3.
            t.DeleteRows(t.SearchCol(1, 1, -1, no), 1);
        }
    };
    MenuWindow().Mnu05Batch_Click();
    EXPECT_EQ(S(runs_), "DL 000001 1 batch=1\nDL 000002 1 batch=1");
    EXPECT_EQ(S(Coches(fpSpreadDL())), "000009=1\n000001=0\n000003=1");
}

TEST_F(BatchTest, ASecondBatchIsRefusedWhileOneRuns) {
    Lignes(fpSpreadDL(), {{"000001", "1", "", "1"}, {"000002", "1", "", "1"}});
    Lignes(fpSpreadUL(), {{"000001", "1", "", "1"}});
    // Both batches are asked for again from inside each launch: two launches by two requests give
    // the four refusals counted below. The upload batch is refused too, so a running download
    // batch blocks both directions.
    pendant_ = [](const QString&) {
        MenuWindow().Mnu05Batch_Click();
        MenuWindow().Mnu06Batch_Click();
    };
    MenuWindow().Mnu05Batch_Click();
    EXPECT_EQ(S(runs_), "DL 000001 1 batch=1\nDL 000002 1 batch=1");
    EXPECT_EQ(boites_.count(QStringLiteral("Veuillez patienter : Mode Batch immédiat en cours")), 4);
    // Once it has ended, the upload table's own batch runs.
    pendant_ = nullptr;
    // Emptied so that first() below is the upload question and not a box left from the download
    // batch.
    boites_.clear();
    MenuWindow().Mnu06Batch->trigger();
    EXPECT_EQ(runs_.last(), QStringLiteral("UL 000001 1 batch=1"));
    EXPECT_EQ(boites_.first(),
              QStringLiteral("Voulez-vous lancer l'export Batch des lignes sélectionnées  ?"));
    EXPECT_EQ(S(Coches(fpSpreadUL())), "000001=0");
}

TEST_F(BatchTest, EachGroupHoldsItsEntriesAndPopsUpByItsCaption) {
    FrmMenu& m = MenuWindow();
    const struct {
        const char* caption;
        QStringList entrees;
    } groupes[] = {
        {"03", {"Supprimer l'historique sélectionné...", "Supprimer tous les historiques..."}},
        {"04", {"Tout sélectionner", "Tout désélectionner"}},
        {"05", {"Lancer le Batch d'import immédiat...", "Recherche..."}},
        {"06", {"Lancer le Batch d'export immédiat...", "Recherche..."}},
        {"07", {"Supprimer l'historique sélectionné...", "Supprimer tous les historiques..."}},
    };
    for (const auto& g : groupes) {
        QMenu* menu = m.Groupe(QString::fromLatin1(g.caption));
        ASSERT_NE(menu, nullptr) << g.caption;
        QStringList textes;
        for (QAction* a : menu->actions()) textes << a->text();
        EXPECT_EQ(textes, g.entrees) << g.caption;
        // The call returns with the menu still open, which is what lets the next line see it
        // visible; it is then hidden before the next group is tried.
        m.PopupMenu(QString::fromLatin1(g.caption));
        EXPECT_TRUE(menu->isVisible()) << g.caption;
        menu->hide();
    }
    EXPECT_EQ(m.Groupe(QStringLiteral("08")), nullptr);
    // The holder itself stays hidden even though its menus have been shown.
    EXPECT_FALSE(m.isVisible());
}

// The history commands on a real history file: one record is its key and
// nothing else; "all" is the task's range and nothing of another task.
class HistoryMenuTest : public BatchTest {
  protected:
    void SetUp() override {
        BatchTest::SetUp();
        CreerEtOuvrir(kFichierHistoriques);
        CreerEtOuvrir(22);
        CreerEtOuvrir(21);
        InitGeneralTableurDLDetail(1, true, false);
        InitGeneralTableurULDetail(1, true, false);
        // Three ranges: four records for download 000001, one for download 000002 and one for
        // upload 000001. The last two share a direction or a number with the first, so a range
        // drawn too wide would take them.
        for (const auto& [type, no, fichier] :
             {std::tuple{"DL", "000001", "B.mp3"}, std::tuple{"DL", "000001", "a.mp3"},
              std::tuple{"DL", "000001", "zz.mp3"}, std::tuple{"DL", "000001", "\u20acx.mp3"},
              std::tuple{"DL", "000002", "c.mp3"}, std::tuple{"UL", "000001", "u.mp3"}}) {
            TaskHistoryRecord h;
            h.TypeTache = QString::fromLatin1(type);
            h.No = QString::fromLatin1(no);
            // Read as UTF-8 for the euro sign, which fromLatin1 would turn into several wrong
            // characters.
            h.Fichier = QString::fromUtf8(fichier);
            h.Message = QStringLiteral("Ok");
            // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
            // partly filled history.
            ASSERT_EQ(EcrireHistorique(0, h, QStringLiteral("T")), 0) << fichier;
        }
    }
    void TearDown() override {
        ResetHistoryTablesState();
        BatchTest::TearDown();
    }
    // Reads the history file itself and not the detail table, so a deletion is checked apart from
    // what the screen lists.
    static QStringList Fichiers(const char* type, const char* no) {
        QStringList f;
        for (const TaskHistoryRecord& h : ListerHistorique(0, QString::fromLatin1(type), QString::fromLatin1(no),
                                                           QStringLiteral("T")))
            f << h.Fichier;
        return f;
    }
    static QStringList Table() {
        QStringList t;
        for (int r = 1; r <= fpSpreadDLDetail().MaxRows(); ++r) t << fpSpreadDLDetail().GetText(2, r);
        return t;
    }
};

TEST_F(HistoryMenuTest, OneRecordIsItsKeyAndAllIsTheTasksRangeAfterTheirQuestions) {
    FrmMenu& m = MenuWindow();
    const QStringList tous{QStringLiteral("B.mp3"), QStringLiteral("a.mp3"), QStringLiteral("zz.mp3"),
                           QString::fromUtf8("\u20acx.mp3")};
    // The order is by character code: "B" comes before "a", which would be reversed if case were
    // folded, and the euro sign comes last.
    ASSERT_EQ(Fichiers("DL", "000001"), tous);
    HistorySelectionDL.No = QStringLiteral("000001");
    HistorySelectionDL.Fichier = QStringLiteral("B.mp3");

    // No: nothing goes, the table is not listed again.
    reponse_ = vbNo;
    m.Mnu03DelRecord->trigger();
    EXPECT_EQ(boites_, QStringList{QStringLiteral("Voulez-vous supprimer l'historique suivant ?\r\n\r\n000001: B.mp3")});
    EXPECT_EQ(Fichiers("DL", "000001"), tous);
    // Nothing has filled the table so far, so a listing made after the refusal would show up here
    // as four names.
    EXPECT_TRUE(Table().isEmpty());

    // Yes: "B.mp3" only, though "a.mp3" follows it and is not above it once
    // letters are folded; the table lists what is left.
    reponse_ = vbYes;
    m.Mnu03DelRecord->trigger();
    EXPECT_EQ(Fichiers("DL", "000001"), tous.mid(1));
    EXPECT_EQ(Table(), tous.mid(1));

    // All of the task, the euro sign's name included; the next task and the
    // other direction keep theirs.
    boites_.clear();
    m.Mnu03DelRecords->trigger();
    EXPECT_EQ(boites_, QStringList{QStringLiteral("Voulez-vous supprimer tous les historiques ?")});
    EXPECT_TRUE(Fichiers("DL", "000001").isEmpty());
    EXPECT_TRUE(Table().isEmpty());
    EXPECT_EQ(Fichiers("DL", "000002"), QStringList{QStringLiteral("c.mp3")});
    EXPECT_EQ(Fichiers("UL", "000001"), QStringList{QStringLiteral("u.mp3")});

    // A blank number names no task.
    EXPECT_EQ(SupprimerHistoriquesTache(0, QStringLiteral("DL"), QStringLiteral("      "), QStringLiteral("T")), 0);
    EXPECT_EQ(Fichiers("DL", "000002"), QStringList{QStringLiteral("c.mp3")});

    // Uploads read their own selection and kind.
    HistorySelectionUL.No = QStringLiteral("000001");
    HistorySelectionUL.Fichier = QStringLiteral("u.mp3");
    // reponse_ is still vbYes, so the question is accepted; the download selection still names
    // 000001, which no longer has records.
    m.Mnu07DelRecord->trigger();
    EXPECT_TRUE(Fichiers("UL", "000001").isEmpty());
    EXPECT_EQ(Fichiers("DL", "000002"), QStringList{QStringLiteral("c.mp3")});
}

// Another program holds the history file for writing: the first deletion
// that cannot be made ends the removal, said once, instead of one report
// per record.
TEST_F(HistoryMenuTest, AFailedDeletionEndsTheRemovalAfterItsOneReport) {
    // Pauses become no-ops, so the blocked call gives up without real waiting.
    SetPauseBTRieveForTests([](qint32) {});
    sqlite3* autre = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(Linux(kFichierHistoriques)).constData(), &autre,
                              SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once without writing anything. Other
    // connections can still read, so the records can be found but not deleted.
    ASSERT_EQ(sqlite3_exec(autre, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Marks the end of the log so far; only lines added after it are searched for the report.
    const qsizetype m = LignesRecentes().size();
    EXPECT_EQ(SupprimerHistoriquesTache(0, QStringLiteral("DL"), QStringLiteral("000001"), QStringLiteral("T")), 0);
    sqlite3_exec(autre, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(autre);
    SetPauseBTRieveForTests(nullptr);
    // Four records match the task, so going on after the first failure would leave four reports
    // here.
    EXPECT_EQ(LignesRecentes().mid(m).filter(QStringLiteral("call given up")).size(), 1)
        << S(LignesRecentes().mid(m));
    EXPECT_EQ(Fichiers("DL", "000001").size(), 4);
}

// The search marks what holds the text in the visible cells, never column
// 2, and first gives each visible row back its column-2 colour.
TEST_F(BatchTest, TheSearchMarksMatchesAndResetsTheVisibleRowsFirst) {
    FpSpread& t = fpSpreadDL();
    Lignes(t, {{"000001", "1", "STUDIO1", "1"}, {"000002", "1", "STUDIO1", "0"}, {"000003", "1", "REGIE", "0"}});
    t.SetText(3, 1, QStringLiteral("Flash Horaire"));
    t.SetText(3, 2, QStringLiteral("Journal"));
    t.SetText(3, 3, QStringLiteral("flash caché"));
    t.SetText(5, 2, QStringLiteral("FLASH"));
    const QColor bleu(200, 220, 255);
    // The spread reads and writes colours through its current cell, so both helpers move that
    // cell; code relying on it must set column and row again.
    auto fond = [&](int c, int r) {
        t.SetCol(c);
        t.SetRow(r);
        return t.BackColor();
    };
    auto poser = [&](int c, int r, const QColor& couleur) {
        t.SetCol(c);
        t.SetRow(r);
        t.SetBackColor(couleur);
    };
    for (int r = 1; r <= 3; ++r) poser(2, r, bleu);
    // Column 2 now holds the searched text too, so its staying blue shows that it is left out of
    // the search and not just without a match.
    t.SetText(2, 1, QStringLiteral("flash1"));
    // Hidden: row 3 (marked by an earlier search) and column 5.
    poser(3, 3, kCouleurRecherche);
    t.SetRow(3);
    t.SetRowHidden(true);
    t.SetCol(5);
    // Row -1 addresses the whole column, so the next call hides column 5 and not one cell.
    t.SetRow(-1);
    t.SetColHidden(true);
    poser(5, 2, kCouleurRecherche);
    poser(4, 2, kCouleurRecherche);

    // Captured by reference below, so assigning a new text changes the answer to the next search
    // without setting the hook again.
    QString reponse = QStringLiteral("flash");
    QStringList demandes;
    SetInputBoxForTests([&](const QString& prompt, const QString& titre) {
        demandes << prompt + QLatin1Char('|') + titre;
        return reponse;
    });
    MenuWindow().Mnu05Recherche->trigger();
    EXPECT_EQ(demandes, QStringList{QStringLiteral("Veuillez saisir la chaine à rechercher|Recherche")});
    EXPECT_EQ(fond(3, 1), kCouleurRecherche);
    EXPECT_EQ(fond(2, 1), bleu) << "column 2 is never marked";
    EXPECT_EQ(fond(1, 1), bleu);
    EXPECT_EQ(fond(4, 2), bleu) << "an earlier mark goes";
    EXPECT_EQ(fond(5, 2), bleu) << "a hidden column is reset, not marked";
    EXPECT_EQ(fond(3, 3), kCouleurRecherche) << "a hidden row is left as it was";

    // An empty answer keeps the marks; a text found nowhere removes them.
    reponse.clear();
    MenuWindow().Mnu05Recherche_Click();
    // Still marked, so an empty answer must return before the colours are reset; a reset alone
    // would have made this cell blue.
    EXPECT_EQ(fond(3, 1), kCouleurRecherche);
    reponse = QStringLiteral("absent");
    MenuWindow().Mnu05Recherche_Click();
    EXPECT_EQ(fond(3, 1), bleu);
    // The hook refers to locals of this test and must not outlive them.
    SetInputBoxForTests(nullptr);
}

// Only the entry equal to kSeparateurModules is passed over when ticking. The other row of dashes,
// at index 2, counts as a module and ends up checked.
TEST_F(BatchTest, SelectAllTicksEveryModuleButTheSeparators) {
    QListWidget liste;
    for (const QString& texte : {QStringLiteral("Dozeror"), kSeparateurModules, QStringLiteral("--------------"),
                                 QStringLiteral("Tesmond")}) {
        auto* item = new QListWidgetItem(texte, &liste);
        item->setCheckState(Qt::Unchecked);
    }
    liste.item(1)->setCheckState(Qt::Unchecked);
    SetListeModulesHook([&] { return &liste; });
    // Clears the hook on every way out of the test, since it hands out the address of a local
    // list.
    const auto remiseListeModulesHook = qScopeGuard([] { SetListeModulesHook(nullptr); });
    MenuWindow().Mnu04Select->trigger();
    QList<Qt::CheckState> etats;
    for (int i = 0; i < liste.count(); ++i) etats << liste.item(i)->checkState();
    EXPECT_EQ(etats, (QList<Qt::CheckState>{Qt::Checked, Qt::Unchecked, Qt::Checked, Qt::Checked}));
    // Ticked by hand to show that unselecting, unlike selecting, also covers the separator.
    liste.item(1)->setCheckState(Qt::Checked);
    MenuWindow().Mnu04UnSelect->trigger();
    for (int i = 0; i < liste.count(); ++i) EXPECT_EQ(liste.item(i)->checkState(), Qt::Unchecked) << i;
    QListWidget vide;
    SetListeModulesHook([&] { return &vide; });
    MenuWindow().Mnu04Select->trigger();
    EXPECT_EQ(vide.count(), 0);
    // Needed besides the guard: vide is declared after it and so destroyed before it runs, which
    // would leave the hook pointing at a dead list for a moment.
    SetListeModulesHook(nullptr);
}

}  // namespace
}  // namespace dz::test
