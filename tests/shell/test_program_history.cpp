// The real program on a station whose shown task holds a long history (an
// hourly task after eleven years): the system's request to end (SIGTERM) is
// answered at any moment of the start, the history's listing included, and
// the main window comes before that listing.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>

#include "program_test.h"

namespace dz::test {
namespace {

// CPU seconds (user and system) a running process has used so far.
double CpuDuProcessus(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    // The fields after the command's closing parenthesis; utime and stime
    // are the 12th and 13th of them.
    const QByteArray t = stat.readAll();
    const QList<QByteArray> champs = t.mid(t.lastIndexOf(')') + 2).split(' ');
    if (champs.size() <= 12) return -1;
    return double(champs[11].toLongLong() + champs[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds of every child this process has reaped so far.
double CpuDesEnfantsFinis() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

class LongHistoryProgramTest : public ProgramTest {
  protected:
    // The program started as a service starts it, its output left aside.
    bool DemarrerEnService(QProcess& p) {
        p.setProcessEnvironment(ServiceEnvironment());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(QStringLiteral(DOZEROR_EXE), {});
        return p.waitForStarted();
    }
};

// The signal goes when the program has used a given amount of CPU: from its
// first instants, through the base's opening and the task list, into the
// listing of the shown task's 100,000 files, to past its main window. What
// the program spends after the signal (its whole close) stays small: the
// listing stops, the event loop turns and the close runs.
TEST_F(LongHistoryProgramTest, ASigtermAtAnyMomentOfALongHistoryStartIsAnsweredAtOnce) {
    // The demo's hourly task far from the coming minutes.
    seed({QStringLiteral("--history=100000"),
          QStringLiteral("--minute=%1").arg((QTime::currentTime().minute() + 30) % 60)});
    const QString journaux = home() + QStringLiteral("/drives/C/AudioLog/Histo_SX3_Dozeror");
    const double moments[] = {0.0, 0.15, 0.3, 0.45, 0.6, 0.8, 1.0, 1.3, 1.7, 2.2};
    QStringList figures;
    for (const double moment : moments) {
        SCOPED_TRACE(moment);
        QDir(journaux).removeRecursively();
        QProcess p;
        ASSERT_TRUE(DemarrerEnService(p));
        const qint64 pid = p.processId();
        // Up to the moment the program itself reaches (or the end of the
        // listing that follows its main window, for a start that needs less).
        QElapsedTimer attente;
        attente.start();
        while (p.state() == QProcess::Running && CpuDuProcessus(pid) < moment &&
               !journal().contains(QStringLiteral("History table of DL000001: ")) && attente.elapsed() < 120000)
            QThread::msleep(5);
        ASSERT_EQ(p.state(), QProcess::Running);
        // Its handlers are in place once its log has begun.
        const bool gestionnaires = journal().contains(QStringLiteral("No display can be reached"));
        const double enfantsAvant = CpuDesEnfantsFinis();
        const double cpuAuSignal = CpuDuProcessus(pid);
        QElapsedTimer reponse;
        reponse.start();
        ::kill(pid_t(pid), SIGTERM);
        // A bound for a broken program, not the measure.
        ASSERT_TRUE(p.waitForFinished(60000)) << "the program never ended";
        const qint64 ms = reponse.elapsed();
        const double cpuApres = CpuDesEnfantsFinis() - enfantsAvant - cpuAuSignal;
        EXPECT_LT(cpuApres, 1.0) << "CPU spent after the signal";
        figures << QStringLiteral("at %1 s of CPU: ended %2 ms later, %3 s of CPU")
                       .arg(moment)
                       .arg(ms)
                       .arg(cpuApres, 0, 'f', 2);
        // Once its handlers are in place the program ends as the system asked it.
        if (gestionnaires) {
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 0);
        }
    }
    std::printf("%s\n", qPrintable(figures.join(QLatin1Char('\n'))));
}

// The shown task's year of history is listed once the main window is there:
// the start's figure is the window's, and the pane fills from the loop right
// after, whole.
TEST_F(LongHistoryProgramTest, TheMainWindowComesBeforeTheListingOfALongHistory) {
    seed({QStringLiteral("--history=100000"),
          QStringLiteral("--minute=%1").arg((QTime::currentTime().minute() + 30) % 60)});
    QProcess p;
    ASSERT_TRUE(DemarrerEnService(p));
    const QString liste = QStringLiteral("History table of DL000001: 100000 rows listed in ");
    const bool liste_ = attendre(p, 120000, [&] { return journal().contains(liste); });
    const QString j = journal();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_TRUE(liste_) << "the history was never listed whole";
    // Each line begins with its time (its first character may be a mark):
    // minutes, seconds and milliseconds are enough within the hour.
    static const QRegularExpression heure(QStringLiteral("^..:(\\d\\d):(\\d\\d):(\\d\\d\\d)"));
    auto ms = [&](const QString& contient) -> qint64 {
        for (const QString& l : j.split(QLatin1Char('\n')))
            if (l.contains(contient)) {
                const auto m = heure.match(l);
                if (!m.hasMatch()) return -1;
                return (m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 1000 + m.captured(3).toLongLong();
            }
        return -1;
    };
    const qint64 fenetre = ms(QStringLiteral("----- Init: Duration: "));
    const qint64 fin = ms(liste);
    static const QRegularExpression duree(QStringLiteral("rows listed in \\d+ slices, (\\d+) ms"));
    const auto d = duree.match(j);
    ASSERT_TRUE(fenetre >= 0 && fin >= 0 && d.hasMatch()) << j.toStdString();
    // The log's times are to the millisecond.
    const qint64 avance = (fenetre - (fin - d.captured(1).toLongLong()) + 3600000 + 1800000) % 3600000 - 1800000;
    EXPECT_LE(avance, 2) << "the listing began " << avance << " ms before the main window";
}

}  // namespace
}  // namespace dz::test
