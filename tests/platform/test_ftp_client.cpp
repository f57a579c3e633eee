// The FTP client against real servers on loopback: proftpd (plain, explicit
// and implicit TLS) and sshd for SFTP.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "platform/curl/curl_multi.h"
#include "platform/ftp/ftp_client.h"
#include "platform/posix/disk_workers.h"
#include "platform/posix/system_stop.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/replace_file.h"
#include "support/fixture.h"
#include "support/frozen_disk.h"
#include "support/slow_disk.h"
#include "support/small_disk.h"
#include "support/standard_error.h"
#include "support/test_servers.h"

namespace dz::test {
namespace {

// Everything a client raised, in order.
struct Journal {
    QStringList evenements;
    void Suivre(FtpClient& c) {
        QObject::connect(&c, &FtpClient::OnError, &c, [this](qint32 code, const QString& t) {
            evenements << QStringLiteral("error %1 %2").arg(code).arg(t);
        });
        QObject::connect(&c, &FtpClient::OnCommand, &c, [this](qint32 code, const QString& t) {
            evenements << QStringLiteral("reply %1 %2").arg(code).arg(t.trimmed());
        });
        QObject::connect(&c, &FtpClient::OnProgress, &c,
                         [this](const QString& f, qint64 taille, qint64 fait, qint32 pourcent) {
                             evenements << QStringLiteral("progress %1 %2 %3 %4")
                                               .arg(f)
                                               .arg(taille)
                                               .arg(fait)
                                               .arg(pourcent);
                         });
        QObject::connect(&c, &FtpClient::OnCancel, &c, [this] { evenements << "cancel"; });
        QObject::connect(&c, &FtpClient::OnTimeout, &c, [this] { evenements << "timeout"; });
        QObject::connect(&c, &FtpClient::TransferStarted, &c,
                         [this](const QString& f) { evenements << QStringLiteral("start ") + f; });
    }
    QStringList Filtre(const QString& debut) const {
        QStringList l;
        for (const QString& e : evenements)
            if (e.startsWith(debut)) l << e;
        return l;
    }
};

std::string S(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

QByteArray Contenu(qsizetype taille, char graine) {
    QByteArray b(taille, '\0');
    for (qsizetype i = 0; i < taille; ++i) b[i] = char(graine + (i * 7919) % 251);
    return b;
}

// Whether a time-out's words add up: the bound they name is the limit and
// the connect's half second they name, plus the allowance they add ("plus
// the X s") or alone; the silence they name is past it.
bool LesPartiesFontLaBorne(const QString& texte) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("past its bound of ([0-9.]+) s \\(the limit of (\\d+) s and ([0-9.]+) s past "
                                          "it so that a connection's own time-out speaks first(?:, plus the ([0-9.]+) "
                                          "s |; its program read )"))
            .match(texte);
    if (!m.hasMatch()) return false;
    const double borne = m.captured(1).toDouble();
    if (qAbs(m.captured(3).toDouble() - 0.5) >= 0.05) return false;
    const double marge = m.captured(4).isEmpty() ? 0.0 : m.captured(4).toDouble();
    const QRegularExpressionMatch silence =
        QRegularExpression(QStringLiteral("(?:showed no sign of reading the put for|never came) ([0-9.]+) s"))
            .match(texte);
    if (!silence.hasMatch() || silence.captured(1).toDouble() < borne) return false;
    return qAbs(borne - (m.captured(2).toDouble() + 0.5 + marge)) < 0.05;
}

struct ArretEnCours {
    const char* debit;  // proftpd's extra configuration
    qint64 taille;
    int gelMs;          // after the first byte of the put went, or
    int apresLimiteS;   // how long past the limit the put may still run
    int pourcent = 0;   // once this share of it went (with no time)
    int delai = 3;      // the limit
};

class FtpClientTest : public DozerorTest {
  protected:
    // What gets left in the test's folder under their hidden names.
    QStringList TemporairesDeGet(const QString& dossier = QString()) {
        return QDir(path(dossier)).entryList({QStringLiteral(".*.dzpart.*")}, QDir::Files | QDir::Hidden);
    }
    // A proftpd in a folder of its own (its sessions run as another user).
    void Ftp(const QString& mode = QStringLiteral("plain"), const QByteArray& extra = {},
             const QStringList& args = {}) {
        // What an earlier server on the same port answered is no answer of this one.
        FtpClient::OublierServeurs();
        serveurDir_ = std::make_unique<QTemporaryDir>();
        if (!extra.isEmpty()) {
            QFile f(serveurDir_->path() + QStringLiteral("/extra.conf"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(extra);
        }
        ASSERT_TRUE(serveur_.Start(QStringLiteral("ftp_start"), serveurDir_->path(),
                                   QStringList{mode} + args,
                                   {QStringLiteral("FTP_PASSWORD=") + kMotDePasse}))
            << serveur_.erreurs.toStdString();
    }
    // The small FTP server of the tests, for answers proftpd never gives.
    void FauxFtp(const QString& mode) {
        FtpClient::OublierServeurs();
        serveurDir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(serveur_.Start(QStringLiteral("fakeftp_start"), serveurDir_->path(), {mode}))
            << serveur_.erreurs.toStdString();
    }
    // A put to the small server in that mode: its file written, the client
    // configured with that limit and connected.
    void PutVersFaux(FtpClient& c, const QString& mode, const QString& nom, const QByteArray& contenu,
                     int delai = 2) {
        ASSERT_NO_FATAL_FAILURE(FauxFtp(mode));
        writeFile(nom, contenu);
        Configurer(c);
        c.TimeoutSeconds = delai;
        ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    }
    // sshd, the station's key named in the installation file; options of
    // its SFTP server ("-P rename" refuses renames); debit, when not 0, the
    // pace in bytes a second at which that server reads what it gets.
    void Sftp(const QString& options = {}, int debit = 0) {
        FtpClient::OublierServeurs();
        serveurDir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(serveur_.Start(QStringLiteral("sftp_start"), serveurDir_->path(),
                                   options.isEmpty() ? QStringList() : QStringList{options},
                                   debit > 0 ? QStringList{QStringLiteral("SFTP_RATE=%1").arg(debit)} : QStringList()))
            << serveur_.erreurs.toStdString();
        writeInstallation(("[Installation]\nCleSftp=" + serveurDir_->path() + "/client_key\n").toUtf8());
        platform::ReloadInstallation();
    }
    // Its host key in the station's known hosts.
    void ConnaitreHoteSftp() {
        QFile cle(serveurDir_->path() + QStringLiteral("/hostkey.pub"));
        ASSERT_TRUE(cle.open(QIODevice::ReadOnly));
        const QList<QByteArray> parts = cle.readAll().split(' ');
        writeFile(QStringLiteral("Settings/known_hosts"),
                  "[127.0.0.1]:" + QByteArray::number(serveur_.port) + " " + parts[0] + " " + parts[1] + "\n");
    }
    // The bytes proftpd received, as its transfer log counts them.
    qint64 OctetsRecus() const {
        QFile f(serveurDir_->path() + QStringLiteral("/xfer.log"));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        qint64 n = 0;
        for (const QByteArray& ligne : f.readAll().split('\n')) {
            const QList<QByteArray> champs = ligne.simplified().split(' ');
            if (champs.size() > 11 && champs[11] == "i") n += champs[7].toLongLong();
        }
        return n;
    }
    // The files proftpd received, "path bytes" (the path as its system names it).
    QStringList FichiersRecus() const {
        QFile f(serveurDir_->path() + QStringLiteral("/xfer.log"));
        QStringList l;
        if (!f.open(QIODevice::ReadOnly)) return l;
        for (const QByteArray& ligne : f.readAll().split('\n')) {
            const QList<QByteArray> champs = ligne.simplified().split(' ');
            if (champs.size() > 11 && champs[11] == "i")
                l << QString::fromUtf8(champs[8]).mid(Racine().size()) + QLatin1Char(' ') + QString::fromUtf8(champs[7]);
        }
        return l;
    }
    QString Racine() const { return serveurDir_->path() + QStringLiteral("/root"); }
    // A folder of the server's tree, its session's user's own.
    void Dossier(const QString& nom) {
        ASSERT_TRUE(QDir().mkpath(Racine() + QLatin1Char('/') + nom));
        EXPECT_EQ(::chown(QFile::encodeName(Racine() + QLatin1Char('/') + nom).constData(), 2121, 2121), 0);
    }
    void Deposer(const QString& nom, const QByteArray& contenu) {
        QFile f(Racine() + QLatin1Char('/') + nom);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contenu);
        f.close();
        QFile::setPermissions(f.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                                QFile::ReadGroup);
        // The session's user's own, as a file it put there would be.
        EXPECT_EQ(::chown(QFile::encodeName(f.fileName()).constData(), 2121, 2121), 0);
    }
    void Configurer(FtpClient& c, bool securise = false, qint32 flags = 0) {
        c.ServerHost = QStringLiteral("127.0.0.1");
        c.ServerPort = serveur_.port;
        c.LoginUser = QStringLiteral("tester");
        c.LoginPassword = kMotDePasse;
        c.SecureSession = securise;
        c.SecurityFlags = flags;
        c.TimeoutSeconds = 10;
    }
    void TearDown() override {
        serveur_.Stop();
        DozerorTest::TearDown();
    }
    // Puts to proftpd, each stopped at its moment (see below).
    void ArreterPendantDesPuts(const std::vector<ArretEnCours>& cas);
    // A put of that size with that limit to proftpd reading at 50 KB/s
    // (plain, explicit or implicit TLS), or to sshd's SFTP server fed at
    // that pace ("sftp"): it completes.
    void PutLuA50KoS(qint64 taille, int delai, const QString& mode);
    // Puts of that size to proftpd with that limit, each stopped in its
    // last phase, one per server configuration.
    void ArreterEnDernierePhase(qint64 taille, int delai = 3,
                                const std::vector<const char*>& configs = {
                                    "TransferRate STOR 2000\nSocketOptions rcvbuf 8388608\n",
                                    "SocketOptions rcvbuf 8388608\n", ""});

    const QString kMotDePasse = QStringLiteral("Zq7-unmistakable-pw");
    std::unique_ptr<QTemporaryDir> serveurDir_;
    TestServer serveur_;
};

TEST_F(FtpClientTest, ConnectChangeFolderListGetAndPutOnPlainFtp) {
    Ftp();
    QDir().mkpath(Racine() + QStringLiteral("/sub"));
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("2121:2121"), Racine()});
    const QByteArray donnees = Contenu(700000, 'a');
    Deposer(QStringLiteral("sub/son.mp3"), donnees);
    FtpClient c;
    Journal j;
    j.Suivre(c);
    Configurer(c);
    c.TraceEnabled = true;
    c.TraceFile = path(QStringLiteral("trace.log"));
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    QString dossier;
    ASSERT_EQ(c.GetDirectory(dossier), 0);
    EXPECT_EQ(dossier, QStringLiteral("/"));
    EXPECT_NE(c.ChangeDirectory(QStringLiteral("missing")), 0);
    ASSERT_EQ(c.ChangeDirectory(QStringLiteral("sub")), 0);
    c.GetDirectory(dossier);
    EXPECT_EQ(dossier, QStringLiteral("/sub"));

    ASSERT_EQ(c.OpenDirectory(QString()), 0);
    QStringList noms;
    QString nom, proprietaire, groupe;
    QDateTime date;
    qint64 taille = 0;
    qint32 droits = 0;
    bool estDossier = false;
    qint32 r = 0;
    while ((r = c.ReadDirectory(nom, taille, date, proprietaire, groupe, droits, estDossier)) == 0) {
        noms << nom;
        EXPECT_EQ(taille, 700000);
        // Written a moment ago: the server's clock and ours are the machine's.
        EXPECT_TRUE(date.isValid());
        EXPECT_LT(std::abs(date.secsTo(QDateTime::currentDateTimeUtc())), 2 * 86400)
            << date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(droits & 0777, 0644);
        EXPECT_FALSE(estDossier);
    }
    EXPECT_EQ(r, FtpClient::kFinListe);
    c.CloseDirectory();
    EXPECT_EQ(noms, QStringList{QStringLiteral("son.mp3")});

    j.evenements.clear();
    const QString local = path(QStringLiteral("son.mp3"));
    ASSERT_EQ(c.GetFile(local, QStringLiteral("son.mp3")), 0) << c.FtpErrorText.toStdString();
    EXPECT_EQ(readFile(QStringLiteral("son.mp3")), donnees);
    EXPECT_EQ(TemporairesDeGet(), QStringList());
    EXPECT_EQ(j.evenements.value(0), QStringLiteral("start son.mp3"));
    EXPECT_EQ(j.Filtre(QStringLiteral("reply 213")), QStringList{QStringLiteral("reply 213 700000")});
    EXPECT_EQ(j.Filtre(QStringLiteral("progress")).last(),
              QStringLiteral("progress son.mp3 700000 700000 100"));
    // The size comes before any progress, the end of the transfer after.
    const int i213 = int(j.evenements.indexOf(QStringLiteral("reply 213 700000")));
    const int i226 = int(j.evenements.indexOf(j.Filtre(QStringLiteral("reply 226")).value(0)));
    ASSERT_GE(i226, 0);
    EXPECT_LT(i213, int(j.evenements.indexOf(j.Filtre(QStringLiteral("progress")).first())));
    EXPECT_LT(int(j.evenements.lastIndexOf(j.Filtre(QStringLiteral("progress")).last())), i226);
    EXPECT_EQ(j.Filtre(QStringLiteral("progress son.mp3 700000 700000")).size(), 1);

    j.evenements.clear();
    const QByteArray envoi = Contenu(300001, 'k');
    writeFile(QStringLiteral("up.bin"), envoi);
    ASSERT_EQ(c.PutFile(path(QStringLiteral("up.bin")), QStringLiteral("/up.bin")), 0)
        << c.FtpErrorText.toStdString();
    QFile recu(Racine() + QStringLiteral("/up.bin"));
    ASSERT_TRUE(recu.open(QIODevice::ReadOnly));
    EXPECT_EQ(recu.readAll(), envoi);
    EXPECT_EQ(j.evenements.value(0), QStringLiteral("start /up.bin"));
    EXPECT_EQ(j.evenements.value(1), QStringLiteral("reply 213 300001"));
    EXPECT_EQ(j.Filtre(QStringLiteral("progress")).last(),
              QStringLiteral("progress /up.bin 300001 300001 100"));
    EXPECT_FALSE(j.Filtre(QStringLiteral("reply 226")).isEmpty());

    // A connection lost in the middle of a listing fails the next read, which
    // brings back nothing of the entry before.
    ASSERT_EQ(c.ChangeDirectory(QStringLiteral("/")), 0);
    ASSERT_EQ(c.OpenDirectory(QString()), 0);
    ASSERT_EQ(c.ReadDirectory(nom, taille, date, proprietaire, groupe, droits, estDossier), 0);
    EXPECT_EQ(c.Disconnect(), 0);
    EXPECT_EQ(c.ReadDirectory(nom, taille, date, proprietaire, groupe, droits, estDossier),
              FtpClient::kErrNonConnecte);
    EXPECT_TRUE(nom.isEmpty());
    EXPECT_FALSE(date.isValid());
    EXPECT_EQ(taille, 0);
    EXPECT_NE(c.GetFile(local, QStringLiteral("son.mp3")), 0);
    EXPECT_EQ(c.FtpErrorCode, FtpClient::kErrNonConnecte);

    // The trace holds the exchange, never the password.
    ASSERT_TRUE(AttendreTraceFtpEcrite(10000));
    const QByteArray trace = readFile(QStringLiteral("trace.log"));
    EXPECT_TRUE(trace.contains("> PASS ****"));
    EXPECT_TRUE(trace.contains("> RETR son.mp3") || trace.contains("RETR"));
    EXPECT_FALSE(trace.contains(kMotDePasse.toUtf8()));
}


// A get given the size its listing showed sends no SIZE: the size event
// comes all the same, from the server's 150 reply, before any progress.
TEST_F(FtpClientTest, AGetOfAListedSizeAsksNoSizeAndStillAnnouncesIt) {
    Ftp();
    const QByteArray donnees = Contenu(300000, 'z');
    Deposer(QStringLiteral("liste.bin"), donnees);
    struct Cas {
        qint64 listee;
        bool size;
    };
    for (const Cas& cas : {Cas{-1, true}, Cas{0, true}, Cas{300000, false}}) {
        SCOPED_TRACE(cas.listee);
        FtpClient c;
        Journal j;
        j.Suivre(c);
        Configurer(c);
        c.TraceEnabled = true;
        c.TraceFile = path(QStringLiteral("trace%1.log").arg(cas.listee + 1));
        ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
        const QString local = path(QStringLiteral("liste%1.bin").arg(cas.listee + 1));
        ASSERT_EQ(c.GetFile(local, QStringLiteral("liste.bin"), cas.listee), 0) << c.FtpErrorText.toStdString();
        c.Disconnect();
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), donnees);
        ASSERT_TRUE(AttendreTraceFtpEcrite(10000));
        const QString trace = QString::fromUtf8(readFile(QStringLiteral("trace%1.log").arg(cas.listee + 1)));
        EXPECT_EQ(trace.contains(QStringLiteral("> SIZE")), cas.size) << trace.toStdString();
        EXPECT_EQ(j.Filtre(QStringLiteral("reply 213")), QStringList{QStringLiteral("reply 213 300000")})
            << S(j.evenements);
        const QStringList progres = j.Filtre(QStringLiteral("progress"));
        ASSERT_FALSE(progres.isEmpty());
        EXPECT_LT(j.evenements.indexOf(QStringLiteral("reply 213 300000")), j.evenements.indexOf(progres.first()));
        EXPECT_EQ(progres.last(), QStringLiteral("progress liste.bin 300000 300000 100"));
    }
}

