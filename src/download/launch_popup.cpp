#include "download/launch_popup.h"

#include "core/errors.h"
#include "dialogs/popup.h"

namespace dz {

void LaunchDownloadPopup(const QString& Texte, const QString& Libelle, bool Erreur) {
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadPopup");
    PopupControl* p = nullptr;
    Guarded(tag, 1, [&] {
        p = &PopupControlDLUL(0);
        p->DisplayTime = 2000;
        p->AnimateDelay = 200;
    });
    if (!p) return;
    AfficherPopupLaunchDLUL(*p, Texte, QStringLiteral("Download: ") + Libelle, Erreur);
    Guarded(tag, 3, [&] { p->Show(); });
}

}  // namespace dz
