// The real program with its day's log folder on a file system that froze (a
// stalled disk, an NFS hard mount, fsfreeze as root on a loop-mounted disk of
// the test's own): a download with its conversion and a put with the FTP
// trace asked for go on as on any day, checks are answered meanwhile, and the
// lines of the runs reach the folder once it answers again, the trace in its
// own file, never in the day's.
//
// A test holds the freeze as long as its runs need, judged by the program's
// own signals (a datagram to a peer, a file whole on the server, its session
// closed). DZ_LOG_FOLDER_FROZEN_S=<seconds> holds it at least that long, the
// runs ordered once four fifths of it have gone: a technician's trial of a
// long outage (run by hand, outside CTest's bound).
#include <signal.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "program_test.h"
#include "support/frozen_disk.h"
#include "support/test_servers.h"
#include "support/udp_receiver.h"
#include "tasks/task_record.h"

namespace dz::test {
namespace {

constexpr qint64 kJour = 24 * 3600 * 1000;

// The moment of a log line, in milliseconds of its day ("HH:mm:ss:zzz").
std::optional<qint64> Moment(const QString& ligne) {
    static const QRegularExpression heure(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d):(\\d{3})"));
    const QRegularExpressionMatch m = heure.match(ligne);
    if (!m.hasMatch()) return std::nullopt;
    return ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 +
            m.captured(3).toLongLong()) *
               1000 +
           m.captured(4).toLongLong();
}

// From one moment of the day to a later one, across midnight if need be.
qint64 Ecart(qint64 de, qint64 a) {
    return ((a - de) % kJour + kJour) % kJour;
}

qint64 HeureDuJour() {
    return QTime(0, 0).msecsTo(QTime::currentTime());
}

// The lines of `texte` holding `mot`, in order.
QStringList LignesAvec(const QString& texte, const QString& mot) {
    QStringList l;
    for (const QString& ligne : texte.split(QLatin1Char('\n')))
        if (ligne.contains(mot)) l << ligne.trimmed();
    return l;
}


// How long a technician asked the freeze to last at least (0: as long as
// the runs need).
qint64 GelDemande() {
    return qEnvironmentVariableIntValue("DZ_LOG_FOLDER_FROZEN_S") * qint64(1000);
}

class LogFolderTest : public ProgramTest {
  protected:
    void TearDown() override {
        serveur_.Stop();
        relais_.Stop();
        ProgramTest::TearDown();
    }

