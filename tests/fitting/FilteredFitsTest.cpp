// The filtered exponential fits: the penalties of their objectives, their
// limits, the order of their outputs, and the parameters of generated
// filtered responses coming back; the conjugate-gradient exponential fit's
// penalty for negative rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/numerics/FilterDispatch.h"
#include "core/numerics/GaussianFilter.h"
#include "core/settings/VudSettings.h"
#include "fitting/CgExpFit.h"
#include "fitting/FilteredExpFit.h"
#include "fitting/MultiTraceFilteredExpFit.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/fitting/PlatformFitLoopIo.h"

namespace {

constexpr double kCorner = 0.1;  // cycles per sample

std::vector<double> Times(int n) {
  std::vector<double> t(static_cast<std::size_t>(n));
  std::iota(t.begin(), t.end(), 0.0);
  return t;
}

// The step response the fits model: `level` before sample s, then
// offset + amplitude exp(-(i - s) / tau), filtered by the default digital
// filter (the non-causal Gaussian) at kCorner.
std::vector<std::int32_t> FilteredStep(int n, int s, double level, double offset, double amplitude, double tau) {
  std::vector<std::int32_t> model(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    model[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(i < s ? level : offset + amplitude * std::exp(-(i - s) / tau));
  FilterInts(DigitalFilterSettings{}, kCorner, model.data(), out.data(), n);
  return out;
}

class FilteredFitsTest : public ::testing::Test {
 protected:
  FilteredFitsTest() { settings.AllowKeyboardInput = 0; }

  // A FilteredExpFit of one exponential on `data`, start index t0s.
  std::unique_ptr<FilteredExpFit> Fit(const std::vector<std::int32_t>& data, int t0s, int maxShift) {
    const int n = static_cast<int>(data.size());
    t = Times(n);
    model.assign(static_cast<std::size_t>(n), 0);
    return std::make_unique<FilteredExpFit>(1, n, 0.0, t0s, maxShift, t.data(), data.data(), model.data(), rates,
                                            coef, 0, nullptr, 1.0, 1.0, kCorner, DigitalFilterSettings{}, io);
  }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  VudSettings settings;
  FitLoopIo io = PlatformFitLoopIo(settings);
  std::vector<double> t;
  std::vector<std::int32_t> model;
  double rates[30] = {};
  double coef[31] = {};
};

}  // namespace

// x = rate, offset, amplitude, start index.
TEST_F(FilteredFitsTest, ObjectivePenalisesStartsOutsideTheirRangeAndNegativeRates) {
  const auto data = FilteredStep(100, 30, 0, 100, 3000, 10);
  auto fit = Fit(data, 30, 5);
  ASSERT_TRUE(fit->Valid());
  EXPECT_EQ(fit->Dimension(), 4);
  struct Case {
    double rate, start;
    bool invalid;
  };
  const Case cases[] = {
      {0.1, 30, false}, {0.1, 35.9, false}, {0.1, 25.5, false},  // within 5 samples (integer part)
      {0.1, 36, true},  {0.1, 24, true},                            // beyond maxShift
      {0.1, -0.5, true},                                            // -0.5 truncates to 0, 30 away
      {-0.01, 30, true}, {0.0, 30, false},                          // a negative rate; 0 is allowed
  };
  for (const Case& c : cases) {
    const double x[] = {c.rate, 100, 3000, c.start};
    const double value = fit->Objective(x);
    EXPECT_EQ(value == FilteredExpFit::kInvalidValue, c.invalid) << c.rate << " " << c.start;
  }
  // Out of the trace: the shift alone would allow it.
  auto wide = Fit(data, 98, 10);
  for (double start : {100.0, 105.0, -1.0}) {
    const double x[] = {0.1, 100, 3000, start};
    EXPECT_EQ(wide->Objective(x), FilteredExpFit::kInvalidValue) << start;
  }
}

// A Gaussian-filtered exponential step of known tau and start comes back,
// from start values of the data's own.
TEST_F(FilteredFitsTest, FilteredStepGivesBackTauAndStart) {
  const auto data = FilteredStep(200, 40, 0, 200, 5000, 12);
  auto fit = Fit(data, 36, 8);
  int t0 = -1;
  settings.StepSize = 0.2;
  const double value = fit->Run(3000, &t0);
  EXPECT_EQ(t0, 40);
  EXPECT_NEAR(1.0 / rates[0], 12.0, 0.12);
  EXPECT_NEAR(coef[0], 200.0, 3.0);
  EXPECT_NEAR(coef[1], 5000.0, 50.0);
  EXPECT_LT(value, 200.0 * 4);
}

// Fast relaxations near the filter's rise time, fitted from the data's own
// start values: in these cases a simplex run for a fixed number of rounds
// shrank onto a wrong point (tau 5.3 for 3 samples, 10.2 for 8), and more
// rounds gave the same bits. The run restarted at its best point once it
// has shrunk reaches the truth and says it converged.
TEST_F(FilteredFitsTest, CollapsedSimplexRestartsAndReachesTheTruth) {
  struct Case {
    double fc, tau;
  };
  const Case cases[] = {{0.05, 8.0}, {0.1, 3.0}, {0.1, 8.0}, {0.2, 3.0}, {0.2, 20.0}};
  for (const Case& c : cases) {
    const int n = 200, s = 40;
    std::vector<std::int32_t> step(static_cast<std::size_t>(n)), data(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      step[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(i < s ? 0 : 100 - 4000 * std::exp(-(i - s) / c.tau));
    FilterInts(DigitalFilterSettings{}, c.fc, step.data(), data.data(), n);
    t = Times(n);
    model.assign(static_cast<std::size_t>(n), 0);
    FilteredExpFit fit(1, n, 0.0, 36, 8, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0, 1.0, c.fc,
                       DigitalFilterSettings{}, io);
    int t0 = 0;
    fit.Run(3000, &t0);
    EXPECT_EQ(fit.End(), FitEnd::Converged) << c.fc << " " << c.tau;
    EXPECT_EQ(t0, s) << c.fc << " " << c.tau;
    EXPECT_NEAR(1.0 / rates[0], c.tau, 0.002 * c.tau) << c.fc;
    EXPECT_NEAR(coef[1], -4000.0, 10.0) << c.fc << " " << c.tau;
  }
}

// maxShift 0: the start index cannot move, whatever the fit would prefer.
TEST_F(FilteredFitsTest, ZeroShiftPinsTheStart) {
  const auto data = FilteredStep(200, 40, 0, 200, 5000, 12);
  auto fit = Fit(data, 37, 0);
  int t0 = -1;
  fit->Run(500, &t0);
  EXPECT_EQ(t0, 37);
}

// Two components started from the parameter array with the slow one
// first: after the fit the faster one comes first with its amplitude, the
// offset stays in coefficient 0.
TEST_F(FilteredFitsTest, FastestComponentFirst) {
  const int n = 300;
  std::vector<std::int32_t> step(static_cast<std::size_t>(n)), data(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    step[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(i < 20 ? 0 : -100 + 4000 * std::exp(-(i - 20) / 80.0) + 3000 * std::exp(-(i - 20) / 6.0));
  FilterInts(DigitalFilterSettings{}, kCorner, step.data(), data.data(), n);
  t = Times(n);
  model.assign(static_cast<std::size_t>(n), 0);
  // a[2] offset, a[3 + 2i] amplitude, a[4 + 2i] time constant.
  const double a[] = {0, 0, -90, 3900, 75, 3100, 6.5};
  FilteredExpFit fit(2, n, 0.0, 20, 0, t.data(), data.data(), model.data(), rates, coef, 1, a, 1.0, 1.0, kCorner,
                     DigitalFilterSettings{}, io);
  int t0 = 0;
  fit.Run(3000, &t0);
  EXPECT_EQ(t0, 20);
  ASSERT_GT(rates[0], rates[1]);
  EXPECT_NEAR(1.0 / rates[0], 6.0, 0.3);
  EXPECT_NEAR(1.0 / rates[1], 80.0, 2.0);
  EXPECT_NEAR(coef[0], -100.0, 20.0);
  EXPECT_NEAR(coef[1], 3000.0, 100.0);
  EXPECT_NEAR(coef[2], 4000.0, 100.0);
}

TEST_F(FilteredFitsTest, LimitsOfTheConstructors) {
  const auto data = FilteredStep(50, 10, 0, 0, 100, 5);
  t = Times(50);
  model.assign(50, 0);
  {
    FilteredExpFit ok(23, 50, 0.0, 10, 0, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1, 1, kCorner,
                      {}, io);
    EXPECT_TRUE(ok.Valid());
    EXPECT_TRUE(ui.Messages().empty());
  }
  FilteredExpFit tooMany(24, 50, 0.0, 10, 0, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1, 1,
                         kCorner, {}, io);
  EXPECT_FALSE(tooMany.Valid());
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Too many params in fit filtered");
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
  int t0 = 77;
  coef[0] = 5;
  EXPECT_EQ(tooMany.Run(10, &t0), 0.0);
  EXPECT_EQ(t0, 77);
  EXPECT_EQ(coef[0], 5);

  ui.ClearRecords();
  std::vector<std::int32_t*> traces(201, const_cast<std::int32_t*>(data.data()));
  std::vector<double*> coefs(201, coef);
  double taus[1] = {5}, deltaV[201] = {}, baselines[201] = {}, R = 1, tauC = 1;
  MultiTraceFilteredExpFit many(1, 50, 201, 1, 0, 0, t.data(), traces.data(), traces.data(), deltaV, taus,
                                coefs.data(), baselines, &R, &tauC, kCorner, io);
  EXPECT_FALSE(many.Valid());
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Too many traces. Only MAXNTRACESINFILTEREDEXP allowed");
  // 200 traces pass the trace limit but not the simplex's: 1 + 200 * 2 + 2.
  ui.ClearRecords();
  MultiTraceFilteredExpFit params(1, 50, 200, 1, 0, 0, t.data(), traces.data(), traces.data(), deltaV, taus,
                                  coefs.data(), baselines, &R, &tauC, kCorner, io);
  EXPECT_FALSE(params.Valid());
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Too many params in fit filtered");
}

// Two traces with steps of 10 and 20 mV through R into a capacitor, plus a
// shared exponential: R and tauC come back, and subtracting the transient
// leaves the samples before the start alone and the exponential after it.
TEST_F(FilteredFitsTest, MultiTraceFitsTheTransientAndSubtractsIt) {
  const int n = 160, s = 10;
  const double R = 1e-5, tauC = 4.0, tau = 40.0;
  const double deltaV[] = {0.01, 0.02};
  const double offsets[] = {50, 100}, amplitudes[] = {-800, -1600};
  std::vector<std::vector<std::int32_t>> data(2), curves(2, std::vector<std::int32_t>(n, 0));
  std::vector<double> x(n), f(n);
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < n; ++i) {
      const double d = i - s;
      x[static_cast<std::size_t>(i)] =
          i < s ? 5.0 : offsets[k] + amplitudes[k] * std::exp(-d / tau) + deltaV[k] / R * std::exp(-d / tauC);
    }
    GaussianFilterDefault(kCorner, x.data(), f.data(), n, false);
    for (int i = 0; i < n; ++i) data[k].push_back(static_cast<std::int32_t>(f[static_cast<std::size_t>(i)]));
  }
  const auto before = data;
  t = Times(n);
  std::int32_t* traces[] = {data[0].data(), data[1].data()};
  std::int32_t* curvePointers[] = {curves[0].data(), curves[1].data()};
  double taus[] = {30.0};
  double c0[] = {40, -700}, c1[] = {90, -1400};
  double* coefs[] = {c0, c1};
  const double baselines[] = {5.0, 5.0};
  double rStart = 1.3e-5, tauCStart = 5.0;
  MultiTraceFilteredExpFit fit(1, n, 2, 1, 0, s, t.data(), traces, curvePointers, deltaV, taus, coefs, baselines,
                               &rStart, &tauCStart, kCorner, io);
  ASSERT_TRUE(fit.Valid());
  EXPECT_EQ(fit.Dimension(), 1 + 2 * 2 + 2);
  double rOut = 0, tauCOut = 0;
  int t0 = -1;
  fit.Run(6000, &rOut, &tauCOut, &t0);
  EXPECT_EQ(t0, s);
  EXPECT_NEAR(rOut, R, 0.02 * R);
  EXPECT_NEAR(tauCOut, tauC, 0.02 * tauC);
  EXPECT_NEAR(1.0 / taus[0], tau, 0.02 * tau);

  fit.SubtractTransient();
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < s; ++i) EXPECT_EQ(data[k][static_cast<std::size_t>(i)], before[k][static_cast<std::size_t>(i)]);
    // Well after the filter's reach the transient is gone and the
    // exponential is what is left.
    for (int i = s + 6; i < n; i += 17)
      EXPECT_NEAR(data[k][static_cast<std::size_t>(i)], offsets[k] + amplitudes[k] * std::exp(-(i - s) / tau), 25.0)
          << k << " " << i;
  }
}

// A rate below 0 is refused through the large value the line searches
// reject; 0 is allowed.
TEST_F(FilteredFitsTest, CgExpFitPenalisesNegativeRates) {
  const int n = 100;
  std::vector<std::int32_t> data(n), curve(n);
  for (int i = 0; i < n; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(1000 * std::exp(-i / 20.0));
  t = Times(n);
  const std::int32_t* traces[] = {data.data()};
  std::int32_t* curves[] = {curve.data()};
  double* coefs[] = {coef};
  const double weight = 1.0;
  CgExpFit fit(2, n, n, 1, t.data(), traces, curves, rates, coefs, &weight, io);
  const double negative[] = {0.05, -1e-6};
  // A zero rate duplicates the offset's column: no penalty, though the
  // amplitudes cannot be solved for.
  const double zero[] = {0.05, 0.0};
  const double good[] = {0.05, 0.5};
  EXPECT_EQ(fit.Objective(negative), CgExpFit::kNegativeRateValue);
  EXPECT_NE(fit.Objective(zero), CgExpFit::kNegativeRateValue);
  EXPECT_LT(fit.Objective(good), 100.0);
}

// A fast and a slow relaxation of a recorded capacitive transient's size
// (tau 8.3 and 83 samples, amplitudes of 2e8 ADC units over 3,860 samples),
// filtered: the simplex alone ran out of its 1,000 rounds 3 % above the
// optimum in a valley where the rates trade off against the amplitudes. The
// fit now reaches the generating parameters and says it converged.
TEST_F(FilteredFitsTest, FastPlusSlowTransientReachesTheOptimumWithinItsRounds) {
  const int n = 3860, s = 20;
  std::vector<double> step(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    step[static_cast<std::size_t>(i)] =
        i < s ? -7.28e7 : -1.308e8 - 2.385e8 * std::exp(-(i - s) / 8.32) - 2.074e8 * std::exp(-(i - s) / 82.8);
  std::vector<double> filtered(step.size());
  FilterDoublesAfterLevel(DigitalFilterSettings{}, kCorner, -7.28e7, step.data(), filtered.data(), n);
  std::vector<std::int32_t> data(step.size());
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::int32_t>(std::lround(filtered[i]));
  t = Times(n);
  model.assign(static_cast<std::size_t>(n), 0);
  FilteredExpFit fit(2, n, -7.28e7, s - 2, 5, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0, 1.0,
                     kCorner, DigitalFilterSettings{}, io);
  int t0 = 0;
  fit.Run(settings.MaxIter, &t0);
  EXPECT_EQ(fit.End(), FitEnd::Converged);
  EXPECT_EQ(t0, s);
  EXPECT_NEAR(1.0 / rates[0], 8.32, 0.001 * 8.32);
  EXPECT_NEAR(1.0 / rates[1], 82.8, 0.001 * 82.8);
  EXPECT_NEAR(coef[0], -1.308e8, 1e5);
  EXPECT_TRUE(fit.PoorMinimumNoteOf().empty()) << fit.PoorMinimumNoteOf();
}

// The shape of a recorded capacitive transient (tau 1.92 samples, near the
// filter's rise, and 541.6 samples, amplitudes of opposite sign) whose step
// lies three samples after the start index given: the fit used to settle
// on two slow components at the step and stop at its 1,000 rounds. It now
// finds the step and the generating parameters.
TEST_F(FilteredFitsTest, FastTransientNearTheFilterRiseFindsItsStep) {
  const int n = 1500, s = 26;
  const double level = -1.297e8;
  std::vector<double> step(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    step[static_cast<std::size_t>(i)] =
        i < s ? level : -7.69e7 - 3.631e8 * std::exp(-(i - s) / 1.92) + 3.46e8 * std::exp(-(i - s) / 541.6);
  std::vector<double> filtered(step.size());
  constexpr double kTenKiloHertz = 0.2;  // at 20 us
  FilterDoublesAfterLevel(DigitalFilterSettings{}, kTenKiloHertz, level, step.data(), filtered.data(), n);
  std::vector<std::int32_t> data(step.size());
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::int32_t>(std::lround(filtered[i]));
  t = Times(n);
  model.assign(static_cast<std::size_t>(n), 0);
  FilteredExpFit fit(2, n, level, s - 3, 3, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0, 1.0,
                     kTenKiloHertz, DigitalFilterSettings{}, io);
  int t0 = 0;
  fit.Run(settings.MaxIter, &t0);
  EXPECT_EQ(fit.End(), FitEnd::Converged);
  EXPECT_EQ(t0, s);
  EXPECT_NEAR(1.0 / rates[0], 1.92, 1e-3 * 1.92);
  EXPECT_NEAR(1.0 / rates[1], 541.6, 1e-3 * 541.6);
  EXPECT_EQ(fit.PoorMinimumNoteOf(), "");
}

namespace {

// A window that opens four samples after the onset of its response (the
// onset and the filter's rise lie before it): 800 + 6000 exp(-u/3) +
// 2500 exp(-u/40), u = i + 4, truncated, with integer noise -100..100; the
// baseline -500 lies elsewhere (the red cursors after the window).
std::vector<std::int32_t> WindowInsideResponse(int n) {
  std::vector<std::int32_t> y(static_cast<std::size_t>(n));
  std::uint64_t state = 12345;
  for (int i = 0; i < n; ++i) {
    state = (state * 1103515245u + 12345u) % 2147483648u;
    const double u = i + 4;
    y[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(std::trunc(800 + 6000 * std::exp(-u / 3) + 2500 * std::exp(-u / 40))) +
        static_cast<int>((state >> 8) % 201) - 100;
  }
  return y;
}

}  // namespace

// The start of the response may lie anywhere in the window, as when the
// blue cursor lies beyond it. The fit used to put the baseline ahead of a
// start on the first sample and ended 1.58 times above this optimum, saying
// "the data hold no more than 1 component here" (after settling at every
// one of the 300 starts); it now reaches the optimum with the window
// holding the response from its first sample on, and says nothing.
TEST_F(FilteredFitsTest, WindowInsideItsResponseReachesTheOptimumOverEveryStart) {
  const int n = 300;
  const auto data = WindowInsideResponse(n);
  t = Times(n);
  model.assign(static_cast<std::size_t>(n), 0);
  FilteredExpFit fit(2, n, -500.0, 0, n - 1, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0, 1.0,
                     kCorner, DigitalFilterSettings{}, io);
  int t0 = -1;
  const double value = fit.Run(settings.MaxIter, &t0);
  // tests/data/expfits/filtered_window_reference.py: the optimum over every
  // start (start 0), 1.0988496447e6 for the unrounded model, the program's
  // objective (model and filtered model truncated) 1.0992e6 there.
  EXPECT_EQ(t0, 0);
  EXPECT_GT(value, 1.0988496447e6 * (1 - 1e-9));
  EXPECT_LT(value, 1.0988496447e6 * (1 + 1e-3));
  EXPECT_NEAR(1.0 / rates[0], 2.94316, 1e-3 * 2.94316);
  EXPECT_NEAR(1.0 / rates[1], 40.6706, 1e-3 * 40.6706);
  EXPECT_EQ(fit.End(), FitEnd::Converged);
  EXPECT_EQ(fit.PoorMinimumNoteOf(), "");
}

// STOP while the search settles its starts: the fit ends at once with the
// lowest point it has and does not call it converged; the search has shown
// how far it was, and asks nothing once STOP was seen.
TEST_F(FilteredFitsTest, StopInTheSearchEndsItAndSaysSo) {
  const int n = 300;
  const auto data = WindowInsideResponse(n);
  t = Times(n);
  model.assign(static_cast<std::size_t>(n), 0);
  std::vector<std::string> shown;
  int polls = 0, pollsAtStop = 0;
  io.showText = [&shown](int, int, const std::string& text) { shown.push_back(text); };
  io.stopPressed = [&] {
    ++polls;
    const bool settling = std::any_of(shown.begin(), shown.end(), [](const std::string& s) { return s.starts_with("start "); });
    if (settling && pollsAtStop == 0) pollsAtStop = polls;
    return settling;
  };
  FilteredExpFit fit(2, n, -500.0, 0, n - 1, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0, 1.0,
                     kCorner, DigitalFilterSettings{}, io);
  int t0 = -1;
  const double value = fit.Run(settings.MaxIter, &t0);
  ASSERT_GT(pollsAtStop, 0);
  EXPECT_EQ(polls, pollsAtStop) << "nothing is asked once STOP was seen";
  EXPECT_EQ(fit.End(), FitEnd::Stopped);
  EXPECT_EQ(fit.EndWarning(), "Not converged: stopped by the user");
  EXPECT_TRUE(std::isfinite(value));
  EXPECT_GE(t0, 0);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "scoring 300 starts"), shown.end());
}

// STOP while the fit of one component fewer runs: the fit ends there,
// stopped, at a point it can value (the one that fit reached), and shows no
// phase of its own search.
TEST_F(FilteredFitsTest, StopInTheFitOfFewerEndsBeforeTheSearch) {
  const int n = 300;
  const auto data = WindowInsideResponse(n);
  t = Times(n);
  model.assign(static_cast<std::size_t>(n), 0);
  std::vector<std::string> shown;
  int pollsAfterFewer = -1;
  io.showText = [&shown](int, int, const std::string& text) { shown.push_back(text); };
  io.stopPressed = [&] {
    if (pollsAfterFewer < 0 && !shown.empty() && shown.back() == "building on one component fewer") pollsAfterFewer = 0;
    return pollsAfterFewer >= 0 && ++pollsAfterFewer > 3;
  };
  FilteredExpFit fit(2, n, -500.0, 0, n - 1, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0, 1.0,
                     kCorner, DigitalFilterSettings{}, io);
  int t0 = -1;
  const double value = fit.Run(settings.MaxIter, &t0);
  ASSERT_GT(pollsAfterFewer, 3);
  EXPECT_EQ(fit.End(), FitEnd::Stopped);
  EXPECT_TRUE(std::isfinite(value));
  EXPECT_GE(t0, 0);
  for (const std::string& text : shown) EXPECT_FALSE(text.starts_with("scoring")) << text;
}

namespace {

// x (the level `level` before it) through the Gaussian at fc, plus noise()
// at each point in turn, rounded.
template <class Noise>
std::vector<std::int32_t> FilteredWith(const std::vector<double>& x, double fc, double level, Noise noise) {
  std::vector<double> f(x.size());
  FilterDoublesAfterLevel(DigitalFilterSettings{}, fc, level, x.data(), f.data(), static_cast<int>(x.size()));
  std::vector<std::int32_t> y(x.size());
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<std::int32_t>(std::lround(f[i] + noise()));
  return y;
}

// The same with integer noise of up to `noise` from a linear congruential
// generator seeded with `seed`.
std::vector<std::int32_t> FilteredWithNoise(const std::vector<double>& x, double fc, double level, std::uint64_t seed,
                                            double noise) {
  std::uint64_t state = seed;
  return FilteredWith(x, fc, level, [&] {
    state = (state * 1103515245u + 12345u) % 2147483648u;
    return noise * (static_cast<double>((state >> 8) % 2001) / 1000.0 - 1.0);
  });
}

// The tail after a step as a recording filtered far wider than the fit's
// corner holds it (593 samples; 2 kHz and 5 kHz at 4 us are 0.008 and 0.02
// cycles per sample): the level -7e7 up to sample 1, then -1.38e8 -
// 4.47e8 exp(-u/4.54) - 1.54e7 exp(-u/132), u = i - 1, through the Gaussian
// at 0.05 cycles per sample, plus integer noise of up to 5e6. A fit through
// the narrow filter puts amplitudes beyond the integer range into its fast
// components.
std::vector<std::int32_t> WideStepTail() {
  constexpr int kPoints = 593, kStep = 1;
  constexpr double kLevel = -7e7;
  std::vector<double> x(kPoints);
  for (int i = 0; i < kPoints; ++i)
    x[static_cast<std::size_t>(i)] =
        i < kStep ? kLevel
                  : -1.38e8 - 4.47e8 * std::exp(-(i - kStep) / 4.54) - 1.54e7 * std::exp(-(i - kStep) / 132.0);
  return FilteredWithNoise(x, 0.05, kLevel, 12345, 5e6);
}

}  // namespace

// A fit of more components never ends above the same fit of fewer. On this
// tail (the start sought over samples 0..3) the fit of 3 used to score its
// model clamped to the integer range while its steps minimised the model
// itself, and ended at 117 times (2 kHz) and 7.5 times (5 kHz) the sum of
// squares of 1 component, at 5 kHz saying "the data hold no more than 1
// component here". A fit that did not reach its optimum says so, and its
// note then presumes nothing of the optimum.
TEST_F(FilteredFitsTest, MoreComponentsNeverEndAboveFewerOnAStepTail) {
  const auto data = WideStepTail();
  const int n = static_cast<int>(data.size());
  t = Times(n);
  model.assign(data.size(), 0);
  // tools/vud-fitaudit/filtered.py's reference (numpy/scipy: every start
  // with a grid of time constants, the best polished by least_squares),
  // the optimum for 1, 2 and 3 components (also polished from the rates
  // this fit reaches, where that was lower: 3 components at fc 0.008 by
  // tests/data/fitting/filtered_met_rates_reference.py).
  struct Case {
    double fc;
    double optimum[3];
  };
  const Case cases[] = {{0.008, {3.9248175e16, 3.4347041e16, 2.6105247e16}},
                        {0.02, {1.9056344e16, 1.2414809e16, 1.0151454e16}}};
  for (const Case& c : cases) {
    double fewest = 0.0;
    for (int k = 1; k <= 3; ++k) {
      SCOPED_TRACE("fc " + std::to_string(c.fc) + ", " + std::to_string(k) + " components");
      FilteredExpFit fit(k, n, -7e7, 1, 2, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0, 1.0,
                         c.fc, DigitalFilterSettings{}, io);
      int t0 = -1;
      const double value = fit.Run(settings.MaxIter, &t0);
      const double optimum = c.optimum[k - 1];
      EXPECT_GT(value, optimum * (1 - 1e-7));
      if (k > 1) EXPECT_LE(value, fewest * (1 + 1e-6));
      fewest = k == 1 ? value : std::min(fewest, value);
      if (fit.End() == FitEnd::Converged) {
        EXPECT_LE(value, optimum * (1 + 1e-6));
      } else {
        EXPECT_LE(value, optimum * (1 + 1e-4));
        EXPECT_EQ(fit.EndWarning().rfind("Not converged", 0), 0u);
        for (const char* presumed : {"start later", "equal time constants", "no more than"})
          EXPECT_EQ(fit.PoorMinimumNoteOf().find(presumed), std::string::npos) << fit.PoorMinimumNoteOf();
      }
    }
  }
}

// Two decays that all but meet (32.6 and 33.7 samples) on a drift, through
// the Gaussian at 0.02 cycles per sample: the fit of 4 ends 1.1e-3 above the
// fit of 3 where its search does not build on that fit (none of its own
// starts leads into the valley where the fit of 3's rates lie) and below it
// where it does. Found among 800 generated traces.
TEST_F(FilteredFitsTest, TheFitOfFourBuildsOnItsFitOfThreeAndEndsNoHigher) {
  constexpr int kPoints = 582, kStep = 50;
  constexpr double kLevel = 247.83913179446961;
  std::vector<double> x(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    const double u = i - kStep;
    x[static_cast<std::size_t>(i)] = i < kStep ? kLevel
                                               : 45.43123982846825 + 0.89612102094537738 * u +
                                                     1540.7473203988784 * std::exp(-u / 32.627319178102233) +
                                                     59.978673835926031 * std::exp(-u / 33.701989103837285);
  }
  constexpr double kFc = 0.02;
  const auto data = FilteredWithNoise(x, kFc, kLevel, 679, 6.2601296398129165);
  t = Times(kPoints);
  model.assign(data.size(), 0);
  double fewest = 0.0;
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(std::to_string(k) + " components");
    FilteredExpFit fit(k, kPoints, kLevel, kStep, 2, t.data(), data.data(), model.data(), rates, coef, 0, nullptr,
                       1.0, 1.0, kFc, DigitalFilterSettings{}, io);
    int t0 = -1;
    const double value = fit.Run(settings.MaxIter, &t0);
    if (k > 1) EXPECT_LE(value, fewest * (1 + 1e-6));
    fewest = k == 1 ? value : std::min(fewest, value);
  }
}

namespace {

// The judgement of a point and the settling that places one, opened up.
class JudgedFilteredFit : public FilteredExpFit {
 public:
  using FilteredExpFit::FilteredExpFit;
  using FilteredExpModel::LinearPartsAt;
  using FilteredExpModel::StartSlot;
  using FilteredExpModel::UnroundedValue;
  using FilteredExpSettling::SettleAtIndex;
  using FilteredExpSettling::Stationary;
};

// A decay on a drift: the level 0 up to sample 100, then 1000 +
// 30000 exp(-u/6) + 4 u + 0.001 u^2 (u = i - 100) through the Gaussian at
// kCorner, plus integer noise of up to 40. A second component fits the
// drift, which bends the way no decay does, as a decay whose rate runs out
// towards 0, where its limit is the slope.
std::vector<std::int32_t> DecayOnADrift() {
  constexpr int kPoints = 1500, kStep = 100;
  std::vector<double> x(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    const double u = i - kStep;
    x[static_cast<std::size_t>(i)] = i < kStep ? 0.0 : 1000.0 + 30000.0 * std::exp(-u / 6.0) + 4.0 * u + 1e-3 * u * u;
  }
  return FilteredWithNoise(x, kCorner, 0.0, 777, 40.0);
}

}  // namespace

// The valley towards a slope has no bottom at any rate above 0: its sum of
// squares falls towards the slope's, ever more slowly, and the steps crawl
// along it. On this drift the fit ended 3.7 % above the valley's end ("Not
// converged: stopped at the iteration limit"); it now takes the rate down
// the valley itself, to within 1e-6 of that end, and says it converged.
// Deep in the valley the Gauss-Newton step no longer tells what is left to
// its end: a point is also judged by a step down the valley, so that
// points up the valley, from 5e-6 above its end, are not taken for it (a
// point at a rate of 1e-7 per sample, 5e-4 above, was). The references are
// points of the valley itself (brute force): the slow rate held at a
// value, the offset and amplitudes solved and the rest settled there; its
// end at 1e-11 per sample (1.4e-8 e-folds over the window), where the
// columns still tell the rate from a line.
TEST_F(FilteredFitsTest, AValleyTowardsASlopeIsFollowedAndJudgedByWhatItCanStillFall) {
  const auto data = DecayOnADrift();
  const int n = static_cast<int>(data.size());
  t = Times(n);
  model.assign(data.size(), 0);
  JudgedFilteredFit fit(2, n, 0.0, 100, 3, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0, 1.0,
                        kCorner, DigitalFilterSettings{}, io);
  ASSERT_TRUE(fit.Valid());
  int t0 = -1;
  fit.Run(settings.MaxIter, &t0);
  EXPECT_EQ(fit.End(), FitEnd::Converged) << fit.EndWarning();
  const std::vector<double> end = fit.Point();
  const double value = fit.UnroundedValue(end);
  const int slow = end[0] < end[1] ? 0 : 1;
  ASSERT_LT(end[static_cast<std::size_t>(slow)] * n, 0.05) << "the slow rate has not run out towards a slope";
  const int s = static_cast<int>(end[static_cast<std::size_t>(fit.StartSlot())]);
  // Along the valley: the slow rate held at `rate` (per sample), the rest
  // settled.
  const auto along = [&](double rate, std::vector<double>& x) {
    x = end;
    x[static_cast<std::size_t>(slow)] = rate;
    double v = 0.0;
    if (!fit.LinearPartsAt(s, x)) return 0.0;
    fit.SettleAtIndex(s, x, &v, 40, false, true, {slow});
    return v;
  };
  std::vector<double> x;
  const double farEnd = along(1e-11, x);
  ASSERT_GT(farEnd, 0.0);
  EXPECT_LE(value, farEnd * (1 + 1e-6));
  EXPECT_GE(value, farEnd * (1 - 1e-6));
  // Up the valley, where its end lies further below than the rule allows:
  // not stationary, however flat.
  for (const double rate : {1e-9, 1e-8, 1e-6, 1e-4}) {
    const double above = along(rate, x) / farEnd - 1.0;
    SCOPED_TRACE("rate " + std::to_string(rate) + ", " + std::to_string(above) + " above the valley's end");
    EXPECT_GT(above, 4e-6);
    EXPECT_FALSE(fit.Stationary(x, true));
  }
}

namespace {

// A cubic drift (491 samples): the level -3000 up to sample 86, then
// 2000 - 30 u + 0.12 u^2 - 1.5e-4 u^3 (u = i - 86), each sample with the
// pseudo-noise (7919 i mod 41) - 20, rounded half up.
std::vector<std::int32_t> CubicDrift() {
  constexpr int kPoints = 491, kStep = 86;
  std::vector<std::int32_t> y(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    const double noise = static_cast<double>(static_cast<long long>(i) * 7919 % 41) - 20.0;
    const double u = i - kStep;
    const double v = i < kStep ? -3000.0 + noise : 2000.0 - 30.0 * u + 0.12 * u * u - 1.5e-4 * u * u * u + noise;
    y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::floor(v + 0.5));
  }
  return y;
}

// Two decays on a drift (900 samples): the level -1000 up to sample 60,
// then 200 + 3000 exp(-u/10.6) + 800 exp(-u/260) - 1.5 u + 0.002 u^2
// (u = i - 60) through the Gaussian at kCorner, plus integer noise of up to
// 30.
std::vector<std::int32_t> TwoDecaysOnADrift() {
  constexpr int kPoints = 900, kStep = 60;
  std::vector<double> x(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    const double u = i - kStep;
    x[static_cast<std::size_t>(i)] =
        i < kStep ? -1000.0
                  : 200.0 + 3000.0 * std::exp(-u / 10.6) + 800.0 * std::exp(-u / 260.0) - 1.5 * u + 0.002 * u * u;
  }
  return FilteredWithNoise(x, kCorner, -1000.0, 6, 30.0);
}

}  // namespace

// Rates that run out towards a slope, or nearly meet, leave the columns all
// but dependent: the normal equations, whose condition squares theirs,
// missed the least squares here by factors of 13 and 5 (1667220 and 698806
// for the two first sets below), and the fits wandered on their rounding.
// The offset and amplitudes that fit best at the rates given now give the
// least squares of numpy's lstsq on the same columns taken relative to the
// step (tests/data/fitting/filtered_slow_rates_reference.py, 1.): three
// slow time constants, a pair a part in a thousand apart beside a slow
// one, and three apart, whose normal equations are sound.
TEST_F(FilteredFitsTest, LinearPartsAreTheLeastSquaresWhereRatesRunOutOrNearlyMeet) {
  const auto data = CubicDrift();
  ASSERT_EQ(std::accumulate(data.begin(), data.end(), 0LL), -258870);
  const int n = static_cast<int>(data.size());
  t = Times(n);
  model.assign(data.size(), 0);
  JudgedFilteredFit fit(3, n, -3000.0, 86, 0, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0, 1.0,
                        0.5, DigitalFilterSettings{}, io);
  ASSERT_TRUE(fit.Valid());
  struct Row {
    double taus[3];
    double reference;
  };
  const Row rows[] = {
      {{12266.0, 40473.5, 57341.0}, 131027.8401639067},
      {{6000.0, 6006.0, 2e6}, 130812.4745941181},
      {{5.0, 40.0, 300.0}, 4413654.4033387406},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("tau " + std::to_string(row.taus[0]) + " " + std::to_string(row.taus[1]) + " " +
                 std::to_string(row.taus[2]));
    std::vector<double> x = {1.0 / row.taus[0], 1.0 / row.taus[1], 1.0 / row.taus[2], 0.0, 0.0, 0.0, 0.0, 86.5};
    ASSERT_TRUE(fit.LinearPartsAt(86, x));
    EXPECT_NEAR(fit.UnroundedValue(x) / row.reference, 1.0, 1e-6);
  }
}

// Four components on two decays and a drift: the lowest point they reach
// holds the decays and two slow rates run out towards the drift's curve,
// whose limit is a quadratic. The fit ended 5.1e-6 above it, "Not
// converged: no further descent", where the steps wandered on the rounding
// of the normal equations; it now ends within 1e-6 of it and says it
// converged. The reference: the fit's model in that limit by numpy/scipy
// (tests/data/fitting/filtered_slow_rates_reference.py, 2.): 267850.7441347
// at the start 60, tau 10.543 and 261.89 and the quadratic.
TEST_F(FilteredFitsTest, FourComponentsOnADriftReachTheirOptimumAndSaySo) {
  const auto data = TwoDecaysOnADrift();
  ASSERT_EQ(std::accumulate(data.begin(), data.end(), 0LL), 207426);
  const int n = static_cast<int>(data.size());
  t = Times(n);
  model.assign(data.size(), 0);
  FilteredExpFit fit(4, n, -1000.0, 60, 3, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0, 1.0,
                     kCorner, DigitalFilterSettings{}, io);
  ASSERT_TRUE(fit.Valid());
  int t0 = -1;
  const double value = fit.Run(settings.MaxIter, &t0);
  constexpr double kOptimum = 267850.7441347;
  EXPECT_GT(value, kOptimum * (1 - 1e-8));
  EXPECT_LT(value, kOptimum * (1 + 1e-6));
  EXPECT_EQ(t0, 60);
  EXPECT_EQ(fit.End(), FitEnd::Converged) << fit.EndWarning();
}

namespace {

// The model's sums over its columns, opened to a test.
class ColumnSums : public FilteredExpFit {
 public:
  using FilteredExpFit::FilteredExpFit;
  using FilteredExpFit::ColumnGram;
  using FilteredExpFit::ColumnsValue;
  using FilteredExpFit::FillRateColumns;
  using FilteredExpFit::FillStepColumns;
  using FilteredExpFit::InteriorPoints;
  using FilteredExpFit::LinearPartsAt;
};

}  // namespace

// Past the filter's reach of the step the columns of a long window are not
// stored, and their sums are closed forms and one pass over the samples:
// they agree with the columns filtered point by point over the whole window
// and summed in long double (the sum of squares, the products with the
// residual, the products of the columns, and the offset and amplitudes that
// fit best). Slow rates (the closed forms' series), a rate of 0, one below a
// sample, the causal filter (no reach after), a window whose end the filter
// still sees; and all stored: a growth, and a short window.
TEST_F(FilteredFitsTest, SumsPastTheFiltersReachAgreeWithTheColumnsPointByPoint) {
  struct Case {
    int kind;
    double fc;
    int points, start;
    std::vector<double> rates;
    bool stored;
  };
  const Case cases[] = {
      {0, kCorner, 40000, 120, {0.05}, false},
      {0, kCorner, 40000, 120, {0.3, 0.004}, false},
      {0, 0.02, 40000, 700, {2.5, 0.01, 1e-7}, false},
      {0, kCorner, 40000, 50, {0.0, 0.002}, false},
      {1, kCorner, 40000, 200, {0.05, 0.001}, false},
      {0, kCorner, 40000, 120, {0.05, -0.00005}, true},
      {0, kCorner, 3000, 120, {0.3, 0.004}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + ", " + std::to_string(c.rates.size()) + " rates, start " +
                 std::to_string(c.start));
    const int n = static_cast<int>(c.rates.size());
    const int N = c.points;
    const int s = c.start;
    const double level = -40.0;
    DigitalFilterSettings filter;
    filter.kind = c.kind;
    // Samples: a noisy decay after the start.
    std::vector<std::int32_t> data(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i)
      data[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
          i < s ? level + (i % 5) : 150.0 + 2000.0 * std::exp(-(i - s) / 30.0) + 700.0 * std::exp(-(i - s) / 900.0) +
                                        (i * 7919 % 41) - 20);
    t = Times(N);
    model.assign(static_cast<std::size_t>(N), 0);
    ColumnSums fit(n, N, level, s, 3, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0, 1.0, c.fc,
                   filter, io);
    ASSERT_TRUE(fit.Valid());
    // Point by point: the step, each exponential, each t exp, the baseline.
    const int m = 2 * n + 1;
    std::vector<std::vector<double>> columns(static_cast<std::size_t>(m), std::vector<double>(static_cast<std::size_t>(N)));
    std::vector<double> fixed(static_cast<std::size_t>(N)), in(static_cast<std::size_t>(N));
    const auto filtered = [&](const auto& input, std::vector<double>& out) {
      for (int i = 0; i < N; ++i) in[static_cast<std::size_t>(i)] = input(i);
      FilterDoublesAfterLevel(filter, c.fc, in[0], in.data(), out.data(), N);
    };
    filtered([&](int i) { return i < s ? 0.0 : 1.0; }, columns[0]);
    filtered([&](int i) { return i < s ? level : 0.0; }, fixed);
    for (int j = 0; j < n; ++j) {
      const double r = c.rates[static_cast<std::size_t>(j)];
      filtered([&](int i) { return i < s ? 0.0 : std::exp(-r * (i - s)); }, columns[static_cast<std::size_t>(1 + j)]);
      filtered([&](int i) { return i < s ? 0.0 : (i - s) * std::exp(-r * (i - s)); },
               columns[static_cast<std::size_t>(1 + n + j)]);
    }
    // Rates, offset, amplitudes, start.
    std::vector<double> x(c.rates);
    x.push_back(150.0);
    for (int j = 0; j < n; ++j) x.push_back(j == 0 ? 2000.0 : 700.0);
    x.push_back(s + 0.5);
    long double value = 0.0L;
    std::vector<long double> right(static_cast<std::size_t>(m)), gram(static_cast<std::size_t>(m * m));
    std::vector<double> residual(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i) {
      long double f = fixed[static_cast<std::size_t>(i)];
      for (int p = 0; p <= n; ++p) f += x[static_cast<std::size_t>(n + p)] * columns[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)];
      residual[static_cast<std::size_t>(i)] = static_cast<double>(data[static_cast<std::size_t>(i)] - f);
      value += (data[static_cast<std::size_t>(i)] - f) * (data[static_cast<std::size_t>(i)] - f);
    }
    for (int p = 0; p < m; ++p)
      for (int i = 0; i < N; ++i) {
        const long double cp = columns[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)];
        right[static_cast<std::size_t>(p)] += cp * residual[static_cast<std::size_t>(i)];
        for (int q = 0; q < m; ++q)
          gram[static_cast<std::size_t>(p * m + q)] += cp * columns[static_cast<std::size_t>(q)][static_cast<std::size_t>(i)];
      }

    fit.FillStepColumns(s);
    ASSERT_TRUE(fit.FillRateColumns(s, x.data(), true));
    EXPECT_EQ(fit.InteriorPoints() == 0, c.stored);
    std::vector<long double> sums(static_cast<std::size_t>(m));
    EXPECT_NEAR(fit.ColumnsValue(x.data(), sums.data()), static_cast<double>(value), 1e-12 * static_cast<double>(value));
    std::vector<long double> products(static_cast<std::size_t>(m * m));
    fit.ColumnGram(m, false, products.data());
    for (int p = 0; p < m; ++p) {
      // Against the sizes of the columns and of the residual.
      const auto size = [&](int q) { return std::sqrt(static_cast<double>(gram[static_cast<std::size_t>(q * m + q)])); };
      EXPECT_NEAR(static_cast<double>(sums[static_cast<std::size_t>(p)]), static_cast<double>(right[static_cast<std::size_t>(p)]),
                  1e-11 * size(p) * std::sqrt(static_cast<double>(value)))
          << p;
      for (int q = 0; q < m; ++q)
        EXPECT_NEAR(static_cast<double>(products[static_cast<std::size_t>(p * m + q)]),
                    static_cast<double>(gram[static_cast<std::size_t>(p * m + q)]), 1e-12 * size(p) * size(q))
            << p << " " << q;
    }
    // The offset and amplitudes that fit best: no lower sum of squares, and
    // the residual orthogonal to their columns.
    std::vector<double> best = x;
    ASSERT_TRUE(fit.LinearPartsAt(s, best));
    ASSERT_TRUE(fit.FillRateColumns(s, best.data(), true));
    const double lowest = fit.ColumnsValue(best.data(), sums.data());
    EXPECT_LE(lowest, static_cast<double>(value));
    for (int p = 0; p <= n; ++p)
      EXPECT_NEAR(static_cast<double>(sums[static_cast<std::size_t>(p)]), 0.0,
                  1e-9 * std::sqrt(static_cast<double>(gram[static_cast<std::size_t>(p * m + p)]) * lowest))
          << p;
  }
}

