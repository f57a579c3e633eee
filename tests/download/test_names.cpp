// Dated names: the date templates of filters and local files, and the dated
// naming norm of programme files.
#include <gtest/gtest.h>

#include <QLocale>

#include "core/log.h"
#include "download/cofrac.h"
#include "download/date_template.h"
#include "support/fixture.h"
#include "system/clock.h"

namespace dz::test {
namespace {

// Pins down how dates are read out of and written into names. Angle-bracket templates go through
// ApplyDateTemplate, which fills them from the current time, while programme names go through the
// COFRAC functions, which give a comment, a week code, a part letter and a date. The fixture fixes
// the clock and the locale first, so expected texts can stand as literals. Both tests walk tables,
// tracing the row's text so that a failure names its case.
class DatedNamesTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        // The suite's names are French on any machine: the test runs under
        // an English locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Tuesday 25 March 2025, 14:10.
        SetClockForTests([] { return QDateTime(QDate(2025, 3, 25), QTime(14, 10)); });
    }
    // The default locale belongs to the whole process, so it goes back to C here; otherwise later
    // tests would format under English.
    void TearDown() override {
        QLocale::setDefault(QLocale::c());
        DozerorTest::TearDown();
    }
};

TEST_F(DatedNamesTest, TemplatesFillTheFirstPartWithTheDateMovedByItsOffsets) {
    // An offset moves the whole date, not just its own token: HH48DD gives hour 14 and day 27, two
    // days after the 25th. Lower-case mm after HH is still the month, so HHmm gives 1403 and not
    // 1410. Without a known token the brackets go and the text stays, as with abc.
    const std::pair<const char*, const char*> cas[] = {
        {"<YYYYMMDD>_news.mp3", "20250325_news.mp3"},
        {"<YYYYMMDDHH-24>_news.mp3", "2025032414_news.mp3"},
        {"JOURNAL_<DDD>.mp3", "JOURNAL_mar.mp3"},
        {"<DDDD>.mp3", "mardi.mp3"},
        {"<yyyy-mm-dd>", "2025-03-25"},
        {"<HH12>", "02"},            // 12 hours on: 02:10 the next day
        {"<DDHH12>", "2602"},
        {"<HH-12>", "02"},
        {"<HH48DD>", "1427"},   // the token leaves "HH", the moved hour
        {"<DDHH-48>", "2314"},
        {"<HH49>", "03"},            // 4 then 9 hours: 03:10 the next day
        {"<HH-49>", "19"},           // -4, then "HH9": +9
        {"<HH05>", "19"},            // "HH0", then "HH5"
        {"<HH1HH1>", "1515"},      // the same offset twice moves once
        {"<HH10DD>", "0026"},      // past midnight: the day follows
        {"<WW-JJ>", "13-2"},
        {"<HHmm>", "1403"},
        {"a<>b", "ab"},
        {"a>b<c", "a>b<c"},
        {"<YYYY>_<MM>", "2025_<MM>"},
        {"<YYYY>_<YYYY>", "2025_2025"},
        {"<abc>", "abc"},
        {"plain.mp3", "plain.mp3"},
    };
    for (const auto& [avant, apres] : cas) {
        SCOPED_TRACE(avant);
        EXPECT_EQ(ApplyDateTemplate(QString::fromUtf8(avant), true, QStringLiteral("000042"), 0), QString::fromUtf8(apres));
    }
    // "*.*" is every entry for a filter, a wildcard for a local file.
    EXPECT_EQ(ApplyDateTemplate(QStringLiteral(" *.* "), true, QStringLiteral("000042"), 0), QString());
    EXPECT_EQ(ApplyDateTemplate(QStringLiteral("*.*"), false, QStringLiteral("000042"), 0), QStringLiteral("*.*"));

    // The log already holds lines from the table above, so only those added after this mark are
    // compared.
    const qsizetype m = LignesRecentes().size();
    ApplyDateTemplate(QStringLiteral("<YYYYMMDD>_news.mp3"), true, QStringLiteral("000042"), 0);
    ApplyDateTemplate(QStringLiteral("a>b<c"), true, QStringLiteral("000042"), 0);
    ApplyDateTemplate(QStringLiteral("plain.mp3"), true, QStringLiteral("000042"), 0);
    // Three calls leave two lines: a name holding brackets is logged even when it comes out
    // unchanged, a plain one is not.
    EXPECT_EQ(LignesRecentes().mid(m),
              (QStringList{"DL: 000042 |File filter: <YYYYMMDD>_news.mp3 |Change to: 20250325_news.mp3",
                           "DL: 000042 |File filter: a>b<c |Change to: a>b<c"}));
}

