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
    char type;  // 'H' ready, 'P' started, 'E' not started, 'X' ended, 'R' held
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

// The starter's command line: this executable in the starter's part, the
// program it serves, and whether it waits as a reserve. Made before a fork:
// it holds its words itself.
struct StarterCommand {
    char name[12] = "SX3_Dozeror";
    char mode[sizeof kModeStarter] = {};
    char program[24] = {};
    char reserve[8] = "reserve";
    char* argv[5] = {};
    StarterCommand(pid_t served, bool asReserve) {
        std::memcpy(mode, kModeStarter, sizeof kModeStarter);
        std::snprintf(program, sizeof program, "%ld", long(served));
        argv[0] = name;
        argv[1] = mode;
        argv[2] = program;
        argv[3] = asReserve ? reserve : nullptr;
    }
    StarterCommand(const StarterCommand&) = delete;
    StarterCommand& operator=(const StarterCommand&) = delete;
};

// ---- The starter's side: a plain process, no Qt. ----

qint64 Now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A start told held once its child has not reached its exec for this long:
// the starter answers, only the start's own folder or program does not.
constexpr int kHeldMs = 500;

bool Send(int fd, const Answer& a) {
    return ::send(fd, &a, sizeof a, MSG_NOSIGNAL) == ssize_t(sizeof a);
}

