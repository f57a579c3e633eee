// What the start-up and the shut-down call in subsystems that are not built
// yet. Each stands under its owner's name, logs one line and is noted in the
// call record; the owner replaces it when its subsystem is built.
#pragma once

#include "core/state.h"
#include "views/pending_windows.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace dz {

// Task lists (their owners: the transfer task lists).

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
// A right of UtilisateurCourant (12 to 79) is set.
bool DroitUtilisateur(int Droit);

// Runs the suite's user tool and reads the user it leaves.
void SelectUser(bool& Annule);
// Tests play the user tool and the base's "users required" setting.
void SetUsersForTests(std::function<bool()> Obligatoire, std::function<void()> OutilUtilisateur);

// Download engine.
// Upload engine.


// The record of calls: the unload writes no log line, so the order of its
// steps can only be seen here.
void NoterAppel(const QString& Nom);
const QStringList& AppelsNotes();

void ResetPendingState();

}  // namespace dz
