// Fit Exponential on one entry: one, three and four components over a fit
// window of 2 x 10^4 samples, and two components over 10^5 samples, the jobs that
// bench/expfit_scipy.py gives scipy's curve_fit on the same samples. The
// traces are exponentials plus a constant and integer noise. The fits stop
// once their rates have converged; the counters give the simplex's
// evaluations and the sum of squares reached.
// The conjugate-gradient, zero-slope and fixed-time-constant fits of three
// components on the same 2 x 10^4 samples, each through its command.
// Fit product of 2 exps, free and with one time constant fixed, on 5000
// samples of a product of two exponentials with integer noise: the job
// that bench/productfit_scipy.py gives scipy's least_squares.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ExpFitTraces.h"
#include "ZeroSlopeOverPlain.h"
#include "core/settings/VudSettings.h"
#include "fitting/MultiExpFit.h"
#include "platform/System.h"
#include "shell/document/VudDoc.h"
#include "shell/frame/MainFrame.h"

namespace {

using bench::FourExponentials;
using bench::MakeEntry;
using bench::OneExponential;
using bench::ThreeExponentials;
using bench::TwoExponentials;

// The heap as the program sets it at its start.
const bool kHeapAsInTheProgram = [] {
  platform::KeepFreedMemory();
  return true;
}();

// The fit's verdict, and whether a note stands beside its result: the
// warning line holds both, "Not converged: ..." first. A note alone (a
// component shorter than one sample, a growing one) is no failure to
// converge.
void CountEnd(benchmark::State& state, const std::string& warning) {
  const bool converged = warning.rfind("Not converged", 0) != 0;
  state.counters["converged"] = converged ? 1 : 0;
  state.counters["noted"] = (converged ? !warning.empty() : warning.find("; ") != std::string::npos) ? 1 : 0;
}

constexpr int kLongWindow = 100000;
constexpr int kShortWindow = 20000;

void FitEntry(benchmark::State& state, int points, double (*shape)(int), int n) {
  CVudDoc doc;
  MakeEntry(doc, points, shape);
  for (auto _ : state) {
    int cursors[5] = {0, 1, 0, points - 1, 0};
    doc.FitExponential(0, cursors, n);
    // Not DoNotOptimize(double&): with GCC it may write the value back
    // from a general register, which spoils it.
    benchmark::ClobberMemory();
  }
  const EntryResults& r = doc.recording.GetResults(0);
  state.counters["tau1_ms"] = r[14] * 1e3;
  if (n > 1) state.counters["tau2_ms"] = r[15] * 1e3;
  if (n > 2) state.counters["tau3_ms"] = r[16] * 1e3;
  if (n > 3) state.counters["tau4_ms"] = r[17] * 1e3;
  state.counters["sum_of_squares"] = doc.lastFitError;
  CountEnd(state, doc.recording.GetFitCurve(0).warning);
  // The same fit on the engine alone, for its number of evaluations.
  const std::vector<std::int32_t> y(doc.recording.GetEntry(0).GetData(0), doc.recording.GetEntry(0).GetData(0) + points);
  std::vector<std::int32_t> curve(y.size());
  std::vector<double> t(y.size());
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i);
  const std::int32_t* data[] = {y.data()};
  std::int32_t* curves[] = {curve.data()};
  double rates[4] = {}, coef[5] = {};
  double* coefs[] = {coef};
  const double weight = 1.0;
  VudSettings settings;
  FitLoopIo io;
  io.settings = &settings;
  MultiExpFit fit(n, points, points, 1, 1, t.data(), data, curves, rates, coefs, &weight, io);
  fit.Run(ExpFitIterationLimit(n));
  state.counters["evaluations"] = fit.Evaluations();
}

void BM_FitExponentialOneComponent(benchmark::State& state) { FitEntry(state, kShortWindow, OneExponential, 1); }
BENCHMARK(BM_FitExponentialOneComponent)->Unit(benchmark::kMillisecond);

void BM_FitExponentialTwoComponents(benchmark::State& state) { FitEntry(state, kLongWindow, TwoExponentials, 2); }
BENCHMARK(BM_FitExponentialTwoComponents)->Unit(benchmark::kMillisecond);

void BM_FitExponentialThreeComponents(benchmark::State& state) {
  FitEntry(state, kShortWindow, ThreeExponentials, 3);
}
BENCHMARK(BM_FitExponentialThreeComponents)->Unit(benchmark::kMillisecond);

void BM_FitExponentialFourComponents(benchmark::State& state) { FitEntry(state, kShortWindow, FourExponentials, 4); }
BENCHMARK(BM_FitExponentialFourComponents)->Unit(benchmark::kMillisecond);

