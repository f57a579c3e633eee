// What peers and strangers cost the program, through its real listener on
// loopback: no datagram waits on another's answer nor on a name's lookup,
// the loop never stands still, and what strangers write to the log is
// bounded in all, whatever addresses they use.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "messaging/udp_dispatch.h"
#include "messaging/udp_limits.h"
#include "messaging/udp_listen.h"
#include "messaging/udp_names.h"
#include "messaging/udp_send.h"
#include "options/options_store.h"
#include "platform/udp/udp_socket.h"
#include "support/fixture.h"
#include "support/udp_receiver.h"
#include "system/clock.h"
#include "system/sysinfo.h"
#include "tasks/tableur.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join('\n').toStdString();
}

const QHostAddress kIci(QStringLiteral("127.0.0.1"));

// The longest time the event loop stood still, seen by a 50 ms timer.
class Immobilite {
  public:
    Immobilite() {
        QObject::connect(&t_, &QTimer::timeout,
                         [this] { pire_ = std::max(pire_, depuis_.restart()); });
        depuis_.start();
        t_.start(50);
    }
    qint64 pire() const { return pire_; }

  private:
    QTimer t_;
    QElapsedTimer depuis_;
    qint64 pire_ = 0;
};

class UdpPeersTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        VersionWindows = 10;
        ASSERT_TRUE(pair_.ok());
        InitGeneralTableurDL(1, true, false);
        FpSpread& g = fpSpreadDL();
        g.SetMaxRows(1);
        g.SetText(1, 1, QStringLiteral("000004"));
        g.SetText(4, 1, QStringLiteral("1"));
        g.SetText(54, 1, QStringLiteral("JIN00012"));
        SetLancementDownloadUDPHook([this](const QString& no) {
            lances_ << no;
            quand_ = TickCountMs();
        });
    }
    void TearDown() override {
        FermerEcouteUDP(0);
        platform::SetResolveurAsyncForTests(nullptr);
        DozerorTest::TearDown();
    }
    // The program's listener 0 on 127.0.0.1, a free port.
    void Ecouter() {
        {
            QUdpSocket libre;
            ASSERT_TRUE(libre.bind(kIci, 0));
            port_ = libre.localPort();
        }
        ASSERT_TRUE(
            LierEcouteUDP(0, QStringLiteral("127.0.0.1"), port_, QStringLiteral("127.0.0.1")));
    }
    void Envoyer(const QString& t) { peer_.writeDatagram(t.toLatin1(), kIci, port_); }
    QString Check(quint16 port, int id) const {
        return QStringLiteral("<Do:Check><Address:127.0.0.2><NoPort:%1><Id:%2>").arg(port).arg(id);
    }

    quint16 port_ = 0;
    QUdpSocket peer_;
    UdpReceiver pair_;
    QStringList lances_;
    qint64 quand_ = -1;
};

// 200 checks naming 200 ports of a peer: answers go out from their own queue,
// five a second at most, and the order sent after them runs at once.
TEST_F(UdpPeersTest, TwoHundredChecksToTwoHundredPortsHoldNeitherAnOrderNorOtherDatagrams) {
    writeInstallation("[Installation]\r\nPairsUDP=127.0.0.2\r\n");
    Ecouter();
    const qsizetype m = LignesRecentes().size();
    QElapsedTimer depuis;
    depuis.start();
    for (int i = 0; i < 200; ++i) Envoyer(Check(quint16(20000 + i), i));
    Envoyer(QStringLiteral("<Do:Download><SongId:JIN00012>"));
    const qint64 envoi = TickCountMs();
    ASSERT_TRUE(AttendreQue([&] { return !lances_.isEmpty(); }, 10000))
        << S(LignesRecentes().mid(m));
    EXPECT_LT(quand_ - envoi, 1000) << "the order waited behind the answers";
    EXPECT_EQ(lances_, QStringList{"000004"});
    // Four seconds of answers wait at most, the oldest dropped; once they
    // went, a check to the peer's listening port is answered within a second.
    EXPECT_LE(ReponsesUDPEnFile(), 20);
    ASSERT_TRUE(AttendreQue([] { return ReponsesUDPEnFile() == 0; }, 8000));
    const qint64 check = TickCountMs();
    Envoyer(Check(pair_.port(), 999));
    EXPECT_EQ(pair_.recus(1, 3000), QStringList{"<Check:999>"});
    EXPECT_LT(TickCountMs() - check, 1000);
    const QStringList l = LignesRecentes().mid(m);
    EXPECT_EQ(l.filter("UDP: Data arrival: <Do:Check>").size(), 201) << S(l);
    const qsizetype reponses = l.filter("UDP: Send to: 127.0.0.2:").size();
    EXPECT_GE(reponses, 2);
    EXPECT_LE(reponses, 5 * (depuis.elapsed() / 1000 + 1)) << S(l);
}

