// Program-wide state of the application shell.
#pragma once

#include <QString>

namespace dz {

// Set once the program has started closing: nothing is logged or reported.
inline bool FermetureEnCours = false;
// Set once the user (or a forced quit) has confirmed the quit.
inline bool QuitterConfirme = false;
// True while the main window sleeps in the notification area.
inline bool TrayActif = false;
// True while the start-up splash (the wait window) is shown.
inline bool SplashActif = false;
// The program's own folder, always drive A: (mapped to the application folder).
inline QString DossierApplication = QStringLiteral("A:\\");
// True only while the program runs inside its development environment.
inline bool ModeDeveloppement = false;

void ResetShellState();

}  // namespace dz
