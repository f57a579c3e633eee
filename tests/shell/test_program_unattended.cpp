// The real program left alone, as a service starts it: no box waits for
// nobody, bad settings are named, and the log is on the disk when the
// program is killed.
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTime>

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <QStandardPaths>
#include <QDir>
#include <QSet>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "support/preload.h"
#include "tasks/task_history.h"
#include "support/slow_disk.h"
#include "support/small_disk.h"
#include "support/udp_receiver.h"

#include "platform/winapi/reserve_file.h"
#include "program_test.h"
#include "tasks/task_record.h"

namespace dz::test {
namespace {

const QString kFaketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
// The demo's hourly tasks, as the record of last runs holds them the day
// before the autumn's repeated hour.
const QByteArray kHierALHeure = "[DL]\r\n000001=2026-10-24 02:08:00\r\n[UL]\r\n000002=2026-10-24 02:08:00\r\n"
                                "000003=2026-10-24 02:08:00\r\n";
constexpr std::pair<const char*, const char*> kDemo[] = {{"DL", "000001"}, {"UL", "000002"}, {"UL", "000003"}};

class UnattendedProgramTest : public ProgramTest {
  protected:
    // A move of the clock as libfaketime reads it ("+12.345", "-10800.000").
    static QString TexteDecalage(qint64 ms) {
        return QStringLiteral("%1%2.%3")
            .arg(ms < 0 ? QStringLiteral("-") : QStringLiteral("+"))
            .arg(std::llabs(ms) / 1000)
            .arg(std::llabs(ms) % 1000, 3, 10, QLatin1Char('0'));
    }
    // The faketime timestamp file a test moves the program's clock with.
    QString FichierDecalage() const { return path(QStringLiteral("decalage.rc")); }
    // Writes, at once as a whole, the move of the clock the file gives: the
    // program reads it at each reading of its clock and never finds it half
    // written.
    void Decaler(qint64 ms) {
        const QByteArray texte = TexteDecalage(ms).toLatin1() + '\n';
        QFile f(FichierDecalage() + QStringLiteral(".tmp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(texte), texte.size());
        f.close();
        ASSERT_TRUE(::rename(QFile::encodeName(f.fileName()).constData(),
                             QFile::encodeName(FichierDecalage()).constData()) == 0);
    }
    // Starts the program as a service would, in UTC, its wall clock the real
    // one moved by what the file says at each reading, its monotonic clock
    // the real one.
    void DemarrerDecale(QProcess& p) {
        QProcessEnvironment env = ServiceEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        Precharger(env, kFaketime);
        env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), FichierDecalage());
        env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        env.remove(QStringLiteral("FAKETIME"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(DOZEROR_EXE), {});
        ASSERT_TRUE(p.waitForStarted());
    }
    // A service's environment whose clock starts at that moment (seconds
    // since the epoch: in the repeated hour the clock's figures name two
    // moments) in that time zone, and goes on from there.
    QProcessEnvironment SousFaketime(const QString& tz, const QDateTime& utc) {
        QProcessEnvironment env = ServiceEnvironment();
        env.insert(QStringLiteral("TZ"), tz);
        Precharger(env, kFaketime);
        env.insert(QStringLiteral("FAKETIME_FMT"), QStringLiteral("%s"));
        env.insert(QStringLiteral("FAKETIME"), QStringLiteral("@%1").arg(utc.toSecsSinceEpoch()));
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        return env;
    }
    // A life of the program as a service, its clock starting at that
    // moment in Paris's time zone, stopped once `fini` says so (or after
    // `ms`, which fails the test).
    void VieAParis(const QDateTime& utc, qint64 ms, const std::function<bool()>& fini) {
        QProcess p;
        p.setProcessEnvironment(SousFaketime(QStringLiteral("Europe/Paris"), utc));
        p.start(QStringLiteral(DOZEROR_EXE), {});
        ASSERT_TRUE(p.waitForStarted());
        QByteArray err;
        const bool fait = waitFor(p, err, ms, fini);
        stop(p);
        ASSERT_TRUE(fait) << err.constData() << journal().toStdString();
    }
    // Starts the program as a service would, its clock at that time of today
    // (UTC).
    void DemarrerAujourdhuiA(QProcess& p, const QTime& heure) {
        p.setProcessEnvironment(SousFaketime(QStringLiteral("UTC"), QDateTime(QDate::currentDate(), heure, Qt::UTC)));
        p.start(QStringLiteral(DOZEROR_EXE), {});
        ASSERT_TRUE(p.waitForStarted());
    }
    // Starts the program as a service would; true once listener 0 is bound
    // and the start-up has ended (the task lists are whole: an order that
    // comes before waits for them, once per title).
    bool Demarrer(QProcess& p, QByteArray& err, quint16 port) {
        p.setProcessEnvironment(ServiceEnvironment());
        p.start(QStringLiteral(DOZEROR_EXE), {});
        if (!p.waitForStarted()) return false;
        const QString lie = QStringLiteral("UDP: SocketWrenchUDPIn.Binded to: 127.0.0.1:%1 (Index: 0)").arg(port);
        return waitFor(p, err, 60000, [&] {
            const QString j = journal();
            return j.contains(lie) && j.contains(QStringLiteral("----- Init: Duration: "));
        });
    }
    // A station whose hourly task is half an hour away, listening on `port`,
    // its data folder moved onto a 16 MB tmpfs of its own, then started
    // (`duplique`: task 000005 makes its titles from JIN00010). `disque` is
    // left unmounted, nothing started, where no tmpfs can be mounted here.
    void DemarrerSurPetitDisque(std::unique_ptr<SmallDisk>& disque, QProcess& p, QByteArray& err, quint16 port,
                                bool duplique) {
        const int minute = (QTime::currentTime().minute() + 30) % 60;
        ASSERT_NO_FATAL_FAILURE(
            seed({QStringLiteral("--minute=%1").arg(minute), QStringLiteral("--udp-port=%1").arg(port)}));
        if (duplique)
            changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) {
                t.ModeMorceau = {0, 0};
                t.MorceauADupliquer = QStringLiteral("JIN00010");
            });
        const QString copie = path(QStringLiteral("copie"));
        ASSERT_TRUE(QDir().rename(data(), copie));
        ASSERT_TRUE(QDir().mkpath(data()));
        disque = std::make_unique<SmallDisk>(data(), 16 * 1024 * 1024);
        if (!disque->mounted()) return;
        for (const QString& f : QDir(copie).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(copie + QLatin1Char('/') + f, data() + QLatin1Char('/') + f));
        ASSERT_TRUE(Demarrer(p, err, port)) << err.constData() << journal().toStdString();
    }
    // A station whose hourly task is half an hour away, listening on `port`,
    // its peer 127.0.0.2 configured (the checks' answers go there); started.
    void DemarrerAvecUnPair(QProcess& p, QByteArray& err, quint16 port) {
        const int minute = (QTime::currentTime().minute() + 30) % 60;
        ASSERT_NO_FATAL_FAILURE(
            seed({QStringLiteral("--minute=%1").arg(minute), QStringLiteral("--udp-port=%1").arg(port)}));
        QByteArray ini = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
        ini.replace("[Installation]\r\n", "[Installation]\r\nPairsUDP=127.0.0.2\r\n");
        writeFile(QStringLiteral("Settings/SX3_Installation.ini"), ini);
        ASSERT_TRUE(Demarrer(p, err, port)) << err.constData() << journal().toStdString();
    }
    // Started as a service, left to end its start-up, then stopped with
    // SIGTERM: its standard error and its exit status.
    void DemarrerPuisArreter(QString& erreurs, int& statut, const QProcessEnvironment& env = {}) {
        QProcess p;
        p.setProcessEnvironment(env.isEmpty() ? ServiceEnvironment() : env);
        p.start(QStringLiteral(DOZEROR_EXE), {});
        ASSERT_TRUE(p.waitForStarted());
        QByteArray err;
        ASSERT_TRUE(waitFor(p, err, 60000, [&] { return err.contains("SX3_Dozeror: Started\n"); })) << err.constData();
        stop(p);
        err += p.readAllStandardError();
        erreurs = QString::fromLocal8Bit(err);
        statut = p.exitCode();
    }
    // The program can be run as the unprivileged user "nobody".
    static bool AutreUtilisateurPossible() {
        return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
    }
    // Every folder down to the application folder may be gone through by
    // other users.
    void OuvrirLeCheminAuxAutres() const {
        for (QString d = home(); d.size() > 1; d = QFileInfo(d).absolutePath())
            QFile::setPermissions(d, QFile::permissions(d) | QFile::ReadOther | QFile::ExeOther);
    }
    void stop(QProcess& p) {
        if (p.state() == QProcess::Running) ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(30000));
    }
    // The station given to the service user "nobody" but `deRoot`, left by a
    // trial run as root: the program started as that user until it says it
    // started, then stopped; its standard error.
    void DemarrerCommeServiceAvecUnFichierDeRoot(const QString& deRoot, QByteArray& err) {
        OuvrirLeCheminAuxAutres();
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), home()}),
            0);
        ASSERT_EQ(::chown(QFile::encodeName(deRoot).constData(), 0, 0), 0);
        QProcess p;
        p.setProcessEnvironment(ServiceEnvironment());
        p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                             QStringLiteral("--clear-groups"), ProgrammePourNobody()});
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(waitFor(p, err, 60000, [&] { return err.contains("SX3_Dozeror: Started\n"); }))
            << err.constData();
        stop(p);
        err += p.readAllStandardError();
    }
    // The clock's figures of the first line of the log at or after `depuis`
    // that holds `texte` (invalid when there is none).
    static QTime HeureDeLigne(const QString& log, const QString& texte, qsizetype depuis = 0) {
        const qsizetype i = log.indexOf(texte, std::max<qsizetype>(depuis, 0));
        if (i < 0) return {};
        // The first line of a write is marked with a star over the hour's
        // first figure.
        qsizetype debut = log.lastIndexOf(QLatin1Char('\n'), i) + 1;
        if (log.at(debut) == QLatin1Char('*')) ++debut;
        return QTime::fromString(log.mid(debut, log.indexOf(QLatin1Char(' '), debut) - debut),
                                 QStringLiteral("H:mm:ss:zzz"));
    }
    // How often the log queues the task `no` of `sens` for the due time
    // `timing` ("dd/MM/yyyy HH:mm:ss"), whatever its priority.
    // How often the log says that the run of task `no` for the due time
    // `timing` was queued late, for the reason `cause`.
    static qsizetype Retards(const QString& log, const QString& sens, const QString& no, const QString& timing,
                             const QString& cause) {
        const QRegularExpression ligne(QRegularExpression::escape(sens + QStringLiteral(": Late Run: ") + no +
                                                                  QStringLiteral(" |Timing: ") + timing) +
                                           QStringLiteral(" \\|Late by: [0-9][^|]* s \\|Cause: ") +
                                           QRegularExpression::escape(cause),
                                       QRegularExpression::MultilineOption);
        qsizetype n = 0;
        for (auto it = ligne.globalMatch(log); it.hasNext(); it.next()) ++n;
        return n;
    }
    static qsizetype Mises(const QString& log, const QString& sens, const QString& no, const QString& timing) {
        const QRegularExpression ligne(QRegularExpression::escape(sens + QStringLiteral(": Add to TODO List: ") + no) +
                                           QStringLiteral(" \\|Auto: True \\|Priority: \\w+ \\|Timing: ") +
                                           QRegularExpression::escape(timing) + QStringLiteral("\r?$"),
                                       QRegularExpression::MultilineOption);
        qsizetype n = 0;
        for (auto it = ligne.globalMatch(log); it.hasNext(); it.next()) ++n;
        return n;
    }
};

// Without its converter, the hourly run says so, answers the box at once,
// ends with its error line and leaves the queue free; killed outright a few
// seconds later, the run's closing lines are on disk.
TEST_F(UnattendedProgramTest, WithoutTheConverterTheRunEndsWithItsErrorAndItsLinesSurviveAKill) {
    const QTime maintenant = QTime::currentTime();
    const int minute = (maintenant.minute() + (maintenant.second() < 40 ? 1 : 2)) % 60;
    seed({QStringLiteral("--minute=%1").arg(minute)});
    // The program alone in its folder: no converter beside it.
    const QString exe = path(QStringLiteral("seul/SX3_Dozeror"));
    QDir().mkpath(path(QStringLiteral("seul")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DOZEROR_EXE), exe));
    // Its starter, beside it, is part of the installation: the titling
    // program is started through it.
    ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral(DOZEROR_EXE)).absolutePath() + QStringLiteral("/SX3_Dozeror_Starter"),
                            path(QStringLiteral("seul/SX3_Dozeror_Starter"))));
    // Its launcher is part of the installation; nothing restarts here.
    writeFile(QStringLiteral("seul/SX3_Dozeror_Launcher"), "#!/bin/sh\n");
    QProcess p;
    p.setProcessEnvironment(ServiceEnvironment());
    p.start(exe, {});
    ASSERT_TRUE(p.waitForStarted());
    QDateTime du = QDateTime::currentDateTime();
    du.setTime(QTime(du.time().hour(), minute));
    if (du < QDateTime::currentDateTime().addSecs(-60)) du = du.addSecs(3600);
    QByteArray err;
    const qint64 attente = QDateTime::currentDateTime().msecsTo(du) + 40000;
    const bool fini = waitFor(p, err, attente, [&] {
        const QString j = journal();
        return j.contains(QStringLiteral("DL: Remove from Current List: 000001")) &&
               j.contains(QStringLiteral("UL: Remove from Current List: 000002")) &&
               j.contains(QStringLiteral("UL: Remove from Current List: 000003"));
    });
    ASSERT_TRUE(fini) << err.constData() << journal().toStdString();
    QThread::msleep(2000);
    ASSERT_EQ(p.state(), QProcess::Running) << err.constData();
    ::kill(pid_t(p.processId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(30000));
    err += p.readAllStandardError();

    const QString log = journal();
    // The box's text went to standard error and the incidents, answered "OK".
    EXPECT_TRUE(err.contains("SX3_Dozeror: Err: dBPowerAmp n'est pas install")) << err.constData();
    EXPECT_TRUE(err.contains("SX3_Dozeror: Box answered \"OK\": nobody at the screen")) << err.constData();
    // And the line that says what is missing and where it was looked for.
    EXPECT_TRUE(err.contains("SX3_Dozeror: Err: Converter: SX3_Dozeror_Converter not found; looked in: "))
        << err.constData();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("SX3_Dozeror: Err: Converter: SX3_Dozeror_Converter not found; "
                                                  "looked in: [^\n]+ \\(during download task 000001\\)\n"))
                    .match(QString::fromLocal8Bit(err))
                    .hasMatch())
        << err.constData();
    const QStringList attendues{
        QStringLiteral("DL: 000001: Convert Sound file: Begin"),
        // What is missing and where it was looked for, first.
        QStringLiteral("Err: Converter: SX3_Dozeror_Converter not found; looked in: registry "),
        QStringLiteral("Err: dBPowerAmp n'est pas installé sur ce poste. Le Converter ne peut fonctionner"),
        QStringLiteral("DL: 000001: ErrDL: True"),
        QStringLiteral("DL: Remove from Current List: 000001")};
    qsizetype a = 0;
    for (const QString& ligne : attendues) {
        const qsizetype i = log.indexOf(ligne, a);
        ASSERT_GE(i, 0) << "missing after the lines before it: " << ligne.toStdString() << "\n" << log.toStdString();
        a = i + ligne.size();
    }
    EXPECT_TRUE(log.contains(QStringLiteral("beside the program: ") + path(QStringLiteral("seul"))))
        << log.toStdString();
    // The demo's uploads did their work: no failure of theirs, and each gave
    // its now-playing line to the titling program, as its one argument.
    EXPECT_FALSE(QRegularExpression(QStringLiteral("Err: [^\n]*upload task ")).match(log).hasMatch())
        << log.toStdString();
    for (const char* ligne : {"<Title>Flash horaire</Title>", "<Title>Partenaire</Title>"})
        EXPECT_TRUE(log.contains(QStringLiteral("UL: Icecast: Launch: A:\\SX3_Titrage_Icecast ") +
                                 QString::fromLatin1(ligne)))
            << log.toStdString();
    QByteArray titre;
    for (int i = 0; i < 100 && titre.count('\n') < 2; ++i) {
        titre = readFile(QStringLiteral("Titrage_Icecast.txt"));
        if (titre.count('\n') < 2) QThread::msleep(100);
    }
    // The titling program runs on its own: either may append first.
    EXPECT_TRUE(titre == "<Title>Flash horaire</Title>\n<Title>Partenaire</Title>\n" ||
                titre == "<Title>Partenaire</Title>\n<Title>Flash horaire</Title>\n")
        << titre.constData();
    // Within seconds of the box, not after a wait for nobody.
    const QTime boite = HeureDeLigne(log, QStringLiteral("Err: dBPowerAmp"));
    const QTime finRun = HeureDeLigne(log, QStringLiteral("DL: 000001: ErrDL: True"));
    ASSERT_TRUE(boite.isValid() && finRun.isValid());
    EXPECT_LT(boite.msecsTo(finRun), 10000);
}

