// The energy envelope of a one-hour sound (MP2, 48 kHz, 256 kb/s, with energy
// levels, made by ffmpeg when the bench starts) against a plain read of the
// same file to nowhere, in the same run and with a warm cache. Prints both
// rates and their ratio (envelope / plain read; the goal is 0.5 or more).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/winapi/app_folder.h"
#include "sound/envelope.h"

namespace {

using Clock = std::chrono::steady_clock;

QString Son() {
    static const QString chemin = [] {
        const QString p = dz::platform::ApplicationFolder() + QStringLiteral("/heure.s48");
        const int secondes = qEnvironmentVariableIntValue("BENCH_ENVELOPE_SECONDS") > 0
                                 ? qEnvironmentVariableIntValue("BENCH_ENVELOPE_SECONDS")
                                 : 3600;
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(secondes), "-ar", "48000",
                  "-ac", "2", "-c:a", "libtwolame", "-b:a", "256k", "-energy_levels", "1", "-f", "mp2", p});
        ff.waitForFinished(-1);
        if (ff.exitCode() != 0) std::fprintf(stderr, "ffmpeg failed: %s\n", ff.readAllStandardError().constData());
        return p;
    }();
    return chemin;
}

double LectureSimple(const QString& chemin) {
    const auto t0 = Clock::now();
    QFile f(chemin);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    std::vector<char> tampon(1 << 20);
    qint64 total = 0;
    for (qint64 n; (n = f.read(tampon.data(), qint64(tampon.size()))) > 0;) total += n;
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_EnvelopeOfAnHourVsPlainRead(benchmark::State& state) {
    const QString son = Son();
    const QString gpx = QString(son).replace(QStringLiteral(".s48"), QStringLiteral(".gpx"));
    const double octets = double(QFile(son).size());
    LectureSimple(son);  // warm the cache
    double simple = 0, enveloppe = 0;
    std::vector<quint8> niveaux;
    for (auto _ : state) {
        simple += LectureSimple(son);
        QFile::remove(gpx);
        const auto t0 = Clock::now();
        qint32 n = 0;
        dz::EnergieLit(n, QStringLiteral("A:\\heure.s48"), 3600000, niveaux, QStringLiteral("Bench"));
        enveloppe += std::chrono::duration<double>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(n);
    }
    const double it = double(state.iterations());
    state.counters["plain_MBps"] = octets * it / simple / 1e6;
    state.counters["envelope_MBps"] = octets * it / enveloppe / 1e6;
    state.counters["ratio"] = simple / enveloppe;
    state.counters["MB"] = octets / 1e6;
    state.counters["points"] = double(niveaux.size() - 1);
}
BENCHMARK(BM_EnvelopeOfAnHourVsPlainRead)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
