#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/posix/disk_workers.h"
#include "platform/posix/spawner.h"
#include "support/fixture.h"
#include "support/slow_disk.h"

namespace dz::test {
namespace {

using platform::StartOrder;
using platform::StartProgram;
using platform::StartResult;

// Turns the loop until `done` or 10 s.
bool Until(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) platform::WaitForStarterNews(50);
    return done();
}

bool Alive(pid_t p) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(p));
    return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
}

// Waits `ms` at most for every one of `pids` to end.
void AttendreLeurFin(const QList<pid_t>& pids, qint64 ms) {
    const auto unVivant = [&] {
        for (const pid_t p : pids)
            if (Alive(p)) return true;
        return false;
    };
    QElapsedTimer fin;
    fin.start();
    while (unVivant() && fin.elapsed() < ms) QThread::msleep(20);
}

// Whether a process runs whose command line is exactly these words.
bool Running(const QByteArray& cmdline) {
    QFile f;
    for (const QString& n : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool nombre = false;
        const pid_t p = pid_t(n.toLongLong(&nombre));
        if (!nombre) continue;
        QFile c(QStringLiteral("/proc/%1/cmdline").arg(n));
        if (c.open(QIODevice::ReadOnly) && c.readAll() == cmdline && Alive(p)) return true;
    }
    return false;
}

// Ends the connection of the share mounted at `folder` (as the system's
// abort does) and unmounts it.
void AbortShareAt(const QString& folder) {
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (info.open(QIODevice::ReadOnly))
        for (const QByteArray& ligne : info.readAll().split('\n')) {
            const QList<QByteArray> champs = ligne.split(' ');
            if (champs.size() < 5 || champs[4] != QFile::encodeName(folder)) continue;
            QFile abort(QStringLiteral("/sys/fs/fuse/connections/%1/abort")
                            .arg(QString::fromLatin1(champs[2].mid(champs[2].indexOf(':') + 1))));
            if (abort.open(QIODevice::WriteOnly)) abort.write("1");
        }
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

// A share in `dossier` that holds every request, frozen by a reader held
// there; let go, and the reader with it, at the end of its scope, at the
// latest 60 s after it froze. No disk where FUSE cannot be had.
struct PartageGele {
    std::unique_ptr<SlowDisk> disque;
    std::unique_ptr<HangGuard> garde;
    std::thread lecteur;

    explicit PartageGele(const QString& dossier)
        : disque(std::make_unique<SlowDisk>(dossier, QStringLiteral("gros.wav"), 1 << 20, 0, -1,
                                            SlowDisk::Hang::Everything)) {
        if (!disque->mounted()) {
            disque.reset();
            return;
        }
        garde = std::make_unique<HangGuard>(disque, std::chrono::seconds(60));
        lecteur = FreezeByAReader(*disque);
    }
    ~PartageGele() {
        if (garde) garde->stop();
        disque.reset();
        if (lecteur.joinable()) lecteur.join();
    }
    PartageGele(const PartageGele&) = delete;
    PartageGele& operator=(const PartageGele&) = delete;
};

// `sleep` for these seconds, dying with the program. Each test sleeps a
// number of its own: a parallel run's child is never taken for its own.
StartOrder SommeilLie(const QString& secondes) {
    StartOrder o;
    o.program = QStringLiteral("sleep");
    o.arguments = {secondes};
    o.dieWithProgram = true;
    return o;
}

class SpawnerTest : public DozerorTest {};

// Every start is the starter's: its children are its own (their parent is
// the starter, never the program), each told with its end or with why it
// did not start.
TEST_F(SpawnerTest, TheStarterStartsEachProgramItselfAndTellsItsEndOrWhyNot) {
    const QString parent = path(QStringLiteral("parent"));
    const struct {
        const char* what;
        QString program;
        QStringList arguments;
        QString folder;
        QString reason;  // empty: started
        int code;        // its exit code, or -signal
    } rows[] = {
        {"ends with a code", QStringLiteral("/bin/sh"),
         {QStringLiteral("-c"), QStringLiteral("echo $PPID > \"$1\"; exit 7"), QStringLiteral("sh"), parent}, home(),
         QString(), 7},
        {"killed", QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("kill -9 $$")}, QString(), QString(),
         -SIGKILL},
        {"no such program", path(QStringLiteral("absent")), {}, QString(),
         QStringLiteral("execve: No such file or directory"), 0},
        {"no such folder", QStringLiteral("/bin/true"), {}, path(QStringLiteral("absent")),
         QStringLiteral("chdir: No such file or directory"), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        StartOrder o;
        o.program = row.program;
        o.arguments = row.arguments;
        o.folder = row.folder;
        const StartResult r = StartProgram(o, 10000);
        EXPECT_EQ(r.reason.toStdString(), row.reason.toStdString());
        if (!row.reason.isEmpty()) {
            EXPECT_EQ(r.pid, 0);
            continue;
        }
        ASSERT_GT(r.pid, 0);
        ASSERT_TRUE(Until([&] { return platform::ChildEnd(r.pid).has_value(); }));
        const int status = *platform::ChildEnd(r.pid);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), row.code);
        EXPECT_FALSE(platform::ChildRunning(r.pid));
        platform::ForgetChild(r.pid);
        EXPECT_FALSE(platform::ChildEnd(r.pid).has_value());
    }
    ASSERT_GT(platform::StarterPid(), 0);
    EXPECT_NE(platform::StarterPid(), ::getpid());
    EXPECT_EQ(readFile(QStringLiteral("parent")).trimmed().toLongLong(), qint64(platform::StarterPid()));
}

