#include "upload/launch_popup.h"

#include "core/errors.h"
#include "dialogs/popup.h"

namespace dz {

void LaunchUploadPopup(const QString& Texte, const QString& Libelle, bool Erreur) {
    const QString tag = QStringLiteral("LIB_UL:LaunchUploadPopup");
    PopupControl* p = nullptr;
    Guarded(tag, 1, [&] {
        p = &PopupControlDLUL(0);
        p->DisplayTime = 2000;
        p->AnimateDelay = 200;
    });
    if (!p) return;
    AfficherPopupLaunchDLUL(*p, Texte, QStringLiteral("Upload: ") + Libelle, Erreur);
    Guarded(tag, 3, [&] { p->Show(); });
}

}  // namespace dz
