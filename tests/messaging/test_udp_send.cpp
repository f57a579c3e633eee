// Sending texts as UDP datagrams to real receivers on 127.0.0.2: the rows'
// ports, the channel's reconnections, the limits of each family, nested
// sends, the retries of a failing send and the error numbers.
#include <gtest/gtest.h>

#include <QAbstractSocket>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <cmath>
#include <memory>

#include "core/log.h"
#include "core/text.h"
#include "system/clock.h"
#include "core/incidents.h"
#include "messaging/udp_listen.h"
#include "messaging/udp_send.h"
#include "options/frm_setup.h"
#include "options/options_store.h"
#include "platform/udp/udp_socket.h"
#include "support/fixture.h"
#include "support/udp_receiver.h"
#include "system/sysinfo.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join('\n').toStdString();
}

class UdpSendTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        VersionWindows = 10;
        ASSERT_TRUE(a_.ok() && b_.ok());
    }
    static qsizetype Marque() { return LignesRecentes().size(); }
    static QStringList Depuis(qsizetype m) { return LignesRecentes().mid(m); }
    void Ligne(size_t i, const QString& ip, const QString& p1, const QString& p2 = {}, const QString& p3 = {},
               const QString& p4 = {}) {
        StockOptions.UDP.Envoi[i] = {ip, p1, p2, p3, p4, 1};
    }
    UdpReceiver a_;
    UdpReceiver b_;
};

// A row's ports are read as the numbers their texts begin with; only the
// set ones get the datagram.
TEST_F(UdpSendTest, EachSetPortOfARowGetsTheText) {
    UdpReceiver c, d;
    const QString pa = QString::number(a_.port());
    struct Cas {
        QString p1, p2;
        bool recuA, recuB;
    } cas[] = {
        {pa, QString::number(b_.port()), true, true},
        {QStringLiteral("-5"), QString::number(b_.port()), false, true},
        {QStringLiteral(" ") + pa + QStringLiteral("abc"), QString(), true, false},
        {QStringLiteral("0"), QString(), false, false},
    };
    for (const Cas& c : cas) {
        Ligne(2, QStringLiteral("127.0.0.2"), c.p1, c.p2);
        const qsizetype m = Marque();
        SendMessageUDP(2, QStringLiteral("<Info:Changed><Song:JIN00012>"));
        EXPECT_EQ(!a_.nouveaux().isEmpty(), c.recuA) << c.p1.toStdString() << "\n" << S(Depuis(m));
        EXPECT_EQ(!b_.nouveaux().isEmpty(), c.recuB) << c.p2.toStdString();
        if (c.recuA || c.recuB) {
            EXPECT_EQ(Depuis(m).value(0), QStringLiteral("UDP: NoAddress: 2| 127.0.0.2:") + c.p1 +
                                              QStringLiteral(" <Info:Changed><Song:JIN00012>"));
        }
    }
    // 96.6 reads as 97, halves to even as 96.5 reads 96.
    EXPECT_EQ(std::nearbyint(NombreEnTete(QStringLiteral("96.6"))), 97);
}

