#include "shell/state.h"

namespace dz {

void ResetShellState() {
    FermetureEnCours = false;
    QuitterConfirme = false;
    TrayActif = false;
    SplashActif = false;
    DossierApplication = QStringLiteral("A:\\");
    ModeDeveloppement = false;
    FormatDate = QStringLiteral("dd/MM/yyyy");
    FormatHeure = QStringLiteral("HH:MM:SS");
    LigneDeCommande.clear();
    PbIDefaultNoBase = -1;
}

}  // namespace dz
