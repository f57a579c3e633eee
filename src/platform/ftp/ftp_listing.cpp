#include "platform/ftp/ftp_listing.h"

#include <QVarLengthArray>

namespace dz::ftp {

// A listing of 100,000 entries goes through here line by line: the fields
// are views into the line, checked by hand, and nothing but the name, the
// owner and the group is copied out.
namespace {

bool Chiffre(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The number of digits from position p on.
qsizetype SuiteDeChiffres(QStringView t, qsizetype p) {
    qsizetype n = 0;
    while (p + n < t.size() && Chiffre(t[p + n])) ++n;
    return n;
}

// The value of n digits from position p (n at most 9).
int Valeur(QStringView t, qsizetype p, qsizetype n) {
    int v = 0;
    for (qsizetype i = p; i < p + n; ++i) v = v * 10 + (t[i].unicode() - '0');
    return v;
}

int Mois(QStringView t) {
    static constexpr const char mois[12][4] = {"jan", "feb", "mar", "apr", "may", "jun",
                                               "jul", "aug", "sep", "oct", "nov", "dec"};
    if (t.size() != 3) return 0;
    // No letter beyond ASCII lowers to one of the month names' letters.
    char bas[3];
    for (int i = 0; i < 3; ++i) {
        const char16_t c = t[i].unicode();
        if (c >= u'A' && c <= u'Z')
            bas[i] = char(c - u'A' + 'a');
        else if (c >= u'a' && c <= u'z')
            bas[i] = char(c);
        else
            return 0;
    }
    for (int m = 0; m < 12; ++m)
        if (bas[0] == mois[m][0] && bas[1] == mois[m][1] && bas[2] == mois[m][2]) return m + 1;
    return 0;
}

// "-rw-r--r--", with a trailing "+", "@" or "." (ACL, extended attributes).
bool FormePermissions(QStringView p) {
    if (p.size() != 10 && p.size() != 11) return false;
    static const QStringView genres = u"-dlcbpsD";
    static const QStringView lettres = u"-rwxsStTl";
    if (!genres.contains(p[0])) return false;
    for (int i = 1; i < 10; ++i)
        if (!lettres.contains(p[i])) return false;
    return p.size() == 10 || QStringView(u"+@.").contains(p[10]);
}

qint32 Droits(QStringView p) {
    qint32 bits = 0;
    // Positions 1-9: r w x for owner, group, others; s and t carry an x.
    for (int i = 0; i < 9 && i + 1 < p.size(); ++i) {
        const QChar c = p[i + 1];
        const bool pose = c != QLatin1Char('-') && c != QLatin1Char('S') && c != QLatin1Char('T');
        if (pose) bits |= 1 << (8 - i);
    }
    if (p.startsWith(QLatin1Char('l'))) bits |= kBitLien;
    return bits;
}

bool Blanc(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// What the Windows form counts as a blank: space, tab, line feed, vertical
// tab, form feed, carriage return.
bool Espace(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// The text after the n-th blank-separated field, exactly as the server wrote
// it: the one blank after the date ends the fields, and a name may itself
// start with blanks.
QStringView Reste(QStringView ligne, qsizetype champs) {
    qsizetype i = 0;
    const qsizetype n = ligne.size();
    for (qsizetype f = 0; f < champs; ++f) {
        while (i < n && Blanc(ligne[i])) ++i;
        while (i < n && !Blanc(ligne[i])) ++i;
    }
    if (i < n) ++i;
    return ligne.mid(i);
}

// A size or a link count: a whole number, never negative.
bool Entier(QStringView t) {
    return !t.isEmpty() && t.size() <= 19 && SuiteDeChiffres(t, 0) == t.size();
}

bool Jour(QStringView t) {
    if (!Entier(t) || t.size() > 2) return false;
    const int j = Valeur(t, 0, t.size());
    return j >= 1 && j <= 31;
}

// "H:mm" (one or two digits for the hour).
bool FormeHeure(QStringView t) {
    const qsizetype h = SuiteDeChiffres(t, 0);
    return (h == 1 || h == 2) && t.size() == h + 3 && t[h] == QLatin1Char(':') &&
           SuiteDeChiffres(t, h + 1) == 2;
}

// "H:mm" or a four-digit year.
bool HeureOuAnnee(QStringView t) {
    return FormeHeure(t) || (t.size() == 4 && SuiteDeChiffres(t, 0) == 4);
}

// "2024-03-21"
bool DateIso(QStringView t) {
    return t.size() == 10 && SuiteDeChiffres(t, 0) == 4 && t[4] == QLatin1Char('-') &&
           SuiteDeChiffres(t, 5) == 2 && t[7] == QLatin1Char('-') && SuiteDeChiffres(t, 8) == 2;
}

// "H:mm" or "H:mm:ss"
bool HeureIso(QStringView t) {
    if (FormeHeure(t)) return true;
    return t.size() >= 6 && FormeHeure(t.first(t.size() - 3)) &&
           t[t.size() - 3] == QLatin1Char(':') && SuiteDeChiffres(t, t.size() - 2) == 2;
}

// The time of a text of the shape HeureIso checked; invalid past 23:59:59.
QTime Heure(QStringView t) {
    const qsizetype h = SuiteDeChiffres(t, 0);
    const int heure = Valeur(t, 0, h);
    const int minute = Valeur(t, h + 1, 2);
    const int seconde = t.size() > h + 3 ? Valeur(t, h + 4, 2) : 0;
    if (heure > 23 || minute > 59 || seconde > 59) return QTime();
    return QTime(heure, minute, seconde);
}

QDateTime Utc(QDate d, QTime h) {
    return QDateTime(d, h, Qt::UTC);
}

std::optional<EntreeListe> Unix(QStringView ligne, const QDateTime& maintenant) {
    QVarLengthArray<QStringView, 24> f;
    for (qsizetype i = 0, n = ligne.size(); i < n;) {
        while (i < n && Blanc(ligne[i])) ++i;
        const qsizetype debut = i;
        while (i < n && !Blanc(ligne[i])) ++i;
        if (i > debut) f.append(ligne.mid(debut, i - debut));
    }
    if (f.size() < 6 || !FormePermissions(f[0])) return std::nullopt;
    // The date by its whole shape (month, day, time or year; or an ISO date
    // and time), the size a whole number before it: an owner or a group
    // named like a month does not move the fields.
    qsizetype m = -1;
    bool iso = false;
    for (qsizetype i = 3; i + 1 < f.size() && m < 0; ++i) {
        if (!Entier(f[i - 1])) continue;
        if (i + 2 < f.size() && Mois(f[i]) > 0 && Jour(f[i + 1]) && HeureOuAnnee(f[i + 2])) {
            m = i;
        } else if (DateIso(f[i]) && HeureIso(f[i + 1])) {
            m = i;
            iso = true;
        }
    }
    if (m < 0) return std::nullopt;
    EntreeListe e;
    e.Permissions = Droits(f[0]);
    e.Dossier = f[0].startsWith(QLatin1Char('d'));
    e.Taille = f[m - 1].toLongLong();
    if (m - 2 >= 2) e.Proprietaire = f[2].toString();
    if (m - 2 >= 3) e.Groupe = f[3].toString();
    if (iso) {
        const QStringView t = f[m];
        const QDate d(Valeur(t, 0, 4), Valeur(t, 5, 2), Valeur(t, 8, 2));
        const QTime h = Heure(f[m + 1]);
        if (d.isValid() && h.isValid()) e.Date = Utc(d, h);
    } else {
        const int mois = Mois(f[m]);
        const int jour = Valeur(f[m + 1], 0, f[m + 1].size());
        const QStringView heureOuAnnee = f[m + 2];
        if (heureOuAnnee.contains(QLatin1Char(':'))) {
            const QTime h = Heure(heureOuAnnee);
            // Wall-clock values compared as such: the limit is tomorrow at
            // this time of day.
            const QDate aujourdhui = maintenant.date();
            const QDate jourLimite = aujourdhui.addDays(1);
            const QTime heureLimite = maintenant.time();
            for (int annee = aujourdhui.year() + 1; annee >= aujourdhui.year() - 1; --annee) {
                const QDate d(annee, mois, jour);
                if (!d.isValid() || !h.isValid()) continue;
                if (d < jourLimite || (d == jourLimite && h <= heureLimite)) {
                    e.Date = Utc(d, h);
                    break;
                }
            }
        } else {
            const QDate d(Valeur(heureOuAnnee, 0, 4), mois, jour);
            if (d.isValid()) e.Date = Utc(d, QTime(0, 0));
        }
    }
    QStringView nom = Reste(ligne, iso ? m + 2 : m + 3);
    if (e.Permissions & kBitLien) {
        const qsizetype fleche = nom.indexOf(QLatin1String(" -> "));
        if (fleche >= 0) nom = nom.first(fleche);
    }
    if (nom.isEmpty()) return std::nullopt;
    e.Nom = nom.toString();
    return e;
}

// "MM-DD-YY  hh:mmAM  <DIR>|size name": month and day of one or two digits,
// a year of two or four, an hour of one or two, AM or PM optional, then one
// blank before the name (after "<DIR>", IIS's padding of ten).
std::optional<EntreeListe> Windows(QStringView l) {
    const qsizetype n = l.size();
    qsizetype p = 0;
    // A run of digits of an allowed length followed by the separator given.
    auto nombre = [&](qsizetype min, qsizetype max, QChar separateur, int& v) {
        const qsizetype k = SuiteDeChiffres(l, p);
        if (k < min || k > max || p + k >= n || l[p + k] != separateur) return false;
        v = Valeur(l, p, k);
        p += k + 1;
        return true;
    };
    int mois = 0, jour = 0, annee = 0, heure = 0, minute = 0;
    if (!nombre(1, 2, QLatin1Char('-'), mois) || !nombre(1, 2, QLatin1Char('-'), jour))
        return std::nullopt;
    const qsizetype chiffresAnnee = SuiteDeChiffres(l, p);
    if ((chiffresAnnee != 2 && chiffresAnnee != 4) || p + chiffresAnnee >= n ||
        !Espace(l[p + chiffresAnnee]))
        return std::nullopt;
    annee = Valeur(l, p, chiffresAnnee);
    p += chiffresAnnee;
    while (p < n && Espace(l[p])) ++p;
    if (!nombre(1, 2, QLatin1Char(':'), heure)) return std::nullopt;
    if (SuiteDeChiffres(l, p) < 2) return std::nullopt;
    minute = Valeur(l, p, 2);
    p += 2;
    qsizetype q = p;
    while (q < n && Espace(l[q])) ++q;
    QChar ampm;
    if (q + 1 < n && QStringView(u"AaPp").contains(l[q]) &&
        (l[q + 1] == QLatin1Char('M') || l[q + 1] == QLatin1Char('m'))) {
        if (q + 2 >= n || !Espace(l[q + 2])) return std::nullopt;
        ampm = l[q].toUpper();
        p = q + 2;
        while (p < n && Espace(l[p])) ++p;
    } else {
        if (q == p) return std::nullopt;
        p = q;
    }
    EntreeListe e;
    if (l.mid(p).startsWith(QLatin1String("<DIR>"))) {
        e.Dossier = true;
        p += 5;
        // IIS pads "<DIR>" to the column where names begin (ten blanks, the
        // last the separator): blanks beyond them are the name's own.
        for (int k = 0; k < 9 && p + 1 < n && Espace(l[p]) && Espace(l[p + 1]); ++k) ++p;
    } else {
        const qsizetype k = SuiteDeChiffres(l, p);
        if (k == 0) return std::nullopt;
        e.Taille = l.mid(p, k).toLongLong();
        p += k;
    }
    if (p >= n || !Espace(l[p])) return std::nullopt;
    ++p;
    QStringView nom = l.mid(p);
    if (nom.contains(QLatin1Char('\n'))) return std::nullopt;
    if (chiffresAnnee == 2) annee += annee < 70 ? 2000 : 1900;
    if (ampm == QLatin1Char('P') && heure < 12) heure += 12;
    if (ampm == QLatin1Char('A') && heure == 12) heure = 0;
    // An hour past the day's end leaves the date at midnight.
    const QDate d(annee, mois, jour);
    if (d.isValid())
        e.Date = Utc(d, QTime(heure, minute).isValid() ? QTime(heure, minute) : QTime(0, 0));
    // One blank separates the size (or the padding) from the name: a name
    // keeps its own leading blanks, as in the Unix form.
    if (nom.isEmpty() || nom.trimmed().isEmpty()) return std::nullopt;
    e.Nom = nom.toString();
    return e;
}

}  // namespace

std::optional<EntreeListe> AnalyserLigneListe(QStringView Ligne, const QDateTime& Maintenant) {
    QStringView ligne = Ligne;
    while (ligne.endsWith(QLatin1Char('\r')) || ligne.endsWith(QLatin1Char('\n'))) ligne.chop(1);
    if (ligne.trimmed().isEmpty()) return std::nullopt;
    if (auto e = Unix(ligne, Maintenant)) return e;
    return Windows(ligne);
}

QString TexteDateListe(const QDateTime& Date) {
    if (!Date.isValid()) return QString();
    int a = 0, m = 0, j = 0;
    Date.date().getDate(&a, &m, &j);
    if (a < 0 || a > 9999) return Date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QTime h = Date.time();
    QString t(19, Qt::Uninitialized);
    QChar* c = t.data();
    auto deux = [&](int pos, int v) {
        c[pos] = QLatin1Char(char('0' + v / 10));
        c[pos + 1] = QLatin1Char(char('0' + v % 10));
    };
    deux(0, a / 100);
    deux(2, a % 100);
    c[4] = QLatin1Char('-');
    deux(5, m);
    c[7] = QLatin1Char('-');
    deux(8, j);
    c[10] = QLatin1Char(' ');
    deux(11, h.hour());
    c[13] = QLatin1Char(':');
    deux(14, h.minute());
    c[16] = QLatin1Char(':');
    deux(17, h.second());
    return t;
}

}  // namespace dz::ftp
