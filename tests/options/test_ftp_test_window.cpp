// The FTP test window against a real proftpd on loopback: connecting, the
// listing's columns, walking and browsing folders, sorting, handing the
// settings back, and closing while an attempt is pending.
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/stat.h>
#include <utime.h>

#include "core/state.h"
#include "dialogs/msgbox.h"
#include "options/frm_setup_ftp_test.h"
#include "options_fixture.h"
#include "platform/winapi/installation.h"
#include "support/test_servers.h"
#include "system/clock.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

const QString kMotDePasse = QStringLiteral("Zq7-test-window-pw");

class FtpTestWindowTest : public OptionsTest {
  protected:
    void SetUp() override {
        OptionsTest::SetUp();
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return vbOK;
        });
        // Two hours east of UTC: the listing's dates move by two hours.
        TimeZoneInfo tz;
        tz.bias = -120;
        tz.standardName = QStringLiteral("Test");
        SetTimeZoneForTests(tz);
    }
    void TearDown() override {
        delete SetupFTPTestWindowOuverte();
        serveur_.Stop();
        SetMsgBoxForTests(nullptr);
        SetTimeZoneForTests(std::nullopt);
        writeInstallation("[Installation]\n");
        platform::ReloadInstallation();
        OptionsTest::TearDown();
    }
    // music/news/flash.mp3, jingle.mp3 (1234 bytes, written 1 Dec 23:30 UTC)
    // and a link to music.
    void Serveur(const QString& mode) {
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(serveur_.Start(QStringLiteral("ftp_start"), dir_->path(), {mode},
                                   {QStringLiteral("FTP_PASSWORD=") + kMotDePasse}))
            << "the test FTP server (proftpd, " << mode.toStdString() << ") did not start: "
            << serveur_.erreurs.toStdString();
        const QString racine = dir_->path() + QStringLiteral("/root");
        QDir().mkpath(racine + QStringLiteral("/music/news"));
        QDir().mkpath(racine + QStringLiteral("/archives"));
        for (const auto& [nom, taille] : {std::pair{QStringLiteral("jingle.mp3"), 1234},
                                          std::pair{QStringLiteral("music/news/flash.mp3"), 99}}) {
            QFile f(racine + QLatin1Char('/') + nom);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(taille, 'a'));
        }
        const QDateTime quand(QDate(2026, 12, 1), QTime(23, 30), Qt::UTC);
        utimbuf t{quand.toSecsSinceEpoch(), quand.toSecsSinceEpoch()};
        ASSERT_EQ(::utime(QFile::encodeName(racine + QStringLiteral("/jingle.mp3")).constData(), &t), 0);
        ASSERT_TRUE(QFile::link(QStringLiteral("music"), racine + QStringLiteral("/lien")));
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("2121:2121"), racine});
        if (mode != QLatin1String("plain")) {
            writeInstallation(("[Installation]\nCertificatsFtp=" + dir_->path() + "/cert.pem\n").toUtf8());
            platform::ReloadInstallation();
        }
    }
    ParametresTestFtp Parametres(const QString& dossier, qint32 origine) const {
        ParametresTestFtp p;
        p.Serveur = QStringLiteral(" 127.0.0.1 ");
        p.NoPort = serveur_.port;
        p.User = QStringLiteral("tester");
        p.PW = kMotDePasse;
        p.Dossier = dossier;
        p.Index = origine;
        return p;
    }
    static FrmSetupFTPTest& Ouvrir(const ParametresTestFtp& p) {
        FrmSetupFTPTest& f = SetupFTPTestWindow();
        f.Show(nullptr);
        f.TesterCnx(p);
        return f;
    }
    static QStringList Noms(const FrmSetupFTPTest& f) {
        QStringList noms;
        for (int i = 0; i < f.listFiles->topLevelItemCount(); ++i) noms << f.listFiles->topLevelItem(i)->text(0);
        return noms;
    }
    static QTreeWidgetItem* Entree(const FrmSetupFTPTest& f, const QString& nom) {
        for (int i = 0; i < f.listFiles->topLevelItemCount(); ++i)
            if (f.listFiles->topLevelItem(i)->text(0) == nom) return f.listFiles->topLevelItem(i);
        return nullptr;
    }
    static void DoubleClic(FrmSetupFTPTest& f, const QString& nom) {
        QTreeWidgetItem* e = Entree(f, nom);
        ASSERT_NE(e, nullptr) << nom.toStdString();
        f.listFiles->clearSelection();
        e->setSelected(true);
        f.listFiles_DblClick();
    }
    static void Entree(FrmSetupFTPTest& f) {
        QKeyEvent appui(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(f.editRemoteFolder, &appui);
    }
    static qsizetype mark() { return LignesRecentes().size(); }
    // Lines logged and files of the application folder (the log files among
    // them) that hold the password: nothing here saves the settings.
    QStringList LignesAvecMotDePasse() {
        QStringList l;
        for (const QString& ligne : LignesRecentes())
            if (ligne.contains(kMotDePasse)) l << ligne;
        QDirIterator it(path(QString()), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(kMotDePasse.toUtf8())) l << f.fileName();
        }
        return l;
    }

    std::unique_ptr<QTemporaryDir> dir_;
    TestServer serveur_;
    QStringList boites_;
};