// Without SIZE the client reads to the end of the data connection: a
// server that closes it early is caught by the size its 150 reply gave.
TEST_F(FtpClientTest, AGetCutShortOfItsAnnouncedSizeFailsAndLeavesNoFile) {
    ASSERT_NO_FATAL_FAILURE(FauxFtp(QStringLiteral("short-retr")));
    QFile source(Racine() + QStringLiteral("/court.bin"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(Contenu(200000, 'c'));
    source.close();
    // Asked by SIZE, libcurl itself sees the file partial.
    const std::pair<qint64, QString> cas[] = {{-1, QStringLiteral("partial file")},
                                              {200000, QStringLiteral("Transfer incomplete: 100000 of 200000 bytes")}};
    for (const auto& [listee, mots] : cas) {
        SCOPED_TRACE(listee);
        FtpClient c;
        Configurer(c);
        c.TimeoutSeconds = 5;
        ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
        const QString local = path(QStringLiteral("court.bin"));
        EXPECT_NE(c.GetFile(local, QStringLiteral("court.bin"), listee), 0);
        EXPECT_TRUE(c.FtpErrorText.contains(mots)) << c.FtpErrorText.toStdString();
        EXPECT_FALSE(QFile::exists(local));
        EXPECT_EQ(TemporairesDeGet(), QStringList());
        c.Disconnect();
    }
}

TEST_F(FtpClientTest, EveryBoundCodeComesFromALivePeerBeforeTheCallReturns) {
    // A refused port: a listener closed just before.
    QTcpServer ferme;
    ASSERT_TRUE(ferme.listen(QHostAddress::LocalHost));
    const quint16 portFerme = ferme.serverPort();
    ferme.close();
    // A listener that never greets.
    QTcpServer muet;
    ASSERT_TRUE(muet.listen(QHostAddress::LocalHost));
    Ftp();
    const struct {
        const char* what;
        QString host;
        int port;
        bool securise;
        qint32 code;
        bool timeout;
    } cas[] = {
        {"refused", QStringLiteral("127.0.0.1"), portFerme, false, FtpClient::kErrRefus, false},
        {"never greets", QStringLiteral("127.0.0.1"), muet.serverPort(), false, FtpClient::kErrTimeOut, true},
        {"unknown host", QStringLiteral("no-such-host.invalid"), 21, false, FtpClient::kErrHoteInconnu, false},
        {"TLS refused", QStringLiteral("127.0.0.1"), serveur_.port, true, FtpClient::kErrTlsRefuse, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.what);
        FtpClient client;
        Journal j;
        j.Suivre(client);
        Configurer(client, c.securise, c.securise ? FtpClient::kSecuriteSsl : 0);
        client.ServerHost = c.host;
        client.ServerPort = c.port;
        client.TimeoutSeconds = 1;
        bool rendu = false;
        QObject::connect(&client, &FtpClient::OnError, &client,
                         [&](qint32 code, const QString&) { EXPECT_FALSE(rendu) << code; });
        const qint32 code = client.Connect();
        rendu = true;
        EXPECT_EQ(code, c.code) << client.FtpErrorText.toStdString();
        EXPECT_EQ(client.FtpErrorCode, c.code);
        EXPECT_EQ(j.Filtre(QStringLiteral("error")).size(), 1) << S(j.evenements);
        EXPECT_EQ(j.evenements.contains(QStringLiteral("timeout")), c.timeout);
        EXPECT_FALSE(client.Connecte());
        EXPECT_FALSE(client.FtpErrorText.contains(kMotDePasse));
    }
}

TEST_F(FtpClientTest, CancelOrDisconnectFromAProgressEventLeaveNoPartialFile) {
    // Half a second for the file: loopback alone delivers it whole before
    // the first progress event is handled.
    Ftp(QStringLiteral("plain"), "TransferRate RETR 16384\n");
    Deposer(QStringLiteral("gros.bin"), Contenu(8 * 1024 * 1024, 'g'));
    for (const bool deconnecter : {false, true}) {
        SCOPED_TRACE(deconnecter ? "disconnect" : "cancel");
        FtpClient c;
        Journal j;
        j.Suivre(c);
        Configurer(c);
        ASSERT_EQ(c.Connect(), 0);
        writeFile(QStringLiteral("ancien.bin"), "the old file");
        int occupe = 0;
        QObject::connect(&c, &FtpClient::OnProgress, &c, [&] {
            // A second call on the busy client is refused at once.
            if (occupe++ == 0) {
                EXPECT_EQ(c.GetFile(path(QStringLiteral("x.bin")), QStringLiteral("gros.bin")),
                          FtpClient::kErrOccupe);
                QCoreApplication::processEvents();
            }
            if (deconnecter)
                c.Disconnect();
            else
                c.Cancel();
        });
        const qint32 code = c.GetFile(path(QStringLiteral("ancien.bin")), QStringLiteral("gros.bin"));
        EXPECT_EQ(code, FtpClient::kErrAnnule);
        EXPECT_EQ(readFile(QStringLiteral("ancien.bin")), QByteArray("the old file"));
        EXPECT_EQ(TemporairesDeGet(), QStringList());
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.bin"))));
        EXPECT_TRUE(j.evenements.contains(QStringLiteral("cancel")));
        EXPECT_EQ(j.Filtre(QStringLiteral("error ")).value(0).left(11), QStringLiteral("error 10036"));
        EXPECT_EQ(c.Connecte(), !deconnecter);
        if (!deconnecter) {
            // The session goes on after a cancel.
            QObject::disconnect(&c, &FtpClient::OnProgress, nullptr, nullptr);
            EXPECT_EQ(c.GetFile(path(QStringLiteral("ancien.bin")), QStringLiteral("gros.bin")), 0)
                << c.FtpErrorText.toStdString();
            EXPECT_EQ(QFileInfo(path(QStringLiteral("ancien.bin"))).size(), 8 * 1024 * 1024);
        }
    }
}

TEST_F(FtpClientTest, TheTimeOutIsAStallLimitNotALimitOnASlowTransfer) {
    // 80 KB/s for 720 KB: nine seconds, three times a three-second limit,
    // both ways (a put's bytes would wait in the buffers while the server
    // reads them: its final reply is waited for once it has them).
    // Small server buffers, as on a slow link: the throttle reads steadily.
    Ftp(QStringLiteral("plain"), "TransferRate RETR 80\nTransferRate STOR 80\nSocketOptions rcvbuf 32768 sndbuf 32768\n");
    Deposer(QStringLiteral("lent.bin"), Contenu(720 * 1024, 'l'));
    FtpClient c;
    Configurer(c);
    c.TimeoutSeconds = 3;
    ASSERT_EQ(c.Connect(), 0);
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(c.GetFile(path(QStringLiteral("lent.bin")), QStringLiteral("lent.bin")), 0)
        << c.FtpErrorText.toStdString();
    EXPECT_GT(t.elapsed(), 6000);
    EXPECT_EQ(QFileInfo(path(QStringLiteral("lent.bin"))).size(), 720 * 1024);
    // The put's end waits for the server with the event loop turning.
    int tics = 0;
    QTimer horloge;
    QObject::connect(&horloge, &QTimer::timeout, [&] { ++tics; });
    horloge.start(100);
    t.restart();
    ASSERT_EQ(c.PutFile(path(QStringLiteral("lent.bin")), QStringLiteral("envoye.bin")), 0)
        << c.FtpErrorText.toStdString();
    horloge.stop();
    EXPECT_GT(t.elapsed(), 6000);
    EXPECT_GT(tics, int(t.elapsed() / 100) * 3 / 4) << t.elapsed();
    EXPECT_EQ(QFileInfo(Racine() + QStringLiteral("/envoye.bin")).size(), 720 * 1024);

    // A server that freezes mid-transfer, either way: the call ends after
    // the limit, named a time-out (a put larger than every buffer between).
    {
        QFile gros(path(QStringLiteral("gros.bin")));
        ASSERT_TRUE(gros.open(QIODevice::WriteOnly));
        ASSERT_EQ(gros.write(Contenu(8 * 1024 * 1024, 'g')), 8 * 1024 * 1024);
    }
    for (const bool envoi : {false, true}) {
        Journal j;
        j.Suivre(c);
        bool gele = false;
        const auto lien = QObject::connect(&c, &FtpClient::OnProgress, &c, [&] {
            if (!gele) serveur_.Freeze(gele = true);
        });
        t.restart();
        const qint32 r = envoi ? c.PutFile(path(QStringLiteral("gros.bin")), QStringLiteral("gele.bin"))
                               : c.GetFile(path(QStringLiteral("gele.bin")), QStringLiteral("lent.bin"));
        QObject::disconnect(lien);
        EXPECT_EQ(r, FtpClient::kErrTimeOut) << envoi << " " << c.FtpErrorText.toStdString();
        // A put whose server holds its bytes names the bound it was waited for.
        EXPECT_TRUE(envoi ? c.FtpErrorText.startsWith(QStringLiteral("Time-out: the server showed no sign of reading "
                                                                     "the put for ")) &&
                                LesPartiesFontLaBorne(c.FtpErrorText)
                          : c.FtpErrorText.startsWith(QStringLiteral("Time-out: nothing received or sent for 3 s")))
            << c.FtpErrorText.toStdString();
        EXPECT_TRUE(j.evenements.contains(QStringLiteral("timeout")));
        EXPECT_LT(t.elapsed(), 15000);
        serveur_.Freeze(false);
        // Neither side holds a torn file under its name.
        EXPECT_FALSE(QFile::exists(envoi ? Racine() + QStringLiteral("/gele.bin") : path(QStringLiteral("gele.bin"))));
        c.Disconnect();
        ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    }
}

// A put goes under a temporary name beside its own and is renamed over it
// once whole: while it runs, and after a put cut short, the name holds the
// old file whole. A server that will not rename over a file gets the old one
// deleted first; one that refuses renames gets a direct put, said once.
// What a transfer does on its own file costs few hand-overs to the disk's
// workers, each of which waits for a worker to be given the processor on a
// busy machine: a get's file is made by its transfer and ended (closed,
// named, looked at for its caller) in one; a put's source is opened with its
// first block, looked at once its last byte went, before its name is given,
// and closed by a worker it does not wait for; a get refused before any byte
// touches the disk not at all.
TEST_F(FtpClientTest, AFileWithinOneBlockCostsAGetOneHandOverAndAPutThree) {
    Ftp();
    Deposer(QStringLiteral("son.mp3"), Contenu(300000, 's'));
    Deposer(QStringLiteral("vide.mp3"), QByteArray());
    writeFile(QStringLiteral("envoi.bin"), Contenu(300001, 'e'));
    FtpClient c;
    Configurer(c);
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    // A first put asks the server whether it renames: its commands are no
    // disk work, and they are not this test's.
    ASSERT_EQ(c.PutFile(path(QStringLiteral("envoi.bin")), QStringLiteral("avant.bin")), 0);
    struct Cas {
        const char* quoi;
        std::function<qint32()> faire;
        bool reussi;
        std::uint64_t remises;
    };
    int lus = 0;
    const Cas cas[] = {
        {"a get of 300,000 bytes, its size and date read by its end",
         [&] {
             c.ApresGet = [&lus] { ++lus; };
             return c.GetFile(path(QStringLiteral("son.mp3")), QStringLiteral("son.mp3"));
         },
         true, 1},
        {"a get of an empty file", [&] { return c.GetFile(path(QStringLiteral("vide.mp3")), QStringLiteral("vide.mp3")); },
         true, 1},
        {"a get of a file the server does not have",
         [&] { return c.GetFile(path(QStringLiteral("absent.mp3")), QStringLiteral("absent.mp3")); }, false, 0},
        {"a put of 300,001 bytes",
         [&] { return c.PutFile(path(QStringLiteral("envoi.bin")), QStringLiteral("envoi.bin")); }, true, 3},
    };
    for (const Cas& k : cas) {
        SCOPED_TRACE(k.quoi);
        const std::uint64_t avant = platform::CountDiskWorkers().calls;
        const qint32 r = k.faire();
        const std::uint64_t remises = platform::CountDiskWorkers().calls - avant;
        EXPECT_EQ(r == 0, k.reussi) << r << " " << c.FtpErrorText.toStdString();
        EXPECT_EQ(remises, k.remises);
        EXPECT_EQ(TemporairesDeGet(), QStringList());
    }
    EXPECT_EQ(lus, 1);
    EXPECT_EQ(readFile(QStringLiteral("son.mp3")), Contenu(300000, 's'));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("vide.mp3"))).isFile());
    EXPECT_EQ(QFileInfo(path(QStringLiteral("vide.mp3"))).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("absent.mp3"))));
    QFile recu(Racine() + QStringLiteral("/envoi.bin"));
    ASSERT_TRUE(recu.open(QIODevice::ReadOnly));
    EXPECT_EQ(recu.readAll(), Contenu(300001, 'e'));
}

TEST_F(FtpClientTest, APutIsRenamedOverItsNameOnlyWhenWhole) {
    const QByteArray ancien = Contenu(100 * 1024, 'a');
    const QByteArray nouveau = Contenu(3 * 1024 * 1024, 'n');
    writeFile(QStringLiteral("nouveau.bin"), nouveau);
    const struct {
        QByteArray config;
        bool avertissement;
    } serveurs[] = {{"TransferRate STOR 2000\n", false},
                    {"<Directory /*>\n  AllowOverwrite off\n</Directory>\n", false},
                    {"<Limit RNFR RNTO>\n  DenyAll\n</Limit>\n", true}};
    for (const auto& serveur : serveurs) {
        Ftp(QStringLiteral("plain"), serveur.config);
        Deposer(QStringLiteral("son.mp2"), ancien);
        FtpClient c;
        Configurer(c);
        QStringList avertissements;
        QObject::connect(&c, &FtpClient::OnWarning, [&](const QString& t) { avertissements << t; });
        ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
        bool vuEntier = true;
        bool vuTemporaire = false;
        QObject::connect(&c, &FtpClient::OnProgress, &c, [&] {
            QFile f(Racine() + QStringLiteral("/son.mp2"));
            if (!f.open(QIODevice::ReadOnly)) return;
            const QByteArray vu = f.readAll();
            if (vu != ancien && vu != nouveau) vuEntier = false;
            vuTemporaire = vuTemporaire || QFile::exists(Racine() + QStringLiteral("/.son.mp2.part"));
        });
        for (int fois = 0; fois < 2; ++fois) {
            ASSERT_EQ(c.PutFile(path(QStringLiteral("nouveau.bin")), QStringLiteral("son.mp2")), 0)
                << serveur.config.constData() << c.FtpErrorText.toStdString();
            QFile f(Racine() + QStringLiteral("/son.mp2"));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == nouveau) << serveur.config.constData();
            EXPECT_FALSE(QFile::exists(Racine() + QStringLiteral("/.son.mp2.part"))) << serveur.config.constData();
        }
        if (!serveur.avertissement) {
            EXPECT_TRUE(vuEntier) << serveur.config.constData();
            EXPECT_TRUE(vuTemporaire) << serveur.config.constData();
        }
        EXPECT_EQ(avertissements.size(), serveur.avertissement ? 1 : 0) << S(avertissements);
        c.Disconnect();
        serveur_.Stop();
    }
}

// A source that grows while it is sent is never given its name: grown once
// its last bytes were read, what the server got is whole but no longer the
// file, and the look before the rename stops it; grown before, what it would
// send may be no version of the file (nothing tells an append from a
// rewrite). Either way the put fails saying the local file changed and
// leaves nothing on the server. A server that renames nothing got the first
// one straight under its name, which cannot be taken back: the change is
// said, and the server holds exactly the bytes the file had when the put
// began.
TEST_F(FtpClientTest, ASourceGrowingUnderAPutIsNeverGivenItsName) {
    const QByteArray debut = Contenu(2 * 1024 * 1024, 'd');
    const struct {
        const char* quoi;
        QByteArray config;
        bool direct;
    } serveurs[] = {{"a server that renames", "TransferRate STOR 2000\n", false},
                    {"a server that refuses renames", "TransferRate STOR 2000\n<Limit RNFR RNTO>\n  DenyAll\n</Limit>\n", true}};
    const struct {
        const char* quoi;
        qint64 apres;  // bytes sent before it grows
        bool lu;       // its last bytes were read by then
    } cas[] = {{"grown once read whole", 1024 * 1024 + 128 * 1024, true}, {"grown at the first bytes", 1, false}};
    for (const auto& serveur : serveurs) {
        SCOPED_TRACE(serveur.quoi);
        Ftp(QStringLiteral("plain"), serveur.config);
        FtpClient c;
        Configurer(c);
        QStringList avertissements;
        QObject::connect(&c, &FtpClient::OnWarning, [&](const QString& t) { avertissements << t; });
        ASSERT_EQ(c.Connect(), 0);
        for (const auto& k : cas) {
            SCOPED_TRACE(k.quoi);
            avertissements.clear();
            writeFile(QStringLiteral("croit.bin"), debut);
            QFile::remove(Racine() + QStringLiteral("/croit.bin"));
            bool ajoute = false;
            QObject contexte;
            QObject::connect(&c, &FtpClient::OnProgress, &contexte, [&](const QString&, qint64, qint64 fait, qint32) {
                if (ajoute || fait < k.apres) return;
                ajoute = true;
                QFile f(path(QStringLiteral("croit.bin")));
                ASSERT_TRUE(f.open(QIODevice::Append));
                f.write(QByteArray(300 * 1024, 'x'));
            });
            const qint32 r = c.PutFile(path(QStringLiteral("croit.bin")), QStringLiteral("croit.bin"));
            ASSERT_TRUE(ajoute);
            if (serveur.direct && k.lu) {
                ASSERT_EQ(r, 0) << c.FtpErrorText.toStdString();
                QFile recu(Racine() + QStringLiteral("/croit.bin"));
                ASSERT_TRUE(recu.open(QIODevice::ReadOnly));
                EXPECT_TRUE(recu.readAll() == debut);
                ASSERT_EQ(avertissements.filter(QStringLiteral("changed while it was sent")).size(), 1) << S(avertissements);
                EXPECT_TRUE(avertissements.filter(QStringLiteral("changed while it was sent"))[0].contains(
                    QStringLiteral(" changed while it was sent: croit.bin holds the 2097152 bytes")))
                    << S(avertissements);
            } else {
                EXPECT_EQ(r, FtpClient::kErrFichierLocal);
                EXPECT_EQ(c.FtpErrorText, QStringLiteral("Local file error: ") + path(QStringLiteral("croit.bin")) +
                                              QStringLiteral(" changed while it was sent: not published"));
                EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList());
            }
        }
        c.Disconnect();
        serveur_.Stop();
    }
}

// A source rewritten in place or cut short under its put: nothing of it is
// left on the server, under its temporary name or under its own, whether the
// server renames (the old file kept) or refuses renames (the put went
// straight to the name, and what it left there is neither version).
TEST_F(FtpClientTest, ASourceChangedUnderAPutLeavesNothingOfItOnTheServer) {
    const QByteArray ancien = Contenu(100 * 1024, 'a');
    const QByteArray source = Contenu(3 * 1024 * 1024, 's');
    const struct {
        const char* quoi;
        QByteArray config;
        bool ancienGarde;
    } serveurs[] = {{"a server that renames", "TransferRate STOR 2000\n", true},
                    {"a server that refuses renames", "TransferRate STOR 2000\n<Limit RNFR RNTO>\n  DenyAll\n</Limit>\n", false}};
    const struct {
        const char* quoi;
        std::function<void(QFile&)> faire;
        QString fin;
    } changements[] = {
        {"rewritten in place", [&](QFile& f) { f.write(Contenu(3 * 1024 * 1024, 'b')); }, QStringLiteral(": not published")},
        {"cut short", [](QFile& f) { f.resize(5000); },
         QStringLiteral(": it holds 5000 bytes now, 3145728 when the put began: not published")},
    };
    for (const auto& serveur : serveurs) {
        SCOPED_TRACE(serveur.quoi);
        Ftp(QStringLiteral("plain"), serveur.config);
        FtpClient c;
        Configurer(c);
        ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
        for (const auto& k : changements) {
            SCOPED_TRACE(k.quoi);
            Deposer(QStringLiteral("son.mp2"), ancien);
            writeFile(QStringLiteral("envoi.bin"), source);
            bool change = false;
            QObject contexte;
            QObject::connect(&c, &FtpClient::OnProgress, &contexte, [&](const QString&, qint64, qint64 fait, qint32) {
                if (change || fait <= 0) return;
                change = true;
                QFile f(path(QStringLiteral("envoi.bin")));
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                k.faire(f);
            });
            EXPECT_EQ(c.PutFile(path(QStringLiteral("envoi.bin")), QStringLiteral("son.mp2")), FtpClient::kErrFichierLocal);
            ASSERT_TRUE(change);
            EXPECT_EQ(c.FtpErrorText, QStringLiteral("Local file error: ") + path(QStringLiteral("envoi.bin")) +
                                          QStringLiteral(" changed while it was sent") + k.fin);
            EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden),
                      serveur.ancienGarde ? QStringList{QStringLiteral("son.mp2")} : QStringList());
            if (serveur.ancienGarde) {
                QFile f(Racine() + QStringLiteral("/son.mp2"));
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_TRUE(f.readAll() == ancien);
            }
        }
        c.Disconnect();
        serveur_.Stop();
    }
}

