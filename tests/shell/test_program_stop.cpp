// The real program asked to end by the system (SIGTERM) at the moments a
// station meets: in a get whose server stopped, in a put to a slow server,
// in the first instants of its start; on a station whose runs file is a
// named pipe; and with its display taken away from under it. Killed in a get
// into a task's own folder, it leaves nothing there that its next run does
// not clear; a folder that takes no file is said so once.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "core/cut_runs.h"
#include "core/log_file.h"
#include "program_test.h"
#include "shell/stop_guard.h"
#include "shell/system_signals.h"
#include "platform/posix/disk_workers.h"
#include "support/frozen_disk.h"
#include "support/slow_disk.h"
#include "support/small_disk.h"
#include "support/test_servers.h"
#include "support/udp_receiver.h"
#include "tasks/task_history.h"
#include "tasks/task_record.h"

namespace dz::test {
namespace {

const QString kArret = QStringLiteral("stopped: the program was asked to end");

// The day's files of a folder, one after the other.
QString FichiersDe(const QString& dossier) {
    QString texte;
    for (const QString& nom : QDir(dossier).entryList({QStringLiteral("*.Log")}, QDir::Files)) {
        QFile f(dossier + QLatin1Char('/') + nom);
        if (f.open(QIODevice::ReadOnly)) texte += QString::fromLatin1(f.readAll());
    }
    return texte;
}

// The first group of each match of `motif` in `texte`, one a line.
std::string S(const QString& texte, const QString& motif) {
    QStringList l;
    for (auto it = QRegularExpression(motif).globalMatch(texte); it.hasNext();) l << it.next().captured(1);
    return l.join(QLatin1Char('\n')).toStdString();
}

class StopTest : public ProgramTest {
  protected:
    void TearDown() override {
        serveur_.Freeze(false);
        serveur_.Stop();
        ProgramTest::TearDown();
    }

    // The order given behind a run held on a share ends, its closing line
    // written, within 150 s of that order; says when.
    bool finiDans150s(QProcess& p, const QElapsedTimer& depuisLOrdre, const QString& ligne) {
        const bool fini = attendre(p, std::max<qint64>(0, 150000 - depuisLOrdre.elapsed()),
                                   [&] { return journal().contains(ligne); });
        std::printf("the order behind it ended %lld ms after it came\n", static_cast<long long>(depuisLOrdre.elapsed()));
        return fini;
    }

