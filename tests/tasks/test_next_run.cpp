// The next run of a task from its row: every frequency, holidays, exclusion
// hours, validity dates, the station and the log line.
#include <time.h>

#include "core/log.h"
#include "database/db_fixture.h"
#include "database/typed_table.h"
#include "options/options_store.h"
#include "system/clock.h"
#include "tasks/next_run.h"
#include "tasks/tableur.h"
#include "support/time_zone.h"

namespace dz::test {
namespace {

// Each test describes one download task in row 1 of the table, puts the clock where it wants it,
// and lets CalculerTimingDL work out the run from those cells. The answer comes back through the
// same row, so a test reads the table and not a return value. The row, the clock and the exclusion
// records must all be in place before Prochain is called.
class NextRunTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // File 21 is the one Exclusion inserts into, so it has to be created and open before a
        // test adds exclusion hours.
        CreerEtOuvrir(21);
        // The clock reads now_ at each call, so a test moves time simply by assigning the field.
        SetClockForTests([this] { return now_; });
        StockOptions.UDP.NomPoste = QStringLiteral("STUDIO1");
        InitGeneralTableur(true, true);
        fpSpreadDL().SetMaxRows(1);
    }
    // A download row: frequency, year-month-day, weekday, "HH:MM".
    void Ligne(int f, int annee, int mois, int jour, int semaine, const char* heure,
               const char* exclusion = "") {
        FpSpread& t = fpSpreadDL();
        const QStringList cells{QStringLiteral("000001")};
        t.SetText(1, 1, QStringLiteral("000001"));
        t.SetText(4, 1, QStringLiteral("1"));
        // With "1" here the validity dates of columns 6 and 7 play no part. The validity test sets
        // it to "0" to bring them in.
        t.SetText(5, 1, QStringLiteral("1"));
        // An empty station ties the task to no computer, so the rule on NomPoste cannot be what
        // stops a run in the frequency tests.
        t.SetText(8, 1, QString());
        t.SetText(9, 1, QString::number(f));
        t.SetText(11, 1, QString::number(annee));
        t.SetText(12, 1, QString::number(mois));
        t.SetText(14, 1, QString::number(semaine));
        t.SetText(16, 1, QString::number(jour));
        t.SetText(17, 1, QString::fromLatin1(heure));
        t.SetText(22, 1, QString::fromLatin1(exclusion));
    }
    // Recalculates the row and returns column 21, the date and time of the next run, or an empty
    // text when there is none.
    QString Prochain() {
        CalculerTimingDL(QStringLiteral("000001"));
        const QString drapeau = fpSpreadDL().GetText(20, 1);
        const QString quand = fpSpreadDL().GetText(21, 1);
        // The flag in column 20 and the date in column 21 must agree after every calculation: "1"
        // with a date, anything else without one.
        EXPECT_EQ(drapeau == QLatin1String("1"), !quand.isEmpty());
        return quand;
    }
    // Stores a weekly grid of forbidden hours under a code. A row refers to it by the same code in
    // column 22, the last argument of Ligne.
    void Exclusion(const QString& code, const std::vector<std::pair<int, int>>& heures) {
        TypedTableRecord r;
        r.Type = QStringLiteral("EXCLU");
        r.Code = code;
        r.Label = QStringLiteral("Pas de pub");
        // Days run from 1 for Monday to 7 for Sunday and the slots count from 1. Monday 14h is 0 *
        // 24 + 14 + 1 = slot 15, and Sunday 23h is 6 * 24 + 23 + 1 = slot 168.
        for (auto [jour, heure] : heures)
            r.SetDataAt((jour - 1) * 24 + heure + 1, QStringLiteral("o"));
        QByteArray enreg = r.ToImage();
        QString cle;
        ASSERT_EQ(BTRieve(0, btr::op::kInsert, cle, 0, 21, 1, QStringLiteral("T"), enreg), 0);
    }
    // A row, the clock, and the next run expected ("" for none).
    struct Cas {
        const char* what;
        QDateTime now;
        // f is 1 for a single event, 2 yearly, 3 monthly, 4 weekly, 5 daily, 6 hourly, 7 weekdays,
        // 8 weekends and holidays, 9 weekdays and holidays. The cases leave 0 in the date parts
        // their frequency does not need.
        int f, annee, mois, jour, semaine;
        const char* heure;
        const char* attendu;
    };
    // Taking the array by reference lets the compiler deduce N, so a case can be added without
    // keeping a count.
    template <size_t N>
    void Verifier(const Cas (&cas)[N]) {
        for (const Cas& c : cas) {
            now_ = c.now;
            Ligne(c.f, c.annee, c.mois, c.jour, c.semaine, c.heure);
            // Ligne does not touch column 21. Without this the run found for the previous case
            // would still be in the row when the next calculation starts.
            fpSpreadDL().SetText(21, 1, QString());
            EXPECT_EQ(Prochain(), QString::fromLatin1(c.attendu)) << c.what;
        }
    }
    // It starts as an invalid date, so a test must assign it before the first calculation.
    QDateTime now_;
};

