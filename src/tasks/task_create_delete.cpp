/*
 * Runs the editor's four buttons for downloads and uploads through one set of functions. A Sens
 * value carries what differs between the two kinds, so the public functions pick SensDL or SensUL
 * and forward. A click goes through Bouton, which stops while the base awaits reopening and
 * otherwise routes by index. Both ways of deleting end in Supprimer, which handles the record, its
 * histories, the launch queues and the edit flag, while its callers look after the table. The
 * edited task is shared state, the current download or upload record, and a blank number in it
 * marks a task not yet saved.
 */
#include "tasks/task_create_delete.h"

#include <QRegularExpression>
#include <QSet>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "database/base_open.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/record_buffers.h"
#include "database/synchro_journal.h"
#include "dialogs/msgbox.h"
#include "tasks/edit_records.h"
#include "tasks/launch_queues.h"
#include "tasks/missing_editor.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"
#include "tasks/task_lists.h"
#include "tasks/task_menus.h"
#include "tasks/task_record.h"
#include "tasks/task_save.h"
#include "tasks/task_select.h"

namespace dz {

namespace {

// Both stay empty until the editor registers them; Dupliquer tests for that, because calling an
// empty std::function throws.
struct Crochets {
    std::function<void()> dupliquerDL, dupliquerUL;
};

// Built on first use. Each Sens holds a reference into this one object, so it has to keep its
// address.
Crochets& Les() {
    static Crochets c;
    return c;
}

bool AttendreBase() {
    if (!AttenteReouvertureBase) return false;
    MsgBox(QStringLiteral("En attente de réouverture de la base suite à une coupure réseau."
                          "\r\n\r\nVeuillez-réessayez plus tard."),
           vbOKOnly | vbInformation, CaptionPrincipale);
    return true;
}

// The number must have its leading zeros: "000042" passes, "42" and six blanks do not.
bool NumeroValide(const QString& no) {
    static const QRegularExpression six(QStringLiteral("^[0-9]{6}$"));
    return six.match(no).hasMatch();
}

// What one kind of task needs. The record's fields are reached through functions returning
// references, so each use reads or writes the current record as it stands at that moment. The hook
// is a reference too, and casse is how this kind compares task numbers.
struct Sens {
    QString type;
    QString module;
    FpSpread& (*table)(int);
    qint16 kind;
    QString& (*numero)();
    QString& (*libelle)();
    qint16& (*modifie)();
    void (*sauver)(qint16, qint16, qint16&);
    void (*grille)();
    void (*selectionner)(qint32, qint32);
    void (*charger)();
    std::function<void()>& dupliquer;
    QString messageDupliquer;
    Qt::CaseSensitivity casse;
};

// Returns true when the record is gone, whether deleted here or already absent, and false when the
// deletion is refused or fails. It asks no question and leaves the table's rows alone: both are
// the caller's work.
bool Supprimer(const Sens& s, qint16 NoBase, qint16 NoStation, const QString& no) {
    const QString tag = s.module + (s.type == kTypeDownload ? QStringLiteral(":SupprimerDL")
                                                            : QStringLiteral(":SupprimerUL"));
    // A blank or malformed number would name every history of the kind.
    if (!NumeroValide(no)) return false;
    FileLancement& file = s.type == kTypeDownload ? FileDL() : FileUL();
    // A running task keeps its record until its run has ended.
    for (const QString& l : file.Lignes(FileLancement::kEnCours)) {
        // Lines are matched by their first characters, so an empty number would match every one;
        // the check above has already ruled that out.
        if (!l.startsWith(no)) continue;
        MsgBox(QStringLiteral("La tâche ") + no +
                   QStringLiteral(" est en cours d'exécution.\r\n\r\nElle pourra être supprimée à la fin "
                                  "de son exécution."),
               vbOKOnly | vbExclamation, CaptionPrincipale);
        return false;
    }
    // A local buffer, so the read does not overwrite the shared record buffers. The read itself is
    // needed: a Btrieve delete acts on the record that the previous call positioned on.
    QByteArray enreg(kLongueurTache, ' ');
    QString cle = s.type + no;
    const qint16 lu =
        BTRieve(NoBase, qint16(btr::op::kGetEqual), cle, 0, kFichierTaches, NoStation, tag, enreg);
    // A missing key counts as gone, so leftover histories and queue entries are still cleared, but
    // no notice is sent to the other stations. Any other error leaves this false and nothing is
    // cleaned up.
    bool parti = lu == btrstatus::kCleNonTrouvee;
    if (lu == btrstatus::kOk) {
        // The key buffer is in-out for Btrieve, so the key is built again before the second call.
        cle = s.type + no;
        parti = BTRieve(NoBase, qint16(btr::op::kDelete), cle, 0, kFichierTaches, NoStation, tag,
                        enreg) == btrstatus::kOk;
        // The other stations hear of it once the record is really gone.
        if (parti && SynchroActive)
            Guarded(tag, 1, [&] {
                CheckToSendSynchroBase(NoBase, 1, 4, QStringLiteral("FTPId"), s.type + no,
                                       QString(), QStringLiteral("Dozeror"), QStringLiteral("ZIVE"),
                                       QStringLiteral("07"));
            });
    }
    if (parti) {
        // Histories go once the record is gone: a failed delete leaves the
        // task whole.
        SupprimerHistoriquesTache(NoBase, s.type, no, tag);
        // A waiting entry would launch the next task given this number
        // outside its calendar.
        for (int liste : {int(FileLancement::kHaute), int(FileLancement::kBasse)})
            for (int i = file.Nombre(liste) - 1; i >= 0; --i)
                if (file.Ligne(liste, i).startsWith(no)) file.Retirer(liste, i);
        // The edits of a deleted task are no longer anyone's to save.
        if (TexteFixe(s.numero(), 6).compare(no, s.casse) == 0) s.modifie() = 0;
    }
    return parti;
}

// Yes saves first, and the save may itself set Cancel; No drops the edit flag; any other answer
// sets Cancel to -1. A Cancel already set on entry also stops the creation.
void Creer(const Sens& s, qint16 NoBase, qint16 NoStation, qint16& Cancel) {
    const QString tag = s.module + QStringLiteral(":CommandButton_Creer");
    if (s.modifie() != 0) {
        Guarded(tag, 1, [&] {
            const qint32 r = MsgBox(QStringLiteral("Voulez-vous enregistrer les modifications ?"),
                                    vbYesNoCancel | vbQuestion, CaptionPrincipale);
            if (r == vbYes)
                s.sauver(NoBase, NoStation, Cancel);
            else if (r == vbNo)
                s.modifie() = 0;
            else
                Cancel = -1;
        });
    }
    if (Cancel != 0) return;
    // The record is reset before the grid is drawn, since the grid is there to show that record.
    Guarded(tag, 3, [&] { InitStructureData(s.kind, false); });
    Guarded(tag, 4, [&] { s.grille(); });
}

void Dupliquer(const Sens& s) {
    const QString tag = s.module + QStringLiteral(":CommandButton_Dupliquer");
    // Starting from No means that a question which could not be shown copies nothing.
    qint32 r = vbNo;
    if (!Guarded(tag, 1,
                 [&] { r = MsgBox(s.messageDupliquer, vbYesNo | vbQuestion, CaptionPrincipale); }))
        return;
    if (r != vbYes) return;
    // Only the number is blanked here, the other fields staying as the copy's content. The blank
    // number is also what makes Bouton treat the next save as a new task.
    s.numero() = TexteFixe(QString(), 6);
    Guarded(tag, 3, [&] {
        if (s.dupliquer)
            s.dupliquer();
        else
            SignalerSansEditeur(QStringLiteral("the property editor's Id row"));
    });
}

void SupprimerPlusieurs(const Sens& s, qint16 NoBase, qint16 NoStation, qint16& Cancel) {
    const QString tag = s.module + QStringLiteral(":CommandButton_Supprimer");
    qint32 r = vbNo;
    Guarded(tag, 1, [&] {
        r = MsgBox(QStringLiteral("Voulez-vous supprimer les lignes sélectionnées ?"),
                   vbYesNo | vbQuestion | vbDefaultButton2, CaptionPrincipale);
    });
    if (r != vbYes) {
        Cancel = -1;
        return;
    }
    FpSpread& t = s.table(0);
    QSet<QString> faits;
    // No table row is removed inside this loop, so the row numbers of the later blocks stay valid;
    // the table is loaded again once at the end.
    for (int b = 0; b < t.SelectionCount(); ++b) {
        int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
        if (!t.GetSelection(b, c1, r1, c2, r2)) continue;
        // Bounds below 1 are brought back to real rows: with 12 rows, a block given as -1 to -1
        // becomes 1 to 12.
        if (r1 < 1) r1 = 1;
        if (r2 < 1) r2 = t.MaxRows();
        for (int l = r1; l <= r2; ++l) {
            const QString no = t.GetText(1, l);
            // Overlapping blocks name a task twice: it goes once.
            if (faits.contains(no)) continue;
            faits.insert(no);
            // The result is ignored on purpose of the loop: a running task that is refused does
            // not keep the other selected tasks from being deleted.
            Guarded(tag, 2, [&] { Supprimer(s, NoBase, NoStation, no); });
        }
    }
    // Cleared before the reload, as the blocks refer to the rows of the old content.
    Guarded(tag, 2, [&] { t.ClearSelection(); });
    s.charger();
}

void SupprimerUne(const Sens& s, qint16 NoBase, qint16 NoStation, qint16& Cancel) {
    const QString tag = s.module + QStringLiteral(":CommandButton_Supprimer");
    // With no numbered task in the editor there is nothing to delete; Cancel is left as it came.
    if (s.numero().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Vous devez sélectionner une fiche"), vbOKOnly | vbInformation,
               CaptionPrincipale);
        return;
    }
    qint32 r = vbNo;
    Guarded(tag, 2, [&] {
        r = MsgBox(QStringLiteral("Voulez-vous supprimer la fiche '") + s.libelle() +
                       QStringLiteral("' ?"),
                   vbYesNo | vbQuestion | vbDefaultButton2, CaptionPrincipale);
    });
    if (r != vbYes) {
        Cancel = -1;
        return;
    }
    FpSpread& t = s.table(0);
    // Stays 1 when no row is removed, and the first row is then the one selected below.
    qint32 ligne = 1;
    const QString no = TexteFixe(s.numero(), 6);
    if (Supprimer(s, NoBase, NoStation, no)) {
        const int n = t.MaxRows();
        for (int l = 1; l <= n; ++l) {
            if (t.GetText(1, l).compare(no, s.casse) != 0) continue;
            ligne = l;
            // The loop must end here, because the row count taken before it no longer holds.
            t.DeleteRows(l, 1);
            break;
        }
    } else {
        // The task is still stored: its row stays.
        TraceLog(QStringLiteral("Err: %1: task %2 not deleted").arg(tag, s.type + no));
    }
    // Blanked only after Supprimer, which compares this number with the deleted one to decide
    // whether to drop the edit flag.
    s.numero() = TexteFixe(QString(), 6);
    // The next task has moved up into the freed row: deleting row 2 of 5 selects row 2 again,
    // while deleting row 5 leaves 4 rows and selects row 4. An emptied table resets the record
    // instead.
    if (t.MaxRows() >= ligne)
        s.selectionner(ligne, -1);
    else if (t.MaxRows() > 0)
        s.selectionner(t.MaxRows(), -1);
    else
        InitStructureData(s.kind, false);
    Guarded(tag, 5, [&] { s.grille(); });
}

QString& NoDL() {
    return CurrentDownloadRecord.Id;
}
QString& NoUL() {
    return CurrentUploadRecord.Id;
}
QString& LibDL() {
    return CurrentDownloadRecord.Libelle;
}
QString& LibUL() {
    return CurrentUploadRecord.Libelle;
}
qint16& ModDL() {
    return CurrentDownloadRecord.Modifie;
}
qint16& ModUL() {
    return CurrentUploadRecord.Modifie;
}

// The values are given by position and must follow the order of the fields in Sens.
Sens SensDL() {
    return {kTypeDownload,
            QStringLiteral("Lib_DL"),
            fpSpreadDL,
            0,
            NoDL,
            LibDL,
            ModDL,
            CommandButton_SauvegarderDL,
            InitGeneralPropertyGridDL,
            SelectLigneDL,
            ChargerDL,
            Les().dupliquerDL,
            QStringLiteral("Voulez-vous dupliquer le download sélectionné ?"),
            Qt::CaseInsensitive};
}

Sens SensUL() {
    return {kTypeUpload,
            QStringLiteral("LIB_UL"),
            fpSpreadUL,
            1,
            NoUL,
            LibUL,
            ModUL,
            CommandButton_SauvegarderUL,
            InitGeneralPropertyGridUL,
            SelectLigneUL,
            ChargerUL,
            Les().dupliquerUL,
            QStringLiteral("Voulez-vous dupliquer l'upload sélectionné ?"),
            Qt::CaseSensitive};
}

// A new task once saved (a copy, a task made with "Créer") is the selected
// row of its table, as the editor's task: the row it was copied from no
// longer stands highlighted beside an editor that holds the copy, and its
// history pane shows the copy's.
void MontrerNouvelleLigne(const Sens& s, const QString& tag) {
    // The number is read after the save; if it is still blank, no task was stored and the
    // selection stays.
    const QString no = TexteFixe(s.numero(), 6);
    if (no.trimmed().isEmpty()) return;
    FpSpread& t = s.table(0);
    int ligne = 0;
    // Searches from the last row upwards and stops at the first match, as the condition also tests
    // ligne.
    for (int l = t.MaxRows(); l >= 1 && ligne == 0; --l)
        if (t.GetText(1, l).compare(no, s.casse) == 0) ligne = l;
    if (ligne == 0) return;
    Guarded(tag, 4, [&] { t.SetActiveRow(ligne); });
    Guarded(tag, 4, [&] { s.selectionner(ligne, -1); });
}

void Bouton(const Sens& s, qint32 Index, const QString& tag) {
    if (AttendreBase()) return;
    qint16 cancel = 0;
    Guarded(tag, 3, [&] {
        switch (Index) {
            case 0:
                Creer(s, NoBaseCourante, 1, cancel);
                break;
            case 1:
                // The same button deletes the selected rows or the edited task, depending on the
                // selection mode.
                if (SelectionMultiple)
                    SupprimerPlusieurs(s, NoBaseCourante, 1, cancel);
                else
                    SupprimerUne(s, NoBaseCourante, 1, cancel);
                break;
            case 2: {
                // Must be noted before the save, which gives the task its number; afterwards a new
                // task looks like an old one.
                const bool nouvelle = !SelectionMultiple && s.numero().trimmed().isEmpty();
                s.sauver(NoBaseCourante, 1, cancel);
                if (nouvelle && cancel == 0) MontrerNouvelleLigne(s, tag);
                break;
            }
            case 3:
                Dupliquer(s);
                break;
            default:
                break;
        }
    });
}

}  // namespace

