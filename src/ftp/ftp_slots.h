// What the task lists set up of the five download and five upload FTP
// slots: how each slot's directory listing is read and sorted, and the
// remote-file list of its pane, kept as a model the window shows.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace dz {

inline constexpr int kNbSlotsFtp = 5;

// The sort of a slot's remote-file list: column (0 the first) and order
// (0 ascending).
struct TriListe {
    qint32 Colonne = 0;
    qint32 Ordre = 0;
};

// A list of the remote files of a slot's pane, shown as a report.
struct ListeFichiersFtp {
    enum Alignement { kGauche = 0, kDroite = 1, kCentre = 2 };
    struct Colonne {
        QString Entete;
        qint32 LargeurTwips = 0;
        Alignement Align = kGauche;
    };
    bool Rapport = false;
    // Once the operator sorts the list, later listings come in sorted too.
    bool Trie = false;
    std::vector<Colonne> Colonnes;
    std::vector<QStringList> Lignes;
};

inline std::array<bool, kNbSlotsFtp> ListingAnalyseDL{};
inline std::array<bool, kNbSlotsFtp> ListingBrutDL{};
inline std::array<TriListe, kNbSlotsFtp> TriListeFtpDL{};
inline std::array<bool, kNbSlotsFtp> ListingAnalyseUL{};
inline std::array<bool, kNbSlotsFtp> ListingBrutUL{};
inline std::array<TriListe, kNbSlotsFtp> TriListeFtpUL{};
inline std::array<ListeFichiersFtp, kNbSlotsFtp> ListeDLFTPFiles{};
inline std::array<ListeFichiersFtp, kNbSlotsFtp> ListeULFTPFiles{};

// Sets a slot's listing state and its list's seven columns ("Nom", "Taille",
// "Permissions", "Date", "Propriétaire", "Groupe", "Status").
void PreparerSlotFtp(ListeFichiersFtp& Liste, bool& ListingAnalyse, bool& ListingBrut,
                     TriListe& Tri);

// Sorts the rows by the displayed texts of the sort column (0 the name),
// case aside; equal texts keep their order.
void TrierListe(ListeFichiersFtp& Liste, const TriListe& Tri);

// A row's text in a column, without a copy; an empty text past the row's
// end (long lists are sorted, selected and shown through this).
const QString& CelluleLigne(const QStringList& Ligne, qsizetype Colonne);

// From this many rows on, a list that is dropped hands its memory back to
// the system: a listing of 100,000 entries holds tens of megabytes, which
// the allocator would otherwise keep for the program's weeks of running.
inline constexpr size_t kLignesGrandeListe = 5000;

// Empties the rows, their vector's block too, and gives the memory back
// when the list was long.
void ViderLignes(ListeFichiersFtp& Liste);

// The allocator's free pages back to the system, as soon as the event loop
// runs again (at once without an application).
void RendreMemoireLibre();

// Cancel and disconnect of an upload slot's FTP client: 0 when done, an
// error code above 0 otherwise; each call is also recorded.
qint32 CancelFtpClientUL(int Index);
qint32 DisconnectFtpClientUL(int Index);
// "Cancel <i>" and "Disconnect <i>", in the order of the calls.
const QStringList& AppelsClientsUL();

void ResetFtpSlotsState();

}  // namespace dz
