// What a received datagram does: heard only from this computer or a peer,
// presence checks answered where they ask if that place is known (once a
// second there), download orders run the task that refreshes the title (one
// run at a time, never inside the dispatch), other texts go to the upload
// commands; what a sender wrote never makes a line of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <functional>

#include "core/log.h"
#include "core/state.h"
#include "messaging/udp_dispatch.h"
#include "messaging/udp_limits.h"
#include "messaging/udp_listen.h"
#include "options/options_store.h"
#include "platform/udp/udp_socket.h"
#include "support/fixture.h"
#include "support/udp_receiver.h"
#include "system/clock.h"
#include "system/sysinfo.h"
#include "tasks/launch_queues.h"
#include "tasks/tableur.h"
#include <QScopeGuard>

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
        // No name of this test's resolves, at once.
        platform::SetResolveurForTests([](const QString&) { return QString(); });
    }
    // The waiting orders' turn, and the run it starts from the event loop.
    void Reprendre() {
        ExecuterOrdresDownloadEnAttente();
        QCoreApplication::processEvents();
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
        // An order's run starts from the event loop, after the dispatch.
        QCoreApplication::processEvents();
        return LignesRecentes().mid(m);
    }
    UdpReceiver pair_;
    QStringList lances_;
};

TEST_F(UdpDispatchTest, APresenceCheckIsAnsweredOnlyToAKnownPlaceOnceASecond) {
    const QString p = QString::number(pair_.port());
    // Any case, any tag order: answered at the address it names.
    QStringList l = Recevoir("<do:check><id:42><noport:" + p + "><address:127.0.0.2>");
    EXPECT_EQ(l.value(0), "UDP: Data arrival: <do:check><id:42><noport:" + p + "><address:127.0.0.2>");
    EXPECT_EQ(l.value(1), QStringLiteral("UDP: From: 127.0.0.1:40000"));
    EXPECT_EQ(pair_.nouveaux(), QStringList{"<Check:42>"}) << S(l);
    EXPECT_EQ(l.filter("UDP: Send to: 127.0.0.2:" + p + " <Check:42>").size(), 1) << S(l);
    // Within the second, the same place gets no second answer; another
    // port of it does. The first "Id:" wins, whatever tag holds it.
    l = Recevoir("<Do:Check><Address:127.0.0.2><NoPort:" + p + "><Id:43>");
    EXPECT_TRUE(pair_.nouveaux().isEmpty()) << S(l);
    EXPECT_EQ(l.size(), 2) << S(l);
    UdpReceiver autre;
    Recevoir("<Do:Check><SongId:JIN00012><Address:127.0.0.2><NoPort:" + QString::number(autre.port()) + "><Id:7>");
    // Answers go out 200 ms apart, from their own queue.
    EXPECT_EQ(autre.recus(1, 3000), QStringList{"<Check:JIN00012>"});
    // The connected channel never sends to 127.0.0.1, and says so.
    const qsizetype m = LignesRecentes().size();
    Recevoir(QStringLiteral("<Do:Check><Address:127.0.0.1><NoPort:4000><Id:9>"));
    const QString pas = QStringLiteral("UDP: Not sent (the connected channel never sends to 127.0.0.1): <Check:9>");
    EXPECT_TRUE(AttendreQue([&] { return LignesRecentes().mid(m).contains(pas); }, 3000)) << S(LignesRecentes().mid(m));
    EXPECT_EQ(LignesRecentes().mid(m).filter("UDP: Send to:").size(), 0) << S(LignesRecentes().mid(m));

    const struct {
        QString texte;
        const char* ligne;
    } refus[] = {{"<Do:Check><Address:127.0.0.4><NoPort:" + p + "><Id:1>", "UDP: Check not answered: 127.0.0.4 is neither"},
                 {"<Do:Check><Address: ><NoPort:" + p + "><Id:1>", "UDP: Check not answered: no usable address and port"},
                 {"<Do:Check><Address:127.0.0.2><NoPort:70000><Id:1>", "UDP: Check not answered: no usable address and port: 127.0.0.2:70000"},
                 {"<Do:Check><Address:127.0.0.2><NoPort:99999999999><Id:1>",
                  "UDP: Check not answered: no usable address and port: 127.0.0.2:99999999999"},
                 {"<Do:Check><Address:127.0.0.2><NoPort:-99999999999><Id:1>", "UDP: Check not answered: no usable address and port"},
                 {"<Do:Check><Address:127.0.0.2><Id:1>", "UDP: Check not answered: no usable address and port"},
                 // Whole digits only: never the number a text begins with.
                 {"<Do:Check><Address:127.0.0.2><NoPort:1e300><Id:1>",
                  "UDP: Check not answered: no usable address and port: 127.0.0.2:1e300"},
                 {"<Do:Check><Address:127.0.0.2><NoPort:1e5><Id:1>",
                  "UDP: Check not answered: no usable address and port: 127.0.0.2:1e5"},
                 {"<Do:Check><Address:127.0.0.2><NoPort:" + p + ".4><Id:1>",
                  "UDP: Check not answered: no usable address and port"},
                 {"<Do:Check><Address:127.0.0.2><NoPort:" + p + "x><Id:1>",
                  "UDP: Check not answered: no usable address and port"},
                 {"<Do:Check><Address:127.0.0.2><NoPort:+" + p + "><Id:1>",
                  "UDP: Check not answered: no usable address and port"},
                 {"<Do:Check><Address:127.0.0.2><NoPort:0><Id:1>", "UDP: Check not answered: no usable address and port"}};
    for (const auto& r : refus) {
        l = Recevoir(r.texte);
        EXPECT_EQ(l.filter(QString::fromUtf8(r.ligne)).size(), 1) << r.texte.toStdString() << "\n" << S(l);
    }
    // From a sender nobody configured: not answered, even at a known place.
    l = Recevoir("<Do:Check><Address:127.0.0.2><NoPort:" + QString::number(autre.port() + 1) + "><Id:1>", kInconnu);
    EXPECT_EQ(l.size(), 1) << S(l);
    EXPECT_TRUE(l.value(0).startsWith("Warning: UDP: Datagram refused: 127.0.0.3:40000 is neither")) << S(l);
    EXPECT_TRUE(pair_.nouveaux().isEmpty());
}

