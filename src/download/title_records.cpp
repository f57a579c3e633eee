/*
 * Writes a title into a station's Btrieve files: its song record (22), its pile entry (24), its
 * sound-file record (26) and its category's totals (21). The song write comes first, because its
 * label, category and record image feed the writers that follow. The title writers read the
 * source's record by its code, patch fields at fixed offsets, then update that record when source
 * and target codes are one, or insert a copy under the target code. In the BTRieve calls,
 * operation 5 reads an equal key, 9 the first key at or above, 6 the next, 2 inserts, 3 updates
 * and 4 deletes. Updates and deletes act on the record last read, so no other read of the same
 * file may come between.
 */
#include "download/title_records.h"

#include <QCoreApplication>
#include <cmath>

#include "core/dates.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/record_buffers.h"
#include "sound/cue_points.h"
#include "sound/sound_library.h"
#include "system/clock.h"
#include "tasks/record_image.h"

namespace dz {

namespace {
// Reads that keep failing end a loop after this many reports.
constexpr int kEchecsMax = 3;
}  // namespace

// Joins the two digits at 465 to the four at 103: "00" and "0215" give 215 s. The upper bound is
// there because casting a larger double to qint32 is undefined.
qint32 song::DureeSecondes(const QByteArray& Image) {
    const double v = std::nearbyint(NombreEnTete(image::Texte(Image, kDuree2, 2) + image::Texte(Image, kDuree4, 4)));
    return v > 2147483647.0 ? 2147483647 : qint32(v);
}

// The outputs are cleared first, so a source that is not found or cannot be read leaves them empty
// and Ecrit untouched. Only the second case is reported. Fields not set below, such as the
// artists, the titles and the category, pass from the source's record to the target.
void LaunchDownloadMAJVuvex22(qint16 NoBase, qint16 NoStation, const QString& CodeSource, const QString& CodeCible,
                              const QString& Version, QString& Libelle, qint32 DureeNette, qint32& DureeAvant,
                              QString& Categorie, const Validite& v, QByteArray* Ecrit) {
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadMAJVuvex22");
    Libelle.clear();
    DureeAvant = 0;
    Categorie.clear();
    QByteArray r(TailleTamponBTR(22), ' ');
    QString cle = CodeSource;
    const qint16 lu = BTRieve(NoBase, 5, cle, 0, 22, NoStation, tag, r);
    if (lu == btrstatus::kCleNonTrouvee) return;
    if (lu != btrstatus::kOk) {
        ErreurBTrieve(NoBase, 22, cle, QString());
        return;
    }
    // Taken before the duration digits are rewritten below, otherwise DureeAvant would give back
    // the new duration. The product is made in 64 bits and capped: 215 s becomes 215000 ms.
    Guarded(tag, 3, [&] {
        DureeAvant = qint32(std::min<qint64>(qint64(song::DureeSecondes(r)) * 1000, 2147483647));
        Categorie = image::Texte(r, song::kCategorie, 5);
    });
    Guarded(tag, 4, [&] { image::SetTexte(r, song::kCode, 8, CodeCible); });
    Guarded(tag, 5, [&] {
        // 215400 ms rounds to 215 s, is written "000215" and split into "00" and "0215", the
        // halves DureeSecondes joins again. At zero or below, the source's digits stay.
        if (DureeNette >= 1) {
            const QString s = N2S(std::nearbyint(double(DureeNette) / 1000.0), 6, QStringLiteral("0"));
            image::SetTexte(r, song::kDuree2, 2, s.left(2));
            image::SetTexte(r, song::kDuree4, 4, s.mid(2, 4));
            image::SetTexte(r, song::kZeroDuree, 3, QStringLiteral("0"));
        } else {
            TraceLog(NoBase, -1, -1,
                     QStringLiteral("PlayDuration not changed on Vuvex22 because PlayDuration = 0 |SongId: ") + CodeSource);
        }
    });
    Guarded(tag, 6, [&] {
        // Brought to 30 characters before the split, so that both parts are rewritten together and
        // a short version leaves no tail of the earlier one at offset 243.
        const QString version = Calibre(Version, QStringLiteral(" "), 30);
        image::SetTexte(r, song::kVersion1, 20, version.left(20));
        image::SetTexte(r, song::kVersion21, 10, version.mid(20, 10));
    });
    // The clock is read once, so that the import date, the change date and time and a copy's
    // creation date agree even when the write crosses midnight.
    const QDateTime maintenant = Maintenant();
    Guarded(tag, 7, [&] {
        image::SetTexte(r, song::kDernierImport, 8, D2S(maintenant));
        image::SetTexte(r, song::kDateChangement, 8, D2S(maintenant));
        image::SetTexte(r, song::kHeureChangement, 6, maintenant.toString(QStringLiteral("HHmmss")));
    });
    Guarded(tag, 8, [&] {
        // The three flags are first set to "N", then a single one to "O", which keeps them
        // exclusive whatever the source held. A kind other than 1 or 2 counts as no validity. An
        // invalid date is written as an empty text, so the source's old bounds do not survive.
        for (int o : {song::kSansValidite, song::kValiditeDatee, song::kValiditeSemaine}) image::SetTexte(r, o, 1, QStringLiteral("N"));
        const int o = v.Kind == 1 ? song::kValiditeDatee : v.Kind == 2 ? song::kValiditeSemaine : song::kSansValidite;
        image::SetTexte(r, o, 1, QStringLiteral("O"));
        image::SetTexte(r, song::kDebutValidite, 8, v.Debut.isValid() ? D2S(v.Debut) : QString());
        image::SetTexte(r, song::kFinValidite, 8, v.Fin.isValid() ? D2S(v.Fin) : QString());
    });
    Guarded(tag, 9, [&] {
        // One character per week from offset 358: week 5 puts its "O" at 362. Week 0 matches no
        // turn of the loop, which leaves 53 "N".
        for (int w = 1; w <= 53; ++w)
            image::SetTexte(r, song::kSemaines + w - 1, 1, w == v.Semaine ? QStringLiteral("O") : QStringLiteral("N"));
    });
    Guarded(tag, 10, [&] {
        if (image::Texte(r, song::kDrapeau467, 1).compare(QStringLiteral("O"), Qt::CaseInsensitive) == 0)
            image::SetTexte(r, song::kDrapeau469, 1, QStringLiteral("0"));
    });
    Guarded(tag, 11, [&] {
        // Operation 3 rewrites the record read above. When the codes differ, ignoring case, the
        // image is inserted as a new title with its own creation date. A refused write is reported
        // and the steps go on, so the label and Ecrit are still filled from the image.
        qint16 op = 3;
        QString k = CodeSource;
        if (CodeCible.compare(CodeSource, Qt::CaseInsensitive) != 0) {
            image::SetTexte(r, song::kCreation, 8, D2S(maintenant));
            image::SetTexte(r, song::kCopie846, 8, QString());
            op = 2;
            k = QString(8, QLatin1Char(' '));
        }
        if (BTRieve(NoBase, op, k, 0, 22, NoStation, tag, r) != btrstatus::kOk) ErreurBTrieve(NoBase, 22, k, QString());
    });
    // Built from the patched image, so the label carries the new version and not the source's. It
    // must stay after the step that writes the version.
    Guarded(tag, 12, [&] {
        bool inchange = false;
        Libelle = TitreDuMorceau(image::Texte(r, song::kTitre1, 40) + image::Texte(r, song::kTitre2, 40),
                                 image::Texte(r, song::kVersion1, 20) + image::Texte(r, song::kVersion21, 10), true,
                                 inchange)
                      .trimmed();
    });
    if (Ecrit) *Ecrit = r;
}

// The first three characters decide, in any case: "jin00012" gives "J". The range test compares
// text, not numbers; the table's prefixes begin with letters, which sort after "999", so it
// catches none of them. Unknown prefixes get "*", as digits do.
QString LettreNature(const QString& Code) {
    const QString p = Code.left(3).toUpper();
    if (p >= QStringLiteral("000") && p <= QStringLiteral("999")) return QStringLiteral("*");
    static const QList<std::pair<QString, QString>> lettres{{"JIN", "J"}, {"LIN", "L"}, {"RUB", "R"}, {"INF", "I"},
                                                            {"EMI", "E"}, {"ANN", "A"}, {"CHR", "C"}, {"SPE", "S"},
                                                            {"TTS", "H"}, {"PUB", "U"}};
    for (const auto& [prefixe, lettre] : lettres)
        if (p == prefixe) return lettre;
    return QStringLiteral("*");
}

namespace {
// Rounds to whole seconds and pads to four digits: 215400 ms gives "0215". An exact half goes to
// the even second, so 2500 ms gives "0002".
QString Secondes4(qint32 ms) {
    return N2S(std::nearbyint(double(ms) / 1000.0), 4, QStringLiteral("0"));
}
// Makes a missing or short song record full length with blanks, so that reading its fields by
// offset stays inside the buffer and gives blank text.
QByteArray ChansonOuBlanc(const QByteArray& chanson) {
    QByteArray c = chanson;
    if (c.size() < TailleTamponBTR(22)) c.resize(TailleTamponBTR(22), ' ');
    return c;
}
}  // namespace

// A source without an entry leads to a new one built from the song record; another read failure is
// reported and writes nothing. The insert does not look for an entry the target already has:
// doubled codes in a pile are removed by LaunchDownloadMAJVuvex21.
void LaunchDownloadMAJVuvex24(qint16 NoBase, qint16 NoStation, const QString& CodeSource, const QString& CodeCible,
                              const QString& Libelle, qint32 DureeNette, const QByteArray& ChansonEcrite) {
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadMAJVuvex24");
    const QByteArray chanson = ChansonOuBlanc(ChansonEcrite);
    QByteArray p(TailleTamponBTR(24), ' ');
    QString cle = CodeSource;
    const qint16 lu = BTRieve(NoBase, 5, cle, 0, 24, NoStation, tag, p);
    if (lu == btrstatus::kCleNonTrouvee) {
        Guarded(tag, 2, [&] {
            // Built from nothing: a blank entry.
            p.fill(' ');
            image::SetTexte(p, pile::kCode, 8, CodeCible);
            image::SetTexte(p, pile::kCategorie, 5, image::Texte(chanson, song::kCategorie, 5));
            image::SetTexte(p, pile::kPosition, 6, QStringLiteral("00001"));
            image::SetTexte(p, pile::kPosition2, 6, QStringLiteral("00001"));
            image::SetTexte(p, pile::kArtistes, 25,
                            LibArtistes(NoBase, NoStation, image::Texte(chanson, song::kArtistes, 5),
                                        image::Texte(chanson, song::kArtistes + 5, 5)));
            image::SetTexte(p, pile::kLibelle, 30, Libelle);
            image::SetTexte(p, pile::kDuree, 4, Secondes4(DureeNette));
            image::SetTexte(p, pile::kDate, 8, D2S(Maintenant()));
            image::SetTexte(p, pile::kZeros, 2, QStringLiteral("00"));
            QString k(8, QLatin1Char(' '));
            if (BTRieve(NoBase, 2, k, 0, 24, NoStation, tag, p) != btrstatus::kOk) ErreurBTrieve(NoBase, 24, k, QString());
        });
        return;
    }
    if (lu != btrstatus::kOk) {
        ErreurBTrieve(NoBase, 24, cle, QString());
        return;
    }
    Guarded(tag, 4, [&] {
        image::SetTexte(p, pile::kCode, 8, CodeCible);
        image::SetTexte(p, pile::kLibelle, 30, Libelle);
        // Without a net duration the entry keeps the one it was read with. The new entry above has
        // no earlier value and is given "0000" instead.
        if (DureeNette >= 1) image::SetTexte(p, pile::kDuree, 4, Secondes4(DureeNette));
        const bool copie = CodeCible.compare(CodeSource, Qt::CaseInsensitive) != 0;
        QString k = copie ? QString(8, QLatin1Char(' ')) : CodeSource;
        if (BTRieve(NoBase, copie ? 2 : 3, k, 0, 24, NoStation, tag, p) != btrstatus::kOk)
            ErreurBTrieve(NoBase, 24, k, QString());
    });
}

// Unlike the pile entry, this record takes the measured duration, in milliseconds and as a binary
// number. When the source has a record, just the codes, the duration with its letter, the "S" and
// the format are rewritten; the label, the artists and the kind letters stay as read.
void LaunchDownloadMAJVuvex26(qint16 NoBase, qint16 NoStation, const QString& CodeSource, const QString& CodeCible,
                              const QString& Libelle, qint32 DureeMesuree, const QByteArray& ChansonEcrite) {
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadMAJVuvex26");
    const QByteArray chanson = ChansonOuBlanc(ChansonEcrite);
    const bool copie = CodeCible.compare(CodeSource, Qt::CaseInsensitive) != 0;
    // The target's old records go first; a failed delete ends the loop.
    if (copie)
        for (;;) {
            // Several records may carry the target's code, so it is looked up again after each
            // delete until the read fails, normally because none is left. The read also makes the
            // record current for the delete. This must not run when both codes are one: it would
            // remove the very record that is read next.
            QByteArray vieux(TailleTamponBTR(26), ' ');
            QString k = CodeCible;
            if (BTRieve(NoBase, 5, k, 0, 26, NoStation, tag, vieux) != btrstatus::kOk) break;
            if (BTRieve(NoBase, 4, k, 0, 26, NoStation, tag, vieux) != btrstatus::kOk) {
                ErreurBTrieve(NoBase, 26, k, QString());
                break;
            }
        }
    QByteArray r(TailleTamponBTR(26), ' ');
    QString cle = CodeSource;
    const qint16 lu = BTRieve(NoBase, 5, cle, 0, 26, NoStation, tag, r);
    // End of file leaves without a report or a new record; a record is built only when the key is
    // not found.
    if (lu == btrstatus::kFinDeFichier) return;
    const QString duree = DureeMesuree < 1000 ? QStringLiteral("N") : QStringLiteral("E");
    if (lu == btrstatus::kCleNonTrouvee) {
        Guarded(tag, 4, [&] {
            r.fill(' ');
            const QString lettre = LettreNature(CodeCible);
            // Brought to 40 characters, then cut in two: the first 30 go to offset 42 and the last
            // 10 to offset 124.
            const QString libelle = Calibre(Libelle, QStringLiteral(" "), 40);
            image::SetTexte(r, sonfile::kCode, 8, CodeCible);
            image::SetTexte(r, sonfile::kLettre, 1, lettre);
            image::SetTexte(r, sonfile::kArtiste, 10, image::Texte(chanson, song::kArtistes, 5));
            image::SetTexte(r, sonfile::kCode2, 8, CodeCible);
            image::SetTexte(r, sonfile::kLettre2, 1, lettre);
            image::SetTexte(r, sonfile::kCategorie, 5, image::Texte(chanson, song::kCategorie, 5));
            image::SetTexte(r, sonfile::kCode3, 8, CodeCible);
            image::SetTexte(r, sonfile::kLettre3, 1, lettre);
            image::SetTexte(r, sonfile::kTitre1, 30, libelle.left(30));
            image::SetTexte(r, sonfile::kCode4, 8, CodeCible);
            image::SetTexte(r, sonfile::kNomsArtistes, 30,
                            LibArtistes(NoBase, NoStation, image::Texte(chanson, song::kArtistes, 5),
                                        image::Texte(chanson, song::kArtistes + 5, 5)));
            image::SetTexte(r, sonfile::kSousBase, 1, QStringLiteral("0"));
            image::SetTexte(r, sonfile::kLongueur, 1, duree);
            image::SetLong(r, sonfile::kDureeMs, DureeMesuree);
            image::SetTexte(r, sonfile::kS, 1, QStringLiteral("S"));
            image::SetTexte(r, sonfile::kFormat, 3, QStringLiteral("s48"));
            image::SetTexte(r, sonfile::kTitre2, 10, libelle.mid(30, 10));
            image::SetTexte(r, sonfile::kFin, 1, QStringLiteral("0"));
            QString k(8, QLatin1Char(' '));
            if (BTRieve(NoBase, 2, k, 0, 26, NoStation, tag, r) != btrstatus::kOk) ErreurBTrieve(NoBase, 26, k, QString());
        });
        return;
    }
    if (lu != btrstatus::kOk) {
        ErreurBTrieve(NoBase, 26, cle, QString());
        return;
    }
    Guarded(tag, 6, [&] {
        // The code is stored four times in the record, and a copy must change them together or it
        // would still carry the source's code in places.
        for (int o : {sonfile::kCode, sonfile::kCode2, sonfile::kCode3, sonfile::kCode4}) image::SetTexte(r, o, 8, CodeCible);
        image::SetTexte(r, sonfile::kLongueur, 1, duree);
        image::SetLong(r, sonfile::kDureeMs, DureeMesuree);
        image::SetTexte(r, sonfile::kS, 1, QStringLiteral("S"));
        image::SetTexte(r, sonfile::kFormat, 3, QStringLiteral("s48"));
        QString k = copie ? QString(8, QLatin1Char(' ')) : CodeSource;
        if (BTRieve(NoBase, copie ? 2 : 3, k, 0, 26, NoStation, tag, r) != btrstatus::kOk)
            ErreurBTrieve(NoBase, 26, k, QString());
    });
}

namespace {
// Where the category's record (file 21) keeps its totals.
constexpr int kNombreTitres = 676;  // 4 digits
constexpr int kDureeTotale = 680;   // 8 digits, seconds

// The category's titles on the station and their total duration (s), as
// its song records count them; a failed read ends the count.
std::pair<qint32, qint64> TotauxComptes(qint16 NoBase, qint16 NoStation, const QString& cat, const QString& tag) {
    qint32 nombre = 0;
    qint64 total = 0;
    QString cle = cat;
    // Operation 9 enters the index at the category's first title, then 6 steps through it in key
    // order. The end of the file also comes back as a status other than OK and is the normal end
    // for the last category.
    qint16 op = 9;
    for (;;) {
        QByteArray s(TailleTamponBTR(22), ' ');
        const qint16 lu = BTRieve(NoBase, op, cle, 4, 22, NoStation, tag, s);
        // A failed read is neither counted nor read again.
        if (lu != btrstatus::kOk) break;
        // The call leaves the key it found in cle, which begins with the category. As the index is
        // sorted, the first greater category means that no more titles follow.
        if (cle.left(5).compare(cat, Qt::CaseInsensitive) > 0) break;
        ++nombre;
        total += song::DureeSecondes(s);
        op = 6;
    }
    return {nombre, total};
}
}  // namespace

// Cleans the pile first, then counts from the song records and stores the result in the category's
// record. A blank category is left alone.
void LaunchDownloadMAJVuvex21(qint16 NoBase, qint16 NoStation, const QString& Categorie) {
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadMAJVuvex21");
    if (Categorie.trimmed().isEmpty()) return;
    const QString cat = Calibre(Categorie, QStringLiteral(" "), 5);
    // With the six lowest characters in the starting key below, this upper bound encloses the
    // category's entries whatever follows the category in the key.
    const QString fin = cat + QString(6, QChar(255));
    // The pile's doubled codes go: each code keeps its first entry.
    for (bool recommencer = true; recommencer;) {
        recommencer = false;
        // Emptied on each pass, because a deletion sends the scan back to the category's start.
        // With codes A, B, A, the first pass deletes the last entry and the second finds no double
        // and ends the loop. A refused delete ends it too, since recommencer is then still false.
        QString vus;
        QString cle = cat + QString(6, QChar(0));
        qint16 op = 9;
        int echecs = 0;
        for (;;) {
            QByteArray p(TailleTamponBTR(24), ' ');
            const qint16 lu = BTRieve(NoBase, op, cle, 1, 24, NoStation, tag, p);
            if (lu == btrstatus::kFinDeFichier) break;
            if (lu != btrstatus::kOk) {
                ErreurBTrieve(NoBase, 24, cle, QString());
                // A failed read is tried again with the same operation and key. The count covers
                // the whole pass and is not reset by a good read; at the third failure the
                // cleaning stops and the totals are still counted.
                if (++echecs >= kEchecsMax) break;
                continue;
            }
            if (cle.compare(fin, Qt::CaseInsensitive) > 0) break;
            const QString code = image::Texte(p, pile::kCode, 8);
            if (!code.startsWith(QStringLiteral("REC"), Qt::CaseInsensitive)) {
                if (vus.contains(code + QLatin1Char(','), Qt::CaseInsensitive)) {
                    if (BTRieve(NoBase, 4, cle, 1, 24, NoStation, tag, p) != btrstatus::kOk) {
                        ErreurBTrieve(NoBase, 24, cle, QString());
                        break;
                    }
                    // Lets waiting Qt events run between two passes of a long cleaning, so event
                    // handlers may run in the middle of this function.
                    QCoreApplication::processEvents();
                    recommencer = true;
                    break;
                }
                vus += code + QLatin1Char(',');
            }
            op = 6;
        }
    }
    QCoreApplication::processEvents();
    const auto [nombre, total] = TotauxComptes(NoBase, NoStation, cat, tag);
    QByteArray t(TailleTamponBTR(21), ' ');
    QString cle = QStringLiteral("CATEG") + cat;
    // This read makes the record current for the update below. A category without a record gets
    // none created.
    if (BTRieve(NoBase, 5, cle, 0, 21, NoStation, tag, t) != btrstatus::kOk) return;
    Guarded(tag, 5, [&] {
        // 37 titles lasting 8100 s are stored as "0037" and "00008100". The update's status is not
        // looked at here; LaunchDownloadVuvex21AJour can compare what is stored with a fresh
        // count.
        image::SetTexte(t, kNombreTitres, 4, N2S(nombre, 4, QStringLiteral("0")));
        image::SetTexte(t, kDureeTotale, 8, N2S(double(total), 8, QStringLiteral("0")));
        BTRieve(NoBase, 3, cle, 0, 21, NoStation, tag, t);
    });
}

// Changes nothing: it reads the stored totals, counts the song records again and compares the two
// as text. The widths and the zero padding must therefore stay the same as in
// LaunchDownloadMAJVuvex21, or right totals would be taken for stale ones.
bool LaunchDownloadVuvex21AJour(qint16 NoBase, qint16 NoStation, const QString& Categorie) {
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadMAJVuvex21:W");
    if (Categorie.trimmed().isEmpty()) return true;
    const QString cat = Calibre(Categorie, QStringLiteral(" "), 5);
    QByteArray t(TailleTamponBTR(21), ' ');
    QString cle = QStringLiteral("CATEG") + cat;
    const qint16 lu = BTRieve(NoBase, 5, cle, 0, 21, NoStation, tag, t);
    // No totals kept for the category: the run writes none either.
    if (lu == btrstatus::kCleNonTrouvee || lu == btrstatus::kFinDeFichier) return true;
    if (lu != btrstatus::kOk) {
        ErreurBTrieve(NoBase, 21, cle, QString());
        return false;
    }
    const auto [nombre, total] = TotauxComptes(NoBase, NoStation, cat, tag);
    return image::Texte(t, kNombreTitres, 4) == N2S(nombre, 4, QStringLiteral("0")) &&
           image::Texte(t, kDureeTotale, 8) == N2S(double(total), 8, QStringLiteral("0"));
}

}  // namespace dz