// The newest check is answered first: behind 200 checks to 200 ports, and
// behind 40 upload commands each followed by a check, a new check is
// answered while the old ones still wait, the oldest dropped and counted.
TEST_F(UdpPeersTest, TheNewestCheckIsAnsweredBeforeTheOnesWaiting) {
    writeInstallation("[Installation]\r\nPairsUDP=127.0.0.2\r\n");
    Ecouter();
    for (const bool titres : {false, true}) {
        SCOPED_TRACE(titres ? "commands and checks" : "checks");
        const qsizetype m = LignesRecentes().size();
        const int n = titres ? 40 : 200;
        for (int i = 0; i < n; ++i) {
            if (titres) Envoyer(QStringLiteral("TITRE %1").arg(i));
            Envoyer(Check(quint16(titres ? 21000 + i : 20000 + i), i));
        }
        // All of them read and handled: the answers wait in their queue.
        const QString dernier = QStringLiteral("UDP: Data arrival: ") + Check(quint16(titres ? 21000 + n - 1 : 20000 + n - 1), n - 1);
        ASSERT_TRUE(AttendreQue([&] { return LignesRecentes().mid(m).contains(dernier); }, 10000));
        ASSERT_GE(ReponsesUDPEnFile(), 10);
        QElapsedTimer t;
        t.start();
        Envoyer(Check(pair_.port(), 999));
        ASSERT_EQ(pair_.recus(1, 5000), QStringList{"<Check:999>"});
        std::printf("a check behind %d waiting answers answered in %lld ms\n", n, t.elapsed());
        EXPECT_GE(ReponsesUDPEnFile(), 5) << "answered only once the old ones went";
        pair_.vider();
        ASSERT_TRUE(AttendreQue([] { return ReponsesUDPEnFile() == 0; }, 10000));
    }
}

