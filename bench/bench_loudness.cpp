// The loudness and peak of long MP3s (10 and 30 minutes, made by ffmpeg when
// the bench starts; BENCH_LOUDNESS_SECONDS="600,1800" changes the lengths) as
// the converter measures them, against ffmpeg measuring the same file in the
// same run with a warm cache:
// - its like-for-like peer, the ebur128 filter with the sample peak
//   ("-af ebur128=peak=sample", its per-100 ms log lines left out): our
//   integrated loudness must be within 0.1 LU of its summary (which it gives
//   to 0.1), and the CPU and wall times are compared (goals: CPU ours/ebur128
//   at most 1.1, wall ours/ebur128 at most 1.0 with a core free);
// - its loudnorm analysis (goal: wall loudnorm/ours at least 10).
// Ours runs as the converter runs it (a second decoder only where enough
// cores stand idle), with one decoder and with two. Times are min / median /
// max over the runs (BENCH_LOUDNESS_RUNS, 7; loudnorm BENCH_LOUDNORM_RUNS,
// 3); CPU is this process's and its children's (getrusage). Ratios are of
// the medians. Asserts nothing.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench_stats.h"
#include "platform/converter/measure.h"
#include "platform/winapi/app_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

QString Son(int secondes) {
    const QString p =
        dz::platform::ApplicationFolder() + QStringLiteral("/long%1.mp3").arg(secondes);
    // A tone whose level swells and falls, with noise under it: a sound the
    // gating of the loudness has something to gate.
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"),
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
}

double Processeur() {
    const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    rusage moi{}, enfants{};
    getrusage(RUSAGE_SELF, &moi);
    getrusage(RUSAGE_CHILDREN, &enfants);
    return s(moi.ru_utime) + s(moi.ru_stime) + s(enfants.ru_utime) + s(enfants.ru_stime);
}

struct Temps {
    std::vector<double> mur, cpu;
    void Mesurer(const std::function<void()>& f) {
        const double c0 = Processeur();
        const auto t0 = Clock::now();
        f();
        mur.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        cpu.push_back(Processeur() - c0);
    }
};

using dz::bench::MinMedianeMax;

double Mediane(const std::vector<double>& v) {
    return MinMedianeMax(v)[1];
}

void Afficher(const char* nom, const Temps& t, const QString& suite = QString()) {
    const auto m = MinMedianeMax(t.mur);
    const auto c = MinMedianeMax(t.cpu);
    std::printf("  %-22s wall %6.2f / %6.2f / %6.2f s   CPU %6.2f / %6.2f / %6.2f s%s\n", nom, m[0],
                m[1], m[2], c[0], c[1], c[2], suite.toLocal8Bit().constData());
}

// The last number after label in ffmpeg's summary; NaN when there is none.
double Valeur(const QString& rapport, const QString& etiquette) {
    const QRegularExpression re(QRegularExpression::escape(etiquette) +
                                QStringLiteral("\\s*(-?(?:\\d+\\.?\\d*|inf))"));
    double v = std::nan("");
    for (auto it = re.globalMatch(rapport); it.hasNext();) {
        const QString n = it.next().captured(1);
        v = n == QLatin1String("-inf") ? -INFINITY : n.toDouble();
    }
    return v;
}

QString Ffmpeg(const QStringList& arguments) {
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), arguments);
    ff.waitForFinished(-1);
    const QString rapport = QString::fromUtf8(ff.readAllStandardError());
    if (ff.exitCode() != 0)
        std::fprintf(stderr, "ffmpeg failed: %s\n", rapport.toLocal8Bit().constData());
    return rapport;
}

int Nombre(const char* variable, int defaut) {
    const int n = qEnvironmentVariableIntValue(variable);
    return n > 0 ? n : defaut;
}

