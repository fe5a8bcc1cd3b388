// The fits against NIST's Statistical Reference Datasets for nonlinear
// regression (StRD: public domain, https://www.itl.nist.gov/div898/strd/;
// data, starting values and certified parameters as in the .dat files of
// ../shared/testdata/nist, embedded here so that the test always runs).
// Each dataset has two starts: Start 1 far from the solution, Start 2
// near it. A fit from Start 2 reaches the reference; one from Start 1
// reaches it or says that it did not converge.
//
// The multi-exponential engine fits an offset and n exponentials to
// integer samples. Lanczos1, Misra1a and BoxBOD have no offset, so there
// it is held to the optimum of its own model on the same integers (y times
// the scale, rounded half to even): computed once with tests/data/nist/exp_optimum.py
// (scipy's least_squares from several starts, then Gauss-Newton in
// 60-digit decimal arithmetic until the step is below 1e-40; every start
// gave the same point). MGH17 has the offset: there the engine meets
// NIST's certified values (times the scale for the amplitudes).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/expression/FunctionParser.h"
#include "core/recording/SeriesFitRecord.h"
#include "core/settings/VudSettings.h"
#include "fitting/CgExpFit.h"
#include "fitting/MultiExpFit.h"
#include "fitting/SeriesFit.h"
#include "fitting/UserFunctionFit.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/fitting/PlatformFitLoopIo.h"

namespace {

struct NistData {
  const char* name;
  std::vector<double> x, y, start1, start2, certified;
};

// Lanczos1: 24 observations; x, y, Start 1, Start 2, certified values.
const NistData kLanczos1{"Lanczos1",
    {0.000000000000E+00, 5.000000000000E-02, 1.000000000000E-01, 1.500000000000E-01, 2.000000000000E-01,
     2.500000000000E-01, 3.000000000000E-01, 3.500000000000E-01, 4.000000000000E-01, 4.500000000000E-01,
     5.000000000000E-01, 5.500000000000E-01, 6.000000000000E-01, 6.500000000000E-01, 7.000000000000E-01,
     7.500000000000E-01, 8.000000000000E-01, 8.500000000000E-01, 9.000000000000E-01, 9.500000000000E-01,
     1.000000000000E+00, 1.050000000000E+00, 1.100000000000E+00, 1.150000000000E+00},
    {2.513400000000E+00, 2.044333373291E+00, 1.668404436564E+00, 1.366418021208E+00, 1.123232487372E+00,
     9.268897180037E-01, 7.679338563728E-01, 6.388775523106E-01, 5.337835317402E-01, 4.479363617347E-01,
     3.775847884350E-01, 3.197393199326E-01, 2.720130773746E-01, 2.324965529032E-01, 1.996589546065E-01,
     1.722704126914E-01, 1.493405660168E-01, 1.300700206922E-01, 1.138119324644E-01, 1.000415587559E-01,
     8.833209084540E-02, 7.833544019350E-02, 6.976693743449E-02, 6.239312536719E-02},
    {1.2, 0.3, 5.6, 5.5, 6.5, 7.6},
    {0.5, 0.7, 3.6, 4.2, 4, 6.3},
    {9.5100000027E-02, 1.0000000001E+00, 8.6070000013E-01, 3.0000000002E+00, 1.5575999998E+00, 5.0000000001E+00}};
// Lanczos1 with y rounded to six significant digits, as NIST's Lanczos2
// gives them: the rounding leaves a residual, and the rates become so
// ill-conditioned that a fit which watches only how far they move stops
// early.
const NistData kLanczos1SixDigits = [] {
  NistData d = kLanczos1;
  d.name = "Lanczos1 to six digits";
  for (double& v : d.y) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5e", v);
    v = std::strtod(text, nullptr);
  }
  return d;
}();
// MGH17: 33 observations; x, y, Start 1, Start 2, certified values.
const NistData kMGH17{"MGH17",
    {0.000000E+00, 1.000000E+01, 2.000000E+01, 3.000000E+01, 4.000000E+01, 5.000000E+01, 6.000000E+01, 7.000000E+01,
     8.000000E+01, 9.000000E+01, 1.000000E+02, 1.100000E+02, 1.200000E+02, 1.300000E+02, 1.400000E+02, 1.500000E+02,
     1.600000E+02, 1.700000E+02, 1.800000E+02, 1.900000E+02, 2.000000E+02, 2.100000E+02, 2.200000E+02, 2.300000E+02,
     2.400000E+02, 2.500000E+02, 2.600000E+02, 2.700000E+02, 2.800000E+02, 2.900000E+02, 3.000000E+02, 3.100000E+02,
     3.200000E+02},
    {8.440000E-01, 9.080000E-01, 9.320000E-01, 9.360000E-01, 9.250000E-01, 9.080000E-01, 8.810000E-01, 8.500000E-01,
     8.180000E-01, 7.840000E-01, 7.510000E-01, 7.180000E-01, 6.850000E-01, 6.580000E-01, 6.280000E-01, 6.030000E-01,
     5.800000E-01, 5.580000E-01, 5.380000E-01, 5.220000E-01, 5.060000E-01, 4.900000E-01, 4.780000E-01, 4.670000E-01,
     4.570000E-01, 4.480000E-01, 4.380000E-01, 4.310000E-01, 4.240000E-01, 4.200000E-01, 4.140000E-01, 4.110000E-01,
     4.060000E-01},
    {50, 150, -100, 1, 2},
    {0.5, 1.5, -1, 0.01, 0.02},
    {3.7541005211E-01, 1.9358469127E+00, -1.4646871366E+00, 1.2867534640E-02, 2.2122699662E-02}};
