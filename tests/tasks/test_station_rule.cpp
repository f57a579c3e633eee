// The station rule and the validity of an upload row, by one table of dates,
// computers and options.
#include "core/state.h"
#include "options/options_store.h"
#include "support/fixture.h"
#include "system/clock.h"
#include "tasks/station_rule.h"
#include "tasks/tableur.h"

namespace dz::test {
namespace {

// Both tests feed a table of cases to the rules that decide whether this computer may handle a
// task. The results depend on shared state, namely the station name, an option, the closing flag
// and the clock, so each case sets what it relies on just before the call.
class StationRuleTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        // The lambda reads now_ each time the clock is asked, so one test can step through many
        // moments.
        SetClockForTests([this] { return now_; });
        StockOptions.UDP.NomPoste = QStringLiteral("STUDIO1");
        InitGeneralTableur(true, true);
        fpSpreadUL().SetMaxRows(1);
    }
    QDateTime now_;
};

TEST_F(StationRuleTest, TheStationRule) {
    // An empty station accepts any computer. A name is compared without regard to case but is not
    // trimmed, so " STUDIO1" is refused and three spaces count as a name that matches nothing.
    // Closing refuses even the rows that would otherwise pass.
    const struct {
        const char* poste;
        bool udpSeuls, fermeture, attendu;
    } cas[] = {
        {"STUDIO1", false, false, true},  {"studio1", true, false, true},
        {"STUDIO2", false, false, false}, {" STUDIO1", false, false, false},
        {"", false, false, true},         {"   ", true, false, false},
        {"", false, true, false},         {"STUDIO1", false, true, false},
    };
    now_ = QDateTime(QDate(2024, 6, 15), QTime(12, 0));
    for (const auto& c : cas) {
        StockOptions.General.Questions[1] = c.udpSeuls ? 1 : 0;
        FermetureEnCours = c.fermeture;
        const QString poste = QString::fromLatin1(c.poste);
        EXPECT_EQ(TraiterSurCePosteUL(poste), c.attendu) << "'" << c.poste << "' " << c.udpSeuls;
        // Downloads and uploads must follow the same rule, so each case is put to both functions
        // with the same expectation.
        EXPECT_EQ(TraiterSurCePosteDL(poste), c.attendu) << "'" << c.poste << "' " << c.udpSeuls;
    }
}

TEST_F(StationRuleTest, AnUploadRowIsValidFromTheFirstSecondOfItsFirstDayToTheLastOfItsLast) {
    // Both end days count in full, from 00:00:00 on the first to 23:59:59 on the last. An empty
    // date leaves that side open, and an end before the start leaves no valid moment. A permanent
    // row ignores its dates, but it must still be active and meant for this station.
    const struct {
        const char *actif, *permanent, *debut, *fin, *poste;
        QDateTime moment;
        bool attendu;
    } cas[] = {
        {"1", "0", "2024-06-01", "2024-06-30", "", QDateTime(QDate(2024, 6, 1), QTime(0, 0)), true},
        {"1", "0", "2024-06-01", "2024-06-30", "", QDateTime(QDate(2024, 5, 31), QTime(23, 59, 59)),
         false},
        {"1", "0", "2024-06-01", "2024-06-30", "", QDateTime(QDate(2024, 6, 30), QTime(23, 59, 59)),
         true},
        {"1", "0", "2024-06-01", "2024-06-30", "", QDateTime(QDate(2024, 7, 1), QTime(0, 0)),
         false},
        {"1", "0", "", "", "", QDateTime(QDate(2030, 1, 1), QTime(3, 0)), true},
        {"1", "0", "", "2024-01-01", "", QDateTime(QDate(2024, 6, 15), QTime(3, 0)), false},
        {"1", "0", "2025-01-01", "", "", QDateTime(QDate(2024, 6, 15), QTime(3, 0)), false},
        {"1", "0", "2024-06-30", "2024-06-01", "", QDateTime(QDate(2024, 6, 15), QTime(3, 0)),
         false},
        {"1", "1", "2000-01-01", "2000-01-02", "", QDateTime(QDate(2024, 6, 15), QTime(3, 0)),
         true},
        {"0", "1", "", "", "", QDateTime(QDate(2024, 6, 15), QTime(3, 0)), false},
        {"1", "1", "", "", "STUDIO2", QDateTime(QDate(2024, 6, 15), QTime(3, 0)), false},
        {"1", "1", "", "", "studio1", QDateTime(QDate(2024, 6, 15), QTime(3, 0)), true},
    };
    // The columns written below are 4 for active, 5 for permanent, 6 and 7 for the first and last
    // day, and 8 for the station.
    FpSpread& t = fpSpreadUL();
    for (const auto& c : cas) {
        t.SetText(4, 1, QString::fromLatin1(c.actif));
        t.SetText(5, 1, QString::fromLatin1(c.permanent));
        t.SetText(6, 1, QString::fromLatin1(c.debut));
        t.SetText(7, 1, QString::fromLatin1(c.fin));
        t.SetText(8, 1, QString::fromLatin1(c.poste));
        now_ = c.moment;
        EXPECT_EQ(LigneValideUL(1), c.attendu)
            << c.actif << "|" << c.permanent << "|" << c.debut << "|" << c.fin << "|" << c.poste
            << " at " << c.moment.toString(Qt::ISODate).toStdString();
    }
    // The row still holds the last case, which was just found valid, so only the closing flag can
    // explain the refusal.
    FermetureEnCours = true;
    EXPECT_FALSE(LigneValideUL(1)) << "closing refuses every row";
}

}  // namespace
}  // namespace dz::test
