// The options window as a window: its buttons and menu, hiding with the
// edits kept, its height, the page it opens on, and its unload at program end.
#include <QApplication>
#include <QFileInfo>

#include "core/log.h"
#include "core/options_state.h"
#include "core/state.h"
#include "core/twips.h"
#include "dialogs/msgbox.h"
#include "dialogs/cm_dialog.h"
#include "options_fixture.h"

namespace dz::test {
namespace {

using OptionsWindowTest = OptionsTest;

TEST_F(OptionsWindowTest, CloseHidesWithTheEditsKeptAndTheUnloadAsksOnce) {
    FrmSetup& f = load();
    EXPECT_TRUE(f.windowTitle().startsWith(QStringLiteral("Options: ")));
    EXPECT_TRUE(f.CommandFermer->isDefault());
    EXPECT_EQ(f.MnuMainSave->text(), QStringLiteral("Enregistrer"));
    EXPECT_FALSE(ModifOptionsGeneral || ModifOptionsUDP || ModifOptionsEffets || ModifOptionsFTP)
        << "the load marks nothing";
    f.show();
    f.TexteEmailsAdresses->setText(QStringLiteral("regie@radio.test"));
    EXPECT_TRUE(ModifOptionsGeneral);
    f.close();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(OptionsWindowExiste());
    EXPECT_EQ(f.TexteEmailsAdresses->text(), QStringLiteral("regie@radio.test"));

    // The "Log" page shows the lines still waiting for the day's file, as
    // they stand when it is looked at; its switches can be used.
    ListeLog.AddItem(QStringLiteral("une ligne en attente"));
    f.SftTabsOptions->setCurrentWidget(f.ListeLogVue->parentWidget());
    ASSERT_GT(f.ListeLogVue->count(), 0);
    EXPECT_EQ(f.ListeLogVue->item(f.ListeLogVue->count() - 1)->text(), QStringLiteral("une ligne en attente"));
    EXPECT_TRUE(f.CheckLogDebug->isEnabled() && f.CheckDebugEcran->isEnabled());
    f.SftTabsOptions->setCurrentIndex(0);
    f.show();
    f.CommandFermer->click();
    EXPECT_FALSE(f.isVisible());
    f.show();
    f.MnuMainFermer->trigger();
    EXPECT_FALSE(f.isVisible());

    // "Outils" opens the planning's file dialog; nobody chose a file here.
    const qsizetype m = LignesRecentes().size();
    SetCMDialogForTests([](const QString&, const QString&) { return QString(); });
    f.MnuTool[0]->trigger();
    SetCMDialogForTests(nullptr);
    EXPECT_TRUE(LignesRecentes().mid(m).filter(QStringLiteral("Import Planning")).isEmpty());

    // The program's end: No writes nothing and clears the flags.
    const QByteArray avant = readFile(kMain);
    QStringList questions;
    auto repondre = [&](qint32 reponse) {
        return [&, reponse](const QString& texte, qint32 boutons, const QString& titre) {
            questions << QStringLiteral("%1|%2|").arg(boutons).arg(titre) + texte;
            return reponse;
        };
    };
    f.Form_Unload(repondre(vbNo));
    EXPECT_EQ(questions, QStringList{QStringLiteral("36|") + f.windowTitle() +
                                     QStringLiteral("|Voulez-vous enregistrer les options ?")});
    EXPECT_EQ(readFile(kMain), avant);
    EXPECT_FALSE(ModifOptionsGeneral);
    EXPECT_FALSE(OptionsChargees);
    const QStringList lignes = LignesRecentes().mid(m);
    EXPECT_TRUE(lignes.contains(QStringLiteral("---------- FrmSetup: Form_Unload: Start")));
    EXPECT_TRUE(lignes.contains(QStringLiteral("---------- FrmSetup: Form_Unload: End")));

    // Yes saves the marked group; nothing marked asks nothing.
    OptionsChargees = true;
    f.TexteEmailsAdresses->setText(QStringLiteral("chef@radio.test"));
    questions.clear();
    f.Form_Unload(repondre(vbYes));
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(value(kMain, QStringLiteral("Emails"), QStringLiteral("Adresses")), QStringLiteral("chef@radio.test"));
    questions.clear();
    f.Form_Unload(repondre(vbYes));
    EXPECT_TRUE(questions.isEmpty());

    // At the program's end a close closes.
    f.show();
    FermetureEnCours = true;
    f.close();
    FermetureEnCours = false;
    EXPECT_FALSE(f.isVisible());
}

// A fixed border: the window shows at its height and nothing resizes it.
TEST_F(OptionsWindowTest, TheWindowKeepsItsHeightAndItsSize) {
    FrmSetup& f = load();
    f.show();
    QApplication::processEvents();
    const int hauteur = std::max(PixelsDeTwips(9540), f.minimumSizeHint().height());
    EXPECT_EQ(f.height(), hauteur);
    const QSize taille = f.size();
    EXPECT_EQ(f.minimumSize(), taille);
    EXPECT_EQ(f.maximumSize(), taille);
    for (int demande : {300, 2000}) {
        f.resize(900, demande);
        QApplication::processEvents();
        EXPECT_EQ(f.size(), taille) << demande;
    }
}

}  // namespace
}  // namespace dz::test
