// Benchmarks run with a QApplication on the offscreen platform, like the program.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "platform/posix/spawner.h"
#include "system/clock.h"

int main(int argc, char** argv) {
    // A program a benchmark's run starts is started by the starter, this
    // same executable in another part.
    if (const int starter = dz::platform::StarterModeIfAsked(argc, argv); starter >= 0) return starter;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("DOZEROR_HOME", home.path().toLocal8Bit());
    // The zone as the program fixes it at its start: a local time costs no
    // look at the zone file.
    dz::FigerFuseauHoraire();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