// Misra1a: 14 observations; x, y, Start 1, Start 2, certified values.
const NistData kMisra1a{"Misra1a",
    {77.6E0, 114.9E0, 141.1E0, 190.8E0, 239.9E0, 289.0E0, 332.8E0, 378.4E0, 434.8E0, 477.3E0, 536.8E0, 593.1E0,
     689.1E0, 760.0E0},
    {10.07E0, 14.73E0, 17.94E0, 23.93E0, 29.61E0, 35.18E0, 40.02E0, 44.82E0, 50.76E0, 55.05E0, 61.01E0, 66.40E0,
     75.47E0, 81.78E0},
    {500, 0.0001},
    {250, 0.0005},
    {2.3894212918E+02, 5.5015643181E-04}};
// BoxBOD: 6 observations; x, y, Start 1, Start 2, certified values.
const NistData kBoxBOD{"BoxBOD",
    {1, 2, 3, 5, 7, 10},
    {109, 149, 149, 191, 213, 224},
    {1, 1},
    {100, 0.75},
    {2.1380940889E+02, 5.4723748542E-01}};
// Rat42: 9 observations; x, y, Start 1, Start 2, certified values.
const NistData kRat42{"Rat42",
    {9.000E0, 14.000E0, 21.000E0, 28.000E0, 42.000E0, 57.000E0, 63.000E0, 70.000E0, 79.000E0},
    {8.930E0, 10.800E0, 18.590E0, 22.330E0, 39.350E0, 56.110E0, 61.730E0, 64.620E0, 67.080E0},
    {100, 1, 0.1},
    {75, 2.5, 0.07},
    {7.2462237576E+01, 2.6180768402E+00, 6.7359200066E-02}};
// DanWood: 6 observations; x, y, Start 1, Start 2, certified values.
const NistData kDanWood{"DanWood",
    {1.309E0, 1.471E0, 1.490E0, 1.565E0, 1.611E0, 1.680E0},
    {2.138E0, 3.421E0, 3.597E0, 4.340E0, 4.882E0, 5.660E0},
    {1, 5},
    {0.7, 4},
    {7.6886226176E-01, 3.8604055871E+00}};

// Correct significant digits of the estimates (NIST's log relative error,
// the smallest over the parameters). An offset below a thousandth of the
// data's largest magnitude (Lanczos1's, 1.5e-7 of it) is measured against
// that magnitude: its own few units are no scale.
double Digits(const std::vector<double>& estimate, const std::vector<double>& reference, double dataScale) {
  double digits = 15.0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const double scale = std::fabs(reference[i]) > 1e-3 * dataScale ? std::fabs(reference[i]) : dataScale;
    const double error = std::fabs(estimate[i] - reference[i]) / scale;
    if (error > 0) digits = std::min(digits, -std::log10(error));
  }
  return digits;
}

// offset + n exponentials on round(y scale): the optimum as offset,
// amplitudes, rates (ascending), and which NIST parameters start the rates.
struct ExpReference {
  const NistData* data;
  double scale;
  int n;
  std::vector<double> optimum;
  std::vector<int> rateParameters;
};