// A starter that does not answer (held by the system) is given up at the
// bound, the loop turning meanwhile; the program it started late, which
// nobody waits for any more, is killed as soon as it is told.
TEST_F(SpawnerTest, AStartNotAnsweredWithinItsBoundIsGivenUpAndTheLateProgramKilled) {
    StartOrder vrai;
    vrai.program = QStringLiteral("/bin/true");
    ASSERT_GT(StartProgram(vrai, 10000).pid, 0);
    const pid_t starter = platform::StarterPid();
    ASSERT_GT(starter, 0);
    ASSERT_EQ(::kill(starter, SIGSTOP), 0);
    int tours = 0;
    QTimer pouls;
    QObject::connect(&pouls, &QTimer::timeout, [&] { ++tours; });
    pouls.start(20);
    QStringList dits;
    platform::OnStarterLost([&](const QString& l) { dits << l; });
    StartOrder tard;
    tard.program = QStringLiteral("sleep");
    tard.arguments = {QStringLiteral("1234.5")};
    const StartResult r = StartProgram(tard, 1000);
    pouls.stop();
    ::kill(starter, SIGCONT);
    EXPECT_EQ(r.pid, 0);
    EXPECT_EQ(r.reason.toStdString(), "not started within 1 s");
    EXPECT_GT(tours, 10) << "the loop was held while the starter was waited for";
    // The starter that held the start is killed and said lost once; the
    // next start is answered by a new one, and the late program never runs.
    ASSERT_EQ(dits.size(), 1) << dits.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dits[0].toStdString(),
              QStringLiteral("Err: The program starter (pid %1) was lost: it did not answer within 1 s; the next "
                             "program is started by a new one")
                  .arg(starter)
                  .toStdString());
    const StartResult apres = StartProgram(vrai, 10000);
    EXPECT_GT(apres.pid, 0) << apres.reason.toStdString();
    EXPECT_NE(platform::StarterPid(), starter);
    EXPECT_TRUE(Until([&] { return !Alive(starter); })) << "the starter that held the start was not killed";
    EXPECT_TRUE(Until([] { return !Running(QByteArray("sleep\0" "1234.5\0", 13)); }));
    EXPECT_EQ(dits.size(), 1);
    platform::OnStarterLost({});
}

// A start's bound is counted from its order: when what ran inside its wait
// (another run) held the loop past the bound and the starter's answer came
// meanwhile, the start failed all the same, and the program that answer
// names, which nobody waits for, is killed.
TEST_F(SpawnerTest, AnAnswerThatCameAfterTheBoundWhileTheLoopWasHeldFailsTheStart) {
    StartOrder vrai;
    vrai.program = QStringLiteral("/bin/true");
    const StartResult premier = StartProgram(vrai, 10000);
    ASSERT_GT(premier.pid, 0);
    // Its end told: the starter's next word is the late answer.
    ASSERT_TRUE(Until([&] { return platform::ChildEnd(premier.pid).has_value(); }));
    platform::ForgetChild(premier.pid);
    const pid_t starter = platform::StarterPid();
    ASSERT_GT(starter, 0);
    ASSERT_EQ(::kill(starter, SIGSTOP), 0);
    QStringList dits;
    platform::OnStarterLost([&](const QString& l) { dits << l; });
    bool tenu = false;
    QTimer::singleShot(50, [&] {
        // A run inside the wait: it holds the loop past the bound, and the
        // starter answers meanwhile.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1300) QThread::msleep(20);
        ::kill(starter, SIGCONT);
        platform::WaitForStarterNews(5000);
        tenu = true;
    });
    StartOrder tard;
    tard.program = QStringLiteral("sleep");
    tard.arguments = {QStringLiteral("1234.6")};
    const StartResult r = StartProgram(tard, 1000);
    ::kill(starter, SIGCONT);
    ASSERT_TRUE(tenu);
    EXPECT_EQ(r.pid, 0);
    EXPECT_EQ(r.reason.toStdString(), "not started within 1 s");
    EXPECT_TRUE(Until([] { return !Running(QByteArray("sleep\0" "1234.6\0", 13)); }));
    // It answered: it goes on.
    EXPECT_TRUE(dits.isEmpty()) << dits.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(platform::StarterPid(), starter);
    EXPECT_GT(StartProgram(vrai, 10000).pid, 0);
    platform::OnStarterLost({});
}

