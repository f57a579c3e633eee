#include "dialogs/frm_filtre.h"

#include "core/log.h"

namespace dz {

void FrmFiltreDL(QWidget*) {
    TraceLog(QStringLiteral("Stub: FrmFiltreDL is not built yet"));
}

void FrmFiltreUL(QWidget*) {
    TraceLog(QStringLiteral("Stub: FrmFiltreUL is not built yet"));
}

}  // namespace dz
