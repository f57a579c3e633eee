// "Sauvegarder": the edited task stored in the task file, its row refreshed
// and the editor rebuilt; with several rows selected, the changed computer
// and connection settings copied into every selected task.
#pragma once

#include <QString>
#include <functional>

namespace dz {

// Cancel becomes -1 when nothing was stored (blank label, a save of the
// same direction already running, no number left, a refused multi-row
// save, a write that failed).
void CommandButton_SauvegarderDL(qint16 NoBase, qint16 NoStation, qint16& Cancel);
void CommandButton_SauvegarderUL(qint16 NoBase, qint16 NoStation, qint16& Cancel);
void CommandButton_SauvegarderActionDL(qint16 NoBase, qint16 NoStation, qint16& Cancel);
void CommandButton_SauvegarderActionUL(qint16 NoBase, qint16 NoStation, qint16& Cancel);

// Whether the editor's row of that id holds a changed value; registered by
// the property editor. Without it nothing counts as changed, so a multi-row
// save copies nothing.
void SetDataChangedHooks(std::function<bool(qint32)> DL, std::function<bool(qint32)> UL);

// A save refuses, rather than cut, a password longer than the task record
// holds and a local path longer than its field.
inline constexpr int kLongueurMotDePasseTache = 30;
inline constexpr int kLongueurCheminTache = 170;
inline const QString kTexteMotDePasseTropLong =
    QStringLiteral("Attention, la longueur du mot de passe doit être de 30 caractères maximum.");
inline const QString kTexteCheminTropLong =
    QStringLiteral("Attention, la longueur du chemin du fichier doit être de 170 caractères maximum.");

void ResetTaskSaveState();

}  // namespace dz
