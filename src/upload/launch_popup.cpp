/*
 * Shows an upload notice through the shared popup, its label prefixed with "Upload: ".
 */
#include "upload/launch_popup.h"

#include "dialogs/popup.h"

namespace dz {

void LaunchUploadPopup(const QString& Texte, const QString& Libelle, bool Erreur) {
    MontrerPopupLaunch(Texte, QStringLiteral("Upload: ") + Libelle, Erreur, QStringLiteral("LIB_UL:LaunchUploadPopup"));
}

}  // namespace dz
