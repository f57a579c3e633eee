// The scheduler's runs and the datagrams that come meanwhile, through the
// program's real listener on loopback: a run never starts inside a
// datagram's handling, and datagrams are handled all through a run.
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <memory>
#include <vector>

#include "core/dispatch_udp.h"
#include "core/log.h"
#include "database/db_fixture.h"
#include "download/launch_download.h"
#include "messaging/udp_dispatch.h"
#include "messaging/udp_listen.h"
#include "options/options_store.h"
#include "platform/ftp/ftp_client.h"
#include "platform/winapi/installation.h"
#include "shell/frm_main.h"
#include "shell/state.h"
#include "support/test_servers.h"
#include "support/udp_receiver.h"
#include "platform/posix/spawner.h"
#include "system/clock.h"
#include "system/processes.h"
#include "system/sysinfo.h"
#include "tasks/launch_queues.h"
#include "tasks/tableur.h"
#include "upload/launch_upload.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

const QHostAddress kIci(QStringLiteral("127.0.0.1"));

class SchedulerUdpTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(21);
        now_ = QDateTime(QDate(2024, 6, 15), QTime(10, 0, 30));
        SetClockForTests([this] { return now_; });
        StockOptions.UDP.NomPoste = QStringLiteral("STUDIO1");
        VersionWindows = 10;
        writeInstallation("[Installation]\r\nPairsUDP=127.0.0.2\r\n");
        InitGeneralTableur(true, true);
        fenetre_ = &MainWindow();
        fpSpreadDL().SetMaxRows(0);
        fpSpreadUL().SetMaxRows(0);
        {
            QUdpSocket libre;
            ASSERT_TRUE(libre.bind(kIci, 0));
            port_ = libre.localPort();
        }
        ASSERT_TRUE(
            LierEcouteUDP(0, QStringLiteral("127.0.0.1"), port_, QStringLiteral("127.0.0.1")));
        // Ten peers' ports, each asked once every 2.5 s at most.
        for (int i = 0; i < 10; ++i) {
            auto s = std::make_unique<QUdpSocket>();
            ASSERT_TRUE(s->bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
            QUdpSocket* p = s.get();
            QObject::connect(p, &QUdpSocket::readyRead, p, [this, p] {
                while (p->hasPendingDatagrams()) {
                    const QByteArray d = p->receiveDatagram().data();
                    if (d.startsWith("<Check:"))
                        recus_[d.mid(7, d.size() - 8).toInt()] = TickCountMs();
                }
            });
            pairs_.push_back(std::move(s));
        }
        QObject::connect(&checks_, &QTimer::timeout, [this] {
            const int id = int(envoyes_.size());
            envoyes_[id] = TickCountMs();
            Envoyer(QStringLiteral("<Do:Check><Address:127.0.0.2><NoPort:%1><Id:%2>")
                        .arg(pairs_[size_t(id) % pairs_.size()]->localPort())
                        .arg(id));
        });
    }
    void TearDown() override {
        checks_.stop();
        FermerEcouteUDP(0);
        DatabaseTest::TearDown();
    }
    // A task row of the download table that refreshes `code`.
    void Tache(const QString& no, const QString& code) {
        FpSpread& t = fpSpreadDL();
        const int r = t.MaxRows() + 1;
        t.SetMaxRows(r);
        t.SetText(1, r, no);
        t.SetText(4, r, QStringLiteral("1"));
        t.SetText(5, r, QStringLiteral("1"));
        t.SetText(9, r, QStringLiteral("5"));
        t.SetText(17, r, QStringLiteral("10:00"));
        t.SetText(18, r, QStringLiteral("1"));
        t.SetText(20, r, QStringLiteral("1"));
        t.SetText(21, r, QStringLiteral("2024-06-16 10:00:00"));
        t.SetText(54, r, code);
    }
    void Envoyer(const QString& t) { peer_.writeDatagram(t.toLatin1(), kIci, port_); }
    // Every check sent was answered, each within `ms`.
    void ReponsesEnMoinsDe(qint64 ms) {
        EXPECT_TRUE(AttendreQue([this] { return recus_.size() >= envoyes_.size(); }, 3000))
            << recus_.size() << " of " << envoyes_.size();
        qint64 pire = 0;
        for (auto i = envoyes_.cbegin(); i != envoyes_.cend(); ++i)
            if (recus_.contains(i.key())) pire = std::max(pire, recus_.value(i.key()) - i.value());
        EXPECT_LT(pire, ms) << "the slowest answer";
    }

    // Checks every 250 ms; once they flow, task 000001 falls due and runs
    // (the test's run, `lance` once it began) to the end of its pause. The
    // lines logged from its due time on.
    void CourirSousLesChecks(const std::function<bool()>& lance, int limiteMs,
                             QStringList& lignes) {
        checks_.start(250);
        // Checks already flow when the run falls due.
        ASSERT_TRUE(AttendreQue([this] { return recus_.size() >= 2; }, 5000));
        const qsizetype m = LignesRecentes().size();
        AjouterALaFile(FileDL(), QStringLiteral("000001"), QString(), Producteur{});
        // The run, then its 3 s pause.
        const bool fini = AttendreQue(
            [&] { return lance() && FileDL().Nombre(FileLancement::kEnCours) == 0; }, limiteMs);
        checks_.stop();
        lignes = LignesRecentes().mid(m);
        ASSERT_TRUE(fini) << S(lignes);
    }
    // Every check answered within a second all through, and the order for
    // task 000002 sent during the run deferred with its line.
    void ChecksRepondusEtOrdreDiffere(const QStringList& lignes) {
        EXPECT_GE(envoyes_.size(), 16);
        ReponsesEnMoinsDe(1000);
        EXPECT_EQ(
            lignes.filter("UDP: Download order deferred: 000002: a download is running").size(), 1)
            << S(lignes);
    }

    QDateTime now_;
    Frm_Main* fenetre_ = nullptr;
    quint16 port_ = 0;
    QUdpSocket peer_;
    std::vector<std::unique_ptr<QUdpSocket>> pairs_;
    QTimer checks_;
    QMap<int, qint64> envoyes_;
    QMap<int, qint64> recus_;
};

