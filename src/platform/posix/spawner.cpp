#include "platform/posix/spawner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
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
#include <thread>
#include <vector>

#include "platform/posix/system_stop.h"

extern char** environ;

namespace dz::platform {

namespace {

constexpr const char kModeStarter[] = "--dozeror-starter";
// The descriptor the starter reads its orders on.
constexpr int kFdStarter = 3;
// An order's largest size: its program, arguments and environment.
constexpr size_t kOrderMax = 200 * 1024;
// pidfd_open's flag for one thread (Linux 6.9).
constexpr unsigned kPidfdThread = O_EXCL;

enum Flags : uint8_t { kMeurt = 1, kGardeSorties = 2 };

// What the starter tells: one fixed record a packet.
struct Answer {
    char type;  // 'H' ready, 'P' started, 'E' not started, 'X' ended
    uint32_t id;
    int32_t pid;
    int32_t value;  // 'E': errno; 'X': wait status
    int32_t stage;  // 'E': 0 exec, 1 chdir
};

struct KillOrder {
    char type;  // 'K'
    int32_t pid;
    int32_t signal;
};

// ---- The starter's side: a plain single-threaded process, no Qt. ----

bool Send(int fd, const Answer& a) {
    return ::send(fd, &a, sizeof a, MSG_NOSIGNAL) == ssize_t(sizeof a);
}

struct Child {
    uint32_t id = 0;
    bool answered = false;  // its start or its failure was told
    bool failed = false;
    bool reaped = false;
    int status = 0;
};

// Reads NUL-ended strings out of an order.
struct Reader {
    const char* p;
    const char* end;
    bool ok = true;
    const char* Next() {
        const char* s = p;
        const void* nul = p < end ? std::memchr(p, 0, size_t(end - p)) : nullptr;
        if (!nul) {
            ok = false;
            return "";
        }
        p = static_cast<const char*>(nul) + 1;
        return s;
    }
};

[[noreturn]] void ChildLeaves() {
    for (;;) ::syscall(SYS_exit_group, 127);
}

[[noreturn]] void ChildFails(int tube, int stage) {
    const int32_t info[2] = {stage, errno};
    [[maybe_unused]] const ssize_t n = ::write(tube, info, sizeof info);
    ChildLeaves();
}

// A start costs the copy of the starter's address space at the fork and its
// teardown at the exec, and the starter carries every library of the
// program: its child gets only what it runs between the two (this
// executable, the C and C++ runtimes, the loader, the stack and the heap,
// never the other libraries). The calls
// it makes are bound beforehand, so that no lookup reaches a library it
// lacks; the fork runs no handler of those libraries.
void LightenChildren() {
    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    // Bound now: each call the child makes, here made harmlessly once.
    ::getppid();
    [[maybe_unused]] volatile int e = errno;
    if (const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
        ::dup2(null, null);
        ::close(null);
    }
    ::close_range(~0U, ~0U, 0);
    [[maybe_unused]] const int c = ::chdir("/");
    [[maybe_unused]] const ssize_t w = ::write(-1, nullptr, 0);
    char vide[] = "";
    char* argv[] = {vide, nullptr};
    ::execvp(vide, argv);
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return;
    char line[4096 + 256];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long debut = 0, fin = 0;
        int chemin = 0;
        if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &debut, &fin, &chemin) < 2 || chemin <= 0) continue;
        std::string nom(line + chemin);
        while (!nom.empty() && (nom.back() == '\n' || nom.back() == ' ')) nom.pop_back();
        if (nom.empty() || nom[0] != '/' || nom == exe) continue;
        const std::string base = nom.substr(nom.rfind('/') + 1);
        // What the child may still reach: the C library and the loader, the
        // C++ runtime, and a sanitizer's, which stands in for the C
        // library's calls.
        bool garde = false;
        for (const char* l : {"libc.so", "ld-linux", "libstdc++", "libgcc_s", "libm.so", "libasan", "libubsan",
                              "liblsan", "libtsan"})
            garde = garde || base.rfind(l, 0) == 0;
        if (garde) continue;
        ::madvise(reinterpret_cast<void*>(debut), fin - debut, MADV_DONTFORK);
    }
    std::fclose(maps);
}

