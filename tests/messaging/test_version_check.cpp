// The latest-version check against a real HTTP server on loopback: the
// request it makes, what each kind of reply gives, and that it never waits
// for nothing nor leaves its reply file behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include <unistd.h>

#include "core/log.h"
#include "core/state.h"
#include "dialogs/msgbox.h"
#include "dialogs/task_dialog.h"
#include "messaging/frm_mainbis.h"
#include "support/fixture.h"
#include "support/test_servers.h"
#include "system/clock.h"
#include "system/version.h"

namespace dz::test {
namespace {

// Script() writes this id as IdLocal, and EachReplyGivesItsVerdict looks for it again in the
// server's log, so the id must be the same in both places.
const char kId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string S(const QStringList& l) {
    return l.join('\n').toStdString();
}

// What Verifier() read from the dialog. An icone still at -1 means no dialog was seen during the
// check, which the error cases rely on.
struct DialogueVu {
    QString instruction, contenu, pied;
    int icone = -1;
};

// Fixture of the checks: Script() configures the address, Verifier() runs one check, and the
// verdict comes back either as the returned dialog or as the boxes gathered in boites_. Each test
// serves its own reply.
class VersionCheckTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        CaptionPrincipale = QStringLiteral("Vididav: Dozeror - Radio Sud");
        // Nine characters is the length of a version such as 2999.1231, so the replies built from
        // mienne_ compare on the same form.
        mienne_ = VersionApplication().left(9);
        // Boxes are recorded as "buttons|title|prompt" and answered at once, so no check stops on
        // one. Boite() builds its expected texts in this same form; change both together.
        SetMsgBoxForTests([this](const QString& prompt, qint32 boutons, const QString& titre) {
            boites_ << QStringLiteral("%1|%2|").arg(boutons).arg(titre) + prompt;
            return vbOK;
        });
    }
    void TearDown() override {
        // The hook captures this fixture, so it is removed before the fixture goes away.
        SetMsgBoxForTests(nullptr);
        DozerorTest::TearDown();
    }
    void Script(const QString& url) {
        writeInstallation(QStringLiteral("[Release]\r\nScriptWeb=%1\r\nIdLocal=%2\r\n").arg(url, QLatin1String(kId)).toLatin1());
    }
    // Runs a check; the dialog it shows is read, then closed by a click
    // unless it must close by itself.
    DialogueVu Verifier(bool clic = true) {
        // The check returns only once its dialog or box is over, so the dialog has to be read from
        // inside the call. A timer started beforehand fires in the event loop that the check runs,
        // and copies the texts into vu. The timer is local, so its references to vu and clic never
        // outlive them.
        DialogueVu vu;
        QTimer espion;
        espion.setInterval(50);
        QObject::connect(&espion, &QTimer::timeout, [&] {
            TaskDialog& d = MainBis().taskDialog();
            // Once icone is set the dialog has been read. Later ticks then leave it alone, which
            // matters when clic is false and it stays on screen for seconds.
            if (!d.IsShown() || vu.icone >= 0) return;
            vu = {d.MainInstructionText(), d.ContentText(), d.FooterText(), d.MainIcon()};
            if (clic) d.ClickButton(TaskDialog::kBoutonOK);
        });
        espion.start();
        // Emptied before each run, so boites_ holds the boxes of the latest check only.
        boites_.clear();
        MainBis().Web_VerificationDerniereVersion();
        return vu;
    }
    bool ReponseLaissee() { return QFile::exists(path(QStringLiteral("SX3_Dozeror_GetByIdLocal.xml"))); }
    QString Boite(const QString& texte) { return QStringLiteral("48|Vididav: Dozeror - Radio Sud|") + texte; }

    QString mienne_;
    QStringList boites_;
};