TEST_F(NextRunTest, EveryFrequencyFindsItsNextRun) {
    const QDateTime samedi(QDate(2024, 6, 15), QTime(14, 50));  // a Saturday
    const QDateTime vendredi(QDate(2024, 5, 31), QTime(18, 0));
    // A run must lie strictly after now: weekly at 14:50 seen at 14:50 waits for 22 June. Day 0 of
    // July counts back to 30 June, and 29 February 2025 rolls over to 1 March. Day 31 in June
    // likewise rolls to 1 July, but stepping on from 31 January stops at 29 February. Hourly tasks
    // use only the minutes of the time, so "03:30" at 14:50 gives 15:30.
    const Cas cas[] = {
        {"event in the past", samedi, 1, 2024, 6, 1, 1, "08:00", ""},
        {"event ahead", samedi, 1, 2024, 7, 1, 1, "08:00", "2024-07-01 08:00:00"},
        {"event with day 0", samedi, 1, 2024, 7, 0, 1, "08:00", "2024-06-30 08:00:00"},
        {"yearly, passed", samedi, 2, 0, 3, 1, 1, "08:00", "2025-03-01 08:00:00"},
        {"yearly 29 February in 2025", QDateTime(QDate(2025, 1, 10), QTime(8, 0)), 2, 0, 2, 29, 1,
         "08:00", "2025-03-01 08:00:00"},
        {"monthly day 31 in June", samedi, 3, 0, 0, 31, 1, "08:00", "2024-07-01 08:00:00"},
        {"monthly, passed, from 31 January", QDateTime(QDate(2024, 1, 31), QTime(9, 0)), 3, 0, 0,
         31, 1, "08:00", "2024-02-29 08:00:00"},
        {"weekly today, later", samedi, 4, 0, 0, 0, 6, "15:00", "2024-06-15 15:00:00"},
        {"weekly today, passed", samedi, 4, 0, 0, 0, 6, "14:50", "2024-06-22 14:50:00"},
        {"weekly Monday", samedi, 4, 0, 0, 0, 1, "08:00", "2024-06-17 08:00:00"},
        {"weekly, weekday 0 is today's", samedi, 4, 0, 0, 0, 0, "16:00", "2024-06-15 16:00:00"},
        {"daily, passed", samedi, 5, 0, 0, 0, 1, "08:00", "2024-06-16 08:00:00"},
        {"hourly", samedi, 6, 0, 0, 0, 1, "03:30", "2024-06-15 15:30:00"},
        {"hourly near midnight", QDateTime(QDate(2024, 6, 15), QTime(23, 50)), 6, 0, 0, 0, 1,
         "03:30", "2024-06-16 00:30:00"},
        {"weekdays from a Friday evening, Whit Monday is a holiday",
         QDateTime(QDate(2024, 5, 17), QTime(18, 0)), 7, 0, 0, 0, 1, "08:00",
         "2024-05-21 08:00:00"},
        {"weekdays from a Friday evening", vendredi, 7, 0, 0, 0, 1, "08:00", "2024-06-03 08:00:00"},
        {"weekends and holidays from a Tuesday", QDateTime(QDate(2024, 6, 4), QTime(9, 0)), 8, 0, 0,
         0, 1, "08:00", "2024-06-08 08:00:00"},
        {"weekdays and holidays from a Saturday", samedi, 9, 0, 0, 0, 1, "08:00",
         "2024-06-17 08:00:00"},
        {"unknown frequency", samedi, 10, 0, 0, 0, 1, "08:00", ""},
        {"frequency 0", samedi, 0, 0, 0, 0, 1, "08:00", ""},
    };
    Verifier(cas);
}

TEST_F(NextRunTest, ExclusionHoursMoveTheRunOrForbidIt) {
    // Today's 14:00 has already passed, so the search starts at Monday 17 June. That hour is
    // excluded, which leaves Tuesday the 18th.
    now_ = QDateTime(QDate(2024, 6, 16), QTime(15, 0));  // a Sunday
    Exclusion(QStringLiteral("00001"), {{1, 14}});
    Ligne(5, 0, 0, 0, 1, "14:00", "00001");
    EXPECT_EQ(Prochain(), QStringLiteral("2024-06-18 14:00:00")) << "Monday 14h is excluded";
    std::vector<std::pair<int, int>> toujours;
    // With 14h closed on all seven days a daily 14:00 task has no possible day. The search must
    // give up with an empty result instead of going on for ever.
    for (int j = 1; j <= 7; ++j) toujours.push_back({j, 14});
    Exclusion(QStringLiteral("00002"), toujours);
    Ligne(5, 0, 0, 0, 1, "14:00", "00002");
    EXPECT_EQ(Prochain(), QString());
    // No record was stored under 00009, so the run stays on Monday, the first day after now.
    Ligne(5, 0, 0, 0, 1, "14:00", "00009");
    EXPECT_EQ(Prochain(), QStringLiteral("2024-06-17 14:00:00")) << "an unknown id is ignored";
}