// A source changed once its last block was read (three quarters sent, all
// but the end, or its last byte gone and the server's reply to come) is
// never given its name, over FTP and SFTP: whatever the server holds under
// its temporary name is the old version, and a rewrite whose modification
// time was set back (as a copy keeping dates leaves it) is seen all the
// same. The put fails naming the local file, deleted ones as deleted, the
// server keeps its old file and no temporary; the next put sends the new
// file whole.
TEST_F(FtpClientTest, ASourceChangedAfterItsLastReadIsNeverGivenItsName) {
    const qint64 taille = 2 * 1024 * 1024;
    const QByteArray ancien = Contenu(100 * 1024, 'a');
    const QString source = path(QStringLiteral("depart/envoi.bin"));
    enum class Quoi { Reecrit, ReecritDateRemise, Efface, DossierEfface };
    const struct {
        const char* quoi;
        double part;  // of the bytes sent when it changes; 1: its last byte gone
        Quoi change;
    } cas[] = {{"rewritten at 75 %", 0.75, Quoi::Reecrit},
               {"rewritten at 75 %, its date set back", 0.75, Quoi::ReecritDateRemise},
               {"rewritten at 99 %", 0.99, Quoi::Reecrit},
               {"rewritten at 99 %, its date set back", 0.99, Quoi::ReecritDateRemise},
               {"rewritten once sent, its date set back", 1.0, Quoi::ReecritDateRemise},
               {"rewritten once sent", 1.0, Quoi::Reecrit},
               {"deleted at 75 %", 0.75, Quoi::Efface},
               {"its folder removed once sent", 1.0, Quoi::DossierEfface}};
    for (const bool sftp : {false, true}) {
        SCOPED_TRACE(sftp ? "SFTP" : "FTP");
        if (sftp) {
            ASSERT_NO_FATAL_FAILURE(Sftp({}, 2 * 1024 * 1024));
            ASSERT_NO_FATAL_FAILURE(ConnaitreHoteSftp());
        } else {
            ASSERT_NO_FATAL_FAILURE(Ftp(QStringLiteral("plain"), "TransferRate STOR 2048\n"));
        }
        FtpClient c;
        Configurer(c, sftp, sftp ? FtpClient::kSecuriteSsh : 0);
        if (sftp) c.LoginUser = QStringLiteral("root");
        ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
        for (const auto& k : cas) {
            SCOPED_TRACE(k.quoi);
            Deposer(QStringLiteral("son.mp2"), ancien);
            writeFile(QStringLiteral("depart/envoi.bin"), Contenu(taille, 's'));
            bool change = false;
            QObject contexte;
            QObject::connect(&c, &FtpClient::OnProgress, &contexte, [&](const QString&, qint64, qint64 fait, qint32) {
                if (change || fait < qint64(double(taille) * k.part)) return;
                change = true;
                if (k.change == Quoi::Efface) {
                    ASSERT_TRUE(QFile::remove(source));
                    return;
                }
                if (k.change == Quoi::DossierEfface) {
                    ASSERT_TRUE(QDir(path(QStringLiteral("depart"))).removeRecursively());
                    return;
                }
                struct stat avant {};
                ASSERT_EQ(::stat(QFile::encodeName(source).constData(), &avant), 0);
                {
                    QFile f(source);
                    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                    f.write(Contenu(taille, 'b'));
                }
                if (k.change == Quoi::ReecritDateRemise) {
                    const struct timespec dates[2] = {avant.st_atim, avant.st_mtim};
                    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), dates, 0), 0);
                }
            });
            EXPECT_EQ(c.PutFile(source, QStringLiteral("son.mp2")), FtpClient::kErrFichierLocal);
            ASSERT_TRUE(change);
            const QString attendu =
                k.change == Quoi::Efface ? QStringLiteral(" was deleted while it was sent: not published")
                : k.change == Quoi::DossierEfface
                    ? QStringLiteral(" was deleted while it was sent, and its folder ") + path(QStringLiteral("depart")) +
                          QStringLiteral(" with it: not published")
                    : QStringLiteral(" changed while it was sent: not published");
            EXPECT_EQ(c.FtpErrorText, QStringLiteral("Local file error: ") + source + attendu);
            EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("son.mp2")});
            QFile f(Racine() + QStringLiteral("/son.mp2"));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == ancien) << "something new under the final name";
        }
        // The next put sends the new file whole.
        writeFile(QStringLiteral("depart/envoi.bin"), Contenu(taille, 'n'));
        ASSERT_EQ(c.PutFile(source, QStringLiteral("son.mp2")), 0) << c.FtpErrorText.toStdString();
        QFile f(Racine() + QStringLiteral("/son.mp2"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == Contenu(taille, 'n'));
        EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("son.mp2")});
        c.Disconnect();
        serveur_.Stop();
    }
}

// Servers that refuse what a put under a temporary name needs end each put
// with the new file whole under its name and no temporary: one that will not
// overwrite (a temporary left by a cut run in the way), and one that refuses
// renames, which gets each file once, said once for the program's life.
TEST_F(FtpClientTest, FallbackPutsEndWithTheNewFileWholeAndNoTemporary) {
    const QByteArray ancien = Contenu(100 * 1024, 'a');
    const QByteArray nouveau = Contenu(1024 * 1024, 'n');
    writeFile(QStringLiteral("nouveau.bin"), nouveau);
    const struct {
        const char* nom;
        QByteArray config;
        bool sansRenommage;
    } serveurs[] = {{"no overwrite", "<Directory /*>\n  AllowOverwrite off\n</Directory>\n", false},
                    {"no renames", "<Limit RNFR RNTO>\n  DenyAll\n</Limit>\n", true}};
    for (const auto& serveur : serveurs) {
        Ftp(QStringLiteral("plain"), serveur.config);
        Deposer(QStringLiteral("son.mp2"), ancien);
        Deposer(QStringLiteral(".son.mp2.part"), Contenu(5000, 'x'));
        QStringList avertissements;
        // Two sessions, as two runs of the program's day.
        for (int session = 0; session < 2; ++session) {
            FtpClient c;
            Configurer(c);
            QObject::connect(&c, &FtpClient::OnWarning, [&](const QString& t) { avertissements << t; });
            ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
            for (int fois = 0; fois < 2; ++fois) {
                ASSERT_EQ(c.PutFile(path(QStringLiteral("nouveau.bin")), QStringLiteral("son.mp2")), 0)
                    << serveur.nom << ": " << c.FtpErrorText.toStdString();
                QFile f(Racine() + QStringLiteral("/son.mp2"));
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_TRUE(f.readAll() == nouveau) << serveur.nom;
                EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("son.mp2")})
                    << serveur.nom;
            }
        }
        EXPECT_EQ(OctetsRecus(), 4 * nouveau.size()) << serveur.nom;
        EXPECT_EQ(avertissements.size(), serveur.sansRenommage ? 1 : 0) << serveur.nom << "\n" << S(avertissements);
        if (serveur.sansRenommage && !avertissements.isEmpty()) {
            EXPECT_TRUE(avertissements[0].contains(QStringLiteral("it refuses to rename a file"))) << S(avertissements);
        }
        serveur_.Stop();
    }
}

// A temporary refused for a reason that is not its name (no room): that put
// fails with the server's own words, and the next one keeps the temporary.
TEST_F(FtpClientTest, ATemporaryRefusedForRoomFailsThatPutOnly) {
    FauxFtp(QStringLiteral("full-once"));
    writeFile(QStringLiteral("son.bin"), Contenu(200 * 1024, 's'));
    FtpClient c;
    Configurer(c);
    QStringList avertissements;
    QObject::connect(&c, &FtpClient::OnWarning, [&](const QString& t) { avertissements << t; });
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    EXPECT_EQ(c.PutFile(path(QStringLiteral("son.bin")), QStringLiteral("son.bin")), FtpClient::kErrServeur);
    EXPECT_TRUE(c.FtpErrorText.contains(QStringLiteral("452 Insufficient storage space"))) << c.FtpErrorText.toStdString();
    ASSERT_EQ(c.PutFile(path(QStringLiteral("son.bin")), QStringLiteral("son.bin")), 0) << c.FtpErrorText.toStdString();
    EXPECT_TRUE(avertissements.isEmpty()) << S(avertissements);
    EXPECT_EQ(QFile(Racine() + QStringLiteral("/son.bin")).size(), 200 * 1024);
    EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("son.bin")});
    // The whole file went under the temporary name, then was renamed.
    QFile journal(serveurDir_->path() + QStringLiteral("/commands.log"));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QByteArray commandes = journal.readAll();
    EXPECT_TRUE(commandes.contains("RNTO /son.bin")) << commandes.constData();
    EXPECT_FALSE(commandes.contains("STOR son.bin")) << commandes.constData();
}

// What the kernel saw happen to the files of one folder, in order: "made
// NAME" (created, or linked to that name), "write NAME" (bytes written to
// it), "closed NAME" (a file written, closed), "gone NAME" (deleted),
// "moved NAME" (renamed to that name).
class Temoin {
  public:
    explicit Temoin(const QString& dossier) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(inotify_add_watch(fd_, QFile::encodeName(dossier).constData(),
                                    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_TO),
                  0);
    }
    ~Temoin() { ::close(fd_); }
    QStringList Lire() {
        alignas(inotify_event) char tampon[64 * 1024];
        for (ssize_t n; (n = ::read(fd_, tampon, sizeof tampon)) > 0;) {
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(tampon + i);
                const QString nom = e->len ? QFile::decodeName(e->name) : QString();
                const QString vu = (e->mask & IN_CREATE)        ? QStringLiteral("made ")
                                   : (e->mask & IN_MODIFY)      ? QStringLiteral("write ")
                                   : (e->mask & IN_CLOSE_WRITE) ? QStringLiteral("closed ")
                                   : (e->mask & IN_DELETE)      ? QStringLiteral("gone ")
                                                                : QStringLiteral("moved ");
                if (vus_.isEmpty() || vus_.last() != vu + nom) vus_ << vu + nom;
                i += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
        return vus_;
    }

  private:
    int fd_;
    QStringList vus_;
};

// An SFTP server is asked once, with an empty file, whether it renames in
// that folder, before any old file is deleted: one that refuses renames
// gets each file once, straight under its name, the old file never
// deleted, and the warning gives its words; one that renames, but not over
// a file (OpenSSH, which renames by a link and an unlink), has the old file
// deleted only once the new one is whole and a rename has worked.
TEST_F(FtpClientTest, AnSftpServerLosesNoOldFileBeforeARenameIsKnownToWork) {
    const QByteArray ancien = Contenu(100 * 1024, 'a');
    const QByteArray nouveau = Contenu(1024 * 1024, 'n');
    writeFile(QStringLiteral("nouveau.bin"), nouveau);
    const struct {
        const char* nom;
        QString options;
        bool refuse;
    } serveurs[] = {{"renames refused", QStringLiteral("-P rename,posix-rename"), true},
                    {"renames, not over a file", QString(), false}};
    for (const auto& serveur : serveurs) {
        SCOPED_TRACE(serveur.nom);
        ASSERT_NO_FATAL_FAILURE(Sftp(serveur.options));
        ASSERT_NO_FATAL_FAILURE(ConnaitreHoteSftp());
        Deposer(QStringLiteral("son.mp2"), ancien);
        Temoin temoin(Racine());
        QStringList avertissements;
        // Two sessions of one program life.
        for (int session = 0; session < 2; ++session) {
            FtpClient c;
            Configurer(c, true, FtpClient::kSecuriteSsh);
            c.LoginUser = QStringLiteral("root");
            QObject::connect(&c, &FtpClient::OnWarning, [&](const QString& t) { avertissements << t; });
            ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
            ASSERT_EQ(c.PutFile(path(QStringLiteral("nouveau.bin")), QStringLiteral("son.mp2")), 0)
                << c.FtpErrorText.toStdString();
            QFile f(Racine() + QStringLiteral("/son.mp2"));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == nouveau);
            EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("son.mp2")});
        }
        const QStringList vus = temoin.Lire();
        QStringList ecrits;
        for (const QString& v : vus)
            if (v.startsWith(QLatin1String("write ")) && !ecrits.contains(v)) ecrits << v;
        if (serveur.refuse) {
            EXPECT_EQ(ecrits, QStringList{QStringLiteral("write son.mp2")}) << S(vus);
            EXPECT_EQ(vus.count(QStringLiteral("closed son.mp2")), 2) << S(vus);
            EXPECT_FALSE(vus.contains(QStringLiteral("gone son.mp2"))) << S(vus);
            ASSERT_EQ(avertissements.size(), 1) << S(avertissements);
            EXPECT_TRUE(avertissements[0].contains(QStringLiteral("it refuses to rename a file (")) &&
                        avertissements[0].contains(QStringLiteral("Permission denied")))
                << S(avertissements);
        } else {
            EXPECT_FALSE(ecrits.contains(QStringLiteral("write son.mp2"))) << S(vus);
            QStringList finals;
            for (const QString& v : vus)
                if (v.endsWith(QLatin1String(" son.mp2"))) finals << v;
            EXPECT_EQ(finals, (QStringList{QStringLiteral("gone son.mp2"), QStringLiteral("made son.mp2"),
                                           QStringLiteral("gone son.mp2"), QStringLiteral("made son.mp2")}))
                << S(vus);
            // A rename to a free name worked in that folder before the old
            // file went.
            const qsizetype renomme =
                vus.indexOf(QRegularExpression(QStringLiteral("^(made|moved) \\.son\\.mp2\\.(?!part$).*")));
            EXPECT_GE(renomme, 0) << S(vus);
            EXPECT_LT(renomme, vus.indexOf(QStringLiteral("gone son.mp2"))) << S(vus);
            EXPECT_TRUE(avertissements.isEmpty()) << S(avertissements);
        }
        serveur_.Stop();
    }
}

// A drop box that takes files but deletes and overwrites none (what the
// other side fetches it takes away): whatever a run leaves there, or an
// older version's run left, blocks no name, and no refused delete is taken
// for a refused rename, in every program life. A file the other side has
// not taken yet stays as it is: the put over it fails with the server's
// words before anything is sent, said once.
TEST_F(FtpClientTest, LeftOversADropBoxKeepsBlockNoNameInAnyProgramLife) {
    const QByteArray nouveau = Contenu(200 * 1024, 'n');
    const QByteArray suivant = Contenu(200 * 1024, 's');
    writeFile(QStringLiteral("nouveau.bin"), nouveau);
    writeFile(QStringLiteral("suivant.bin"), suivant);
    const struct {
        const char* nom;
        QStringList restes;
    } cas[] = {{"nothing left before", {}},
               {"an older run's left-overs", {QStringLiteral(".son.mp2.part"), QStringLiteral(".son.mp2.part2")}}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        Ftp(QStringLiteral("plain"),
            "<Directory /*>\n  AllowOverwrite off\n</Directory>\n<Limit DELE>\n  DenyAll\n</Limit>\n");
        for (const QString& reste : c.restes) Deposer(reste, Contenu(5000, 'x'));
        QStringList avertissements;
        for (int vie = 0; vie < 4; ++vie) {
            FtpClient::OublierServeurs();
            FtpClient client;
            Configurer(client);
            QObject::connect(&client, &FtpClient::OnWarning, [&](const QString& t) { avertissements << t; });
            ASSERT_EQ(client.Connect(), 0) << client.FtpErrorText.toStdString();
            QFile f(Racine() + QStringLiteral("/son.mp2"));
            if (vie < 3) {
                ASSERT_EQ(client.PutFile(path(QStringLiteral("nouveau.bin")), QStringLiteral("son.mp2")), 0)
                    << "life " << vie << ": " << client.FtpErrorText.toStdString();
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_TRUE(f.readAll() == nouveau) << "life " << vie;
                f.close();
                // The other side takes it, but the last one.
                if (vie < 2) {
                    ASSERT_TRUE(f.remove());
                }
            } else {
                EXPECT_EQ(client.PutFile(path(QStringLiteral("suivant.bin")), QStringLiteral("son.mp2")),
                          FtpClient::kErrServeur);
                // Its words are about the last life's temporary, which it
                // kept: said as such.
                EXPECT_TRUE(client.FtpErrorText.startsWith(QStringLiteral(
                    "The server refused to replace its former temporary /.son.mp2.part, and to delete it: 550 ")))
                    << client.FtpErrorText.toStdString();
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_TRUE(f.readAll() == nouveau);
            }
        }
        ASSERT_EQ(avertissements.size(), 1) << S(avertissements);
        EXPECT_TRUE(avertissements[0].contains(
            QStringLiteral("/son.mp2 is still there and can be neither replaced nor deleted (the server refused to "
                           "replace its former temporary /.son.mp2.part, and to delete it: 550 ")))
            << S(avertissements);
        EXPECT_EQ(OctetsRecus(), 3 * nouveau.size()) << S(FichiersRecus());
        serveur_.Stop();
    }
}