// A stop ends a child; a starter lost (killed) takes with it the children
// that die with the program, is said once, and the next start has a new one.
TEST_F(SpawnerTest, AStopEndsAChildAndALostStarterIsSaidOnceAndReplaced) {
    QStringList dits;
    platform::OnStarterLost([&](const QString& l) { dits << l; });
    StartOrder o;
    o.program = QStringLiteral("sleep");
    o.arguments = {QStringLiteral("60")};
    o.dieWithProgram = true;
    const StartResult arrete = StartProgram(o, 10000);
    ASSERT_GT(arrete.pid, 0);
    platform::SignalChild(arrete.pid, SIGTERM);
    ASSERT_TRUE(Until([&] { return platform::ChildEnd(arrete.pid).has_value(); }));
    EXPECT_TRUE(WIFSIGNALED(*platform::ChildEnd(arrete.pid)));
    EXPECT_EQ(WTERMSIG(*platform::ChildEnd(arrete.pid)), SIGTERM);
    platform::ForgetChild(arrete.pid);

    const StartResult lie = StartProgram(o, 10000);
    o.dieWithProgram = false;
    o.arguments = {QStringLiteral("61")};
    const StartResult libre = StartProgram(o, 10000);
    ASSERT_GT(lie.pid, 0);
    ASSERT_GT(libre.pid, 0);
    const pid_t ancien = platform::StarterPid();
    ASSERT_EQ(::kill(ancien, SIGKILL), 0);
    EXPECT_TRUE(Until([&] { return platform::ChildEnd(lie.pid).has_value(); }));
    EXPECT_TRUE(Until([&] { return !Alive(lie.pid); }));
    EXPECT_TRUE(Alive(libre.pid));
    ::kill(libre.pid, SIGKILL);
    ASSERT_EQ(dits.size(), 1) << dits.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dits[0].startsWith(QStringLiteral("Err: The program starter (pid %1) was lost").arg(ancien)))
        << dits[0].toStdString();

    o.program = QStringLiteral("/bin/true");
    o.arguments.clear();
    const StartResult apres = StartProgram(o, 10000);
    EXPECT_GT(apres.pid, 0) << apres.reason.toStdString();
    EXPECT_NE(platform::StarterPid(), ancien);
    EXPECT_EQ(dits.size(), 1);
    platform::ForgetChild(lie.pid);
    platform::ForgetChild(libre.pid);
    platform::ForgetChild(apres.pid);
    platform::OnStarterLost({});
}

// How many times the threads of a process have run so far (each wake-up
// is one more), from /proc/<pid>/task/<tid>/schedstat; -1 when it is gone.
qint64 Runs(pid_t p) {
    const QDir taches(QStringLiteral("/proc/%1/task").arg(p));
    if (!taches.exists()) return -1;
    qint64 n = 0;
    for (const QString& t : taches.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(taches.filePath(t) + QStringLiteral("/schedstat"));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> champs = f.readAll().trimmed().split(' ');
        if (champs.size() == 3) n += champs[2].toLongLong();
    }
    return n;
}

// Idle, neither the starter nor its reserve wakes: they wait for the
// program's orders, their children's ends and the program's end, with no
// bound and nothing to look at.
TEST_F(SpawnerTest, TheStarterAndItsReserveWakeForNothingWhileIdle) {
    StartOrder vrai;
    vrai.program = QStringLiteral("/bin/true");
    const StartResult r = StartProgram(vrai, 10000);
    ASSERT_GT(r.pid, 0) << r.reason.toStdString();
    ASSERT_TRUE(Until([&] { return platform::ChildEnd(r.pid).has_value(); }));
    platform::ForgetChild(r.pid);
    ASSERT_TRUE(Until([] { return platform::ReservePid() > 0; })) << "no reserve was told";
    const pid_t starter = platform::StarterPid(), reserve = platform::ReservePid();
    ASSERT_GT(starter, 0);
    // Settled: the start's last words and the reserve's making are over.
    platform::WaitForStarterNews(300);
    const qint64 avant[] = {Runs(starter), Runs(reserve)};
    ASSERT_GT(avant[0], 0);
    ASSERT_GT(avant[1], 0);
    // Longer than any period a watch would have had (a second).
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3500) platform::WaitForStarterNews(int(3500 - t.elapsed()));
    EXPECT_EQ(Runs(starter), avant[0]) << "the starter's threads woke while idle";
    EXPECT_EQ(Runs(reserve), avant[1]) << "the reserve's threads woke while idle";
    EXPECT_EQ(platform::StarterPid(), starter);
}

// The reserve's end is heard at once, said once with its own pid, and a
// new reserve is made; the starter lost after it is said with its own pid,
// and the new reserve takes over. No line names a pid it does not know.
TEST_F(SpawnerTest, AReserveKilledIsSaidOnceWithItsPidAndReplaced) {
    StartOrder vrai;
    vrai.program = QStringLiteral("/bin/true");
    ASSERT_GT(StartProgram(vrai, 10000).pid, 0);
    ASSERT_TRUE(Until([] { return platform::ReservePid() > 0; })) << "no reserve was told";
    const pid_t starter = platform::StarterPid(), reserve = platform::ReservePid();
    ASSERT_GT(starter, 0);
    QStringList dits;
    platform::OnStarterLost([&](const QString& l) { dits << l; });
    struct Fin {
        ~Fin() { platform::OnStarterLost({}); }
    } fin;
    ASSERT_EQ(::kill(reserve, SIGKILL), 0);
    ASSERT_TRUE(Until([&] { return !dits.isEmpty(); })) << "the reserve's end was not said";
    EXPECT_EQ(dits[0].toStdString(),
              QStringLiteral("Err: The program starter's reserve (pid %1) was lost: it ended; a new reserve is made")
                  .arg(reserve)
                  .toStdString());
    ASSERT_TRUE(Until([&] { return platform::ReservePid() > 0 && platform::ReservePid() != reserve; }))
        << "no new reserve";
    const pid_t nouvelle = platform::ReservePid();
    EXPECT_TRUE(Alive(nouvelle));
    EXPECT_TRUE(Until([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(reserve)); }))
        << "the dead reserve was not reaped";

    ASSERT_EQ(::kill(starter, SIGKILL), 0);
    ASSERT_TRUE(Until([&] { return dits.size() > 1; })) << "the starter's end was not said";
    const StartResult apres = StartProgram(vrai, 10000);
    EXPECT_GT(apres.pid, 0) << apres.reason.toStdString();
    EXPECT_EQ(platform::StarterPid(), nouvelle);
    platform::WaitForStarterNews(200);
    ASSERT_EQ(dits.size(), 2) << dits.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dits[1].startsWith(QStringLiteral("Err: The program starter (pid %1) was lost: it ended").arg(starter)))
        << dits[1].toStdString();
    for (const QString& l : dits) EXPECT_FALSE(l.contains(QLatin1String("pid 0"))) << l.toStdString();
}

