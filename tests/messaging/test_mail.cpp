// The report mails: who receives them, what they say, how they travel to a
// real relay on loopback (plain, STARTTLS, implicit TLS, with a login) and
// how a mail that could not go is said.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include "core/errors.h"
#include "core/identity.h"
#include "core/log.h"
#include "core/state.h"
#include "dialogs/msgbox.h"
#include "messaging/frm_mainbis.h"
#include "messaging/lib_email.h"
#include "options/options_store.h"
#include "platform/net/smtp.h"
#include "platform/winapi/installation.h"
#include "shell/frm_main.h"
#include "support/fixture.h"
#include "support/test_servers.h"
#include "system/clock.h"
#include "system/sysinfo.h"
#include "system/version.h"

namespace dz::test {
namespace {

// Runs EnvoiMail against two kinds of sender: a recording fence that keeps the mail in memory, and
// a loopback sender that talks to an SMTP server started by the test. The fixture fixes the clock,
// the tick, the radio name and the installation file, so subjects and bodies can be compared word
// for word. A test notes how many log lines exist, sends, then reads the new lines with Depuis;
// relay tests also read the stored mail back through MailsRecus. The sender and the installation
// file must be in place before EnvoiMail is called.
std::string S(const QStringList& l) {
    return l.join('\n').toStdString();
}

// The value is rounded to whole seconds before it is split, and a half goes to the even neighbour:
// 0.5 gives 0, while 1.5 and 2.5 both give 2. Rounding first is why 3599.5 reads 1 H and not 59
// Min 60 Sec. Days and hours show only once reached, but a day brings its hours even at zero:
// 86400 is "1 J 0 H 0 Min 0 Sec". In a negative duration each nonzero part carries the sign.
TEST(DureeEnTexteTest, SecondsBecomeDaysHoursMinutesAndSeconds) {
    const struct {
        double secondes;
        const char* texte;
    } cas[] = {
        {59, "0 Min 59 Sec"},        {12.6, "0 Min 13 Sec"},         {3600, "1 H 0 Min 0 Sec"},
        {3725, "1 H 2 Min 5 Sec"},   {86400, "1 J 0 H 0 Min 0 Sec"}, {90061, "1 J 1 H 1 Min 1 Sec"},
        {-65, "-1 Min -5 Sec"},      {0.5, "0 Min 0 Sec"},           {1.5, "0 Min 2 Sec"},
        {2.5, "0 Min 2 Sec"},        {-1.5, "0 Min -2 Sec"},    {3599.5, "1 H 0 Min 0 Sec"},
        {0.4999, "0 Min 0 Sec"},     {0.5001, "0 Min 1 Sec"},       {172800, "2 J 0 H 0 Min 0 Sec"},
    };
    for (const auto& c : cas) EXPECT_EQ(DureeEnTexte(c.secondes), QString::fromUtf8(c.texte)) << c.secondes;
}

class MailTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        // The accent is deliberate test data: it must survive the Latin-1 body and the relay's
        // round trip.
        NomsRadio[0] = QStringLiteral("Radio Fréquence");
        IndexNomRadio = 0;
        CaptionPrincipale = QStringLiteral("Vididav: Dozeror - Radio Fréquence");
        // Shows up twice in a mail: in the Date header and in the "Date du poste" line.
        SetClockForTests([] { return QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9)); });
        // Milliseconds: 90061000 is 86400 + 3600 + 60 + 1 seconds, hence "1 J 1 H 1 Min 1 Sec" for
        // the computer's uptime.
        SetTickSourceForTests([] { return qint64(90061000); });
        // Started 1 h 3 min 5 s before, on the monotonic tick; the wall
        // clock was put back two hours since.
        HeureDemarrage = QDateTime(QDate(2026, 12, 13), QTime(15, 2, 4));
        // 3785000 ms is 3600 + 180 + 5 seconds. HeureDemarrage lies 56 min 55 s after the fixed
        // clock, so a duration taken from wall times would come out negative; the expected "1 H 3
        // Min 5 Sec" can only come from the ticks.
        TickDemarrage = 90061000 - 3785000;
        // No relay lines by default; tests that need a relay write the file again.
        Installation(QString());
        // Each box becomes one "buttons|title|prompt" entry and is answered at once, so no test
        // waits on a dialog.
        SetMsgBoxForTests([this](const QString& prompt, qint32 boutons, const QString& titre) {
            boites_ << QStringLiteral("%1|%2|").arg(boutons).arg(titre) + prompt;
            return vbOK;
        });
    }
    void TearDown() override {
        // The handler captures this fixture, so it must be gone before the fixture is destroyed.
        SetMsgBoxForTests(nullptr);
        // Some tests install the loopback sender; putting the recording fence back keeps that
        // choice from leaking into the next test.
        net::InstallRecordingMailFenceForTests();
        DozerorTest::TearDown();
    }
    // The installation file: [Mail] with the given relay lines.
    void Installation(const QString& relais, bool telvano = false) {
        // The file is rewritten whole, so keys from an earlier call disappear. The relay text is
        // appended after the last [Mail] key and therefore belongs to that section: it must hold
        // only complete key lines ending in CR LF. It is added after arg(), so a percent sign in
        // it is left alone.
        writeInstallation(QStringLiteral("[Installation]\r\nRadioReseauTelvano=%1\r\n[Mail]\r\n"
                                         "Expediteur=noreply@vididav.test\r\n"
                                         "Support1=Support Un <support1@vididav.test>\r\n"
                                         "Support2=Support Deux <support2@vididav.test>\r\n"
                                         "Distributeur=Contact Telvano <contact@telvano.test>\r\n")
                              .arg(telvano ? 1 : 0)
                              .toLatin1() +
                          relais.toLatin1());
        // Owner only, otherwise a configured password would add a warning line and upset the tests
        // that compare the log exactly.
        QFile::setPermissions(platform::InstallationFilePath(), QFile::ReadOwner | QFile::WriteOwner);
    }
    // Takes a line count noted before the call under test and gives what was logged since; nothing
    // new gives an empty list.
    QStringList Depuis(qsizetype m) { return LignesRecentes().mid(m); }
    QStringList boites_;
};

