// The system's request to end (SIGTERM, SIGINT) as the signal handler itself
// records it, before the event loop hears of it. Long work that does not turn
// the loop (a listing of thousands of rows) looks at it and stops, so that
// the loop turns and the close begins.
#pragma once

#include <atomic>

namespace dz {

inline std::atomic<bool> ArretSystemeRecu{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set inside a signal handler");

}  // namespace dz
