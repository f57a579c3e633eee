/*
 * Plain string building with no shared state: each function computes its text from its arguments
 * alone.
 */
#include "ftp/ftp_text.h"

namespace dz {

QString LeftPad(qint64 Nombre, qint16 Largeur) {
    QString texte = QString::number(Nombre);
    // A number already as wide as Largeur or wider passes unchanged; 42 in width 5 gets three
    // blanks.
    if (texte.size() < Largeur) texte = QString(Largeur - texte.size(), QLatin1Char(' ')) + texte;
    return texte;
}

QString LibFTPPerms(qint32 Permissions, bool Dossier) {
    QString t;
    t += (Permissions & 4096) ? QLatin1Char('l') : (Dossier ? QLatin1Char('d') : QLatin1Char('-'));
    const char lettres[] = "rwxrwxrwx";
    // 256 >> i walks from owner read to others' execute: 493 gives rwxr-xr-x.
    for (int i = 0; i < 9; ++i)
        t += (Permissions & (256 >> i)) ? QLatin1Char(lettres[i]) : QLatin1Char('-');
    return t;
}

QString ConcateneDossierEtFichier(const QString& Dossier, const QString& Fichier) {
    const QChar separateur = Dossier.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
    if (Dossier.endsWith(separateur)) return Dossier + Fichier;
    return Dossier + separateur + Fichier;
}

}  // namespace dz
