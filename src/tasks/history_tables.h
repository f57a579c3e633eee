// The history tables under the task tables: the transfers of the task last
// made current, one row per file, rebuilt whole at each listing; and what a
// right-click on a row keeps for the delete commands of the context menu.
#pragma once

#include <QString>
#include <functional>

namespace dz {

// The task number last passed to each listing. The engines compare their own
// task with it at the end of a run to know whether the table shows it.
inline QString NoDLAffiche;
inline QString NoULAffiche;

// The cell last right-clicked in a history table. The delete commands read
// No and Fichier; the rest only records where the click was.
struct HistorySelection {
    qint16 Feuille = 0;
    qint32 Colonne = 0;
    qint32 Ligne = 0;
    QString No = QString(6, QLatin1Char(' '));  // always 6 characters
    QString Fichier;
};
inline HistorySelection HistorySelectionDL;
inline HistorySelection HistorySelectionUL;

// Empties the table and lists the task's history records in key order (file
// name order). A failing read is tried again; after kEssaisLectureHistorique
// failures the listing says so in the log and ends with what it has shown.
// A long history is read in slices from the event loop (none holds it more
// than a few tens of milliseconds) and the table gets all its rows at once
// when the walk has ended; until then it shows none. A new listing of the
// same side replaces one still under way, whose rows never reach the table;
// a close or a system stop ends it, as does the history file being closed.
void AfficherDetailDL(const QString& No);
void AfficherDetailUL(const QString& No);
// Whether a listing of that side ("DL", "UL") is still walking: the table
// gets its rows when it ends.
bool RemplissageHistoriqueEnCours(const QString& TypeTache);
// The start holds the listings it asks for until its main window is shown,
// then lets them walk from the event loop.
void RetenirListesHistoriques();
void LibererListesHistoriques();
// Tests: a slice also ends after that many records (0: only its time).
void SetHistoryFillSliceForTests(int Lignes);

// Right-click on a history table: the row's number and file name are kept
// and the table's context menu ("03" download, "07" upload) pops up. A click
// on the header row or below the last row leaves the selection and opens
// nothing, so a delete can never act on a row that is not there.
void fpSpreadDLDetail_RightClick(int Col, int Row);
void fpSpreadULDetail_RightClick(int Col, int Row);

// The menu holder lives in the shell: it registers how a group pops up.
void SetHistoryMenuHook(std::function<void(const QString& Groupe)> Hook);
// Pops the context menu of that group through the hook (nothing without one).
void PopupMenuTableur(const QString& Groupe);

void ResetHistoryTablesState();

}  // namespace dz