// A drop box that still holds the final name, which it will neither
// replace nor delete: ten runs over five program lives leave at most one
// temporary of the program's there, no name of its grows, and each life
// says it once with the server's words. Where the server keeps every file
// (no overwrite, no delete), nothing is sent at all; where it lets the
// program's own temporary go (a sticky folder, the final name another
// user's), the file is sent once per life, then the puts fail before
// sending. An older version's left-overs stay as they were, with no new one
// beside them. Once the other side takes the file, the next put goes
// through.
TEST_F(FtpClientTest, ADropBoxHoldingTheFinalNameGetsNoTemporaryAfterAnother) {
    const QByteArray nouveau = Contenu(300 * 1024, 'n');
    writeFile(QStringLiteral("k.bin"), nouveau);
    const QByteArray garde = Contenu(1000, 'g');
    const struct {
        const char* nom;
        QByteArray config;
        bool collant;        // a sticky root, the final name root's
        QStringList restes;  // an older version's left-overs
        int envois;          // whole files sent over the ten runs
    } cas[] = {{"no overwrite, no delete", "<Directory /*>\n  AllowOverwrite off\n</Directory>\n<Limit DELE>\n  DenyAll\n</Limit>\n",
                false, {}, 0},
               {"no overwrite, no delete, older left-overs",
                "<Directory /*>\n  AllowOverwrite off\n</Directory>\n<Limit DELE>\n  DenyAll\n</Limit>\n", false,
                {QStringLiteral(".k.bin.part"), QStringLiteral(".k.bin.2e006dwg2h.part"),
                 QStringLiteral(".k.bin.2e006dwg2h.uu47lvl58.part")},
                0},
               {"the final name another user's in a sticky folder", {}, true, {}, 5}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        Ftp(QStringLiteral("plain"), c.config);
        // The drop box, a folder of its own; a sticky one is root's.
        const QString boite = Racine() + QStringLiteral("/box");
        if (c.collant) {
            ASSERT_TRUE(QDir().mkpath(boite));
            ASSERT_EQ(::chmod(QFile::encodeName(boite).constData(), 01777), 0);
        } else {
            ASSERT_NO_FATAL_FAILURE(Dossier(QStringLiteral("box")));
        }
        const QString k = boite + QStringLiteral("/k.bin");
        {
            QFile f(k);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(garde);
        }
        if (!c.collant) {
            EXPECT_EQ(::chown(QFile::encodeName(k).constData(), 2121, 2121), 0);
        }
        for (const QString& reste : c.restes) Deposer(QStringLiteral("box/") + reste, QByteArray());
        const QStringList avant = QDir(boite).entryList(QDir::Files | QDir::Hidden);
        QStringList avertissements;
        for (int vie = 0; vie < 5; ++vie) {
            FtpClient::OublierServeurs();
            FtpClient client;
            Configurer(client);
            QObject::connect(&client, &FtpClient::OnWarning, [&](const QString& t) { avertissements << t; });
            ASSERT_EQ(client.Connect(), 0) << client.FtpErrorText.toStdString();
            for (int run = 0; run < 2; ++run) {
                EXPECT_EQ(client.PutFile(path(QStringLiteral("k.bin")), QStringLiteral("box/k.bin")), FtpClient::kErrServeur)
                    << "life " << vie << ", run " << run;
                // Its words, and which name they are about when it is not
                // the final one.
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^The server refused(: 550 | to replace its former "
                                                              "temporary /box/\\.k\\.bin(\\.\\w+)?\\.part, and "
                                                              "to delete it: 550 )"))
                                .match(client.FtpErrorText)
                                .hasMatch())
                    << client.FtpErrorText.toStdString();
                QFile f(k);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_TRUE(f.readAll() == garde);
                QStringList miens = QDir(boite).entryList(QDir::Files | QDir::Hidden);
                for (const QString& n : avant) miens.removeAll(n);
                EXPECT_LE(miens.size(), 1) << "life " << vie << ", run " << run << ": " << S(miens);
                if (!avant.contains(QStringLiteral(".k.bin.part")) && !miens.isEmpty()) {
                    EXPECT_EQ(miens, QStringList{QStringLiteral(".k.bin.part")}) << S(miens);
                }
            }
        }
        ASSERT_EQ(avertissements.size(), 5) << S(avertissements);
        // Behind an older version's left-over it will not let go, its words
        // are about that left-over, and the warning says so.
        if (!c.restes.isEmpty()) {
            EXPECT_TRUE(avertissements[0].contains(
                QStringLiteral("(the server refused to replace its former temporary /box/.k.bin")))
                << S(avertissements);
        }
        for (const QString& a : avertissements)
            EXPECT_TRUE(QRegularExpression(QStringLiteral("/box/k\\.bin is still there and can be neither replaced nor "
                                                          "deleted \\(the server refused(: 550 | to replace its former "
                                                          "temporary /box/\\.k\\.bin(\\.\\w+)?\\.part, and to "
                                                          "delete it: 550 )"))
                            .match(a)
                            .hasMatch())
                << a.toStdString();
        EXPECT_EQ(OctetsRecus(), c.envois * nouveau.size()) << S(FichiersRecus());
        // The other side takes it: the next put goes through, and, where the
        // server keeps every file, the one after it, over a file not taken,
        // fails without sending (the program's own file it would replace).
        ASSERT_TRUE(QFile::remove(k));
        FtpClient client;
        Configurer(client);
        ASSERT_EQ(client.Connect(), 0) << client.FtpErrorText.toStdString();
        ASSERT_EQ(client.PutFile(path(QStringLiteral("k.bin")), QStringLiteral("box/k.bin")), 0)
            << client.FtpErrorText.toStdString();
        QFile f(k);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == nouveau);
        f.close();
        const qint64 recus = OctetsRecus();
        if (!c.collant) {
            EXPECT_EQ(client.PutFile(path(QStringLiteral("k.bin")), QStringLiteral("box/k.bin")),
                      FtpClient::kErrServeur);
            EXPECT_EQ(OctetsRecus(), recus) << S(FichiersRecus());
        }
        QStringList miens = QDir(boite).entryList(QDir::Files | QDir::Hidden);
        for (const QString& n : avant) miens.removeAll(n);
        EXPECT_LE(miens.size(), 1) << S(miens);
        serveur_.Stop();
    }
}

// A refusal of the temporary put is read without the path the server
// quotes: a file or a folder called "hidden_name" or "dot" is refused for
// the rights as any other (that put fails with the server's words, no
// fallback), and a server that refuses hidden names sends every one of
// them straight to its name.
TEST_F(FtpClientTest, ARefusalIsReadWithoutThePathItQuotes) {
    const QByteArray nouveau = Contenu(50 * 1024, 'n');
    writeFile(QStringLiteral("nouveau.bin"), nouveau);
    const struct {
        const char* nom;
        QByteArray config;
        bool accepte;
    } serveurs[] = {{"no right to write", {}, false},
                    {"no hidden names", "PathDenyFilter \"(^|/)[.]\"\n", true}};
    const QString noms[] = {QStringLiteral("k2.bin"), QStringLiteral("hidden_name.bin"),
                            QStringLiteral("dot.invalid.bin"), QStringLiteral("hidden_names/k3.bin")};
    for (const auto& serveur : serveurs) {
        SCOPED_TRACE(serveur.nom);
        Ftp(QStringLiteral("plain"), serveur.config);
        Dossier(QStringLiteral("hidden_names"));
        if (!serveur.accepte) {
            for (const QString& d : {Racine(), Racine() + QStringLiteral("/hidden_names")})
                QFile::setPermissions(d, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        }
        for (const QString& nom : noms) {
            // A session of its own: a refused name counts for its session.
            FtpClient c;
            Configurer(c);
            QStringList avertissements;
            QObject::connect(&c, &FtpClient::OnWarning, [&](const QString& t) { avertissements << t; });
            ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
            const qint32 r = c.PutFile(path(QStringLiteral("nouveau.bin")), nom);
            if (serveur.accepte) {
                EXPECT_EQ(r, 0) << nom.toStdString() << ": " << c.FtpErrorText.toStdString();
                EXPECT_EQ(QFile(Racine() + QLatin1Char('/') + nom).size(), nouveau.size()) << nom.toStdString();
                ASSERT_EQ(avertissements.size(), 1) << nom.toStdString() << "\n" << S(avertissements);
                EXPECT_TRUE(avertissements[0].contains(QStringLiteral("Forbidden filename"))) << S(avertissements);
            } else {
                EXPECT_EQ(r, FtpClient::kErrServeur) << nom.toStdString() << ": " << c.FtpErrorText.toStdString();
                EXPECT_TRUE(c.FtpErrorText.contains(QStringLiteral("Permission denied")))
                    << nom.toStdString() << ": " << c.FtpErrorText.toStdString();
                EXPECT_TRUE(avertissements.isEmpty()) << nom.toStdString() << "\n" << S(avertissements);
            }
        }
        serveur_.Stop();
    }
}

// One folder that refuses renames takes nothing from another folder of the
// same server: files there still go under a temporary name.
TEST_F(FtpClientTest, ARefusedRenameIsRememberedForItsFolderOnly) {
    Ftp(QStringLiteral("plain"), "<Directory /*/refus>\n  <Limit RNFR RNTO>\n    DenyAll\n  </Limit>\n</Directory>\n");
    Dossier(QStringLiteral("refus"));
    Dossier(QStringLiteral("ok"));
    const QByteArray nouveau = Contenu(50 * 1024, 'n');
    writeFile(QStringLiteral("nouveau.bin"), nouveau);
    FtpClient c;
    Configurer(c);
    QStringList avertissements;
    QObject::connect(&c, &FtpClient::OnWarning, [&](const QString& t) { avertissements << t; });
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    for (int fois = 0; fois < 2; ++fois) {
        for (const QString& nom : {QStringLiteral("refus/a.bin"), QStringLiteral("ok/a.bin")}) {
            ASSERT_EQ(c.PutFile(path(QStringLiteral("nouveau.bin")), nom), 0) << nom.toStdString() << ": "
                                                                             << c.FtpErrorText.toStdString();
            EXPECT_EQ(QFile(Racine() + QLatin1Char('/') + nom).size(), nouveau.size()) << nom.toStdString();
        }
    }
    ASSERT_EQ(avertissements.size(), 1) << S(avertissements);
    EXPECT_TRUE(avertissements[0].contains(QStringLiteral("it refuses to rename a file")) &&
                avertissements[0].contains(QStringLiteral(" in /refus ")))
        << S(avertissements);
    const QString taille = QString::number(nouveau.size());
    EXPECT_EQ(FichiersRecus().filter(QStringLiteral(" ") + taille),
              (QStringList{QStringLiteral("/refus/a.bin ") + taille, QStringLiteral("/ok/.a.bin.part ") + taille,
                           QStringLiteral("/refus/a.bin ") + taille, QStringLiteral("/ok/.a.bin.part ") + taille}));
    EXPECT_EQ(QDir(Racine() + QStringLiteral("/ok")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("a.bin")});
}

// The put of the test below, in a process of its own that the test kills.
TEST_F(FtpClientTest, PutForTheKillTest) {
    const QByteArray port = qgetenv("DZ_PUT_PORT");
    if (port.isEmpty()) GTEST_SKIP() << "run by AKillDuringAFallbackPutLeavesTheOldOrTheNewFileWhole";
    FtpClient c;
    c.ServerHost = QStringLiteral("127.0.0.1");
    c.ServerPort = port.toInt();
    c.LoginUser = QStringLiteral("tester");
    c.LoginPassword = kMotDePasse;
    c.TimeoutSeconds = 10;
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    fprintf(stdout, "DZ-PUT-GO\n");
    fflush(stdout);
    EXPECT_EQ(c.PutFile(QString::fromLocal8Bit(qgetenv("DZ_PUT_FILE")), QStringLiteral("son.mp2")), 0)
        << c.FtpErrorText.toStdString();
}

// A server that will not overwrite, so that each put goes through its
// fallback (the temporary left by the last cut put deleted, the rename to a
// free name, the old file deleted, the rename over it): a put killed at
// moments spread over its whole course leaves under the name the old file
// or the new one whole, or nothing while the new one lies whole under a
// temporary name; the next put ends clean.
TEST_F(FtpClientTest, AKillDuringAFallbackPutLeavesTheOldOrTheNewFileWhole) {
    Ftp(QStringLiteral("plain"), "TransferRate STOR 4000\n<Directory /*>\n  AllowOverwrite off\n</Directory>\n");
    const QByteArray ancien = Contenu(50 * 1024, 'a');
    const QByteArray nouveau = Contenu(1024 * 1024, 'n');
    writeFile(QStringLiteral("nouveau.bin"), nouveau);
    auto lire = [&](const QString& nom) {
        QFile f(Racine() + QLatin1Char('/') + nom);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    int tues = 0;
    for (int i = 0; i < 16; ++i) {
        QFile::remove(Racine() + QStringLiteral("/son.mp2"));
        Deposer(QStringLiteral("son.mp2"), ancien);
        QProcess enfant;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DZ_PUT_PORT"), QString::number(serveur_.port));
        env.insert(QStringLiteral("DZ_PUT_FILE"), path(QStringLiteral("nouveau.bin")));
        enfant.setProcessEnvironment(env);
        enfant.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=FtpClientTest.PutForTheKillTest")});
        ASSERT_TRUE(enfant.waitForStarted());
        QByteArray sortie;
        while (!sortie.contains("DZ-PUT-GO") && enfant.state() == QProcess::Running) {
            enfant.waitForReadyRead(100);
            sortie += enfant.readAllStandardOutput();
        }
        // The moment of the kill, spread over the put and its fallback.
        QThread::msleep(quint64(i) * 30);
        if (enfant.state() == QProcess::Running) ++tues;
        enfant.kill();
        enfant.waitForFinished(10000);
        const QByteArray vu = lire(QStringLiteral("son.mp2"));
        if (QFile::exists(Racine() + QStringLiteral("/son.mp2")))
            EXPECT_TRUE(vu == ancien || vu == nouveau) << "kill " << i << ": " << vu.size() << " bytes";
        else
            EXPECT_TRUE(lire(QStringLiteral(".son.mp2.part")) == nouveau || lire(QStringLiteral(".son.mp2.part2")) == nouveau)
                << "kill " << i;
    }
    EXPECT_GT(tues, 8);
    FtpClient c;
    Configurer(c);
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    ASSERT_EQ(c.PutFile(path(QStringLiteral("nouveau.bin")), QStringLiteral("son.mp2")), 0) << c.FtpErrorText.toStdString();
    EXPECT_TRUE(lire(QStringLiteral("son.mp2")) == nouveau);
    EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("son.mp2")});
}

// The longest wait between two ticks of a 50 ms timer while a call runs.
// A loop held by the call is held for its stall limit (3 s) or more; under
// that, a busy machine's scheduling, not the call.
constexpr qint64 kBoucleTenueMs = 2500;
struct Pouls {
    QTimer horloge;
    QElapsedTimer depuis;
    qint64 ecartMax = 0;
    Pouls() {
        QObject::connect(&horloge, &QTimer::timeout, [this] { ecartMax = std::max(ecartMax, depuis.restart()); });
        depuis.start();
        horloge.start(50);
    }
};

// A server that takes the whole file and never sends its final reply: the
// put ends on its limit, says the wait that happened, and the program's loop
// kept turning meanwhile.
TEST_F(FtpClientTest, APutWhoseFinalReplyNeverComesEndsWhileTheLoopTurns) {
    FtpClient c;
    ASSERT_NO_FATAL_FAILURE(
        PutVersFaux(c, QStringLiteral("silent"), QStringLiteral("gros.bin"), Contenu(1024 * 1024, 'g')));
    Journal j;
    j.Suivre(c);
    Pouls pouls;
    EXPECT_EQ(c.PutFile(path(QStringLiteral("gros.bin")), QStringLiteral("gros.bin")), FtpClient::kErrTimeOut);
    EXPECT_LT(pouls.ecartMax, kBoucleTenueMs);
    EXPECT_TRUE(c.FtpErrorText.startsWith(QStringLiteral("Time-out: the server had read the whole put, but its "
                                                         "reply never came ")) &&
                c.FtpErrorText.contains(QStringLiteral(" s after it ended the data connection, past its bound of "
                                                       "2.5 s (the limit of 2 s and 0.5 s past it so that a "
                                                       "connection's own time-out speaks first; its program read "
                                                       "the put ")))
        << c.FtpErrorText.toStdString();
    EXPECT_TRUE(LesPartiesFontLaBorne(c.FtpErrorText)) << c.FtpErrorText.toStdString();
    EXPECT_TRUE(j.evenements.contains(QStringLiteral("timeout")));
    // The server holds it whole under the temporary name only.
    EXPECT_EQ(QFile(Racine() + QStringLiteral("/.gros.bin.part")).size(), 1024 * 1024);
    EXPECT_FALSE(QFile::exists(Racine() + QStringLiteral("/gros.bin")));
    c.Disconnect();
}

// The temporary a put ended on its time-out leaves (the server had the
// whole file and never answered) stays while nothing else goes to that
// folder, and goes at the next put there, in a new session, whatever its
// name.
TEST_F(FtpClientTest, TheTemporaryOfAPutEndedOnItsTimeOutGoesAtTheNextPutToThatFolder) {
    FtpClient c;
    ASSERT_NO_FATAL_FAILURE(
        PutVersFaux(c, QStringLiteral("silent"), QStringLiteral("gros.bin"), Contenu(1024 * 1024, 'g')));
    writeFile(QStringLiteral("vide.bin"), QByteArray());
    ASSERT_EQ(c.PutFile(path(QStringLiteral("gros.bin")), QStringLiteral("gros.bin")), FtpClient::kErrTimeOut)
        << c.FtpErrorText.toStdString();
    EXPECT_EQ(QFile(Racine() + QStringLiteral("/.gros.bin.part")).size(), 1024 * 1024);
    c.Disconnect();
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    EXPECT_TRUE(QFile::exists(Racine() + QStringLiteral("/.gros.bin.part")));
    ASSERT_EQ(c.PutFile(path(QStringLiteral("vide.bin")), QStringLiteral("vide.bin")), 0) << c.FtpErrorText.toStdString();
    EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("vide.bin")});
    c.Disconnect();
}

// The same temporary outlives the program: a new life's first put to that
// folder removes it, and what is kept of it goes once it is gone.
TEST_F(FtpClientTest, TheTemporaryOfAPutEndedOnItsTimeOutGoesAtTheNextPutToThatFolderInANewLife) {
    const QString kept = path(QStringLiteral("Settings/SX3_Dozeror_PutLeftovers.txt"));
    {
        FtpClient c;
        ASSERT_NO_FATAL_FAILURE(
            PutVersFaux(c, QStringLiteral("silent"), QStringLiteral("gros.bin"), Contenu(1024 * 1024, 'g')));
        ASSERT_EQ(c.PutFile(path(QStringLiteral("gros.bin")), QStringLiteral("gros.bin")), FtpClient::kErrTimeOut)
            << c.FtpErrorText.toStdString();
        c.Disconnect();
    }
    EXPECT_EQ(QFile(Racine() + QStringLiteral("/.gros.bin.part")).size(), 1024 * 1024);
    EXPECT_TRUE(QFile::exists(kept));
    // What a new life knows: only what it reads from disk.
    FtpClient::OublierServeurs();
    writeFile(QStringLiteral("vide.bin"), QByteArray());
    FtpClient c;
    Configurer(c);
    c.TimeoutSeconds = 2;
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    EXPECT_TRUE(QFile::exists(Racine() + QStringLiteral("/.gros.bin.part")));
    ASSERT_EQ(c.PutFile(path(QStringLiteral("vide.bin")), QStringLiteral("vide.bin")), 0) << c.FtpErrorText.toStdString();
    EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("vide.bin")});
    EXPECT_FALSE(QFile::exists(kept));
    c.Disconnect();
}