TEST_F(DatedNamesTest, TheNormReadsCommentsCodesPartsAndWeekDates) {
    struct Cas {
        const char* nom;
        const char* commentaire;
        const char* sans;
        const char* code;
        const char* partie;
    };
    // Removing a comment leaves the spaces on both sides, hence the double ones. Round brackets
    // win over square ones when both are present. The part letter comes out in upper case, and
    // text from a dot on is ignored: Flash.info 24155B has no code, and its part is the H of
    // Flash.
    const Cas cas[] = {
        {"EMI Matinale (rediff) 24155B", "rediff", "EMI Matinale  24155B", "24155", "B"},
        {"INF [flash] 2415-3a", "flash", "INF  2415-3a", "2415-3", "A"},
        {"JIN_Ete_2415", "", "JIN_Ete_2415", "2415", ""},
        {"ANN-24-155C", "", "ANN-24-155C", "24-155", "C"},
        {"SPE_X", "", "SPE_X", "", "X"},
        {"X", "", "X", "", ""},
        {"Promo (été [bis]) 24155", "été [bis]", "Promo  24155", "24155", ""},
        {"Promo [x] (y) 24155", "y", "Promo [x]  24155", "24155", ""},
        {"Flash.info 24155B", "", "Flash.info 24155B", "", "H"},
        {"Vide () 24155", "", "Vide  24155", "24155", ""},
        {"Tiret -", "", "Tiret -", "", ""},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const QString nom = QString::fromUtf8(c.nom);
        EXPECT_EQ(COFRAC_ExtraireCommentaires(nom), QString::fromUtf8(c.commentaire));
        const QString sans = COFRAC_RetirerCommentaires(nom);
        EXPECT_EQ(sans, QString::fromUtf8(c.sans));
        EXPECT_EQ(COFRAC_ExtraireYYWWDD(sans), QString::fromUtf8(c.code));
        EXPECT_EQ(COFRAC_ExtrairePartie(sans), QString::fromUtf8(c.partie));
    }
    // 24155 reads as year 24, week 15, day 5: Friday 12 April 2024. Without a day the Monday is
    // taken, and in 241599 the day past 7 ends on Sunday the 14th.
    const std::pair<const char*, QDate> dates[] = {
        {"24155", QDate(2024, 4, 12)}, {"2415-3", QDate(2024, 4, 10)}, {"2415", QDate(2024, 4, 8)},
        {"2501-1", QDate(2025, 12, 29)}, {"241599", QDate(2024, 4, 14)},
    };
    for (const auto& [code, date] : dates)
        EXPECT_EQ(COFRAC_S2Date(QString::fromLatin1(code)), QDateTime(date, QTime(0, 0))) << code;
    EXPECT_EQ(COFRAC_S2Date(QStringLiteral("24001")), Maintenant()) << "no week 0";
    // ISO weeks: 1 January 2021 is a Friday and still belongs to the last week of 2020.
    EXPECT_EQ(COFRAC_DetermineNoSemaine(QDate(2021, 1, 1)), 53);
    EXPECT_EQ(COFRAC_DetermineNoSemaine(QDate(2025, 1, 1)), 1);
    EXPECT_EQ(COFRAC_DetermineNoSemaine(QDate(2026, 12, 31)), 53);
    EXPECT_EQ(COFRAC_S2Year(QString()), 2000);
    // The week is read after two year characters, which leaves 5 here; a text of only two
    // characters is the week itself.
    EXPECT_EQ(COFRAC_S2Week(QStringLiteral("415")), 5);
    EXPECT_EQ(COFRAC_S2Week(QStringLiteral("15")), 15);
}

}  // namespace
}  // namespace dz::test