struct Child {
    uint32_t id = 0;
    bool failed = false;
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

// One start, in the hands of a spawning thread: the order and all its child
// needs, made before the child runs, and what the child left.
struct Job {
    uint32_t id = 0;
    uint8_t flags = 0;
    pid_t starter = 0;
    // The processors its spawning thread may run on: the child's too once
    // it has exec'd, when it was made on the thread's own processor.
    cpu_set_t processors;
    bool pinned = false;
    // The program's own nice value, the child's before its exec.
    int nice = 0;
    std::vector<char> bytes;  // the order; the pointers below point into it
    const char* folder = "";
    std::vector<char*> argv, envp;
    // Where the program is looked for, in order (along the child's PATH).
    std::vector<std::string> paths;
    // A file that is no program (no interpreter line) runs under the shell,
    // as execvp does: its path goes into the second word.
    std::vector<char*> shellArgv;
    // What the child left: its stage (-1: it execed) and errno.
    int stage = -1;
    int error = 0;
    // Its pid, or the clone's errno.
    pid_t pid = 0;
    int cloneError = 0;
};

std::unique_ptr<Job> ReadOrder(const char* order, size_t size) {
    uint32_t id = 0, nargs = 0, nenv = 0;
    uint8_t flags = 0;
    const size_t head = 1 + sizeof id + sizeof flags + sizeof nargs + sizeof nenv;
    if (size < head) return nullptr;
    auto job = std::make_unique<Job>();
    job->bytes.assign(order, order + size);
    const char* p = job->bytes.data() + 1;
    std::memcpy(&id, p, sizeof id);
    p += sizeof id;
    std::memcpy(&flags, p, sizeof flags);
    p += sizeof flags;
    std::memcpy(&nargs, p, sizeof nargs);
    p += sizeof nargs;
    std::memcpy(&nenv, p, sizeof nenv);
    p += sizeof nenv;
    job->id = id;
    job->flags = flags;
    job->starter = ::getpid();
    Reader r{p, job->bytes.data() + size};
    const std::string program = r.Next();
    job->folder = r.Next();
    for (uint32_t i = 0; i < nargs && r.ok; ++i) job->argv.push_back(const_cast<char*>(r.Next()));
    const char* path = nullptr;
    for (uint32_t i = 0; i < nenv && r.ok; ++i) {
        char* v = const_cast<char*>(r.Next());
        if (std::strncmp(v, "PATH=", 5) == 0) path = v + 5;
        job->envp.push_back(v);
    }
    job->argv.push_back(nullptr);
    job->envp.push_back(nullptr);
    if (!r.ok || job->argv.size() < 2) {
        job->stage = 0;
        job->error = EINVAL;
        return job;
    }
    if (program.find('/') != std::string::npos) {
        job->paths.push_back(program);
    } else if (!program.empty()) {
        const std::string dirs = path ? path : "/bin:/usr/bin";
        for (size_t from = 0;;) {
            const size_t colon = dirs.find(':', from);
            const std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
            job->paths.push_back(dir.empty() ? program : dir + '/' + program);
            if (colon == std::string::npos) break;
            from = colon + 1;
        }
    }
    static char shell[] = "/bin/sh";
    job->shellArgv = {shell, nullptr};
    job->shellArgv.insert(job->shellArgv.end(), job->argv.begin() + 1, job->argv.end());
    return job;
}

// The system's own sigaction record, for a call that goes straight to it.
struct SystemSigaction {
    void* handler;
    unsigned long flags;
    void* restorer;
    uint64_t mask;
};

// The child of a start runs on the starter's memory and a stack of its own
// until its exec, its spawning thread held meanwhile, as the C library's
// posix_spawn does: no copy of the starter's address space to make, nor to
// tear down at the exec. It writes nothing the starter holds but its job's
// failure, and calls the system directly: no library's wrapper (nor a
// sanitizer's) keeps state in the memory it shares.
__attribute__((no_sanitize("address", "undefined"))) int ChildRuns(void* arg) {
    Job& job = *static_cast<Job*>(arg);
    // Every signal is held until the defaults hold: the starter ignores the
    // stop signals and blocks SIGCHLD, and neither may reach the program
    // started through its exec; no handler may run on this stack.
    const SystemSigaction defaut{};
    for (int s = 1; s <= 64; ++s)
        if (s != SIGKILL && s != SIGSTOP) ::syscall(SYS_rt_sigaction, s, &defaut, nullptr, sizeof(uint64_t));
    // The starter holds nothing of the program's runs; what it holds (its
    // orders' socket, its watches) the child must not, nor keep open while
    // a share holds it before its exec: its copies are closed first thing.
    if (::syscall(SYS_close_range, 3, ~0U, 0) != 0)
        for (int fd = 3; fd < 4096; ++fd) ::syscall(SYS_close, fd);
    // The program's own turn back: its starter runs ahead of ordinary work.
    ::syscall(SYS_setpriority, PRIO_PROCESS, 0, job.nice);
    if (job.flags & kMeurt) {
        // Tied to the spawning thread, which lives as long as the starter.
        ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
        // The starter may have died between the clone and the line above.
        if (::syscall(SYS_getppid) != job.starter)
            for (;;) ::syscall(SYS_exit_group, 127);
    }
    const uint64_t aucun = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &aucun, nullptr, sizeof aucun);
    if (!(job.flags & kGardeSorties)) {
        const int null = int(::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR, 0));
        if (null >= 0) {
            for (int fd = 0; fd < 3; ++fd)
                if (fd != null) ::syscall(SYS_dup3, null, fd, 0);
            if (null > 2) ::syscall(SYS_close, null);
        }
    }
    int stage = 0, error = ENOENT;
    if (*job.folder && ::syscall(SYS_chdir, job.folder) != 0) {
        stage = 1;
        error = errno;
    } else {
        // As execvp: along the PATH, a refusal remembered, any other
        // failure than a missing file ends the search.
        bool refused = false;
        for (std::string& path : job.paths) {
            char* const file = path.data();
            ::syscall(SYS_execve, file, job.argv.data(), job.envp.data());
            int e = errno;
            if (e == ENOEXEC) {
                job.shellArgv[1] = file;
                ::syscall(SYS_execve, job.shellArgv[0], job.shellArgv.data(), job.envp.data());
                e = errno;
            }
            error = e;
            if (e == EACCES) {
                refused = true;
                continue;
            }
            if (e == ENOENT || e == ESTALE || e == ENOTDIR || e == ENODEV || e == ETIMEDOUT) continue;
            refused = false;
            break;
        }
        if (refused) error = EACCES;
    }
    job.stage = stage;
    job.error = error;
    for (;;) ::syscall(SYS_exit_group, 127);
}

// The starter's own account of its children: the starts in the hands of
// its threads, the children started and told, and the ends reaped before
// their start was told.
struct Account {
    int sock;
    struct Pending {
        qint64 since;
        bool toldHeld;
    };
    std::map<uint32_t, Pending> pending;
    std::map<pid_t, Child> children;
    std::map<pid_t, int> reapedEarly;
    std::set<pid_t> reserves;

    void Done(Job& job) {
        pending.erase(job.id);
        if (job.pid <= 0) {
            Send(sock, Answer{'E', job.id, 0, job.pid < 0 ? job.cloneError : job.error, job.pid < 0 ? 0 : job.stage});
            return;
        }
        const auto early = reapedEarly.find(job.pid);
        const bool reaped = early != reapedEarly.end();
        const int status = reaped ? early->second : 0;
        if (reaped) reapedEarly.erase(early);
        if (job.stage >= 0) {
            Send(sock, Answer{'E', job.id, job.pid, job.error, job.stage});
            if (!reaped) children[job.pid] = Child{job.id, true};
            return;
        }
        Send(sock, Answer{'P', job.id, job.pid, 0, 0});
        if (reaped)
            Send(sock, Answer{'X', job.id, job.pid, status, 0});
        else
            children[job.pid] = Child{job.id, false};
    }

