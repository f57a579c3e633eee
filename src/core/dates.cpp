/*
 * Turns dates, times and durations into text and reads date texts back. Work that can fail runs
 * inside Guarded: a failure raised with Fail is reported there and the caller gets a fallback,
 * which is today's date from D2S, an invalid QDateTime from S2D and an empty text from
 * Date2StringEx. S2D reads its three parts leniently with PartAsShort, carries months and days
 * over through DaysFromCivil, and lets QDate judge the result last. The list formatters use no
 * guard: Assembler writes their digits into a text whose length is known beforehand.
 */
#include "core/dates.h"

#include <QLocale>
#include <cmath>
#include <initializer_list>

#include "core/errors.h"
#include "core/text.h"
#include "system/clock.h"

namespace dz {

namespace {

const QString kInvalidCall = QStringLiteral("Invalid procedure call or argument");

// The fixed widths 4, 2 and 2 are what S2D relies on when it cuts the text: 5 March 2024 gives
// 20240305. Validity is the caller's to check.
QString EightDigits(const QDate& d) {
    const QString zero = QStringLiteral("0");
    return N2S(d.year(), 4, zero) + N2S(d.month(), 2, zero) + N2S(d.day(), 2, zero);
}

// A part of a date text as a number, forgiving as record fields need: blanks, tabs
// and line feeds anywhere are skipped, then the leading decimal number counts
// and the rest is ignored. Rounded to the nearest 16-bit integer, halves to even.
qint16 PartAsShort(const QString& part) {
    // Digits alone, as nearly every stored date has them: their value, without
    // building the number's text.
    if (!part.isEmpty() && part.size() <= 4) {
        // Four digits make at most 9999, so this path needs no range check before narrowing;
        // longer parts go through the checked path below.
        int value = 0;
        bool digitsOnly = true;
        for (const QChar c : part) {
            // Compared with the plain digits, not with QChar::isDigit, which also accepts digits
            // of other scripts that this arithmetic would misread.
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                digitsOnly = false;
                break;
            }
            value = value * 10 + (c.unicode() - u'0');
        }
        if (digitsOnly) return qint16(value);
    }
    QString s;
    for (const QChar c : part)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n')) s += c;

