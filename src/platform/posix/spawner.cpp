#include "platform/posix/spawner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/starter_protocol.h"
#include "platform/posix/system_stop.h"

extern char** environ;

namespace dz::platform {

namespace {

using starter::Answer;
using starter::KillOrder;
constexpr int kFdStarter = starter::kFdOrders;
constexpr uint8_t kMeurt = starter::kDiesWithProgram;
constexpr uint8_t kGardeSorties = starter::kKeepsStandardStreams;

// While a child runs, its starter is asked to answer every kPulseMs: one
// that has not answered for kAnswerMs (stopped, or held by the system)
// would tell no child's end; it is killed, said lost, and its children
// with it. Idle, nothing is asked.
constexpr int kPulseMs = 2000;
constexpr int kAnswerMs = 5000;

qint64 Now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The starter's executable, beside the program's own real one: found once,
// before any file is opened (its lookup touches no share).
const std::string& StarterPath() {
    static const std::string path = [] {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        std::string folder = n > 0 ? std::string(self, size_t(n)) : std::string();
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
        return folder + '/' + starter::kExecutable;
    }();
    return path;
}

// The starter's command line: its executable, the program it serves, and
// whether it waits as a reserve. Made before a spawn: it holds its words
// itself.
struct StarterCommand {
    char name[sizeof starter::kExecutable] = {};
    char program[24] = {};
    char reserve[8] = "reserve";
    char* argv[4] = {};
    StarterCommand(pid_t served, bool asReserve) {
        std::memcpy(name, starter::kExecutable, sizeof starter::kExecutable);
        std::snprintf(program, sizeof program, "%ld", long(served));
        argv[0] = name;
        argv[1] = program;
        argv[2] = asReserve ? reserve : nullptr;
    }
    StarterCommand(const StarterCommand&) = delete;
    StarterCommand& operator=(const StarterCommand&) = delete;
};

// ---- The program's side. ----

struct Etat {
    int fd = -1;
    pid_t starter = 0;
    // The starter started, known before its ready word.
    std::shared_ptr<std::atomic<pid_t>> launched;
    // Why the one thread that starts it could not (its executable missing
    // beside the program's, ...), written before its socket closes; and why
    // the last one lost could not, for the start that waited for it.
    struct Refusal {
        std::mutex lock;
        QString why;
    };
    std::shared_ptr<Refusal> refusal;
    QString notStarted;
    bool ready = false;
    QPointer<QSocketNotifier> notifier;
    uint32_t nextId = 1;
    std::map<uint32_t, StartResult> answers;
    std::set<uint32_t> abandoned;
    // When each start awaited falls due, and those answered after it.
    std::map<uint32_t, qint64> dueAt;
    std::set<uint32_t> late;
    // Starts the starter told held: it answers, only the start's folder or
    // program does not (on a share that hangs).
    std::set<uint32_t> held;
    std::map<pid_t, std::optional<int>> children;
    // Children given up as ended because their starter was lost.
    std::set<pid_t> lostWithStarter;
    // The reserve: a starter ready to take over from a lost one at once. A
    // starter started by the program later in its life would close the
    // program's files before its exec, and a share that froze under one
    // would hold it; the reserve was started by the program before it
    // opened any file, or by a starter, which holds none.
    // Its socket is watched: its end is seen at once, said, and a new
    // reserve made. Its pid comes with its start, or from the starter that
    // made it, before its ready word.
    int reserveFd = -1;
    pid_t reservePid = 0;
    bool reserveReady = false;
    QPointer<QSocketNotifier> reserveNotifier;
    // The starter's pulse while a child runs: when the question unanswered
    // was asked (0: none).
    QPointer<QTimer> pulse;
    qint64 askedAt = 0;
    // Counts the starters lost: an order sent to one that was lost since
    // has no answer to wait for.
    uint64_t lostCount = 0;
    std::function<void(const QString&)> lost;
    // Lines of losses heard before anyone listened: said to the first.
    QStringList unsaid;
    std::vector<pid_t> dead;  // starters still to reap
};

Etat& E() {
    static Etat etat;
    return etat;
}

void ReapDeadStarters() {
    Etat& e = E();
    for (auto it = e.dead.begin(); it != e.dead.end();) {
        int status;
        const pid_t r = ::waitpid(*it, &status, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD))
            it = e.dead.erase(it);
        else
            ++it;
    }
    // A starter whose socket closed may not have ended yet: looked for
    // again shortly, and only while one is left, never a zombie kept.
    static bool scheduled = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!e.dead.empty() && !scheduled && app && QThread::currentThread() == app->thread()) {
        scheduled = true;
        QTimer::singleShot(100, app, [] {
            scheduled = false;
            ReapDeadStarters();
        });
    }
}