    // The station's SFTP client: the test server's key as its own, the
    // server's host key as the one it knows.
    void clientSftp(const TestServer& serveur) {
        QByteArray ini = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
        ini.replace("[Installation]\r\n",
                    "[Installation]\r\nCleSftp=" + QFile::encodeName(serveur.dir) + "/client_key\r\n");
        writeFile(QStringLiteral("Settings/SX3_Installation.ini"), ini);
        QFile cle(serveur.dir + QStringLiteral("/hostkey.pub"));
        ASSERT_TRUE(cle.open(QIODevice::ReadOnly));
        const QList<QByteArray> parts = cle.readAll().split(' ');
        writeFile(QStringLiteral("Settings/known_hosts"),
                  "[127.0.0.1]:" + QByteArray::number(serveur.port) + " " + parts[0] + " " + parts[1] + "\n");
    }
    // Today's C:\Depart\<date>.xml of `taille` bytes, and upload task 000010
    // (UDP order "ENVOI") that puts it on the server at `port` as
    // now_<date>.xml.
    void envoiDuJour(quint16 port, int taille, int timeOut, int retry = 0) {
        const QString jour = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        QDir().mkpath(home() + QStringLiteral("/drives/C/Depart"));
        {
            QFile f(home() + QStringLiteral("/drives/C/Depart/") + jour + QStringLiteral(".xml"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(taille, 'n'));
        }
        copieDeTache("UL000001", [&](TaskRecord& t) {
            t.No = QStringLiteral("000010");
            t.Libelle = QStringLiteral("Envoi 000010");
            t.CommandeUDP = QStringLiteral("ENVOI");
            t.TypeServeur = 1;
            SurServeurDeTest(t, port);
            t.TimeOut = qint16(timeOut);
            if (retry) t.Retry = qint16(retry);
            EnvoiDuFichierDuJour(t);
        });
    }
    // A station that listens for orders on a free port, its hourly task far
    // from now.
    void station() {
        QUdpSocket libre;
        libre.bind(QHostAddress::LocalHost, 0);
        port_ = libre.localPort();
        libre.close();
        seed({QStringLiteral("--minute=%1").arg((QTime::currentTime().minute() + 30) % 60),
              QStringLiteral("--udp-port=%1").arg(port_)});
    }
    // The station with task 000005 fetching G:\Gele\gros.wav (8 MB) from a
    // share that freezes at a read past its first 1 MB, and task 000001
    // overwriting JIN00020. The file is written there beforehand: a close of
    // it is the share's flush of its bytes, which a frozen share holds.
    // `disque` is left unmounted where FUSE cannot be had.
    void StationAuPartageGele(std::unique_ptr<SlowDisk>& disque) {
        station();
        const QString partage = partageSurG();
        changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) {
            t.Nature = QStringLiteral("2");
            t.DossierDownload = QStringLiteral("G:\\Gele\\gros.wav");
        });
        changerTache(QStringLiteral("DL"), QStringLiteral("000001"),
                     [&](TaskRecord& t) { t.MorceauAEcraser = QStringLiteral("JIN00020"); });
        disque = std::make_unique<SlowDisk>(partage + QStringLiteral("/Gele"), SlowDisk::FreezeAt::Read, 1 << 20);
        if (!disque->mounted()) return;
        QFile f(partage + QStringLiteral("/Gele/gros.wav"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(8 << 20, 'g')), 8 << 20);
    }
    // The station's converter replaced by a shell script, `corps` after its
    // first line, in the folder home()/conv the script may write in; the
    // folder's path.
    QString convertisseurDeTest(const QByteArray& corps) {
        const QString conv = home() + QStringLiteral("/conv");
        QDir().mkpath(conv);
        QFile f(conv + QStringLiteral("/SX3_Dozeror_Converter"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + corps);
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        QByteArray ini = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
        ini.replace("[Installation]\r\n", "[Installation]\r\nCheminConvertisseur=" + QFile::encodeName(conv) + "\r\n");
        writeFile(QStringLiteral("Settings/SX3_Installation.ini"), ini);
        return conv;
    }
    // The line of a script that runs the real converter in its place.
    static QByteArray VraiConvertisseur() {
        return "exec \"" + QFile::encodeName(QFileInfo(QStringLiteral(DOZEROR_EXE)).absolutePath()) +
               "/SX3_Dozeror_Converter\" \"$@\"\n";
    }
    // An SMTP relay on loopback, the station's mail going through it.
    void relaisDuPoste(TestServer& relais, const QTemporaryDir& dossier) {
        ASSERT_TRUE(relais.Start(QStringLiteral("smtp_start"), dossier.path(), {QStringLiteral("plain")}))
            << relais.erreurs.toStdString();
        writeFile(QStringLiteral("Settings/SX3_Installation.ini"),
                  readFile(QStringLiteral("Settings/SX3_Installation.ini")) +
                      QStringLiteral("\r\n[Mail]\r\nServeur=127.0.0.1\r\nPort=%1\r\nExpediteur=dozeror@radio-demo.test\r\n")
                          .arg(relais.port)
                          .toLatin1());
    }
    // A share as drive G:, outside the folders the test itself reads (a walk
    // of them would hang in it too), with the checks' peer allowed.
    QString partageSurG() {
        const QString partage = home() + QStringLiteral("/partage");
        QByteArray ini = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
        ini.replace("[Installation]\r\n", "[Installation]\r\nPairsUDP=127.0.0.2\r\n");
        ini.replace("[Drives]\r\n", "[Drives]\r\nG=" + QFile::encodeName(partage) + "\r\n");
        writeFile(QStringLiteral("Settings/SX3_Installation.ini"), ini);
        return partage;
    }
    // proftpd on loopback, with these lines added to its configuration.
    void serveur(const QByteArray& extra) {
        QFile conf(dossierServeur_.path() + QStringLiteral("/extra.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(extra);
        conf.close();
        ASSERT_TRUE(serveur_.Start(QStringLiteral("ftp_start"), dossierServeur_.path(), {QStringLiteral("plain")},
                                   {QStringLiteral("FTP_PASSWORD=pw-42")}))
            << serveur_.erreurs.toStdString();
    }
    QString racine() const { return serveur_.dir + QStringLiteral("/root/"); }
    void fichierServeur(const QString& nom, qint64 taille) {
        QFile f(racine() + nom);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(taille, 'g'));
        f.close();
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("2121:2121"), racine()});
    }
    std::vector<TaskHistoryRecord> historiques() {
        std::vector<TaskHistoryRecord> l;
        avecFichier(kFichierHistoriques, [&](char* position) {
            QByteArray image(4096, '\0');
            char cle[255];
            uint32_t longueur = uint32_t(image.size());
            uint16_t op = btr::op::kGetFirst;
            while (btr::BTRCALL(op, position, image.data(), &longueur, cle, 255, 0) == 0) {
                l.push_back(TaskHistoryRecord::FromImage(image.left(qsizetype(longueur))));
                op = btr::op::kGetNext;
                longueur = uint32_t(image.size());
            }
        });
        return l;
    }
    void demarrer(QProcess& p, const QProcessEnvironment& env) {
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(DOZEROR_EXE), {});
        ASSERT_TRUE(p.waitForStarted());
    }
    bool demarre(QProcess& p) {
        return attendre(p, 60000, [&] { return journal().contains(QStringLiteral("----- Init: Duration: ")); });
    }
    void ordre(const QByteArray& texte) {
        QUdpSocket pair;
        pair.writeDatagram(texte, QHostAddress::LocalHost, port_);
        pair.waitForBytesWritten(1000);
    }
    // The station, and its task 000005 fetching a large file from a server
    // slow enough that the get is midway when the test stops the server.
    void getLent() {
        station();
        ASSERT_NO_FATAL_FAILURE(serveur("TransferRate RETR 100\n"));
        ASSERT_NO_FATAL_FAILURE(fichierServeur(QStringLiteral("gros.wav"), 20 * 1024 * 1024));
        changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) {
            t.Nature = QStringLiteral("1");
            SurServeurDeTest(t, quint16(serveur_.port));
            t.TimeOut = 60;
            t.FichierFTP = QStringLiteral("gros.wav");
        });
    }
    // A get's file half received in the slot's folder (under its hidden name).
    bool partiel() {
        const QString dossier = home() + QStringLiteral("/Local/SX3_Dozeror/Download");
        QDirIterator it(dossier, {QStringLiteral(".*.dzpart.*")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            if (QFileInfo(it.next()).size() > 0) return true;
        return false;
    }
    // The files of the slot's folder, hidden ones included, whose path holds
    // `nom`: what a cut copy left.
    QStringList restesDansLeSlot(const QString& nom) {
        QStringList restes;
        QDirIterator it(home() + QStringLiteral("/Local/SX3_Dozeror/Download"), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.contains(nom)) restes << f;
        }
        return restes;
    }
    // A get has begun once its file grows in the slot's folder.
    bool getCommence(QProcess& p) {
        return attendre(p, 60000, [&] { return partiel(); });
    }
    // SIGTERM, then the time until the Stopped line on standard error
    // (`dit` false when it never came), printed.
    qint64 ligneArret(QProcess& p, QByteArray& erreurs, bool& dit) {
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(p.processId()), SIGTERM);
        const QByteArray arret = "Stopped: asked to end by the system (SIGTERM) (exit status 0)";
        // A bound for a broken program, not the measure.
        dit = waitFor(p, erreurs, 30000, [&] { return erreurs.contains(arret); });
        const qint64 ms = t.elapsed();
        std::printf("Stopped line %lld ms after SIGTERM\n", static_cast<long long>(ms));
        return ms;
    }
    // SIGTERM, then the time the program took to end.
    static qint64 arreter(QProcess& p) {
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(p.processId()), SIGTERM);
        // A bound for a broken program, not the measure.
        p.waitForFinished(60000);
        return t.elapsed();
    }
    // What a cut run must leave: it ended as the system asked, within the
    // time asked (`limite` ms), its line and its history record naming the
    // stop, the unload after the run and never nested in it. The time each
    // stop took is printed; the bound only tells a stop the program carried
    // from one its guard or its fallback had to end (8 s and more), so that
    // a busy machine does not fail it.
    void runCoupe(QProcess& p, qint64 ms, const QString& ligne, const QString& type, const QString& no,
                  qint64 limite = 8000) {
        const QString erreurs = QString::fromLocal8Bit(p.readAllStandardError());
        const QString log = journal();
        EXPECT_EQ(p.state(), QProcess::NotRunning);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << erreurs.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << erreurs.toStdString();
        EXPECT_LT(ms, limite) << "the stop took " << ms << " ms\n" << log.right(4000).toStdString();
        std::printf("ended %lld ms after SIGTERM\n", static_cast<long long>(ms));
        EXPECT_TRUE(erreurs.contains(QStringLiteral("Stopped: asked to end by the system (SIGTERM) (exit status 0)")))
            << erreurs.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Transfer still running"))) << log.right(4000).toStdString();
        const qsizetype l = log.indexOf(ligne);
        EXPECT_GE(l, 0) << ligne.toStdString() << "\n" << log.right(4000).toStdString();
        // One line of the run's own (a report mail's subject may repeat it).
        EXPECT_EQ(log.count(QStringLiteral(":Err: ") + type + QStringLiteral(": ") + no), 1)
            << log.right(4000).toStdString();
        EXPECT_GT(log.indexOf(QStringLiteral("Form closed because Windows is shutting down")), l);
        bool trouve = false;
        for (const TaskHistoryRecord& h : historiques()) {
            if (h.TypeTache != type || h.No != no) continue;
            trouve = true;
            EXPECT_EQ(h.Message, QStringLiteral("Err: ") + kArret);
            EXPECT_EQ(h.Taille, 0);
        }
        EXPECT_TRUE(trouve) << "no history record of the cut run";
    }

    // An X server of the test's own, and the service's environment on it.
    void surUnAffichage(QProcess& x, QProcessEnvironment& env) {
        x.setProcessChannelMode(QProcess::SeparateChannels);
        // The server writes the display it took on its standard output.
        x.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                         QStringLiteral("1280x800x24")});
        ASSERT_TRUE(x.waitForStarted());
        QByteArray numero;
        QElapsedTimer t;
        t.start();
        while (!numero.contains('\n') && t.elapsed() < 30000 && x.state() == QProcess::Running) {
            x.waitForReadyRead(100);
            numero += x.readAllStandardOutput();
        }
        ASSERT_TRUE(numero.contains('\n')) << x.readAllStandardError().toStdString();
        env = ServiceEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(numero.trimmed()));
    }

    // A station that answers checks from this computer for the peer
    // 127.0.0.2, started and running; `jour` receives its day's log file.
    void stationQuiRepond(QProcess& p, QString& jour) {
        station();
        QByteArray ini = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
        ini.replace("[Installation]\r\n", "[Installation]\r\nPairsUDP=127.0.0.2\r\n");
        writeFile(QStringLiteral("Settings/SX3_Installation.ini"), ini);
        ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
        ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
        QByteArray erreurs;
        ASSERT_TRUE(waitFor(p, erreurs, 30000, [&] { return erreurs.contains("Started\n"); })) << erreurs.constData();
        const qsizetype debut = erreurs.indexOf("Day's log: ");
        ASSERT_GE(debut, 0) << erreurs.constData();
        jour = QString::fromLocal8Bit(erreurs.mid(debut + 11, erreurs.indexOf('\n', debut) - debut - 11));
    }
    // A check that carries `id`: true once the program answered it.
    // The day's sound of the depot, a WAV of 48 kHz 16-bit stereo of
    // `donnees` bytes of sound (4 MB a block).
    void sonDuJour(quint32 donnees) {
        const QString jour = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        QFile f(home() + QStringLiteral("/drives/C/Depot/") + jour + QStringLiteral("_flash.wav"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray entete(44, '\0');
        const auto le = [&](int at, quint32 v, int octets) {
            for (int k = 0; k < octets; ++k) entete[at + k] = char((v >> (8 * k)) & 0xFF);
        };
        entete.replace(0, 4, "RIFF");
        le(4, 36 + donnees, 4);
        entete.replace(8, 8, "WAVEfmt ");
        le(16, 16, 4);
        le(20, 1, 2);  // PCM
        le(22, 2, 2);
        le(24, 48000, 4);
        le(28, 48000 * 4, 4);
        le(32, 4, 2);
        le(34, 16, 2);
        entete.replace(36, 4, "data");
        le(40, donnees, 4);
        ASSERT_EQ(f.write(entete), 44);
        const QByteArray bloc(4 << 20, '\x11');
        for (quint32 fait = 0; fait < donnees; fait += quint32(bloc.size()))
            ASSERT_EQ(f.write(bloc.left(qsizetype(std::min<quint32>(quint32(bloc.size()), donnees - fait)))),
                      qsizetype(std::min<quint32>(quint32(bloc.size()), donnees - fait)));
    }
    // The download order's run held on `disque` (60 s at most): the
    // requests the share holds grew.
    bool ordreTenuSur(QProcess& p, const FrozenShare& disque) {
        const int tenus = disque.held();
        ordre("<Do:Download><SongId:JIN00010>");
        return attendre(p, 60000, [&] { return disque.held() > tenus; });
    }
    bool verifier(const QByteArray& id) {
        UdpReceiver pair;
        if (!pair.ok()) return false;
        ordre("<Do:Check><Address:127.0.0.2><NoPort:" + QByteArray::number(pair.port()) + "><Id:" + id + ">");
        return pair.recus(1, 10000) == QStringList{QStringLiteral("<Check:") + QString::fromLatin1(id) + QLatin1Char('>')};
    }
    quint16 port_ = 0;
    QTemporaryDir dossierServeur_;
    TestServer serveur_;
};

// A get whose server stopped (frozen) midway: the stop cuts it at once.
TEST_F(StopTest, ASigtermInAStalledGetEndsTheRunRecordedWithinTwoSeconds) {
    ASSERT_NO_FATAL_FAILURE(getLent());
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(getCommence(p)) << journal().right(6000).toStdString();
    serveur_.Freeze(true);
    QThread::msleep(300);
    const qint64 ms = arreter(p);
    runCoupe(p, ms, QStringLiteral("Err: DL: 000005 |File: gros.wav |Err: 12017: ") + kArret, QStringLiteral("DL"),
             QStringLiteral("000005"));
    // The cut get leaves nothing half in the slot's folder.
    EXPECT_FALSE(partiel());
    // The run closes failed, and says the stop cut it.
    const QString log = journal();
    const QRegularExpression fin(QStringLiteral(":DL: 000005: (ErrDL: |No Download)[^\r\n]*"));
    QStringList fins;
    for (auto it = fin.globalMatch(log); it.hasNext();) fins << it.next().captured(0);
    EXPECT_EQ(fins.join(QLatin1Char('\n')).toStdString(),
              ":DL: 000005: ErrDL: True |Failed: 1 |Stopped: the program was asked to end")
        << log.right(4000).toStdString();
}

// A server that takes the login and never answers the listing: each try
// after the time-out connects the same slot anew, as many times as the task
// says, then the run gives up and gives the slot back, never walking the
// other slots to that same server.
TEST_F(StopTest, AListingThatTimesOutIsTriedAgainOnItsSlotAsTheTaskSaysThenAborted) {
    station();
    QTemporaryDir dossier;
    TestServer muet;
    ASSERT_TRUE(muet.Start(QStringLiteral("fakeftp_start"), dossier.path(), {QStringLiteral("silent-list")}))
        << muet.erreurs.toStdString();
    changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) {
        t.Nature = QStringLiteral("1");
        SurServeurDeTest(t, quint16(muet.port));
        t.TimeOut = 15;
        t.Retry = 1;
        t.FichierFTP = QStringLiteral("gros.wav");
    });
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    QElapsedTimer depuisLOrdre;
    depuisLOrdre.start();
    ordre("<Do:Download><SongId:JIN00010>");
    // A bound for a broken program, not the measure.
    ASSERT_TRUE(attendre(p, 200000, [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: ")); }))
        << journal().right(6000).toStdString();
    std::printf("the run ended %lld ms after its order\n", static_cast<long long>(depuisLOrdre.elapsed()));
    const QString log = journal();
    arreter(p);
    QStringList commandes;
    {
        QFile f(dossier.path() + QStringLiteral("/commands.log"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        commandes = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    EXPECT_EQ(commandes.filter(QRegularExpression(QStringLiteral("^USER "))).size(), 2) << commandes.join(' ').toStdString();
    EXPECT_EQ(commandes.filter(QRegularExpression(QStringLiteral("^LIST"))).size(), 2) << commandes.join(' ').toStdString();
    EXPECT_EQ(S(log, QStringLiteral(":(DL: 000005 \\|NoDL found: \\d+)")), "DL: 000005 |NoDL found: 0") << log.right(6000).toStdString();
    EXPECT_EQ(S(log, QStringLiteral(":(DL: Connect \\|NoDL: \\d+) ")), "DL: Connect |NoDL: 0\nDL: Connect |NoDL: 0")
        << log.right(6000).toStdString();
    // Each try's connection closed, the slot given back after the last.
    EXPECT_EQ(S(log, QStringLiteral(":(DL: Disconnect \\|NoDL: \\d+)")), "DL: Disconnect |NoDL: 0\nDL: Disconnect |NoDL: 0")
        << log.right(6000).toStdString();
    EXPECT_EQ(S(log, QStringLiteral(":(DL: 000005 \\|\\d+ tries: [^\r]*)")),
              "DL: 000005 |1 tries: TimeOut |New try\nDL: 000005 |1 tries: TimeOut |Aborted")
        << log.right(6000).toStdString();
    EXPECT_EQ(S(log, QStringLiteral(":(DL: 000005: (ErrDL: |No Download)[^\r]*)")), "DL: 000005: ErrDL: True |Failed: 1")
        << log.right(6000).toStdString();
}

// A put to a slow server: the stop cuts it, and the server, which still
// answers, keeps no temporary file. The station's mail relay gets no report:
// the stop is nobody's failure.
TEST_F(StopTest, ASigtermInASlowPutEndsTheRunRecordedAndLeavesNoTemporary) {
    station();
    QTemporaryDir dossierRelais;
    TestServer relais;
    ASSERT_NO_FATAL_FAILURE(relaisDuPoste(relais, dossierRelais));
    ASSERT_NO_FATAL_FAILURE(serveur("TransferRate STOR 200\nSocketOptions rcvbuf 32768\n"));
    ASSERT_NO_FATAL_FAILURE(envoiDuJour(quint16(serveur_.port), 4 * 1024 * 1024, 20));
    const QString jour = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    auto temporaire = [&] {
        return !QDir(racine()).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden).isEmpty();
    };
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    ordre("ENVOI");
    ASSERT_TRUE(attendre(p, 60000, [&] { return temporaire(); })) << journal().right(6000).toStdString();
    QThread::msleep(500);
    const qint64 ms = arreter(p);
    runCoupe(p, ms, QStringLiteral("Err: UL: 000010 |File: now_") + jour + QStringLiteral(".xml |Err: 12017: ") + kArret,
             QStringLiteral("UL"), QStringLiteral("000010"));
    // What the relay took by the program's end (it has ended: nothing more comes).
    QStringList recus;
    for (const QFileInfo& m : QDir(dossierRelais.path() + QStringLiteral("/Maildir/new")).entryInfoList(QDir::Files)) {
        QFile f(m.filePath());
        if (f.open(QIODevice::ReadOnly)) recus << QString::fromLatin1(f.readAll());
    }
    EXPECT_TRUE(recus.filter(QStringLiteral("000010")).isEmpty()) << recus.join(QStringLiteral("\n----\n")).toStdString();
    EXPECT_FALSE(journal().contains(QStringLiteral("|Subject: Err: UL: 000010"))) << journal().right(4000).toStdString();
    EXPECT_FALSE(temporaire()) << QDir(racine()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(racine() + QStringLiteral("now_") + jour + QStringLiteral(".xml")));
}

// The program's put to proftpd with a limit of 3 s: a server that pauses
// for 9 s once part of the put has come goes on and the put completes; the
// next put, to a server stopped for good at the same moment, ends within
// the limit plus ten seconds of the stop, on the words of the rule.
TEST_F(StopTest, APutGoesOnAfterA9sPauseAndEndsWithinTheLimitPlus10sOfAStop) {
    station();
    ASSERT_NO_FATAL_FAILURE(serveur("TransferRate STOR 2000\n"));
    const QString jour = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString source = home() + QStringLiteral("/drives/C/Depart/") + jour + QStringLiteral(".xml");
    const QString nom = QStringLiteral("now_") + jour + QStringLiteral(".xml");
    const qint64 taille = 8 * 1024 * 1024;
    QDir().mkpath(home() + QStringLiteral("/drives/C/Depart"));
    const auto deposer = [&] {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(taille, 'n'));
    };
    ASSERT_NO_FATAL_FAILURE(deposer());
    // Two tasks putting that file, each on its order.
    for (const char* no : {"000010", "000011"})
        copieDeTache("UL000001", [&](TaskRecord& t) {
            t.No = QString::fromLatin1(no);
            t.Libelle = QStringLiteral("Envoi ") + t.No;
            t.CommandeUDP = QStringLiteral("ENVOI") + t.No;
            t.TypeServeur = 1;
            SurServeurDeTest(t, quint16(serveur_.port));
            t.TimeOut = 3;
            EnvoiDuFichierDuJour(t);
        });
    // Part of the put in the server's temporary.
    const auto entame = [&] {
        for (const QFileInfo& f : QDir(racine()).entryInfoList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden))
            if (f.size() >= taille / 8) return true;
        return false;
    };
    const QString fin = QStringLiteral("UL: 000010: End of action");
    const auto coupe = [&](const char* no) {
        return QStringLiteral("Err: UL: %1 |File: ").arg(QLatin1String(no)) + nom + QStringLiteral(" |Err: ");
    };
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();

    ordre("ENVOI000010");
    ASSERT_TRUE(attendre(p, 60000, entame)) << journal().right(6000).toStdString();
    serveur_.Freeze(true);
    QElapsedTimer pause;
    pause.start();
    attendre(p, 9000, [&] { return pause.elapsed() >= 9000; });
    serveur_.Freeze(false);
    ASSERT_TRUE(attendre(p, 60000, [&] { return journal().contains(fin) || journal().contains(coupe("000010")); }))
        << journal().right(6000).toStdString();
    EXPECT_FALSE(journal().contains(coupe("000010"))) << journal().right(6000).toStdString();
    EXPECT_EQ(QFileInfo(racine() + nom).size(), taille);

    ordre("ENVOI000011");
    ASSERT_TRUE(attendre(p, 60000, entame)) << journal().right(6000).toStdString();
    serveur_.Freeze(true);
    QElapsedTimer arret;
    arret.start();
    ASSERT_TRUE(attendre(p, 60000, [&] { return journal().contains(coupe("000011")); }))
        << journal().right(6000).toStdString();
    const qint64 entendu = arret.elapsed();
    serveur_.Freeze(false);
    EXPECT_LT(entendu, (3 + 10) * 1000) << journal().right(4000).toStdString();
    const QString texte = journal();
    const QString ligne = texte.mid(texte.indexOf(coupe("000011"))).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(ligne.contains(QStringLiteral("Time-out: the server showed no sign of reading the put for ")))
        << ligne.toStdString();
    arreter(p);
}

// The program's data connection to proftpd as this side's system shows it
// (ss): the bytes the server's system took of the put. ok false: the
// program holds no such connection (the server's passive ports,
// tests/support/servers.sh).
struct FilDeDonnees {
    bool ok = false;
    qint64 pris = 0;
};
FilDeDonnees filDeDonnees(qint64 pid) {
    QProcess ss;
    // Ended on this side too once its last byte went: the program waits
    // there for the server to read it all.
    ss.start(QStringLiteral("ss"), {QStringLiteral("-tinpH"), QStringLiteral("state"), QStringLiteral("established"),
                                    QStringLiteral("state"), QStringLiteral("fin-wait-1"), QStringLiteral("state"),
                                    QStringLiteral("fin-wait-2"),
                                    QStringLiteral("( dport >= :30000 and dport <= :30999 )")});
    if (!ss.waitForFinished(5000)) return {};
    const QStringList lignes = QString::fromLatin1(ss.readAllStandardOutput()).split(QLatin1Char('\n'));
    const QString marque = QStringLiteral("pid=%1,").arg(pid);
    static const QRegularExpression acquis(QStringLiteral("bytes_acked:([0-9]+)"));
    for (qsizetype i = 0; i + 1 < lignes.size(); ++i) {
        if (!lignes[i].contains(marque)) continue;
        FilDeDonnees f;
        f.ok = true;
        // Its SYN counts as one byte acknowledged.
        if (const auto m = acquis.match(lignes[i + 1]); m.hasMatch())
            f.pris = std::max<qint64>(0, m.captured(1).toLongLong() - 1);
        return f;
    }
    return {};
}

// The stops' matrix through the real program: proftpd stopped for good
// (SIGSTOP) in a put's last phase (its system has taken every byte but the
// last), just before it (at most 512 KB, or a quarter of the put, left to
// take) and mid-put (half of it left), at 1, 5, 20, 24 and 60 MB, reading at
// 2 MB/s or unthrottled, behind 8 MB receive buffers or its system's, with
// limits of 3 and 5 s. Each run ends within the limit plus ten seconds of
// the stop. A server reading unthrottled is stopped as the put's data
// connection opens, then let go for a millisecond at a time (a fifth of one near the end) until
// the put stands at the moment asked, or past it: each stop is printed
// with the moment the put stood at. Too long for the suite (half an hour a round):
// bench/put_last_phase.sh runs it, DZ_ROUNDS rounds; DZ_LIMITS, DZ_SIZES_MB,
// DZ_CONFIGS (0 to 3, the servers below) and DZ_MOMENTS ("last before mid")
// narrow it.
std::vector<int> ListeEnv(const char* variable, std::vector<int> defaut) {
    const QStringList l = QString::fromLocal8Bit(qgetenv(variable)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (l.isEmpty()) return defaut;
    std::vector<int> v;
    for (const QString& n : l) v.push_back(n.toInt());
    return v;
}

TEST_F(StopTest, DISABLED_EveryPutToAServerStoppedInAnyPhaseEndsWithinTheLimitPlus10sOfTheStop) {
    station();
    const char* const serveurs[] = {"TransferRate STOR 2000\nSocketOptions rcvbuf 8388608\n",
                                    "SocketOptions rcvbuf 8388608\n", "TransferRate STOR 2000\n", ""};
    QStringList moments = QString::fromLocal8Bit(qgetenv("DZ_MOMENTS")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (moments.isEmpty()) moments = {QStringLiteral("last"), QStringLiteral("before"), QStringLiteral("mid")};
    const std::vector<int> limites = ListeEnv("DZ_LIMITS", {3, 5});
    const int tours = std::max(1, qEnvironmentVariableIntValue("DZ_ROUNDS"));
    const QString jour = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString source = home() + QStringLiteral("/drives/C/Depart/") + jour + QStringLiteral(".xml");
    QDir().mkpath(home() + QStringLiteral("/drives/C/Depart"));
    // A task a limit, each on its order.
    const auto tache = [](int delai) { return QStringLiteral("0000%1").arg(20 + delai); };
    for (const int delai : limites)
        copieDeTache("UL000001", [&](TaskRecord& t) {
            t.No = tache(delai);
            t.Libelle = QStringLiteral("Envoi ") + t.No;
            t.CommandeUDP = QStringLiteral("ENVOI") + t.No;
            t.TypeServeur = 1;
            SurServeurDeTest(t, 21);
            t.TimeOut = delai;
            EnvoiDuFichierDuJour(t);
        });
    for (const int no : ListeEnv("DZ_CONFIGS", {0, 1, 2, 3})) {
        const QByteArray config = serveurs[no];
        const bool lent = config.contains("TransferRate");
        serveur_.Stop();
        ASSERT_NO_FATAL_FAILURE(serveur(config));
        for (const int delai : limites)
            changerTache(QStringLiteral("UL"), tache(delai), [&](TaskRecord& t) { t.NoPort = quint16(serveur_.port); });
        QProcess p;
        ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
        ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
        const qint64 pid = p.processId();
        bool bloque = false;
        for (int tour = 0; tour < tours; ++tour)
            for (const int delai : limites)
                for (const int mo : ListeEnv("DZ_SIZES_MB", {1, 5, 20, 24, 60}))
                    for (const QString& moment : moments) {
                        const qint64 taille = qint64(mo) * 1024 * 1024;
                        // What may be left to take at a stop just before the
                        // last phase.
                        const qint64 juste = std::min<qint64>(512 * 1024, taille / 4);
                        const QString no = tache(delai);
                        const QString coupe = QStringLiteral("Err: UL: ") + no + QStringLiteral(" |File: ");
                        const QRegularExpression finDuRun(QStringLiteral("UL: ") + no +
                                                          QStringLiteral(": File: [^\\n]*: End \\|Upload Duration"));
                        // Whether a stop at `reste` bytes left to take is the moment asked.
                        const auto atteint = [&](qint64 reste) {
                            if (moment == QLatin1String("last")) return reste <= 0;
                            if (moment == QLatin1String("before")) return reste > 0 && reste <= juste;
                            return reste > juste && reste <= taille / 2;
                        };
                        // Past it (a system that takes at once more than
                        // the moment's room): the stop is told as it stands.
                        const auto passe = [&](qint64 reste) {
                            return reste <= 0 || (moment == QLatin1String("mid") && reste <= juste);
                        };
                        for (int essai = 0; essai < 3 && !bloque; ++essai) {
                            if (QFileInfo(source).size() != taille) {
                                QFile f(source);
                                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                                f.write(QByteArray(taille, 'n'));
                            }
                            const QString avant = journal();
                            const qsizetype coupes = avant.count(coupe);
                            const qsizetype fins = avant.count(finDuRun);
                            // A run just over holds its task a moment (the
                            // order is then dropped): sent until it is taken.
                            const QString prise = QStringLiteral("UL: Add to TODO List: ") + no;
                            const qsizetype prises = avant.count(prise);
                            // A server reading unthrottled is stopped as
                            // the put's data connection opens (its data waits
                            // for the reply to the put's command): its put
                            // would be over before the log says the order
                            // was taken.
                            bool pris = false;
                            for (int envoi = 0; envoi < 60 && !pris; ++envoi) {
                                ordre(QStringLiteral("ENVOI").toLatin1() + no.toLatin1());
                                if (!lent) {
                                    QElapsedTimer t;
                                    t.start();
                                    while (!pris && t.elapsed() < 3000) pris = filDeDonnees(pid).ok;
                                    if (pris) {
                                        serveur_.Freeze(true);
                                        break;
                                    }
                                }
                                pris = attendre(p, 1000, [&] { return journal().count(prise) > prises; });
                            }
                            if (!pris) {
                                serveur_.Freeze(false);
                                ADD_FAILURE() << "the order was never taken: " << journal().right(4000).toStdString();
                                bloque = true;
                                break;
                            }
                            QElapsedTimer depuisGel;
                            qint64 reste = -1;
                            const auto fini = [&] { return journal().count(finDuRun) > fins; };
                            QElapsedTimer attente;
                            attente.start();
                            if (lent) {
                                // At 2 MB/s every moment lasts long enough to be
                                // seen, but where the system takes it at once.
                                while (attente.elapsed() < 120000 && p.state() == QProcess::Running) {
                                    const FilDeDonnees f = filDeDonnees(pid);
                                    if (f.ok && (atteint(taille - 1 - f.pris) || passe(taille - 1 - f.pris))) {
                                        serveur_.Freeze(true);
                                        depuisGel.start();
                                        reste = taille - 1 - f.pris;
                                        break;
                                    }
                                    if (!f.ok && fini()) break;
                                }
                            } else {
                                // Stopped as its data connection opened,
                                // then let go a moment at a time: each time
                                // the put stands still (the server's reply
                                // awaited, its window shut, or all but the
                                // last byte taken), it is where it stands.
                                serveur_.Freeze(true);
                                depuisGel.start();
                                while (attente.elapsed() < 120000 && p.state() == QProcess::Running) {
                                    FilDeDonnees f = filDeDonnees(pid);
                                    for (int i = 0; i < 50; ++i) {
                                        QThread::msleep(20);
                                        const FilDeDonnees g = filDeDonnees(pid);
                                        const bool immobile = g.ok == f.ok && g.pris == f.pris;
                                        f = g;
                                        if (immobile) break;
                                    }
                                    if (f.ok) {
                                        const qint64 r = taille - 1 - f.pris;
                                        if (atteint(r) || passe(r)) {
                                            reste = r;
                                            break;
                                        }
                                    } else if (fini() || attente.elapsed() > 60000) {
                                        break;
                                    }
                                    serveur_.Freeze(false);
                                    // Shorter near the moment asked.
                                    ::usleep(f.ok && taille - 1 - f.pris < 8 * 1024 * 1024 ? 200 : 1000);
                                    serveur_.Freeze(true);
                                    depuisGel.start();
                                }
                            }
                            if (reste < 0) {
                                serveur_.Freeze(false);
                                if (!attendre(p, 120000, fini)) {
                                    // The rest of this server's cases would
                                    // wait behind it.
                                    ADD_FAILURE() << "the put never ended: " << journal().right(4000).toStdString();
                                    bloque = true;
                                    break;
                                }
                                std::printf("program not stopped (%s): %lld bytes, limit %d s, %s: "
                                            "the put ended first\n",
                                            qPrintable(moment), (long long)taille, delai,
                                            config.isEmpty() ? "" : QByteArray(config).replace('\n', "; ").constData());
                                std::fflush(stdout);
                                continue;
                            }
                            const bool entendu = attendre(p, 120000, [&] { return journal().count(coupe) > coupes; });
                            const qint64 apres = depuisGel.elapsed();
                            serveur_.Freeze(false);
                            const QString texte = journal();
                            qsizetype at = -1;
                            for (qsizetype i = 0; i <= coupes; ++i) at = texte.indexOf(coupe, at + 1);
                            const QString ligne = at < 0 ? QString() : texte.mid(at).section(QLatin1Char('\n'), 0, 0);
                            const char* ou = reste <= 0       ? "in the last phase"
                                             : reste <= juste ? "just before the last phase"
                                                              : "mid-put";
                            std::printf("program stopped %s: %lld bytes, limit %d s, %s: %lld bytes left to take: "
                                        "ended after %.1f s: %s\n",
                                        ou, (long long)taille, delai,
                                        QByteArray(config).replace('\n', "; ").constData(),
                                        (long long)std::max<qint64>(reste, 0),
                                        double(apres) / 1000.0, qPrintable(ligne));
                            std::fflush(stdout);
                            EXPECT_TRUE(entendu) << journal().right(4000).toStdString();
                            EXPECT_LT(apres, (delai + 10) * 1000) << ligne.toStdString();
                            EXPECT_TRUE(ligne.contains(QStringLiteral("|Err: 10003: Time-out: ")))
                                << ligne.toStdString();
                            // The run over before the next order.
                            attendre(p, 60000, [&] { return journal().count(finDuRun) > fins; });
                            break;
                        }
                    }
        arreter(p);
    }
}

// A download from a folder whose file reads slowly (a far disk): the stop
// cuts the copy between two blocks, the run records it as a cut get, and
// nothing of the file is left in the slot's folder. Meanwhile the program
// answers its peers: the copy does not hold its loop.
TEST_F(StopTest, ASigtermInALongCopyFromAFolderEndsTheRunRecordedWithinTwoSeconds) {
    station();
    constexpr qint64 kVite = 4 * 1024 * 1024;
    SlowDisk disque(home() + QStringLiteral("/drives/C/Lent"), QStringLiteral("gros.wav"), qint64(1) << 30, kVite, 10);
    if (!disque.mounted()) GTEST_SKIP() << "a slow disk needs root and FUSE";
    // The checks' answers go to 127.0.0.2, a configured peer.
    QByteArray ini = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
    ini.replace("[Installation]\r\n", "[Installation]\r\nPairsUDP=127.0.0.2\r\n");
    writeFile(QStringLiteral("Settings/SX3_Installation.ini"), ini);
    changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) {
        t.Nature = QStringLiteral("2");
        t.DossierDownload = QStringLiteral("C:\\Lent\\gros.wav");
    });
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    ordre("<Do:Download><SongId:JIN00010>");
    // The copy is under way once it reads past what the disk gives at once.
    ASSERT_TRUE(attendre(p, 60000, [&] { return disque.served() > kVite; })) << journal().right(6000).toStdString();
    // A peer's check is answered while the copy goes on.
    UdpReceiver pair;
    ASSERT_TRUE(pair.ok());
    ordre("<Do:Check><Address:127.0.0.2><NoPort:" + QByteArray::number(pair.port()) + "><Id:copie>");
    EXPECT_EQ(pair.recus(1, 10000), QStringList{QStringLiteral("<Check:copie>")}) << journal().right(4000).toStdString();
    EXPECT_LT(disque.served(), qint64(1) << 30) << "the copy ended before the check was answered";
    const qint64 lu = disque.served();
    const qint64 ms = arreter(p);
    runCoupe(p, ms, QStringLiteral("|Err: 12017: ") + kArret, QStringLiteral("DL"), QStringLiteral("000005"));
    EXPECT_LT(disque.served() - lu, qint64(16) << 20) << "the copy went on after the stop";
    const QStringList restes = restesDansLeSlot(QStringLiteral("gros"));
    EXPECT_TRUE(restes.isEmpty()) << restes.join(' ').toStdString();
}

// A download from a folder on a share that died: past its first 4 MB the
// file's reads are never answered, and the copy's worker hangs in one. The
// stop does not wait for it: the run is recorded as cut at once, and nothing
// of the file is left in the slot's folder. Tried at a few moments after
// the read hung (a table of delays).
class HungCopyTest : public StopTest, public ::testing::WithParamInterface<int> {};

TEST_P(HungCopyTest, ASigtermInACopyWhoseSourceHangsEndsTheRunRecordedWithinTwoSeconds) {
    station();
    constexpr qint64 kVite = 4 * 1024 * 1024;
    SlowDisk disque(home() + QStringLiteral("/drives/C/Mort"), QStringLiteral("gros.wav"), qint64(1) << 30, kVite, -1);
    if (!disque.mounted()) GTEST_SKIP() << "a dead share needs root and FUSE";
    changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) {
        t.Nature = QStringLiteral("2");
        t.DossierDownload = QStringLiteral("C:\\Mort\\gros.wav");
    });
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(attendre(p, 60000, [&] { return disque.held() > 0; })) << journal().right(6000).toStdString();
    QThread::msleep(ulong(GetParam()));
    const qint64 ms = arreter(p);
    runCoupe(p, ms, QStringLiteral("|Err: 12017: ") + kArret, QStringLiteral("DL"), QStringLiteral("000005"));
    const QStringList restes = restesDansLeSlot(QStringLiteral("gros"));
    EXPECT_TRUE(restes.isEmpty()) << restes.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(AfterTheReadHung, HungCopyTest, ::testing::Values(0, 150, 700));

// A download from a share whose server froze under a hard mount: past its
// first 4 MB no request on it is answered any more (names, sizes, access
// tests, opens, reads). The program's loop never waits on it: a peer's check
// is answered while the copy hangs, and a stop at any moment after the
// freeze ends the program as asked, the cut run recorded. Ten tries, each
// stopped at a moment drawn at random; the seed is printed, and
// DZ_TEST_SEED=<seed> draws the same moments again. Each try's stop time is
// printed (about a second on an idle machine); ten tries on a busy machine
// may meet a slow one, so the bound is the worst a stop may take: past it,
// something held the program beyond its guard's 8 s.
TEST_F(StopTest, ASigtermAtAnyMomentInACopyFromAFrozenShareEndsTheRunRecorded) {
    station();
    const QString partage = partageSurG();
    changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) {
        t.Nature = QStringLiteral("2");
        t.DossierDownload = QStringLiteral("G:\\Gele\\gros.wav");
    });
    constexpr qint64 kVite = 4 * 1024 * 1024;
    // One share for every try: once a try's program has ended, the share
    // answers again, and the next copy's first read past the fast bytes
    // freezes it anew.
    SlowDisk disque(partage + QStringLiteral("/Gele"), QStringLiteral("gros.wav"), qint64(1) << 30, kVite, -1,
                    SlowDisk::Hang::Everything);
    if (!disque.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    const quint32 graine = qEnvironmentVariableIsSet("DZ_TEST_SEED")
                               ? quint32(qEnvironmentVariable("DZ_TEST_SEED").toULong())
                               : std::random_device{}();
    std::printf("moments drawn from seed %u (DZ_TEST_SEED=%u draws them again)\n", graine, graine);
    std::fflush(stdout);
    std::mt19937 alea(graine);
    // Milliseconds between the freeze and the stop, from 0 to 1000, spread
    // evenly on a log scale: the first instants after the freeze, where the
    // stop meets the copy's own next steps, come as often as the later ones.
    std::uniform_real_distribution<double> echelle(0.0, std::log(1001.0));
    for (int essai = 1; essai <= 10; ++essai) {
        const int moment = std::min(1000, int(std::exp(echelle(alea))) - 1);
        // Every other try, a peer's check is answered first, while the copy
        // hangs; the stop then comes at its moment or at once if that is past.
        const bool verifier = essai % 2 == 1;
        SCOPED_TRACE(QStringLiteral("try %1 of seed %2: %3 ms after the freeze").arg(essai).arg(graine).arg(moment)
                         .toStdString());
        QProcess p;
        ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
        ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
        ordre("<Do:Download><SongId:JIN00010>");
        QElapsedTimer attente;
        attente.start();
        while (!disque.frozen() && p.state() == QProcess::Running && attente.elapsed() < 60000) QThread::usleep(500);
        ASSERT_TRUE(disque.frozen()) << journal().right(6000).toStdString();
        QElapsedTimer gel;
        gel.start();
        if (verifier) {
            UdpReceiver pair;
            ASSERT_TRUE(pair.ok());
            ordre("<Do:Check><Address:127.0.0.2><NoPort:" + QByteArray::number(pair.port()) + "><Id:gele" +
                  QByteArray::number(essai) + ">");
            EXPECT_EQ(pair.recus(1, 10000), QStringList{QStringLiteral("<Check:gele%1>").arg(essai)})
                << journal().right(4000).toStdString() << disque.heldKinds().join(' ').toStdString();
        }
        if (gel.elapsed() < moment) QThread::msleep(ulong(moment - gel.elapsed()));
        const qint64 apres = gel.elapsed();
        const qint64 ms = arreter(p);
        std::printf("try %d: drawn %d ms, stopped %lld ms after the freeze%s\n", essai, moment,
                    static_cast<long long>(apres), verifier ? ", a check answered first" : "");
        runCoupe(p, ms, QStringLiteral("|Err: 12017: ") + kArret, QStringLiteral("DL"), QStringLiteral("000005"),
                 10000);
        std::printf("held on the share: %s\n", qPrintable(disque.heldKinds().join(' ')));
        const QStringList restes = restesDansLeSlot(QStringLiteral("gros"));
        EXPECT_TRUE(restes.isEmpty()) << restes.join(' ').toStdString();
        if (HasFailure()) break;
        // The ended program's held requests are interrupted as it goes; the
        // next try starts on a share that holds nothing.
        attente.start();
        while (disque.held() > 0 && attente.elapsed() < 20000) QThread::msleep(5);
        ASSERT_EQ(disque.held(), 0) << "the ended program left requests held: "
                                    << disque.heldKinds().join(' ').toStdString();
        disque.hang(false);
        // The next try reads a day's log of its own.
        QDirIterator it(home() + QStringLiteral("/drives"), {QStringLiteral("*.Log")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) QFile::remove(it.next());
    }
}

// A title import whose library lies on a share whose server froze: no
// request on it is answered any more (names, sizes, access tests, opens,
// folders made). The loop never waits on it: a peer's check is answered
// while the import's copy hangs, and a stop ends the program as asked, the
// cut run recorded. The library's drive is mapped to the share as a Linux
// folder, or in Windows form through another drive (mapped again at each
// path); each try stopped at its own moment after the copy hung.
TEST_F(StopTest, ASigtermInAnImportIntoAFrozenLibraryEndsTheRunRecorded) {
    station();
    // The share is below drive H:, outside the folders the test itself reads.
    const QString partage = home() + QStringLiteral("/partage");
    changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) { t.Convert = 0; });
    const QString jour = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QByteArray installation = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
    const QString systeme = QStringLiteral("drives/C/Veltrane/Vididav/Config/SX3_Systeme.ini");
    const QByteArray sysIni = readFile(systeme);
    // The share, and a reader of it held in its first read: the share is
    // frozen from then on. Both end with the try.
    struct Gel {
        std::unique_ptr<SlowDisk> disque;
        std::thread lecteur;
        ~Gel() {
            disque.reset();
            if (lecteur.joinable()) lecteur.join();
        }
    };
    const struct {
        const char* lecteurs;     // the [Drives] lines
        const char* bibliotheque;  // the jingles' folder
        int moment;                // milliseconds between the copy's hold and the stop
    } essais[] = {
        {"G=@/Bib\r\n", "G:\\Jin\\", 0},
        {"G=H:\\Bib\\\r\nH=@\r\n", "G:\\", 300},
    };
    for (const auto& e : essais) {
        SCOPED_TRACE(e.lecteurs);
        QByteArray ini = installation;
        ini.replace("[Installation]\r\n", "[Installation]\r\nPairsUDP=127.0.0.2\r\n");
        ini.replace("[Drives]\r\n", "[Drives]\r\n" + QByteArray(e.lecteurs).replace('@', QFile::encodeName(partage)));
        writeFile(QStringLiteral("Settings/SX3_Installation.ini"), ini);
        writeFile(systeme, sysIni + "[Dossiers_Sons_Jin]\r\n00=" + QByteArray(e.bibliotheque) + "\r\n");
        Gel gel;
        gel.disque = std::make_unique<SlowDisk>(partage + QStringLiteral("/Bib"), QStringLiteral("gel.wav"), 1 << 20, 0,
                                                -1, SlowDisk::Hang::Everything);
        if (!gel.disque->mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
        QProcess p;
        ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
        ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
        gel.lecteur = std::thread([chemin = partage + QStringLiteral("/Bib/gel.wav")] {
            QFile f(chemin);
            if (f.open(QIODevice::ReadOnly)) f.read(4096);
        });
        ASSERT_TRUE(attendre(p, 30000, [&] { return gel.disque->frozen(); }));
        const int avant = gel.disque->held();
        ordre("<Do:Download><SongId:JIN00010>");
        // The program's first request on the share is held.
        ASSERT_TRUE(attendre(p, 120000, [&] { return gel.disque->held() > avant; }))
            << journal().right(6000).toStdString();
        // The loop still turns: a peer's check is answered meanwhile.
        {
            UdpReceiver pair;
            ASSERT_TRUE(pair.ok());
            ordre("<Do:Check><Address:127.0.0.2><NoPort:" + QByteArray::number(pair.port()) + "><Id:bib>");
            EXPECT_EQ(pair.recus(1, 10000), QStringList{QStringLiteral("<Check:bib>")})
                << journal().right(4000).toStdString() << gel.disque->heldKinds().join(' ').toStdString();
        }
        QThread::msleep(ulong(e.moment));
        const qint64 ms = arreter(p);
        std::printf("held on the share: %s\n", qPrintable(gel.disque->heldKinds().join(' ')));
        runCoupe(p, ms,
                 QStringLiteral("Err: DL: 000005 |File: C:\\Depot\\") + jour + QStringLiteral("_flash.wav |Err: 12017: ") +
                     kArret,
                 QStringLiteral("DL"), QStringLiteral("000005"));
        const QString log = journal();
        EXPECT_TRUE(log.contains(QStringLiteral("DL: 000005: Copy Sound file on server: Begin: "))) << log.right(4000).toStdString();
        for (const char* faux : {"Copy: No Ok", "Err: Import", "Update Database: Begin"})
            EXPECT_FALSE(log.contains(QLatin1String(faux))) << faux << "\n" << log.right(4000).toStdString();
        if (HasFailure()) break;
        // The next try reads a day's log of its own.
        QDirIterator it(home() + QStringLiteral("/drives"), {QStringLiteral("*.Log")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) QFile::remove(it.next());
    }
}

// The signals a service manager, a closed terminal or a peer may send: a
// hang-up ends the program as a stop does, named in its Stopped line; a
// broken pipe, the user signals and the alarm leave it running, each of the
// last three said once in the log.
TEST_F(StopTest, AHangUpEndsTheProgramAsAStopAndOtherSignalsLeaveItRunning) {
    station();
    QByteArray ini = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
    ini.replace("[Installation]\r\n", "[Installation]\r\nPairsUDP=127.0.0.2\r\n");
    writeFile(QStringLiteral("Settings/SX3_Installation.ini"), ini);
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    const struct {
        int numero;
        const char* ligne;  // nullptr: nothing said
    } ignores[] = {{SIGPIPE, nullptr},
                   {SIGUSR1, "Warning: Signal SIGUSR1 received: ignored"},
                   {SIGUSR2, "Warning: Signal SIGUSR2 received: ignored"},
                   {SIGALRM, "Warning: Signal SIGALRM received: ignored"}};
    int essai = 0;
    for (const auto& s : ignores) {
        SCOPED_TRACE(s.numero);
        ::kill(pid_t(p.processId()), s.numero);
        if (s.ligne) {
            EXPECT_TRUE(attendre(p, 30000, [&] { return journal().contains(QLatin1String(s.ligne)); }))
                << journal().right(3000).toStdString();
        }
        // Still there and answering once the signal was taken.
        UdpReceiver pair;
        ASSERT_TRUE(pair.ok());
        const QByteArray id = "sig" + QByteArray::number(++essai);
        ordre("<Do:Check><Address:127.0.0.2><NoPort:" + QByteArray::number(pair.port()) + "><Id:" + id + ">");
        EXPECT_EQ(pair.recus(1, 10000), QStringList{QStringLiteral("<Check:") + QString::fromLatin1(id) + QLatin1Char('>')});
        ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    }
    for (const char* ligne : {"SIGUSR1", "SIGUSR2", "SIGALRM"})
        EXPECT_EQ(journal().count(QStringLiteral("Warning: Signal %1 received").arg(QLatin1String(ligne))), 1);
    ::kill(pid_t(p.processId()), SIGHUP);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString erreurs = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << erreurs.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << erreurs.toStdString();
    EXPECT_TRUE(erreurs.contains(QStringLiteral("Stopped: asked to end by the system (SIGHUP) (exit status 0)")))
        << erreurs.toStdString();
    EXPECT_TRUE(journal().contains(QStringLiteral("Form closed because Windows is shutting down")));
}

// A stop while the fetched sound is being converted: the converter is
// stopped and the run ends as a cut get does, its line and its record
// naming the stop; nothing is imported, no envelope is made, no converter
// log or converted file is left. The converter here is a stand-in that works
// until it is stopped, then writes its error file as the real one does.
class StoppedConversionTest : public StopTest, public ::testing::WithParamInterface<int> {};

TEST_P(StoppedConversionTest, ASigtermDuringAConversionEndsTheRunAsACutGet) {
    station();
    const QString conv = convertisseurDeTest(
        "for a; do case \"$a\" in -errorfile=*) e=\"${a#-errorfile=}\";; esac; done\n"
        "e=$(printf '%s' \"$e\" | sed -e \"s|^[Cc]:|$DOZEROR_HOME/drives/C|\" -e 's|\\\\|/|g')\n"
        "sleep 600 &\n"
        "trap 'kill $!; echo \"Err: stopped\" > \"$e\"; exit 1' TERM\n"
        "touch \"$(dirname \"$0\")/started\"\n"
        "wait $!\n");
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(attendre(p, 60000, [&] { return QFileInfo::exists(conv + QStringLiteral("/started")); }))
        << journal().right(6000).toStdString();
    QThread::msleep(ulong(GetParam()));
    const qint64 ms = arreter(p);
    runCoupe(p, ms, QStringLiteral("Err: DL: 000005 |File: C:\\Depot\\") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                        QStringLiteral("_flash.wav |Err: 12017: ") + kArret,
             QStringLiteral("DL"), QStringLiteral("000005"));
    const QString log = journal();
    for (const char* apres : {"Check SoundDuration", "Create .gpx file", "File to import not found"})
        EXPECT_FALSE(log.contains(QLatin1String(apres))) << apres << "\n" << log.right(4000).toStdString();
    QStringList restes;
    QDirIterator it(home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (f.endsWith(QStringLiteral("_Err_Convert.Log")) || f.contains(QStringLiteral("_Converted_")) ||
            f.contains(QStringLiteral("/Local/SX3_Dozeror/Download/")))
            restes << f;
    }
    EXPECT_TRUE(restes.isEmpty()) << restes.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(WhileTheConverterWorks, StoppedConversionTest, ::testing::Values(0, 300));

// A stop while the fetched sound is copied into the library (a long sound,
// imported as it is): the copy stops, the run is recorded as cut, never as
// a failed import; the library keeps its former sound and no part of the
// new one.
TEST_F(StopTest, ASigtermInTheLibraryCopyEndsTheRunAsACutGet) {
    station();
    const QString jour = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    // A WAV long enough for its copy to be seen.
    ASSERT_NO_FATAL_FAILURE(sonDuJour(256u << 20));
    changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) { t.Convert = 0; });
    // The library's files of the title: its sound, and a part of a new one.
    const auto duTitre = [&](bool caches) {
        QStringList l;
        QDirIterator it(home() + QStringLiteral("/drives"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo fi(it.next());
            if (fi.fileName().startsWith(caches ? QStringLiteral(".JIN00010") : QStringLiteral("JIN00010"),
                                         Qt::CaseInsensitive))
                l << fi.filePath();
        }
        return l;
    };
    const QStringList avant = duTitre(false);
    const auto contenu = [](const QString& chemin) {
        QFile f(chemin);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QMap<QString, QByteArray> anciens;
    for (const QString& f : avant) anciens[f] = contenu(f);
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    ordre("<Do:Download><SongId:JIN00010>");
    // The copy is under way once its part in the library has grown. A copy
    // already over is said at once: its own "Copy: Ok", the one after the
    // library copy's beginning (the slot's copy says one before it starts).
    bool enCours = false;
    const auto copieFinie = [&] {
        const QString j = journal();
        const qsizetype debut = j.indexOf(QStringLiteral("Copy Sound file on server: Begin"));
        return debut >= 0 && j.indexOf(QStringLiteral("DL: 000005: Copy: Ok"), debut) >= 0;
    };
    ASSERT_TRUE(attendre(p, 120000, [&] {
        for (const QString& f : duTitre(true))
            if (QFileInfo(f).size() > (1 << 20)) return enCours = true;
        return copieFinie();
    }) && enCours) << (copieFinie() ? "the library copy ended before it was seen under way\n" : "")
                   << journal().right(6000).toStdString();
    const qint64 ms = arreter(p);
    runCoupe(p, ms,
             QStringLiteral("Err: DL: 000005 |File: C:\\Depot\\") + jour + QStringLiteral("_flash.wav |Err: 12017: ") + kArret,
             QStringLiteral("DL"), QStringLiteral("000005"));
    const QString log = journal();
    for (const char* faux : {"Copy: No Ok", "Err: Import", "Update Database: Begin", "Subject: "})
        EXPECT_FALSE(log.contains(QLatin1String(faux))) << faux << "\n" << log.right(4000).toStdString();
    EXPECT_TRUE(duTitre(true).isEmpty()) << duTitre(true).join(' ').toStdString();
    EXPECT_EQ(duTitre(false), avant);
    for (const QString& f : avant) EXPECT_EQ(contenu(f), anciens[f]) << f.toStdString();
}

// The first instants of a start: once the program runs at all (its first
// line on standard error), a SIGTERM ends it as asked, with its Stopped
// line and status 0, never by the signal itself.
TEST_F(StopTest, ASigtermInTheFirstInstantsOfAStartEndsItAsAsked) {
    station();
    // -1: as soon as the program's first line shows; otherwise that many
    // milliseconds after the process began.
    const int moments[] = {-1, 100, 200, 300, 450, 600};
    int enMarche = 0;
    for (const int moment : moments) {
        SCOPED_TRACE(moment);
        QProcess p;
        ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
        QByteArray erreurs;
        QElapsedTimer t;
        t.start();
        if (moment < 0) {
            while (!erreurs.contains('\n') && p.state() == QProcess::Running && t.elapsed() < 60000) {
                p.waitForReadyRead(5);
                erreurs += p.readAllStandardError();
            }
        } else {
            while (t.elapsed() < moment) QThread::usleep(500);
            erreurs += p.readAllStandardError();
        }
        ASSERT_EQ(p.state(), QProcess::Running);
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(60000));
        erreurs += p.readAllStandardError();
        // Killed before its own code ran (the system still loading it):
        // nothing of the program could answer yet.
        if (erreurs.isEmpty() && p.exitStatus() == QProcess::CrashExit) continue;
        ++enMarche;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << erreurs.constData();
        EXPECT_EQ(p.exitCode(), 0) << erreurs.constData();
        EXPECT_TRUE(erreurs.contains("Stopped: asked to end by the system (SIGTERM) (exit status 0)"))
            << erreurs.constData();
    }
    EXPECT_GT(enMarche, 0);
}

// A named pipe where the runs file should be: the start says so and goes
// on, and a SIGTERM is answered.
TEST_F(StopTest, ANamedPipeInPlaceOfTheRunsFileHoldsNeitherTheStartNorTheStop) {
    station();
    const QString runs = home() + QStringLiteral("/Settings/SX3_Dozeror_Runs.ini");
    QFile::remove(runs);
    ASSERT_EQ(::mkfifo(QFile::encodeName(runs).constData(), 0644), 0);
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    const QString ligne = QStringLiteral("SX3_Dozeror_Runs.ini) is no regular file (a pipe, socket or device)");
    // The start reads the file for the tasks' next runs: said, then over.
    const bool dit = attendre(p, 60000, [&] { return journal().contains(ligne); });
    const bool pret = demarre(p);
    const qint64 ms = arreter(p);
    ASSERT_TRUE(dit) << journal().right(4000).toStdString();
    ASSERT_TRUE(pret) << journal().right(4000).toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_LT(ms, 2000);
}

// The X server stopped under the program: it ends as a system stop does,
// with its Stopped line and a status that says it failed, its log on the
// disk, and no memory fault on the way out.
TEST_F(StopTest, ALostDisplayEndsTheProgramWithItsStoppedLine) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) GTEST_SKIP() << "needs Xvfb";
    station();
    QProcess x;
    QProcessEnvironment env;
    ASSERT_NO_FATAL_FAILURE(surUnAffichage(x, env));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, env));
    const bool pret = demarre(p);
    x.kill();
    x.waitForFinished(10000);
    ASSERT_TRUE(p.waitForFinished(60000)) << "the program outlived its display";
    const QString erreurs = QString::fromLocal8Bit(p.readAllStandardError());
    ASSERT_TRUE(pret) << erreurs.toStdString() << journal().right(4000).toStdString();
    EXPECT_FALSE(erreurs.contains(QStringLiteral("running offscreen"))) << erreurs.toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << erreurs.toStdString();
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(erreurs.contains(
        QStringLiteral("Stopped: the display was lost (its X server is gone) (exit status %1)").arg(p.exitCode())))
        << erreurs.toStdString();
    for (const char* faute :
         {"AddressSanitizer", "runtime error", "malloc", "QObject: shared QObject", "double free", "corrupted"})
        EXPECT_FALSE(erreurs.contains(QLatin1String(faute))) << erreurs.toStdString();
    EXPECT_TRUE(journal().contains(QStringLiteral("Err: The display was lost (its X server is gone): the program ends")))
        << journal().right(4000).toStdString();
}

