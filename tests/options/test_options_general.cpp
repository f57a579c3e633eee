// The general options of the main settings file.
#include <QDir>

#include "support/audio_devices.h"
#include "core/identity.h"
#include "options/control_binding.h"
#include "options_fixture.h"
#include "platform/winapi/paths.h"
#include "sound/pipes.h"

namespace dz::test {
namespace {

using GeneralOptionsTest = OptionsTest;

// Out-of-range numbers go to the nearest button: -3 gives 0 and 7 gives 3. Halves round to the
// even number, so 2.5 gives 2, while 3.5 gives 4 and is then pulled back to 3. Text that is no
// number counts as 0.
TEST_F(GeneralOptionsTest, TheNetworkErrorChoiceIsPulledIntoTheFourButtons) {
    const struct {
        const char* stored;
        int chosen;
    } cases[] = {{"-3", 0}, {"7", 3}, {"2.5", 2}, {"3.5", 3}, {"1", 1}, {"x", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        freshRun();
        writeSettings(kMain, QByteArray("[Comportement]\r\nErrReseau=") + c.stored + "\r\n");
        FrmSetup& f = load();
        EXPECT_EQ(BoutonChoisi(f.OptionErrReseau), c.chosen);
        // Pulling a value into range is not a refusal, so nothing is logged, unlike for a check
        // box or a list.
        EXPECT_EQ(reports(QStringLiteral("FrmSetup:InitSettings")), 0);
    }
}

TEST_F(GeneralOptionsTest, AnInstallationThatForcesTheReopeningWritesItAtOnce) {
    writeSettings(kMain, "[Comportement]\r\nErrReseau=0\r\n");
    // The flag has to be up before load(), which is where it is acted on.
    ForcerErrReseauReouverture = true;
    FrmSetup& f = load();
    EXPECT_TRUE(f.OptionErrReseau[2]->isChecked());
    // No save has been called: the 2 that replaces the stored 0 was written by the load itself.
    // That is why the group need not stay marked afterwards.
    EXPECT_EQ(value(kMain, QStringLiteral("Comportement"), QStringLiteral("ErrReseau")),
              QStringLiteral("2"));
    EXPECT_FALSE(ModifOptionsGeneral);
}

// An address of three spaces counts as blank. The fallback is shown in the box first, and the save
// then copies it from there into the main file.
TEST_F(GeneralOptionsTest, BlankAddressesFallBackOnTheMailFileAndTheNextSaveKeepsThem) {
    writeSettings(kMain, "[Emails]\r\nAdresses=   \r\n");
    writeSettings(kMail, "[From]\r\nMail=regie@radio.test\r\n");
    FrmSetup& f = load();
    EXPECT_EQ(f.TexteEmailsAdresses->text(), QStringLiteral("regie@radio.test"));
    f.SaveSettings();
    EXPECT_EQ(value(kMain, QStringLiteral("Emails"), QStringLiteral("Adresses")),
              QStringLiteral("regie@radio.test"));
    // The mail file is only ever read.
    EXPECT_EQ(readFile(kMail), QByteArray("[From]\r\nMail=regie@radio.test\r\n"));
}

// Entry i stands for 7 × (i + 1) days. 142 entries end at 994 and 14 end at 98, so the stored
// index 100 exists in the long list only.
TEST_F(GeneralOptionsTest, TheUptimeListCountsWeeksAsFarAsTheSystemDoes) {
    const struct {
        bool is64;
        int entries;
        const char* last;
        int chosen;  // with a stored index of 100
    } cases[] = {{true, 142, "994 J", 100}, {false, 14, "098 J", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        freshRun();
        writeSettings(kMain, "[Windows]\r\nNbJoursReboot=100\r\n");
        FrmSetup& f = load();
        // The start-up reads the system's width; the list follows it at each load.
        OS64Bits = c.is64;
        // load() has already run InitSettings once and may have reported the index, so only the
        // reports added by the second run count.
        const int before = reports(QStringLiteral("FrmSetup:InitSettings"));
        f.InitSettings();
        ASSERT_EQ(f.ComboNbJourPoste->count(), c.entries);
        EXPECT_EQ(f.ComboNbJourPoste->itemText(0), QStringLiteral("007 J"));
        EXPECT_EQ(f.ComboNbJourPoste->itemText(c.entries - 1), QString::fromLatin1(c.last));
        EXPECT_EQ(f.ComboNbJourPoste->currentIndex(), c.chosen);
        EXPECT_EQ(reports(QStringLiteral("FrmSetup:InitSettings")) - before, c.chosen < 0 ? 1 : 0);
        f.SaveSettings();
        // With the short list nothing is selected, and the save writes that -1 over the stored
        // 100.
        EXPECT_EQ(value(kMain, QStringLiteral("Windows"), QStringLiteral("NbJoursReboot")),
                  QString::number(c.chosen));
    }
}

// Only the value 1 counts as ticked. With 0 or with the greyed 2, the stored 2 and 4 survive
// although the form and the pipe now hold 1 and 3.
TEST_F(GeneralOptionsTest, TheOutputKeysAreWrittenOnlyWithATickedSoundCard) {
    const QByteArray output =
        "[General_Out]\r\nPipe_00_Nature=2\r\nNbZones=3\r\n"
        "[DirectX_Player_00]\r\nDevice=4\r\n";
    const struct {
        const char* soundCard;
        const char* nature;
        const char* device;
    } cases[] = {{"0", "2", "4"}, {"2", "2", "4"}, {"1", "1", "3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soundCard);
        freshRun();
        // Choosing "DirectX" with a ticked card sets the card up.
        InstallerPeripheriquesDeTest()->noms = {"A", "B", "C", "D"};
        writeSettings(kMain, QByteArray("[SoundCard]\r\nActive=") + c.soundCard + "\r\n" + output);
        FrmSetup& f = load();
        // What the audio set-up and the device list would have put there.
        f.ComboNatureTrancheOut[0]->setCurrentIndex(1);
        PipesOut[0].SelectedDevice = 3;
        f.SaveSettings();
        EXPECT_EQ(value(kMain, QStringLiteral("General_Out"), QStringLiteral("Pipe_00_Nature")),
                  QString::fromLatin1(c.nature));
        EXPECT_EQ(value(kMain, QStringLiteral("DirectX_Player_00"), QStringLiteral("Device")),
                  QString::fromLatin1(c.device));
        // The zone count stays at 3 in all three cases, so even a save with a ticked card leaves
        // this key of the section alone.
        EXPECT_EQ(value(kMain, QStringLiteral("General_Out"), QStringLiteral("NbZones")),
                  QStringLiteral("3"));
    }
}

TEST_F(GeneralOptionsTest, AChosenModulesFolderIsMadeMarkedSavedAndBackAtTheNextStart) {
    FrmSetup& f = load();
    f.TexteEmailsAdresses->setText(QStringLiteral("pending@radio.test"));
    ModifOptionsGeneral = false;  // as if saved: the folder alone must mark the group
    // The A: drive is mapped into the test's own folder, which is why the result is looked for
    // under path().
    MainWindow().TexteDossierSX->setText(QStringLiteral("A:\\Modules\\SX\\"));
    EXPECT_TRUE(QDir(path(QStringLiteral("Modules/SX"))).exists());
    EXPECT_TRUE(ModifOptionsGeneral);
    f.SauverOptions();
    EXPECT_FALSE(ModifOptionsGeneral);
    EXPECT_EQ(value(kMain, QStringLiteral("DL_SX"), QStringLiteral("Dossier")),
              QStringLiteral("A:\\Modules\\SX\\"));
    // A second load plays the next start. It must show the saved folder without marking the group,
    // although it sets the same text box.
    load();
    EXPECT_EQ(MainWindow().TexteDossierSX->text(), QStringLiteral("A:\\Modules\\SX\\"));
    EXPECT_FALSE(ModifOptionsGeneral);
}

// 1.5 rounds to the even 2 and greys the box. 3 and -1 are numbers outside 0 to 2: they are
// reported and the box stays clear. "oui" reads as 0, which is a valid value, hence no report.
TEST_F(GeneralOptionsTest, AStoredBoxValueTicksGreysOrIsRefused) {
    const struct {
        const char* stored;
        int value;
        int reported;
    } cases[] = {{"1", 1, 0}, {"2", 2, 0},  {"0", 0, 0},  {"1.5", 2, 0},
                 {"3", 0, 1}, {"-1", 0, 1}, {"oui", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        freshRun();
        writeSettings(kMain, QByteArray("[Emails]\r\nErr_3=") + c.stored + "\r\n");
        FrmSetup& f = load();
        EXPECT_EQ(ValeurCase(f.CheckEmail[3]), c.value);
        EXPECT_EQ(reports(QStringLiteral("FrmSetup:InitSettings")), c.reported);
    }
}

TEST_F(GeneralOptionsTest, AKeyThatCannotBeWrittenIsReportedAndKeepsTheGroupMarked) {
    // The form is loaded while the path is still free, so the reports counted below come from the
    // save.
    FrmSetup& f = load();
    // A folder where the settings file should be: no one, root included, can write it.
    ASSERT_TRUE(QDir().mkpath(path(kMain)));
    f.CheckLaunch->setChecked(true);
    ASSERT_TRUE(ModifOptionsGeneral);
    f.SauverOptions();
    EXPECT_GT(reports(QStringLiteral("FrmSetup:SaveSettings")), 0);
    EXPECT_TRUE(ModifOptionsGeneral);

    // rmdir() takes only an empty folder, so the failed save cannot have left anything inside it.
    ASSERT_TRUE(QDir().rmdir(path(kMain)));
    // Nothing is edited before this second save. It writes the key only because the failed one
    // kept its mark, so a passing fault loses no change.
    f.SauverOptions();
    EXPECT_FALSE(ModifOptionsGeneral);
    EXPECT_EQ(value(kMain, QStringLiteral("Windows"), QStringLiteral("Launch")),
              QStringLiteral("1"));
}

}  // namespace
}  // namespace dz::test
