// The title version of a downloaded sound and the validity its name gives
// the title.
#include "download/title_version.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "core/log.h"
#include "options/options_store.h"
#include "support/fixture.h"
#include "system/clock.h"

namespace dz::test {
namespace {

// Friday 12 April 2024, 08:05:09.
const QDateTime kMaintenant(QDate(2024, 4, 12), QTime(8, 5, 9));
// The code 24155B reads as year 24, week 15, day 5 and part B. That is Friday 12 April 2024, the
// same day as kMaintenant, so an offset of 0 leads back to today.
const QString kMatinale = QStringLiteral("EMI Matinale (rediff) 24155B.mp2");

// Slot 0 holds the rule and slot 1 the offset in days; the other eight stay 0.
std::array<qint16, 10> Regles(qint16 regle, qint16 offset) {
    std::array<qint16, 10> r{};
    r[0] = regle;
    r[1] = offset;
    return r;
}

// Gives the tests a fixed time and known options. StockOptions is shared by the whole program, so
// tests that change the ticks or the format count on this set-up to put them back before the next
// one.
class TitleVersionTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        SetClockForTests([] { return kMaintenant; });
        // The options window's defaults: every kind ticked.
        StockOptions.General.MAJVersion.fill(1);
        StockOptions.General.FormatVersion = 5;
    }
};

TEST_F(TitleVersionTest, CofracVersionsFollowTheRuleAndOffset) {
    struct Cas {
        const char* fichier;
        qint16 regle;
        qint16 offset;
        const char* version;
    };
    // With a day digit, the offset moves the date by days and the result is written with a dash:
    // week 15 day 5 plus 7 days is week 16 day 5, 2416-5. Without one, the offset is rounded to
    // whole weeks: 14 / 7 = 2 turns 2415 into 2417. A week below 1 or above 52 moves to the next
    // year on that side: 15 - 17 = -2 becomes 50. A letter at the end of the name is the part,
    // added in lower case.
    const Cas cas[] = {
        {"EMI Matinale (rediff) 24155B.mp2", 0, 0, "24155b"},
        {"EMI Matinale (rediff) 24155B.mp2", 0, 7, "24155b"},   // rule 0: the offset plays no part
        {"EMI Matinale (rediff) 24155B.mp2", 2, 7, "24155b"},   // nor with rule 2
        {"EMI Matinale (rediff) 24155B.mp2", 1, 0, "24155b"},   // offset 0: the code as read
        {"EMI Matinale (rediff) 24155B.mp2", 1, 7, "2416-5b"},  // Friday 19 April 2024
        {"C:\\Flux\\EMI Matinale (rediff) 24155B.mp2", 1, 7, "2416-5b"},
        {"INF [flash] 2415-3a.mp2", 1, -3, "2414-7a"},         // Sunday 7 April 2024
        {"EMI_24521.mp2", 1, 7, "2401-1"},  // Monday 30 December 2024: the date's year, ISO week 1
        {"EMI_2415.mp2", 1, 14, "2417"},
        {"EMI_2415.mp2", 1, 10, "2416"},    // 10 / 7 rounds to 1 week
        {"EMI_2415.mp2", 1, -120, "2350"},  // -17 weeks: week -2 becomes 50 of 2023
        {"EMI_2452.mp2", 1, 7, "2501"},     // week 53 becomes 1 of 2025
        {"EMI_2415.mp2", 0, 14, "2415"},
        {"EMI_Special.mp2", 0, 0, "l"},     // no code; the last letter still counts as the part
        {"EMI_2415_.mp2", 0, 0, ""},        // no code, no part
        {"SPE_X.mp2", 0, 0, "x"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::string(c.fichier) + " rule " + std::to_string(c.regle) + " offset " + std::to_string(c.offset));
        EXPECT_EQ(LaunchDownloadTitreVersionCOFRAC(QString::fromUtf8(c.fichier), Regles(c.regle, c.offset)),
                  QString::fromUtf8(c.version));
    }
}