TEST_F(MailTest, RecipientsCopiesAndSubjectFollowTheModeAndTheNetwork) {
    const QString liste = QStringLiteral("a@radio.test;;; b@radio.test; ");
    // Ordinary mails go to the list, with the distributor in copy on the Telvano network. A test
    // in support mode keeps the list and copies support; support mode outside a test writes to
    // support instead of the list. On Telvano the distributor stands in for both support
    // addresses.
    const struct {
        bool test, technique, telvano;
        const char* emails;
        const char* a;
        const char* copie;
    } cas[] = {
        {false, false, false, "a@radio.test;;; b@radio.test; ", "a@radio.test;b@radio.test", ""},
        {false, false, true, "a@radio.test", "a@radio.test", "contact@telvano.test"},
        {false, false, false, "a@radio.test;", "a@radio.test", ""},
        {true, true, false, "a@radio.test", "a@radio.test", "support1@vididav.test;support2@vididav.test"},
        {true, true, true, "a@radio.test", "a@radio.test", "contact@telvano.test"},
        // Support mode outside a test: the list is not even looked at.
        {false, true, false, "   ", "support1@vididav.test;support2@vididav.test", ""},
        {false, true, true, "", "contact@telvano.test", ""},
    };
    for (const auto& c : cas) {
        // A new fence for each row, so that the count of one below concerns this row's mail alone.
        net::InstallRecordingMailFenceForTests();
        Installation(QString(), c.telvano);
        MainBis().EnvoiMail(c.test, QString::fromUtf8(c.emails), QStringLiteral("x"), QStringLiteral("T"),
                            c.technique);
        // Fatal on purpose: the next lines index the first mail.
        ASSERT_EQ(MailsVus().size(), 1) << c.emails;
        EXPECT_EQ(MailsVus()[0].a, QString::fromUtf8(c.a)) << c.emails;
        EXPECT_EQ(MailsVus()[0].copie, QString::fromUtf8(c.copie)) << c.emails;
        // The flag must be down again after each mail, because a mail asked for while it is up is
        // dropped.
        EXPECT_FALSE(MainBis().EnvoiMailEnCours);
    }
    // " b@radio.test" keeps its blank as its name; the envelope has none.
    net::RecordingMailFence& fence = net::InstallRecordingMailFenceForTests();
    Installation(QString());
    MainBis().EnvoiMail(false, liste, QStringLiteral("x"), QString(), false);
    ASSERT_EQ(fence.mails.size(), 1);
    EXPECT_TRUE(fence.mails[0].brut.contains("\" b@radio.test\" <b@radio.test>")) << fence.mails[0].brut.toStdString();

    // No title: the caption without "Vididav: ", in any letter case.
    CaptionPrincipale = QStringLiteral("Err: VIDIDAV: Dozeror - vididav: Radio");
    MainBis().EnvoiMail(false, liste, QStringLiteral("x"), QStringLiteral("   "), false);
    // Both prefixes go, not just a leading one, and "Err: " stays. A title made of blanks counts
    // as no title.
    EXPECT_EQ(MailsVus().last().sujet, QStringLiteral("Err: Dozeror - Radio"));

    // Nobody to send to outside support mode: nothing, not even a line.
    // (";" alone names nobody either.)
    const qsizetype avant = LignesRecentes().size();
    MainBis().EnvoiMail(false, QStringLiteral(" ;  "), QStringLiteral("x"), QStringLiteral("T"), false);
    MainBis().EnvoiMail(false, QStringLiteral(""), QStringLiteral("x"), QStringLiteral("T"), false);
    // Still the two mails sent above through this same fence; the two calls without a recipient
    // added none.
    EXPECT_EQ(fence.mails.size(), 2);
    EXPECT_EQ(LignesRecentes().size(), avant);
    EXPECT_FALSE(MainBis().EnvoiMailEnCours);
}

