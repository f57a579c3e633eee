// How many received datagrams are being handled now: one, or more when a
// handling lets events run. No run starts while it is above 0 (the launch
// ticks and the runs that orders post wait for the next turn), so that a run
// never holds the datagrams that come after it.
#pragma once

namespace dz {

inline int DispatchUDPEnCours = 0;

}  // namespace dz
