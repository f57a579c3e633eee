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

// The text after the n-th blank-separated field, its own blanks kept.
QString Reste(const QString& ligne, int champs) {
    int i = 0;
    const int n = int(ligne.size());
    for (int f = 0; f < champs; ++f) {
        while (i < n && ligne.at(i).isSpace()) ++i;
        while (i < n && !ligne.at(i).isSpace()) ++i;
    }
    // One run of blanks separates the date from the name.
    while (i < n && ligne.at(i) == QLatin1Char(' ')) ++i;
    return ligne.mid(i);
}

std::optional<EntreeListe> Unix(const QString& ligne, const QDateTime& maintenant) {
    static const QRegularExpression perms(QStringLiteral("^[-dlcbpsD][-rwxsStTl]{9}[+@.]?$"));
    const QStringList f = ligne.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() < 6 || !perms.match(f[0]).hasMatch()) return std::nullopt;
    // The month finds the date; the size stands before it, the owner (and
    // the group when there is one) after the link count.
    int m = -1;
    for (int i = 3; i + 2 < f.size() && m < 0; ++i) {
        bool numerique = false;
        f[i - 1].toLongLong(&numerique);
        if (numerique && Mois(f[i]) > 0) m = i;
    }
    if (m < 0) return std::nullopt;
    EntreeListe e;
    e.Permissions = Droits(f[0]);
    e.Dossier = f[0].startsWith(QLatin1Char('d'));
    e.Taille = f[m - 1].toLongLong();
    e.Proprietaire = m - 2 >= 2 ? f[2] : QString();
    e.Groupe = m - 2 >= 3 ? f[3] : QString();
    const int mois = Mois(f[m]);
    const int jour = f[m + 1].toInt();
    const QString heureOuAnnee = f[m + 2];
    QDateTime quand;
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
    if (quand.isValid()) e.Date = quand.toString(kFormat);
    e.Nom = Reste(ligne, m + 3);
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
