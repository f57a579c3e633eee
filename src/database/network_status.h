// Failures of a data folder that lies on a network file system become the
// engine's network statuses, so that the recovery chosen in the options
// applies; on a local disk the same failures keep their own status.
#pragma once

#include <QString>
#include <functional>

namespace dz {

// The status a lost connection to the base's folder is reported with.
inline constexpr qint16 kStatutReseauPerdu = 3106;

// What is known of the folder of a failed call.
struct SondeDossier {
    bool Reseau = false;  // the folder lies on a network file system
    int Erreur = 0;       // errno of a look at the folder, 0 when it answered
};

// Statut of a call on the file at Chemin (the system's path form), turned into
// the network status when the failure is one of the folder's network
// connection.
qint16 StatutReseauFichier(qint16 Statut, const QString& Chemin);

// Tests: how a folder (Linux path) is looked at; nullptr for the real look.
void SetSondeDossierForTests(std::function<SondeDossier(const QString& DossierLinux)> sonde);

}  // namespace dz
