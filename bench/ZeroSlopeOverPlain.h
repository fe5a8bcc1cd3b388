// The zero-slope fit's CPU time over the plain fit's on the same samples,
// as the benchmarks that compare them report it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <vector>

namespace bench {

// The process's CPU time of fit() in ms.
template <typename Fit>
double CpuMs(const Fit& fit) {
  const std::clock_t started = std::clock();
  fit();
  return 1e3 * static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
}

// The medians of the times measured, and their ratio, which is to stay
// within 3.
inline void ReportZeroSlopeOverPlain(benchmark::State& state, std::vector<double> plain,
                                     std::vector<double> zeroSlope) {
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double p = median(plain), z = median(zeroSlope);
  state.counters["plain_ms"] = p;
  state.counters["zero_slope_ms"] = z;
  state.counters["zero_slope_over_plain"] = z / p;
}

}  // namespace bench
