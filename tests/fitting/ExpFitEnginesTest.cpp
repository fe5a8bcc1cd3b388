// The exponential fit engines on small generated traces: noise-free traces
// of known parameters come back, and the engines' conventions (which points
// are fitted, the zero slope, the common trace, the start values) hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "core/recording/EntryResults.h"
#include "core/settings/VudSettings.h"
#include "fitting/CgExpFit.h"
#include "fitting/CloseExpFit.h"
#include "fitting/FitTimes.h"
#include "fitting/FixedTauExpFit.h"
#include "fitting/MultiExpFit.h"
#include "fitting/ProductExpFit.h"
#include "fitting/ZeroSlopeExpFit.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/ExpFitFixture.h"
#include "shell/fitting/PlatformFitLoopIo.h"

namespace {

std::vector<double> Times(int n) {
  std::vector<double> t(static_cast<std::size_t>(n));
  std::iota(t.begin(), t.end(), 0.0);
  return t;
}

std::vector<std::int32_t> Trace(int n, const std::function<double(double)>& f) {
  std::vector<std::int32_t> y(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::trunc(f(i)));
  return y;
}

class ExpFitEnginesTest : public ::testing::Test {
 protected:
  ExpFitEnginesTest() { settings.AllowKeyboardInput = 0; }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  VudSettings settings;
  FitLoopIo io = PlatformFitLoopIo(settings);
};

}  // namespace

TEST_F(ExpFitEnginesTest, MultiExpRecoversNoiseFreeTraces) {
  struct Case {
    int n;
    std::vector<double> taus;   // slow first, as the start values go
    std::vector<double> coef;   // offset, amplitudes
    int maxIter;
  };
  const Case cases[] = {
      {1, {40.0}, {200.0, 5000.0}, ExpFitIterationLimit(1)},
      {2, {150.0, 12.0}, {-300.0, 3000.0, 4000.0}, ExpFitIterationLimit(2)},
  };
  for (const Case& c : cases) {
    const int N = 800;
    auto model = [&](double t) {
      double y = c.coef[0];
      for (int j = 0; j < c.n; ++j) y += c.coef[static_cast<std::size_t>(j) + 1] * std::exp(-t / c.taus[static_cast<std::size_t>(j)]);
      return y;
    };
    const auto y = Trace(N, model);
    const auto t = Times(N);
    std::vector<std::int32_t> curve(N, 0);
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {curve.data()};
    double rates[4] = {}, coef[4] = {};
    double* coefs[] = {coef};
    const double weight = 1.0;
    MultiExpFit fit(c.n, N, N, 1, 1, t.data(), data, curves, rates, coefs, &weight, io);
    const double chi2 = fit.Run(c.maxIter);
    // Converged before the limit: the rounds it made and the best point once more.
    EXPECT_EQ(fit.End(), FitEnd::Converged) << c.n;
    EXPECT_EQ(fit.EndWarning(), "");
    EXPECT_LT(fit.Evaluations(), c.maxIter + 2);
    // Truncation to integers leaves at most 1 per point.
    EXPECT_LT(chi2, N * 1.0) << c.n;
    // The components in any order: each matched to its time constant.
    for (int j = 0; j < c.n; ++j) {
      const auto k = static_cast<std::size_t>(std::min_element(rates, rates + c.n, [&](double a, double b) {
                                                 return std::fabs(1 / a - c.taus[static_cast<std::size_t>(j)]) <
                                                        std::fabs(1 / b - c.taus[static_cast<std::size_t>(j)]);
                                               }) -
                                               rates);
      EXPECT_NEAR(1.0 / rates[k], c.taus[static_cast<std::size_t>(j)], 0.01 * c.taus[static_cast<std::size_t>(j)]) << c.n << j;
      EXPECT_NEAR(coef[k + 1], c.coef[static_cast<std::size_t>(j) + 1], 5.0) << c.n << j;
    }
    EXPECT_NEAR(coef[0], c.coef[0], 5.0) << c.n;
    for (int i = 0; i < N; i += 97) EXPECT_NEAR(curve[static_cast<std::size_t>(i)], model(i), 2.0) << i;
  }
}

