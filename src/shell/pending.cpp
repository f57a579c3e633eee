#include "shell/pending.h"

#include "core/log.h"

namespace dz {

namespace {

QStringList& Appels() {
    static QStringList appels;
    return appels;
}

void Stub(const QString& nom) {
    NoterAppel(nom);
    TraceLog(QStringLiteral("Stub: ") + nom + QStringLiteral(" is not built yet"));
}

}  // namespace

void NoterAppel(const QString& Nom) {
    Appels().append(Nom);
}

const QStringList& AppelsNotes() {
    return Appels();
}

void InitPropertyGrid(bool, qint16 Nature, qint16) {
    Stub(QStringLiteral("InitPropertyGrid(%1)").arg(Nature));
}
void ResizeCurrentOngletMain() {
    Stub(QStringLiteral("ResizeCurrentOngletMain"));
}
void InitGeneralLook(qint32&) {
    Stub(QStringLiteral("Lib_Look:InitGeneralLook"));
}
void MiseEnVeilleForcee() {
    Stub(QStringLiteral("Frm_Main:MiseEnVeilleForcee"));
}
bool UserObligatoire() {
    Stub(QStringLiteral("UserObligatoire"));
    return false;
}
void GestionDroitsUser(bool& Refus, bool) {
    Stub(QStringLiteral("GestionDroitsUser"));
    Refus = false;
}
void Mnu01User_Click() {
    Stub(QStringLiteral("Frm_Main:Mnu01User_Click"));
}
bool DroitUtilisateur(int Droit) {
    const qsizetype i = Droit - 12;
    return i >= 0 && i < UtilisateurCourant.Droits.size() &&
           UtilisateurCourant.Droits.at(i) != QLatin1Char('0');
}
void AfficherFrmChrono() {
    Stub(QStringLiteral("FrmChrono"));
}
void PurgeOldDownload(qint16) {
    Stub(QStringLiteral("PurgeOldDownload"));
}
void ConnexionDL(int Index, bool, const QString&) {
    Stub(QStringLiteral("ConnexionDL(%1)").arg(Index));
}
void ConnexionUL(int Index, bool, const QString&) {
    Stub(QStringLiteral("ConnexionUL(%1)").arg(Index));
}
void CloseSoundRessource() {
    Stub(QStringLiteral("CloseSoundRessource"));
}

void ResetPendingState() {
    Appels().clear();
    UtilisateurCourant = TypeUtilisateur{};
    DownloadEnCours = false;
    UploadEnCours = false;
}

}  // namespace dz
