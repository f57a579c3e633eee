// SIGTERM and SIGINT: the system (or the operator's Ctrl-C) asks the program
// to end. Each becomes a close request of the main window of the reason
// "Windows is shutting down", handled in the event loop.
#pragma once

namespace dz {

// The handlers, before anything else of the program runs: from then on
// such a signal is recorded, never the death of the process. False when the
// signals could not be routed.
bool InstallerSignauxArret();

// Once the application object and the main window exist: the signals
// recorded (also those that came before) reach the main window through the
// event loop.
void EcouterSignauxArret();

}  // namespace dz