TEST_F(FtpTestWindowTest, ConnectsListsWalksBrowsesSortsAndHandsTheSettingsBack) {
    Serveur(QStringLiteral("plain"));
    load();
    FrmSetupFTPTest& f = SetupFTPTestWindow();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Test FTP"));
    EXPECT_EQ(f.editPort->text(), QStringLiteral("21"));
    EXPECT_EQ(f.editTimeout->text(), QStringLiteral("60"));
    EXPECT_FALSE(f.cmdUp->isEnabled());

    // The walk: text before the first "/" is not walked, a missing segment
    // is skipped, the others are entered in turn.
    const qsizetype m = mark();
    Ouvrir(Parametres(QStringLiteral("x/music/absent//news/"), 4));
    EXPECT_TRUE(boites_.isEmpty()) << S(boites_);
    EXPECT_EQ(f.cmdConnect->text(), QStringLiteral("Déconnecter"));
    EXPECT_TRUE(f.cmdUp->isEnabled());
    EXPECT_EQ(f.editRemoteFolder->text(), QStringLiteral("/music/news"));
    EXPECT_EQ(f.PvSDernierDossier, QStringLiteral("/music/news"));
    EXPECT_EQ(Noms(f), QStringList{QStringLiteral("flash.mp3")});
    const QString cnx = QStringLiteral("FTP: Cnx: 127.0.0.1:%1 |User: tester |PW: **** |Secure: False |Options: 1")
                            .arg(serveur_.port);
    EXPECT_TRUE(LignesRecentes().mid(m).filter(cnx).size() == 1) << S(LignesRecentes().mid(m));

    // The parent, as "/music/news/..", then the root's columns.
    f.cmdUp_Click();
    EXPECT_EQ(f.editRemoteFolder->text(), QStringLiteral("/music"));
    f.editRemoteFolder->setText(QStringLiteral("/"));
    Entree(f);
    EXPECT_EQ(f.cmdConnect->text(), QStringLiteral("Déconnecter")) << "Enter in the folder box is no disconnect";
    EXPECT_EQ(f.editRemoteFolder->text(), QStringLiteral("/"));
    QTreeWidgetItem* jingle = Entree(f, QStringLiteral("jingle.mp3"));
    ASSERT_NE(jingle, nullptr) << S(Noms(f));
    EXPECT_EQ(jingle->text(1), QStringLiteral("     1234"));
    EXPECT_EQ(jingle->text(2), QStringLiteral("-rw-r--r--"));
    EXPECT_EQ(jingle->text(3), QStringLiteral("02/12/2026 01:30:00"));
    EXPECT_EQ(jingle->text(4), QStringLiteral("tester"));
    ASSERT_NE(Entree(f, QStringLiteral("music")), nullptr);
    EXPECT_EQ(Entree(f, QStringLiteral("music"))->text(2), QStringLiteral("drwxr-xr-x"));
    ASSERT_NE(Entree(f, QStringLiteral("lien")), nullptr);
    EXPECT_TRUE(Entree(f, QStringLiteral("lien"))->text(2).startsWith(QLatin1Char('l')));

    // Files and links are no folders; the folder shown stays.
    for (const QString& nom : {QStringLiteral("jingle.mp3"), QStringLiteral("lien")}) {
        boites_.clear();
        DoubleClic(f, nom);
        EXPECT_EQ(boites_, QStringList{nom + QStringLiteral(" n'est pas un dossier")});
        EXPECT_EQ(f.editRemoteFolder->text(), QStringLiteral("/"));
    }
    // A folder the server refuses: the box goes back to the folder shown.
    boites_.clear();
    f.editRemoteFolder->setText(QStringLiteral("/nulle/part"));
    Entree(f);
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].startsWith(QStringLiteral("Impossible de changer de dossier. Erreur:\r\n"))) << S(boites_);
    EXPECT_EQ(f.editRemoteFolder->text(), QStringLiteral("/"));
    boites_.clear();
    DoubleClic(f, QStringLiteral("archives"));
    EXPECT_TRUE(boites_.isEmpty()) << S(boites_);
    EXPECT_EQ(f.editRemoteFolder->text(), QStringLiteral("/archives"));
    f.cmdUp_Click();
    EXPECT_EQ(f.editRemoteFolder->text(), QStringLiteral("/"));

    // Sorting: the first click on "Name" is descending, another column
    // starts ascending, a second click reverses.
    const QStringList croissant{QStringLiteral("archives"), QStringLiteral("jingle.mp3"), QStringLiteral("lien"),
                                QStringLiteral("music")};
    f.listFiles_ColumnClick(1);
    EXPECT_EQ(Noms(f), QStringList(croissant.rbegin(), croissant.rend()));
    f.listFiles_ColumnClick(1);
    EXPECT_EQ(Noms(f), croissant);
    f.listFiles_ColumnClick(3);
    EXPECT_EQ(f.PvITriColonne, 2);
    EXPECT_EQ(f.PvITriOrdre, 0);
    EXPECT_EQ(Noms(f).first(), QStringLiteral("jingle.mp3")) << "'-' sorts before 'd' and 'l'";
    // A new listing keeps the order chosen.
    f.editRemoteFolder->setText(QStringLiteral("/"));
    Entree(f);
    EXPECT_EQ(Noms(f).first(), QStringLiteral("jingle.mp3"));

    // A second test on the connected window tries its own settings.
    boites_.clear();
    const qsizetype m2 = mark();
    Ouvrir(Parametres(QStringLiteral("/music"), 4));
    EXPECT_TRUE(boites_.isEmpty()) << S(boites_);
    EXPECT_EQ(f.cmdConnect->text(), QStringLiteral("Déconnecter"));
    EXPECT_EQ(f.editRemoteFolder->text(), QStringLiteral("/music"));
    EXPECT_EQ(LignesRecentes().mid(m2).filter(QStringLiteral("FTP: Cnx: ")).size(), 1);

    // "Récupérer" to preset row 4: its boxes and the store; its SSL and SSH
    // boxes stay; the group is marked for the save.
    FrmSetup& o = OptionsWindow();
    o.CheckFTPSSH[4]->setChecked(true);
    ModifOptionsFTP = false;
    f.CommandTransferer_Click();
    EXPECT_EQ(o.TexteFTPServeur[4]->text(), QStringLiteral(" 127.0.0.1 "));
    EXPECT_EQ(o.TexteFTPNoPort[4]->text(), QString::number(serveur_.port));
    EXPECT_EQ(o.TexteFTPUser[4]->text(), QStringLiteral("tester"));
    EXPECT_EQ(o.TexteFTPPW[4]->text(), kMotDePasse);
    EXPECT_EQ(o.TexteFTPDossier[4]->text(), QStringLiteral("/music"));
    EXPECT_TRUE(o.CheckFTPSSH[4]->isChecked());
    EXPECT_EQ(StockOptions.ServeursFTP[4].Dossier, QStringLiteral("/music"));
    EXPECT_EQ(StockOptions.ServeursFTP[4].NoPort, QString::number(serveur_.port));
    EXPECT_TRUE(ModifOptionsFTP);
    // While the program closes it does nothing.
    FermetureEnCours = true;
    f.editRemoteFolder->setText(QStringLiteral("/ailleurs"));
    f.CommandTransferer_Click();
    FermetureEnCours = false;
    EXPECT_EQ(o.TexteFTPDossier[4]->text(), QStringLiteral("/music"));

    // "Fermer" disconnects and unloads; the password was never logged.
    f.CommandFermer_Click();
    EXPECT_EQ(SetupFTPTestWindowOuverte(), nullptr);
    EXPECT_TRUE(LignesAvecMotDePasse().isEmpty()) << S(LignesAvecMotDePasse());
}

