// Get Peaks: every positive peak of a record becomes a baseline point. One
// entry of 10^5 to 10^7 samples of noise about zero (29 % of its samples
// are positive peaks), into an empty list and into a list
// that already holds the same points (the command run twice, so that every
// new point lands between old ones).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/recording/Recording.h"
#include "editing/BaselinePointEditing.h"

namespace {

Recording Noise(int samples) {
  Recording r;
  r.AllocTables(1, 1);
  r.GetSeries(0).entryCount = 1;
  std::mt19937 gen(7);
  std::normal_distribution<double> noise(0.0, 2000.0);
  std::vector<std::int32_t> x(static_cast<std::size_t>(samples));
  for (auto& v : x) v = static_cast<std::int32_t>(noise(gen));
  r.GetEntry(0).SetChannelData(0, std::move(x));
  return r;
}

void BM_GetPeaks(benchmark::State& state) {
  Recording rec = Noise(static_cast<int>(state.range(0)));
  const bool twice = state.range(1) != 0;
  int points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DeleteBaselinePoints(rec, 0, 0);
    if (twice) AddPeaksAsBaselinePoints(rec, 0, 0, 0);
    state.ResumeTiming();
    AddPeaksAsBaselinePoints(rec, 0, 0, 0, [] { return false; });
    points = rec.GetEntry(0).baselinePoints.Count();
  }
  state.counters["points"] = points;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetPeaks)
    ->ArgsProduct({{100'000, 1'000'000, 10'000'000}, {0, 1}})
    ->ArgNames({"samples", "second"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
