/*
 * Checks the names of the settings files, the move of an old main file out of the Windows folder,
 * and the reading of numbers stored as text. The first two tests depend on the global NoInstance,
 * which they set before each lookup, and work on files in the fixture's folders; the last runs a
 * table through ValeurOption.
 */
#include <QFile>

#include "core/settings_files.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

using SettingsFilesTest = DozerorTest;

TEST_F(SettingsFilesTest, NamesWithAndWithoutAnInstance) {
    const struct {
        qint16 instance;
        const char* suffix;
        const char* name;
    } cases[] = {
        {0, "", "A:\\Settings\\SX3_Dozeror\\SX3_Dozeror.Ini"},
        {0, "_Internet", "A:\\Settings\\SX3_Dozeror\\SX3_Dozeror_Internet.Ini"},
        {3, "", "A:\\Settings\\SX3_Dozeror\\SX3_Dozeror_3.Ini"},
        {3, "_Internet", "A:\\Settings\\SX3_Dozeror\\SX3_Dozeror_3_Internet.Ini"},
        {10, "_Positions", "A:\\Settings\\SX3_Dozeror\\SX3_Dozeror_10_Positions.Ini"},
    };
    for (const auto& c : cases) {
        // Instance 0 adds nothing to the name; another number comes before the suffix, so 3 with
        // "_Internet" gives SX3_Dozeror_3_Internet.Ini.
        NoInstance = c.instance;
        EXPECT_EQ(NomFichierSettings(QString::fromUtf8(c.suffix), QStringLiteral(".Ini")),
                  QString::fromUtf8(c.name));
    }
    // The folder and its "Histo" subfolder exist after the first call.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("Settings/SX3_Dozeror/Histo"))));
}

TEST_F(SettingsFilesTest, AnOldMainFileInTheWindowsFolderMovesOnceAndOnlyItsOwnInstance) {
    writeFile(QStringLiteral("drives/C/Windows/SX3_Dozeror.Ini"), "[Windows]\r\nLaunch=1\r\n");
    writeFile(QStringLiteral("drives/C/Windows/SX3_Dozeror_3.Ini"), "[Windows]\r\nLaunch=3\r\n");
    NoInstance = 3;
    NomDossierSettings();
    EXPECT_EQ(readFile(QStringLiteral("Settings/SX3_Dozeror/SX3_Dozeror_3.Ini")),
              QByteArray("[Windows]\r\nLaunch=3\r\n"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("drives/C/Windows/SX3_Dozeror_3.Ini"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("drives/C/Windows/SX3_Dozeror.Ini"))));

    // A main file already in place leaves the Windows folder alone.
    writeFile(QStringLiteral("drives/C/Windows/SX3_Dozeror_3.Ini"), "[Windows]\r\nLaunch=9\r\n");
    // Emptied so that the next call works the folder out again, as a new start would. Launch=9
    // must then stay where it is and Launch=3 must survive.
    DossierSettings.clear();
    NomDossierSettings();
    EXPECT_EQ(readFile(QStringLiteral("Settings/SX3_Dozeror/SX3_Dozeror_3.Ini")),
              QByteArray("[Windows]\r\nLaunch=3\r\n"));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("drives/C/Windows/SX3_Dozeror_3.Ini"))));
}

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Text without a leading number
// gives 0, and a number too large stops at 2147483647 instead of wrapping round.
TEST_F(SettingsFilesTest, StoredNumbersReadBackAsTheLeadingNumberRoundedHalfToEven) {
    const struct {
        const char* text;
        qint32 value;
    } cases[] = {{"1", 1},
                 {"2", 2},
                 {"2.5", 2},
                 {"3.5", 4},
                 {" 7 J", 7},
                 {"-3", -3},
                 {"abc", 0},
                 {"", 0},
                 {"12abc", 12},
                 {"-", 0},
                 {"99999999999", 2147483647}};
    for (const auto& c : cases)
        EXPECT_EQ(ValeurOption(QString::fromUtf8(c.text)), c.value) << c.text;
}

}  // namespace
}  // namespace dz::test
