#include "platform/posix/disk_workers.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace dz::platform {

namespace {

struct Workers {
    std::mutex lock;
    std::condition_variable work;
    std::deque<std::function<void()>> queue;
    int alive = 0;
    int waiting = 0;
    std::uint64_t made = 0;
    std::uint64_t calls = 0;
};

// Never destroyed: a worker held in the kernel outlives every static of the
// process, up to its very end.
Workers& Pool() {
    static Workers* w = new Workers;
    return *w;
}

// A worker with nothing to do sleeps at once, and the call handed over
// wakes it. It never watches the queue: once the machine is busy, spinning
// it would hold the processor its last call's waiter is woken on, and
// yielding it would give its own away for a whole time slice and miss the
// next call all the same.
void Serve(Workers& w) {
    std::unique_lock<std::mutex> held(w.lock);
    for (;;) {
        while (w.queue.empty()) {
            ++w.waiting;
            const bool woken = w.work.wait_for(held, std::chrono::milliseconds(kDiskWorkerIdleMs),
                                               [&] { return !w.queue.empty(); });
            --w.waiting;
            if (!woken && w.alive > kDiskWorkersKept) {
                --w.alive;
                return;
            }
        }
        std::function<void()> call = std::move(w.queue.front());
        w.queue.pop_front();
        held.unlock();
        call();
        call = nullptr;  // what it captured goes before the next wait
        held.lock();
    }
}

}  // namespace

void HandToDiskWorker(std::function<void()> call) {
    Workers& w = Pool();
    bool another = false;
    {
        const std::lock_guard<std::mutex> held(w.lock);
        w.queue.push_back(std::move(call));
        ++w.calls;
        // Every waiting worker may already be promised to a call queued
        // before this one.
        if (std::int64_t(w.queue.size()) > w.waiting) {
            another = true;
            ++w.alive;
            ++w.made;
        }
    }
    if (!another) {
        w.work.notify_one();
        return;
    }
    sigset_t all, before;
    ::sigfillset(&all);
    // The new thread inherits the mask in force when it is made.
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread([&w] { Serve(w); }).detach();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

DiskWorkerCounts CountDiskWorkers() {
    Workers& w = Pool();
    const std::lock_guard<std::mutex> held(w.lock);
    return {w.alive, w.alive - w.waiting, w.made, w.calls};
}

namespace {
std::atomic<bool> g_enLignePourBanc{false};
}  // namespace

void SetDiskLooksInlineForBench(bool enLigne) {
    g_enLignePourBanc.store(enLigne);
}

bool DiskLooksInlineForBench() {
    return g_enLignePourBanc.load(std::memory_order_relaxed);
}

}  // namespace dz::platform
