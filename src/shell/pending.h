// What the start-up and the shut-down call in subsystems that are not built
// yet. Each stands under its owner's name, logs one line and is noted in the
// call record; the owner replaces it when its subsystem is built.
#pragma once

#include "core/state.h"

#include <QString>
#include <QStringList>

namespace dz {

// Task lists (their owners: the transfer task lists).

// Task property editor.
void InitPropertyGrid(bool Premier, qint16 Nature, qint16 Option);

// Main-window layout.
void ResizeCurrentOngletMain();

// Look of the program (Lib_Look).
void InitGeneralLook(qint32& Style);

// Sleep mode in the notification area.
void MiseEnVeilleForcee();

// Users and their rights.
struct TypeUtilisateur {
    QString Login;
    QString Nom;
    // One digit per right, right 12 first.
    QString Droits;
    // "Fermer" when the user tool was closed without a login.
    QString BoutonFermeture;
};
inline TypeUtilisateur UtilisateurCourant;
bool UserObligatoire();
void GestionDroitsUser(bool& Refus, bool AfficherMessage);
void Mnu01User_Click();
// A right of UtilisateurCourant (12 to 79) is set.
bool DroitUtilisateur(int Droit);

// The clock window.
void AfficherFrmChrono();

// Download engine.
void PurgeOldDownload(qint16 Mode);
// Upload engine.

// FTP slots.
void ConnexionDL(int Index, bool AfficherErreur, const QString& DossierDepart);
void ConnexionUL(int Index, bool AfficherErreur, const QString& DossierDepart);

// Sound output.
void CloseSoundRessource();

// The record of calls: the unload writes no log line, so the order of its
// steps can only be seen here.
void NoterAppel(const QString& Nom);
const QStringList& AppelsNotes();

void ResetPendingState();

}  // namespace dz
