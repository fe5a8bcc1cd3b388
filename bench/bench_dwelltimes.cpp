// The dwell-time fit of 10^6 and 10^7 whole-sample dwells drawn from three
// exponentials (20, 200 and 2000 samples, amplitudes 0.5, 0.3, 0.2), with
// five free parameters (three time constants, two amplitudes) and the
// settings' iteration limit of 1000: at most 1001 evaluations of the
// likelihood. The timed part is the whole DwellTimeFit call, the counting
// of the distinct dwell lengths included. bench/dwellfit_scipy.py times
// scipy on the same job.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "singlechannel/DwellTimeFit.h"

namespace {

constexpr double kDt = 1e-4;

std::vector<std::int32_t> DrawDwells(int count) {
  const double taus[] = {20.0, 200.0, 2000.0};
  const double amps[] = {0.5, 0.3, 0.2};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::int32_t> d(static_cast<std::size_t>(count));
  for (auto& v : d) {
    double pick = u(rng);
    int k = 0;
    while (k < 2 && pick > amps[k]) pick -= amps[k++];
    v = static_cast<std::int32_t>(std::ceil(-taus[k] * std::log(1.0 - u(rng))));
  }
  return d;
}

DwellTimeFitParams StartValues() {
  DwellTimeFitParams p;
  p.expCount = 3;
  p.taus = {1.0, 10.0, 100.0};  // ms
  p.amplitudes = {0.4, 0.4, 0.2};
  p.fitTau = {1, 1, 1};
  p.fitAmplitude = {1, 1, 0};
  return p;
}

void BM_DwellTimeFitThreeExponentials(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const std::vector<std::int32_t> dwells = DrawDwells(count);
  DwellTimeFitParams fitted;
  for (auto _ : state) {
    fitted = StartValues();
    DwellTimeFit(fitted, kDt, count, dwells.data(), 1, 2000000000, 1000, 0.2);
    benchmark::DoNotOptimize(fitted.value);
  }
  state.counters["tau1_ms"] = fitted.taus[0];
  state.counters["tau2_ms"] = fitted.taus[1];
  state.counters["tau3_ms"] = fitted.taus[2];
  state.counters["a1"] = fitted.amplitudes[0];
  state.counters["a2"] = fitted.amplitudes[1];
  state.counters["lengths"] = static_cast<double>(fitted.Lengths().size());
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DwellTimeFitThreeExponentials)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

// The grouping of the dwells into lengths alone.
void BM_DwellLengthCounting(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const std::vector<std::int32_t> dwells = DrawDwells(count);
  DwellTimeFitParams p;
  for (auto _ : state) {
    p.SetDwells(dwells.data(), count);
    benchmark::DoNotOptimize(p.Lengths().data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DwellLengthCounting)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

}  // namespace