const ExpReference kExpReferences[] = {
    {&kLanczos1, 5e8, 3,
     {1.832200557823944e+02, 4.755086177669479e+07, 4.303499529579478e+08, 7.787990020743645e+08,
      1.000020398930052e+00, 3.000006066725616e+00, 5.000000878819919e+00},
     {1, 3, 5}},
    // NIST's certified b1 .. b5 times the scale (b1 offset, b2 b3 amplitudes, b4 b5 rates).
    {&kMGH17, 1e9, 2,
     {3.7541005211e+08, 1.9358469127e+09, -1.4646871366e+09, 1.2867534640e-02, 2.2122699662e-02},
     {3, 4}},
    {&kMisra1a, 1e7, 1, {2.488702199751781e+09, -2.485922012082741e+09, 5.222898028125437e-04}, {1}},
    {&kBoxBOD, 1e6, 1, {2.426697648134868e+08, -1.644067961706116e+08, 2.278041391834566e-01}, {1}},
    {&kLanczos1SixDigits, 1e5, 3,
     {5.562553823447986e+01, 9.981355520954812e+03, 8.651799354217071e+04, 1.547849808411388e+05,
      1.041293341596806e+00, 3.021293756596002e+00, 5.005256745642746e+00},
     {1, 3, 5}},
};
// The residual sum of squares at that optimum of the six-digit Lanczos1
// (exp_optimum.py, in 60-digit arithmetic).
constexpr double kLanczos1SixDigitsOptimum = 1.6236923900;

class NistTest : public ::testing::Test {
 protected:
  NistTest() { settings.AllowKeyboardInput = 0; }

  // The engine's outputs as offset, amplitudes, rates with the rates ascending.
  static std::vector<double> Ordered(int n, const double* rates, const double* coef) {
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) order[static_cast<std::size_t>(j)] = j;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return rates[a] < rates[b]; });
    std::vector<double> p{coef[0]};
    for (int j : order) p.push_back(coef[1 + j]);
    for (int j : order) p.push_back(rates[j]);
    return p;
  }

  // Runs the engine E (MultiExpFit or CgExpFit) from start rates of the
  // given start; the digits reached and whether it says it converged.
  template <class Engine>
  std::pair<double, bool> FitExponentials(const ExpReference& r, int start) {
    const NistData& d = *r.data;
    const int n = static_cast<int>(d.x.size());
    std::vector<std::int32_t> y(static_cast<std::size_t>(n)), curve(static_cast<std::size_t>(n));
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
      // Half to even, as exp_optimum.py rounds (one of the six-digit values is a tie).
      y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::nearbyint(d.y[static_cast<std::size_t>(i)] * r.scale));
      largest = std::max(largest, std::fabs(static_cast<double>(y[static_cast<std::size_t>(i)])));
    }
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {curve.data()};
    double rates[4] = {}, coef[5] = {};
    double* coefs[] = {coef};
    const double weight = 1.0;
    std::unique_ptr<Engine> fit;
    if constexpr (std::is_same_v<Engine, CgExpFit>)
      fit = std::make_unique<Engine>(r.n, n, n, 1, d.x.data(), data, curves, rates, coefs, &weight, io);
    else
      fit = std::make_unique<Engine>(r.n, n, n, 1, 1, d.x.data(), data, curves, rates, coefs, &weight, io);
    const std::vector<double>& s = start == 1 ? d.start1 : d.start2;
    double startRates[3] = {};
    for (int j = 0; j < r.n; ++j) startRates[j] = s[static_cast<std::size_t>(r.rateParameters[static_cast<std::size_t>(j)])];
    fit->StartFrom(startRates);
    lastValue = fit->Run(ExpFitIterationLimit(r.n));
    return {Digits(Ordered(r.n, rates, coef), r.optimum, largest), fit->End() == FitEnd::Converged};
  }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  VudSettings settings;
  FitLoopIo io = PlatformFitLoopIo(settings);
  // The residual sum of squares of the last FitExponentials.
  double lastValue = 0.0;
};

}  // namespace

