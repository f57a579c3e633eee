// The loudness and peak of a long MP3 (30 minutes, made by ffmpeg when the
// bench starts; BENCH_LOUDNESS_SECONDS changes the length) as the converter
// measures them, against ffmpeg's own loudnorm analysis of the same file, in
// the same run and with a warm cache. Prints both times and their ratio
// (loudnorm / ours; the goal is 10 or more).
#include <benchmark/benchmark.h>

#include <QProcess>
#include <chrono>
#include <cstdio>

#include "platform/converter/measure.h"
#include "platform/winapi/app_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

QString Son() {
    static const QString chemin = [] {
        const QString p = dz::platform::ApplicationFolder() + QStringLiteral("/long.mp3");
        const int secondes = qEnvironmentVariableIntValue("BENCH_LOUDNESS_SECONDS") > 0
                                 ? qEnvironmentVariableIntValue("BENCH_LOUDNESS_SECONDS")
                                 : 1800;
        // A tone whose level swells and falls, with noise under it: a sound
        // the gating of the loudness has something to gate.
        QProcess ff;
        ff.start(
            QStringLiteral("ffmpeg"),
            {"-hide_banner",
             "-loglevel",
             "error",
             "-y",
             "-f",
             "lavfi",
             "-i",
             QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(secondes),
             "-f",
             "lavfi",
             "-i",
             QStringLiteral("anoisesrc=color=pink:amplitude=0.05:sample_rate=48000:duration=%1")
                 .arg(secondes),
             "-filter_complex",
             "[0]volume='0.5+0.4*sin(2*PI*t/7)':eval=frame[t];[t][1]amix=inputs=2",
             "-ac",
             "2",
             "-c:a",
             "libmp3lame",
             "-b:a",
             "192k",
             p});
        ff.waitForFinished(-1);
        if (ff.exitCode() != 0)
            std::fprintf(stderr, "ffmpeg failed: %s\n", ff.readAllStandardError().constData());
        return p;
    }();
    return chemin;
}

double Loudnorm(const QString& chemin) {
    const auto t0 = Clock::now();
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-nostats", "-i", chemin, "-af",
                                        "loudnorm=print_format=json", "-f", "null", "-"});
    ff.waitForFinished(-1);
    if (ff.exitCode() != 0)
        std::fprintf(stderr, "loudnorm failed: %s\n", ff.readAllStandardError().constData());
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_MeasureVsLoudnormOfALongMp3(benchmark::State& state) {
    const QString son = Son();
    dz::converter::MesurerSon(son);  // warm the cache
    double nous = 0, loudnorm = 0;
    dz::converter::MesureSon m;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        m = dz::converter::MesurerSon(son);
        nous += std::chrono::duration<double>(Clock::now() - t0).count();
        loudnorm += Loudnorm(son);
    }
    if (!m.ok) std::fprintf(stderr, "measure failed: %s\n", m.error.toLocal8Bit().constData());
    const double it = double(state.iterations());
    state.counters["ours_s"] = nous / it;
    state.counters["loudnorm_s"] = loudnorm / it;
    state.counters["ratio"] = loudnorm / nous;
    state.counters["LUFS"] = m.loudnessLufs;
    state.counters["peak_dB"] = m.peakDb;
}
BENCHMARK(BM_MeasureVsLoudnormOfALongMp3)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
