/*
 * Passes a download notice on to the popup dialog, its label prefixed with "Download: ".
 */
#include "download/launch_popup.h"

#include "dialogs/popup.h"

namespace dz {

void LaunchDownloadPopup(const QString& Texte, const QString& Libelle, bool Erreur) {
    MontrerPopupLaunch(Texte, QStringLiteral("Download: ") + Libelle, Erreur, QStringLiteral("Lib_DL:LaunchDownloadPopup"));
}

}  // namespace dz
