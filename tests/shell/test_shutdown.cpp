/*
 * Closes the main window by each of its routes and checks what the unload leaves behind. The tests
 * start the window through demarrer(), then close it with the close box, with FermetureSysteme()
 * or with Quitter(true), and compare the logged lines, the noted calls and the saved positions
 * with what that route should give. Runs under way are played by setting the global flags
 * DownloadEnCours and UploadEnCours, which the unload waits on. The end of the process is recorded
 * as the action "EndOwnProcess" rather than carried out, so a test can go on after it.
 */
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "core/cut_runs.h"
#include "core/system_stop.h"
#include "core/options_state.h"
#include "core/settings_files.h"
#include "dialogs/frm_msg.h"
#include "dialogs/msgbox.h"
#include "options/frm_setup.h"
#include "shell/shutdown.h"
#include "ftp/ftp_panels.h"
#include "shell_fixture.h"
#include "sound/audio_pipe.h"
#include "support/audio_devices.h"
#include "system/clock.h"
#include "system/ini.h"

namespace dz::test {
namespace {

class ShutdownTest : public ShellTest {
  protected:
    // Leaves a message box handler that fails the test on any question. A test that expects one
    // must therefore set its own handler after this call, since one set before would be replaced
    // here.
    void demarrer() {
        seed();
        MainWindow().Form_Initialize();
        MainWindow().Form_Load();
        ASSERT_TRUE(DemarrageTermine);
        SetMsgBoxForTests([](const QString& texte, qint32, const QString&) {
            ADD_FAILURE() << "unexpected message box: " << texte.toStdString();
            return qint32(vbCancel);
        });
    }
    // Reads a saved position back from the settings file. The default "absent" tells a key that
    // was never written from one written as 0.
    QString position(const QString& cle) {
        return LectureIni(NomFichierSettings(QStringLiteral("_Positions"), QStringLiteral(".Ini")),
                          QStringLiteral("FrmPos"), cle, QStringLiteral("absent"));
    }
};

TEST_F(ShutdownTest, CloseBoxAsksAndNoKeepsTheProgramRunning) {
    demarrer();
    QStringList questions;
    SetMsgBoxForTests([&](const QString& texte, qint32 boutons, const QString& titre) {
        questions << texte;
        // Quitting is not what Enter, or nobody, should choose.
        EXPECT_EQ(boutons, vbYesNo | vbQuestion | vbDefaultButton2);
        EXPECT_EQ(titre, MainWindow().windowTitle());
        return qint32(vbNo);
    });
    // Marked after the start, so that only lines logged by the close itself are compared.
    const qsizetype m = mark();
    EXPECT_FALSE(MainWindow().close());
    EXPECT_EQ(questions, QStringList{QStringLiteral("Voulez-vous quitter le programme ?")});
    EXPECT_TRUE(MainWindow().isVisible());
    EXPECT_FALSE(MainWindow().EstDecharge());
    EXPECT_FALSE(QuitterConfirme);
    // The question's own trace is the one kind of line allowed: a refused close must not log a
    // close reason. The loop also passes when nothing was logged.
    for (const QString& l : linesSince(m)) {
        EXPECT_TRUE(l.startsWith(QStringLiteral("MsgBox: ")));
    }
    EXPECT_TRUE(power::RecordedCalls().isEmpty());
}

// No handler is set here on purpose: the one from demarrer() fails the test if the close asks
// anything.
TEST_F(ShutdownTest, CloseBoxWhileAsleepAsksNothingAndStays) {
    demarrer();
    TrayActif = true;
    EXPECT_FALSE(MainWindow().close());
    EXPECT_FALSE(MainWindow().EstDecharge());
}

TEST_F(ShutdownTest, CloseBoxAnsweredYesLogsBothEntriesAndEndsOnlyThisProcess) {
    demarrer();
    SetMsgBoxForTests([](const QString&, qint32, const QString&) { return qint32(vbYes); });
    const qsizetype m = mark();
    EXPECT_TRUE(MainWindow().close());
    const QStringList l = linesSince(m);
    // The text gives the order of the two entries: the human action is logged when the question is
    // answered Yes, the code action when the unload it starts asks for its reason.
    const qsizetype humain =
        l.indexOf(QStringLiteral("Application closed by human action (Menu action)"));
    const qsizetype code = l.indexOf(QStringLiteral("Form closed by code action"));
    ASSERT_GE(humain, 0);
    // Also proves that the second entry was found, as the slice below counts from its index: the
    // entry is at code and the rule of '=' under it at code + 1, so the unload's own lines begin
    // at code + 2.
    ASSERT_GT(code, humain);
    // Once the unload has begun only its own steps log: the code-action entry
    // and its frame, then the options' unload.
    EXPECT_EQ(l.mid(code + 2), (QStringList{QStringLiteral("---------- FrmSetup: Form_Unload: Start"),
                                            QStringLiteral("---------- FrmSetup: Form_Unload: End")}));
    EXPECT_TRUE(journalDesLogs().contains(QStringLiteral("Form closed by code action")));
    EXPECT_TRUE(MainWindow().EstDecharge());
    EXPECT_FALSE(MainWindow().isVisible());
    EXPECT_TRUE(FermetureEnCours);
    EXPECT_FALSE(FrmMainChargee);
    EXPECT_EQ(actions(), QStringList{QStringLiteral("EndOwnProcess")});
}

TEST_F(ShutdownTest, SystemShutdownAsksNothingAndFlushesTheLog) {
    demarrer();
    // With no transfer under way the whole unload is done inside this call, so its effects can be
    // checked as soon as it returns. A question would fail the test through the handler from
    // demarrer().
    MainWindow().FermetureSysteme();
    EXPECT_TRUE(
        journalDesLogs().contains(QStringLiteral("Form closed because Windows is shutting down")));
    EXPECT_TRUE(MainWindow().EstDecharge());
    EXPECT_EQ(actions(), QStringList{QStringLiteral("EndOwnProcess")});
}

// Asked from inside a run's wait, the system's stop ends that wait at once
// and closes only once the run has returned and recorded what it did, from
// the loop that started it: never nested in the run.
TEST_F(ShutdownTest, ASystemStopInsideARunsWaitClosesOnceTheRunHasReturned) {
    demarrer();
    const qsizetype m = mark();
    bool dechargeDansLeRun = false;
    qint64 attenteMs = -1;
    // Started from a timer so that the run is called by the event loop below, the loop to which
    // the close has to come back.
    QTimer::singleShot(0, [&] {
        // The run: a wait of the kind transfers make, ended by the stop.
        DownloadEnCours = true;
        // Fires inside the wait that follows, since that wait turns the event loop.
        QTimer::singleShot(50, [] { MainWindow().FermetureSysteme(); });
        QElapsedTimer t;
        t.start();
        // Far longer than the 5000 ms allowed below, so a short measure can only come from the
        // stop.
        WaitOnDuration(20000);
        attenteMs = t.elapsed();
        // Read right after the wait, while the run is still on the stack: the unload must be
        // neither done nor begun.
        dechargeDansLeRun = MainWindow().EstDecharge() || FermetureEnCours;
        TraceLog(QStringLiteral("Err: DL: 000001 |File: x |Err: 12017: stopped: the program was asked to end"));
        DownloadEnCours = false;
    });
    QElapsedTimer t;
    t.start();
    while (!MainWindow().EstDecharge() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(MainWindow().EstDecharge());
    EXPECT_FALSE(dechargeDansLeRun);
    EXPECT_GE(attenteMs, 0);
    EXPECT_LT(attenteMs, 5000) << "the wait did not end on the stop";
    QString manque;
    EXPECT_TRUE(inOrder(linesSince(m),
                        {QStringLiteral("Stop asked by the system: the runs under way stop"),
                         QStringLiteral("Err: DL: 000001 |File: x |Err: 12017: stopped"),
                         QStringLiteral("Form closed because Windows is shutting down")},
                        &manque))
        << manque.toStdString() << "\n" << linesSince(m).join('\n').toStdString();
    // That warning would mean the unload had given up on the run instead of being let through by
    // its end.
    EXPECT_FALSE(linesSince(m).join('\n').contains(QStringLiteral("Transfer still running")));
    EXPECT_EQ(actions(), QStringList{QStringLiteral("EndOwnProcess")});
}

// A run whose work never comes back (a worker blocked in the system) does
// not hear the stop: the program closes without it all the same, and the
// run's cut is recorded before the unload, as when the display is lost.
TEST_F(ShutdownTest, ASystemStopThatARunNeverAnswersRecordsThatRunAsCut) {
    demarrer();
    const qsizetype m = mark();
    QString raison;
    QTimer::singleShot(0, [&] {
        DownloadEnCours = true;
        // Holds the callback that records the cut, and must stay in scope during the whole wait
        // below: the unload calls it with the reason while this run is still blocked.
        SiFinImmediate coupure([&](const QString& r) {
            raison = r;
            TraceLog(QStringLiteral("Err: DL: 000001 |File: x |Err: 12017: ") + r);
        });
        QTimer::singleShot(50, [] { MainWindow().FermetureSysteme(); });
        // Deaf to the stop: only the unload ends this wait.
        while (!MainWindow().EstDecharge())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        DownloadEnCours = false;
    });
    QElapsedTimer t;
    t.start();
    // The bound leaves room for the unload's own patience with a transfer, which has to run out
    // before it closes.
    while (!MainWindow().EstDecharge() && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(MainWindow().EstDecharge());
    EXPECT_EQ(raison, QString::fromLatin1(kTexteArretSysteme));
    QString manque;
    // The order matters: first the unload gives up waiting, then the run's cut is recorded, and
    // only then is the close reason logged.
    EXPECT_TRUE(inOrder(linesSince(m),
                        {QStringLiteral("Warning: Transfer still running"),
                         QStringLiteral("Err: DL: 000001 |File: x |Err: 12017: stopped: the program was asked to end"),
                         QStringLiteral("Form closed because Windows is shutting down")},
                        &manque))
        << manque.toStdString() << "\n" << linesSince(m).join('\n').toStdString();
}

// Calls Form_QueryUnload directly, so nothing is unloaded and one window serves all the cases.
// Reason 7 has no text of its own and takes the fallback, which ends with the number.
TEST_F(ShutdownTest, CloseReasonsAreLoggedByName) {
    const struct {
        int raison;
        const char* texte;
    } cas[] = {
        {1, "Form closed by code action"},     {2, "Form closed because Windows is shutting down"},
        {3, "Form closed by the Taskmanager"}, {4, "Form closed because MDI Form closed"},
        {5, "Form closed by the owner"},       {7, "Form closed: Unknow mode: 7"}};
    for (const auto& c : cas) {
        int cancel = 0;
        const qsizetype m = mark();
        MainWindow().Form_QueryUnload(c.raison, cancel);
        const QString t = QString::fromUtf8(c.texte);
        // Each reason is framed by rules of '=' as long as its text: "Form closed by code action"
        // has 26 characters, so 26 signs stand above and below it.
        EXPECT_EQ(linesSince(m), (QStringList{QString(t.size(), QLatin1Char('=')), t,
                                              QString(t.size(), QLatin1Char('='))}));
        EXPECT_EQ(cancel, 0);
    }
}

TEST_F(ShutdownTest, UnloadRunsItsStepsInOrderAndAsksAboutUnsavedOptions) {
    demarrer();
    Frm_Main& f = MainWindow();
    // The window must be neither minimised nor maximised, or its place and size would not be
    // saved.
    f.showNormal();
    f.setGeometry(60, 80, 640, 480);
    // These captions mark download panel 2 and upload panel 4 as connected, which is why the
    // unload's calls include ConnexionDL(2) and ConnexionUL(4).
    PanneauDL[2].CaptionConnect = QStringLiteral("Déconnecter");
    PanneauUL[4].CaptionConnect = QStringLiteral("Déconnecter");
    ModifOptionsGeneral = true;
    // A sound card in use: the unload releases it.
    InstallerPeripheriquesDeTest()->noms = {QStringLiteral("Carte")};
    ASSERT_GT(Amp3dj1().InitDJSystem(4, 0, 0, 0, 0, 0), 0);
    PipesOut[0].Initialised = -1;
    // A separator in the noted calls: whatever the start noted stays before it and is cut off when
    // the unload's list is compared.
    NoterAppel(QStringLiteral("--"));
    QStringList etat;
    SetMsgBoxForTests([&](const QString& texte, qint32 boutons, const QString&) {
        if (texte == QStringLiteral("Voulez-vous quitter le programme ?")) return qint32(vbYes);
        EXPECT_EQ(texte, QStringLiteral("Voulez-vous enregistrer les options ?"));
        // Unlike the quit question, this one has no vbDefaultButton2, so its default answer is
        // Yes.
        EXPECT_EQ(boutons, vbYesNo | vbQuestion);
        // What the question sees: closing, timers off, geometry saved, base still open.
        etat << QString::number(FermetureEnCours) << QString::number(f.Timer30s.isActive())
             << position(QStringLiteral("Frm_Main_WindowState"))
             << QString::number(
                    AppelsNotes().contains(QStringLiteral("PervasiveFermetureFichiers")));
        return qint32(vbNo);
    });
    // Positions are saved at 15 units a pixel, so 640 by 480 is stored as 9600 by 7200. Left and
    // top are read from the window before it closes, as x() and y() include the frame and may
    // differ from the 60 and 80 asked for.
    const QString gauche = QString::number(f.x() * 15);
    const QString haut = QString::number(f.y() * 15);
    f.close();
    // In order: the closing flag is set, Timer30s is still active, the window state is already
    // saved as 0 instead of "absent", and the closing of the database files has not been noted
    // yet.
    EXPECT_EQ(etat, (QStringList{"1", "1", "0", "0"}));
    EXPECT_FALSE(Amp3dj1().Initialise());
    const QStringList appels = AppelsNotes().mid(AppelsNotes().indexOf(QStringLiteral("--")) + 1);
    // The options' unload has to come before the database files are closed, and the end of the
    // process after everything else.
    EXPECT_EQ(
        appels,
        (QStringList{QStringLiteral("Timers"), QStringLiteral("ConnexionDL(2)"),
                     QStringLiteral("ConnexionUL(4)"), QStringLiteral("Positions"),
                     QStringLiteral("CloseSoundRessource"), QStringLiteral("FrmSetup:Form_Unload"),
                     QStringLiteral("PervasiveFermetureFichiers"),
                     QStringLiteral("Frm_MainBis:Unload"), QStringLiteral("EndOwnProcess")}));
    // Answering No drops the changes: the flag is cleared and the options window is gone.
    EXPECT_FALSE(ModifOptionsGeneral);
    EXPECT_FALSE(OptionsChargees);
    EXPECT_FALSE(OptionsWindowExiste());
    EXPECT_EQ(position(QStringLiteral("Frm_Main_Left")), gauche);
    EXPECT_EQ(position(QStringLiteral("Frm_Main_Top")), haut);
    EXPECT_EQ(position(QStringLiteral("Frm_Main_Width")), QStringLiteral("9600"));
    EXPECT_EQ(position(QStringLiteral("Frm_Main_Height")), QStringLiteral("7200"));
}

TEST_F(ShutdownTest, AMaximisedOrMinimisedWindowSavesOnlyItsState) {
    // 1 is the saved state of a minimised window and 2 that of a maximised one. Each round starts
    // the program afresh, because the round before ended with the window unloaded.
    for (const int etat : {1, 2}) {
        ResetProgramState();
        SetDossierExecutableForTests(path(QStringLiteral("bin")));
        demarrer();
        // Removed after the start, so that any key found later was written by this close and
        // "absent" proves that it was not.
        QFile::remove(path(QStringLiteral("Settings/SX3_Dozeror/SX3_Dozeror_Positions.Ini")));
        if (etat == 1)
            MainWindow().showMinimized();
        else
            MainWindow().showMaximized();
        MainWindow().Quitter(true);
        EXPECT_EQ(position(QStringLiteral("Frm_Main_WindowState")), QString::number(etat));
        EXPECT_EQ(position(QStringLiteral("Frm_Main_Width")), QStringLiteral("absent"));
        EXPECT_EQ(position(QStringLiteral("Frm_Main_Left")), QStringLiteral("absent"));
    }
}

TEST_F(ShutdownTest, TheUnloadWaitsForARunningDownloadThenGoesOn) {
    demarrer();
    DownloadEnCours = true;
    QString etiquette;
    // The download ends once the unload shows that it waits for it (or after
    // five seconds, which fails the test), however slow the machine.
    QTimer sonde;
    sonde.setInterval(10);
    QElapsedTimer attente;
    attente.start();
    QObject::connect(&sonde, &QTimer::timeout, [&] {
        const bool attend = WaitWindow().Status() == QStringLiteral("Dozeror Download en cours...");
        // Keeps polling until the wait window shows the download's text. After five seconds it
        // goes on anyway: the download is released, so the unload is not held, and the wrong label
        // fails the comparison below.
        if (!attend && attente.elapsed() < 5000) return;
        etiquette = WaitWindow().Status();
        // While it waits, the unload has asked the transfers to stop but has not set the closing
        // flag yet.
        EXPECT_TRUE(ArretTransfertsDemande);
        EXPECT_FALSE(FermetureEnCours);
        DownloadEnCours = false;
        sonde.stop();
    });
    sonde.start();
    const qsizetype m = mark();
    MainWindow().Quitter(true);
    EXPECT_EQ(etiquette, QStringLiteral("Dozeror Download en cours..."));
    EXPECT_TRUE(MainWindow().EstDecharge());
    // A warning would mean that the wait ran out instead of ending with the download.
    for (const QString& l : linesSince(m)) {
        EXPECT_FALSE(l.startsWith(QStringLiteral("Warning:")));
    }
}

TEST_F(ShutdownTest, AnUploadThatNeverEndsDoesNotHoldTheUnload) {
    demarrer();
    fastTicks();
    // Nothing clears this flag, so the unload has to reach its 8000 ms limit, log the warning and
    // go on.
    UploadEnCours = true;
    MainWindow().Quitter(true);
    EXPECT_TRUE(ArretTransfertsDemande);
    EXPECT_TRUE(LignesRecentes().contains(
        QStringLiteral("Warning: Transfer still running after 8000 ms: closing anyway")));
    EXPECT_TRUE(MainWindow().EstDecharge());
    EXPECT_EQ(actions(), QStringList{QStringLiteral("EndOwnProcess")});
}

TEST_F(ShutdownTest, AQuestionDuringAForcedQuitAnswersItselfWithItsDefault) {
    demarrer();
    // A real box this time: nobody will answer it.
    SetMsgBoxForTests(nullptr);
    // Makes the unload ask whether to save the options. The box ticked next is the change looked
    // for in the file: "1" if the answer was Yes, "absent" if nothing was saved.
    ModifOptionsGeneral = true;
    OptionsWindow().CheckLaunch->setChecked(true);
    const QString fichier = NomFichierSettings(QString(), QStringLiteral(".Ini"));
    MainWindow().Quitter(true);
    EXPECT_TRUE(MainWindow().EstDecharge());
    // The default answer, Yes, saved the changed options.
    EXPECT_EQ(LectureIni(fichier, QStringLiteral("Windows"), QStringLiteral("Launch"),
                         QStringLiteral("absent")),
              QStringLiteral("1"));
}

}  // namespace
}  // namespace dz::test
