/*
 * Answers row changes and clicks in the two task tables. A row change only selects the new row; a
 * click selects it, then toggles the box if it fell in one of two columns. The "Actif" box is also
 * written to the task file: the cell is flipped, the task reloaded into the editor, and its record
 * read, changed and updated. If the read or the update fails, cell and editor flag go back to
 * their former value.
 */
#include "tasks/task_grid_events.h"

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "database/btrieve_call.h"
#include "database/record_buffers.h"
#include "tasks/edit_records.h"
#include "tasks/record_image.h"
#include "tasks/tableur.h"
#include "tasks/task_record.h"
#include "tasks/task_rows.h"
#include "tasks/task_select.h"

namespace dz {

namespace {

constexpr int kColonneBatch = 2;
constexpr int kColonneActif = 4;

// What differs between the two tables. The record's fields are reached through functions, so a
// Cote built once still sees the current record.
struct Cote {
    QString type;
    QString tagClic;
    FpSpread& (*table)(int);
    void (*selectionner)(qint32, qint32);
    QString& (*numero)();
    qint16& (*actif)();
    qint16& (*modifie)();
    Qt::CaseSensitivity casse;
};

// Anything but "1" counts as unticked, so an empty cell becomes "1".
QString Bascule(const QString& texte) {
    return texte == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1");
}

void Clic(const Cote& c, int Col, int Row) {
    // The header row is no task: a click there changes nothing.
    if (Row < 1) return;
    FpSpread& t = c.table(0);
    Guarded(c.tagClic, 1, [&] { c.selectionner(Row, Col); });
    // Edits still pending: the question was answered "Annuler" (or their
    // save refused). The click is given up, its box untouched.
    if (c.modifie() != 0) return;
    if (Col == kColonneBatch) {
        // This box lives in the cell alone: nothing is written to the task file here.
        Guarded(c.tagClic, 2, [&] { t.SetText(Col, Row, Bascule(t.GetText(Col, Row))); });
        return;
    }
    if (Col != kColonneActif) return;

    const QString avant = t.GetText(Col, Row);
    const QString numeroEditeur = c.numero();
    Guarded(c.tagClic, 3, [&] { t.SetText(Col, Row, Bascule(avant)); });
    // Read back from the cell, so the record receives what the table really shows.
    const bool actif = t.GetText(Col, Row) == QLatin1String("1");
    const QString no = t.GetText(1, Row);
    // Blanking the number before selecting again serves as a test: if it is still blank
    // afterwards, the row's task was not loaded.
    c.numero() = TexteFixe(QString(), 6);
    Guarded(c.tagClic, 4, [&] { c.selectionner(Row, Col); });
    if (c.numero().trimmed().isEmpty()) {
        // The operator kept the edits of another task: the click is given up
        // rather than leaving them under no number.
        c.numero() = numeroEditeur;
        t.SetText(Col, Row, avant);
        return;
    }
    // The click's own image: a nested run may use the shared buffer.
    QByteArray enreg(kLongueurTache, ' ');
    QString cle = c.type + no;
    const qint16 lu = BTRieve(NoBaseCourante, qint16(btr::op::kGetEqual), cle, 0, kFichierTaches, 1,
                              c.tagClic, enreg);
    // The table and the editor say what the task file says: the scheduler
    // reads the cell.
    auto reprendre = [&](const QString& pourquoi) {
        TraceLog(QStringLiteral("Err: %1: task %2 ").arg(c.tagClic, c.type + no) + pourquoi);
        t.SetText(Col, Row, avant);
        // The record holds the flag as -1 or 0 where the cell holds "1" or something else.
        c.actif() = avant == QLatin1String("1") ? qint16(-1) : qint16(0);
    };
    if (lu != btrstatus::kOk) {
        reprendre(QStringLiteral("not found in the task file (status %1)").arg(lu));
        return;
    }
    TaskRecord tache = TaskRecord::FromImage(enreg);
    tache.Actif = actif ? qint16(-1) : qint16(0);
    // Only this field of the image changes; the other bytes go back as they were just read.
    image::SetEntier(enreg, 48, tache.Actif);
    cle = c.type + no;
    const qint16 ecrit =
        BTRieve(NoBaseCourante, qint16(btr::op::kUpdate), cle, 0, kFichierTaches, 1, c.tagClic, enreg);
    if (ecrit != btrstatus::kOk) {
        reprendre(QStringLiteral("not updated (status %1): \"Actif\" left as it was").arg(ecrit));
        return;
    }
    // The shared buffer takes the new image only once the update has succeeded.
    EnrVUVE038 = enreg;
    // Coloured from the changed record, so the row follows the new state.
    Colorer(t, Row, tache, c.casse, c.tagClic);
}

QString& NumeroDL() {
    return CurrentDownloadRecord.Id;
}
QString& NumeroUL() {
    return CurrentUploadRecord.Id;
}
qint16& ActifDL() {
    return CurrentDownloadRecord.Actif;
}
qint16& ActifUL() {
    return CurrentUploadRecord.Actif;
}
qint16& ModifieDL() {
    return CurrentDownloadRecord.Modifie;
}
qint16& ModifieUL() {
    return CurrentUploadRecord.Modifie;
}

}  // namespace

// The row being left does not matter; -1 stands in for the column, as no cell was clicked.
void fpSpreadDL_LeaveRow(int, int NewRow) {
    Guarded(QStringLiteral("Frm_Main:fpSpreadDL_LeaveRow"), 1, [&] { SelectLigneDL(NewRow, -1); });
}

void fpSpreadUL_LeaveRow(int, int NewRow) {
    Guarded(QStringLiteral("Frm_Main:fpSpreadUL_LeaveRow"), 1, [&] { SelectLigneUL(NewRow, -1); });
}

void fpSpreadDL_Click(int Col, int Row) {
    static const Cote c{kTypeDownload,      QStringLiteral("Frm_Main:fpSpreadDL_Click"),
                        fpSpreadDL,         SelectLigneDL,
                        NumeroDL,           ActifDL,
                        ModifieDL,          Qt::CaseInsensitive};
    Clic(c, Col, Row);
}

void fpSpreadUL_Click(int Col, int Row) {
    static const Cote c{kTypeUpload,      QStringLiteral("Frm_Main:fpSpreadUL_Click"),
                        fpSpreadUL,       SelectLigneUL,
                        NumeroUL,         ActifUL,
                        ModifieUL,        Qt::CaseSensitive};
    Clic(c, Col, Row);
}

}  // namespace dz