// What a sender wrote stays inside its one line, from a peer or a stranger;
// a stranger's flood is one line a second, the rest counted.
TEST_F(UdpDispatchTest, AReceivedTextNeverForgesALine) {
    QStringList l = Recevoir(QStringLiteral("x\r\nErr: forged\x01"), kInconnu);
    ASSERT_EQ(l.size(), 1) << S(l);
    EXPECT_TRUE(l[0].endsWith(QStringLiteral("(PairsUDP): x\\r\\nErr: forged\\x01"))) << S(l);
    l = Recevoir(QStringLiteral("x\r\nErr: forged"));
    EXPECT_EQ(l.value(0), QStringLiteral("UDP: Data arrival: x\\r\\nErr: forged")) << S(l);
    for (const QString& ligne : l) EXPECT_FALSE(ligne.contains(QLatin1Char('\n')) || ligne.contains(QLatin1Char('\r')));
    l.clear();
    for (int i = 0; i < 50; ++i) l << Recevoir(QStringLiteral("flood"), QHostAddress(QStringLiteral("127.0.0.6")));
    EXPECT_EQ(l.size(), 1) << S(l);
    // The flood used its own line, not the others' share: another stranger
    // within the same second is still named.
    l = Recevoir(QStringLiteral("hello"), QHostAddress(QStringLiteral("127.0.0.7")));
    ASSERT_EQ(l.size(), 1) << S(l);
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("Warning: UDP: Datagram refused: 127.0.0.7:40000"))) << S(l);
}