TEST_F(FtpTestWindowTest, ExplicitTlsWithTheStationsAuthorityAndARefusedLogin) {
    Serveur(QStringLiteral("explicit"));
    load();
    ParametresTestFtp p = Parametres(QStringLiteral("/music"), -2);
    p.SecuriteSSL = true;
    const qsizetype m = mark();
    FrmSetupFTPTest& f = Ouvrir(p);
    EXPECT_TRUE(boites_.isEmpty()) << S(boites_);
    EXPECT_EQ(f.editRemoteFolder->text(), QStringLiteral("/music"));
    EXPECT_EQ(Noms(f), QStringList{QStringLiteral("news")});
    EXPECT_EQ(LignesRecentes().mid(m).filter(QStringLiteral("|Secure: True |Options: 4096")).size(), 1);
    f.cmdConnect_Click();
    EXPECT_EQ(f.cmdConnect->text(), QStringLiteral("Connecter"));
    EXPECT_EQ(f.listFiles->topLevelItemCount(), 0);
    EXPECT_FALSE(f.cmdUp->isEnabled());

    f.editPassword->setText(QStringLiteral("faux"));
    f.cmdConnect_Click();
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].startsWith(QStringLiteral("Echec de la connexion. Erreur: \r\n"))) << S(boites_);
    EXPECT_GT(boites_[0].size(), QStringLiteral("Echec de la connexion. Erreur: \r\n").size());
    EXPECT_EQ(f.cmdConnect->text(), QStringLiteral("Connecter"));
    EXPECT_TRUE(f.cmdConnect->isEnabled());
    EXPECT_TRUE(LignesAvecMotDePasse().isEmpty()) << S(LignesAvecMotDePasse());
}

