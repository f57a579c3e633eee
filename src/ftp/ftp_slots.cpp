#include "ftp/ftp_slots.h"

namespace dz {

void PreparerSlotFtp(ListeFichiersFtp& Liste, bool& ListingAnalyse, bool& ListingBrut,
                     TriListe& Tri) {
    ListingAnalyse = true;
    ListingBrut = false;
    Tri = TriListe{};
    using L = ListeFichiersFtp;
    // The columns a directory listing fills, in its order.
    Liste.Rapport = true;
    Liste.Colonnes = {
        {QStringLiteral("Nom"), 3400, L::kGauche},
        {QStringLiteral("Taille"), 1000, L::kDroite},
        {QStringLiteral("Permissions"), 1200, L::kCentre},
        {QStringLiteral("Date"), 2000, L::kCentre},
        {QStringLiteral("Propriétaire"), 1000, L::kGauche},
        {QStringLiteral("Groupe"), 1000, L::kGauche},
        {QStringLiteral("Status"), 1000, L::kCentre},
    };
}

void ResetFtpSlotsState() {
    ListingAnalyseDL.fill(false);
    ListingBrutDL.fill(false);
    TriListeFtpDL.fill(TriListe{});
    ListingAnalyseUL.fill(false);
    ListingBrutUL.fill(false);
    TriListeFtpUL.fill(TriListe{});
    ListeDLFTPFiles.fill(ListeFichiersFtp{});
    ListeULFTPFiles.fill(ListeFichiersFtp{});
}

}  // namespace dz