// A starter stopped while its child runs would never tell that child's
// end: it is seen within seconds, killed and said, its child (which dies
// with the program) ends with it and is told lost with its starter, and
// the next start goes through the reserve.
TEST_F(SpawnerTest, AStarterStoppedWhileItsChildRunsIsGivenUpWithinSecondsAndItsChildKilled) {
    const StartResult enfant = StartProgram(SommeilLie(QStringLiteral("1236.1")), 10000);
    ASSERT_GT(enfant.pid, 0) << enfant.reason.toStdString();
    const pid_t starter = platform::StarterPid();
    ASSERT_GT(starter, 0);
    QStringList dits;
    platform::OnStarterLost([&](const QString& l) { dits << l; });
    struct Fin {
        pid_t starter;
        pid_t enfant;
        ~Fin() {
            platform::OnStarterLost({});
            ::kill(starter, SIGCONT);
            platform::ForgetChild(enfant);
        }
    } fin{starter, enfant.pid};
    ASSERT_EQ(::kill(starter, SIGSTOP), 0);
    QElapsedTimer t;
    t.start();
    while (dits.isEmpty() && t.elapsed() < 30000) platform::WaitForStarterNews(200);
    ASSERT_EQ(dits.size(), 1) << dits.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dits[0].toStdString(), QStringLiteral("Err: The program starter (pid %1) was lost: it did not answer "
                                                    "within 5 s; the next program is started by a new one")
                                         .arg(starter)
                                         .toStdString());
    EXPECT_TRUE(platform::ChildEnd(enfant.pid).has_value());
    EXPECT_TRUE(platform::ChildLostWithStarter(enfant.pid));
    EXPECT_TRUE(Until([&] { return !Alive(enfant.pid); })) << "the stopped starter's child still runs";
    EXPECT_TRUE(Until([&] { return !Alive(starter); })) << "the stopped starter was not killed";
    StartOrder vrai;
    vrai.program = QStringLiteral("/bin/true");
    const StartResult apres = StartProgram(vrai, 10000);
    EXPECT_GT(apres.pid, 0) << apres.reason.toStdString();
    EXPECT_NE(platform::StarterPid(), starter);
    EXPECT_EQ(dits.size(), 1);
    platform::ForgetChild(apres.pid);
}

// What a child runs with is the program's: its nice value and its
// processors, whether its starter is the first or the reserve that took over
// from a lost one, though the starter runs ahead of ordinary work and makes
// each child on one processor.
TEST_F(SpawnerTest, AChildRunsWithTheProgramsNiceValueAndProcessorsWhicheverStarterMadeIt) {
    const auto champ = [](pid_t p, const QByteArray& nom) {
        QFile f(QStringLiteral("/proc/%1/status").arg(p));
        if (!f.open(QIODevice::ReadOnly)) return QByteArray();
        for (const QByteArray& l : f.readAll().split('\n'))
            if (l.startsWith(nom + ':')) return l.mid(nom.size() + 1).trimmed();
        return QByteArray();
    };
    const auto nice = [](pid_t p) {
        QFile f(QStringLiteral("/proc/%1/stat").arg(p));
        if (!f.open(QIODevice::ReadOnly)) return 99;
        const QByteArray t = f.readAll();
        // The fields after the name: nice is the 17th.
        const QList<QByteArray> champs = t.mid(t.lastIndexOf(')') + 2).split(' ');
        return champs.size() > 16 ? champs[16].toInt() : 99;
    };
    errno = 0;
    const int programme = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    const QByteArray processeurs = champ(::getpid(), "Cpus_allowed_list");
    ASSERT_FALSE(processeurs.isEmpty());
    QStringList dits;
    platform::OnStarterLost([&](const QString& l) { dits << l; });
    for (const bool reserve : {false, true}) {
        SCOPED_TRACE(reserve ? "the reserve" : "the first starter");
        if (reserve) {
            ASSERT_EQ(::kill(platform::StarterPid(), SIGKILL), 0);
            ASSERT_TRUE(Until([&] { return !dits.isEmpty(); }));
        }
        const StartResult r = StartProgram(SommeilLie(QStringLiteral("47")), 10000);
        ASSERT_GT(r.pid, 0) << r.reason.toStdString();
        EXPECT_EQ(nice(r.pid), programme);
        EXPECT_EQ(champ(r.pid, "Cpus_allowed_list"), processeurs);
        platform::SignalChild(r.pid, SIGKILL);
        EXPECT_TRUE(Until([&] { return platform::ChildEnd(r.pid).has_value(); }));
        platform::ForgetChild(r.pid);
    }
    platform::OnStarterLost({});
}

