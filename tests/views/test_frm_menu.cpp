// The popup groups of the hidden menu holder and the immediate batches of
// the task tables.
#include "core/log.h"
#include "core/state.h"
#include "database/db_fixture.h"
#include "dialogs/msgbox.h"
#include "download/launch_download.h"
#include "options/options_store.h"
#include "tasks/edit_records.h"
#include "tasks/tableur.h"
#include "upload/launch_upload.h"
#include "views/frm_menu.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

class BatchTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        StockOptions.UDP.NomPoste = QStringLiteral("STUDIO1");
        InitGeneralTableur(true, true);
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return texte.startsWith(QStringLiteral("Voulez-vous")) ? reponse_ : vbOK;
        });
        SetLaunchDownloadForTests([this](const QString& no, bool a) {
            runs_ << QStringLiteral("DL %1 %2 batch=%3").arg(no).arg(a).arg(PbBInModeBatchImmediat);
            if (pendant_) pendant_(no);
        });
        SetLaunchUploadForTests([this](const QString& no, bool a) {
            runs_ << QStringLiteral("UL %1 %2 batch=%3").arg(no).arg(a).arg(PbBInModeBatchImmediat);
        });
    }
    // Rows of (number, active, computer, ticked).
    static void Lignes(FpSpread& t, const std::vector<std::array<const char*, 4>>& lignes) {
        t.SetMaxRows(int(lignes.size()));
        for (int r = 1; r <= int(lignes.size()); ++r) {
            const auto& l = lignes[size_t(r - 1)];
            t.SetText(1, r, QString::fromLatin1(l[0]));
            t.SetText(4, r, QString::fromLatin1(l[1]));
            t.SetText(8, r, QString::fromLatin1(l[2]));
            t.SetText(2, r, QString::fromLatin1(l[3]));
        }
    }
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

TEST_F(BatchTest, TickedActiveTasksOfThisComputerRunInOrderAndLoseTheirTick) {
    Lignes(fpSpreadDL(), {{"000001", "1", "", "1"},
                          {"000002", "0", "", "1"},
                          {"000003", "1", "STUDIO2", "1"},
                          {"000004", "1", "", "0"},
                          {"000005", "1", "studio1", "1"}});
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

TEST_F(BatchTest, TheTickClearedIsTheOneOfTheTaskRunWhereverItsRowMoved) {
    Lignes(fpSpreadDL(), {{"000001", "1", "", "1"}, {"000002", "1", "", "1"}, {"000003", "0", "", "1"}});
    pendant_ = [](const QString& no) {
        FpSpread& t = fpSpreadDL();
        if (no == QLatin1String("000001")) {  // a reload puts a new task on top
            t.InsertRows(1, 1);
            t.SetText(1, 1, QStringLiteral("000009"));
            t.SetText(2, 1, QStringLiteral("1"));
        } else {  // and the task run is deleted meanwhile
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
    pendant_ = [](const QString&) {
        MenuWindow().Mnu05Batch_Click();
        MenuWindow().Mnu06Batch_Click();
    };
    MenuWindow().Mnu05Batch_Click();
    EXPECT_EQ(S(runs_), "DL 000001 1 batch=1\nDL 000002 1 batch=1");
    EXPECT_EQ(boites_.count(QStringLiteral("Veuillez patienter : Mode Batch immédiat en cours")), 4);
    // Once it has ended, the upload table's own batch runs.
    pendant_ = nullptr;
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
        m.PopupMenu(QString::fromLatin1(g.caption));
        EXPECT_TRUE(menu->isVisible()) << g.caption;
        menu->hide();
    }
    EXPECT_EQ(m.Groupe(QStringLiteral("08")), nullptr);
    EXPECT_FALSE(m.isVisible());
    // An entry of work still to come says so once, and does nothing else.
    m.Mnu03DelRecord->trigger();
    m.Mnu03DelRecord->trigger();
    EXPECT_EQ(LignesRecentes().filter(QStringLiteral("Mnu03DelRecord_Click")).size(), 1);
}

}  // namespace
}  // namespace dz::test
