// The download notices ("Download lancé", "Download terminé").
#pragma once

#include <QString>

namespace dz {

void LaunchDownloadPopup(const QString& Texte, const QString& Libelle, bool Erreur);

}  // namespace dz
