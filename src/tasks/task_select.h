// Selecting a task: its table row becomes the task of the property editor.
// The row is copied: the editor gets what the row shows; the fields the row
// leaves blank for the task's kind (a local sound's server, the calendar
// parts its frequency does not use) come from the stored task.
#pragma once

#include <QString>
#include <functional>

#include "tasks/edit_records.h"

namespace dz {

// Makes row Ligne of the download (upload) table the edited task; asks first
// whether to save changes the editor holds. Colonne is taken and not used.
void SelectLigneDL(qint32 Ligne, qint32 Colonne);
void SelectLigneUL(qint32 Ligne, qint32 Colonne);

// Before something leaves both editors' edits (the several-rows switch):
// asks for each direction that holds some, the downloads first, naming the
// list; "Oui" saves them into the tasks they were made for (one task, or the
// tasks the grid was built for), "Non" drops them and builds that editor's
// grid again from the task as read (a task never saved is given up for the
// table's current task). False when they stay: "Annuler", or a save that
// did not complete; the uploads are then not asked.
bool QuitterLesModifications(const QString& Tag);
inline const QString kQuestionQuitterDL =
    QStringLiteral("Voulez-vous enregistrer les modifications de la liste des downloads ?");
inline const QString kQuestionQuitterUL =
    QStringLiteral("Voulez-vous enregistrer les modifications de la liste des uploads ?");

// Stand-ins for the save the selection asks for (tests), and the property
// editor's rebuild, registered by the editor; until then a rebuild does
// nothing but say so once.
using SauvegardeHook = std::function<void(qint16 NoBase, qint16 NoStation, bool& Cancel)>;
void SetSauvegardeHooks(SauvegardeHook DL, SauvegardeHook UL);
void SetInitGeneralPropertyGridHooks(std::function<void()> DL, std::function<void()> UL);
// Rebuild the property grid of a direction from its editor record.
void InitGeneralPropertyGridDL();
void InitGeneralPropertyGridUL();

// The edited record as the selection read it, or as it was last saved: a
// save writes only the fields that differ from it. Null when it is not the
// same task's (a new task, a duplicate).
const DownloadEditRecord* OrigineDe(const DownloadEditRecord& Edite);
const UploadEditRecord* OrigineDe(const UploadEditRecord& Edite);
void NoterOrigine(const DownloadEditRecord& Enregistre);
void NoterOrigine(const UploadEditRecord& Enregistre);

void ResetTaskSelectState();

}  // namespace dz