// At the command's iteration limit: 5 digits or better from Start 2, and
// from Start 1 the same or a word that it did not converge.
TEST_F(NistTest, MultiExponentialReachesTheOptimumOfItsModel) {
  for (const ExpReference& r : kExpReferences)
    for (int start : {1, 2}) {
      const auto [digits, converged] = FitExponentials<MultiExpFit>(r, start);
      if (start == 2) {
        EXPECT_TRUE(converged) << r.data->name;
        EXPECT_GE(digits, 5.0) << r.data->name;
      } else {
        EXPECT_TRUE(digits >= 5.0 || !converged) << r.data->name << " start 1: " << digits << " digits, converged";
      }
    }
}

// On the six-digit Lanczos1 the simplex over the rates meets its
// tolerances while the sum of squares still falls (12 % above the optimum
// from Start 2, the rates right to one digit). Converged is said only
// where the sum has stopped falling: at the optimum.
TEST_F(NistTest, MultiExponentialSaysConvergedOnlyAtTheMinimumOfIllConditionedData) {
  const ExpReference& r = kExpReferences[4];
  ASSERT_EQ(r.data, &kLanczos1SixDigits);
  for (int start : {1, 2}) {
    SCOPED_TRACE(start);
    const auto [digits, converged] = FitExponentials<MultiExpFit>(r, start);
    if (start == 1 && !converged) continue;
    EXPECT_TRUE(converged);
    EXPECT_NEAR(lastValue, kLanczos1SixDigitsOptimum, 1e-8 * kLanczos1SixDigitsOptimum);
    EXPECT_GE(digits, 5.0);
  }
}

// Where the simplex stops short of the minimum, the check of its end moves
// on: from the noise-free rates 1, 3, 5 (the sum of squares there far above
// the optimum of the rounded data) to the optimum, and from the optimum
// nowhere.
TEST_F(NistTest, MultiExponentialEndCheckReachesTheMinimumAndStaysThere) {
  const NistData& d = kLanczos1SixDigits;
  const int n = static_cast<int>(d.x.size());
  std::vector<std::int32_t> y(static_cast<std::size_t>(n)), curve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::nearbyint(d.y[static_cast<std::size_t>(i)] * 1e5));
  const std::int32_t* data[] = {y.data()};
  std::int32_t* curves[] = {curve.data()};
  double rates[3] = {}, coef[4] = {};
  double* coefs[] = {coef};
  const double weight = 1.0;
  MultiExpFit fit(3, n, n, 1, 1, d.x.data(), data, curves, rates, coefs, &weight, io);
  const std::vector<double>& optimum = kExpReferences[4].optimum;
  struct Case {
    std::array<double, 3> start;
    double tolerance;  // of the rates
  };
  for (const Case& c : {Case{{1.0, 3.0, 5.0}, 1e-4}, Case{{optimum[4], optimum[5], optimum[6]}, 1e-9}}) {
    std::array<double, 3> best = c.start;
    double value = fit.Objective(best.data());
    const double before = value;
    EXPECT_TRUE(fit.SettleAtMinimum(best.data(), value)) << "stopped falling";
    EXPECT_NEAR(value, kLanczos1SixDigitsOptimum, 1e-8 * kLanczos1SixDigitsOptimum) << "from " << before;
    std::sort(best.begin(), best.end());
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(best[static_cast<std::size_t>(j)], optimum[static_cast<std::size_t>(4 + j)], c.tolerance * optimum[static_cast<std::size_t>(4 + j)]);
  }
}

// The conjugate-gradient variant on the one-exponential datasets, from both
// starts, and from MGH17's far start, where every exponential of the start
// rates vanishes after the first point: there it reaches the optimum or
// says that it stalled.
TEST_F(NistTest, ConjugateGradientReachesTheOptimumOrSaysItStalled) {
  for (const ExpReference& r : kExpReferences) {
    if (r.n != 1) continue;
    for (int start : {1, 2}) {
      const auto [digits, converged] = FitExponentials<CgExpFit>(r, start);
      EXPECT_TRUE(converged) << r.data->name << " start " << start;
      EXPECT_GE(digits, 8.0) << r.data->name << " start " << start;
    }
  }
  const auto [digits, converged] = FitExponentials<CgExpFit>(kExpReferences[1], 1);
  if (converged) EXPECT_GE(digits, 8.0);
}

