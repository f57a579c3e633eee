// SX3_Dozeror_Starter: the program's starter, a small process of its own
// (no Qt, none of the program's libraries: it is ready within a few
// milliseconds). The program starts it before it opens any file; it starts
// every program the station runs and tells their ends, holding none of the
// program's files. Its side of the talk is in starter_protocol.h, the
// program's in spawner.cpp.
//
//   SX3_Dozeror_Starter <program's pid> [reserve]    its orders on descriptor 3

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/posix/starter_protocol.h"

namespace dz::platform::starter {
namespace {

using qint64 = long long;
constexpr int kFdStarter = kFdOrders;
constexpr unsigned long kOrderMax = starter::kOrderMax;
constexpr uint8_t kMeurt = kDiesWithProgram;
constexpr uint8_t kGardeSorties = kKeepsStandardStreams;
// pidfd_open's flag for one thread (Linux 6.9).
constexpr unsigned kPidfdThread = O_EXCL;

// A reserve's command line: this executable, the program it serves, and
// "reserve". Made before a clone: it holds its words itself.
struct StarterCommand {
    char name[sizeof kExecutable] = {};
    char program[24] = {};
    char reserve[8] = "reserve";
    char* argv[4] = {};
    explicit StarterCommand(pid_t served) {
        std::memcpy(name, kExecutable, sizeof kExecutable);
        std::snprintf(program, sizeof program, "%ld", long(served));
        argv[0] = name;
        argv[1] = program;
        argv[2] = reserve;
    }
    StarterCommand(const StarterCommand&) = delete;
    StarterCommand& operator=(const StarterCommand&) = delete;
};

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
            const std::string dir =
                dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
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
        if (s != SIGKILL && s != SIGSTOP)
            ::syscall(SYS_rt_sigaction, s, &defaut, nullptr, sizeof(uint64_t));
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
            if (e == ENOENT || e == ESTALE || e == ENOTDIR || e == ENODEV || e == ETIMEDOUT)
                continue;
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