TEST_F(VersionCheckTest, EachReplyGivesItsVerdict) {
    QTemporaryDir d;
    TestServer http;
    // The protocol is given explicitly because the server's default, HTTP/1.0, makes even a 200
    // reply end in an error box.
    ASSERT_TRUE(http.Start(QStringLiteral("http_start"), d.path(), {QStringLiteral("HTTP/1.1")}))
        << http.erreurs.toStdString();
    Script(QStringLiteral("http://127.0.0.1:%1/release/script.xml").arg(http.port));
    // Replaces the served file. Truncate keeps the tail of a longer previous reply from surviving,
    // and f closes when the lambda ends, so the bytes are on disk before the next request.
    auto reponse = [&](const QByteArray& xml) {
        QDir().mkpath(d.path() + QStringLiteral("/www/release"));
        QFile f(d.path() + QStringLiteral("/www/release/script.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml);
    };
    auto article = [](const QString& lib1) {
        return QStringLiteral("<?xml version=\"1.0\"?><reponse><code>0</code><items><item><Lib1>%1</Lib1>"
                              "</item></items></reponse>")
            .arg(lib1)
            .toUtf8();
    };
    const QString plusTard = QStringLiteral("Vous n'êtes pas à jour");
    const QString aJour = QStringLiteral("Vous êtes à jour");
    // The verdict compares the reply's version with mienne_: 2999.1231 is later, 2001.0101 and an
    // equal one are up to date, and the same date followed by .1200 counts as later. With several
    // items the first one decides, even if the code comes after them. A reply with code "0 ok" and
    // no item, or with an XML declaration alone, gives an empty version and the up-to-date footer.
    const struct {
        QByteArray xml;
        QString derniere;  // the dialog's version, or nothing when a box answers
        QString pied;
        // A non-zero code wins over any version in the same reply: code 1 with 2999.1231 still
        // gives the box. The server's message is added with its line break flattened. An entirely
        // empty body has its own text, distinct from an unreadable one.
        QString boite;
    } cas[] = {
        {article(QStringLiteral("2999.1231")), QStringLiteral("2999.1231"), plusTard, {}},
        {article(mienne_), mienne_, aJour, {}},
        {article(mienne_ + QStringLiteral(".1200")), mienne_ + QStringLiteral(".1200"), plusTard, {}},
        {article(QStringLiteral("2001.0101")), QStringLiteral("2001.0101"), aJour, {}},
        {"<r><code>1</code><items><item><Lib1>2999.1231</Lib1></item></items></r>", {}, {},
         QStringLiteral("Erreur sur la requête lancée: code 1")},
        {"<r><code>7</code><message>Identifiant\r\n inconnu</message></r>", {}, {},
         QStringLiteral("Erreur sur la requête lancée: code 7: Identifiant inconnu")},
        {"<r><code>0 ok</code><items></items></r>", QString(), aJour, {}},
        {"<r><items><item><Lib1>2999.0101</Lib1></item><item><Lib1>2000.0101</Lib1></item></items>"
         "<code>0</code></r>",
         QStringLiteral("2999.0101"), plusTard, {}},
        {"<html><body>Erreur 500<br></body>", {}, {},
         QStringLiteral("Erreur sur la requête lancée: réponse illisible (")},
        {"", {}, {}, QStringLiteral("Erreur sur la requête lancée: réponse vide")},
        {"<?xml version=\"1.0\"?>", QString(), aJour, {}},
    };
    for (const auto& c : cas) {
        reponse(c.xml);
        const DialogueVu vu = Verifier();
        // An empty boite marks a case answered by the dialog; then no box at all may have
        // appeared.
        if (c.boite.isEmpty()) {
            EXPECT_EQ(boites_, QStringList()) << c.xml.toStdString();
            EXPECT_EQ(vu.instruction, QStringLiteral("Dernière version disponible: ") + c.derniere)
                << c.xml.toStdString();
            EXPECT_EQ(vu.contenu, QStringLiteral("Votre version: ") + mienne_);
            EXPECT_EQ(vu.pied, c.pied) << c.xml.toStdString();
            EXPECT_EQ(vu.icone, c.pied == aJour ? 3 : 1);
        } else {
            EXPECT_EQ(vu.icone, -1) << c.xml.toStdString();
            // The box says what the server said, on one line.
            ASSERT_EQ(boites_.size(), 1) << c.xml.toStdString();
            // Only the beginning is compared, since the unreadable case goes on with a detail in
            // brackets that the table does not fix.
            EXPECT_TRUE(boites_[0].startsWith(Boite(c.boite))) << S(boites_);
            // Whatever the server sent, at most 200 characters may follow the common prefix.
            EXPECT_LE(boites_[0].size(), Boite(QStringLiteral("Erreur sur la requête lancée: ")).size() + 200);
        }
        EXPECT_FALSE(ReponseLaissee()) << c.xml.toStdString();
    }

    // What the server was asked, and by whom.
    QFile journal(d.path() + QStringLiteral("/http.log"));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QByteArray log = journal.readAll();
    // The method and the id travel as query parameters added to the configured address, and the
    // quoted request line also proves HTTP/1.1 was used.
    EXPECT_TRUE(log.contains(QByteArray("\"GET /release/script.xml?_method=getByIdLocal&IdLocal=") + kId +
                             " HTTP/1.1\" 200"))
        << log.toStdString();
}

// Resident memory of this process, in bytes.
qint64 Residente() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // The second field of statm counts resident pages: 1200 pages of 4096 bytes give 4915200
    // bytes.
    return f.readAll().split(' ').value(1).toLongLong() * qint64(sysconf(_SC_PAGESIZE));
}

// A reply is at most 1 MB, and only a whole one is read: a huge reply and
// one cut short end with their error, never with a verdict.
TEST_F(VersionCheckTest, AHugeOrCutReplyIsAnErrorNeverAVersion) {
    QTemporaryDir d;
    TestServer http;
    ASSERT_TRUE(http.Start(QStringLiteral("http_start"), d.path(), {QStringLiteral("HTTP/1.1")}));
    QDir().mkpath(d.path() + QStringLiteral("/www"));
    {
        QFile f(d.path() + QStringLiteral("/www/grand.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<r><code>0</code><items><item><Lib1>2001.0101</Lib1></item></items></r>");
        // The file starts with a complete, valid record and is then stretched to 100 MB. A reader
        // that stopped at the limit and parsed what it had could find 2001.0101 and announce a
        // verdict.
        ASSERT_TRUE(f.resize(qint64(100) * 1024 * 1024));
    }
    Script(QStringLiteral("http://127.0.0.1:%1/grand.xml").arg(http.port));
    const qint64 avant = Residente();
    qsizetype m = LignesRecentes().size();
    EXPECT_EQ(Verifier().icone, -1);
    EXPECT_EQ(boites_, QStringList{Boite(QStringLiteral("Erreur sur la requête lancée: la réponse dépasse 1 Mo"))});
    EXPECT_EQ(LignesRecentes().mid(m).filter(QStringLiteral("Err: Version check: the reply goes beyond 1 MB")).size(), 1);
    // Holding the whole 100 MB reply in memory would break this bound of 20 MB.
    EXPECT_LT(Residente() - avant, qint64(20) * 1024 * 1024);
    EXPECT_FALSE(ReponseLaissee());

    // A whole record, but fewer bytes than the server announced.
    QTcpServer coupe;
    // This server lives in the test's own thread and answers while the check runs its event loop.
    // It announces 5000 bytes, sends one short but well-formed record, then closes, so only the
    // length tells that the reply is cut.
    QObject::connect(&coupe, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = coupe.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            s->readAll();
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5000\r\n\r\n"
                     "<r><code>0</code><items><item><Lib1>2001.0101</Lib1></item></items></r>");
            s->flush();
            s->disconnectFromHost();
        });
    });
    ASSERT_TRUE(coupe.listen(QHostAddress::LocalHost));
    Script(QStringLiteral("http://127.0.0.1:%1/v.xml").arg(coupe.serverPort()));
    m = LignesRecentes().size();
    EXPECT_EQ(Verifier().icone, -1);
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].startsWith(Boite(QStringLiteral("Erreur sur la requête lancée: réponse incomplète ("))))
        << S(boites_);
    EXPECT_EQ(LignesRecentes().mid(m).filter(QStringLiteral("Err: Version check: the reply did not arrive whole: ")).size(), 1)
        << S(LignesRecentes().mid(m));
    EXPECT_FALSE(ReponseLaissee());
}