// A drive mapped to a folder that is missing, and settings files of random
// bytes: each is named on standard error and in the log, and the program
// neither waits on a box nor stops answering.
TEST_F(UnattendedProgramTest, BadSettingsAreNamedAndNothingWaitsOnABox) {
    seed();
    QByteArray installation = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
    installation.replace("[Drives]\r\n", "[Drives]\r\nR=/nonexistent/radio/r\r\n");
    writeFile(QStringLiteral("Settings/SX3_Installation.ini"), installation);
    QByteArray garbage;
    quint32 x = 2024;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1664525u + 1013904223u;
        char c = char(x >> 24);
        if (c == '[') c = '(';
        garbage.append(c);
    }
    writeFile(QStringLiteral("Settings/SX3_Config.ini"), garbage);
    QProcess p;
    p.setProcessEnvironment(ServiceEnvironment());
    p.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray err;
    const QString drive =
        QStringLiteral("Drive R: -> /nonexistent/radio/r does not exist (Settings/SX3_Installation.ini [Drives])");
    const QString config = QStringLiteral("Err: Settings file holds nothing readable (no [section]): ") +
                           path(QStringLiteral("Settings/SX3_Config.ini"));
    const bool dits = waitFor(p, err, 60000, [&] {
        return err.contains(drive.toLocal8Bit()) && err.contains(config.toLocal8Bit());
    });
    EXPECT_TRUE(dits) << err.constData();
    EXPECT_EQ(err.count(drive.toLocal8Bit()), 1);
    EXPECT_EQ(err.count(config.toLocal8Bit()), 1);
    stop(p);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    const QString log = journalDesLogs();
    EXPECT_TRUE(log.contains(drive)) << log.toStdString();
    EXPECT_TRUE(log.contains(config));
    // Nothing was written over the damaged file.
    EXPECT_EQ(readFile(QStringLiteral("Settings/SX3_Config.ini")), garbage);
}

// What a technician reads: --help, --version and an unknown word answer
// without starting a copy or making a file.
TEST_F(UnattendedProgramTest, ArgumentsAreAnsweredWithoutStartingACopy) {
    const struct {
        QString argument;
        int status;
        QByteArray sortie, erreur;
    } cas[] = {
        {QStringLiteral("--help"), 0, "DOZEROR_HOME", ""},
        {QStringLiteral("--version"), 0, "SX3_Dozeror 20", ""},
        {QStringLiteral("--frob"), 2, "", "SX3_Dozeror: unknown argument: --frob"},
        // Nothing of an argument can forge a line of the journal or colour it.
        {QString::fromUtf8("--x\r\nSX3_Dozeror: Err: forged\x1b[31m\xc2\x9b" "2J\\\xe2\x80\xae\xc3\xa9"), 2, "",
         "SX3_Dozeror: unknown argument: --x\\x0D\\x0ASX3_Dozeror: Err: forged\\x1B[31m\\xC2\\x9B2J\\\\"
         "\\xE2\\x80\\xAE\xc3\xa9 (SX3_Dozeror --help lists them)\n"},
        {QStringLiteral("/Instance=2"), -1, "", ""},
    };
    auto contenu = [&] {
        QStringList l;
        QDirIterator it(home(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) l << it.next();
        l.sort();
        return l;
    };
    const QStringList avant = contenu();
    for (const auto& c : cas) {
        SCOPED_TRACE(c.argument.toStdString());
        QProcess p;
        p.setProcessEnvironment(ServiceEnvironment());
        p.start(QStringLiteral(DOZEROR_EXE), {c.argument});
        ASSERT_TRUE(p.waitForStarted());
        if (c.status < 0) {
            // A switch of the suite's is no unknown word: the copy starts.
            EXPECT_FALSE(p.waitForFinished(3000));
            stop(p);
            continue;
        }
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), c.status);
        const QByteArray sortie = p.readAllStandardOutput(), erreur = p.readAllStandardError();
        EXPECT_TRUE(sortie.contains(c.sortie)) << sortie.constData();
        EXPECT_TRUE(erreur.contains(c.erreur)) << erreur.constData();
        if (c.erreur.isEmpty()) {
            EXPECT_TRUE(erreur.isEmpty()) << erreur.constData();
        }
        // One line, and no control character in it.
        EXPECT_LE(erreur.count('\n'), 1) << erreur.constData();
        for (const char ch : erreur)
            EXPECT_FALSE((uchar(ch) < 0x20 && ch != '\n') || uchar(ch) == 0x7F) << int(uchar(ch)) << erreur.constData();
        EXPECT_EQ(contenu(), avant);
    }
}

// A station folder its user cannot write is said as such, and the start
// fails; it is not taken for another copy.
TEST_F(UnattendedProgramTest, AFolderTheUserCannotWriteIsSaidAsSuchAndTheStartFails) {
    if (!AutreUtilisateurPossible()) GTEST_SKIP() << "runs the program as another user: needs root and setpriv";
    seed();
    // Readable by everybody, writable by its owner (root) only.
    OuvrirLeCheminAuxAutres();
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), home()});
    QProcess p;
    p.setProcessEnvironment(ServiceEnvironment());
    p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                         QStringLiteral("--clear-groups"), ProgrammePourNobody()});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    // The system's reason in its own words, between the folder and the user.
    EXPECT_TRUE(err.contains(QStringLiteral("SX3_Dozeror: Err: Start: the application folder cannot be written: ") +
                             home() + QStringLiteral("/Settings (")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral(") by user nobody (uid 65534): give that user the right to write there")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("SX3_Dozeror: Stopped: the application folder cannot be written")))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Application encore"))) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/Settings/SX3_Dozeror.lock")));
}

// A lock file left by a copy started by hand as root: the service's user is
// told which file, whose it is and what to do, in one line a start; nothing
// of the station changes. While a live copy holds that lock, it is another
// copy, and said so.
TEST_F(UnattendedProgramTest, ALockFileOfAnotherUserIsNamedWithItsOwnerAndOnlyALiveCopyIsAnotherCopy) {
    if (!AutreUtilisateurPossible()) GTEST_SKIP() << "runs the program as another user: needs root and setpriv";
    seed();
    OuvrirLeCheminAuxAutres();
    // The station's folder is the service user's, the lock file root's.
    ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), home()}), 0);
    const QString verrou = home() + QStringLiteral("/Settings/SX3_Dozeror.lock");
    writeFile(QStringLiteral("Settings/SX3_Dozeror.lock"), "4242\n");
    ASSERT_EQ(::chown(QFile::encodeName(verrou).constData(), 0, 0), 0);
    auto etat = [&] {
        QStringList l;
        QDirIterator it(home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (!f.endsWith(QLatin1String(".Log"))) l << f + QLatin1Char(' ') + QString::number(QFileInfo(f).size());
        }
        l.sort();
        return l;
    };
    // A station whose language is French: the system's reason stays in the
    // line's language.
    const QString locales = path(QStringLiteral("locales"));
    QDir().mkpath(locales);
    QProcess::execute(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("fr_FR"), QStringLiteral("-f"),
                                                    QStringLiteral("UTF-8"), locales + QStringLiteral("/fr_FR.UTF-8")});
    const bool francais = QFileInfo(locales + QStringLiteral("/fr_FR.UTF-8")).isDir();
    const QStringList avant = etat();
    auto commeService = [&](QProcess& p) {
        QProcessEnvironment env = ServiceEnvironment();
        if (francais) {
            env.insert(QStringLiteral("LOCPATH"), locales);
            env.insert(QStringLiteral("LANG"), QStringLiteral("fr_FR.UTF-8"));
            env.remove(QStringLiteral("LC_ALL"));
            env.remove(QStringLiteral("LC_MESSAGES"));
        }
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                             QStringLiteral("--clear-groups"), ProgrammePourNobody()});
    };
    for (int depart = 0; depart < 2; ++depart) {
        SCOPED_TRACE(depart);
        QProcess p;
        commeService(p);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
        const QString ligne = QStringLiteral("SX3_Dozeror: Err: Start: the lock file ") + verrou +
                              QStringLiteral(" belongs to user root and user nobody (uid 65534) may not write it (");
        EXPECT_EQ(err.count(ligne), 1) << err.toStdString();
        if (francais) {
            EXPECT_TRUE(err.contains(QStringLiteral(" may not write it (Permission denied); "))) << err.toStdString();
        }
        EXPECT_TRUE(err.contains(QStringLiteral("); no copy of the program holds it: remove it (rm ") + verrou +
                                 QStringLiteral(") or give it to nobody (chown nobody ") + verrou + QStringLiteral(")\n")))
            << err.toStdString();
        // Said once: the closing line gives only its gist.
        EXPECT_EQ(err.count(verrou), 3) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("SX3_Dozeror: Stopped: the lock file is user root's (exit status 1)")))
            << err.toStdString();
        for (const char* faux : {"Application encore", "cannot be written", "another copy"})
            EXPECT_FALSE(err.contains(QLatin1String(faux))) << faux << "\n" << err.toStdString();
        // Every file of the station is there as it was (the refused copy
        // saves its own window's settings on its way out, as any refused
        // copy does).
        const QStringList apres = etat();
        for (const QString& f : avant) EXPECT_TRUE(apres.contains(f)) << f.toStdString();
        EXPECT_EQ(readFile(QStringLiteral("Settings/SX3_Dozeror.lock")), QByteArray("4242\n"));
    }

    // The service user's own lock file, made read-only: named as such, with
    // its fix, never as a folder it cannot write.
    ASSERT_EQ(::chown(QFile::encodeName(verrou).constData(), 65534, 65534), 0);
    ASSERT_TRUE(QFile::setPermissions(verrou, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    {
        QProcess p;
        commeService(p);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("SX3_Dozeror: Err: Start: the lock file ") + verrou +
                                 QStringLiteral(" is user nobody (uid 65534)'s but read-only (mode 0444), so it may "
                                                "not write it (Permission denied); no copy of the program holds it: "
                                                "make it writable (chmod u+w ") +
                                 verrou + QStringLiteral(") or remove it (rm ") + verrou + QStringLiteral(")\n")))
            << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("cannot be written"))) << err.toStdString();
    }
    ASSERT_EQ(::chown(QFile::encodeName(verrou).constData(), 0, 0), 0);

    // A copy of root's runs and holds that very lock: the service's copy is
    // a second copy.
    QProcess racine;
    QByteArray errRacine;
    racine.setProcessEnvironment(ServiceEnvironment());
    racine.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(racine.waitForStarted());
    ASSERT_TRUE(waitFor(racine, errRacine, 60000, [&] { return errRacine.contains("SX3_Dozeror: Started\n"); }))
        << errRacine.constData();
    QProcess second;
    commeService(second);
    ASSERT_TRUE(second.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("SX3_Dozeror: Err: PrevInstance: Application encore chargée en mémoire.")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("SX3_Dozeror: Stopped: another copy runs on this application folder")))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("the lock file"))) << err.toStdString();
    // The sentence is said once, though its box, that nobody answers, says it too.
    EXPECT_EQ(err.count(QStringLiteral("Application encore chargée en mémoire")), 1) << err.toStdString();
    EXPECT_EQ(racine.state(), QProcess::Running);
    stop(racine);
}

// A trial run as root left the day's log root's: the service user's run
// names the file, its owner and the command that gives it back.
TEST_F(UnattendedProgramTest, ADaysLogLeftByRootIsNamedWithItsOwnerAndTheFix) {
    if (!AutreUtilisateurPossible()) GTEST_SKIP() << "runs the program as another user: needs root and setpriv";
    seed();
    QString e;
    int statut = -1;
    ASSERT_NO_FATAL_FAILURE(DemarrerPuisArreter(e, statut));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("SX3_Dozeror: Day's log: ([^\n]+)\n")).match(e);
    ASSERT_TRUE(m.hasMatch()) << e.toStdString();
    const QString log = m.captured(1);
    ASSERT_TRUE(QFileInfo::exists(log)) << log.toStdString();
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(DemarrerCommeServiceAvecUnFichierDeRoot(log, err));
    EXPECT_TRUE(QString::fromLocal8Bit(err).contains(
        QStringLiteral("SX3_Dozeror: Err: Log: the day's file cannot be written (Permission denied): ") + log +
        QStringLiteral("; it belongs to user root and user nobody (uid 65534) may not write it: give it to nobody "
                       "(chown nobody ") +
        log + QStringLiteral(") or remove it (rm ") + log + QStringLiteral("); the lines wait in memory\n")))
        << err.constData();
}

