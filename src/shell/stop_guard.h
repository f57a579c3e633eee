// The guard of a system stop: a thread of its own that carries the stop when
// the loop's thread is held (a call on a share whose server froze). Woken by
// the stop's signal, it gives the loop's thread the stop's 8 s; past them it
// says what held that thread and the Stopped line on standard error, hands
// them and the cut runs to the day's log for at most a second, and ends the
// process with the stop's status. It waits on no folder of its own.
#pragma once

#include <QString>

namespace dz {

// Before any other thread exists: the guard's wake-up is made and its thread
// started, every signal blocked in it. False when it could not be.
bool DemarrerGardeArret();

// From the signal handler: the system asked the program to end (its signal
// number). Only what is safe in a handler.
void ReveillerGardeArret(int numero) noexcept;

// The loop's thread takes the stop's end upon itself (the unload, or the
// stop's own 8 s fallback). False when the guard has already taken it: the
// loop's thread then does nothing more, the guard ends the process.
bool FinPriseParLaBoucle();

// What the loop's thread is doing in the system now, as the guard sees it:
// "access(\"/mnt/share/file\")", or empty when it cannot tell. For tests, on
// any thread id of this process.
QString AppelRetenu(long tid);

}  // namespace dz