// The bounds of a flood: once a second for each key, the rest said in one
// line with their count.
TEST_F(UdpDispatchTest, AFloodIsOneEventASecondAndOneCountedLine) {
    qint64 maintenant = 1000000;
    SetTickSourceForTests([&] { return maintenant; });
    LimiteParSeconde l;
    CompteMinute c(QStringLiteral("Warning: %1 dropped"));
    int permis = 0;
    for (int i = 0; i < 30; ++i) {
        if (l.Permis(QStringLiteral("127.0.0.2:4000")))
            ++permis;
        else
            c.Compter();
        maintenant += 100;
    }
    EXPECT_EQ(permis, 3);
    EXPECT_TRUE(l.Permis(QStringLiteral("127.0.0.2:4001")));
    const qsizetype m = LignesRecentes().size();
    c.Dire();
    c.Dire();
    EXPECT_EQ(LignesRecentes().mid(m), QStringList{"Warning: 27 dropped"});
    SetTickSourceForTests(nullptr);
}

// A check that names a host is resolved in the background, at most 5 s, and
// only for a sender that passed: its handling returns at once, the answer
// waits aside, and the failure is kept, so the next check naming it costs no
// second lookup nor any wait.
TEST_F(UdpDispatchTest, AHostThatNeverResolvesHoldsNoDispatchAndIsRememberedAMinute) {
    QStringList demandes;
    platform::SetResolveurAsyncForTests([&](const QString& nom, std::function<void(const QString&)> repondre) {
        if (nom != QLatin1String("pair.muet")) return repondre(QString());
        demandes << nom;
    });
    Recevoir(QStringLiteral("<Do:Check><Address:pair.muet><NoPort:4000><Id:1>"), kInconnu);
    EXPECT_TRUE(demandes.isEmpty());
    QElapsedTimer duree;
    duree.start();
    const qsizetype m = LignesRecentes().size();
    Recevoir(QStringLiteral("<Do:Check><Address:pair.muet><NoPort:4000><Id:1>"));
    EXPECT_LT(duree.elapsed(), 1000) << "the handling returned at once";
    EXPECT_EQ(demandes, QStringList{"pair.muet"});
    const QString ligne = QStringLiteral("UDP: Check not answered: pair.muet gave no answer within 5 s");
    EXPECT_TRUE(AttendreQue([&] { return LignesRecentes().mid(m).contains(ligne); }, 10000)) << S(LignesRecentes().mid(m));
    // Kept: said at once, no second lookup.
    const QStringList l = Recevoir(QStringLiteral("<Do:Check><Address:PAIR.muet><NoPort:4001><Id:2>"));
    platform::SetResolveurAsyncForTests(nullptr);
    EXPECT_EQ(l.filter(ligne, Qt::CaseInsensitive).size(), 1) << S(l);
    EXPECT_EQ(demandes, QStringList{"pair.muet"});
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
    EXPECT_EQ(l.filter("Warning: UDP: Datagram refused: 127.0.0.3:40000 is neither this computer nor a configured peer").size(), 1)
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
    Reprendre();
    EXPECT_TRUE(lances_.isEmpty());
    DownloadEnCours = false;
    Reprendre();
    Reprendre();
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
    Reprendre();
    EXPECT_TRUE(lances_.isEmpty());
    // The row the order names is read after it came.
    Lignes({{"000004", "1", "", "JIN00010"}, {"000005", "1", "", "JIN00012"}});
    ChargementTachesEnCours = false;
    // A download running when the load ends: the order now waits for it.
    DownloadEnCours = true;
    Reprendre();
    EXPECT_TRUE(lances_.isEmpty());
    DownloadEnCours = false;
    Reprendre();
    Reprendre();
    EXPECT_EQ(lances_, QStringList{"000005"});
    EXPECT_EQ(OrdresDownloadEnAttente(), 0);
}

// Orders still waiting when the program ends are said in one line, the
// tasks and the titles, so that the station orders them again.
TEST_F(UdpDispatchTest, OrdersStillDeferredAtTheEndAreSaidInOneLine) {
    Lignes({{"000004", "1", "", "JIN00012"}, {"000006", "1", "", "JIN00014"}});
    DownloadEnCours = true;
    Recevoir(QStringLiteral("<Do:Download><SongId:JIN00012>"));
    Recevoir(QStringLiteral("<Do:Download><SongId:JIN00014>"));
    ChargementTachesEnCours = true;
    Recevoir(QStringLiteral("<Do:Download><SongId:JIN00099>"));
    const qsizetype m = LignesRecentes().size();
    DireComptesUDP();
    const QStringList dit = LignesRecentes().mid(m).filter(QStringLiteral("deferred"));
    EXPECT_EQ(dit, QStringList{QStringLiteral("Warning: UDP: 3 download order(s) deferred and not run before the end: "
                                              "task 000004 (UDP order), task 000006 (UDP order), title JIN00099 "
                                              "(UDP order)")});
    EXPECT_EQ(OrdresDownloadEnAttente(), 0);
    DireComptesUDP();
    EXPECT_TRUE(LignesRecentes().mid(m + 1).filter(QStringLiteral("deferred")).isEmpty());
}