// The connected channel: trimmed and cut to 1024 characters, reconnected
// when the target changes, never to 127.0.0.1, nothing for a blank text.
TEST_F(UdpSendTest, TheConnectedChannelTrimsCutsReconnectsAndSkipsTheLoopback) {
    const QString long_ = QStringLiteral("  ") + QString(1500, QLatin1Char('x')) + QStringLiteral("  ");
    qsizetype m = Marque();
    SendDataUDPSocketWrench(0, QStringLiteral("127.0.0.2"), a_.port(), long_);
    ASSERT_EQ(a_.recus(1), QStringList{QString(1024, QLatin1Char('x'))}) << S(Depuis(m));
    SendDataUDPSocketWrench(0, QStringLiteral("127.0.0.2"), b_.port(), QStringLiteral("b"));
    EXPECT_EQ(b_.recus(1), QStringList{"b"});
    const QStringList l = Depuis(m);
    EXPECT_EQ(l.filter("UDP: SocketWrenchUDPOut.Connected to: 127.0.0.2:").size(), 2) << S(l);
    EXPECT_EQ(l.filter("UDP: SocketWrenchUDPOut.Disconnected").size(), 1) << S(l);
    // The same target again: no reconnection.
    m = Marque();
    SendDataUDPSocketWrench(0, QStringLiteral("127.0.0.2"), b_.port(), QStringLiteral("b2"));
    EXPECT_TRUE(Depuis(m).filter("Connected").isEmpty()) << S(Depuis(m));

    UdpReceiver local(QStringLiteral("127.0.0.1"));
    m = Marque();
    SendDataUDPSocketWrench(0, QStringLiteral("127.0.0.1"), local.port(), QStringLiteral("x"));
    SendDataUDPSocketWrench(0, QStringLiteral("  "), a_.port(), QStringLiteral("x"));
    SendDataUDPSocketWrench(0, QStringLiteral("127.0.0.2"), a_.port(), QStringLiteral("   "));
    EXPECT_TRUE(local.tous().isEmpty());
    EXPECT_EQ(a_.nouveaux().size(), 1) << "the long one only";
    EXPECT_TRUE(Depuis(m).filter("Data Sent").isEmpty()) << S(Depuis(m));

    // A name: resolved first; one that does not resolve is a warning, and
    // the synchronisation sender sends nothing for it.
    platform::SetResolveurForTests([](const QString& nom) {
        return nom == QLatin1String("halvern") ? QStringLiteral("127.0.0.2") : QString();
    });
    m = Marque();
    EnvoyerUDPSynchro(0, QStringLiteral("halvern"), a_.port(), QStringLiteral("Check VEDEd65"));
    EnvoyerUDPSynchro(0, QStringLiteral("inconnu"), a_.port(), QStringLiteral("Check VEDEd65"));
    EXPECT_EQ(a_.nouveaux(), QStringList{"Check VEDEd65"});
    const QStringList s = Depuis(m);
    EXPECT_EQ(s.filter("UDP: SocketWrenchSynchro.Resolve: HostName changed to HostAddress: halvern to 127.0.0.2").size(), 1)
        << S(s);
    EXPECT_EQ(s.filter(QRegularExpression("^Warning: UDP: SocketWrenchSynchro.Resolve: 11001: .*inconnu")).size(), 1) << S(s);
}

// A peer that was away refused the previous datagram; the system tells it at
// the next write on the connected channel, which is tried again at once, so
// the first datagram to the peer back is not lost. The loopback is said.
TEST_F(UdpSendTest, APeerBackAfterAnAbsenceGetsTheNextDatagram) {
    quint16 port = 0;
    {
        UdpReceiver absent;
        port = absent.port();
    }
    qsizetype m = Marque();
    SendDataUDPSocketWrench(0, QStringLiteral("127.0.0.2"), port, QStringLiteral("personne"));
    // The refusal reaches this computer's socket meanwhile.
    QThread::msleep(100);
    QUdpSocket revenu;
    ASSERT_TRUE(revenu.bind(QHostAddress(QStringLiteral("127.0.0.2")), port));
    SendDataUDPSocketWrench(0, QStringLiteral("127.0.0.2"), port, QStringLiteral("te revoila"));
    ASSERT_TRUE(revenu.hasPendingDatagrams() || revenu.waitForReadyRead(3000)) << S(Depuis(m));
    EXPECT_EQ(revenu.receiveDatagram().data(), QByteArray("te revoila"));
    EXPECT_TRUE(Depuis(m).filter("Err: UDP: SocketWrenchUDPOut.Write").isEmpty()) << S(Depuis(m));

    // A write that still cannot go names its target and its text.
    platform::InjecterErreurEnvoiForTests(10050, 2);
    m = Marque();
    SendDataUDPSocketWrench(0, QStringLiteral("127.0.0.2"), port, QStringLiteral("ligne\r\nfausse"));
    const QStringList l = Depuis(m).filter("Err: UDP: SocketWrenchUDPOut.Write: 10050: ");
    ASSERT_EQ(l.size(), 1) << S(Depuis(m));
    EXPECT_TRUE(l[0].endsWith(QStringLiteral("|To: 127.0.0.2:%1 |Data: ligne\\r\\nfausse").arg(port))) << S(l);

    m = Marque();
    SendDataUDPSocketWrench(0, QStringLiteral("127.0.0.1"), 4000, QStringLiteral("<Check:1>"));
    EXPECT_EQ(Depuis(m), QStringList{"UDP: Not sent (the connected channel never sends to 127.0.0.1): <Check:1>"});
}

