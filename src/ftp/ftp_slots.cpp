#include "ftp/ftp_slots.h"

#include <algorithm>

#include "ftp/ftp_panels.h"

namespace dz {

void PreparerSlotFtp(ListeFichiersFtp& Liste, bool& ListingAnalyse, bool& ListingBrut,
                     TriListe& Tri) {
    ListingAnalyse = true;
    ListingBrut = false;
    Tri = TriListe{};
    Liste.Trie = false;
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

void TrierListe(ListeFichiersFtp& Liste, const TriListe& Tri) {
    const int col = Tri.Colonne;
    const bool descendant = Tri.Ordre == 1;
    std::stable_sort(Liste.Lignes.begin(), Liste.Lignes.end(), [&](const QStringList& a, const QStringList& b) {
        const int c = a.value(col).compare(b.value(col), Qt::CaseInsensitive);
        return descendant ? c > 0 : c < 0;
    });
}

namespace {
QStringList& Appels() {
    static QStringList appels;
    return appels;
}
}  // namespace

qint32 CancelFtpClientUL(int Index) {
    Appels() << QStringLiteral("Cancel %1").arg(Index);
    return FtpClientUL(Index).Cancel();
}

qint32 DisconnectFtpClientUL(int Index) {
    Appels() << QStringLiteral("Disconnect %1").arg(Index);
    return FtpClientUL(Index).Disconnect();
}

const QStringList& AppelsClientsUL() {
    return Appels();
}

void ResetFtpSlotsState() {
    Appels().clear();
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
