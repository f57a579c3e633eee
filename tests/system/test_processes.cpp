#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "core/errors.h"
#include "core/log.h"
#include "core/system_stop.h"
#include "platform/posix/spawner.h"
#include "platform/power/power.h"
#include "shell/state.h"
#include "support/fixture.h"
#include "support/slow_disk.h"
#include "system/clock.h"
#include "system/file_operation.h"
#include "system/processes.h"

namespace dz::test {
namespace {

qint64 CpuMicroseconds() {
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return qint64(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000 + ru.ru_utime.tv_usec +
           ru.ru_stime.tv_usec;
}

class ProcessesTest : public DozerorTest {
  protected:
    power::RecordingFence& fence() const { return *power::RecordingFenceForTests(); }
};

TEST_F(ProcessesTest, EveryTestRunsBehindTheRecordingFence) {
    ASSERT_NE(power::RecordingFenceForTests(), nullptr);
    EXPECT_TRUE(power::RecordedCalls().isEmpty());
}

TEST_F(ProcessesTest, WaitReturnsTheExitCodeOfOurOwnChild) {
    const qint64 pid = LancerProgrammeExterne(QStringLiteral("/bin/sh"),
                                              {QStringLiteral("-c"), QStringLiteral("exit 3")});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(AttenteFinProcessusExterne(pid, 0), 3);
    // Once waited for, the identifier names no child of ours any more.
    EXPECT_EQ(AttenteFinProcessusExterne(pid, 0), 0);
    EXPECT_EQ(AttenteFinProcessusExterne(0, 0), 0);
    // A process that is not our child is never waited for.
    EXPECT_EQ(AttenteFinProcessusExterne(1, 1000), 0);
    EXPECT_EQ(AttenteFinProcessusExterne(QCoreApplication::applicationPid(), 1000), 0);
}

// The program blocks its stop signals in every thread (a thread of its own
// takes them): a program it starts, which inherits the mask through exec,
// must still hear a stop, whether it dies with the program or not.
TEST_F(ProcessesTest, AStartedProgramHearsTheStopSignalsTheProgramBlocks) {
    sigset_t pris = platform::SignauxPris(), avant;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &pris, &avant), 0);
    for (const bool meurt : {false, true}) {
        SCOPED_TRACE(meurt);
        const QString sortie = path(QStringLiteral("masque%1").arg(meurt));
        const qint64 pid = LancerProgrammeExterne(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("grep SigBlk /proc/self/status > '%1'").arg(sortie)}, QString(), meurt);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(AttenteFinProcessusExterne(pid, 30000), 0);
        EXPECT_EQ(readFile(QStringLiteral("masque%1").arg(meurt)).simplified(), QByteArray("SigBlk: 0000000000000000"));
    }
    ::pthread_sigmask(SIG_SETMASK, &avant, nullptr);
}

TEST_F(ProcessesTest, AWaitCutByItsLimitReturns259AndLeavesTheMachineIdle) {
    const qint64 pid = LancerProgrammeExterne(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_GT(pid, 0);
    bool tick = false;
    QTimer::singleShot(50, [&] { tick = true; });
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuBefore = CpuMicroseconds();
    EXPECT_EQ(AttenteFinProcessusExterne(pid, 1500), STILL_ACTIVE);
    const qint64 cpu = CpuMicroseconds() - cpuBefore;
    const qint64 elapsedUs = wall.nsecsElapsed() / 1000;
    EXPECT_TRUE(tick);  // the program's events ran during the wait
    // A wait that gives up must have waited its whole limit.
    EXPECT_GE(elapsedUs, 1500 * 1000);
    EXPECT_LT(cpu * 10, elapsedUs) << "cpu " << cpu << " us over " << elapsedUs << " us";
    // The child is still there to be waited for again.
    EXPECT_EQ(AttenteFinProcessusExterne(pid, -1), STILL_ACTIVE);
}

TEST_F(ProcessesTest, WithoutLimitTheWaitLastsUntilTheChildEndsAndEventsRunMeanwhile) {
    // The argument reaches the child as one word: blanks, "$" and ";" included.
    const QString flag = path(QStringLiteral("go now $HOME;x"));
    const qint64 pid = LancerProgrammeExterne(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("while [ ! -e \"$1\" ]; do sleep 0.05; done; exit 5"),
         QStringLiteral("sh"), flag});
    ASSERT_GT(pid, 0);
    bool ran = false;
    QTimer::singleShot(200, [&] {
        ran = true;
        QFile f(flag);
        f.open(QIODevice::WriteOnly);
    });
    EXPECT_EQ(AttenteFinProcessusExterne(pid, 0), 5);
    EXPECT_TRUE(ran);
}

