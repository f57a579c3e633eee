// The task lists' commands of the main window's menus and the task tables'
// right click: reload a list, the next task of this computer, several rows
// at a time.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

namespace dz {

// Both task tables select several rows at a time; the save, the delete and
// the property editor read it. The menu's check mark shows it.
inline bool SelectionMultiple = false;

// "Charger la liste des downloads" (0) or "... des uploads" (1).
void Mnu01Load_Click(qint32 Index);

// The active task of this computer whose computed next run comes first, at
// least 5 seconds ahead; false when there is none.
bool ProchaineTacheDL(QString& No, QString& Libelle, QDateTime& Quand);
bool ProchaineTacheUL(QString& No, QString& Libelle, QDateTime& Quand);
// "Prochain download..." / "Prochain upload...": says it in a box.
void Mnu02NextDL_Click();
void Mnu02NextUL_Click();

// "Sélection multiple des lignes": toggles the mode on both tables, the
// editors' "Créer" and "Dupliquer" buttons and the menu's mark (through the
// hook the window registers, told each change of the mode) and rebuilds
// both property grids. Edits pending in either editor are asked about
// first; kept ("Annuler"), the mode stays.
void Mnu02SelectionMultiple_Click();
void SetBoutonsCreationHook(std::function<void(bool Actifs)> Hook);

// The task tables' right click: menu "05" (downloads) or "06" (uploads).
void fpSpreadDL_RightClick(int Col, int Row);
void fpSpreadUL_RightClick(int Col, int Row);

void ResetTaskMenusState();

}  // namespace dz
