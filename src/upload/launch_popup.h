// The upload notices ("Upload lancé", "Upload terminé").
#pragma once

#include <QString>

namespace dz {

void LaunchUploadPopup(const QString& Texte, const QString& Libelle, bool Erreur);

}  // namespace dz