    qsizetype i = 0;
    // Takes the digits standing at i and moves i past them; an empty result means there were none.
    auto digits = [&] {
        const qsizetype from = i;
        while (i < s.size() && s.at(i) >= QLatin1Char('0') && s.at(i) <= QLatin1Char('9')) ++i;
        return s.mid(from, i - from);
    };
    QString sign;
    if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
        sign = s.at(i++);
    const QString whole = digits();
    QString fraction;
    if (i < s.size() && s.at(i) == QLatin1Char('.')) {
        ++i;
        fraction = digits();
    }
    // A lone sign, a word or an empty part counts as 0 and is no failure.
    if (whole.isEmpty() && fraction.isEmpty()) return 0;
    // A side left out is filled with 0, so "-.5" is converted as "-0.5" and "7." as "7.0".
    QString number = sign + (whole.isEmpty() ? QStringLiteral("0") : whole) + QLatin1Char('.') +
                     (fraction.isEmpty() ? QStringLiteral("0") : fraction);
    if (i < s.size() && (s.at(i) == QLatin1Char('e') || s.at(i) == QLatin1Char('E'))) {
        ++i;
        QString expSign;
        if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
            expSign = s.at(i++);
        const QString exponent = digits();
        // An "E" that no digit follows ends the number.
        if (!exponent.isEmpty()) number += QLatin1Char('e') + expSign + exponent;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    // In the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(value);
    // The range is tested on the double, before the cast, because converting an out-of-range
    // double to qint16 is undefined. A part such as "9E9" ends here.
    if (!ok || !(rounded >= -32768.0 && rounded <= 32767.0))
        Fail(ErrOverflow, QStringLiteral("Overflow"));
    return static_cast<qint16>(rounded);
}

// Rounds down where C++ division rounds towards zero: -1 by 12 gives -1, not 0. The carrying needs
// this for months before year 0. b must not be 0.
qint64 FloorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1 January 1970 of a proleptic Gregorian date with astronomical
// years, so the carrying may pass through years QDate does not know (year 0).
qint64 DaysFromCivil(qint64 y, qint64 m, qint64 d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    const qint64 era = FloorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    // Day of the March-based year, from 0: 1 March gives 0 and 29 February gives 2 + 335 + 28 =
    // 365.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 Gregorian years hold 146097 days. The last term moves the origin from 1 March of year 0
    // to 1 January 1970, for which the sum is 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Joins the two day counts: DaysFromCivil gives 0 for the day that QDate::fromJulianDay knows by
// this number.
constexpr qint64 kJulianDayOf1970 = 2440588;

}  // namespace

QString D2S(const QDate& Date) {
    QString out;
    const bool done = Guarded(QStringLiteral("Lib_Public:D2S"), 1, [&] {
        if (!Date.isValid()) Fail(ErrTypeMismatch, QStringLiteral("Type mismatch"));
        out = EightDigits(Date);
    });
    if (!done) out = EightDigits(Maintenant().date());
    return out;
}

QString D2S(const QDateTime& Date) {
    // The whole value is tested, since a QDateTime can be invalid while its date part is valid.
    // The other overload then reports and falls back.
    if (!Date.isValid()) return D2S(QDate());
    return D2S(Date.date());
}

QDateTime S2D(const QString& Texte) {
    QDateTime out;
    Guarded(QStringLiteral("Lib_Public:S2D"), 1, [&] {
        // A text that is too short is no failure: mid() past the end gives an empty part, which
        // counts 0. An empty text therefore reads as month 0, day 0 of 2000, which is 30 November
        // 1999.
        qint64 year = PartAsShort(Texte.mid(0, 4));
        const qint64 month = PartAsShort(Texte.mid(4, 2));
        const qint64 day = PartAsShort(Texte.mid(6, 2));
        // The two ranges cannot chain, as 2000 to 2029 lies outside the second. Negative years
        // pass unchanged.
        if (year >= 0 && year <= 29) year += 2000;
        if (year >= 30 && year <= 99) year += 1900;
        // Months are counted from year 0 so that carrying is one division. "20241300" gives 2024 *
        // 12 + 12 = 24300, which is January 2025; day 0 then steps back to 31 December 2024.
        const qint64 months = year * 12 + (month - 1);
        const qint64 days =
            DaysFromCivil(FloorDiv(months, 12), months - FloorDiv(months, 12) * 12 + 1, 1) +
            (day - 1);
        const QDate date = QDate::fromJulianDay(days + kJulianDayOf1970);
        // The year is checked after carrying: "99991300" is still 31 December 9999, while
        // "99991301" falls in year 10000 and fails.
        if (!date.isValid() || date.year() < 100 || date.year() > 9999)
            Fail(ErrInvalidCall, kInvalidCall);
        out = QDateTime(date, QTime(0, 0));
    });
    return out;
}

namespace {

// A number and the width it is written in. The value must not be negative, and digits beyond the
// width are dropped from the left.
struct Champ {
    int valeur;
    int chiffres;
};

// The numbers in their digits, zeros in front, `separateur` between them.
QString Assembler(std::initializer_list<Champ> nombres, QChar separateur) {
    qsizetype longueur = qsizetype(nombres.size()) - 1;
    for (const Champ& n : nombres) longueur += n.chiffres;
    // Filled with separators first, so the digits overwrite all but the places between the fields.
    // For a date the length is 2 + 4 + 2 + 2 = 10.
    QString texte(longueur, separateur);
    QChar* out = texte.data();
    for (const Champ& n : nombres) {
        int v = n.valeur;
        for (int i = n.chiffres - 1; i >= 0; --i, v /= 10) out[i] = QChar(u'0' + v % 10);
        out += n.chiffres + 1;
    }
    return texte;
}

// Years that Assembler can write in four digits; the callers leave other dates, and invalid ones,
// to QDate::toString, which gives an empty text for an invalid date.
bool QuatreChiffres(const QDate& d) {
    return d.isValid() && d.year() >= 0 && d.year() <= 9999;
}

}  // namespace

QString DateIso(const QDate& Date) {
    if (!QuatreChiffres(Date)) return Date.toString(QStringLiteral("yyyy-MM-dd"));
    return Assembler({{Date.year(), 4}, {Date.month(), 2}, {Date.day(), 2}}, QLatin1Char('-'));
}

QString DateJourMoisAn(const QDate& Date) {
    if (!QuatreChiffres(Date)) return Date.toString(QStringLiteral("dd/MM/yyyy"));
    return Assembler({{Date.day(), 2}, {Date.month(), 2}, {Date.year(), 4}}, QLatin1Char('/'));
}

QString HeureIso(const QTime& Heure) {
    if (!Heure.isValid()) return Heure.toString(QStringLiteral("HH:mm:ss"));
    return Assembler({{Heure.hour(), 2}, {Heure.minute(), 2}, {Heure.second(), 2}},
                     QLatin1Char(':'));
}

QString Date2StringEx(const QDateTime& Date, const QString& Format) {
    QString out;
    Guarded(QStringLiteral("Lib_Public:Date2StringEx"), 2, [&] {
        if (!Date.isValid()) Fail(ErrTypeMismatch, QStringLiteral("Type mismatch"));
        QString pattern = Format;
        // An empty pattern passes this test too, 0 blanks being its whole size.
        if (pattern.count(QLatin1Char(' ')) == pattern.size()) pattern = QStringLiteral("HH:MM:SS");

        const QLocale loc = QLocale::system();
        const QDate d = Date.date();
        const QTime t = Date.time();
        auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
        // m means minutes right after an hour, or after an hour and its ":".
        enum class Prev { Other, Hour, HourColon } prev = Prev::Other;

        qsizetype i = 0;
        while (i < pattern.size()) {
            const QChar c = pattern.at(i).toLower();
            // Counts the same letter whatever its case; each branch then cuts the run to what it
            // uses and the rest is read afresh. "ddddd" gives the long day name followed by the
            // day number.
            qsizetype run = 1;
            while (i + run < pattern.size() && pattern.at(i + run).toLower() == c) ++run;
            Prev next = Prev::Other;
            if (c == QLatin1Char('d')) {
                run = std::min<qsizetype>(run, 4);
                if (run == 1) out += QString::number(d.day());
                if (run == 2) out += two(d.day());
                if (run == 3) out += loc.dayName(d.dayOfWeek(), QLocale::ShortFormat);
                if (run == 4) out += loc.dayName(d.dayOfWeek(), QLocale::LongFormat);
            } else if (c == QLatin1Char('m')) {
                run = std::min<qsizetype>(run, 4);
                // In "dd/mm hh:mm" the first mm follows "/" and is the month, the second follows
                // an hour and its ":" and is the minutes. Anything else in between, even a blank,
                // makes it the month again.
                const bool minutes = run <= 2 && prev != Prev::Other;
                const int v = minutes ? t.minute() : d.month();
                if (run == 1) out += QString::number(v);
                if (run == 2) out += two(v);
                if (run == 3) out += loc.monthName(d.month(), QLocale::ShortFormat);
                if (run == 4) out += loc.monthName(d.month(), QLocale::LongFormat);
            } else if (c == QLatin1Char('y')) {
                // Three letters count as two, and the third is then read as a day of the year.
                run = run >= 4 ? 4 : (run >= 2 ? 2 : 1);
                if (run == 1) out += QString::number(d.dayOfYear());
                if (run == 2) out += two(d.year() % 100);
                if (run == 4) out += QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'));
            } else if (c == QLatin1Char('h') || c == QLatin1Char('n') || c == QLatin1Char('s')) {
                run = std::min<qsizetype>(run, 2);
                const int v = c == QLatin1Char('h')   ? t.hour()
                              : c == QLatin1Char('n') ? t.minute()
                                                      : t.second();
                out += run == 1 ? QString::number(v) : two(v);
                if (c == QLatin1Char('h')) next = Prev::Hour;
            } else {
                run = 1;
                // The regional separators; "/" and ":" on every system served.
                out += pattern.at(i);
                if (c == QLatin1Char(':') && prev == Prev::Hour) next = Prev::HourColon;
            }
            prev = next;
            i += run;
        }
    });
    return out;
}

QString Tps2MinSec(qint32 Secondes, qint16 Longueur, const QString& Remplissage) {
    QString out;
    Guarded(QStringLiteral("Lib_Public:Tps2MinSec"), 1, [&] {
        // Handled before the division, whose remainder would be negative too.
        if (Secondes < 0) {
            out = QString::number(Secondes);
            return;
        }
        qint16 width = (Longueur == 3 || Longueur == 4) ? Longueur : 2;
        const qint32 minutes = Secondes / 60;
        const qint32 rest = Secondes % 60;
        // The digits decide from 100 minutes on, even against a larger Longueur: 7530 seconds are
        // 125 minutes and 30 seconds, written "125:30" whether Longueur is 2 or 4.
        if (minutes >= 100000)
            width = 6;
        else if (minutes >= 10000)
            width = 5;
        else if (minutes >= 1000)
            width = 4;
        else if (minutes >= 100)
            width = 3;
        out =
            N2S(minutes, width, Remplissage) + QLatin1Char(':') + N2S(rest, 2, QStringLiteral("0"));
    });
    return out;
}

}  // namespace dz