// Layout 2 fits the first nFit points; every other layout the last nFit,
// with the time of the first fitted point N - nFit, not 0.
TEST_F(ExpFitEnginesTest, LayoutChoosesTheFittedPoints) {
  const int N = 300, nFit = 200;
  const auto y = Trace(N, [](double t) { return 100.0 + 8000.0 * std::exp(-t / 60.0); });
  const auto t = Times(N);
  for (int layout : {1, 2}) {
    std::vector<std::int32_t> curve(N, 77);
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {curve.data()};
    double rate = 0, coef[2] = {};
    double* coefs[] = {coef};
    MultiExpFit fit(1, nFit, N, layout, 1, t.data(), data, curves, &rate, coefs, nullptr, io);
    fit.Run(100);
    const int first = layout == 2 ? 0 : N - nFit;
    for (int i = 0; i < N; ++i) {
      const bool fitted = i >= first && i < first + nFit;
      if (fitted) EXPECT_NEAR(curve[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)], 3) << layout << " " << i;
      else EXPECT_EQ(curve[static_cast<std::size_t>(i)], 77) << layout << " " << i;
    }
    // The amplitude belongs to t = 0 of the time array in both layouts.
    EXPECT_NEAR(coef[1], 8000.0, 20.0) << layout;
    EXPECT_NEAR(1.0 / rate, 60.0, 0.5) << layout;
  }
}

// Two traces share the rate; each keeps its own offset and amplitude.
TEST_F(ExpFitEnginesTest, TracesShareRatesNotAmplitudes) {
  const int N = 400;
  const auto a = Trace(N, [](double t) { return 50.0 + 3000.0 * std::exp(-t / 35.0); });
  const auto b = Trace(N, [](double t) { return -70.0 - 1200.0 * std::exp(-t / 35.0); });
  const auto t = Times(N);
  std::vector<std::int32_t> ca(N), cb(N);
  const std::int32_t* data[] = {a.data(), b.data()};
  std::int32_t* curves[] = {ca.data(), cb.data()};
  double rate = 0, coefA[2] = {}, coefB[2] = {};
  double* coefs[] = {coefA, coefB};
  const double weights[] = {0.0, 0.0};
  MultiExpFit fit(1, N, N, 1, 2, t.data(), data, curves, &rate, coefs, weights, io);
  fit.Run(100);
  EXPECT_NEAR(1.0 / rate, 35.0, 0.2);
  EXPECT_NEAR(coefA[1], 3000.0, 10.0);
  EXPECT_NEAR(coefB[1], -1200.0, 10.0);
  EXPECT_NEAR(coefA[0], 50.0, 2.0);
  EXPECT_NEAR(coefB[0], -70.0, 2.0);
}

// 'g' estimates the common trace from traces of nonzero weight only; with
// all weights 0 it only restarts. It is pressed at the first key poll,
// before the fit could end on its own, with the fit started at the traces'
// time constant, so that the residuals there are the shared waveform.
TEST_F(ExpFitEnginesTest, CommonTraceNeedsAWeight) {
  const int N = 200;
  const auto common = [](double t) { return 300.0 * std::sin(t / 9.0); };
  const auto a = Trace(N, [&](double t) { return 1000.0 * std::exp(-t / 30.0) + 1.0 * common(t); });
  const auto b = Trace(N, [&](double t) { return 700.0 * std::exp(-t / 30.0) + 0.5 * common(t); });
  const auto t = Times(N);
  struct Case {
    std::vector<double> weights;
    bool inUse;
  };
  double chi2[2] = {};
  int k = 0;
  for (const Case& c : {Case{{0.0, 0.0}, false}, Case{{1.0, 0.5}, true}}) {
    std::vector<std::int32_t> ca(N), cb(N);
    const std::int32_t* data[] = {a.data(), b.data()};
    std::int32_t* curves[] = {ca.data(), cb.data()};
    double rate = 0, coefA[2] = {}, coefB[2] = {};
    double* coefs[] = {coefA, coefB};
    int round = 0;
    io.pollKey = [&round] { return ++round == 1 ? 'g' : 0; };
    MultiExpFit fit(1, N, N, 1, 2, t.data(), data, curves, &rate, coefs, c.weights.data(), io);
    const double start = 1.0 / 30.0;
    fit.StartFrom(&start);
    chi2[k++] = fit.Run(100);
    EXPECT_EQ(fit.CommonTraceInUse(), c.inUse);
    // The fit goes on after 'g' (the start, the estimate, then a new run
    // of at most 100 rounds and the best).
    EXPECT_GE(fit.Evaluations(), 1 + 1 + 1);
    EXPECT_LE(fit.Evaluations(), 1 + 101 + 1);
  }
  // The shared waveform is what the exponentials could not fit.
  EXPECT_LT(chi2[1], 0.01 * chi2[0]);
}

