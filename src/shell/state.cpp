#include "shell/state.h"

namespace dz {

void ResetShellState() {
    FermetureEnCours = false;
    QuitterConfirme = false;
    TrayActif = false;
    SplashActif = false;
    DossierApplication = QStringLiteral("A:\\");
    ModeDeveloppement = false;
}

}  // namespace dz