// The service's journal: where the station is, what shows it, every
// incident, why it stopped; nothing of Qt's platform chatter. The settings
// file an editor saved as UTF-8 with its mark reads whole.
TEST_F(UnattendedProgramTest, StandardErrorSaysWhereWhatAndWhyAndAMarkedSettingsFileReads) {
    QUdpSocket occupe;
    ASSERT_TRUE(occupe.bind(QHostAddress::LocalHost, 0));
    const quint16 port = occupe.localPort();
    seed({QStringLiteral("--minute=%1").arg((QTime::currentTime().minute() + 30) % 60),
          QStringLiteral("--udp-port=%1").arg(port)});
    writeFile(QStringLiteral("Settings/SX3_Installation.ini"),
              "\xEF\xBB\xBF[Installation]\r\nIdRadio=1\r\nNomsRadio0=Radio \xC3\x89vasion\r\nIndexNomRadio=0\r\n"
              "[Drives]\r\n[Shares]\r\n");
    // A write cut short an hour ago left its temporary where this start
    // writes nothing; another writer's fresh one is left alone.
    const QString notes = QStringLiteral("drives/C/Veltrane/Vididav/Notes/");
    writeFile(notes + QStringLiteral(".JIN00010.rtf.dztmp-a1B2c3"), "half");
    writeFile(notes + QStringLiteral(".JIN00011.rtf.dztmp-d4E5f6"), "writing");
    {
        QFile vieux(path(notes + QStringLiteral(".JIN00010.rtf.dztmp-a1B2c3")));
        ASSERT_TRUE(vieux.open(QIODevice::ReadWrite));
        ASSERT_TRUE(vieux.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    QString e;
    int statut = -1;
    ASSERT_NO_FATAL_FAILURE(DemarrerPuisArreter(e, statut));
    EXPECT_EQ(statut, 0);
    EXPECT_FALSE(QFileInfo::exists(path(notes + QStringLiteral(".JIN00010.rtf.dztmp-a1B2c3"))));
    EXPECT_TRUE(QFileInfo::exists(path(notes + QStringLiteral(".JIN00011.rtf.dztmp-d4E5f6"))));
    const QStringList attendues{
        QStringLiteral("SX3_Dozeror: Application folder: ") + home(),
        QStringLiteral("SX3_Dozeror: Base: 1 \"Base Demo\", data folder ") + home() + QStringLiteral("/drives/C/SX_Data/"),
        QStringLiteral("SX3_Dozeror: Day's log: ") + home() + QStringLiteral("/drives/C/AudioLog/Histo_SX3_Dozeror/"),
        QStringLiteral("SX3_Dozeror: Display: none (offscreen)"),
        QStringLiteral("SX3_Dozeror: Warning: Settings file saved as UTF-8, read as such: ") + home() +
            QStringLiteral("/Settings/SX3_Installation.ini"),
        // In English whatever the locale, with who holds the port (this test).
        QStringLiteral("SX3_Dozeror: Err: UDP: SocketWrenchUDPIn.Bind: 10048: The bound address is already in use "
                       "(held by process %1 (")
            .arg(QCoreApplication::applicationPid()),
        QStringLiteral(" on 127.0.0.1:%1 (Index: 0): this program does not listen there; change it in the options' UDP page")
            .arg(port),
        QStringLiteral("SX3_Dozeror: Stopped: asked to end by the system (SIGTERM) (exit status 0)"),
    };
    for (const QString& a : attendues) EXPECT_TRUE(e.contains(a)) << a.toStdString() << "\n" << e.toStdString();
    for (const char* bruit : {"QStandardPaths", "This plugin does not support", "qt.qpa"})
        EXPECT_FALSE(e.contains(QLatin1String(bruit))) << bruit << "\n" << e.toStdString();
    // Every line is the program's own.
    for (const QString& l : e.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(l.startsWith(QStringLiteral("SX3_Dozeror: "))) << l.toStdString();
    EXPECT_TRUE(journal().contains(QStringLiteral("IdRadio: 1: Radio \u00c9vasion"))) << journal().left(3000).toStdString();
}

// A settings file an editor saved as UTF-8 (no mark) that the program
// writes at its close: the write keeps it UTF-8, so a section the program
// never touches keeps every character; the encoding is said once.
TEST_F(UnattendedProgramTest, AUtf8SettingsFileWrittenByTheProgramLosesNoCharacter) {
    QUdpSocket libre;
    ASSERT_TRUE(libre.bind(QHostAddress::LocalHost, 0));
    const quint16 port = libre.localPort();
    libre.close();
    seed({QStringLiteral("--minute=%1").arg((QTime::currentTime().minute() + 30) % 60),
          QStringLiteral("--udp-port=%1").arg(port)});
    const QString positions = QStringLiteral("Settings/SX3_Dozeror/SX3_Dozeror_Positions.Ini");
    const QByteArray notes = "[Notes]\r\nTitre=\xCE\xA9 \xE4\xB8\xAD\r\n";
    writeFile(positions, notes + "[FrmPos]\r\nFrm_Main_WindowState=7\r\n");
    QString e;
    int statut = -1;
    ASSERT_NO_FATAL_FAILURE(DemarrerPuisArreter(e, statut));
    EXPECT_EQ(statut, 0);
    const QByteArray apres = readFile(positions);
    EXPECT_TRUE(apres.startsWith(notes)) << apres.toStdString();
    EXPECT_TRUE(apres.contains("\r\nFrm_Main_WindowState=0\r\n")) << "written at the close: " << apres.toStdString();
    EXPECT_FALSE(apres.contains('?')) << apres.toStdString();
    const QString dit = QStringLiteral("SX3_Dozeror: Warning: Settings file saved as UTF-8, read as such: ") + home() +
                        QLatin1Char('/') + positions;
    EXPECT_EQ(e.count(dit), 1) << e.toStdString();
}

// The font library's complaints (here: a cache folder it cannot make) reach
// the journal as the program's own lines, each once.
TEST_F(UnattendedProgramTest, TheFontLibrarysComplaintsAreSaidAsTheProgramsOwnLines) {
    seed();
    // A cache folder below a file: even root cannot make it.
    writeFile(QStringLiteral("fichier"), "x");
    writeFile(QStringLiteral("fonts.conf"),
              "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
              "<fontconfig><dir>/usr/share/fonts</dir><cachedir>" +
                  QFile::encodeName(path(QStringLiteral("fichier/cache"))) + "</cachedir></fontconfig>\n");
    QProcessEnvironment env = ServiceEnvironment();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), path(QStringLiteral("fonts.conf")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("fichier/xdg")));
    QString e;
    int statut = -1;
    ASSERT_NO_FATAL_FAILURE(DemarrerPuisArreter(e, statut, env));
    EXPECT_EQ(statut, 0);
    for (const QString& l : e.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(l.startsWith(QStringLiteral("SX3_Dozeror: "))) << l.toStdString() << "\n" << e.toStdString();
    EXPECT_EQ(e.count(QStringLiteral("SX3_Dozeror: Warning: Fonts: Fontconfig error: No writable cache directories (")),
              1)
        << e.toStdString();
    EXPECT_TRUE(journal().contains(QStringLiteral("Warning: Fonts: Fontconfig error: No writable cache directories")))
        << journal().left(3000).toStdString();
}

// The base's data folder missing, on a drive that is missing too or on one
// that is there: the folder as Linux sees it and the setting that names it
// are said once, in one line, not once per database call; the folder is not
// made, and the station's own data folder is left as it was.
TEST_F(UnattendedProgramTest, AMissingDataFolderIsSaidOnceWithItsSettingsAndNeverMade) {
    const struct {
        const char* dossier;
        const char* lecteur;  // a [Drives] line, or none
        QString dit;
        QString linux;
    } cas[] = {
        {"D:\\SX_Data\\", "D=/nonexistent/radio/d",
         QStringLiteral("D:\\SX_Data\\ (/nonexistent/radio/d/SX_Data/, drive D: of [Drives] in "
                        "Settings/SX3_Installation.ini)"),
         QStringLiteral("/nonexistent/radio/d/SX_Data")},
        {"C:\\SX_Datas\\", nullptr,
         QStringLiteral("C:\\SX_Datas\\ (%1/drives/C/SX_Datas/, drive C: has no line in [Drives] of "
                        "Settings/SX3_Installation.ini: the application folder's drives/C)"),
         QStringLiteral("%1/drives/C/SX_Datas")},
    };
    seed();
    const QString systeme = QStringLiteral("drives/C/Veltrane/Vididav/Config/SX3_Systeme.ini");
    const QByteArray installationSemee = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
    const QByteArray systemeSeme = readFile(systeme);
    ASSERT_TRUE(systemeSeme.contains("Dossier_Data=C:\\SX_Data\\"));
    for (const auto& c : cas) {
        SCOPED_TRACE(c.dossier);
        const QString dit = QString(c.dit).replace(QStringLiteral("%1"), home());
        const QString linux = QString(c.linux).replace(QStringLiteral("%1"), home());
        QByteArray installation = installationSemee;
        if (c.lecteur) installation.replace("[Drives]\r\n", QByteArray("[Drives]\r\n") + c.lecteur + "\r\n");
        writeFile(QStringLiteral("Settings/SX3_Installation.ini"), installation);
        writeFile(systeme, QByteArray(systemeSeme).replace("Dossier_Data=C:\\SX_Data\\",
                                                            QByteArray("Dossier_Data=") + c.dossier));
        const QStringList donnees = QDir(data()).entryList(QDir::Files, QDir::Name);
        QString e;
        int statut = -1;
        ASSERT_NO_FATAL_FAILURE(DemarrerPuisArreter(e, statut));
        const QString ligne = QStringLiteral("SX3_Dozeror: Err: Database: the data folder of base 1 does not exist: ") +
                              dit + QStringLiteral("; the folder is Dossier_Data of [Base_01] in ") + path(systeme) +
                              QStringLiteral(": every read and write of the base fails");
        EXPECT_EQ(e.count(ligne), 1) << e.toStdString();
        EXPECT_EQ(e.count(QStringLiteral("the data folder of base")), 1) << e.toStdString();
        EXPECT_EQ(e.count(QStringLiteral("Err: Fichier: ")), 0) << e.toStdString();
        EXPECT_EQ(e.count(QStringLiteral("Err: 20")), 0) << e.toStdString();
        EXPECT_FALSE(QFileInfo::exists(linux)) << "made: " << linux.toStdString();
        EXPECT_EQ(QDir(data()).entryList(QDir::Files, QDir::Name), donnees);
    }
}

// The seeded data folder itself moved away (not copied yet, a mount not up):
// one line says so and nothing else while it is missing, neither it nor
// anything under it is made; moved back, the base is taken up again and its
// tasks get their next runs, with one line.
TEST_F(UnattendedProgramTest, TheSeededDataFolderGoneIsNeverMadeAndItsReturnBringsTheTasksBack) {
    seed();
    const QString ailleurs = path(QStringLiteral("ailleurs"));
    ASSERT_TRUE(QDir().mkpath(ailleurs));
    ASSERT_TRUE(QDir().rename(data(), ailleurs + QStringLiteral("/SX_Data")));
    QProcess p;
    p.setProcessEnvironment(ServiceEnvironment());
    p.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray err;
    ASSERT_TRUE(waitFor(p, err, 60000, [&] { return err.contains("SX3_Dozeror: Started\n"); })) << err.constData();
    EXPECT_FALSE(QFileInfo::exists(data())) << "made: " << data().toStdString();
    const QString absent = QString::fromLocal8Bit(err);
    EXPECT_EQ(absent.count(QStringLiteral("SX3_Dozeror: Err: ")), 1) << absent.toStdString();
    EXPECT_EQ(absent.count(QStringLiteral("SX3_Dozeror: Err: Database: the data folder of base 1 does not exist: C:\\SX_Data\\ (") +
                           data() + QStringLiteral("/, drive C: ")),
              1)
        << absent.toStdString();
    EXPECT_FALSE(absent.contains(QStringLiteral("Box "))) << absent.toStdString();
    EXPECT_FALSE(journal().contains(QStringLiteral("DL: 000001 |New Timing")));

    ASSERT_TRUE(QDir().rename(ailleurs + QStringLiteral("/SX_Data"), data()));
    const QString retour = QStringLiteral("SX3_Dozeror: Database: the data folder of base 1 is there again: C:\\SX_Data\\ (") +
                           data() + QStringLiteral("/, drive C: ");
    ASSERT_TRUE(waitFor(p, err, 30000, [&] {
        const QString j = journal();
        return err.contains(retour.toLocal8Bit()) && j.contains(QStringLiteral("DL: 000001 |New Timing")) &&
               j.contains(QStringLiteral("UL: 000002 |New Timing"));
    })) << err.constData() << journal().toStdString();
    stop(p);
    err += p.readAllStandardError();
    const QString e = QString::fromLocal8Bit(err);
    EXPECT_EQ(e.count(QStringLiteral("SX3_Dozeror: Err: ")), 1) << e.toStdString();
    EXPECT_EQ(e.count(retour), 1) << e.toStdString();
    EXPECT_FALSE(QFileInfo::exists(ailleurs + QStringLiteral("/SX_Data"))) << "a copy left behind";
}

// The start's duration is measured on the monotonic clock: under a clock
// far in the future (libfaketime moves the monotonic clock with it, as a
// machine up for months shows a large count) the line says the seconds the
// start took, not the distance between two clocks.
TEST_F(UnattendedProgramTest, TheStartsDurationIsTheTimeItTookWhateverTheClocksCount) {
    if (!QFileInfo::exists(kFaketime)) GTEST_SKIP() << "needs libfaketime (scripts/setup installs it)";
    seed();
    QProcessEnvironment env = SousFaketime(QStringLiteral("Europe/Paris"), QDateTime::currentDateTimeUtc().addYears(3));
    env.remove(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"));
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer depuis;
    depuis.start();
    p.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray err;
    const QRegularExpression ligne(QStringLiteral("----- Init: Duration: (-?[0-9]+) ms"));
    QRegularExpressionMatch m;
    ASSERT_TRUE(waitFor(p, err, 60000, [&] {
        m = ligne.match(journal());
        return m.hasMatch();
    })) << err.constData();
    const qint64 pris = depuis.elapsed();
    stop(p);
    const qint64 dit = m.captured(1).toLongLong();
    EXPECT_GE(dit, 0) << m.captured(0).toStdString();
    EXPECT_LE(dit, pris) << m.captured(0).toStdString();
}

// The titling upload's text file missing at its timed run: the run has
// failed, and says so as any failed run does, with an "Err:" line naming the
// task in the journal, while the other titling upload of the minute runs.
TEST_F(UnattendedProgramTest, ATimedTitlingUploadWhoseFileIsMissingIsAnErrLineNamingTheTask) {
    const QTime maintenant = QTime::currentTime();
    const int minute = (maintenant.minute() + (maintenant.second() < 40 ? 1 : 2)) % 60;
    seed({QStringLiteral("--minute=%1").arg(minute)});
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("drives/C/Depot/partenaire.xml"))));
    QProcess p;
    p.setProcessEnvironment(ServiceEnvironment());
    p.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(p.waitForStarted());
    QDateTime du = QDateTime::currentDateTime();
    du.setTime(QTime(du.time().hour(), minute));
    if (du < QDateTime::currentDateTime().addSecs(-60)) du = du.addSecs(3600);
    QByteArray err;
    ASSERT_TRUE(waitFor(p, err, QDateTime::currentDateTime().msecsTo(du) + 60000, [&] {
        const QString j = journal();
        return j.contains(QStringLiteral("UL: Remove from Current List: 000002")) &&
               j.contains(QStringLiteral("UL: Remove from Current List: 000003"));
    })) << err.constData() << journal().toStdString();
    stop(p);
    err += p.readAllStandardError();
    const QString e = QString::fromLocal8Bit(err);
    const QString ligne = QStringLiteral("Err: 53 (UL: Icecast: File not found: C:\\Depot\\partenaire.xml (upload task 000003))");
    EXPECT_EQ(e.count(QStringLiteral("SX3_Dozeror: ") + ligne), 1) << e.toStdString();
    EXPECT_TRUE(journal().contains(ligne)) << journal().toStdString();
    EXPECT_TRUE(journal().contains(QStringLiteral("UL: Icecast: Launch: A:\\SX3_Titrage_Icecast <Title>Flash horaire</Title>")))
        << journal().toStdString();
    EXPECT_FALSE(journal().contains(QStringLiteral("<Title>Partenaire</Title>"))) << journal().toStdString();
}

