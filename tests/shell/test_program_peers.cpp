// The real program beside what it does not control: a page that never
// answers, a resolver that never answers, another copy of itself. None of
// them holds its start or its answers, and a refused copy leaves the folder
// as it found it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>
#include <QUdpSocket>
#include <cstdio>
#include <map>

#include "program_test.h"
#include "support/slow_disk.h"
#include "support/udp_receiver.h"

namespace dz::test {
namespace {

class PeersProgramTest : public ProgramTest {
  protected:
    // The demo with its listener 0 on 127.0.0.1:port, its hourly task half
    // an hour away, and 127.0.0.2 a configured peer.
    void Station(quint16 port, const QByteArray& installation = {}) {
        const int minute = (QTime::currentTime().minute() + 30) % 60;
        seed({QStringLiteral("--minute=%1").arg(minute), QStringLiteral("--udp-port=%1").arg(port)});
        QByteArray ini = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
        ini.replace("[Installation]\r\n", "[Installation]\r\nPairsUDP=127.0.0.2\r\n" + installation);
        writeFile(QStringLiteral("Settings/SX3_Installation.ini"), ini);
    }
    // Started; true once listener 0 is bound and the start-up has ended.
    bool Demarrer(QProcess& p, QByteArray& err, quint16 port, const QString& programme = {},
                  const QStringList& arguments = {}) {
        p.setProcessEnvironment(ServiceEnvironment());
        p.start(programme.isEmpty() ? QStringLiteral(DOZEROR_EXE) : programme, arguments);
        if (!p.waitForStarted()) return false;
        const QString lie = QStringLiteral("UDP: SocketWrenchUDPIn.Binded to: 127.0.0.1:%1 (Index: 0)").arg(port);
        return waitFor(p, err, 60000, [&] {
            const QString j = journal();
            return j.contains(lie) && j.contains(QStringLiteral("----- Init: Duration: "));
        });
    }
    void stop(QProcess& p) {
        if (p.state() == QProcess::Running) ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(30000));
    }
    static QByteArray Check(const QByteArray& adresse, quint16 port, const QByteArray& id) {
        return "<Do:Check><Address:" + adresse + "><NoPort:" + QByteArray::number(port) + "><Id:" + id + ">";
    }
};

// A public-address page that takes the connection and never answers: the
// start ends as it would without it, checks are answered meanwhile, and the
// page's limit ends in a warning, after the start.
TEST_F(PeersProgramTest, APageThatNeverAnswersHoldsNeitherTheStartNorTheChecks) {
    QTcpServer muet;
    ASSERT_TRUE(muet.listen(QHostAddress::LocalHost, 0));
    const quint16 port = PortLibre();
    Station(port, "PageAdressePublique=http://127.0.0.1:" + QByteArray::number(muet.serverPort()) + "/ip.html\r\n");
    QProcess p;
    QByteArray err;
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(Demarrer(p, err, port)) << err.constData() << journal().toStdString();
    std::printf("started in %lld ms beside a page that never answers\n", t.elapsed());
    if (journal().contains(QStringLiteral("Internet: Local system is in offline mode")) ||
        journal().contains(QStringLiteral("but it may or may not be currently connected")))
        GTEST_SKIP() << "the system says it is offline: the page is never asked";
    // The page was asked: its connection is there, unanswered.
    ASSERT_TRUE(AttendreQue([&] { return muet.hasPendingConnections(); }, 5000));
    EXPECT_FALSE(journal().contains(QStringLiteral("Public IP address page"))) << "the start waited for the page";
    UdpReceiver pair;
    QUdpSocket s;
    s.writeDatagram(Check("127.0.0.2", pair.port(), "pendant"), QHostAddress::LocalHost, port);
    EXPECT_EQ(pair.recus(1, 5000), QStringList{QStringLiteral("<Check:pendant>")});
    EXPECT_FALSE(journal().contains(QStringLiteral("Public IP address page"))) << "answered only after the page";
    // The page's limit ends its wait, with its line.
    ASSERT_TRUE(waitFor(p, err, 20000, [&] {
        return journal().contains(QStringLiteral("Warning: UDP: Public IP address page: "));
    })) << journal().right(3000).toStdString();
    EXPECT_EQ(p.state(), QProcess::Running);
    stop(p);
    EXPECT_EQ(p.exitCode(), 0) << err.constData();
}

// A resolver that never answers and a hundred checks naming hosts only it
// could know: a check naming a host of the hosts file is answered at once.
// The program runs in a mount namespace of its own whose /etc/hosts and
// /etc/resolv.conf are this test's; the resolver is a socket that reads
// and never answers.
TEST_F(PeersProgramTest, AHundredNamesThatNeverResolveHoldNoHostsFileName) {
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        GTEST_SKIP() << "needs root and unshare for a hosts file and a resolver of its own";
    if (QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("mount --bind /etc/hosts /etc/hosts")}) != 0)
        GTEST_SKIP() << "this system gives no mount namespace";
    QUdpSocket resolveur;
    const QString ns = QStringLiteral("127.0.0.%1").arg(100 + ::getpid() % 100);
    if (!resolveur.bind(QHostAddress(ns), 53)) GTEST_SKIP() << "no resolver socket on " << ns.toStdString() << ":53";
    QByteArray hosts;
    {
        QFile f(QStringLiteral("/etc/hosts"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        hosts = f.readAll();
    }
    hosts += "\n127.0.0.2 pair.hosts.dz\n";
    writeFile(QStringLiteral("hosts"), hosts);
    writeFile(QStringLiteral("resolv.conf"),
              "nameserver " + ns.toLatin1() + "\noptions timeout:30 attempts:1\n");
    const quint16 port = PortLibre();
    Station(port);
    QProcess p;
    QByteArray err;
    const QString script = QStringLiteral(
        "mount --bind \"$1\" /etc/hosts && mount --bind \"$2\" /etc/resolv.conf && exec \"$3\"");
    ASSERT_TRUE(Demarrer(p, err, port, QStringLiteral("unshare"),
                         {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                          path(QStringLiteral("hosts")), path(QStringLiteral("resolv.conf")),
                          QStringLiteral(DOZEROR_EXE)}))
        << err.constData() << journal().toStdString();
    QUdpSocket s;
    for (int i = 0; i < 100; ++i)
        s.writeDatagram(Check("mort-" + QByteArray::number(i) + ".invalid", 4000, QByteArray::number(i)),
                        QHostAddress::LocalHost, port);
    // The resolver is asked: the lookups hang on it.
    ASSERT_TRUE(AttendreQue([&] { return resolveur.hasPendingDatagrams(); }, 10000));
    const QString dernier = QStringLiteral("UDP: Data arrival: <Do:Check><Address:mort-99.invalid>");
    ASSERT_TRUE(waitFor(p, err, 20000, [&] { return journal().contains(dernier); })) << journal().right(3000).toStdString();
    UdpReceiver pair;
    QElapsedTimer t;
    t.start();
    s.writeDatagram(Check("pair.hosts.dz", pair.port(), "hosts"), QHostAddress::LocalHost, port);
    // Well inside the resolver's 30 s: the name never waited for it.
    EXPECT_EQ(pair.recus(1, 5000), QStringList{QStringLiteral("<Check:hosts>")});
    std::printf("a hosts-file name answered in %lld ms behind 100 names that never resolve\n", t.elapsed());
    EXPECT_EQ(p.state(), QProcess::Running);
    stop(p);
    EXPECT_EQ(p.exitCode(), 0) << err.constData();
}

// A start whose UDP port another process holds, that process holding a file
// open on a share whose every request hangs (a network share whose server
// froze), blocked in a read of it: the search for the port's holder never
// looks at the file, so the start ends, its line names the holder, and
// SIGTERM ends the program.
TEST_F(PeersProgramTest, APortHeldBesideAShareThatHangsHoldsNeitherTheStartNorTheStop) {
    QTemporaryDir dossier;
    SlowDisk share(dossier.path() + QStringLiteral("/partage"), QStringLiteral("gros.wav"), 1 << 20, 1 << 20, 0,
                   SlowDisk::Hang::Everything, SlowDisk::Cache::None);
    if (!share.mounted()) GTEST_SKIP() << "needs root to mount a FUSE file system";
    const quint16 port = PortLibre();
    Station(port);
    // The reader: takes the port, opens the file, says so, then reads it once
    // told the share hangs.
    int pret[2];
    int lire[2];
    ASSERT_EQ(::pipe2(pret, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(lire, O_CLOEXEC), 0);
    const QByteArray fichier = QFile::encodeName(share.file());
    const pid_t lecteur = ::fork();
    ASSERT_GE(lecteur, 0);
    if (lecteur == 0) {
        ::close(share.device());
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int f = ::open(fichier.constData(), O_RDONLY);
        char c = s >= 0 && f >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 'o' : 'x';
        if (::write(pret[1], &c, 1) != 1 || ::read(lire[0], &c, 1) != 1) ::_exit(1);
        char octets[4096];
        ::_exit(::read(f, octets, sizeof octets) < 0 ? 2 : 0);
    }
    ::close(pret[1]);
    ::close(lire[0]);
    const auto fin = qScopeGuard([&] {
        // Its read is in the share's hands: the kill's interrupt or the
        // connection's end frees it.
        ::kill(lecteur, SIGKILL);
        share.abort();
        ::waitpid(lecteur, nullptr, 0);
        ::close(pret[0]);
        ::close(lire[1]);
    });
    char c = 0;
    ASSERT_EQ(::read(pret[0], &c, 1), 1);
    ASSERT_EQ(c, 'o') << "the reader could not take the port or open the file";
    share.hang(true);
    ASSERT_EQ(::write(lire[1], "r", 1), 1);
    ASSERT_TRUE(AttendreQue([&] { return share.held() >= 1; }, 10000)) << "the reader's read was not held";
    share.reset();
    QProcess p;
    p.setProcessEnvironment(ServiceEnvironment());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray err;
    const bool demarre = waitFor(p, err, 60000, [&] { return err.contains("SX3_Dozeror: Started\n"); });
    std::printf("started in %lld ms, the port's holder reading a share that hangs\n", t.elapsed());
    EXPECT_EQ(share.fileAttributeRequests(), 0) << "the program looked at the file on the share";
    ASSERT_TRUE(demarre) << err.constData();
    EXPECT_TRUE(err.contains(QStringLiteral("SX3_Dozeror: Err: UDP: SocketWrenchUDPIn.Bind: 10048: The bound address is "
                                            "already in use (held by process %1 (")
                                 .arg(lecteur)
                                 .toLocal8Bit()))
        << err.constData();
    t.start();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "SIGTERM did not end it";
    std::printf("ended %lld ms after SIGTERM\n", t.elapsed());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(share.fileAttributeRequests(), 0) << "the program looked at the file on the share";
}

// The program held (SIGSTOP, as a busy machine holds it) while a check
// comes, and 2.5 s after: the check's 2 s count from its arrival, so when it
// is read at last it is let go, never answered late, and counted in the line
// the program's end says.
TEST_F(PeersProgramTest, AHeldProgramLetsGoAndCountsTheCheckWhoseTwoSecondsAreOver) {
    const quint16 port = PortLibre();
    Station(port);
    QProcess p;
    QByteArray err;
    ASSERT_TRUE(Demarrer(p, err, port)) << err.constData() << journal().toStdString();
    UdpReceiver pair;
    QUdpSocket s;
    const pid_t pid = pid_t(p.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    s.writeDatagram(Check("127.0.0.2", pair.port(), "tard"), QHostAddress::LocalHost, port);
    QThread::msleep(2500);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    // Read and handled: an answer would have left before its line was written.
    const QString arrivee = QStringLiteral("UDP: Data arrival: <Do:Check><Address:127.0.0.2><NoPort:%1><Id:tard>").arg(pair.port());
    EXPECT_TRUE(waitFor(p, err, 30000, [&] { return journal().contains(arrivee); })) << journal().toStdString();
    EXPECT_TRUE(pair.tous().isEmpty()) << "answered more than 2 s after it came";
    stop(p);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(journal().contains(QStringLiteral("Warning: UDP: 1 presence checks not answered in the last minute")))
        << journal().toStdString();
}

// A second copy on a running copy's folder, started by the same user and by
// root beside a service user's copy: refused, with words that name the
// folder and the running copy's PID, and every file of the folder has the
// same bytes and owner as before (the running copy is held still meanwhile,
// so that only the second copy could change anything).
TEST_F(PeersProgramTest, ARefusedSecondCopyLeavesTheFolderByteForByte) {
    const bool autre = ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
    for (const bool service : {false, true}) {
        if (service && !autre) continue;
        SCOPED_TRACE(service ? "beside the service user's copy" : "beside a copy of the same user");
        QDir(home()).removeRecursively();
        QDir().mkpath(home());
        seed();
        if (service) {
            for (QString d = home(); d.size() > 1; d = QFileInfo(d).absolutePath())
                QFile::setPermissions(d, QFile::permissions(d) | QFile::ReadOther | QFile::ExeOther);
            ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), home()}),
                      0);
        }
        QProcess premier;
        QByteArray err1;
        premier.setProcessEnvironment(ServiceEnvironment());
        if (service)
            premier.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                      QStringLiteral("--clear-groups"), ProgrammePourNobody()});
        else
            premier.start(QStringLiteral(DOZEROR_EXE), {});
        ASSERT_TRUE(premier.waitForStarted());
        ASSERT_TRUE(waitFor(premier, err1, 60000, [&] { return err1.contains("SX3_Dozeror: Started\n"); }))
            << err1.constData();
        // Its lines of the start are on disk; then it is held still.
        QThread::msleep(1500);
        const pid_t pid = pid_t(premier.processId());
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        auto etat = [&] {
            std::map<QString, QString> e;
            QDirIterator it(home(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString f = it.next();
                struct stat st {};
                ::lstat(QFile::encodeName(f).constData(), &st);
                QString v = QStringLiteral("%1:%2 %3").arg(st.st_uid).arg(st.st_gid).arg(st.st_mode, 0, 8);
                if (S_ISREG(st.st_mode)) {
                    QFile fichier(f);
                    if (fichier.open(QIODevice::ReadOnly))
                        v += QLatin1Char(' ') +
                             QString::fromLatin1(QCryptographicHash::hash(fichier.readAll(), QCryptographicHash::Sha256).toHex());
                }
                e[f] = v;
            }
            return e;
        };
        const auto avant = etat();
        QProcess second;
        second.setProcessEnvironment(ServiceEnvironment());
        second.start(QStringLiteral(DOZEROR_EXE), {});
        ASSERT_TRUE(second.waitForStarted());
        const bool fini = second.waitForFinished(30000);
        const QString err2 = QString::fromLocal8Bit(second.readAllStandardError());
        const auto apres = etat();
        ::kill(pid, SIGCONT);
        ASSERT_TRUE(fini) << err2.toStdString();
        // Its words: the folder, the running copy's PID, the lock file.
        const QString dossier = QFileInfo(home()).absoluteFilePath();
        EXPECT_TRUE(err2.contains(QStringLiteral("SX3_Dozeror: Err: PrevInstance: Application encore chargée en mémoire.")))
            << err2.toStdString();
        EXPECT_TRUE(err2.contains(QStringLiteral("SX3_Dozeror: Err: PrevInstance: another copy runs on this application folder, ") + dossier +
                                  QStringLiteral(" (PID %1, ").arg(pid)))
            << err2.toStdString();
        EXPECT_TRUE(err2.contains(QStringLiteral("SX3_Dozeror: Stopped: another copy runs on this application folder, ") +
                                  dossier + QStringLiteral(" (PID %1, as its lock file says: ").arg(pid)))
            << err2.toStdString();
        for (const auto& [f, v] : avant) {
            const auto i = apres.find(f);
            if (i == apres.end())
                ADD_FAILURE() << "gone: " << f.toStdString();
            else
                EXPECT_EQ(i->second, v) << f.toStdString();
        }
        for (const auto& [f, v] : apres)
            if (!avant.count(f)) ADD_FAILURE() << "made by the refused copy: " << f.toStdString() << " " << v.toStdString();
        EXPECT_EQ(premier.state(), QProcess::Running);
        stop(premier);
    }
}

}  // namespace
}  // namespace dz::test