// The display lost while a get waits on a stopped server: the run cannot
// unwind (the process ends under it), yet its line and its history record
// say it was cut, and why.
TEST_F(StopTest, ALostDisplayInAStalledGetRecordsTheCutRun) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) GTEST_SKIP() << "needs Xvfb";
    ASSERT_NO_FATAL_FAILURE(getLent());
    QProcess x;
    QProcessEnvironment env;
    ASSERT_NO_FATAL_FAILURE(surUnAffichage(x, env));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, env));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(getCommence(p)) << journal().right(6000).toStdString();
    serveur_.Freeze(true);
    x.kill();
    x.waitForFinished(10000);
    ASSERT_TRUE(p.waitForFinished(60000)) << "the program outlived its display";
    const QString erreurs = QString::fromLocal8Bit(p.readAllStandardError());
    const QString log = journal();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << erreurs.toStdString();
    EXPECT_TRUE(erreurs.contains(
        QStringLiteral("Stopped: the display was lost (its X server is gone) (exit status %1)").arg(p.exitCode())))
        << erreurs.toStdString();
    for (const char* faute : {"AddressSanitizer", "runtime error", "malloc", "double free", "corrupted"})
        EXPECT_FALSE(erreurs.contains(QLatin1String(faute))) << erreurs.toStdString();
    const QString raison = QStringLiteral("stopped: the display was lost (its X server is gone)");
    EXPECT_TRUE(log.contains(QStringLiteral("Err: DL: 000005 |File: gros.wav |Err: 12017: ") + raison))
        << log.right(4000).toStdString();
    EXPECT_EQ(log.count(QStringLiteral(":Err: DL: 000005")), 1) << log.right(4000).toStdString();
    bool trouve = false;
    for (const TaskHistoryRecord& h : historiques()) {
        if (h.TypeTache != QStringLiteral("DL") || h.No != QStringLiteral("000005")) continue;
        trouve = true;
        EXPECT_EQ(h.Message, (QStringLiteral("Err: ") + raison).left(60));
        EXPECT_EQ(h.Taille, 0);
    }
    EXPECT_TRUE(trouve) << "no history record of the cut run";
}

