/*
 * Drives the power functions against a recorder, which notes each call with its arguments and
 * answers with a plain result instead of acting. The tests then read the notes back in call order,
 * check how the reboot command is cut into words, and check where autostart entries go. Only the
 * last test asks for the real fence, and it writes inside the fixture's folder, which
 * XDG_CONFIG_HOME points to.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "platform/power/power.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

using PowerTest = DozerorTest;

TEST_F(PowerTest, TheRecorderNotesEveryCallAndActsOnNothing) {
    power::Reboot();
    EXPECT_TRUE(power::StartOwnExecutable(QStringLiteral("SX3_Dozeror_Launcher"), {}));
    power::EndOwnProcess(0);
    EXPECT_EQ(power::OpenDocument(QStringLiteral("https://example.org")), 42);
    EXPECT_EQ(power::WriteAutostartEntry(QStringLiteral("x.desktop"), "[Desktop Entry]\n"), 0);
    EXPECT_EQ(power::RemoveAutostartEntry(QStringLiteral("x.desktop")), 0);

    // The notes keep the order of the calls, so index 1 is the start of the executable and index 4
    // the autostart write. The size is asserted, not just expected, because the lines below index
    // into the list.
    const QList<power::Call> calls = power::RecordedCalls();
    ASSERT_EQ(calls.size(), 6);
    EXPECT_EQ(calls[0].action, QStringLiteral("Reboot"));
    EXPECT_EQ(calls[0].arguments,
              (QStringList{QStringLiteral("systemctl"), QStringLiteral("reboot")}));
    const QString folder = QCoreApplication::applicationDirPath();
    EXPECT_EQ(calls[1].action, QStringLiteral("StartDetached"));
    // The bare name is completed with the application's own folder, and that folder follows as the
    // second argument.
    EXPECT_EQ(calls[1].arguments,
              (QStringList{folder + QStringLiteral("/SX3_Dozeror_Launcher"), folder}));
    EXPECT_EQ(calls[2].arguments, QStringList{QStringLiteral("0")});
    EXPECT_EQ(calls[4].content, QByteArray("[Desktop Entry]\n"));
    // The write above returned 0, yet no folder exists: the recorder reports success without
    // touching the disk.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("xdg/autostart"))));
}

TEST_F(PowerTest, TheRebootCommandIsSplitIntoWordsNotReadByAShell) {
    // Runs of blanks separate words and double quotes hold "--message=a b" together while being
    // dropped themselves. Single quotes and the bar stay ordinary characters, which a shell would
    // have interpreted.
    writeInstallation(
        "[Installation]\r\nCommandeReboot=  sudo  /sbin/reboot \"--message=a b\" '|x'\r\n");
    EXPECT_EQ(power::RebootCommand(),
              (QStringList{QStringLiteral("sudo"), QStringLiteral("/sbin/reboot"),
                           QStringLiteral("--message=a b"), QStringLiteral("'|x'")}));
}

TEST_F(PowerTest, TheAutostartFolderFollowsXdgConfigHome) {
    EXPECT_EQ(power::AutostartFolder(), home() + QStringLiteral("/xdg/autostart"));
    // The environment belongs to the whole process. The value is put back before the real fence
    // runs, or its files would land under the home folder.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "relative/config");  // ignored, as the rules say
    EXPECT_EQ(power::AutostartFolder(), QDir::homePath() + QStringLiteral("/.config/autostart"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(power::AutostartFolder(), QDir::homePath() + QStringLiteral("/.config/autostart"));
    qputenv("XDG_CONFIG_HOME", saved);

    // The real fence's autostart writer, inside the test's folder only.
    const auto real = power::MakeRealFence();
    // Removing an entry that does not exist counts as success.
    EXPECT_EQ(real->RemoveAutostartEntry(QStringLiteral("absent.desktop")), 0);
    EXPECT_EQ(real->WriteAutostartEntry(QStringLiteral("a.desktop"), "one"), 0);
    // A second write under the same name replaces the content rather than adding to it.
    EXPECT_EQ(real->WriteAutostartEntry(QStringLiteral("a.desktop"), "two"), 0);
    EXPECT_EQ(readFile(QStringLiteral("xdg/autostart/a.desktop")), QByteArray("two"));
    EXPECT_EQ(real->RemoveAutostartEntry(QStringLiteral("a.desktop")), 0);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("xdg/autostart/a.desktop"))));
}

}  // namespace
}  // namespace dz::test
