// The one door through which the program's file-system work leaves the
// loop's thread: a few long-lived workers fed by one queue. A call costs no
// thread of its own; a worker held by a share whose server froze is simply
// left busy, and the next call finds another worker, made for it if none is
// free, so a second share never waits behind the first.
#pragma once

#include <cstdint>
#include <functional>

namespace dz::platform {

// Hands `call` to a free worker (made when none is free). Workers run with
// every signal blocked: the system's stop must reach the threads that can
// act on it, never one held in the kernel. `call` owns what it reads: its
// caller may give it up and be gone when it ends.
void HandToDiskWorker(std::function<void()> call);

struct DiskWorkerCounts {
    int alive = 0;          // workers now
    int busy = 0;           // of them, in a call
    std::uint64_t made = 0;   // workers made since the start
    std::uint64_t calls = 0;  // calls handed over since the start
};
DiskWorkerCounts CountDiskWorkers();

// For the benches only: the looks that honour it made on the calling thread,
// as a yardstick for what the workers cost.
void SetDiskLooksInlineForBench(bool inlineLooks);
bool DiskLooksInlineForBench();

// A worker left with nothing to do ends after this long, but for the last
// kDiskWorkersKept, which wait for good.
inline constexpr int kDiskWorkerIdleMs = 30000;
inline constexpr int kDiskWorkersKept = 2;

}  // namespace dz::platform
