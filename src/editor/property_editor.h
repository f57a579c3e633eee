// The task property editor: the download and upload grids of the main
// window, their look, the greying of read-only rows and the changed-row test
// of the multi-row save. The grids are made here; the main window places them.
#pragma once

#include <QColor>
#include <QString>
#include <functional>

#include "platform/propertygrid/property_grid.h"

namespace dz {

// The grids, made on first use (again after the window that held one is gone).
PropertyGrid& PropertyGridDL();
PropertyGrid& PropertyGridUL();

// Kind 0 prepares the download grid, kind 1 the upload grid (look, then
// rows); both editors' button bars are coloured whatever the kind.
void InitPropertyGrid(qint16 Kind);
void InitPropertyGridGeneral(PropertyGrid& Grille);
// Greys every read-only row down to three levels below its category.
void ReadOnly2Gris(PropertyGrid& Grille);
// Whether that row holds a value other than the one it was built with,
// compared in the row's kind; false for a row the grid does not hold.
bool DataChangedDL(qint32 Id);
bool DataChangedUL(qint32 Id);

inline const QColor kCouleurBarre(115, 150, 190);
inline const QColor kCouleurSelection(255, 239, 178);
inline const QColor kCouleurGris(235, 235, 235);

// The main window colours its button bars and their buttons.
void SetColorerBarresHook(std::function<void(const QColor&)> Hook);

// Registers the editor with the task lists (rebuilds, the "Id" row, the
// changed rows) and connects the grids' events.
void InstallerCrochetsEditeur();

namespace editeur {
// The download grid rebuilt from CurrentDownloadRecord (download_rows.cpp).
void InitGeneralPropertyGridDL();
// The rows and categories shown for the record as it stands, as a build
// shows them.
void VisibiliteDL(PropertyGrid& Grille);
// The upload grid rebuilt from CurrentUploadRecord (upload_rows.cpp).
void InitGeneralPropertyGridUL();
void VisibiliteUL(PropertyGrid& Grille);
// The editor's part of "Dupliquer" (duplicate.cpp): the "Id" row emptied,
// and each number its row does not accept replaced by a new task's, named
// in one box.
void DupliquerDL();
void DupliquerUL();
}  // namespace editeur

// The download grid's events (download_changes.cpp).
void PropertyGridDL_ValueChanged(PropertyGridItem* Item);
void PropertyGridDL_EditChanged(PropertyGridItem* Item, const QString& Texte);
// A typed text the row refused: the task keeps the row's value, and the
// user reads why.
void PropertyGridDL_EditRefused(PropertyGridItem* Item, const QString& Raison);
// The upload grid's events (upload_changes.cpp).
void PropertyGridUL_ValueChanged(PropertyGridItem* Item);
void PropertyGridUL_EditChanged(PropertyGridItem* Item, const QString& Texte);
void PropertyGridUL_EditRefused(PropertyGridItem* Item, const QString& Raison);
// The buttons inside the rows (inrow_buttons.cpp).
void PropertyGridDL_InplaceButtonDown(qint32 Bouton, PropertyGridItem* Item);
void PropertyGridUL_InplaceButtonDown(qint32 Bouton, PropertyGridItem* Item);

// The settings the FTP test window hands back, as its boxes hold them.
struct ParametresFtpRecuperes {
    QString Serveur, Port, User, PW, Dossier, TimeOut;
    bool SecuriteSSL = false;
    bool SecuriteSSH = false;
};
// Into the download (or upload) editor's FTP rows and the record being
// edited; a row the grid does not hold leaves its field alone. The record
// is marked changed in any case, so the editor asks before another task.
void RecupererParametresFtp(bool Download, const ParametresFtpRecuperes& P);

}  // namespace dz
