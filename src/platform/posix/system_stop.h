// The system's request to end (SIGTERM, SIGINT) as the signal handler itself
// records it, before the event loop hears of it. It lives at the bottom so
// that every wait can end on it: a transfer on the network, a pause, a long
// listing that does not turn the loop.
#pragma once

#include <atomic>

namespace dz::platform {

inline std::atomic<bool> ArretSystemeRecu{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set inside a signal handler");

// The words a run cut by that request records (its history, its line).
inline constexpr const char kTexteArretSysteme[] = "stopped: the program was asked to end";

}  // namespace dz::platform