// A send that runs inside another's pause reaches only its own receiver,
// and the outer one still reaches its own.
TEST_F(UdpSendTest, ANestedSendReachesOnlyItsOwnReceiver) {
    bool imbrique = false;
    QTimer::singleShot(0, [&] {
        imbrique = true;
        SendDataUDPSocketWrench(0, QStringLiteral("127.0.0.2"), b_.port(), QStringLiteral("interieur"));
    });
    SendDataUDPSocketWrench(0, QStringLiteral("127.0.0.2"), a_.port(), QStringLiteral("exterieur"));
    SendDataUDPSocketWrench(0, QStringLiteral("127.0.0.2"), a_.port(), QStringLiteral("encore"));
    ASSERT_TRUE(imbrique);
    EXPECT_EQ(a_.recus(2), (QStringList{"exterieur", "encore"}));
    EXPECT_EQ(b_.recus(1), QStringList{"interieur"});
}

// The second family sends the whole text, 127.0.0.1 included; a failing
// send is told by its number.
TEST_F(UdpSendTest, TheSecondFamilySendsWholeAndNamesItsFailures) {
    VersionWindows = 6;
    ASSERT_FALSE(FamilleSocketWrench());
    UdpReceiver local(QStringLiteral("127.0.0.1"));
    StockOptions.UDP.Envoi[0] = {QStringLiteral("127.0.0.1"), QString::number(local.port()), {}, {}, {}, 1};
    const QString texte = QStringLiteral(" ") + QString(1500, QLatin1Char('y'));
    SendMessageUDP(0, texte);
    EXPECT_EQ(local.recus(1), QStringList{texte});
    const qsizetype m = Marque();
    platform::InjecterErreurEnvoiForTests(10049, 1);
    SendDataUDPSocket(0, QStringLiteral("10.9.9.9"), 96, QStringLiteral("x"));
    EXPECT_EQ(Depuis(m).filter("Err: 10049: Adresse non disponible à partir de la machine locale: 127.0.0.1:").size(), 1)
        << S(Depuis(m));
}

// A send step that fails with 126 is tried again three times, a second
// apart; then the port is given up and the next ports still go.
TEST_F(UdpSendTest, A126IsTriedThreeTimesThenTheNextPortsStillGo) {
    Ligne(1, QStringLiteral("127.0.0.2"), QString::number(a_.port()), QString::number(b_.port()));
    // The second between tries passes at once.
    auto tick = std::make_shared<qint64>(1000000);
    SetTickSourceForTests([tick] { return *tick += 250; });
    int appels = 0;
    SetEchecEnvoiMessageForTests([&] { return ++appels <= 4 ? 126 : 0; });
    const qsizetype m = Marque();
    SendMessageUDP(1, QStringLiteral("x"));
    const QStringList l = Depuis(m);
    EXPECT_EQ(l.filter(QRegularExpression("^Err: 126: Try # [123]/3 \\|Waiting... \\|Source: FrmSetup:SendMessageUDP:3$")).size(),
              3)
        << S(l);
    EXPECT_EQ(l.filter("Err: 126: Too many tries: Send data canceled |Source: FrmSetup:SendMessageUDP:3").size(), 1);
    EXPECT_TRUE(a_.tous().isEmpty());
    EXPECT_EQ(b_.recus(1), QStringList{"x"});
}

