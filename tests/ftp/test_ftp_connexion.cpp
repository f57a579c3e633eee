// A slot connected as the engines connect it (panel filled, then the
// connection operation) against proftpd on loopback.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "core/log.h"
#include "dialogs/msgbox.h"
#include "ftp/ftp_connexion.h"
#include "ftp/ftp_errors.h"
#include "ftp/ftp_panels.h"
#include "support/fixture.h"
#include "support/test_servers.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

class ConnexionTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(serveur_.Start(QStringLiteral("ftp_start"), dir_->path(), {QStringLiteral("plain")},
                                   {QStringLiteral("FTP_PASSWORD=") + kMdp}))
            << serveur_.erreurs.toStdString();
        const QString racine = dir_->path() + QStringLiteral("/root");
        QDir().mkpath(racine + QStringLiteral("/Musique/Nouveau"));
        QFile f(racine + QStringLiteral("/Musique/Nouveau/titre.mp3"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("2121:2121"), racine});
        SetMsgBoxForTests([this](const QString& t, qint32, const QString&) {
            boites_ << t;
            return qint32(vbOK);
        });
    }
    void TearDown() override {
        serveur_.Stop();
        DozerorTest::TearDown();
    }
    void Remplir(PanneauFtp& p, const QString& mdp) {
        p.Serveur = QStringLiteral(" 127.0.0.1 ");
        p.NoPort = QString::number(serveur_.port);
        p.Timeout = QStringLiteral("10");
        p.Utilisateur = QStringLiteral("tester");
        p.MotDePasse = mdp;
    }
    const QString kMdp = QStringLiteral("Pw-9x-distinct");
    std::unique_ptr<QTemporaryDir> dir_;
    TestServer serveur_;
    QStringList boites_;
};

TEST_F(ConnexionTest, AConnectListsAndWalksDownTheStartFolderThenADisconnectFreesTheSlot) {
    Remplir(PanneauDL[1], kMdp);
    const qsizetype avant = LignesRecentes().size();
    ASSERT_EQ(ConnexionDL(1, true, QStringLiteral("/musique//NOUVEAU/absent")), 0);
    const PanneauFtp& p = PanneauDL[1];
    EXPECT_EQ(p.CaptionConnect, QStringLiteral("Déconnecter"));
    EXPECT_EQ(p.TexteOnglet, QStringLiteral("02: Connecté"));
    EXPECT_TRUE(p.ParentActif);
    EXPECT_EQ(p.DossierDistant, QStringLiteral("/Musique/Nouveau"));
    EXPECT_EQ(DernierDossierFtpDL[1], p.DossierDistant);
    ASSERT_EQ(ListeDLFTPFiles[1].Lignes.size(), 1u);
    EXPECT_EQ(ListeDLFTPFiles[1].Lignes[0].value(0), QStringLiteral("titre.mp3"));
    EXPECT_EQ(ListeDLFTPFiles[1].Lignes[0].value(1), QStringLiteral("        1"));
    EXPECT_EQ(ListeDLFTPFiles[1].Lignes[0].value(2).left(1), QStringLiteral("-"));
    const QStringList l = LignesRecentes().mid(avant);
    EXPECT_TRUE(l.filter(QStringLiteral("Err")).isEmpty()) << S(l);
    EXPECT_EQ(l.filter(QStringLiteral("Connect |NoDL")).value(0), QStringLiteral("DL: Connect |NoDL: 1 |Parameters: 127.0.0.1:%1 / tester:**** |Secure: False")
                              .arg(serveur_.port));
    EXPECT_FALSE(l.join(QLatin1Char('\n')).contains(kMdp));
    EXPECT_EQ(l.filter(QStringLiteral("ChangeDirectory |NoDL: 1")).size(), 2) << S(l);
    EXPECT_TRUE(boites_.isEmpty());

    // A get on the slot moves its bar; the end of the transfer empties it.
    int plusHaut = 0;
    QObject contexte;
    QObject::connect(&SignalPanneaux(), &PanneauxFtp::Change, &contexte, [&](bool upload, int slot) {
        if (!upload && slot == 1) plusHaut = std::max(plusHaut, PanneauDL[1].Progression);
    });
    ASSERT_EQ(FtpClientDL(1).GetFile(path(QStringLiteral("t.mp3")), QStringLiteral("titre.mp3")), 0);
    EXPECT_EQ(plusHaut, 100);
    EXPECT_EQ(p.Progression, 0);
    EXPECT_EQ(FtpTransferStatsDL[1].TailleATransferer, 1);
    EXPECT_FALSE(LignesRecentes().filter(QStringLiteral("DL: NoDL: 1 |Size to download: 1 bytes")).isEmpty());

    ASSERT_EQ(ConnexionDL(1, true, QString()), 0);
    EXPECT_EQ(p.CaptionConnect, QStringLiteral("Connecter"));
    EXPECT_EQ(p.TexteOnglet, QStringLiteral("02"));
    EXPECT_TRUE(ListeDLFTPFiles[1].Lignes.empty());
    EXPECT_FALSE(p.ParentActif);
    EXPECT_EQ(LignesRecentes().filter(QStringLiteral("DL: Disconnect |NoDL: 1")).size(), 1);
}

TEST_F(ConnexionTest, AFailedConnectSaysWhyAndSetsTheSlotsFlagsOnBothSides) {
    Remplir(PanneauDL[0], QStringLiteral("wrong"));
    const qint32 dl = ConnexionDL(0, true, QString());
    EXPECT_EQ(dl, 0) << "the disconnect's code replaces the connect's";
    EXPECT_EQ(PanneauDL[0].CaptionConnect, QStringLiteral("Connecter"));
    EXPECT_TRUE(PanneauDL[0].ConnectActif);
    EXPECT_EQ(PanneauDL[0].Statut, QString()) << "emptied by the common end";
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].startsWith(QStringLiteral("Echec de la connexion:\r\n\r\nLogin refused")));
    EXPECT_FALSE(LignesRecentes().filter(QStringLiteral("Err: DL: FTP: Fail to connect: 12014: Login refused")).isEmpty());
    EXPECT_TRUE(FtpErrorFlagsDL.ErrGenerale[0]);

    // The upload side keeps the connect's code, logs its caption steps and
    // never retries without security: one connect line.
    Remplir(PanneauUL[2], kMdp);
    PanneauUL[2].SecureSSL = true;
    const qsizetype avant = LignesRecentes().size();
    EXPECT_EQ(ConnexionUL(2, false, QString()), FtpClient::kErrTlsRefuse);
    const QStringList l = LignesRecentes().mid(avant);
    EXPECT_EQ(l.filter(QStringLiteral("UL: Connect |NoUL: 2")).size(), 1);
    EXPECT_EQ(l.filter(QStringLiteral("CommandULFTPConnect.Caption:")),
              (QStringList{"CommandULFTPConnect.Caption: Annuler |NoUL: 2 |A",
                           "CommandULFTPConnect.Caption: Connecter |NoUL: 2 |B"}));
    EXPECT_TRUE(FtpErrorFlagsUL.ErrGenerale[2]);
    EXPECT_EQ(boites_.size(), 1);
    // The download side does not retry without security either.
    Remplir(PanneauDL[3], kMdp);
    PanneauDL[3].SecureSSL = true;
    EXPECT_EQ(ConnexionDL(3, false, QString()), 0);
    EXPECT_EQ(LignesRecentes().filter(QStringLiteral("DL: Connect |NoDL: 3")).size(), 1);
    EXPECT_EQ(PanneauDL[3].CaptionConnect, QStringLiteral("Connecter"));
}

}  // namespace
}  // namespace dz::test