TEST_F(TitleVersionTest, CofracVersionLogsItsStepsExactly) {
    qsizetype m = LignesRecentes().size();
    EXPECT_EQ(LaunchDownloadTitreVersionCOFRAC(kMatinale, Regles(1, 7)), QStringLiteral("2416-5b"));
    // The order of the lines counts as well as their text. The part is logged as found, B,
    // although the version carries b. With rule 0, tested next, the second line with the code is
    // missing because no offset is applied.
    EXPECT_EQ(LignesRecentes().mid(m),
              (QStringList{"LaunchDownloadTitreVersionCOFRAC: Fichier: EMI Matinale (rediff) 24155B |PvIDLRegle(0): 1 "
                           "|PvIDLRegle(1): 7",
                           "LaunchDownloadTitreVersionCOFRAC: 24155", "LaunchDownloadTitreVersionCOFRAC: 24155",
                           "LaunchDownloadTitreVersionCOFRAC: 2416-5b |PartieEmission: B"}));

    m = LignesRecentes().size();
    EXPECT_EQ(LaunchDownloadTitreVersionCOFRAC(kMatinale, Regles(0, 7)), QStringLiteral("24155b"));
    EXPECT_EQ(LignesRecentes().mid(m),
              (QStringList{"LaunchDownloadTitreVersionCOFRAC: Fichier: EMI Matinale (rediff) 24155B |PvIDLRegle(0): 0 "
                           "|PvIDLRegle(1): 7",
                           "LaunchDownloadTitreVersionCOFRAC: 24155",
                           "LaunchDownloadTitreVersionCOFRAC: 24155b |PartieEmission: B"}));

    m = LignesRecentes().size();
    EXPECT_EQ(LaunchDownloadTitreVersionCOFRAC(QStringLiteral("EMI_2415.mp2"), Regles(1, 14)), QStringLiteral("2417"));
    // A code without a day takes the way through whole weeks, which logs the offset, the year, the
    // week before the move and the number of weeks. The code with a day above logs none of these.
    EXPECT_EQ(LignesRecentes().mid(m),
              (QStringList{"LaunchDownloadTitreVersionCOFRAC: Fichier: EMI_2415 |PvIDLRegle(0): 1 |PvIDLRegle(1): 14",
                           "LaunchDownloadTitreVersionCOFRAC: 2415", "LaunchDownloadTitreVersionCOFRAC: 2415",
                           "Valeur de l'offset: 14", "AnneeCalculee: 2024 |SemaineCalculee: 15 |NbSemaine: 2",
                           "LaunchDownloadTitreVersionCOFRAC: 2417",
                           "LaunchDownloadTitreVersionCOFRAC: 2417 |PartieEmission: "}));

    // A negative offset is not logged as such.
    m = LignesRecentes().size();
    EXPECT_EQ(LaunchDownloadTitreVersionCOFRAC(QStringLiteral("EMI_2415.mp2"), Regles(1, -120)), QStringLiteral("2350"));
    EXPECT_EQ(LignesRecentes().mid(m),
              (QStringList{"LaunchDownloadTitreVersionCOFRAC: Fichier: EMI_2415 |PvIDLRegle(0): 1 |PvIDLRegle(1): -120",
                           "LaunchDownloadTitreVersionCOFRAC: 2415", "LaunchDownloadTitreVersionCOFRAC: 2415",
                           "AnneeCalculee: 2024 |SemaineCalculee: 15 |NbSemaine: -17",
                           "LaunchDownloadTitreVersionCOFRAC: 2350",
                           "LaunchDownloadTitreVersionCOFRAC: 2350 |PartieEmission: "}));
}

TEST_F(TitleVersionTest, ValidityRulesGiveKindWeekAndDates) {
    const QDate aujourdhui = kMaintenant.date();
    struct Cas {
        const char* fichier;
        qint16 regle;
        qint16 offset;
        qint16 kind;
        qint16 semaine;
        QDate date;
    };
    // Rule 1 reads the week code. A code with a day gives kind 1 and a date, moved by the offset;
    // one without gives kind 2 and a week, 15 + 2 = 17, with today as the date. Unlike the
    // version, this week is not carried into another year, hence -2 and 53. Rule 2 looks for a
    // date in the file name, leaving out the folder, and gives kind 0 when it finds none. The
    // other rules tried give kind 0 too.
    const Cas cas[] = {
        {"EMI Matinale (rediff) 24155B.mp2", 0, 7, 0, 0, aujourdhui},
        {"EMI Matinale (rediff) 24155B.mp2", -1, 7, 0, 0, aujourdhui},
        {"EMI Matinale (rediff) 24155B.mp2", 3, 7, 0, 0, aujourdhui},
        {"EMI Matinale (rediff) 24155B.mp2", 1, 7, 1, 1, QDate(2024, 4, 19)},
        {"EMI Matinale (rediff) 24155B.mp2", 1, 0, 1, 1, QDate(2024, 4, 12)},
        {"INF [flash] 2415-3a.mp2", 1, 0, 1, 1, QDate(2024, 4, 10)},
        {"EMI_2415.mp2", 1, 14, 2, 17, aujourdhui},
        {"EMI_2415.mp2", 1, -120, 2, -2, aujourdhui},  // no correction: matches no week flag
        {"EMI_2452.mp2", 1, 7, 2, 53, aujourdhui},
        {"EMI_Special.mp2", 1, 0, 2, 0, aujourdhui},   // no code: week 0
        {"EMI_24001.mp2", 1, 3, 1, 1, aujourdhui.addDays(3)},  // no such week date: today plus the offset
        {"Flash_20240415_0700.mp3", 2, 0, 1, 1, QDate(2024, 4, 15)},
        {"Flash_20240415_0700.mp3", 2, -1, 1, 1, QDate(2024, 4, 14)},
        {"C:\\Archives 2023\\Flash_20240415_0700.mp3", 2, 0, 1, 1, QDate(2024, 4, 15)},
        {"Best of 3 - 20240415.mp3", 2, 0, 1, 1, QDate(2004, 8, 24)},  // "3 - 2024": 2003, month 20, day 24
        {"Flash_info.mp3", 2, 5, 0, 0, aujourdhui},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::string(c.fichier) + " rule " + std::to_string(c.regle) + " offset " + std::to_string(c.offset));
        const Validite v = LaunchDownloadRegles(QString::fromUtf8(c.fichier), Regles(c.regle, c.offset), kMaintenant);
        EXPECT_EQ(v.Kind, c.kind);
        EXPECT_EQ(v.Semaine, c.semaine);
        EXPECT_EQ(v.Debut, c.date);
        // Both ends of the validity fall on the same day in these cases, so checking Debut against
        // the table covers Fin.
        EXPECT_EQ(v.Fin, v.Debut);
    }
}