namespace {

// A response of t exp(-t/80) under the filter, whose least-squares optimum
// holds two decays 3.6 % apart: 1500 points, the level -500 up to point
// 100, then 100 + (2000 + 100 u) exp(-u/80), u = i - 100, through the
// Gaussian at fc 0.02, plus noise N(0, 10) (std::mt19937 seeded with 13,
// std::normal_distribution), rounded.
constexpr int kMetStart = 100;
std::vector<std::int32_t> NearlyMetRates() {
  std::vector<double> x(1500);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double u = static_cast<double>(i) - kMetStart;
    x[i] = u < 0 ? -500.0 : 100.0 + (2000.0 + 100.0 * u) * std::exp(-u / 80.0);
  }
  std::mt19937 generator(13);
  std::normal_distribution<double> noise(0.0, 10.0);
  return FilteredWith(x, 0.02, -500.0, [&] { return noise(generator); });
}

// tests/data/fitting/filtered_met_rates_reference.py: the optimum of two
// components at the start 100, and where the rates meet (the limit
// t exp(-t/tau), the best mean rate).
constexpr double kMetOptimum = 148601.9045589;
constexpr double kMetTaus[] = {78.553011, 81.438603};
constexpr double kMetLimit = 148605.0647795;

}  // namespace

// Two decays that nearly meet under the filter. The steps of all parameters
// stopped up the valley along which the rates part (a full step rose by
// 1.3e7 where it promised a fall of 15), and the rates were then met: the
// fit ended at 148605.0454 (tau 79.91 and 80.07) "converged", with a note
// that the optimum holds two equal time constants. That point is no end: a
// step of the linearised model, which promises a fall of 6.6e-4 there,
// rises by 1726. The fit now parts the rates to the optimum.
TEST_F(FilteredFitsTest, RatesThatNearlyMeetUnderTheFilterPartToTheirOptimum) {
  const auto data = NearlyMetRates();
  const int n = static_cast<int>(data.size());
  t = Times(n);
  model.assign(data.size(), 0);
  JudgedFilteredFit fit(2, n, -500.0, kMetStart, 0, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0,
                        1.0, 0.02, DigitalFilterSettings{}, io);
  int t0 = -1;
  const double value = fit.Run(3000, &t0);
  EXPECT_EQ(fit.End(), FitEnd::Converged) << fit.EndWarning();
  EXPECT_GT(value, kMetOptimum * (1 - 1e-9));
  EXPECT_LT(value, kMetOptimum * (1 + 1e-8));
  EXPECT_EQ(fit.PoorMinimumNoteOf(), "");
  for (int j = 0; j < 2; ++j) EXPECT_NEAR(1.0 / rates[j], kMetTaus[j], 1e-3 * kMetTaus[j]) << j;

  // Where it used to end, the offset and amplitudes at their best there.
  std::vector<double> met = {1.0 / 79.912023, 1.0 / 80.072007, 0.0, 0.0, 0.0, kMetStart + 0.5};
  ASSERT_TRUE(fit.LinearPartsAt(kMetStart, met));
  const double metValue = fit.UnroundedValue(met);
  EXPECT_GT(metValue, kMetOptimum + 3.0);
  EXPECT_LT(metValue, kMetLimit);
  EXPECT_FALSE(fit.Stationary(met, true));
}

