// The system's request to end (SIGTERM, SIGINT, SIGHUP) as the thread that
// takes the signals records it, before the event loop hears of it. It lives
// at the bottom so that every wait can end on it: a transfer on the network,
// a pause, a long listing that does not turn the loop.
#pragma once

#include <signal.h>

#include <atomic>

namespace dz::platform {

inline std::atomic<bool> ArretSystemeRecu{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set inside a signal handler");

// The words a run cut by that request records (its history, its line).
inline constexpr const char kTexteArretSysteme[] = "stopped: the program was asked to end";

// The signals the program takes itself: those that end it and those it says
// and ignores. They are blocked in every thread and read by one thread of
// their own, so that a thread held in a wait the kernel does not break (a
// write on a frozen file system) never holds them pending.
inline sigset_t SignauxPris() {
    sigset_t s;
    ::sigemptyset(&s);
    for (const int n : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM}) ::sigaddset(&s, n);
    return s;
}

// In a child between its fork and its exec (only what is safe there): the
// mask is inherited through exec, and a program started with SIGTERM blocked
// could never be stopped.
inline void DebloquerSignauxEnfant() noexcept {
    sigset_t vide;
    ::sigemptyset(&vide);
    ::sigprocmask(SIG_SETMASK, &vide, nullptr);
}

}  // namespace dz::platform
