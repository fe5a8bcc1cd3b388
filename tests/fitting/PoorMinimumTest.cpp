// Fits whose first start lies in the basin of a poor minimum: the signs by
// which a result is recognised as one, and traces on which the start of
// the exponential and product fits' loops settles there while the fits
// now reach the least-squares optimum (scipy's, from many starts), on
// generated traces and on a real recording.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "core/settings/VudSettings.h"
#include "core/util/BinaryFile.h"
#include "fitting/CgExpFit.h"
#include "fitting/FitTimes.h"
#include "fitting/MultiExpFits.h"
#include "fitting/PoorMinimum.h"
#include "fitting/ProductExpFit.h"
#include "formats/Dispatch.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/ExpFitFixture.h"
#include "shell/fitting/PlatformFitLoopIo.h"
#include "support/TestData.h"

namespace {

const std::string kPoor = ": the fit may have found a poor minimum";

// Each sign on its own, by closed forms: rates per sample, amplitudes of
// exp(-rate t), fitted at the times 0..1000.
TEST(PoorMinimumNote, NamesEachSign) {
  struct Case {
    std::vector<double> rates, amplitudes;
    std::string note;
  };
  const Case cases[] = {
      {{0.1, 0.01}, {1000.0, 500.0}, ""},
      // A decay minus a faster one of equal size (a current rising from 0)
      // reaches 0.7 of its size at t = 25.6.
      {{0.1, 0.01}, {-1000.0, 1000.0}, ""},
      {{0.1, -0.001}, {1000.0, 50.0}, "tau 2 is negative" + kPoor},
      {{2.0, 0.01}, {1000.0, 50.0}, "tau 1 is shorter than one sample" + kPoor},
      {{0.01, 0.01005}, {100.0, 50.0}, "tau 1 and tau 2 are within 1 % of each other" + kPoor},
      // 2 % apart: the largest sum, at t = ln(1.02) / 0.0002 = 99.0, is
      // 1000 (e^-0.9901 - e^-1.0099) = 7.28, 0.73 % of 1000.
      {{0.01, 0.0102}, {1000.0, -1000.0}, "the amplitudes of tau 1 and tau 2 cancel" + kPoor},
      // 3 % apart: 11.0, 1.1 %.
      {{0.01, 0.0103}, {1000.0, -1000.0}, ""},
      {{0.01, 0.01005}, {1000.0, -1000.0},
       "tau 1 and tau 2 are within 1 % of each other and their amplitudes cancel" + kPoor},
      {{-0.001, 3.0, 0.05}, {10.0, 20.0, 30.0}, "tau 1 is negative; tau 2 is shorter than one sample" + kPoor},
      {{-1.0, -2.0, -3.0, -4.0, -5.0}, {1.0, 1.0, 1.0, 1.0, 1.0},
       "tau 1 is negative; tau 2 is negative; tau 3 is negative; tau 4 is negative; and more" + kPoor},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PoorMinimumNote(c.rates.data(), c.amplitudes.data(), static_cast<int>(c.rates.size()), 0.0, 1000.0),
              c.note)
        << c.rates[0] << " " << c.rates[1];
  // Where the fit saw no lower value, the optimum holds the components:
  // the note says what they mean instead.
  const Case optimum[] = {
      {{2.0, 0.01}, {1000.0, 50.0}, "tau 1 is shorter than one sample: the data hold no more than 1 component here"},
      {{0.1, -0.001}, {1000.0, 50.0}, "tau 2 is negative: the least-squares optimum holds a growing component here"},
      {{0.05, 0.01, 0.01005}, {100.0, 100.0, 50.0},
       "tau 2 and tau 3 are within 1 % of each other: the data hold no more than 2 components here"},
      {{-0.001, 3.0, 0.05}, {10.0, 20.0, 30.0},
       "tau 1 is negative; tau 2 is shorter than one sample: the data hold no more than 2 components here"},
      {{0.1, 0.01}, {1000.0, 500.0}, ""},
  };
  for (const Case& c : optimum)
    EXPECT_EQ(PoorMinimumNote(c.rates.data(), c.amplitudes.data(), static_cast<int>(c.rates.size()), 0.0, 1000.0,
                              LowerValue::NotSeen),
              c.note)
        << c.rates[0] << " " << c.rates[1];
  EXPECT_EQ(JoinFitNotes("Not converged: no further descent", "tau 2 is negative" + kPoor),
            "Not converged: no further descent; tau 2 is negative" + kPoor);
  EXPECT_EQ(JoinFitNotes("", "tau 2 is negative" + kPoor), "tau 2 is negative" + kPoor);
  EXPECT_EQ(JoinFitNotes("Not converged: no further descent", ""), "Not converged: no further descent");
}

class PoorMinimumTest : public ::testing::Test {
 protected:
  PoorMinimumTest() { settings.AllowKeyboardInput = 0; }

