/*
 * Cuts one value out of a tagged text by position, without parsing the rest.
 */
#include "messaging/tags.h"

namespace dz {

QString ExtraireBalise(const QString& Chaine, const QString& Balise, const QString& DefaulValue) {
    if (Chaine.trimmed().isEmpty() || Balise.isEmpty()) return DefaulValue;
    const qsizetype debut = Chaine.indexOf(Balise, 0, Qt::CaseInsensitive);
    if (debut < 0) return DefaulValue;
    const qsizetype fin = Chaine.indexOf(QLatin1Char('>'), debut + 1);
    const qsizetype valeur = debut + Balise.size();
    if (fin < 0 || fin < valeur) return DefaulValue;
    // For "<NoPort:8080>" and "<NoPort:", valeur is 8 and fin 12, giving "8080".
    return Chaine.mid(valeur, fin - valeur);
}

}  // namespace dz