namespace {

struct UserReference {
  const NistData* data;
  const char* function;
};

// NIST's own models, written as user functions.
const UserReference kRat42Model{&kRat42, "A[0]/(1+EXP(A[1]-A[2]*X))"};
const UserReference kDanWoodModel{&kDanWood, "A[0]*X^A[1]"};
const UserReference kLanczos1Model{&kLanczos1, "A[0]*EXP(-A[1]*X)+A[2]*EXP(-A[3]*X)+A[4]*EXP(-A[5]*X)"};
const UserReference kMGH17Model{&kMGH17, "A[0]+A[1]*EXP(-X*A[3])+A[2]*EXP(-X*A[4])"};

double LargestMagnitude(const std::vector<double>& y) {
  double largest = 0.0;
  for (double v : y) largest = std::max(largest, std::fabs(v));
  return largest;
}

}  // namespace

// The series fit's user function takes any x: Rat42 and DanWood to 6
// digits from Start 2 at the default iteration limit, and from Start 1 the
// same or a word that it did not converge.
TEST_F(NistTest, SeriesUserFunctionReachesTheCertifiedValues) {
  for (const UserReference& r : {kRat42Model, kDanWoodModel}) {
    const NistData& d = *r.data;
    for (int start : {1, 2}) {
      const std::vector<double>& s = start == 1 ? d.start1 : d.start2;
      VudSettings fitSettings;
      SeriesFitRecord record;
      record.SetUserFunction(r.function, FunctionParser().Parse(r.function));
      for (std::size_t i = 0; i < s.size(); ++i) {
        record.parameterTable[i] = s[i];
        fitSettings.AFit[i] = 1;
      }
      const UserFunctionFitResult fit = FitSeriesUserFunction(record, fitSettings, static_cast<int>(d.x.size()),
                                                              d.x.data(), d.y.data(), nullptr);
      const std::vector<double> estimate(record.parameterTable.begin(), record.parameterTable.begin() + s.size());
      const double digits = Digits(estimate, d.certified, LargestMagnitude(d.y));
      const bool converged = fit.end == FitEnd::Converged;
      if (start == 2) {
        EXPECT_TRUE(converged) << d.name;
        EXPECT_GE(digits, 6.0) << d.name;
      } else {
        EXPECT_TRUE(digits >= 6.0 || !converged) << d.name << " start 1: " << digits << " digits, converged";
      }
    }
  }
}

// The trace's user-function fit on the datasets whose x are evenly spaced
// (x = i dt): at the default limit of 1000 rounds it does not get far from
// Start 1, and says so; given the rounds it needs, it reaches the
// certified values from both starts.
TEST_F(NistTest, TraceUserFunctionSaysWhenItStopsShort) {
  struct Case {
    UserReference reference;
    double dt;
  };
  for (const Case& c : {Case{kLanczos1Model, 0.05}, Case{kMGH17Model, 10.0}}) {
    const NistData& d = *c.reference.data;
    for (int start : {1, 2}) {
      for (int limit : {1000, 100000}) {
        std::unique_ptr<ExprNode> tree = FunctionParser().Parse(c.reference.function);
        UserFunctionFitSetup setup;
        setup.tree = tree.get();
        setup.N = setup.nFit = static_cast<int>(d.x.size());
        setup.dt = c.dt;
        setup.y = d.y;
        const std::vector<double>& s = start == 1 ? d.start1 : d.start2;
        VudSettings fitSettings;
        fitSettings.AllowKeyboardInput = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
          fitSettings.A[i] = s[i];
          fitSettings.AFit[i] = 1;
        }
        FitLoopIo fitIo = PlatformFitLoopIo(fitSettings);
        UserFunctionFit fit(fitSettings, std::move(setup), fitIo);
        ASSERT_EQ(fit.Refusal(), "");
        fit.Run(limit);
        const std::vector<double> estimate(fitSettings.A.begin(), fitSettings.A.begin() + s.size());
        const double digits = Digits(estimate, d.certified, LargestMagnitude(d.y));
        const bool converged = fit.End() == FitEnd::Converged;
        EXPECT_TRUE(digits >= 6.0 || !converged) << d.name << " start " << start << " limit " << limit;
        if (!converged) EXPECT_EQ(fit.EndWarning(), "Not converged: stopped at the iteration limit (" + std::to_string(limit) + ")");
        if (limit == 100000) EXPECT_GE(digits, 6.0) << d.name << " start " << start;
      }
    }
  }
}

