#include "dialogs/frm_select_data.h"

#include "core/log.h"

namespace dz {

namespace {
std::function<ReponseChoix(const QString&, const QString&)>& Seam() {
    static std::function<ReponseChoix(const QString&, const QString&)> choix;
    return choix;
}
}  // namespace

void SetFrmSelectDataForTests(std::function<ReponseChoix(const QString&, const QString&)> Choix) {
    Seam() = std::move(Choix);
}

FrmSelectData& SelectDataWindow() {
    static FrmSelectData fenetre;
    return fenetre;
}

void FrmSelectData::InitMorceau(const QString& IdMorceau, const QString&) {
    Sorte = QStringLiteral("Morceau");
    IdInitial = IdMorceau;
}

void FrmSelectData::InitServeurFTP(const QString& IdServeur) {
    Sorte = QStringLiteral("ServeurFTP");
    IdInitial = IdServeur;
}

void FrmSelectData::InitExclusion(const QString& IdExclusion) {
    Sorte = QStringLiteral("Exclusion");
    IdInitial = IdExclusion;
}

void FrmSelectData::Show(QWidget*) {
    ReponseChoix r;
    if (Seam())
        r = Seam()(Sorte, IdInitial);
    else
        TraceLog(QStringLiteral("Stub: FrmSelectData is not built yet"));
    PbIUserResponse = r.reponse;
    PbSIdSelectionne = r.id;
    PbSLibSelectionne = r.libelle;
}

}  // namespace dz