TEST_F(MailTest, TheMessageIsCrLfLatin1AndItsHeadersStayOneLineEach) {
    net::RecordingMailFence& fence = net::InstallRecordingMailFenceForTests();
    // The "|" in the message becomes a line break in the body: "premier" and "second" end up on
    // two lines.
    MainBis().EnvoiMail(false, QStringLiteral("regie@radio.test"), QStringLiteral("premier|second"),
                        QStringLiteral("Problème\r\nBcc: espion@ailleurs.test"), false);
    // The fence gives both the raw bytes (brut) and the message before encoding (message); the
    // checks below use each in turn.
    ASSERT_EQ(fence.mails.size(), 1);
    const QByteArray brut = fence.mails[0].brut;
    // Every line ends with CR LF.
    EXPECT_EQ(brut.count('\n'), brut.count("\r\n"));
    EXPECT_TRUE(brut.endsWith("\r\n"));
    // The first empty line ends the headers. The cut leaves out the last header's own CR LF.
    const qsizetype finEntetes = brut.indexOf("\r\n\r\n");
    const QByteArray entetes = brut.left(finEntetes);
    // The title's line break must not start a new header; its "Bcc:" text may only live on inside
    // the subject.
    EXPECT_FALSE(entetes.contains("\r\nBcc:"));
    // The accent in the title forces the encoded form. Searching from the preceding CR LF makes
    // sure a header begins there.
    EXPECT_TRUE(entetes.contains("\r\nSubject: =?iso-8859-1?B?")) << entetes.toStdString();
    EXPECT_TRUE(entetes.contains("Content-Type: text/plain; charset=iso-8859-1"));
    // The comparison stops before the zone offset, which depends on the computer's time zone.
    EXPECT_TRUE(entetes.startsWith("Date: Sun, 13 Dec 2026 14:05:09 ")) << entetes.toStdString();
    EXPECT_TRUE(entetes.contains("From: \"Vididav Assistance\" <noreply@vididav.test>"));
    // Splitting on LF leaves the CR on each line, so 79 bytes here means at most 78 characters of
    // text.
    for (const QByteArray& l : brut.split('\n')) EXPECT_LE(l.size(), 79) << l.toStdString();

    const QStringList lignes = fence.mails[0].message.corps.split(QStringLiteral("\r\n"));
    // The last, empty entry stands for the CR LF that ends the body.
    const QStringList attendu{
        QStringLiteral("Radio: Radio Fréquence"),
        QStringLiteral("Poste: ") + ComputerName(),
        QStringLiteral("OS: ") + GetOSDisplayString(),
        QStringLiteral("Mémoire: ? Mo"),
        QString(),
        QStringLiteral("Date du poste: 13/12/2026 14:05:09"),
        QStringLiteral("Poste démarré depuis: 1 J 1 H 1 Min 1 Sec"),
        QStringLiteral("Application démarrée depuis: 1 H 3 Min 5 Sec"),
        QString(),
        QStringLiteral("Application: ") + QCoreApplication::applicationFilePath(),
        QStringLiteral("Version: ") + VersionApplication(),
        QString(),
        QStringLiteral("Message: premier"),
        QStringLiteral("second"),
        QString(),
    };
    // The memory in use moves between two readings: its line's form only.
    QStringList vues = lignes;
    // Index 3 is read and replaced below, so a shorter body has to stop the test here.
    ASSERT_GE(vues.size(), 4);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Mémoire: \\d+ Mo$")).match(vues[3]).hasMatch()) << S(vues);
    // Once its form is checked, the figure is replaced by the same placeholder as in the expected
    // list, and the rest can be compared exactly.
    vues[3] = QStringLiteral("Mémoire: ? Mo");
    EXPECT_EQ(vues, attendu) << S(lignes);
    // Looks at the expected path itself; the equality above carries the result over to the mail.
    EXPECT_FALSE(attendu[9].endsWith(QStringLiteral(".exe")));
    EXPECT_EQ(fence.mails[0].message.sujet.count(QLatin1Char('\n')), 1);  // kept; the wire form drops it
}

