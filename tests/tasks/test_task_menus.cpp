// The task lists' menu commands: the next task of this computer, several
// rows at a time, reloading a list, the tables' right click.
#include "database/btrieve_errors.h"
#include "dialogs/msgbox.h"
#include "options/options_store.h"
#include "support/fixture.h"
#include "system/clock.h"
#include "tasks/edit_records.h"
#include "tasks/history_tables.h"
#include "tasks/tableur.h"
#include "tasks/task_menus.h"
#include "tasks/task_select.h"
#include <QScopeGuard>

namespace dz::test {
namespace {

// Runs the menu commands on the program's own tables while the clock, the station name and the
// message box are under the test's control. A test puts rows or pending edits in place, calls a
// command as the menu would, then reads the global state and the texts gathered in boites_.
// Options, hooks and mode flags are globals, so tests that install hooks over their own locals
// remove them with scope guards.
class TaskMenusTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        // The lambda reads now_ at each call, so a test that changes now_ moves the clock without
        // installing it again.
        SetClockForTests([this] { return now_; });
        StockOptions.UDP.NomPoste = QStringLiteral("STUDIO1");
        InitGeneralTableur(true, true);
        // No box is really shown: its text is kept and OK is answered, which suits the commands
        // that only inform.
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return qint32(vbOK);
        });
    }
    // A download row: active, station, computed, next run.
    void Ligne(const char* no, const char* actif, const char* poste, const char* calcule,
               const QDateTime& quand) {
        // Rows count from 1 and each call appends one, so the order of calls is the order in the
        // table. The tie between 000006 and 000007 depends on it.
        FpSpread& t = fpSpreadDL();
        t.SetMaxRows(t.MaxRows() + 1);
        const int r = t.MaxRows();
        t.SetText(1, r, QString::fromLatin1(no));
        t.SetText(3, r, QStringLiteral("Tâche ") + QString::fromLatin1(no));
        t.SetText(4, r, QString::fromLatin1(actif));
        t.SetText(8, r, QString::fromLatin1(poste));
        t.SetText(20, r, QString::fromLatin1(calcule));
        // The date is stored as text down to the second. As now_ has no milliseconds, the value
        // read back can equal the one given here exactly.
        t.SetText(21, r, quand.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    QDateTime now_{QDate(2024, 6, 15), QTime(14, 30, 0)};
    QStringList boites_;
};

TEST_F(TaskMenusTest, TheNextTaskIsTheEarliestOfThisComputerAtLeastFiveSecondsAhead) {
    Ligne("000001", "1", "", "1", now_.addSecs(3));          // too close
    Ligne("000002", "1", "STUDIO2", "1", now_.addSecs(60));  // another computer
    Ligne("000003", "0", "", "1", now_.addSecs(60));         // inactive
    Ligne("000004", "1", "", "0", now_.addSecs(60));         // not computed
    QString no, libelle;
    QDateTime quand;
    // Each of the four rows breaks a single condition, so one failed condition is enough to pass a
    // row over. With no candidate left, the menu command shows no box either.
    EXPECT_FALSE(ProchaineTacheDL(no, libelle, quand));
    Mnu02NextDL_Click();
    EXPECT_TRUE(boites_.isEmpty());

    // The station is written in lower case while this computer is STUDIO1: the comparison ignores
    // case.
    Ligne("000005", "1", "studio1", "1", now_.addSecs(600));
    Ligne("000006", "1", "", "1", now_.addSecs(5));
    Ligne("000007", "1", "", "1", now_.addSecs(5));  // same time, lower in the table
    ASSERT_TRUE(ProchaineTacheDL(no, libelle, quand));
    // Exactly five seconds ahead is accepted, where three was not. 000006 beats 000005, due at 600
    // seconds, and wins the tie with 000007 by standing higher.
    EXPECT_EQ(no, QStringLiteral("000006"));
    EXPECT_EQ(quand, now_.addSecs(5));
    Mnu02NextDL_Click();
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].startsWith(QStringLiteral("Prochain download: 15/06/2024 ")));
    EXPECT_TRUE(boites_[0].endsWith(QStringLiteral("\r\n\r\n000006: Tâche 000006")));

    // A blank station is this computer's unless it takes only UDP orders.
    StockOptions.General.Questions[1] = 1;
    // Rows 000006 and 000007 have a blank station and drop out, so the later 000005, which names
    // this computer, is next.
    ASSERT_TRUE(ProchaineTacheDL(no, libelle, quand));
    EXPECT_EQ(no, QStringLiteral("000005"));
}

TEST_F(TaskMenusTest, SeveralRowsAtATimeAndBack) {
    QList<bool> boutons;
    SetBoutonsCreationHook([&](bool actifs) { boutons << actifs; });
    // Declared after the list the hook writes to, so it is destroyed first and no hook is left
    // pointing at a dead local.
    const auto remiseBoutonsCreationHook = qScopeGuard([] { SetBoutonsCreationHook(nullptr); });
    int grilles = 0;
    SetInitGeneralPropertyGridHooks([&] { ++grilles; }, [&] { ++grilles; });
    const auto remiseGrilles = qScopeGuard([] { SetInitGeneralPropertyGridHooks(nullptr, nullptr); });
    Mnu02SelectionMultiple_Click();
    EXPECT_TRUE(SelectionMultiple);
    for (FpSpread* t : {&fpSpreadDL(), &fpSpreadUL()}) {
        EXPECT_EQ(t->SelectionMode(), SpreadConstants::SelModeMultiRow);
        EXPECT_TRUE(t->MultiSelect());
    }
    Mnu02SelectionMultiple_Click();
    EXPECT_FALSE(SelectionMultiple);
    for (FpSpread* t : {&fpSpreadDL(), &fpSpreadUL()}) {
        EXPECT_EQ(t->SelectionMode(), SpreadConstants::SelModeSingleRow);
        EXPECT_FALSE(t->MultiSelect());
    }
    // The buttons are switched off on entering the mode and on again when leaving it. Two
    // switches, each calling both grid hooks, give the count of four.
    EXPECT_EQ(boutons, (QList<bool>{false, true}));
    EXPECT_EQ(grilles, 4);
}