// A disk that takes no file: the station hears once that the temporary is
// known for this life only, and this life still removes it.
TEST_F(FtpClientTest, ATemporaryThatCannotBeKeptOnDiskIsSaidAndStillGoesInThisLife) {
    FtpClient c;
    ASSERT_NO_FATAL_FAILURE(
        PutVersFaux(c, QStringLiteral("silent"), QStringLiteral("gros.bin"), Contenu(1024 * 1024, 'g')));
    QStringList avertissements;
    QObject::connect(&c, &FtpClient::OnWarning, &c, [&](const QString& t) { avertissements << t; });
    writeFile(QStringLiteral("vide.bin"), QByteArray());
    platform::FailReplacementsForTests(ENOSPC);
    ASSERT_EQ(c.PutFile(path(QStringLiteral("gros.bin")), QStringLiteral("gros.bin")), FtpClient::kErrTimeOut)
        << c.FtpErrorText.toStdString();
    platform::FailReplacementsForTests(0);
    const QString kept = path(QStringLiteral("Settings/SX3_Dozeror_PutLeftovers.txt"));
    EXPECT_FALSE(QFile::exists(kept));
    ASSERT_EQ(avertissements.size(), 1) << S(avertissements);
    EXPECT_TRUE(avertissements[0].startsWith(QStringLiteral("Warning: FTP: ") + kept +
                                             QStringLiteral(" could not be written (")) &&
                avertissements[0].contains(QStringLiteral("remembered until the program ends only")))
        << S(avertissements);
    c.Disconnect();
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    ASSERT_EQ(c.PutFile(path(QStringLiteral("vide.bin")), QStringLiteral("vide.bin")), 0) << c.FtpErrorText.toStdString();
    EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("vide.bin")});
    EXPECT_EQ(avertissements.size(), 1) << S(avertissements);
    c.Disconnect();
}

// A server that keeps the data connection open and never reads what its
// system took looks like one still reading: the wait for it is bounded by
// the limit plus the margin a system may take to show its program's
// reading, and the words say so.
TEST_F(FtpClientTest, AServerThatNeverReadsThePutEndsItWithinItsBound) {
    FtpClient c;
    ASSERT_NO_FATAL_FAILURE(
        PutVersFaux(c, QStringLiteral("hold"), QStringLiteral("petit.bin"), Contenu(16 * 1024, 'p')));
    Pouls pouls;
    QElapsedTimer duree;
    duree.start();
    EXPECT_EQ(c.PutFile(path(QStringLiteral("petit.bin")), QStringLiteral("petit.bin")), FtpClient::kErrTimeOut);
    // The limit (2.5 s with the connect's margin) and the margin a system
    // may take to show what its program read, said in parts that add up,
    // with what its system acknowledged before the last phase, if a look
    // saw it, and that its window never opened (the last byte let go and
    // acknowledged then is no sign of it).
    EXPECT_GE(duree.elapsed(), 10500);
    EXPECT_LT(duree.elapsed(), 15000);
    EXPECT_LT(pouls.ecartMax, kBoucleTenueMs);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                    "^Time-out: the server showed no sign of reading the put for [0-9.]+ s once its system had "
                    "taken all of it but the last byte, past its bound of 10\\.5 s \\(the limit of 2 s and 0\\.5 s "
                    "past it so that a connection's own time-out speaks first, plus the 8\\.0 s a system may take "
                    "to show what its program read\\); (its last sign came [0-9.]+ s into the put: it "
                    "acknowledged [0-9]+ (bytes?|KB)|it showed no sign since the put began); from "))
                    .match(c.FtpErrorText)
                    .hasMatch())
        << c.FtpErrorText.toStdString();
    EXPECT_TRUE(LesPartiesFontLaBorne(c.FtpErrorText)) << c.FtpErrorText.toStdString();
    c.Disconnect();
}

// A server whose program has read some of the put, its window shut and
// opened again after 3 s, then stops reading: it is waited for the limit
// plus the allowance from its last sign (its reading after the pause), not
// longer, and the words say so in parts that add up.
TEST_F(FtpClientTest, AServerThatStopsReadingMidPutEndsItWithinItsBound) {
    FtpClient c;
    ASSERT_NO_FATAL_FAILURE(
        PutVersFaux(c, QStringLiteral("read-then-stop"), QStringLiteral("moyen.bin"), Contenu(1024 * 1024, 'm')));
    Pouls pouls;
    QElapsedTimer duree;
    duree.start();
    EXPECT_EQ(c.PutFile(path(QStringLiteral("moyen.bin")), QStringLiteral("moyen.bin")), FtpClient::kErrTimeOut);
    const qint64 ms = duree.elapsed();
    EXPECT_LT(pouls.ecartMax, kBoucleTenueMs);
    const QRegularExpression mots(QStringLiteral(
        "^Time-out: the server showed no sign of reading the put for ([0-9.]+) s, past its bound of 10\\.5 s \\(the "
        "limit of 2 s and 0\\.5 s past it so that a connection's own time-out speaks first, plus the 8\\.0 s a system "
        "may take to show what its program read\\); its last sign came ([0-9.]+) s into the put: (its window opened "
        "by|it acknowledged) [0-9]+ (bytes?|KB); from "));
    const QRegularExpressionMatch m = mots.match(c.FtpErrorText);
    ASSERT_TRUE(m.hasMatch()) << c.FtpErrorText.toStdString();
    EXPECT_TRUE(LesPartiesFontLaBorne(c.FtpErrorText)) << c.FtpErrorText.toStdString();
    const double silence = m.captured(1).toDouble(), signe = m.captured(2).toDouble();
    // Its reading after the 3 s pause was a sign; the end came on the bound
    // counted from its last one.
    EXPECT_GE(signe, 3.0);
    EXPECT_LT(silence, 10.5 + 1.0);
    EXPECT_LT(ms, qint64((signe + silence) * 1000) + 1000);
    c.Disconnect();
}

// A server whose system takes the whole file at once and whose program
// reads it 6 s later, three times the limit: the final reply waits while the
// server keeps the data connection open, and the put completes.
TEST_F(FtpClientTest, APutTheServerReadsLongAfterItsSystemTookItCompletes) {
    const QByteArray contenu = Contenu(512 * 1024, 'l');
    FtpClient c;
    ASSERT_NO_FATAL_FAILURE(PutVersFaux(c, QStringLiteral("slow-read"), QStringLiteral("lent.bin"), contenu));
    Pouls pouls;
    ASSERT_EQ(c.PutFile(path(QStringLiteral("lent.bin")), QStringLiteral("lent.bin")), 0)
        << c.FtpErrorText.toStdString();
    EXPECT_LT(pouls.ecartMax, kBoucleTenueMs);
    QFile recu(Racine() + QStringLiteral("/lent.bin"));
    ASSERT_TRUE(recu.open(QIODevice::ReadOnly));
    EXPECT_EQ(recu.readAll(), contenu);
    c.Disconnect();
}

// A put throttled by proftpd, its system's buffers left as they are: its
// system may take part of the file, shut its window, and open it again only
// after seconds of its program's reading, longer than the limit; at the end
// it holds most of a megabyte its program reads for seconds more, showing
// it only as its window opens again. Over plain FTP and over TLS.
void FtpClientTest::PutLuA50KoS(qint64 taille, int delai, const QString& mode) {
    SCOPED_TRACE(QStringLiteral("%1 bytes, limit %2 s, %3").arg(taille).arg(delai).arg(mode).toStdString());
    const bool ssh = mode == QLatin1String("sftp");
    const bool tls = !ssh && mode != QLatin1String("plain");
    if (ssh) {
        ASSERT_NO_FATAL_FAILURE(Sftp({}, 50 * 1024));
        ASSERT_NO_FATAL_FAILURE(ConnaitreHoteSftp());
    } else {
        ASSERT_NO_FATAL_FAILURE(Ftp(mode, "TransferRate STOR 50\n"));
    }
    if (tls) {
        writeInstallation(("[Installation]\nCertificatsFtp=" + serveurDir_->path() + "/cert.pem\n").toUtf8());
        platform::ReloadInstallation();
    }
    if (QFileInfo(path(QStringLiteral("lu.bin"))).size() != taille)
        writeFile(QStringLiteral("lu.bin"), Contenu(taille, 'u'));
    FtpClient c;
    Configurer(c, tls || ssh, ssh ? FtpClient::kSecuriteSsh : tls ? FtpClient::kSecuriteSsl : 0);
    if (ssh) c.LoginUser = QStringLiteral("root");
    // sshd starts the paced SFTP server through the login's shell, whose
    // start-up files may take seconds on a busy machine: the connect has
    // room, the put has the limit.
    c.TimeoutSeconds = 30;
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    c.TimeoutSeconds = delai;
    QElapsedTimer duree;
    duree.start();
    const qint32 r = c.PutFile(path(QStringLiteral("lu.bin")), QStringLiteral("lu.bin"));
    std::printf("put read at 50 KB/s: %lld bytes, limit %d s, %s: %s after %.1f s\n", (long long)taille, delai,
                qPrintable(mode), r == 0 ? "complete" : qPrintable(c.FtpErrorText), double(duree.elapsed()) / 1000.0);
    std::fflush(stdout);
    EXPECT_EQ(r, 0) << c.FtpErrorText.toStdString();
    EXPECT_EQ(QFile(Racine() + QStringLiteral("/lu.bin")).size(), taille);
    c.Disconnect();
    serveur_.Stop();
}

TEST_F(FtpClientTest, AThrottledPutWithTheSystemsBuffersCompletes) {
    for (const QString& mode : {QStringLiteral("plain"), QStringLiteral("explicit")})
        PutLuA50KoS(1024 * 1024, 3, mode);
}

// proftpd stopped (SIGSTOP) at a moment of a put: before its window ever
// shut, while it holds a shut window, or once its system has the whole file
// and its program still reads. The put ends within the limit plus what that
// server's pace allows, never the fixed floor a program that shows its pace
// no longer gets.

void FtpClientTest::ArreterPendantDesPuts(const std::vector<ArretEnCours>& cas) {
    QByteArray config;
    for (const ArretEnCours& a : cas) {
        if (config != a.debit || !serveurDir_) {
            config = a.debit;
            ASSERT_NO_FATAL_FAILURE(Ftp(QStringLiteral("plain"), config));
        }
        SCOPED_TRACE(QStringLiteral("%1 bytes, %2, stopped %3 ms in, past %4 %")
                         .arg(a.taille)
                         .arg(QString::fromLatin1(a.debit).trimmed())
                         .arg(a.gelMs)
                         .arg(a.pourcent)
                         .toStdString());
        if (QFileInfo(path(QStringLiteral("gele.bin"))).size() != a.taille)
            writeFile(QStringLiteral("gele.bin"), QByteArray(a.taille, 'g'));
        FtpClient c;
        Configurer(c);
        c.TimeoutSeconds = a.delai;
        ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
        QElapsedTimer depuisGel;
        bool lance = false;
        QObject::connect(&c, &FtpClient::OnProgress, &c, [&](const QString&, qint64, qint64 fait, qint32) {
            if (lance || fait <= 0 || fait * 100 < a.taille * a.pourcent) return;
            lance = true;
            QTimer::singleShot(a.gelMs, &c, [&] {
                serveur_.Freeze(true);
                depuisGel.start();
            });
        });
        Pouls pouls;
        const qint32 r = c.PutFile(path(QStringLiteral("gele.bin")), QStringLiteral("gele.bin"));
        const qint64 apresGel = depuisGel.isValid() ? depuisGel.elapsed() : -1;
        serveur_.Freeze(false);
        std::printf("stopped mid-put: %lld bytes, limit %d s, %s: heard after %.1f s: %s\n", (long long)a.taille,
                    a.delai, QByteArray(a.debit).replace('\n', "; ").constData(), double(apresGel) / 1000.0,
                    qPrintable(c.FtpErrorText));
        std::fflush(stdout);
        EXPECT_EQ(r, FtpClient::kErrTimeOut) << c.FtpErrorText.toStdString();
        EXPECT_GE(apresGel, 0) << "the put ended before the server was stopped";
        EXPECT_LT(apresGel, (a.delai + a.apresLimiteS) * 1000) << c.FtpErrorText.toStdString();
        EXPECT_LT(pouls.ecartMax, kBoucleTenueMs);
        EXPECT_FALSE(QFile::exists(Racine() + QStringLiteral("/gele.bin")));
        c.Disconnect();
    }
}

TEST_F(FtpClientTest, AFastPutToAStoppedServerEndsWithinTheLimitPlusTenSeconds) {
    ArreterPendantDesPuts({{"", 192 * 1024 * 1024, 0, 10, 5},
                           {"", 192 * 1024 * 1024, 0, 10, 50},
                           {"TransferRate STOR 2048\n", 24 * 1024 * 1024, 1000, 10},
                           {"TransferRate STOR 2048\n", 24 * 1024 * 1024, 5000, 10}});
}

// proftpd stopped in a fast put's last phase: every byte of it but the
// last (which waits for the others to be taken) in its system, the progress
// showing all but that byte sent, behind large buffers at 2 MB/s or
// unthrottled, and with its system's own. Heard within the limit plus ten
// seconds, the words saying it was still reading (the server that read it
// all and never replied is the small server's test above), their figures
// adding up to the bound they name.
void FtpClientTest::ArreterEnDernierePhase(qint64 taille, int delai, const std::vector<const char*>& configs) {
    if (QFileInfo(path(QStringLiteral("fin.bin"))).size() != taille)
        writeFile(QStringLiteral("fin.bin"), QByteArray(taille, 'f'));
    for (const char* config : configs) {
        for (int essai = 0;; ++essai) {
            SCOPED_TRACE(QStringLiteral("%1 bytes, limit %2 s, %3, try %4")
                             .arg(taille)
                             .arg(delai)
                             .arg(config)
                             .arg(essai + 1)
                             .toStdString());
            ASSERT_NO_FATAL_FAILURE(Ftp(QStringLiteral("plain"), config));
            FtpClient c;
            Configurer(c);
            c.TimeoutSeconds = delai;
            ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
            QElapsedTimer depuisGel;
            QObject::connect(&c, &FtpClient::OnProgress, &c, [&](const QString&, qint64, qint64 fait, qint32) {
                if (depuisGel.isValid() || fait != taille - 1) return;
                serveur_.Freeze(true);
                depuisGel.start();
            });
            Pouls pouls;
            const qint32 r = c.PutFile(path(QStringLiteral("fin.bin")), QStringLiteral("fin.bin"));
            const qint64 apresGel = depuisGel.isValid() ? depuisGel.elapsed() : -1;
            serveur_.Freeze(false);
            const bool avant =
                !c.FtpErrorText.contains(QStringLiteral(" once its system had taken all of it but the last byte, "));
            std::printf("stopped %s: %lld bytes, limit %d s, %s: heard after %.1f s: %s\n",
                        avant ? "before the last phase" : "in the last phase", (long long)taille, delai,
                        QByteArray(config).replace('\n', "; ").constData(), double(apresGel) / 1000.0,
                        qPrintable(c.FtpErrorText));
            std::fflush(stdout);
            ASSERT_GE(apresGel, 0) << "the put ended before the server was stopped";
            ASSERT_EQ(r, FtpClient::kErrTimeOut) << c.FtpErrorText.toStdString();
            EXPECT_LT(pouls.ecartMax, kBoucleTenueMs);
            EXPECT_TRUE(LesPartiesFontLaBorne(c.FtpErrorText)) << c.FtpErrorText.toStdString();
            c.Disconnect();
            serveur_.Stop();
            // The progress shows all but the last byte handed to this side's
            // system: on a busy machine the server may be stopped before its
            // own system took them all, its window shut. That is a stop in
            // the middle of the put, held to the bound its words name (the
            // rule of a shut window), and the case runs again.
            if (avant) {
                const QRegularExpressionMatch m =
                    QRegularExpression(QStringLiteral("past its bound of ([0-9.]+) s")).match(c.FtpErrorText);
                ASSERT_TRUE(m.hasMatch()) << c.FtpErrorText.toStdString();
                EXPECT_LT(apresGel, qint64(m.captured(1).toDouble() * 1000) + 1500) << c.FtpErrorText.toStdString();
                ASSERT_LT(essai, 2) << "three stops in a row came before the last phase";
                continue;
            }
            // Stopped before its last byte came, its program cannot have
            // read the whole put.
            EXPECT_TRUE(c.FtpErrorText.startsWith(QStringLiteral("Time-out: the server showed no sign of reading ")))
                << c.FtpErrorText.toStdString();
            EXPECT_LT(apresGel, (delai + 10) * 1000) << c.FtpErrorText.toStdString();
            break;
        }
    }
}

TEST_F(FtpClientTest, AFastPutStoppedInItsLastPhaseIsHeardWithinTheLimitPlusTenSeconds) {
    ArreterEnDernierePhase(60 * 1024 * 1024);
}

// The same with a put its server's buffers could take for the most part:
// behind the 8 MB buffers at 2 MB/s its system may take most of the put at
// the end, its buffers grown, and shows its program's reading only as its
// window opens again.
TEST_F(FtpClientTest, ASmallerFastPutStoppedInItsLastPhaseIsHeardWithinTheLimitPlusTenSeconds) {
    ArreterEnDernierePhase(20 * 1024 * 1024);
}

// That server reading at 2 MB/s behind large buffers, never stopped: what
// its window showed of its pace leaves it the time it needs to read what
// its system holds, and the put completes.
TEST_F(FtpClientTest, AFastPutBehindLargeBuffersCompletes) {
    const qint64 taille = 20 * 1024 * 1024;
    writeFile(QStringLiteral("fin.bin"), Contenu(taille, 'r'));
    ASSERT_NO_FATAL_FAILURE(Ftp(QStringLiteral("plain"), "TransferRate STOR 2000\nSocketOptions rcvbuf 8388608\n"));
    FtpClient c;
    Configurer(c);
    c.TimeoutSeconds = 3;
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    ASSERT_EQ(c.PutFile(path(QStringLiteral("fin.bin")), QStringLiteral("fin.bin")), 0) << c.FtpErrorText.toStdString();
    EXPECT_EQ(QFile(Racine() + QStringLiteral("/fin.bin")).size(), taille);
    c.Disconnect();
}

