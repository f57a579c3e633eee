// The task lists' menu commands: the next task of this computer, several
// rows at a time, reloading a list, the tables' right click.
#include "database/btrieve_errors.h"
#include "dialogs/msgbox.h"
#include "options/options_store.h"
#include "support/fixture.h"
#include "system/clock.h"
#include "tasks/history_tables.h"
#include "tasks/tableur.h"
#include "tasks/task_menus.h"
#include "tasks/task_select.h"

namespace dz::test {
namespace {

class TaskMenusTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        SetClockForTests([this] { return now_; });
        StockOptions.UDP.NomPoste = QStringLiteral("STUDIO1");
        InitGeneralTableur(true, true);
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return qint32(vbOK);
        });
    }
    // A download row: active, station, computed, next run.
    void Ligne(const char* no, const char* actif, const char* poste, const char* calcule,
               const QDateTime& quand) {
        FpSpread& t = fpSpreadDL();
        t.SetMaxRows(t.MaxRows() + 1);
        const int r = t.MaxRows();
        t.SetText(1, r, QString::fromLatin1(no));
        t.SetText(3, r, QStringLiteral("Tâche ") + QString::fromLatin1(no));
        t.SetText(4, r, QString::fromLatin1(actif));
        t.SetText(8, r, QString::fromLatin1(poste));
        t.SetText(20, r, QString::fromLatin1(calcule));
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
    EXPECT_FALSE(ProchaineTacheDL(no, libelle, quand));
    Mnu02NextDL_Click();
    EXPECT_TRUE(boites_.isEmpty());

    Ligne("000005", "1", "studio1", "1", now_.addSecs(600));
    Ligne("000006", "1", "", "1", now_.addSecs(5));
    Ligne("000007", "1", "", "1", now_.addSecs(5));  // same time, lower in the table
    ASSERT_TRUE(ProchaineTacheDL(no, libelle, quand));
    EXPECT_EQ(no, QStringLiteral("000006"));
    EXPECT_EQ(quand, now_.addSecs(5));
    Mnu02NextDL_Click();
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].startsWith(QStringLiteral("Prochain download: 15/06/2024 ")));
    EXPECT_TRUE(boites_[0].endsWith(QStringLiteral("\r\n\r\n000006: Tâche 000006")));

    // A blank station is this computer's unless it takes only UDP orders.
    StockOptions.General.Questions[1] = 1;
    ASSERT_TRUE(ProchaineTacheDL(no, libelle, quand));
    EXPECT_EQ(no, QStringLiteral("000005"));
}

TEST_F(TaskMenusTest, SeveralRowsAtATimeAndBack) {
    QList<bool> boutons;
    SetBoutonsCreationHook([&](bool actifs) { boutons << actifs; });
    int grilles = 0;
    SetInitGeneralPropertyGridHooks([&] { ++grilles; }, [&] { ++grilles; });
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
    EXPECT_EQ(boutons, (QList<bool>{false, true}));
    EXPECT_EQ(grilles, 4);
}

TEST_F(TaskMenusTest, AReloadWaitsForTheBaseAndRightClicksOpenTheirMenus) {
    fpSpreadUL().SetMaxRows(2);
    AttenteReouvertureBase = true;
    Mnu01Load_Click(1);
    AttenteReouvertureBase = false;
    EXPECT_EQ(fpSpreadUL().MaxRows(), 2);
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].startsWith(QStringLiteral("En attente de réouverture de la base")));

    QStringList menus;
    SetHistoryMenuHook([&](const QString& groupe) { menus << groupe; });
    fpSpreadDL_RightClick(5, 0);
    fpSpreadUL_RightClick(2, 1);
    EXPECT_EQ(menus, (QStringList{QStringLiteral("05"), QStringLiteral("06")}));
}

}  // namespace
}  // namespace dz::test
