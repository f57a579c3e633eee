/*
 * Turns a false result of EcritureIni into a raised failure, so that callers need not test each
 * write.
 */
#include "options/control_values.h"

#include "core/errors.h"
#include "system/ini.h"

namespace dz {

void EcrireOption(const QString& Fichier, const QString& Section, const QString& Cle,
                  const QString& Valeur) {
    if (!EcritureIni(Fichier, Section, Cle, Valeur))
        Fail(ErrPathAccess,
             QStringLiteral("Unable to write [%1] %2 in %3").arg(Section, Cle, Fichier));
}

}  // namespace dz