// The demo's order-only task (it overwrites the model jingle) is not
// permanent and its dates are over: the calendar never runs it.
TEST_F(UnattendedProgramTest, TheDemosOrderOnlyTaskNeverRunsOnTheCalendar) {
    seed();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path(QStringLiteral("drives/C/SX_Data/VUVE038.bt6"))).constData(), &db,
                              SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT data FROM dz_records", -1, &st, nullptr), SQLITE_OK);
    bool vue = false;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const TaskRecord t = TaskRecord::FromImage(
            QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0)));
        if (t.TypeTache != QLatin1String("DL") || t.No != QLatin1String("000005")) continue;
        vue = true;
        EXPECT_EQ(t.Permanent, 0);
        EXPECT_LT(QDate::fromString(t.DateFin, QStringLiteral("yyyyMMdd")), QDate::currentDate());
        EXPECT_EQ(t.Actif, -1) << "a UDP order still finds it";
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_TRUE(vue);
}

// A second copy on the same folder is refused and ends within seconds.
TEST_F(UnattendedProgramTest, ARefusedSecondCopyEndsWithinSeconds) {
    seed();
    QProcess premier;
    premier.setProcessEnvironment(ServiceEnvironment());
    premier.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(premier.waitForStarted());
    QByteArray err1;
    ASSERT_TRUE(waitFor(premier, err1, 60000, [&] { return journal().contains(QStringLiteral("----- Init: Duration: ")); }))
        << err1.constData();

    QProcess second;
    second.setProcessEnvironment(ServiceEnvironment());
    QElapsedTimer t;
    t.start();
    second.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(second.waitForFinished(25000)) << "still waiting after " << t.elapsed() << " ms";
    const QByteArray err2 = second.readAllStandardError();
    EXPECT_LT(t.elapsed(), 20000);
    EXPECT_TRUE(err2.contains("SX3_Dozeror: Err: ")) << err2.constData();
    EXPECT_EQ(premier.state(), QProcess::Running);
    stop(premier);
}

// A station whose clocks went forward an hour at 00:30 today: the next runs
// the start computes keep their clock times (the daily 06:55 is 06:55, the
// hourly one stays on its minute of the clock's next hour).
TEST_F(UnattendedProgramTest, OnTheDayTheClocksChangeTheNextRunsKeepTheirClockTimes) {
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    // UTC+0 until 00:30 today, UTC+1 from then on for half a year.
    const int jour = utc.date().dayOfYear() - 1;  // the rule's days count from 0
    const QByteArray tz = QStringLiteral("AAA0BBB-1,%1/0:30,%2/1")
                              .arg(jour)
                              .arg((jour + 180) % 365)
                              .toLatin1();
    if (utc.time() < QTime(0, 40)) GTEST_SKIP() << "the change of this zone is not over yet";
    const int minute = (utc.time().minute() + 30) % 60;
    seed({QStringLiteral("--minute=%1").arg(minute)});
    QProcessEnvironment env = ServiceEnvironment();
    env.insert(QStringLiteral("TZ"), QString::fromLatin1(tz));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray err;
    ASSERT_TRUE(waitFor(p, err, 60000, [&] { return journal().contains(QStringLiteral("----- Init: Duration: ")); }))
        << err.constData();
    stop(p);
    // The clock the program read: UTC plus the hour gone forward.
    const QDateTime horloge = QDateTime(utc.date(), utc.time(), Qt::UTC).addSecs(3600);
    const QString log = journal();
    const QRegularExpression meteo(QStringLiteral("DL: 000002 \\|New Timing: \\d\\d/\\d\\d/\\d{4} (\\d\\d:\\d\\d:\\d\\d)"));
    const QRegularExpressionMatch m = meteo.match(log);
    ASSERT_TRUE(m.hasMatch()) << log.toStdString();
    EXPECT_EQ(m.captured(1), QStringLiteral("06:55:00"));
    // A time at midnight is written as its date alone.
    const QRegularExpression flash(
        QStringLiteral("DL: 000001 \\|New Timing: (\\d\\d/\\d\\d/\\d{4})(?: (\\d\\d:\\d\\d):00)?\r?$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch f = flash.match(log);
    ASSERT_TRUE(f.hasMatch()) << log.toStdString();
    // The first time of the clock at that minute after the start.
    QDateTime attendu(horloge.date(), QTime(horloge.time().hour(), minute), Qt::UTC);
    if (attendu < horloge) attendu = attendu.addSecs(3600);
    const QString texte = f.captured(1) + QLatin1Char(' ') + (f.hasCaptured(2) ? f.captured(2) : QStringLiteral("00:00"));
    const QDateTime lu = QDateTime::fromString(texte, QStringLiteral("dd/MM/yyyy HH:mm"));
    ASSERT_TRUE(lu.isValid()) << texte.toStdString();
    EXPECT_LE(std::abs(QDateTime(lu.date(), lu.time(), Qt::UTC).secsTo(attendu)), 60) << texte.toStdString();
}

// The clock put back three hours while the program was stopped (its last
// runs, recorded at 10:08, now lie ahead of 07:07:40; a slow start must not
// bring them back within two hours of the clock): started
// again, it says so and runs the hourly tasks' 07:08, which the clock shows
// again, once; so it does when it starts 3 s before that time.
TEST_F(UnattendedProgramTest, AClockPutBackAcrossARestartRunsTheTimesItShowsAgain) {
    if (!QFileInfo::exists(kFaketime)) GTEST_SKIP() << "needs libfaketime (scripts/setup installs it)";
    seed({QStringLiteral("--minute=8")});
    const QString jour = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QString date = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    const struct {
        QTime depart;
        int heure;  // of the runs the clock shows again
    } cas[] = {{{7, 7, 40}, 7}, {{8, 7, 57}, 8}};
    int vies = 0;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.depart.toString().toStdString());
        ++vies;
        const QString avant = QStringLiteral("%1 %2:08:00").arg(jour).arg(c.heure + 3, 2, 10, QLatin1Char('0'));
        writeFile(QStringLiteral("Settings/SX3_Dozeror_Runs.ini"),
                  QStringLiteral("[DL]\r\n000001=%1\r\n[UL]\r\n000002=%1\r\n000003=%1\r\n").arg(avant).toLatin1());
        QProcess p;
        p.setProcessEnvironment(
            SousFaketime(QStringLiteral("UTC"), QDateTime(QDate::currentDate(), c.depart, Qt::UTC)));
        p.start(QStringLiteral(DOZEROR_EXE), {});
        ASSERT_TRUE(p.waitForStarted());
        QByteArray err;
        const bool fait = waitFor(p, err, 90000, [&] {
            return journal().count(QStringLiteral("UL: Remove from Current List: 000003")) >= vies;
        });
        stop(p);
        const QString log = journal();
        ASSERT_TRUE(fait) << err.constData() << log.toStdString();
        for (const char* sens : {"DL", "UL"})
            EXPECT_EQ(log.count(QString::fromLatin1(sens) + QStringLiteral(": Clock put back by more than 2 h")), vies)
                << log.toStdString();
        // Shown as the next run, and run, once.
        const QString heure = QStringLiteral(" %1:08:00").arg(c.heure, 2, 10, QLatin1Char('0'));
        for (const char* no : {"000002", "000003"}) {
            EXPECT_TRUE(log.contains(QStringLiteral("UL: ") + QString::fromLatin1(no) +
                                     QStringLiteral(" |New Timing: ") + date + heure))
                << log.toStdString();
            EXPECT_EQ(Mises(log, QStringLiteral("UL"), QString::fromLatin1(no), date + heure), 1) << log.toStdString();
            EXPECT_EQ(log.count(QStringLiteral("UL: Remove from Current List: ") + QString::fromLatin1(no)), vies)
                << log.toStdString();
        }
    }
}

// A busy machine stalls the start across a due time (the process gets no
// time from its launch on, before it has read anything, as a busy boot holds
// a service; from the moment it took its lock, before the task lists are
// read; or from the moment it said it started, the next runs shown; until
// the due time lies 10 s behind): the hourly runs of that minute run once
// when the start ends, each said late because of the start when the start
// ended after the due time, and the next-run column then shows the next hour.
TEST_F(UnattendedProgramTest, ATimeDueWhileTheStartIsStalledRunsOnceWhenItEnds) {
    if (!QFileInfo::exists(kFaketime)) GTEST_SKIP() << "needs libfaketime (scripts/setup installs it)";
    seed({QStringLiteral("--minute=3")});
    const QDate jour = QDate::currentDate();
    const QString date = jour.toString(QStringLiteral("dd/MM/yyyy"));
    enum Arret { Lancement, Verrou, Demarre };
    const struct {
        const char* libelle;
        int heure;
        Arret arret;
    } cas[] = {{"before the task lists are read", 10, Verrou},
               {"once the next runs are shown", 11, Demarre},
               {"at once after the launch", 12, Lancement}};
    int vies = 0;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.libelle);
        ++vies;
        const QDateTime du(jour, QTime(c.heure, 3), Qt::UTC);
        QProcess p;
        if (c.arret == Lancement) {
            // Held before the preloaded clock has even started: the clock
            // is the real one moved, 5 s before the due time at the launch.
            QProcessEnvironment env = ServiceEnvironment();
            env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
            Precharger(env, kFaketime);
            const qint64 decalage = QDateTime::currentDateTimeUtc().msecsTo(du.addSecs(-5));
            env.insert(QStringLiteral("FAKETIME"), TexteDecalage(decalage));
            env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
            p.setProcessEnvironment(env);
        } else {
            p.setProcessEnvironment(SousFaketime(QStringLiteral("UTC"), du.addSecs(-5)));
        }
        QElapsedTimer depuis;
        depuis.start();
        p.start(QStringLiteral(DOZEROR_EXE), {});
        ASSERT_TRUE(p.waitForStarted());
        QByteArray err;
        const QByteArray pid = QByteArray::number(p.processId()) + '\n';
        const bool vu = c.arret == Lancement || waitFor(p, err, 60000, [&] {
            return c.arret == Verrou ? readFile(QStringLiteral("Settings/SX3_Dozeror.lock")) == pid
                                     : err.contains("SX3_Dozeror: Started\n");
        });
        ASSERT_TRUE(vu) << err.constData();
        ASSERT_EQ(::kill(pid_t(p.processId()), SIGSTOP), 0);
        // The clock the program read started 5 s before the due time.
        ASSERT_LT(depuis.elapsed(), 5000) << "the start was already past the due time";
        // The machine's own slowness, not a wait for the program.
        while (depuis.elapsed() < 15000) QThread::msleep(50);
        ASSERT_EQ(::kill(pid_t(p.processId()), SIGCONT), 0);
        const QString heure = QStringLiteral(" %1:03:00").arg(c.heure, 2, 10, QLatin1Char('0'));
        const QString suivante = QStringLiteral(" %1:03:00").arg(c.heure + 1, 2, 10, QLatin1Char('0'));
        const bool fait = waitFor(p, err, 90000, [&] {
            const QString j = journal();
            return j.count(QStringLiteral("UL: Remove from Current List: 000003")) >= vies &&
                   j.contains(QStringLiteral("UL: 000003 |New Timing: ") + date + suivante);
        });
        stop(p);
        const QString log = journal();
        ASSERT_TRUE(fait) << err.constData() << log.toStdString();
        // The start ended after the due time.
        const QString fin = QStringLiteral("DL: Check to delete old downloaded files: End");
        EXPECT_GT(HeureDeLigne(log, fin, log.lastIndexOf(fin)), du.time()) << log.toStdString();
        for (const auto& [sens, no] : kDemo) {
            EXPECT_EQ(Mises(log, QString::fromLatin1(sens), QString::fromLatin1(no), date + heure), 1)
                << sens << no << "\n" << log.toStdString();
            // Stalled once it said it started, the start had ended before
            // the due time: the first scan, right after the start, took it
            // in time, or the stall held the loop; never the start's doing.
            EXPECT_EQ(Retards(log, QString::fromLatin1(sens), QString::fromLatin1(no), date + heure,
                              QStringLiteral("the program's start")),
                      c.arret == Demarre ? 0 : 1)
                << sens << no << "\n" << log.toStdString();
        }
    }
}

// The clock put back by a time server's correction from 10:03:4x to 0.5 s
// before 07:03 while the program runs: the scan that sees the correction
// says so and takes the hourly runs of 07:03, which run once.
TEST_F(UnattendedProgramTest, ATimeDueHalfASecondAfterAClockCorrectionRunsOnce) {
    if (!QFileInfo::exists(kFaketime)) GTEST_SKIP() << "needs libfaketime (scripts/setup installs it)";
    seed({QStringLiteral("--minute=3")});
    const QDate jour = QDateTime::currentDateTimeUtc().date();
    const QString date = jour.toString(QStringLiteral("dd/MM/yyyy"));
    auto reel = [] { return QDateTime::currentMSecsSinceEpoch(); };
    const qint64 matin = QDateTime(jour, QTime(10, 2, 45), Qt::UTC).toMSecsSinceEpoch();
    const qint64 avance = matin - reel();
    ASSERT_NO_FATAL_FAILURE(Decaler(avance));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(DemarrerDecale(p));
    QByteArray err;
    // The 10:03 runs: the scan that queued them shows the scans' phase.
    const QString dix = QStringLiteral("DL: Add to TODO List: 000001 |Auto: True |Priority: High |Timing: ") + date +
                        QStringLiteral(" 10:03:00");
    ASSERT_TRUE(waitFor(p, err, 90000, [&] {
        return journal().contains(QStringLiteral("UL: Remove from Current List: 000003"));
    })) << err.constData() << journal().toStdString();
    QString log = journal();
    const QTime vu = HeureDeLigne(log, dix);
    ASSERT_TRUE(vu.isValid()) << log.toStdString();
    const qint64 scan = QDateTime(jour, vu, Qt::UTC).toMSecsSinceEpoch() - avance;
    // The first scan at least 3 s ahead is to read 07:02:59.5, the one
    // before it the clock as it was.
    qint64 cible = scan;
    while (cible < reel() + 3000) cible += 10000;
    while (reel() < cible - 8000) QThread::msleep(20);
    const qint64 correction = QDateTime(jour, QTime(7, 2, 59, 500), Qt::UTC).toMSecsSinceEpoch();
    ASSERT_NO_FATAL_FAILURE(Decaler(correction - cible));
    const QString suivante = QStringLiteral("UL: 000003 |New Timing: ") + date + QStringLiteral(" 08:03:00");
    const bool fait = waitFor(p, err, 90000, [&] {
        const QString j = journal();
        return j.count(QStringLiteral("UL: Remove from Current List: 000003")) >= 2 && j.contains(suivante);
    });
    stop(p);
    log = journal();
    ASSERT_TRUE(fait) << err.constData() << log.toStdString();
    // The correction was seen within a second before 07:03.
    const QTime recul = HeureDeLigne(log, QStringLiteral("DL: Clock put back by more than 2 h"));
    EXPECT_GT(recul, QTime(7, 2, 59)) << log.toStdString();
    EXPECT_LT(recul, QTime(7, 3)) << log.toStdString();
    for (const auto& [sens, no] : kDemo)
        EXPECT_EQ(Mises(log, QString::fromLatin1(sens), QString::fromLatin1(no), date + QStringLiteral(" 07:03:00")), 1)
            << sens << no << "\n" << log.toStdString();
}