void StartChild(int sock, const char* order, size_t size, std::map<pid_t, Child>& children,
                std::map<int, pid_t>& tubes) {
    uint32_t id = 0, nargs = 0, nenv = 0;
    uint8_t flags = 0;
    const size_t head = 1 + sizeof id + sizeof flags + sizeof nargs + sizeof nenv;
    if (size < head) return;
    const char* p = order + 1;
    std::memcpy(&id, p, sizeof id);
    p += sizeof id;
    std::memcpy(&flags, p, sizeof flags);
    p += sizeof flags;
    std::memcpy(&nargs, p, sizeof nargs);
    p += sizeof nargs;
    std::memcpy(&nenv, p, sizeof nenv);
    p += sizeof nenv;
    Reader r{p, order + size};
    const char* program = r.Next();
    const char* folder = r.Next();
    std::vector<char*> argv, envp;
    for (uint32_t i = 0; i < nargs && r.ok; ++i) argv.push_back(const_cast<char*>(r.Next()));
    for (uint32_t i = 0; i < nenv && r.ok; ++i) envp.push_back(const_cast<char*>(r.Next()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    if (!r.ok || argv.size() < 2) {
        errno = EINVAL;
        Send(sock, Answer{'E', id, 0, EINVAL, 0});
        return;
    }
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) {
        Send(sock, Answer{'E', id, 0, errno, 0});
        return;
    }
    const pid_t starter = ::getpid();
    const pid_t pid = ::_Fork();
    if (pid < 0) {
        const int e = errno;
        ::close(tube[0]);
        ::close(tube[1]);
        Send(sock, Answer{'E', id, 0, e, 0});
        return;
    }
    if (pid == 0) {
        // The starter ignores the stop signals and blocks SIGCHLD: neither
        // may reach the program started, through its exec.
        sigset_t vide;
        ::sigemptyset(&vide);
        ::sigprocmask(SIG_SETMASK, &vide, nullptr);
        for (int s = 1; s < NSIG; ++s)
            if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
        if (flags & kMeurt) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The starter may have died between the fork and the line above.
            if (::getppid() != starter) ChildLeaves();
        }
        if (!(flags & kGardeSorties)) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
                if (null > 2) ::close(null);
            }
        }
        // The starter holds nothing of the program's runs; what it holds
        // (its orders' socket, other starts' pipes) the child must not.
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = 3; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        if (*folder && ::chdir(folder) != 0) ChildFails(tube[1], 1);
        environ = envp.data();
        ::execvp(program, argv.data());
        ChildFails(tube[1], 0);
    }
    ::close(tube[1]);
    Child c;
    c.id = id;
    children[pid] = c;
    tubes[tube[0]] = pid;
}

// A child's pipe told its exec (closed) or its failure (a record).
void ToldByTube(int sock, int tube, std::map<pid_t, Child>& children, std::map<int, pid_t>& tubes) {
    const pid_t pid = tubes[tube];
    int32_t info[2] = {0, 0};
    ssize_t n;
    do n = ::read(tube, info, sizeof info);
    while (n < 0 && errno == EINTR);
    ::close(tube);
    tubes.erase(tube);
    auto it = children.find(pid);
    if (it == children.end()) return;
    Child& c = it->second;
    c.answered = true;
    if (n == ssize_t(sizeof info)) {
        c.failed = true;
        Send(sock, Answer{'E', c.id, pid, info[1], info[0]});
        if (c.reaped) children.erase(it);
        return;
    }
    Send(sock, Answer{'P', c.id, pid, 0, 0});
    if (c.reaped) {
        Send(sock, Answer{'X', c.id, pid, c.status, 0});
        children.erase(it);
    }
}

void Reap(int sock, std::map<pid_t, Child>& children) {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        auto it = children.find(pid);
        if (it == children.end()) continue;
        Child& c = it->second;
        c.reaped = true;
        c.status = status;
        if (!c.answered) continue;
        if (!c.failed) Send(sock, Answer{'X', c.id, pid, status, 0});
        children.erase(it);
    }
}

// The program's main thread, watched: it ends only with the program, however
// the program ends (a thread held in the system by a share that froze may
// outlive it; the process as a whole may not end before that thread does).
// The whole process on a system that cannot watch one thread.
int WatchProgram(pid_t program) {
    int fd = int(::syscall(SYS_pidfd_open, program, kPidfdThread));
    if (fd < 0 && errno == EINVAL) fd = int(::syscall(SYS_pidfd_open, program, 0));
    return fd;
}

