/*
 * Builds the path of a sound from its code: the first three characters give the kind, the code's
 * sound-file record gives the sub-base digit and the format, and these pick a folder from
 * DossiersSons and an extension. The path lookup only names folders; making them is left to
 * callers that ask DetermineDossierSon to look at the disk. Record reads pass through the shared
 * BtrCle, BtrStatus and EnrVUVE026, so the results of one read must be used or copied before the
 * next. DossiersSons is changed here too, when a blank slot is filled.
 */
#include "sound/sound_library.h"

#include "core/errors.h"
#include "core/folders.h"
#include "core/state.h"
#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/record_buffers.h"
#include "core/system_stop.h"
#include "system/file_operation.h"
#include "system/folders.h"
#include "tasks/record_image.h"

namespace dz {

namespace {

const QString kModule = QStringLiteral("Lib_Public:");

// The fields of the sound-file record these routines read.
constexpr int kSousBase = 111;
constexpr int kFormat = 121;

bool FormatWave(const QString& format) {
    static const QStringList wave{QStringLiteral("wav"), QStringLiteral("w48"), QStringLiteral("w44"),
                                  QStringLiteral("w32")};
    return wave.contains(format);
}

// Lowered to match FormatWave's list, but not trimmed: an unfilled format is compared as three
// spaces further down.
QString Format(const QByteArray& enr) {
    return image::Texte(enr, kFormat, 3).toLower();
}

}  // namespace

// The order of the list is the rule: a prefix's place plus one is the first index into
// DossiersSons, so "RUB", third, gives 3. Moving an entry would send its sounds to another folder.
qint16 SerieDeRepertoire(const QString& Prefixe) {
    static const QStringList kinds{QStringLiteral("JIN"), QStringLiteral("LIN"), QStringLiteral("RUB"),
                                   QStringLiteral("INF"), QStringLiteral("EMI"), QStringLiteral("ANN"),
                                   QStringLiteral("CHR"), QStringLiteral("SPE"), QStringLiteral("TTS"),
                                   QStringLiteral("PRE"), QStringLiteral("PUB"), QStringLiteral("EXT")};
    if (Prefixe == QStringLiteral("TMP")) return 12;
    const qsizetype i = kinds.indexOf(Prefixe);
    return i < 0 ? 0 : qint16(i + 1);
}

QString DetermineDossierSon(qint16 NoBase, qint16 Nature, qint16 SousBase, bool VoirLeDisque) {
    Q_UNUSED(NoBase);
    const QString tag = kModule + QStringLiteral("DetermineDossierSon");
    QString dossier;
    // Checked before the table is indexed below; a kind or slot out of range ends here with an
    // empty name.
    if (!Guarded(tag, 1, [&] {
            if (Nature < 0 || Nature >= kNbNaturesSons || SousBase < 0 || SousBase >= kNbSousBases)
                Fail(ErrSubscript, QStringLiteral("Subscript out of range"));
        }))
        return QString();
    // A reference, so that filling a blank slot changes the table itself: with [3][4] blank,
    // [3][0] is copied into it and later calls find it there.
    QString& entree = DossiersSons[size_t(Nature)][size_t(SousBase)];
    if (entree.trimmed().isEmpty()) entree = DossiersSons[size_t(Nature)][0];
    dossier = CheckRep(entree);
    if (dossier.trimmed().isEmpty() || !VoirLeDisque) return dossier;
    // Guarded apart from the rest: a failure while looking at the disk still returns the folder's
    // name.
    Guarded(tag, 3, [&] { VoirDossierSon(dossier); });
    return dossier;
}

// A folder not yet listed goes straight to the check that makes it; a listed one is first looked
// for, and made again only if absent.
void VoirDossierSon(const QString& Dossier) {
    const bool vu = DossiersSonsCrees.contains(Dossier, Qt::CaseInsensitive);
    // The list saves the work, the disk has the last word: a folder deleted
    // during the run is made again at its next use. Looked at and made by
    // the disk's workers: the library may lie on a share that hangs.
    if (!vu || DossierAbsentWhileTheLoopTurns(Dossier)) VerificationEtCreationRepertoireWhileTheLoopTurns(Dossier, true);
    // A look given up is no folder seen to.
    if (!vu && !RequetesDuRunAbandonnees() && !ArretSystemeRecu.load()) DossiersSonsCrees += Dossier + QLatin1Char(',');
}

QString DefaultExtension(qint16 NoBase, const QString& Code) {
    QString extension = QStringLiteral(".s48");
    Guarded(kModule + QStringLiteral("DefaultExtension"), 1, [&] {
        static const QStringList lus{QStringLiteral("JIN"), QStringLiteral("LIN"), QStringLiteral("RUB"),
                                     QStringLiteral("INF"), QStringLiteral("EMI"), QStringLiteral("ANN"),
                                     QStringLiteral("CHR"), QStringLiteral("SPE"), QStringLiteral("TTS")};
        const QString prefixe = Code.left(3);
        // Compared as text, not as a number: "000" and "999" are included, and so is "12A", which
        // sorts between them.
        const bool musique = QString::compare(prefixe, QStringLiteral("000")) >= 0 &&
                             QString::compare(prefixe, QStringLiteral("999")) <= 0;
        // Leaves the guarded block only: the other kinds keep ".s48" without a record read. A read
        // that fails ends the same way, with no error reported.
        if (!musique && !lus.contains(prefixe)) return;
        BtrCle = Code;
        BTRieve(NoBase, 5, BtrCle, 0, 26, 1, kModule + QStringLiteral("DefaultExtension"));
        if (BtrStatus == 0 && FormatWave(Format(EnrVUVE026))) extension = QStringLiteral(".wav");
    });
    return extension;
}

QString DetermineFichierSonServeur(const QString& Code, const QString& SubAppelant) {
    const QString tag = kModule + QStringLiteral("DetermineFichierSonServeur");
    // Taken once, so that the folder, the record and the extension are all asked of the same base.
    const qint16 base = NoBaseCourante;
    const QString prefixe = Code.left(3);
    // The trimmed code names the file; the record is searched with Code as it was given.
    const QString code = Code.trimmed();
    qint16 nature = 0;
    QString dossier;
    Guarded(tag, 1, [&] {
        nature = SerieDeRepertoire(prefixe);
        // A sound to read, not a folder to make; the library may lie on a
        // share whose server froze.
        dossier = DetermineDossierSon(base, nature, 0, false);
    });
    // These kinds use the slot-0 folder and no record. DefaultExtension does not read one for them
    // either, so "PRE00012" gives the folder of kind 10 followed by "PRE00012.s48".
    if (prefixe == QStringLiteral("EXT") || prefixe == QStringLiteral("PRE") || prefixe == QStringLiteral("PUB"))
        return dossier + code + DefaultExtension(base, Code);
    BtrCle = Code;
    BTRieve(base, 5, BtrCle, 0, 26, 1, SubAppelant + QLatin1Char('>') + tag);
    if (BtrStatus == btrstatus::kOk) {
        // A copy, because DefaultExtension may read into the same buffer further down.
        const QByteArray enr = EnrVUVE026;
        const QChar c = image::Texte(enr, kSousBase, 1).front();
        // Only "0" to "9" choose a slot: "3" gives 3, a blank or a letter gives 0. The limit of
        // 128 keeps out the digits of other scripts, which isDigit also accepts.
        const qint16 sousBase = c.isDigit() && c.unicode() < 128 ? qint16(c.digitValue()) : 0;
        QString extension;
        Guarded(tag, 4, [&] { dossier = DetermineDossierSon(base, nature, sousBase, false); });
        const QString format = Format(enr);
        if (FormatWave(format))
            extension = QStringLiteral(".wav");
        else if (format == QStringLiteral("s48") || format == QStringLiteral("   "))
            extension = QStringLiteral(".s48");
        else
            extension = DefaultExtension(base, Code);
        return dossier + code + extension;
    }
    // No record is not an error: the path is still given, in the slot-0 folder found above. Other
    // failures are reported and give an empty path.
    if (BtrStatus == btrstatus::kCleNonTrouvee) return dossier + code + DefaultExtension(base, Code);
    ErreurBTrieve(base, 26, BtrCle, QString());
    return QString();
}

// Inchange is only read: when true, the complement is left out even if asked for. "Song" with "
// live " gives "Song [live]"; a title without complement keeps its outer blanks.
QString TitreDuMorceau(const QString& Titre, const QString& Complement, bool AvecComplement, bool& Inchange) {
    QString resultat = Titre;
    if (!Inchange && AvecComplement) {
        // A complement of NUL characters (an unfilled field) counts as blank.
        QString complement = Complement;
        complement.replace(QChar(0), QLatin1Char(' '));
        if (!TrimBlancs(complement).isEmpty())
            resultat = TrimBlancs(Titre) + QStringLiteral(" [") + TrimBlancs(complement) + QLatin1Char(']');
    }
    resultat.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return resultat;
}

// Forgets only the list of folders seen to; slots already filled from slot 0 stay filled in
// DossiersSons.
void ResetSoundLibraryState() {
    DossiersSonsCrees.clear();
}

}  // namespace dz
