/*
 * Decides whether a date is a day off by three tests in turn: the weekend flags, the fixed dates
 * of the user's locale, then the days counted from Easter. The first test that succeeds ends the
 * call, so Easter is computed only for dates still undecided.
 */
#include "core/holidays.h"

#include <QString>

#include "core/errors.h"
#include "core/text.h"
#include "system/sysinfo.h"

namespace dz {

namespace {

// Each entry is a semicolon, then day and month in two digits, so 14 July is ;1407 and a search
// that includes the semicolon matches only at the start of an entry. Other abbreviations get the
// last list.
QString ListeFeriesFixes(const QString& langue) {
    if (langue == QLatin1String("FRB"))
        return QStringLiteral(";0101;0105;2107;1508;0111;1111;2512.");
    if (langue == QLatin1String("FRL"))
        return QStringLiteral(";0101;0105;2306;1508;0111;1111;2512.");
    if (langue == QLatin1String("FRM"))
        return QStringLiteral(";0101;0105;3105;1508;0111;1111;2512.");
    if (langue == QLatin1String("FRS"))
        return QStringLiteral(";0101;0105;0108;1508;0111;1111;2512.");
    return QStringLiteral(";0101;0105;0805;1407;1508;0111;1111;2512.");
}

// Rounds down where C++ division rounds toward zero: FloorDiv(-1, 4) gives -1, not 0.
qint64 FloorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Easter Sunday by the short rule that holds from 1900 to 2099.
QDate Paques(qint32 annee) {
    const qint64 a = annee % 19;
    qint64 d = (19 * a + 24) % 30;
    // 29 becomes 28 and 28 becomes 27, the two exceptions of the rule.
    d = *Min(d, *Max(28, d) - 1);
    const qint64 e7 = d + (annee - 1897) + FloorDiv(annee - 1900, 4);
    const qint64 e = e7 - FloorDiv(e7, 7) * 7;
    // n is the day counted from 1 March: 2024 gives d = 4, e = 1 and n = 31, so 31 March; 2025
    // gives d = 23, e = 0 and n = 51, so 20 April.
    const qint64 n = d + 28 - e;
    const int mois = int(n / 32 + 3);
    const int jour = int(n <= 31 ? n : n - 31);
    return QDate(annee, mois, jour);
}

}  // namespace

bool JourFerie(const QDate& Date, bool Samedis, bool Dimanches) {
    bool ferie = false;
    const QString tag = QStringLiteral("Lib_Public:JourFerie");
    Guarded(tag, 1, [&] {
        if (!Date.isValid()) Fail(ErrTypeMismatch, QStringLiteral("Type mismatch"));
        const int jourSemaine = Date.dayOfWeek();
        if ((Dimanches && jourSemaine == Qt::Sunday) || (Samedis && jourSemaine == Qt::Saturday))
            ferie = true;
    });
    // An invalid date leaves ferie false and must stop here, before its day, month and year are
    // used.
    if (ferie || !Date.isValid()) return ferie;
    Guarded(tag, 2, [&] {
        const QString liste = ListeFeriesFixes(GetUserLocaleInfo(0, LOCALE_SABBREVLANGNAME));
        const QString jourMois =
            N2S(Date.day(), 2, QStringLiteral("0")) + N2S(Date.month(), 2, QStringLiteral("0"));
        if (liste.contains(QLatin1Char(';') + jourMois)) ferie = true;
    });
    if (ferie) return ferie;
    Guarded(tag, 3, [&] {
        const QDate paques = Paques(Date.year());
        const qint64 ecart = paques.daysTo(Date);
        // With Easter on 31 March 2024 these are 1 April, 9 May and 20 May.
        ferie = ecart == 1 || ecart == 39 || ecart == 50;
    });
    return ferie;
}

bool JourFerie(const QDateTime& Date, bool Samedis, bool Dimanches) {
    return JourFerie(Date.date(), Samedis, Dimanches);
}

}  // namespace dz
