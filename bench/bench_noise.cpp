// Speed of the averaged power spectrum: 10^7 int samples of one record in
// segments of 2^14 points (610 segments), as the spectrum command averages
// them.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/recording/Recording.h"
#include "noise/Spectrum.h"

namespace {

// Times the averaging over a whole record of seeded noise. The record is built on first use,
// before the timed loop starts, so its generation is not measured. Each pass writes into the same
// vector, and the last pass supplies the segment count shown in the label.
constexpr int kSamples = 10'000'000;

const Recording& Record() {
  static const Recording rec = [] {
    Recording r;
    r.AllocTables(1, 1);
    r.GetSeries(0).entryCount = 1;
    std::mt19937 gen(1);
    std::normal_distribution<double> noise(0.0, 2000.0);
    std::vector<std::int32_t> x(kSamples);
    for (auto& v : x) v = static_cast<std::int32_t>(noise(gen));
    r.GetEntry(0).SetChannelData(0, std::move(x));
    return r;
  }();
  return rec;
}

void BM_AverageSpectrum(benchmark::State& state) {
  // The argument is the segment length and the call takes half of it: 1 << 14 gives 8192, 1 << 10
  // gives 512.
  const int F = static_cast<int>(state.range(0)) / 2;
  const Recording& rec = Record();
  std::vector<double> S;
  const std::vector<std::int32_t> flags{1};
  int segments = 0;
  for (auto _ : state) {
    segments = AverageSpectrum(S, F, rec, 0, 0, 0, flags, 0, kSamples - 1, false).segments;
    benchmark::DoNotOptimize(S.data());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
  state.SetLabel(std::to_string(segments) + " segments");
}
BENCHMARK(BM_AverageSpectrum)->Arg(1 << 14)->Arg(1 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