    void Reap() {
        int status = 0;
        pid_t pid;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (reserves.erase(pid)) continue;
            auto it = children.find(pid);
            if (it == children.end()) {
                // Its spawning thread has not told its start yet.
                reapedEarly[pid] = status;
                continue;
            }
            if (!it->second.failed) Send(sock, Answer{'X', it->second.id, pid, status, 0});
            children.erase(it);
        }
    }

    // Tells the starts held past kHeldMs; the wait until the next is due.
    int TellHeld(qint64 now) {
        int wait = -1;
        for (auto& [id, p] : pending) {
            if (p.toldHeld) continue;
            if (now - p.since >= kHeldMs) {
                p.toldHeld = true;
                Send(sock, Answer{'R', id, 0, 0, 0});
            } else {
                const int ms = int(p.since + kHeldMs - now);
                wait = wait < 0 ? ms : std::min(wait, ms);
            }
        }
        return wait;
    }
};

// The program's main thread, watched: it ends only with the program, however
// the program ends (a thread held in the system by a share that froze may
// outlive it; the process as a whole may not end before that thread does).
// The whole process on a system that cannot watch one thread.
int WatchProgram(pid_t program) {
    int fd = int(::syscall(SYS_pidfd_open, program, kPidfdThread));
    if (fd < 0 && errno == EINVAL) fd = int(::syscall(SYS_pidfd_open, program, 0));
    return fd;
}

// Whether the program's main thread has ended while another of its threads
// lives on (held in the system by a share that hangs, the program killed):
// its watch says nothing until the last one ends.
bool MainThreadEnded(pid_t program, int watch) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%ld/stat", long(program));
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    const char* after = std::strrchr(text, ')');
    if (!after || after[1] != ' ' || after[2] != 'Z') return false;
    // Still the program: its number was not given to another since.
    return ::syscall(SYS_pidfd_send_signal, watch, 0, nullptr, 0) == 0;
}

// A reserve starter, started by this one on the program's order: it holds
// none of the program's files either, so no share that froze under the
// program holds its start. It lives on when this one is lost.
pid_t StartReserve(int reserveSock, pid_t program, int nice) {
    // Made before the fork: the child calls nothing but the C library's
    // system calls.
    StarterCommand command(program, true);
    const pid_t pid = ::_Fork();
    if (pid == 0) {
        sigset_t vide;
        ::sigemptyset(&vide);
        ::sigprocmask(SIG_SETMASK, &vide, nullptr);
        for (int s = 1; s < NSIG; ++s)
            if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
        // The program's turn, not its starter's.
        ::setpriority(PRIO_PROCESS, 0, nice);
        ::dup2(reserveSock, kFdStarter);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0 && null != 0) {
            ::dup2(null, 0);
            ::close(null);
        }
        if (::close_range(kFdStarter + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = kFdStarter + 1; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::execv("/proc/self/exe", command.argv);
        for (;;) ::syscall(SYS_exit_group, 127);
    }
    ::close(reserveSock);
    return pid;
}

// The nice value the starter was started with: the program's.
int Nice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    return errno ? 0 : nice;
}

// Keeps the calling thread on the processor it runs on, its processors
// kept in `saved`; false where it could not.
bool PinHere(cpu_set_t* saved) {
    const int cpu = ::sched_getcpu();
    if (cpu < 0 || cpu >= CPU_SETSIZE || ::sched_getaffinity(0, sizeof *saved, saved) != 0) return false;
    cpu_set_t here;
    CPU_ZERO(&here);
    CPU_SET(cpu, &here);
    return ::sched_setaffinity(0, sizeof here, &here) == 0;
}

// The starter's threads. Each waits for the program's orders, the program's
// end and its children's ends, and runs the start it takes itself: the
// order's one wake-up is the only one before the child is cloned and the
// answer sent, as a start from the program itself has. A child held before
// its exec (its folder or program on a share that hangs) holds its thread
// alone: one thread at least always waits for orders, a new one made when
// the last would take a start. None ever ends: a child that dies with the
// program is tied to the thread that cloned it (its PR_SET_PDEATHSIG is that
// thread's), which must live as long as the starter.
class Starter {
  public:
    Starter(int sock, pid_t parent, int programme, int sigfd, int nice)
        : sock_(sock), parent_(parent), programme_(programme), sigfd_(sigfd), nice_(nice), main_(::pthread_self()) {
        account_.sock = sock;
    }

