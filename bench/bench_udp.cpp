// What a datagram from a stranger costs, by the number of distinct senders a
// flood forges: the refusal (its limiters and its counted line) should cost
// the same for 1,000 senders as for 128,000.
#include <benchmark/benchmark.h>

#include <QHostAddress>
#include <vector>

#include "core/options_state.h"
#include "messaging/udp_dispatch.h"
#include "messaging/udp_limits.h"
#include "options/frm_setup.h"
#include "system/clock.h"

namespace {

// 16 datagrams a millisecond: 16,000 senders a second.
struct Horloge {
    qint64 appels = 0;
    Horloge() {
        dz::SetTickSourceForTests([this] { return 1000000 + appels++ / 16; });
    }
    ~Horloge() { dz::SetTickSourceForTests(nullptr); }
};

std::vector<QHostAddress> Expediteurs(int n) {
    std::vector<QHostAddress> a;
    a.reserve(size_t(n));
    for (int i = 0; i < n; ++i) a.emplace_back(quint32((127u << 24) | (1u << 16) | quint32(i)));
    return a;
}

void LimiteParSecondeDistinctSenders(benchmark::State& state) {
    Horloge h;
    std::vector<QString> cles;
    for (const QHostAddress& a : Expediteurs(int(state.range(0)))) cles.push_back(a.toString());
    dz::LimiteParSeconde l;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(l.Permis(cles[i]));
        if (++i == cles.size()) i = 0;
    }
    state.counters["keys held"] = double(l.Cles());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LimiteParSecondeDistinctSenders)->Arg(1000)->Arg(16000)->Arg(128000);

void RefuserUDPDistinctSenders(benchmark::State& state) {
    dz::OptionsChargees = true;
    Horloge h;
    const std::vector<QHostAddress> de = Expediteurs(int(state.range(0)));
    const QString texte(1024, QChar(1));
    size_t i = 0;
    for (auto _ : state) {
        dz::RefuserUDP(texte, de[i], 40000);
        if (++i == de.size()) i = 0;
        if (dz::OptionsWindow().ListeLog.ListCount() > 10000) dz::OptionsWindow().ListeLog.Clear();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["datagrams/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(RefuserUDPDistinctSenders)->Arg(1000)->Arg(16000)->Arg(128000);

}  // namespace