// Thirty checks to thirty ports at once, more than go out in 2 s at five a
// second: the first goes at once, then the newest, each within 2 s of its
// coming (and the loop's turn); the oldest, past its 2 s, is let go; every
// one not answered is counted in the line said at the end.
TEST_F(UdpPeersTest, AChecksAnswerGoesWithinTwoSecondsOrIsLetGoAndCounted) {
    writeInstallation("[Installation]\r\nPairsUDP=127.0.0.2\r\n");
    Ecouter();
    constexpr int kN = 30;
    std::map<int, qint64> recus;
    std::vector<std::unique_ptr<QUdpSocket>> pairs;
    for (int i = 0; i < kN; ++i) {
        auto s = std::make_unique<QUdpSocket>();
        ASSERT_TRUE(s->bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        QUdpSocket* p = s.get();
        QObject::connect(p, &QUdpSocket::readyRead, p, [p, &recus] {
            while (p->hasPendingDatagrams()) {
                const QByteArray d = p->receiveDatagram().data();
                if (d.startsWith("<Check:")) recus.emplace(d.mid(7, d.size() - 8).toInt(), TickCountMs());
            }
        });
        pairs.push_back(std::move(s));
    }
    const qsizetype m = LignesRecentes().size();
    const qint64 envoi = TickCountMs();
    for (int i = 0; i < kN; ++i) Envoyer(Check(pairs[size_t(i)]->localPort(), i));
    // The queue empties, all answered or let go, and every answer sent is in.
    ASSERT_TRUE(AttendreQue(
        [&] {
            const QStringList l = LignesRecentes().mid(m);
            return l.filter(QStringLiteral("UDP: Data arrival: <Do:Check>")).size() == kN && ReponsesUDPEnFile() == 0 &&
                   l.filter(QStringLiteral("UDP: Send to: 127.0.0.2:")).size() == qsizetype(recus.size());
        },
        8000))
        << S(LignesRecentes().mid(m));
    qint64 pire = 0;
    for (const auto& [id, quand] : recus) pire = std::max(pire, quand - envoi);
    EXPECT_LT(pire, 2300) << "the latest answer";
    EXPECT_LE(recus.size(), 12u);
    // The first goes at once; of those that waited, the newest went.
    EXPECT_TRUE(recus.count(0));
    EXPECT_TRUE(recus.count(kN - 1)) << "the newest check was not answered";
    EXPECT_FALSE(recus.count(1)) << "the oldest check was answered past its time";
    ASSERT_NE(recus.upper_bound(0), recus.end());
    const int premier = recus.upper_bound(0)->first;
    for (int i = 1; i < kN; ++i) {
        if (!recus.count(i)) {
            EXPECT_GT(premier, i) << "check " << premier << " answered, the newer " << i << " not";
        }
    }
    DireComptesUDP();
    const QStringList l = LignesRecentes().mid(m);
    const QRegularExpression ligne(QStringLiteral(
        "^Warning: UDP: (\\d+) presence checks not answered in the last minute: one answer a second to each "
        "address and port, five a second in all, each within 2 s of its check$"));
    int comptes = 0;
    for (const QString& t : l) {
        const QRegularExpressionMatch r = ligne.match(t);
        if (r.hasMatch()) comptes += r.captured(1).toInt();
    }
    EXPECT_EQ(comptes, kN - int(recus.size())) << S(l);
}

// A hundred checks naming hosts whose lookup never ends: only a few
// lookups run at once; one past its 5 s is said as no answer but not kept
// as a failure, and its late answer is used; the station's own peer names
// still find a place.
TEST_F(UdpPeersTest, NamesThatNeverResolveTakeOnlyAFewLookupsAndNoFailureIsKeptForAWait) {
    QStringList demandes;
    std::map<QString, std::function<void(const QString&)>> repondre;
    platform::SetResolveurAsyncForTests([&](const QString& nom, std::function<void(const QString&)> r) {
        demandes << nom;
        repondre[nom] = std::move(r);
    });
    writeInstallation("[Installation]\r\nPairsUDP=127.0.0.2;pair.station\r\n");
    Ecouter();
    Immobilite immobilite;
    const qsizetype m = LignesRecentes().size();
    for (int i = 0; i < 100; ++i)
        Envoyer(QStringLiteral("<Do:Check><Address:mort-%1.invalid><NoPort:4000><Id:%1>").arg(i));
    const QString dernier = QStringLiteral("UDP: Data arrival: <Do:Check><Address:mort-99.invalid><NoPort:4000><Id:99>");
    ASSERT_TRUE(AttendreQue([&] { return LignesRecentes().mid(m).contains(dernier); }, 10000));
    // The station's name was asked first; of the strangers' names only a few.
    ASSERT_FALSE(demandes.isEmpty());
    EXPECT_EQ(demandes.first(), QStringLiteral("pair.station"));
    EXPECT_EQ(demandes.size(), 1 + 8) << S(demandes);
    // Past its 5 s, the name is said to give no answer; its lookup goes on,
    // and a check naming it is said not answered at once.
    const QString muet = QStringLiteral("Warning: UDP: the name mort-0.invalid gave no answer within 5 s: its lookup goes on");
    ASSERT_TRUE(AttendreQue([&] { return LignesRecentes().mid(m).contains(muet); }, 8000)) << S(LignesRecentes().mid(m));
    qsizetype n = LignesRecentes().size();
    Envoyer(QStringLiteral("<Do:Check><Address:mort-0.invalid><NoPort:4000><Id:x>"));
    const QString dit = QStringLiteral("UDP: Check not answered: mort-0.invalid gave no answer within 5 s");
    ASSERT_TRUE(AttendreQue([&] { return LignesRecentes().mid(n).contains(dit); }, 3000)) << S(LignesRecentes().mid(n));
    EXPECT_EQ(demandes.size(), 1 + 8) << "a wait frees no place";
    // The queue holds 64 names: the oldest strangers' names beyond it went.
    EXPECT_EQ(NomsUDPEcartes(), 100 - 8 - 64);
    // Its late answer is kept, and frees a place for the next name.
    repondre.at(QStringLiteral("mort-0.invalid"))(QStringLiteral("127.0.0.2"));
    QCoreApplication::processEvents();
    EXPECT_EQ(demandes.size(), 1 + 8 + 1) << S(demandes);
    QString adresse;
    EXPECT_EQ(AdresseNomUDP(QStringLiteral("mort-0.invalid"), adresse), NomUDP::Connu);
    EXPECT_EQ(adresse, QStringLiteral("127.0.0.2"));
    Envoyer(QStringLiteral("<Do:Check><Address:mort-0.invalid><NoPort:%1><Id:tard>").arg(pair_.port()));
    EXPECT_EQ(pair_.recus(1, 3000), QStringList{"<Check:tard>"});
    // A name past its wait is no failure either when asked again: no second
    // lookup while the first goes on.
    EXPECT_EQ(AdresseNomUDP(QStringLiteral("mort-1.invalid"), adresse), NomUDP::Inconnu);
    EXPECT_EQ(demandes.count(QStringLiteral("mort-1.invalid")), 1);
    // A name of the station's own that comes now passes the strangers'
    // names waiting: asked at once.
    ASSERT_GT(demandes.size(), 0);
    NomsUDPAResoudre([] { return QStringList{QStringLiteral("pair.station"), QStringLiteral("ligne.station")}; });
    EXPECT_EQ(demandes.last(), QStringLiteral("ligne.station")) << S(demandes);
    EXPECT_LT(immobilite.pire(), 200) << "the event loop stood still";
}

// A resolver that never answers, a name among the peers and one in a sending
// row: no datagram waits on a lookup, a stranger waits aside and is refused
// once the lookups gave up, the failures are kept, and the loop never
// stands still.
TEST_F(UdpPeersTest, AResolverThatNeverAnswersHoldsNoDatagramAndNeverStopsTheLoop) {
    QStringList demandes;
    platform::SetResolveurAsyncForTests(
        [&](const QString& nom, std::function<void(const QString&)>) { demandes << nom; });
    writeInstallation("[Installation]\r\nPairsUDP=127.0.0.2;pair.muet\r\n");
    LigneUDPEnvoi& ligne = StockOptions.UDP.Envoi[0];
    ligne.Actif = 1;
    ligne.IP = QStringLiteral("ligne.muette");
    ligne.Port = QString::number(pair_.port());
    Immobilite immobilite;
    const qsizetype m = LignesRecentes().size();
    Ecouter();
    // Looked up ahead, from the start.
    EXPECT_TRUE(demandes.contains("pair.muet") && demandes.contains("ligne.muette")) << S(demandes);

    QUdpSocket etranger;
    ASSERT_TRUE(etranger.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    etranger.writeDatagram("bonjour", kIci, port_);
    ASSERT_TRUE(AttendreQue([] { return DatagrammesParques() == 1; }, 3000));

    // A peer's check and order meanwhile: handled at once.
    qint64 t = TickCountMs();
    Envoyer(Check(pair_.port(), 1));
    EXPECT_EQ(pair_.recus(1, 3000), QStringList{"<Check:1>"});
    EXPECT_LT(TickCountMs() - t, 1000);
    t = TickCountMs();
    Envoyer(QStringLiteral("<Do:Download><SongId:JIN00012>"));
    ASSERT_TRUE(AttendreQue([&] { return !lances_.isEmpty(); }, 3000));
    EXPECT_LT(quand_ - t, 1000);

    // A run's send to the row: it waits for the lookup with the loop turning,
    // then says it sent nothing.
    SendMessageUDP(0, QStringLiteral("<Titre>"));
    QStringList l = LignesRecentes().mid(m);
    EXPECT_EQ(l.filter(QRegularExpression(
                           "^Warning: UDP: SocketWrenchUDPOut.Resolve: 11002: Host not found: "
                           "ligne.muette .*not sent"))
                  .size(),
              1)
        << S(l);
    // The stranger, once the peers' lookups gave up: refused, said once.
    ASSERT_TRUE(AttendreQue([] { return DatagrammesParques() == 0; }, 8000));
    l = LignesRecentes().mid(m);
    EXPECT_EQ(l.filter("Warning: UDP: Datagram refused: 127.0.0.3:").size(), 1) << S(l);
    EXPECT_EQ(l.filter("bonjour").size(), 1) << S(l);

    // The failures are kept: no second lookup, no wait.
    t = TickCountMs();
    const qsizetype n = LignesRecentes().size();
    Envoyer(QStringLiteral("<Do:Check><Address:pair.muet><NoPort:4000><Id:2>"));
    ASSERT_TRUE(AttendreQue(
        [&] {
            return !LignesRecentes().mid(n).filter("UDP: Check not answered: pair.muet").isEmpty();
        },
        3000));
    SendMessageUDP(0, QStringLiteral("<Titre>"));
    EXPECT_LT(TickCountMs() - t, 1000);
    EXPECT_EQ(demandes.count("pair.muet"), 1);
    EXPECT_EQ(demandes.count("ligne.muette"), 1);
    EXPECT_TRUE(pair_.nouveaux().filter("Titre").isEmpty());
    EXPECT_LT(immobilite.pire(), 200) << "the event loop stood still";
}

// 20,000 strangers, each from an address of its own, each with a long text
// of control characters: at most ten lines a second and 100 KB in all.
TEST_F(UdpPeersTest, TwentyThousandStrangersWriteAtMostTenLinesASecondAndAHundredKilobytes) {
    writeInstallation("[Installation]\r\nPairsUDP=127.0.0.2\r\n");
    Ecouter();
    const QByteArray texte(1024, '\x01');
    sockaddr_in vers{};
    vers.sin_family = AF_INET;
    vers.sin_port = htons(port_);
    vers.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const qsizetype m = LignesRecentes().size();
    QElapsedTimer duree;
    duree.start();
    int envoyes = 0;
    for (int lot = 0; lot < 100; ++lot) {
        for (int i = 0; i < 200; ++i, ++envoyes) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            ASSERT_GE(fd, 0);
            sockaddr_in de{};
            de.sin_family = AF_INET;
            // 127.1.x.y: loopback, and nobody this station knows.
            de.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | quint32(envoyes / 250) << 8 |
                                       quint32(envoyes % 250 + 1));
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&de), sizeof de), 0);
            ::sendto(fd, texte.constData(), size_t(texte.size()), 0,
                     reinterpret_cast<sockaddr*>(&vers), sizeof vers);
            ::close(fd);
        }
        // A peer's datagram after each batch: once it is heard, the batch
        // was read.
        const QString fin = QStringLiteral("fin %1").arg(lot);
        Envoyer(fin);
        ASSERT_TRUE(AttendreQue(
            [&] { return LignesRecentes().mid(m).contains("UDP: Data arrival: " + fin); }, 10000));
    }
    const QStringList refus = LignesRecentes().mid(m).filter("Warning: UDP: Datagram refused:");
    qint64 octets = 0;
    for (const QString& l : refus) {
        octets += l.size() + 2;
        EXPECT_LE(l.size(), 260) << l.toStdString();
    }
    EXPECT_GE(refus.size(), 1);
    EXPECT_LE(refus.size(), 10 * (duree.elapsed() / 1000 + 1)) << duree.elapsed() << " ms";
    EXPECT_LE(octets, 100 * 1024);
}