    void Done(Job& job) {
        pending.erase(job.id);
        if (job.pid <= 0) {
            Send(sock, Answer{'E', job.id, 0, job.pid < 0 ? job.cloneError : job.error,
                              job.pid < 0 ? 0 : job.stage});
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
// its watch says nothing until the last one ends. Looked at once, as the
// starter starts: from then on the system tells it (see StarterMain).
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
// program holds its start. It lives on when this one is lost: it is made
// the child of the program's thread that made this one (CLONE_PARENT), to
// which its end is tied as this one's is, never to this starter. Its pid is
// told at once on its own socket, before its ready word.
pid_t StartReserve(int reserveSock, pid_t program, int nice) {
    // Made before the clone: the child calls nothing but the C library's
    // system calls.
    StarterCommand command(program);
    // This thread waits for the child's exec (CLONE_VFORK): its pid is told
    // only once its end is tied to the program's, so a reserve stopped as
    // soon as it is known still dies with the program.
    const pid_t pid = pid_t(
        ::syscall(SYS_clone, CLONE_PARENT | CLONE_VFORK | SIGCHLD, nullptr, nullptr, nullptr, 0));
    if (pid == 0) {
        ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (::syscall(SYS_getppid) != program) ::_exit(0);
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
    if (pid > 0) Send(reserveSock, Answer{'L', 0, pid, 0, 0});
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
    if (cpu < 0 || cpu >= CPU_SETSIZE || ::sched_getaffinity(0, sizeof *saved, saved) != 0)
        return false;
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
        : sock_(sock),
          parent_(parent),
          programme_(programme),
          sigfd_(sigfd),
          timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)),
          nice_(nice),
          main_(::pthread_self()) {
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
        for (const int fd : {sock_, sigfd_, programme_, timer_}) {
            if (fd < 0) continue;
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
        void* m = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        char* const stack = m == MAP_FAILED ? nullptr : static_cast<char*>(m) + kStack;
        std::vector<char> order(kOrderMax);
        for (;;) {
            int wait;
            std::unique_ptr<Job> waited;
            {
                const std::lock_guard<std::mutex> held(lock_);
                wait = account_.TellHeld(Now());
                Arm(wait);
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
            epoll_event evs[4];
            // Idle, no time bound: nothing wakes a thread but an order, a
            // child's end or the program's.
            const int n = ::epoll_wait(ep, evs, 4, timer_ < 0 ? wait : -1);
            if (n < 0 && errno != EINTR) ::_exit(1);
            bool ordre = false, enfants = false;
            for (int i = 0; i < n; ++i) {
                if (evs[i].data.fd == programme_) ::_exit(0);  // the program is gone
                if (evs[i].data.fd == sigfd_) enfants = true;
                if (evs[i].data.fd == timer_) {
                    uint64_t fois;
                    while (::read(timer_, &fois, sizeof fois) > 0) {
                    }
                }
                if (evs[i].data.fd == sock_) {
                    if (!(evs[i].events & EPOLLIN)) ::_exit(0);  // the program is gone
                    ordre = true;
                }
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
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                std::memcpy(&given, CMSG_DATA(c), sizeof given);
        if (order[0] == 'N' && given >= 0) {
            // Not this starter's child: its end is the program's to reap.
            StartReserve(given, parent_, nice_);
            given = -1;
        } else if (order[0] == 'Q') {
            Send(sock_, Answer{'Q', 0, ::getpid(), 0, 0});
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
            Arm(account_.TellHeld(Now()));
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
                const pid_t pid =
                    stack ? ::clone(ChildRuns, stack, CLONE_VM | CLONE_VFORK | SIGCHLD, job.get())
                          : (errno = ENOMEM, -1);
                job->pid = pid;
                if (pid < 0) job->cloneError = errno;
                if (job->pinned) ::sched_setaffinity(0, sizeof job->processors, &job->processors);
            }
            const std::lock_guard<std::mutex> held(lock_);
            // Its processors back once it has exec'd, before it is told;
            // only while it is not reaped, its number still its own.
            if (job->pinned && job->pid > 0 && job->stage < 0 &&
                !account_.reapedEarly.count(job->pid))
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

    // The next start to tell held, when there is one, wakes one waiting
    // thread (its waits have no bound of their own); under the lock.
    void Arm(int ms) {
        if (timer_ < 0) return;
        itimerspec t{};
        if (ms >= 0) {
            t.it_value.tv_sec = ms / 1000;
            t.it_value.tv_nsec = long(ms % 1000) * 1000000L + 1;
        }
        ::timerfd_settime(timer_, 0, &t, nullptr);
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
    // Armed only while a start waits to be told held.
    const int timer_;
    const int nice_;
    const pthread_t main_;
    std::mutex lock_;
    // Under lock_: the account, the starts waiting for a free thread, and
    // the threads waiting for orders.
    Account account_{};
    std::deque<std::unique_ptr<Job>> todo_;
    int waiting_ = 0;
};

int StarterMain(int sock, pid_t parent, bool reserve) {
    // Its parent is one of the program's threads that end only with the
    // program (its main thread, or the one thread that starts a starter
    // later; a reserve is given its starter's parent): the system kills it
    // when that thread ends, however the program ends, also while another
    // of the program's threads is held in the system and also while the
    // starter is stopped. Nothing to look at meanwhile. A reserve outlives
    // the starter that made it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program may have ended before the line above.
    if (::getppid() != parent) return 0;
    // The program's main thread, and its orders' socket, watched besides;
    // its children that must die with the program die with it.
    const int programme = WatchProgram(parent);
    if (programme < 0 || MainThreadEnded(parent, programme)) return 0;
    ::prctl(PR_SET_NAME, reserve ? "dozeror-reserve" : "dozeror-starter");
    // A stop is the program's to hear: it stops the children it wants to.
    for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                        SIGTSTP, SIGTTIN, SIGTTOU})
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

}  // namespace
}  // namespace dz::platform::starter

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("SX3_Dozeror_Starter: started by SX3_Dozeror only\n", stderr);
        return 2;
    }
    return dz::platform::starter::StarterMain(dz::platform::starter::kFdStarter,
                                              pid_t(std::atoll(argv[1])),
                                              argc > 2 && std::strcmp(argv[2], "reserve") == 0);
}
