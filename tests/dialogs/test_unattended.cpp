// Boxes with nobody at the screen: offscreen they are never shown and their
// default answers at once; raised by automatic work they answer themselves;
// raised by a person's action they wait for that person.
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "core/incidents.h"
#include "core/log.h"
#include "core/site.h"
#include "core/unattended.h"
#include "dialogs/dialog_msg.h"
#include "dialogs/frm_select_base.h"
#include "dialogs/msgbox.h"
#include "platform/winapi/display.h"
#include "support/fixture.h"
#include "support/standard_error.h"
#include "system/folders.h"

namespace dz::test {
namespace {

// Drives the application's boxes and choosers with no person present, and checks both the answer
// returned and the trace left in the log. Each test first sets the globals that decide who
// answers: SansEcran for no screen, or a TravailAutomatique scope with DelaiReponseAutomatiqueMs
// for automatic work. Where a person is needed, a single-shot timer plays the part by clicking a
// button from inside the box's own event loop. Log checks take mark() before the action and read
// since() after it, so earlier lines cannot satisfy them.
class UnattendedTest : public DozerorTest {
  protected:
    // The real boxes, not the tests' stand-in.
    void SetUp() override {
        DozerorTest::SetUp();
        SetMsgBoxForTests(nullptr);
    }
    static qsizetype mark() { return LignesRecentes().size(); }
    static QStringList since(qsizetype m) { return LignesRecentes().mid(m); }
};

TEST_F(UnattendedTest, OffscreenABoxAnswersAtOnceWithItsDefaultAndSaysSo) {
    SansEcran = true;
    struct Case {
        qint32 buttons;
        qint32 answer;
        const char* said;
    };
    // The button set, icon and default button are combined in one value. Without a vbDefaultButton
    // flag the first button answers; vbYesNoCancel with vbDefaultButton3 takes the third, so
    // vbCancel, logged as "Annuler".
    const Case cases[] = {
        {vbOKOnly | vbCritical, vbOK, "OK"},
        {vbOKCancel, vbOK, "OK"},
        {vbYesNo | vbQuestion, vbYes, "Oui"},
        // A question that guards a destructive step names No as its default.
        {vbYesNo | vbQuestion | vbDefaultButton2, vbNo, "Non"},
        {vbYesNoCancel | vbDefaultButton2, vbNo, "Non"},
        {vbYesNoCancel | vbDefaultButton3, vbCancel, "Annuler"},
    };
    for (const Case& c : cases) {
        const qsizetype m = mark();
        // A new capture for each case, because the comparison below is on the whole text and would
        // fail on a previous case's lines.
        StandardError err;
        QElapsedTimer t;
        t.start();
        // The line break in the text must come out as one space, so that the message stays a
        // single log line.
        const qint32 r = MsgBox(QStringLiteral("Voulez-vous\r\ncontinuer ?"), c.buttons, QStringLiteral("T"));
        EXPECT_LT(t.elapsed(), 2000);
        EXPECT_EQ(r, c.answer) << c.buttons;
        const QStringList lines = since(m);
        EXPECT_TRUE(lines.contains(QStringLiteral("Err: Voulez-vous continuer ?"))) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Box answered \"%1\": nobody at the screen").arg(c.said)))
            << lines.join('\n').toStdString();
        const QString e = err.text();
        EXPECT_EQ(e, QStringLiteral("SX3_Dozeror: Err: Voulez-vous continuer ?\n"
                                    "SX3_Dozeror: Box answered \"%1\": nobody at the screen\n")
                         .arg(c.said));
    }
    // The text is an incident too: the main window's list shows it.
    bool listed = false;
    // Only the end is compared, since a list entry may carry something before the message.
    for (const QString& l : IncidentsDeZone(0)) listed = listed || l.endsWith(QStringLiteral("Err: Voulez-vous continuer ?"));
    EXPECT_TRUE(listed);
}

TEST_F(UnattendedTest, AnAutomaticRunsBoxAnswersItselfAndAManualOneWaitsForItsUser) {
    DelaiReponseAutomatiqueMs = 300;
    {
        // Automatic work lasts as long as this object. The block ends before the final check,
        // which expects the state to be off again.
        TravailAutomatique automatique;
        QElapsedTimer t;
        t.start();
        const qint32 r = MsgBox(QStringLiteral("Supprimer ?"), vbYesNo | vbDefaultButton2, QStringLiteral("T"));
        EXPECT_EQ(r, vbNo);
        // The lower bound proves that the box waited rather than answering at once; 250 leaves
        // some slack under the 300 ms delay.
        EXPECT_GE(t.elapsed(), 250);
        EXPECT_LT(t.elapsed(), 5000);

        // A run started by hand inside the automatic one's wait keeps its
        // box for the user: still open well after the automatic delay.
        TravailAutomatique manuel(false);
        bool ouverteApres = false;
        // MsgBox blocks, so this runs inside the box's event loop, at 1200 ms, four times the
        // automatic delay. It clicks Yes while the default is No: a vbYes result can then only
        // come from the click, not from an automatic answer.
        QTimer::singleShot(1200, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ouverteApres = box != nullptr;
            if (box) box->button(QMessageBox::Yes)->click();
        });
        EXPECT_EQ(MsgBox(QStringLiteral("Supprimer ?"), vbYesNo | vbDefaultButton2, QStringLiteral("T")), vbYes);
        EXPECT_TRUE(ouverteApres);
    }
    EXPECT_FALSE(TravailAutomatiqueEnCours());
}

