// The small texts of the FTP slots, the same for both directions: sizes
// right-aligned, permission bits as a listing shows them, remote paths.
#pragma once

#include <QString>

namespace dz {

// The number right-aligned to Largeur with blanks; a longer text is never cut.
QString LeftPad(qint64 Nombre, qint16 Largeur);

// Ten characters: "l" (link bit 4096), "d" (folder) or "-", then r w x for
// the bits 256 down to 1.
QString LibFTPPerms(qint32 Permissions, bool Dossier);

// Folder and file joined with "/" when the folder holds one, else "\".
QString ConcateneDossierEtFichier(const QString& Dossier, const QString& Fichier);

}  // namespace dz
