// Log lines per second into the buffer, with and without column fields.
#include <benchmark/benchmark.h>

#include "core/log.h"
#include "core/options_state.h"
#include "options/frm_setup.h"

namespace {

// Times one TraceLog call per iteration, with the same text each time; the benchmark's argument
// becomes the column.
void TraceLogIntoBuffer(benchmark::State& state) {
    dz::OptionsChargees = true;
    const QString text =
        QStringLiteral("DL: File downloaded: Jingle_Matin_20240321.mp3 (1234567 bytes)");
    const auto column = qint16(state.range(0));
    for (auto _ : state) {
        dz::TraceLog(column, -1, -1, text);
        // Keeps the list near 10000 lines however many iterations run; this check and the
        // occasional Clear are inside the timed loop, so they count in the rate.
        if (dz::OptionsWindow().ListeLog.ListCount() > 10000) dz::OptionsWindow().ListeLog.Clear();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lines/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(TraceLogIntoBuffer)->Arg(-1)->Arg(3);

}  // namespace