TEST_F(ExpFitEnginesTest, FixedTauHoldsTheFirstRate) {
  const int N = 500;
  const auto y = Trace(N, [](double t) { return 20.0 + 2000.0 * std::exp(-t / 100.0) + 3000.0 * std::exp(-t / 10.0); });
  const auto t = Times(N);
  std::vector<std::int32_t> curve(N);
  const std::int32_t* data[] = {y.data()};
  std::int32_t* curves[] = {curve.data()};
  double rates[2] = {100.0, 0.0}, coef[3] = {};
  double* coefs[] = {coef};
  FixedTauExpFit fit(2, N, N, 1, 1, t.data(), data, curves, rates, coefs, nullptr, io);
  EXPECT_EQ(fit.Dimension(), 1);
  fit.Run(200);
  EXPECT_DOUBLE_EQ(rates[0], 0.01);
  EXPECT_NEAR(1.0 / rates[1], 10.0, 0.05);
  EXPECT_NEAR(coef[1], 2000.0, 5.0);
  EXPECT_NEAR(coef[2], 3000.0, 5.0);

  // One exponential, fixed: nothing to vary, one evaluation.
  double rate1 = 100.0, coef1[2] = {};
  double* coefs1[] = {coef1};
  FixedTauExpFit single(1, N, N, 1, 1, t.data(), data, curves, &rate1, coefs1, nullptr, io);
  single.Run(200);
  EXPECT_EQ(single.Evaluations(), 1);
  EXPECT_DOUBLE_EQ(rate1, 0.01);
}

TEST_F(ExpFitEnginesTest, ZeroSlopeFit) {
  // y = c + a1 exp(-t/t1) + a2 exp(-t/t2) with a1/t1 + a2/t2 = 0.
  const double t1 = 8.0, t2 = 60.0, a1 = -3000.0, a2 = -a1 * t2 / t1;
  const int N = 400;
  const auto y = Trace(N, [&](double t) { return 150.0 + a1 * std::exp(-t / t1) + a2 * std::exp(-t / t2); });
  const auto t = Times(N);
  std::vector<std::int32_t> curve(N);
  const std::int32_t* data[] = {y.data()};
  std::int32_t* curves[] = {curve.data()};
  double rates[2] = {}, coef[3] = {};
  double* coefs[] = {coef};
  ZeroSlopeExpFit fit(2, N, N, 1, t.data(), data, curves, rates, coefs, nullptr, io);
  fit.Run(400);
  // The second amplitude follows from the first: -c0 r0 / r1.
  EXPECT_DOUBLE_EQ(coef[2], -coef[1] * rates[0] / rates[1]);
  // The slow exponential comes first (the start values go slow to fast);
  // the fast one's amplitude follows from it.
  EXPECT_NEAR(1.0 / rates[0], t2, 0.5);
  EXPECT_NEAR(1.0 / rates[1], t1, 0.1);
  EXPECT_NEAR(coef[0], 150.0, 3.0);
  EXPECT_NEAR(coef[1], a2, 30.0);
  EXPECT_NEAR(coef[2], a1, 30.0);
  EXPECT_TRUE(ui.Messages().empty());

  ZeroSlopeExpFit one(1, N, N, 1, t.data(), data, curves, rates, coefs, nullptr, io);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "More than 2 exps needed");
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
  EXPECT_FALSE(one.Valid());
  coef[0] = 42.0;
  EXPECT_EQ(one.Run(100), 0.0);
  EXPECT_EQ(one.Evaluations(), 0);
  EXPECT_EQ(coef[0], 42.0);
}

// Two time constants 8% apart cannot be told apart sharply; what comes
// back is the trace itself, the total amplitude and the amplitude-weighted
// rate, with both time constants near the true ones.
TEST_F(ExpFitEnginesTest, CloseExponentialsComeBack) {
  const int N = 200;
  const auto y = Trace(N, [](double t) { return 80.0 + 6000.0 * std::exp(-t / 50.0) + 4000.0 * std::exp(-t / 46.0); });
  const auto t = Times(N);
  for (int convert : {0, 1}) {
    settings.Convert2CloseExps = convert;
    std::vector<std::int32_t> curve(N, 0);
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {curve.data()};
    double rates[2] = {}, coef[4] = {};
    double* coefs[] = {coef};
    CloseExpFit fit(N, N, 1, t.data(), data, curves, rates, coefs, io);
    fit.Run(200);
    for (double r : rates) {
      EXPECT_GT(1.0 / r, 44.0) << convert;
      EXPECT_LT(1.0 / r, 53.0) << convert;
    }
    EXPECT_NEAR(coef[0], 80.0, 3.0) << convert;
    EXPECT_NEAR(coef[1] + coef[2], 10000.0, 50.0) << convert;
    EXPECT_NEAR(coef[1] * rates[0] + coef[2] * rates[1], 6000.0 / 50 + 4000.0 / 46, 0.5) << convert;
    for (int i = 0; i < N; i += 10) EXPECT_NEAR(curve[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)], 5.0) << i;
  }
}

