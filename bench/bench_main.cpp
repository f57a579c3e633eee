// Benchmarks run with a QApplication on the offscreen platform, like the program.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "system/clock.h"

int main(int argc, char** argv) {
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
