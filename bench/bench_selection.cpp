// The selection steps of a download run over a listing of 100,000 entries
// (folders out, the file filter, the validity date) beside a plain fnmatch
// filter of the same names, in the same run. Prints both rates and their
// ratio (selection time / fnmatch time).
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <QDateTime>
#include <chrono>
#include <string>
#include <vector>

#include "download/file_selection.h"
#include "ftp/ftp_slots.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEntrees = 100000;

// Multiples of 50 are folders and multiples of 3 are "news" names, so the two overlap at multiples
// of 150: 2,000 folders, 33,334 news names, 667 entries that are both.
std::vector<QStringList> Listing() {
    std::vector<QStringList> l;
    l.reserve(kEntrees);
    for (int i = 0; i < kEntrees; ++i) {
        const bool dossier = i % 50 == 0;
        const QString nom = i % 3 == 0 ? QStringLiteral("news_%1.mp3").arg(i) : QStringLiteral("jingle_%1.wav").arg(i);
        l.push_back({nom, QStringLiteral("   100000"), dossier ? QStringLiteral("drwxr-xr-x") : QStringLiteral("-rw-r--r--"),
                     QStringLiteral("2025-03-25 10:00:00"), QString(), QString(), QString()});
    }
    return l;
}

void BM_SelectionOf100000EntriesVsFnmatch(benchmark::State& state) {
    const std::vector<QStringList> modele = Listing();
    std::vector<std::string> noms;
    // Converted ahead of the loop, so the fnmatch side is timed on matching alone.
    for (const QStringList& l : modele) noms.push_back(l[0].toStdString());
    const QDateTime min(QDate(2025, 3, 1), QTime(0, 0));
    double selection = 0, plain = 0;
    size_t gardees = 0, plainGardees = 0;
    for (auto _ : state) {
        // The slot is refilled on each pass, before the clock starts: the steps below work on its
        // rows, and the copy stays out of the selection time.
        dz::ListeDLFTPFiles[0].Lignes = modele;
        auto t0 = Clock::now();
        dz::LaunchDownloadUnselectFolder(0);
        dz::LaunchDownloadSelectFiltre(0, QStringLiteral("news_*.mp3"));
        dz::LaunchDownloadSelectDateValidite(0, QStringLiteral("000001"), min, 1, 0);
        selection += std::chrono::duration<double>(Clock::now() - t0).count();
        gardees = dz::ListeDLFTPFiles[0].Lignes.size();
        t0 = Clock::now();
        size_t n = 0;
        // fnmatch returns 0 on a match, so each match adds 1. Folders are not excluded here, which
        // gives 33,334.
        for (const std::string& nom : noms) n += fnmatch("news_*.mp3", nom.c_str(), FNM_CASEFOLD) == 0;
        plain += std::chrono::duration<double>(Clock::now() - t0).count();
        plainGardees = n;
        benchmark::DoNotOptimize(n);
    }
    const double it = double(state.iterations());
    // The sums are seconds over all passes, hence the division and the 1000; the ratio needs
    // neither.
    state.counters["selection_ms"] = selection / it * 1000;
    state.counters["fnmatch_ms"] = plain / it * 1000;
    state.counters["ratio"] = selection / plain;
    state.counters["kept"] = double(gardees);
    state.counters["fnmatch_kept"] = double(plainGardees);
}
// The library's own time per iteration also includes the refill, so the counters are the figures
// to compare.
BENCHMARK(BM_SelectionOf100000EntriesVsFnmatch)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