// The program held (SIGSTOP, as a busy machine holds it) while a time
// server puts the clock back from 10:03:xx to 07:02:59.5, and for 12 s
// after: the scan that sees the correction comes past the window of 07:03,
// says the correction, and takes the hourly runs of 07:03 that are not
// still in the queue, which run once, each said late because of the
// correction.
TEST_F(UnattendedProgramTest, ATimeDueWhileTheLoopIsHeldAcrossAClockCorrectionRunsOnceLate) {
    if (!QFileInfo::exists(kFaketime)) GTEST_SKIP() << "needs libfaketime (scripts/setup installs it)";
    seed({QStringLiteral("--minute=3")});
    const QDate jour = QDateTime::currentDateTimeUtc().date();
    const QString date = jour.toString(QStringLiteral("dd/MM/yyyy"));
    auto reel = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // The program's clock reads `a` now.
    auto regler = [&](const QDateTime& a) { ASSERT_NO_FATAL_FAILURE(Decaler(a.toMSecsSinceEpoch() - reel())); };
    regler(QDateTime(jour, QTime(10, 2, 45), Qt::UTC));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(DemarrerDecale(p));
    QByteArray err;
    // The 10:03 runs are over: the scans go on every 10 s.
    ASSERT_TRUE(waitFor(p, err, 90000, [&] {
        const QString j = journal();
        return j.contains(QStringLiteral("UL: Remove from Current List: 000003")) &&
               j.contains(QStringLiteral("DL: Remove from Current List: 000001"));
    })) << err.constData() << journal().toStdString();
    ASSERT_EQ(::kill(pid_t(p.processId()), SIGSTOP), 0);
    QElapsedTimer retenu;
    retenu.start();
    regler(QDateTime(jour, QTime(7, 2, 59, 500), Qt::UTC));
    // The machine's own slowness, not a wait for the program.
    while (retenu.elapsed() < 12000) QThread::msleep(50);
    ASSERT_EQ(::kill(pid_t(p.processId()), SIGCONT), 0);
    const QString suivante = QStringLiteral("UL: 000002 |New Timing: ") + date + QStringLiteral(" 08:03:00");
    const bool fait = waitFor(p, err, 90000, [&] {
        const QString j = journal();
        return j.count(QStringLiteral("UL: Remove from Current List: 000002")) >= 2 && j.contains(suivante);
    });
    stop(p);
    const QString log = journal();
    ASSERT_TRUE(fait) << err.constData() << log.toStdString();
    // The correction was seen, once in each direction, past the window of
    // 07:03 (half a window: 6 s).
    for (const char* sens : {"DL", "UL"}) {
        const QString ligne = QString::fromLatin1(sens) + QStringLiteral(": Clock put back by more than 2 h");
        EXPECT_EQ(log.count(ligne), 1) << log.toStdString();
        EXPECT_GT(HeureDeLigne(log, ligne), QTime(7, 3, 6)) << log.toStdString();
    }
    // The first upload had left the queue when the second one ran: it is
    // free to run at 07:03. The others may still have been in their pause
    // after the run when the program was held (a task running at its due
    // time is not queued again): never twice.
    const QString sept = date + QStringLiteral(" 07:03:00");
    EXPECT_EQ(Mises(log, QStringLiteral("UL"), QStringLiteral("000002"), sept), 1) << log.toStdString();
    EXPECT_EQ(Retards(log, QStringLiteral("UL"), QStringLiteral("000002"), sept, QStringLiteral("a clock correction")),
              1)
        << log.toStdString();
    for (const auto& [sens, no] : kDemo) {
        EXPECT_LE(Mises(log, QString::fromLatin1(sens), QString::fromLatin1(no), sept), 1)
            << sens << no << "\n" << log.toStdString();
        EXPECT_EQ(Retards(log, QString::fromLatin1(sens), QString::fromLatin1(no), sept,
                          QStringLiteral("a clock correction")),
                  Mises(log, QString::fromLatin1(sens), QString::fromLatin1(no), sept))
            << sens << no << "\n" << log.toStdString();
    }
}

// A time server puts the clock back 3 h while the program starts (launched
// at 10:02:55, held from the moment it took its lock, before the task lists
// are read, for 15 s): the first scan takes from the launch as the new
// clock shows it, 07:02:55. It says the correction once in each direction,
// the hourly runs of 07:03 run once, each said late because of the start
// and the correction, none of 10:03 runs, and the next runs are 08:03.
TEST_F(UnattendedProgramTest, AClockPutBackDuringTheStartRunsWhatItShowsFromTheLaunchOnOnce) {
    if (!QFileInfo::exists(kFaketime)) GTEST_SKIP() << "needs libfaketime (scripts/setup installs it)";
    seed({QStringLiteral("--minute=3")});
    const QDate jour = QDateTime::currentDateTimeUtc().date();
    const QString date = jour.toString(QStringLiteral("dd/MM/yyyy"));
    const qint64 avance =
        QDateTime(jour, QTime(10, 2, 55), Qt::UTC).toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch();
    ASSERT_NO_FATAL_FAILURE(Decaler(avance));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(DemarrerDecale(p));
    QByteArray err;
    const QByteArray pid = QByteArray::number(p.processId()) + '\n';
    ASSERT_TRUE(waitFor(p, err, 60000, [&] { return readFile(QStringLiteral("Settings/SX3_Dozeror.lock")) == pid; }))
        << err.constData();
    ASSERT_EQ(::kill(pid_t(p.processId()), SIGSTOP), 0);
    QElapsedTimer retenu;
    retenu.start();
    ASSERT_NO_FATAL_FAILURE(Decaler(avance - 3 * 3600 * 1000));
    // The machine's own slowness, not a wait for the program: the first
    // scan comes past the window of 07:03.
    while (retenu.elapsed() < 15000) QThread::msleep(50);
    ASSERT_EQ(::kill(pid_t(p.processId()), SIGCONT), 0);
    const bool fait = waitFor(p, err, 90000, [&] {
        const QString j = journal();
        return j.contains(QStringLiteral("UL: Remove from Current List: 000003")) &&
               j.contains(QStringLiteral("UL: 000003 |New Timing: ") + date + QStringLiteral(" 08:03:00"));
    });
    stop(p);
    const QString log = journal();
    ASSERT_TRUE(fait) << err.constData() << log.toStdString();
    for (const char* sens : {"DL", "UL"}) {
        EXPECT_EQ(log.count(QString::fromLatin1(sens) + QStringLiteral(": Clock put back by more than 2 h")), 1)
            << log.toStdString();
        EXPECT_EQ(log.count(QString::fromLatin1(sens) + QStringLiteral(": Clock put back by more than 2 h during the "
                                                                       "start (by 3 h 00 min)")),
                  1)
            << log.toStdString();
    }
    for (const auto& [sens, no] : kDemo) {
        const QString s = QString::fromLatin1(sens), n = QString::fromLatin1(no);
        EXPECT_EQ(Mises(log, s, n, date + QStringLiteral(" 07:03:00")), 1) << sens << no << "\n" << log.toStdString();
        EXPECT_EQ(Retards(log, s, n, date + QStringLiteral(" 07:03:00"),
                          QStringLiteral("the program's start (the scans begin when it ends), the clock put back by "
                                         "3 h 00 min during it")),
                  1)
            << sens << no << "\n" << log.toStdString();
        EXPECT_EQ(Mises(log, s, n, date + QStringLiteral(" 10:03:00")), 0) << sens << no << "\n" << log.toStdString();
    }
}

// The disk of the settings fills in the first pass of the autumn's repeated
// hour, after the start: the 02:08 runs are kept in the reserve beside the
// file of last runs, which still holds last night's. Started again at 02:07
// CET, the program reads them there and runs nothing a second time at 02:08.
TEST_F(UnattendedProgramTest, AFullDiskThenARestartInTheRepeatedHourRunsNothingAgain) {
    if (!QFileInfo::exists(kFaketime)) GTEST_SKIP() << "needs libfaketime (scripts/setup installs it)";
    SmallDisk disk(path(QStringLiteral("Settings")), 512 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root): the full disk is not tried";
    seed({QStringLiteral("--minute=8"), QStringLiteral("--udp-port=%1").arg(PortLibre())});
    const QByteArray hier = kHierALHeure;
    writeFile(QStringLiteral("Settings/SX3_Dozeror_Runs.ini"), hier);
    const QString reserve = path(QStringLiteral("Settings/SX3_Dozeror_Runs.reserve"));
    auto vie = [&](const QDateTime& utc, const std::function<bool()>& fini) { VieAParis(utc, 120000, fini); };
    // 02:07:20 CEST: once the start has read the last runs (and made the
    // reserve), the disk fills.
    const QString prevu = QStringLiteral("UL: 000003 |New Timing: 25/10/2026 02:08:00");
    bool plein = false;
    ASSERT_NO_FATAL_FAILURE(vie(QDateTime(QDate(2026, 10, 25), QTime(0, 7, 20), Qt::UTC), [&] {
        if (!plein && journal().contains(prevu)) {
            EXPECT_TRUE(QFileInfo::exists(reserve));
            disk.fill();
            plein = true;
        }
        return journal().contains(QStringLiteral("UL: Remove from Current List: 000003"));
    }));
    EXPECT_EQ(journal().count(QStringLiteral("Scan: the disk is full: the tasks' last runs are kept in the reserve ")),
              1)
        << journal().toStdString();
    EXPECT_EQ(readFile(QStringLiteral("Settings/SX3_Dozeror_Runs.ini")).toStdString(), hier.toStdString());
    // 02:07:20 CET, the disk still full: the 02:08 scan passes. The first
    // life may have been stopped in the pause after its last run, before
    // that run's next time was said: only the second life's line counts.
    const QString passe = QStringLiteral("UL: 000003 |New Timing: 25/10/2026 03:08:00");
    const qsizetype avant = journal().count(passe);
    ASSERT_NO_FATAL_FAILURE(vie(QDateTime(QDate(2026, 10, 25), QTime(1, 7, 20), Qt::UTC),
                                [&] { return journal().count(passe) > avant; }));
    const QString log = journal();
    EXPECT_EQ(log.count(QStringLiteral("Scan: the tasks' last runs are read from the reserve ")), 1) << log.toStdString();
    for (const char* run : {"DL: Add to TODO List: 000001", "UL: Add to TODO List: 000002", "UL: Add to TODO List: 000003"})
        EXPECT_EQ(log.count(QString::fromLatin1(run)), 1) << run << "\n" << log.toStdString();
}

// No file of last runs, and the hourly download's 02:59 run was held in the
// queue past the clocks' going back: it ran, and wrote its history, at
// 02:00:23 CET. Started again at 02:58:40 CET, the program does not run it
// again at 02:59 CET, though the figures of that run come before 02:59.
TEST_F(UnattendedProgramTest, ARunHeldPastTheClocksGoingBackIsNotMadeAgainWithoutTheFileOfLastRuns) {
    if (!QFileInfo::exists(kFaketime)) GTEST_SKIP() << "needs libfaketime (scripts/setup installs it)";
    seed({QStringLiteral("--minute=59"), QStringLiteral("--udp-port=%1").arg(PortLibre())});
    ASSERT_FALSE(QFileInfo::exists(path(QStringLiteral("Settings/SX3_Dozeror_Runs.ini"))));
    avecFichier(kFichierHistoriques, [&](char* position) {
        TaskHistoryRecord h;
        h.TypeTache = QStringLiteral("DL");
        h.No = QStringLiteral("000001");
        h.Fichier = QStringLiteral("20261025_flash.wav");
        h.DateTransfert = QStringLiteral("20261025");
        h.HeureTransfert = QStringLiteral("020023");
        h.SetMomentFichier(QDateTime(QDate(2026, 10, 25), QTime(2, 58)));
        h.Taille = 264644;
        h.Mode = QStringLiteral("O");
        h.Message = QStringLiteral("Ok");
        h.Empreinte = EmpreinteHistorique(h.Fichier);
        QByteArray e = h.ToImage();
        char cle[255];
        uint32_t longueur = uint32_t(e.size());
        ASSERT_EQ(btr::BTRCALL(btr::op::kInsert, position, e.data(), &longueur, cle, 255, 0), 0);
    });
    // The demo's uploads fall due at the same minute and keep no history:
    // they run, after the look that would have queued the download.
    ASSERT_NO_FATAL_FAILURE(VieAParis(QDateTime(QDate(2026, 10, 25), QTime(1, 58, 40), Qt::UTC), 120000, [&] {
        const QString j = journal();
        return j.contains(QStringLiteral("UL: Remove from Current List: 000002")) &&
               j.contains(QStringLiteral("UL: Remove from Current List: 000003"));
    }));
    EXPECT_FALSE(journal().contains(QStringLiteral("DL: Add to TODO List: 000001"))) << journal().toStdString();
}

// What befalls the record of the last runs between two lives of the
// program in the autumn's repeated hour.
enum class Degat { FichierManquant, FichierAbime, ReserveAbimee, ReserveEtrangere };

std::string NomDegat(const ::testing::TestParamInfo<Degat>& i) {
    static const char* const noms[] = {"RunsFileMissing", "RunsFileDamaged", "BothReserveSlotsDamaged",
                                       "ForeignReserve"};
    return noms[int(i.param)];
}

class RepeatedHourDamageTest : public UnattendedProgramTest, public ::testing::WithParamInterface<Degat> {};