// The port box's number, else the protocol's own port; the time-out box's
// number, 0 when there is none. Nothing listens here: each attempt fails.
TEST_F(FtpTestWindowTest, ThePortAndTimeOutTheClientIsGiven) {
    load();
    FrmSetupFTPTest& f = SetupFTPTestWindow();
    const struct {
        const char* port;
        bool ssl, ssh;
        const char* delai;
        qint32 portAttendu, optionsAttendues, delaiAttendu;
    } cas[] = {
        {"0", false, false, "3", 21, 1, 3},
        {"", false, true, "", 22, 16384, 0},
        {"x", true, true, "2.6", 22, 4096, 3},
        {"2121", false, false, "abc", 2121, 1, 0},
    };
    for (const auto& c : cas) {
        f.editServerName->setText(QStringLiteral("127.0.0.1"));
        f.editPort->setText(QString::fromLatin1(c.port));
        f.editTimeout->setText(QString::fromLatin1(c.delai));
        f.chkSecure[0]->setChecked(c.ssl);
        f.chkSecure[1]->setChecked(c.ssh);
        // The attempt is cancelled as soon as it runs: only the settings count.
        QTimer::singleShot(0, &f, [&f] {
            if (f.cmdConnect->text() == QStringLiteral("Annuler")) f.cmdConnect_Click();
        });
        boites_.clear();
        f.cmdConnect_Click();
        SCOPED_TRACE(c.port);
        EXPECT_EQ(f.FileTransfer1->ServerPort, c.portAttendu);
        EXPECT_EQ(f.FileTransfer1->SecurityFlags, c.optionsAttendues);
        EXPECT_EQ(f.FileTransfer1->SecureSession, c.ssl || c.ssh);
        EXPECT_EQ(f.FileTransfer1->TimeoutSeconds, c.delaiAttendu);
        EXPECT_EQ(f.cmdConnect->text(), QStringLiteral("Connecter"));
        EXPECT_TRUE(f.cmdConnect->isEnabled());
        EXPECT_EQ(boites_.size(), 1) << S(boites_);
    }
    // A server of blanks fills the boxes and the origin only.
    ParametresTestFtp p;
    p.Serveur = QStringLiteral("   ");
    p.NoPort = 0;
    p.Index = -3;
    const qsizetype m = mark();
    f.TesterCnx(p);
    EXPECT_EQ(f.PvIIndexOrigine, -3);
    EXPECT_EQ(f.editPort->text(), QString());
    EXPECT_TRUE(LignesRecentes().mid(m).filter(QStringLiteral("FTP: Cnx:")).isEmpty());
}

