/*
 * Puts the program-wide state back to its starting values, and with it the system's stop request
 * and the notification icon's own state.
 */
#include "core/state.h"

#include "core/system_stop.h"

namespace dz {

void ResetCoreState() {
    FermetureEnCours = false;
    ArretSystemeRecu = false;
    HeureDemarrage = QDateTime();
    TickDemarrage = -1;
    QuitterConfirme = false;
    systray::ResetSysTrayState();
    EnVeille = false;
    SplashActif = false;
    DossierApplication = QStringLiteral("A:\\");
    ModeDeveloppement = false;
    LigneDeCommande.clear();
    // Slot 0 is a real base, so "no base given" needs -1.
    PbIDefaultNoBase = -1;
    FormatDate = QStringLiteral("dd/MM/yyyy");
    FormatHeure = QStringLiteral("HH:MM:SS");
    NoBaseCourante = 0;
    ArretTransfertsDemande = false;
    PbBInModeBatchImmediat = false;
    CaptionPrincipale = kCaptionProduit;
    DownloadEnCours = false;
    FileDLEnCours = false;
    ChargementTachesEnCours = false;
    UploadEnCours = false;
}

}  // namespace dz
