/*
 * Checks how ChargerIdentiteInstallation fills the identity globals from the installation file.
 * The tests write the file first, load it, then read the globals and the name shown.
 */
#include "core/identity.h"
#include "core/log.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

using IdentityTest = DozerorTest;

TEST_F(IdentityTest, AnInstallationWithoutIdentityKeepsTheDefaults) {
    ChargerIdentiteInstallation();
    EXPECT_EQ(IdRadio, 0);
    EXPECT_EQ(NomRadioAffiche(), QString());
    EXPECT_FALSE(ForcerErrReseauReouverture);
    EXPECT_FALSE(SansDecalageGMT);
}

TEST_F(IdentityTest, IdentityAndSwitchesComeFromTheInstallationFile) {
    writeInstallation(
        "[Installation]\r\nIdRadio=412\r\nNomsRadio0=Radio Sud\r\n"
        "NomsRadio3=Sud Nord\r\nIndexNomRadio=3\r\nSansDecalageGMT=True\r\n"
        "ForcerErrReseauReouverture=1\r\n");
    ChargerIdentiteInstallation();
    EXPECT_EQ(IdRadio, 412);
    EXPECT_EQ(NomsRadio[0], QStringLiteral("Radio Sud"));
    EXPECT_EQ(NomRadioAffiche(), QStringLiteral("Sud Nord"));
    EXPECT_TRUE(SansDecalageGMT);
    EXPECT_TRUE(ForcerErrReseauReouverture);
}

TEST_F(IdentityTest, BadValuesAreLoggedAndNeverIndexOutsideTheNames) {
    writeInstallation(
        "[Installation]\r\nIdRadio=douze\r\nNomsRadio0=Radio Sud\r\nIndexNomRadio=25\r\n");
    ChargerIdentiteInstallation();
    // An unreadable number leaves 0. An index outside 0 to 19 falls back to the first name, and
    // both are named in the log.
    EXPECT_EQ(IdRadio, 0);
    EXPECT_EQ(NomRadioAffiche(), QStringLiteral("Radio Sud"));
    const QString log = LignesRecentes().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("IdRadio=douze is not a number")));
    EXPECT_TRUE(log.contains(QStringLiteral("IndexNomRadio=25 is outside 0 to 19")));
}

}  // namespace
}  // namespace dz::test
