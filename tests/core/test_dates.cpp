/*
 * Checks the conversions between dates, times and texts: eight-digit dates both ways, fixed ISO
 * and day/month/year forms, free patterns, and seconds written as minutes and seconds. Cases
 * mostly stand in tables walked by one loop, with the input streamed into the failure message. A
 * conversion that fails still returns a value and leaves its error in the globals DernierNoErreur
 * and DerniereSourceErreur, so the tests read those after the calls. Where the result depends on
 * today, the clock is replaced before the call.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "core/dates.h"
#include "core/errors.h"
#include "support/fixture.h"
#include "system/clock.h"

namespace {

using DatesTest = dz::test::DozerorTest;

TEST_F(DatesTest, D2SWritesEightDigitsWhateverTheTime) {
    // Years are padded to four digits, so the year 100 gives "0100" and the text keeps its eight
    // characters. The time is dropped, not rounded: 23:59:59 stays on the same day.
    struct Case {
        QDate date;
        QTime time;
        const char* expected;
    } cases[] = {
        {QDate(2024, 3, 21), QTime(0, 0), "20240321"},
        {QDate(2024, 3, 21), QTime(23, 59, 59), "20240321"},
        {QDate(9999, 12, 31), QTime(12, 0), "99991231"},
        {QDate(100, 7, 5), QTime(1, 2, 3), "01000705"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dz::D2S(QDateTime(c.date, c.time)), QLatin1String(c.expected));
        // The QDate overload must agree with the QDateTime one.
        EXPECT_EQ(dz::D2S(c.date), QLatin1String(c.expected));
    }
    EXPECT_EQ(dz::DernierNoErreur, 0);
}

TEST_F(DatesTest, D2SOfAnInvalidDateReportsAndGivesToday) {
    // The fallback for an invalid date is the current day, so the clock is fixed first to make
    // "20260102" predictable.
    dz::SetClockForTests([] { return QDateTime(QDate(2026, 1, 2), QTime(10, 0)); });
    EXPECT_EQ(dz::D2S(QDateTime()), QStringLiteral("20260102"));
    EXPECT_EQ(dz::DerniereSourceErreur, QStringLiteral("Lib_Public:D2S"));
    EXPECT_NE(dz::DernierNoErreur, 0);
}

TEST_F(DatesTest, S2DReadsPartsAndCarriesOver) {
    // The text is cut into four, two and two characters, and parts out of range carry over. In
    // "20240399" day 99 of March passes 31 days of March, 30 of April and 31 of May, which leaves
    // 7 June. A blank part counts 0: "2024" with blanks is month 0, December 2023, and day 0 of
    // that, 30 November. In "2024-301" the month is -3, four months before January 2024, so
    // September 2023. Years 0 to 29 become 2000 to 2029, 30 to 99 become 1930 to 1999, and 100
    // stays 100.
    struct Case {
        const char16_t* text;
        QDate expected;
    } cases[] = {
        {u"20240321", QDate(2024, 3, 21)},
        {u"20241301", QDate(2025, 1, 1)},
        {u"20240230", QDate(2024, 3, 1)},
        {u"20230229", QDate(2023, 3, 1)},
        {u"20240229", QDate(2024, 2, 29)},
        {u"2024    ", QDate(2023, 11, 30)},
        {u"", QDate(1999, 11, 30)},
        {u"20240321 extra", QDate(2024, 3, 21)},
        {u"20240399", QDate(2024, 6, 7)},
        {u"2024-301", QDate(2023, 9, 1)},
        // Two-digit years, on both sides of the window.
        {u"00290101", QDate(2029, 1, 1)},
        {u"00300101", QDate(1930, 1, 1)},
        {u"00991301", QDate(2000, 1, 1)},
        {u"01000101", QDate(100, 1, 1)},
        // Blanks inside a part are skipped; a number ends at what cannot continue it.
        {u" 24 3 1 ", QDate(2024, 3, 1)},
        // A part that starts with no number counts 0: the day before the 1st.
        {u"2024\t3x1", QDate(2024, 2, 29)},
        {u"1E3 0101", QDate(1000, 1, 1)},
        {u"12E 0101", QDate(2012, 1, 1)},
        {u"+2020101", QDate(202, 1, 1)},
        // Halves go to the even neighbour.
        {u"12.50101", QDate(2012, 1, 1)},
        {u"13.50101", QDate(2014, 1, 1)},
        {u"abcdefgh", QDate(1999, 11, 30)},
    };
    for (const auto& c : cases) {
        const QDateTime got = dz::S2D(QString::fromUtf16(c.text));
        EXPECT_EQ(got.date(), c.expected) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(got.time(), QTime(0, 0)) << QString::fromUtf16(c.text).toStdString();
        // The result is midnight in local time, not UTC.
        EXPECT_EQ(got.timeSpec(), Qt::LocalTime);
    }
    // Carrying over is no error: none of the rows above may leave a number behind.
    EXPECT_EQ(dz::DernierNoErreur, 0);
}

TEST_F(DatesTest, S2DReportsPartsThatMakeNoDate) {
    // Two kinds of failure. A year part such as "1E5 " reads as 100000, too large to hold, and
    // gives ErrOverflow. Parts that read well but land outside the years 100 to 9999 give
    // ErrInvalidCall: month 13 of 9999 is January 10000, and day 0 of January 100 is 31 December
    // 99.
    struct Case {
        const char16_t* text;
        qint32 error;
    } cases[] = {
        {u"9E990101", dz::ErrOverflow},    {u"1E5 0101", dz::ErrOverflow},
        {u"99991301", dz::ErrInvalidCall}, {u"01000100", dz::ErrInvalidCall},
        {u"-0010101", dz::ErrInvalidCall},
    };
    for (const auto& c : cases) {
        // The error globals outlive a call, so they are cleared before each row; otherwise a row
        // that reported nothing could pass on the error of the row before.
        dz::test::ResetProgramState();
        EXPECT_FALSE(dz::S2D(QString::fromUtf16(c.text)).isValid())
            << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(dz::DernierNoErreur, c.error) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(dz::DerniereSourceErreur, QStringLiteral("Lib_Public:S2D"));
    }
}

// The row texts written straight from the numbers read as Qt's own patterns
// would write them, at the ends of the four-digit years and beyond them.
TEST_F(DatesTest, IsoAndDayMonthYearTextsMatchQtsPatterns) {
    const QDate dates[] = {QDate(2024, 3, 21), QDate(2024, 2, 29), QDate(100, 1, 1),
                           QDate(999, 12, 31), QDate(9999, 12, 31), QDate(10000, 1, 1),
                           QDate(-5, 6, 7),    QDate()};
    // The invalid QDate is in the list too: Qt writes it as an empty text, and both functions must
    // do the same.
    for (const QDate& d : dates) {
        EXPECT_EQ(dz::DateIso(d), d.toString(QStringLiteral("yyyy-MM-dd")))
            << d.toString().toStdString();
        EXPECT_EQ(dz::DateJourMoisAn(d), d.toString(QStringLiteral("dd/MM/yyyy")))
            << d.toString().toStdString();
    }
    // One literal as well, so that the padding of the year is pinned down apart from what Qt does.
    EXPECT_EQ(dz::DateIso(QDate(100, 1, 1)), QStringLiteral("0100-01-01"));
    // The value with 999 milliseconds shows that they are cut off and do not round the second up.
    const QTime heures[] = {QTime(0, 0), QTime(9, 5, 3), QTime(23, 59, 59), QTime(12, 0, 0, 999),
                            QTime()};
    for (const QTime& h : heures)
        EXPECT_EQ(dz::HeureIso(h), h.toString(QStringLiteral("HH:mm:ss")))
            << h.toString().toStdString();
    EXPECT_EQ(dz::HeureIso(QTime(9, 5, 3)), QStringLiteral("09:05:03"));
}

TEST_F(DatesTest, Date2StringExWritesPatterns) {
    const QDateTime when(QDate(2024, 3, 21), QTime(18, 23, 5));
    const QDateTime morning(QDate(2024, 3, 1), QTime(9, 5, 3));
    // Letters count in either case. "mm" is the minutes when it follows an hour with just a colon
    // or nothing between, as in "HH:MM" and "hhmm", and the month elsewhere; "nn" is the minutes
    // without an hour before it. A lone "y" is the day of the year: 1 March 2024 is 31 + 29 + 1 =
    // 61. An empty or blank pattern gives the time, and characters with no meaning are copied.
    struct Case {
        QDateTime date;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {when, "HH:MM:SS", "18:23:05"},
        {when, "dd/MM", "21/03"},
        {when, "dd/MM/yyyy", "21/03/2024"},
        {when, "dd/MM/yyyy HH:MM:SS", "21/03/2024 18:23:05"},
        {when, "YYYYMMDDhhmm", "202403211823"},
        {when, "", "18:23:05"},
        {when, "   ", "18:23:05"},
        {morning, "h:m:s", "9:5:3"},
        {morning, "d/m/yy", "1/3/24"},
        // Not after an hour: the month.
        {morning, "hh mm", "09 03"},
        {morning, "mm:ss", "03:03"},
        {morning, "hh:nn", "09:05"},
        {morning, "y", "61"},
        {morning, "[d, x]", "[1, x]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dz::Date2StringEx(c.date, QLatin1String(c.pattern)), QLatin1String(c.expected))
            << c.pattern;
    }
}

TEST_F(DatesTest, Date2StringExTakesNamesFromTheLocale) {
    const QDateTime when(QDate(2024, 3, 21), QTime(18, 23, 5));
    const QLocale loc = QLocale::system();
    // The expected text is built from the system locale, so the test holds whatever language the
    // machine uses. Qt counts days from Monday as 1, so 4 is the Thursday that 21 March 2024 was.
    const QString expected = loc.dayName(4, QLocale::ShortFormat) + QStringLiteral(", 21 ") +
                             loc.monthName(3, QLocale::ShortFormat) +
                             QStringLiteral(" 2024 18:23:05");
    EXPECT_EQ(dz::Date2StringEx(when, QStringLiteral("ddd, dd mmm yyyy Hh:Mm:Ss")), expected);
}

TEST_F(DatesTest, Tps2MinSecWritesMinutesAndSeconds) {
    // An empty fill means a blank, and 65 seconds at width 2 gives " 1:05". Minutes may outgrow
    // the width, but just their last six digits are written: 2147483647 seconds is 35791394
    // minutes and 7 seconds, hence "791394:07". A negative count is written as the plain number.
    struct Case {
        qint32 seconds;
        qint16 width;
        const char16_t* fill;
        const char16_t* expected;
    } cases[] = {
        {0, 2, u"", u" 0:00"},
        {65, 2, u"", u" 1:05"},
        {3599, 2, u"", u"59:59"},
        {6000, 2, u"", u"100:00"},
        {60000, 2, u"", u"1000:00"},
        {600000, 2, u"", u"10000:00"},
        {6000000, 2, u"", u"100000:00"},
        {59999999, 2, u"", u"999999:59"},
        {60000000, 2, u"", u"000000:00"},
        {2147483647, 2, u"", u"791394:07"},
        {-5, 2, u"", u"-5"},
        {65, 4, u"0", u"0001:05"},
        {6000, 4, u"0", u"100:00"},
        {65, 3, u"0", u"001:05"},
        // Widths other than 3 and 4 mean 2.
        {65, 5, u"0", u"01:05"},
        {65, 1, u"0", u"01:05"},
        {65, -1, u"0", u"01:05"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dz::Tps2MinSec(c.seconds, c.width, QString::fromUtf16(c.fill)),
                  QString::fromUtf16(c.expected))
            << c.seconds << " width " << c.width;
    }
    EXPECT_EQ(dz::DernierNoErreur, 0);
}

}  // namespace