// A trace without exponentials: c2 and c3 are exactly 0, the conversion
// keeps amplitude c1 with rate difference 0, and no refit is tried; a flat
// trace with c2, c3 near 0 still gives finite numbers.
TEST_F(ExpFitEnginesTest, CloseFitWithoutASecondExponential) {
  const int N = 100;
  const auto t = Times(N);
  settings.Convert2CloseExps = 1;
  for (std::int32_t level : {0, 500}) {
    const std::vector<std::int32_t> y(N, level);
    std::vector<std::int32_t> curve(N, 3);
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {curve.data()};
    double rates[2] = {}, coef[4] = {};
    double* coefs[] = {coef};
    CloseExpFit fit(N, N, 1, t.data(), data, curves, rates, coefs, io);
    fit.Run(20);
    for (double c : coef) EXPECT_TRUE(std::isfinite(c)) << level;
    EXPECT_TRUE(std::isfinite(rates[1])) << level;
    EXPECT_NEAR(curve[50], level, 1) << level;
    if (level == 0) {
      EXPECT_EQ(rates[0], rates[1]);
      EXPECT_EQ(coef[2], 0.0);
    }
  }
}

TEST_F(ExpFitEnginesTest, ProductComesBack) {
  const int N = 500, nFit = 490;
  // Decays with tauA = 120 samples to c0, rises with tauB = 15 samples.
  const double c0 = 1000.0, d = 3.0, cB = -1.0;
  auto model = [&](double t) { return c0 * (1 + d * std::exp(-t / 120.0)) * (1 + cB * std::exp(-t / 15.0)); };
  const auto y = Trace(N, model);
  const auto t = Times(N);
  std::vector<std::int32_t> curve(N, 0);
  double taus[2] = {}, coef[3] = {};
  settings.StepSize = 0.3;
  ProductExpFit fit(0, 0.0, nFit, N, t.data(), y.data(), curve.data(), taus, coef, io);
  EXPECT_EQ(fit.Dimension(), 3);
  fit.Run(350);
  EXPECT_NEAR(taus[0], 120.0, 1.0);
  EXPECT_NEAR(taus[1], 15.0, 0.3);
  EXPECT_NEAR(coef[0], c0, 5.0);
  EXPECT_NEAR(coef[1], d, 0.01);
  EXPECT_NEAR(coef[2], cB, 0.03);
  // The curve holds the model also before the fitted points.
  for (int i = 0; i < N; i += 25) EXPECT_NEAR(curve[static_cast<std::size_t>(i)], model(i), 8.0) << i;
}

TEST_F(ExpFitEnginesTest, ProductWithAFixedTimeConstantStartsItsFreeRateThere) {
  const int N = 100;
  const std::vector<std::int32_t> y(N, 10);
  const auto t = Times(N);
  std::vector<std::int32_t> curve(N);
  double taus[2] = {}, coef[3] = {};
  ProductExpFit fit(1, 25.0, N, N, t.data(), y.data(), curve.data(), taus, coef, io);
  EXPECT_EQ(fit.Dimension(), 2);
  EXPECT_DOUBLE_EQ(fit.Point()[0], 1.0 / 25.0);
  EXPECT_EQ(fit.Point()[1], -0.5);
  EXPECT_EQ(fit.PromptFor(0).text, std::string("tau"));
  EXPECT_EQ(fit.PromptFor(1).text, std::string("coeff"));
  EXPECT_FALSE(fit.PromptFor(1).rate);
  fit.Run(10);
  EXPECT_EQ(taus[0], 25.0);
}

// Product parameters read as two exponentials: the factor with the larger
// relative amplitude is kept (the second on a tie), the rest of the block
// stays; converting twice applies the rule to the converted numbers.
TEST(ConvertProductParameters, KeepsTheLargerFactor) {
  struct Case {
    double amp, d, e, tauA, tauB;
    double tau14, amp45, amp46;
  };
  const Case cases[] = {
      {2.0, -0.8, 0.5, 0.01, 0.04, 0.01, -1.6, 0.5 * 2.0 * -0.8},
      {2.0, -0.5, 0.5, 0.01, 0.04, 0.04, 1.0, -0.5 * 2.0 * 0.5},
      {-3.0, 0.1, -2.0, 0.002, 0.02, 0.02, 6.0, 0.1 * -3.0 * -2.0},
  };
  for (const Case& c : cases) {
    EntryResults r;
    r[3] = 9.0;
    r[14] = c.tauA;
    r[15] = c.tauB;
    r[44] = c.amp;
    r[45] = c.d;
    r[46] = c.e;
    r[47] = 5.0;
    ConvertProductParameters(r);
    EXPECT_EQ(r[14], c.tau14) << c.d;
    EXPECT_DOUBLE_EQ(r[15], c.tauA * c.tauB / (c.tauA + c.tauB)) << c.d;
    EXPECT_EQ(r[44], 0.0);
    EXPECT_DOUBLE_EQ(r[45], c.amp45) << c.d;
    EXPECT_DOUBLE_EQ(r[46], c.amp46) << c.d;
    EXPECT_EQ(r[3], 9.0);
    EXPECT_EQ(r[47], 5.0);
  }
  // Twice: amp is now 0, so both amplitudes vanish.
  EntryResults r;
  r[14] = 0.01;
  r[15] = 0.04;
  r[44] = 2.0;
  r[45] = -0.8;
  r[46] = 0.5;
  ConvertProductParameters(r);
  ConvertProductParameters(r);
  EXPECT_EQ(r[45], 0.0);
  EXPECT_EQ(r[46], 0.0);
}