// Edits pending in either editor: the switch asks first, as a selection
// does. "Oui" saves them (the save may refuse: the mode stays), "Non" drops
// them, "Annuler" keeps them and the mode; the grids are rebuilt only once
// the mode changed.
TEST_F(TaskMenusTest, TheSeveralRowsSwitchAsksFirstAboutPendingEdits) {
    // Each case marks one editor as edited and gives the answer to the question. In the third,
    // "Oui" calls the save once, the save refuses, and the mode must not change.
    const struct {
        bool upload;
        qint32 reponse;
        bool refusee;  // the save sets its cancel flag
        bool bascule;
        int sauvegardes;
    } cas[] = {{false, vbYes, false, true, 1}, {true, vbYes, false, true, 1},  {false, vbYes, true, false, 1},
               {false, vbNo, false, true, 0},  {true, vbCancel, false, false, 0}};
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::Message() << (c.upload ? "UL " : "DL ") << c.reponse << (c.refusee ? " refused" : ""));
        // The mode and the tables' settings outlive a case. Without this reset, the second case
        // would start in the mode it is meant to enter.
        SelectionMultiple = false;
        for (FpSpread* t : {&fpSpreadDL(), &fpSpreadUL()}) {
            t->SetSelectionMode(SpreadConstants::SelModeSingleRow);
            t->SetMultiSelect(false);
        }
        int sauvegardes = 0, grilles = 0;
        SetInitGeneralPropertyGridHooks([&] { ++grilles; }, [&] { ++grilles; });
        const auto remiseGrilles = qScopeGuard([] { SetInitGeneralPropertyGridHooks(nullptr, nullptr); });
        const auto sauver = [&](qint16& modifie) {
            return [&sauvegardes, m = &modifie, refusee = c.refusee](qint16, qint16, bool& annuler) {
                ++sauvegardes;
                annuler = refusee;
                if (!annuler) *m = 0;
            };
        };
        SetSauvegardeHooks(sauver(CurrentDownloadRecord.Modifie), sauver(CurrentUploadRecord.Modifie));
        const auto remiseSauvegardes = qScopeGuard([] { SetSauvegardeHooks(nullptr, nullptr); });
        qint16& modifie = c.upload ? CurrentUploadRecord.Modifie : CurrentDownloadRecord.Modifie;
        modifie = -1;
        boites_.clear();
        SetMsgBoxForTests([&](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return c.reponse;
        });
        Mnu02SelectionMultiple_Click();
        // Joining the texts checks the wording and the number of boxes together: a second question
        // would add a bar and more text.
        EXPECT_EQ(boites_.join(QLatin1Char('|')), c.upload ? kQuestionQuitterUL : kQuestionQuitterDL);
        EXPECT_EQ(sauvegardes, c.sauvegardes);
        EXPECT_EQ(SelectionMultiple, c.bascule);
        // Dropped edits: that grid is built again at once.
        EXPECT_EQ(grilles, (c.bascule ? 2 : 0) + (c.reponse == vbNo ? 1 : 0));
        EXPECT_EQ(modifie != 0, c.reponse == vbCancel || c.refusee) << "the edits kept";
        EXPECT_EQ(fpSpreadDL().SelectionMode(),
                  c.bascule ? SpreadConstants::SelModeMultiRow : SpreadConstants::SelModeSingleRow);
        // Clears what a refusal or "Annuler" left pending, so that the next case, and the check
        // after the loop, start with no edits.
        modifie = 0;
    }
    // Nothing pending: nothing asked.
    boites_.clear();
    Mnu02SelectionMultiple_Click();
    EXPECT_TRUE(boites_.isEmpty()) << boites_.join(QLatin1Char('|')).toStdString();
}

TEST_F(TaskMenusTest, AReloadWaitsForTheBaseAndRightClicksOpenTheirMenus) {
    fpSpreadUL().SetMaxRows(2);
    AttenteReouvertureBase = true;
    Mnu01Load_Click(1);
    // Put back before the checks, because a failed ASSERT leaves the test at once and would keep
    // the global flag set for later tests.
    AttenteReouvertureBase = false;
    EXPECT_EQ(fpSpreadUL().MaxRows(), 2);
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].startsWith(QStringLiteral("En attente de réouverture de la base")));

    QStringList menus;
    SetHistoryMenuHook([&](const QString& groupe) { menus << groupe; });
    const auto remiseHistoryMenuHook = qScopeGuard([] { SetHistoryMenuHook(nullptr); });
    fpSpreadDL_RightClick(5, 0);
    fpSpreadUL_RightClick(2, 1);
    EXPECT_EQ(menus, (QStringList{QStringLiteral("05"), QStringLiteral("06")}));
}

}  // namespace
}  // namespace dz::test