// Upload and download orders still queued when the program ends (high and
// low priority; the one running is the run's own to record) are named in the
// same line.
TEST_F(UdpDispatchTest, UploadOrdersStillQueuedAtTheEndAreNamedInTheDeferredLine) {
    struct Vide {
        ~Vide() { ResetLaunchQueuesState(); }
    } vide;
    Lignes({{"000004", "1", "", "JIN00012"}});
    DownloadEnCours = true;
    Recevoir(QStringLiteral("<Do:Download><SongId:JIN00012>"));
    const Producteur udp{QStringLiteral(" |Auto: True |Priority: High"), QStringLiteral(" |Auto: True |Priority: Low"),
                         false, QStringLiteral("UDP order")};
    ASSERT_TRUE(AjouterALaFile(FileUL(), QStringLiteral("000007"), QStringLiteral("2"), udp));
    ASSERT_TRUE(AjouterALaFile(FileUL(), QStringLiteral("000008"), QStringLiteral("0"), udp));
    FileUL().Ajouter(FileLancement::kEnCours, QStringLiteral("000009"));
    const qsizetype m = LignesRecentes().size();
    DireComptesUDP();
    EXPECT_EQ(LignesRecentes().mid(m).filter(QStringLiteral("deferred")),
              QStringList{QStringLiteral("Warning: UDP: 1 download order(s) and 2 upload order(s) deferred and not run "
                                         "before the end: task 000004 (UDP order), upload task 000008 (UDP order), "
                                         "upload task 000007 (UDP order)")});
    // Uploads alone are said too.
    ResetLaunchQueuesState();
    ASSERT_TRUE(AjouterALaFile(FileUL(), QStringLiteral("000007"), QStringLiteral("2"), udp));
    const qsizetype n = LignesRecentes().size();
    DireComptesUDP();
    EXPECT_EQ(LignesRecentes().mid(n).filter(QStringLiteral("deferred")),
              QStringList{QStringLiteral("Warning: UDP: 1 upload order(s) deferred and not run before the end: "
                                         "upload task 000007 (UDP order)")});
    // Download tasks waiting in their queue (a second one due the same
    // minute) are named as the uploads are, each with where it came from;
    // the running one is not. The line is no longer all UDP's.
    ResetLaunchQueuesState();
    const Producteur horloge{QStringLiteral(" |Auto: True"), QStringLiteral(" |Auto: True"), false,
                             QStringLiteral("calendar")};
    FileDL().Ajouter(FileLancement::kEnCours, QStringLiteral("000010"));
    ASSERT_TRUE(AjouterALaFile(FileDL(), QStringLiteral("000011"), QStringLiteral("0"), horloge));
    ASSERT_TRUE(AjouterALaFile(FileDL(), QStringLiteral("000012"), QStringLiteral("2"), horloge));
    ASSERT_TRUE(AjouterALaFile(FileUL(), QStringLiteral("000007"), QStringLiteral("2"), udp));
    const qsizetype o = LignesRecentes().size();
    DireComptesUDP();
    EXPECT_EQ(LignesRecentes().mid(o).filter(QStringLiteral("deferred")),
              QStringList{QStringLiteral("Warning: 2 download order(s) and 1 upload order(s) deferred and not run "
                                         "before the end: download task 000011 (calendar), download task 000012 "
                                         "(calendar), upload task 000007 (UDP order)")});
}