// proftpd paused for 9 s in the middle of a put, its window shut, then
// reading on: a pause longer than the limit, shorter than the limit plus
// the allowance, is no stall, and the put completes.
TEST_F(FtpClientTest, APutWhoseServerPauses9sMidwayAtA3sLimitCompletes) {
    const qint64 taille = 8 * 1024 * 1024;
    writeFile(QStringLiteral("pause.bin"), Contenu(taille, 'p'));
    ASSERT_NO_FATAL_FAILURE(Ftp(QStringLiteral("plain"), "TransferRate STOR 2000\n"));
    FtpClient c;
    Configurer(c);
    c.TimeoutSeconds = 3;
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    bool gele = false;
    QElapsedTimer pause;
    QObject::connect(&c, &FtpClient::OnProgress, &c, [&](const QString&, qint64, qint64 fait, qint32) {
        if (gele || fait * 4 < taille) return;
        gele = true;
        serveur_.Freeze(true);
        pause.start();
        QTimer::singleShot(9000, Qt::PreciseTimer, &c, [&] { serveur_.Freeze(false); });
    });
    ASSERT_EQ(c.PutFile(path(QStringLiteral("pause.bin")), QStringLiteral("pause.bin")), 0)
        << c.FtpErrorText.toStdString();
    EXPECT_TRUE(gele);
    EXPECT_GE(pause.elapsed(), 9000);
    EXPECT_EQ(QFile(Racine() + QStringLiteral("/pause.bin")).size(), taille);
    c.Disconnect();
}

// A put's time-out in each of its kinds, the words checked against what
// happened: proftpd stopped mid-put, stopped once its system holds the
// whole put, stopped before the put's first byte went, and a server that
// read the whole put and never replied. The words name the limit and its
// half second, the allowance and the last sign; the silence they name runs
// from that sign to the put's end, covers the time since the stop, and is
// past the bound; a pace is named only from several openings.
TEST_F(FtpClientTest, EveryTimeOutOfAPutNamesOnlyFiguresThatHappenedAndTheyAddUp) {
    const struct {
        const char* cas;
        QByteArray config;  // proftpd's; empty: the small server that never replies
        qint64 taille;
        int gel;            // stopped once this share of the put went (%); -1 before it began
        const char* debut;  // the words begin so
        const char* phase;  // and hold this, when not null
    } cas[] = {
        {"mid-put", "TransferRate STOR 2000\n", 8 * 1024 * 1024, 50,
         "Time-out: the server showed no sign of reading the put for ", nullptr},
        {"its system holding the whole put", "TransferRate STOR 2000\nSocketOptions rcvbuf 8388608\n",
         1024 * 1024, 100, "Time-out: the server showed no sign of reading the put for ",
         " once its system had taken all of it but the last byte, past its bound of "},
        {"before the put's first byte", "TransferRate STOR 2000\n", 1024 * 1024, -1,
         "Time-out: nothing received or sent for 3 s from ", nullptr},
        {"the whole put read, no reply", {}, 1024 * 1024, 0,
         "Time-out: the server had read the whole put, but its reply never came ", nullptr},
    };
    const QRegularExpression silence(
        QStringLiteral("(?:showed no sign of reading the put for|never came) ([0-9.]+) s"));
    const QRegularExpression signe(QStringLiteral("its last sign came ([0-9.]+) s into the put: (its window opened "
                                                  "by [1-9][0-9]* (?:bytes?|KB)|it acknowledged [1-9][0-9]* "
                                                  "(?:bytes?|KB)|it sent [1-9][0-9]* (?:bytes?|KB)|it ended the "
                                                  "data connection); from "));
    const QRegularExpression rythme(QStringLiteral("KB/s its window showed in ([0-9]+) openings"));
    for (const auto& k : cas) {
        SCOPED_TRACE(k.cas);
        FtpClient c;
        if (k.config.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(PutVersFaux(c, QStringLiteral("silent"), QStringLiteral("mots.bin"),
                                                Contenu(k.taille, 'm'), 3));
        } else {
            ASSERT_NO_FATAL_FAILURE(Ftp(QStringLiteral("plain"), k.config));
            writeFile(QStringLiteral("mots.bin"), Contenu(k.taille, 'm'));
            Configurer(c);
            c.TimeoutSeconds = 3;
            ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
        }
        QElapsedTimer put;
        qint64 gelMs = -1;
        if (k.gel < 0) {
            serveur_.Freeze(true);
            gelMs = 0;
        }
        QObject::connect(&c, &FtpClient::OnProgress, &c, [&](const QString&, qint64, qint64 fait, qint32) {
            if (gelMs >= 0 || k.config.isEmpty() || fait <= 0) return;
            if (k.gel == 100 ? fait != k.taille - 1 : fait * 100 < k.taille * k.gel) return;
            serveur_.Freeze(true);
            gelMs = put.elapsed();
        });
        put.start();
        const qint32 r = c.PutFile(path(QStringLiteral("mots.bin")), QStringLiteral("mots.bin"));
        const qint64 dureeMs = put.elapsed();
        serveur_.Freeze(false);
        const QString mots = c.FtpErrorText;
        std::printf("%s: %s\n", k.cas, qPrintable(mots));
        ASSERT_EQ(r, FtpClient::kErrTimeOut) << mots.toStdString();
        EXPECT_TRUE(mots.startsWith(QLatin1String(k.debut))) << mots.toStdString();
        if (k.phase) {
            EXPECT_TRUE(mots.contains(QLatin1String(k.phase))) << mots.toStdString();
        }
        if (k.gel < 0) {
            // Nothing of the put held by the server: the limit alone.
            EXPECT_FALSE(mots.contains(QStringLiteral("sign"))) << mots.toStdString();
            c.Disconnect();
            continue;
        }
        EXPECT_TRUE(LesPartiesFontLaBorne(mots)) << mots.toStdString();
        const QRegularExpressionMatch s = silence.match(mots);
        ASSERT_TRUE(s.hasMatch()) << mots.toStdString();
        const qint64 silenceMs = qint64(s.captured(1).toDouble() * 1000);
        // The put ends at its bound, not long past it.
        const QRegularExpressionMatch b = QRegularExpression(QStringLiteral("past its bound of ([0-9.]+) s")).match(mots);
        ASSERT_TRUE(b.hasMatch()) << mots.toStdString();
        EXPECT_LT(silenceMs, qint64(b.captured(1).toDouble() * 1000) + 2000) << mots.toStdString();
        if (k.config.isEmpty()) {
            // It read the put and said nothing: no sign since its end.
            EXPECT_LE(silenceMs, dureeMs) << mots.toStdString();
        } else {
            // The last sign came before the stop (what a stopped server's
            // system does by itself is a moment's packing, not seconds of
            // it), and the silence from it is the rest of the put.
            const QRegularExpressionMatch d = signe.match(mots);
            ASSERT_TRUE(d.hasMatch()) << mots.toStdString();
            const qint64 signeMs = qint64(d.captured(1).toDouble() * 1000);
            EXPECT_LE(signeMs + silenceMs, dureeMs + 200) << mots.toStdString();
            EXPECT_GE(silenceMs, dureeMs - gelMs - 1500) << "stopped " << gelMs << " ms into a put of " << dureeMs
                                                          << " ms: " << mots.toStdString();
        }
        for (auto it = rythme.globalMatch(mots); it.hasNext();)
            EXPECT_GE(it.next().captured(1).toInt(), net::CurlMulti::kOuverturesRythme) << mots.toStdString();
        c.Disconnect();
        serveur_.Stop();
    }
}

TEST_F(FtpClientTest, AThrottledPutToAStoppedServerEndsWithinTheLimitPlusAMinute) {
    // Stopped during its first shut window; once its system has the whole
    // file; during a shut window after it opened again several times.
    ArreterPendantDesPuts({{"TransferRate STOR 50\n", 1024 * 1024, 1000, 60},
                           {"TransferRate STOR 50\n", 1024 * 1024, 8000, 60},
                           {"TransferRate STOR 50\n", 3 * 1024 * 1024, 12000, 60}});
}

// A server that refuses in the middle of a put (no room) while it holds the
// data back: its reply on the control connection ends the put at once, with
// its words, and the temporary it holds goes.
TEST_F(FtpClientTest, APutRefusedMidwayEndsAtTheRefusalWithTheServersWords) {
    FtpClient c;
    ASSERT_NO_FATAL_FAILURE(PutVersFaux(c, QStringLiteral("refuse-mid-put"), QStringLiteral("plein.bin"),
                                        Contenu(4 * 1024 * 1024, 'p'), 3));
    Journal j;
    j.Suivre(c);
    QElapsedTimer duree;
    duree.start();
    EXPECT_EQ(c.PutFile(path(QStringLiteral("plein.bin")), QStringLiteral("plein.bin")), FtpClient::kErrServeur);
    // The refusal comes with the first block: the put ends at once.
    EXPECT_LT(duree.elapsed(), 2000);
    EXPECT_EQ(c.FtpErrorText, QStringLiteral("The server refused: 452 Transfer aborted. No space left on device"));
    EXPECT_TRUE(j.evenements.contains(QStringLiteral("reply 452 Transfer aborted. No space left on device")))
        << S(j.evenements);
    EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList());
    c.Disconnect();
}

