// The conversion effect settings and the installed converter.
#include "options/control_binding.h"
#include "options_fixture.h"
#include "sound/converter_detect.h"
#include <QScopeGuard>

namespace dz::test {
namespace {

using EffectsTest = OptionsTest;

// No settings file is written here, so what the window shows comes from the defaults the load
// falls back on.
TEST_F(EffectsTest, WithoutAFileBothEffectsAreOffWithTheirDefaultLevels) {
    FrmSetup& f = load();
    EXPECT_EQ(ValeurCase(f.CheckEffectActif[0]), 0);
    EXPECT_EQ(ValeurCase(f.CheckEffectActif[1]), 0);
    EXPECT_EQ(ValeurCase(f.CheckEffetCutDebut), 0);
    EXPECT_EQ(ValeurCase(f.CheckEffetCutFin), 0);
    EXPECT_EQ(f.TexteEffetCutSeuil[0]->text(), QStringLiteral("-50"));
    EXPECT_EQ(f.TexteEffetCutSeuil[1]->text(), QStringLiteral("100"));
    // The index of the chosen button in its group: the first one is chosen by default.
    EXPECT_EQ(BoutonChoisi(f.OptionEffetTrim), 0);
    EXPECT_EQ(BoutonChoisi(f.OptionEffetNormalise), 0);
    EXPECT_EQ(f.SliderEffetNormalisation[0]->value(), 0);
    EXPECT_EQ(f.SliderEffetNormalisation[1]->value(), 0);
    EXPECT_EQ(f.TexteEffetNormalisationMax->text(), QStringLiteral("8"));
    // An effect that is off can still be set up: the frame is disabled only in the older
    // converter's case, tested below.
    EXPECT_TRUE(f.FrameEffetCut->isEnabled());
    // Filling the controls during the load must not count as a change by the user.
    EXPECT_FALSE(ModifOptionsEffets);
}

// A refused value is seen twice: as one failure report at the load, and as the value a save then
// writes from the control. "-41" is reported and saved as "0", while "-40.5" is taken as -40,
// which is still in range.
TEST_F(EffectsTest, StoredChoicesAndLevelsOutsideTheirRangeAreRefused) {
    const struct {
        const char* section;
        const char* key;
        const char* stored;
        const char* saved;  // what a save of the group writes back
        bool refused;
    } cases[] = {
        {"Effet_Cut", "Silence", "1", "1", false},
        {"Effet_Cut", "Silence", "2", "0", true},
        {"Effet_Normalisation", "Nature", "3", "3", false},
        {"Effet_Normalisation", "Nature", "-1", "-1", true},  // none chosen: not written
        {"Effet_Normalisation", "ValeurFixe", "15", "0", true},
        {"Effet_Normalisation", "ValeurFixe", "-12", "-12", false},
        {"Effet_Normalisation", "ValeurDesiree", "20", "20", false},
        {"Effet_Normalisation", "ValeurDesiree", "-41", "0", true},
        {"Effet_Normalisation", "ValeurDesiree", "-40.5", "-40", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        // The reports are counted in the recent log lines, so a refusal from the round before must
        // not be left there.
        freshRun();
        writeSettings(kMain,
                      QByteArray("[") + c.section + "]\r\n" + c.key + "=" + c.stored + "\r\n");
        FrmSetup& f = load();
        EXPECT_EQ(reports(QStringLiteral("FrmSetup:InitSettingsConvert")), c.refused ? 1 : 0);
        // Set by hand, because the load leaves the group unmarked and the save has to write it.
        ModifOptionsEffets = true;
        f.SauverOptions();
        // Read again from the file with the cache cleared, so this is what was stored and not what
        // the window holds.
        EXPECT_EQ(value(kMain, QString::fromLatin1(c.section), QString::fromLatin1(c.key)),
                  QString::fromLatin1(c.saved));
    }
}

// The effects go off only when a converter is found and it is not the command-line one; with none
// found they stay as stored.
TEST_F(EffectsTest, OnlyTheOlderConverterSwitchesTheEffectsOffInTheWindowOnly) {
    // Both effects are stored as on, so that switching them off is visible.
    const QByteArray stored = "[Effet_Cut]\r\nActive=1\r\n[Effet_Normalisation]\r\nActive=1\r\n";
    const struct {
        const char* what;
        bool found;
        bool commandLine;
        bool switchedOff;
    } cases[] = {
        {"none", false, false, false},
        {"command-line converter", true, true, false},
        {"older converter", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshRun();
        // Starts as true so that the check below also fails when the load never calls the
        // detection.
        bool asked = true;
        SetConverterDetectionForTests([&](bool& version13, QString&, bool message) {
            asked = message;
            version13 = c.commandLine;
            return c.found;
        });
        // Runs at the end of the round, before the locals the hook refers to are gone.
        const auto remiseConverterDetectionForTests = qScopeGuard([] { SetConverterDetectionForTests(nullptr); });
        writeSettings(kMain, stored);
        FrmSetup& f = load();
        EXPECT_FALSE(asked);  // nothing is shown at start-up
        for (QCheckBox* actif : f.CheckEffectActif) {
            EXPECT_EQ(ValeurCase(actif), c.switchedOff ? 0 : 1);
            EXPECT_EQ(actif->isEnabled(), !c.switchedOff);
        }
        EXPECT_EQ(f.FrameEffetCut->isEnabled(), !c.switchedOff);
        EXPECT_EQ(f.FrameEffetNormalisation->isEnabled(), !c.switchedOff);
        // With the group unmarked and the file unchanged byte for byte, the user's stored choice
        // survives the switch-off and is there again once another converter is installed.
        EXPECT_FALSE(ModifOptionsEffets);
        EXPECT_EQ(readFile(kMain), stored);
    }
}

}  // namespace
}  // namespace dz::test
