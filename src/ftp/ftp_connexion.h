// A slot's connection operation (connect, cancel a pending connect, or
// disconnect, by its connect button's caption), its listing of the current
// remote folder and the entering of a listed folder. Both directions.
#pragma once

#include <QString>

namespace dz {

// 0 for success, else the client's code. After a connect the current folder
// is listed and the start folder ("/a/b": a, then b) walked down.
qint32 ConnexionDL(qint16 NoDL, bool AfficherMessage, const QString& DossierDepart);
qint32 ConnexionUL(qint16 NoUL, bool AfficherMessage, const QString& DossierDepart);

// Reads the slot's current remote folder into its entry list.
void ListDirDL(qint16 NoDL);
void ListDirUL(qint16 NoUL);

// Enters the folder of the slot's selected row and lists it.
void DLDbleClick(qint16 NoDL);
void ULDbleClick(qint16 NoUL);

}  // namespace dz