void CommandButtonDLCSSD_Click(qint32 Index) {
    Bouton(SensDL(), Index, QStringLiteral("Frm_Main:CommandButtonDLCSSD_Click"));
}

void CommandButtonULCSSD_Click(qint32 Index) {
    Bouton(SensUL(), Index, QStringLiteral("Frm_Main:CommandButtonULCSSD_Click"));
}

void CommandButton_CreerDL(qint16 NoBase, qint16 NoStation, qint16& Cancel) {
    Creer(SensDL(), NoBase, NoStation, Cancel);
}

void CommandButton_CreerUL(qint16 NoBase, qint16 NoStation, qint16& Cancel) {
    Creer(SensUL(), NoBase, NoStation, Cancel);
}

// The parameters only keep the signature common to the buttons: duplicating does not touch the
// database.
void CommandButton_DupliquerDL(qint16, qint16, qint16&) {
    Dupliquer(SensDL());
}

void CommandButton_DupliquerUL(qint16, qint16, qint16&) {
    Dupliquer(SensUL());
}

void CommandButton_SupprimerDL(qint16 NoBase, qint16 NoStation, qint16& Cancel) {
    if (SelectionMultiple)
        SupprimerPlusieurs(SensDL(), NoBase, NoStation, Cancel);
    else
        SupprimerUne(SensDL(), NoBase, NoStation, Cancel);
}

void CommandButton_SupprimerUL(qint16 NoBase, qint16 NoStation, qint16& Cancel) {
    if (SelectionMultiple)
        SupprimerPlusieurs(SensUL(), NoBase, NoStation, Cancel);
    else
        SupprimerUne(SensUL(), NoBase, NoStation, Cancel);
}

// Deletes without a confirmation question, though a running task still brings up its message.
bool SupprimerDL(qint16 NoBase, qint16 NoStation, const QString& No) {
    return Supprimer(SensDL(), NoBase, NoStation, No);
}

bool SupprimerUL(qint16 NoBase, qint16 NoStation, const QString& No) {
    return Supprimer(SensUL(), NoBase, NoStation, No);
}

void SetDupliquerEditeurHooks(std::function<void()> DL, std::function<void()> UL) {
    Les().dupliquerDL = std::move(DL);
    Les().dupliquerUL = std::move(UL);
}

// Assigns into the existing object rather than replacing it, so references to the hooks stay
// valid.
void ResetTaskCreateDeleteState() {
    Les() = Crochets{};
}

}  // namespace dz