// STOP at points spread over a fit of 3 components, inside its fits of
// fewer (the fit of 2, and the fit of 1 inside that) and after them: the
// fit ends with the lowest point it has and its real components only. A
// fit stopped inside its fit of fewer used to report that fit's point with
// the silent component added for the fit of more (rate 1/N, amplitude 0,
// shown as time constants of 1500 samples), noted as two time constants
// within 1 % of each other. Now the components it had are shown (the
// others 0) and the note says so. STOP is answered in every phase: at
// most a few passes over the window follow it for each fit of fewer it is
// in (the value of the point kept, of the fit of fewer's with one more
// component, and the model curve), not the phases still ahead. A STOP in
// the last phases went unanswered for up to 2000 passes.
TEST_F(FilteredFitsTest, AStopAnywhereEndsSoonWithTheRealComponentsReached) {
  const auto data = NearlyMetRates();
  const int n = static_cast<int>(data.size());
  t = Times(n);
  model.assign(data.size(), 0);
  struct Run {
    double value = 0.0;
    long long passes = 0, passesAtStop = 0;
    int asked = 0;
  };
  // Stopped at the stop check's `stopAt`th question (0: never).
  const auto run = [&](int stopAt, std::string& end, std::string& note, int& components) {
    Run r;
    FilteredExpFit* running = nullptr;
    io.stopPressed = [&] {
      ++r.asked;
      if (stopAt == 0 || r.asked < stopAt) return false;
      if (r.asked == stopAt) r.passesAtStop = running->Passes();
      return true;
    };
    std::fill(std::begin(rates), std::end(rates), -1.0);
    FilteredExpFit fit(3, n, -500.0, kMetStart, 3, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0,
                       1.0, 0.02, DigitalFilterSettings{}, io);
    running = &fit;
    int t0 = -1;
    r.value = fit.Run(3000, &t0);
    r.passes = fit.Passes();
    end = fit.EndWarning();
    note = fit.PoorMinimumNoteOf();
    components = fit.Components();
    return r;
  };
  std::string end, note;
  int components = 0;
  const Run whole = run(0, end, note, components);
  ASSERT_GT(whole.asked, 100);
  EXPECT_EQ(components, 3);
  // Questions 2 and 3 come in the fit of 2, whose fit of 1 asks from the
  // 4th on.
  for (int stopAt = 2; stopAt < whole.asked; stopAt = stopAt * 5 / 2) {
    SCOPED_TRACE("stopped at question " + std::to_string(stopAt) + " of " + std::to_string(whole.asked));
    const Run stopped = run(stopAt, end, note, components);
    EXPECT_EQ(end, "Not converged: stopped by the user");
    EXPECT_LE(stopped.passes - stopped.passesAtStop, 3 * 3) << "passes after the stop";
    ASSERT_GE(components, 1);
    ASSERT_LE(components, 3);
    for (int j = 0; j < components; ++j) {
      EXPECT_GT(rates[j], 0.0) << j;
      EXPECT_NE(coef[1 + j], 0.0) << j;
      EXPECT_NE(rates[j], 1.0 / n) << j;
    }
    for (int j = components; j < 3; ++j) {
      EXPECT_EQ(rates[j], 0.0) << j;
      EXPECT_EQ(coef[1 + j], 0.0) << j;
    }
    if (components < 3) EXPECT_NE(note.find("stopped while it fitted"), std::string::npos) << note;
    EXPECT_EQ(note.find("tau " + std::to_string(components + 1)), std::string::npos) << note;
  }
}