TEST_F(VersionCheckTest, BothDialogsCloseThemselvesAfterFiveSeconds) {
    QTemporaryDir d;
    TestServer http;
    ASSERT_TRUE(http.Start(QStringLiteral("http_start"), d.path(), {QStringLiteral("HTTP/1.1")}));
    Script(QStringLiteral("http://127.0.0.1:%1/v.xml").arg(http.port));
    // One version later than ours and one older, so that both verdicts' dialogs are timed.
    for (const QString& v : {QStringLiteral("2999.1231"), QStringLiteral("2001.0101")}) {
        QFile f(d.path() + QStringLiteral("/www/v.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("<r><code>0</code><items><item><Lib1>%1</Lib1></item></items></r>").arg(v).toUtf8());
        // Closed explicitly because f is still in scope during the check; otherwise the text could
        // remain in its buffer and the server would serve an empty file.
        f.close();
        QElapsedTimer t;
        t.start();
        // No click here: the dialog is only read, and the call returns when it closes by itself.
        const DialogueVu vu = Verifier(false);
        EXPECT_GT(t.elapsed(), 5000);
        EXPECT_EQ(vu.instruction, QStringLiteral("Dernière version disponible: ") + v);
        EXPECT_FALSE(MainBis().taskDialog().IsShown());
        EXPECT_EQ(MainBis().taskDialog().windowTitle(), QStringLiteral("Vididav: Dozeror - Radio Sud"));
    }
    EXPECT_FALSE(ReponseLaissee());
}

TEST_F(VersionCheckTest, AnAnswerOtherThanHttp11OkIsShownAsItsStatusLine) {
    QTemporaryDir d;
    TestServer http;
    // The module's own default protocol.
    ASSERT_TRUE(http.Start(QStringLiteral("http_start"), d.path()));
    QFile f(d.path() + QStringLiteral("/www/v.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<r><code>0</code><items><item><Lib1>2999.1231</Lib1></item></items></r>");
    f.close();
    Script(QStringLiteral("http://127.0.0.1:%1/v.xml").arg(http.port));
    // The body holds a valid later version, yet the status line alone decides and no dialog
    // appears.
    EXPECT_EQ(Verifier().icone, -1);
    EXPECT_EQ(boites_, QStringList{Boite(QStringLiteral("Erreur sur la requête lancée: HTTP/1.0 200 OK"))});
    EXPECT_FALSE(ReponseLaissee());

    Script(QStringLiteral("http://127.0.0.1:%1/absent.xml").arg(http.port));
    Verifier();
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].startsWith(Boite(QStringLiteral("Erreur sur la requête lancée: HTTP/1.0 404"))))
        << S(boites_);
    EXPECT_FALSE(ReponseLaissee());
}

TEST_F(VersionCheckTest, NoServerNoScriptOrALinkEndTheCheckAtOnce) {
    // A port where nobody listens.
    QTcpServer libre;
    // Listening and then closing yields a port number that was free a moment ago, so the
    // connection is refused rather than left waiting.
    ASSERT_TRUE(libre.listen(QHostAddress::LocalHost));
    const quint16 port = libre.serverPort();
    libre.close();
    const QString perdue = Boite(QStringLiteral("Connexion perdue ou délai TimeOut dépassé."));

    Script(QStringLiteral("http://127.0.0.1:%1/v.xml").arg(port));
    qsizetype m = LignesRecentes().size();
    Verifier();
    EXPECT_EQ(boites_, QStringList{perdue});
    EXPECT_TRUE(LignesRecentes().mid(m).join('\n').contains(QStringLiteral("Err: Version check: ")));
    EXPECT_FALSE(ReponseLaissee());

    // With no address the user sees the same box as for a lost connection; only the log line tells
    // the two apart.
    Script(QString());
    m = LignesRecentes().size();
    Verifier();
    EXPECT_EQ(boites_, QStringList{perdue});
    EXPECT_TRUE(LignesRecentes().mid(m).join('\n').contains(
        QStringLiteral("Err: Version check: no release script is configured ([Release] ScriptWeb of ")));

    // A link where the reply goes is never written through.
    writeFile(QStringLiteral("ailleurs.txt"), "intact");
    // The link sits exactly where the reply is to be written. The check must end with the box,
    // leave the target's content intact and leave no link at that path.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("ailleurs.txt")), path(QStringLiteral("SX3_Dozeror_GetByIdLocal.xml"))));
    QTemporaryDir d;
    TestServer http;
    ASSERT_TRUE(http.Start(QStringLiteral("http_start"), d.path(), {QStringLiteral("HTTP/1.1")}));
    Script(QStringLiteral("http://127.0.0.1:%1/").arg(http.port));
    Verifier();
    EXPECT_EQ(boites_, QStringList{perdue});
    EXPECT_EQ(readFile(QStringLiteral("ailleurs.txt")), QByteArray("intact"));
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("SX3_Dozeror_GetByIdLocal.xml"))).isSymLink());
}

