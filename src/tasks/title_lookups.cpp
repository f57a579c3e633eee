/*
 * Each lookup reads one record by key into a blank buffer sized for its file, then cuts the text
 * out at fixed offsets. The work runs in a guarded block that fills a local result, so a failure
 * inside it returns what was set so far. One asks for the exact key, the other for the first key
 * at or after it, which it must then check.
 */
#include "tasks/title_lookups.h"

#include "core/errors.h"
#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/record_buffers.h"
#include "tasks/record_image.h"

namespace dz {

QString TitreMorceau(qint16 NoBase, qint16 NoStation, const QString& CodeMorceau) {
    QString titre;
    Guarded(QStringLiteral("Lib_FTP:TitreMorceau"), 1, [&] {
        if (CodeMorceau.trimmed().isEmpty()) return;
        QByteArray enr(TailleTamponBTR(22), ' ');
        QString cle = CodeMorceau;
        if (BTRieve(NoBase, 5, cle, 0, 22, NoStation, QStringLiteral("Lib_FTP:TitreMorceau"), enr) == btrstatus::kOk)
            titre = TrimBlancs(image::Texte(enr, 23, 40) + image::Texte(enr, 289, 40));
        else
            titre = QStringLiteral("Titre: ") + CodeMorceau;
    });
    return titre;
}

QString LibExclusion(qint16 NoBase, qint16 NoStation, const QString& IdExclusion) {
    QString libelle;
    Guarded(QStringLiteral("Lib_FTP:LibExclusion"), 1, [&] {
        if (IdExclusion.trimmed().isEmpty()) return;
        QByteArray enr(TailleTamponBTR(21), ' ');
        // Compared below over ten characters, padded or cut: id "12" is matched as "EXCLU12" plus
        // three blanks.
        const QString voulue = QStringLiteral("EXCLU") + IdExclusion;
        QString cle = voulue;
        if (BTRieve(NoBase, 9, cle, 0, 21, NoStation, QStringLiteral("Lib_FTP:LibExclusion"), enr) != btrstatus::kOk)
            return;
        // The first record at or after the key may be another one: only the
        // profile asked for has its label shown.
        if (image::Texte(enr, 0, 10).compare(voulue.leftJustified(10, QLatin1Char(' '), true), Qt::CaseInsensitive) != 0)
            return;
        libelle = TrimBlancs(image::Texte(enr, 10, 30));
    });
    return libelle;
}

}  // namespace dz