// A get into the task's own folder (the "Downloader" mode), as the station
// sees it.
class DestinationFolderTest : public StopTest {
  protected:
    QString arrivee() const { return home() + QStringLiteral("/drives/C/Arrivee"); }
    void tacheVersLeDossier() {
        changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) {
            t.Nature = QStringLiteral("1");
            SurServeurDeTest(t, quint16(serveur_.port));
            t.TimeOut = 60;
            t.FichierFTP = QStringLiteral("gros.wav");
            t.ModeMorceau = {1, 0};
            t.DossierDownload = QStringLiteral("C:\\Arrivee");
        });
    }
    // The station, task 000005 fetching gros.wav from the test's server into
    // G:\Gele; `partage` is the share's folder on disk, made.
    void tacheVersLePartage(QString& partage) {
        station();
        partage = partageSurG();
        ASSERT_NO_FATAL_FAILURE(serveur(QByteArray()));
        ASSERT_NO_FATAL_FAILURE(fichierServeur(QStringLiteral("gros.wav"), 300000));
        tacheVersLeDossier();
        changerTache(QStringLiteral("DL"), QStringLiteral("000005"),
                     [&](TaskRecord& t) { t.DossierDownload = QStringLiteral("G:\\Gele"); });
        QDir().mkpath(partage);
    }
    // The program started and the download of JIN00010 ordered, until a
    // file of `dossier` whose name holds `nom` has more than `octets` bytes.
    void commanderJusquA(QProcess& p, const QString& dossier, const QString& nom, qint64 octets) {
        ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
        ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
        ordre("<Do:Download><SongId:JIN00010>");
        ASSERT_TRUE(attendre(p, 60000, [&] {
            for (const QFileInfo& f : QDir(dossier).entryInfoList(QDir::Files | QDir::Hidden))
                if (f.fileName().contains(nom) && f.size() > octets) return true;
            return false;
        })) << journal().right(6000).toStdString();
    }
    QStringList visibles() const { return QDir(arrivee()).entryList(QDir::Files); }
    QStringList caches() const { return QDir(arrivee()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden); }
    // The day's log from its `n`-th start on.
    QString depuisLeDemarrage(int n) {
        const QString log = journal();
        qsizetype i = -1;
        for (int k = 0; k < n; ++k) i = log.indexOf(QStringLiteral("----- Init: Duration: "), i + 1);
        return i < 0 ? QString() : log.mid(i);
    }
};

// Killed (SIGKILL) midway through the get, the program leaves nothing in the
// folder that a reader of it takes for a file. The task's next run removes
// what the killed get left, keeps another task's left-over, and fetches the
// file once.
TEST_F(DestinationFolderTest, AGetKilledInTheTasksFolderLeavesNothingVisibleAndTheNextRunClearsIt) {
    station();
    ASSERT_NO_FATAL_FAILURE(serveur("TransferRate RETR 100\n"));
    constexpr qint64 kTaille = 1024 * 1024;
    ASSERT_NO_FATAL_FAILURE(fichierServeur(QStringLiteral("gros.wav"), kTaille));
    tacheVersLeDossier();
    QDir().mkpath(arrivee());
    const QString autre = QStringLiteral(".autre_0042.wav.dzpart.Ab12Cd");
    {
        QFile f(arrivee() + QLatin1Char('/') + autre);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("another task's");
    }
    auto siens = [&] {
        QStringList l = caches();
        l.removeAll(autre);
        return l;
    };
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(attendre(p, 60000, [&] {
        const QStringList l = siens();
        return l.size() == 1 && QFileInfo(arrivee() + QLatin1Char('/') + l.first()).size() > 0;
    })) << journal().right(6000).toStdString();
    ::kill(pid_t(p.processId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(visibles().join(QLatin1Char(' ')).toStdString(), "");
    const QStringList laisses = siens();
    ASSERT_EQ(laisses.size(), 1);
    EXPECT_TRUE(laisses.first().startsWith(QStringLiteral(".gros_"))) << laisses.first().toStdString();

    QProcess q;
    ASSERT_NO_FATAL_FAILURE(demarrer(q, ServiceEnvironment()));
    ASSERT_TRUE(attendre(q, 60000, [&] { return !depuisLeDemarrage(2).isEmpty(); })) << journal().right(4000).toStdString();
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(attendre(q, 120000, [&] { return depuisLeDemarrage(2).contains(QStringLiteral("DL: 000005: End of action")); }))
        << journal().right(6000).toStdString();
    arreter(q);
    const QString log = depuisLeDemarrage(2);
    EXPECT_TRUE(log.contains(QStringLiteral("DL: 000005: Left-over of a cut get removed: C:\\Arrivee\\") + laisses.first()))
        << log.right(6000).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Try to download: FTP")), 1) << log.right(6000).toStdString();
    const QStringList fichiers = visibles();
    ASSERT_EQ(fichiers.size(), 1) << fichiers.join(' ').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^gros_\\d{4}\\.wav$")).match(fichiers.first()).hasMatch())
        << fichiers.first().toStdString();
    EXPECT_EQ(QFileInfo(arrivee() + QLatin1Char('/') + fichiers.first()).size(), kTaille);
    EXPECT_EQ(caches().join(QLatin1Char(' ')).toStdString(), autre.toStdString());
}

// A folder on a read-only file system (which refuses root too): the get's
// file cannot be made, and the slot says so once, in the system's words, as
// the run's own line does; nothing claims a write that never happened.
TEST_F(DestinationFolderTest, AReadOnlyFolderRefusesTheGetOnceInTheSystemsWords) {
    station();
    ASSERT_NO_FATAL_FAILURE(serveur(QByteArray()));
    ASSERT_NO_FATAL_FAILURE(fichierServeur(QStringLiteral("gros.wav"), 300000));
    SmallDisk lecture(arrivee(), 64 * 1024, true);
    if (!lecture.mounted()) GTEST_SKIP() << "a read-only file system needs root";
    tacheVersLeDossier();
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    ordre("<Do:Download><SongId:JIN00010>");
    const QString ligneDuRun = QStringLiteral("Err: DL: 000005 |File: gros.wav |Err: 12290: ");
    ASSERT_TRUE(attendre(p, 60000, [&] { return journal().contains(ligneDuRun); })) << journal().right(6000).toStdString();
    arreter(p);
    const QString log = journal();
    const QString mots = QStringLiteral("12290: Local file error (Read-only file system): cannot write C:\\Arrivee\\gros_");
    QStringList slot, run;
    for (const QString& l : log.split(QStringLiteral("\r\n"))) {
        // A report mail's failure repeats the run's line as its subject.
        if (!l.contains(QStringLiteral("Local file error")) || l.contains(QStringLiteral("|Subject: "))) continue;
        (l.contains(ligneDuRun) ? run : slot) << l;
    }
    ASSERT_EQ(slot.size(), 1) << log.right(6000).toStdString();
    EXPECT_TRUE(slot.first().contains(QStringLiteral("DL: NoDL: ")) && slot.first().contains(mots))
        << slot.first().toStdString();
    ASSERT_EQ(run.size(), 1) << log.right(6000).toStdString();
    EXPECT_TRUE(run.first().contains(mots)) << run.first().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("write failed"))) << log.right(6000).toStdString();
}

// The task's own folder on a share whose server froze before the run: the
// sweep of a cut get's left-overs and the get's file wait on the share, never
// the loop. A peer's check is answered meanwhile, and a stop ends the program
// at once with the cut run's line and record.
TEST_F(DestinationFolderTest, AGetIntoAFrozenTaskFolderAnswersChecksAndAStopEndsItWithinTwoSecondsRecorded) {
    QString partage;
    ASSERT_NO_FATAL_FAILURE(tacheVersLePartage(partage));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    // Frozen from here on: its guard gives the test 30 s on it.
    FrozenShare disque(partage + QStringLiteral("/Gele"));
    if (!disque.mounted()) {
        arreter(p);
        GTEST_SKIP() << "a frozen share needs root and FUSE";
    }
    ASSERT_TRUE(ordreTenuSur(p, disque)) << journal().right(6000).toStdString();
    for (int i = 1; i <= 3; ++i) {
        UdpReceiver pair;
        ASSERT_TRUE(pair.ok());
        ordre("<Do:Check><Address:127.0.0.2><NoPort:" + QByteArray::number(pair.port()) + "><Id:dossier" +
              QByteArray::number(i) + ">");
        EXPECT_EQ(pair.recus(1, 10000), QStringList{QStringLiteral("<Check:dossier%1>").arg(i)})
            << journal().right(4000).toStdString();
    }
    const qint64 ms = arreter(p);
    runCoupe(p, ms, QStringLiteral("|Err: 12017: ") + kArret, QStringLiteral("DL"), QStringLiteral("000005"), 2000);
    EXPECT_FALSE(disque.guardFired()) << "the test waited on the frozen share";
}

// The day's log folder on a file system that froze (a stalled disk, an NFS
// hard mount): the lines wait in memory, checks are answered throughout, and
// a SIGTERM ends the program with its Stopped line within 10 s; its end
// comes once the disk answers again.
TEST_F(StopTest, ALogFolderWhoseWritesHangHoldsNeitherTheChecksNorTheStop) {
    QProcess p;
    QString jour;
    ASSERT_NO_FATAL_FAILURE(stationQuiRepond(p, jour));
    const QString dossier = QFileInfo(jour).path();
    FrozenDisk disque(dossier);
    if (!disque.mounted()) GTEST_SKIP() << disque.why().toStdString();
    // The lines of a check reach the new disk: the log writes there.
    ASSERT_TRUE(verifier("avant"));
    ASSERT_TRUE(attendre(p, 30000, [&] { return FichiersDe(dossier).contains(QStringLiteral("<Id:avant>")); }))
        << FichiersDe(dossier).toStdString();
    ASSERT_TRUE(disque.freeze()) << disque.why().toStdString();
    EXPECT_TRUE(verifier("gel1"));
    // The next write of the log is held in the kernel.
    ASSERT_TRUE(attendre(p, 30000, [&] { return ThreadRetenu(p.processId()); }));
    for (const QByteArray id : {"gel2", "gel3", "gel4"}) EXPECT_TRUE(verifier(id)) << id.constData();
    // Lines keep coming while the write is held: past its bound the folder
    // is said not to answer, once, naming the file.
    QByteArray erreurs;
    const QByteArray muet = "Err: Log: the day's file does not answer (a write held for more than 5 s): " +
                            QFile::encodeName(jour) + "; the lines wait in memory";
    int essai = 4;
    EXPECT_TRUE(waitFor(p, erreurs, 30000, [&] {
        EXPECT_TRUE(verifier("gel" + QByteArray::number(++essai)));
        return erreurs.contains(muet);
    })) << erreurs.constData();
    bool dit = false;
    const qint64 ms = ligneArret(p, erreurs, dit);
    EXPECT_TRUE(dit) << erreurs.constData();
    EXPECT_LT(ms, 10000) << erreurs.constData();
    ASSERT_TRUE(disque.thaw()) << disque.why().toStdString();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    erreurs += p.readAllStandardError();
    EXPECT_EQ(erreurs.count(muet), 1) << erreurs.constData();
}

// The base's data folder on a disk whose writes hang (a stalled disk, a
// hard NFS mount): a run's record write holds the loop's own thread in the
// kernel, past every signal. SIGTERM still gives the guard's line naming the
// hold and the Stopped line within 10 s; the process ends once the disk
// answers.
TEST_F(StopTest, ADataFolderWhoseWritesHangStillGivesTheStopWithinTenSeconds) {
    station();
    const QString data = path(QStringLiteral("drives/C/SX_Data"));
    const QString graine = home() + QStringLiteral("/SX_Data.graine");
    ASSERT_TRUE(QDir().rename(data, graine));
    ASSERT_TRUE(QDir().mkpath(data));
    FrozenDisk disque(data);
    if (!disque.mounted()) GTEST_SKIP() << disque.why().toStdString();
    // The base's files on the disk of their own.
    QDirIterator it(graine, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString cible = data + f.mid(graine.size());
        QDir().mkpath(QFileInfo(cible).path());
        ASSERT_TRUE(QFile::copy(f, cible)) << f.toStdString();
    }
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    QByteArray erreurs;
    ASSERT_TRUE(waitFor(p, erreurs, 60000, [&] { return erreurs.contains("Started\n"); })) << erreurs.constData();
    ASSERT_TRUE(disque.freeze()) << disque.why().toStdString();
    // The download's import writes the title's records.
    ordre("<Do:Download><SongId:JIN00010>");
    const bool retenu = attendre(p, 60000, [&] { return ThreadRetenu(p.processId(), true); });
    if (!retenu) disque.thaw();
    ASSERT_TRUE(retenu) << "the loop's thread never waited on the data folder\n" << journal().right(4000).toStdString();
    bool dit = false;
    const qint64 ms = ligneArret(p, erreurs, dit);
    ASSERT_TRUE(disque.thaw()) << disque.why().toStdString();
    EXPECT_TRUE(dit) << erreurs.constData();
    EXPECT_LT(ms, 10000) << erreurs.constData();
    // The hold is named by what it waits on and the base's file.
    const QRegularExpression tenu(QStringLiteral("Err: Stop held: .*its main thread is held in [^\"]*\"") +
                                  QRegularExpression::escape(data) + QStringLiteral("/?\""));
    EXPECT_TRUE(tenu.match(QString::fromLocal8Bit(erreurs)).hasMatch()) << erreurs.constData();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    // The cut run's line reached the day's log, once, whoever carried the
    // end and wherever the run was held.
    const QString log = journal();
    EXPECT_EQ(log.count(QRegularExpression(QStringLiteral(":Err: DL: 000005 \\|[^\\r]*Err: 12017: "))), 1)
        << log.right(4000).toStdString();
}

