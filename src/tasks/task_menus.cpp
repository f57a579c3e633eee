/*
 * Serves the task menus from the two loaded task tables: it reloads a list, finds the next run due
 * on this computer, switches multiple selection and opens the right-click menus. The next-run
 * search reads table cells, not the task file, so it sees what the last display and timing wrote
 * there. Downloads and uploads share one search and one announcement, and differ in the columns
 * and the station test passed in. The selection flag and the button hook are the state kept
 * between calls.
 */
#include "tasks/task_menus.h"

#include "core/dates.h"
#include "core/errors.h"
#include "core/state.h"
#include "database/btrieve_errors.h"
#include "dialogs/msgbox.h"
#include "platform/grid/grid.h"
#include "system/clock.h"
#include "tasks/history_tables.h"
#include "tasks/station_rule.h"
#include "tasks/tableur.h"
#include "tasks/task_lists.h"
#include "tasks/task_select.h"

namespace dz {

namespace {

// Runs due less than this far ahead are as good as started.
constexpr qint64 kAvanceMinimaleSecondes = 5;

// A function-local static is built at first use, so registering the hook does not depend on
// start-up order. It is empty until a hook is registered, hence the test before it is called.
std::function<void(bool)>& CrochetBoutons() {
    static std::function<void(bool)> crochet;
    return crochet;
}

// Keeps the earliest run among rows that are active (column 4), accepted by the station test on
// column 8 and marked "1" in colCalcule. That mark is tested before the date is parsed, because a
// freshly displayed row holds "0" and an empty date until its timing is computed. Quand is written
// on success alone.
bool Prochaine(FpSpread& t, int colCalcule, int colQuand, bool (*station)(const QString&),
               const QString& tag, QString& No, QString& Libelle, QDateTime& Quand) {
    // Starts later than a realistic run, so the first row that qualifies is taken.
    QDateTime plusTot(QDate(9999, 1, 1), QTime(0, 0));
    bool trouve = false;
    const QDateTime seuil = Maintenant().addSecs(kAvanceMinimaleSecondes);
    for (int r = 1; r <= t.MaxRows(); ++r) {
        if (t.GetText(4, r) != QLatin1String("1")) continue;
        if (!station(t.GetText(8, r))) continue;
        if (t.GetText(colCalcule, r) != QLatin1String("1")) continue;
        // The guard stands inside the loop: a date that cannot be read fails for its own row and
        // the scan goes on.
        Guarded(tag, 2, [&] {
            const QDateTime quand = QDateTime::fromString(t.GetText(colQuand, r).trimmed(),
                                                          QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!quand.isValid()) Fail(ErrTypeMismatch, QStringLiteral("Type mismatch"));
            // With a threshold of 10:00:05, a run at 10:00:04 is passed over and one at 10:00:05
            // is kept. On equal times the upper row wins, because of the >=.
            if (quand < seuil || quand >= plusTot) return;
            No = t.GetText(1, r);
            Libelle = t.GetText(3, r);
            plusTot = quand;
            trouve = true;
        });
    }
    if (trouve) Quand = plusTot;
    return trouve;
}

// Without a run found, the command ends silently.
void Annoncer(const QString& debut, bool trouve, const QString& no, const QString& libelle,
              const QDateTime& quand) {
    if (!trouve) return;
    MsgBox(debut + Date2StringEx(quand, FormatDate + QLatin1Char(' ') + FormatHeure) +
               QStringLiteral("\r\n\r\n") + no + QStringLiteral(": ") + libelle,
           vbOKOnly | vbInformation, CaptionPrincipale);
}

}  // namespace

// While the database waits to be reopened, the load is refused with a message. An Index other than
// 0 or 1 loads nothing.
void Mnu01Load_Click(qint32 Index) {
    const QString tag = QStringLiteral("Frm_Main:Mnu01Load_Click");
    if (AttenteReouvertureBase) {
        Guarded(tag, 1, [] {
            MsgBox(QStringLiteral("En attente de réouverture de la base suite à une coupure "
                                  "réseau.\r\n\r\nVeuillez-réessayez plus tard."),
                   vbOKOnly | vbInformation, CaptionPrincipale);
        });
        return;
    }
    Guarded(tag, 2, [&] {
        if (Index == 0) ChargerDL();
        if (Index == 1) ChargerUL();
    });
}

// The computed mark and the run's date stand in columns 20 and 21 here, one column further right
// for uploads.
bool ProchaineTacheDL(QString& No, QString& Libelle, QDateTime& Quand) {
    return Prochaine(fpSpreadDL(), 20, 21, TraiterSurCePosteDL,
                     QStringLiteral("Frm_Main:Mnu02NextDL_Click"), No, Libelle, Quand);
}

bool ProchaineTacheUL(QString& No, QString& Libelle, QDateTime& Quand) {
    return Prochaine(fpSpreadUL(), 21, 22, TraiterSurCePosteUL,
                     QStringLiteral("Frm_Main:Mnu02NextUL_Click"), No, Libelle, Quand);
}

void Mnu02NextDL_Click() {
    QString no, libelle;
    QDateTime quand;
    const bool trouve = ProchaineTacheDL(no, libelle, quand);
    Annoncer(QStringLiteral("Prochain download: "), trouve, no, libelle, quand);
}

void Mnu02NextUL_Click() {
    QString no, libelle;
    QDateTime quand;
    const bool trouve = ProchaineTacheUL(no, libelle, quand);
    Annoncer(QStringLiteral("Prochain upload: "), trouve, no, libelle, quand);
}

void Mnu02SelectionMultiple_Click() {
    const QString tag = QStringLiteral("Frm_Main:Mnu02SelectionMultiple_Click");
    // The grids rebuilt for the other mode no longer know what was changed
    // nor for which tasks: pending edits are saved or dropped first, as any
    // change of selection does, or the mode stays.
    if (!QuitterLesModifications(tag)) return;
    // Flipped before the steps below, which all work from the new value.
    SelectionMultiple = !SelectionMultiple;
    for (FpSpread* t : {&fpSpreadDL(), &fpSpreadUL()})
        Guarded(tag, 2, [&] {
            t->SetSelectionMode(SelectionMultiple ? SpreadConstants::SelModeMultiRow
                                                  : SpreadConstants::SelModeSingleRow);
            t->SetMultiSelect(SelectionMultiple);
        });
    // The hook receives the opposite of the mode: true goes with single selection.
    Guarded(tag, 3, [] {
        if (CrochetBoutons()) CrochetBoutons()(!SelectionMultiple);
    });
    Guarded(tag, 4, [] { InitGeneralPropertyGridDL(); });
    Guarded(tag, 4, [] { InitGeneralPropertyGridUL(); });
}

// Replaces an earlier hook and does not call the new one, which first hears of the mode at the
// next change.
void SetBoutonsCreationHook(std::function<void(bool)> Hook) {
    CrochetBoutons() = std::move(Hook);
}

void fpSpreadDL_RightClick(int, int) {
    Guarded(QStringLiteral("Frm_Main:fpSpreadDL_RightClick"), 1,
            [] { PopupMenuTableur(QStringLiteral("05")); });
}

void fpSpreadUL_RightClick(int, int) {
    Guarded(QStringLiteral("Frm_Main:fpSpreadUL_RightClick"), 1,
            [] { PopupMenuTableur(QStringLiteral("06")); });
}

void ResetTaskMenusState() {
    SelectionMultiple = false;
    CrochetBoutons() = nullptr;
}

}  // namespace dz