// --- many components ---

namespace {

// A trace of three exponentials with noise over 39200 samples: the length
// of the recorded step response on which fits of 10 or more components
// gave zeros.
constexpr int kLongTrace = 39200;

double ThreeExponentials(double t) {
  return -300.0 + 4000.0 * std::exp(-t / 30.0) + 2000.0 * std::exp(-t / 400.0) + 1500.0 * std::exp(-t / 5000.0);
}

std::vector<std::int32_t> NoisyThreeExponentials() {
  expfit::Noise noise;
  return Trace(kLongTrace, [&](double t) { return std::trunc(ThreeExponentials(t)) + noise.Next(); });
}

// The residual of the generating model on the samples (brute-force sum):
// the noise floor, which a fit of more components can only just go below.
double NoiseFloor(const std::vector<std::int32_t>& y) {
  double sum = 0.0;
  for (int i = 0; i < kLongTrace; ++i) {
    const double d = y[static_cast<std::size_t>(i)] - ThreeExponentials(i);
    sum += d * d;
  }
  return sum;
}

}  // namespace

// The series of start time constants and its shifts further down.
TEST(ExpSeriesStartRates, FromAFifthOfTheWindowDown) {
  double rates[3] = {};
  ExpSeriesStartRates(3, 3750, rates);
  EXPECT_DOUBLE_EQ(1.0 / rates[0], 750.0);
  EXPECT_DOUBLE_EQ(1.0 / rates[1], 150.0);
  EXPECT_DOUBLE_EQ(1.0 / rates[2], 30.0);
  ExpSeriesStartRates(3, 3750, rates, 2);
  EXPECT_DOUBLE_EQ(1.0 / rates[0], 30.0);
  EXPECT_DOUBLE_EQ(1.0 / rates[1], 6.0);
  EXPECT_DOUBLE_EQ(1.0 / rates[2], 1.2);
}

// The spread start time constants by their closed form: a geometric
// series from nFit/5 (at least twice the fastest) down to 2 samples, or to
// a hundredth of the first fitted time.
TEST(ExpSpreadStartRates, FromTheWindowDownToAFewSamples) {
  struct Case {
    int n;
    int nFit;
    double firstTime;
    double slowest, fastest;
  };
  const Case cases[] = {
      {1, 39200, 0.0, 7840.0, 7840.0},
      {2, 39200, 0.0, 7840.0, 2.0},
      {12, 39200, 0.0, 7840.0, 2.0},
      {14, 39200, 0.0, 7840.0, 2.0},
      {7, 39200, 800.0, 7840.0, 8.0},
      {12, 5, 0.0, 4.0, 2.0},
      {2, 100, 20000.0, 400.0, 200.0},
  };
  for (const Case& c : cases) {
    std::vector<double> rates(static_cast<std::size_t>(c.n), 0.0);
    ExpSpreadStartRates(c.n, c.nFit, c.firstTime, rates.data());
    EXPECT_NEAR(1.0 / rates.front(), c.slowest, 1e-9 * c.slowest) << c.n << " " << c.nFit << " " << c.firstTime;
    EXPECT_NEAR(1.0 / rates.back(), c.fastest, 1e-9 * c.fastest) << c.n << " " << c.nFit << " " << c.firstTime;
    for (int i = 1; i + 1 < c.n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      EXPECT_NEAR(rates[k + 1] / rates[k], rates[1] / rates[0], 1e-9) << c.n << " " << i;
      EXPECT_GT(rates[k], rates[k - 1]);
    }
  }
}