  static std::vector<double> Times(int n) {
    std::vector<double> t(static_cast<std::size_t>(n));
    std::iota(t.begin(), t.end(), 0.0);
    return t;
  }
  // The generated traces: the model truncated toward zero plus uniform
  // integer noise of -50..50 (the tests' generator divided by 4).
  static std::vector<std::int32_t> Trace(int n, const std::function<double(double)>& f) {
    expfit::Noise noise;
    std::vector<std::int32_t> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::trunc(f(i))) + noise.Next() / 4;
    return y;
  }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  VudSettings settings;
  FitLoopIo io = PlatformFitLoopIo(settings);
};

// A capacitive transient, a slower decay and a slow drift of the holding
// current, fitted with two exponentials (the shape of the recorded
// transient below). From the start time constants nFit/5 and nFit/25 the
// loop settles with the first growing (a negative rate) 1.5 times above
// the optimum; the fit reaches the optimum and says nothing.
TEST_F(PoorMinimumTest, TwoExponentialsReachTheOptimumPastAGrowingOne) {
  // tests/data/expfits/poor_minimum_reference.py (scipy 1.10.1).
  constexpr double kOptimum = 6922894.3926981185;
  constexpr double kFastTau = 9.822142374, kSlowTau = 84.87140478;  // samples
  const int N = 3836;
  const auto y = Trace(N, [](double t) {
    return -2400 - 1950 * std::exp(-t / 11.6) - 2500 * std::exp(-t / 98.0) + 680 * std::exp(-t / 18000.0);
  });
  const auto t = Times(N);
  std::vector<std::int32_t> curve(N);
  const std::int32_t* data[] = {y.data()};
  std::int32_t* curves[] = {curve.data()};
  const double weight = 1.0;

  // The trap: the loop alone from the first start.
  {
    double rates[2] = {}, coef[3] = {};
    double* coefs[] = {coef};
    MultiExpFit loopOnly(2, N, N, 1, 1, t.data(), data, curves, rates, coefs, &weight, io);
    double start[2];
    ExpSeriesStartRates(2, N, start);
    double step = 0.2;
    const FitResult trapped = RunFitLoop(loopOnly, start, ExpFitIterationLimit(2), step, io);
    EXPECT_EQ(trapped.end, FitEnd::Converged);
    EXPECT_GT(trapped.value, 1.4 * kOptimum);
    EXPECT_LT(std::min(start[0], start[1]), 0.0);
  }

  struct Case {
    const char* name;
    std::function<std::unique_ptr<SharedRateExpFit>(double*, double* const*)> make;
  };
  const Case cases[] = {
      {"simplex", [&](double* rates, double* const* coefs) {
         return std::make_unique<MultiExpFit>(2, N, N, 1, 1, t.data(), data, curves, rates, coefs, &weight, io);
       }},
      {"conjugate gradient", [&](double* rates, double* const* coefs) {
         return std::make_unique<CgExpFit>(2, N, N, 1, t.data(), data, curves, rates, coefs, &weight, io);
       }},
  };
  for (const Case& c : cases) {
    double rates[2] = {}, coef[3] = {};
    double* coefs[] = {coef};
    auto fit = c.make(rates, coefs);
    const double value = fit->Run(ExpFitIterationLimit(2));
    EXPECT_NEAR(value, kOptimum, 1e-6 * kOptimum) << c.name;
    EXPECT_EQ(fit->EndWarning(), "") << c.name;
    EXPECT_EQ(fit->PoorMinimumNoteOf(0), "") << c.name;
    const double fast = 1.0 / std::max(rates[0], rates[1]), slow = 1.0 / std::min(rates[0], rates[1]);
    EXPECT_NEAR(fast, kFastTau, 1e-4 * kFastTau) << c.name;
    EXPECT_NEAR(slow, kSlowTau, 1e-4 * kSlowTau) << c.name;
  }
}