// A burst the socket holds at once is read a few hundred datagrams at a
// time, the loop turning between, and the reading goes on to its end.
TEST_F(UdpPeersTest, ABurstIsReadAFewHundredAtATimeToItsEnd) {
    writeInstallation("[Installation]\r\nPairsUDP=127.0.0.2\r\n");
    Ecouter();
    const qsizetype m = LignesRecentes().size();
    // Sent before the loop turns: the socket holds them all.
    for (int i = 0; i < 600; ++i) Envoyer(QStringLiteral("salve %1").arg(i));
    Envoyer(QStringLiteral("fin"));
    ASSERT_TRUE(AttendreQue(
        [&] { return LignesRecentes().mid(m).contains("UDP: Data arrival: fin"); }, 20000))
        << DatagrammesEnFile();
    EXPECT_GT(LectureUDPLaPlusLongue(), 100);
    EXPECT_LE(LectureUDPLaPlusLongue(), 256);
    EXPECT_EQ(LignesRecentes()
                  .mid(m)
                  .filter(QRegularExpression("^UDP: Data arrival: salve \\d+$"))
                  .size(),
              600);
}

// Lookups never wait and are kept: an address five minutes (a configured
// peer's is renewed half a minute before), a failure one minute; an answer
// stays while the next lookup runs.
TEST_F(UdpPeersTest, LookupsAreKeptRenewedAheadAndNeverWaitedFor) {
    qint64 maintenant = 1000000;
    SetTickSourceForTests([&] { return maintenant; });
    QStringList demandes;
    std::function<void(const QString&)> lent;
    platform::SetResolveurAsyncForTests(
        [&](const QString& nom, std::function<void(const QString&)> repondre) {
            demandes << nom;
            if (nom == QLatin1String("pair.lent") &&
                !demandes.mid(0, demandes.size() - 1).contains(nom))
                repondre(QStringLiteral("127.0.0.5"));
            else if (nom == QLatin1String("pair.lent"))
                lent = repondre;
            else
                repondre(nom.startsWith(QLatin1String("pair.ok")) ? QStringLiteral("127.0.0.2")
                                                                  : QString());
        });
    auto etat = [](const QString& nom) {
        QString a;
        qint32 code = 0;
        const NomUDP n = AdresseNomUDP(nom, a, &code);
        return QStringLiteral("%1 %2 %3").arg(int(n)).arg(a).arg(code);
    };
    const QString connu = QStringLiteral("%1 127.0.0.2 0").arg(int(NomUDP::Connu));
    const QString inconnu = QStringLiteral("%1  11001").arg(int(NomUDP::Inconnu));
    NomsUDPAResoudre([] {
        return QStringList{QStringLiteral("PAIR.ok.cfg"), QStringLiteral("127.0.0.9")};
    });
    EXPECT_EQ(demandes, QStringList{"pair.ok.cfg"})
        << "a configured name is looked up at once, an address never";
    EXPECT_EQ(etat("pair.ok"), connu);
    EXPECT_EQ(etat("pair.ko"), inconnu);
    EXPECT_EQ(etat("pair.lent"), QStringLiteral("%1 127.0.0.5 0").arg(int(NomUDP::Connu)));
    EXPECT_EQ(demandes.size(), 4);
    const struct {
        qint64 apres;
        const char* nom;
        bool recherche;
    } cas[] = {{59000, "pair.ko", false},
               {61000, "pair.ko", true},
               {4 * 60000, "pair.ok", false},
               {4 * 60000 + 31000, "pair.ok.cfg", true},
               {5 * 60000 + 1000, "pair.ok", true}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const qint64 avant = maintenant;
        maintenant += c.apres;
        const qsizetype n = demandes.size();
        etat(QString::fromLatin1(c.nom));
        EXPECT_EQ(demandes.size() - n, c.recherche ? 1 : 0);
        maintenant = avant;
    }
    // Six minutes on, the slow name's next lookup does not answer: its
    // address stays meanwhile, and nothing waits.
    maintenant += 6 * 60000;
    EXPECT_EQ(etat("pair.lent"), QStringLiteral("%1 127.0.0.5 0").arg(int(NomUDP::Connu)));
    ASSERT_TRUE(lent);
    lent(QStringLiteral("127.0.0.6"));
    EXPECT_EQ(etat("pair.lent"), QStringLiteral("%1 127.0.0.6 0").arg(int(NomUDP::Connu)));
    SetTickSourceForTests(nullptr);
}

// The limiters cost the same for every datagram, whatever the number of
// keys: a key leaves once its second is over, a few at each call.
TEST_F(UdpPeersTest, ALimiterHoldsOnlyThePastSecondsKeysAndTheGlobalOneCountsInAll) {
    qint64 maintenant = 1000000;
    SetTickSourceForTests([&] { return maintenant; });
    LimiteParSeconde l;
    int plus = 0;
    for (int i = 0; i < 16000; ++i, ++maintenant) {
        EXPECT_TRUE(l.Permis(QStringLiteral("127.1.%1.%2").arg(i / 250).arg(i % 250)));
        plus = std::max(plus, l.Cles());
    }
    EXPECT_LE(plus, 1001);
    LimiteGlobale g(10);
    int permis = 0;
    for (int i = 0; i < 100; ++i, maintenant += 25) permis += g.Permis() ? 1 : 0;
    EXPECT_EQ(permis, 30) << "ten in each of the three seconds begun";
    SetTickSourceForTests(nullptr);
}

}  // namespace
}  // namespace dz::test
