// The energy envelope of a one-hour sound (MP2, 48 kHz, 256 kb/s, with energy
// levels, made by ffmpeg when the bench starts) against a plain read of the
// same file to nowhere (read() of 1 MiB at a time into a buffer made once),
// in the same run and with a warm cache. Both run in turns, until the median
// rate of each holds still (at most kToursMax runs); prints the rate of each
// and their ratio (envelope rate / plain read rate, the goal is 0.8 or more)
// as min / median / max over the runs, the ratio of the medians, the number
// of runs and the load average before and after. The envelope's time
// includes writing its ".gpx" aside, flushing it and renaming it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_stats.h"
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

// Seconds to read the whole file; the buffer is made once, outside the time.
double LectureSimple(const QByteArray& chemin) {
    static std::vector<char> tampon(size_t(1) << 20);
    const auto t0 = Clock::now();
    const int fd = ::open(chemin.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    qint64 total = 0;
    for (ssize_t n; (n = ::read(fd, tampon.data(), tampon.size())) > 0;) total += n;
    ::close(fd);
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

using dz::bench::MinMedianeMax;

// Each run writes and flushes a ".gpx", whose time varies with the disk: the
// runs go on until the medians hold still, within this many.
constexpr int kToursMax = 201;

void BM_EnvelopeOfAnHourVsPlainRead(benchmark::State& state) {
    const QString son = Son();
    const QByteArray chemin = QFile::encodeName(son);
    const QString gpx = QString(son).replace(QStringLiteral(".s48"), QStringLiteral(".gpx"));
    const double mo = double(QFile(son).size()) / 1e6;
    LectureSimple(chemin);  // warm the cache
    std::vector<double> simple, enveloppe, ratio;
    std::vector<quint8> niveaux;
    qint32 n = 0;
    dz::bench::Repetitions tours;
    const double chargeAvant = dz::bench::Charge();
    for (auto _ : state) {
        tours = dz::bench::JusquaMedianesStables(
            [&] {
                const double s = LectureSimple(chemin);
                QFile::remove(gpx);
                const auto t0 = Clock::now();
                dz::EnergieLit(n, QStringLiteral("A:\\heure.s48"), 3600000, niveaux,
                               QStringLiteral("Bench"));
                const double e = std::chrono::duration<double>(Clock::now() - t0).count();
                benchmark::DoNotOptimize(n);
                simple.push_back(mo / s);
                enveloppe.push_back(mo / e);
                ratio.push_back(s / e);
                return true;
            },
            {&simple, &enveloppe}, kToursMax);
    }
    const double chargeApres = dz::bench::Charge();
    const auto p = MinMedianeMax(simple);
    const auto e = MinMedianeMax(enveloppe);
    const auto r = MinMedianeMax(ratio);
    std::printf("load average %.2f before, %.2f after\n", chargeAvant, chargeApres);
    std::printf("%.1f MB, %d points, %d runs (%s; min / median / max)\n", mo, int(n), tours.runs,
                tours.stables ? "medians steady within 2 %" : "medians still moving");
    std::printf("  plain read: %8.0f / %8.0f / %8.0f MB/s\n", p[0], p[1], p[2]);
    std::printf("  envelope:   %8.0f / %8.0f / %8.0f MB/s\n", e[0], e[1], e[2]);
    std::printf(
        "  ratio envelope/plain: %.2f / %.2f / %.2f (goal: 0.8 or more); of the medians: %.2f\n",
        r[0], r[1], r[2], e[1] / p[1]);
    state.counters["plain_MBps"] = p[1];
    state.counters["envelope_MBps"] = e[1];
    state.counters["ratio"] = r[1];
    state.counters["MB"] = mo;
    state.counters["points"] = double(niveaux.size() - 1);
    state.counters["runs"] = tours.runs;
}
BENCHMARK(BM_EnvelopeOfAnHourVsPlainRead)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
