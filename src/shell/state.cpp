#include "shell/state.h"

#include "shell/module_catalogue.h"
#include "shell/pending.h"

namespace dz {

void ResetShellState() {
    ResetCoreState();
    QuitSansQuestion = false;
    AdresseIPCible.clear();
    HeureProchaineRelance = QDateTime();
    ComposantManquant = false;
    AutreInstance = false;
    FrmMainChargee = false;
    DemarrageTermine = false;
    ScanRetenu = false;
    ResetPendingState();
    ResetModuleCatalogueState();
}

}  // namespace dz
