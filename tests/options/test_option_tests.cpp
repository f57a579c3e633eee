// The options window's tests: a test mail to the addresses of the box, and a
// preset row handed to the FTP test window.
#include <QTcpServer>

#include "dialogs/msgbox.h"
#include "options/frm_setup_ftp_test.h"
#include "options_fixture.h"
#include "platform/net/smtp.h"
#include "platform/winapi/installation.h"

namespace dz::test {
namespace {

using OptionTestsTest = OptionsTest;

// Three rounds on one window: a blank box that must send nothing, a mail caught by the recording
// fence, and a real connection that fails. The window stays open throughout, so a round first
// clears or resets what the one before left.
TEST_F(OptionTestsTest, TheMailTestSaysWhenTheBoxIsBlankAndSendsOtherwise) {
    FrmSetup& f = load();
    QStringList boites;
    // A box is kept as "buttons|text", so one string comparison covers both its kind and its
    // wording. The lambda holds a reference to the local list, so it must be removed before the
    // test returns.
    SetMsgBoxForTests([&](const QString& texte, qint32 boutons, const QString&) {
        boites << QStringLiteral("%1|").arg(boutons) + texte;
        return vbOK;
    });
    net::RecordingMailFence& fence = net::InstallRecordingMailFenceForTests();
    f.TexteEmailsAdresses->setText(QStringLiteral("   "));
    ModifOptionsGeneral = false;
    f.CommandEmailTest->click();
    EXPECT_EQ(boites, QStringList{QStringLiteral("48|Veuillez renseigner un ou plusieurs emails (séparés pas des ;).")});
    EXPECT_TRUE(fence.mails.isEmpty());

    // Addresses with blanks around them go to the mail as typed.
    boites.clear();
    f.TexteEmailsAdresses->setText(QStringLiteral(" regie@radio.test ; chef@radio.test"));
    // Cleared after the text is set, so that the check below speaks of the click alone and not of
    // the edit made just before it.
    ModifOptionsGeneral = false;
    f.CommandEmailTest->click();
    ASSERT_EQ(fence.mails.size(), 1);
    // The text is cut at ";" only and nothing is trimmed: the first of the two names keeps the
    // blank on either side of it.
    EXPECT_EQ(fence.mails[0].message.a.size(), 2);
    EXPECT_EQ(fence.mails[0].message.a[0].nom, QStringLiteral(" regie@radio.test "));
    EXPECT_TRUE(fence.mails[0].message.corps.endsWith(QStringLiteral("Message: Test d'envoi de mail.\r\n")));
    ASSERT_EQ(boites.size(), 1);
    EXPECT_TRUE(boites[0].startsWith(QStringLiteral("64|Vérifiez dans votre boite mail"))) << boites[0].toStdString();
    EXPECT_FALSE(ModifOptionsGeneral) << "a test marks nothing";

    // A relay that is down: the failure box.
    QTcpServer libre;
    // Listening without a port number lets the system pick a free one. The number is read before
    // the close, because a closed server reports port 0; after the close nobody listens there and
    // a connection fails quickly.
    ASSERT_TRUE(libre.listen(QHostAddress::LocalHost));
    const quint16 port = libre.serverPort();
    libre.close();
    writeInstallation(QStringLiteral("[Mail]\r\nServeur=127.0.0.1\r\nPort=%1\r\nExpediteur=noreply@radio.test\r\n")
                          .arg(port)
                          .toLatin1());
    // The recorder takes a mail without needing a relay, so the failure can only be seen with a
    // sender that really connects.
    net::InstallLoopbackMailSenderForTests();
    boites.clear();
    f.CommandEmailTest->click();
    ASSERT_EQ(boites.size(), 1);
    EXPECT_TRUE(boites[0].startsWith(QStringLiteral("48|Un problème est survenu lors de l'envoi du mail.")))
        << boites[0].toStdString();
    // Later tests get the recorder back, and the box hook goes before the list it refers to.
    net::InstallRecordingMailFenceForTests();
    SetMsgBoxForTests(nullptr);
}

// The row's own button is clicked, so its wiring, its row number and the reading of its boxes are
// all covered; the hook receives what would go to the connection test.
TEST_F(OptionTestsTest, APresetRowsButtonHandsItsSettingsToTheTestWindow) {
    FrmSetup& f = load();
    QList<ParametresTestFtp> recus;
    SetTesterCnxForTests([&](const ParametresTestFtp& p) { recus << p; });
    // The port is the number at the start of the text, rounded: "21x" gives 21, a blank gives 0
    // and "2121.6" gives 2122.
    const struct {
        const char* port;
        qint32 attendu;
    } ports[] = {{"21x", 21}, {"", 0}, {"2121.6", 2122}};
    for (const auto& c : ports) {
        f.TexteFTPServeur[4]->setText(QStringLiteral("ftp.radio.test"));
        f.TexteFTPNoPort[4]->setText(QString::fromLatin1(c.port));
        f.TexteFTPUser[4]->setText(QStringLiteral("radio"));
        f.TexteFTPPW[4]->setText(QStringLiteral("s3cret"));
        f.TexteFTPDossier[4]->setText(QStringLiteral("/depot"));
        // One box on and the other off, so that swapping the two settings would show.
        f.CheckFTPSSL[4]->setChecked(true);
        f.CheckFTPSSH[4]->setChecked(false);
        f.CommandFTPTester[4]->click();
        // The list is not cleared between rounds, so the newest entry is the one examined; this
        // check keeps last() off an empty list.
        ASSERT_FALSE(recus.isEmpty());
        const ParametresTestFtp& p = recus.last();
        EXPECT_EQ(p.NoPort, c.attendu) << c.port;
        EXPECT_EQ(p.Serveur, QStringLiteral("ftp.radio.test"));
        EXPECT_EQ(p.User, QStringLiteral("radio"));
        EXPECT_EQ(p.PW, QStringLiteral("s3cret"));
        EXPECT_EQ(p.Dossier, QStringLiteral("/depot"));
        EXPECT_EQ(p.Index, 4);
        EXPECT_TRUE(p.SecuriteSSL);
        EXPECT_FALSE(p.SecuriteSSH);
    }
    EXPECT_EQ(f.CommandFTPTester[0]->toolTip(), QStringLiteral("Créer / Vérifier la connexion"));
    // The hook refers to the local list and must not outlive it.
    SetTesterCnxForTests(nullptr);
}

}  // namespace
}  // namespace dz::test
