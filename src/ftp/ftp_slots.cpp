#include "ftp/ftp_slots.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QTimer>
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
    // The texts compared where they lie: a long list is sorted without a
    // copy of a text per comparison.
    std::stable_sort(Liste.Lignes.begin(), Liste.Lignes.end(),
                     [&](const QStringList& a, const QStringList& b) {
                         const int c = CelluleLigne(a, col).compare(CelluleLigne(b, col),
                                                                    Qt::CaseInsensitive);
                         return descendant ? c > 0 : c < 0;
                     });
}

const QString& CelluleLigne(const QStringList& Ligne, qsizetype Colonne) {
    static const QString vide;
    return Colonne >= 0 && Colonne < Ligne.size() ? Ligne.at(Colonne) : vide;
}

void ViderLignes(ListeFichiersFtp& Liste) {
    const size_t lignes = Liste.Lignes.size();
    std::vector<QStringList>().swap(Liste.Lignes);
    if (lignes >= kLignesGrandeListe) RendreMemoireLibre();
}

void RendreMemoireLibre() {
    // The allocator raises its thresholds to the largest block freed so far
    // (a listing's text, tens of megabytes): the next lists then come from
    // the heap and stay there, up to twice that much, whatever the trim.
    // Fixed thresholds send large blocks back to the system when freed.
    static const bool seuilsFixes = mallopt(M_TRIM_THRESHOLD, 128 * 1024) == 1;
    Q_UNUSED(seuilsFixes);
    // Once the work at hand is done, and once for the several lists a run
    // drops one after the other (the slot's, the pane's copy, the
    // selection's): a trim walks the whole heap.
    static bool demande = false;
    if (demande) return;
    if (!QCoreApplication::instance()) {
        malloc_trim(0);
        return;
    }
    demande = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        demande = false;
        malloc_trim(0);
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