// The demo's tasks run at 02:08 CEST (a scan queues them up to a few
// seconds ahead of their time); then the record of their runs is lost
// (its file missing or damaged; the runs only in a reserve whose two slots
// are damaged, or in a reserve put back from another state of the file).
// Started again at 02:07:20 CET, the program says what is damaged, and the
// download's history bounds it: at 02:08 it does not run a second time.
// (The demo's two uploads send now-playing data and write no history: what
// bounds them is the record of last runs alone.)
TEST_P(RepeatedHourDamageTest, TheDownloadRunsOnceAndTheDamageIsSaid) {
    if (!QFileInfo::exists(kFaketime)) GTEST_SKIP() << "needs libfaketime (scripts/setup installs it)";
    seed({QStringLiteral("--minute=8"), QStringLiteral("--udp-port=%1").arg(PortLibre())});
    const QByteArray hier = kHierALHeure;
    const QString runs = QStringLiteral("Settings/SX3_Dozeror_Runs.ini");
    writeFile(runs, hier);
    const QString reserve = path(QStringLiteral("Settings/SX3_Dozeror_Runs.reserve"));
    auto vie = [&](const QDateTime& utc, const std::function<bool()>& fini) { VieAParis(utc, 150000, fini); };
    ASSERT_NO_FATAL_FAILURE(vie(QDateTime(QDate(2026, 10, 25), QTime(0, 7, 20), Qt::UTC), [&] {
        const QString j = journal();
        return j.contains(QStringLiteral("DL: Remove from Current List: 000001")) &&
               j.contains(QStringLiteral("UL: Remove from Current List: 000002")) &&
               j.contains(QStringLiteral("UL: Remove from Current List: 000003"));
    }));
    const QByteArray passe = readFile(runs);
    ASSERT_TRUE(passe.contains("2026-10-25 02:08")) << passe.constData();
    QString dit;
    switch (GetParam()) {
        case Degat::FichierManquant:
            ASSERT_TRUE(QFile::remove(path(runs)));
            dit = QStringLiteral("Scan: no record of the tasks' last runs (");
            break;
        case Degat::FichierAbime:
            writeFile(runs, QByteArrayLiteral("\x01\x02[DL\r\n000001=2026-1"));
            dit = QStringLiteral("Err: Scan: the record of the tasks' last runs is damaged (");
            break;
        case Degat::ReserveAbimee: {
            // The disk was full: the file kept last night's runs, the reserve
            // got the night's, in both its slots, and both were damaged since.
            writeFile(runs, hier);
            const QByteArray tag = QCryptographicHash::hash(hier, QCryptographicHash::Sha256);
            ASSERT_EQ(platform::WriteReserve(reserve, tag, passe), 0);
            ASSERT_EQ(platform::WriteReserve(reserve, tag, passe), 0);
            QFile f(reserve);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            for (const qint64 a : {platform::kReserveHeaderBytes + 4, f.size() / 2 + platform::kReserveHeaderBytes + 4}) {
                ASSERT_TRUE(f.seek(a));
                const char c = f.read(1).at(0);
                ASSERT_TRUE(f.seek(a));
                ASSERT_EQ(f.write(QByteArray(1, char(c ^ 0x5A))), 1);
            }
            f.close();
            ASSERT_FALSE(platform::ReadReserve(reserve).valid);
            dit = QStringLiteral("Err: Scan: the reserve for the tasks' last runs ") + reserve +
                  QStringLiteral(" is damaged: runs noted while the disk was full may be lost");
            break;
        }
        case Degat::ReserveEtrangere:
            // A Settings folder put back from a copy: the file as it was last
            // night, a reserve newer than another state of it.
            writeFile(runs, hier);
            ASSERT_EQ(platform::WriteReserve(reserve,
                                             QCryptographicHash::hash("another state", QCryptographicHash::Sha256),
                                             passe),
                      0);
            dit = QStringLiteral("Err: Scan: the reserve for the tasks' last runs ") + reserve +
                  QStringLiteral(" is damaged: it names another state of ");
            break;
    }
    const QString suivante = QStringLiteral("UL: 000003 |New Timing: 25/10/2026 03:08:00");
    const qsizetype avant = journal().count(suivante);
    const qsizetype ditAvant = journal().count(dit);
    ASSERT_NO_FATAL_FAILURE(vie(QDateTime(QDate(2026, 10, 25), QTime(1, 7, 20), Qt::UTC),
                                [&] { return journal().count(suivante) > avant; }));
    const QString log = journal();
    EXPECT_EQ(log.count(dit) - ditAvant, 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("DL: Add to TODO List: 000001")), 1) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Damages, RepeatedHourDamageTest,
                         ::testing::Values(Degat::FichierManquant, Degat::FichierAbime, Degat::ReserveAbimee,
                                           Degat::ReserveEtrangere),
                         NomDegat);

// A reserve smaller than twice the runs file (200 tasks' lines), holding the
// 02:08 runs of the repeated hour's first pass, newer than the file: started
// again at 02:07:20 CET, the program reads them before it makes the reserve
// larger, and runs nothing a second time at 02:08.
TEST_F(UnattendedProgramTest, ASmallReserveIsReadBeforeItGrowsAndNothingRunsAgain) {
    if (!QFileInfo::exists(kFaketime)) GTEST_SKIP() << "needs libfaketime (scripts/setup installs it)";
    seed({QStringLiteral("--minute=8"), QStringLiteral("--udp-port=%1").arg(PortLibre())});
    QByteArray hier = "[DL]\r\n000001=2026-10-24 02:08:00\r\n";
    for (int i = 100; i < 300; ++i) hier += "000" + QByteArray::number(i) + "=2026-10-24 02:08:00\r\n";
    hier += "[UL]\r\n000002=2026-10-24 02:08:00\r\n000003=2026-10-24 02:08:00\r\n";
    writeFile(QStringLiteral("Settings/SX3_Dozeror_Runs.ini"), hier);
    const QString reserve = path(QStringLiteral("Settings/SX3_Dozeror_Runs.reserve"));
    ASSERT_EQ(platform::MakeReserve(reserve, 8 * 1024 - platform::kReserveHeaderBytes), 0);
    ASSERT_LT(QFileInfo(reserve).size() / 2, 2 * hier.size());
    const QByteArray passe = QByteArray(hier).replace("2026-10-24 02:08:00", "2026-10-25 02:08:00");
    ASSERT_EQ(platform::WriteReserve(reserve, QCryptographicHash::hash(hier, QCryptographicHash::Sha256), passe), 0);
    QProcess p;
    p.setProcessEnvironment(SousFaketime(QStringLiteral("Europe/Paris"),
                                         QDateTime(QDate(2026, 10, 25), QTime(1, 7, 20), Qt::UTC)));
    p.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray err;
    const QString suivante = QStringLiteral("UL: 000003 |New Timing: 25/10/2026 03:08:00");
    const bool fait = waitFor(p, err, 120000, [&] { return journal().contains(suivante); });
    stop(p);
    const QString log = journal();
    ASSERT_TRUE(fait) << err.constData() << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Scan: the tasks' last runs are read from the reserve ") + reserve), 1)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Add to TODO List")), 0) << log.toStdString();
    EXPECT_GE(QFileInfo(reserve).size() / 2, 2 * hier.size()) << "made larger";
}

// A reserve left by a trial run as root: the service user's start names it,
// its owner and the command that gives it back.
TEST_F(UnattendedProgramTest, AReserveLeftByRootIsNamedAtTheStartWithItsOwnerAndTheFix) {
    if (!AutreUtilisateurPossible()) GTEST_SKIP() << "runs the program as another user: needs root and setpriv";
    seed();
    const QString reserve = path(QStringLiteral("Settings/SX3_Dozeror_Runs.reserve"));
    ASSERT_EQ(platform::MakeReserve(reserve, 8 * 1024 - platform::kReserveHeaderBytes), 0);
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(DemarrerCommeServiceAvecUnFichierDeRoot(reserve, err));
    const QString ligne =
        QStringLiteral("Err: Scan: the reserve for the tasks' last runs cannot be made at %1: Access denied; it "
                       "belongs to user root and user nobody (uid 65534) may not write it: give it to nobody (chown "
                       "nobody %1) or remove it (rm %1); should the disk fill, a restart would run again what ran "
                       "after it filled")
            .arg(reserve);
    EXPECT_EQ(journal().count(ligne), 1) << journal().toStdString();
}

// Download orders sent by UDP to the running program: its listener is bound
// from the settings at start-up; a second order that comes while the first
// one's run goes on is read, deferred, and runs once after it.
TEST_F(UnattendedProgramTest, TwoUdpDownloadOrdersRunTheirTaskTwiceOneAfterTheOther) {
    const quint16 port = PortLibre();
    // The hourly task half an hour away.
    const int minute = (QTime::currentTime().minute() + 30) % 60;
    seed({QStringLiteral("--minute=%1").arg(minute), QStringLiteral("--udp-port=%1").arg(port)});
    QProcess p;
    QByteArray err;
    ASSERT_TRUE(Demarrer(p, err, port)) << err.constData() << journal().toStdString();
    QUdpSocket pair;
    pair.writeDatagram("<Do:Download><SongId:JIN00010>", QHostAddress::LocalHost, port);
    QThread::msleep(100);
    pair.writeDatagram("<Do:Download><SongId:JIN00010>", QHostAddress::LocalHost, port);
    // The second run finds the sound the first one imported: it ends there.
    const bool fini = waitFor(p, err, 180000, [&] {
        const QString j = journal();
        return j.count(QStringLiteral("DL: 000005 |NoDL found: ")) >= 2 &&
               j.contains(QStringLiteral("DL: 000005: No Download: Same File Date and Same File Size"));
    });
    ASSERT_TRUE(fini) << err.constData() << journal().toStdString();
    QThread::msleep(1500);
    stop(p);
    const QString log = journal();
    EXPECT_EQ(log.count(QStringLiteral("UDP: Data arrival: <Do:Download><SongId:JIN00010>")), 2) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("UDP: From: 127.0.0.1:")));
    EXPECT_EQ(log.count(QStringLiteral("UDP: Download order deferred: 000005: a download is running")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("DL: 000005 |NoDL found: ")), 2) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("DL: 000005: ErrDL: False")), 1) << log.toStdString();
    // One after the other: the second run begins after the first one's end.
    const qsizetype fin1 = log.indexOf(QStringLiteral("DL: 000005: ErrDL: False"));
    EXPECT_GT(log.indexOf(QStringLiteral("DL: 000005 |NoDL found: "), log.indexOf(QStringLiteral("DL: 000005 |NoDL found: ")) + 1), fin1)
        << log.toStdString();
}

// The base's data folder on a small disk that is full when an order's
// download updates the base: the run fails in its closing line, one line
// names the file the base refused and why, no box waits; once room is back,
// the next order imports the sound again, as nothing marked it fetched.
TEST_F(UnattendedProgramTest, AFullDataDiskFailsTheOrdersRunAndTheNextRunImportsTheSoundAgain) {
    const quint16 port = PortLibre();
    std::unique_ptr<SmallDisk> petit;
    QProcess p;
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(DemarrerSurPetitDisque(petit, p, err, port, false));
    if (!petit->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root): the full disk is not tried";
    SmallDisk& disque = *petit;
    disque.fill();
    QUdpSocket pair;
    pair.writeDatagram("<Do:Download><SongId:JIN00010>", QHostAddress::LocalHost, port);
    const QString echec = QStringLiteral("DL: 000005: ErrDL: True |Failed: 1");
    ASSERT_TRUE(waitFor(p, err, 120000, [&] { return journal().contains(echec); }))
        << err.constData() << journal().toStdString();
    QString log = journal();
    // (The mail's failure, with no relay set, quotes it as its subject.)
    const QStringList refus = log.split(QLatin1Char('\n')).filter(QStringLiteral(":Err: DL: 000005 |Update Database: "));
    ASSERT_EQ(refus.size(), 1) << log.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("record write\\(s\\) refused by the base, the first on ") +
                                   QRegularExpression::escape(data()) +
                                   QStringLiteral("/VUVE\\w+\\.bt6: No space left on device \\|The file is fetched "
                                                  "and imported again at the next run"))
                    .match(refus[0])
                    .hasMatch())
        << refus[0].toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Err: Fichier:"))) << "a report per record";

    disque.empty();
    pair.writeDatagram("<Do:Download><SongId:JIN00010>", QHostAddress::LocalHost, port);
    const QString reussite = QStringLiteral("DL: 000005: ErrDL: False");
    const bool fini = waitFor(p, err, 120000, [&] {
        const QString j = journal();
        return j.contains(reussite) || j.contains(QStringLiteral("DL: 000005: No Download: Same File Date"));
    });
    stop(p);
    log = journal();
    ASSERT_TRUE(fini) << err.constData() << log.toStdString();
    EXPECT_TRUE(log.contains(reussite)) << "taken for fetched: " << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral(":Err: DL: 000005 |Update Database: ")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Err: Mail: Not sended |Subject: Err: DL: 000005 |Update Database: ")), 1)
        << "mailed: " << log.toStdString();
    EXPECT_FALSE(QString::fromLocal8Bit(err).contains(QStringLiteral("Box "))) << err.constData();
}

// The data disk fills part-way through a new title's update (the order's
// task made to duplicate the model, some room left on the disk): the run
// fails in its one line, no box at any free space; once room is back, the
// next order completes that title under the code it was given, with the
// same sound file, never a second title beside it, and both stations hold
// the same records for it, file by file, search index included (a station
// half made by the first run rewritten in place lacked the model's search
// entries: "DISKSJINGL…").
class TitreSurDisqueTest : public UnattendedProgramTest {
  protected:
    // The records of `code` in each of a station's own files ("VUVEA…" or
    // "VUVEB…"), by file number: for the search index their tag and value,
    // elsewhere one word a record; or, with `octets`, each record's bytes.
    std::map<QString, QStringList> RecordsDuTitre(QChar station, const QString& code, bool octets = false) {
        std::map<QString, QStringList> parFichier;
        const QStringList fichiers =
            QDir(data()).entryList({QStringLiteral("VUVE") + station + QStringLiteral("??.bt6")}, QDir::Files);
        for (const QString& f : fichiers) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(QFile::encodeName(data() + QLatin1Char('/') + f).constData(), &db, SQLITE_OPEN_READONLY,
                                nullptr) != SQLITE_OK) {
                ADD_FAILURE() << f.toStdString();
                sqlite3_close(db);
                continue;
            }
            sqlite3_stmt* st = nullptr;
            const QByteArray c = code.toLatin1();
            if (sqlite3_prepare_v2(db, "SELECT substr(data, 1, 10), hex(data) FROM dz_records WHERE instr(data, ?1) > 0",
                                   -1, &st, nullptr) == SQLITE_OK) {
                sqlite3_bind_blob(st, 1, c.constData(), int(c.size()), SQLITE_TRANSIENT);
                QStringList records;
                while (sqlite3_step(st) == SQLITE_ROW)
                    records << (octets ? QString::fromLatin1(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)))
                                : f.mid(5, 2) == QStringLiteral("29")
                                    ? QString::fromLatin1(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                                                          sqlite3_column_bytes(st, 0))
                                    : QStringLiteral("record"));
                records.sort();
                if (!records.isEmpty()) parFichier[f.mid(5, 2)] = records;
            } else {
                ADD_FAILURE() << f.toStdString() << ": " << sqlite3_errmsg(db);
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        return parFichier;
    }
    static std::string Texte(const std::map<QString, QStringList>& m) {
        std::string t;
        for (const auto& [f, r] : m) t += f.toStdString() + ": " + r.join(QStringLiteral(", ")).toStdString() + "\n";
        return t;
    }
    // The records of a file of the data folder that hold `contient`, their bytes.
    QList<QByteArray> Rangees(const QString& fichier, const QByteArray& contient) {
        QList<QByteArray> rangees;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(data() + QLatin1Char('/') + fichier).constData(), &db,
                            SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << fichier.toStdString();
            sqlite3_close(db);
            return rangees;
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT data FROM dz_records WHERE instr(data, ?1) > 0", -1, &st, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_blob(st, 1, contient.constData(), int(contient.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                rangees << QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
        } else {
            ADD_FAILURE() << fichier.toStdString() << ": " << sqlite3_errmsg(db);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rangees;
    }
    // The totals of the title's category on a station ("A", "B"): its
    // count of titles and their duration, as file 21 keeps them.
    QString TotauxCategorie(QChar station, const QString& code) {
        const QList<QByteArray> chanson = Rangees(QStringLiteral("VUVE") + station + QStringLiteral("22.bt6"), code.toLatin1());
        if (chanson.size() != 1 || chanson[0].size() < 73) return QStringLiteral("no song record");
        const QByteArray cle = "CATEG" + chanson[0].mid(68, 5);
        for (const QByteArray& r : Rangees(QStringLiteral("VUVE") + station + QStringLiteral("21.bt6"), cle))
            if (r.startsWith(cle) && r.size() >= 688) return QString::fromLatin1(r.mid(676, 12));
        return QStringLiteral("no category record");
    }
};