// A starter killed as a start's order left, before any answer: a program
// that would have died with it is asked of the next starter, once, and
// starts; one that would have outlived it may be running already, and its
// start fails saying why. Killed while stopped with the order unread, or
// killed just before the order.
TEST_F(SpawnerTest, AStartWhoseStarterIsKilledBeforeItAnswersGoesToTheNextOnlyWhenItsChildWouldHaveDied) {
    struct Cas {
        const char* nom;
        bool meurt;
        bool ordreNonLu;  // false: killed just before the order
        bool demarre;
    };
    const Cas cas[] = {
        {"dies with the program, order unread", true, true, true},
        {"dies with the program, killed before the order", true, false, true},
        {"outlives the program, order unread", false, true, false},
    };
    StartOrder vrai;
    vrai.program = QStringLiteral("/bin/true");
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_GT(StartProgram(vrai, 10000).pid, 0);
        const pid_t ancien = platform::StarterPid();
        ASSERT_GT(ancien, 0);
        QStringList dits;
        platform::OnStarterLost([&](const QString& l) { dits << l; });
        StartOrder o;
        o.program = QStringLiteral("sleep");
        o.arguments = {QStringLiteral("1235.1")};
        o.dieWithProgram = c.meurt;
        if (c.ordreNonLu) {
            ASSERT_EQ(::kill(ancien, SIGSTOP), 0);
            // The order is sent before the wait turns the loop.
            QTimer::singleShot(0, [ancien] { ::kill(ancien, SIGKILL); });
        } else {
            ASSERT_EQ(::kill(ancien, SIGKILL), 0);
        }
        const StartResult r = StartProgram(o, 10000);
        if (c.demarre) {
            EXPECT_GT(r.pid, 0) << r.reason.toStdString();
            EXPECT_NE(platform::StarterPid(), ancien);
        } else {
            EXPECT_EQ(r.pid, 0);
            EXPECT_EQ(r.reason.toStdString(), "the program starter ended before it answered");
        }
        EXPECT_TRUE(Until([&] { return !Alive(ancien); }));
        ASSERT_EQ(dits.size(), 1) << dits.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(dits[0].startsWith(QStringLiteral("Err: The program starter (pid %1) was lost").arg(ancien)))
            << dits[0].toStdString();
        if (r.pid > 0) {
            ::kill(r.pid, SIGKILL);
            EXPECT_TRUE(Until([&] { return platform::ChildEnd(r.pid).has_value(); }));
            platform::ForgetChild(r.pid);
        }
        // Started once at the most.
        EXPECT_TRUE(Until([] { return !Running(QByteArray("sleep\0" "1235.1\0", 13)); }));
        platform::OnStarterLost({});
    }
}

// A starter started again later in the program's life lives as long as the
// program, whatever thread was busy or idle when it was asked for: with two
// of the disk's workers held (as by a share that hangs), every idle worker
// ends after its idle time, and the new starter and the child it runs, which
// dies with the program, are still there after it and take the next start.
TEST_F(SpawnerTest, AStarterStartedAgainOutlivesTheIdleWorkersOfThatMoment) {
    struct Prise {
        std::mutex verrou;
        std::condition_variable fin;
        bool lachee = false;
        int tenus = 0;
    };
    auto prise = std::make_shared<Prise>();
    const auto lacher = [prise] {
        const std::lock_guard<std::mutex> garde(prise->verrou);
        prise->lachee = true;
        prise->fin.notify_all();
    };
    struct Lacheur {
        std::function<void()> f;
        ~Lacheur() { f(); }
    } lacheur{lacher};
    for (int i = 0; i < platform::kDiskWorkersKept; ++i)
        platform::HandToDiskWorker([prise] {
            std::unique_lock<std::mutex> garde(prise->verrou);
            ++prise->tenus;
            prise->fin.notify_all();
            prise->fin.wait(garde, [&] { return prise->lachee; });
        });
    {
        std::unique_lock<std::mutex> garde(prise->verrou);
        ASSERT_TRUE(prise->fin.wait_for(garde, std::chrono::seconds(10),
                                        [&] { return prise->tenus == platform::kDiskWorkersKept; }));
    }
    // One more worker, idle from now on: it ends after its idle time.
    platform::HandToDiskWorker([] {});

    StartOrder vrai;
    vrai.program = QStringLiteral("/bin/true");
    ASSERT_GT(StartProgram(vrai, 10000).pid, 0);
    const pid_t ancien = platform::StarterPid();
    ASSERT_EQ(::kill(ancien, SIGKILL), 0);
    ASSERT_TRUE(Until([&] { return !Alive(ancien); }));

    const StartResult enfant = StartProgram(SommeilLie(QStringLiteral("600")), 10000);
    ASSERT_GT(enfant.pid, 0) << enfant.reason.toStdString();
    const pid_t nouveau = platform::StarterPid();
    ASSERT_GT(nouveau, 0);
    ASSERT_NE(nouveau, ancien);

    // Every idle worker ended: only the held ones are left.
    QElapsedTimer t;
    t.start();
    while (platform::CountDiskWorkers().alive > platform::kDiskWorkersKept &&
           t.elapsed() < platform::kDiskWorkerIdleMs + 20000)
        platform::WaitForStarterNews(200);
    const platform::DiskWorkerCounts n = platform::CountDiskWorkers();
    ASSERT_EQ(n.alive, platform::kDiskWorkersKept) << n.alive << " workers alive, " << n.busy << " busy";
    // A starter killed with the worker is gone within a moment.
    QElapsedTimer moment;
    moment.start();
    while (Alive(nouveau) && moment.elapsed() < 1000) platform::WaitForStarterNews(50);
    EXPECT_TRUE(Alive(nouveau)) << "the starter ended with an idle worker";
    EXPECT_TRUE(platform::ChildRunning(enfant.pid));
    EXPECT_TRUE(Alive(enfant.pid));
    const StartResult apres = StartProgram(vrai, 10000);
    EXPECT_GT(apres.pid, 0) << apres.reason.toStdString();
    EXPECT_EQ(platform::StarterPid(), nouveau);
    platform::SignalChild(enfant.pid, SIGKILL);
    EXPECT_TRUE(Until([&] { return platform::ChildEnd(enfant.pid).has_value(); }));
    platform::ForgetChild(enfant.pid);
    platform::ForgetChild(apres.pid);
}