// A preset's port as the test window shows it: a blank one stays blank (a
// connection takes the kind's own, as the port's own test shows), and "Récupérer" untouched gives the
// preset back what it held, without a box.
TEST_F(FtpTestWindowTest, APresetsBlankPortShowsBlankAndComesBackUnchanged) {
    load();
    FrmSetup& o = OptionsWindow();
    const struct {
        const char* port;
        bool ssh;
        const char* montre;
    } cas[] = {
        {"", false, ""},
        {"", true, ""},
        {"2121", true, "2121"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.port) + (c.ssh ? " SSH" : ""));
        // No server: the window fills its boxes and does not connect.
        o.TexteFTPServeur[2]->setText(QString());
        o.TexteFTPNoPort[2]->setText(QString::fromLatin1(c.port));
        o.TexteFTPUser[2]->setText(QStringLiteral("tester"));
        o.CheckFTPSSH[2]->setChecked(c.ssh);
        StockOptions.ServeursFTP[2].NoPort = QString::fromLatin1(c.port);
        boites_.clear();
        o.CommandFTPTester_Click(2);
        FrmSetupFTPTest* f = SetupFTPTestWindowOuverte();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->editPort->text(), QString::fromLatin1(c.montre));
        f->CommandTransferer_Click();
        EXPECT_TRUE(boites_.isEmpty()) << S(boites_);
        EXPECT_EQ(o.TexteFTPNoPort[2]->text(), QString::fromLatin1(c.port));
        EXPECT_EQ(StockOptions.ServeursFTP[2].NoPort, QString::fromLatin1(c.port));
    }
}

// A server that takes the connection and never answers: "Annuler" ends the
// attempt, and a close while one is pending cancels it and waits for it.
TEST_F(FtpTestWindowTest, AnAttemptThatHangsIsCancelledAndAClosingWindowWaitsForIt) {
    load();
    QTcpServer muet;
    ASSERT_TRUE(muet.listen(QHostAddress::LocalHost));
    ParametresTestFtp p;
    p.Serveur = QStringLiteral("127.0.0.1");
    p.NoPort = muet.serverPort();
    p.User = QStringLiteral("tester");
    p.Dossier = QStringLiteral("/music");
    p.Index = 2;
    FrmSetupFTPTest& f = SetupFTPTestWindow();
    f.editTimeout->clear();
    QTimer::singleShot(300, &f, [&f] {
        EXPECT_EQ(f.cmdConnect->text(), QStringLiteral("Annuler"));
        f.cmdConnect_Click();
        EXPECT_FALSE(f.cmdConnect->isEnabled());
    });
    Ouvrir(p);
    EXPECT_EQ(f.FileTransfer1->TimeoutSeconds, 0);
    EXPECT_EQ(f.cmdConnect->text(), QStringLiteral("Connecter"));
    EXPECT_TRUE(f.cmdConnect->isEnabled());
    EXPECT_EQ(boites_.size(), 1) << S(boites_);

    boites_.clear();
    QPointer<FrmSetupFTPTest> fenetre(&f);
    QTimer::singleShot(300, &f, [&f] { f.close(); });
    Ouvrir(p);
    EXPECT_TRUE(boites_.isEmpty()) << S(boites_);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(fenetre.isNull());
    EXPECT_EQ(SetupFTPTestWindowOuverte(), nullptr);
}

}  // namespace
}  // namespace dz::test
