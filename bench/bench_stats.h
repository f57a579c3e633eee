// The figures a bench prints of several runs of one side.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace dz::bench {

// Smallest, median (the upper of the middle two for an even count) and
// largest; zeros when there is nothing.
inline std::array<double, 3> MinMedianeMax(std::vector<double> v) {
    if (v.empty()) return {0, 0, 0};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// The machine's load over the last minute (the first field of
// /proc/loadavg), printed beside the figures since other programs may share
// the machine; -1 when it cannot be read. from_chars, because the
// application has set the user's locale, whose decimal sign may be a comma.
inline double Charge() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f) return -1;
    char texte[64] = {};
    const size_t n = std::fread(texte, 1, sizeof texte - 1, f);
    std::fclose(f);
    double c = -1;
    if (std::from_chars(texte, texte + n, c).ec != std::errc()) return -1;
    return c;
}

struct Repetitions {
    int runs = 0;
    bool stables = false;  // false: stopped at the maximum, or by the run itself
};

// Repeats `unTour` (one run of every side: it adds one figure to each series
// and returns false to stop) until the medians hold still. A few runs tell
// nothing of a median, so five come first; then rounds, until no series'
// median moved by more than `ecart` of itself over a round, or `maximum`
// runs. A round adds half as many runs as there are: two runs more could
// leave the median where it was by chance alone, whatever the spread, while
// half as many again move it about as far as its own uncertainty. Rounds
// are of an even count, so that the median stays one run's own figure.
template <typename Tour>
Repetitions JusquaMedianesStables(Tour unTour,
                                  std::initializer_list<const std::vector<double>*> series,
                                  int maximum, double ecart = 0.02) {
    auto medianes = [&] {
        std::vector<double> m;
        for (const std::vector<double>* s : series) m.push_back(MinMedianeMax(*s)[1]);
        return m;
    };
    Repetitions r;
    auto tour = [&] {
        ++r.runs;
        return unTour();
    };
    for (int i = 0; i < 5; ++i)
        if (!tour()) return r;
    while (r.runs < maximum) {
        const std::vector<double> avant = medianes();
        const int enPlus = std::max(2, r.runs / 2 / 2 * 2);
        for (int i = 0; i < enPlus && r.runs < maximum; ++i)
            if (!tour()) return r;
        const std::vector<double> apres = medianes();
        r.stables = true;
        for (size_t k = 0; k < avant.size(); ++k)
            if (!(std::abs(apres[k] - avant[k]) <= ecart * std::abs(avant[k]))) r.stables = false;
        if (r.stables) break;
    }
    return r;
}

}  // namespace dz::bench
