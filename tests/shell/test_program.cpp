// The real program on a seeded station folder: Ctrl-C and SIGTERM end it
// cleanly, with the reason in the day's log file.
#include <signal.h>

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTime>

#include "program_test.h"

namespace dz::test {
namespace {

// Started as a service on a station whose hourly task is due shortly: the
// scan queues it and the queue runs it, with nobody's action.
TEST_F(ProgramTest, ADueTaskRunsThroughTheQueueOnItsOwn) {
    // Far enough ahead that the start-up is over before the task is due.
    const QTime maintenant = QTime::currentTime();
    const int minute = (maintenant.minute() + (maintenant.second() < 40 ? 1 : 2)) % 60;
    seed({QStringLiteral("--minute=%1").arg(minute)});
    QProcess p;
    p.setProcessEnvironment(ServiceEnvironment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(p.waitForStarted());
    const QString fin = QStringLiteral("DL: Remove from Current List: 000001");
    // The log reaches its file in batches: the run shows once the program
    // ends, a scan period and the launch after the due time.
    QDateTime du = QDateTime::currentDateTime();
    du.setTime(QTime(du.time().hour(), minute));
    if (du < QDateTime::currentDateTime().addSecs(-60)) du = du.addSecs(3600);
    while (QDateTime::currentDateTime() < du.addSecs(12) && p.state() == QProcess::Running)
        QThread::msleep(200);
    const bool enMarche = p.state() == QProcess::Running;
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_TRUE(enMarche) << p.readAll().toStdString();
    const QString log = journal();
    const QStringList attendues{
        QStringLiteral("DL: 000001 |New Timing: "),
        QStringLiteral("DL: Add to TODO List: 000001 |Auto: True |Priority: High |Timing: "),
        QStringLiteral("DL: Remove from TODO List: 000001 and Add to Current List"),
        QStringLiteral("DL: Launch Download"),
        QStringLiteral("DL: 000001 |NoDL found: 0"),
        QStringLiteral("_flash.wav |Change to: C:\\Depot\\"),
        QStringLiteral("DL: 000001: Copy: Ok"),
        QStringLiteral("MorceauDupliqueNewId: JIN"),
        QStringLiteral("DL: 000001: Convert Sound file: End"),
        // The sound is in the library before the records name it.
        QStringLiteral("DL: 000001: Copy: Ok"),
        QStringLiteral("DL: 000001: Update Database: Begin"),
        QStringLiteral("CategoryId found: B: "),
        QStringLiteral("DL: End"),
        QStringLiteral("DL: 000001: End of action"),
        QStringLiteral("DL: 000001: ErrDL: False"),
        fin,
        QStringLiteral("DL: --------------------------------")};
    qsizetype a = 0;
    for (const QString& ligne : attendues) {
        const qsizetype i = log.indexOf(ligne, a);
        ASSERT_GE(i, 0) << "missing after the lines before it: " << ligne.toStdString() << "\n"
                        << log.toStdString();
        a = i + ligne.size();
    }
    EXPECT_TRUE(log.contains(QStringLiteral(":%1:00").arg(minute, 2, 10, QLatin1Char('0'))));
    // The new title's sound and energy file are in the library.
    const QStringList bibliotheque = QDir(home() + QStringLiteral("/drives/C/SX_Sons/Sons"))
                                         .entryList({QStringLiteral("JIN*")}, QDir::Files, QDir::Name);
    ASSERT_EQ(bibliotheque.size(), 2) << bibliotheque.join(' ').toStdString();
    EXPECT_TRUE(bibliotheque[0].endsWith(QStringLiteral(".gpx")));
    EXPECT_TRUE(bibliotheque[1].endsWith(QStringLiteral(".s48")));
    EXPECT_GT(QFileInfo(home() + QStringLiteral("/drives/C/SX_Sons/Sons/") + bibliotheque[1]).size(), 10000);
}

class SignalTest : public ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, ASignalEndsTheProgramCleanlyWithItsReasonLogged) {
    seed();
    QProcess p;
    p.setProcessEnvironment(ServiceEnvironment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(p.waitForStarted());
    // Started once its start-up lines reach the day's file.
    QElapsedTimer attente;
    attente.start();
    while (!journal().contains(QStringLiteral("----- Init: Duration: ")) &&
           p.state() == QProcess::Running && attente.elapsed() < 60000)
        QThread::msleep(100);
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAll().toStdString();
    ASSERT_TRUE(journal().contains(QStringLiteral("----- Init: Duration: ")));

    ::kill(pid_t(p.processId()), GetParam());
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QString log = journal();
    EXPECT_TRUE(log.contains(QStringLiteral("Form closed because Windows is shutting down")));
    EXPECT_FALSE(log.contains(QStringLiteral("Voulez-vous")));
    // The options' unload, a step of the shut-down, is logged whole.
    const qsizetype debut = log.indexOf(QStringLiteral("FrmSetup: Form_Unload: Start"));
    EXPECT_GT(debut, log.indexOf(QStringLiteral("Form closed because Windows is shutting down")));
    EXPECT_GT(log.indexOf(QStringLiteral("FrmSetup: Form_Unload: End")), debut);
    EXPECT_TRUE(log.contains(QStringLiteral("No display can be reached: running offscreen")));
}

// A drive mapped onto itself leaves the program without its base folders,
// never without the program: it runs, says why, and ends cleanly.
TEST_F(ProgramTest, ADriveMappedOntoItselfIsSaidAndTheProgramRuns) {
    seed();
    QByteArray installation = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
    ASSERT_TRUE(installation.contains("[Drives]\r\n"));
    installation.replace("[Drives]\r\n", "[Drives]\r\nC=C:\\\r\n");
    writeFile(QStringLiteral("Settings/SX3_Installation.ini"), installation);
    QProcess p;
    p.setProcessEnvironment(ServiceEnvironment());
    p.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray errors;
    QElapsedTimer attente;
    attente.start();
    while (!errors.contains("loop") && p.state() == QProcess::Running &&
           attente.elapsed() < 60000) {
        p.waitForReadyRead(200);
        errors += p.readAllStandardError();
    }
    QThread::msleep(2000);
    ASSERT_EQ(p.state(), QProcess::Running) << errors.constData();
    EXPECT_EQ(errors.count("loop"), 1) << errors.constData();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

}  // namespace
}  // namespace dz::test
