// What the operator does by hand on a slot's panel: enter a listed folder,
// go up, type a folder, sort the list, and stop the slot's transfer. The
// window passes the slot first; the panel's texts are the slots' model.
#pragma once

#include <QString>

namespace dz {

// "Dossier parent": the folder box's text plus "/.." (or "\.."); a refusal
// is shown in a box and the box gets the last listed folder back.
void CommandDLFTPUp_Click(qint16 Index);
void CommandULFTPUp_Click(qint16 Index);

// Enter (13) in a download folder box changes to the typed folder; a refusal
// is an incident line and the box gets the last listed folder back.
void TexteDLFTPRemoteFolder_KeyPress(qint16 Index, qint16 KeyAscii);

// A click on the header at Position (1 "Nom" … 7 "Status"): the same column
// again flips the order, another one sorts ascending. The list stays sorted.
void ListeDLFTPFiles_ColumnClick(qint16 Index, qint32 Position);

// A double-click on a download row enters it (the selected row).
void ListeDLFTPFiles_DblClick(qint16 Index);

// The connect button as a stop button: on a connected slot, after a yes,
// disconnects it and freezes the direction's launch queue ("Stoppé").
void CommandDLFTPConnect_Click(qint16 Index);
void CommandULFTPConnect_Click(qint16 Index);

// The title of the boxes that have none of their own.
inline const QString kTitreParDefaut = QStringLiteral("SX3_Dozeror");

}  // namespace dz