TEST_F(VersionCheckTest, AServerThatNeverAnswersGivesTheTimeOutBoxAndNoSecondCheckStarts) {
    QTcpServer muet;
    // Keeps the accepted sockets open, so the check sees silence and not a disconnection. Declared
    // after muet, it is destroyed first; in the other order the server would delete its child
    // sockets and these pointers would delete them again.
    std::vector<std::unique_ptr<QTcpSocket>> connexions;
    QObject::connect(&muet, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = muet.nextPendingConnection()) connexions.emplace_back(s);
    });
    ASSERT_TRUE(muet.listen(QHostAddress::LocalHost));
    Script(QStringLiteral("http://127.0.0.1:%1/v.xml").arg(muet.serverPort()));
    // A minute of the program's clock goes by in a fraction of a real second.
    QElapsedTimer reel;
    reel.start();
    // Each real millisecond counts for 200 on the program's clock: after 300 ms, 60000 have
    // passed.
    SetTickSourceForTests([&] { return qint64(1000000) + reel.elapsed() * 200; });
    const qsizetype m = LignesRecentes().size();
    // Fires inside the first check's event loop, about 10000 clock units into its wait, so the
    // second call finds the first still pending.
    QTimer::singleShot(50, [] { MainBis().Web_VerificationDerniereVersion(); });
    Verifier();
    EXPECT_EQ(boites_, QStringList{Boite(QStringLiteral(
                           "Délai d'attente trop long. Veuillez vérifier votre connexion Internet."))});
    EXPECT_TRUE(LignesRecentes().mid(m).contains(
        QStringLiteral("Warning: Version check: another check waits for its answer")))
        << S(LignesRecentes().mid(m));
    // One connection and one box show that the second call ended with its warning, without
    // reaching the server or the user.
    EXPECT_EQ(connexions.size(), 1u);
    EXPECT_FALSE(ReponseLaissee());
}

}  // namespace
}  // namespace dz::test
