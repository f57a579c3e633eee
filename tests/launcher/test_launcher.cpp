#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "launcher/launcher.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

using LauncherTest = DozerorTest;

// The real launcher, copied into a folder with a blank in its name beside a
// stand-in main program that records its arguments.
TEST_F(LauncherTest, StartsTheMainProgramAfterTenSecondsWithBaseCurrentOnly) {
    const QString folder = path(QStringLiteral("Mon Dossier"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString launcher = folder + QStringLiteral("/SX3_Dozeror_Launcher");
    ASSERT_TRUE(QFile::copy(QStringLiteral(DOZEROR_LAUNCHER_EXE), launcher));
    const QString record = folder + QStringLiteral("/args.txt");
    writeFile(QStringLiteral("Mon Dossier/SX3_Dozeror"),
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
              "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
    QFile::setPermissions(folder + QStringLiteral("/SX3_Dozeror"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(launcher, {QStringLiteral("/NoBase=2"), QStringLiteral("ignored")});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_GE(clock.elapsed(), 10000);

    for (int i = 0; i < 100 && !QFile::exists(record); ++i) QThread::msleep(50);
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the main program was not started";
    EXPECT_EQ(f.readAll(), QByteArray("/Base=Current\n"));
}

TEST_F(LauncherTest, MissingMainProgramIsReportedOnceAndNothingStarts) {
    QStringList reports;
    int starts = 0;
    const int rc = launcher::Lancer(
        home(), 0,
        [&](const QString& program, const QStringList& args, const QString& wd) {
            ++starts;
            return launcher::StartDetached(program, args, wd);
        },
        [&](const QString& title, const QString& text) {
            reports << title + QLatin1Char('|') + text;
        });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(starts, 1);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("SX3_Dozeror_Launcher|Erreur 2 : ")));
    EXPECT_TRUE(reports[0].contains(home() + QStringLiteral("/SX3_Dozeror")));
}

TEST_F(LauncherTest, NonExecutableMainProgramIsRefused) {
    writeFile(QStringLiteral("SX3_Dozeror"), "not a program");
    QFile::setPermissions(path(QStringLiteral("SX3_Dozeror")),
                          QFile::ReadOwner | QFile::WriteOwner);
    const auto r = launcher::StartDetached(path(QStringLiteral("SX3_Dozeror")), {}, home());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorNumber, EACCES);
    EXPECT_FALSE(r.description.isEmpty());
}

}  // namespace
}  // namespace dz::test
