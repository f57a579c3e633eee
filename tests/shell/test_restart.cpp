/*
 * Exercises the restart of the program through its launcher, called directly and from the main
 * window's 30-second timer. The power layer records the start and the end of the process as calls,
 * so the tests read their order and arguments from that list. A start that succeeds is followed by
 * the end of the program; a launcher that is missing, empty or fails to start leaves a log line
 * and a window still loaded. The nightly tests set a due time and a fixed clock, then call the
 * timer's handler by hand.
 */
#include "core/options_state.h"
#include "core/settings_files.h"
#include "dialogs/msgbox.h"
#include "options/frm_setup.h"
#include "shell_fixture.h"

namespace dz::test {
namespace {

using RestartTest = ShellTest;

TEST_F(RestartTest, AMissingOrEmptyLauncherIsLoggedAndTheProgramGoesOn) {
    for (const bool vide : {false, true}) {
        QFile::remove(path(QStringLiteral("bin/SX3_Dozeror_Launcher")));
        // A launcher of zero bytes must give the same line as an absent one.
        if (vide) writeFile(QStringLiteral("bin/SX3_Dozeror_Launcher"), "");
        const qsizetype m = mark();
        RelancerApplication(false, QStringLiteral("Lib_DL:LaunchDownload"));
        // The whole list is compared, so a second line from the same call would fail the test too.
        EXPECT_EQ(linesSince(m), QStringList{QStringLiteral("Err: Application not found: ") +
                                             path(QStringLiteral("bin/SX3_Dozeror_Launcher"))});
        EXPECT_TRUE(power::RecordedCalls().isEmpty());
        EXPECT_FALSE(QuitterConfirme);
        EXPECT_FALSE(MainWindow().EstDecharge());
    }
}

TEST_F(RestartTest, TheLauncherStartsWithoutArgumentsThenTheProgramQuitsWithoutAsking) {
    MainWindow().show();
    const qsizetype m = mark();
    RelancerApplication(false, QStringLiteral("Lib_Systeme:File_Copy"));
    const QList<power::Call> appels = power::RecordedCalls();
    // The size is asserted, not just expected, because the lines below index both entries.
    ASSERT_EQ(appels.size(), 2);
    EXPECT_EQ(appels[0].action, QStringLiteral("StartDetached"));
    EXPECT_TRUE(appels[0].arguments[0].endsWith(QStringLiteral("/SX3_Dozeror_Launcher")));
    EXPECT_EQ(appels[0].arguments.size(), 2);  // program and folder, no argument
    EXPECT_EQ(appels[1].action, QStringLiteral("EndOwnProcess"));
    EXPECT_TRUE(
        linesSince(m).contains(QStringLiteral("Application closed by application (Forced=True)")));
    EXPECT_TRUE(QuitterConfirme);
    EXPECT_TRUE(MainWindow().EstDecharge());
    EXPECT_EQ(RelancerApplicationAppels, 1);
}

TEST_F(RestartTest, AnInstanceComesBackAsItself) {
    NoInstance = 3;
    RelancerApplication(false, QStringLiteral("Lib_Systeme:File_Copy"));
    const QList<power::Call> appels = power::RecordedCalls();
    ASSERT_FALSE(appels.isEmpty());
    // The first two arguments are the program and its folder; mid(2) leaves what is passed to the
    // launcher.
    EXPECT_EQ(appels[0].arguments.mid(2), QStringList{QStringLiteral("/Instance=3")});
}

TEST_F(RestartTest, ALauncherThatCannotStartKeepsTheProgramRunning) {
    power::RecordingFenceForTests()->startResult = false;
    RelancerApplication(false, QStringLiteral("Lib_DL:LaunchDownload"));
    EXPECT_TRUE(LignesRecentes().last().startsWith(QStringLiteral("Err: Unable to start: ")));
    // With the start refused, EndOwnProcess must not follow, or nothing would be left running.
    EXPECT_EQ(actions(), QStringList{QStringLiteral("StartDetached")});
    EXPECT_FALSE(MainWindow().EstDecharge());
}

// Begins each test with the box ticked and the restart due on 10 March at 04:05.
class NightlyRestartTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        ChargementOptions = true;
        OptionsWindow().CheckLaunch->setChecked(true);
        ChargementOptions = false;
        OptionsChargees = true;
        HeureProchaineRelance = QDateTime(QDate(2026, 3, 10), QTime(4, 5));
    }
};

TEST_F(NightlyRestartTest, AtTheHourTheLauncherStartsAndTheProgramEnds) {
    fixedClock(QDateTime(QDate(2026, 3, 10), QTime(4, 5, 10)));
    const qsizetype m = mark();
    MainWindow().Timer30s_Timer();
    // The due time moves on by one day, and the line logged below names that new time, 11 March,
    // not the one just reached.
    EXPECT_EQ(HeureProchaineRelance, QDateTime(QDate(2026, 3, 11), QTime(4, 5)));
    EXPECT_TRUE(linesSince(m).contains(
        QStringLiteral("Close Application ? It's Time (11/03/2026 04:05:00)")));
    EXPECT_EQ(actions(),
              (QStringList{QStringLiteral("StartDetached"), QStringLiteral("EndOwnProcess")}));
}

TEST_F(NightlyRestartTest, BeforeTheHourOrUntickedNothingMoves) {
    // Exactly 04:05:00 is not yet past the due time; the ten seconds more of the test above are.
    fixedClock(QDateTime(QDate(2026, 3, 10), QTime(4, 5, 0)));
    MainWindow().Timer30s_Timer();
    ChargementOptions = true;
    OptionsWindow().CheckLaunch->setChecked(false);
    ChargementOptions = false;
    // At 09:00 the hour is long past, so only the unticked box holds the restart back.
    fixedClock(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    MainWindow().Timer30s_Timer();
    // The due time must stay at 04:05 while unticked: ticking the box at 09:00 then finds it
    // already past.
    EXPECT_EQ(HeureProchaineRelance, QDateTime(QDate(2026, 3, 10), QTime(4, 5)));
    EXPECT_TRUE(power::RecordedCalls().isEmpty());
    // Ticked later that day: the restart comes at the next tick.
    ChargementOptions = true;
    OptionsWindow().CheckLaunch->setChecked(true);
    ChargementOptions = false;
    MainWindow().Timer30s_Timer();
    EXPECT_EQ(actions(),
              (QStringList{QStringLiteral("StartDetached"), QStringLiteral("EndOwnProcess")}));
}

TEST_F(NightlyRestartTest, WithoutTheLauncherItIsLoggedAndTriedAgainTheNextNight) {
    QFile::remove(path(QStringLiteral("bin/SX3_Dozeror_Launcher")));
    fixedClock(QDateTime(QDate(2026, 3, 10), QTime(4, 5, 10)));
    const qsizetype m = mark();
    MainWindow().Timer30s_Timer();
    // The first tick moved the due time to 11 March, so this one finds nothing due and the error
    // is logged once.
    MainWindow().Timer30s_Timer();
    EXPECT_EQ(linesSince(m), QStringList{QStringLiteral("Err: Application not found: ") +
                                         path(QStringLiteral("bin/SX3_Dozeror_Launcher"))});
    EXPECT_EQ(HeureProchaineRelance, QDateTime(QDate(2026, 3, 11), QTime(4, 5)));
    EXPECT_FALSE(MainWindow().EstDecharge());
}

}  // namespace
}  // namespace dz::test
