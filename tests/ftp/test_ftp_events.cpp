// The slots' reply and progress events with the test clock and locale.
#include <gtest/gtest.h>

#include <QLocale>

#include "core/log.h"
#include "ftp/ftp_events.h"
#include "ftp/ftp_panels.h"
#include "support/fixture.h"
#include "system/clock.h"

namespace dz::test {
namespace {

// Time in these tests moves only by assignment to tick_. The injected source reads that member
// through the captured fixture, so a new value counts at the next call without installing the
// source again.
class FtpEventsTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        SetTickSourceForTests([this] { return tick_; });
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }
    void TearDown() override {
        // The default locale belongs to the whole process, so it goes back to C before the base
        // teardown. Left French, it would change number texts in later tests.
        QLocale::setDefault(QLocale::c());
        DozerorTest::TearDown();
    }
    qint64 tick_ = 100000;
};

TEST_F(FtpEventsTest, RepliesAreLoggedAndA226EmptiesThePanel) {
    // The slot starts with values other than the expected ones, so the emptying by reply 226 can
    // be seen.
    PanneauDL[2].Statut = QStringLiteral("busy");
    PanneauDL[2].Progression = 40;
    const qsizetype avant = LignesRecentes().size();
    FTPClientDL_OnCommand(2, 226, QStringLiteral("Transfer complete"));
    FTPClientDL_OnCommand(0, 150, QStringLiteral("Opening"));
    FTPClientUL_OnCommand(1, 213, QStringLiteral("524288"));
    FTPClientUL_OnCommand(1, 213, QStringLiteral("3000000000"));
    FTPClientUL_OnCancel(4);
    FTPClientDL_OnTimeout(1);
    EXPECT_EQ(LignesRecentes().mid(avant),
              (QStringList{"DL: NoDL: 2 |OnCommand: 226: Transfer complete",
                           "DL: NoDL: 0 |OnCommand: 150: Opening",
                           "UL: NoUL: 1 |Size to download: 524288 bytes",
                           "UL: NoUL: 1 |Size to download: 3000000000 bytes", "UL: OnCancel |NoUL: 4",
                           "DL: TimeOut |NoDL: 1"}));
    EXPECT_EQ(PanneauDL[2].Statut, QString());
    EXPECT_EQ(PanneauDL[2].Progression, 0);
    // The second 213 replaces the size of the first. 3000000000 is above the signed 32-bit maximum
    // of 2147483647, so the size has to stay 64-bit from the text to the statistics.
    EXPECT_EQ(FtpTransferStatsUL[1].TailleATransferer, 3000000000LL);
    EXPECT_EQ(FtpTransferStatsUL[1].TickDebut, 100000);
}

TEST_F(FtpEventsTest, TheSpeedIsShownOnceMoreThanHalfASecondHasPassed) {
    FTPClientDL_OnCommand(0, 213, QStringLiteral("900000"));
    // The limit is strict: no speed at 500 ms, one at 501. Expected speeds come from whole
    // kilobytes over whole seconds: 900000 / 1024 = 878.9 gives 879, 1.6 s gives 2, and 879 / 2 =
    // 439.50.
    const struct {
        qint64 apres;
        qint64 fait;
        const char* statut;
    } cas[] = {
        {400, 1000, "a.mp3: 1000 octets"},
        {500, 2000, "a.mp3: 2000 octets"},
        {501, 1024 * 1234567LL, "a.mp3: 1264196608 octets      Vitesse: 1\u202f234\u202f567,00 Ko/s"},
        {1600, 900000, "a.mp3: 900000 octets      Vitesse: 439,50 Ko/s"},
    };
    for (const auto& c : cas) {
        tick_ = 100000 + c.apres;
        FTPClientDL_OnProgress(0, QStringLiteral("a.mp3"), 900000, c.fait, 50);
        EXPECT_EQ(PanneauDL[0].Statut, QString::fromUtf8(c.statut)) << c.apres;
    }
    EXPECT_FLOAT_EQ(FtpTransferStatsDL[0].VitesseKo, 439.5f);
    EXPECT_EQ(PanneauDL[0].Progression, 50);
    // The percentage stays within the bar; without a size the bar is left.
    FTPClientDL_OnProgress(0, QStringLiteral("a.mp3"), 900000, 1, 250);
    EXPECT_EQ(PanneauDL[0].Progression, 100);
    FTPClientDL_OnProgress(0, QStringLiteral("a.mp3"), 0, 1, 10);
    EXPECT_EQ(PanneauDL[0].Progression, 100);
    // A new transfer starts from nothing: no speed from the old 213.
    FTPClientDL_TransferStarted(0);
    // Five seconds is far past the half-second limit, so a missing speed can only come from the
    // statistics cleared by the start of the transfer.
    tick_ += 5000;
    FTPClientDL_OnProgress(0, QStringLiteral("b.mp3"), 10, 5, 50);
    EXPECT_EQ(PanneauDL[0].Statut, QStringLiteral("b.mp3: 5 octets"));
    EXPECT_EQ(FtpTransferStatsDL[0].VitesseKo, 0.0f);
}

}  // namespace
}  // namespace dz::test
