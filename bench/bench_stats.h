// The figures a bench prints of several runs of one side.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

namespace dz::bench {

// Smallest, median (the upper of the middle two for an even count) and
// largest; zeros when there is nothing.
inline std::array<double, 3> MinMedianeMax(std::vector<double> v) {
    if (v.empty()) return {0, 0, 0};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace dz::bench