class DisqueDonneesEntamesTest : public TitreSurDisqueTest, public ::testing::WithParamInterface<qint64> {};

TEST_P(DisqueDonneesEntamesTest, TheNextRunCompletesTheSameTitleAndNoBoxWaits) {
    const quint16 port = PortLibre();
    std::unique_ptr<SmallDisk> petit;
    QProcess p;
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(DemarrerSurPetitDisque(petit, p, err, port, true));
    if (!petit->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root): the full disk is not tried";
    SmallDisk& disque = *petit;
    disque.fill(GetParam());
    QUdpSocket pair;
    pair.writeDatagram("<Do:Download><SongId:JIN00010>", QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitFor(p, err, 120000, [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: True")); }))
        << err.constData() << journal().toStdString();
    disque.empty();
    pair.writeDatagram("<Do:Download><SongId:JIN00010>", QHostAddress::LocalHost, port);
    const QString reussite = QStringLiteral("DL: 000005: ErrDL: False");
    const bool fini = waitFor(p, err, 120000, [&] { return journal().contains(reussite); });
    stop(p);
    const QString log = journal();
    ASSERT_TRUE(fini) << err.constData() << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral(":Err: DL: 000005 |Update Database: ")), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Err: Fichier:"))) << "a report per record: " << log.toStdString();
    EXPECT_FALSE(QString::fromLocal8Bit(err).contains(QStringLiteral("Box "))) << err.constData();
    // One code for both runs, one place in the library.
    QSet<QString> codes, sons;
    const QRegularExpression idSong(QStringLiteral("IdSong: (\\w{8}) "));
    const QRegularExpression son(QStringLiteral("Copy Sound file on server: Begin: .* to (.*)$"));
    for (const QString& l : log.split(QLatin1Char('\n'))) {
        if (const auto m = idSong.match(l); m.hasMatch()) codes << m.captured(1);
        if (const auto m = son.match(l.trimmed()); m.hasMatch()) sons << m.captured(1);
    }
    EXPECT_EQ(codes.size(), 1) << log.toStdString();
    EXPECT_EQ(sons.size(), 1) << log.toStdString();
    EXPECT_FALSE(codes.contains(QStringLiteral("JIN00010")));
    ASSERT_EQ(codes.size(), 1);
    const QString code = *codes.begin();
    const auto a = RecordsDuTitre(QLatin1Char('A'), code);
    const auto b = RecordsDuTitre(QLatin1Char('B'), code);
    EXPECT_EQ(Texte(a), Texte(b)) << "station 1 (A) against station 2 (B)";
    ASSERT_TRUE(a.count(QStringLiteral("29"))) << Texte(a);
    EXPECT_TRUE(a.at(QStringLiteral("29")).contains(QStringLiteral("DISKSJINGL"))) << Texte(a);
    EXPECT_TRUE(a.at(QStringLiteral("29")).filter(QRegularExpression(QStringLiteral("^DUREE\\d{5}$"))).size() == 1)
        << Texte(a);
}

INSTANTIATE_TEST_SUITE_P(LeftOnTheDisk, DisqueDonneesEntamesTest,
                         ::testing::Values(qint64(48 * 1024), qint64(200 * 1024), qint64(300 * 1024),
                                           qint64(350 * 1024)),
                         [](const ::testing::TestParamInfo<qint64>& i) { return std::to_string(i.param / 1024) + "KB"; });

// The first order writes the new title whole on station 1 and is refused on
// station 2; the next one meets a disk still short: station 1's records stay
// as they were, byte for byte, the "half made" line names station 2 only,
// and station 2 holds at least what it held; with space back, both hold the
// same records. A completing run that erased a whole station and wrote it
// again left it lacking rows at each of these levels.
struct DeuxNiveaux {
    qint64 premier;
    qint64 second;
    // The day's sound replaced by a longer one between the two orders.
    bool sonRemplace = false;
};
class CompletionDisqueCourtTest : public TitreSurDisqueTest, public ::testing::WithParamInterface<DeuxNiveaux> {};

TEST_P(CompletionDisqueCourtTest, AStationHoldingTheTitleWholeKeepsItWhileAnotherIsCompleted) {
    const quint16 port = PortLibre();
    std::unique_ptr<SmallDisk> petit;
    QProcess p;
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(DemarrerSurPetitDisque(petit, p, err, port, true));
    if (!petit->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root): the full disk is not tried";
    SmallDisk& disque = *petit;
    const QString echec = QStringLiteral("DL: 000005: ErrDL: True");
    const QString reussite = QStringLiteral("DL: 000005: ErrDL: False");
    QUdpSocket pair;

    disque.fill(GetParam().premier);
    pair.writeDatagram("<Do:Download><SongId:JIN00010>", QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitFor(p, err, 120000, [&] { return journal().contains(echec); }))
        << err.constData() << journal().toStdString();
    const qsizetype finPremier = journal().size();
    const auto m = QRegularExpression(QStringLiteral("IdSong: (\\w{8}) ")).match(journal());
    ASSERT_TRUE(m.hasMatch()) << journal().toStdString();
    const QString code = m.captured(1);
    const auto a1 = RecordsDuTitre(QLatin1Char('A'), code);
    const auto b1 = RecordsDuTitre(QLatin1Char('B'), code);
    const auto a1octets = RecordsDuTitre(QLatin1Char('A'), code, true);
    // The first order refused a write of station 1's (its own files, or the
    // sound information it alone gets): it holds the title's records, not
    // all the order writes there.
    const auto premierRefus =
        QRegularExpression(QStringLiteral("refused by the base, the first on [^ ]*/(VUVE\\w+\\.bt6)")).match(journal());
    ASSERT_TRUE(premierRefus.hasMatch()) << journal().toStdString();
    const QString refuse = premierRefus.captured(1);
    const bool unRefuse = refuse.startsWith(QStringLiteral("VUVEA")) || refuse == QStringLiteral("VUVE037.bt6");

    disque.empty();
    if (GetParam().sonRemplace) {
        // A tenth longer: the song record's seconds stay as they were.
        const QString jour = home() + QStringLiteral("/drives/C/Depot/") +
                             QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("_flash.wav");
        ASSERT_TRUE(QFileInfo::exists(jour)) << jour.toStdString();
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=440:sample_rate=48000:duration=3.3", "-ac", "1", jour});
        ASSERT_TRUE(ff.waitForFinished(60000));
        ASSERT_EQ(ff.exitCode(), 0) << ff.readAllStandardError().constData();
    }
    disque.fill(GetParam().second);
    pair.writeDatagram("<Do:Download><SongId:JIN00010>", QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitFor(p, err, 120000, [&] {
        const QString j = journal().mid(finPremier);
        return j.contains(echec) || j.contains(reussite);
    })) << err.constData() << journal().toStdString();
    const qsizetype finSecond = journal().size();
    const QString second = journal().mid(finPremier);
    const auto a2octets = RecordsDuTitre(QLatin1Char('A'), code, true);
    const auto a2 = RecordsDuTitre(QLatin1Char('A'), code);
    const auto b2 = RecordsDuTitre(QLatin1Char('B'), code);
    // Ended well only with every station holding all of it.
    if (second.contains(reussite)) {
        EXPECT_EQ(TotauxCategorie(QLatin1Char('A'), code), TotauxCategorie(QLatin1Char('B'), code))
            << second.toStdString();
        EXPECT_EQ(Rangees(QStringLiteral("VUVE037.bt6"), code.toLatin1()).size(), 1) << second.toStdString();
    }

    // Space back: an order that did not end well is followed by one that does.
    disque.empty();
    bool fini = second.contains(reussite);
    if (!fini) {
        pair.writeDatagram("<Do:Download><SongId:JIN00010>", QHostAddress::LocalHost, port);
        fini = waitFor(p, err, 120000, [&] { return journal().mid(finSecond).contains(reussite); });
    }
    stop(p);
    const QString log = journal();
    ASSERT_TRUE(fini) << err.constData() << log.toStdString();
    EXPECT_FALSE(QString::fromLocal8Bit(err).contains(QStringLiteral("Box "))) << err.constData();
    const auto a3 = RecordsDuTitre(QLatin1Char('A'), code);
    const auto b3 = RecordsDuTitre(QLatin1Char('B'), code);
    EXPECT_EQ(Texte(a3), Texte(b3)) << "station 1 (A) against station 2 (B)";
    ASSERT_TRUE(a3.count(QStringLiteral("29"))) << Texte(a3);
    EXPECT_TRUE(a3.at(QStringLiteral("29")).contains(QStringLiteral("DISKSJINGL"))) << Texte(a3);

    // As a title made whole at once: both stations count it in its
    // category alike, and its sound information is there.
    EXPECT_EQ(TotauxCategorie(QLatin1Char('A'), code), TotauxCategorie(QLatin1Char('B'), code)) << log.toStdString();
    EXPECT_TRUE(TotauxCategorie(QLatin1Char('A'), code).contains(QRegularExpression(QStringLiteral("^\\d{12}$"))))
        << TotauxCategorie(QLatin1Char('A'), code).toStdString();
    EXPECT_EQ(Rangees(QStringLiteral("VUVE037.bt6"), code.toLatin1()).size(), 1) << log.toStdString();

    // The level is one where the first order leaves station 1 holding the
    // title's records, and refuses a write of station 2's or of its own.
    ASSERT_EQ(Texte(a1), Texte(a3)) << "station 1 after the first order:\n" << Texte(a1) << log.toStdString();
    ASSERT_TRUE(unRefuse || Texte(b1) != Texte(a3) || refuse.startsWith(QStringLiteral("VUVEB")))
        << refuse.toStdString() << "\nstation 2 after the first order:\n" << Texte(b1);
    const QString demi = QStringLiteral(" holds the title half made");
    if (GetParam().sonRemplace) {
        // Every station holds this sound's length, to the millisecond.
        const auto duree = QRegularExpression(QStringLiteral("SoundDuration \\([^)]*\\): (\\d+) ms")).match(second);
        ASSERT_TRUE(duree.hasMatch()) << second.toStdString();
        for (QChar station : {QLatin1Char('A'), QLatin1Char('B')}) {
            const QList<QByteArray> fiche = Rangees(QStringLiteral("VUVE") + station + QStringLiteral("26.bt6"), code.toLatin1());
            ASSERT_EQ(fiche.size(), 1) << "station " << station.toLatin1();
            qint32 ms = 0;
            std::memcpy(&ms, fiche[0].constData() + 116, 4);
            EXPECT_EQ(ms, duree.captured(1).toInt()) << "station " << station.toLatin1() << "\n" << log.toStdString();
        }
        EXPECT_FALSE(second.contains(QStringLiteral("holds the title whole"))) << second.toStdString();
    } else if (unRefuse) {
        // What the first order could not write there is written, and it
        // keeps every record it held.
        EXPECT_TRUE(second.contains(QStringLiteral("Station 1") + demi + QStringLiteral(": it lacks ")))
            << second.toStdString();
        EXPECT_FALSE(second.contains(QStringLiteral("Station 1 holds the title whole"))) << second.toStdString();
        for (const auto& [fichier, records] : a1) {
            QStringList reste = a2.count(fichier) ? a2.at(fichier) : QStringList();
            for (const QString& r : records)
                EXPECT_TRUE(reste.removeOne(r)) << "station 1 lost " << r.toStdString() << " of " << fichier.toStdString();
        }
    } else {
        EXPECT_EQ(Texte(a2octets), Texte(a1octets)) << "station 1 rewritten or erased by the completing order\n"
                                                    << second.toStdString();
        EXPECT_FALSE(second.contains(QStringLiteral("Station 1") + demi)) << second.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Station 1") + demi)) << log.toStdString();
        EXPECT_TRUE(second.contains(QStringLiteral("Station 1 holds the title whole: left as it is")))
            << second.toStdString();
    }
    if (!b1.empty()) {
        EXPECT_TRUE(second.contains(QStringLiteral("Station 2") + demi + QStringLiteral(": it lacks ")))
            << second.toStdString();
    }
    // Station 2 never holds less than it held.
    for (const auto& [fichier, records] : b1) {
        QStringList reste = b2.count(fichier) ? b2.at(fichier) : QStringList();
        for (const QString& r : records)
            EXPECT_TRUE(reste.removeOne(r)) << "station 2 lost " << r.toStdString() << " of " << fichier.toStdString()
                                            << "\nbefore:\n" << Texte(b1) << "after:\n" << Texte(b2);
    }
}

INSTANTIATE_TEST_SUITE_P(LeftOnTheDisk, CompletionDisqueCourtTest,
                         ::testing::Values(DeuxNiveaux{350 * 1024, 150 * 1024}, DeuxNiveaux{350 * 1024, 100 * 1024},
                                           DeuxNiveaux{350 * 1024, 48 * 1024}, DeuxNiveaux{300 * 1024, 150 * 1024},
                                           DeuxNiveaux{300 * 1024, 100 * 1024}, DeuxNiveaux{300 * 1024, 48 * 1024},
                                           DeuxNiveaux{250 * 1024, 150 * 1024}, DeuxNiveaux{250 * 1024, 100 * 1024},
                                           DeuxNiveaux{250 * 1024, 48 * 1024}, DeuxNiveaux{250 * 1024, 20 * 1024},
                                           DeuxNiveaux{400 * 1024, 150 * 1024}, DeuxNiveaux{400 * 1024, 100 * 1024},
                                           DeuxNiveaux{350 * 1024, 150 * 1024, true},
                                           DeuxNiveaux{300 * 1024, 48 * 1024, true}),
                         [](const ::testing::TestParamInfo<DeuxNiveaux>& i) {
                             return std::to_string(i.param.premier / 1024) + "KBthen" +
                                    std::to_string(i.param.second / 1024) + "KB" +
                                    (i.param.sonRemplace ? "ALongerSound" : "");
                         });

// A download order copying from a slow disk while the hourly task falls due,
// and two more orders for the same title meanwhile: every download run ends
// before the next one begins, the hourly one runs once from its queue, and
// the two later orders make one more run of the order's task, after it.
TEST_F(UnattendedProgramTest, OrdersDuringASlowCopyAndADueRunRunOnceAfterItNeverInsideARun) {
    if (!QFileInfo::exists(kFaketime)) GTEST_SKIP() << "needs libfaketime (scripts/setup installs it)";
    const quint16 port = PortLibre();
    seed({QStringLiteral("--minute=5"), QStringLiteral("--udp-port=%1").arg(port)});
    constexpr qint64 kVite = 1024 * 1024;
    SlowDisk disque(home() + QStringLiteral("/drives/C/Lent"), QStringLiteral("gros.wav"), 24 * kVite, kVite, 200);
    if (!disque.mounted()) GTEST_SKIP() << "a slow disk needs root and FUSE";
    changerTache(QStringLiteral("DL"), QStringLiteral("000005"), [&](TaskRecord& t) {
        t.DossierDownload = QStringLiteral("C:\\Lent\\gros.wav");
    });
    // The clock starts 15 s before the hourly task's 10:05.
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(DemarrerAujourdhuiA(p, QTime(10, 4, 45)));
    QByteArray err;
    ASSERT_TRUE(waitFor(p, err, 60000, [&] { return journal().contains(QStringLiteral("----- Init: Duration: ")); }))
        << err.constData() << journal().toStdString();
    QUdpSocket pair;
    auto ordre = [&] { pair.writeDatagram("<Do:Download><SongId:JIN00010>", QHostAddress::LocalHost, port); };
    const QString differe = QStringLiteral("UDP: Download order deferred: 000005: a download is running");
    ordre();
    // The copy is under way once it reads past what the disk gives at once.
    ASSERT_TRUE(waitFor(p, err, 30000, [&] { return disque.served() > kVite; })) << journal().toStdString();
    // The hourly task falls due and waits in its queue; two orders come.
    ASSERT_TRUE(waitFor(p, err, 40000, [&] { return journal().contains(QStringLiteral("DL: Add to TODO List: 000001")); }))
        << journal().toStdString();
    for (int i = 1; i <= 2; ++i) {
        ordre();
        ASSERT_TRUE(waitFor(p, err, 10000, [&] { return journal().count(differe) >= i; })) << journal().toStdString();
    }
    ASSERT_LT(disque.served(), 24 * kVite) << "the copy ended before the orders came";
    // The disk back to health: the copy ends.
    disque.setPace(0);
    const QRegularExpression debut(QStringLiteral("DL: (\\d{6}) \\|NoDL found: "));
    const QRegularExpression fin(QStringLiteral("DL: (\\d{6}): (ErrDL: |No Download: )"));
    const bool fini = waitFor(p, err, 90000, [&] {
        const QString j = journal();
        return j.count(fin) >= 3 && j.contains(QStringLiteral("DL: Remove from Current List: 000001"));
    });
    // A third run would begin at the next retry of the orders.
    QThread::msleep(1500);
    stop(p);
    const QString log = journal();
    ASSERT_TRUE(fini) << err.constData() << log.toStdString();
    // Each run's begin and end, in the log's order: never a begin inside a run.
    QStringList runs;
    QString enCours;
    for (const QString& l : log.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch d = debut.match(l);
        if (d.hasMatch()) {
            EXPECT_TRUE(enCours.isEmpty()) << d.captured(1).toStdString() << " began inside " << enCours.toStdString()
                                           << "\n" << log.toStdString();
            enCours = d.captured(1);
            runs << enCours;
        }
        const QRegularExpressionMatch f = fin.match(l);
        if (f.hasMatch() && f.captured(1) == enCours) enCours.clear();
    }
    // The first order's run, then the hourly one and the later orders' one run,
    // in either order.
    ASSERT_EQ(runs.size(), 3) << log.toStdString();
    EXPECT_EQ(runs.first(), QStringLiteral("000005")) << log.toStdString();
    EXPECT_EQ(runs.count(QStringLiteral("000005")), 2) << log.toStdString();
    EXPECT_EQ(runs.count(QStringLiteral("000001")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("DL: Launch Download")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("UDP: Data arrival: <Do:Download><SongId:JIN00010>")), 3) << log.toStdString();
}

// Two download tasks due the same minute, the first held by its copy from
// a slow disk when the system asks the program to end: the first run closes
// as cut, and the second, left waiting in the download queue, is named in
// the line of what was deferred and not run.
TEST_F(UnattendedProgramTest, ADownloadTaskWaitingInItsQueueAtAStopIsNamedInTheDeferredLine) {
    if (!QFileInfo::exists(kFaketime)) GTEST_SKIP() << "needs libfaketime (scripts/setup installs it)";
    seed({QStringLiteral("--minute=5")});
    constexpr qint64 kVite = 1024 * 1024;
    SlowDisk disque(home() + QStringLiteral("/drives/C/Lent"), QStringLiteral("gros.wav"), 24 * kVite, kVite, 200);
    if (!disque.mounted()) GTEST_SKIP() << "a slow disk needs root and FUSE";
    for (const char* no : {"000001", "000002"})
        changerTache(QStringLiteral("DL"), QString::fromLatin1(no), [&](TaskRecord& t) {
            t.Frequence = 6;
            t.Heure = 0;
            t.Minute = 5;
            t.DossierDownload = QStringLiteral("C:\\Lent\\gros.wav");
        });
    // The clock starts 15 s before both tasks' 10:05.
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(DemarrerAujourdhuiA(p, QTime(10, 4, 45)));
    QByteArray err;
    ASSERT_TRUE(waitFor(p, err, 60000, [&] { return journal().contains(QStringLiteral("----- Init: Duration: ")); }))
        << err.constData() << journal().toStdString();
    // The run's first line is awaited, not taken for written once the copy
    // reads: the day's log is written by its own thread.
    const QRegularExpression premiereLigne(QStringLiteral("DL: (\\d{6}) \\|NoDL found: "));
    QRegularExpressionMatch debut;
    ASSERT_TRUE(waitFor(p, err, 60000, [&] {
        const QString j = journal();
        debut = premiereLigne.match(j);
        return j.contains(QStringLiteral("DL: Add to TODO List: 000001")) &&
               j.contains(QStringLiteral("DL: Add to TODO List: 000002")) && disque.served() > kVite &&
               debut.hasMatch();
    })) << "read from the slow disk: " << disque.served() << " bytes\n" << journal().toStdString();
    const QString premier = debut.captured(1);
    const QString second = premier == QStringLiteral("000001") ? QStringLiteral("000002") : QStringLiteral("000001");
    stop(p);
    const QString log = journal();
    EXPECT_FALSE(log.contains(QStringLiteral("DL: ") + second + QStringLiteral(" |NoDL found: "))) << log.toStdString();
    EXPECT_EQ(log.count(QRegularExpression(QStringLiteral(":DL: ") + premier +
                                           QStringLiteral(": ErrDL: True \\|Failed: 1 \\|Stopped: "))),
              1)
        << log.toStdString();
    // Made due by the calendar: said so, and not as a UDP order.
    EXPECT_EQ(log.count(QRegularExpression(QStringLiteral("Warning: 1 download order\\(s\\)[^\\r]* deferred and not "
                                                          "run before the end: [^\\r]*download task ") +
                                           second + QStringLiteral(" \\(calendar\\)"))),
              1)
        << log.toStdString();
}

// A peer that checks thirty of its ports at once as it starts, then every
// 0.2 s ten others through a download run and its conversion, for 30 s at
// least: each check is answered within 2 s of its coming or not at all, and
// the ones not answered are counted in the lines, the last said as the
// program ends.
TEST_F(UnattendedProgramTest, ChecksEveryFifthOfASecondThroughARunAreAnsweredWithinTwoSecondsOrCounted) {
    const quint16 port = PortLibre();
    QProcess p;
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(DemarrerAvecUnPair(p, err, port));
    std::map<int, qint64> envoyes;
    std::map<int, qint64> recus;
    QElapsedTimer horloge;
    horloge.start();
    std::vector<std::unique_ptr<QUdpSocket>> pairs;
    for (int i = 0; i < 40; ++i) {
        auto s = std::make_unique<QUdpSocket>();
        ASSERT_TRUE(s->bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        QUdpSocket* r = s.get();
        QObject::connect(r, &QUdpSocket::readyRead, r, [r, &recus, &horloge] {
            while (r->hasPendingDatagrams()) {
                const QByteArray d = r->receiveDatagram().data();
                if (d.startsWith("<Check:")) recus.emplace(d.mid(7, d.size() - 8).toInt(), horloge.elapsed());
            }
        });
        pairs.push_back(std::move(s));
    }
    QUdpSocket envoi;
    auto check = [&](int id, const QUdpSocket& vers) {
        envoyes[id] = horloge.elapsed();
        envoi.writeDatagram("<Do:Check><Address:127.0.0.2><NoPort:" + QByteArray::number(vers.localPort()) +
                                "><Id:" + QByteArray::number(id) + ">",
                            QHostAddress::LocalHost, port);
    };
    // The burst: ids from 1000 on, to ports 10 to 39.
    for (int i = 0; i < 30; ++i) check(1000 + i, *pairs[size_t(10 + i)]);
    int suivant = 0;
    QTimer checks;
    QObject::connect(&checks, &QTimer::timeout, [&] {
        check(suivant, *pairs[size_t(suivant % 10)]);
        ++suivant;
    });
    // Events run while the program is watched.
    auto jusqua = [&](qint64 ms, const std::function<bool()>& fait) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && p.state() == QProcess::Running && !fait())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return fait();
    };
    checks.start(200);
    // Answers to the steady checks have begun: not a given one's, since one
    // that came with the burst's backlog may rightly be let go.
    const auto reguliers = [&] { return std::count_if(recus.begin(), recus.end(), [](const auto& r) { return r.first < 1000; }); };
    ASSERT_TRUE(jusqua(10000, [&] { return reguliers() >= 2; })) << journal().toStdString();
    envoi.writeDatagram("<Do:Download><SongId:JIN00010>", QHostAddress::LocalHost, port);
    const bool fini = jusqua(120000, [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: ")); });
    // The flow goes on a while after the run: a backlog must not starve
    // the checks that follow it either.
    jusqua(30000 - horloge.elapsed(), [] { return false; });
    checks.stop();
    // Every check sent has come.
    const QString dernier = QStringLiteral("<Id:%1>").arg(suivant - 1);
    const bool venus = jusqua(10000, [&] { return journal().contains(dernier); });
    stop(p);
    const QString log = journal();
    ASSERT_TRUE(fini) << log.toStdString();
    ASSERT_TRUE(venus) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Convert: Source File: "))) << "no conversion in the run\n" << log.toStdString();
    // Every answer the program sent is in.
    // The program has ended: the answers it sent just before are read all
    // the same.
    const int envoyees = int(log.count(QStringLiteral("UDP: Send to: 127.0.0.2:")));
    QElapsedTimer apres;
    apres.start();
    while (apres.elapsed() < 5000 && int(recus.size()) < envoyees)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    qint64 pire = 0;
    for (const auto& [id, quand] : recus) pire = std::max(pire, quand - envoyes[id]);
    EXPECT_LT(pire, 2300) << "the latest answer";
    int comptes = 0;
    const QRegularExpression ligne(
        QStringLiteral("Warning: UDP: (\\d+) presence checks not answered in the last minute: "));
    for (auto m = ligne.globalMatch(log); m.hasNext();) comptes += m.next().captured(1).toInt();
    EXPECT_EQ(int(recus.size()) + comptes, int(envoyes.size())) << [&] {
        // The checks not answered, and what the program said of each.
        std::string vu;
        for (const auto& [id, quand] : envoyes) {
            if (recus.count(id)) continue;
            vu += "not answered: " + std::to_string(id) + " sent at " + std::to_string(quand) + " ms\n";
            for (const QString& l : log.split(QLatin1Char('\n')))
                if (l.contains(QStringLiteral("Id:%1>").arg(id)) || l.contains(QStringLiteral("<Check:%1>").arg(id)))
                    vu += "  " + l.toStdString() + "\n";
        }
        return vu + log.right(6000).toStdString();
    }();
    std::printf("%zu checks: %zu answered, the latest in %lld ms; %d counted\n", envoyes.size(), recus.size(),
                static_cast<long long>(pire), comptes);
}

// The running program keeps hearing its peers: checks close together (less
// than 2 s of answers) are all answered, a flood does not stop the next one, and a stranger's text
// forges no line of the day's file.
TEST_F(UnattendedProgramTest, UdpPeersAreHeardThroughChecksFloodsAndStrangers) {
    const quint16 port = PortLibre();
    QProcess p;
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(DemarrerAvecUnPair(p, err, port));
    QUdpSocket pair;
    auto check = [&](quint16 vers, const QByteArray& id) {
        pair.writeDatagram("<Do:Check><Address:127.0.0.2><NoPort:" + QByteArray::number(vers) + "><Id:" + id + ">",
                           QHostAddress::LocalHost, port);
    };
    // Eight checks 20 ms apart, to eight ports: the last of them answered
    // 1.4 s on, within the 2 s a check waits at most.
    std::vector<std::unique_ptr<UdpReceiver>> pairs;
    for (int i = 0; i < 8; ++i) pairs.push_back(std::make_unique<UdpReceiver>());
    for (int i = 0; i < 8; ++i) {
        check(pairs[size_t(i)]->port(), QByteArray::number(i));
        QThread::msleep(20);
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pairs[size_t(i)]->recus(1, 20000), QStringList{QStringLiteral("<Check:%1>").arg(i)}) << i;

    // 50,000 datagrams in a burst, then a check elsewhere.
    UdpReceiver inonde;
    UdpReceiver apres;
    for (int i = 0; i < 50000; ++i) check(inonde.port(), "flood");
    // The burst is over (what the system could not keep of it is gone, and
    // a busy machine has let the program read what it kept).
    QThread::msleep(250);
    QElapsedTimer t;
    t.start();
    check(apres.port(), "apres");
    EXPECT_EQ(apres.recus(1, 20000), QStringList{QStringLiteral("<Check:apres>")}) << [&] {
        // What the program made of the burst and of the check after it.
        QStringList vu;
        const QString j = journal();
        vu << QStringLiteral("flood datagrams handled: %1").arg(j.count(QStringLiteral("Id:flood>")));
        for (const QString& l : j.split(QLatin1Char('\n')))
            if (l.contains(QStringLiteral("apres")) || l.contains(QStringLiteral("dropped")) || l.contains(QStringLiteral("not answered")))
                vu << l;
        return vu.join(QLatin1Char('\n')).toStdString();
    }();
    std::printf("a check after a burst of 50,000 datagrams answered in %lld ms\n", t.elapsed());
    // One answer a second to the flooded place.
    EXPECT_LE(inonde.tous().size(), 1 + t.elapsed() / 1000 + 1);

    // A stranger's text with a line break in it.
    QUdpSocket etranger;
    ASSERT_TRUE(etranger.bind(QHostAddress(QStringLiteral("127.0.0.5")), 0));
    etranger.writeDatagram("x\r\nErr: forged", QHostAddress::LocalHost, port);
    QThread::msleep(2500);
    ASSERT_EQ(p.state(), QProcess::Running) << err.constData();
    stop(p);
    const QString log = journal();
    EXPECT_EQ(log.count(QStringLiteral("forged")), 1) << log.right(3000).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("127.0.0.5:")), 1) << log.right(3000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("x\\r\\nErr: forged"))) << log.right(3000).toStdString();
}

}  // namespace
}  // namespace dz::test