// The other kinds of the three-component fit, each through its command on
// the same trace: conjugate gradient, zero initial slope (samples from
// the first), and the first time constant fixed at 100 samples (1 ms).
enum class OtherKind { Cg, ZeroSlope, Fixed };

void FitOtherKind(benchmark::State& state, OtherKind kind) {
  CMainFrame frame;
  CVudDoc doc;
  MakeEntry(doc, kShortWindow, ThreeExponentials);
  frame.scaleHundred = 100 * doc.recording.GetSeries(0).SampleTime * 1e3;
  for (auto _ : state) {
    int cursors[5] = {0, 1, 0, kShortWindow - 1, 0};
    if (kind == OtherKind::Cg) doc.FitExpsCgDescent(0, cursors, 3);
    else if (kind == OtherKind::ZeroSlope) doc.FitExpsZeroInitialDerivative(0, 0, cursors, 3);
    else doc.FitMultiExponential(true, 0, cursors, 3);
    benchmark::ClobberMemory();
  }
  state.counters["sum_of_squares"] = doc.lastFitError;
  CountEnd(state, doc.recording.GetFitCurve(0).warning);
}

void BM_FitExpsCgThreeComponents(benchmark::State& state) { FitOtherKind(state, OtherKind::Cg); }
BENCHMARK(BM_FitExpsCgThreeComponents)->Unit(benchmark::kMillisecond);

void BM_FitZeroSlopeThreeComponents(benchmark::State& state) { FitOtherKind(state, OtherKind::ZeroSlope); }
BENCHMARK(BM_FitZeroSlopeThreeComponents)->Unit(benchmark::kMillisecond);

void BM_FitFirstTimeConstantFixedThreeComponents(benchmark::State& state) { FitOtherKind(state, OtherKind::Fixed); }
BENCHMARK(BM_FitFirstTimeConstantFixedThreeComponents)->Unit(benchmark::kMillisecond);

// The zero-slope fit of three against the plain fit of three on the same
// 2 x 10^4 samples, each through its command, alternately: their CPU
// times (medians) and the ratio, which is to stay within 3.
void BM_ZeroSlopeOverPlainThreeComponents(benchmark::State& state) {
  CMainFrame frame;
  CVudDoc doc;
  MakeEntry(doc, kShortWindow, ThreeExponentials);
  std::vector<double> plain, zeroSlope;
  for (auto _ : state) {
    int cursors[5] = {0, 1, 0, kShortWindow - 1, 0};
    plain.push_back(bench::CpuMs([&] { doc.FitExponential(0, cursors, 3); }));
    zeroSlope.push_back(bench::CpuMs([&] { doc.FitExpsZeroInitialDerivative(0, 0, cursors, 3); }));
    benchmark::ClobberMemory();
  }
  bench::ReportZeroSlopeOverPlain(state, plain, zeroSlope);
}
BENCHMARK(BM_ZeroSlopeOverPlainThreeComponents)->Unit(benchmark::kMillisecond);

constexpr int kProductPoints = 5000;

using bench::Product;

void FitProduct(benchmark::State& state, bool fixFirstTau) {
  CMainFrame frame;
  CVudDoc doc;
  MakeEntry(doc, kProductPoints, Product);
  // The time constant to fix, in ms: the fast factor's 75 samples, here the
  // first factor's.
  frame.scaleHundred = 75 * doc.recording.GetSeries(0).SampleTime * 1e3;
  for (auto _ : state) {
    int cursors[5] = {0, 1, 0, kProductPoints - 1, 0};
    doc.FitProductTwoExps(0, cursors, fixFirstTau);
    benchmark::ClobberMemory();
  }
  const EntryResults& r = doc.recording.GetResults(0);
  state.counters["tauA_samples"] = r[14] / doc.recording.GetSeries(0).SampleTime;
  state.counters["tauB_samples"] = r[15] / doc.recording.GetSeries(0).SampleTime;
  state.counters["sum_of_squares"] = doc.lastFitError;
  CountEnd(state, doc.recording.GetFitCurve(0).warning);
}

void BM_FitProductOfExponentials(benchmark::State& state) { FitProduct(state, false); }
BENCHMARK(BM_FitProductOfExponentials)->Unit(benchmark::kMillisecond);

void BM_FitProductOneTimeConstantFixed(benchmark::State& state) { FitProduct(state, true); }
BENCHMARK(BM_FitProductOneTimeConstantFixed)->Unit(benchmark::kMillisecond);

}  // namespace
