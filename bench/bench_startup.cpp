// The real program started offscreen, as a service starts it, up to its main
// window: the demo station beside the same station with 1,000 more download
// tasks, each started a few times. The figure is the program's own
// "Init: Duration" line; nothing asserts a time.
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
#include <vector>

#include "bench_stats.h"

namespace {

constexpr int kTachesEnPlus = 1000;
constexpr int kDemarrages = 3;

QString Station(const QString& nom, int enPlus) {
    const QString home = qEnvironmentVariable("DOZEROR_HOME") + QLatin1Char('/') + nom;
    QDir().mkpath(home);
    QProcess seed;
    seed.start(QStringLiteral(DOZEROR_SEED_EXE),
               {home, QStringLiteral("--extra-tasks=%1").arg(enPlus), QStringLiteral("--minute=0")});
    if (!seed.waitForFinished(120000) || seed.exitCode() != 0) return QString();
    return home;
}

// One start: the duration the program logs, -1 when it never says it.
double UnDemarrage(const QString& home) {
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
    programme.terminate();
    if (!programme.waitForFinished(30000)) {
        programme.kill();
        programme.waitForFinished(5000);
    }
    return ms;
}

std::array<double, 3> Demarrages(const QString& home) {
    std::vector<double> ms;
    for (int i = 0; i < kDemarrages; ++i) ms.push_back(UnDemarrage(home));
    return dz::bench::MinMedianeMax(std::move(ms));
}

void StartToMainWindow(benchmark::State& state) {
    const QString demo = Station(QStringLiteral("demo"), 0);
    const QString grande = Station(QStringLiteral("grande"), kTachesEnPlus);
    if (demo.isEmpty() || grande.isEmpty()) {
        state.SkipWithError("the stations could not be seeded");
        return;
    }
    for (auto _ : state) {
        const auto d = Demarrages(demo);
        const auto g = Demarrages(grande);
        if (d[0] < 0 || g[0] < 0) {
            state.SkipWithError("a start never logged its duration");
            return;
        }
        std::printf("start to the main window: demo %.0f / %.0f / %.0f ms (min/median/max); with %d more tasks "
                    "%.0f / %.0f / %.0f ms; ratio of the medians: %.2f (goal: at most 1.3)\n",
                    d[0], d[1], d[2], kTachesEnPlus, g[0], g[1], g[2], d[1] > 0 ? g[1] / d[1] : 0.0);
    }
}
BENCHMARK(StartToMainWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
