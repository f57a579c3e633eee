#include "shell/state.h"

#include <atomic>

#include "shell/module_catalogue.h"
#include "shell/pending.h"

namespace dz {

namespace {
std::atomic<bool> g_arretAnnonce{false};
}  // namespace

bool PrendreAnnonceArret() {
    return !g_arretAnnonce.exchange(true);
}

void AnnoncerArret(int Code) {
    if (!PrendreAnnonceArret()) return;
    EcrireSortieErreur(QStringLiteral("Stopped: ") +
                       (RaisonArret.isEmpty() ? QStringLiteral("the main loop ended") : RaisonArret) +
                       QStringLiteral(" (exit status %1)").arg(Code));
}

void ResetShellState() {
    g_arretAnnonce.store(false);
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
    FinDemarrage = QDateTime();
    ScanRetenu = false;
    ResetPendingState();
    ResetModuleCatalogueState();
}

}  // namespace dz