// A fit starts from the global search's best combinations, each taken to
// the bottom of its basin: its starts are evaluable, lowest first, and no
// two beside each other (all rates within 1 %); the first is where the
// descent begins. Five components build on the optimum of four. (Run(0)
// stops at the first start.)
TEST_F(ExpFitEnginesTest, StartsFromTheLowestOfTheSearch) {
  const auto y = NoisyThreeExponentials();
  const auto t = Times(kLongTrace);
  for (const int n : {2, 3, 5}) {
    std::vector<std::int32_t> curve(kLongTrace, 0);
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {curve.data()};
    std::vector<double> rates(static_cast<std::size_t>(n), 0.0), coef(static_cast<std::size_t>(n) + 1, 0.0);
    double* coefs[] = {coef.data()};
    MultiExpFit fit(n, kLongTrace, kLongTrace, 1, 1, t.data(), data, curves, rates.data(), coefs, nullptr, io);
    fit.Run(0);
    EXPECT_NE(fit.End(), FitEnd::Unevaluable) << n;
    const auto& starts = fit.Starts();
    ASSERT_FALSE(starts.empty()) << n;
    EXPECT_LE(starts.size(), static_cast<std::size_t>(MultiExpFit::kMostStarts)) << n;
    double previous = 0.0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const double value = fit.Objective(starts[k].data());
      EXPECT_LT(value, NormalEquations::kUnusableValue) << n;
      EXPECT_GE(value, previous * (1 - 1e-9)) << n << " " << k;
      previous = value;
      for (std::size_t j = 0; j < k; ++j) {
        bool beside = true;
        for (int p = 0; p < n; ++p) {
          const double a = starts[j][static_cast<std::size_t>(p)], b = starts[k][static_cast<std::size_t>(p)];
          beside = beside && std::fabs(a - b) <= 0.01 * std::max(std::fabs(a), std::fabs(b));
        }
        EXPECT_FALSE(beside) << n << " " << j << " " << k;
      }
    }
  }
}