// A start whose program or working folder is on a share whose server froze
// holds that start alone: it fails at its bound, while the starter goes on
// answering. The next start, of another program, goes through the same
// starter at once, and the child started before, which dies with the
// program, lives on (a starter given up would have taken it along).
TEST_F(SpawnerTest, AStartHeldByAFrozenShareHoldsNeitherTheNextStartNorTheStarter) {
    const StartResult enfant = StartProgram(SommeilLie(QStringLiteral("1234.7")), 10000);
    ASSERT_GT(enfant.pid, 0) << enfant.reason.toStdString();
    const pid_t starter = platform::StarterPid();
    ASSERT_GT(starter, 0);
    QStringList dits;
    platform::OnStarterLost([&](const QString& l) { dits << l; });
    struct Fin {
        std::function<void()> f;
        ~Fin() { f(); }
    } fin{[&] {
        platform::OnStarterLost({});
        platform::SignalChild(enfant.pid, SIGKILL);
        Until([&] { return platform::ChildEnd(enfant.pid).has_value(); });
        platform::ForgetChild(enfant.pid);
    }};

    const struct {
        const char* what;
        QString program;  // on the share: from its folder
        QString folder;
    } rows[] = {
        {"its program on the share", QStringLiteral("programme"), QString()},
        {"its working folder on the share", QStringLiteral("/bin/true"), QStringLiteral("dossier")},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A share of its own, frozen: the lookup held on the other would
        // hold this one's in the system, before it reaches the share.
        const QString gele = home() + QStringLiteral("/gele%1").arg(++n);
        PartageGele partage(gele);
        if (!partage.disque) GTEST_SKIP() << "a frozen share needs root and FUSE";
        ASSERT_TRUE(partage.disque->frozen()) << "the share never froze";
        const std::unique_ptr<SlowDisk>& disque = partage.disque;
        const int avant = disque->held();
        StartOrder tenu;
        tenu.program = row.program.startsWith(QLatin1Char('/')) ? row.program : gele + QLatin1Char('/') + row.program;
        if (!row.folder.isEmpty()) tenu.folder = gele + QLatin1Char('/') + row.folder;
        const StartResult r = StartProgram(tenu, 2000);
        EXPECT_EQ(r.pid, 0);
        EXPECT_EQ(r.reason.toStdString(), "not started within 2 s");
        EXPECT_GT(disque->held(), avant) << "the start never reached the share";

        StartOrder autre;
        autre.program = QStringLiteral("/bin/sh");
        autre.arguments = {QStringLiteral("-c"), QStringLiteral("exit 6")};
        const StartResult suivant = StartProgram(autre, 10000);
        ASSERT_GT(suivant.pid, 0) << suivant.reason.toStdString();
        EXPECT_TRUE(Until([&] { return platform::ChildEnd(suivant.pid).has_value(); }));
        EXPECT_EQ(platform::ChildEnd(suivant.pid).value_or(-1), 6 << 8);
        platform::ForgetChild(suivant.pid);
        EXPECT_EQ(platform::StarterPid(), starter);
        EXPECT_TRUE(dits.isEmpty()) << dits.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(platform::ChildRunning(enfant.pid));
        EXPECT_TRUE(Alive(enfant.pid));
    }
}

// The program of the test below, in a process of its own that the test
// kills: it starts its starter as the program does, and through it two
// children that die with the program, the second while a start whose
// program is on the test's share that froze holds one of the starter's
// threads; one of its own threads is held on a share of its own.
TEST_F(SpawnerTest, HoldsTheStarterForTheKillTest) {
    const QString gele = qEnvironmentVariable("DZ_STARTER_KILL");
    if (gele.isEmpty()) GTEST_SKIP() << "run by AKilledProgramTakesItsStarterAndItsChildrenAlong";
    ASSERT_TRUE(platform::StartStarter());
    StartOrder lie;
    lie.program = QStringLiteral("sleep");
    lie.arguments = {QStringLiteral("1234.8")};
    lie.dieWithProgram = true;
    const StartResult premier = StartProgram(lie, 10000);
    ASSERT_GT(premier.pid, 0) << premier.reason.toStdString();
    StartOrder tenu;
    tenu.program = gele + QStringLiteral("/programme");
    tenu.dieWithProgram = true;
    EXPECT_EQ(StartProgram(tenu, 1500).pid, 0);
    lie.arguments = {QStringLiteral("1234.9")};
    const StartResult second = StartProgram(lie, 10000);
    ASSERT_GT(second.pid, 0) << second.reason.toStdString();
    // A share it serves itself, as no station does: one of its threads held
    // there stays so once the program is killed, a request no one will
    // answer, until the test ends the share.
    auto propre = std::make_unique<SlowDisk>(qEnvironmentVariable("DZ_STARTER_KILL_OWN"), QStringLiteral("gros.wav"),
                                             1 << 20, 0, -1, SlowDisk::Hang::Everything);
    ASSERT_TRUE(propre->mounted());
    std::thread lecteur = FreezeByAReader(*propre);
    lecteur.detach();
    ASSERT_TRUE(propre->frozen());
    std::fprintf(stdout, "DZ-STARTER %d %d %d\n", int(platform::StarterPid()), int(premier.pid), int(second.pid));
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100000) platform::WaitForStarterNews(1000);
}