// What the relay stored, as a mail program decodes it.
QJsonArray MailsRecus(const QString& dossier) {
    // Runs mail_read.py, found beside the test server script, on the relay's Maildir and parses
    // the JSON it prints, one object for each mail.
    QProcess p;
    const QString script =
        QFileInfo(QStringLiteral(DOZEROR_TEST_SERVERS)).dir().filePath(QStringLiteral("mail_read.py"));
    p.start(QStringLiteral("/usr/bin/python3"), {script, dossier + QStringLiteral("/Maildir")});
    p.waitForFinished(20000);
    // Output that is not JSON, or none, gives an empty array rather than an error.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

QStringList LignesCorps(const QJsonObject& mail) {
    // Accepts CR LF and bare LF, so the comparison does not depend on which line ending the
    // decoded mail holds.
    return mail[QStringLiteral("body")].toString().split(QRegularExpression(QStringLiteral("\r?\n")));
}

TEST_F(MailTest, TheReportReachesARealRelayPlainStartTlsImplicitTlsAndWithALogin) {
    net::InstallLoopbackMailSenderForTests();
    // The same mail is sent in each mode and must arrive identical. Only "smtps" sets the option
    // for TLS from the first byte; "starttls" leaves it off, and "auth" adds a login.
    const struct {
        const char* mode;
        bool smtps;
        bool login;
    } relais[] = {{"plain", false, false}, {"starttls", false, false}, {"smtps", true, false}, {"auth", false, true}};
    for (const auto& r : relais) {
        // A new folder and server for each mode, so the mailbox must hold exactly one mail at the
        // end of the round.
        QTemporaryDir d;
        TestServer serveur;
        QStringList args{QString::fromLatin1(r.mode)};
        if (r.login) args << QStringLiteral("tech") << QStringLiteral("s3cr3t mot");
        ASSERT_TRUE(serveur.Start(QStringLiteral("smtp_start"), d.path(), args)) << serveur.erreurs.toStdString();
        QString lignes = QStringLiteral("Serveur=127.0.0.1\r\nPort=%1\r\n").arg(serveur.port);
        if (QFile::exists(d.path() + QStringLiteral("/cert.pem"))) {
            // QFile::copy refuses to overwrite, so the previous round's certificate has to go
            // first.
            QFile::remove(path(QStringLiteral("Settings/relais.pem")));
            ASSERT_TRUE(QFile::copy(d.path() + QStringLiteral("/cert.pem"), path(QStringLiteral("Settings/relais.pem"))));
            lignes += QStringLiteral("CA=A:\\Settings\\relais.pem\r\n");
        }
        if (r.login) lignes += QStringLiteral("Utilisateur=tech\r\nMotDePasse=s3cr3t mot\r\n");
        Installation(lignes);
        // Implicit TLS is chosen by this option and not by the relay lines, so it is set again in
        // every round.
        StockOptions.General.SMTPS = r.smtps ? 1 : 0;

        const qsizetype m = LignesRecentes().size();
        MainBis().EnvoiMail(false, QStringLiteral("regie@radio.test; chef@radio.test"), QStringLiteral("Échec|fin"),
                            QStringLiteral("Problème à l'Upload\r\nBcc: espion@ailleurs.test"), false);
        // A mail that went leaves no line at all in the log.
        EXPECT_EQ(Depuis(m), QStringList()) << r.mode << S(Depuis(m));
        const QJsonArray recus = MailsRecus(d.path());
        ASSERT_EQ(recus.size(), 1) << r.mode << S(Depuis(m));
        const QJsonObject mail = recus[0].toObject();
        // The CR LF of the title is removed without a blank in its place, which joins "Upload" and
        // "Bcc:".
        EXPECT_EQ(mail[QStringLiteral("subject")].toString(),
                  QStringLiteral("Problème à l'UploadBcc: espion@ailleurs.test"));
        EXPECT_EQ(mail[QStringLiteral("from")].toString(),
                  QStringLiteral("Vididav Assistance <noreply@vididav.test>"));
        EXPECT_EQ(mail[QStringLiteral("mailfrom")].toString(), QStringLiteral("noreply@vididav.test"));
        // These are the envelope's recipients: both addresses of the list, without the blank after
        // the ";".
        EXPECT_EQ(mail[QStringLiteral("rcpt")].toString(), QStringLiteral("regie@radio.test, chef@radio.test"))
            << r.mode;
        EXPECT_EQ(mail[QStringLiteral("type")].toString(), QStringLiteral("text/plain"));
        EXPECT_EQ(mail[QStringLiteral("charset")].toString(), QStringLiteral("iso-8859-1"));
        const QStringList corps = LignesCorps(mail);
        // The highest index read below is 13, hence at least 14 lines.
        ASSERT_GE(corps.size(), 14) << S(corps);
        EXPECT_EQ(corps[0], QStringLiteral("Radio: Radio Fréquence"));
        EXPECT_EQ(corps[6], QStringLiteral("Poste démarré depuis: 1 J 1 H 1 Min 1 Sec"));
        EXPECT_EQ(corps[7], QStringLiteral("Application démarrée depuis: 1 H 3 Min 5 Sec"));
        EXPECT_EQ(corps[12], QStringLiteral("Message: Échec"));
        EXPECT_EQ(corps[13], QStringLiteral("fin"));
        // The server's own log shows that the login was really carried out, which the stored mail
        // alone does not tell.
        if (r.login) {
            QFile journal(d.path() + QStringLiteral("/smtp.log"));
            ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
            EXPECT_TRUE(journal.readAll().contains("AUTH")) << r.mode;
        }
    }
}

TEST_F(MailTest, AMailThatCannotGoIsSaidWithItsSubjectAndNoPassword) {
    net::InstallLoopbackMailSenderForTests();
    const QString secret = QStringLiteral("Tr0p-Secret");
    // Checks that no line of a list holds the password; it is called on the log of the two cases
    // that configure one.
    auto sans = [&](const QStringList& l) {
        for (const QString& x : l) EXPECT_FALSE(x.contains(secret)) << x.toStdString();
    };

    // A password and a relay without STARTTLS: the login would cross in clear.
    {
        QTemporaryDir d;
        TestServer serveur;
        ASSERT_TRUE(serveur.Start(QStringLiteral("smtp_start"), d.path(), {QStringLiteral("plain")}));
        Installation(QStringLiteral("Serveur=127.0.0.1\r\nPort=%1\r\nUtilisateur=tech\r\nMotDePasse=%2\r\n")
                         .arg(serveur.port)
                         .arg(secret));
        // A password others can read is said, once.
        QFile::setPermissions(platform::InstallationFilePath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        // The first send must begin with the warning on file rights. The second, identical one
        // must give two lines only, the reason and the subject, which shows that the warning is
        // not repeated.
        qsizetype m = LignesRecentes().size();
        MainBis().EnvoiMail(false, QStringLiteral("a@radio.test"), QStringLiteral("x"), QStringLiteral("Sujet un"),
                            false);
        ASSERT_FALSE(Depuis(m).isEmpty());
        EXPECT_EQ(Depuis(m)[0], QStringLiteral("Warning: Mail: ") + platform::InstallationFilePath() +
                                    QStringLiteral(" holds the mail password and others can read it: make it "
                                                   "readable by its owner only (chmod 600)"));
        m = LignesRecentes().size();
        MainBis().EnvoiMail(false, QStringLiteral("a@radio.test"), QStringLiteral("x"), QStringLiteral("Sujet un"),
                            false);
        const QStringList l = Depuis(m);
        ASSERT_EQ(l.size(), 2) << S(l);
        EXPECT_TRUE(l[0].startsWith(QStringLiteral("Err: 64: "))) << S(l);
        EXPECT_TRUE(l[0].endsWith(QStringLiteral(" |Sub: Frm_MainBis:EnvoiMail:9"))) << S(l);
        EXPECT_EQ(l[1], QStringLiteral("Err: Mail: Not sended |Subject: Sujet un"));
        // The log says the mail failed; the mailbox confirms that nothing crossed.
        EXPECT_TRUE(MailsRecus(d.path()).isEmpty());
        sans(l);
    }
    // A wrong password at a relay that asks for one.
    {
        QTemporaryDir d;
        TestServer serveur;
        // The relay expects another password than the one written in the installation file.
        ASSERT_TRUE(serveur.Start(QStringLiteral("smtp_start"), d.path(),
                                  {QStringLiteral("auth"), QStringLiteral("tech"), QStringLiteral("autre")}));
        QFile::remove(path(QStringLiteral("Settings/relais.pem")));
        ASSERT_TRUE(QFile::copy(d.path() + QStringLiteral("/cert.pem"), path(QStringLiteral("Settings/relais.pem"))));
        Installation(QStringLiteral("Serveur=127.0.0.1\r\nPort=%1\r\nUtilisateur=tech\r\nMotDePasse=%2\r\n"
                                    "CA=A:\\Settings\\relais.pem\r\n")
                         .arg(serveur.port)
                         .arg(secret));
        const qsizetype m = LignesRecentes().size();
        MainBis().EnvoiMail(false, QStringLiteral("a@radio.test"), QStringLiteral("x"), QStringLiteral("Sujet deux"),
                            false);
        const QStringList l = Depuis(m);
        // Only the closing line is fixed here; the wording of the reason before it is left open.
        EXPECT_EQ(l.last(), QStringLiteral("Err: Mail: Not sended |Subject: Sujet deux")) << S(l);
        EXPECT_TRUE(MailsRecus(d.path()).isEmpty());
        sans(l);
    }
    // The relay is down: said, and nothing is kept to be sent later.
    {
        TestServer serveur;
        QTemporaryDir d;
        ASSERT_TRUE(serveur.Start(QStringLiteral("smtp_start"), d.path()));
        // Starting and stopping a server yields a port where nobody listens any more; it is noted
        // before the stop.
        const int port = serveur.port;
        serveur.Stop();
        Installation(QStringLiteral("Serveur=127.0.0.1\r\nPort=%1\r\n").arg(port));
        const qsizetype m = LignesRecentes().size();
        MainBis().EnvoiMail(false, QStringLiteral("a@radio.test"), QStringLiteral("x"), QStringLiteral("Sujet trois"),
                            false);
        const QStringList l = Depuis(m);
        ASSERT_EQ(l.size(), 2) << S(l);
        EXPECT_TRUE(l[0].startsWith(QStringLiteral("Err: 7: "))) << S(l);
        EXPECT_EQ(l[1], QStringLiteral("Err: Mail: Not sended |Subject: Sujet trois"));
    }
    // No relay configured, and a relay off this computer (refused under tests).
    for (const QString& lignes : {QString(), QStringLiteral("Serveur=192.0.2.1\r\n")}) {
        // Both cases share the number 1 and differ only in the text of the reason, which is why
        // that text is checked too.
        Installation(lignes);
        const qsizetype m = LignesRecentes().size();
        MainBis().EnvoiMail(false, QStringLiteral("a@radio.test"), QStringLiteral("x"), QString(), false);
        const QStringList l = Depuis(m);
        // One reason: the send and the close of a connection that never
        // opened are not tried.
        ASSERT_EQ(l.size(), 2) << S(l);
        EXPECT_TRUE(l[0].startsWith(QStringLiteral("Err: 1: "))) << S(l);
        EXPECT_TRUE(l[0].contains(lignes.isEmpty() ? QStringLiteral("([Mail] Serveur of ")
                                                   : QStringLiteral("192.0.2.1 is not on this computer's loopback")))
            << S(l);
        // Sent without a title, so the subject is the caption minus its "Vididav: " prefix.
        EXPECT_EQ(l[1], QStringLiteral("Err: Mail: Not sended |Subject: Dozeror - Radio Fréquence"));
    }
    EXPECT_FALSE(MainBis().EnvoiMailEnCours);
}

TEST_F(MailTest, AMailAskedForDuringASendIsDroppedWithOneLine) {
    net::InstallLoopbackMailSenderForTests();
    QTemporaryDir d;
    TestServer serveur;
    ASSERT_TRUE(serveur.Start(QStringLiteral("smtp_start"), d.path()));
    Installation(QStringLiteral("Serveur=127.0.0.1\r\nPort=%1\r\n").arg(serveur.port));
    // The relay says nothing for a moment; meanwhile an error is reported.
    serveur.Freeze(true);
    // Fires at 300 ms, inside the send that the frozen relay holds up until 800 ms. This works
    // only because EnvoiMail lets events run while it waits.
    QTimer::singleShot(300, [] {
        ErrNumero = 53;
        ErrDescription = QStringLiteral("File not found");
        ErrLigne = 4;
        GestionDesErreurs(QStringLiteral("Lib_DL:Pendant"));
    });
    QTimer::singleShot(800, [&] { serveur.Freeze(false); });
    // The error report needs loaded options and an address to become a mail; without them nothing
    // would compete with the first one.
    OptionsChargees = true;
    OptionsGenerales.EmailsAdresses = QStringLiteral("a@radio.test");
    const qsizetype m = LignesRecentes().size();
    MainBis().EnvoiMail(false, QStringLiteral("a@radio.test"), QStringLiteral("dehors"), QStringLiteral("Premier"),
                        false);
    const QStringList l = Depuis(m);
    // The dropped report had no title of its own, so the line names it by the caption.
    EXPECT_TRUE(l.contains(QStringLiteral(
        "Warning: Mail: Dropped, another mail is being sent |Subject: Dozeror - Radio Fréquence")))
        << S(l);
    EXPECT_FALSE(l.join(QLatin1Char('\n')).contains(QStringLiteral("Not sended"))) << S(l);
    const QJsonArray recus = MailsRecus(d.path());
    // The outer mail arrives alone: the dropped one is not queued behind it.
    ASSERT_EQ(recus.size(), 1);
    EXPECT_EQ(recus[0].toObject()[QStringLiteral("subject")].toString(), QStringLiteral("Premier"));
    EXPECT_FALSE(MainBis().EnvoiMailEnCours);
}

TEST_F(MailTest, TheTestMailSaysInABoxWhetherItWent) {
    net::RecordingMailFence& fence = net::InstallRecordingMailFenceForTests();
    MainBis().EnvoiMail(true, QStringLiteral("a@radio.test"), QStringLiteral("Test d'envoi de mail."), QString(), true);
    // From here on the fence answers with an error, so the first test mail succeeds and the second
    // fails.
    fence.reponseEnvoyer = {7, QStringLiteral("Couldn't connect to server")};
    const qsizetype m = LignesRecentes().size();
    MainBis().EnvoiMail(true, QStringLiteral("a@radio.test"), QStringLiteral("Test d'envoi de mail."), QString(), true);
    const QString titre = CaptionPrincipale;
    // One box for each test mail, in order: 64 for the one that left, 48 for the one that failed.
    // The title is the full caption, prefix included.
    EXPECT_EQ(boites_,
              (QStringList{QStringLiteral("64|") + titre +
                               QStringLiteral("|Vérifiez dans votre boite mail si vous recevez bien ce mail de "
                                              "test.\r\n\r\nPensez à vérifier dans vos spams."),
                           QStringLiteral("48|") + titre +
                               QStringLiteral("|Un problème est survenu lors de l'envoi du mail.\r\n\r\n"
                                              "Vérifiez votre paramétrage.")}));
    // The test's failure is in the box, with its reason in the log.
    ASSERT_FALSE(Depuis(m).isEmpty());
    EXPECT_EQ(Depuis(m)[0], QStringLiteral("Err: 7: Couldn't connect to server |Sub: Frm_MainBis:EnvoiMail:9"));
}

TEST_F(MailTest, AReportWithNoMainWindowReachesTheRecordThroughTheHook) {
    // Checked before and after: reporting an error must not create the main window as a side
    // effect.
    ASSERT_FALSE(MainWindowExiste());
    OptionsChargees = true;
    OptionsGenerales.EmailsAdresses = QStringLiteral("tech@radio.test");
    // GestionDesErreurs takes the error from these globals and the place from its argument; the
    // expected text joins them as number, description, place and line.
    ErrNumero = 53;
    ErrDescription = QStringLiteral("File not found");
    ErrLigne = 7;
    ErrSource = QString();
    GestionDesErreurs(QStringLiteral("Lib_DL:Boucle"));
    ASSERT_EQ(MailsVus().size(), 1);
    EXPECT_EQ(MailsVus()[0].a, QStringLiteral("tech@radio.test"));
    EXPECT_EQ(MailsVus()[0].message, QStringLiteral("Err: 53 (File not found)  Source:Lib_DL:Boucle:7"));
    EXPECT_FALSE(MainWindowExiste());
}

}  // namespace
}  // namespace dz::test