// The first result is checked after the second call has run. If the validity were kept in shared
// state, the week 17 of the second call would show up in the first.
TEST_F(TitleVersionTest, ValidityIsAValueOfTheCall) {
    const Validite externe = LaunchDownloadRegles(kMatinale, Regles(1, 7), kMaintenant);
    const Validite imbriquee = LaunchDownloadRegles(QStringLiteral("EMI_2415.mp2"), Regles(1, 14), kMaintenant);
    EXPECT_EQ(externe.Kind, 1);
    EXPECT_EQ(externe.Debut, QDate(2024, 4, 19));
    EXPECT_EQ(imbriquee.Kind, 2);
    EXPECT_EQ(imbriquee.Semaine, 17);
}

TEST_F(TitleVersionTest, RunVersionTakesTheKindOptionsAndFormat) {
    const auto regles = Regles(0, 0);
    // Day 5 is Friday in Qt, the weekday of kMaintenant. The name is taken from the system's
    // locale so that the test passes in any language.
    const QString jour = QLocale::system().dayName(5, QLocale::ShortFormat);
    struct Cas {
        const char* code;
        qint32 format;
        QString version;
    };
    // The start of the code decides whether a title gets a version, in upper or lower case alike.
    // JIN, LIN, PUB and an empty code get none, whatever the format. Formats -1 to 4 write the
    // time of the run, while 5 takes the version from the file name.
    const Cas cas[] = {
        {"00000123", 3, "08:05"},
        {"00000123", 0, "12/04/2024 08:05:09"},
        {"00000123", 1, "12/04 08:05:09"},
        {"00000123", 2, "08:05:09"},
        {"00000123", 4, jour + " 08:05"},
        {"00000123", -1, "12/04/2024 08:05:09"},  // no format chosen: the full date and time
        {"00000123", 5, "24155b"},
        {"EMI00042", 5, "24155b"},
        {"emi00042", 5, "24155b"},
        {"RUB00001", 3, "08:05"},
        {"INF00001", 3, "08:05"},
        {"ANN00001", 3, "08:05"},
        {"CHR00001", 3, "08:05"},
        {"SPE00001", 3, "08:05"},
        {"tts00001", 3, "08:05"},
        {"JIN00001", 3, ""},
        {"JIN00001", 5, ""},
        {"LIN00001", 0, ""},
        {"PUB00001", 3, ""},
        {"", 3, ""},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::string(c.code) + " format " + std::to_string(c.format));
        StockOptions.General.FormatVersion = c.format;
        EXPECT_EQ(TitreVersionMorceau(QString::fromUtf8(c.code), kMatinale, regles, kMaintenant), c.version);
    }
}

TEST_F(TitleVersionTest, AnUntickedKindGivesNoVersion) {
    StockOptions.General.FormatVersion = 3;
    // Pairs a code of each kind with its place in MAJVersion; the plain number stands third, at
    // index 2.
    const std::pair<const char*, size_t> natures[] = {{"RUB00001", 0}, {"INF00001", 1}, {"00000123", 2}, {"EMI00001", 3},
                                                      {"ANN00001", 4}, {"CHR00001", 5}, {"SPE00001", 6}, {"TTS00001", 7}};
    for (const auto& [code, index] : natures) {
        SCOPED_TRACE(code);
        // With one kind unticked, the eight codes are tried in turn, so a tick that switched off
        // the wrong kind, or a second one, would be noticed.
        for (const auto& [autre, i] : natures) {
            // Ticks everything again first, or the kind unticked in the previous round of the
            // outer loop would still be off.
            StockOptions.General.MAJVersion.fill(1);
            StockOptions.General.MAJVersion[index] = 0;
            const QString attendu = i == index ? QString() : QStringLiteral("08:05");
            EXPECT_EQ(TitreVersionMorceau(QString::fromUtf8(autre), kMatinale, Regles(0, 0), kMaintenant), attendu)
                << autre;
        }
    }
    // Only 1 means ticked; a COFRAC format then logs nothing either.
    StockOptions.General.MAJVersion.fill(2);
    StockOptions.General.FormatVersion = 5;
    // Format 5 with rule 1 would log several lines if the version were worked out. An unchanged
    // count shows that the tick is tested before the file name is looked at.
    const qsizetype m = LignesRecentes().size();
    EXPECT_EQ(TitreVersionMorceau(QStringLiteral("EMI00042"), kMatinale, Regles(1, 7), kMaintenant), QString());
    EXPECT_EQ(LignesRecentes().size(), m);
}

}  // namespace
}  // namespace dz::test
