/*
 * Checks the launcher from two sides: as a real child process without a display, and through
 * direct calls to its functions. The process tests copy the built executable into a fresh folder,
 * run it with an edited environment, and judge it by its exit, its standard error and what a shell
 * script in place of the main program wrote down. The direct tests cover the environment and
 * argument rules in tables, then the two ways a start can fail. DOZEROR_LAUNCHER_EXE must be
 * defined by the build as the path of the executable.
 */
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
// stand-in main program that records its arguments, started as a service
// would start it: no display, no Qt platform named.
TEST_F(LauncherTest, StartsTheMainProgramAfterTenSecondsHeadlessWithItsInstance) {
    const QString folder = path(QStringLiteral("Mon Dossier"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString launcher = folder + QStringLiteral("/SX3_Dozeror_Launcher");
    ASSERT_TRUE(QFile::copy(QStringLiteral(DOZEROR_LAUNCHER_EXE), launcher));
    const QString record = folder + QStringLiteral("/args.txt");
    // The script prints each argument on its own line, then the heap setting it received. It
    // writes to args.tmp and renames it, so once args.txt exists it is complete and the polling
    // below cannot read half a record.
    writeFile(QStringLiteral("Mon Dossier/SX3_Dozeror"),
              "#!/bin/sh\nprintf '%s\\n' \"$@\" \"GLIBC_TUNABLES=$GLIBC_TUNABLES\" > \"$(dirname \"$0\")/args.tmp\"\n"
              "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
    QFile::setPermissions(folder + QStringLiteral("/SX3_Dozeror"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QElapsedTimer clock;
    clock.start();
    QProcess p;
    // The child would otherwise inherit the display of the desktop running the tests, and the
    // headless path would not be taken.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // A setting is already present, so the record shows that the launcher adds its own after a
    // colon and does not replace the value.
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.arena_max=4"));
    p.setProcessEnvironment(env);
    p.start(launcher, {QStringLiteral("/NoBase=2"), QStringLiteral("/Instance=4"),
                       QStringLiteral("ignored")});
    ASSERT_TRUE(p.waitForStarted());
    // The limit must stay well above the ten-second wait that the launcher makes on purpose.
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray errors = p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << errors.constData();
    EXPECT_EQ(p.exitCode(), 0) << errors.constData();
    EXPECT_TRUE(errors.contains("no display can be reached")) << errors.constData();
    // The clock was started before the process, so this is a lower bound only: shortening the
    // launcher's delay below ten seconds fails here.
    EXPECT_GE(clock.elapsed(), 10000);

    // The launcher ends without waiting for the program it started, so the record may appear a
    // little later. The loop allows 100 times 50 ms, about five seconds.
    for (int i = 0; i < 100 && !QFile::exists(record); ++i) QThread::msleep(50);
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the main program was not started";
    EXPECT_EQ(f.readAll(), QByteArray("/Base=Current\n/Instance=4\n"
                                      "GLIBC_TUNABLES=glibc.malloc.arena_max=4:glibc.malloc.hugetlb=1\n"));
}

// The main program's heap on huge pages, unless the environment already
// says what to do with them; every other setting is kept.
TEST_F(LauncherTest, TheMainProgramsHeapGoesOnHugePagesUnlessTheEnvironmentSaysOtherwise) {
    // Any value already given for hugetlb wins, 0 as well as 2. Otherwise the setting is appended
    // in place, without a leading colon when the variable was empty, or added as a new last entry.
    // The variable's name must match whole, so MY_GLIBC_TUNABLES is left alone.
    const struct {
        QStringList recu, attendu;
    } cas[] = {
        {{}, {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}},
        {{"PATH=/bin"}, {"PATH=/bin", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}},
        {{"GLIBC_TUNABLES=glibc.malloc.arena_max=2", "HOME=/h"},
         {"GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", "HOME=/h"}},
        {{"GLIBC_TUNABLES="}, {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}},
        {{"GLIBC_TUNABLES=glibc.malloc.hugetlb=0"}, {"GLIBC_TUNABLES=glibc.malloc.hugetlb=0"}},
        {{"GLIBC_TUNABLES=glibc.malloc.hugetlb=2:glibc.malloc.arena_max=2"},
         {"GLIBC_TUNABLES=glibc.malloc.hugetlb=2:glibc.malloc.arena_max=2"}},
        {{"MY_GLIBC_TUNABLES=x"}, {"MY_GLIBC_TUNABLES=x", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.recu.join(' ').toStdString());
        EXPECT_EQ(launcher::EnvironnementProgramme(c.recu), c.attendu);
    }
}

// Alone in its folder and with no display, the launcher's refusal goes to
// standard error and it ends: no box waits for nobody.
TEST_F(LauncherTest, HeadlessItsRefusalGoesToStandardErrorAndItEnds) {
    const QString folder = path(QStringLiteral("seul"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString launcher = folder + QStringLiteral("/SX3_Dozeror_Launcher");
    ASSERT_TRUE(QFile::copy(QStringLiteral(DOZEROR_LAUNCHER_EXE), launcher));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(launcher, {});
    ASSERT_TRUE(p.waitForStarted());
    // A message box with nobody to close it would keep the process alive, so running into this
    // limit is the failure looked for.
    ASSERT_TRUE(p.waitForFinished(40000)) << "still waiting";
    const QByteArray errors = p.readAllStandardError();
    EXPECT_TRUE(errors.contains("SX3_Dozeror_Launcher: ")) << errors.constData();
    EXPECT_TRUE(errors.contains("SX3_Dozeror")) << errors.constData();
}

TEST_F(LauncherTest, OnlyTheInstanceIsPassedOn) {
    using launcher::ArgumentsProgramme;
    const QStringList base{QStringLiteral("/Base=Current")};
    // The option name is matched without regard to case and passed on as "/Instance=". Its value
    // must be digits only: "3;rm", " 3" and an empty value are dropped, while 10 passes. Of two
    // instances the first is kept, so 10 then 2 gives 10.
    const struct {
        QStringList received;
        QStringList passed;
    } cases[] = {
        {{}, base},
        {{QStringLiteral("/NoBase=2")}, base},
        {{QStringLiteral("/instance=7")}, base + QStringList{QStringLiteral("/Instance=7")}},
        {{QStringLiteral("/Instance=10"), QStringLiteral("/Instance=2")},
         base + QStringList{QStringLiteral("/Instance=10")}},
        {{QStringLiteral("/Instance=3;rm")}, base},
        {{QStringLiteral("/Instance= 3")}, base},
        {{QStringLiteral("/Instance=")}, base},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArgumentsProgramme(c.received), c.passed) << c.received.join(' ').toStdString();
}

TEST_F(LauncherTest, MissingMainProgramIsReportedOnceAndNothingStarts) {
    QStringList reports;
    int starts = 0;
    // The starter and the reporter are passed in as functions, so attempts and messages can be
    // counted. The starter still calls the real StartDetached, and the error comes from the
    // system: 2 is ENOENT, no such file.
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
    // The start is tried once even though the program is absent; the failed attempt supplies the
    // error text, and there is no second try.
    EXPECT_EQ(starts, 1);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("SX3_Dozeror_Launcher|Erreur 2 : ")));
    EXPECT_TRUE(reports[0].contains(home() + QStringLiteral("/SX3_Dozeror")));
}

TEST_F(LauncherTest, NonExecutableMainProgramIsRefused) {
    writeFile(QStringLiteral("SX3_Dozeror"), "not a program");
    // With no execute bit at all, Linux refuses to run the file even for root, so the expected
    // EACCES does not depend on the account. The error must come back to the caller although the
    // program would run detached.
    QFile::setPermissions(path(QStringLiteral("SX3_Dozeror")),
                          QFile::ReadOwner | QFile::WriteOwner);
    const auto r = launcher::StartDetached(path(QStringLiteral("SX3_Dozeror")), {}, home());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorNumber, EACCES);
    EXPECT_FALSE(r.description.isEmpty());
}

}  // namespace
}  // namespace dz::test