// A reserve starter, started by this one on the program's order: it holds
// none of the program's files either, so no share that froze under the
// program holds its start. It lives on when this one is lost.
void StartReserve(int reserveSock, pid_t program) {
    // Made before the fork: the child calls nothing but the C library's
    // system calls.
    const std::string programText = std::to_string(program);
    char nom[] = "SX3_Dozeror";
    char mode[sizeof kModeStarter];
    std::memcpy(mode, kModeStarter, sizeof kModeStarter);
    std::vector<char> programArg(programText.begin(), programText.end());
    programArg.push_back('\0');
    char reserve[] = "reserve";
    char* argv[] = {nom, mode, programArg.data(), reserve, nullptr};
    const pid_t pid = ::_Fork();
    if (pid == 0) {
        sigset_t vide;
        ::sigemptyset(&vide);
        ::sigprocmask(SIG_SETMASK, &vide, nullptr);
        for (int s = 1; s < NSIG; ++s)
            if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
        ::dup2(reserveSock, kFdStarter);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0 && null != 0) {
            ::dup2(null, 0);
            ::close(null);
        }
        if (::close_range(kFdStarter + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = kFdStarter + 1; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::execvp("/proc/self/exe", argv);
        ChildLeaves();
    }
    ::close(reserveSock);
}

int StarterMain(int sock, pid_t parent, bool reserve) {
    // Ends with the program's main thread, and with its orders' socket; its
    // children that must die with the program die with it. Never tied to
    // the thread or process that started it: a reserve outlives the starter
    // that started it.
    const int programme = WatchProgram(parent);
    if (programme < 0) return 0;
    ::prctl(PR_SET_NAME, reserve ? "dozeror-reserve" : "dozeror-starter");
    LightenChildren();
    // A stop is the program's to hear: it stops the children it wants to.
    for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
        ::signal(s, SIG_IGN);
    sigset_t enfant;
    ::sigemptyset(&enfant);
    ::sigaddset(&enfant, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &enfant, nullptr);
    const int sigfd = ::signalfd(-1, &enfant, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sigfd < 0) return 1;
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
    if (!Send(sock, Answer{'H', 0, ::getpid(), 0, 0})) return 0;
    std::map<pid_t, Child> children;
    std::map<int, pid_t> tubes;
    std::vector<char> order(kOrderMax);
    for (;;) {
        std::vector<pollfd> fds{{sock, POLLIN, 0}, {sigfd, POLLIN, 0}, {programme, POLLIN, 0}};
        for (const auto& [tube, pid] : tubes) fds.push_back({tube, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (fds[2].revents) return 0;  // the program is gone
        if (fds[1].revents) {
            signalfd_siginfo info;
            while (::read(sigfd, &info, sizeof info) > 0) {
            }
            Reap(sock, children);
        }
        for (size_t i = 3; i < fds.size(); ++i)
            if (fds[i].revents) ToldByTube(sock, fds[i].fd, children, tubes);
        if (fds[0].revents & POLLIN) {
            iovec iov{order.data(), order.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
            if (n == 0) return 0;  // the program is gone
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return 0;
            }
            int given = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&given, CMSG_DATA(c), sizeof given);
            if (order[0] == 'N' && given >= 0) {
                StartReserve(given, parent);
                given = -1;
            } else if (order[0] == 'A') {
                ::prctl(PR_SET_NAME, "dozeror-starter");
            }
            if (given >= 0) ::close(given);
            if (order[0] == 'S') {
                StartChild(sock, order.data(), size_t(n), children, tubes);
            } else if (order[0] == 'K' && size_t(n) >= sizeof(KillOrder)) {
                KillOrder k;
                std::memcpy(&k, order.data(), sizeof k);
                auto it = children.find(k.pid);
                if (it != children.end() && !it->second.reaped) ::kill(k.pid, k.signal);
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return 0;
        }
    }
}

// ---- The program's side. ----

struct Etat {
    int fd = -1;
    pid_t starter = 0;
    // The starter started, known before its ready word.
    std::shared_ptr<std::atomic<pid_t>> launched;
    bool ready = false;
    QPointer<QSocketNotifier> notifier;
    uint32_t nextId = 1;
    std::map<uint32_t, StartResult> answers;
    std::set<uint32_t> abandoned;
    // When each start awaited falls due, and those answered after it.
    std::map<uint32_t, qint64> dueAt;
    std::set<uint32_t> late;
    std::map<pid_t, std::optional<int>> children;
    // Children given up as ended because their starter was lost.
    std::set<pid_t> lostWithStarter;
    // The reserve: a starter ready to take over from a lost one at once. A
    // starter started by the program later in its life would close the
    // program's files before its exec, and a share that froze under one
    // would hold it; the reserve was started by the program before it
    // opened any file, or by a starter, which holds none.
    int reserveFd = -1;
    std::shared_ptr<std::atomic<pid_t>> reserveLaunched;
    // Counts the starters lost: an order sent to one that was lost since
    // has no answer to wait for.
    uint64_t lostCount = 0;
    std::function<void(const QString&)> lost;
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
}

void Lost(const QString& why);
void EnsureNotifier();
void TakeOverFromReserve();

qint64 Now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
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
            Lost(n == 0 ? QStringLiteral("it ended") : QStringLiteral("its answers cannot be read"));
            news = true;
            break;
        }
        Dispatch(a);
        news = true;
    }
    if (news && QCoreApplication::instance()) emit StarterNews()->News();
}

