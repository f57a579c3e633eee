/*
 * Builds the path of a title's sound from the sub-base digit kept in its sound-file record. The
 * first routine is the second with one code serving both to find the record and to name the file.
 * The path is emptied before the read, so each early return leaves it empty.
 */
#include "download/title_sound.h"

#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/record_buffers.h"
#include "download/title_records.h"
#include "sound/sound_library.h"
#include "tasks/record_image.h"

namespace dz {

qint16 CheminSonTitre(qint16 NoBase, const QString& Code, const QString& Tag, bool SiAbsent, QString& Chemin,
                      bool VoirLeDisque) {
    return CheminSonTitreDepuis(NoBase, Code, Code, Tag, SiAbsent, Chemin, VoirLeDisque);
}

qint16 CheminSonTitreDepuis(qint16 NoBase, const QString& CodeFiche, const QString& Code, const QString& Tag,
                            bool SiAbsent, QString& Chemin, bool VoirLeDisque) {
    Chemin.clear();
    QString cle = Calibre(CodeFiche, QStringLiteral(" "), 8);
    QByteArray enr(TailleTamponBTR(26), ' ');
    const qint16 statut = BTRieve(NoBase, 5, cle, 0, 26, 1, Tag, enr);
    qint16 sousBase = 0;
    if (statut == 0) {
        const QString c = image::Texte(enr, sonfile::kSousBase, 1);
        // Only an ASCII digit counts: "3" gives 3, while a blank or a letter keeps 0. The bound of
        // 128 shuts out digits of other scripts, which isDigit accepts too.
        if (!c.isEmpty() && c.front().isDigit() && c.front().unicode() < 128) sousBase = qint16(c.front().digitValue());
    } else if (statut != 4) {
        ErreurBTrieve(NoBase, 26, cle, Tag);
        return statut;
    } else if (!SiAbsent) {
        return statut;
    }
    Chemin = DetermineDossierSon(NoBase, SerieDeRepertoire(Code.left(3)), sousBase, VoirLeDisque) + Code.trimmed() +
             DefaultExtension(NoBase, Code);
    return statut;
}

}  // namespace dz
