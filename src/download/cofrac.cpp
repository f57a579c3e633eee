/*
 * Takes dated file names apart and turns their week code into numbers and dates. The code travels
 * as text: COFRAC_S2Date cuts it up, hands the pieces to COFRAC_S2Year and COFRAC_S2Week, then
 * tries days against COFRAC_DetermineNoSemaine. Work runs under Guarded, so a failure leaves the
 * starting result: empty text, the unchanged name, 0 or the current moment.
 */
#include "download/cofrac.h"

#include <cmath>

#include "core/errors.h"
#include "core/text.h"
#include "system/clock.h"

namespace dz {

namespace {

const QChar kOuvrants[] = {QLatin1Char('('), QLatin1Char('['), QLatin1Char('{')};
const QChar kFermants[] = {QLatin1Char(')'), QLatin1Char(']'), QLatin1Char('}')};

// The first comment of the first kind present: its opening and closing
// positions.
bool Commentaire(const QString& nom, qsizetype& p, qsizetype& q) {
    for (int k = 0; k < 3; ++k) {
        p = nom.indexOf(kOuvrants[k]);
        if (p < 0) continue;
        q = nom.indexOf(kFermants[k], p + 1);
        // An unclosed bracket does not end the search: "a(b[c]" falls through to "[" and yields
        // "c". Callers may use p and q only after a true result.
        if (q < 0) continue;
        return true;
    }
    return false;
}

QString NomSeul(const QString& texte) {
    EclateRepFicExt(texte);
    return CheminEclate.Fic;
}

qint16 Valeur(const QString& texte) {
    const double v = std::nearbyint(NombreEnTete(texte));
    // Checked before the cast, since a double outside the range of qint16 has no defined
    // conversion.
    if (v > 32767.0 || v < -32768.0) Fail(ErrOverflow, QStringLiteral("Overflow"));
    return qint16(v);
}

bool Lettre(QChar c) {
    const QChar u = c.toUpper();
    return u >= QLatin1Char('A') && u <= QLatin1Char('Z');
}

}  // namespace

QString COFRAC_ExtraireCommentaires(const QString& Nom) {
    QString r;
    Guarded(QStringLiteral("COFRAC_ExtraireCommentaires:Lib_FTP"), 1, [&] {
        qsizetype p = 0, q = 0;
        if (Commentaire(Nom, p, q)) r = Nom.mid(p + 1, q - p - 1);
    });
    return r;
}

QString COFRAC_RetirerCommentaires(const QString& Nom) {
    QString r = Nom;
    Guarded(QStringLiteral("COFRAC_RetirerCommentaires:Lib_FTP"), 1, [&] {
        qsizetype p = 0, q = 0;
        if (Commentaire(Nom, p, q)) r = Nom.left(p) + Nom.mid(q + 1);
    });
    return r;
}

QString COFRAC_ExtrairePartie(const QString& Nom) {
    QString r;
    Guarded(QStringLiteral("COFRAC_ExtrairePartie:Lib_FTP"), 1, [&] {
        const QString nom = NomSeul(Nom);
        if (nom.size() >= 2 && Lettre(nom.back())) r = nom.back().toUpper();
    });
    return r;
}

QString COFRAC_ExtraireYYWWDD(const QString& Nom) {
    QString code;
    Guarded(QStringLiteral("COFRAC_ExtraireYYWWDD:Lib_FTP"), 1, [&] {
        QString nom = NomSeul(Nom);
        // The part letter goes only when a digit precedes it: "Flash2412-3A" becomes
        // "Flash2412-3", and the backward scan then collects "2412-3" and stops at "h".
        if (nom.size() >= 2 && Lettre(nom.back()) && nom[nom.size() - 2].isDigit()) nom.chop(1);
        bool tiret = false;
        for (qsizetype i = nom.size() - 1; i >= 0; --i) {
            const QChar c = nom[i];
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                code.prepend(c);
            } else if (c == QLatin1Char('-') && !tiret) {
                tiret = true;
                code.prepend(c);
            } else {
                break;
            }
        }
        // A hyphen that only separated the code from the name is dropped: "News-2412" was
        // collected as "-2412".
        if (code.startsWith(QLatin1Char('-'))) code = code == QStringLiteral("-") ? QString() : code.mid(1);
    });
    return code;
}

qint16 COFRAC_S2Year(const QString& Code) {
    qint16 r = 0;
    Guarded(QStringLiteral("COFRAC_S2Year:Lib_FTP"), 1, [&] { r = qint16(Valeur(Code.left(2)) + 2000); });
    return r;
}

qint16 COFRAC_S2Week(const QString& Code) {
    qint16 r = 0;
    Guarded(QStringLiteral("COFRAC_S2Week:Lib_FTP"), 1, [&] {
        QString t = Code;
        // A full code loses its year first, "2412-3" giving "12"; a text of two characters is
        // taken as the week itself.
        if (t.size() > 2) t = t.mid(2);
        if (t.size() > 2) t = t.left(2);
        r = Valeur(t);
    });
    return r;
}

QDateTime COFRAC_S2Date(const QString& Code) {
    QDateTime r = Maintenant();
    Guarded(QStringLiteral("COFRAC_S2Date:Lib_FTP"), 1, [&] {
        const QString yy = Code.mid(0, 2), ww = Code.mid(2, 2);
        // The hyphen becomes a zero, so "-3" and "3" both read as 3; a bare "-" reads as 0, which
        // the clamp raises to Monday.
        const QString d = Code.mid(4, 2).replace(QLatin1Char('-'), QLatin1Char('0'));
        const int jour = std::clamp<int>(Valeur(d), 1, 7);
        const int annee = COFRAC_S2Year(yy);
        const int semaine = COFRAC_S2Week(ww);
        const QDate debut = QDate(annee, 1, 1).addDays(-11);
        // Tries day after day and keeps the first match: "2412-3" gives Wednesday 20 March 2024 at
        // midnight.
        for (int i = 0; i <= 365 + 11; ++i) {
            const QDate j = debut.addDays(i);
            if (COFRAC_DetermineNoSemaine(j) == semaine && j.dayOfWeek() == jour && j.year() == annee) {
                r = QDateTime(j, QTime(0, 0));
                return;
            }
        }
    });
    return r;
}

qint16 COFRAC_DetermineNoSemaine(const QDate& Date) {
    qint16 r = 0;
    Guarded(QStringLiteral("COFRAC_DetermineNoSemaine:Lib_FTP"), 1, [&] {
        int s = Date.weekNumber();
        // An invalid date has week number 0 in Qt and comes out as 1.
        if (s > 53) s %= 53;
        r = qint16(std::max(s, 1));
    });
    return r;
}

}  // namespace dz