// A product with its first time constant fixed at 20 samples whose second
// factor decays (cB > 0) with 99 samples. From the start rB = rA,
// cB = -0.5 the loop settles with the free time constant beside the fixed
// one, 40 times above the optimum; the fit reaches the optimum.
TEST_F(PoorMinimumTest, ProductWithAFixedTimeConstantLeavesItsSide) {
  // tests/data/expfits/poor_minimum_reference.py (scipy 1.10.1).
  constexpr double kOptimum = 1508087.0383774096;
  constexpr double kTauB = 99.0936458, kCB = 1.245810834;
  const int N = 1836;
  const auto y = Trace(N, [](double t) {
    return -1780 * (1 + 0.48 * std::exp(-t / 20.0)) * (1 + 1.25 * std::exp(-t / 99.0));
  });
  const auto t = Times(N);
  std::vector<std::int32_t> curve(N);
  double taus[2] = {}, coef[3] = {};
  {
    ProductExpFit loopOnly(1, 20.0, N, N, t.data(), y.data(), curve.data(), taus, coef, io);
    double start[2] = {loopOnly.Point()[0], loopOnly.Point()[1]};
    double step = 0.2;
    const FitResult trapped = RunFitLoop(loopOnly, start, 250, step, io);
    EXPECT_GT(trapped.value, 10.0 * kOptimum);
    EXPECT_NEAR(1.0 / start[0], 20.0, 5.0);
  }
  ProductExpFit fit(1, 20.0, N, N, t.data(), y.data(), curve.data(), taus, coef, io);
  const double value = fit.Run(250);
  EXPECT_NEAR(value, kOptimum, 1e-6 * kOptimum);
  EXPECT_EQ(fit.EndWarning(), "");
  EXPECT_EQ(fit.PoorMinimumNoteOf(), "");
  EXPECT_EQ(taus[0], 20.0);
  EXPECT_NEAR(taus[1], kTauB, 1e-4 * kTauB);
  EXPECT_NEAR(coef[2], kCB, 1e-4);
}

// --- a real transient ---

// 171116sh_0011.abf, entry 1 (a capacitive transient and a slower decay),
// in the recording's samples as Vud reads them (the ABF reader widens the
// 16-bit values, so the sums of squares are in those units). The optimum
// of each model comes from scipy's least_squares from many starts on the
// same samples (about 100 to 400 starts per model, the amplitudes solved
// linearly at each trial).
class RealTransientTest : public PoorMinimumTest {
 protected:
  // Samples first..last of entry 1; empty when the recording cannot be read.
  std::vector<std::int32_t> Samples(int first, int last) {
    Recording r;
    BinaryFile file;
    const std::string path = TestDataPath("abf2/171116sh_0011.abf");
    if (!file.Open(path, BinaryFile::Mode::Read) || !ReadRecordingFile(file, path, settings, r).ok) return {};
    const std::int32_t* samples = r.GetEntry(0).GetData(0);
    return {samples + first, samples + last + 1};
  }
};

// Two exponentials, samples 165..4000: from nFit/5 and nFit/25 the loop
// settled at 3.467 ms and -75.5 ms, 42 % above the optimum.
TEST_F(RealTransientTest, TwoExponentialsOfARecordedTransient) {
  VUD_REQUIRE_TESTDATA("abf2/171116sh_0011.abf");
  constexpr double kOptimum = 4.130272746e16;
  constexpr double kFastTau = 9.1492, kSlowTau = 83.4562;  // samples (0.457 and 4.17 ms)
  const auto y = Samples(165, 4000);
  ASSERT_EQ(y.size(), 3836u);
  const int N = 3836;
  const auto t = Times(N);
  std::vector<std::int32_t> curve(N);
  const std::int32_t* data[] = {y.data()};
  std::int32_t* curves[] = {curve.data()};
  const double weight = 1.0;
  double rates[2] = {}, coef[3] = {};
  double* coefs[] = {coef};
  MultiExpFit fit(2, N, N, 1, 1, t.data(), data, curves, rates, coefs, &weight, io);
  EXPECT_NEAR(fit.Run(ExpFitIterationLimit(2)), kOptimum, 1e-3 * kOptimum);
  EXPECT_EQ(fit.EndWarning() + fit.PoorMinimumNoteOf(0), "");
  EXPECT_NEAR(1.0 / std::max(rates[0], rates[1]), kFastTau, 1e-3 * kFastTau);
  EXPECT_NEAR(1.0 / std::min(rates[0], rates[1]), kSlowTau, 1e-3 * kSlowTau);
}

