// What a received datagram does: presence checks answered where they ask if
// that place is known, download orders run the task that refreshes the
// title (from this computer or a peer only, one run at a time), other texts
// go to the upload commands.
#include <gtest/gtest.h>

#include <QHostAddress>

#include "core/log.h"
#include "core/state.h"
#include "messaging/udp_dispatch.h"
#include "options/options_store.h"
#include "support/fixture.h"
#include "support/udp_receiver.h"
#include "system/sysinfo.h"
#include "tasks/launch_queues.h"
#include "tasks/tableur.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join('\n').toStdString();
}

const QHostAddress kIci(QStringLiteral("127.0.0.1"));
const QHostAddress kInconnu(QStringLiteral("127.0.0.3"));

class UdpDispatchTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        VersionWindows = 10;
        ASSERT_TRUE(pair_.ok());
        writeInstallation("[Installation]\r\nPairsUDP=127.0.0.2;ne.resout.pas\r\n");
        SetLancementDownloadUDPHook([this](const QString& no) {
            lances_ << no;
            EXPECT_TRUE(OrdreUDPEnCours);
        });
        InitGeneralTableurDL(1, true, false);
    }
    void Lignes(std::initializer_list<std::array<const char*, 4>> lignes) {
        FpSpread& g = fpSpreadDL();
        g.SetMaxRows(int(lignes.size()));
        int r = 1;
        for (const auto& l : lignes) {
            g.SetText(1, r, QString::fromUtf8(l[0]));
            g.SetText(4, r, QString::fromUtf8(l[1]));
            g.SetText(8, r, QString::fromUtf8(l[2]));
            g.SetText(54, r, QString::fromUtf8(l[3]));
            ++r;
        }
    }
    QStringList Recevoir(const QString& texte, const QHostAddress& de = kIci) {
        const qsizetype m = LignesRecentes().size();
        DispatcherUDP(0, texte, de, 40000);
        return LignesRecentes().mid(m);
    }
    UdpReceiver pair_;
    QStringList lances_;
};

TEST_F(UdpDispatchTest, APresenceCheckIsAnsweredOnlyToAKnownPlace) {
    const QString p = QString::number(pair_.port());
    // Any case, any tag order, asked by anyone: answered at the address it names.
    QStringList l = Recevoir("<do:check><id:42><noport:" + p + "><address:127.0.0.2>", kInconnu);
    EXPECT_EQ(l.value(0), "UDP: Data arrival: <do:check><id:42><noport:" + p + "><address:127.0.0.2>");
    EXPECT_EQ(l.value(1), QStringLiteral("UDP: From: 127.0.0.3:40000"));
    EXPECT_EQ(pair_.nouveaux(), QStringList{"<Check:42>"}) << S(l);
    EXPECT_EQ(l.filter("UDP: Send to: 127.0.0.2:" + p + " <Check:42>").size(), 1) << S(l);
    // The first "Id:" wins, whatever tag holds it.
    Recevoir("<Do:Check><SongId:JIN00012><Address:127.0.0.2><NoPort:" + p + "><Id:7>");
    EXPECT_EQ(pair_.nouveaux(), QStringList{"<Check:JIN00012>"});

    const struct {
        QString texte;
        const char* ligne;
    } refus[] = {{"<Do:Check><Address:127.0.0.4><NoPort:" + p + "><Id:1>", "UDP: Check not answered: 127.0.0.4 is neither"},
                 {"<Do:Check><Address: ><NoPort:" + p + "><Id:1>", "UDP: Check not answered: no usable address and port"},
                 {"<Do:Check><Address:127.0.0.2><NoPort:70000><Id:1>", "UDP: Check not answered: no usable address and port"},
                 {"<Do:Check><Address:127.0.0.2><Id:1>", "UDP: Check not answered: no usable address and port"}};
    for (const auto& r : refus) {
        l = Recevoir(r.texte);
        EXPECT_EQ(l.filter(QString::fromUtf8(r.ligne)).size(), 1) << r.texte.toStdString() << "\n" << S(l);
    }
    EXPECT_TRUE(pair_.nouveaux().isEmpty());
}