// The system's request to end the program, raised while it waits, ends the
// wait at once: a child's (the caller then stops the child) and a pause.
TEST_F(ProcessesTest, TheSystemsRequestToEndEndsAChildsWaitAndAPauseAtOnce) {
    struct Remise {
        ~Remise() { ArretSystemeRecu = false; }
    } remise;
    const qint64 pid = LancerProgrammeExterne(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_GT(pid, 0);
    QTimer::singleShot(100, [] { ArretSystemeRecu = true; });
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(AttenteFinProcessusExterne(pid, 60000), STILL_ACTIVE);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_TRUE(TerminerProcessusExterne(pid));

    ArretSystemeRecu = false;
    QTimer::singleShot(100, [] { ArretSystemeRecu = true; });
    t.restart();
    WaitOnDuration(60000);
    EXPECT_LT(t.elapsed(), 10000);
}

// Once the system asked the program to end, no program starts, also one
// that would outlive it; nothing is reported, the caller unwinds.
TEST_F(ProcessesTest, NoProgramStartsOnceTheSystemAskedTheProgramToEnd) {
    struct Remise {
        ~Remise() { ArretSystemeRecu = false; }
    } remise;
    ArretSystemeRecu = true;
    const qint32 avant = ErrNumero;
    for (const bool meurt : {false, true}) {
        const qint64 pid = LancerProgrammeExterne(QStringLiteral("sleep"), {QStringLiteral("60")}, QString(), meurt);
        EXPECT_EQ(pid, 0) << "dies with the program: " << meurt;
        if (pid > 0) TerminerProcessusExterne(pid);
    }
    EXPECT_EQ(ErrNumero, avant);
}

// The watch of a child's work by what its processes read and write, in two
// rows: a tree held in a call on a file (a grandchild opening a pipe nobody
// writes, as a read on a share that froze holds) is given up once still for
// the bound, naming that call and file; a tree whose grandchild reads a few
// bytes every 50 ms runs to its limit.
TEST_F(ProcessesTest, AChildTreeStillFor1sEndsItsWaitWithin3sNamingItsHeldCallAndOneThatReadsRunsToItsLimit) {
    const QString tube = path(QStringLiteral("tube"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(tube).constData(), 0600), 0);
    const struct {
        const char* what;
        QString script;
        bool held;
    } rows[] = {
        {"held on a file", QStringLiteral("cat \"$1\"; true"), true},
        {"reading", QStringLiteral("python3 -c 'import time\nfor i in range(200):\n open(\"/dev/zero\",\"rb\").read(16); "
                                   "time.sleep(0.05)'; true"),
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const qint64 pid = LancerProgrammeExterne(QStringLiteral("/bin/sh"),
                                                  {QStringLiteral("-c"), row.script, QStringLiteral("sh"), tube});
        ASSERT_GT(pid, 0);
        bool tick = false;
        QTimer::singleShot(50, [&] { tick = true; });
        QElapsedTimer t;
        t.start();
        SilenceProcessus silence;
        EXPECT_EQ(AttenteFinProcessusExterne(pid, 4000, 1000, silence), STILL_ACTIVE);
        const qint64 ms = t.elapsed();
        EXPECT_TRUE(tick);
        if (row.held) {
            EXPECT_GE(silence.ms, 1000);
            EXPECT_LT(ms, 3000);
            EXPECT_EQ(silence.appel.call.toStdString(), "openat");
            EXPECT_EQ(silence.appel.file.toStdString(), tube.toStdString());
        } else {
            EXPECT_EQ(silence.ms, 0);
            EXPECT_GE(ms, 4000);
        }
        EXPECT_TRUE(TerminerProcessusExterne(pid));
    }
    // The grandchild left waiting on the pipe is let go.
    const int fd = ::open(QFile::encodeName(tube).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
}

// A child deaf to the stop is killed after its grace, the loop turning
// meanwhile: its end holds none of the program's events.
TEST_F(ProcessesTest, AChildDeafToTheStopIsKilledAfterItsGraceWhileTheProgramsEventsRun) {
    const QString pret = path(QStringLiteral("pret"));
    const qint64 pid = LancerProgrammeExterne(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("trap '' TERM; touch \"$1\"; while :; do sleep 1; done"), QStringLiteral("sh"),
         pret});
    ASSERT_GT(pid, 0);
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(pret) && t.elapsed() < 10000) QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(pret));
    int ticks = 0;
    QTimer battement;
    QObject::connect(&battement, &QTimer::timeout, [&] { ++ticks; });
    battement.start(100);
    t.restart();
    EXPECT_TRUE(TerminerProcessusExterne(pid));
    EXPECT_GE(t.elapsed(), 4000);
    EXPECT_GE(ticks, 20) << "the loop was held while the child was ended";
    EXPECT_NE(::kill(pid_t(pid), 0), 0) << "still there";
}

