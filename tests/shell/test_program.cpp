// The real program on a seeded station folder: Ctrl-C and SIGTERM end it
// cleanly, with the reason in the day's log file.
#include <signal.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include "shell_fixture.h"

namespace dz::test {
namespace {

class ProgramTest : public ShellTest, public ::testing::WithParamInterface<int> {
  protected:
    QString journal() {
        QString texte;
        QDirIterator it(home() + QStringLiteral("/drives"), {QStringLiteral("*.Log")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly)) texte += QString::fromLatin1(f.readAll());
        }
        return texte;
    }
};

TEST_P(ProgramTest, ASignalEndsTheProgramCleanlyWithItsReasonLogged) {
    seed();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DOZEROR_HOME"), home());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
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
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramTest, ::testing::Values(SIGINT, SIGTERM));

}  // namespace
}  // namespace dz::test
