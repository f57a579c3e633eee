/*
 * Keeps the search index of a title in step with its song record. The record is read by code and
 * turned into ten-character entries, a five-character tag followed by a five-character value; each
 * is then inserted or updated in file 29, and the code's other entries are deleted. File 29 is
 * reached through two keys: key 0 (tag, value, code) finds one exact entry, key 2 walks all the
 * entries of a code. Both depend on fixed widths, so texts are padded with blanks before they are
 * used as keys.
 */
#include "download/search_index.h"

#include <QCoreApplication>
#include <cmath>

#include "core/errors.h"
#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/catalogue.h"
#include "database/record_buffers.h"
#include "tasks/record_image.h"

namespace dz {

namespace {

constexpr qint16 kIndex = 29;

// A one-character or digit field is set when its number is not 0.
bool Chiffre(const QString& t) {
    return std::nearbyint(NombreEnTete(t)) != 0;
}

}  // namespace

void LaunchDownloadMAJVuvex29SaveData(qint16 NoBase, qint16 NoStation, const QString& Tag, const QString& SongId,
                                      const QString& Libelle) {
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadMAJVuvex29SaveData");
    Guarded(tag, 1, [&] {
        // Key 0 is exactly 18 characters, 10 of tag and value and 8 of code; a shorter text would
        // shift the code and miss the entry.
        const QString texte = Calibre(Tag, QStringLiteral(" "), 10);
        const QString code = Calibre(SongId, QStringLiteral(" "), 8);
        QByteArray enr(TailleTamponBTR(kIndex), ' ');
        QString cle = texte + code;
        const qint16 lu = BTRieve(NoBase, 5, cle, 0, kIndex, NoStation, tag, enr);
        // Operation 3 updates the record that the read above (operation 5, get equal) has just
        // made current; operation 2 inserts a new one.
        qint16 op = 3;
        if (lu != btrstatus::kOk) {
            if (lu != btrstatus::kCleNonTrouvee) ErreurBTrieve(NoBase, kIndex, cle, QString());
            // A new entry starts blank.
            enr.fill(' ');
            cle = QString(18, QLatin1Char(' '));
            op = 2;
        }
        // "ANNEE1998 " is split into the tag "ANNEE" and the value "1998 ". On an update, the
        // bytes after the label, from offset 58 on, stay as they were read.
        image::SetTexte(enr, indexrec::kTag, 5, texte.left(5));
        image::SetTexte(enr, indexrec::kValeur, 5, texte.mid(5, 5));
        image::SetTexte(enr, indexrec::kCode, 8, code);
        image::SetTexte(enr, indexrec::kLibelle, 40, Libelle);
        if (BTRieve(NoBase, op, cle, 0, kIndex, NoStation, tag, enr) != btrstatus::kOk)
            ErreurBTrieve(NoBase, kIndex, cle, QString());
    });
}

QStringList LaunchDownloadEntreesVuvex29(const QByteArray& Chanson, const QString& SongId) {
    QStringList entrees;
    const QString code = Calibre(SongId, QStringLiteral(" "), 8);
    QByteArray s = Chanson;
    // A short image is filled up with blanks, so that the fixed offsets below, which reach 792,
    // read as unset fields.
    if (s.size() < TailleTamponBTR(kFichierMorceaux)) s.resize(TailleTamponBTR(kFichierMorceaux), ' ');
    auto t = [&](int offset, int largeur) { return image::Texte(s, offset, largeur); };
    auto ecrire = [&](const QString& texte) { entrees << Calibre(texte, QStringLiteral(" "), 10); };
    const QString prefixe = code.left(3).toUpper();
    static const QList<std::pair<QString, QString>> sortes{
        {"JIN", "JINGL"}, {"LIN", "LINER"}, {"RUB", "RUBRI"}, {"INF", "INFOR"}, {"EMI", "EMISS"},
        {"ANN", "ANNON"}, {"CHR", "CHRON"}, {"SPE", "SPEAK"}, {"TTS", "TTS  "}};
    // This compares text, not numbers: "012" lies in the range and so does "5A1", while a prefix
    // starting with a letter sorts after "999".
    const bool musique = prefixe >= QStringLiteral("000") && prefixe <= QStringLiteral("999");
    QString sorte = QStringLiteral("MUSIQ");
    // Music, jingles and codes with an unlisted prefix get the full set of entries; the eight
    // other kinds keep only those written without this test. An unlisted prefix is also filed
    // under "MUSIQ".
    bool complet = true;
    if (!musique)
        for (const auto& [p, mot] : sortes)
            if (prefixe == p) {
                sorte = mot;
                complet = p == QStringLiteral("JIN");
            }
    // One digit makes one entry: 3 at offset 91 gives "COULE3" and four blanks. A 0 means unset
    // and writes nothing.
    auto un = [&](const char* nom, int offset) {
        if (complet && Chiffre(t(offset, 1))) ecrire(QLatin1String(nom) + t(offset, 1) + QStringLiteral("    "));
    };
    // Each character that is not blank becomes an entry of its own: "AC" at offset 78 gives one
    // entry for A and one for C.
    auto caracteres = [&](const char* nom, int offset, int largeur) {
        if (!complet) return;
        for (const QChar c : t(offset, largeur))
            if (c != QLatin1Char(' ')) ecrire(QLatin1String(nom) + c + QStringLiteral("    "));
    };
    // The field is a row of five-character codes, and blank places are passed over: with offset
    // 693, the third code is read at 703.
    auto codes = [&](const char* nom, int offset, int nombre) {
        if (!complet) return;
        for (int i = 0; i < nombre; ++i)
            if (!t(offset + i * 5, 5).trimmed().isEmpty()) ecrire(QLatin1String(nom) + t(offset + i * 5, 5));
    };
    Guarded(QStringLiteral("Lib_DL:LaunchDownloadMAJVuvex29"), 3, [&] {
        ecrire(QStringLiteral("DISKS") + sorte);
        for (int i = 0; i < 2; ++i)
            if (!t(8 + i * 5, 5).trimmed().isEmpty()) ecrire(QStringLiteral("ARTIS") + t(8 + i * 5, 5));
        // The two characters at 465 are the leading digits of the four at 103: "00" and "0215"
        // make 215, written as "DUREE00215".
        const double secondes = std::nearbyint(NombreEnTete(t(465, 2) + t(103, 4)));
        if (secondes != 0) ecrire(QStringLiteral("DUREE") + N2S(secondes, 5, QStringLiteral("0")));
        if (Chiffre(t(188, 4))) ecrire(QStringLiteral("ANNEE") + t(188, 4) + QLatin1Char(' '));
        // The two zeros bring the three characters up to the five of a value: "120" gives "BPM
        // 00120".
        if (complet && Chiffre(t(100, 3))) ecrire(QStringLiteral("BPM  00") + t(100, 3));
        un("COULE", 91);
        un("PUIS1", 92);
        un("PUIS2", 93);
        un("PUIS3", 94);
        un("STYLE", 95);
        un("TYPES", 96);
        un("TEMP1", 97);
        un("TEMP2", 98);
        un("TEMP3", 99);
        caracteres("VOIX ", 78, 5);
        caracteres("SONOR", 83, 5);
        caracteres("LIB01", 590, 15);
        caracteres("LIB02", 605, 15);
        caracteres("LIB03", 620, 15);
        // Both "O" and "Y", in either case, are stored as "O", so a search needs to look for one
        // value only.
        auto drapeau = [&](const char* nom, int offset) {
            const QString c = t(offset, 1).toUpper();
            if (complet && (c == QStringLiteral("O") || c == QStringLiteral("Y"))) ecrire(QLatin1String(nom) + QStringLiteral("O    "));
        };
        drapeau("LIVE ", 644);
        drapeau("OPENA", 692);
        // The position is what counts, not the character: marks in the first and third places give
        // "TRANC1" and "TRANC3".
        const QString tranches = t(635, 9);
        for (int i = 0; i < 9; ++i)
            if (tranches[i] != QLatin1Char(' ')) ecrire(QStringLiteral("TRANC") + QString::number(i + 1) + QStringLiteral("    "));
        // Written for music even when the field is blank, unlike the other values.
        if (musique) ecrire(QStringLiteral("QUOTA") + t(107, 1) + QStringLiteral("    "));
        codes("CODEI", 195, 1);
        codes("CODEO", 200, 1);
        codes("LABEL", 218, 1);
        codes("DISTR", 223, 1);
        codes("AUTEU", 693, 10);
        codes("COMPO", 743, 10);
        codes("INTER", 478, 10);
    });
    return entrees;
}

void LaunchDownloadMAJVuvex29(qint16 NoBase, qint16 NoStation, const QString& SongId, const QString& Libelle) {
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadMAJVuvex29");
    const QString code = Calibre(SongId, QStringLiteral(" "), 8);
    // The title's own image: nothing else reads the song file meanwhile.
    QByteArray s(TailleTamponBTR(kFichierMorceaux), ' ');
    QString cle = code;
    const qint16 lu = BTRieve(NoBase, 5, cle, 0, kFichierMorceaux, NoStation, tag, s);
    // The list stays empty when the song record is not found: nothing is written then, and the
    // loop below removes every entry of the code.
    QStringList entrees;
    if (lu == btrstatus::kOk) {
        entrees = LaunchDownloadEntreesVuvex29(s, SongId);
    } else if (lu != btrstatus::kCleNonTrouvee) {
        // Unreadable: what the index holds stays, nothing is written.
        ErreurBTrieve(NoBase, kFichierMorceaux, cle, QString());
        return;
    }
    // The new entries first (each one updated where it stands), then the
    // old ones they do not name: a write refused on a full disk leaves the
    // index holding at least what it held.
    for (const QString& e : entrees) LaunchDownloadMAJVuvex29SaveData(NoBase, NoStation, e, SongId, Libelle);
    QCoreApplication::processEvents();
    // Each pass walks the code's entries from the first and deletes the
    // first one not kept; a failure is reported once and ends the loop,
    // which would otherwise meet it again forever.
    for (int passe = 0; passe < 2000; ++passe) {
        // Each pass starts again from the code's first entry, so it needs a full list to tick off.
        QStringList gardees = entrees;
        QByteArray enr(TailleTamponBTR(kIndex), ' ');
        QString k = code;
        // Operation 9 (get greater or equal) on key 2 lands on the code's first entry, or on a
        // later code when it has none.
        qint16 st = BTRieve(NoBase, 9, k, 2, kIndex, NoStation, tag, enr);
        bool efface = false;
        for (int n = 0; n < 2000; ++n) {
            if (st == btrstatus::kFinDeFichier || st == btrstatus::kCleNonTrouvee) break;
            if (st != btrstatus::kOk) {
                ErreurBTrieve(NoBase, kIndex, k, QString());
                return;
            }
            // Entries come in code order, so the first one with another code ends the walk.
            if (k.left(8).compare(code, Qt::CaseInsensitive) != 0) break;
            // A match is taken off the list, so a second identical entry in the index finds
            // nothing left and is deleted.
            if (!gardees.removeOne(image::Texte(enr, 0, 10))) {
                if (BTRieve(NoBase, 4, k, 2, kIndex, NoStation, tag, enr) != btrstatus::kOk) {
                    ErreurBTrieve(NoBase, kIndex, k, QString());
                    return;
                }
                efface = true;
                break;
            }
            st = BTRieve(NoBase, 6, k, 2, kIndex, NoStation, tag, enr);
        }
        // A pass that deletes nothing proves that only kept entries remain. With A and B to keep
        // and A, X, B in the index, the first pass deletes X and the second ends here.
        if (!efface) return;
    }
}

}  // namespace dz
