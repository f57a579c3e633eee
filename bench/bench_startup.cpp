// The real program started offscreen, as a service starts it, up to its main
// window: the demo station beside the same station with 1,000 more download
// tasks, each started a few times. The figure is the program's own
// "Init: Duration" line, with the CPU time and the resident memory the
// process has at that moment; nothing asserts a time.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "bench_stats.h"

namespace {

constexpr int kTachesEnPlus = 1000;
constexpr int kDemarrages = 3;

QString Station(const QString& nom, int enPlus) {
    const QString home = qEnvironmentVariable("DOZEROR_HOME") + QLatin1Char('/') + nom;
    QDir().mkpath(home);
    QProcess seed;
    seed.start(
        QStringLiteral(DOZEROR_SEED_EXE),
        {home, QStringLiteral("--extra-tasks=%1").arg(enPlus), QStringLiteral("--minute=0")});
    if (!seed.waitForFinished(120000) || seed.exitCode() != 0) return QString();
    return home;
}

struct Demarrage {
    double ms = -1;       // the program's own "Init: Duration"
    double cpu = -1;      // CPU seconds (user and system) at that moment
    double memoire = -1;  // resident memory then, in MB
};

// CPU seconds and resident MB of a running process, from /proc.
std::pair<double, double> CpuEtMemoire(qint64 pid) {
    double cpu = -1, mo = -1;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // The fields after the command's closing parenthesis; utime and
        // stime are the 12th and 13th of them.
        const QByteArray t = stat.readAll();
        const QList<QByteArray> champs = t.mid(t.lastIndexOf(')') + 2).split(' ');
        if (champs.size() > 12)
            cpu = double(champs[11].toLongLong() + champs[12].toLongLong()) /
                  double(sysconf(_SC_CLK_TCK));
    }
    QFile statut(QStringLiteral("/proc/%1/status").arg(pid));
    if (statut.open(QIODevice::ReadOnly))
        for (const QByteArray& l : statut.readAll().split('\n'))
            if (l.startsWith("VmRSS:"))
                mo = l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return {cpu, mo};
}

// One start: the duration the program logs, -1 when it never says it.
Demarrage UnDemarrage(const QString& home) {
    const QString journaux = home + QStringLiteral("/drives/C/AudioLog/Histo_SX3_Dozeror");
    QDir(journaux).removeRecursively();
    QProcess programme;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DOZEROR_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    programme.setProcessEnvironment(env);
    programme.setStandardOutputFile(QProcess::nullDevice());
    programme.setStandardErrorFile(QProcess::nullDevice());
    programme.start(QStringLiteral(DOZEROR_EXE));
    static const QRegularExpression duree(QStringLiteral("Init: Duration: (\\d+) ms"));
    double ms = -1;
    QElapsedTimer t;
    t.start();
    while (ms < 0 && t.elapsed() < 120000 && programme.state() != QProcess::NotRunning) {
        // Waiting on the process also notices when it has ended.
        programme.waitForFinished(50);
        QDirIterator it(journaux, {QStringLiteral("*.Log")}, QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QRegularExpressionMatch m = duree.match(QString::fromLatin1(f.readAll()));
            if (m.hasMatch()) ms = m.captured(1).toDouble();
        }
    }
    Demarrage d;
    d.ms = ms;
    if (ms >= 0) std::tie(d.cpu, d.memoire) = CpuEtMemoire(programme.processId());
    programme.terminate();
    if (!programme.waitForFinished(30000)) {
        programme.kill();
        programme.waitForFinished(5000);
    }
    return d;
}

// Min, median and max of the durations, the CPU seconds and the memory.
struct Mesures {
    std::array<double, 3> ms, cpu, memoire;
};

Mesures Demarrages(const QString& home) {
    std::vector<double> ms, cpu, memoire;
    for (int i = 0; i < kDemarrages; ++i) {
        const Demarrage d = UnDemarrage(home);
        ms.push_back(d.ms);
        cpu.push_back(d.cpu);
        memoire.push_back(d.memoire);
    }
    return {dz::bench::MinMedianeMax(std::move(ms)), dz::bench::MinMedianeMax(std::move(cpu)),
            dz::bench::MinMedianeMax(std::move(memoire))};
}

void StartToMainWindow(benchmark::State& state) {
    const QString demo = Station(QStringLiteral("demo"), 0);
    const QString grande = Station(QStringLiteral("grande"), kTachesEnPlus);
    if (demo.isEmpty() || grande.isEmpty()) {
        state.SkipWithError("the stations could not be seeded");
        return;
    }
    for (auto _ : state) {
        const double chargeAvant = dz::bench::Charge();
        const Mesures md = Demarrages(demo);
        const Mesures mg = Demarrages(grande);
        const auto& d = md.ms;
        const auto& g = mg.ms;
        if (d[0] < 0 || g[0] < 0) {
            state.SkipWithError("a start never logged its duration");
            return;
        }
        std::printf("load average %.2f before, %.2f after\n", chargeAvant, dz::bench::Charge());
        std::printf(
            "start to the main window: demo %.0f / %.0f / %.0f ms (min/median/max); with %d more "
            "tasks "
            "%.0f / %.0f / %.0f ms; ratio of the medians: %.2f (goal: at most 1.3)\n",
            d[0], d[1], d[2], kTachesEnPlus, g[0], g[1], g[2], d[1] > 0 ? g[1] / d[1] : 0.0);
        std::printf(
            "CPU at the main window: demo %.2f / %.2f / %.2f s; with %d more tasks %.2f / %.2f / "
            "%.2f s "
            "(goal: at most 1.0 s)\n",
            md.cpu[0], md.cpu[1], md.cpu[2], kTachesEnPlus, mg.cpu[0], mg.cpu[1], mg.cpu[2]);
        std::printf(
            "resident memory at the main window: demo %.0f / %.0f / %.0f MB; with %d more tasks "
            "%.0f / %.0f / %.0f MB (goal: at most 80 MB)\n",
            md.memoire[0], md.memoire[1], md.memoire[2], kTachesEnPlus, mg.memoire[0],
            mg.memoire[1], mg.memoire[2]);
    }
}
BENCHMARK(StartToMainWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