    // Made with one waiting thread beside the calling one, so that a start
    // makes no thread while the starter is not held.
    [[noreturn]] void Run() {
        {
            const std::lock_guard<std::mutex> held(lock_);
            waiting_ = 1;
            NewThread();
        }
        Serve();
        ::_exit(1);
    }

  private:
    // Returns only when the thread could not be made to wait: it ends,
    // having cloned nothing.
    void Serve() {
        // A little ahead of ordinary work where the system lets it: woken
        // for an order, or by its child's exec, among busy loops, a thread
        // of equal standing waited out their turns, a few ms each.
        ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), std::max(-20, nice_ - 5));
        // Each thread its own watch: the system wakes one waiting thread for
        // an order, not all.
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        bool watching = ep >= 0;
        for (const int fd : {sock_, sigfd_, programme_}) {
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLEXCLUSIVE;
            ev.data.fd = fd;
            if (watching && ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) != 0) {
                ev.events = EPOLLIN;
                watching = ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) == 0;
            }
        }
        if (!watching) {
            if (ep >= 0) ::close(ep);
            const std::lock_guard<std::mutex> held(lock_);
            --waiting_;
            return;
        }
        constexpr size_t kStack = 256 * 1024;
        void* m = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        char* const stack = m == MAP_FAILED ? nullptr : static_cast<char*>(m) + kStack;
        std::vector<char> order(kOrderMax);
        for (;;) {
            int wait;
            std::unique_ptr<Job> waited;
            {
                const std::lock_guard<std::mutex> held(lock_);
                wait = account_.TellHeld(Now());
                // A start left waiting when no thread could be made: tried
                // again each time this one wakes, within its bound.
                if (!todo_.empty() && NewThread()) {
                    waited = std::move(todo_.front());
                    todo_.pop_front();
                    --waiting_;
                }
            }
            if (waited) {
                Spawn(std::move(waited), stack);
                continue;
            }
            epoll_event evs[3];
            const int n = ::epoll_wait(ep, evs, 3, wait < 0 ? 1000 : std::min(wait, 1000));
            if (n < 0 && errno != EINTR) ::_exit(1);
            bool ordre = false, enfants = false;
            for (int i = 0; i < n; ++i) {
                if (evs[i].data.fd == programme_) ::_exit(0);  // the program is gone
                if (evs[i].data.fd == sigfd_) enfants = true;
                if (evs[i].data.fd == sock_) {
                    if (!(evs[i].events & EPOLLIN)) ::_exit(0);  // the program is gone
                    ordre = true;
                }
            }
            // The end of the program's main thread, while another of its
            // threads is held in the system, wakes no one: it is looked for
            // each second.
            const qint64 now = Now();
            if (now - lastLook_.load() >= 1000) {
                lastLook_.store(now);
                if (MainThreadEnded(parent_, programme_)) ::_exit(0);
            }
            if (enfants) {
                const std::lock_guard<std::mutex> held(lock_);
                signalfd_siginfo info;
                while (::read(sigfd_, &info, sizeof info) > 0) {
                }
                account_.Reap();
            }
            if (ordre) TakeOrder(order, stack);
        }
    }

    void TakeOrder(std::vector<char>& order, char* stack) {
        iovec iov{order.data(), order.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // Another thread may have been woken for the same order.
        const ssize_t n = ::recvmsg(sock_, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (n == 0) ::_exit(0);  // the program is gone
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) return;
            ::_exit(0);
        }
        int given = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&given, CMSG_DATA(c), sizeof given);
        if (order[0] == 'N' && given >= 0) {
            // Its end, should it come at once, is the reserve's and no child's.
            const std::lock_guard<std::mutex> held(lock_);
            const pid_t r = StartReserve(given, parent_, nice_);
            if (r > 0) account_.reserves.insert(r);
            given = -1;
        } else if (order[0] == 'A') {
            // The name `ps` shows is the first thread's.
            ::pthread_setname_np(main_, "dozeror-starter");
        }
        if (given >= 0) ::close(given);
        if (order[0] == 'S') {
            std::unique_ptr<Job> job = ReadOrder(order.data(), size_t(n));
            if (!job) return;
            std::unique_lock<std::mutex> held(lock_);
            if (job->stage >= 0) {
                Send(sock_, Answer{'E', job->id, 0, job->error, 0});
                return;
            }
            account_.pending[job->id] = {Now(), false};
            // The last waiting thread takes a start only with another made
            // to wait in its place; without one, the start waits for a
            // thread to be free, the starter answering on.
            if (waiting_ == 1 && !NewThread()) {
                todo_.push_back(std::move(job));
                return;
            }
            --waiting_;
            held.unlock();
            Spawn(std::move(job), stack);
        } else if (order[0] == 'K' && size_t(n) >= sizeof(KillOrder)) {
            KillOrder k;
            std::memcpy(&k, order.data(), sizeof k);
            const std::lock_guard<std::mutex> held(lock_);
            if (account_.children.count(k.pid)) ::kill(k.pid, k.signal);
        }
    }

    // Runs the start, then those left waiting for a free thread; the thread
    // waits for orders again after.
    void Spawn(std::unique_ptr<Job> job, char* stack) {
        for (;;) {
            if (job->stage < 0) {
                // Made on this thread's processor, which the thread leaves
                // to it as it waits for the exec, and kept there through
                // the exec: put on another at its clone, or moved at its
                // exec, beside busy loops it waited for that one's turn.
                job->nice = nice_;
                job->pinned = PinHere(&job->processors);
                const pid_t pid = stack ? ::clone(ChildRuns, stack, CLONE_VM | CLONE_VFORK | SIGCHLD, job.get())
                                        : (errno = ENOMEM, -1);
                job->pid = pid;
                if (pid < 0) job->cloneError = errno;
                if (job->pinned) ::sched_setaffinity(0, sizeof job->processors, &job->processors);
            }
            const std::lock_guard<std::mutex> held(lock_);
            // Its processors back once it has exec'd, before it is told;
            // only while it is not reaped, its number still its own.
            if (job->pinned && job->pid > 0 && job->stage < 0 && !account_.reapedEarly.count(job->pid))
                ::sched_setaffinity(job->pid, sizeof job->processors, &job->processors);
            // Told under the account's lock: its end, reaped by another
            // thread, is told after it.
            account_.Done(*job);
            if (todo_.empty() || waiting_ == 0) {
                ++waiting_;
                return;
            }
            job = std::move(todo_.front());
            todo_.pop_front();
        }
    }

    // One more thread waiting for orders, counted; under the lock.
    bool NewThread() {
        sigset_t all, before;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &before);
        bool made = true;
        try {
            std::thread([this] { Serve(); }).detach();
            ++waiting_;
        } catch (const std::system_error&) {
            made = false;
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return made;
    }

    const int sock_;
    const pid_t parent_;
    const int programme_;
    const int sigfd_;
    const int nice_;
    const pthread_t main_;
    std::atomic<qint64> lastLook_{0};
    std::mutex lock_;
    // Under lock_: the account, the starts waiting for a free thread, and
    // the threads waiting for orders.
    Account account_{};
    std::deque<std::unique_ptr<Job>> todo_;
    int waiting_ = 0;
};