void EnsureNotifier() {
    Etat& e = E();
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
    e.reserveLaunched.reset();
}

// The reserve becomes the starter (its ready word waits on its socket) and
// is asked for a reserve of its own.
void TakeOverFromReserve() {
    Etat& e = E();
    if (e.fd >= 0 || e.reserveFd < 0) return;
    e.fd = e.reserveFd;
    e.reserveFd = -1;
    e.launched = std::move(e.reserveLaunched);
    e.starter = 0;
    e.ready = false;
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
    ++e.lostCount;
    if (e.lost)
        e.lost(QStringLiteral("Err: The program starter (pid %1) was lost: %2; the next program is started by a new one")
                   .arg(ancien)
                   .arg(why));
    TakeOverFromReserve();
}

// The starter's process, started with the program's own executable: only
// its orders' socket is left to it.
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
    const std::string parentText = std::to_string(parent);
    char nom[] = "SX3_Dozeror";
    char mode[sizeof kModeStarter];
    std::memcpy(mode, kModeStarter, sizeof kModeStarter);
    std::vector<char> parentArg(parentText.begin(), parentText.end());
    parentArg.push_back('\0');
    char reserveArg[] = "reserve";
    char* argv[] = {nom, mode, parentArg.data(), reserve ? reserveArg : nullptr, nullptr};
    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (err != 0 && why) *why = QStringLiteral("posix_spawn: ") + QString::fromLocal8Bit(::strerror(err));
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
        e.launched = launched;
        LaunchLater([childEnd, parent, launched] {
            pid_t pid = 0;
            Launch(childEnd, parent, nullptr, &pid);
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

}  // namespace

StarterNewsSource* StarterNews() {
    static StarterNewsSource* source = new StarterNewsSource;
    return source;
}

int StarterModeIfAsked(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], kModeStarter) != 0) return -1;
    return StarterMain(kFdStarter, pid_t(std::atoll(argv[2])), argc > 3 && std::strcmp(argv[3], "reserve") == 0);
}

bool StartStarter(QString* why) {
    Etat& e = E();
    if (e.fd >= 0) return true;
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
    e.reserveLaunched = std::make_shared<std::atomic<pid_t>>(pid);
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
    // What came meanwhile: a starter lost shows here.
    Readable();
    if (e.fd < 0) {
        QString why;
        if (!NewStarter(false, &why))
            return {0, QStringLiteral("the program starter could not be started (") + why + QLatin1Char(')')};
        AskForReserve();
    }
    EnsureNotifier();
    while (e.fd >= 0 && !e.ready && reste() > 0 && !coupe()) WaitForStarterNews(reste());
    if (coupe()) return {0, QString::fromLatin1(kTexteArretSysteme)};
    if (e.fd < 0) return {0, QStringLiteral("the program starter ended before it was ready")};
    if (!e.ready) {
        GiveUpStarter(limitMs);
        return {0, QStringLiteral("not started within %1 s (the program starter was not ready)").arg(Seconds(limitMs))};
    }
    const uint32_t id = e.nextId++;
    e.dueAt[id] = due;
    const QByteArray bytes = OrderBytes(id, order);
    if (::send(e.fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT) != bytes.size()) {
        const int err = errno;
        if (err == EPIPE || err == ECONNRESET) Lost("it ended");
        return {0, QStringLiteral("the program starter took no order (") + QString::fromLocal8Bit(::strerror(err)) +
                       QLatin1Char(')')};
    }
    const uint64_t sentTo = e.lostCount;
    const auto sameStarter = [&] { return e.fd >= 0 && e.lostCount == sentTo; };
    while (sameStarter() && !e.answers.count(id) && !e.late.count(id) && reste() > 0 && !coupe())
        WaitForStarterNews(reste());
    e.dueAt.erase(id);
    auto it = e.answers.find(id);
    if (it != e.answers.end()) {
        StartResult r = it->second;
        e.answers.erase(it);
        return r;
    }
    const bool late = e.late.erase(id) > 0;
    if (!late) e.abandoned.insert(id);
    if (coupe()) return {0, QString::fromLatin1(kTexteArretSysteme)};
    if (!sameStarter() && !late) return {0, QStringLiteral("the program starter ended before it answered")};
    if (!late) GiveUpStarter(limitMs);
    return {0, QStringLiteral("not started within %1 s").arg(Seconds(limitMs))};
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
    E().lost = std::move(hook);
}

pid_t StarterPid() {
    return E().ready ? E().starter : 0;
}

}  // namespace dz::platform
