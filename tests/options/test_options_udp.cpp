// The UDP channel rows of the main settings file.
#include <QCoreApplication>
#include <QTcpServer>
#include <QUdpSocket>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "core/incidents.h"
#include "ftp/internet_check.h"
#include "support/test_servers.h"
#include "support/udp_receiver.h"
#include "messaging/udp_listen.h"
#include "options/control_binding.h"
#include "system/sysinfo.h"
#include "options_fixture.h"
#include <QScopeGuard>

namespace dz::test {
namespace {

using UdpChannelsTest = OptionsTest;

// Checks the UDP rows of the options window by loading or typing settings, then reading the boxes,
// their enabled state, ModifOptionsUDP, the log lines and the stored keys. Settings are written
// before load(), which fills the window from them. Log checks note LignesRecentes().size() before
// an action and look past that mark, so earlier lines do not count. Local sockets act as the other
// programs, on ports the system picks. PortLibre binds port 0 to get such a number, and its socket
// closes on return, so the port is released for the test but not reserved.
quint16 PortLibre() {
    QUdpSocket s;
    s.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0);
    return s.localPort();
}

TEST_F(UdpChannelsTest, WithoutAFileListenOnThisComputerAndPortsCountFrom96) {
    FrmSetup& f = load();
    EXPECT_EQ(f.TexteComputerNameAdresse[0]->text(), ComputerName());
    EXPECT_EQ(f.TexteComputerNameAdresse[1]->text(), GetHostName());
    // No page named: no outside call, the public address box empty.
    EXPECT_EQ(f.TexteComputerNameAdresse[2]->text(), QString());
    // Row i defaults to port 96 + i, so row 0 shows 96 and row 8 shows 104, the value the save
    // test expects for Port_8.
    for (size_t i = 0; i < kNbCanauxUDP; ++i) {
        SCOPED_TRACE(i);
        const QString port = QString::number(96 + i);
        EXPECT_EQ(f.TexteUDPIPSource[i]->text(), f.TexteComputerNameAdresse[1]->text());
        EXPECT_EQ(f.TexteUDPPortSource[i]->text(), port);
        EXPECT_EQ(ValeurCase(f.CheckUDPInActif[i]), 0);
        EXPECT_TRUE(f.TexteUDPIPSource[i]->isEnabled());
        // The target address has no default although its main port has one, and the B, C and D
        // ports start empty.
        EXPECT_EQ(f.TexteUDPIPCible[i]->text(), QString());
        EXPECT_EQ(f.TexteUDPPortCible[i]->text(), port);
        EXPECT_EQ(f.TexteUDPPortBCible[i]->text(), QString());
        EXPECT_EQ(f.TexteUDPPortCCible[i]->text(), QString());
        EXPECT_EQ(f.TexteUDPPortDCible[i]->text(), QString());
        EXPECT_EQ(ValeurCase(f.CheckUDPOutActif[i]), 0);
    }
    // Filling the boxes from defaults must not count as an edit by the user.
    EXPECT_FALSE(ModifOptionsUDP);
}

// The public address: hidden when the connection is offline or only
// configured, read from the installation's page between its markers.
TEST_F(UdpChannelsTest, ThePublicAddressFollowsTheConnectionAndThePage) {
    QTemporaryDir dir;
    TestServer http;
    ASSERT_TRUE(http.Start(QStringLiteral("http_start"), dir.path())) << http.erreurs.toStdString();
    QDir().mkpath(dir.path() + QStringLiteral("/www"));
    QFile page(dir.path() + QStringLiteral("/www/ip.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><p>YOUR IP ADDRESS: 203.0.113.7 </p></html>");
    page.close();
    // The settings are written only now because the server's port is known once it has started.
    writeInstallation(QByteArray("[Installation]\r\nPageAdressePublique=http://127.0.0.1:") +
                      QByteArray::number(http.port) + "/ip.html\r\n");
    // Each case gives the connection flags, whether the box is hidden, the address shown and the
    // log line expected. With nullopt there are no flags: the box stays visible, the page is still
    // read and no connection line appears.
    struct Cas {
        std::optional<int> drapeaux;
        bool cache;
        const char* adresse;
        const char* ligne;
    } cas[] = {{0x20, true, "", "Internet: Local system is in offline mode."},
               {0x40, true, "", "Internet: Local system has a valid connection to the Internet, but it may or may not be currently connected."},
               {0x02, false, "203.0.113.7", "Internet: Local system uses a local area network to connect to the Internet."},
               {std::nullopt, false, "203.0.113.7", nullptr}};
    for (const Cas& c : cas) {
        // Each case starts from a new window, so an address left by the case before cannot satisfy
        // the check.
        DetruireOptionsWindow();
        SetDrapeauxConnexionForTests([&] { return c.drapeaux; });
        // The hook refers to this turn's case, so the guard removes it at the end of every turn,
        // on an early exit too.
        const auto remiseDrapeauxConnexionForTests = qScopeGuard([] { SetDrapeauxConnexionForTests(nullptr); });
        const qsizetype m = LignesRecentes().size();
        FrmSetup& f = load();
        // The page answers later, into the box.
        if (*c.adresse) {
            // The wait keeps the event loop running, which the page's reply needs; cases without
            // an address skip it and check at once.
            EXPECT_TRUE(AttendreQue([&] { return !f.TexteComputerNameAdresse[2]->text().isEmpty(); }, 15000));
        }
        // Only lines after the mark count; otherwise the last case, which expects no "Internet:"
        // line, would find those of the first three.
        const QStringList l = LignesRecentes().mid(m);
        EXPECT_EQ(f.TexteComputerNameAdresse[2]->isHidden(), c.cache) << c.adresse;
        EXPECT_EQ(f.LabelComputerNameAdresse[2]->isHidden(), c.cache);
        EXPECT_EQ(f.TexteComputerNameAdresse[2]->text(), QString::fromUtf8(c.adresse));
        if (c.ligne) {
            EXPECT_TRUE(l.contains(QString::fromUtf8(c.ligne))) << l.join('\n').toStdString();
        } else {
            EXPECT_TRUE(l.filter("Internet:").isEmpty()) << "no service, nothing said";
        }
    }
    SetDrapeauxConnexionForTests(nullptr);
}

// A page that takes the connection and never answers holds neither the
// load nor the page's reopening: the box stays empty and, past the page's
// limit, a warning says why; a reopening starts the page again.
TEST_F(UdpChannelsTest, APublicAddressPageThatNeverAnswersHoldsNothing) {
    // This server listens but nothing here ever replies, so the connection succeeds and the
    // request stays open until the page's own limit ends it.
    QTcpServer muet;
    ASSERT_TRUE(muet.listen(QHostAddress::LocalHost, 0));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(muet.serverPort()) + "/ip.html";
    writeInstallation("[Installation]\r\nPageAdressePublique=" + url + "\r\n");
    SetDrapeauxConnexionForTests([] { return std::optional<int>(0x02); });
    const qsizetype m = LignesRecentes().size();
    FrmSetup& f = load();
    // Loaded while the page is still asked: nothing said of it yet.
    EXPECT_TRUE(LignesRecentes().mid(m).filter("Public IP address page").isEmpty());
    EXPECT_EQ(f.TexteComputerNameAdresse[2]->text(), QString());
    // The 20 seconds bound the test only; the page's own limit has to expire within them.
    ASSERT_TRUE(AttendreQue([] { return !LignesRecentes().filter("Public IP address page").isEmpty(); }, 20000));
    const QStringList l = LignesRecentes().mid(m).filter("Public IP address page");
    ASSERT_EQ(l.size(), 1);
    EXPECT_TRUE(l[0].startsWith("Warning: UDP: Public IP address page: ")) << l[0].toStdString();
    EXPECT_TRUE(l[0].endsWith(QString::fromLatin1(url))) << l[0].toStdString();
    // The page is reopened: asked again, still without waiting for it.
    const qsizetype n = LignesRecentes().size();
    // No events are awaited between this call and the next check. If InitUDP waited for the page,
    // it would come back with a second warning already logged.
    f.InitUDP();
    EXPECT_TRUE(LignesRecentes().mid(n).filter("Public IP address page").isEmpty());
    SetDrapeauxConnexionForTests(nullptr);
}

TEST_F(UdpChannelsTest, BlankOrAnyAddressListensOnTheLocalAddress) {
    FrmSetup& f = OptionsWindow();
    f.TexteUDPIPSource[0]->setText(QStringLiteral("0.0.0.0"));
    f.TexteUDPIPSource[1]->setText(QStringLiteral("  "));
    // The third row is the control: a definite address must survive the call that replaces the
    // blank one and 0.0.0.0.
    f.TexteUDPIPSource[2]->setText(QStringLiteral("127.0.0.2"));
    f.InitUDP();
    const QString local = f.TexteComputerNameAdresse[1]->text();
    EXPECT_EQ(f.TexteUDPIPSource[0]->text(), local);
    EXPECT_EQ(f.TexteUDPIPSource[1]->text(), local);
    EXPECT_EQ(f.TexteUDPIPSource[2]->text(), QStringLiteral("127.0.0.2"));
}

TEST_F(UdpChannelsTest, StoredListeningRowsAreHeldAsTheirBoxSays) {
    const quint16 libre = PortLibre();
    const QByteArray port = QByteArray::number(libre);
    // Row 2 can listen, row 3 has an empty address and no tick, row 4 stores the greyed value 2,
    // and row 5 is ticked with an empty address.
    writeSettings(kMain,
                  "[UDP_IN]\r\nIP_2=127.0.0.2\r\nPort_2=" + port + "\r\nActif_2=1\r\n"
                  "IP_3=\r\nIP_4=127.0.0.2\r\nActif_4=2\r\nIP_5=\r\nActif_5=1\r\n");
    VersionWindows = 10;
    FrmSetup& f = load();
    EXPECT_FALSE(ModifOptionsUDP);
    // An address present but empty stays empty: the local address is the
    // default of a missing key only.
    EXPECT_EQ(f.TexteUDPIPSource[3]->text(), QString());

    EXPECT_EQ(ValeurCase(f.CheckUDPInActif[2]), 1);
    // A row that really listens locks its address and port; rows 4 and 5 below do not listen and
    // stay editable.
    EXPECT_FALSE(f.TexteUDPIPSource[2]->isEnabled());
    EXPECT_FALSE(f.TexteUDPPortSource[2]->isEnabled());
    EXPECT_TRUE(LignesRecentes().contains(QStringLiteral("UDP: SocketWrenchUDPIn.Disconnected (Index: 2)")));
    EXPECT_TRUE(LignesRecentes().contains(QStringLiteral("UDP: SocketWrenchUDPIn.Binded to: 127.0.0.2:") +
                                          QString::number(libre) + QStringLiteral(" (Index: 2)")));
    EXPECT_TRUE(EcouteUDPLiee(2));
    // What it receives shows in its row.
    QUdpSocket pair;
    // UDP has no handshake, so a successful send proves nothing; only the text appearing in the
    // row shows that the datagram arrived.
    pair.writeDatagram("START", QHostAddress(QStringLiteral("127.0.0.2")), libre);
    // The window can show the data only when events are processed. The loop stops as soon as the
    // text is there, after 200 turns at most.
    for (int i = 0; i < 200 && f.TexteUDPDonneeRecues[2]->text().isEmpty(); ++i) {
        pair.waitForBytesWritten(10);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(f.TexteUDPDonneeRecues[2]->text(), QStringLiteral("START"));
    EXPECT_TRUE(LignesRecentes().contains(QStringLiteral("UDP: Data arrival: START")));

    EXPECT_EQ(ValeurCase(f.CheckUDPInActif[4]), 2);  // greyed: not listening
    EXPECT_TRUE(f.TexteUDPIPSource[4]->isEnabled());

    EXPECT_EQ(ValeurCase(f.CheckUDPInActif[5]), 1);
    // The tick stays although the row cannot listen, and the address stays open so that it can be
    // filled in.
    EXPECT_TRUE(f.TexteUDPIPSource[5]->isEnabled());
    EXPECT_TRUE(LignesRecentes().contains(
        QStringLiteral("Err: Unable to Check CheckUDPInActif due to IP source is empty")));

    // Unticked by the user: the row is free again, and the group marked.
    f.CheckUDPInActif[2]->setChecked(false);
    // No events run after the untick, so unlocking the row, marking the group and releasing the
    // port must all be done before setChecked returns.
    EXPECT_TRUE(f.TexteUDPIPSource[2]->isEnabled());
    EXPECT_TRUE(f.TexteUDPPortSource[2]->isEnabled());
    EXPECT_TRUE(ModifOptionsUDP);
    EXPECT_FALSE(EcouteUDPLiee(2));
}

// A port another program holds: the box stays ticked (and stored so), the
// row stays editable, and an incident says why.
TEST_F(UdpChannelsTest, APortHeldElsewhereKeepsTheBoxTickedWithItsReason) {
    VersionWindows = 10;
    FrmSetup& f = load();
    QUdpSocket autre;
    // This socket lives until the end of the test, so the port stays taken through the tick and
    // the save.
    ASSERT_TRUE(autre.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    f.TexteUDPIPSource[6]->setText(QStringLiteral("127.0.0.2"));
    f.TexteUDPPortSource[6]->setText(QString::number(autre.localPort()));
    // The tick comes last because it starts the bind with the address and port then in the row.
    f.CheckUDPInActif[6]->setChecked(true);
    EXPECT_FALSE(EcouteUDPLiee(6));
    EXPECT_EQ(ValeurCase(f.CheckUDPInActif[6]), 1);
    EXPECT_TRUE(f.TexteUDPIPSource[6]->isEnabled());
    EXPECT_TRUE(IncidentsDeZone(0).join('\n').contains(QStringLiteral("Err: UDP: SocketWrenchUDPIn.Bind: 10048: ")))
        << IncidentsDeZone(0).join('\n').toStdString();
    // Why in English, who holds the port (this process), where, and what to
    // change.
    EXPECT_TRUE(IncidentsDeZone(0).join('\n').contains(
        QStringLiteral("10048: The bound address is already in use (held by process %1 (")
            .arg(QCoreApplication::applicationPid())))
        << IncidentsDeZone(0).join('\n').toStdString();
    EXPECT_TRUE(IncidentsDeZone(0).join('\n').contains(
        QStringLiteral(" on 127.0.0.2:%1 (Index: 6): this program does not listen there; change it in the options' "
                       "UDP page (IP_6 and Port_6 of [UDP_IN]")
            .arg(autre.localPort())))
        << IncidentsDeZone(0).join('\n').toStdString();
    // The save stores the box and not the listening state, so a row that failed to bind is still
    // written as ticked.
    f.SaveSettingsPeripheriques();
    EXPECT_EQ(value(kMain, QStringLiteral("UDP_IN"), QStringLiteral("Actif_6")), QStringLiteral("1"));
}

TEST_F(UdpChannelsTest, ASaveWritesEveryKeyOfEveryRowEmptyOnesIncluded) {
    FrmSetup& f = load();
    // Only two boxes are changed, so the other keys checked below show that the save writes
    // untouched rows as well.
    f.TexteUDPIPCible[1]->setText(QStringLiteral("127.0.0.2"));
    f.TexteUDPPortDCible[1]->setText(QStringLiteral("7004"));
    f.SaveSettingsPeripheriques();
    EXPECT_FALSE(ModifOptionsUDP);
    QStringList in, out;
    // Every %1 takes the same row number: for i = 1 the first list gets IP_1,Port_1,Actif_1. The
    // keys are compared as one joined string, so their order counts too.
    for (int i = 0; i < 9; ++i) {
        in << QStringLiteral("IP_%1,Port_%1,Actif_%1").arg(i);
        out << QStringLiteral("IP_%1,Port_%1,PortB_%1,PortC_%1,PortD_%1,Actif_%1").arg(i);
    }
    EXPECT_EQ(keys(kMain, QStringLiteral("UDP_IN")), in.join(QLatin1Char(',')).toStdString());
    EXPECT_EQ(keys(kMain, QStringLiteral("UDP_OUT")), out.join(QLatin1Char(',')).toStdString());
    // Taken with the key list above, this shows a key that is written with nothing after it.
    EXPECT_EQ(value(kMain, QStringLiteral("UDP_OUT"), QStringLiteral("PortB_1")), QString());
    EXPECT_EQ(value(kMain, QStringLiteral("UDP_OUT"), QStringLiteral("PortD_1")),
              QStringLiteral("7004"));
    EXPECT_EQ(value(kMain, QStringLiteral("UDP_OUT"), QStringLiteral("Port_8")),
              QStringLiteral("104"));
}

}  // namespace
}  // namespace dz::test
