// SIGTERM and SIGINT: the system (or the operator's Ctrl-C) asks the program
// to end. Each becomes a close request of the main window of the reason
// "Windows is shutting down", handled in the event loop.
#pragma once

namespace dz {

// Installs the handlers; false when the signals could not be routed.
bool InstallerSignauxArret();

}  // namespace dz
