#include "platform/converter/process_guard.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <atomic>
#include <csignal>

#include "platform/posix/system_stop.h"

namespace dz::converter {

namespace {

// The signal handler may only read what is already laid out in memory: the
// paths are encoded once, ahead, and never freed while it can run.
std::atomic<pid_t> g_child{0};
std::atomic<const char*> g_partFile{nullptr};
std::atomic<const char*> g_errorFile{nullptr};

QByteArray& PartFileStore() {
    static QByteArray store;
    return store;
}

QByteArray& ErrorFileStore() {
    static QByteArray store;
    return store;
}

void OnStop(int signal) {
    const pid_t child = g_child.load();
    if (child > 0) ::kill(child, SIGKILL);
    if (const char* part = g_partFile.load()) ::unlink(part);
    if (const char* errors = g_errorFile.load()) {
        const int fd = ::open(errors, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            static const char kLine[] = "Conversion stopped by a signal before its end\n";
            [[maybe_unused]] const ssize_t written = ::write(fd, kLine, sizeof kLine - 1);
            ::close(fd);
        }
    }
    ::_exit(128 + signal);
}

}  // namespace

bool StartFfmpeg(QProcess& process, const QStringList& arguments) {
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // A mask inherited from a caller that blocks its signals must not
        // leave ffmpeg deaf to a stop.
        platform::DebloquerSignauxEnfant();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The converter may have died between the fork and the line above.
        if (::getppid() != parent) ::_exit(127);
    });
    process.start(QStringLiteral("ffmpeg"), arguments);
    if (!process.waitForStarted(-1)) return false;
    // A stop that comes before this line finds no child to kill; the child
    // still dies with the converter.
    g_child.store(pid_t(process.processId()));
    // Once ended, the pid may soon name another process.
    QObject::connect(&process, &QProcess::finished, [] { g_child.store(0); });
    return true;
}

void InstallStopHandler() {
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

void RemoveOnStop(const QString& linuxPath) {
    g_partFile.store(nullptr);
    PartFileStore() = QFile::encodeName(linuxPath);
    g_partFile.store(linuxPath.isEmpty() ? nullptr : PartFileStore().constData());
}

void ReportStopTo(const QString& linuxPath) {
    g_errorFile.store(nullptr);
    ErrorFileStore() = QFile::encodeName(linuxPath);
    g_errorFile.store(linuxPath.isEmpty() ? nullptr : ErrorFileStore().constData());
}

QString StderrTail(QProcess& process) {
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardError())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.mid(qMax<qsizetype>(0, lines.size() - 20)).join(QLatin1Char('\n'));
}

}  // namespace dz::converter
