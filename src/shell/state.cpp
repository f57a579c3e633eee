#include "shell/state.h"

#include "shell/module_catalogue.h"
#include "shell/pending.h"

namespace dz {

namespace {
bool g_arretAnnonce = false;
}  // namespace

void AnnoncerArret(int Code) {
    if (g_arretAnnonce) return;
    g_arretAnnonce = true;
    EcrireSortieErreur(QStringLiteral("Stopped: ") +
                       (RaisonArret.isEmpty() ? QStringLiteral("the main loop ended") : RaisonArret) +
                       QStringLiteral(" (exit status %1)").arg(Code));
}

void ResetShellState() {
    g_arretAnnonce = false;
    OublierBalayages();
    ResetCoreState();
    QuitSansQuestion = false;
    AdresseIPCible.clear();
    HeureProchaineRelance = QDateTime();
    ComposantManquant = false;
    AutreInstance = false;
    RaisonArret.clear();
    CodeSortie = 0;
    FrmMainChargee = false;
    DemarrageTermine = false;
    ScanRetenu = false;
    ResetPendingState();
    ResetModuleCatalogueState();
}

}  // namespace dz
