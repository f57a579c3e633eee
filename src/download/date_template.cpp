/*
 * Fills date tokens in a file filter or path. ApplyDateTemplate finds the text between the angle
 * brackets and passes it to RemplirModeleDate, which first consumes the hour offsets and moves the
 * date by them. RemplirJetonsDate then writes the plain tokens from the moved date, so an offset
 * can change the day, month and year too.
 */
#include "download/date_template.h"

#include <QLocale>

#include "core/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "download/cofrac.h"
#include "system/clock.h"

namespace dz {

namespace {

// Whether "HH" + k followed by the character c reads as a longer offset.
bool Prolonge(int k, QChar c) {
    // Zero is never prolonged: "HH05" becomes "HH5" at k = 0 and is then read as five hours at k =
    // 5. For k = 1 followed by "2", the sum is 12, so the text is left for that offset.
    if (k == 0 || !c.isDigit() || c.unicode() > '9') return false;
    const int plus = std::abs(k) * 10 + c.digitValue();
    return plus <= 48;
}

}  // namespace

QString RemplirModeleDate(const QString& Modele, QDateTime Date) {
    QString m = Modele;
    for (int k = -48; k <= 48; ++k) {
        const QString jeton = QStringLiteral("HH") + QString::number(k);
        bool trouve = false;
        for (qsizetype i = m.indexOf(jeton, 0, Qt::CaseInsensitive); i >= 0;
             i = m.indexOf(jeton, i + 2, Qt::CaseInsensitive)) {
            const qsizetype fin = i + jeton.size();
            // A longer offset starting here is that offset's, not this one's.
            if (fin < m.size() && Prolonge(k, m[fin])) continue;
            m.replace(i, jeton.size(), QStringLiteral("HH"));
            trouve = true;
        }
        // Moves the date once per offset value, however often it occurs. With "YYYYMMDD_HH-2" at
        // 01:30 on 20 March 2024, the result is "20240319_23".
        if (trouve) Date = Date.addSecs(qint64(k) * 3600);
    }
    return RemplirJetonsDate(m, Date);
}

QString RemplirJetonsDate(QString m, const QDateTime& Date) {
    // The suite names days in French whatever the machine's language.
    const QLocale l(QLocale::French, QLocale::France);
    const QDate d = Date.date();
    auto remplacer = [&](const char* jeton, const QString& par) {
        m.replace(QLatin1String(jeton), par, Qt::CaseInsensitive);
    };
    remplacer("YYYY", N2S(d.year(), 4, QStringLiteral("0")));
    remplacer("MM", N2S(d.month(), 2, QStringLiteral("0")));
    // Longer tokens go first, or "DD" would eat "DDDD" as two day numbers.
    remplacer("DDDD", l.dayName(d.dayOfWeek(), QLocale::LongFormat));
    remplacer("DDD", l.dayName(d.dayOfWeek(), QLocale::ShortFormat).left(3));
    remplacer("DD", N2S(d.day(), 2, QStringLiteral("0")));
    remplacer("HH", N2S(Date.time().hour(), 2, QStringLiteral("0")));
    // The week is the ISO one but the year is the calendar one: 30 December 2024 gives 2024 and
    // 01.
    remplacer("WW", N2S(COFRAC_DetermineNoSemaine(d), 2, QStringLiteral("0")));
    remplacer("JJ", N2S(d.dayOfWeek(), 1, QStringLiteral("0")));
    return m;
}

QString ApplyDateTemplate(const QString& Valeur, bool EstFiltre, const QString& NoDL, qint16 NoBase) {
    QString v = Valeur;
    Guarded(QStringLiteral("Lib_DL:ApplyDateTemplate"), 1, [&] {
        if (EstFiltre && v.trimmed().compare(QStringLiteral("*.*"), Qt::CaseInsensitive) == 0) v.clear();
        if (v.isEmpty()) return;
        const qsizetype p = v.indexOf(QLatin1Char('<'));
        if (p < 0 || !v.contains(QLatin1Char('>'))) return;
        const qsizetype q = v.indexOf(QLatin1Char('>'), p + 1);
        const QString modele = q < 0 ? QString() : v.mid(p + 1, q - p - 1);
        const QString avant = v;
        // Fills each copy of the first template, but a different second one stays: on the 20th,
        // "<DD>_<MM>" becomes "20_<MM>".
        v.replace(QLatin1Char('<') + modele + QLatin1Char('>'), RemplirModeleDate(modele, Maintenant()),
                  Qt::CaseInsensitive);
        TraceLog(NoBase, -1, -1,
                 QStringLiteral("DL: ") + NoDL + QStringLiteral(" |File filter: ") + avant + QStringLiteral(" |Change to: ") + v);
    });
    return v;
}

}  // namespace dz