TEST_F(UnattendedTest, OffscreenTheMessageDialogTheFolderChooserAndTheBaseChooserDoNotWait) {
    SansEcran = true;
    // Starts at a value other than the expected 1, so the check proves that the dialog wrote its
    // answer.
    ReponseTaskDialog = 0;
    const qsizetype m = mark();
    QElapsedTimer t;
    t.start();
    Dialog_Msg(QStringLiteral("Fichier VUVEA22.bt6 non ouvert"), QStringLiteral("Erreur 20"), QString(), 2, 280);
    EXPECT_EQ(ReponseTaskDialog, 1);
    EXPECT_EQ(FolderSelect(nullptr, QStringLiteral("C:\\Sons\\"), QString()), QStringLiteral("*"));
    NoBaseChoisie = -1;
    // The result is the chosen entry's own number, not its place in the list: position 1, counted
    // from 0, is "Base Sud", whose number is 3.
    ChoisirBaseFenetre({{QStringLiteral("Base Nord"), 0}, {QStringLiteral("Base Sud"), 3}}, 1);
    EXPECT_EQ(NoBaseChoisie, 3);
    // One timer covers all three calls, so none of them can have waited for long.
    EXPECT_LT(t.elapsed(), 2000);
    const QStringList lines = since(m);
    EXPECT_TRUE(lines.contains(QStringLiteral("Err: Fichier VUVEA22.bt6 non ouvert: Erreur 20")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Box answered \"Annuler\": nobody at the screen")));

    // A report framed in the log just before its dialog is one incident, not two.
    ClearIncidents();
    // The list was emptied first because the count below is exact. The framed report and the
    // dialog carry the same text, which is what lets them count as one.
    TraceLogEncadre(-1, -1, -1, QStringLiteral("Err: Fichier: VUVE038\nErr: 20"), QStringLiteral("="), true);
    Dialog_Msg(QStringLiteral("Fichier: VUVE038\nErr: 20"), QString(), QString(), 2, 280);
    EXPECT_EQ(IncidentsDeZone(0).size(), 1) << IncidentsDeZone(0).join('\n').toStdString();
}

// Qt's own texts speak French: a real question box and the file dialog.
TEST_F(UnattendedTest, QtsButtonsAndFileDialogSpeakFrench) {
    // Done before any box or dialog is built, so that their texts are created in French.
    ASSERT_TRUE(platform::InstallQtFrenchTexts().isEmpty());
    QStringList boutons;
    // The labels are read before the click, which closes the box. The ampersands removed are Qt's
    // keyboard shortcut marks.
    QTimer::singleShot(200, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* b : box->buttons()) boutons << b->text().remove(QLatin1Char('&'));
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(MsgBox(QStringLiteral("Question ?"), vbYesNoCancel, QStringLiteral("T")), vbNo);
    // Button order varies with the platform's style, so the labels are sorted before comparison.
    boutons.sort();
    EXPECT_EQ(boutons, (QStringList{QStringLiteral("Annuler"), QStringLiteral("Non"), QStringLiteral("Oui")}));

    QFileDialog dialogue(nullptr, QStringLiteral("Choix"), home());
    // Qt's own dialog is made of child widgets whose texts can be read; a native one would give no
    // labels to search.
    dialogue.setOption(QFileDialog::DontUseNativeDialog, true);
    QStringList textes;
    for (QLabel* l : dialogue.findChildren<QLabel*>()) textes << l->text().remove(QLatin1Char('&'));
    for (QPushButton* b : dialogue.findChildren<QPushButton*>()) textes << b->text().remove(QLatin1Char('&'));
    const QString tout = textes.join(QLatin1Char('|'));
    EXPECT_TRUE(tout.contains(QStringLiteral("Nom de fichier"))) << tout.toStdString();
    // The English labels are also checked for absence, which catches a dialog translated only in
    // part.
    EXPECT_FALSE(tout.contains(QStringLiteral("File name"))) << tout.toStdString();
    EXPECT_FALSE(tout.contains(QStringLiteral("Look in"))) << tout.toStdString();
}

}  // namespace
}  // namespace dz::test
