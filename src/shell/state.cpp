#include "shell/state.h"

#include "shell/module_catalogue.h"
#include "shell/pending.h"

namespace dz {

void ResetShellState() {
    FermetureEnCours = false;
    QuitterConfirme = false;
    QuitSansQuestion = false;
    TrayActif = false;
    SplashActif = false;
    DossierApplication = QStringLiteral("A:\\");
    ModeDeveloppement = false;
    FormatDate = QStringLiteral("dd/MM/yyyy");
    FormatHeure = QStringLiteral("HH:MM:SS");
    LigneDeCommande.clear();
    PbIDefaultNoBase = -1;
    AdresseIPCible.clear();
    HeureDemarrage = QDateTime();
    HeureProchaineRelance = QDateTime();
    ComposantManquant = false;
    AutreInstance = false;
    FrmMainChargee = false;
    DemarrageTermine = false;
    NoBaseCourante = 0;
    ArretTransfertsDemande = false;
    ResetPendingState();
    ResetModuleCatalogueState();
}

}  // namespace dz
