// A start through the program's starter against posix_spawn from the
// program itself: the time to the child's pid and to the first byte it
// writes, over a number of starts, on an idle machine and beside busy
// loops (`--busy N` runs `stress-ng --cpu N` meanwhile). The child is the
// same on both sides: a shell that writes one byte into a named pipe the
// bench reads. Prints figures, asserts no time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
#include "platform/posix/spawner.h"

extern char** environ;

namespace {

using dz::bench::MinMedianeMax;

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

}  // namespace

int main(int argc, char** argv) {
    int starts = 200, busy = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--starts") == 0) starts = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--busy") == 0) busy = std::atoi(argv[i + 1]);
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

    pid_t stress = 0;
    if (busy > 0) {
        const std::string n = std::to_string(busy);
        char prog[] = "stress-ng", cpu[] = "--cpu", quiet[] = "--quiet";
        std::vector<char> nArg(n.begin(), n.end());
        nArg.push_back('\0');
        char* sargv[] = {prog, cpu, nArg.data(), quiet, nullptr};
        if (::posix_spawnp(&stress, "stress-ng", nullptr, nullptr, sargv, environ) != 0) {
            std::fprintf(stderr, "stress-ng could not start\n");
            return 1;
        }
        // Its workers at full speed before the first start.
        ::usleep(2000000);
    }

    const QString script = QStringLiteral("printf x > \"$1\"");
    const QString fifoQ = QString::fromStdString(fifoPath);
    Series starter, direct;
    QElapsedTimer t;
    for (int i = 0; i < starts; ++i) {
        {
            dz::platform::StartOrder o;
            o.program = QStringLiteral("/bin/sh");
            o.arguments = {QStringLiteral("-c"), script, QStringLiteral("sh"), fifoQ};
            t.start();
            const dz::platform::StartResult r = dz::platform::StartProgram(o, 10000);
            const qint64 aPid = t.nsecsElapsed();
            if (r.pid <= 0 || !FirstByte(fifo)) {
                std::fprintf(stderr, "start %d through the starter failed: %s\n", i, qPrintable(r.reason));
                return 1;
            }
            starter.pid.push_back(Ms(aPid));
            starter.byte.push_back(Ms(t.nsecsElapsed()));
            while (dz::platform::ChildRunning(r.pid)) dz::platform::WaitForStarterNews(1000);
            dz::platform::ForgetChild(r.pid);
        }
        {
            char sh[] = "/bin/sh", c[] = "-c", name[] = "sh";
            std::string s = script.toStdString(), f = fifoPath;
            char* av[] = {sh, c, s.data(), name, f.data(), nullptr};
            pid_t pid = 0;
            t.start();
            const int err = ::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, av, environ);
            const qint64 aPid = t.nsecsElapsed();
            if (err != 0 || !FirstByte(fifo)) {
                std::fprintf(stderr, "posix_spawn %d failed\n", i);
                return 1;
            }
            direct.pid.push_back(Ms(aPid));
            direct.byte.push_back(Ms(t.nsecsElapsed()));
            int status;
            ::waitpid(pid, &status, 0);
        }
    }
    if (stress > 0) {
        ::kill(stress, SIGTERM);
        int status;
        ::waitpid(stress, &status, 0);
    }
    std::printf("%d starts, %s (load %.1f)\n", starts,
                busy > 0 ? ("beside stress-ng --cpu " + std::to_string(busy)).c_str() : "idle", dz::bench::Charge());
    Print("starter", starter);
    Print("posix_spawn", direct);
    return 0;
}
