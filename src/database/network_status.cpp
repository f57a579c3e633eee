/*
 * Decides whether a failed file call is reported as a lost network connection. StatutReseauFichier
 * considers four statuses, has Sonder look at the file's folder, and then keeps the status or
 * replaces it with kStatutReseauPerdu. A probe set for tests is held in one shared function object
 * and takes the place of the real look while it is set.
 */
#include "database/network_status.h"

#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/btrieve/btrieve.h"
#include "platform/winapi/paths.h"

namespace dz {

namespace {

std::function<SondeDossier(const QString&)>& SondeDeTest() {
    static std::function<SondeDossier(const QString&)> sonde;
    return sonde;
}

SondeDossier Sonder(const QString& dossier) {
    if (SondeDeTest()) return SondeDeTest()(dossier);
    SondeDossier s;
    s.Reseau = btr::IsNetworkFileSystem(dossier);
    struct stat info {};
    // errno means something only after a failed stat, so Erreur stays 0 when the folder answers.
    if (::stat(QFile::encodeName(dossier).constData(), &info) != 0) s.Erreur = errno;
    return s;
}

// ENOENT and EACCES are left out because they are answers about the folder, not a broken
// connection. A missing file thus keeps its status unless its network folder itself fails, for
// example with ESTALE.
bool ErreurDeConnexion(int e) {
    return e == EIO || e == ESTALE || e == ENOTCONN;
}

}  // namespace

qint16 StatutReseauFichier(qint16 Statut, const QString& Chemin) {
    const bool candidat = Statut == btr::status::kIoError || Statut == btr::status::kFileNotFound ||
                          Statut == btr::status::kInvalidFileName ||
                          Statut == btr::status::kAccessDenied;
    if (!candidat || Chemin.trimmed().isEmpty()) return Statut;
    const SondeDossier s = Sonder(QFileInfo(platform::MapPath(Chemin)).absolutePath());
    if (!s.Reseau) return Statut;
    // The engine's I/O error on a network folder is the connection's; the
    // others only when the folder itself no longer answers.
    if (Statut == btr::status::kIoError || ErreurDeConnexion(s.Erreur)) return kStatutReseauPerdu;
    return Statut;
}

void SetSondeDossierForTests(std::function<SondeDossier(const QString&)> sonde) {
    SondeDeTest() = std::move(sonde);
}

}  // namespace dz