int StarterMain(int sock, pid_t parent, bool reserve) {
    // Ends with the program's main thread, and with its orders' socket; its
    // children that must die with the program die with it. Never tied to
    // the thread or process that started it: a reserve outlives the starter
    // that started it.
    const int programme = WatchProgram(parent);
    if (programme < 0) return 0;
    ::prctl(PR_SET_NAME, reserve ? "dozeror-reserve" : "dozeror-starter");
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
    // Never destroyed: its threads serve until the starter's very end,
    // which any of them makes.
    (new Starter(sock, parent, programme, sigfd, Nice()))->Run();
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
    e.held.clear();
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
    StarterCommand command(parent, reserve);
    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attr, command.argv, environ);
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
    // An order its starter never took, or one lost with its starter before
    // any answer whose child would have died with it, goes once more to the
    // next starter: a starter killed just as an order left is no reason for
    // a run to fail.
    for (bool encore = true;; encore = false) {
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
        if (e.fd < 0) return {0, QStringLiteral("the program starter ended before it was ready")};
        if (!e.ready) {
            GiveUpStarter(limitMs);
            return {0, QStringLiteral("not started within %1 s (the program starter was not ready)")
                           .arg(Seconds(limitMs))};
        }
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
    E().lost = std::move(hook);
}

pid_t StarterPid() {
    return E().ready ? E().starter : 0;
}

}  // namespace dz::platform