void Comparer(int secondes) {
    const QString son = Son(secondes);
    const QString fichier = QStringLiteral("file:") + son;
    const int tours = Nombre("BENCH_LOUDNESS_RUNS", 7);
    const int toursLoudnorm = Nombre("BENCH_LOUDNORM_RUNS", 3);
    double charge[1] = {0};
    getloadavg(charge, 1);
    std::printf(
        "\n%d min MP3 (%d s), %d runs, loudnorm %d; %ld cores, load %.2f (min / median / max)\n",
        secondes / 60, secondes, tours, toursLoudnorm, sysconf(_SC_NPROCESSORS_ONLN), charge[0]);

    dz::converter::MesurerSon(son);  // warms the cache
    Temps nous, seul, deux, ebur, loudnorm;
    dz::converter::MesureSon m, m1, m2;
    QString rapport;
    for (int i = 0; i < tours; ++i) {
        nous.Mesurer([&] { m = dz::converter::MesurerSon(son); });
        seul.Mesurer([&] { m1 = dz::converter::MesurerSon(son, 48000, 2, std::nullopt, 1); });
        deux.Mesurer([&] { m2 = dz::converter::MesurerSon(son, 48000, 2, std::nullopt, 2); });
        ebur.Mesurer([&] {
            rapport =
                Ffmpeg({"-nostdin", "-hide_banner", "-nostats", "-vn", "-sn", "-dn", "-i", fichier,
                        "-af", "ebur128=peak=sample:framelog=verbose", "-f", "null", "-"});
        });
    }
    for (int i = 0; i < toursLoudnorm; ++i)
        loudnorm.Mesurer([&] {
            Ffmpeg({"-nostdin", "-hide_banner", "-nostats", "-i", fichier, "-af",
                    "loudnorm=print_format=json", "-f", "null", "-"});
        });
    for (const auto* r : {&m, &m1, &m2})
        if (!r->ok)
            std::fprintf(stderr, "measure failed: %s\n", r->error.toLocal8Bit().constData());

    const double i = Valeur(rapport, QStringLiteral("I:"));
    const double crete = Valeur(rapport, QStringLiteral("Peak:"));
    const auto niveaux = [](const dz::converter::MesureSon& r) {
        return QStringLiteral("   I %1 LUFS, peak %2 dBFS")
            .arg(r.loudnessLufs, 0, 'f', 2)
            .arg(r.peakDb, 0, 'f', 2);
    };
    Afficher(qPrintable(QStringLiteral("ours as run (%1 dec.)").arg(m.parts)), nous, niveaux(m));
    Afficher("ours, 1 decoder", seul, niveaux(m1));
    Afficher(qPrintable(QStringLiteral("ours, %1 decoders").arg(m2.parts)), deux, niveaux(m2));
    Afficher("ffmpeg ebur128", ebur,
             QStringLiteral("   I %1 LUFS, peak %2 dBFS").arg(i, 0, 'f', 1).arg(crete, 0, 'f', 1));
    Afficher("ffmpeg loudnorm", loudnorm);

    const auto ecart = [](const char* quoi, double a, double b) {
        const double d = a - b;
        std::printf("  %s ours - ebur128: %+.3f (%s)\n", quoi, d,
                    std::fabs(d) <= 0.1 ? "OK" : "MISMATCH");
    };
    ecart("I (LU), as run     ", m.loudnessLufs, i);
    ecart("I (LU), 1 decoder  ", m1.loudnessLufs, i);
    ecart("I (LU), 2 decoders ", m2.loudnessLufs, i);
    ecart("peak (dB), as run  ", m.peakDb, crete);

    const auto ratios = [&](const char* quoi, const Temps& t) {
        std::printf(
            "  %s: CPU ours/ebur128 %.2f (goal <= 1.1), wall ours/ebur128 %.2f (goal <= 1.0), "
            "wall loudnorm/ours %.1f (goal >= 10)\n",
            quoi, Mediane(t.cpu) / Mediane(ebur.cpu), Mediane(t.mur) / Mediane(ebur.mur),
            Mediane(loudnorm.mur) / Mediane(t.mur));
    };
    ratios("as run    ", nous);
    ratios("1 decoder ", seul);
    ratios("2 decoders", deux);
    std::fflush(stdout);
}

void BM_MeasureVsFfmpegOnLongMp3s(benchmark::State& state) {
    std::vector<int> longueurs;
    for (const QString& s :
         qEnvironmentVariable("BENCH_LOUDNESS_SECONDS").split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (s.toInt() > 0) longueurs.push_back(s.toInt());
    if (longueurs.empty()) longueurs = {600, 1800};
    for (auto _ : state)
        for (int s : longueurs) Comparer(s);
}
BENCHMARK(BM_MeasureVsFfmpegOnLongMp3s)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