    // The demo station listening for orders, its checks' peer allowed, its
    // hourly task far from now, and these sections added to its settings.
    void station(const QByteArray& reglages) {
        port_ = PortLibre();
        seed({QStringLiteral("--minute=%1").arg((QTime::currentTime().minute() + 30) % 60),
              QStringLiteral("--udp-port=%1").arg(port_)});
        QByteArray ini = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
        ini.replace("[Installation]\r\n", "[Installation]\r\nPairsUDP=127.0.0.2\r\n");
        writeFile(QStringLiteral("Settings/SX3_Installation.ini"), ini);
        const QString fichier = QStringLiteral("Settings/SX3_Dozeror/SX3_Dozeror.Ini");
        writeFile(fichier, readFile(fichier) + "\r\n" + reglages);
    }
    QString dossierLog() const {
        return home() + QStringLiteral("/drives/C/AudioLog/Histo_SX3_Dozeror");
    }
    QString jour() const { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")); }
    QString fichierDuJour() const {
        return dossierLog() + QLatin1Char('/') + jour() + QStringLiteral(".Log");
    }

    // Started, the day's log where the test froze it.
    void demarrer(QProcess& p) {
        p.setProcessEnvironment(ServiceEnvironment());
        p.start(QStringLiteral(DOZEROR_EXE), {});
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(waitFor(p, erreurs_, 60000, [&] { return erreurs_.contains("Started\n"); }))
            << erreurs_.constData() << journal().right(4000).toStdString();
        ASSERT_TRUE(erreurs_.contains("Day's log: " + QFile::encodeName(fichierDuJour()) + "\n"))
            << erreurs_.constData();
    }
    void ordre(const QByteArray& texte) {
        QUdpSocket pair;
        pair.writeDatagram(texte, QHostAddress::LocalHost, port_);
        pair.waitForBytesWritten(1000);
    }
    // A check: how long the program took to answer it, or -1 when it did
    // not within 10 s.
    qint64 verifier(const QByteArray& id) {
        // Each check from a port of its own: the program answers a port once
        // a second, and the system may hand the same one out again at once.
        std::optional<UdpReceiver> recepteur;
        for (int essai = 0; essai < 20; ++essai) {
            recepteur.emplace();
            if (!recepteur->ok() || !portsRecents_.contains(recepteur->port())) break;
        }
        UdpReceiver& pair = *recepteur;
        if (!pair.ok()) {
            sansReponse_ = QStringLiteral("no port to receive on");
            return -1;
        }
        portsRecents_.append(pair.port());
        if (portsRecents_.size() > 20) portsRecents_.removeFirst();
        QElapsedTimer t;
        t.start();
        ordre("<Do:Check><Address:127.0.0.2><NoPort:" + QByteArray::number(pair.port()) +
              "><Id:" + id + ">");
        const QStringList recus = pair.recus(1, 10000);
        if (recus == QStringList{QStringLiteral("<Check:") + QString::fromLatin1(id) + QLatin1Char('>')})
            return t.elapsed();
        sansReponse_ = QStringLiteral("after %1 ms, received: [%2]").arg(t.elapsed()).arg(recus.join(QLatin1Char(' ')));
        return -1;
    }
    // Checks, one after the other, until `fait` holds or `ms` have gone;
    // each one answered is counted, the slowest answer kept. Whether `fait`
    // came.
    template <typename F>
    bool verifierJusqua(QProcess& p, qint64 ms, F fait) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && p.state() == QProcess::Running) {
            if (fait()) return true;
            const qint64 r = verifier("gel" + QByteArray::number(++verifications_));
            EXPECT_GE(r, 0) << "check " << verifications_ << " unanswered " << sansReponse_.toStdString();
            if (r >= 0) ++reponses_;
            reponseMax_ = std::max(reponseMax_, r);
            erreurs_ += p.readAllStandardError();
            // Not faster than a peer checks.
            if (!fait()) AttendreQue([&] { return fait() || p.state() != QProcess::Running; }, 200);
        }
        return fait();
    }
    // The folder frozen, and the log's writer held there by a check's lines
    // before anything else is asked.
    void geler(QProcess& p, FrozenDisk& disque) {
        ASSERT_TRUE(disque.freeze()) << disque.why().toStdString();
        ASSERT_GE(verifier("gel"), 0);
        ASSERT_TRUE(attendre(p, 30000, [&] { return ThreadRetenu(p.processId()); }))
            << "the log's writer never waited on the frozen folder";
    }
    // The freeze held, checks answered, until that part of what a
    // technician asked is over: the runs come late in it, when the lines of
    // minutes wait, and the freeze lasts the whole time asked.
    void tenirLeGel(QProcess& p, const QElapsedTimer& depuisLeGel, double part) {
        const qint64 reste = qint64(double(GelDemande()) * part) - depuisLeGel.elapsed();
        if (reste > 0) verifierJusqua(p, reste, [] { return false; });
    }
    void direLesVerifications(const QElapsedTimer& depuisLeGel) {
        std::printf("log folder frozen %lld ms: %d checks, %d answered, the slowest in %lld ms\n",
                    static_cast<long long>(depuisLeGel.elapsed()), verifications_, reponses_,
                    static_cast<long long>(reponseMax_));
        EXPECT_EQ(reponses_, verifications_);
        EXPECT_GT(reponses_, 0);
    }
    // A file of the log folder, as the loop-mounted disk holds it.
    QByteArray fichierLog(const QString& nom) const {
        QFile f(dossierLog() + QLatin1Char('/') + nom);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The day's files (a run across midnight writes two), one after the other.
    QByteArray fichiersDuJour() const {
        QByteArray texte;
        for (const QString& nom :
             QDir(dossierLog()).entryList({QStringLiteral("*.Log")}, QDir::Files, QDir::Name))
            if (QRegularExpression(QStringLiteral("^\\d{8}\\.Log$")).match(nom).hasMatch())
                texte += fichierLog(nom);
        return texte;
    }
    static void arreter(QProcess& p) {
        ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(60000);
    }

    quint16 port_ = 0;
    QByteArray erreurs_;
    int verifications_ = 0;
    int reponses_ = 0;
    // What the last check that went unanswered got instead, and when.
    QString sansReponse_;
    // The ports the last checks were answered on.
    QList<quint16> portsRecents_;
    qint64 reponseMax_ = 0;
    QTemporaryDir dossierServeur_;
    TestServer serveur_;
    QTemporaryDir dossierRelais_;
    TestServer relais_;
};

// The order's download of the day's sound, converted (its normalisation set
// with a maximum that is no number, so the converter has a line to say),
// once as on any day, then with the log folder frozen: the second run ends
// within twice the first one's time plus 10 s, its peers told of the new
// sound, while every check is answered; the freeze lasts at least that
// bound. Once the folder answers again, its lines, the converter's among
// them, are in the day's file, and the run's end is dated before the thaw.
TEST_F(LogFolderTest,
       ADownloadWithItsConversionEndsWithinTwiceItsUsualTimePlus10sWithTheLogFolderFrozen) {
    UdpReceiver joueur;
    ASSERT_TRUE(joueur.ok());
    ASSERT_NO_FATAL_FAILURE(
        station("[UDP_OUT]\r\nIP_0=127.0.0.2\r\nPort_0=" + QByteArray::number(joueur.port()) +
                "\r\nActif_0=1\r\n[Effet_Normalisation]\r\nActive=1\r\nValeurMax=beaucoup\r\n"));
    QProcess p;
    FrozenDisk disque(dossierLog());
    if (!disque.mounted()) GTEST_SKIP() << disque.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(demarrer(p));
    const QString notice = QStringLiteral("<Info:Changed><Song:JIN00010>");
    const QString ordreTexte = QStringLiteral("UDP: Data arrival: <Do:Download><SongId:JIN00010>");
    const QString fin = QStringLiteral("DL: 000005: ErrDL: False");

    // As on any day.
    QElapsedTimer usuel;
    usuel.start();
    ordre("<Do:Download><SongId:JIN00010>");
    ASSERT_TRUE(attendre(p, 120000, [&] { return joueur.tous().contains(notice); }))
        << erreurs_.constData() << journal().right(6000).toStdString();
    const qint64 msUsuel = usuel.elapsed();
    ASSERT_TRUE(attendre(p, 30000, [&] { return journal().contains(fin); }))
        << journal().right(6000).toStdString();
    std::printf(
        "the download and its conversion, the log folder answering: %lld ms to the peer's notice\n",
        static_cast<long long>(msUsuel));
    joueur.vider();

    // The depot's sound changed since: fetched again.
    const QString son =
        home() + QStringLiteral("/drives/C/Depot/") + jour() + QStringLiteral("_flash.wav");
    {
        QFile f(son);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QFileInfo(son).lastModified().addSecs(-3600),
                                  QFileDevice::FileModificationTime));
    }
    QElapsedTimer depuisLeGel;
    depuisLeGel.start();
    ASSERT_NO_FATAL_FAILURE(geler(p, disque));
    tenirLeGel(p, depuisLeGel, 0.8);
    QElapsedTimer gele;
    gele.start();
    ordre("<Do:Download><SongId:JIN00010>");
    const qint64 borne = 2 * msUsuel + 10000;
    const bool dit = verifierJusqua(p, borne, [&] { return joueur.tous().contains(notice); });
    const qint64 msGele = gele.elapsed();
    std::printf(
        "the same run with the log folder frozen: %lld ms to the peer's notice (bound %lld ms)\n",
        static_cast<long long>(msGele), static_cast<long long>(borne));
    EXPECT_TRUE(dit) << "no notice within " << borne << " ms of the order\n"
                     << erreurs_.constData();
    // The run over, the loop still answers.
    EXPECT_GE(verifier("apres"), 0);
    // The peers hear of the sound before the run's last lines: the freeze
    // holds, checked, until the run's bound is over, so a run that kept to
    // it ended frozen, whatever the time asked.
    if (const qint64 reste = borne - gele.elapsed(); reste > 0)
        verifierJusqua(p, reste, [] { return false; });
    tenirLeGel(p, depuisLeGel, 1);
    direLesVerifications(depuisLeGel);
    const qint64 degel = HeureDuJour();
    ASSERT_TRUE(disque.thaw()) << disque.why().toStdString();

    ASSERT_TRUE(attendre(p, 60000, [&] { return journal().count(fin) >= 2; }))
        << journal().right(8000).toStdString();
    arreter(p);
    erreurs_ += p.readAllStandardError();
    const QString log = QString::fromLatin1(fichiersDuJour());
    const QStringList ordres = LignesAvec(log, ordreTexte);
    const QStringList fins = LignesAvec(log, fin);
    ASSERT_EQ(ordres.size(), 2) << log.right(8000).toStdString();
    ASSERT_EQ(fins.size(), 2) << log.right(8000).toStdString();
    const std::optional<qint64> debut = Moment(ordres[1]), bout = Moment(fins[1]);
    ASSERT_TRUE(debut && bout) << ordres[1].toStdString() << "\n" << fins[1].toStdString();
    const qint64 duree = Ecart(*debut, *bout);
    std::printf("the frozen run, as its lines date it: %lld ms from the order to its end\n",
                static_cast<long long>(duree));
    EXPECT_LT(duree, borne) << fins[1].toStdString();
    EXPECT_LT(Ecart(*bout, degel), kJour / 2)
        << "the run ended after the thaw: " << fins[1].toStdString();
    // The run's own lines after its order, the converter's among them.
    const QString run = log.mid(log.indexOf(ordres[1]));
    for (const QString& ligne :
         {QStringLiteral("Convert: Source File: "), QStringLiteral("Warning: Convert: "),
          QStringLiteral("\"Volume Normalize\" left out"), QStringLiteral("Create .gpx file"), fin})
        EXPECT_TRUE(run.contains(ligne)) << ligne.toStdString() << "\n"
                                         << run.right(6000).toStdString();
    EXPECT_FALSE(run.contains(QStringLiteral("Err: DL: 000005"))) << run.right(6000).toStdString();
    // The converter's error file went once read.
    QStringList restes;
    for (QDirIterator it(home(), {QStringLiteral("*_Err_Convert.Log")}, QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        restes << it.next();
    EXPECT_TRUE(restes.isEmpty()) << restes.join(' ').toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << erreurs_.constData();
    EXPECT_EQ(p.exitCode(), 0) << erreurs_.constData();
}

// A text put to a healthy server with the FTP trace asked for, the log
// folder frozen: for a source named by the day's date and for one named
// otherwise, the file arrives whole within 60 s of its order and the session
// closes; no time-out, no failure mail. Once the folder answers again, each
// trace file holds its put's commands and the day's log holds none.
TEST_F(LogFolderTest,
       APutWithItsTraceCompletesWithin60sWithTheLogFolderFrozenAndTheDaysLogHoldsNoTraceLine) {
    ASSERT_TRUE(relais_.Start(QStringLiteral("smtp_start"), dossierRelais_.path(),
                              {QStringLiteral("plain")}))
        << relais_.erreurs.toStdString();
    ASSERT_NO_FATAL_FAILURE(station("[Comportement]\r\nTraceLogFTP=1\r\n"));
    writeFile(QStringLiteral("Settings/SX3_Installation.ini"),
              readFile(QStringLiteral("Settings/SX3_Installation.ini")) +
                  QStringLiteral("\r\n[Mail]\r\nServeur=127.0.0.1\r\nPort=%1\r\nExpediteur=dozeror@"
                                 "radio-demo.test\r\n")
                      .arg(relais_.port)
                      .toLatin1());
    {
        QFile conf(dossierServeur_.path() + QStringLiteral("/extra.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("ExtendedLog " + QFile::encodeName(dossierServeur_.path()) +
                   "/commands.log ALL\n");
    }
    ASSERT_TRUE(serveur_.Start(QStringLiteral("ftp_start"), dossierServeur_.path(),
                               {QStringLiteral("plain")}, {QStringLiteral("FTP_PASSWORD=pw-42")}))
        << serveur_.erreurs.toStdString();
    const QString racine = serveur_.dir + QStringLiteral("/root/");
    const auto sessionsFermees = [&] {
        QFile f(dossierServeur_.path() + QStringLiteral("/commands.log"));
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("\"QUIT\"")) : 0;
    };

    struct Cas {
        const char* no;
        QString source;  // in C:\Depart
        qint16 filtre;
        QString distant;
        QString trace;  // in the log folder
    };
    const Cas cas[] = {
        {"000010", jour() + QStringLiteral(".xml"), 2,
         QStringLiteral("now_") + jour() + QStringLiteral(".xml"),
         jour() + QStringLiteral("_FTP.log")},
        {"000011", QStringLiteral("titre.xml"), 1, QStringLiteral("titre.xml"),
         QStringLiteral("titre.log")},
    };
    const QString depart = home() + QStringLiteral("/drives/C/Depart/");
    QDir().mkpath(depart);
    const QByteArray contenu = QByteArray("<now><title>Journal</title></now>\r\n").repeated(2000);
    for (const Cas& c : cas) {
        QFile f(depart + c.source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contenu);
        f.close();
        copieDeTache("UL000001", [&](TaskRecord& t) {
            t.No = QString::fromLatin1(c.no);
            t.Libelle = QStringLiteral("Envoi ") + t.No;
            t.CommandeUDP = QStringLiteral("ENVOI") + t.No;
            t.TypeServeur = 1;
            SurServeurDeTest(t, quint16(serveur_.port));
            t.TimeOut = 10;
            t.TypeFichier = 2;
            t.FichierFTP = c.filtre == 2 ? QStringLiteral("now_<YYYYMMDD>.xml") : c.distant;
            t.DossierDownload = QStringLiteral("C:\\Depart");
            t.NomFichier = c.filtre == 2 ? QStringLiteral("x") : c.source;
            t.Extension = QStringLiteral("xml");
            t.Filtre = QString::number(c.filtre);
        });
    }

    QProcess p;
    FrozenDisk disque(dossierLog());
    if (!disque.mounted()) GTEST_SKIP() << disque.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(demarrer(p));
    QElapsedTimer depuisLeGel;
    depuisLeGel.start();
    ASSERT_NO_FATAL_FAILURE(geler(p, disque));
    tenirLeGel(p, depuisLeGel, 0.8);
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.no);
        const int fermees = sessionsFermees();
        QElapsedTimer t;
        t.start();
        ordre("ENVOI" + QByteArray(c.no));
        const bool arrive = verifierJusqua(p, 60000, [&] {
            return QFileInfo(racine + c.distant).size() == contenu.size() &&
                   sessionsFermees() > fermees;
        });
        std::printf(
            "put %s with the log folder frozen: whole on the server, its session closed, %lld ms "
            "after its "
            "order\n",
            c.no, static_cast<long long>(t.elapsed()));
        EXPECT_TRUE(arrive) << "size on the server " << QFileInfo(racine + c.distant).size() << "\n"
                            << erreurs_.constData();
    }
    tenirLeGel(p, depuisLeGel, 1);
    direLesVerifications(depuisLeGel);
    // Whoever watches the service hears of every failure at once.
    erreurs_ += p.readAllStandardError();
    EXPECT_FALSE(erreurs_.contains("Err: UL: ")) << erreurs_.constData();
    EXPECT_FALSE(erreurs_.contains("10003")) << erreurs_.constData();
    ASSERT_TRUE(disque.thaw()) << disque.why().toStdString();

    ASSERT_TRUE(attendre(p, 60000, [&] {
        const QString j = journal();
        return j.contains(QStringLiteral("UL: 000010: End of action")) &&
               j.contains(QStringLiteral("UL: 000011: End of action"));
    })) << journal().right(8000).toStdString();
    arreter(p);
    const QByteArray log = fichiersDuJour();
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.no);
        const QByteArray trace = fichierLog(c.trace);
        EXPECT_TRUE(trace.contains("STOR ." + c.distant.toLatin1() + ".part")) << trace.constData();
        EXPECT_TRUE(trace.contains("RNTO /" + c.distant.toLatin1())) << trace.constData();
        EXPECT_FALSE(trace.contains("pw-42"));
        EXPECT_TRUE(log.contains(QStringLiteral("UL: %1: File: %2: End |Upload Duration: ")
                                     .arg(QLatin1String(c.no), c.distant)
                                     .toLatin1()))
            << log.right(6000).constData();
    }
    // The day's file: its own lines alone, each ended as its lines are.
    EXPECT_FALSE(log.contains("STOR ")) << log.right(6000).constData();
    EXPECT_FALSE(log.contains("RNTO ")) << log.right(6000).constData();
    EXPECT_EQ(log.count("\n"), log.count("\r\n"));
    EXPECT_FALSE(log.contains("Err: 10003")) << log.right(6000).constData();
    EXPECT_FALSE(log.contains("|Subject: Err: UL")) << log.right(6000).constData();
    QStringList recus;
    for (const QFileInfo& m :
         QDir(dossierRelais_.path() + QStringLiteral("/Maildir/new")).entryInfoList(QDir::Files))
        recus << m.fileName();
    EXPECT_TRUE(recus.isEmpty()) << recus.join(' ').toStdString();
}

}  // namespace
}  // namespace dz::test