void Lost(const QString& why);
void EnsureNotifier();
void TakeOverFromReserve();
void AskForReserve();
void Pulse();

// A loss's line, to whoever listens, or kept until someone does.
void Say(const QString& line) {
    Etat& e = E();
    if (e.lost)
        e.lost(line);
    else
        e.unsaid << line;
}

// "The program starter (pid N)", or without the pid when none is known.
QString Named(const QString& what, pid_t pid) {
    return pid > 0 ? QStringLiteral("%1 (pid %2)").arg(what).arg(pid) : what;
}

bool ChildrenRunning() {
    for (const auto& [pid, fin] : E().children)
        if (!fin) return true;
    return false;
}

// The pulse runs while a child of the starter runs, and only then.
void UpdatePulse() {
    Etat& e = E();
    const bool wanted = e.fd >= 0 && ChildrenRunning();
    if (!wanted) {
        e.askedAt = 0;
        if (e.pulse) e.pulse->stop();
        return;
    }
    if (e.pulse) {
        if (!e.pulse->isActive()) e.pulse->start();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    auto* t = new QTimer(app);
    t->setInterval(kPulseMs);
    QObject::connect(t, &QTimer::timeout, t, [] { Pulse(); });
    e.pulse = t;
    t->start();
}

// An answer that came after its start's bound counts for nothing: its
// start failed already, whatever ran meanwhile on the loop's thread.
bool Late(uint32_t id) {
    Etat& e = E();
    const auto it = e.dueAt.find(id);
    if (it == e.dueAt.end()) return false;
    const bool late = Now() >= it->second;
    e.dueAt.erase(it);
    if (late) e.late.insert(id);
    return late;
}

void Dispatch(const Answer& a) {
    Etat& e = E();
    switch (a.type) {
        case 'H':
            e.ready = true;
            e.starter = a.pid;
            break;
        case 'L':
            if (e.launched && e.launched->load() <= 0) e.launched->store(a.pid);
            break;
        case 'Q':
            e.askedAt = 0;
            break;
        case 'P':
            if (e.abandoned.erase(a.id) || Late(a.id)) {
                // Started once nobody waited for it any more: it would work
                // for nobody.
                KillOrder k{'K', a.pid, SIGKILL};
                ::send(e.fd, &k, sizeof k, MSG_NOSIGNAL | MSG_DONTWAIT);
                break;
            }
            e.children[a.pid] = std::nullopt;
            e.answers[a.id] = StartResult{a.pid, QString()};
            break;
        case 'E':
            if (e.abandoned.erase(a.id) || Late(a.id)) break;
            e.answers[a.id] = StartResult{
                0, (a.stage == 1 ? QStringLiteral("chdir: ") : QStringLiteral("execve: ")) +
                       QString::fromLocal8Bit(::strerror(a.value))};
            break;
        case 'R':
            if (e.dueAt.count(a.id)) e.held.insert(a.id);
            break;
        case 'X': {
            auto it = e.children.find(a.pid);
            if (it != e.children.end()) it->second = a.value;
            break;
        }
        default:
            break;
    }
}

void Readable() {
    Etat& e = E();
    bool news = false;
    while (e.fd >= 0) {
        Answer a;
        const ssize_t n = ::recv(e.fd, &a, sizeof a, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EINTR) continue;
        if (n != ssize_t(sizeof a)) {
            // A starter killed with answers of the program's unread in its
            // socket resets the connection: it ended all the same.
            const bool ended = n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
            QString refus;
            if (e.refusal) {
                const std::lock_guard<std::mutex> held(e.refusal->lock);
                refus = e.refusal->why;
            }
            // A reserve that takes over and ends in turn must not hide why
            // the starter before it could not be started.
            if (!refus.isEmpty()) e.notStarted = refus;
            Lost(!refus.isEmpty() ? QStringLiteral("it could not be started (%1)").arg(refus)
                 : ended          ? QStringLiteral("it ended")
                                  : QStringLiteral("its answers cannot be read"));
            news = true;
            break;
        }
        Dispatch(a);
        news = true;
    }
    if (!e.dead.empty()) ReapDeadStarters();
    if (news) UpdatePulse();
    if (news && QCoreApplication::instance()) emit StarterNews()->News();
}

// The reserve's words before it takes over (its pid, its ready word), and
// its end, said once; a new reserve is asked of the starter.
void ReserveReadable() {
    Etat& e = E();
    while (e.reserveFd >= 0) {
        Answer a;
        const ssize_t n = ::recv(e.reserveFd, &a, sizeof a, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EINTR) continue;
        if (n == ssize_t(sizeof a)) {
            if (a.type == 'L' && e.reservePid <= 0) e.reservePid = a.pid;
            if (a.type == 'H') {
                e.reservePid = a.pid;
                e.reserveReady = true;
            }
            continue;
        }
        if (e.reserveNotifier) {
            e.reserveNotifier->setEnabled(false);
            e.reserveNotifier->deleteLater();
        }
        e.reserveNotifier = nullptr;
        ::close(e.reserveFd);
        e.reserveFd = -1;
        const pid_t ancien = e.reservePid;
        e.reservePid = 0;
        e.reserveReady = false;
        // One never made (its starter gone first, or refused) was never
        // there to lose: the next start asks for one again.
        if (ancien <= 0) break;
        e.dead.push_back(ancien);
        ReapDeadStarters();
        Say(QStringLiteral("Err: %1 was lost: it ended; a new reserve is made")
                .arg(Named(QStringLiteral("The program starter's reserve"), ancien)));
        AskForReserve();
        break;
    }
}

void EnsureReserveNotifier() {
    Etat& e = E();
    if (e.reserveFd < 0 || e.reserveNotifier || !QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    auto* n = new QSocketNotifier(qintptr(e.reserveFd), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(n, &QSocketNotifier::activated, n, [] { ReserveReadable(); });
    e.reserveNotifier = n;
}

void EnsureNotifier() {
    Etat& e = E();
    EnsureReserveNotifier();
    if (e.fd < 0 || e.notifier || !QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    auto* n = new QSocketNotifier(qintptr(e.fd), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(n, &QSocketNotifier::activated, n, [] { Readable(); });
    e.notifier = n;
}

// Asks the starter for a reserve, when there is none: a socket's end goes
// with the order, the reserve's ready word comes on the other.
void AskForReserve() {
    Etat& e = E();
    if (e.fd < 0 || e.reserveFd >= 0) return;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return;
    char type = 'N';
    iovec iov{&type, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &sv[1], sizeof(int));
    const bool sent = ::sendmsg(e.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
    ::close(sv[1]);
    if (!sent) {
        ::close(sv[0]);
        return;
    }
    ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    e.reserveFd = sv[0];
    e.reservePid = 0;
    e.reserveReady = false;
    EnsureReserveNotifier();
}

// The reserve becomes the starter (its ready word waits on its socket) and
// is asked for a reserve of its own.
void TakeOverFromReserve() {
    Etat& e = E();
    if (e.fd >= 0) return;
    // What it said meanwhile; an end not yet seen is seen now.
    ReserveReadable();
    if (e.reserveFd < 0) return;
    if (e.reserveNotifier) {
        e.reserveNotifier->setEnabled(false);
        e.reserveNotifier->deleteLater();
    }
    e.reserveNotifier = nullptr;
    e.fd = e.reserveFd;
    e.reserveFd = -1;
    e.launched = std::make_shared<std::atomic<pid_t>>(e.reservePid);
    e.starter = e.reserveReady ? e.reservePid : 0;
    e.ready = e.reserveReady;
    e.reservePid = 0;
    e.reserveReady = false;
    const char active = 'A';
    ::send(e.fd, &active, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    EnsureNotifier();
    AskForReserve();
}

void Lost(const QString& why) {
    Etat& e = E();
    if (e.fd < 0) return;
    if (e.notifier) {
        e.notifier->setEnabled(false);
        e.notifier->deleteLater();
    }
    e.notifier = nullptr;
    ::close(e.fd);
    e.fd = -1;
    e.ready = false;
    const pid_t ancien = e.starter > 0 ? e.starter : e.launched ? e.launched->load() : 0;
    e.starter = 0;
    e.launched.reset();
    e.refusal.reset();
    if (ancien > 0) e.dead.push_back(ancien);
    ReapDeadStarters();
    // Its children that die with the program died with it; of the others
    // nothing more will be told.
    for (auto& [pid, fin] : e.children)
        if (!fin) {
            fin = SIGKILL;
            e.lostWithStarter.insert(pid);
        }
    e.abandoned.clear();
    e.dueAt.clear();
    e.held.clear();
    e.askedAt = 0;
    ++e.lostCount;
    Say(QStringLiteral("Err: %1 was lost: %2; the next program is started by a new one")
            .arg(Named(QStringLiteral("The program starter"), ancien))
            .arg(why));
    TakeOverFromReserve();
    UpdatePulse();
}

// The starter's process, its own small executable beside the program's:
// only its orders' socket is left to it. It ends with the calling thread
// (see the starter's main), which must live as long as the program.
bool Launch(int childEnd, pid_t parent, QString* why, pid_t* started = nullptr, bool reserve = false) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    ::posix_spawn_file_actions_adddup2(&actions, childEnd, kFdStarter);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, kFdStarter + 1);
    sigset_t vide, defaut;
    ::sigemptyset(&vide);
    ::sigfillset(&defaut);
    ::sigdelset(&defaut, SIGKILL);
    ::sigdelset(&defaut, SIGSTOP);
    ::posix_spawnattr_setsigmask(&attr, &vide);
    ::posix_spawnattr_setsigdefault(&attr, &defaut);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    StarterCommand command(parent, reserve);
    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, StarterPath().c_str(), &actions, &attr, command.argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (err != 0 && why)
        *why = QStringLiteral("posix_spawn: ") + QString::fromLocal8Bit(::strerror(err)) + QStringLiteral(": ") +
               QString::fromLocal8Bit(StarterPath().c_str());
    if (err == 0 && started) *started = pid;
    return err == 0;
}

// Every starter after the first is started from this one thread, made once
// and never ended: a starter dies with the thread that started it (its
// PR_SET_PDEATHSIG is the thread's, not the process's), so only a thread
// that lives as long as the program may start one. A start held in the
// system holds this thread alone.
void LaunchLater(std::function<void()> launch) {
    struct Launcher {
        std::mutex lock;
        std::condition_variable work;
        std::deque<std::function<void()>> queue;
    };
    // Never destroyed: it serves up to the process's very end.
    static Launcher* const launcher = [] {
        auto* l = new Launcher;
        sigset_t all, before;
        ::sigfillset(&all);
        // Signals are for the threads that act on them.
        ::pthread_sigmask(SIG_BLOCK, &all, &before);
        std::thread([l] {
            ::prctl(PR_SET_NAME, "dz-launcher");
            std::unique_lock<std::mutex> held(l->lock);
            for (;;) {
                l->work.wait(held, [l] { return !l->queue.empty(); });
                std::function<void()> call = std::move(l->queue.front());
                l->queue.pop_front();
                held.unlock();
                call();
                held.lock();
            }
        }).detach();
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return l;
    }();
    {
        const std::lock_guard<std::mutex> held(launcher->lock);
        launcher->queue.push_back(std::move(launch));
    }
    launcher->work.notify_one();
}

bool NewStarter(bool here, QString* why) {
    Etat& e = E();
    ReapDeadStarters();
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
        if (why) *why = QStringLiteral("socketpair: ") + QString::fromLocal8Bit(::strerror(errno));
        return false;
    }
    // Never the number it is given in the starter: dup2 onto itself would
    // keep its close-on-exec.
    const int childEnd = ::fcntl(sv[1], F_DUPFD_CLOEXEC, kFdStarter + 1);
    ::close(sv[1]);
    if (childEnd < 0) {
        ::close(sv[0]);
        if (why) *why = QStringLiteral("fcntl: ") + QString::fromLocal8Bit(::strerror(errno));
        return false;
    }
    const int flags = ::fcntl(sv[0], F_GETFL);
    ::fcntl(sv[0], F_SETFL, flags | O_NONBLOCK);
    const pid_t parent = ::getpid();
    if (here) {
        pid_t pid = 0;
        const bool ok = Launch(childEnd, parent, why, &pid);
        ::close(childEnd);
        if (!ok) {
            ::close(sv[0]);
            return false;
        }
        e.launched = std::make_shared<std::atomic<pid_t>>(pid);
    } else {
        // Later in the program's life a start closes what the program holds,
        // and a file held on a share that froze holds the close: never on
        // the caller's thread. Its ready word comes on the socket.
        auto launched = std::make_shared<std::atomic<pid_t>>(0);
        auto refusal = std::make_shared<Etat::Refusal>();
        e.launched = launched;
        e.refusal = refusal;
        LaunchLater([childEnd, parent, launched, refusal] {
            pid_t pid = 0;
            QString why;
            if (!Launch(childEnd, parent, &why, &pid)) {
                const std::lock_guard<std::mutex> held(refusal->lock);
                refusal->why = why;
            }
            launched->store(pid);
            ::close(childEnd);
        });
    }
    e.fd = sv[0];
    e.ready = false;
    return true;
}

QByteArray OrderBytes(uint32_t id, const StartOrder& order) {
    QList<QByteArray> env;
    for (char** v = environ; v && *v; ++v) env.append(QByteArray(*v));
    const QByteArray program = QFile::encodeName(order.program);
    QList<QByteArray> args{program};
    for (const QString& a : order.arguments) args.append(a.toLocal8Bit());
    const uint8_t flags = uint8_t((order.dieWithProgram ? kMeurt : 0) | (order.keepStandardStreams ? kGardeSorties : 0));
    const uint32_t nargs = uint32_t(args.size()), nenv = uint32_t(env.size());
    QByteArray out;
    out.append('S');
    out.append(reinterpret_cast<const char*>(&id), sizeof id);
    out.append(reinterpret_cast<const char*>(&flags), sizeof flags);
    out.append(reinterpret_cast<const char*>(&nargs), sizeof nargs);
    out.append(reinterpret_cast<const char*>(&nenv), sizeof nenv);
    const auto chaine = [&out](const QByteArray& s) {
        out.append(s.left(s.indexOf('\0') < 0 ? s.size() : s.indexOf('\0')));
        out.append('\0');
    };
    chaine(program);
    chaine(QFile::encodeName(order.folder));
    for (const QByteArray& a : args) chaine(a);
    for (const QByteArray& v : env) chaine(v);
    return out;
}

QString Seconds(int ms) {
    return QString::number(double(ms) / 1000.0, 'f', ms % 1000 ? 1 : 0);
}

// A starter that let a start reach its bound (stopped, or held by the
// system) would hold every start after it: it is killed, said once, and the
// next start makes a new one. The children that die with the program die
// with it.
void GiveUpStarter(int limitMs) {
    Etat& e = E();
    if (e.fd < 0) return;
    const pid_t starter = e.starter > 0 ? e.starter : e.launched ? e.launched->load() : 0;
    if (starter > 0) ::kill(starter, SIGKILL);
    Lost(QStringLiteral("it did not answer within %1 s").arg(Seconds(limitMs)));
}

// While a child runs: a starter that stopped answering (stopped, or held
// by the system) would never tell its end, and the run would wait for it
// until its own bound. Its answers read first: a loop held meanwhile
// blames no starter.
void Pulse() {
    Etat& e = E();
    Readable();
    if (e.fd < 0 || !ChildrenRunning()) {
        UpdatePulse();
        return;
    }
    if (e.askedAt > 0) {
        if (Now() - e.askedAt >= kAnswerMs) GiveUpStarter(kAnswerMs);
        return;
    }
    const char question = 'Q';
    if (::send(e.fd, &question, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) e.askedAt = Now();
}

// Once the event loop's application exists: the starter's and the
// reserve's ends are heard from then on, whether or not a start came.
void WatchOnceTheLoopExists() {
    EnsureNotifier();
}
Q_COREAPP_STARTUP_FUNCTION(WatchOnceTheLoopExists)

}  // namespace

StarterNewsSource* StarterNews() {
    static StarterNewsSource* source = new StarterNewsSource;
    return source;
}

bool StartStarter(QString* why) {
    Etat& e = E();
    if (e.fd >= 0) return true;
    // A starter ends with the thread that started it: here, only the main
    // thread's; any other's starter comes from the one thread kept for it.
    if (::gettid() != ::getpid()) {
        if (!NewStarter(false, why)) return false;
        AskForReserve();
        return true;
    }
    if (!NewStarter(true, why)) return false;
    // Its reserve, now too: no file is open yet.
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return true;
    const int childEnd = ::fcntl(sv[1], F_DUPFD_CLOEXEC, kFdStarter + 1);
    ::close(sv[1]);
    pid_t pid = 0;
    if (childEnd < 0 || !Launch(childEnd, ::getpid(), nullptr, &pid, true)) {
        if (childEnd >= 0) ::close(childEnd);
        ::close(sv[0]);
        return true;
    }
    ::close(childEnd);
    ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    e.reserveFd = sv[0];
    e.reservePid = pid;
    e.reserveReady = false;
    EnsureNotifier();
    return true;
}

void WaitForStarterNews(int ms) {
    Etat& e = E();
    if (ms <= 0) ms = 1;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        EnsureNotifier();
        QEventLoop loop;
        QObject::connect(StarterNews(), &StarterNewsSource::News, &loop, &QEventLoop::quit);
        QTimer limite;
        limite.setSingleShot(true);
        QObject::connect(&limite, &QTimer::timeout, &loop, &QEventLoop::quit);
        limite.start(ms);
        loop.exec();
        return;
    }
    if (e.fd < 0) {
        QThread::msleep(ulong(ms));
        return;
    }
    pollfd p{e.fd, POLLIN, 0};
    if (::poll(&p, 1, ms) > 0) Readable();
}

StartResult StartProgram(const StartOrder& order, int limitMs) {
    Etat& e = E();
    // Counted from the order, whatever runs on this thread meanwhile.
    const qint64 due = Now() + limitMs;
    const auto reste = [&] { return int(std::max<qint64>(0, due - Now())); };
    const auto coupe = [&] { return order.dieWithProgram && ArretSystemeRecu.load(); };
    // An order its starter never took, or one lost with its starter before
    // any answer whose child would have died with it, goes once more to the
    // next starter: a starter killed just as an order left is no reason for
    // a run to fail.
    for (bool encore = true;; encore = false) {
        e.notStarted.clear();
        // What came meanwhile: a starter lost shows here.
        Readable();
        if (e.fd < 0) {
            QString why;
            if (!NewStarter(false, &why))
                return {0, QStringLiteral("the program starter could not be started (") + why +
                               QLatin1Char(')')};
            AskForReserve();
        }
        EnsureNotifier();
        while (e.fd >= 0 && !e.ready && reste() > 0 && !coupe()) WaitForStarterNews(reste());
        if (coupe()) return {0, QString::fromLatin1(kTexteArretSysteme)};
        if (e.fd < 0)
            return {0, e.notStarted.isEmpty()
                           ? QStringLiteral("the program starter ended before it was ready")
                           : QStringLiteral("the program starter could not be started (") + e.notStarted +
                                 QLatin1Char(')')};
        if (!e.ready) {
            GiveUpStarter(limitMs);
            return {0, QStringLiteral("not started within %1 s (the program starter was not ready)")
                           .arg(Seconds(limitMs))};
        }
        AskForReserve();
        const uint32_t id = e.nextId++;
        e.dueAt[id] = due;
        const QByteArray bytes = OrderBytes(id, order);
        if (::send(e.fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT) !=
            bytes.size()) {
            const int err = errno;
            e.dueAt.erase(id);
            if (err == EPIPE || err == ECONNRESET) {
                Lost("it ended");
                if (encore && reste() > 0) continue;
            }
            return {0, QStringLiteral("the program starter took no order (") +
                           QString::fromLocal8Bit(::strerror(err)) + QLatin1Char(')')};
        }
        const uint64_t sentTo = e.lostCount;
        const auto sameStarter = [&] { return e.fd >= 0 && e.lostCount == sentTo; };
        while (sameStarter() && !e.answers.count(id) && !e.late.count(id) && reste() > 0 &&
               !coupe())
            WaitForStarterNews(reste());
        e.dueAt.erase(id);
        const bool held = e.held.erase(id) > 0;
        auto it = e.answers.find(id);
        if (it != e.answers.end()) {
            StartResult r = it->second;
            e.answers.erase(it);
            return r;
        }
        const bool late = e.late.erase(id) > 0;
        if (!late) e.abandoned.insert(id);
        if (coupe()) return {0, QString::fromLatin1(kTexteArretSysteme)};
        if (!sameStarter() && !late) {
            // Held, its child may yet run: it is not asked for twice.
            if (encore && order.dieWithProgram && !held && reste() > 0) continue;
            return {0, QStringLiteral("the program starter ended before it answered")};
        }
        // A starter that told the start held answers still: only that start's
        // folder or program does not, and its child is killed if it ever runs.
        if (!late && !held) GiveUpStarter(limitMs);
        return {0, QStringLiteral("not started within %1 s").arg(Seconds(limitMs))};
    }
}

std::optional<int> ChildEnd(pid_t pid) {
    auto it = E().children.find(pid);
    if (it == E().children.end()) return std::nullopt;
    return it->second;
}

bool ChildRunning(pid_t pid) {
    auto it = E().children.find(pid);
    return it != E().children.end() && !it->second;
}

void SignalChild(pid_t pid, int signal) {
    Etat& e = E();
    if (e.fd < 0 || !ChildRunning(pid)) return;
    KillOrder k{'K', pid, signal};
    ::send(e.fd, &k, sizeof k, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void ForgetChild(pid_t pid) {
    E().children.erase(pid);
    E().lostWithStarter.erase(pid);
}

bool ChildLostWithStarter(pid_t pid) {
    return E().lostWithStarter.count(pid) > 0;
}

void OnStarterLost(std::function<void(const QString&)> hook) {
    Etat& e = E();
    e.lost = std::move(hook);
    if (!e.lost) return;
    const QStringList lignes = std::exchange(e.unsaid, {});
    for (const QString& l : lignes) e.lost(l);
}

pid_t StarterPid() {
    return E().ready ? E().starter : 0;
}

pid_t ReservePid() {
    return E().reserveFd >= 0 ? E().reservePid : 0;
}

}  // namespace dz::platform