// proftpd on a small disk that fills in the middle of a put, reading at full
// speed or throttled: the put ends with its words as soon as it refuses, and
// no temporary stays on the full disk.
TEST_F(FtpClientTest, APutThatFillsTheServersDiskEndsWithItsWordsAndNoTemporary) {
    for (const char* debit : {"\n", "TransferRate STOR 200\n"}) {
        SCOPED_TRACE(debit);
        FtpClient::OublierServeurs();
        serveur_.Stop();
        serveurDir_ = std::make_unique<QTemporaryDir>();
        SmallDisk disque(serveurDir_->path() + QStringLiteral("/root"), 1024 * 1024);
        if (!disque.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
        {
            QFile f(serveurDir_->path() + QStringLiteral("/extra.conf"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(debit);
        }
        ASSERT_TRUE(serveur_.Start(QStringLiteral("ftp_start"), serveurDir_->path(), {QStringLiteral("plain")},
                                   {QStringLiteral("FTP_PASSWORD=") + kMotDePasse}))
            << serveur_.erreurs.toStdString();
        writeFile(QStringLiteral("grand.bin"), Contenu(4 * 1024 * 1024, 'G'));
        FtpClient c;
        Configurer(c);
        c.TimeoutSeconds = 3;
        ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
        QElapsedTimer duree;
        duree.start();
        EXPECT_EQ(c.PutFile(path(QStringLiteral("grand.bin")), QStringLiteral("grand.bin")), FtpClient::kErrServeur)
            << c.FtpErrorText.toStdString();
        // 1 MB fills it: 5 s at 200 KB/s, when the whole file needs 20 s.
        EXPECT_LT(duree.elapsed(), 8000);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^The server refused: 45[12] ")).match(c.FtpErrorText).hasMatch())
            << c.FtpErrorText.toStdString();
        EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList());
        c.Disconnect();
        serveur_.Stop();
    }
}

// The same server with a file its system cannot take at once: its window
// shuts and opens again several times, each time after seconds of its
// program's reading, longer than the limit, then it reads what its system
// holds for long. It is never taken for stopped.
TEST_F(FtpClientTest, AThrottledPutThatShutsItsWindowManyTimesCompletes) {
    Ftp(QStringLiteral("plain"), "TransferRate STOR 50\n");
    writeFile(QStringLiteral("trois.bin"), Contenu(3 * 1024 * 1024, 't'));
    FtpClient c;
    Configurer(c);
    c.TimeoutSeconds = 3;
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    ASSERT_EQ(c.PutFile(path(QStringLiteral("trois.bin")), QStringLiteral("trois.bin")), 0)
        << c.FtpErrorText.toStdString();
    EXPECT_EQ(QFile(Racine() + QStringLiteral("/trois.bin")).size(), 3 * 1024 * 1024);
}

// The last phase's matrix, repeated: too long for the suite (some minutes
// a round), run by bench/put_last_phase.sh, DZ_ROUNDS rounds (1 unless
// told), DZ_LIMITS, DZ_SIZES_MB and DZ_MODES (blank-separated) narrowing it.
std::vector<int> Liste(const char* variable, std::vector<int> defaut) {
    const QStringList l = QString::fromLocal8Bit(qgetenv(variable)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (l.isEmpty()) return defaut;
    std::vector<int> v;
    for (const QString& n : l) v.push_back(n.toInt());
    return v;
}

int Tours() {
    return std::max(1, qEnvironmentVariableIntValue("DZ_ROUNDS"));
}

TEST_F(FtpClientTest, DISABLED_EveryPutStoppedInItsLastPhaseIsHeardWithinTheLimitPlusTenSeconds) {
    const std::vector<const char*> configs = {"TransferRate STOR 2000\nSocketOptions rcvbuf 8388608\n",
                                              "SocketOptions rcvbuf 8388608\n", "TransferRate STOR 2000\n", ""};
    for (int tour = 0; tour < Tours(); ++tour)
        for (const int delai : Liste("DZ_LIMITS", {3, 5}))
            for (const int mo : Liste("DZ_SIZES_MB", {1, 5, 20, 24, 60})) {
                ArreterEnDernierePhase(qint64(mo) * 1024 * 1024, delai, configs);
                // The servers reading at 2 MB/s stopped once half the put
                // went (an unthrottled one has most of these sizes in its
                // buffers before any stop could come).
                std::vector<ArretEnCours> milieu;
                for (const char* config : configs)
                    if (QByteArray(config).contains("TransferRate"))
                        milieu.push_back({config, qint64(mo) * 1024 * 1024, 0, 10, 50, delai});
                ArreterPendantDesPuts(milieu);
            }
}

// Servers reading slower than 30 KB/s, the put's system buffers as they
// come: 1 MB at 25 KB/s behind a 360 KB receive buffer, 500 KB at 10 KB/s,
// a limit of 3 s. Prints how each ended.
TEST_F(FtpClientTest, DISABLED_EverySlowReadPutCompletes) {
    const struct {
        const char* config;
        qint64 taille;
    } cas[] = {{"TransferRate STOR 25\nSocketOptions rcvbuf 368640\n", 1000 * 1000},
               {"TransferRate STOR 10\n", 500 * 1000}};
    for (int tour = 0; tour < Tours(); ++tour)
        for (const auto& k : cas) {
            ASSERT_NO_FATAL_FAILURE(Ftp(QStringLiteral("plain"), k.config));
            if (QFileInfo(path(QStringLiteral("lent.bin"))).size() != k.taille)
                writeFile(QStringLiteral("lent.bin"), Contenu(k.taille, 'l'));
            FtpClient c;
            Configurer(c);
            c.TimeoutSeconds = 3;
            ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
            QElapsedTimer duree;
            duree.start();
            const qint32 r = c.PutFile(path(QStringLiteral("lent.bin")), QStringLiteral("lent.bin"));
            std::printf("slow read: %lld bytes, limit 3 s, %s: %s after %.1f s\n", (long long)k.taille,
                        QByteArray(k.config).replace('\n', "; ").constData(),
                        r == 0 ? "complete" : qPrintable(c.FtpErrorText), double(duree.elapsed()) / 1000.0);
            std::fflush(stdout);
            EXPECT_EQ(r, 0) << c.FtpErrorText.toStdString();
            c.Disconnect();
            serveur_.Stop();
        }
}

TEST_F(FtpClientTest, DISABLED_EveryPutReadAt50KBsCompletes) {
    QStringList modes = QString::fromLocal8Bit(qgetenv("DZ_MODES")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (modes.isEmpty()) modes = {QStringLiteral("plain"), QStringLiteral("explicit"), QStringLiteral("sftp")};
    for (int tour = 0; tour < Tours(); ++tour)
        for (const QString& mode : modes) {
            PutLuA50KoS(1024 * 1024, 3, mode);
            PutLuA50KoS(3 * 1024 * 1024, 5, mode);
        }
}

// An SFTP server that stops mid-put or mid-get: the call ends on its limit
// with its words, and the program's loop kept turning meanwhile.
TEST_F(FtpClientTest, AStoppedSftpServerEndsTheTransferOnItsLimitWhileTheLoopTurns) {
    Sftp();
    ConnaitreHoteSftp();
    FtpClient c;
    Configurer(c, true, FtpClient::kSecuriteSsh);
    c.LoginUser = QStringLiteral("root");
    c.TimeoutSeconds = 3;
    writeFile(QStringLiteral("gros.bin"), Contenu(8 * 1024 * 1024, 'g'));
    {
        QFile f(Racine() + QStringLiteral("/distant.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 4; ++i) f.write(Contenu(8 * 1024 * 1024, char('d' + i)));
    }
    for (const bool envoi : {true, false}) {
        ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
        Journal j;
        j.Suivre(c);
        QElapsedTimer depuisGel;
        const auto lien = QObject::connect(&c, &FtpClient::OnProgress, &c, [&] {
            if (depuisGel.isValid()) return;
            serveur_.Freeze(true);
            depuisGel.start();
        });
        Pouls pouls;
        const qint32 r = envoi ? c.PutFile(path(QStringLiteral("gros.bin")), QStringLiteral("gele.bin"))
                               : c.GetFile(path(QStringLiteral("recu.bin")), QStringLiteral("distant.bin"));
        const qint64 apresGel = depuisGel.elapsed();
        QObject::disconnect(lien);
        EXPECT_EQ(r, FtpClient::kErrTimeOut) << envoi << " " << c.FtpErrorText.toStdString();
        EXPECT_TRUE(c.FtpErrorText.startsWith(QStringLiteral("Time-out: nothing received or sent for 3 s")) ||
                    (envoi && c.FtpErrorText.startsWith(QStringLiteral("Time-out: the server kept its window shut "))))
            << c.FtpErrorText.toStdString();
        EXPECT_TRUE(j.evenements.contains(QStringLiteral("timeout")));
        EXPECT_LT(apresGel, 8000) << envoi;
        EXPECT_LT(pouls.ecartMax, kBoucleTenueMs) << envoi;
        c.Disconnect();
        serveur_.Freeze(false);
        EXPECT_FALSE(QFile::exists(envoi ? Racine() + QStringLiteral("/gele.bin") : path(QStringLiteral("recu.bin"))));
    }
}

TEST_F(FtpClientTest, AFileAbove2GiBKeepsItsExactSize) {
    Ftp();
    const qint64 taille = (qint64(5) << 29) + 7;  // 2.5 GiB and 7 bytes, sparse
    {
        QFile f(Racine() + QStringLiteral("/grand.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(taille));
    }
    QFile::setPermissions(Racine() + QStringLiteral("/grand.bin"),
                          QFile::ReadOwner | QFile::ReadOther | QFile::ReadGroup);
    FtpClient c;
    Journal j;
    j.Suivre(c);
    Configurer(c);
    ASSERT_EQ(c.Connect(), 0);
    QObject::connect(&c, &FtpClient::OnProgress, &c, [&] { c.Cancel(); });
    EXPECT_EQ(c.GetFile(path(QStringLiteral("grand.bin")), QStringLiteral("grand.bin")),
              FtpClient::kErrAnnule);
    EXPECT_EQ(j.Filtre(QStringLiteral("reply 213")),
              QStringList{QStringLiteral("reply 213 %1").arg(taille)});
    const QStringList p = j.Filtre(QStringLiteral("progress"));
    ASSERT_FALSE(p.isEmpty());
    EXPECT_EQ(p[0].section(QLatin1Char(' '), 2, 2), QString::number(taille));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("grand.bin"))));
}

// A certificate trusted but out of its dates is refused before any login,
// saying which way and its dates; one whose names are not the host's says so.
TEST_F(FtpClientTest, ARefusedCertificateSaysWhy) {
    const struct {
        const char* quoi;
        QString env;
        QString mots;
    } cas[] = {
        {"not yet valid", QStringLiteral("TLS_DATES=2090-01-01 2090-02-01"),
         QStringLiteral("Server not trusted (its certificate is not yet valid, valid from 2090-01-01 00:00 to 2090-02-01 "
                        "00:00 UTC): 127.0.0.1:")},
        {"expired", QStringLiteral("TLS_DATES=2020-01-01 2020-02-01"),
         QStringLiteral("Server not trusted (its certificate has expired, valid from 2020-01-01 00:00 to 2020-02-01 "
                        "00:00 UTC): 127.0.0.1:")},
        {"another host's name", QStringLiteral("TLS_NAME=autre.test"),
         QStringLiteral("Server not trusted (its certificate does not name 127.0.0.1: ")},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.quoi);
        FtpClient::OublierServeurs();
        serveurDir_ = std::make_unique<QTemporaryDir>();
        QStringList env{QStringLiteral("FTP_PASSWORD=") + kMotDePasse};
        env << k.env;
        ASSERT_TRUE(serveur_.Start(QStringLiteral("ftp_start"), serveurDir_->path(), {QStringLiteral("explicit")}, env))
            << serveur_.erreurs.toStdString();
        writeInstallation(("[Installation]\nCertificatsFtp=" + serveurDir_->path() + "/cert.pem\n").toUtf8());
        platform::ReloadInstallation();
        FtpClient c;
        Configurer(c, true, FtpClient::kSecuriteSsl);
        EXPECT_EQ(c.Connect(), FtpClient::kErrPairRefuse) << c.FtpErrorText.toStdString();
        EXPECT_TRUE(c.FtpErrorText.startsWith(k.mots)) << c.FtpErrorText.toStdString();
        serveur_.Stop();
    }
    writeInstallation("[Installation]\n");
    platform::ReloadInstallation();
}

TEST_F(FtpClientTest, ExplicitAndImplicitTlsCheckTheServerBeforeAnyLogin) {
    for (const QString& mode : {QStringLiteral("explicit"), QStringLiteral("implicit")}) {
        SCOPED_TRACE(mode.toStdString());
        // Implicit TLS is the mode of port 990; elsewhere the port says explicit.
        const QStringList port = mode == QLatin1String("implicit") ? QStringList{"990"} : QStringList{};
        serveurDir_ = std::make_unique<QTemporaryDir>();
        QFile extra(serveurDir_->path() + QStringLiteral("/extra.conf"));
        ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
        extra.write(("ExtendedLog " + serveurDir_->path() + "/commands.log ALL\n").toUtf8());
        extra.close();
        if (!serveur_.Start(QStringLiteral("ftp_start"), serveurDir_->path(), QStringList{mode} + port,
                            {QStringLiteral("FTP_PASSWORD=") + kMotDePasse})) {
            if (!port.isEmpty()) GTEST_SKIP() << "port 990 is taken on this machine";
            FAIL() << serveur_.erreurs.toStdString();
        }
        FtpClient c;
        Configurer(c, true, FtpClient::kSecuriteSsl);
        // Not trusted: refused before the login is sent, saying why.
        EXPECT_EQ(c.Connect(), FtpClient::kErrPairRefuse) << c.FtpErrorText.toStdString();
        EXPECT_TRUE(c.FtpErrorText.startsWith(QStringLiteral("Server not trusted (its certificate: self-signed certificate): ")))
            << c.FtpErrorText.toStdString();
        QFile journal(serveurDir_->path() + QStringLiteral("/commands.log"));
        const QByteArray commandes = journal.open(QIODevice::ReadOnly) ? journal.readAll() : QByteArray();
        EXPECT_FALSE(commandes.contains("USER")) << commandes.toStdString();
        EXPECT_FALSE(commandes.contains(kMotDePasse.toUtf8()));
        // The station's trust file makes it trusted.
        writeInstallation(("[Installation]\nCertificatsFtp=" + serveurDir_->path() + "/cert.pem\n").toUtf8());
        platform::ReloadInstallation();
        EXPECT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
        writeFile(QStringLiteral("t.txt"), "tls");
        EXPECT_EQ(c.PutFile(path(QStringLiteral("t.txt")), QStringLiteral("t.txt")), 0)
            << c.FtpErrorText.toStdString();
        // Without a secure session the same flags mean plain FTP: refused here.
        FtpClient clair;
        Configurer(clair, false, FtpClient::kSecuriteSsl);
        clair.TimeoutSeconds = 2;
        EXPECT_NE(clair.Connect(), 0);
        c.Disconnect();
        serveur_.Stop();
        writeInstallation("[Installation]\n");
        platform::ReloadInstallation();
    }
}

TEST_F(FtpClientTest, SftpChecksTheHostKeyAndLogsInWithTheStationsKey) {
    Sftp();
    const QString d = serveurDir_->path();
    QFile f(d + QStringLiteral("/root/f.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("sftp data");
    f.close();
    FtpClient c;
    Journal j;
    j.Suivre(c);
    c.ServerHost = QStringLiteral("127.0.0.1");
    c.ServerPort = serveur_.port;
    c.LoginUser = QStringLiteral("root");
    c.LoginPassword = kMotDePasse;
    c.SecureSession = true;
    c.SecurityFlags = FtpClient::kSecuriteSsh;
    c.TimeoutSeconds = 10;
    // An unknown host key is refused, its fingerprint named.
    EXPECT_EQ(c.Connect(), FtpClient::kErrPairRefuse) << c.FtpErrorText.toStdString();
    EXPECT_TRUE(c.FtpErrorText.contains(QStringLiteral("SHA256:"))) << c.FtpErrorText.toStdString();
    // Known: in.
    ConnaitreHoteSftp();
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    QString dossier;
    c.GetDirectory(dossier);
    EXPECT_EQ(dossier, d + QStringLiteral("/root"));
    j.evenements.clear();
    ASSERT_EQ(c.GetFile(path(QStringLiteral("f.txt")), QStringLiteral("f.txt")), 0)
        << c.FtpErrorText.toStdString();
    EXPECT_EQ(readFile(QStringLiteral("f.txt")), QByteArray("sftp data"));
    EXPECT_EQ(j.Filtre(QStringLiteral("reply")),
              (QStringList{QStringLiteral("reply 213 9"), QStringLiteral("reply 226 Transfer complete")}));
    ASSERT_EQ(c.OpenDirectory(QString()), 0);
    QString nom, o, g;
    QDateTime date;
    qint64 t = 0;
    qint32 p = 0;
    bool dir = false;
    QStringList noms;
    while (c.ReadDirectory(nom, t, date, o, g, p, dir) == 0) noms << nom;
    EXPECT_TRUE(noms.contains(QStringLiteral("f.txt"))) << S(noms);
    writeFile(QStringLiteral("u.txt"), "put by sftp");
    EXPECT_EQ(c.PutFile(path(QStringLiteral("u.txt")), QStringLiteral("u.txt")), 0)
        << c.FtpErrorText.toStdString();
    QFile recu(d + QStringLiteral("/root/u.txt"));
    ASSERT_TRUE(recu.open(QIODevice::ReadOnly));
    EXPECT_EQ(recu.readAll(), QByteArray("put by sftp"));
    recu.close();
    // Put again over the file: renamed over it, no temporary file left.
    writeFile(QStringLiteral("u.txt"), "put again by sftp");
    EXPECT_EQ(c.PutFile(path(QStringLiteral("u.txt")), QStringLiteral("u.txt")), 0)
        << c.FtpErrorText.toStdString();
    ASSERT_TRUE(recu.open(QIODevice::ReadOnly));
    EXPECT_EQ(recu.readAll(), QByteArray("put again by sftp"));
    EXPECT_EQ(QDir(d + QStringLiteral("/root")).entryList({QStringLiteral(".*part")}, QDir::Files | QDir::Hidden),
              QStringList());
    // A changed key is refused again.
    writeFile(QStringLiteral("Settings/known_hosts"),
              "[127.0.0.1]:" + QByteArray::number(serveur_.port) +
                  " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGmTqdAn7Ptgl9w4Lgbl6LtgT6Vk1Bl5bM1g7mRaTj8D\n");
    c.Disconnect();
    EXPECT_EQ(c.Connect(), FtpClient::kErrPairRefuse);
    EXPECT_TRUE(c.FtpErrorText.contains(QStringLiteral("changed"))) << c.FtpErrorText.toStdString();
}

// A server that logs in, then answers the file's request with "421" and
// hangs up: the error names that reply, not a time-out.
class Serveur421 : public QObject {
  public:
    Serveur421() {
        controle_.listen(QHostAddress::LocalHost);
        donnees_.listen(QHostAddress::LocalHost);
        QObject::connect(&controle_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = controle_.nextPendingConnection();
            s->write("220 ready\r\n");
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                while (s->canReadLine()) {
                    const QByteArray ligne = s->readLine().trimmed();
                    const QByteArray cmd = ligne.split(' ').value(0).toUpper();
                    if (cmd == "USER") {
                        s->write("331 password please\r\n");
                    } else if (cmd == "PASS") {
                        s->write("230 logged in\r\n");
                    } else if (cmd == "PWD") {
                        s->write("257 \"/\"\r\n");
                    } else if (cmd == "EPSV") {
                        s->write(QStringLiteral("229 Entering Extended Passive Mode (|||%1|)\r\n")
                                     .arg(donnees_.serverPort())
                                     .toLatin1());
                    } else if (cmd == "SIZE") {
                        s->write("213 10\r\n");
                    } else if (cmd == "MDTM") {
                        s->write("213 20240101000000\r\n");
                    } else if (cmd == "RETR") {
                        s->write("421 Service not available, closing control connection.\r\n");
                        s->flush();
                        s->disconnectFromHost();
                        return;
                    } else {
                        s->write("200 ok\r\n");
                    }
                }
            });
        });
    }
    quint16 Port() const { return controle_.serverPort(); }

  private:
    QTcpServer controle_;
    QTcpServer donnees_;
};

TEST_F(FtpClientTest, AServerThatHangsUpWithAReplyIsNamedByThatReply) {
    Serveur421 serveur;
    FtpClient c;
    c.ServerHost = QStringLiteral("127.0.0.1");
    c.ServerPort = serveur.Port();
    c.LoginUser = QStringLiteral("tester");
    c.LoginPassword = QStringLiteral("x");
    c.TimeoutSeconds = 10;
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    QElapsedTimer t;
    t.start();
    const qint32 code = c.GetFile(path(QStringLiteral("a.mp3")), QStringLiteral("a.mp3"));
    EXPECT_NE(code, 0);
    EXPECT_NE(code, FtpClient::kErrTimeOut) << c.FtpErrorText.toStdString();
    EXPECT_TRUE(c.FtpErrorText.contains(QStringLiteral("421 Service not available"))) << c.FtpErrorText.toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.mp3"))));
}

// A test server never outlives what started it: a second start of the same
// server object stops the first, and a test program that dies (a crash, a
// time-out) takes its servers along.
TEST_F(FtpClientTest, ATestServerNeverOutlivesItsTest) {
    auto vivant = [](qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return false;
        return !stat.readAll().contains(") Z ");
    };
    auto attendreFin = [&](qint64 pid) {
        QElapsedTimer t;
        t.start();
        while (vivant(pid) && t.elapsed() < 10000) QThread::msleep(100);
        return !vivant(pid);
    };
    QTemporaryDir d1, d2, d3;
    TestServer s;
    ASSERT_TRUE(s.Start(QStringLiteral("ftp_start"), d1.path(), {QStringLiteral("plain")})) << s.erreurs.toStdString();
    const qint64 premier = s.pid;
    ASSERT_TRUE(s.Start(QStringLiteral("ftp_start"), d2.path(), {QStringLiteral("plain")})) << s.erreurs.toStdString();
    EXPECT_TRUE(attendreFin(premier));
    s.Stop();

    // A stand-in for a test program, killed while its server runs.
    QProcess programme;
    programme.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(programme.waitForStarted());
    QProcess lanceur;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DZ_TEST_PID"), QString::number(programme.processId()));
    lanceur.setProcessEnvironment(env);
    lanceur.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral(". \"$0\"; ftp_start \"$1\" plain"),
                                           QStringLiteral(DOZEROR_TEST_SERVERS), d3.path()});
    ASSERT_TRUE(lanceur.waitForFinished(30000));
    const qint64 orphelin = QString::fromLatin1(lanceur.readAllStandardOutput()).split(QLatin1Char(' ')).value(1).trimmed().toLongLong();
    ASSERT_GT(orphelin, 0);
    EXPECT_TRUE(vivant(orphelin));
    programme.kill();
    programme.waitForFinished();
    EXPECT_TRUE(attendreFin(orphelin));
}

// A get onto a full disk says so, and leaves nothing behind.
TEST_F(FtpClientTest, AGetOntoAFullDiskSaysTheDiskIsFull) {
    SmallDisk disque(path(QStringLiteral("petit")));
    if (!disque.mounted()) GTEST_SKIP() << "a small disk needs root";
    Ftp();
    Deposer(QStringLiteral("gros.mp3"), Contenu(700000, 'g'));
    FtpClient c;
    Configurer(c);
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    const qint32 code = c.GetFile(path(QStringLiteral("petit/gros.mp3")), QStringLiteral("gros.mp3"));
    EXPECT_EQ(code, FtpClient::kErrFichierLocal);
    // The file the caller asked for, not the hidden name it was received under.
    EXPECT_EQ(c.FtpErrorText, QStringLiteral("Local file error (Disk full): ") + path(QStringLiteral("petit/gros.mp3")));
    EXPECT_TRUE(QDir(path(QStringLiteral("petit"))).entryList(QDir::Files).isEmpty());
}

// A get's local file is created while its commands go: one that cannot be
// created ends the get with one error, in the system's words, and nothing
// behind, and the next get of the same client goes through; an empty file is
// created all the same. Tried where a folder is a file and on a read-only
// file system (which refuses root too).
TEST_F(FtpClientTest, AGetWhoseFileCannotBeCreatedSaysSoOnceAndTheNextGetGoesThrough) {
    Ftp();
    Deposer(QStringLiteral("plein.mp3"), Contenu(300000, 'p'));
    Deposer(QStringLiteral("vide.mp3"), QByteArray());
    writeFile(QStringLiteral("pasundossier"), "x");
    SmallDisk lecture(path(QStringLiteral("lecture")), 64 * 1024, true);
    struct Cas {
        QString dossier;
        QString raison;
    };
    std::vector<Cas> cas{{QStringLiteral("pasundossier"), QStringLiteral("Folder not found")}};
    if (lecture.mounted()) cas.push_back({QStringLiteral("lecture"), QStringLiteral("Read-only file system")});
    FtpClient c;
    Configurer(c);
    Journal j;
    j.Suivre(c);
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    for (const Cas& k : cas) {
        for (const QString& distant : {QStringLiteral("plein.mp3"), QStringLiteral("vide.mp3")}) {
            SCOPED_TRACE((k.dossier + QLatin1Char('/') + distant).toStdString());
            const QString local = path(k.dossier + QLatin1Char('/') + distant);
            j.evenements.clear();
            EXPECT_EQ(c.GetFile(local, distant, distant == QStringLiteral("vide.mp3") ? 0 : 300000),
                      FtpClient::kErrFichierLocal);
            const QString mots = QStringLiteral("Local file error (") + k.raison + QStringLiteral("): cannot write ") + local;
            EXPECT_EQ(c.FtpErrorText, mots);
            EXPECT_EQ(j.Filtre(QStringLiteral("error ")),
                      QStringList{QStringLiteral("error %1 ").arg(FtpClient::kErrFichierLocal) + mots});
            ASSERT_EQ(c.GetFile(path(distant), distant, -1), 0) << c.FtpErrorText.toStdString();
            EXPECT_EQ(readFile(distant), distant == QStringLiteral("vide.mp3") ? QByteArray() : Contenu(300000, 'p'));
        }
    }
    EXPECT_EQ(TemporairesDeGet(), QStringList());
    if (!lecture.mounted()) GTEST_SKIP() << "a read-only file system needs root: only a folder that is a file was tried";
}

// A get whose whole file cannot take its name (a folder stands there) fails
// in the system's words, naming the file asked for, and leaves nothing
// behind.
TEST_F(FtpClientTest, AGetWhoseFileCannotTakeItsNameSaysTheSystemsReason) {
    Ftp();
    Deposer(QStringLiteral("plein.mp3"), Contenu(300000, 'p'));
    writeFile(QStringLiteral("plein.mp3/dedans"), "x");
    FtpClient c;
    Configurer(c);
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    const QString local = path(QStringLiteral("plein.mp3"));
    EXPECT_EQ(c.GetFile(local, QStringLiteral("plein.mp3"), 300000), FtpClient::kErrFichierLocal);
    EXPECT_EQ(c.FtpErrorText, QStringLiteral("Local file error (Is a directory): cannot replace ") + local);
    EXPECT_EQ(TemporairesDeGet(), QStringList());
    EXPECT_EQ(readFile(QStringLiteral("plein.mp3/dedans")), QByteArray("x"));
    // Asked for as the station names it: named so first, the machine's path after it.
    EXPECT_EQ(c.GetFile(QStringLiteral("A:\\plein.mp3"), QStringLiteral("plein.mp3"), 300000), FtpClient::kErrFichierLocal);
    EXPECT_EQ(c.FtpErrorText,
              QStringLiteral("Local file error (Is a directory): cannot replace A:\\plein.mp3 (") + local + QLatin1Char(')'));
    EXPECT_EQ(TemporairesDeGet(), QStringList());
}

// Names as a server lists them, however odd, are fetched as they stand; one
// with a control character is refused as such, before anything is written.
TEST_F(FtpClientTest, OddNamesAreFetchedExactlyAsListed) {
    Ftp();
    const QStringList noms{QStringLiteral("a\\b.mp3"), QStringLiteral(" lead.mp3"), QStringLiteral("tab\there.mp3"),
                           QStringLiteral("ev\x01il3.mp3"), QStringLiteral("pour%cent.mp3")};
    for (const QString& n : noms) Deposer(n, Contenu(1000, 'n'));
    FtpClient c;
    Configurer(c);
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    ASSERT_EQ(c.OpenDirectory(QString()), 0);
    QStringList listes;
    QString nom, proprietaire, groupe;
    QDateTime date;
    qint64 taille = 0;
    qint32 droits = 0;
    bool dossier = false;
    while (c.ReadDirectory(nom, taille, date, proprietaire, groupe, droits, dossier) == 0) listes << nom;
    c.CloseDirectory();
    for (const QString& n : noms) {
        SCOPED_TRACE(n.toStdString());
        EXPECT_TRUE(listes.contains(n)) << listes.join('|').toStdString();
        QFile::remove(path(QStringLiteral("x.bin")));
        const qint32 code = c.GetFile(path(QStringLiteral("x.bin")), QStringLiteral("/") + n);
        // A control character cannot go into a request: said so, nothing written.
        if (n.contains(QLatin1Char('\t')) || n.contains(QChar(1))) {
            EXPECT_EQ(code, FtpClient::kErrNomInvalide);
            EXPECT_TRUE(c.FtpErrorText.startsWith(QStringLiteral("Name cannot be requested (control character in it): /")))
                << c.FtpErrorText.toStdString();
            EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.bin"))));
        } else {
            EXPECT_EQ(code, 0) << c.FtpErrorText.toStdString();
            EXPECT_EQ(QFileInfo(path(QStringLiteral("x.bin"))).size(), 1000);
        }
    }
}

// The program asked to end in the middle of a put to a slow server and of a
// get from a server that stopped: each call ends at once with the stop's
// words, the put's temporary goes from the server that still answers, no
// local part is left, and no further call goes out.
TEST_F(FtpClientTest, ASystemStopEndsAPutAndAGetAtOnceAndThePutLeavesNoTemporary) {
    struct Remise {
        ~Remise() { platform::ArretSystemeRecu = false; }
    } remise;
    ASSERT_NO_FATAL_FAILURE(Ftp(QStringLiteral("plain"), "TransferRate RETR,STOR 200\nSocketOptions rcvbuf 32768\n"));
    FtpClient c;
    Configurer(c);
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    writeFile(QStringLiteral("gros.bin"), Contenu(4 * 1024 * 1024, 'p'));
    Deposer(QStringLiteral("gros.wav"), Contenu(4 * 1024 * 1024, 'g'));
    QElapsedTimer arret;
    bool gele = false;
    QObject::connect(&c, &FtpClient::OnProgress, &c, [&](const QString& f, qint64, qint64 fait, qint32) {
        if (fait < 256 * 1024 || arret.isValid()) return;
        if (f.endsWith(QStringLiteral(".wav"))) {
            // The server stops; the stop comes while the get waits on it.
            if (gele) return;
            gele = true;
            serveur_.Freeze(true);
            QTimer::singleShot(300, &c, [&] {
                arret.start();
                platform::ArretSystemeRecu = true;
            });
            return;
        }
        arret.start();
        platform::ArretSystemeRecu = true;
    });
    const qint32 put = c.PutFile(path(QStringLiteral("gros.bin")), QStringLiteral("/gros.bin"));
    const qint64 putMs = arret.elapsed();
    EXPECT_EQ(put, FtpClient::kErrAnnule);
    EXPECT_EQ(c.FtpErrorText, QStringLiteral("stopped: the program was asked to end"));
    EXPECT_LT(putMs, 1500) << "the put ended " << putMs << " ms after the stop";
    EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("gros.wav")});
    // Nothing more goes out while the program ends.
    EXPECT_EQ(c.ChangeDirectory(QStringLiteral("/")), FtpClient::kErrAnnule);

    platform::ArretSystemeRecu = false;
    arret.invalidate();
    const qint32 get = c.GetFile(path(QStringLiteral("recu.wav")), QStringLiteral("/gros.wav"));
    const qint64 getMs = arret.elapsed();
    serveur_.Freeze(false);
    ASSERT_TRUE(gele);
    EXPECT_EQ(get, FtpClient::kErrAnnule) << c.FtpErrorText.toStdString();
    EXPECT_EQ(c.FtpErrorText, QStringLiteral("stopped: the program was asked to end"));
    EXPECT_LT(getMs, 1500) << "the get ended " << getMs << " ms after the stop";
    EXPECT_EQ(QDir(home()).entryList({QStringLiteral("recu.wav*")}, QDir::Files | QDir::Hidden),
              QStringList{});
}