// Under Europe/Paris: 29 March 2026 has no 02:00-03:00, 25 October 2026 has
// 02:00-03:00 twice. A run keeps its clock time on those days.
TEST_F(NextRunTest, TheDaysTheClocksChangeKeepTheClockTimes) {
    // The zone comes before the dates below because a QDateTime built without a zone is in local
    // time.
    ZoneHoraire paris("Europe/Paris");
    const QDate printemps(2026, 3, 29), automne(2026, 10, 25);  // both Sundays
    // These cases fail if days are counted as 86,400 seconds. From 24 October at 12:00 that many
    // seconds lead to 11:00 on the 25th, which lasts 25 hours. In spring, twelve hours after
    // midnight on 29 March the clock shows 13:00, not 12:00. An hour lost in the gap moves to
    // 03:00, and the hourly task is back on its half hour at 03:30.
    const Cas cas[] = {
        {"spring: daily 12:00 just run", QDateTime(printemps, QTime(12, 0, 30)), 5, 0, 0, 0, 1, "12:00",
         "2026-03-30 12:00:00"},
        {"spring: daily 12:00 from the night", QDateTime(printemps, QTime(1, 0)), 5, 0, 0, 0, 1, "12:00",
         "2026-03-29 12:00:00"},
        {"spring: 02:30 does not exist, runs right after the gap", QDateTime(printemps, QTime(1, 0)), 5, 0, 0,
         0, 1, "02:30", "2026-03-29 03:00:00"},
        {"spring: hourly across the gap", QDateTime(printemps, QTime(1, 45)), 6, 0, 0, 0, 1, "00:30",
         "2026-03-29 03:00:00"},
        {"spring: hourly after the gap", QDateTime(printemps, QTime(3, 10)), 6, 0, 0, 0, 1, "00:30",
         "2026-03-29 03:30:00"},
        {"spring: weekdays from the Friday", QDateTime(QDate(2026, 3, 27), QTime(9, 0)), 7, 0, 0, 0, 1, "08:00",
         "2026-03-30 08:00:00"},
        {"spring: weekly Sunday 10:00", QDateTime(QDate(2026, 3, 22), QTime(10, 30)), 4, 0, 0, 0, 7, "10:00",
         "2026-03-29 10:00:00"},
        {"autumn: daily 12:00, the day before", QDateTime(automne.addDays(-1), QTime(12, 0, 30)), 5, 0, 0, 0, 1,
         "12:00", "2026-10-25 12:00:00"},
        {"autumn: one-off event at 09:00", QDateTime(automne.addDays(-1), QTime(9, 0)), 1, 2026, 10, 25, 1,
         "09:00", "2026-10-25 09:00:00"},
        {"autumn: weekly Sunday 10:00 the week after", QDateTime(automne, QTime(10, 30)), 4, 0, 0, 0, 7, "10:00",
         "2026-11-01 10:00:00"},
        {"autumn: 02:30 shown twice runs once", QDateTime(automne, QTime(1, 0)), 5, 0, 0, 0, 1, "02:30",
         "2026-10-25 02:30:00"},
        {"autumn: hourly across the change", QDateTime(automne, QTime(23, 40)), 6, 0, 0, 0, 1, "00:30",
         "2026-10-26 00:30:00"},
    };
    Verifier(cas);
}

// A task moved by its exclusion hours keeps its frequency's day rule.
TEST_F(NextRunTest, ExclusionHoursKeepTheDayRule) {
    // Today's 08:00 is over, so Friday 7 June is the first candidate. Once it is excluded, a plain
    // step of one day would land on Saturday, which frequency 7 does not allow.
    now_ = QDateTime(QDate(2024, 6, 6), QTime(9, 0));  // a Thursday
    Exclusion(QStringLiteral("00003"), {{5, 8}});       // Friday 08h
    Ligne(7, 0, 0, 0, 1, "08:00", "00003");
    EXPECT_EQ(Prochain(), QStringLiteral("2024-06-10 08:00:00")) << "Monday, not Saturday";
    Exclusion(QStringLiteral("00004"), {{6, 8}, {7, 8}});  // the weekend's 08h
    Ligne(8, 0, 0, 0, 1, "08:00", "00004");
    // The next weekend day that is not excluded: a holiday (Bastille Day, a Sunday
    // in 2024, is excluded too; 15 August is a Thursday).
    EXPECT_EQ(Prochain(), QStringLiteral("2024-08-15 08:00:00"));

    // Weekdays with every weekday's 08h excluded: no day keeps both.
    std::vector<std::pair<int, int>> semaine;
    // Frequency 7 accepts only Monday to Friday, and these five slots close each of them at 08h.
    for (int j = 1; j <= 5; ++j) semaine.push_back({j, 8});
    Exclusion(QStringLiteral("00005"), semaine);
    Ligne(7, 0, 0, 0, 1, "08:00", "00005");
    EXPECT_EQ(Prochain(), QString());
}