// A file the program holds on a share whose every close now hangs (as a
// share whose server froze flushes a file at each close): a program started
// meanwhile starts and ends, for no copy of the file was ever made to close;
// a child forked by the program would have closed it at its exec, and
// waited there for the share.
TEST_F(ProcessesTest, AProgramStartsWhileTheProgramHoldsAFileWhoseCloseTheShareHolds) {
    // As the program does in its main(), before it opens any file.
    ASSERT_TRUE(platform::StartStarter());
    QTemporaryDir ici;
    ASSERT_TRUE(ici.isValid());
    const QString partage = ici.path() + QStringLiteral("/partage");
    auto disque = std::make_unique<SlowDisk>(partage, SlowDisk::FreezeAt::Close);
    if (!disque->mounted()) GTEST_SKIP() << "a share that freezes needs root and FUSE";
    HangGuard garde(disque, std::chrono::seconds(60));
    const int fd = ::open(QFile::encodeName(partage + QStringLiteral("/tenu.wav")).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    const qint64 pid = LancerProgrammeExterne(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 4")});
    EXPECT_GT(pid, 0) << ErrDescription.toStdString();
    EXPECT_EQ(AttenteFinProcessusExterne(pid, 20000), 4);
    EXPECT_EQ(disque->held(), 0) << "a copy of the held file was closed: " << disque->heldKinds().join(' ').toStdString();
    EXPECT_FALSE(garde.stop());
    // Its close answers once the share is gone.
    disque.reset();
    ::close(fd);
}

// The starter lost (killed) while the program holds such a file, twice: the
// next start goes through the reserve at once, every time, for each reserve
// is started by the program before it opens any file or by a starter, never
// by the program once it holds one (it would close the file before its exec
// and wait there for the share).
TEST_F(ProcessesTest, AStarterLostWhileTheProgramHoldsAFileWhoseCloseTheShareHoldsIsReplacedAtOnce) {
    ASSERT_TRUE(platform::StartStarter());
    QTemporaryDir ici;
    ASSERT_TRUE(ici.isValid());
    const QString partage = ici.path() + QStringLiteral("/partage");
    auto disque = std::make_unique<SlowDisk>(partage, SlowDisk::FreezeAt::Close);
    if (!disque->mounted()) GTEST_SKIP() << "a share that freezes needs root and FUSE";
    HangGuard garde(disque, std::chrono::seconds(60));
    const int fd = ::open(QFile::encodeName(partage + QStringLiteral("/tenu.wav")).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    QList<pid_t> perdus;
    for (int tour = 0; tour < 3; ++tour) {
        SCOPED_TRACE(tour);
        const qint64 pid =
            LancerProgrammeExterne(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 4")});
        ASSERT_GT(pid, 0) << ErrDescription.toStdString();
        EXPECT_EQ(AttenteFinProcessusExterne(pid, 20000), 4);
        const pid_t starter = platform::StarterPid();
        ASSERT_GT(starter, 0);
        EXPECT_FALSE(perdus.contains(starter));
        if (tour < 2) {
            ASSERT_EQ(::kill(starter, SIGKILL), 0);
            perdus << starter;
            // Its loss told before the next start.
            QElapsedTimer t;
            t.start();
            while (platform::StarterPid() == starter && t.elapsed() < 10000) platform::WaitForStarterNews(50);
            ASSERT_NE(platform::StarterPid(), starter);
        }
    }
    EXPECT_EQ(disque->held(), 0) << "a copy of the held file was closed: " << disque->heldKinds().join(' ').toStdString();
    EXPECT_FALSE(garde.stop());
    disque.reset();
    ::close(fd);
}

TEST_F(ProcessesTest, AProgramInWindowsFormIsMappedAndItsArgumentsReachItUnchanged) {
    writeFile(QStringLiteral("bin/rec.sh"),
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$PWD/args.txt\"\n");
    QFile::setPermissions(path(QStringLiteral("bin/rec.sh")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList args{QStringLiteral("a b"), QStringLiteral("$HOME"),
                           QStringLiteral("; rm -rf x"), QStringLiteral("*")};
    const qint64 pid =
        LancerProgrammeExterne(QStringLiteral("A:\\BIN\\rec.sh"), args, QStringLiteral("A:\\bin"));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(AttenteFinProcessusExterne(pid, 0), 0);
    EXPECT_EQ(readFile(QStringLiteral("bin/args.txt")),
              args.join(QLatin1Char('\n')).toUtf8() + "\n");

    // A program that cannot start gives 0 and is reported.
    EXPECT_EQ(LancerProgrammeExterne(QStringLiteral("A:\\bin\\absent"), {}), 0);
    EXPECT_EQ(DernierNoErreur, ErrFileNotFound);
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("Lib_Systeme:LancerProgrammeExterne"));
}

// A program, and a document, on a share whose server froze, every request
// held (its names too): the look that maps them is made on a worker, the
// loop turning meanwhile. Within a run, the run's bound gives it up, names
// the folder by its drive and fails the start without a report of its own;
// outside a run (a window's button) it is given up at its limit and said.
TEST_F(ProcessesTest, AProgramOrADocumentOnAShareHoldingEveryRequestHoldsNotTheLoopAndIsGivenUpNamingItsFolder) {
    const QString partage = path(QStringLiteral("partage"));
    writeInstallation("[Drives]\r\nG=" + QFile::encodeName(partage) + "\r\n");
    FrozenShare disque(partage + QStringLiteral("/Gele"));
    if (!disque.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    int tours = 0;
    QTimer minuterie;
    QObject::connect(&minuterie, &QTimer::timeout, [&] { ++tours; });
    minuterie.start(20);
    const QString dossier = QStringLiteral("G:\\Gele\\ (") + partage +
                            QStringLiteral("/Gele/, drive G: of [Drives] in Settings/SX3_Installation.ini)");
    {
        BorneRequetesRun borne(1000);
        QString raison;
        const int tenus = disque.held();
        EXPECT_EQ(LancerProgrammeExterne(QStringLiteral("G:\\Gele\\titreur"), {QStringLiteral("x")}, QString(), false,
                                         &raison),
                  0);
        EXPECT_GT(disque.held(), tenus) << "the look never reached the share";
        ASSERT_TRUE(borne.Depassee());
        EXPECT_TRUE(borne.Retenue().startsWith(QStringLiteral("The folder ") + dossier +
                                               QStringLiteral(" has not answered for 1.")))
            << borne.Retenue().toStdString();
        EXPECT_EQ(raison, borne.Retenue());
        // The run says it: no report of the start's own.
        EXPECT_EQ(DernierNoErreur, 0);
    }
    EXPECT_GT(tours, 10) << "the loop did not turn while the share held the look";
    EXPECT_EQ(ExecuterProgrammeExterne(nullptr, QStringLiteral("Open"), QStringLiteral("G:\\Gele\\doc.pdf"), QString(),
                                       QString(), 1),
              3);
    EXPECT_EQ(LignesRecentes()
                  .filter(QStringLiteral("Err: The folder ") + dossier +
                          QStringLiteral(" has not answered within 10 s: G:\\Gele\\doc.pdf"))
                  .size(),
              1)
        << LignesRecentes().join('\n').toStdString();
    EXPECT_TRUE(fence().calls.isEmpty()) << "the document reached the desktop";
    EXPECT_FALSE(disque.guardFired()) << "the test waited on the frozen share";
}

TEST_F(ProcessesTest, OpeningADocumentReportsRefusalsInFrench) {
    EXPECT_EQ(ExecuterProgrammeExterne(nullptr, QStringLiteral("Open"),
                                       QStringLiteral("https://www.example.org/"), QString(),
                                       QString(), 1),
              42);
    ASSERT_EQ(fence().calls.size(), 1);
    EXPECT_EQ(fence().calls[0].action, QStringLiteral("OpenDocument"));
    EXPECT_EQ(fence().calls[0].arguments, QStringList{QStringLiteral("https://www.example.org/")});
    EXPECT_EQ(DernierNoErreur, 0);
    EXPECT_TRUE(LignesRecentes().isEmpty());

    // A document that is not there never reaches the desktop.
    EXPECT_EQ(
        ExecuterProgrammeExterne(nullptr, QStringLiteral("Open"),
                                 QStringLiteral("A:\\Docs\\absent.pdf"), QString(), QString(), 1),
        3);
    EXPECT_EQ(DernierNoErreur, ErrPathNotFound);  // reported, not only logged
    EXPECT_TRUE(LignesRecentes().filter(QStringLiteral("Err: 53")).isEmpty());
    QDir().mkpath(path(QStringLiteral("Docs")));
    ResetErrorState();
    EXPECT_EQ(
        ExecuterProgrammeExterne(nullptr, QStringLiteral("Open"),
                                 QStringLiteral("A:\\Docs\\absent.pdf"), QString(), QString(), 1),
        2);
    EXPECT_EQ(fence().calls.size(), 1);
    EXPECT_EQ(
        LignesRecentes().last(),
        QString::fromUtf8("Err: 53: Chemin d'acc\xC3\xA8s non trouv\xC3\xA9: "
                          "A:\\Docs\\absent.pdf |Source: Lib_Systeme:ExecuterProgrammeExterne:4"));
    EXPECT_EQ(ErrNumero, ErrFileNotFound);
    EXPECT_EQ(DernierNoErreur, 0);  // logged, not reported
    EXPECT_EQ(ErrSource, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
                             QStringLiteral(".ExecuterProgrammeExterne"));

    writeFile(QStringLiteral("Docs/note.xyz"), "x");
    const struct {
        qint32 result;
        qint32 number;
        const char* text;
    } cases[] = {
        {31, 31 - 2147220456,
         "Il n'y a aucune application associ\xC3\xA9"
         "e \xC3\xA0 ce type de fichier"},
        {0, 7, "D\xC3\xA9passement de m\xC3\xA9moire"},
        {5, 75, "Violation de partage: Erreur d'acc\xC3\xA8s au Dossier/Fichier"},
        {28, 286,
         "Le fichier ne peut \xC3\xAAtre ouvert car le d\xC3\xA9lai d'attente est "
         "d\xC3\xA9pass\xC3\xA9. R\xC3\xA9"
         "essayez plus tard"},
        {30, 285,
         "Le fichier ne peut \xC3\xAAtre ouvert car l'application est occup\xC3\xA9"
         "e. "
         "R\xC3\xA9"
         "essayez plus tard"},
        {32, 48, "Le fichier dll ne peut \xC3\xAAtre trouv\xC3\xA9"},
        {12, 12 - 2147220456,
         "Erreur \xC3\xA0 l'ouverture ou l'impression du fichier "
         "s\xC3\xA9lectionn\xC3\xA9"},
    };
    for (const auto& c : cases) {
        fence().openResult = c.result;
        ResetErrorState();
        EXPECT_EQ(
            ExecuterProgrammeExterne(nullptr, QStringLiteral("Open"),
                                     QStringLiteral("A:\\Docs\\note.xyz"), QString(), QString(), 1),
            c.result);
        EXPECT_EQ(ErrNumero, c.number) << c.result;
        // The reporter shows an application-defined number by its own part.
        EXPECT_EQ(DernierNoErreur, c.number < 0 ? 1048 + c.result : c.number) << c.result;
        EXPECT_EQ(ErrDescription, QString::fromUtf8(c.text)) << c.result;
        EXPECT_EQ(DerniereSourceErreur, QStringLiteral("Lib_Systeme:ExecuterProgrammeExterne"));
    }
    EXPECT_EQ(fence().calls.last().arguments, QStringList{path(QStringLiteral("Docs/note.xyz"))});
}

// A minimal reader of an Exec value, as a session manager reads it.
QStringList ReadExec(const QString& value) {
    QString unescaped;  // the string escapes of the desktop file first
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value[++i];
            unescaped += n == QLatin1Char('n') ? QLatin1Char('\n') : n;
        } else {
            unescaped += value[i];
        }
    }
    QStringList args;
    QString cur;
    bool inQuotes = false, any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (inQuotes) {
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size())
                cur += unescaped[++i];
            else if (c == QLatin1Char('"'))
                inQuotes = false;
            else
                cur += c;
        } else if (c == QLatin1Char('"')) {
            inQuotes = any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any) args << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) args << cur;
    for (QString& a : args) a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

QString EntryValue(const QByteArray& entry, const char* key) {
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith(QByteArray(key) + '='))
            return QString::fromUtf8(line.mid(qsizetype(strlen(key)) + 1));
    return QString();
}

TEST_F(ProcessesTest, TheStartUpEntryStartsTheRealExecutableWithTheDelayInRange) {
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/SX3_Dozeror");
    const struct {
        qint32 asked, kept;
    } cases[] = {{500, 1000}, {999, 1000}, {1000, 1000}, {10000, 10000}, {300000, 120000}};
    for (const auto& c : cases) {
        fence().calls.clear();
        qint32 delay = c.asked;
        CreateShortCutStartUp(true, delay, QStringLiteral("Lib_Public:GestionDesErreurs"));
        EXPECT_EQ(delay, c.kept);
        ASSERT_EQ(fence().calls.size(), 1);
        const power::Call& call = fence().calls[0];
        EXPECT_EQ(call.action, QStringLiteral("WriteAutostartEntry"));
        EXPECT_EQ(call.arguments, QStringList{QStringLiteral("Vididav - Dozeror.desktop")});
        EXPECT_TRUE(call.content.startsWith("[Desktop Entry]\n"));
        EXPECT_EQ(EntryValue(call.content, "Comment"), QStringLiteral("Lancer le Dozeror Vididav"));
        EXPECT_EQ(EntryValue(call.content, "Type"), QStringLiteral("Application"));
        EXPECT_EQ(
            ReadExec(EntryValue(call.content, "Exec")),
            (QStringList{QStringLiteral("/usr/bin/env"), QStringLiteral("DOZEROR_HOME=") + home(),
                         exe, QStringLiteral("/Wait=%1").arg(c.kept)}));
    }

    // In the development environment nothing is written, not even the delay.
    ModeDeveloppement = true;
    fence().calls.clear();
    qint32 delay = 5;
    CreateShortCutStartUp(true, delay, QStringLiteral("T:S"));
    EXPECT_EQ(delay, 5);
    EXPECT_TRUE(fence().calls.isEmpty());
}

TEST_F(ProcessesTest, AnApplicationFolderWithOddCharactersStaysOneArgument) {
    const QString odd = path(QStringLiteral("St\u00e9 $HOME \\ \"x\" 100% `y`"));
    QDir().mkpath(odd);
    qputenv("DOZEROR_HOME", QFile::encodeName(odd));
    qint32 delay = 10000;
    CreateShortCutStartUp(true, delay, QStringLiteral("T:S"));
    qputenv("DOZEROR_HOME", QFile::encodeName(home()));
    ASSERT_EQ(fence().calls.size(), 1);
    const QByteArray entry = fence().calls[0].content;
    EXPECT_EQ(ReadExec(EntryValue(entry, "Exec")).value(1), QStringLiteral("DOZEROR_HOME=") + odd);
    EXPECT_EQ(EntryValue(entry, "Path"),
              QString(odd).replace(QStringLiteral("\\"), QStringLiteral("\\\\")));
}

TEST_F(ProcessesTest, TheRealFenceWritesAndReplacesTheAutostartFile) {
    // Only the autostart part of the real fence runs here, inside the test's
    // own XDG_CONFIG_HOME; the recorder comes back whatever happens.
    struct Restore {
        ~Restore() { power::InstallRecordingFenceForTests(); }
    } restore;
    power::InstallRealFence();
    const QString file = path(QStringLiteral("xdg/autostart/Vididav - Dozeror.desktop"));
    qint32 delay = 10000;
    CreateShortCutStartUp(true, delay, QStringLiteral("T:S"));
    ASSERT_TRUE(QFileInfo::exists(file));
    delay = 2000;
    CreateShortCutStartUp(true, delay, QStringLiteral("T:S"));
    const QByteArray entry = readFile(QStringLiteral("xdg/autostart/Vididav - Dozeror.desktop"));
    EXPECT_EQ(ReadExec(EntryValue(entry, "Exec")).last(), QStringLiteral("/Wait=2000"));
    EXPECT_EQ(QDir(path(QStringLiteral("xdg/autostart"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Vididav - Dozeror.desktop")});
    CreateShortCutStartUp(false, delay, QStringLiteral("T:S"));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(LignesRecentes().isEmpty());

    // The autostart folder cannot be made: a file stands in its place.
    QDir(path(QStringLiteral("xdg/autostart"))).removeRecursively();
    writeFile(QStringLiteral("xdg/autostart"), "not a folder");
    CreateShortCutStartUp(true, delay, QStringLiteral("T:S"));
    EXPECT_EQ(LignesRecentes(),
              (QStringList{QStringLiteral("Err: Unable to create the shortcut: ") + home() +
                               QStringLiteral("/xdg/autostart/Vididav - Dozeror.desktop |Source: "
                                              "Lib_Systeme:CreateShortCutStartUp:4"),
                           QStringLiteral("Err: Folder not found: ") + home() +
                               QStringLiteral("/xdg/autostart")}));
}

TEST_F(ProcessesTest, ARestartRunsTheInstallationsRebootCommandWithoutAShell) {
    ShutdownWindows(EWX_REBOOT);
    ASSERT_EQ(fence().calls.size(), 1);
    EXPECT_EQ(fence().calls[0].action, QStringLiteral("Reboot"));
    EXPECT_EQ(fence().calls[0].arguments,
              (QStringList{QStringLiteral("systemctl"), QStringLiteral("reboot")}));

    writeInstallation(
        "[Installation]\r\nCommandeReboot=/usr/sbin/shutdown -r \"now; rm -rf /\" $HOME\r\n");
    ShutdownWindows(EWX_REBOOT | EWX_FORCE);
    ASSERT_EQ(fence().calls.size(), 2);
    EXPECT_EQ(fence().calls[1].arguments,
              (QStringList{QStringLiteral("/usr/sbin/shutdown"), QStringLiteral("-r"),
                           QStringLiteral("now; rm -rf /"), QStringLiteral("$HOME")}));

    ShutdownWindows(1);  // a shut-down without restart has no Linux form here
    EXPECT_EQ(fence().calls.size(), 2);
}

// A helper that means nothing without the program (the converter) ends with
// it, however it ends; another outside program does not. The test program
// runs this test again as the "program", which is then killed outright.
TEST_F(ProcessesTest, AHelperStartedToDieWithTheProgramEndsWhenTheProgramIsKilled) {
    if (qEnvironmentVariableIsSet("DZ_PROGRAMME_TUE")) {
        const qint64 lie = LancerProgrammeExterne(QStringLiteral("sleep"), {QStringLiteral("60")}, QString(), true);
        const qint64 libre = LancerProgrammeExterne(QStringLiteral("sleep"), {QStringLiteral("61")});
        std::printf("PIDS %lld %lld\n", static_cast<long long>(lie), static_cast<long long>(libre));
        std::fflush(stdout);
        QThread::sleep(60);
        return;
    }
    QProcess programme;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DZ_PROGRAMME_TUE"), QStringLiteral("1"));
    programme.setProcessEnvironment(env);
    programme.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ProcessesTest.AHelperStartedToDieWithTheProgramEndsWhenTheProgramIsKilled")});
    ASSERT_TRUE(programme.waitForStarted());
    QByteArray sortie;
    QElapsedTimer t;
    t.start();
    while (!sortie.contains("PIDS ") && t.elapsed() < 30000) {
        programme.waitForReadyRead(200);
        sortie += programme.readAllStandardOutput();
    }
    const QList<QByteArray> champs = sortie.mid(sortie.indexOf("PIDS ")).split('\n').value(0).split(' ');
    ASSERT_EQ(champs.size(), 3) << sortie.constData();
    const pid_t lie = pid_t(champs[1].toLongLong()), libre = pid_t(champs[2].toLongLong());
    ASSERT_GT(lie, 0);
    ASSERT_GT(libre, 0);
    programme.kill();
    programme.waitForFinished();
    auto vivant = [](pid_t p) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(p));
        return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
    };
    t.restart();
    while (vivant(lie) && t.elapsed() < 10000) QThread::msleep(50);
    EXPECT_FALSE(vivant(lie));
    EXPECT_TRUE(vivant(libre));
    ::kill(libre, SIGKILL);
}

}  // namespace
}  // namespace dz::test
