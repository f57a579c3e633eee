#include "platform/ftp/ftp_listing.h"

#include <QRegularExpression>
#include <QStringList>

namespace dz::ftp {

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

int Mois(const QString& t) {
    static const QStringList mois{"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    return int(mois.indexOf(t.toLower())) + 1;
}

qint32 Droits(const QString& p) {
    qint32 bits = 0;
    // Positions 1-9: r w x for owner, group, others; s and t carry an x.
    for (int i = 0; i < 9 && i + 1 < p.size(); ++i) {
        const QChar c = p.at(i + 1);
        const bool pose = c != QLatin1Char('-') && c != QLatin1Char('S') && c != QLatin1Char('T');
        if (pose) bits |= 1 << (8 - i);
    }
    if (p.startsWith(QLatin1Char('l'))) bits |= kBitLien;
    return bits;
}

bool Blanc(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The text after the n-th blank-separated field, exactly as the server wrote
// it: the one blank after the date ends the fields, and a name may itself
// start with blanks.
QString Reste(const QString& ligne, int champs) {
    int i = 0;
    const int n = int(ligne.size());
    for (int f = 0; f < champs; ++f) {
        while (i < n && Blanc(ligne.at(i))) ++i;
        while (i < n && !Blanc(ligne.at(i))) ++i;
    }
    if (i < n) ++i;
    return ligne.mid(i);
}

// A size or a link count: a whole number, never negative.
bool Entier(const QString& t) {
    if (t.isEmpty() || t.size() > 19) return false;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

bool Jour(const QString& t) {
    return Entier(t) && t.size() <= 2 && t.toInt() >= 1 && t.toInt() <= 31;
}

bool HeureOuAnnee(const QString& t) {
    static const QRegularExpression forme(QStringLiteral("^(\\d{1,2}:\\d{2}|\\d{4})$"));
    return forme.match(t).hasMatch();
}

std::optional<EntreeListe> Unix(const QString& ligne, const QDateTime& maintenant) {
    static const QRegularExpression perms(QStringLiteral("^[-dlcbpsD][-rwxsStTl]{9}[+@.]?$"));
    static const QRegularExpression blancs(QStringLiteral("[ \t]+"));
    static const QRegularExpression dateIso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression heureIso(QStringLiteral("^\\d{1,2}:\\d{2}(:\\d{2})?$"));
    const QStringList f = ligne.split(blancs, Qt::SkipEmptyParts);
    if (f.size() < 6 || !perms.match(f[0]).hasMatch()) return std::nullopt;
    // The date by its whole shape (month, day, time or year; or an ISO date
    // and time), the size a whole number before it: an owner or a group
    // named like a month does not move the fields.
    int m = -1;
    bool iso = false;
    for (int i = 3; i + 1 < f.size() && m < 0; ++i) {
        if (!Entier(f[i - 1])) continue;
        if (i + 2 < f.size() && Mois(f[i]) > 0 && Jour(f[i + 1]) && HeureOuAnnee(f[i + 2])) {
            m = i;
        } else if (dateIso.match(f[i]).hasMatch() && heureIso.match(f[i + 1]).hasMatch()) {
            m = i;
            iso = true;
        }
    }
    if (m < 0) return std::nullopt;
    EntreeListe e;
    e.Permissions = Droits(f[0]);
    e.Dossier = f[0].startsWith(QLatin1Char('d'));
    e.Taille = f[m - 1].toLongLong();
    e.Proprietaire = m - 2 >= 2 ? f[2] : QString();
    e.Groupe = m - 2 >= 3 ? f[3] : QString();
    QDateTime quand;
    if (iso) {
        const QDate d = QDate::fromString(f[m], QStringLiteral("yyyy-MM-dd"));
        QTime h = QTime::fromString(f[m + 1], QStringLiteral("H:mm:ss"));
        if (!h.isValid()) h = QTime::fromString(f[m + 1], QStringLiteral("H:mm"));
        if (d.isValid() && h.isValid()) quand = QDateTime(d, h);
    } else {
        const int mois = Mois(f[m]);
        const int jour = f[m + 1].toInt();
        const QString heureOuAnnee = f[m + 2];
        if (heureOuAnnee.contains(QLatin1Char(':'))) {
            const QTime h = QTime::fromString(heureOuAnnee, QStringLiteral("H:mm"));
            for (int annee = maintenant.date().year() + 1; annee >= maintenant.date().year() - 1; --annee) {
                const QDate d(annee, mois, jour);
                if (!d.isValid() || !h.isValid()) continue;
                const QDateTime c(d, h);
                if (c <= maintenant.addDays(1)) {
                    quand = c;
                    break;
                }
            }
        } else {
            const QDate d(heureOuAnnee.toInt(), mois, jour);
            if (d.isValid()) quand = QDateTime(d, QTime(0, 0));
        }
    }
    if (quand.isValid()) e.Date = quand.toString(kFormat);
    e.Nom = Reste(ligne, iso ? m + 2 : m + 3);
    if (e.Permissions & kBitLien) {
        const qsizetype fleche = e.Nom.indexOf(QStringLiteral(" -> "));
        if (fleche >= 0) e.Nom = e.Nom.left(fleche);
    }
    if (e.Nom.isEmpty()) return std::nullopt;
    return e;
}

std::optional<EntreeListe> Windows(const QString& ligne) {
    static const QRegularExpression forme(QStringLiteral(
        R"(^(\d{1,2})-(\d{1,2})-(\d{2}|\d{4})\s+(\d{1,2}):(\d{2})\s*([AaPp][Mm])?\s+(<DIR>|\d+)\s(.*)$)"));
    const QRegularExpressionMatch m = forme.match(ligne);
    if (!m.hasMatch()) return std::nullopt;
    EntreeListe e;
    int annee = m.captured(3).toInt();
    if (m.captured(3).size() == 2) annee += annee < 70 ? 2000 : 1900;
    int heure = m.captured(4).toInt();
    const QString ampm = m.captured(6).toUpper();
    if (ampm == QLatin1String("PM") && heure < 12) heure += 12;
    if (ampm == QLatin1String("AM") && heure == 12) heure = 0;
    const QDateTime quand(QDate(annee, m.captured(1).toInt(), m.captured(2).toInt()),
                          QTime(heure, m.captured(5).toInt()));
    if (quand.isValid()) e.Date = quand.toString(kFormat);
    e.Dossier = m.captured(7) == QLatin1String("<DIR>");
    if (!e.Dossier) e.Taille = m.captured(7).toLongLong();
    QString nom = m.captured(8);
    while (nom.startsWith(QLatin1Char(' '))) nom.remove(0, 1);
    if (nom.isEmpty()) return std::nullopt;
    e.Nom = nom;
    return e;
}

}  // namespace

std::optional<EntreeListe> AnalyserLigneListe(const QString& Ligne, const QDateTime& Maintenant) {
    QString ligne = Ligne;
    while (ligne.endsWith(QLatin1Char('\r')) || ligne.endsWith(QLatin1Char('\n'))) ligne.chop(1);
    if (ligne.trimmed().isEmpty()) return std::nullopt;
    if (auto e = Unix(ligne, Maintenant)) return e;
    return Windows(ligne);
}

}  // namespace dz::ftp