// "Envoyer" sends the row's text as typed in the window, active or not;
// nothing without an address, a first port or a text.
TEST_F(UdpSendTest, EnvoyerSendsTheRowAsTheWindowShowsIt) {
    FrmSetup& f = OptionsWindow();
    f.TexteUDPIPCible[4]->setText(QStringLiteral("127.0.0.2"));
    f.TexteUDPPortCible[4]->setText(QString::number(a_.port()));
    f.TexteUDPDonneeEnvoyees[4]->setText(QStringLiteral("  bonjour  "));
    f.CheckUDPOutActif[4]->setChecked(false);
    f.BtnUDPSend[4]->click();
    EXPECT_EQ(a_.recus(1), QStringList{"bonjour"});
    f.TexteUDPPortCible[4]->setText(QStringLiteral("0"));
    f.TexteUDPPortBCible[4]->setText(QString::number(b_.port()));
    f.BtnUDPSend[4]->click();
    EXPECT_TRUE(b_.tous().isEmpty()) << "no first port, nothing";
}

// The second family's listener that cannot bind: the incident with the
// error's name, the addresses, then the error in the family's own words.
TEST_F(UdpSendTest, TheSecondFamilysFailedBindSaysItThreeWays) {
    VersionWindows = 6;
    const qsizetype m = Marque();
    EXPECT_FALSE(LierEcouteUDP(1, QStringLiteral("192.0.2.1"), 5001, QStringLiteral("10.0.0.9")));
    const QStringList l = Depuis(m);
    ASSERT_GE(l.size(), 3) << S(l);
    EXPECT_EQ(l[0], QStringLiteral("Err: AddressNotAvailable: 192.0.2.1:5001 |Idx: 1: this program does not listen there; change "
                             "it in the options' UDP page (IP_1 and Port_1 of [UDP_IN] in "
                             "Settings/SX3_Dozeror/SX3_Dozeror.Ini) |FrmSetup:CheckUDPInActif_Click"));
    EXPECT_EQ(l[1], QStringLiteral("Local IP: 10.0.0.9 Listen IP: 192.0.2.1:5001"));
    EXPECT_TRUE(l[2].startsWith(QStringLiteral("Err: SocketUDP # 1: Err: 10049 ")) &&
                l[2].endsWith(QStringLiteral("\r\n\r\nAdresse non valide: 192.0.2.1:5001")))
        << l[2].toStdString();
    EXPECT_TRUE(IncidentsDeZone(0).join('\n').contains(QStringLiteral("Err: AddressNotAvailable: 192.0.2.1:5001")));
    EXPECT_TRUE(LierEcouteUDP(1, QStringLiteral("127.0.0.2"), 0, QStringLiteral("10.0.0.9")));
    EXPECT_TRUE(EcouteUDPLiee(1));
    FermerEcouteUDP(1);
    EXPECT_FALSE(EcouteUDPLiee(1));
}

TEST(UdpErrorsTest, SocketFailuresCarryTheirWindowsNumbers) {
    const std::pair<QAbstractSocket::SocketError, qint32> cas[] = {
        {QAbstractSocket::AddressInUseError, 10048},  {QAbstractSocket::SocketAddressNotAvailableError, 10049},
        {QAbstractSocket::SocketAccessError, 10013},  {QAbstractSocket::ConnectionRefusedError, 10054},
        {QAbstractSocket::NetworkError, 10065},       {QAbstractSocket::HostNotFoundError, 11001}};
    for (const auto& [e, n] : cas) EXPECT_EQ(platform::NumeroErreurUdp(int(e)), n) << int(e);
    // A port another socket holds, and an address of no interface here.
    platform::SocketUdp premier, second, ailleurs;
    ASSERT_EQ(premier.Lier(QStringLiteral("127.0.0.2"), 0), 0);
    UdpReceiver r;
    EXPECT_EQ(second.Lier(QStringLiteral("127.0.0.2"), r.port()), 10048);
    EXPECT_EQ(ailleurs.Lier(QStringLiteral("192.0.2.1"), 0), 10049);
}

}  // namespace
}  // namespace dz::test