// A put whose source lies on a share that froze under it, in two rows:
// every request held (its opening hangs), and the reads alone held. The
// source is opened and read by workers, not by the loop nor the transfer:
// the stop ends the put at once and any temporary goes from the server,
// which still answers.
TEST_F(FtpClientTest, APutWhoseSourceHangsEndsWithin2sOfTheStopAndLeavesNoTemporary) {
    ASSERT_NO_FATAL_FAILURE(Ftp(QStringLiteral("plain")));
    for (const ShareFreeze& gel : kShareFreezes) {
        SCOPED_TRACE(gel.what);
        const QString dossier = QString::fromLatin1(gel.folder);
        FrozenShare gele(path(dossier), QStringLiteral("gel.wav"), gel.hang);
        if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
        FtpClient c;
        Configurer(c);
        ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
        QElapsedTimer depuisArret;
        QTimer regard;
        QObject::connect(&regard, &QTimer::timeout, &c, [&] {
            if (platform::ArretSystemeRecu.load() && !depuisArret.isValid()) depuisArret.start();
        });
        regard.start(5);
        qint32 put = 0;
        qint64 putMs = -1;
        {
            const auto arret = gele.stopWhenHeld();
            put = c.PutFile(path(dossier + QStringLiteral("/gel.wav")), QStringLiteral("/gel.wav"));
            putMs = depuisArret.isValid() ? depuisArret.elapsed() : -1;
            platform::ArretSystemeRecu = false;
        }
        EXPECT_EQ(put, FtpClient::kErrAnnule) << c.FtpErrorText.toStdString();
        ASSERT_GE(putMs, 0) << "the put ended before the stop came";
        EXPECT_LT(putMs, 2000) << "the put ended " << putMs << " ms after the stop";
        EXPECT_FALSE(gele.fired()) << "the put waited on the frozen share";
        EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList{});
        c.Disconnect();
    }
}

// A put whose source lies on a share that stops answering, in the same two
// rows: past the put's bound on its source (shorter here than a station's,
// and longer than the server's stall limit) the put fails naming the call
// and the file that held it, never as a time-out of the server, which has
// nothing to answer meanwhile. The loop turns throughout and the server
// keeps no temporary.
TEST_F(FtpClientTest, APutWhoseSourceStopsAnsweringFailsWithin5sOfItsBoundNamingTheSourceNotTheServer) {
    ASSERT_NO_FATAL_FAILURE(Ftp(QStringLiteral("plain")));
    constexpr qint64 kBorne = 3000;
    for (const ShareFreeze& gel : kShareFreezes) {
        SCOPED_TRACE(gel.what);
        const QString dossier = QString::fromLatin1(gel.folder);
        FrozenShare gele(path(dossier), QStringLiteral("gel.wav"), gel.hang);
        if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
        FtpClient c;
        Configurer(c);
        c.TimeoutSeconds = 1;
        c.BorneSourceMs = kBorne;
        ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
        int tics = 0;
        QTimer horloge;
        QObject::connect(&horloge, &QTimer::timeout, [&] { ++tics; });
        horloge.start(100);
        QElapsedTimer t;
        t.start();
        const qint32 put = c.PutFile(path(dossier + QStringLiteral("/gel.wav")), QStringLiteral("/gel.wav"));
        const qint64 ms = t.elapsed();
        horloge.stop();
        EXPECT_EQ(put, FtpClient::kErrFichierLocal) << c.FtpErrorText.toStdString();
        EXPECT_TRUE(c.FtpErrorText.startsWith(QStringLiteral("Local file error: the source has not answered for ")) &&
                    c.FtpErrorText.endsWith(QStringLiteral(" on ") + path(dossier + QStringLiteral("/gel.wav")) +
                                            QStringLiteral("): ") + path(dossier + QStringLiteral("/gel.wav"))))
            << c.FtpErrorText.toStdString();
        ASSERT_TRUE(c.SourceRetenue().has_value());
        EXPECT_GE(c.SourceRetenue()->muetMs, kBorne);
        EXPECT_LT(ms, kBorne + 5000) << "the put ended " << ms << " ms after it began";
        EXPECT_GT(tics, int(ms / 100) / 2) << "the loop did not turn while the put waited on its source";
        EXPECT_FALSE(gele.fired()) << "the put waited on the frozen share";
        EXPECT_EQ(QDir(Racine()).entryList(QDir::Files | QDir::Hidden), QStringList{});
        c.Disconnect();
    }
}

// A trace whose file cannot be written (its folder is a file): the writer
// says so once on standard error, however many lines it drops, and whatever
// another task's trace file takes meanwhile; once it can be written again,
// that file itself counts its dropped lines and its return is said, naming
// it. The other file holds no count and no return of it.
TEST_F(FtpClientTest, ATraceThatCannotBeWrittenIsSaidOnceAndItsDroppedLinesAreCounted) {
    ASSERT_NO_FATAL_FAILURE(Ftp());
    writeFile(QStringLiteral("pasundossier"), "x");
    const QString refusee = path(QStringLiteral("pasundossier/trace.log"));
    const QString autre = path(QStringLiteral("autre.log"));
    FtpClient c;
    Configurer(c);
    c.TraceEnabled = true;
    StandardError erreurs;
    const auto tracerDans = [&](const QString& fichier) {
        c.TraceFile = fichier;
        ASSERT_EQ(c.ChangeDirectory(QStringLiteral("/")), 0) << c.FtpErrorText.toStdString();
        ASSERT_TRUE(AttendreTraceFtpEcrite(10000));
    };
    c.TraceFile = refusee;
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    ASSERT_NO_FATAL_FAILURE(tracerDans(refusee));
    // Two tasks' traces in turn, the other's written each time.
    ASSERT_NO_FATAL_FAILURE(tracerDans(autre));
    ASSERT_NO_FATAL_FAILURE(tracerDans(refusee));
    ASSERT_NO_FATAL_FAILURE(tracerDans(autre));
    EXPECT_EQ(readFile(QStringLiteral("autre.log")).count(" trace lines dropped"), 0)
        << readFile(QStringLiteral("autre.log")).constData();
    // Its folder made: the file takes lines again.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("pasundossier"))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("pasundossier"))));
    ASSERT_NO_FATAL_FAILURE(tracerDans(refusee));
    const QString dit = erreurs.text();
    EXPECT_EQ(dit.count(QStringLiteral("Err: FTP: the trace file cannot be written (")), 1) << dit.toStdString();
    EXPECT_TRUE(dit.contains(QStringLiteral("): ") + refusee +
                             QStringLiteral("; its lines are dropped and counted until it can")))
        << dit.toStdString();
    EXPECT_EQ(dit.count(QStringLiteral("FTP: the trace file can be written again: ")), 1) << dit.toStdString();
    EXPECT_TRUE(dit.contains(QStringLiteral("FTP: the trace file can be written again: ") + refusee)) << dit.toStdString();
    const QByteArray trace = readFile(QStringLiteral("pasundossier/trace.log"));
    const QRegularExpression compte(QStringLiteral("^\\* (\\d+) trace lines dropped: the trace file could not be written$"),
                                    QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = compte.match(QString::fromUtf8(trace));
    ASSERT_TRUE(m.hasMatch()) << trace.constData();
    EXPECT_GT(m.captured(1).toInt(), 3);
    EXPECT_EQ(trace.count(" trace lines dropped"), 1) << trace.constData();
    c.Disconnect();
}

// A get into a folder on a disk frozen (ext4 and fsfreeze) part-way through
// it, or before it began: the transfer thread's write, or its making of the
// file at the first block, is held in the kernel. Past the get's bound on
// its own file (shorter here than a station's, and longer than the server's
// stall limit) the get fails naming the call and the folder it waits on,
// never as a time-out of the server, which has nothing to answer meanwhile.
// The loop turns throughout; the client's next get, into a folder that
// answers, goes through while the first call is still held; once the disk
// answers again the held get leaves nothing in its folder.
TEST_F(FtpClientTest, AGetWhoseFolderFreezesBeforeOrPartWayFailsWithin5sOfItsBoundAndTheNextGetGoesThrough) {
    ASSERT_NO_FATAL_FAILURE(Ftp(QStringLiteral("plain"), "TransferRate RETR 400\n"));
    const QString dossier = path(QStringLiteral("gele"));
    ASSERT_TRUE(QDir().mkpath(dossier));
    FrozenDisk disque(dossier);
    if (!disque.mounted()) GTEST_SKIP() << disque.why().toStdString();
    Deposer(QStringLiteral("gros.wav"), Contenu(3 * 1024 * 1024, 'g'));
    Deposer(QStringLiteral("petit.wav"), Contenu(100000, 'p'));
    constexpr qint64 kBorne = 3000;
    const struct {
        const char* quand;
        bool avant;
        // The held call, as the failure says it.
        QString appel;
    } cas[] = {{"part-way", false, QStringLiteral("write on ") + QRegularExpression::escape(dossier + QStringLiteral("/.recu.wav"))},
               {"before the get", true, QStringLiteral("\\w+ on ") + QRegularExpression::escape(dossier)}};
    for (const auto& k : cas) {
        SCOPED_TRACE(k.quand);
        FtpClient c;
        Configurer(c);
        c.TimeoutSeconds = 1;
        c.BorneFichierMs = kBorne;
        ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
        QElapsedTimer depuisGel;
        if (k.avant) {
            ASSERT_TRUE(disque.freeze()) << disque.why().toStdString();
            depuisGel.start();
        }
        QObject::connect(&c, &FtpClient::OnProgress, &c, [&](const QString&, qint64, qint64 fait, qint32) {
            if (depuisGel.isValid() || fait < 512 * 1024) return;
            EXPECT_TRUE(disque.freeze()) << disque.why().toStdString();
            depuisGel.start();
        });
        // A get that would wait on the disk for good is let go, to fail here.
        QTimer secours;
        secours.setSingleShot(true);
        QObject::connect(&secours, &QTimer::timeout, [&] { disque.thaw(); });
        secours.start(30000);
        int tics = 0;
        QTimer horloge;
        QObject::connect(&horloge, &QTimer::timeout, [&] { ++tics; });
        horloge.start(100);
        const QString local = dossier + QStringLiteral("/recu.wav");
        const qint32 get = c.GetFile(local, QStringLiteral("/gros.wav"));
        const qint64 ms = depuisGel.isValid() ? depuisGel.elapsed() : -1;
        horloge.stop();
        ASSERT_GE(ms, 0) << "the get ended before the disk froze: " << c.FtpErrorText.toStdString();
        EXPECT_EQ(get, FtpClient::kErrFichierLocal) << c.FtpErrorText.toStdString();
        const QRegularExpression mots(QStringLiteral("^Local file error: its folder has not answered for \\d+\\.\\d s \\(") +
                                      k.appel + QStringLiteral("[^)]*\\): ") + QRegularExpression::escape(local) +
                                      QLatin1Char('$'));
        EXPECT_TRUE(mots.match(c.FtpErrorText).hasMatch()) << c.FtpErrorText.toStdString();
        ASSERT_TRUE(c.FichierRetenu().has_value());
        EXPECT_GE(c.FichierRetenu()->muetMs, kBorne);
        EXPECT_LT(ms, kBorne + 5000) << "the get ended " << ms << " ms after the freeze";
        EXPECT_GT(tics, int(ms / 100) / 2) << "the loop did not turn while the get waited on its file";
        // The held call keeps its thread; the next get has one of its own.
        QElapsedTimer suivant;
        suivant.start();
        EXPECT_EQ(c.GetFile(path(QStringLiteral("petit.wav")), QStringLiteral("/petit.wav")), 0)
            << c.FtpErrorText.toStdString();
        EXPECT_EQ(readFile(QStringLiteral("petit.wav")), Contenu(100000, 'p'));
        EXPECT_FALSE(c.FichierRetenu().has_value());
        EXPECT_LT(suivant.elapsed(), 5000);
        secours.stop();
        ASSERT_TRUE(disque.thaw()) << disque.why().toStdString();
        // The held call returns, writes nothing more, and its file goes.
        QElapsedTimer apres;
        apres.start();
        QStringList restes;
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            restes = QDir(dossier).entryList(QDir::Files | QDir::Hidden);
        } while (!restes.isEmpty() && apres.elapsed() < 10000);
        EXPECT_EQ(restes, QStringList{});
        QFile::remove(path(QStringLiteral("petit.wav")));
        c.Disconnect();
    }
}

// Over SFTP a get makes its file before its first block, in a call of its
// own: a folder frozen before the get (ext4 and fsfreeze) fails it within
// its bound in the same words as FTP's, the call held and the folder named.
TEST_F(FtpClientTest, AnSftpGetWhoseFolderFrozeBeforeItFailsNamingTheCallHeldAsFtpDoes) {
    ASSERT_NO_FATAL_FAILURE(Sftp());
    ASSERT_NO_FATAL_FAILURE(ConnaitreHoteSftp());
    const QString dossier = path(QStringLiteral("gele"));
    ASSERT_TRUE(QDir().mkpath(dossier));
    FrozenDisk disque(dossier);
    if (!disque.mounted()) GTEST_SKIP() << disque.why().toStdString();
    Deposer(QStringLiteral("petit.wav"), Contenu(100000, 'p'));
    constexpr qint64 kBorne = 2000;
    FtpClient c;
    Configurer(c, true, FtpClient::kSecuriteSsh);
    c.LoginUser = QStringLiteral("root");
    c.BorneFichierMs = kBorne;
    ASSERT_EQ(c.Connect(), 0) << c.FtpErrorText.toStdString();
    ASSERT_TRUE(disque.freeze()) << disque.why().toStdString();
    // A get that would wait on the disk for good is let go, to fail here.
    QTimer secours;
    secours.setSingleShot(true);
    QObject::connect(&secours, &QTimer::timeout, [&] { disque.thaw(); });
    secours.start(30000);
    const QString local = dossier + QStringLiteral("/recu.wav");
    EXPECT_EQ(c.GetFile(local, QStringLiteral("petit.wav")), FtpClient::kErrFichierLocal) << c.FtpErrorText.toStdString();
    secours.stop();
    const QRegularExpression mots(QStringLiteral("^Local file error: its folder has not answered for \\d+\\.\\d s \\(\\w+ on ") +
                                  QRegularExpression::escape(dossier) + QStringLiteral("[^)]*\\): ") +
                                  QRegularExpression::escape(local) + QLatin1Char('$'));
    EXPECT_TRUE(mots.match(c.FtpErrorText).hasMatch()) << c.FtpErrorText.toStdString();
    ASSERT_TRUE(c.FichierRetenu().has_value());
    EXPECT_GE(c.FichierRetenu()->muetMs, kBorne);
    ASSERT_TRUE(disque.thaw()) << disque.why().toStdString();
    // The held call returns and its file goes.
    QElapsedTimer apres;
    apres.start();
    QStringList restes;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        restes = QDir(dossier).entryList(QDir::Files | QDir::Hidden);
    } while (!restes.isEmpty() && apres.elapsed() < 10000);
    EXPECT_EQ(restes, QStringList{});
    c.Disconnect();
}

}  // namespace
}  // namespace dz::test