TEST_F(UdpDispatchTest, ADownloadOrderRunsTheFirstMatchingTaskOnceFromAKnownSenderOnly) {
    // Inactive, another computer's, a code with a blank, then two that match.
    Lignes({{"000001", "0", "", "JIN00012"},
            {"000002", "1", "AUTRE-POSTE", "JIN00012"},
            {"000003", "1", "", "JIN00012 "},
            {"000004", "1", "", "JIN00012"},
            {"000005", "1", "", "JIN00012"}});
    Recevoir(QStringLiteral("x <do:download><songid:JIN00012>"));
    EXPECT_EQ(lances_, QStringList{"000004"});
    const struct {
        const char* texte;
        const char* ligne;
    } rien[] = {{"<Do:Download>", "UDP: Download order not run: it names no title (<SongId:>)"},
                {"<Do:Download><SongId:   >", "UDP: Download order not run: it names no title (<SongId:>)"},
                {"<Do:Download><SongId:JIN00099>",
                 "UDP: Download order not run: no active task of this computer refreshes JIN00099"}};
    for (const auto& r : rien) {
        const QStringList l = Recevoir(QString::fromUtf8(r.texte));
        EXPECT_EQ(l.size(), 3) << S(l);
        EXPECT_EQ(l.value(2), QString::fromUtf8(r.ligne)) << S(l);
    }
    EXPECT_EQ(lances_.size(), 1);
    // From a computer nobody configured: refused, said once.
    const QStringList l = Recevoir(QStringLiteral("<Do:Download><SongId:JIN00012>"), kInconnu);
    EXPECT_EQ(l.filter("Warning: UDP: Order refused: 127.0.0.3 is neither this computer nor a configured peer").size(), 1)
        << S(l);
    EXPECT_EQ(lances_.size(), 1);
}

// An order that comes while a download runs waits for it: once per task,
// run when no download runs any more.
TEST_F(UdpDispatchTest, AnOrderDuringADownloadRunsOnceAfterIt) {
    Lignes({{"000004", "1", "", "JIN00012"}});
    DownloadEnCours = true;
    const QStringList l = Recevoir(QStringLiteral("<Do:Download><SongId:JIN00012>"));
    Recevoir(QStringLiteral("<Do:Download><SongId:JIN00012>"));
    EXPECT_EQ(l.filter("UDP: Download order deferred: 000004: a download is running").size(), 1) << S(l);
    EXPECT_EQ(OrdresDownloadEnAttente(), 1);
    ExecuterOrdresDownloadEnAttente();
    EXPECT_TRUE(lances_.isEmpty());
    DownloadEnCours = false;
    ExecuterOrdresDownloadEnAttente();
    ExecuterOrdresDownloadEnAttente();
    EXPECT_EQ(lances_, QStringList{"000004"});
    EXPECT_EQ(OrdresDownloadEnAttente(), 0);
}

// An order that comes while the task lists load (the load lets events in
// between rows) waits for the whole list: its task may be a row not read
// yet. Once per title, then run like any order.
TEST_F(UdpDispatchTest, AnOrderDuringTheListsLoadWaitsForTheWholeList) {
    Lignes({{"000004", "1", "", "JIN00010"}});
    ChargementTachesEnCours = true;
    const QStringList l = Recevoir(QStringLiteral("<Do:Download><SongId:JIN00012>"));
    Recevoir(QStringLiteral("<Do:Download><SongId:JIN00012>"));
    EXPECT_EQ(l.filter("UDP: Download order deferred: JIN00012: the task lists are loading").size(), 1) << S(l);
    EXPECT_EQ(OrdresDownloadEnAttente(), 1);
    ExecuterOrdresDownloadEnAttente();
    EXPECT_TRUE(lances_.isEmpty());
    // The row the order names is read after it came.
    Lignes({{"000004", "1", "", "JIN00010"}, {"000005", "1", "", "JIN00012"}});
    ChargementTachesEnCours = false;
    // A download running when the load ends: the order now waits for it.
    DownloadEnCours = true;
    ExecuterOrdresDownloadEnAttente();
    EXPECT_TRUE(lances_.isEmpty());
    DownloadEnCours = false;
    ExecuterOrdresDownloadEnAttente();
    ExecuterOrdresDownloadEnAttente();
    EXPECT_EQ(lances_, QStringList{"000005"});
    EXPECT_EQ(OrdresDownloadEnAttente(), 0);
}

// Any other text is an upload command, from a known sender only.
TEST_F(UdpDispatchTest, OtherTextsAreUploadCommandsFromKnownSendersOnly) {
    InitGeneralTableurUL(1, true, false);
    FpSpread& g = fpSpreadUL();
    g.SetMaxRows(1);
    g.SetText(1, 1, QStringLiteral("000007"));
    g.SetText(4, 1, QStringLiteral("1"));
    g.SetText(5, 1, QStringLiteral("1"));
    g.SetText(20, 1, QStringLiteral("1"));
    g.SetText(53, 1, QStringLiteral("START"));
    QStringList l = Recevoir(QStringLiteral("START"), kInconnu);
    EXPECT_EQ(l.filter("Warning: UDP: Order refused").size(), 1);
    EXPECT_EQ(FileUL().Liste(0).rowCount(), 0);
    l = Recevoir(QStringLiteral("START"));
    EXPECT_EQ(l.filter("UL: Add to TODO List: 000007 |Auto: True |Priority: High").size(), 1) << S(l);
}

}  // namespace
}  // namespace dz::test