// A program killed (SIGKILL) takes its starter and the children that die
// with it along within 2 s, also while one of the starter's threads is held
// by a start on a share that froze, and while one of the program's own
// threads is held on a share for good (its main thread has ended, the
// process is not over until the share lets that thread go): the starter
// watches the program's main thread, and each child the starter's thread
// that cloned it, which ends only with the starter.
TEST_F(SpawnerTest, AKilledProgramTakesItsStarterAndItsChildrenAlong) {
    const QString gele = path(QStringLiteral("gele"));
    const QString propre = path(QStringLiteral("propre"));
    QDir().mkpath(propre);
    PartageGele partage(gele);
    if (!partage.disque) GTEST_SKIP() << "a frozen share needs root and FUSE";
    ASSERT_TRUE(partage.disque->frozen()) << "the share never froze";
    QProcess programme;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DZ_STARTER_KILL"), gele);
    env.insert(QStringLiteral("DZ_STARTER_KILL_OWN"), propre);
    programme.setProcessEnvironment(env);
    programme.setProcessChannelMode(QProcess::MergedChannels);
    programme.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SpawnerTest.HoldsTheStarterForTheKillTest")});
    ASSERT_TRUE(programme.waitForStarted());
    // The program's own share ended last: the program's held thread, and
    // the program, end then.
    struct FinDuPartage {
        QString dossier;
        ~FinDuPartage() { AbortShareAt(dossier); }
    } finDuPartage{propre};
    QByteArray sortie;
    QElapsedTimer t;
    t.start();
    while (!sortie.contains("DZ-STARTER ") && programme.state() == QProcess::Running && t.elapsed() < 30000) {
        programme.waitForReadyRead(100);
        sortie += programme.readAll();
    }
    if (!sortie.contains("DZ-STARTER ")) ::kill(pid_t(programme.processId()), SIGKILL);
    const int at = int(sortie.indexOf("DZ-STARTER "));
    ASSERT_GE(at, 0) << sortie.toStdString();
    const QList<QByteArray> mots = sortie.mid(at).split('\n').first().split(' ');
    ASSERT_EQ(mots.size(), 4) << sortie.toStdString();
    QList<pid_t> pids;
    for (int i = 1; i < 4; ++i) pids << pid_t(mots[i].toInt());
    for (const pid_t p : pids) {
        ASSERT_GT(p, 0);
        ASSERT_TRUE(Alive(p)) << p;
    }
    ASSERT_EQ(::kill(pid_t(programme.processId()), SIGKILL), 0);
    // Its main thread ends; its process, held by its thread on its own
    // share, does not.
    QElapsedTimer mort;
    mort.start();
    while (Alive(pid_t(programme.processId())) && mort.elapsed() < 10000) QThread::msleep(10);
    ASSERT_FALSE(Alive(pid_t(programme.processId())));
    // Their end, awaited for 2 s at most.
    AttendreLeurFin(pids, 2000);
    EXPECT_FALSE(Alive(pids[0])) << "the starter outlived the program";
    EXPECT_FALSE(Alive(pids[1])) << "the first child outlived the program";
    EXPECT_FALSE(Alive(pids[2])) << "the child started beside a held start outlived the program";
    for (const pid_t p : pids)
        if (Alive(p)) ::kill(p, SIGKILL);
}

// The program of the test below: it starts its starter and reserve as the
// program does, and a child that dies with it; it ends when told.
TEST_F(SpawnerTest, HoldsItsStartersForTheStoppedStartersTest) {
    const QString fin = qEnvironmentVariable("DZ_STARTERS_STOPPED");
    if (fin.isEmpty()) GTEST_SKIP() << "run by AProgramThatEndsLeavesNoStarterStoppedOrNot";
    ASSERT_TRUE(platform::StartStarter());
    const StartResult enfant = StartProgram(SommeilLie(QStringLiteral("1236.2")), 10000);
    ASSERT_GT(enfant.pid, 0) << enfant.reason.toStdString();
    ASSERT_TRUE(Until([] { return platform::ReservePid() > 0; }));
    // The reserve names itself once its end is tied to the program's; it is
    // stopped after that.
    ASSERT_TRUE(Until([] {
        QFile nom(QStringLiteral("/proc/%1/comm").arg(platform::ReservePid()));
        return nom.open(QIODevice::ReadOnly) && nom.readAll().startsWith("dozeror-reserve");
    })) << "the reserve never named itself";
    std::fprintf(stdout, "DZ-STARTERS %d %d %d\n", int(platform::StarterPid()), int(platform::ReservePid()),
                 int(enfant.pid));
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(fin) && t.elapsed() < 100000) platform::WaitForStarterNews(50);
    std::_Exit(0);
}

