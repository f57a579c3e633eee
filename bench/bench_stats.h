// The figures a bench prints of several runs of one side.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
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

}  // namespace dz::bench