TEST_F(NextRunTest, ValidityStationActivityAndTheLogLine) {
    // At 14:30 the 08:00 run of 15 June is over, so the candidate is 16 June, one day after the
    // end date set below.
    now_ = QDateTime(QDate(2024, 6, 15), QTime(14, 30));
    FpSpread& t = fpSpreadDL();
    Ligne(5, 0, 0, 0, 1, "08:00");
    // From here on the dates in columns 6 and 7 limit the task.
    t.SetText(5, 1, QStringLiteral("0"));
    t.SetText(6, 1, QStringLiteral("2024-06-01"));
    t.SetText(7, 1, QStringLiteral("2024-06-15"));
    EXPECT_EQ(Prochain(), QString()) << "tomorrow is past the end";
    t.SetText(7, 1, QStringLiteral("not a date"));
    EXPECT_EQ(Prochain(), QString()) << "no end date: only today";
    t.SetText(7, 1, QStringLiteral("2024-06-30"));
    // The log already holds lines from earlier work, so the checks compare its growth and not its
    // size.
    const qsizetype avant = LignesRecentes().size();
    EXPECT_EQ(Prochain(), QStringLiteral("2024-06-16 08:00:00"));
    EXPECT_EQ(LignesRecentes().size(), avant + 1);
    EXPECT_EQ(LignesRecentes().last(), QStringLiteral("DL: 000001 |New Timing: 16/06/2024 08:00:00"));
    // Column 21 still holds this same run from the call before, and an unchanged result must add
    // no line to the log.
    EXPECT_EQ(Prochain(), QStringLiteral("2024-06-16 08:00:00"));
    EXPECT_EQ(LignesRecentes().size(), avant + 1) << "the same run is not logged again";

    t.SetText(8, 1, QStringLiteral("STUDIO2"));
    EXPECT_EQ(Prochain(), QString());
    // The station is compared without regard to case: NomPoste is STUDIO1.
    t.SetText(8, 1, QStringLiteral("studio1"));
    EXPECT_FALSE(Prochain().isEmpty());
    // Column 4 switches the task off, and an inactive task has no next run even when its station
    // and dates allow one.
    t.SetText(4, 1, QStringLiteral("0"));
    EXPECT_EQ(Prochain(), QString());
    t.SetText(4, 1, QStringLiteral("1"));
    t.SetText(1, 1, QStringLiteral("000002"));
    t.SetText(21, 1, QStringLiteral("kept"));
    // Called directly, not through Prochain, because the row must stay untouched: its "kept" text
    // would not fit the check on column 20.
    CalculerTimingDL(QStringLiteral("000001"));
    EXPECT_EQ(t.GetText(21, 1), QStringLiteral("kept")) << "no row for that number";
    // A row given that does not hold the task is no row of it: the task's
    // own row is found, and a row beyond the table is ignored.
    t.SetMaxRows(2);
    t.SetText(1, 2, QStringLiteral("000001"));
    // Row 2 becomes a full copy of the task's settings under number 000001, while row 1 now
    // carries 000002.
    for (int k = 4; k <= 22; ++k) t.SetText(k, 2, t.GetText(k, 1));
    t.SetText(21, 2, QString());
    // Index 1 exists but belongs to 000002, and index 9 lies beyond the two rows. Both must lead
    // to row 2 and leave row 1 alone.
    for (const qint32 indice : {1, 9}) {
        t.SetText(21, 1, QStringLiteral("kept"));
        t.SetText(21, 2, QString());
        CalculerTimingDL(QStringLiteral("000001"), indice);
        EXPECT_EQ(t.GetText(21, 1), QStringLiteral("kept")) << indice;
        EXPECT_FALSE(t.GetText(21, 2).isEmpty()) << indice;
    }
    t.SetMaxRows(1);

    // A run at the current second is no future run: the next one is the
    // next day's, not none at all.
    t.SetText(1, 1, QStringLiteral("000001"));
    t.SetText(5, 1, QStringLiteral("1"));
    now_ = QDateTime(QDate(2024, 6, 15), QTime(8, 0));
    EXPECT_EQ(Prochain(), QStringLiteral("2024-06-16 08:00:00"));
}

}  // namespace
}  // namespace dz::test
