/*
 * Each entry point only writes one trace line with its window's name and shows nothing; closing
 * FrmSemainier is logged with ":Unload" after the name.
 */
#include "views/pending_windows.h"

#include "core/log.h"

namespace dz {

namespace {
void Stub(const QString& nom) {
    TraceLog(QStringLiteral("Stub: ") + nom + QStringLiteral(" is not built yet"));
}
}  // namespace

void AfficherFrmChrono() {
    Stub(QStringLiteral("FrmChrono"));
}

void FrmSemainier(bool Afficher) {
    Stub(Afficher ? QStringLiteral("FrmSemainier") : QStringLiteral("FrmSemainier:Unload"));
}

void AfficherFrmAbout() {
    Stub(QStringLiteral("FrmAbout"));
}

}  // namespace dz
