// The real program sending a 12,000,000-byte file to a server that reads
// about a megabyte a second (proftpd over FTP and FTPS, sshd's SFTP server),
// its source rewritten in place, then cut short, once the server has received
// a megabyte, then rewritten past its last read (at 75 %, and at 99 % with
// its modification time set back): the server's final name keeps the file it
// held and no temporary stays, the run fails in words about the local file
// (with its new size when it shrank), never about the connection; the next
// run sends the new file whole.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <functional>

#include "program_test.h"
#include "support/test_servers.h"
#include "tasks/task_record.h"

namespace dz::test {
namespace {

constexpr qint64 kTaille = 12000000;
constexpr qint64 kCoupe = 700000;

// A file of that size, each 4 KB marked, so that a mix of versions shows.
QByteArray Contenu(char c) {
    QByteArray b(kTaille, c);
    for (qint64 i = 0; i < kTaille; i += 4096) b[qsizetype(i)] = char('0' + (i / 4096) % 10);
    return b;
}

class PutSourceProgramTest : public ProgramTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void TearDown() override {
        if (programme_.state() != QProcess::NotRunning) {
            ::kill(pid_t(programme_.processId()), SIGKILL);
            programme_.waitForFinished(30000);
        }
        serveur_.Stop();
        ProgramTest::TearDown();
    }
    bool sftp() const { return QString::fromLatin1(GetParam()) == QLatin1String("sftp"); }
    // The station listening for orders on a free port, the server, and the
    // upload task "ENVOI" sending C:\Depart\<today>.xml as now_<today>.xml.
    void station() {
        port_ = PortLibre();
        seed({QStringLiteral("--minute=%1").arg((QTime::currentTime().minute() + 30) % 60),
              QStringLiteral("--udp-port=%1").arg(port_)});
        QByteArray ini = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
        if (sftp()) {
            ASSERT_TRUE(serveur_.Start(QStringLiteral("sftp_start"), dossierServeur_.path(), {},
                                       {QStringLiteral("SFTP_RATE=1000000")}))
                << serveur_.erreurs.toStdString();
            ini.replace("[Installation]\r\n",
                        "[Installation]\r\nCleSftp=" + QFile::encodeName(serveur_.dir) + "/client_key\r\n");
            QFile cle(serveur_.dir + QStringLiteral("/hostkey.pub"));
            ASSERT_TRUE(cle.open(QIODevice::ReadOnly));
            const QList<QByteArray> parts = cle.readAll().split(' ');
            writeFile(QStringLiteral("Settings/known_hosts"),
                      "[127.0.0.1]:" + QByteArray::number(serveur_.port) + " " + parts[0] + " " + parts[1] + "\n");
        } else {
            QFile conf(dossierServeur_.path() + QStringLiteral("/extra.conf"));
            ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
            conf.write("TransferRate STOR 1000\nSocketOptions rcvbuf 32768\n");
            conf.close();
            ASSERT_TRUE(serveur_.Start(QStringLiteral("ftp_start"), dossierServeur_.path(), {QString::fromLatin1(GetParam())},
                                       {QStringLiteral("FTP_PASSWORD=pw-42")}))
                << serveur_.erreurs.toStdString();
            if (QString::fromLatin1(GetParam()) != QLatin1String("plain"))
                ini.replace("[Installation]\r\n",
                            "[Installation]\r\nCertificatsFtp=" + QFile::encodeName(serveur_.dir) + "/cert.pem\r\n");
        }
        writeFile(QStringLiteral("Settings/SX3_Installation.ini"), ini);
        jour_ = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        final_ = racine() + QStringLiteral("now_") + jour_ + QStringLiteral(".xml");
        source_ = home() + QStringLiteral("/drives/C/Depart/") + jour_ + QStringLiteral(".xml");
        QDir().mkpath(QFileInfo(source_).path());
        copieDeTache("UL000001", [&](TaskRecord& t) {
            t.No = QStringLiteral("000010");
            t.Libelle = QStringLiteral("Envoi");
            t.CommandeUDP = QStringLiteral("ENVOI");
            t.TypeServeur = 1;
            SurServeurDeTest(t, quint16(serveur_.port));
            if (sftp()) {
                t.SetUserComplet(QStringLiteral("root"));
                t.SecureSSH = -1;  // True, as the editor writes it
                t.DossierFTP = racine();
            } else if (QString::fromLatin1(GetParam()) != QLatin1String("plain")) {
                t.SecureSSL = -1;
            }
            t.TimeOut = 20;
            EnvoiDuFichierDuJour(t);
        });
    }
    QString racine() const { return serveur_.dir + QStringLiteral("/root/"); }
    void ecrire(const QString& chemin, const QByteArray& octets) {
        QFile f(chemin);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(octets), octets.size());
    }
    QByteArray lire(const QString& chemin) const {
        QFile f(chemin);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // What the server holds under that folder, hidden names included.
    QStringList fichiersServeur() const { return QDir(racine()).entryList(QDir::Files | QDir::Hidden); }
    // What the server has received of the put so far, under its temporary name.
    qint64 recu() const {
        return QFileInfo(racine() + QStringLiteral(".now_") + jour_ + QStringLiteral(".xml.part")).size();
    }
    void ordre(const QByteArray& texte) {
        QUdpSocket pair;
        pair.writeDatagram(texte, QHostAddress::LocalHost, port_);
        pair.waitForBytesWritten(1000);
    }
    // The order given until the program queues it: one that comes in the
    // pause after the task's last run finds it still running and is passed
    // over.
    bool envoi() {
        const qsizetype avant = journal().count(QStringLiteral("UL: Add to TODO List: 000010"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            ordre("ENVOI");
            if (attendre(programme_, 1000, [&] {
                    return journal().count(QStringLiteral("UL: Add to TODO List: 000010")) > avant;
                }))
                return true;
        }
        return false;
    }
    // The runs of the task ended so far.
    qsizetype fins() { return journal().count(QStringLiteral("Sub: LIB_UL:LaunchUpload: End")); }

    QTemporaryDir dossierServeur_;
    TestServer serveur_;
    QProcess programme_;
    quint16 port_ = 0;
    QString jour_, final_, source_;
};

TEST_P(PutSourceProgramTest, ASourceChangedUnderItsPutIsNeverPublishedAndTheNextRunSendsItWhole) {
    ASSERT_NO_FATAL_FAILURE(station());
    // Yesterday's whole file is on the server under today's name.
    const QByteArray ancien(300 * 1024, 'o');
    ASSERT_NO_FATAL_FAILURE(ecrire(final_, ancien));
    if (!sftp()) QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("2121:2121"), racine()});
    programme_.setProcessEnvironment(ServiceEnvironment());
    programme_.setProcessChannelMode(QProcess::MergedChannels);
    programme_.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(programme_.waitForStarted());
    ASSERT_TRUE(attendre(programme_, 60000, [&] { return journal().contains(QStringLiteral("----- Init: Duration: ")); }))
        << journal().right(4000).toStdString();
    const QString nom = QStringLiteral("C:\\Depart\\") + jour_ + QStringLiteral(".xml");
    const QString change = QStringLiteral("Local file error: ") + nom + QStringLiteral(" changed while it was sent: not published");
    const struct {
        const char* quoi;
        std::function<void(QFile&)> faire;
        QString mots;
        qint64 recu;      // what the server holds when it changes
        bool dateRemise;  // its modification time set back after it
    } cas[] = {
        {"rewritten in place", [](QFile& f) { f.write(Contenu('b')); }, change, 1024 * 1024, false},
        {"cut short", [](QFile& f) { f.resize(kCoupe); },
         QStringLiteral("Local file error: ") + nom +
             QStringLiteral(" changed while it was sent: it holds 700000 bytes now, 12000000 when the put began: "
                            "not published"),
         1024 * 1024, false},
        // Past its last read: only the look before the rename sees it.
        {"rewritten at 75 %", [](QFile& f) { f.write(Contenu('b')); }, change, kTaille * 3 / 4, false},
        {"rewritten at 99 %, its date set back", [](QFile& f) { f.write(Contenu('b')); }, change, kTaille * 99 / 100,
         true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        ASSERT_NO_FATAL_FAILURE(ecrire(source_, Contenu('a')));
        const qsizetype avant = fins();
        // This run's lines only: several rows fail in the same words.
        const QRegularExpression echec(QStringLiteral(":Err: UL: 000010 \\|File: now_") + jour_ +
                                       QStringLiteral("\\.xml \\|Err: \\d+: ") + QRegularExpression::escape(c.mots) +
                                       QStringLiteral("(\r|$)"));
        const qsizetype echecsAvant = journal().count(echec);
        ASSERT_TRUE(envoi()) << journal().right(6000).toStdString();
        // The server has received that much.
        ASSERT_TRUE(attendre(programme_, 60000, [&] { return recu() >= c.recu; })) << journal().right(6000).toStdString();
        struct stat vu {};
        ASSERT_EQ(::stat(QFile::encodeName(source_).constData(), &vu), 0);
        {
            QFile f(source_);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            c.faire(f);
        }
        if (c.dateRemise) {
            const struct timespec dates[2] = {vu.st_atim, vu.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source_).constData(), dates, 0), 0);
        }
        ASSERT_TRUE(attendre(programme_, 120000, [&] { return fins() > avant; })) << journal().right(6000).toStdString();
        const QString j = journal();
        EXPECT_EQ(j.count(echec) - echecsAvant, 1) << j.right(6000).toStdString();
        EXPECT_FALSE(j.contains(QStringLiteral("Connection lost"))) << j.right(6000).toStdString();
        EXPECT_TRUE(lire(final_) == ancien) << "something new under the final name";
        EXPECT_EQ(fichiersServeur(), QStringList{QFileInfo(final_).fileName()});
    }
    // The next run sends the new file whole.
    const QByteArray nouveau = Contenu('n');
    ASSERT_NO_FATAL_FAILURE(ecrire(source_, nouveau));
    const qsizetype avant = fins();
    ASSERT_TRUE(envoi()) << journal().right(6000).toStdString();
    ASSERT_TRUE(attendre(programme_, 120000, [&] { return fins() > avant; })) << journal().right(6000).toStdString();
    EXPECT_EQ(journal().count(QStringLiteral("UL: 000010: End of action")), 1) << journal().right(6000).toStdString();
    EXPECT_TRUE(lire(final_) == nouveau);
    EXPECT_EQ(fichiersServeur(), QStringList{QFileInfo(final_).fileName()});
    ::kill(pid_t(programme_.processId()), SIGTERM);
    EXPECT_TRUE(programme_.waitForFinished(60000));
}

INSTANTIATE_TEST_SUITE_P(Protocols, PutSourceProgramTest, ::testing::Values("plain", "explicit", "sftp"));

}  // namespace
}  // namespace dz::test
