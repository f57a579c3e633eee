/*
 * Appends call names to one process-wide list, repeats kept in order, and empties it together with
 * the user and transfer state.
 */
#include "shell/pending.h"

#include "dialogs/lib_utilisateurs.h"


namespace dz {

namespace {

QStringList& Appels() {
    static QStringList appels;
    return appels;
}

}  // namespace

void NoterAppel(const QString& Nom) {
    Appels().append(Nom);
}

const QStringList& AppelsNotes() {
    return Appels();
}

void ResetPendingState() {
    Appels().clear();
    ResetUtilisateursState();
    DownloadEnCours = false;
    UploadEnCours = false;
}

}  // namespace dz