// Checks every 250 ms while a download falls due: the run starts from a
// launch tick outside any datagram's handling, the checks are answered
// within a second all through the run and its pause, and an order for
// another task is deferred with its line.
TEST_F(SchedulerUdpTest, ARunStartsOutsideADatagramsHandlingAndDatagramsAreHandledAllThroughIt) {
    Tache(QStringLiteral("000001"), QStringLiteral("JIN00001"));
    Tache(QStringLiteral("000002"), QStringLiteral("JIN00012"));
    int profondeur = -1;
    int runs = 0;
    SetLaunchDownloadForTests([&](const QString&, bool) {
        if (runs++ > 0) return;
        profondeur = DispatchUDPEnCours;
        DownloadEnCours = true;
        Envoyer(QStringLiteral("<Do:Download><SongId:JIN00012>"));
        QEventLoop boucle;
        QTimer::singleShot(1500, &boucle, &QEventLoop::quit);
        boucle.exec();
        DownloadEnCours = false;
    });
    QStringList l;
    ASSERT_NO_FATAL_FAILURE(CourirSousLesChecks([&] { return runs > 0; }, 15000, l));
    EXPECT_EQ(profondeur, 0) << "the run started inside a datagram's handling";
    ChecksRepondusEtOrdreDiffere(l);
}

// An order that comes while a program's start waits for the starter's
// answer (the starter stopped, as by the system) runs after the start, never
// inside its wait: the start fails at its bound, the starter is replaced,
// said once, and the order's run comes after, also after the failure's
// report, which mails the station (slowly here) and turns the loop.
TEST_F(SchedulerUdpTest, AnOrderThatComesWhileAProgramsStartWaitsRunsAfterItNeverInsideIt) {
    Tache(QStringLiteral("000001"), QStringLiteral("JIN00001"));
    bool dansLeDemarrage = false, imbrique = false;
    int runs = 0;
    SetLaunchDownloadForTests([&](const QString&, bool) {
        ++runs;
        if (dansLeDemarrage) imbrique = true;
    });
    const qint64 premier = LancerProgrammeExterne(QStringLiteral("/bin/true"), {});
    ASSERT_GT(premier, 0);
    EXPECT_EQ(AttenteFinProcessusExterne(premier, 10000), 0);
    const pid_t starter = platform::StarterPid();
    ASSERT_GT(starter, 0);
    ASSERT_EQ(::kill(starter, SIGSTOP), 0);
    OptionsChargees = true;
    SetEnvoiMailHook([](bool, const QString&, const QString&, const QString&, bool) { QThread::msleep(200); });
    const qsizetype m = LignesRecentes().size();
    QTimer::singleShot(200, [&] { Envoyer(QStringLiteral("<Do:Download><SongId:JIN00001>")); });
    dansLeDemarrage = true;
    const qint64 pid = LancerProgrammeExterne(QStringLiteral("/bin/true"), {});
    dansLeDemarrage = false;
    ::kill(starter, SIGCONT);
    EXPECT_EQ(pid, 0);
    EXPECT_FALSE(imbrique) << "the order's run ran inside the start's wait";
    EXPECT_TRUE(AttendreQue([&] { return runs == 1; }, 10000)) << S(LignesRecentes().mid(m));
    const QStringList l = LignesRecentes().mid(m);
    EXPECT_EQ(l.filter(QStringLiteral("Err: 53 (not started within 10 s: /bin/true)")).size(), 1) << S(l);
    EXPECT_EQ(l.filter(QStringLiteral("Err: The program starter (pid %1) was lost: it did not answer within 10 s").arg(starter)).size(), 1)
        << S(l);
    const qint64 apres = LancerProgrammeExterne(QStringLiteral("/bin/true"), {});
    EXPECT_GT(apres, 0);
    EXPECT_NE(platform::StarterPid(), starter);
    AttenteFinProcessusExterne(apres, 10000);
}

