/*
 * Opens the message dialog through an error report, through a direct call and by hand, and checks
 * what closes it and which answer is left. The opening call blocks in an event loop until the
 * dialog closes, so whatever has to look at it or click in it meanwhile is put on a timer
 * beforehand. The tests share the one dialog held by MainBis and set ReponseTaskDialog to 0 first,
 * so that the value read afterwards is the button of this showing. The log lines tell a timed
 * closing from a click.
 */
#include <QElapsedTimer>
#include <QTimer>

#include "core/errors.h"
#include "core/log.h"
#include "dialogs/dialog_msg.h"
#include "dialogs/task_dialog.h"
#include "messaging/frm_mainbis.h"
#include "shell/frm_main.h"
#include "shell/state.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

class DialogMsgTest : public DozerorTest {
  protected:
    int count(const QString& line) { return int(LignesRecentes().count(line)); }
};

TEST_F(DialogMsgTest, AnUnansweredErrorMessageClosesItselfAfterFiveSeconds) {
    // The dialog takes over the title of the main window, so a recognisable one is set before it
    // opens.
    MainWindow().setWindowTitle(QStringLiteral("Vididav: Dozeror - 2024.0321.1823 - Radio Sud"));
    QString title, instruction, content;
    int icon = -1;
    bool openAt5s = false;
    // Just before the limit the dialog must still be open.
    QTimer::singleShot(4800, [&] {
        TaskDialog& d = MainBis().taskDialog();
        openAt5s = d.IsShown();
        title = d.windowTitle();
        instruction = d.MainInstructionText();
        content = d.ContentText();
        icon = d.MainIcon();
    });
    ReponseTaskDialog = 0;
    QElapsedTimer t;
    t.start();
    GestErr(2003, QStringLiteral("VUVEA22.bt6"), QString(), false, QString());
    EXPECT_GT(t.elapsed(), kDialogMsgDelaiMs);
    EXPECT_TRUE(openAt5s);
    EXPECT_EQ(title, QStringLiteral("Vididav: Dozeror - 2024.0321.1823 - Radio Sud"));
    EXPECT_EQ(instruction, QStringLiteral("Fichier VUVEA22.bt6 non ouvert"));
    EXPECT_TRUE(content.isEmpty());
    EXPECT_EQ(icon, 2);
    // The timed closing leaves the same answer as a click on OK, 1; only the "Out Off Timer" line
    // tells them apart.
    EXPECT_EQ(ReponseTaskDialog, 1);
    EXPECT_EQ(count(QStringLiteral("TaskDialog: Fichier VUVEA22.bt6 non ouvert")), 1);
    EXPECT_EQ(count(QStringLiteral("Dialog_Msg: Out Off Timer")), 1);
    EXPECT_FALSE(MainBis().taskDialog().IsShown());
}

TEST_F(DialogMsgTest, AClickOfTheUserClosesAtOnceAndContentIsLogged) {
    // At 300 ms the click comes well before the five-second limit, so the timer line must be
    // absent from the log.
    QTimer::singleShot(300, [] { MainBis().taskDialog().ClickButton(TaskDialog::kBoutonOK); });
    ReponseTaskDialog = 0;
    Dialog_Msg(QStringLiteral("Main"), QStringLiteral("Details"), QStringLiteral("Pied"), 3, 280);
    EXPECT_EQ(ReponseTaskDialog, 1);
    EXPECT_EQ(count(QStringLiteral("TaskDialog: Main ContentText: Details")), 1);
    EXPECT_EQ(count(QStringLiteral("Dialog_Msg: Out Off Timer")), 0);
    EXPECT_EQ(MainBis().taskDialog().FooterText(), QStringLiteral("Pied"));
}

TEST_F(DialogMsgTest, TheTimerClicksTheDefaultButtonWhateverItsId) {
    TaskDialog& d = MainBis().taskDialog();
    d.Reset();
    d.AddButton(100, QStringLiteral("Installer"));
    d.AddButton(101, QStringLiteral("Plus tard"));
    // The default is neither the first button nor OK, so an answer of 101 can only come from the
    // default setting.
    d.SetDefaultButton(101);
    d.EnableTimer(true);
    ReponseTaskDialog = 0;
    d.ShowDialog();
    EXPECT_EQ(ReponseTaskDialog, 101);
}

TEST_F(DialogMsgTest, WhileTheProgramClosesOnlyTheUserClosesTheDialog) {
    bool stillOpen = false;
    // One second past the usual limit: still open here means that the timer did not close it. The
    // click is then needed, or Dialog_Msg would not return.
    QTimer::singleShot(6000, [&] {
        stillOpen = MainBis().taskDialog().IsShown();
        MainBis().taskDialog().ClickButton(TaskDialog::kBoutonOK);
    });
    ReponseTaskDialog = 0;
    FermetureEnCours = true;
    Dialog_Msg(QStringLiteral("Main"), QString(), QString(), 2, 280);
    // Lowered at once, because the flag is global and would keep later dialogs from closing by
    // themselves.
    FermetureEnCours = false;
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(ReponseTaskDialog, 1);
    EXPECT_FALSE(MainBis().taskDialog().Enabled());
}

}  // namespace
}  // namespace dz::test