// Through a real listener: its read only reads, so a dispatch that waits (a
// presence answer's pause, an order's download) never stops the next
// datagram, which is handled after it, never inside it.
TEST_F(UdpDispatchTest, TheListenerReadsOnWhileADispatchWaits) {
    quint16 port = 0;
    {
        QUdpSocket libre;
        ASSERT_TRUE(libre.bind(kIci, 0));
        port = libre.localPort();
    }
    ASSERT_TRUE(LierEcouteUDP(0, QStringLiteral("127.0.0.1"), port, QStringLiteral("127.0.0.1")));
    QUdpSocket pair;
    auto envoyer = [&](const QString& t) { pair.writeDatagram(t.toLatin1(), kIci, port); };
    auto attendre = [](const std::function<bool()>& fait, int ms) {
        QElapsedTimer t;
        t.start();
        while (!fait() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return fait();
    };
    // Two checks 50 ms apart: the first answer's 200 ms pause runs when the
    // second comes.
    UdpReceiver autre;
    const qsizetype m = LignesRecentes().size();
    envoyer("<Do:Check><Address:127.0.0.2><NoPort:" + QString::number(pair_.port()) + "><Id:1>");
    QTimer::singleShot(50, [&] { envoyer("<Do:Check><Address:127.0.0.2><NoPort:" + QString::number(autre.port()) + "><Id:2>"); });
    EXPECT_EQ(pair_.recus(1, 3000), QStringList{"<Check:1>"});
    EXPECT_EQ(autre.recus(1, 3000), QStringList{"<Check:2>"}) << S(LignesRecentes().mid(m));

    // Two orders 100 ms apart, the first's run a second long: the second is
    // deferred, then runs once after it.
    Lignes({{"000004", "1", "", "JIN00012"}});
    int enCours = 0;
    int chevauchements = 0;
    SetLancementDownloadUDPHook([&](const QString& no) {
        lances_ << no;
        if (enCours++ > 0) ++chevauchements;
        DownloadEnCours = true;
        QEventLoop boucle;
        QTimer::singleShot(1000, &boucle, &QEventLoop::quit);
        boucle.exec();
        DownloadEnCours = false;
        --enCours;
    });
    const auto remiseLancementDownloadUDPHook = qScopeGuard([] { SetLancementDownloadUDPHook(nullptr); });
    const qsizetype n = LignesRecentes().size();
    envoyer(QStringLiteral("<Do:Download><SongId:JIN00012>"));
    QTimer::singleShot(100, [&] { envoyer(QStringLiteral("<Do:Download><SongId:JIN00012>")); });
    EXPECT_TRUE(attendre([&] { return lances_.size() == 2 && enCours == 0; }, 8000)) << S(LignesRecentes().mid(n));
    const QStringList l = LignesRecentes().mid(n);
    EXPECT_EQ(l.filter("UDP: Data arrival: <Do:Download><SongId:JIN00012>").size(), 2) << S(l);
    EXPECT_EQ(l.filter("UDP: Download order deferred: 000004: a download is running").size(), 1) << S(l);
    EXPECT_EQ(chevauchements, 0);
    EXPECT_EQ(DatagrammesEnFile(), 0);
    FermerEcouteUDP(0);
}

// The counts the minute lines said among `lignes`: the checks not answered
// and the datagrams dropped.
int Compte(const QStringList& lignes, const QString& motif) {
    int n = 0;
    const QRegularExpression re(QStringLiteral("^") + motif);
    for (const QString& l : lignes) {
        const QRegularExpressionMatch c = re.match(l);
        if (c.hasMatch()) n += c.captured(1).toInt();
    }
    return n;
}
// The bytes waiting in the socket bound to 127.0.0.1:port, as the system
// counts them (-1: no such socket).
qint64 EnAttenteDansLeSocket(quint16 port) {
    QFile f(QStringLiteral("/proc/net/udp"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& ligne : f.readAll().split('\n')) {
        const QList<QByteArray> c = ligne.simplified().split(' ');
        if (c.size() > 4 && c[1] == local) return c[4].mid(c[4].indexOf(':') + 1).toLongLong(nullptr, 16);
    }
    return -1;
}
// What the program said at once: its last lines.
QStringList Dernieres() {
    return LignesRecentes().mid(LignesRecentes().size() - 5);
}
const QString kNonRepondus = QStringLiteral("Warning: UDP: (\\d+) presence checks not answered in the last minute");
const QString kPerdus = QStringLiteral("Err: UDP: (\\d+) datagrams dropped in the last minute");

// The loop held (a long start, a stalled machine) while checks wait in the
// listener's socket: their 2 s count from their arrival as the system
// stamped it. A check that came early in the hold is let go and counted,
// never answered late; one that came at its end is answered. A flood during
// a hold that overflows the socket's queue: every check is answered or
// counted, the system's drops included.
TEST_F(UdpDispatchTest, ChecksThatWaitedInTheSocketCountFromTheirArrival) {
    quint16 port = 0;
    {
        QUdpSocket libre;
        ASSERT_TRUE(libre.bind(kIci, 0));
        port = libre.localPort();
    }
    ASSERT_TRUE(LierEcouteUDP(0, QStringLiteral("127.0.0.1"), port, QStringLiteral("127.0.0.1")));
    QUdpSocket pair;
    auto check = [&](quint16 vers, int id) {
        const QByteArray t = QStringLiteral("<Do:Check><Address:127.0.0.2><NoPort:%1><Id:%2>").arg(vers).arg(id).toLatin1();
        return pair.writeDatagram(t, kIci, port) == t.size();
    };
    UdpReceiver autre;
    qsizetype m = LignesRecentes().size();
    ASSERT_TRUE(check(pair_.port(), 1));
    // The loop held past the check's 2 s, then a second check as it ends.
    QThread::msleep(2100);
    ASSERT_TRUE(check(autre.port(), 2));
    EXPECT_EQ(autre.recus(1, 5000), QStringList{"<Check:2>"}) << S(LignesRecentes().mid(m));
    // Everything read and handled: the socket, the program's queue and the
    // answers' are empty.
    auto fini = [port] {
        return EnAttenteDansLeSocket(port) == 0 && DatagrammesEnFile() == 0 && ReponsesUDPEnFile() == 0;
    };
    ASSERT_TRUE(AttendreQue(fini, 5000));
    EXPECT_TRUE(pair_.nouveaux().isEmpty()) << "answered more than 2 s after it came";
    const QStringList l = LignesRecentes().mid(m);
    EXPECT_EQ(l.filter("UDP: Data arrival: <Do:Check>").size(), 2) << S(l);
    DireComptesUDP();
    EXPECT_EQ(Compte(Dernieres(), kNonRepondus), 1) << S(Dernieres());

    // More checks than the socket's queue holds, sent as the hold begins:
    // those the queue took are let go when read, the rest the system
    // dropped; all are counted.
    int flot = 0;
    for (int i = 0; i < 6000; ++i) flot += check(pair_.port(), 100 + i) ? 1 : 0;
    QThread::msleep(2100);
    ASSERT_TRUE(AttendreQue(fini, 30000));
    EXPECT_TRUE(pair_.nouveaux().isEmpty()) << "answered more than 2 s after it came";
    DireComptesUDP();
    const QStringList d = Dernieres();
    EXPECT_GT(Compte(d, kNonRepondus), 0) << S(d);
    EXPECT_GT(Compte(d, kPerdus), 0) << "the socket's queue took the whole flood: nothing shows the system's drops";
    EXPECT_EQ(Compte(d, kNonRepondus) + Compte(d, kPerdus), flot) << S(d);
    FermerEcouteUDP(0);
}

// Any other text is an upload command, from a known sender only.
TEST_F(UdpDispatchTest, OtherTextsAreUploadCommandsFromKnownSendersOnly) {
    TacheULCommandee(QStringLiteral("000007"), QStringLiteral("START"));
    QStringList l = Recevoir(QStringLiteral("START"), kInconnu);
    EXPECT_EQ(l.filter("Warning: UDP: Datagram refused").size(), 1) << S(l);
    EXPECT_EQ(FileUL().Liste(0).rowCount(), 0);
    l = Recevoir(QStringLiteral("START"));
    EXPECT_EQ(l.filter("UL: Add to TODO List: 000007 |Auto: True |Priority: High").size(), 1) << S(l);
}

}  // namespace
}  // namespace dz::test
