// The system's request to end (SIGTERM, SIGINT) as the signal handler itself
// records it, before the event loop hears of it. Long work that does not turn
// the loop (a listing of thousands of rows) looks at it and stops, so that
// the loop turns and the close begins; every wait ends on it.
#pragma once

#include "platform/posix/system_stop.h"

namespace dz {

using platform::ArretSystemeRecu;
using platform::kTexteArretSysteme;

}  // namespace dz