// 10, 12 and 14 components on the long trace: each fit moves from its
// start and ends at the noise floor, its curve on the generating model.
// (They used to return at once with every coefficient 0, the start time
// constants and the data's own sum of squares, as converged.)
TEST_F(ExpFitEnginesTest, ManyComponentsFitDownToTheNoiseFloor) {
  const auto y = NoisyThreeExponentials();
  const auto t = Times(kLongTrace);
  const double floor = NoiseFloor(y);
  // The noise is uniform on -200..200: variance (401^2 - 1) / 12.
  const double noiseVariance = (401.0 * 401.0 - 1.0) / 12.0;
  for (const int n : {10, 12, 14}) {
    std::vector<std::int32_t> curve(kLongTrace, 0);
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {curve.data()};
    std::vector<double> rates(static_cast<std::size_t>(n), 0.0), coef(static_cast<std::size_t>(n) + 1, 0.0);
    double* coefs[] = {coef.data()};
    const double weight = 1.0;
    MultiExpFit fit(n, kLongTrace, kLongTrace, 1, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
    std::vector<double> start(static_cast<std::size_t>(n));
    ExpSpreadStartRates(n, kLongTrace, 0.0, start.data());
    const double chi2 = fit.Run(ExpFitIterationLimit(n));
    // So many components on three have no single minimum: the fit may
    // stall short of convergence and say so, but it has a result.
    EXPECT_NE(fit.End(), FitEnd::Unevaluable) << n;
    EXPECT_GT(fit.Evaluations(), 100) << n;
    EXPECT_NE(rates, start) << n;
    EXPECT_LT(chi2, 1.002 * floor) << n;
    EXPECT_GT(chi2, 0.999 * floor) << n;
    double deviation = 0.0;
    for (int i = 0; i < kLongTrace; ++i) {
      const double d = curve[static_cast<std::size_t>(i)] - ThreeExponentials(i);
      deviation += d * d;
    }
    EXPECT_LT(deviation / kLongTrace, noiseVariance / 100) << n;
    EXPECT_NEAR(coef[0], -300.0, 10.0) << n;
  }
}

// Twelve exponentials and an offset on five points: no trial can be
// evaluated (13 amplitudes from 5 samples). Every engine ends
// "Not converged: ..." and writes no rates, coefficients or curve.
TEST_F(ExpFitEnginesTest, NoTrialEvaluableEndsNotConvergedAndWritesNothing) {
  const int N = 5;
  const auto y = Trace(N, [](double t) { return 1000.0 * std::exp(-t / 2.0); });
  const auto t = Times(N);
  const std::string warning = "Not converged: no trial point could be evaluated";
  struct Case {
    const char* name;
    std::function<std::unique_ptr<SharedRateExpFit>(std::int32_t* const*, double*, double* const*)> make;
  };
  const std::int32_t* data[] = {y.data()};
  const double weight = 1.0;
  const Case cases[] = {
      {"multi", [&](auto curves, auto rates, auto coefs) {
         return std::make_unique<MultiExpFit>(12, N, N, 1, 1, t.data(), data, curves, rates, coefs, &weight, io);
       }},
      {"fixed tau", [&](auto curves, auto rates, auto coefs) {
         return std::make_unique<FixedTauExpFit>(12, N, N, 1, 1, t.data(), data, curves, rates, coefs, &weight, io);
       }},
      {"zero slope", [&](auto curves, auto rates, auto coefs) {
         return std::make_unique<ZeroSlopeExpFit>(12, N, N, 1, t.data(), data, curves, rates, coefs, &weight, io);
       }},
      {"conjugate gradient", [&](auto curves, auto rates, auto coefs) {
         return std::make_unique<CgExpFit>(12, N, N, 1, t.data(), data, curves, rates, coefs, &weight, io);
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> curve(N, 77);
    std::int32_t* curves[] = {curve.data()};
    std::vector<double> rates(13, 0.5), coef(14, 0.0);
    double* coefs[] = {coef.data()};
    auto fit = c.make(curves, rates.data(), coefs);
    ASSERT_TRUE(fit->Valid()) << c.name;
    EXPECT_EQ(fit->Run(ExpFitIterationLimit(12)), NormalEquations::kUnusableValue) << c.name;
    EXPECT_EQ(fit->End(), FitEnd::Unevaluable) << c.name;
    EXPECT_EQ(fit->EndWarning(), warning) << c.name;
    EXPECT_EQ(rates, std::vector<double>(13, 0.5)) << c.name;
    EXPECT_EQ(curve, std::vector<std::int32_t>(N, 77)) << c.name;
  }
  // The close-exponential fit: four coefficients on three points.
  std::vector<std::int32_t> curve(3, 77);
  std::int32_t* curves[] = {curve.data()};
  double rates[2] = {0.5, 0.5}, coef[4] = {};
  double* coefs[] = {coef};
  CloseExpFit close(3, 3, 1, t.data(), data, curves, rates, coefs, io);
  EXPECT_EQ(close.Run(200), NormalEquations::kUnusableValue);
  EXPECT_EQ(close.EndWarning(), warning);
  EXPECT_EQ(rates[0], 0.5);
  EXPECT_EQ(rates[1], 0.5);
  EXPECT_EQ(curve, std::vector<std::int32_t>(3, 77));
  // The product: two coefficients on one point, the curve reaching back
  // over the two points before it.
  std::vector<std::int32_t> productCurve(3, 77);
  double taus[2] = {0.5, 0.5}, productCoef[3] = {};
  ProductExpFit product(0, 0.0, 1, 3, t.data(), y.data(), productCurve.data(), taus, productCoef, io);
  EXPECT_EQ(product.Run(200), NormalEquations::kUnusableValue);
  EXPECT_EQ(product.EndWarning(), warning);
  EXPECT_EQ(taus[0], 0.5);
  EXPECT_EQ(taus[1], 0.5);
  EXPECT_EQ(productCurve[0], 77);
  EXPECT_EQ(productCurve[1], 77);
}

// The sums the fits form without their exponentials, against the sums
// point by point in long double: slow rates (the series of the power sums),
// a rate of 0, ordinary and negative rates, windows from t = 0 and far
// from it.
TEST(FitTimes, SumsAgainstPointByPoint) {
  struct Case {
    int first, count;
    double rate;
  };
  const Case cases[] = {{0, 1000, 0.0},    {0, 1000, 1e-7}, {0, 1000, 4e-5},  {0, 1000, 0.01}, {0, 1000, 0.5},
                        {0, 1000, -0.002}, {300, 700, 0.0}, {300, 700, 2e-5}, {300, 700, 0.02}, {0, 39200, 3e-6},
                        // On either side of the closed forms' edge, n |rate| = 0.05.
                        {0, 39200, 1.27e-6}, {0, 39200, 1.28e-6}, {0, 39200, -1.28e-6},
                        // Weights that vanish long before the last point.
                        {0, 39200, 0.5}, {0, 1003, 3.0}};
  for (const Case& c : cases) {
    std::vector<double> t(static_cast<std::size_t>(c.first + c.count));
    std::iota(t.begin(), t.end(), 0.0);
    std::vector<double> y(static_cast<std::size_t>(c.count));
    for (int i = 0; i < c.count; ++i) y[static_cast<std::size_t>(i)] = 100.0 * std::sin(i / 37.0) + (i % 7) - 3.0;
    const FitTimes times(t.data(), c.first, c.count);
    long double t1 = 0, t2 = 0, ty = 0, t2y = 0, wy = 0;
    for (int i = 0; i < c.count; ++i) {
      const long double ti = t[static_cast<std::size_t>(c.first + i)];
      const long double e = std::exp(-static_cast<long double>(c.rate) * ti);
      t1 += ti * e;
      t2 += ti * ti * e;
      ty += ti * y[static_cast<std::size_t>(i)] * e;
      t2y += ti * ti * y[static_cast<std::size_t>(i)] * e;
      wy += y[static_cast<std::size_t>(i)] * e;
    }
    EXPECT_NEAR(times.TimeExponentialSum(c.rate, 1), static_cast<double>(t1), 1e-12 * static_cast<double>(t1))
        << c.first << " " << c.rate;
    EXPECT_NEAR(times.TimeExponentialSum(c.rate, 2), static_cast<double>(t2), 1e-12 * static_cast<double>(t2))
        << c.first << " " << c.rate;
    // The weighted sums cancel; against the sums of the magnitudes.
    long double size = 0, plainSize = 0, squaredSize = 0;
    for (int i = 0; i < c.count; ++i) {
      const double ti = t[static_cast<std::size_t>(c.first + i)];
      const double term = y[static_cast<std::size_t>(i)] * std::exp(-c.rate * ti);
      size += std::fabs(ti * term);
      squaredSize += std::fabs(ti * ti * term);
      plainSize += std::fabs(term);
    }
    EXPECT_NEAR(times.TimeWeightedSum(c.rate, y.data()), static_cast<double>(ty), 1e-12 * static_cast<double>(size))
        << c.first << " " << c.rate;
    // With t^2 beside it in the same pass.
    double once = 0.0, twice = 0.0;
    times.TimeWeightedSums(c.rate, y.data(), &once, &twice);
    EXPECT_NEAR(once, static_cast<double>(ty), 1e-12 * static_cast<double>(size)) << c.first << " " << c.rate;
    EXPECT_NEAR(twice, static_cast<double>(t2y), 1e-12 * static_cast<double>(squaredSize)) << c.first << " " << c.rate;
    EXPECT_NEAR(times.WeightedSum(c.rate, y.data()), static_cast<double>(wy), 1e-12 * static_cast<double>(plainSize))
        << c.first << " " << c.rate;
    // The exponentials themselves, run by run, at every point.
    std::vector<double> e(static_cast<std::size_t>(c.count));
    times.Exponential(c.rate, e.data());
    for (int i = 0; i < c.count; ++i) {
      const double exact = std::exp(-c.rate * t[static_cast<std::size_t>(c.first + i)]);
      // Within 1e-13 of itself, or of 1e-300 below the normal doubles.
      ASSERT_NEAR(e[static_cast<std::size_t>(i)], exact, 1e-13 * exact + 1e-300) << c.first << " " << c.rate << " point " << i;
    }
    // Times known to be even give the same sums without the check.
    const FitTimes even = FitTimes::Even(t.data(), c.first, c.count);
    EXPECT_EQ(even.TimeExponentialSum(c.rate, 2), times.TimeExponentialSum(c.rate, 2));
    EXPECT_EQ(even.ExponentialSum(c.rate), times.ExponentialSum(c.rate));
    EXPECT_EQ(even.WeightedSum(c.rate, y.data()), times.WeightedSum(c.rate, y.data()));
  }
}

// A long window orthogonalises its basis over the basis rows themselves
// (where rates run out beyond it) and makes them again: the fit ends where
// it ends solving on a copy, to the bit, curves and coefficients too. The
// length at which it does so is lowered here to reach that way on a short
// trace: a decay beside a straight drift, which the fit of 2 follows with
// a rate run out far beyond the window.
TEST_F(ExpFitEnginesTest, OrthogonalisedOverTheBasisTheSameFit) {
  constexpr int N = 4000;
  const auto t = Times(N);
  std::vector<std::int32_t> y(N);
  for (int i = 0; i < N; ++i)
    y[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(std::lround(1000 + 5000 * std::exp(-i / 50.0) - 0.5 * i + 9 * std::sin(1.3 * i)));
  int solvesOver = 0;
  struct Result {
    double value = 0.0;
    std::vector<double> rates, coef;
    std::vector<std::int32_t> curve;
  };
  const auto fitWith = [&](int overBasis) {
    Result r;
    r.curve.assign(N, 0);
    r.rates.assign(2, 0.0);
    r.coef.assign(3, 0.0);
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {r.curve.data()};
    double* coefs[] = {r.coef.data()};
    MultiExpFit fit(2, N, N, 1, 1, t.data(), data, curves, r.rates.data(), coefs, nullptr, io);
    if (overBasis > 0) fit.SetOrthogonaliseOverBasis(overBasis);
    r.value = fit.Run(ExpFitIterationLimit(2));
    solvesOver += fit.SolvesOverBasis();
    return r;
  };
  const Result copy = fitWith(0);
  ASSERT_EQ(solvesOver, 0);
  const Result over = fitWith(1);
  EXPECT_GT(solvesOver, 0);
  EXPECT_EQ(over.value, copy.value);
  EXPECT_EQ(over.rates, copy.rates);
  EXPECT_EQ(over.coef, copy.coef);
  EXPECT_EQ(over.curve, copy.curve);
}
