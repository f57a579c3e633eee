// The FTP client against real servers on loopback: proftpd (plain, explicit
// and implicit TLS) and sshd for SFTP.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "platform/ftp/ftp_client.h"
#include "platform/winapi/installation.h"
#include "support/fixture.h"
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

class FtpClientTest : public DozerorTest {
  protected:
    // A proftpd in a folder of its own (its sessions run as another user).
    void Ftp(const QString& mode = QStringLiteral("plain"), const QByteArray& extra = {},
             const QStringList& args = {}) {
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
    QString Racine() const { return serveurDir_->path() + QStringLiteral("/root"); }
    void Deposer(const QString& nom, const QByteArray& contenu) {
        QFile f(Racine() + QLatin1Char('/') + nom);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contenu);
        f.close();
        QFile::setPermissions(f.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                                QFile::ReadGroup);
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
    QString nom, date, proprietaire, groupe;
    qint64 taille = 0;
    qint32 droits = 0;
    bool estDossier = false;
    qint32 r = 0;
    while ((r = c.ReadDirectory(nom, taille, date, proprietaire, groupe, droits, estDossier)) == 0)
        noms << nom;
    EXPECT_EQ(r, FtpClient::kFinListe);
    c.CloseDirectory();
    ASSERT_EQ(noms.size(), 1) << S(noms);
    EXPECT_TRUE(noms[0].endsWith(QStringLiteral(" son.mp3"))) << S(noms);

    j.evenements.clear();
    const QString local = path(QStringLiteral("son.mp3"));
    ASSERT_EQ(c.GetFile(local, QStringLiteral("son.mp3")), 0) << c.FtpErrorText.toStdString();
    EXPECT_EQ(readFile(QStringLiteral("son.mp3")), donnees);
    EXPECT_FALSE(QFile::exists(local + QStringLiteral(".dzpart")));
    EXPECT_EQ(j.evenements.value(0), QStringLiteral("start son.mp3"));
    EXPECT_EQ(j.Filtre(QStringLiteral("reply 213")), QStringList{QStringLiteral("reply 213 700000")});
    EXPECT_EQ(j.Filtre(QStringLiteral("progress")).last(),
              QStringLiteral("progress son.mp3 700000 700000 100"));
    // The size comes before any progress, the end of the transfer after.
    const int i213 = int(j.evenements.indexOf(QStringLiteral("reply 213 700000")));
    const int i226 = int(j.evenements.indexOf(j.Filtre(QStringLiteral("reply 226")).value(0)));
    ASSERT_GE(i226, 0);
    EXPECT_LT(i213, int(j.evenements.indexOf(j.Filtre(QStringLiteral("progress")).first())));
    EXPECT_LT(i213, i226);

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
    EXPECT_EQ(c.Disconnect(), 0);
    EXPECT_NE(c.GetFile(local, QStringLiteral("son.mp3")), 0);
    EXPECT_EQ(c.FtpErrorCode, FtpClient::kErrNonConnecte);

    // The trace holds the exchange, never the password.
    const QByteArray trace = readFile(QStringLiteral("trace.log"));
    EXPECT_TRUE(trace.contains("> PASS ****"));
    EXPECT_TRUE(trace.contains("> RETR son.mp3") || trace.contains("RETR"));
    EXPECT_FALSE(trace.contains(kMotDePasse.toUtf8()));
}

}  // namespace
}  // namespace dz::test
