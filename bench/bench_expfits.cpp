// Fit Exponential with two components on one entry whose fit window spans
// 10^5 samples: the iteration limit of two components is 200, so the fit
// evaluates its objective 202 times (201 rounds and the best point once
// more). The trace is two exponentials plus a constant and integer noise.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "shell/VudDoc.h"

namespace {

constexpr int kPoints = 100000;

void MakeEntry(CVudDoc& doc) {
  Recording& r = doc.recording;
  r.AllocTables(1, 1);
  Series& series = r.GetSeries(0);
  series.firstEntry = 0;
  series.entryCount = 1;
  series.SampleTime = 1e-5;
  series.Gain = 1e-12;
  std::vector<std::int32_t> samples(kPoints);
  std::uint64_t state = 12345;
  for (int i = 0; i < kPoints; ++i) {
    state = (state * 1103515245u + 12345u) % 2147483648u;
    const int noise = static_cast<int>((state >> 8) % 401) - 200;
    samples[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(-300 + 4000 * std::exp(-i / 3000.0) + 2000 * std::exp(-i / 25000.0)) + noise;
  }
  r.GetEntry(0).SetChannelData(0, samples);
  r.GetEntry(0).SetChannelScale(0, 1e-12);
}

void BM_FitExponentialTwoComponents(benchmark::State& state) {
  CVudDoc doc;
  MakeEntry(doc);
  for (auto _ : state) {
    int cursors[5] = {0, 1, 0, kPoints - 1, 0};
    doc.FitExponential(0, cursors, 2);
    benchmark::DoNotOptimize(doc.lastFitError);
  }
  state.SetItemsProcessed(state.iterations() * 202LL * kPoints);
}
BENCHMARK(BM_FitExponentialTwoComponents)->Unit(benchmark::kMillisecond);

}  // namespace