// An order deferred while a download ran, whose retry falls due as the
// queue begins its next run (the queue turns the loop between taking the
// entry and running it, the retry's timer overdue there): the order waits
// for the queue's run and its pause, then runs once, as a run of its own.
TEST_F(SchedulerUdpTest, ADeferredOrderDueAsTheQueueBeginsARunRunsOnceAfterIt) {
    Tache(QStringLiteral("000001"), QStringLiteral("JIN00001"));
    Tache(QStringLiteral("000002"), QStringLiteral("JIN00012"));
    QStringList runs;
    bool dedans = false;
    QStringList imbriques;
    SetLaunchDownloadForTests([&](const QString& no, bool) {
        if (dedans) imbriques << no;
        runs << no;
        TraceLog(QStringLiteral("engine DL ") + no);
        dedans = true;
        DownloadEnCours = true;
        QEventLoop boucle;
        QTimer::singleShot(400, &boucle, &QEventLoop::quit);
        boucle.exec();
        DownloadEnCours = false;
        dedans = false;
    });
    const qsizetype m = LignesRecentes().size();
    // A download under way (started by hand): the order is deferred.
    DownloadEnCours = true;
    Envoyer(QStringLiteral("<Do:Download><SongId:JIN00012>"));
    const QString differe = QStringLiteral("UDP: Download order deferred: 000002: a download is running");
    ASSERT_TRUE(AttendreQue([&] { return LignesRecentes().mid(m).contains(differe); }, 5000))
        << S(LignesRecentes().mid(m));
    DownloadEnCours = false;
    // The scheduled task falls due; the loop is held until the order's retry
    // is overdue, then the queue's tick takes the entry.
    AjouterALaFile(FileDL(), QStringLiteral("000001"), QString(), Producteur{});
    QThread::msleep(700);
    fenetre_->TimerLaunchDL_Timer();
    ASSERT_TRUE(AttendreQue([&] { return runs.size() >= 2 && !dedans; }, 10000)) << S(LignesRecentes().mid(m));
    const QStringList l = LignesRecentes().mid(m);
    EXPECT_TRUE(imbriques.isEmpty()) << "a run began inside another: " << S(imbriques) << "\n" << S(l);
    EXPECT_EQ(runs, (QStringList{"000001", "000002"})) << S(l);
    // The order ran after the queue's run had ended, pause included.
    const qsizetype fin = l.indexOf(QRegularExpression(QStringLiteral("^DL: Remove from Current List: 000001")));
    EXPECT_GE(fin, 0) << S(l);
    EXPECT_GT(l.indexOf(QStringLiteral("engine DL 000002")), fin) << S(l);
    // Once: no further run of it comes.
    EXPECT_FALSE(AttendreQue([&] { return runs.size() > 2; }, 1500)) << S(runs);
    EXPECT_EQ(OrdresDownloadEnAttente(), 0);
}