// When the program ends, by a kill or by its own exit, none of its starters
// is left, even stopped: the system kills them with the program's thread
// that made them, and their child with them.
TEST_F(SpawnerTest, AProgramThatEndsLeavesNoStarterStoppedOrNot) {
    for (const bool tue : {true, false}) {
        SCOPED_TRACE(tue ? "killed" : "ending by itself");
        const QString fin = path(QStringLiteral("fin%1").arg(int(tue)));
        QProcess programme;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DZ_STARTERS_STOPPED"), fin);
        programme.setProcessEnvironment(env);
        programme.setProcessChannelMode(QProcess::MergedChannels);
        programme.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=SpawnerTest.HoldsItsStartersForTheStoppedStartersTest")});
        ASSERT_TRUE(programme.waitForStarted());
        QByteArray sortie;
        QElapsedTimer t;
        t.start();
        while (!sortie.contains("DZ-STARTERS ") && programme.state() == QProcess::Running && t.elapsed() < 30000) {
            programme.waitForReadyRead(100);
            sortie += programme.readAll();
        }
        const int at = int(sortie.indexOf("DZ-STARTERS "));
        if (at < 0) ::kill(pid_t(programme.processId()), SIGKILL);
        ASSERT_GE(at, 0) << sortie.toStdString();
        const QList<QByteArray> mots = sortie.mid(at).split('\n').first().split(' ');
        ASSERT_EQ(mots.size(), 4) << sortie.toStdString();
        QList<pid_t> pids;
        for (int i = 1; i < 4; ++i) pids << pid_t(mots[i].toInt());
        for (const pid_t p : pids) ASSERT_TRUE(p > 0 && Alive(p)) << sortie.toStdString();
        struct Reste {
            QList<pid_t> pids;
            ~Reste() {
                for (const pid_t p : pids)
                    if (Alive(p)) ::kill(p, SIGKILL);
            }
        } reste{pids};
        // The starter and its reserve, stopped: they can look at nothing.
        ASSERT_EQ(::kill(pids[0], SIGSTOP), 0);
        ASSERT_EQ(::kill(pids[1], SIGSTOP), 0);
        if (tue)
            ASSERT_EQ(::kill(pid_t(programme.processId()), SIGKILL), 0);
        else
            writeFile(QStringLiteral("fin%1").arg(int(tue)), QByteArray());
        ASSERT_TRUE(programme.waitForFinished(30000));
        AttendreLeurFin(pids, 10000);
        EXPECT_FALSE(Alive(pids[0])) << "the stopped starter outlived the program";
        EXPECT_FALSE(Alive(pids[1])) << "the stopped reserve outlived the program";
        EXPECT_FALSE(Alive(pids[2])) << "the child outlived the program";
    }
}

// The program of the test below, run from a folder without the starter.
TEST_F(SpawnerTest, StartsAProgramForTheMissingStarterTest) {
    if (qEnvironmentVariableIsEmpty("DZ_STARTER_MISSING")) GTEST_SKIP() << "run by AMissingStarterIsSaidWithItsPath";
    QStringList dits;
    platform::OnStarterLost([&](const QString& l) { dits << l; });
    StartOrder vrai;
    vrai.program = QStringLiteral("/bin/true");
    const StartResult r = StartProgram(vrai, 10000);
    std::fprintf(stdout, "DZ-REASON %s\nDZ-LOST %s\n", qPrintable(r.reason), qPrintable(dits.join(QLatin1Char('|'))));
    std::fflush(stdout);
    platform::OnStarterLost({});
}

// An installation without the starter beside the program says so, with the
// path it was looked for at, in the start's failure and in the loss's line.
TEST_F(SpawnerTest, AMissingStarterIsSaidWithItsPath) {
    const QString seul = path(QStringLiteral("seul"));
    QDir().mkpath(seul);
    const QString copie = seul + QStringLiteral("/platform_tests");
    if (::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(),
               QFile::encodeName(copie).constData()) != 0)
        GTEST_SKIP() << "the test's executable cannot be linked into its folder";
    QProcess programme;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DZ_STARTER_MISSING"), QStringLiteral("1"));
    programme.setProcessEnvironment(env);
    programme.start(copie, {QStringLiteral("--gtest_filter=SpawnerTest.StartsAProgramForTheMissingStarterTest")});
    ASSERT_TRUE(programme.waitForFinished(60000));
    const QString sortie = QString::fromLocal8Bit(programme.readAllStandardOutput());
    const QString pourquoi =
        QStringLiteral("posix_spawn: No such file or directory: %1/SX3_Dozeror_Starter").arg(seul);
    EXPECT_TRUE(sortie.contains(QStringLiteral("DZ-REASON the program starter could not be started (%1)\n").arg(pourquoi)))
        << sortie.toStdString();
    EXPECT_TRUE(sortie.contains(QStringLiteral("DZ-LOST Err: The program starter was lost: it could not be started "
                                               "(%1); the next program is started by a new one\n")
                                    .arg(pourquoi)))
        << sortie.toStdString();
}

}  // namespace
}  // namespace dz::test
