// Speed of the numerical toolbox: the Gaussian and recursive Bessel filters on
// 10^7 int samples, the FFT against FFTW 3 on the same data, and the
// frequency-domain low-pass.
#include <benchmark/benchmark.h>

#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "core/numerics/FastFourierTransform.h"
#include "core/numerics/FilterDispatch.h"
#include "core/numerics/GaussianFilter.h"
#include "core/numerics/SimdLevel.h"
#include "core/numerics/SimpleFilters.h"

#ifdef VUD_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

// Each benchmark prepares its input before the timed loop and reports throughput in samples or
// complex points. The filters read one shared trace, generated once and never written to, so their
// figures refer to the same data. The two transforms work on a seeded noise array instead, copied
// afresh for each pass. DoNotOptimize keeps the compiler from dropping results that nothing reads.
constexpr int kSamples = 10'000'000;

// Built on the first call and shared afterwards, so a benchmark must call it before its loop to
// keep generation out of the timing. The sine repeats about every 6283 samples (2 pi / 1e-3).
const std::vector<int32_t>& Trace() {
  static const std::vector<int32_t> trace = [] {
    std::mt19937 gen(1);
    std::normal_distribution<double> noise(0.0, 2000.0);
    std::vector<int32_t> x(kSamples);
    for (int i = 0; i < kSamples; ++i) x[i] = static_cast<int32_t>(5000.0 * std::sin(i * 1e-3) + noise(gen));
    return x;
  }();
  return trace;
}

void BM_GaussianFilterInt(benchmark::State& state) {
  // Benchmark arguments are integers, so fc is given in thousandths: 20 becomes 0.02 and 5 becomes
  // 0.005.
  const double fc = static_cast<double>(state.range(0)) / 1000.0;
  const auto& in = Trace();
  std::vector<int32_t> out(kSamples);
  for (auto _ : state) {
    GaussianFilterInt(false, fc, in.data(), out.data(), kSamples, nullptr, 1000, nullptr, false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
  state.SetLabel("fc " + std::to_string(fc) + ", m " + std::to_string(GaussianFilterDefault(fc, nullptr, nullptr, 0, true)));
}
BENCHMARK(BM_GaussianFilterInt)->Arg(20)->Arg(5)->Unit(benchmark::kMillisecond);

// The same at fc 0.02 on each vector path: 0 plain SSE2, 1 AVX2, 2 AVX-512
// (a path the processor lacks runs the best one it has).
void BM_GaussianFilterIntPath(benchmark::State& state) {
  numerics::ForceSimdLevel(static_cast<numerics::SimdLevel>(state.range(0)));
  const auto& in = Trace();
  std::vector<int32_t> out(kSamples);
  for (auto _ : state) {
    GaussianFilterInt(false, 0.02, in.data(), out.data(), kSamples, nullptr, 1000, nullptr, false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
  // Pairs with ForceSimdLevel above, so that the forced path does not carry over into benchmarks
  // run later.
  numerics::ResetSimdLevel();
}
BENCHMARK(BM_GaussianFilterIntPath)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_GaussianFilterDouble(benchmark::State& state) {
  const auto& ints = Trace();
  // Converted once before the loop, so the timing covers the filter and not the change from int to
  // double.
  const std::vector<double> in(ints.begin(), ints.end());
  std::vector<double> out(kSamples);
  for (auto _ : state) {
    GaussianFilter(false, 0.02, in.data(), out.data(), kSamples, nullptr, 1000, nullptr, false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_GaussianFilterDouble)->Unit(benchmark::kMillisecond);

void BM_BesselFilterInt(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const auto& in = Trace();
  std::vector<int32_t> out(kSamples);
  for (auto _ : state) {
    BesselFilterInt(0.02, in.data(), out.data(), kSamples, order);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_BesselFilterInt)->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond);

// Returns 2n doubles, two per complex point. The fixed seed gives BM_Fft and BM_Fftw identical
// input for the same n.
std::vector<double> ComplexNoise(size_t n) {
  std::mt19937 gen(2);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(2 * n);
  for (double& x : v) x = dist(gen);
  return v;
}

// Both transforms run in place on a fresh copy of the same data every time.
void BM_Fft(benchmark::State& state) {
  const size_t n = size_t{1} << state.range(0);
  const std::vector<double> input = ComplexNoise(n);
  // The data starts at element 1, where the copy below puts it, hence one extra double: n = 16384
  // needs 32769.
  std::vector<double> buffer(2 * n + 1);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(buffer.data() + 1, input.data(), input.size() * sizeof(double));
    state.ResumeTiming();
    FastFourierTransform(buffer.data(), static_cast<int>(n), -1);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Fft)->Arg(14)->Arg(16)->Arg(20)->Unit(benchmark::kMicrosecond);

#ifdef VUD_HAVE_FFTW
void BM_Fftw(benchmark::State& state) {
  const size_t n = size_t{1} << state.range(0);
  const std::vector<double> input = ComplexNoise(n);
  fftw_complex* buffer = fftw_alloc_complex(n);
  // Planning with FFTW_MEASURE overwrites the buffer, so the plan has to be made before the input
  // is copied in.
  fftw_plan plan = fftw_plan_dft_1d(static_cast<int>(n), buffer, buffer, FFTW_FORWARD, FFTW_MEASURE);
  for (auto _ : state) {
    state.PauseTiming();
    // FFTW works in place here and does not normalise, so without this copy each pass would
    // transform the previous result and the values would keep growing.
    std::memcpy(buffer, input.data(), input.size() * sizeof(double));
    state.ResumeTiming();
    fftw_execute(plan);
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(state.iterations() * n);
  fftw_destroy_plan(plan);
  fftw_free(buffer);
}
BENCHMARK(BM_Fftw)->Arg(14)->Arg(16)->Arg(20)->Unit(benchmark::kMicrosecond);
#endif

void BM_DftLowPassFilter(benchmark::State& state) {
  const int n = 1 << state.range(0);
  // Takes the first 2^14 samples of the trace; an exponent above 23 would run past its 10^7
  // samples.
  const std::vector<int32_t> in(Trace().begin(), Trace().begin() + n);
  std::vector<int32_t> out(n);
  for (auto _ : state) {
    DftLowPassFilter(0.05, in.data(), out.data(), n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DftLowPassFilter)->Arg(14)->Unit(benchmark::kMicrosecond);

}  // namespace
