// SIGTERM, SIGINT and SIGHUP: the system (or the operator's Ctrl-C) asks the
// program to end. Each becomes a close request of the main window of the
// reason "Windows is shutting down", handled in the event loop. They are
// taken by a thread of their own, so that a loop's thread held in a wait the
// kernel does not break still lets the stop guard hear them.
#pragma once

namespace dz {

// On the first line of main, before any other thread exists: the signals
// are blocked in this thread (and so in every thread started after) and a
// thread of their own reads them; from then on such a signal is recorded,
// never the death of the process. False when the signals could not be
// routed.
bool InstallerSignauxArret();

// Once the application object and the main window exist: the signals
// recorded (also those that came before) reach the main window through the
// event loop.
void EcouterSignauxArret();

}  // namespace dz
