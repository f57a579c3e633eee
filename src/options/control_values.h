// How an option is written to a settings file.
#pragma once

#include <QString>

namespace dz {

// Writes one key; a key that cannot be written fails the statement. The
// failure names the key, never its value: some values are passwords.
void EcrireOption(const QString& Fichier, const QString& Section, const QString& Cle,
                  const QString& Valeur);

}  // namespace dz
