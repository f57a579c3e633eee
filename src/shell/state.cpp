#include "shell/state.h"

#include <atomic>

#include "core/log_writer.h"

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
    // What the log's thread still holds reaches the day's file first, if its
    // folder answers within the bound: the process ends right after.
    AttendreLogEcrit(kAttenteLogFinMs);
    if (!PrendreAnnonceArret()) return;
    // What could not reach it goes where the system's journal keeps it.
    DireLignesNonEcrites();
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