// A fit of more components never ends above the same fit of fewer, also
// where the user stops it after its fit of fewer has ended: on a single
// decay (the level -500 up to point 100, then 100 + 2000 exp(-u/80) through
// the Gaussian at fc 0.02, integer noise of up to 10), the search of 2
// components stopped at its first start keeps the fit of 1's optimum (the
// new component silent) rather than a start of its own.
TEST_F(FilteredFitsTest, AFitStoppedInItsSearchKeepsItsFitOfFewer) {
  std::vector<double> decay(1500);
  for (std::size_t i = 0; i < decay.size(); ++i)
    decay[i] = i < kMetStart ? -500.0 : 100.0 + 2000.0 * std::exp(-(static_cast<double>(i) - kMetStart) / 80.0);
  const auto data = FilteredWithNoise(decay, 0.02, -500.0, 4242, 10.0);
  const int n = static_cast<int>(data.size());
  t = Times(n);
  model.assign(data.size(), 0);
  FilteredExpFit one(1, n, -500.0, kMetStart, 3, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0,
                     1.0, 0.02, DigitalFilterSettings{}, io);
  int t0 = -1;
  const double fewer = one.Run(3000, &t0);
  ASSERT_EQ(one.End(), FitEnd::Converged);

  std::vector<std::string> shown;
  io.showText = [&shown](int, int, const std::string& text) { shown.push_back(text); };
  io.stopPressed = [&] {
    return std::any_of(shown.begin(), shown.end(), [](const std::string& s) { return s.starts_with("start "); });
  };
  FilteredExpFit two(2, n, -500.0, kMetStart, 3, t.data(), data.data(), model.data(), rates, coef, 0, nullptr, 1.0,
                     1.0, 0.02, DigitalFilterSettings{}, io);
  const double value = two.Run(3000, &t0);
  EXPECT_EQ(two.End(), FitEnd::Stopped);
  EXPECT_LE(value, fewer * (1 + 1e-9));
}
