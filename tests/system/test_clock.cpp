#include <QElapsedTimer>
#include <QTimeZone>
#include <QTimer>

#include "core/identity.h"
#include "core/log.h"
#include "shell/state.h"
#include "support/fixture.h"
#include "support/time_zone.h"
#include "system/clock.h"
#include "system/sysinfo.h"

namespace dz::test {
namespace {

using ClockTest = DozerorTest;

// Started as this program's static data is set up: after the system
// launched the process, before any test.
const QElapsedTimer& DepuisLeChargement() {
    static const QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}
[[maybe_unused]] const bool kChargementNote = (DepuisLeChargement(), true);

// The process's age is the system's record of its launch: at least the time
// since this program's static data was set up (a reading of the wrong field,
// or in the wrong unit, is far off); a test clock has its own.
TEST_F(ClockTest, TheProcesssAgeIsTheSystemsRecordOfItsLaunch) {
    const qint64 charge = DepuisLeChargement().elapsed();
    const std::optional<qint64> age = AgeDuProcessusMs();
    ASSERT_TRUE(age.has_value());
    // Both records have a hundredth of a second's grain.
    EXPECT_GE(*age, charge - 20);
    // Loading the libraries before the static data takes seconds at worst,
    // not minutes.
    EXPECT_LE(*age, charge + 5 * 60 * 1000);
    SetClockForTests([] { return QDateTime(QDate(2026, 3, 10), QTime(4, 0)); });
    EXPECT_EQ(AgeDuProcessusMs(), 0);
    SetProcessAgeForTests([] { return std::optional<qint64>(12500); });
    EXPECT_EQ(AgeDuProcessusMs(), 12500);
}

TEST_F(ClockTest, TickCountKeepsGrowingAcrossTheWrapOfThe32BitCounter) {
    OS64Bits = false;
    qint64 raw = 4294967290LL;
    SetTickSourceForTests([&] { return raw; });
    const qint64 before = TickCountMs();
    raw = 5;  // the 32-bit counter wrapped
    const qint64 after = TickCountMs();
    EXPECT_EQ(after, 4294967296LL + 5);
    EXPECT_GT(after, before);
    raw = -10;  // a reading shown as negative is taken as unsigned
    EXPECT_EQ(TickCountMs(), 4294967296LL + 4294967286LL);
}

TEST_F(ClockTest, WaitLetsEventsRunExceptForANegativeDurationOrWhileClosing) {
    bool ran = false;
    auto post = [&] { QTimer::singleShot(0, [&] { ran = true; }); };

    post();
    WaitOnDuration(-5);
    EXPECT_FALSE(ran);

    FermetureEnCours = true;
    WaitOnDuration(50);
    EXPECT_FALSE(ran);
    FermetureEnCours = false;

    WaitOnDuration(0);
    EXPECT_TRUE(ran);

    ran = false;
    post();
    WaitOnDuration(30);
    EXPECT_TRUE(ran);
}

TEST_F(ClockTest, AWaitEndsWhenNestedCodeConfirmsTheQuit) {
    QTimer::singleShot(20, [] { QuitterConfirme = true; });
    QElapsedTimer t;
    t.start();
    WaitOnDuration(60000);
    EXPECT_TRUE(QuitterConfirme);
    EXPECT_LT(t.elapsed(), 60000);
}

TEST_F(ClockTest, TimingMilliSecWritesTheTimeOfDayToTheMillisecond) {
    SetClockForTests([] { return QDateTime(QDate(2024, 3, 21), QTime(9, 5, 3, 7)); });
    EXPECT_EQ(TimingMilliSec(), QStringLiteral("09:05:03:007"));
    SetClockForTests([] { return QDateTime(QDate(2024, 3, 21), QTime(23, 59, 59, 999)); });
    EXPECT_EQ(TimingMilliSec(), QStringLiteral("23:59:59:999"));
}

TEST_F(ClockTest, ZoneTextAndWholeHourOffset) {
    const struct {
        TimeZoneInfo tz;
        qint32 hours;
        const char* text;
    } cases[] = {
        {{-330, "India Standard Time", 0, "India Daylight Time", 0, false}, 5, " +0530 (IST)"},
        {{210, "Newfoundland Standard Time", 0, "Newfoundland Daylight Time", -60, false},
         -3,
         " -0330 (NST)"},
        {{-600, "AUS Eastern Standard Time", 0, "AUS Eastern Daylight Time", -60, false},
         10,
         " +1000 (AST)"},
        {{-60, "Romance Standard Time", 0, "Romance Daylight Time", -60, true}, 2, " +0200 (RDT)"},
        {{0, "GMT Standard Time", 0, "GMT Daylight Time", -60, false}, 0, " +0000 (GST)"},
    };
    for (const auto& c : cases) {
        qint32 hours = 99;
        EXPECT_EQ(ZoneText(c.tz, hours), QString::fromUtf8(c.text));
        EXPECT_EQ(hours, c.hours) << c.text;
    }
    SetTimeZoneForTests(cases[0].tz);
    SetClockForTests([] { return QDateTime(QDate(2024, 3, 21), QTime(18, 23, 5)); });
    qint32 hours = 0;
    const QString now = GetUDTDateTime(hours);
    EXPECT_EQ(hours, 5);
    EXPECT_TRUE(now.endsWith(QStringLiteral(" 2024 18:23:05 +0530 (IST)"))) << now.toStdString();
    EXPECT_TRUE(now.contains(QStringLiteral(", 21 "))) << now.toStdString();
}

TEST_F(ClockTest, GmtOffsetIsReadOnceUnlessRefreshedAndFailsToZero) {
    int reads = 0;
    std::optional<qint32> answer = 60;
    SetGmtOffsetReaderForTests([&] {
        ++reads;
        return answer;
    });
    EXPECT_EQ(GetGMTOffSet(false), 60);
    answer = 120;
    EXPECT_EQ(GetGMTOffSet(false), 60);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(GetGMTOffSet(true), 120);
    EXPECT_EQ(reads, 2);

    SansDecalageGMT = true;
    EXPECT_EQ(GetGMTOffSet(true), 0);
    EXPECT_EQ(reads, 2);
    SansDecalageGMT = false;
    EXPECT_EQ(GetGMTOffSet(false), 120);  // the cache was left alone

    answer.reset();
    EXPECT_EQ(GetGMTOffSet(true), 0);
    EXPECT_EQ(GetGMTOffSet(false), 0);
    EXPECT_EQ(reads, 3);
    EXPECT_TRUE(LignesRecentes().contains(
        QStringLiteral("Err: 424 (Object required) |Source: Lib_Systeme:GetGMTOffSet:3")));
}

TEST_F(ClockTest, TheGmtOffsetFollowsTheProgramsClock) {
    EXPECT_EQ(GetGMTOffSet(true), QDateTime::currentDateTime().offsetFromUtc() / 60);
    // The season is the one of the program's clock, not of the machine's.
    const QTimeZone paris("Europe/Paris");
    ASSERT_TRUE(paris.isValid());
    SetClockForTests([&] { return QDateTime(QDate(2024, 7, 14), QTime(12, 0), paris); });
    EXPECT_EQ(GetGMTOffSet(true), 120);
    SetClockForTests([&] { return QDateTime(QDate(2024, 12, 25), QTime(12, 0), paris); });
    EXPECT_EQ(GetGMTOffSet(true), 60);
}

// Clock figures name instants: one on most days, two in the autumn's
// repeated hour, and in the spring's gap the end of the gap, the same on
// every call (a file listed at 02:30 on 29 March keeps one moment).
TEST_F(ClockTest, ClockFiguresMapToTheInstantsTheyName) {
    ZoneHoraire paris("Europe/Paris");
    auto utc = [](int mo, int j, int h, int mi, int s = 0) { return QDateTime(QDate(2026, mo, j), QTime(h, mi, s), Qt::UTC); };
    const struct {
        QDateTime figures, premier, second;
    } cas[] = {
        {utc(6, 15, 12, 0), utc(6, 15, 10, 0), {}},
        {utc(12, 25, 12, 0, 7), utc(12, 25, 11, 0, 7), {}},
        // 29 March: 02:00 CET is 03:00 CEST.
        {utc(3, 29, 1, 59, 59), utc(3, 29, 0, 59, 59), {}},
        {utc(3, 29, 2, 0), utc(3, 29, 1, 0), {}},
        {utc(3, 29, 2, 30), utc(3, 29, 1, 0), {}},
        {utc(3, 29, 2, 59, 59), utc(3, 29, 1, 0), {}},
        {utc(3, 29, 3, 0), utc(3, 29, 1, 0), {}},
        {utc(3, 29, 3, 0, 1), utc(3, 29, 1, 0, 1), {}},
        // 25 October: 02:00-02:59 comes twice.
        {utc(10, 25, 1, 59, 59), utc(10, 24, 23, 59, 59), {}},
        {utc(10, 25, 2, 0), utc(10, 25, 0, 0), utc(10, 25, 1, 0)},
        {utc(10, 25, 2, 40), utc(10, 25, 0, 40), utc(10, 25, 1, 40)},
        {utc(10, 25, 3, 0), utc(10, 25, 2, 0), {}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.figures.toString(Qt::ISODate).toStdString());
        const InstantsHorloge i = InstantsDeLHorloge(c.figures);
        EXPECT_EQ(i.premier, c.premier) << i.premier.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(i.second, c.second) << i.second.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(MomentLocal(c.figures.date(), c.figures.time()), c.premier);
    }
    EXPECT_FALSE(InstantsDeLHorloge(QDateTime()).premier.isValid());
    EXPECT_FALSE(MomentLocal(QDate(2026, 2, 30), QTime(2, 30)).isValid());
}

}  // namespace
}  // namespace dz::test
