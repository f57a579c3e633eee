/*
 * Turns a task record into the cells of its row in the download or upload table, colours the row
 * and has its next run computed. The record comes from the shared buffer EnrVUVE038 or directly
 * from a caller, and both ways end in the same display function. A display sets the row's colours,
 * writes the cells, then marks rows with the same start time, and computes the timing last; the
 * marking reads cells back from the table, so they must be written before it. Column numbers are
 * fixed and differ between the tables, the upload calendar standing one column further right.
 */
#include "tasks/task_rows.h"

#include <QLocale>
#include <functional>
#include <vector>

#include "core/dates.h"
#include "core/errors.h"
#include "core/text.h"
#include "database/record_buffers.h"
#include "system/clock.h"
#include "tasks/next_run.h"
#include "tasks/title_lookups.h"
#include "tasks/record_image.h"
#include "tasks/tableur.h"

namespace dz {

namespace {

const QString kTagDL = QStringLiteral("Lib_DL:AfficherDataDansGrille");
const QString kTagUL = QStringLiteral("LIB_UL:AfficherDataDansGrille");
// True in the Integer fields is -1 exactly: another value, 1 included, shows as "0" and makes a
// task inactive.
constexpr qint16 kVrai = -1;
constexpr qint16 kDeclenchementUDP = 1;
constexpr qint16 kServeurPodcast = 8;
constexpr qint16 kFrequenceHeure = 6;

const QString kZero = QStringLiteral("0");

// Codes count from 1. Code 0, a negative code or one past the end gives a null string, which
// SiTexte tells apart from an empty text.
QString Liste(qint32 code, std::initializer_list<const char16_t*> textes) {
    if (code < 1 || code > qint32(textes.size())) return QString();
    return QString::fromUtf16(textes.begin()[code - 1]);
}

QString Drapeau(qint16 v) {
    return v == kVrai ? QStringLiteral("1") : kZero;
}

QString DrapeauCaractere(const QString& v) {
    return v == QLatin1String("1") ? QStringLiteral("1") : kZero;
}

QString Dec(qint64 v) {
    return QString::number(v);
}

QString Deux(qint32 v) {
    return N2S(v, 2, kZero);
}

// S2D receives at least eight characters even when the field was read back trimmed or empty. A
// text that is no valid date shows as an empty cell.
QString DateAffichee(const QString& stockee) {
    const QDateTime d = S2D(stockee.leftJustified(8, QLatin1Char(' ')));
    return d.isValid() ? DateIso(d.date()) : QString();
}

// Single-precision values as the system writes them: at most 7 significant
// digits, the regional decimal separator, no grouping.
QString Simple(float v) {
    // Seven digits also hide the noise of the widening to double: 0.1 held as a float becomes
    // 0.100000001..., and is written as 0.1, or 0,1 with a decimal comma.
    QLocale l = QLocale::system();
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(double(v), 'g', 7);
}

// Writes one cell under the procedure's guard: a cell that fails keeps its
// text and the others are still written.
struct Ecrivain {
    // The table and the tag are held by reference, so a writer must not outlive them. The display
    // functions build it as a local with a tag that lives as long as the program.
    FpSpread& t;
    qint32 ligne;
    const QString& tag;
    void operator()(int col, const QString& texte) const {
        Guarded(tag, col, [&] { t.SetText(col, ligne, texte); });
    }
    // A null text means the code has no label, and the cell keeps what it held. To blank a cell,
    // the plain call is used with QString().
    void SiTexte(int col, const QString& texte) const {
        if (!texte.isNull()) (*this)(col, texte);
    }
};

// The back colour the style gives a row: even row numbers take the first
// colour, odd ones the second. False when the table has no such colours.
bool CouleurAlternee(FpSpread& t, qint32 ligne, QColor& couleur) {
    QRgb b1 = 0, f1 = 0, b2 = 0, f2 = 0;
    if (!t.model().oddEvenRowColor(b1, f1, b2, f2)) return false;
    couleur = QColor::fromRgb(ligne % 2 == 0 ? b1 : b2);
    return true;
}

}  // namespace

// Later colours cover earlier ones: the alternate colour first, then white on the inactive colour,
// or the colour for a task outside its dates. An inactive task skips the date test, and so does a
// permanent one. Column -1 addresses the whole row.
void Colorer(FpSpread& t, qint32 ligne, const TaskRecord& r, Qt::CaseSensitivity casse,
             const QString& tag) {
    Guarded(tag, 2, [&] {
        t.SetRow(ligne);
        t.SetCol(-1);
        QColor alternee;
        if (CouleurAlternee(t, ligne, alternee)) t.SetBackColor(alternee);
        if (r.Actif != kVrai) {
            t.SetBackColor(kCouleurInactive);
            t.SetForeColor(Qt::white);
            return;
        }
        t.SetForeColor(Qt::black);
        if (r.Permanent == kVrai) return;
        // With the year first, comparing texts compares dates: "20240229" stands before
        // "20240301". Both limits are included, so a task ending today keeps its normal colour.
        // Blanks sort before digits: a blank start sets no limit, while a blank end puts the row
        // outside its dates.
        const QString aujourdhui = D2S(Maintenant());
        const QString debut = r.DateDebut.leftJustified(8, QLatin1Char(' '));
        const QString fin = r.DateFin.leftJustified(8, QLatin1Char(' '));
        if (aujourdhui.compare(debut, casse) < 0 || aujourdhui.compare(fin, casse) > 0)
            t.SetBackColor(kCouleurHorsValidite);
    });
}

namespace {

// Blanks the calendar cells the frequency does not use; `d` is 0 for the
// download table, 1 for the upload table (its calendar stands one column
// further right).
void ViderCalendrier(const Ecrivain& e, const TaskRecord& r, int d) {
    // Must run after the calendar cells are written, since it empties some of them. For frequency
    // 4, a week, the year (11), month name (13) and day (16) go, while the weekday and the time
    // stay. The codes in columns 12 and 14 are left in place whatever the frequency.
    std::vector<int> vides;
    switch (r.Frequence) {
        case 1:
            vides = {15};
            break;
        case 2:
            vides = {11, 15};
            break;
        case 3:
            vides = {11, 13, 15};
            break;
        case 4:
            vides = {11, 13, 16};
            break;
        case 8:
            vides = {11, 13, 15};
            break;
        case 5:
        case 6:
        case 7:
        case 9:
            vides = {11, 13, 15, 16};
            break;
        // An unknown frequency leaves the calendar as written.
        default:
            return;
    }
    for (int c : vides) e(c + d, QString());
    // An hourly task has no hour of its own: at minute 5 its cell reads "xx:05". The text replaces
    // the time written before.
    if (r.Frequence == kFrequenceHeure) e(17 + d, QStringLiteral("xx:") + Deux(r.Minute));
}

// The first piece is padded so that the second starts at character 31 even when the first came
// back without its trailing blanks.
QString UserJoint(const TaskRecord& r) {
    return (r.User.leftJustified(30, QLatin1Char(' '), true) +
            r.UserSuite.leftJustified(20, QLatin1Char(' '), true))
        .trimmed();
}

QString PWJoint(const TaskRecord& r) {
    return (r.PW.leftJustified(20, QLatin1Char(' '), true) +
            r.PWSuite.leftJustified(10, QLatin1Char(' '), true))
        .trimmed();
}

// The rows' own cells decide: a row takes part when its "Actif" cell holds
// "1", and for downloads only while the day is within its validity dates,
// the last day whole.
bool DansSesDatesDL(FpSpread& t, int ligne, const QDateTime& maintenant) {
    // Column 5 is the "Permanent" cell: anything but "0" there skips the date test. An empty or
    // unreadable date in column 6 or 7 sets no limit on its side.
    if (t.GetText(5, ligne) != kZero) return true;
    const QDate debut =
        QDate::fromString(t.GetText(6, ligne).trimmed(), QStringLiteral("yyyy-MM-dd"));
    const QDate fin =
        QDate::fromString(t.GetText(7, ligne).trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (debut.isValid() && maintenant < QDateTime(debut, QTime(0, 0))) return false;
    // With an end on 31 March the row still counts at 23:59:59.999 that day and drops out at
    // midnight.
    if (fin.isValid() && maintenant > QDateTime(fin, QTime(23, 59, 59, 999))) return false;
    return true;
}

// Marks the start times shared by several rows in three steps: choose the rows, give their time
// cells back the alternate colour, then colour the matching pairs. The second step must be over
// before the third begins, or it would wipe marks just set. Rows that do not take part keep the
// colour they have.
void Passes(FpSpread& t, int colHeure, int colJour, Qt::CaseSensitivity casse,
            const std::function<bool(int)>& participe, const QString& tag) {
    // Stays 0 when the row count cannot be read, and the loops below then do nothing.
    int n = 0;
    Guarded(tag, 5, [&] { n = t.MaxRows(); });
    std::vector<int> lignes;
    lignes.reserve(size_t(n));
    for (int r = 1; r <= n; ++r)
        if (participe(r)) lignes.push_back(r);
    for (int r : lignes) {
        Guarded(tag, 5, [&] {
            QColor c;
            if (!CouleurAlternee(t, r, c)) return;
            t.SetRow(r);
            t.SetCol(colHeure);
            t.SetBackColor(c);
        });
    }
    // Pairs are compared once, j starting after i, so the work grows with the square of the rows:
    // 1000 rows make 499500 pairs.
    for (size_t i = 0; i < lignes.size(); ++i) {
        const int a = lignes[i];
        const QString heure = t.GetText(colHeure, a);
        const QString jour = t.GetText(colJour, a).trimmed();
        for (size_t j = i + 1; j < lignes.size(); ++j) {
            const int b = lignes[j];
            // The displayed texts are compared, so hourly tasks match on "xx:05". The weekday must
            // match too, empty cells included: two daily tasks at 06:00 are marked, a daily one
            // and a Monday one are not.
            if (t.GetText(colHeure, b).compare(heure, casse) != 0) continue;
            if (t.GetText(colJour, b).trimmed().compare(jour, casse) != 0) continue;
            Guarded(tag, 5, [&] {
                // SetBackColor acts on the cell last addressed, hence the row set anew before each
                // colour. A row matching several others is simply coloured again.
                t.SetCol(colHeure);
                t.SetRow(b);
                t.SetBackColor(kCouleurMemeHeure);
                t.SetRow(a);
                t.SetBackColor(kCouleurMemeHeure);
            });
        }
    }
}

// Repainting is held off while many cells change colour, and the result then shows at once.
void AvecRedessinCoupe(FpSpread& t, const QString& tag, const std::function<void()>& travail) {
    Guarded(tag, 4, [&] { t.SetReDraw(false); });
    travail();
    // On again whatever it was: a load that switched it off sees its rows.
    Guarded(tag, 6, [&] { t.SetReDraw(true); });
}

// Columns 9 to 17 (download) or 10 to 18 (upload): codes, labels and times.
void Calendrier(const Ecrivain& e, const TaskRecord& r, int d) {
    // The code goes in the first column and its label in the next: 9 and 10 for the frequency with
    // d = 0, 10 and 11 with d = 1.
    e(9 + d, Dec(r.Frequence));
    e.SiTexte(10 + d, TexteFrequence(r.Frequence));
    e(11 + d, Dec(r.Annee));
    e(12 + d, Dec(r.Mois));
    e.SiTexte(13 + d, TexteMois(r.Mois));
    e(14 + d, Dec(r.Semaine));
    e.SiTexte(15 + d, TexteJourSemaine(r.Semaine));
    e(16 + d, Deux(r.Jour));
    e(17 + d, Deux(r.Heure) + QLatin1Char(':') + Deux(r.Minute));
    // Last, because it empties cells written just above.
    ViderCalendrier(e, r, d);
}

}  // namespace

// A text's place in the list is its stored code: "Heure" is sixth and kFrequenceHeure is 6.
// Inserting or moving an entry would change what existing records show.
QString TexteFrequence(qint32 Code) {
    return Liste(Code, {u"Evénement", u"Année", u"Mois", u"Semaine", u"Jour", u"Heure",
                        u"Jour de semaine", u"Jour de we et férié", u"Jour de semaine et férié"});
}

QString TexteMois(qint32 Code) {
    return Liste(Code, {u"Janvier", u"Février", u"Mars", u"Avril", u"Mai", u"Juin", u"Juillet",
                        u"Août", u"Septembre", u"Octobre", u"Novembre", u"Décembre"});
}

QString TexteJourSemaine(qint32 Code) {
    return Liste(Code,
                 {u"Lundi", u"Mardi", u"Mercredi", u"Jeudi", u"Vendredi", u"Samedi", u"Dimanche"});
}

QString TextePriorite(qint32 Code) {
    return Liste(Code, {u"Haute", u"Basse"});
}

// The record is decoded first because its blank marks tell which entries to overwrite. The offset
// 482 + 2 × i is the one FromImage reads: entry 3 goes to byte 488.
void AfficherDataDansGrilleDL(qint16 NoBase, qint16 NoStation, qint32 Ligne, bool Passes_) {
    TaskRecord r = TaskRecord::FromImage(EnrVUVE038);
    // Rules of records older than the field read as two blanks: the buffer
    // holds 0 from now on, as the row shows.
    for (size_t i = 0; i < r.Regles.size(); ++i)
        if (r.ReglesBlanches[i]) image::SetEntier(EnrVUVE038, 482 + int(i) * 2, 0);
    AfficherTacheDL(r, NoBase, NoStation, Ligne, Passes_);
}

// Shows the record as read and leaves the shared buffer untouched.
void AfficherDataDansGrilleUL(qint16 NoBase, qint16 NoStation, qint32 Ligne, bool Passes_) {
    AfficherTacheUL(TaskRecord::FromImage(EnrVUVE038), NoBase, NoStation, Ligne, Passes_);
}

void AfficherTacheDL(const TaskRecord& r, qint16 NoBase, qint16 NoStation, qint32 Ligne,
                     bool Passes_) {
    FpSpread& t = fpSpreadDL();
    const Ecrivain e{t, Ligne, kTagDL};
    const QString no = r.No.leftJustified(6, QLatin1Char(' '), true);
    // Colours the whole row, so it comes before the same-time pass, which recolours single cells
    // on top.
    Colorer(t, Ligne, r, Qt::CaseInsensitive, kTagDL);

    e(1, no);
    e(3, r.Libelle.trimmed());
    e(4, Drapeau(r.Actif));
    e(5, Drapeau(r.Permanent));
    e(6, DateAffichee(r.DateDebut));
    e(7, DateAffichee(r.DateFin));
    e(8, r.Poste.trimmed());
    Calendrier(e, r, 0);
    e(18, Dec(r.Priorite));
    // The former result is withdrawn before the new timing is computed. If that computation fails
    // before it sets them again, the row counts as not computed and the next-run search passes
    // over it.
    e(20, kZero);
    e(21, QString());
    e.SiTexte(19, TextePriorite(r.Priorite));
    e(22, r.IdExclusion.leftJustified(5, QLatin1Char(' '), true));
    e(23, LibExclusion(NoBase, NoStation, r.IdExclusion.leftJustified(5, QLatin1Char(' '), true)));
    e(24, DateAffichee(r.DateMinimale));
    e(25, Dec(r.Analyse));
    e.SiTexte(26, r.Analyse == 1   ? QStringLiteral("Date fichier")
                  : r.Analyse == 2 ? QStringLiteral("Nom fichier")
                                   : QString());
    // Brought to exactly one character so that at(0) below is valid even for an empty field. A
    // blank or a letter gives code 0, which has no label.
    const QString nature = r.Nature.left(1).leftJustified(1, QLatin1Char(' '));
    e(27, nature);
    const int codeNature = nature.at(0).isDigit() ? nature.at(0).digitValue() : 0;
    e.SiTexte(28, codeNature == 1   ? QStringLiteral("FTP")
                  : codeNature == 2 ? QStringLiteral("Local")
                  : codeNature == 3 ? QStringLiteral("Duv Evoze")
                                    : QString());
    // A local file has no server: whatever the record holds stays out of sight.
    const bool local = nature == QLatin1String("2");
    e(29, local ? QString() : r.Serveur.trimmed());
    e(30, local ? QString() : Dec(r.NoPort));
    e(31, local ? QString() : UserJoint(r));
    e(32, local ? QString() : PWJoint(r));
    e(33, local ? kZero : Drapeau(r.ConnexionActive));
    e(34, local ? QString() : Dec(r.Retry));
    e(35, local ? QString() : Dec(r.TimeOut));
    e(36, local ? kZero : Drapeau(r.SecureSSL));
    e(37, local ? kZero : Drapeau(r.SecureSSH));
    e(38, Drapeau(r.Convert));
    e(39, DrapeauCaractere(r.S48));
    e(40, r.DossierFTP.trimmed());
    e(41, r.FichierFTP.trimmed());
    e(42, DrapeauCaractere(r.Parties.trimmed()));
    // Entry i goes to column 43 + i, so the ten flags fill 43 to 52 and the mode follows in 53.
    for (int i = 0; i < 10; ++i) e(43 + i, DrapeauCaractere(r.Partie[size_t(i)].trimmed()));
    // Turns the stored byte into the position of a choice: 255 "Ecraser" gives 1, 0 "Dupliquer"
    // gives 2 and 1 "Downloader" gives 3. With another byte the cell keeps its content.
    switch (r.ModeMorceau[0]) {
        case 255:
            e(53, QStringLiteral("1"));
            break;
        case 0:
            e(53, QStringLiteral("2"));
            break;
        case 1:
            e(53, QStringLiteral("3"));
            break;
        default:
            break;
    }
    // Padded to eight characters, the stored width, for the cell and for the title lookup alike.
    const QString ecraser = r.MorceauAEcraser.leftJustified(8, QLatin1Char(' '), true);
    const QString dupliquer = r.MorceauADupliquer.leftJustified(8, QLatin1Char(' '), true);
    const QString remplacer = r.RemplacerSon.leftJustified(8, QLatin1Char(' '), true);
    e(54, ecraser);
    e(55, TitreMorceau(NoBase, NoStation, ecraser));
    e(56, dupliquer);
    e(57, TitreMorceau(NoBase, NoStation, dupliquer));
    e(58, r.DossierDownload.trimmed());
    e(59, Drapeau(r.DupliquerSiNouveauSon));
    e(60, Drapeau(r.Normaliser));
    e(61, Drapeau(r.NormalisationAuto));
    e(62, Simple(r.ValeurNormalisation));
    e(63, Dec(r.FadeIn));
    e(64, Dec(r.StartNext));
    // Stands apart in column 86: columns 65 to 74, right after StartNext, belong to the ten rules.
    e(86, DrapeauCaractere(r.StartNextPosition));
    for (int i = 0; i < 10; ++i) e(65 + i, Dec(r.Regles[size_t(i)]));
    e(75, DrapeauCaractere(r.BlocNoteFTP));
    e(76, DrapeauCaractere(r.BlocNoteMaster));
    e(77, DrapeauCaractere(r.SupprimerPlayer));
    e(78, DrapeauCaractere(r.SupprimerPlayerMemes));
    e(79, DrapeauCaractere(r.SupprimerFichier));
    e(80, DrapeauCaractere(r.SupprimerFichierMemes));
    e(81, DrapeauCaractere(r.SupprimerPlayerAbsent));
    e(82, DrapeauCaractere(r.SupprimerFichierAbsent));
    e(83, DrapeauCaractere(r.Remplacer));
    e(84, remplacer);
    e(85, TitreMorceau(NoBase, NoStation, remplacer));

    // Comes after the cells because it compares them, and walks the whole table, not just this
    // row. A caller filling many rows can pass false and run it once at the end.
    if (Passes_) PassesMemeHeureDL();
    Guarded(kTagDL, 7, [&] { CalculerTimingDL(no, Ligne); });
}

void AfficherTacheUL(const TaskRecord& r, qint16 NoBase, qint16 NoStation, qint32 Ligne,
                     bool Passes_) {
    FpSpread& t = fpSpreadUL();
    const Ecrivain e{t, Ligne, kTagUL};
    const QString no = r.No.leftJustified(6, QLatin1Char(' '), true);
    Colorer(t, Ligne, r, Qt::CaseSensitive, kTagUL);

    const QString user = UserJoint(r);
    const QString pw = PWJoint(r);
    e(1, no);
    e(3, r.Libelle.trimmed());
    e(4, Drapeau(r.Actif));
    e(5, Drapeau(r.Permanent));
    e(6, DateAffichee(r.DateDebut));
    e(7, DateAffichee(r.DateFin));
    e(9, r.Declenchement == kDeclenchementUDP ? QStringLiteral("UDP") : QStringLiteral("Cal."));
    e(8, r.Poste.trimmed());
    e(10, Dec(r.Frequence));
    // The frequency code in column 10 is written for both kinds of start; the choice here concerns
    // the cells after it.
    if (r.Declenchement == kDeclenchementUDP) {
        // A task started by a command has no calendar to show.
        for (int c : {11, 12, 14, 16, 17}) e(c, QString());
    } else {
        e.SiTexte(11, TexteFrequence(r.Frequence));
        e(12, Dec(r.Annee));
        e(13, Dec(r.Mois));
        e.SiTexte(14, TexteMois(r.Mois));
        e(15, Dec(r.Semaine));
        e.SiTexte(16, TexteJourSemaine(r.Semaine));
        e(17, Deux(r.Jour));
        e(18, Deux(r.Heure) + QLatin1Char(':') + Deux(r.Minute));
        // The calendar written above follows the layout of Calendrier with d = 1, so a change to
        // one concerns the other.
        ViderCalendrier(e, r, 1);
    }
    e(19, Dec(r.Priorite));
    e(21, kZero);
    e(22, QString());
    e.SiTexte(20, TextePriorite(r.Priorite));
    const QString exclusion = r.IdExclusion.leftJustified(5, QLatin1Char(' '), true);
    e(23, exclusion);
    e(24, LibExclusion(NoBase, NoStation, exclusion));
    // A podcast upload keeps identifiers and flags where other tasks keep the user name, so the
    // general server, port and user cells stay empty and the data goes to columns 81 to 92.
    const bool podcast = r.TypeServeur == kServeurPodcast;
    e(25, podcast ? QString() : r.Serveur.trimmed());
    e(26, podcast ? QString() : Dec(r.NoPort));
    e(27, podcast ? QString() : user);
    e(28, pw);
    e(29, Drapeau(r.ConnexionActive));
    e(30, Dec(r.Retry));
    e(31, Dec(r.TimeOut));
    e(32, Drapeau(r.SecureSSL));
    e(33, Drapeau(r.SecureSSH));
    e(34, Drapeau(r.Convert));
    e(35, r.DossierFTP.trimmed());
    e(36, r.FichierFTP.trimmed());
    e(37, Dec(r.Conversion));
    const QString son = r.MorceauAEcraser.leftJustified(8, QLatin1Char(' '), true);
    e(38, son);
    e(39, TitreMorceau(NoBase, NoStation, son));
    e(77, r.DossierDownload.trimmed());
    e(78, r.NomFichier.trimmed());
    e(79, r.Extension.trimmed());
    {
        bool ok = false;
        // Two characters of text hold a number: "03" shows as 3, while a blank, a letter, zero or
        // a negative number falls back to choice 1.
        const qint32 filtre = r.Filtre.trimmed().toInt(&ok);
        e(80, !ok || filtre <= 0 ? QStringLiteral("1") : Dec(filtre));
    }
    if (podcast) {
        // The positions below are those of PackPodcast and must change with it. Padding puts back
        // trailing blanks, so a short field still gives pieces of full width.
        const QString u = r.User.leftJustified(30, QLatin1Char(' '), true);
        const QString s = r.UserSuite.leftJustified(20, QLatin1Char(' '), true);
        e(81, r.Serveur.trimmed());
        e(82, Dec(r.NoPort));
        e(83, u.mid(0, 8));
        e(84, u.mid(8, 8));
        e(85, u.mid(16, 8));
        e(86, u.mid(24, 1));
        e(87, u.mid(25, 1));
        e(88, u.mid(26, 1));
        // Reads back the flag written in column 88 just before, so the order of these lines
        // matters. The stored date shows when it is forced, today's date otherwise.
        e(89, t.GetText(88, Ligne) == QLatin1String("1") ? s.mid(0, 8) : D2S(Maintenant()));
        e(90, u.mid(27, 1));
        // Reads back column 90 in the same way. A forced "0730" at position 8 gives 07 and 30;
        // without the flag both cells show 0.
        const bool heure = t.GetText(90, Ligne) == QLatin1String("1");
        e(91, heure ? s.mid(8, 2) : kZero);
        e(92, heure ? s.mid(10, 2) : kZero);
        for (int c : {25, 26, 27}) e(c, QString());
    }
    for (int i = 0; i < 10; ++i) e(40 + i, Dec(r.Regles[size_t(i)]));
    e(50, Dec(r.Declenchement));
    e(51, Dec(r.TypeServeur));
    e(52, Dec(r.TypeFichier));
    e(53, r.CommandeUDP.trimmed());
    e(54, Dec(r.Reserve1));
    e(55, Dec(r.Reserve2));
    e(56, Dec(r.Reserve3));
    e(57, Dec(r.Reserve4));
    // From here several columns repeat the same stored fields: Serveur goes to 58, 62, 68 and 73
    // besides 25 or 81. A change in how such a field is shown has to be made at each of them.
    e(58, r.Serveur.trimmed());
    e(59, Dec(r.NoPort));
    e(60, pw);
    e(61, r.FichierFTP.trimmed());
    e(62, r.Serveur.trimmed());
    e(63, Dec(r.NoPort));
    e(64, user);
    e(65, pw);
    e(66, r.PointMontage.trimmed());
    e(67, r.FichierFTP.trimmed());
    e(68, r.Serveur.trimmed());
    e(69, Dec(r.NoPort));
    e(70, user);
    e(71, pw);
    e(72, r.FichierFTP.trimmed());
    e(73, r.Serveur.trimmed());
    e(74, r.DossierFTP.trimmed());
    e(75, r.FichierFTP.trimmed());
    e(76, r.DossierDownload.trimmed());

    if (Passes_) PassesMemeHeureUL();
    Guarded(kTagUL, 7, [&] { CalculerTimingUL(no, Ligne); });
}

void PassesMemeHeureDL() {
    FpSpread& t = fpSpreadDL();
    AvecRedessinCoupe(t, kTagDL, [&] {
        // Tested inside the redraw cut, so a table over the limit still gets its redraw switched
        // back on. The comparison of pairs is skipped and the time cells keep their colours.
        if (t.MaxRows() > kLignesMaxMemeHeureDL) return;
        // Taken once, so the rows are judged at the same instant even if midnight passes during
        // the loop.
        const QDateTime maintenant = Maintenant();
        Passes(
            t, 17, 15, Qt::CaseInsensitive,
            [&](int r) {
                return t.GetText(4, r) == QLatin1String("1") && DansSesDatesDL(t, r, maintenant);
            },
            kTagDL);
    });
}

// Uploads take part on their "Actif" cell alone, without a look at their dates and without a row
// limit. Time and weekday are read from columns 18 and 16, one to the right of the download ones.
void PassesMemeHeureUL() {
    FpSpread& t = fpSpreadUL();
    AvecRedessinCoupe(t, kTagUL, [&] {
        Passes(
            t, 18, 16, Qt::CaseSensitive,
            [&](int r) { return t.GetText(4, r) == QLatin1String("1"); }, kTagUL);
    });
}

}  // namespace dz
