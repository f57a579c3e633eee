#include "core/folders.h"

namespace dz {

// The folders are read from the bases' system files when the options load.
void InitGeneral() {}
void InitGeneralDossiers() {}

void ResetFoldersState() {
    DossierConfigBase.fill(QString());
    DossierLocal.fill(QString());
    DossierData.fill(QString());
    DossierNotes.fill(QString());
    DossierPartage.fill(QString());
    for (auto& kind : DossiersSons) kind.fill(QString());
    DossierLog.clear();
    NbZones = 1;
}

}  // namespace dz
