// A start through the program's starter against posix_spawn from the
// program itself: the time to the child's pid and to the first byte it
// writes, over a number of starts, on an idle machine and beside busy
// loops (`--busy N` runs `stress-ng --cpu N` meanwhile). The child is the
// same on both sides: a shell that writes one byte into a named pipe the
// bench reads. The two sides take turns going first, pair after pair. Then
// a new starter's readiness, `--ready N` times: from the order that makes
// it to its first answer (its ready word), and, for comparison, the
// program's own executable from its start to its first line of main()
// (`SX3_Dozeror --version`, its whole run), which is what a starter cost
// when it was that executable. Prints figures, asserts no time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "busy_loops.h"
#include "platform/posix/spawner.h"
#include "platform/posix/starter_protocol.h"

extern char** environ;

namespace {

using dz::bench::MinMedianeMax;
namespace starter = dz::platform::starter;

double Ms(qint64 ns) {
    return double(ns) / 1e6;
}

// Waits for the child's byte on the pipe; false after 30 s.
bool FirstByte(int fifo) {
    pollfd p{fifo, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return false;
    char c;
    return ::read(fifo, &c, 1) == 1;
}

struct Series {
    std::vector<double> pid, byte;
};

void Print(const char* side, const Series& s) {
    const auto p = MinMedianeMax(s.pid), b = MinMedianeMax(s.byte);
    std::printf("  %-12s to pid: min %7.2f  median %7.2f  max %8.2f ms | to first byte: min %7.2f  median %7.2f  max %8.2f ms\n",
                side, p[0], p[1], p[2], b[0], b[1], b[2]);
}

void PrintOne(const char* what, const std::vector<double>& v) {
    const auto m = MinMedianeMax(v);
    std::printf("  %-44s min %8.2f  median %8.2f  max %8.2f ms (%zu)\n", what, m[0], m[1], m[2], v.size());
}

std::string Beside(const char* name) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, size_t(n)) : std::string(".");
    folder = folder.substr(0, folder.rfind('/'));
    return folder + '/' + name;
}

// A new starter made as the program makes one (its executable, its socket
// on descriptor 3), timed from the order to its ready word; -1 when it
// never said it.
double StarterReady() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, sv[1], starter::kFdOrders);
    const std::string path = Beside(starter::kExecutable);
    const std::string self = std::to_string(::getpid());
    std::vector<char> a0(path.begin(), path.end()), a1(self.begin(), self.end());
    a0.push_back('\0');
    a1.push_back('\0');
    char* av[] = {a0.data(), a1.data(), nullptr};
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, av, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    double ms = -1;
    if (err == 0) {
        pollfd p{sv[0], POLLIN, 0};
        starter::Answer a{};
        if (::poll(&p, 1, 30000) > 0 && ::recv(sv[0], &a, sizeof a, 0) == ssize_t(sizeof a) && a.type == 'H')
            ms = Ms(t.nsecsElapsed());
    }
    // Its socket closed: it ends.
    ::close(sv[0]);
    if (pid > 0) {
        int status;
        ::waitpid(pid, &status, 0);
    }
    return ms;
}

// The program's own executable, loaded and run to its first lines (the
// build's).
double ProgramToMain() {
    const std::string path = DOZEROR_EXE;
    if (::access(path.c_str(), X_OK) != 0) return -1;
    std::vector<char> a0(path.begin(), path.end());
    a0.push_back('\0');
    char version[] = "--version";
    char* av[] = {a0.data(), version, nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, av, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return -1;
    int status;
    ::waitpid(pid, &status, 0);
    return Ms(t.nsecsElapsed());
}

}  // namespace

int main(int argc, char** argv) {
    int starts = 200, busy = 0, ready = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--starts") == 0) starts = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--busy") == 0) busy = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--ready") == 0) ready = std::atoi(argv[i + 1]);
    }
    QString why;
    if (!dz::platform::StartStarter(&why)) {
        std::fprintf(stderr, "no starter: %s\n", qPrintable(why));
        return 1;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string fifoPath = dir.filePath(QStringLiteral("byte")).toStdString();
    if (::mkfifo(fifoPath.c_str(), 0600) != 0) return 1;
    // Held open for reading throughout: a child's open for writing never
    // waits, and each child's byte is read as it comes.
    const int fifo = ::open(fifoPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int keep = ::open(fifoPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fifo < 0 || keep < 0) return 1;

    dz::bench::BusyLoops stress;
    if (busy > 0) {
        if (!stress.Start(busy)) return 1;
        // Its workers at full speed before the first start.
        ::usleep(2000000);
    }

    const QString script = QStringLiteral("printf x > \"$1\"");
    const QString fifoQ = QString::fromStdString(fifoPath);
    Series throughStarter, direct;
    QElapsedTimer t;
    const auto parLeStarter = [&](int i) {
        dz::platform::StartOrder o;
        o.program = QStringLiteral("/bin/sh");
        o.arguments = {QStringLiteral("-c"), script, QStringLiteral("sh"), fifoQ};
        t.start();
        const dz::platform::StartResult r = dz::platform::StartProgram(o, 10000);
        const qint64 aPid = t.nsecsElapsed();
        if (r.pid <= 0 || !FirstByte(fifo)) {
            std::fprintf(stderr, "start %d through the starter failed: %s\n", i, qPrintable(r.reason));
            return false;
        }
        throughStarter.pid.push_back(Ms(aPid));
        throughStarter.byte.push_back(Ms(t.nsecsElapsed()));
        while (dz::platform::ChildRunning(r.pid)) dz::platform::WaitForStarterNews(1000);
        dz::platform::ForgetChild(r.pid);
        return true;
    };
    const auto parPosixSpawn = [&](int i) {
        char sh[] = "/bin/sh", c[] = "-c", name[] = "sh";
        std::string s = script.toStdString(), f = fifoPath;
        char* av[] = {sh, c, s.data(), name, f.data(), nullptr};
        pid_t pid = 0;
        t.start();
        const int err = ::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, av, environ);
        const qint64 aPid = t.nsecsElapsed();
        if (err != 0 || !FirstByte(fifo)) {
            std::fprintf(stderr, "posix_spawn %d failed\n", i);
            return false;
        }
        direct.pid.push_back(Ms(aPid));
        direct.byte.push_back(Ms(t.nsecsElapsed()));
        int status;
        ::waitpid(pid, &status, 0);
        return true;
    };
    // Each side first in every other pair: whichever goes second may find
    // the machine warmed (or cooled) by the first.
    for (int i = 0; i < starts; ++i) {
        const bool ok = i % 2 == 0 ? parLeStarter(i) && parPosixSpawn(i) : parPosixSpawn(i) && parLeStarter(i);
        if (!ok) return 1;
    }
    std::vector<double> pret, programme;
    for (int i = 0; i < ready; ++i) {
        const double ms = StarterReady();
        if (ms < 0) {
            std::fprintf(stderr, "starter %d never said it was ready\n", i);
            return 1;
        }
        pret.push_back(ms);
        const double p = ProgramToMain();
        if (p >= 0) programme.push_back(p);
    }
    std::printf("%d starts, %s (load %.1f)\n", starts,
                busy > 0 ? ("beside stress-ng --cpu " + std::to_string(busy)).c_str() : "idle", dz::bench::Charge());
    Print("starter", throughStarter);
    Print("posix_spawn", direct);
    PrintOne("a new starter, order to ready word", pret);
    if (!programme.empty()) PrintOne("SX3_Dozeror --version, start to end", programme);
    return 0;
}