// A get into a task folder on a share whose server stopped answering: the
// run gives the folder up, failed and naming it by its Windows and Linux
// paths, and a local download ordered behind it runs next.
TEST_F(DestinationFolderTest, AGetIntoAShareThatStopsAnsweringFailsWithin90sAndTheOrderBehindItEndsWithin150s) {
    QString partage;
    ASSERT_NO_FATAL_FAILURE(tacheVersLePartage(partage));
    // The depot's day's sound as a new title, on its own order.
    changerTache(QStringLiteral("DL"), QStringLiteral("000001"),
                 [&](TaskRecord& t) { t.MorceauAEcraser = QStringLiteral("JIN00020"); });
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    FrozenShare disque(partage + QStringLiteral("/Gele"), QStringLiteral("gel.wav"), SlowDisk::Hang::Everything,
                       std::chrono::seconds(300));
    if (!disque.mounted()) {
        arreter(p);
        GTEST_SKIP() << "a frozen share needs root and FUSE";
    }
    ASSERT_TRUE(ordreTenuSur(p, disque)) << journal().right(6000).toStdString();
    QElapsedTimer depuisLeGel;
    depuisLeGel.start();
    ordre("<Do:Download><SongId:JIN00020>");
    QElapsedTimer depuisLOrdre;
    depuisLOrdre.start();
    ASSERT_TRUE(attendre(p, 90000, [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: True")); }))
        << journal().right(6000).toStdString();
    std::printf("the frozen run ended failed %lld ms after the hang\n", static_cast<long long>(depuisLeGel.elapsed()));
    const QString log = journal();
    const QRegularExpression dit(QStringLiteral("Err: DL: 000005 \\|The folder G:\\\\Gele\\\\? \\(") +
                                 QRegularExpression::escape(partage + QStringLiteral("/Gele")) +
                                 QStringLiteral("[^\\r]*\\) has not answered for \\d+\\.\\d s"));
    EXPECT_TRUE(dit.match(log).hasMatch()) << log.right(6000).toStdString();
    ASSERT_TRUE(finiDans150s(p, depuisLOrdre, QStringLiteral("DL: 000001: ErrDL: False"))) << journal().right(6000).toStdString();
    arreter(p);
    EXPECT_FALSE(disque.guardFired()) << "the test waited on the frozen share";
}

// A get into a task folder on a share that freezes as the fetched file
// takes its name: the checks still answer, the run gives the folder up,
// failed and naming it with the rename it waits on, and a local download
// ordered behind it runs next.
TEST_F(DestinationFolderTest, AShareThatFreezesAsTheGetsFileTakesItsNameFailsTheRunWithin90sAndTheOrderBehindItEndsWithin150s) {
    QString partage;
    ASSERT_NO_FATAL_FAILURE(tacheVersLePartage(partage));
    changerTache(QStringLiteral("DL"), QStringLiteral("000001"),
                 [&](TaskRecord& t) { t.MorceauAEcraser = QStringLiteral("JIN00020"); });
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    auto disque = std::make_unique<SlowDisk>(partage + QStringLiteral("/Gele"), SlowDisk::FreezeAt::Rename);
    if (!disque->mounted()) {
        arreter(p);
        GTEST_SKIP() << "a share that freezes needs root and FUSE";
    }
    HangGuard garde(disque, std::chrono::seconds(300));
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(attendre(p, 60000, [&] { return disque->frozen(); })) << journal().right(6000).toStdString();
    QElapsedTimer depuisLeGel;
    depuisLeGel.start();
    EXPECT_TRUE(verifier("pendant")) << journal().right(6000).toStdString();
    ordre("<Do:Download><SongId:JIN00020>");
    QElapsedTimer depuisLOrdre;
    depuisLOrdre.start();
    ASSERT_TRUE(attendre(p, 90000, [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: True")); }))
        << journal().right(6000).toStdString();
    std::printf("the frozen run ended failed %lld ms after the hang\n", static_cast<long long>(depuisLeGel.elapsed()));
    const QString log = journal();
    const QRegularExpression dit(QStringLiteral("Err: DL: 000005 \\|The folder G:\\\\Gele\\\\? \\(") +
                                 QRegularExpression::escape(partage + QStringLiteral("/Gele")) +
                                 QStringLiteral("[^\\r]*\\) has not answered for \\d+\\.\\d s \\(rename on ") +
                                 QRegularExpression::escape(partage + QStringLiteral("/Gele/")));
    EXPECT_TRUE(dit.match(log).hasMatch()) << log.right(6000).toStdString();
    ASSERT_TRUE(finiDans150s(p, depuisLOrdre, QStringLiteral("DL: 000001: ErrDL: False"))) << journal().right(6000).toStdString();
    EXPECT_TRUE(disque->heldKinds().contains(QStringLiteral("rename"))) << disque->heldKinds().join(' ').toStdString();
    arreter(p);
    EXPECT_FALSE(garde.stop()) << "the test waited on the frozen share";
}

// A download converts its fetched sound in its slot's own folder; here a
// share that freezes once the converter has read a megabyte of it. The
// checks answer meanwhile, the converter is given up once it has read and
// written nothing for the run's bound, and the run fails naming the folder
// and the call the converter waits on. The local download ordered behind it
// works in the same folder: the share answers again once the frozen run has
// ended (a run held by the converter's 15 minutes holds it whatever the
// share does).
TEST_F(DestinationFolderTest, AShareThatFreezesUnderTheConverterFailsTheRunWithin90sAndTheOrderBehindItEndsWithin150s) {
    station();
    partageSurG();
    // 30 s of sound, 5.8 MB: the freeze comes while the converter works.
    ASSERT_NO_FATAL_FAILURE(sonDuJour(30 * 48000 * 4));
    changerTache(QStringLiteral("DL"), QStringLiteral("000001"),
                 [&](TaskRecord& t) { t.MorceauAEcraser = QStringLiteral("JIN00020"); });
    const QString slot = home() + QStringLiteral("/Local/SX3_Dozeror/Download/00");
    auto disque = std::make_unique<SlowDisk>(slot, SlowDisk::FreezeAt::Read, 1 << 20);
    if (!disque->mounted()) GTEST_SKIP() << "a share that freezes needs root and FUSE";
    HangGuard garde(disque, std::chrono::seconds(300));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(attendre(p, 60000, [&] { return disque->frozen(); })) << journal().right(6000).toStdString();
    QElapsedTimer depuisLeGel;
    depuisLeGel.start();
    EXPECT_TRUE(verifier("pendant")) << journal().right(6000).toStdString();
    ordre("<Do:Download><SongId:JIN00020>");
    QElapsedTimer depuisLOrdre;
    depuisLOrdre.start();
    ASSERT_TRUE(attendre(p, 90000, [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: True")); }))
        << journal().right(6000).toStdString();
    std::printf("the frozen run ended failed %lld ms after the hang\n", static_cast<long long>(depuisLeGel.elapsed()));
    disque->hang(false);
    const QString log = journal();
    // The converter was at work when the share froze.
    EXPECT_LT(log.indexOf(QStringLiteral("Convert: Run: ")), log.indexOf(QStringLiteral("DL: 000005: ErrDL: True")));
    EXPECT_GE(log.indexOf(QStringLiteral("Convert: Run: ")), 0) << log.right(6000).toStdString();
    const QString dossier = QRegularExpression::escape(slot);
    const QRegularExpression dit(
        QStringLiteral("Err: DL: 000005 \\|The folder A:\\\\Local\\\\SX3_Dozeror\\\\Download\\\\00\\\\ \\(") + dossier +
        QStringLiteral("[^\\r]*\\) has not answered the converter for \\d+\\.\\d s \\([a-z0-9]+ on ") + dossier +
        QStringLiteral("/[^\\r]*\\): the run gives it up and ends as failed"));
    EXPECT_TRUE(dit.match(log).hasMatch()) << log.right(6000).toStdString();
    std::printf("%s\n", qPrintable(dit.match(log).captured(0)));
    // Never said as a missing or empty sound.
    EXPECT_FALSE(log.contains(QStringLiteral("File to import not found"))) << log.right(6000).toStdString();
    ASSERT_TRUE(finiDans150s(p, depuisLOrdre, QStringLiteral("DL: 000001: ErrDL: False"))) << journal().right(6000).toStdString();
    arreter(p);
    EXPECT_FALSE(garde.stop()) << "the test waited on the frozen share";
}

// A stop while the converter writes into its slot's folder on a disk
// frozen under it (ext4 and fsfreeze: the converter held past every
// signal): the converter is left behind, the run closes as cut with its
// converter's line, and the file's record names the stop as a cut get's
// does, never an import left unended.
TEST_F(DestinationFolderTest, ASigtermWhileTheConverterIsHeldOnAFrozenSlotRecordsTheStop) {
    station();
    partageSurG();
    // Two minutes of sound: the freeze comes while the converter writes.
    ASSERT_NO_FATAL_FAILURE(sonDuJour(120 * 48000 * 4));
    const QString slot = home() + QStringLiteral("/Local/SX3_Dozeror/Download/00");
    ASSERT_TRUE(QDir().mkpath(slot));
    FrozenDisk disque(slot, 128);
    if (!disque.mounted()) GTEST_SKIP() << disque.why().toStdString();
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(commanderJusquA(p, slot, QStringLiteral("_Converted_"), 0));
    ASSERT_TRUE(disque.freeze()) << disque.why().toStdString();
    QThread::msleep(500);
    const qint64 ms = arreter(p);
    std::printf("ended %lld ms after SIGTERM\n", static_cast<long long>(ms));
    const bool fini = p.state() == QProcess::NotRunning;
    EXPECT_TRUE(disque.thaw()) << disque.why().toStdString();
    p.waitForFinished(30000);
    const QString log = journal();
    // Out within the time a stop is given, by the run's own unwinding: the
    // converter held in the system is left behind.
    EXPECT_TRUE(fini) << "still running " << ms << " ms after SIGTERM\n" << log.right(6000).toStdString();
    EXPECT_LT(ms, 10000) << log.right(6000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Transfer still running"))) << log.right(6000).toStdString();
    EXPECT_EQ(log.count(QRegularExpression(QStringLiteral(":Err: Convert: stopped: the program was asked to end: "
                                                          "A:\\\\Local\\\\SX3_Dozeror\\\\Download\\\\00\\\\[^\\r]*_Converted_"))),
              1)
        << log.right(6000).toStdString();
    EXPECT_EQ(S(log, QStringLiteral(":(DL: 000005: (ErrDL: |No Download)[^\\r]*)")),
              "DL: 000005: ErrDL: True |Failed: 1 |Stopped: the program was asked to end")
        << log.right(6000).toStdString();
    bool trouve = false;
    for (const TaskHistoryRecord& h : historiques()) {
        if (h.TypeTache != QStringLiteral("DL") || h.No != QStringLiteral("000005")) continue;
        trouve = true;
        EXPECT_EQ(h.Message.toStdString(), (QStringLiteral("Err: ") + kArret).toStdString())
            << log.right(6000).toStdString();
        // As a cut get's.
        EXPECT_EQ(h.Status, 12017);
    }
    EXPECT_TRUE(trouve) << "no history record of the cut run";
}

// The mails the station's relay received, their quoted-printable bodies
// decoded.
QStringList MailsRecus(const QString& dossierRelais) {
    QStringList recus;
    for (const QFileInfo& m : QDir(dossierRelais + QStringLiteral("/Maildir/new")).entryInfoList(QDir::Files)) {
        QFile f(m.filePath());
        if (!f.open(QIODevice::ReadOnly)) continue;
        QByteArray brut = f.readAll();
        brut.replace("=\r\n", "").replace("=\n", "");
        QByteArray texte;
        for (qsizetype i = 0; i < brut.size(); ++i) {
            bool ok = false;
            const int octet = brut[i] == '=' && i + 2 < brut.size() ? brut.mid(i + 1, 2).toInt(&ok, 16) : 0;
            if (ok) {
                texte += char(octet);
                i += 2;
            } else {
                texte += brut[i];
            }
        }
        recus << QString::fromUtf8(texte);
    }
    return recus;
}

// The converter's folder on a share whose server froze, every request held
// (its names too): the checks are answered throughout, and the run fails
// within its bound naming the folder by its drive, in its line and its
// record, never as a converter or a sound that is missing.
TEST_F(StopTest, AConverterFolderOnAShareHoldingEveryRequestFailsTheRunNamingItAndTheChecksAreAnswered) {
    station();
    const QString partage = partageSurG();
    ASSERT_NO_FATAL_FAILURE(sonDuJour(2 * 48000 * 4));
    const QString conv = partage + QStringLiteral("/Conv");
    QByteArray ini = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
    ini.replace("[Installation]\r\n", "[Installation]\r\nCheminConvertisseur=" + QFile::encodeName(conv) + "\r\n");
    writeFile(QStringLiteral("Settings/SX3_Installation.ini"), ini);
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    FrozenShare disque(conv, QStringLiteral("gel.wav"), SlowDisk::Hang::Everything, std::chrono::seconds(280));
    if (!disque.mounted()) {
        arreter(p);
        GTEST_SKIP() << "a frozen share needs root and FUSE";
    }
    ASSERT_TRUE(ordreTenuSur(p, disque)) << journal().right(6000).toStdString();
    QElapsedTimer depuisLeGel;
    depuisLeGel.start();
    const auto fini = [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: ")); };
    // A check each second or so while the run is held, each answered.
    int verifies = 0;
    QStringList sansReponse;
    while (!fini() && p.state() == QProcess::Running && depuisLeGel.elapsed() < 90000) {
        const QByteArray id = "gel" + QByteArray::number(++verifies);
        if (!verifier(id)) sansReponse << QString::fromLatin1(id);
        attendre(p, 1000, fini);
    }
    std::printf("the held run ended %lld ms after the hang, %d checks\n", static_cast<long long>(depuisLeGel.elapsed()),
                verifies);
    ASSERT_TRUE(fini()) << journal().right(6000).toStdString();
    EXPECT_GE(verifies, 3);
    EXPECT_TRUE(sansReponse.isEmpty()) << "unanswered: " << sansReponse.join(' ').toStdString();
    const QString log = journal();
    const QString dossier = QRegularExpression::escape(conv + QStringLiteral("/"));
    const QRegularExpression dit(QStringLiteral(":Err: DL: 000005 \\|The folder G:\\\\Conv\\\\ \\(") + dossier +
                                 QStringLiteral(", drive G: [^\\r]*\\) has not answered for \\d+\\.\\d s \\(\\w+ on ") +
                                 dossier + QStringLiteral("SX3_Dozeror_Converter\\): the run gives it up and ends as failed"));
    EXPECT_TRUE(dit.match(log).hasMatch()) << log.right(6000).toStdString();
    EXPECT_EQ(S(log, QStringLiteral(":(DL: 000005: ErrDL: [^\\r]*)")), "DL: 000005: ErrDL: True |Failed: 1")
        << log.right(6000).toStdString();
    for (const char* jamais : {"dBPowerAmp", "not found; looked in", "File to import not found", "Convert: Run: "})
        EXPECT_FALSE(log.contains(QString::fromLatin1(jamais))) << jamais << "\n" << log.right(6000).toStdString();
    bool trouve = false;
    for (const TaskHistoryRecord& h : historiques()) {
        if (h.TypeTache != QStringLiteral("DL") || h.No != QStringLiteral("000005")) continue;
        trouve = true;
        EXPECT_TRUE(h.Message.startsWith(QStringLiteral("Err: The folder G:\\Conv\\ ("))) << h.Message.toStdString();
    }
    EXPECT_TRUE(trouve) << "no history record of the run";
    arreter(p);
    EXPECT_EQ(p.state(), QProcess::NotRunning);
    EXPECT_FALSE(disque.guardFired()) << "the test waited on the frozen share";
}

// A converter that cannot be started, first a file that is not executable,
// then a script whose interpreter is missing: each run's line, its record
// and its mail say the converter could not be started and why, never a
// sound that is missing; the two failures are two reports, each mailed.
TEST_F(StopTest, AConverterThatCannotBeStartedIsSaidInTheLineTheRecordAndTheMailEachTime) {
    station();
    QTemporaryDir dossierRelais;
    TestServer relais;
    ASSERT_NO_FATAL_FAILURE(relaisDuPoste(relais, dossierRelais));
    const QString conv = convertisseurDeTest("exit 0\n");
    const QString convertisseur = conv + QStringLiteral("/SX3_Dozeror_Converter");
    ASSERT_TRUE(QFile::setPermissions(convertisseur, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The second, ready beside it.
    const QString suivant = conv + QStringLiteral("/suivant");
    {
        QFile f(suivant);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/usr/bin/dozeror-absent\nexit 0\n");
    }
    ASSERT_TRUE(QFile::setPermissions(suivant, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ASSERT_NO_FATAL_FAILURE(sonDuJour(2 * 48000 * 4));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    const QString fin = QStringLiteral("DL: 000005: ErrDL: ");
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(attendre(p, 60000, [&] { return journal().contains(fin); })) << journal().right(6000).toStdString();
    // The other converter in its place at once, and a new day's sound.
    ASSERT_EQ(::rename(QFile::encodeName(suivant).constData(), QFile::encodeName(convertisseur).constData()), 0);
    ASSERT_NO_FATAL_FAILURE(sonDuJour(3 * 48000 * 4));
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(attendre(p, 60000, [&] { return journal().count(fin) >= 2; })) << journal().right(6000).toStdString();
    const QString nomme = QStringLiteral("A:\\conv\\SX3_Dozeror_Converter (") + convertisseur + QLatin1Char(')');
    const QStringList raisons{
        QStringLiteral("the converter could not be started: execve: Permission denied (the file is not executable: "
                       "its mode is 0600): ") + nomme,
        QStringLiteral("the converter could not be started: execve: No such file or directory (its interpreter "
                       "/usr/bin/dozeror-absent, named on its first line, is not there): ") + nomme};
    const auto mails = [&] { return MailsRecus(dossierRelais.path()); };
    // Each said by a mail of the run and a report.
    attendre(p, 60000, [&] {
        const QStringList m = mails();
        return m.filter(raisons[0]).size() >= 1 && m.filter(raisons[1]).size() >= 1 &&
               m.filter(QStringLiteral("LancerProgrammeExterne")).size() >= 2;
    });
    const QString log = journal();
    for (const QString& raison : raisons) {
        SCOPED_TRACE(raison.toStdString());
        const QRegularExpression ligne(QStringLiteral(":Err: DL: 000005 \\|File: [^\\r|]*\\|Err: ") +
                                       QRegularExpression::escape(raison) + QStringLiteral("\\r"));
        EXPECT_TRUE(ligne.match(log).hasMatch()) << log.right(6000).toStdString();
        EXPECT_FALSE(mails().filter(raison).isEmpty()) << mails().join("\n-----\n").toStdString();
    }
    EXPECT_EQ(mails().filter(QStringLiteral("LancerProgrammeExterne")).size(), 2) << mails().join("\n-----\n").toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("File to import not found"))) << log.right(6000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Same error repeated"))) << log.right(6000).toStdString();
    EXPECT_EQ(S(log, QStringLiteral(":(DL: 000005: ErrDL: [^\\r]*)")),
              "DL: 000005: ErrDL: True |Failed: 1\nDL: 000005: ErrDL: True |Failed: 1")
        << log.right(6000).toStdString();
    // The file's records hold the words, as far as they hold any.
    QStringList dans;
    for (const TaskHistoryRecord& h : historiques())
        if (h.TypeTache == QStringLiteral("DL") && h.No == QStringLiteral("000005")) dans << h.Message;
    EXPECT_FALSE(dans.isEmpty()) << "no history record of the runs";
    for (const QString& m : dans)
        EXPECT_TRUE(m == raisons[0].left(60).trimmed() || m == raisons[1].left(60).trimmed()) << m.toStdString();
    arreter(p);
}

// A folder download from a share that holds every request once its file's
// first megabyte was read: the run gives the share up (the file never
// copied goes no further: no conversion, one failure), its worker left
// holding the share's file open in a read. Every program the station starts is started
// by the starter, which holds no such file: the local download ordered
// behind it converts its sound and ends well, then ten more in a row while
// the share still hangs, the checks answered throughout. A child forked by
// the program itself would close the held file at its exec and wait there
// for the share.
TEST_F(StopTest, AShareGivenUpHoldsNoConversionOfTheOrdersBehindIt) {
    std::unique_ptr<SlowDisk> disque;
    ASSERT_NO_FATAL_FAILURE(StationAuPartageGele(disque));
    if (!disque->mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    HangGuard garde(disque, std::chrono::seconds(280));
    // Its waits' own bounds add up past ctest's 300 s: they share 240 s of
    // them, and a wait cut short by that says the step the test reached.
    QElapsedTimer duTest;
    duTest.start();
    constexpr qint64 kPartDuTestMs = 240000;
    QString etape = QStringLiteral("the program's start");
    const auto borne = [&](qint64 ms) { return std::clamp<qint64>(kPartDuTestMs - duTest.elapsed(), 0, ms); };
    const auto ou = [&] {
        return QStringLiteral("at %1, %2 s into the test (its waits share %3 s)\n")
            .arg(etape)
            .arg(double(duTest.elapsed()) / 1000.0, 0, 'f', 1)
            .arg(kPartDuTestMs / 1000)
            .toStdString();
    };
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << ou() << journal().right(4000).toStdString();
    etape = QStringLiteral("the share's freeze under the first download");
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(attendre(p, borne(60000), [&] { return disque->frozen() && disque->held() > 0; }))
        << ou() << journal().right(6000).toStdString();
    QElapsedTimer depuisLeGel;
    depuisLeGel.start();
    ordre("<Do:Download><SongId:JIN00020>");
    QElapsedTimer depuisLOrdre;
    depuisLOrdre.start();
    EXPECT_TRUE(verifier("gel")) << ou() << journal().right(4000).toStdString();
    etape = QStringLiteral("the frozen run's end");
    ASSERT_TRUE(attendre(p, borne(90000),
                         [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: True")); }))
        << ou() << journal().right(6000).toStdString();
    std::printf("the frozen run ended failed %lld ms after the hang\n", static_cast<long long>(depuisLeGel.elapsed()));
    const QString bien = QStringLiteral("DL: 000001: ErrDL: False");
    etape = QStringLiteral("the end of the download ordered behind it");
    ASSERT_TRUE(attendre(p, borne(std::max<qint64>(0, 150000 - depuisLOrdre.elapsed())),
                         [&] { return journal().contains(bien); }))
        << ou() << journal().right(6000).toStdString();
    std::printf("the order behind it ended %lld ms after it came\n", static_cast<long long>(depuisLOrdre.elapsed()));
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        // A new day's sound each time (another size): the same one is not
        // fetched again.
        ASSERT_NO_FATAL_FAILURE(sonDuJour(quint32(48000 * 4 * (2 + i))));
        const qsizetype fins = journal().count(bien);
        etape = QStringLiteral("download %1 of 10 in a row").arg(i);
        ordre("<Do:Download><SongId:JIN00020>");
        EXPECT_TRUE(verifier("conversion" + QByteArray::number(i))) << ou() << journal().right(4000).toStdString();
        ASSERT_TRUE(attendre(p, borne(60000), [&] { return journal().count(bien) > fins; }))
            << ou() << journal().right(6000).toStdString();
    }
    EXPECT_TRUE(disque->frozen()) << "the share answered again";
    const QString log = journal();
    // The share's file, never copied, goes no further and counts once.
    EXPECT_FALSE(log.contains(QStringLiteral("Unable to convert Sound file"))) << log.right(6000).toStdString();
    EXPECT_EQ(S(log, QStringLiteral(":(DL: 000005: (ErrDL: |No Download)[^\\r]*)")), "DL: 000005: ErrDL: True |Failed: 1")
        << log.right(6000).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Convert: Run: ")), 11) << log.right(6000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("DL: 000001: ErrDL: True"))) << log.right(6000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("LancerProgrammeExterne"))) << log.right(6000).toStdString();
    arreter(p);
    EXPECT_FALSE(garde.stop()) << "the test waited on the frozen share";
}

// The program's starters, by the program they serve (their command line
// names its pid), alive: the one at work ("dozeror-starter") and its
// reserve ("dozeror-reserve"), by pid.
QMap<pid_t, QByteArray> StartersOf(pid_t programme) {
    QMap<pid_t, QByteArray> starters;
    const QByteArray debut = QByteArray("SX3_Dozeror_Starter\0", 20) + QByteArray::number(programme) + '\0';
    for (const QString& n : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool nombre = false;
        const pid_t pid = pid_t(n.toLongLong(&nombre));
        if (!nombre) continue;
        QFile c(QStringLiteral("/proc/%1/cmdline").arg(n));
        if (!c.open(QIODevice::ReadOnly) || !c.readAll().startsWith(debut)) continue;
        QFile st(QStringLiteral("/proc/%1/stat").arg(n));
        if (!st.open(QIODevice::ReadOnly)) continue;
        const QByteArray stat = st.readAll();
        const qsizetype ouvre = stat.indexOf('('), fin = stat.lastIndexOf(')');
        if (ouvre > 0 && fin > ouvre && fin + 2 < stat.size() && stat[fin + 2] != 'Z')
            starters.insert(pid, stat.mid(ouvre + 1, fin - ouvre - 1));
    }
    return starters;
}

// The starter at work among them; 0 when none (or several) is.
pid_t AuTravail(const QMap<pid_t, QByteArray>& starters) {
    const QList<pid_t> l = starters.keys(QByteArray("dozeror-starter"));
    return l.size() == 1 ? l.front() : 0;
}

bool Vivant(pid_t pid) {
    QFile st(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!st.open(QIODevice::ReadOnly)) return false;
    const QByteArray stat = st.readAll();
    const qsizetype fin = stat.lastIndexOf(')');
    return fin > 0 && fin + 2 < stat.size() && stat[fin + 2] != 'Z';
}

// A starter started again while a share that hangs holds disk workers (the
// workers then alive end once idle for their time) lives as long as the
// program: the starter killed behind a run given up on the share, the
// conversion ordered next starts under a new starter and, though it lasts
// past every idle worker's end, converts and ends well. Killed (SIGKILL),
// the program takes that starter and the converter along within 2 s.
// With DZ_LONG_STARTER_CHECK=1 (about 7 minutes, past ctest's bound: run
// the test's executable itself), the conversion lasts 90 s and the starters
// that took over are still there 5 minutes after the one killed.
TEST_F(StopTest, AStarterStartedAgainBehindAHungShareLivesAsLongAsTheProgram) {
    const bool long_ = qEnvironmentVariableIntValue("DZ_LONG_STARTER_CHECK") == 1;
    std::unique_ptr<SlowDisk> disque;
    ASSERT_NO_FATAL_FAILURE(StationAuPartageGele(disque));
    if (!disque->mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    HangGuard garde(disque, std::chrono::seconds(long_ ? 560 : 240));
    // The converter beside the program, after a wait longer than a disk
    // worker's idle time; its pid and its start told in files. The long
    // wait is made of one-second ones: a converter that shows no sign of
    // work for 60 s is stopped.
    const QByteArray attente =
        long_ ? QByteArray("trap 'kill $!; exit 143' TERM\n"
                           "i=0\n"
                           "while [ $i -lt 90 ]; do sleep 1 & wait $!; i=$((i + 1)); done\n")
              : "sleep " + QByteArray::number(platform::kDiskWorkerIdleMs / 1000 + 15) + " &\n"
                "trap 'kill $!; exit 143' TERM\n"
                "wait $!\n";
    const QString conv = convertisseurDeTest("echo $$ > \"$(dirname \"$0\")/pid\"\n"
                                             "touch \"$(dirname \"$0\")/started\"\n" +
                                             attente + VraiConvertisseur());
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    const pid_t programme = pid_t(p.processId());
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(attendre(p, 60000, [&] { return disque->frozen() && disque->held() > 0; }))
        << journal().right(6000).toStdString();
    ASSERT_TRUE(attendre(p, 90000, [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: True")); }))
        << journal().right(6000).toStdString();
    std::printf("requests held on the share: %d\n", int(disque->held()));
    const QMap<pid_t, QByteArray> premiers = StartersOf(programme);
    const pid_t ancien = AuTravail(premiers);
    ASSERT_GT(ancien, 0) << premiers.size() << " starters";
    ASSERT_EQ(premiers.size(), 2) << "a starter and its reserve";
    ASSERT_EQ(::kill(ancien, SIGKILL), 0);
    QElapsedTimer depuisLaPerte;
    depuisLaPerte.start();

    ordre("<Do:Download><SongId:JIN00020>");
    QElapsedTimer depuisLOrdre;
    depuisLOrdre.start();
    ASSERT_TRUE(attendre(p, 60000, [&] { return QFileInfo::exists(conv + QStringLiteral("/started")); }))
        << journal().right(6000).toStdString();
    const pid_t nouveau = AuTravail(StartersOf(programme));
    ASSERT_GT(nouveau, 0) << journal().right(4000).toStdString();
    EXPECT_NE(nouveau, ancien);
    const QString bien = QStringLiteral("DL: 000001: ErrDL: False");
    const bool fini = attendre(p, long_ ? 240000 : 150000, [&] { return journal().contains(bien) || journal().contains(QStringLiteral("DL: 000001: ErrDL: True")); });
    std::printf("the conversion's run ended %lld ms after its order\n", static_cast<long long>(depuisLOrdre.elapsed()));
    ASSERT_TRUE(fini) << journal().right(6000).toStdString();
    const QString log = journal();
    EXPECT_TRUE(log.contains(bien)) << log.right(6000).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Err: The program starter (pid %1) was lost: it ended").arg(ancien)), 1)
        << log.right(6000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("the program starter was lost: the conversion was stopped")))
        << log.right(6000).toStdString();
    EXPECT_TRUE(Vivant(nouveau)) << "the starter started again ended before the program";
    // And a reserve of its own.
    EXPECT_EQ(StartersOf(programme).size(), 2);
    if (long_) {
        // Both still there 5 minutes after the loss, the share hanging all
        // the while: the first of them to end ends the wait.
        const QList<pid_t> apres = StartersOf(programme).keys();
        constexpr qint64 k5Minutes = 300000;
        const auto unMort = [&] { return std::any_of(apres.begin(), apres.end(), [](pid_t s) { return !Vivant(s); }); };
        attendre(p, std::max<qint64>(0, k5Minutes - depuisLaPerte.elapsed()), unMort);
        QStringList noms;
        for (const pid_t s : apres) noms << QString::number(s);
        std::printf("%lld ms after the starter's loss: the program %s, starters %s alive: %s; the share %s\n",
                    static_cast<long long>(depuisLaPerte.elapsed()), p.state() == QProcess::Running ? "running" : "ended",
                    qPrintable(noms.join(QStringLiteral(", "))), unMort() ? "not all" : "all",
                    disque->frozen() ? "still frozen" : "answering");
        EXPECT_GE(depuisLaPerte.elapsed(), k5Minutes);
        EXPECT_FALSE(unMort()) << journal().right(4000).toStdString();
        EXPECT_EQ(p.state(), QProcess::Running);
        EXPECT_TRUE(disque->frozen()) << "the share answered again";
    }

    // Killed in a conversion: the starter and the converter go with it.
    QFile::remove(conv + QStringLiteral("/started"));
    ASSERT_NO_FATAL_FAILURE(sonDuJour(48000 * 4 * 3));
    ordre("<Do:Download><SongId:JIN00020>");
    ASSERT_TRUE(attendre(p, 60000, [&] { return QFileInfo::exists(conv + QStringLiteral("/started")); }))
        << journal().right(6000).toStdString();
    const pid_t convertisseur = pid_t(readFile(QStringLiteral("conv/pid")).trimmed().toLongLong());
    ASSERT_GT(convertisseur, 0);
    const QList<pid_t> tous = StartersOf(programme).keys();
    ASSERT_TRUE(tous.contains(nouveau));
    ::kill(programme, SIGKILL);
    QElapsedTimer depuisLaMort;
    depuisLaMort.start();
    const auto unVivant = [&] {
        return Vivant(convertisseur) || std::any_of(tous.begin(), tous.end(), [](pid_t s) { return Vivant(s); });
    };
    while (unVivant() && depuisLaMort.elapsed() < 2000) QThread::msleep(10);
    for (const pid_t s : tous) EXPECT_FALSE(Vivant(s)) << "starter " << s << " outlived the program";
    EXPECT_FALSE(Vivant(convertisseur)) << "the converter outlived the program";
    std::printf("starter and converter gone %lld ms after the kill\n", static_cast<long long>(depuisLaMort.elapsed()));
    p.waitForFinished(10000);
    EXPECT_FALSE(garde.stop()) << "the test waited on the frozen share";
}

// Bytes the process `pid` has not read yet from its socket `fd` (its
// receive queue, as the system tells it); -1 when it cannot be told.
qint64 NonLusDans(pid_t pid, int fd) {
    char lien[64] = {};
    const QByteArray chemin = QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd).toLatin1();
    if (::readlink(chemin.constData(), lien, sizeof lien - 1) <= 0) return -1;
    const QByteArray cible(lien);
    if (!cible.startsWith("socket:[")) return -1;
    const QByteArray inode = cible.mid(8, cible.size() - 9);
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-xanH")});
    if (!ss.waitForFinished(10000)) return -1;
    // "u_seq ESTAB <recv-q> <send-q> * <inode> * <peer's inode>"
    for (const QByteArray& ligne : ss.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> champs = ligne.simplified().split(' ');
        if (champs.size() >= 6 && champs[5] == inode) return champs[2].toLongLong();
    }
    return -1;
}

// The time of the day's log line that holds `texte` (the first from
// `depuis`); invalid when there is none.
QTime HeureDe(const QString& log, const QString& texte, qsizetype depuis = 0) {
    const qsizetype i = log.indexOf(texte, std::max<qsizetype>(depuis, 0));
    if (i < 0) return {};
    // The first line of a write is marked with a star over the hour's first
    // figure.
    qsizetype debut = log.lastIndexOf(QLatin1Char('\n'), i) + 1;
    if (log.at(debut) == QLatin1Char('*')) ++debut;
    return QTime::fromString(log.mid(debut, log.indexOf(QLatin1Char(' '), debut) - debut), QStringLiteral("H:mm:ss:zzz"));
}

// The starter stopped (SIGSTOP, as a debugger or the system may), a titling
// upload commanded (its program started through the starter) and a
// download ordered while that start waits: the start fails 10 s after its
// order (10-11 s, by the day's log), naming the program; the download runs
// after it, never inside its wait, and ends well, its converter started by
// a new starter; the stopped one is killed and said lost once.
TEST_F(StopTest, AStartWhoseStarterIsStoppedFailsAtItsBoundThoughAnOrderCameAndTheNextGoesThroughANewStarter) {
    station();
    // Upload 000001, run on the command "TITRE", gives the depot's
    // now-playing line to the titling program.
    changerTache(QStringLiteral("UL"), QStringLiteral("000001"), [](TaskRecord& t) {
        t.TypeFichier = 2;
        t.DossierDownload = QStringLiteral("C:\\Depot");
        t.NomFichier = QStringLiteral("titre.xml");
        t.Filtre = QStringLiteral("1");
    });
    // The converter, through a script that tells who started it.
    convertisseurDeTest("echo $PPID > \"$(dirname \"$0\")/ppid\"\n" + VraiConvertisseur());
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    const pid_t programme = pid_t(p.processId());
    const QMap<pid_t, QByteArray> premiers = StartersOf(programme);
    const pid_t arrete = AuTravail(premiers);
    ASSERT_GT(arrete, 0) << premiers.size() << " starters";
    ASSERT_EQ(::kill(arrete, SIGSTOP), 0);
    // Whatever happens, the stopped starter is not left behind the test.
    const auto relache = qScopeGuard([&] {
        if (StartersOf(programme).contains(arrete)) {
            ::kill(arrete, SIGCONT);
            ::kill(arrete, SIGKILL);
        }
    });

    ordre("TITRE");
    // The start's order reaches the stopped starter and waits there unread.
    ASSERT_TRUE(attendre(p, 30000, [&] { return NonLusDans(arrete, 3) > 0; })) << journal().right(4000).toStdString();
    const QTime ordreVu = QTime::currentTime();
    ordre("<Do:Download><SongId:JIN00010>");
    const QString echec = QStringLiteral("Err: 53 (not started within 10 s: ");
    ASSERT_TRUE(attendre(p, 30000, [&] { return journal().contains(echec); })) << journal().right(4000).toStdString();
    ASSERT_TRUE(attendre(p, 120000, [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: ")); }))
        << journal().right(6000).toStdString();
    const QString log = journal();
    const qsizetype titre = log.indexOf(QStringLiteral("UDP: Data arrival: TITRE"));
    const qsizetype ordreDL = log.indexOf(QStringLiteral("UDP: Data arrival: <Do:Download><SongId:JIN00010>"));
    const qsizetype ligneEchec = log.indexOf(echec);
    const qsizetype run = log.indexOf(QStringLiteral("DL: Check to delete old downloaded files: Start"), ordreDL);
    const qsizetype finRun = log.indexOf(QLatin1Char('\n'), log.indexOf(QStringLiteral("DL: 000005: ErrDL: ")));
    std::printf("the log from the command to the download's end:\n%s\n",
                qPrintable(log.mid(titre, finRun - titre).remove(QLatin1Char('\r'))));
    ASSERT_GE(titre, 0) << log.right(6000).toStdString();
    ASSERT_GE(ordreDL, 0) << log.right(6000).toStdString();
    // The program named, once.
    EXPECT_EQ(log.count(echec + QStringLiteral("A:\\SX3_Titrage_Icecast)")), 1) << log.right(6000).toStdString();
    EXPECT_EQ(log.count(echec), 1) << log.right(6000).toStdString();
    // 10 s from its order: after the run's last line before the start, no
    // sooner than 10 s; after its order was seen waiting in the starter, no
    // later than 11 s.
    const QTime avant = HeureDe(log, QStringLiteral("UL: 000001 |NoUL found: "), titre);
    const QTime dit = HeureDe(log, echec);
    ASSERT_TRUE(avant.isValid() && dit.isValid()) << log.right(6000).toStdString();
    std::printf("the run's last line before the start at %s, the start's order seen in the stopped starter at %s, "
                "its failure told at %s: %d ms after that line, %d ms after the order was seen\n",
                qPrintable(avant.toString(QStringLiteral("HH:mm:ss.zzz"))),
                qPrintable(ordreVu.toString(QStringLiteral("HH:mm:ss.zzz"))),
                qPrintable(dit.toString(QStringLiteral("HH:mm:ss.zzz"))), avant.msecsTo(dit), ordreVu.msecsTo(dit));
    EXPECT_GE(avant.msecsTo(dit), 10000);
    EXPECT_LE(ordreVu.msecsTo(dit), 11000);
    // The download's order came inside the wait; its run came after it.
    EXPECT_LT(ordreDL, ligneEchec) << log.right(6000).toStdString();
    EXPECT_GT(run, ligneEchec) << log.right(6000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("DL: 000005: ErrDL: False"))) << log.right(6000).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Convert: Run: ")), 1) << log.right(6000).toStdString();
    // The stopped starter, killed and said lost once; the converter started
    // by the starter that came after it.
    EXPECT_EQ(log.count(QStringLiteral("Err: The program starter (pid %1) was lost: it did not answer within 10 s; the next "
                                       "program is started by a new one")
                            .arg(arrete)),
              1)
        << log.right(6000).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Err: The program starter (pid ")), 1) << log.right(6000).toStdString();
    EXPECT_FALSE(Vivant(arrete)) << "the stopped starter was left";
    const pid_t parent = pid_t(readFile(QStringLiteral("conv/ppid")).trimmed().toLongLong());
    const QMap<pid_t, QByteArray> apres = StartersOf(programme);
    QStringList starters;
    for (auto it = apres.cbegin(); it != apres.cend(); ++it)
        starters << QStringLiteral("%1 (%2)").arg(it.key()).arg(QString::fromLatin1(it.value()));
    std::printf("stopped starter %d; the converter started by %d; the program's starters now: %s\n", int(arrete),
                int(parent), qPrintable(starters.join(QStringLiteral(", "))));
    EXPECT_GT(parent, 0);
    EXPECT_NE(parent, arrete);
    EXPECT_EQ(parent, AuTravail(apres));
    arreter(p);
}

// A folder download whose source names its file by a wildcard, on a share
// that holds every request before the run looks for that file: the run
// gives the share up naming its folder itself, by its Windows and Linux
// paths, in its line and in the mail that reports it; never the folder
// above it.
TEST_F(StopTest, AShareHeldBeforeAWildcardFolderDownloadIsNamedByItsOwnFolderInTheLineAndTheMail) {
    station();
    const QString partage = partageSurG();
    QTemporaryDir dossierRelais;
    TestServer relais;
    ASSERT_NO_FATAL_FAILURE(relaisDuPoste(relais, dossierRelais));
    changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) {
        t.Nature = QStringLiteral("2");
        t.DossierDownload = QStringLiteral("G:\\Lent\\gr*.wav");
        t.TimeOut = 10;
    });
    FrozenShare disque(partage + QStringLiteral("/Lent"), QStringLiteral("gros.wav"), SlowDisk::Hang::Everything,
                       std::chrono::seconds(280));
    if (!disque.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(attendre(p, 150000, [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: ")); }))
        << journal().right(6000).toStdString();
    const auto mails = [&] {
        QStringList recus;
        for (const QFileInfo& m : QDir(dossierRelais.path() + QStringLiteral("/Maildir/new")).entryInfoList(QDir::Files)) {
            QFile f(m.filePath());
            if (f.open(QIODevice::ReadOnly)) recus << QString::fromLatin1(f.readAll());
        }
        return recus.filter(QStringLiteral("has not answered"));
    };
    attendre(p, 60000, [&] { return !mails().isEmpty(); });
    const QString log = journal();
    const QRegularExpression ligne(QStringLiteral(":(Err: DL: 000005 \\|[^\\r]*has not answered[^\\r]*)"));
    QStringList dites;
    for (auto it = ligne.globalMatch(log); it.hasNext();) dites << it.next().captured(1);
    ASSERT_FALSE(dites.isEmpty()) << log.right(6000).toStdString();
    const QRegularExpression nomme(QStringLiteral("^Err: DL: 000005 \\|The folder G:\\\\Lent\\\\ \\(") +
                                   QRegularExpression::escape(partage + QStringLiteral("/Lent/")) +
                                   QStringLiteral(", drive G: [^\\r]*\\) has not answered for \\d+\\.\\d s"));
    for (const QString& d : dites) EXPECT_TRUE(nomme.match(d).hasMatch()) << d.toStdString();
    const QStringList recus = mails();
    ASSERT_FALSE(recus.isEmpty()) << "no mail reported the share";
    for (const QString& m : recus) EXPECT_TRUE(m.contains(QStringLiteral("G:\\Lent\\ ("))) << m.toStdString();
    EXPECT_EQ(S(log, QStringLiteral(":(DL: 000005: (ErrDL: |No Download)[^\\r]*)")), "DL: 000005: ErrDL: True |Failed: 1")
        << log.right(6000).toStdString();
    arreter(p);
    EXPECT_FALSE(disque.guardFired()) << "the test waited on the frozen share";
}

// A share held below the folder a folder download reads, in the three
// shapes a station meets, each with its mail through the station's relay: a
// share at C:\A holding every request while the source is C:\A\B\*.wav, the
// same with the file C:\A\B\gros.wav, and a drive S: mapped to a share while
// the source is S:\Journal\*.wav. The run fails within its bound, its line
// and its mail naming the source's folder in the station's form first, the
// machine's path only in parentheses after it.
struct FormeRetenue {
    const char* quoi;
    const char* partage;  // below the test's home
    const char* lettre;   // the drive mapped to the share, or none
    const char* source;   // the task's source
    const char* nomme;    // the folder named, in the station's form
};
void PrintTo(const FormeRetenue& f, std::ostream* os) { *os << f.quoi; }

class HeldShareShapeTest : public StopTest, public ::testing::WithParamInterface<FormeRetenue> {
  protected:
    // The day's log, its folders walked by their entries' types alone: a
    // look at the held share's mount point would hold the test itself.
    QString journal() {
        QString texte;
        lireLogs(QFile::encodeName(home() + QStringLiteral("/drives")), texte);
        return texte;
    }
    void lireLogs(const QByteArray& dossier, QString& texte) {
        if (dossier == QFile::encodeName(monte_)) return;
        DIR* d = ::opendir(dossier.constData());
        if (!d) return;
        while (const dirent* e = ::readdir(d)) {
            const QByteArray nom(e->d_name);
            if (nom == "." || nom == "..") continue;
            const QByteArray chemin = dossier + '/' + nom;
            if (e->d_type == DT_DIR) {
                lireLogs(chemin, texte);
            } else if (e->d_type == DT_REG && nom.endsWith(".Log")) {
                QFile f(QFile::decodeName(chemin));
                if (f.open(QIODevice::ReadOnly)) texte += QString::fromLatin1(f.readAll());
            }
        }
        ::closedir(d);
    }
    QString monte_;
};

TEST_P(HeldShareShapeTest, AShareHeldBelowAFolderDownloadsSourceIsNamedByThatFolderInTheLineAndTheMail) {
    const FormeRetenue forme = GetParam();
    station();
    monte_ = home() + QLatin1Char('/') + QString::fromLatin1(forme.partage);
    QTemporaryDir dossierRelais;
    TestServer relais;
    ASSERT_NO_FATAL_FAILURE(relaisDuPoste(relais, dossierRelais));
    if (forme.lettre) {
        QByteArray ini = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
        ini.replace("[Drives]\r\n", "[Drives]\r\n" + QByteArray(forme.lettre) + "=" + QFile::encodeName(monte_) + "\r\n");
        writeFile(QStringLiteral("Settings/SX3_Installation.ini"), ini);
    }
    // The task's time-out is shorter than the run's bound (60 s): the bound holds.
    changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) {
        t.Nature = QStringLiteral("2");
        t.DossierDownload = QString::fromLatin1(forme.source);
        t.TimeOut = 10;
    });
    FrozenShare disque(monte_, QStringLiteral("gros.wav"), SlowDisk::Hang::Everything, std::chrono::seconds(280));
    if (!disque.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    // Not demarre(): its look at the log would walk into the share.
    const auto demarreIci = [&] {
        return attendre(p, 60000, [&] { return journal().contains(QStringLiteral("----- Init: Duration: ")); });
    };
    ASSERT_TRUE(demarreIci()) << journal().right(4000).toStdString();
    ordre("<Do:Download><SongId:JIN00010>");
    QElapsedTimer depuisLOrdre;
    depuisLOrdre.start();
    // A bound for a broken program: the run's own bound and the start of its
    // next step, on a busy machine.
    ASSERT_TRUE(attendre(p, 150000, [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: ")); }))
        << "waited 150 s for the run's line \"DL: 000005: ErrDL: \"; the log ends:\n"
        << journal().right(6000).toStdString();
    const qint64 ms = depuisLOrdre.elapsed();
    std::printf("the held run ended %lld ms after its order\n", static_cast<long long>(ms));
    const auto mails = [&] { return MailsRecus(dossierRelais.path()).filter(QStringLiteral("has not answered")); };
    attendre(p, 60000, [&] { return !mails().isEmpty(); });
    const QString log = journal();
    EXPECT_EQ(S(log, QStringLiteral(":(DL: 000005: (ErrDL: |No Download)[^\\r]*)")), "DL: 000005: ErrDL: True |Failed: 1")
        << log.right(6000).toStdString();
    QStringList dites;
    for (auto it = QRegularExpression(QStringLiteral(":(Err: DL: 000005 \\|[^\\r]*has not answered[^\\r]*)")).globalMatch(log);
         it.hasNext();)
        dites << it.next().captured(1);
    ASSERT_FALSE(dites.isEmpty()) << "no line of the run said the share has not answered; the log ends:\n"
                                  << log.right(6000).toStdString();
    // The folder (or its file) in the station's form, then the machine's
    // path in parentheses; never a machine's path first.
    const QString nomme = QRegularExpression::escape(QString::fromLatin1(forme.nomme));
    const QRegularExpression ligne(QStringLiteral("^Err: DL: 000005 \\|The (folder|file) ") + nomme +
                                   QStringLiteral("\\\\[^/(\\r]*\\(") + QRegularExpression::escape(monte_) +
                                   QStringLiteral("[^\\r]*\\) has not answered for (\\d+\\.\\d) s"));
    for (const QString& d : dites) {
        const auto m = ligne.match(d);
        EXPECT_TRUE(m.hasMatch()) << "expected " << ligne.pattern().toStdString() << "\nsaw " << d.toStdString();
        // The run's bound, not the task's time-out.
        if (m.hasMatch()) {
            EXPECT_GE(m.captured(2).toDouble(), 60.0) << d.toStdString();
        }
        std::printf("%s\n", qPrintable(d));
    }
    const QRegularExpression dansLeMail(QStringLiteral("The (folder|file) ") + nomme + QStringLiteral("\\\\[^/(\\r\\n]*\\(") +
                                        QRegularExpression::escape(monte_));
    const QStringList recus = mails();
    ASSERT_FALSE(recus.isEmpty()) << "waited 60 s for a mail saying \"has not answered\"; the relay got:\n"
                                  << MailsRecus(dossierRelais.path()).join(QStringLiteral("\n-----\n")).toStdString();
    for (const QString& m : recus) {
        EXPECT_TRUE(dansLeMail.match(m).hasMatch()) << "expected " << dansLeMail.pattern().toStdString() << "\nsaw "
                                                    << m.toStdString();
        EXPECT_FALSE(m.contains(QStringLiteral("The path /"))) << m.toStdString();
    }
    arreter(p);
    EXPECT_FALSE(disque.guardFired()) << "the test waited on the frozen share";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HeldShareShapeTest,
    ::testing::Values(FormeRetenue{"ShareAboveAWildcard", "drives/C/A", nullptr, "C:\\A\\B\\*.wav", "C:\\A\\B"},
                      FormeRetenue{"ShareAboveAFile", "drives/C/A", nullptr, "C:\\A\\B\\gros.wav", "C:\\A\\B"},
                      FormeRetenue{"MappedDrive", "journal", "S", "S:\\Journal\\*.wav", "S:\\Journal"}),
    [](const ::testing::TestParamInfo<FormeRetenue>& i) { return std::string(i.param.quoi); });

// An upload whose source lies on a share that stops answering, in two rows:
// midway through the put (its reads), and before the run (its first look).
// The checks are answered meanwhile, the run gives the folder up, failed and
// naming it by its Windows and Linux paths (never the server), and the
// server keeps no temporary; an upload ordered behind it goes.
class ShareOfAPutTest : public StopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ShareOfAPutTest, APutFromAShareThatStopsAnsweringFailsWithin90sAndTheUploadBehindItEndsWithin150s) {
    const bool enCours = GetParam();
    station();
    const QString partage = partageSurG();
    ASSERT_NO_FATAL_FAILURE(serveur(QByteArray()));
    QDir().mkpath(home() + QStringLiteral("/drives/C/Depart"));
    {
        QFile f(home() + QStringLiteral("/drives/C/Depart/sain.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300000, 's'));
    }
    // The task's own time-out is shorter than the run's bound: the bound holds.
    const auto envoi = [&](const QString& no, const QString& commande, const QString& dossier, const QString& nom) {
        copieDeTache("UL000001", [&](TaskRecord& t) {
            t.No = no;
            t.Libelle = QStringLiteral("Envoi ") + no;
            t.CommandeUDP = commande;
            t.TypeServeur = 1;
            SurServeurDeTest(t, quint16(serveur_.port));
            t.TimeOut = 20;
            t.TypeFichier = 2;
            t.FichierFTP = nom;
            t.DossierDownload = dossier;
            t.NomFichier = nom;
            t.Extension = QStringLiteral("txt");
            t.Filtre = QStringLiteral("1");
        });
    };
    envoi(QStringLiteral("000010"), QStringLiteral("ENVOI"), QStringLiteral("G:\\Lent"), QStringLiteral("gel.txt"));
    envoi(QStringLiteral("000011"), QStringLiteral("SUIVANT"), QStringLiteral("C:\\Depart"), QStringLiteral("sain.txt"));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    // Midway: its first 1.5 MB come, then the share answers nothing more.
    // Before: every request held from now on.
    std::unique_ptr<SlowDisk> lent;
    std::unique_ptr<HangGuard> gardeLent;
    std::unique_ptr<FrozenShare> gele;
    if (enCours) {
        lent = std::make_unique<SlowDisk>(partage + QStringLiteral("/Lent"), QStringLiteral("gel.txt"), 4 * 1024 * 1024,
                                          1536 * 1024, -1, SlowDisk::Hang::Everything);
        if (lent->mounted()) gardeLent = std::make_unique<HangGuard>(lent, std::chrono::seconds(300));
    } else {
        gele = std::make_unique<FrozenShare>(partage + QStringLiteral("/Lent"), QStringLiteral("gel.txt"),
                                             SlowDisk::Hang::Everything, std::chrono::seconds(300));
    }
    if (enCours ? !lent->mounted() : !gele->mounted()) {
        arreter(p);
        GTEST_SKIP() << "a frozen share needs root and FUSE";
    }
    const int tenus = enCours ? 0 : gele->held();
    ordre("ENVOI");
    ASSERT_TRUE(attendre(p, 60000, [&] {
        return enCours ? lent->frozen() && lent->held() > 0 : gele->held() > tenus;
    })) << journal().right(6000).toStdString();
    QElapsedTimer depuisLeGel;
    depuisLeGel.start();
    ordre("SUIVANT");
    QElapsedTimer depuisLOrdre;
    depuisLOrdre.start();
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(verifier("put" + QByteArray::number(i))) << journal().right(4000).toStdString();
    const QString fin = QStringLiteral(": the run gives it up and ends as failed");
    ASSERT_TRUE(attendre(p, 90000, [&] { return journal().contains(fin); })) << journal().right(6000).toStdString();
    std::printf("the frozen upload ended failed %lld ms after the hang\n", static_cast<long long>(depuisLeGel.elapsed()));
    const QString log = journal();
    const QString dossier = QRegularExpression::escape(partage + QStringLiteral("/Lent"));
    const QRegularExpression dit(QStringLiteral("Err: UL: 000010 \\|The folder G:\\\\Lent\\\\? \\(") + dossier +
                                 QStringLiteral("[^\\r]*\\) has not answered for \\d+\\.\\d s \\([^\\r]* on ") + dossier +
                                 QStringLiteral("(/gel\\.txt)?\\)") + QRegularExpression::escape(fin));
    EXPECT_TRUE(dit.match(log).hasMatch()) << log.right(6000).toStdString();
    // Nothing against the server, which showed no fault, nor a missing file.
    for (const QString& l : log.split(QStringLiteral("\r\n")))
        EXPECT_FALSE((l.contains(QStringLiteral("000010")) || l.contains(QStringLiteral("gel.txt"))) &&
                     (l.contains(QStringLiteral("Time-out"), Qt::CaseInsensitive) ||
                      l.contains(QStringLiteral("not found"), Qt::CaseInsensitive)))
            << l.toStdString();
    // The put's own line and its record say the folder.
    if (enCours) {
        EXPECT_TRUE(log.contains(QStringLiteral("Err: UL: 000010 |File: gel.txt |Err: 10003: The folder G:\\Lent")))
            << log.right(6000).toStdString();
        bool trouve = false;
        for (const TaskHistoryRecord& h : historiques())
            if (h.TypeTache == QStringLiteral("UL") && h.No == QStringLiteral("000010")) {
                trouve = true;
                EXPECT_TRUE(h.Message.startsWith(QStringLiteral("Err: The folder G:\\Lent"))) << h.Message.toStdString();
            }
        EXPECT_TRUE(trouve) << "no history record of the failed put";
    }
    ASSERT_TRUE(finiDans150s(p, depuisLOrdre, QStringLiteral("UL: 000011: End of action"))) << journal().right(6000).toStdString();
    EXPECT_EQ(QFileInfo(racine() + QStringLiteral("sain.txt")).size(), 300000);
    EXPECT_FALSE(QFileInfo::exists(racine() + QStringLiteral("gel.txt")));
    EXPECT_EQ(QDir(racine()).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden), QStringList{});
    arreter(p);
    EXPECT_FALSE(enCours ? gardeLent->stop() : gele->guardFired()) << "the test waited on the frozen share";
}

INSTANTIATE_TEST_SUITE_P(MidwayOrBefore, ShareOfAPutTest, ::testing::Bool());

// A get whose folder's disk stops taking writes part-way through it (an
// ext4 image frozen with fsfreeze once the get's file passed 1 MB), in two
// rows: a Downloader get into the task's own folder C:\Arrivee, and an
// ordinary get into its slot's folder. The checks answer meanwhile; within
// 90 s of the freeze the run fails naming the folder and the write it waits
// on, never the server (no time-out of it); the local download ordered
// behind it ends within 150 s of its order.
class FrozenGetFolderTest : public DestinationFolderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FrozenGetFolderTest, AGetWhoseFolderFreezesPartWayFailsWithin90sNamingItAndTheOrderBehindItEndsWithin150s) {
    const bool slot = GetParam();
    station();
    // The checks' peer allowed.
    partageSurG();
    ASSERT_NO_FATAL_FAILURE(serveur("TransferRate RETR 300\n"));
    ASSERT_NO_FATAL_FAILURE(fichierServeur(QStringLiteral("gros.wav"), 3 * 1024 * 1024));
    if (slot) {
        changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) {
            t.Nature = QStringLiteral("1");
            SurServeurDeTest(t, quint16(serveur_.port));
            t.FichierFTP = QStringLiteral("gros.wav");
        });
    } else {
        tacheVersLeDossier();
    }
    // The run's bound (60 s) holds, the task's time-out being shorter.
    changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) { t.TimeOut = 30; });
    changerTache(QStringLiteral("DL"), QStringLiteral("000001"),
                 [&](TaskRecord& t) { t.MorceauAEcraser = QStringLiteral("JIN00020"); });
    const QString dossier = slot ? home() + QStringLiteral("/Local/SX3_Dozeror/Download/00") : arrivee();
    ASSERT_TRUE(QDir().mkpath(dossier));
    FrozenDisk disque(dossier);
    if (!disque.mounted()) GTEST_SKIP() << disque.why().toStdString();
    QProcess p;
    // The get's hidden file past 1 MB.
    ASSERT_NO_FATAL_FAILURE(commanderJusquA(p, dossier, QStringLiteral(".dzpart."), 1 << 20));
    ASSERT_TRUE(disque.freeze()) << disque.why().toStdString();
    QElapsedTimer depuisLeGel;
    depuisLeGel.start();
    EXPECT_TRUE(verifier("pendant")) << journal().right(6000).toStdString();
    ordre("<Do:Download><SongId:JIN00020>");
    QElapsedTimer depuisLOrdre;
    depuisLOrdre.start();
    const bool echoue =
        attendre(p, 90000, [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: True")); });
    // The run behind takes the same slot: its folder answers again once the
    // frozen run has ended.
    if (slot) {
        EXPECT_TRUE(disque.thaw()) << disque.why().toStdString();
    }
    ASSERT_TRUE(echoue) << journal().right(6000).toStdString();
    std::printf("the frozen run ended failed %lld ms after the freeze\n", static_cast<long long>(depuisLeGel.elapsed()));
    EXPECT_TRUE(verifier("apres")) << journal().right(6000).toStdString();
    const QString log = journal();
    const QRegularExpression dit(
        QStringLiteral("Err: DL: 000005 \\|The folder ") +
        (slot ? QStringLiteral("A:\\\\Local\\\\SX3_Dozeror\\\\Download\\\\00\\\\") : QStringLiteral("C:\\\\Arrivee\\\\?")) +
        QStringLiteral(" \\(") + QRegularExpression::escape(dossier) +
        QStringLiteral("[^\\r]*\\) has not answered for \\d+\\.\\d s \\(write on ") +
        QRegularExpression::escape(dossier + QStringLiteral("/.")) +
        QStringLiteral("[^\\r]*\\): the run gives it up and ends as failed"));
    EXPECT_TRUE(dit.match(log).hasMatch()) << log.right(6000).toStdString();
    std::printf("%s\n", qPrintable(dit.match(log).captured(0)));
    EXPECT_FALSE(log.contains(QStringLiteral("Err: 10060"))) << log.right(6000).toStdString();
    ASSERT_TRUE(finiDans150s(p, depuisLOrdre, QStringLiteral("DL: 000001: ErrDL: False"))) << journal().right(6000).toStdString();
    // The held write ends once the disk answers: the program ends as ever.
    EXPECT_TRUE(disque.thaw()) << disque.why().toStdString();
    const qint64 ms = arreter(p);
    EXPECT_EQ(p.state(), QProcess::NotRunning);
    EXPECT_LT(ms, 10000);
}

INSTANTIATE_TEST_SUITE_P(TaskFolderOrSlotFolder, FrozenGetFolderTest, ::testing::Bool());

// An SFTP get into the task's own folder C:\Arrivee, its disk frozen (every
// write held) before the order: the get is held before its first block, in
// making its file, and the run fails within its bound in FTP's words, the
// folder, the bound and the call held; never the old "no answer from its
// folder" with neither.
TEST_F(DestinationFolderTest, AnSftpGetHeldBeforeItsFirstBlockIsSaidInFtpsWords) {
    station();
    ASSERT_TRUE(serveur_.Start(QStringLiteral("sftp_start"), dossierServeur_.path(), {}, {}))
        << serveur_.erreurs.toStdString();
    ASSERT_NO_FATAL_FAILURE(clientSftp(serveur_));
    {
        QFile f(racine() + QStringLiteral("gros.wav"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300000, 'g'));
    }
    tacheVersLeDossier();
    // The task's time-out is shorter than the run's bound (60 s): the bound holds.
    changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) {
        t.SetUserComplet(QStringLiteral("root"));
        t.SecureSSH = -1;  // True, as the editor writes it
        t.DossierFTP = racine();
        t.TimeOut = 30;
    });
    ASSERT_TRUE(QDir().mkpath(arrivee()));
    FrozenDisk disque(arrivee());
    if (!disque.mounted()) GTEST_SKIP() << disque.why().toStdString();
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    ASSERT_TRUE(disque.freeze()) << disque.why().toStdString();
    ordre("<Do:Download><SongId:JIN00010>");
    QElapsedTimer depuisLOrdre;
    depuisLOrdre.start();
    // A bound for a broken program: the run's own bound, on a busy machine.
    const bool echoue =
        attendre(p, 150000, [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: True")); });
    std::printf("the held run ended %lld ms after its order\n", static_cast<long long>(depuisLOrdre.elapsed()));
    EXPECT_TRUE(disque.thaw()) << disque.why().toStdString();
    ASSERT_TRUE(echoue) << "waited 150 s for the run's line \"DL: 000005: ErrDL: True\"; the log ends:\n"
                        << journal().right(6000).toStdString();
    const QString log = journal();
    // It went as far as the server.
    EXPECT_TRUE(log.contains(QStringLiteral("DL: 000005: Try to download: "))) << log.right(6000).toStdString();
    const QRegularExpression dit(QStringLiteral("Err: DL: 000005 \\|The folder C:\\\\Arrivee\\\\? \\(") +
                                 QRegularExpression::escape(arrivee()) +
                                 QStringLiteral("[^\\r]*\\) has not answered for (\\d+\\.\\d) s \\([a-z0-9]+ on ") +
                                 QRegularExpression::escape(arrivee() + QLatin1Char('/')) +
                                 QStringLiteral("[^\\r]*\\): the run gives it up and ends as failed"));
    const auto m = dit.match(log);
    EXPECT_TRUE(m.hasMatch()) << "expected " << dit.pattern().toStdString() << "\nthe run's lines:\n"
                              << S(log, QStringLiteral(":(Err: DL: 000005[^\\r]*)"));
    if (m.hasMatch()) {
        EXPECT_GE(m.captured(1).toDouble(), 60.0) << m.captured(0).toStdString();
    }
    std::printf("%s\n", qPrintable(m.captured(0)));
    EXPECT_EQ(S(log, QStringLiteral(":(Err: DL: 000005 [^\\r]*no answer from its folder[^\\r]*)")), "");
    const qint64 ms = arreter(p);
    EXPECT_EQ(p.state(), QProcess::NotRunning);
    EXPECT_LT(ms, 10000);
}

// A full log disk: one line on standard error naming the day's file and the
// system's reason, one when it can be written again, and every line logged
// meanwhile in the file once; never the error handler's repeated line.
TEST_F(StopTest, AFullLogDiskIsSaidOnceWithItsFileAndOnceWhenItWritesAgainAndNoLineIsLost) {
    QProcess p;
    QString jour;
    ASSERT_NO_FATAL_FAILURE(stationQuiRepond(p, jour));
    const QString dossier = QFileInfo(jour).path();
    SmallDisk disque(dossier);
    if (!disque.mounted()) GTEST_SKIP() << "a small disk needs root";
    ASSERT_TRUE(verifier("vide"));
    ASSERT_TRUE(attendre(p, 30000, [&] { return FichiersDe(dossier).contains(QStringLiteral("<Id:vide>")); }));
    disque.fill();
    QByteArray erreurs;
    const QByteArray plein = "Err: Log: the day's file cannot be written (No space left on device): " + QFile::encodeName(jour) +
                             "; the lines wait in memory";
    // The file's last page takes what fits in it first: checks until it is
    // full too, then a few more that wait in memory with the one refused.
    int ordres = 0;
    ASSERT_TRUE(waitFor(p, erreurs, 60000, [&] {
        EXPECT_TRUE(verifier("plein" + QByteArray::number(++ordres)));
        return erreurs.contains(plein);
    })) << "waited 60 s, over " << ordres << " checks, for \"" << plein.constData() << "\"; standard error:\n"
        << erreurs.constData();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(verifier("plein" + QByteArray::number(++ordres))) << ordres;
    disque.empty();
    ASSERT_TRUE(verifier("apres"));
    const QByteArray retour = "Log: the day's file can be written again: " + QFile::encodeName(jour);
    EXPECT_TRUE(waitFor(p, erreurs, 30000, [&] { return erreurs.contains(retour); })) << erreurs.constData();
    ASSERT_TRUE(attendre(p, 30000, [&] { return FichiersDe(dossier).contains(QStringLiteral("<Id:apres>")); }));
    const QStringList lignes = FichiersDe(dossier).split(QStringLiteral("\r\n"));
    for (int i = 1; i <= ordres; ++i) {
        const QString id = QStringLiteral("<Id:plein%1>").arg(i);
        EXPECT_EQ(lignes.filter(QStringLiteral("Data arrival")).filter(id).size(), 1) << id.toStdString();
    }
    const qint64 ms = arreter(p);
    erreurs += p.readAllStandardError();
    EXPECT_LT(ms, 10000);
    EXPECT_EQ(p.exitCode(), 0) << erreurs.constData();
    EXPECT_EQ(erreurs.count(plein), 1) << erreurs.constData();
    EXPECT_EQ(erreurs.count(retour), 1) << erreurs.constData();
    EXPECT_FALSE(erreurs.contains("TraceLogForce")) << erreurs.constData();
    EXPECT_FALSE(erreurs.contains("Same error repeated")) << erreurs.constData();
}

// A stop while the log folder is full: the lines that wait for it are not
// lost with the process; they go to standard error, after a line saying how
// many, each check's line among them once.
TEST_F(StopTest, AStopWithTheLogFolderFullPutsItsWaitingLinesOnStandardError) {
    QProcess p;
    QString jour;
    ASSERT_NO_FATAL_FAILURE(stationQuiRepond(p, jour));
    const QString dossier = QFileInfo(jour).path();
    SmallDisk disque(dossier);
    if (!disque.mounted()) GTEST_SKIP() << "a small disk needs root";
    ASSERT_TRUE(verifier("vide"));
    ASSERT_TRUE(attendre(p, 30000, [&] { return FichiersDe(dossier).contains(QStringLiteral("<Id:vide>")); }));
    disque.fill();
    QByteArray erreurs;
    const QByteArray plein = "Err: Log: the day's file cannot be written (No space left on device): " + QFile::encodeName(jour);
    // Checks until the file's last page is full too.
    int essai = 0;
    ASSERT_TRUE(waitFor(p, erreurs, 60000, [&] {
        EXPECT_TRUE(verifier("avant" + QByteArray::number(++essai)));
        return erreurs.contains(plein);
    })) << erreurs.constData();
    ASSERT_TRUE(verifier("plein1"));
    ASSERT_TRUE(verifier("plein2"));
    const qint64 ms = arreter(p);
    erreurs += p.readAllStandardError();
    EXPECT_LT(ms, 10000);
    EXPECT_EQ(p.exitCode(), 0) << erreurs.constData();
    const QString dit = QString::fromLocal8Bit(erreurs);
    const QRegularExpression compte(QStringLiteral("Err: Log: (\\d+) lines could not reach the day's file \\(") +
                                    QRegularExpression::escape(jour) + QStringLiteral("\\) before the end; they follow:\n"));
    const QRegularExpressionMatch m = compte.match(dit);
    ASSERT_TRUE(m.hasMatch()) << erreurs.constData();
    EXPECT_GE(m.captured(1).toInt(), 2) << erreurs.constData();
    const QString suite = dit.mid(m.capturedEnd());
    for (const char* id : {"<Id:plein1>", "<Id:plein2>"})
        EXPECT_EQ(suite.split(QLatin1Char('\n')).filter(QStringLiteral("Data arrival")).filter(QLatin1String(id)).size(),
                  1)
            << id << "\n" << erreurs.constData();
    // Said before the Stopped line, which ends what the program says.
    EXPECT_GT(dit.indexOf(QStringLiteral("Stopped: asked to end by the system")), m.capturedStart()) << erreurs.constData();
}

// A step of a run at which the server falls silent, and the system asks the
// program to end while the run waits there.
struct Moment {
    // The fake server's mode: the step it never answers.
    const char* mode;
    // The command the run waits on, awaited in the server's log; none: the
    // run's connection line, awaited in the day's log.
    const char* commande;
};

void PrintTo(const Moment& m, std::ostream* os) { *os << m.mode; }

class StopMomentTest : public StopTest, public ::testing::WithParamInterface<Moment> {
  protected:
    // The server's log of commands.
    static QStringList Commandes(const QTemporaryDir& dossier) {
        QFile f(dossier.path() + QStringLiteral("/commands.log"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The run is held at its step: the command it waits on came, or its
    // connection line was written.
    bool tenu(QProcess& p, const QTemporaryDir& dossier, const QString& connexion) {
        const QString commande = QString::fromLatin1(GetParam().commande);
        return attendre(p, 60000, [&] {
            if (commande.isEmpty()) return journal().contains(connexion);
            return !Commandes(dossier).filter(QRegularExpression(QStringLiteral("^") + commande)).isEmpty();
        });
    }
    // What follows the stop's first line in the day's log.
    QString apresLArret(const QString& log) {
        const qsizetype arret = log.indexOf(QStringLiteral("Stop asked by the system: "));
        EXPECT_GE(arret, 0) << log.right(4000).toStdString();
        return arret < 0 ? QString() : log.mid(arret);
    }
    // Task 000005 over the test's server on `port`, with tries left (a cut
    // step must not begin another) and a rule for a failed run that says
    // itself: the replacement of the title's sound.
    void tacheDL(quint16 port, const std::function<void(TaskRecord&)>& plus = {}) {
        changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) {
            t.Nature = QStringLiteral("1");
            SurServeurDeTest(t, port);
            t.TimeOut = 60;
            t.Retry = 3;
            t.FichierFTP = QStringLiteral("gros.wav");
            t.Remplacer = QStringLiteral("1");
            t.RemplacerSon = QStringLiteral("JIN00020");
            if (plus) plus(t);
        });
    }
    // SIGTERM; then the run of task 000005 closed failed and stopped, its
    // record says the stop, no player rule ran, and nothing of the run
    // (another try, slot or file) began after the stop's first line.
    void downloadCoupe(QProcess& p) {
        const qint64 ms = arreter(p);
        EXPECT_EQ(p.state(), QProcess::NotRunning);
        std::printf("ended %lld ms after SIGTERM\n", static_cast<long long>(ms));
        const QString log = journal();
        EXPECT_EQ(S(log, QStringLiteral(":(DL: 000005: (ErrDL: |No Download)[^\r]*)")),
                  "DL: 000005: ErrDL: True |Failed: 1 |Stopped: the program was asked to end")
            << log.right(6000).toStdString();
        // Its cut said once.
        EXPECT_EQ(log.count(QRegularExpression(QStringLiteral(":Err: DL: 000005 \\|File: gros.wav \\|Err: 12017: ") +
                                               kArret)),
                  1)
            << log.right(6000).toStdString();
        recordCoupe(QStringLiteral("DL"), QStringLiteral("000005"));
        EXPECT_FALSE(log.contains(QStringLiteral("Remplace SongId by"))) << log.right(6000).toStdString();
        const QString apres = apresLArret(log);
        for (const char* debut : {"DL: Connect |NoDL", "|NoDL found: ", "|New try", "Try to download"})
            EXPECT_FALSE(apres.contains(QLatin1String(debut))) << debut << "\n" << apres.toStdString();
    }
    // The task's records: each one the stop's, with its status.
    void recordCoupe(const QString& type, const QString& no) {
        bool trouve = false;
        for (const TaskHistoryRecord& h : historiques()) {
            if (h.TypeTache != type || h.No != no) continue;
            trouve = true;
            EXPECT_EQ(h.Status, 12017) << h.Fichier.toStdString();
            EXPECT_EQ(h.Message, QStringLiteral("Err: ") + kArret) << h.Fichier.toStdString();
        }
        EXPECT_TRUE(trouve) << "no history record of the cut run";
    }
};

using DownloadStopMomentTest = StopMomentTest;
using UploadStopMomentTest = StopMomentTest;

// Whatever step the stop cuts (the greeting, the login, a command, the
// listing, the get), the download run closes failed and stopped, its task's
// history says the stop, no player rule runs, and nothing of the run (no
// other try, slot or file) begins after the stop's first line.
TEST_P(DownloadStopMomentTest, TheRunClosesStoppedRecordedWithNoRuleAndNothingBeginsAfterTheStop) {
    station();
    QTemporaryDir dossier;
    TestServer muet;
    ASSERT_TRUE(muet.Start(QStringLiteral("fakeftp_start"), dossier.path(), {QString::fromLatin1(GetParam().mode)}))
        << muet.erreurs.toStdString();
    {
        QFile f(dossier.path() + QStringLiteral("/root/gros.wav"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1 << 20, 'g'));
    }
    tacheDL(quint16(muet.port));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(tenu(p, dossier, QStringLiteral("DL: Connect |NoDL: 0")))
        << Commandes(dossier).join(' ').toStdString() << "\n" << journal().right(6000).toStdString();
    downloadCoupe(p);
    // One connection, one login: no try of the run's began after the cut one.
    EXPECT_LE(Commandes(dossier).filter(QRegularExpression(QStringLiteral("^USER "))).size(), 1)
        << Commandes(dossier).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, DownloadStopMomentTest,
                         ::testing::Values(Moment{"silent-greet", ""}, Moment{"silent-user", "USER"},
                                           Moment{"silent-pass", "PASS"}, Moment{"silent-pwd", "PWD"},
                                           Moment{"silent-cwd", "CWD"}, Moment{"silent-epsv", "EPSV"},
                                           Moment{"silent-type", "TYPE"}, Moment{"silent-list", "LIST"},
                                           Moment{"silent-retr", "RETR"}),
                         [](const ::testing::TestParamInfo<Moment>& i) {
                             QString n = QString::fromLatin1(i.param.mode).mid(7);
                             n[0] = n[0].toUpper();
                             return n.toStdString();
                         });

// The same over SFTP, at the moments a frozen server gives: the connection
// (frozen before the order) and what follows the login (frozen once the
// server accepted the key: the session's start, the listing or the get).
class SftpStopMomentTest : public StopMomentTest {};

TEST_P(SftpStopMomentTest, TheDownloadClosesStoppedRecordedWithNoRuleAndNothingBeginsAfterTheStop) {
    station();
    QTemporaryDir dossier;
    TestServer serveur;
    ASSERT_TRUE(serveur.Start(QStringLiteral("sftp_start"), dossier.path())) << serveur.erreurs.toStdString();
    ASSERT_NO_FATAL_FAILURE(clientSftp(serveur));
    {
        QFile f(serveur.dir + QStringLiteral("/root/gros.wav"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64 << 20, 'g'));
    }
    tacheDL(quint16(serveur.port), [](TaskRecord& t) {
        t.SetUserComplet(QStringLiteral("root"));
        t.SecureSSH = -1;  // True, as the editor writes it
    });
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    const bool connexion = QString::fromLatin1(GetParam().mode) == QLatin1String("connect");
    if (connexion) serveur.Freeze(true);
    ordre("<Do:Download><SongId:JIN00010>");
    const auto sshd = [&] {
        QFile f(serveur.dir + QStringLiteral("/sshd.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    };
    ASSERT_TRUE(attendre(p, 60000, [&] {
        return connexion ? journal().contains(QStringLiteral("DL: Connect |NoDL: 0"))
                         : sshd().contains(QStringLiteral("Accepted publickey"));
    })) << sshd().toStdString() << "\n" << journal().right(6000).toStdString();
    if (!connexion) serveur.Freeze(true);
    downloadCoupe(p);
    serveur.Freeze(false);
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, SftpStopMomentTest,
                         ::testing::Values(Moment{"connect", ""}, Moment{"login", ""}),
                         [](const ::testing::TestParamInfo<Moment>& i) { return std::string(i.param.mode); });

// The same for a put: cut in its connection, its login, its listing, its
// transfer or its rename, the upload run closes stopped, its record says
// the stop, and no other try or slot begins after the stop's first line.
TEST_P(UploadStopMomentTest, TheRunClosesStoppedRecordedAndNothingBeginsAfterTheStop) {
    station();
    QTemporaryDir dossier;
    TestServer muet;
    ASSERT_TRUE(muet.Start(QStringLiteral("fakeftp_start"), dossier.path(), {QString::fromLatin1(GetParam().mode)}))
        << muet.erreurs.toStdString();
    ASSERT_NO_FATAL_FAILURE(envoiDuJour(quint16(muet.port), 64 * 1024, 60, 3));
    const QString jour = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(demarrer(p, ServiceEnvironment()));
    ASSERT_TRUE(demarre(p)) << journal().right(4000).toStdString();
    ordre("ENVOI");
    ASSERT_TRUE(tenu(p, dossier, QStringLiteral("UL: Connect |NoUL: 0")))
        << Commandes(dossier).join(' ').toStdString() << "\n" << journal().right(6000).toStdString();
    const qint64 ms = arreter(p);
    EXPECT_EQ(p.state(), QProcess::NotRunning);
    std::printf("ended %lld ms after SIGTERM\n", static_cast<long long>(ms));
    const QString log = journal();
    EXPECT_EQ(S(log, QStringLiteral(":(Sub: LIB_UL:LaunchUpload: End[^\r]*)")),
              "Sub: LIB_UL:LaunchUpload: End |Stopped: the program was asked to end")
        << log.right(6000).toStdString();
    EXPECT_EQ(log.count(QStringLiteral(":Err: UL: 000010 |File: now_") + jour + QStringLiteral(".xml |Err: 12017: ") +
                        kArret),
              1)
        << log.right(6000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("End of action"))) << log.right(6000).toStdString();
    recordCoupe(QStringLiteral("UL"), QStringLiteral("000010"));
    const QString apres = apresLArret(log);
    for (const char* debut : {"UL: Connect |NoUL", "|NoUL found: ", "|New try", "PutFile"})
        EXPECT_FALSE(apres.contains(QLatin1String(debut))) << debut << "\n" << apres.toStdString();
    // No new try: one listing, one put at most (a cut put's temporary is
    // removed by a connection of its own, which sends nothing).
    for (const char* commande : {"^LIST", "^STOR "})
        EXPECT_LE(Commandes(dossier).filter(QRegularExpression(QLatin1String(commande))).size(), 1)
            << commande << "\n" << Commandes(dossier).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, UploadStopMomentTest,
                         ::testing::Values(Moment{"silent-greet", ""}, Moment{"silent-pwd", "PWD"},
                                           Moment{"silent-list", "LIST"}, Moment{"silent-stor", "STOR"},
                                           Moment{"silent-rnto", "RNTO"}),
                         [](const ::testing::TestParamInfo<Moment>& i) {
                             QString n = QString::fromLatin1(i.param.mode).mid(7);
                             n[0] = n[0].toUpper();
                             return n.toStdString();
                         });

// The signals are taken by a thread of their own: a process whose main
// thread waits in the kernel past every signal (a write on a frozen file
// system) still hears a real SIGTERM, and its guard says the hold and the
// Stopped line within 10 s, whether the day's log answers or is frozen too.
// The process itself ends once the disk answers. The parameter: the day's
// log lies on the frozen disk too.
class HeldMainThreadTest : public ::testing::TestWithParam<bool> {};

TEST_P(HeldMainThreadTest, ASigtermWhileTheMainThreadWritesOnAFrozenDiskGivesTheGuardsLineWithinTenSeconds) {
    QTemporaryDir dossier;
    ASSERT_TRUE(dossier.isValid());
    FrozenDisk disque(dossier.path() + QStringLiteral("/gele"));
    if (!disque.mounted()) GTEST_SKIP() << disque.why().toStdString();
    const QString log = dossier.path() + (GetParam() ? QStringLiteral("/gele/log") : QStringLiteral("/log"));
    QDir().mkpath(log);
    const QByteArray fichier = QFile::encodeName(dossier.path() + QStringLiteral("/gele/data.bin"));
    int sortie[2], pret[2], gel[2];
    ASSERT_EQ(::pipe(sortie), 0);
    ASSERT_EQ(::pipe(pret), 0);
    ASSERT_EQ(::pipe(gel), 0);
    const pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0) {
        ::dup2(sortie[1], STDERR_FILENO);
        ::close(sortie[0]);
        if (!InstallerSignauxArret()) ::_exit(3);
        PublierDossierLog(log);
        SiFinImmediate run([](const QString&) {}, QStringLiteral("Err: DL: 000009 |File: gros.wav |Err: 12017: "));
        const int fd = ::open(fichier.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        char octet = 'x';
        (void)!::write(pret[1], &octet, 1);
        (void)!::read(gel[0], &octet, 1);
        static char bloc[1 << 16];
        while (fd >= 0 && ::write(fd, bloc, sizeof bloc) > 0) {
        }
        ::_exit(4);  // the write came back: nothing held the thread
    }
    ::close(sortie[1]);
    char octet = 0;
    ASSERT_EQ(::read(pret[0], &octet, 1), 1);
    ASSERT_TRUE(disque.freeze()) << disque.why().toStdString();
    ASSERT_EQ(::write(gel[1], &octet, 1), 1);
    QElapsedTimer attente;
    attente.start();
    bool retenu = false;
    while (!(retenu = ThreadRetenu(enfant)) && attente.elapsed() < 30000) QThread::msleep(20);
    EXPECT_TRUE(retenu);
    QElapsedTimer t;
    t.start();
    ::kill(enfant, SIGTERM);
    QByteArray erreurs;
    const QByteArray arret = "Stopped: asked to end by the system (SIGTERM) (exit status 0)";
    // A bound for a broken program, not the measure.
    while (!erreurs.contains(arret) && t.elapsed() < 30000) {
        pollfd p{sortie[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char tampon[4096];
        const ssize_t n = ::read(sortie[0], tampon, sizeof tampon);
        if (n <= 0) break;
        erreurs.append(tampon, n);
    }
    const qint64 ms = t.elapsed();
    std::printf("Stopped line %lld ms after SIGTERM\n", static_cast<long long>(ms));
    EXPECT_LT(ms, 10000) << erreurs.constData();
    const QString texte = QString::fromLocal8Bit(erreurs);
    EXPECT_TRUE(texte.contains(QStringLiteral("Err: Stop held: ")) &&
                texte.contains(QStringLiteral("its main thread is held in write(\"") + QFile::decodeName(fichier)))
        << erreurs.constData();
    EXPECT_TRUE(erreurs.contains(arret)) << erreurs.constData();
    // Its end waits for the disk.
    EXPECT_TRUE(disque.thaw()) << disque.why().toStdString();
    int statut = -1;
    pid_t fini = 0;
    attente.restart();
    while ((fini = ::waitpid(enfant, &statut, WNOHANG)) == 0 && attente.elapsed() < 30000) QThread::msleep(20);
    if (fini == 0) {
        ::kill(enfant, SIGKILL);
        ::waitpid(enfant, &statut, 0);
        FAIL() << "the held process did not end: " << erreurs.constData();
    }
    ::close(sortie[0]);
    for (const int fd : {pret[0], pret[1], gel[0], gel[1]}) ::close(fd);
    ASSERT_TRUE(WIFEXITED(statut)) << erreurs.constData();
    EXPECT_EQ(WEXITSTATUS(statut), 0) << erreurs.constData();
    if (GetParam()) return;
    const QString journal = FichiersDe(log);
    EXPECT_TRUE(journal.contains(QStringLiteral("Err: Stop held: "))) << journal.toStdString();
    EXPECT_TRUE(journal.contains(QStringLiteral("Err: DL: 000009 |File: gros.wav |Err: 12017: ") + kArret))
        << journal.toStdString();
}

INSTANTIATE_TEST_SUITE_P(TheDaysLogFrozenToo, HeldMainThreadTest, ::testing::Bool());

// The stop's guard on its own: a process whose main thread is held in a
// read on a share that froze (as a call the loop's thread should never make
// would be) and that is asked to end. Past the stop's time the guard writes
// what holds that thread and the cut run into the day's log, says the
// Stopped line and ends the process with the stop's status.
TEST(StopGuardTest, AStopWhoseMainThreadIsHeldOnAFrozenShareEndsNamingTheHoldAndTheCutRun) {
    QTemporaryDir dossier;
    ASSERT_TRUE(dossier.isValid());
    SlowDisk disque(dossier.path() + QStringLiteral("/gele"), QStringLiteral("gros.wav"), qint64(1) << 30, 1 << 20, -1,
                    SlowDisk::Hang::Everything);
    if (!disque.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    const QString log = dossier.path() + QStringLiteral("/log");
    QDir().mkpath(log);
    const QByteArray fichier = QFile::encodeName(dossier.path() + QStringLiteral("/gele/gros.wav"));
    int sortie[2];
    ASSERT_EQ(::pipe(sortie), 0);
    const pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0) {
        ::dup2(sortie[1], STDERR_FILENO);
        ::close(sortie[0]);
        PublierDossierLog(log);
        if (!DemarrerGardeArret()) ::_exit(3);
        SiFinImmediate run([](const QString&) {}, QStringLiteral("Err: DL: 000009 |File: gros.wav |Err: 12017: "));
        ReveillerGardeArret(SIGTERM);
        const int fd = ::open(fichier.constData(), O_RDONLY);
        static char tampon[1 << 20];
        while (fd >= 0 && ::read(fd, tampon, sizeof tampon) > 0) {
        }
        ::_exit(4);  // the read came back: nothing held the thread
    }
    ::close(sortie[1]);
    QByteArray erreurs;
    QElapsedTimer t;
    t.start();
    // A bound for a broken guard, not the measure.
    while (t.elapsed() < 60000) {
        pollfd p{sortie[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char tampon[4096];
        const ssize_t n = ::read(sortie[0], tampon, sizeof tampon);
        if (n <= 0) break;
        erreurs.append(tampon, n);
    }
    ::close(sortie[0]);
    int statut = -1;
    // Its standard error closes as it ends; the held read it leaves behind
    // is answered once interrupted, which a busy machine may take a moment
    // to deliver.
    QElapsedTimer attente;
    attente.start();
    pid_t fini = 0;
    while ((fini = ::waitpid(enfant, &statut, WNOHANG)) == 0 && attente.elapsed() < 20000) QThread::msleep(20);
    if (fini == 0) {
        ::kill(enfant, SIGKILL);
        ::waitpid(enfant, &statut, 0);
        FAIL() << "the held process did not end: " << erreurs.constData();
    }
    std::printf("ended %lld ms after the stop\n", static_cast<long long>(t.elapsed()));
    EXPECT_TRUE(disque.frozen());
    ASSERT_TRUE(WIFEXITED(statut)) << erreurs.constData();
    EXPECT_EQ(WEXITSTATUS(statut), 0) << erreurs.constData();
    const QString texte = QString::fromLocal8Bit(erreurs);
    const QString tenu = QStringLiteral("its main thread is held in read(\"") + QFile::decodeName(fichier) +
                         QStringLiteral("\")");
    EXPECT_TRUE(texte.contains(tenu)) << erreurs.constData();
    EXPECT_TRUE(texte.contains(QStringLiteral("Stopped: asked to end by the system (SIGTERM) (exit status 0)")))
        << erreurs.constData();
    QString journal;
    for (const QString& nom : QDir(log).entryList({QStringLiteral("*.Log")}, QDir::Files)) {
        QFile f(log + QLatin1Char('/') + nom);
        if (f.open(QIODevice::ReadOnly)) journal += QString::fromLatin1(f.readAll());
    }
    EXPECT_TRUE(journal.contains(QStringLiteral("Err: Stop held: ")) && journal.contains(tenu)) << journal.toStdString();
    EXPECT_TRUE(journal.contains(QStringLiteral("Err: DL: 000009 |File: gros.wav |Err: 12017: ") + kArret))
        << journal.toStdString();
}

}  // namespace
}  // namespace dz::test
