/*
 * Checks which days JourFerie counts as holidays: Saturdays and Sundays when their flags ask for
 * it, fixed days that depend on the locale, and the feasts that move with Easter. The locale name
 * is replaced before the calls, because the list of fixed days follows it. The moving feasts are
 * compared over 200 years with an Easter computed here on its own. An invalid date is no holiday
 * and leaves its report in the error globals.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

#include "core/errors.h"
#include "core/holidays.h"
#include "platform/winapi/locale.h"
#include "support/fixture.h"

namespace {

using HolidaysTest = dz::test::DozerorTest;

// Both weekend flags are off by default, so a plain call answers for fixed days and Easter feasts
// alone.
bool Ferie(const QDate& day, bool saturdays = false, bool sundays = false,
           QTime time = QTime(12, 0)) {
    return dz::JourFerie(QDateTime(day, time), saturdays, sundays);
}

// Gregorian Easter by the Meeus/Jones/Butcher rule, to check against.
QDate EasterSunday(int y) {
    // Traced for 2024: a = 10, b = 20, c = 24, d = 5, e = 0, f = 1 and g = 6. Then h = 214 % 30 =
    // 4, l = 40 % 7 = 5 and m = 0, so the sum is 4 + 5 + 114 = 123. 123 / 31 gives month 3 and 123
    // % 31 + 1 gives day 31: 31 March.
    const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return QDate(y, month, day);
}

TEST_F(HolidaysTest, WeekendFlagsMakeSaturdaysAndSundaysHolidays) {
    // Neither day is a fixed holiday in France, so the flags alone decide. 14 July 2024 would not
    // do, being a Sunday and a holiday at once.
    const QDate sunday(2024, 7, 7), saturday(2024, 7, 13);
    struct Case {
        QDate day;
        bool saturdays;
        bool sundays;
        bool expected;
    } cases[] = {
        {sunday, false, true, true},    {sunday, false, false, false},
        {sunday, true, false, false},   {saturday, true, false, true},
        {saturday, false, true, false}, {saturday, false, false, false},
    };
    dz::platform::SetLocaleNameForTests(QStringLiteral("fr_FR"));
    for (const auto& c : cases) {
        EXPECT_EQ(Ferie(c.day, c.saturdays, c.sundays), c.expected)
            << c.day.toString(Qt::ISODate).toStdString() << " sat " << c.saturdays << " sun "
            << c.sundays;
        // The overload without a time must give the same answer.
        EXPECT_EQ(dz::JourFerie(c.day, c.saturdays, c.sundays), c.expected);
    }
}

TEST_F(HolidaysTest, FixedHolidaysFollowTheLocale) {
    // The order is tied to the table: position l in each expected text belongs to the locale at
    // index l. en_US and C get the same days as fr_FR, so "1110000" marks those three.
    const char* locales[] = {"fr_FR", "en_US", "C", "fr_BE", "fr_LU", "fr_MC", "fr_CH"};
    struct Case {
        QDate day;
        const char* expected;  // one 1 or 0 per locale above
    } cases[] = {
        {QDate(2024, 7, 14), "1110000"},  {QDate(2024, 7, 21), "0001000"},
        {QDate(2024, 6, 23), "0000100"},  {QDate(2024, 5, 31), "0000010"},
        {QDate(2024, 8, 1), "0000001"},   {QDate(2024, 5, 8), "1110000"},
        {QDate(2024, 1, 1), "1111111"},   {QDate(2024, 5, 1), "1111111"},
        {QDate(2024, 8, 15), "1111111"},  {QDate(2024, 11, 1), "1111111"},
        {QDate(2024, 11, 11), "1111111"}, {QDate(2024, 12, 25), "1111111"},
        {QDate(2024, 1, 2), "0000000"},   {QDate(2024, 12, 24), "0000000"},
        {QDate(2024, 10, 11), "0000000"},
    };
    for (size_t l = 0; l < std::size(locales); ++l) {
        // Set before the rows, since JourFerie is to answer for this locale in all of them.
        dz::platform::SetLocaleNameForTests(QLatin1String(locales[l]));
        for (const auto& c : cases) {
            const bool expected = c.expected[l] == '1';
            // The time of day plays no part.
            for (const QTime t : {QTime(0, 0), QTime(23, 59, 59)}) {
                EXPECT_EQ(Ferie(c.day, false, false, t), expected)
                    << locales[l] << " " << c.day.toString(Qt::ISODate).toStdString();
            }
        }
    }
}

TEST_F(HolidaysTest, EasterFeastsIn2024And2025) {
    dz::platform::SetLocaleNameForTests(QStringLiteral("fr_BE"));
    // Easter fell on 31 March 2024 and 20 April 2025. The feasts are 1, 39 and 50 days later, for
    // 2024 on 1 April, 9 May and 20 May.
    struct Case {
        QDate day;
        bool expected;
    } cases[] = {
        {QDate(2024, 4, 1), true},   {QDate(2024, 5, 9), true},   {QDate(2024, 5, 20), true},
        {QDate(2024, 3, 31), false}, {QDate(2024, 5, 19), false}, {QDate(2024, 4, 2), false},
        {QDate(2025, 4, 21), true},  {QDate(2025, 5, 29), true},  {QDate(2025, 6, 9), true},
        {QDate(2025, 4, 20), false}, {QDate(2025, 6, 8), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ferie(c.day, false, false, QTime(6, 0)), c.expected)
            << c.day.toString(Qt::ISODate).toStdString();
    }
    // Easter Sunday and Whit Sunday count only as Sundays.
    EXPECT_TRUE(Ferie(QDate(2024, 3, 31), false, true));
    EXPECT_TRUE(Ferie(QDate(2024, 5, 19), false, true));
}

TEST_F(HolidaysTest, EasterFeastsMatchTheGregorianEasterFrom1900To2099) {
    // C has the fixed days of fr_FR, 1 and 8 May among them, which the loop below has to allow
    // for.
    dz::platform::SetLocaleNameForTests(QStringLiteral("C"));
    for (int year = 1900; year <= 2099; ++year) {
        const QDate easter = EasterSunday(year);
        for (int offset : {1, 39, 50})
            EXPECT_TRUE(Ferie(easter.addDays(offset))) << year << " +" << offset;
        // The neighbours of each feast, to catch a shift by one day. Some meet a fixed day: 38
        // days after 31 March 2024 is 8 May, a holiday in its own right, and is skipped.
        for (int offset : {-1, 0, 2, 38, 40, 49, 51}) {
            const QDate day = easter.addDays(offset);
            // Ascension may fall on a fixed holiday; those days prove nothing here.
            if (day.month() == 5 && (day.day() == 1 || day.day() == 8)) continue;
            EXPECT_FALSE(Ferie(day)) << year << " +" << offset;
        }
    }
    // No year of the range may report an error on the way.
    EXPECT_EQ(dz::DernierNoErreur, 0);
}

TEST_F(HolidaysTest, AnInvalidDateIsReportedAndIsNoHoliday) {
    // Both flags are on, and the answer is still false.
    EXPECT_FALSE(dz::JourFerie(QDateTime(), true, true));
    EXPECT_EQ(dz::DerniereSourceErreur, QStringLiteral("Lib_Public:JourFerie"));
    EXPECT_NE(dz::DernierNoErreur, 0);
}

}  // namespace