// The other forms on the same transient reach their optimum within 1 %,
// or say beside the result why they may not have.
TEST_F(RealTransientTest, OtherFormsReachTheOptimumOrSaySo) {
  VUD_REQUIRE_TESTDATA("abf2/171116sh_0011.abf");
  struct Case {
    const char* name;
    int first, last;
    double optimum;
    // value, the note beside the result
    std::function<std::pair<double, std::string>(const std::vector<std::int32_t>&, const std::vector<double>&)> fit;
    // How close to the optimum the fit ends, and the note it shows.
    double within;
    std::string note;
  };
  const auto shared = [&](auto make) {
    return [this, make](const std::vector<std::int32_t>& y, const std::vector<double>& t) {
      const int N = static_cast<int>(y.size());
      std::vector<std::int32_t> curve(y.size());
      const std::int32_t* data[] = {y.data()};
      std::int32_t* curves[] = {curve.data()};
      std::vector<double> rates(4), coef(5);
      double* coefs[] = {coef.data()};
      std::unique_ptr<SharedRateExpFit> fit = make(N, t.data(), data, curves, rates.data(), coefs);
      const double value = fit->Run(ExpFitIterationLimit(3));
      return std::make_pair(value, JoinFitNotes(fit->EndWarning(), fit->PoorMinimumNoteOf(0)));
    };
  };
  const double weight = 1.0;
  const Case cases[] = {
      // One time constant fixed at 20 samples: from the free one beside it
      // the loop settled 15 times above the optimum.
      {"product, tauA fixed", 165, 2000, 2.529922671e16,
       [&](const std::vector<std::int32_t>& y, const std::vector<double>& t) {
         const int N = static_cast<int>(y.size());
         std::vector<std::int32_t> curve(y.size());
         double taus[2] = {}, coef[3] = {};
         ProductExpFit fit(1, 20.0, N, N, t.data(), y.data(), curve.data(), taus, coef, io);
         const double value = fit.Run(250);
         return std::make_pair(value, JoinFitNotes(fit.EndWarning(), fit.PoorMinimumNoteOf()));
       },
       1e-6, ""},
      // Zero initial slope, two components: the optimum holds the slope at
      // zero with a component of vanishing time constant, which is what
      // the note says (it used to call it a poor minimum).
      {"zero slope", 165, 4000, 7.212486762e16, shared([&](int N, const double* t, auto data, auto curves, double* rates, double* const* coefs) {
         return std::make_unique<ZeroSlopeExpFit>(2, N, N, 1, t, data, curves, rates, coefs, &weight, io);
       }),
       1e-6, "tau 2 is shorter than one sample: the data hold no more than 1 component here"},
      // Conjugate gradient, three components, rates not below 0: the
      // optimum puts one rate at 0 (a slope); the descent used to end with
      // a spike on the first sample, 1.27 times above it, then short of 0
      // saying "no further descent". Its Gauss-Newton finish now takes that
      // rate to where the value stops falling, within 1e-4 of the optimum,
      // and says nothing.
      {"conjugate gradient", 165, 2000, 1.757577649e16, shared([&](int N, const double* t, auto data, auto curves, double* rates, double* const* coefs) {
         return std::make_unique<CgExpFit>(3, N, N, 1, t, data, curves, rates, coefs, &weight, io);
       }),
       1e-4, ""},
  };
  for (const Case& c : cases) {
    const auto y = Samples(c.first, c.last);
    ASSERT_FALSE(y.empty());
    const auto [value, note] = c.fit(y, Times(static_cast<int>(y.size())));
    EXPECT_GE(value, (1 - 1e-9) * c.optimum) << c.name;
    EXPECT_LT(value, (1 + c.within) * c.optimum) << c.name;
    EXPECT_EQ(note, c.note) << c.name;
  }
}

}  // namespace
