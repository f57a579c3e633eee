// The editor's buttons "Créer", "Supprimer", "Sauvegarder" and "Dupliquer",
// and the deletion of tasks with their histories.
#pragma once

#include <QString>
#include <functional>

namespace dz {

// The buttons' click (Index 0 to 3); nothing while the base awaits reopening.
void CommandButtonDLCSSD_Click(qint32 Index);
void CommandButtonULCSSD_Click(qint32 Index);

// A new, unnumbered task in the editor, after offering to save the edits.
void CommandButton_CreerDL(qint16 NoBase, qint16 NoStation, qint16& Cancel);
void CommandButton_CreerUL(qint16 NoBase, qint16 NoStation, qint16& Cancel);
// The edited task becomes an unsaved copy: its number goes.
void CommandButton_DupliquerDL(qint16 NoBase, qint16 NoStation, qint16& Cancel);
void CommandButton_DupliquerUL(qint16 NoBase, qint16 NoStation, qint16& Cancel);

// Deletes the edited task (or, with several rows selected, the selected
// tasks); Cancel becomes -1 on a No.
void CommandButton_SupprimerDL(qint16 NoBase, qint16 NoStation, qint16& Cancel);
void CommandButton_SupprimerUL(qint16 NoBase, qint16 NoStation, qint16& Cancel);

// One task out of the database: its histories, then its record, then the
// synchronisation notice. True when the record is gone (or was already).
bool SupprimerDL(qint16 NoBase, qint16 NoStation, const QString& No);
bool SupprimerUL(qint16 NoBase, qint16 NoStation, const QString& No);

// The editor's part of a duplicate (its "Id" row emptied, the values its
// rows do not accept left out of the copy); registered by the editor.
void SetDupliquerEditeurHooks(std::function<void()> DL, std::function<void()> UL);

void ResetTaskCreateDeleteState();

}  // namespace dz