// A run whose transfer stalls, the program waiting on its peer: a put whose
// server takes the whole file and never sends its final reply, or an SFTP
// put whose server stops midway. The checks are answered within a second
// all through the wait, and an order for another task is deferred with its
// line.
class StalledTransferTest : public SchedulerUdpTest {
  protected:
    void Parcourir(bool sftp) {
        Tache(QStringLiteral("000001"), QStringLiteral("JIN00001"));
        Tache(QStringLiteral("000002"), QStringLiteral("JIN00012"));
        QTemporaryDir dossier;
        TestServer serveur;
        if (sftp) {
            ASSERT_TRUE(serveur.Start(QStringLiteral("sftp_start"), dossier.path()))
                << serveur.erreurs.toStdString();
            writeInstallation(("[Installation]\r\nPairsUDP=127.0.0.2\r\nCleSftp=" + dossier.path() +
                               "/client_key\r\n")
                                  .toUtf8());
            platform::ReloadInstallation();
            QFile cle(dossier.path() + QStringLiteral("/hostkey.pub"));
            ASSERT_TRUE(cle.open(QIODevice::ReadOnly));
            const QList<QByteArray> parts = cle.readAll().split(' ');
            writeFile(QStringLiteral("Settings/known_hosts"),
                      "[127.0.0.1]:" + QByteArray::number(serveur.port) + " " + parts[0] + " " +
                          parts[1] + "\n");
        } else {
            FtpClient::OublierServeurs();
            ASSERT_TRUE(serveur.Start(QStringLiteral("fakeftp_start"), dossier.path(),
                                      {QStringLiteral("silent")}))
                << serveur.erreurs.toStdString();
        }
        writeFile(QStringLiteral("gros.bin"), QByteArray((sftp ? 8 : 1) * 1024 * 1024, 'g'));
        int runs = 0;
        bool gele = false;
        qint32 resultat = -1;
        QString texte;
        SetLaunchDownloadForTests([&](const QString&, bool) {
            if (runs++ > 0) return;
            DownloadEnCours = true;
            FtpClient c;
            c.ServerHost = QStringLiteral("127.0.0.1");
            c.ServerPort = serveur.port;
            c.LoginUser = sftp ? QStringLiteral("root") : QStringLiteral("tester");
            c.LoginPassword = QStringLiteral("secret");
            c.SecureSession = sftp;
            c.SecurityFlags = sftp ? FtpClient::kSecuriteSsh : 0;
            c.TimeoutSeconds = 3;
            if (c.Connect() == 0) {
                // The server stops once the put moves.
                if (sftp)
                    QObject::connect(&c, &FtpClient::OnProgress, &c, [&] {
                        if (!gele) serveur.Freeze(true);
                        gele = true;
                    });
                Envoyer(QStringLiteral("<Do:Download><SongId:JIN00012>"));
                resultat = c.PutFile(path(QStringLiteral("gros.bin")), QStringLiteral("gele.bin"));
                texte = c.FtpErrorText;
                c.Disconnect();
            } else {
                texte = c.FtpErrorText;
            }
            DownloadEnCours = false;
        });
        QStringList l;
        ASSERT_NO_FATAL_FAILURE(CourirSousLesChecks([&] { return runs > 0; }, 60000, l));
        serveur.Freeze(false);
        EXPECT_EQ(resultat, FtpClient::kErrTimeOut) << texte.toStdString();
        ChecksRepondusEtOrdreDiffere(l);
    }
};

TEST_F(StalledTransferTest, APutWhoseFinalReplyNeverComesHoldsNoDatagram) {
    Parcourir(false);
}

TEST_F(StalledTransferTest, AnSftpPutWhoseServerStoppedHoldsNoDatagram) {
    Parcourir(true);
}

// 40 upload commands, each followed by a check, then one more check: the
// commanded runs never hold the datagrams, and the last check is answered
// within a second.
TEST_F(SchedulerUdpTest, FortyCommandAndCheckPairsThenACheckAnsweredWithinASecond) {
    TacheULCommandee(QStringLiteral("000007"), QStringLiteral("TITRE"));
    int runs = 0;
    SetLaunchUploadForTests([&](const QString&, bool) { ++runs; });
    const qsizetype m = LignesRecentes().size();
    // The pairs' checks ask one of the peer's ports; the last check asks
    // another.
    for (int i = 0; i < 40; ++i) {
        Envoyer(QStringLiteral("TITRE"));
        Envoyer(QStringLiteral("<Do:Check><Address:127.0.0.2><NoPort:%1><Id:%2>")
                    .arg(pairs_[0]->localPort())
                    .arg(1000 + i));
    }
    ASSERT_TRUE(AttendreQue(
        [&] {
            return LignesRecentes().mid(m).filter("UDP: Data arrival: <Do:Check>").size() >= 40;
        },
        30000))
        << S(LignesRecentes().mid(m));
    envoyes_[7] = TickCountMs();
    Envoyer(QStringLiteral("<Do:Check><Address:127.0.0.2><NoPort:%1><Id:7>")
                .arg(pairs_[9]->localPort()));
    ASSERT_TRUE(AttendreQue([this] { return recus_.contains(7); }, 5000))
        << S(LignesRecentes().mid(m));
    EXPECT_LT(recus_.value(7) - envoyes_.value(7), 1000);
    EXPECT_GE(runs, 1);
}

}  // namespace
}  // namespace dz::test
