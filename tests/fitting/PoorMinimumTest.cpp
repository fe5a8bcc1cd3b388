// Fits whose first start lies in the basin of a poor minimum: the signs by
// which a result is recognised as one, and traces on which the start of
// the exponential and product fits' loops settles there while the fits
// now reach the least-squares optimum (scipy's, from many starts), on
// generated traces (ranges of recordings: RecordedRangesTest.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "ExpFitEngineFixture.h"
#include "fitting/CgExpFit.h"
#include "fitting/FitTimes.h"
#include "fitting/FixedTauExpFit.h"
#include "fitting/MultiExpFit.h"
#include "fitting/PoorMinimum.h"
#include "fitting/ProductExpFit.h"
#include "fitting/ZeroSlopeExpFit.h"

namespace {

const std::string kPoor = ": the fit may have found a poor minimum";
const std::string kLowerSeen = "a lower sum of squares was seen at another point" + kPoor;

// Each sign on its own, by closed forms: rates per sample, amplitudes of
// exp(-rate t), fitted at the times 0..1000. With a lower value seen and
// no sign, the note still says the minimum may be a poor one.
TEST(PoorMinimumNote, NamesEachSign) {
  struct Case {
    std::vector<double> rates, amplitudes;
    std::string note;
  };
  const Case cases[] = {
      {{0.1, 0.01}, {1000.0, 500.0}, kLowerSeen},
      // A decay minus a faster one of equal size (a current rising from 0)
      // reaches 0.7 of its size at t = 25.6.
      {{0.1, 0.01}, {-1000.0, 1000.0}, kLowerSeen},
      {{0.1, -0.001}, {1000.0, 50.0}, "tau 2 is negative" + kPoor},
      {{2.0, 0.01}, {1000.0, 50.0}, "tau 1 is shorter than one sample" + kPoor},
      {{0.01, 0.01005}, {100.0, 50.0}, "tau 1 and tau 2 are within 1 % of each other" + kPoor},
      // 2 % apart: the largest sum, at t = ln(1.02) / 0.0002 = 99.0, is
      // 1000 (e^-0.9901 - e^-1.0099) = 7.28, 0.73 % of 1000.
      {{0.01, 0.0102}, {1000.0, -1000.0}, "the amplitudes of tau 1 and tau 2 cancel" + kPoor},
      // 3 % apart: 11.0, 1.1 %.
      {{0.01, 0.0103}, {1000.0, -1000.0}, kLowerSeen},
      {{0.01, 0.01005}, {1000.0, -1000.0},
       "tau 1 and tau 2 are within 1 % of each other and their amplitudes cancel" + kPoor},
      {{-0.001, 3.0, 0.05}, {10.0, 20.0, 30.0}, "tau 1 is negative; tau 2 is shorter than one sample" + kPoor},
      {{-1.0, -2.0, -3.0, -4.0, -5.0}, {1.0, 1.0, 1.0, 1.0, 1.0},
       "tau 1 is negative; tau 2 is negative; tau 3 is negative; tau 4 is negative; and more" + kPoor},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PoorMinimumNote(c.rates.data(), c.amplitudes.data(), static_cast<int>(c.rates.size()), 0.0, 1000.0,
                              LowerValue::Seen),
              c.note)
        << c.rates[0] << " " << c.rates[1];
  // Where the result is the optimum, the note says what each kind of
  // component means there.
  const std::string brief = "it fits only the first points of the range, so the fit should start later";
  const Case optimum[] = {
      {{2.0, 0.01}, {1000.0, 50.0}, "tau 1 is shorter than one sample: " + brief},
      {{0.1, -0.001}, {1000.0, 50.0}, "tau 2 is negative: the least-squares optimum holds a growing component here"},
      // Without a fit of fewer components to check it, no claim of them.
      {{0.05, 0.01, 0.01005}, {100.0, 100.0, 50.0}, "tau 2 and tau 3 are within 1 % of each other"},
      {{-0.001, 3.0, 0.05},
       {10.0, 20.0, 30.0},
       "tau 1 is negative: the least-squares optimum holds a growing component here; tau 2 is shorter than one "
       "sample: " +
           brief},
      {{3.0, 2.0, 0.05, 0.0502},
       {10.0, 20.0, 30.0, 40.0},
       "tau 1 is shorter than one sample; tau 2 is shorter than one sample: they fit only the first points of the "
       "range, so the fit should start later; tau 3 and tau 4 are within 1 % of each other"},
      {{0.1, 0.01}, {1000.0, 500.0}, ""},
  };
  for (const Case& c : optimum)
    EXPECT_EQ(PoorMinimumNote(c.rates.data(), c.amplitudes.data(), static_cast<int>(c.rates.size()), 0.0, 1000.0,
                              LowerValue::NotSeen),
              c.note)
        << c.rates[0] << " " << c.rates[1];
  // The lower value the fit knows, where it gives one.
  FewerFits seen;
  seen.seen = 1.29171234e15;
  for (const Case& c : {cases[0], cases[2]})
    EXPECT_EQ(PoorMinimumNote(c.rates.data(), c.amplitudes.data(), static_cast<int>(c.rates.size()), 0.0, 1000.0,
                              LowerValue::Seen, &seen),
              c.note + " (a sum of squares of 1.2917e+15 was seen)");
  EXPECT_EQ(JoinFitNotes("Not converged: no further descent", "tau 2 is negative" + kPoor),
            "Not converged: no further descent; tau 2 is negative" + kPoor);
  EXPECT_EQ(JoinFitNotes("", "tau 2 is negative" + kPoor), "tau 2 is negative" + kPoor);
  EXPECT_EQ(JoinFitNotes("Not converged: no further descent", ""), "Not converged: no further descent");
}

// What a component is at the optimum, by closed forms: the fit's sum of
// squares is 100, rates per sample, times sample indexes. A component is
// absent where the model without it stays within 0.1 % of that: its
// squares over the fitted points, E, at most 100 (sqrt(1.001) - 1)^2 =
// 2.4988e-5. At rate 2 over 0..1000, E = a^2 / (1 - e^-4): 1.6298e-5 for
// a = 0.004, 3.6672e-5 for 0.006, 1.0187 for 1; taken away, a component
// adds E to the sum of squares, and only one that adds more than 0.1 % of
// it (E > 0.1) is worth moving the range for. A growth shapes the last m points where
// it is absent from the points before them; it is said to shape only the
// last points where m is a tenth of the range at most. At rate -1.2 over
// 0..99, a growth to 500 at the last point is absent from all but the
// last 10, one to 1000 from all but the last 11 (sums over the points by
// brute force, python3).
TEST(PoorMinimumNote, SaysWhatAComponentIsAtTheOptimum) {
  struct Case {
    const char* what;
    std::vector<double> rates, amplitudes;
    double firstTime, lastTime;
    LowerValue lower;
    std::string note;
  };
  const std::string absent = "tau 2 is 0 at every fitted point";
  const std::string fewer = absent + ": the data hold fewer components here";
  const std::string growing = "tau 2 is negative: the least-squares optimum holds a growing component here";
  const double growth = std::exp(-1.2 * 99);  // 1 at the last point
  const Case cases[] = {
      {"below a sample, 0 on every point", {0.01, 2.0}, {1000.0, 0.004}, 0, 1000, LowerValue::NotSeen, fewer},
      {"below a sample, more than 0 on the first points", {0.01, 2.0}, {1000.0, 0.006}, 0, 1000, LowerValue::NotSeen,
       "tau 2 is shorter than one sample: it fits only the first points of the range"},
      // A zero slope met by a component that has run out before the first
      // fitted point: a2 = -a1 r1 / r2 at the span's start, e^-250 of it there.
      {"run out before the fitted points", {0.02, 5.0}, {3000.0, -12.0}, 50, 1049, LowerValue::NotSeen, fewer},
      {"an amplitude of 0 beside a rate within 1 %", {0.01, 0.01005}, {1000.0, 0.0}, 0, 1000, LowerValue::NotSeen,
       fewer},
      {"absent, a lower value seen", {0.01, 2.0}, {1000.0, 0.004}, 0, 1000, LowerValue::Seen, absent + kPoor},
      {"absent, the fit not converged", {0.01, 2.0}, {1000.0, 0.004}, 0, 1000, LowerValue::Unknown, absent},
      {"a growth on the last 10 of 100 points", {0.02, -1.2}, {1000.0, 500 * growth}, 0, 99, LowerValue::NotSeen,
       "tau 2 is negative: it shapes only the last 10 points of the range, so the fit should end earlier"},
      {"a growth on the last 11 of 100 points", {0.02, -1.2}, {1000.0, 1000 * growth}, 0, 99, LowerValue::NotSeen,
       growing},
      {"a growth over the whole range", {0.02, -0.001}, {1000.0, 50.0}, 0, 1000, LowerValue::NotSeen, growing},
      {"a growth on the last points, not converged", {0.02, -1.2}, {1000.0, 500 * growth}, 0, 99,
       LowerValue::Unknown, "tau 2 is negative"},
      {"below a sample, changing the sum of squares", {0.01, 2.0}, {1000.0, 1.0}, 0, 1000, LowerValue::NotSeen,
       "tau 2 is shorter than one sample: it fits only the first points of the range, so the fit should start later"},
  };
  for (const Case& c : cases) {
    FewerFits fewerFits;
    fewerFits.value = 100.0;
    EXPECT_EQ(PoorMinimumNote(c.rates.data(), c.amplitudes.data(), static_cast<int>(c.rates.size()), c.firstTime,
                              c.lastTime, c.lower, &fewerFits),
              c.note)
        << c.what;
  }
  // Only the fit's sum of squares tells what is absent, or too slight to
  // move the range for, and only of the model's own terms (not of a
  // product's factors): without it, the signs alone, with the advice.
  FewerFits factors;
  factors.value = 100.0;
  factors.terms = false;
  for (const FewerFits* without : {static_cast<const FewerFits*>(nullptr), static_cast<const FewerFits*>(&factors)}) {
    EXPECT_EQ(PoorMinimumNote(cases[0].rates.data(), cases[0].amplitudes.data(), 2, 0, 1000, LowerValue::NotSeen,
                              without),
              cases[1].note + ", so the fit should start later");
    EXPECT_EQ(PoorMinimumNote(cases[6].rates.data(), cases[6].amplitudes.data(), 2, 0, 99, LowerValue::NotSeen,
                              without),
              growing);
  }
}

// What matters most comes first: where a fit of fewer components leaves the
// sum of squares (100) within 0.1 %, the note says first that the data hold
// no more than those, and gives no advice on the range; the advice is given only for a component that
// changes the sum of squares by 0.1 %, its squares E over the fitted points
// above 0.1. A growth at rate -1.2 over 0..99 to 500 at the last point (E
// = 2.7e5) shapes the last 10 points, one to 0.2 (E = 0.04 / (1 - e^-2.4) =
// 0.044) the last 4: before them its squares, 0.04 e^(-2.4 m) / (1 -
// e^-2.4), fall below 2.4988e-5 from m = 3.11 on.
TEST(PoorMinimumNote, FewerThatFitAsWellComeFirstAndAdviceOnlyWhereItMatters) {
  const double growth = std::exp(-1.2 * 99);
  const std::vector<double> rates = {-1.2, 0.005, 0.02, 0.1};
  struct Case {
    const char* what;
    double lastGrowth;
    std::vector<double> withFewer;  // the sums of squares of 1, 2 and 3 components
    std::string note;
  } cases[] = {
      {"a fit of 3 leaves 1.000003 times the sum of squares", 500.0, {300.0, 150.0, 100.0003},
       "tau 1 is negative: the data hold no more than 3 components here"},
      {"a fit of 3 leaves 1.01 times it", 500.0, {300.0, 150.0, 101.0},
       "tau 1 is negative: it shapes only the last 10 points of the range, so the fit should end earlier"},
      {"a growth that adds less than 0.1 %", 0.2, {300.0, 150.0, 101.0},
       "tau 1 is negative: it shapes only the last 4 points of the range"},
  };
  for (const Case& c : cases) {
    const std::vector<double> amplitudes = {c.lastGrowth * growth, 1000.0, 800.0, 600.0};
    FewerFits fewer;
    fewer.value = 100.0;
    fewer.valueWith = [&c](int k) { return c.withFewer.at(static_cast<std::size_t>(k - 1)); };
    EXPECT_EQ(PoorMinimumNote(rates.data(), amplitudes.data(), 4, 0, 99, LowerValue::NotSeen, &fewer), c.note)
        << c.what;
  }
}

class PoorMinimumTest : public expfit::EngineTest {};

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

// Five components (2.5, 14, 74.9, 460 and 1716 samples) fitted with four:
// two minima of near values compete (the fastest component dropped, or the
// two slowest merged), as on the recorded transient where the plain fit
// used to end 8.9 % above the optimum. Every form of the family reaches its
// optimum; the zero-slope form's optimum holds a component shorter than a
// sample, and says so without calling it a poor minimum.
TEST_F(PoorMinimumTest, FourComponentsReachTheOptimum) {
  // tests/data/expfits/four_components_and_filtered_reference.py generated
  // (scipy 1.10.1).
  const int N = 5000;
  const auto y = Trace(N, [](double t) {
    return -2000 - 3000 * std::exp(-t / 2.5) - 4000 * std::exp(-t / 14.0) - 1500 * std::exp(-t / 74.9) -
           500 * std::exp(-t / 460.0) - 400 * std::exp(-t / 1716.0);
  });
  const auto t = Times(N);
  std::vector<std::int32_t> curve(N);
  const std::int32_t* data[] = {y.data()};
  std::int32_t* curves[] = {curve.data()};
  const double weight = 1.0;
  struct Case {
    const char* name;
    std::function<std::unique_ptr<SharedRateExpFit>(double*, double* const*)> make;
    double optimum;
    std::vector<double> taus;  // ascending; empty: not checked
    std::string note;
  };
  const std::vector<double> plainTaus = {2.7447, 16.1046, 105.742, 1064.67};
  const Case cases[] = {
      {"plain", [&](double* rates, double* const* coefs) {
         return std::make_unique<MultiExpFit>(4, N, N, 1, 1, t.data(), data, curves, rates, coefs, &weight, io);
       }, 4.2551538534e6, plainTaus, ""},
      {"conjugate gradient", [&](double* rates, double* const* coefs) {
         return std::make_unique<CgExpFit>(4, N, N, 1, t.data(), data, curves, rates, coefs, &weight, io);
       }, 4.2551538534e6, plainTaus, ""},
      {"tau 460 fixed", [&](double* rates, double* const* coefs) {
         rates[0] = 460.0;
         return std::make_unique<FixedTauExpFit>(4, N, N, 1, 1, t.data(), data, curves, rates, coefs, &weight, io);
       }, 5.1099719187e6, {5.87961, 43.6032, 460.0, 2563.07}, ""},
      {"zero slope", [&](double* rates, double* const* coefs) {
         return std::make_unique<ZeroSlopeExpFit>(4, N, N, 1, t.data(), data, curves, rates, coefs, &weight, io);
       // Its fourth component meets the slope below a sample, at most 1.2
       // sample units on the first point (its squares at most 2.5e-7 of the
       // sum): starting later would change nothing.
       }, 5.9406548166e6, {}, "tau 4 is 0 at every fitted point: the data hold fewer components here"},
  };
  for (const Case& c : cases) {
    double rates[4] = {}, coef[5] = {};
    double* coefs[] = {coef};
    auto fit = c.make(rates, coefs);
    EXPECT_NEAR(fit->Run(ExpFitIterationLimit(4)), c.optimum, 1e-6 * c.optimum) << c.name;
    EXPECT_EQ(JoinFitNotes(fit->EndWarning(), fit->PoorMinimumNoteOf(0)), c.note) << c.name;
    std::vector<double> taus;
    for (double r : rates) taus.push_back(1.0 / r);
    std::sort(taus.begin(), taus.end());
    for (std::size_t j = 0; j < c.taus.size(); ++j) EXPECT_NEAR(taus[j], c.taus[j], 1e-4 * c.taus[j]) << c.name << " " << j;
  }
}

// Four components (14, 74.9, 460 and 1716 samples) in windows where the
// series of start time constants (N/5, N/25, ...) misses them: the fit used
// to end 1.9 % above the optimum calling it a poor minimum, 0.095 % above
// it saying that the optimum holds a growing component, and 0.25 % above it
// in silence; with 74.9 fixed, 40 % above it. The start from the optimum of
// three components reaches each optimum, and the note says what the
// optimum holds.
TEST_F(PoorMinimumTest, FourComponentsReachTheOptimumTheStartSeriesMisses) {
  // tests/data/expfits/four_components_and_filtered_reference.py four
  // (scipy 1.10.1).
  struct Case {
    int n;
    std::array<double, 4> amplitudes;
    double fixedTau;  // 0: all free
    double optimum;
    std::vector<double> taus;  // ascending
    std::string noteEnd;       // "" for no note
  };
  const Case cases[] = {
      {2500, {-8000, 3000, -600, -900}, 0.0, 2.0219797485e6, {13.9713, 74.4207, 517.882, 1909.42}, ""},
      {2000, {-20000, -3000, -500, -300}, 0.0, 1.6384157943e6, {13.9661, 71.0258, 127.089, 724.326}, ""},
      {1500, {5000, 1000, 800, 600}, 0.0, 1.2329296012e6, {-213.81, 14.0824, 76.8238, 614.784},
       "is negative: the least-squares optimum holds a growing component here"},
      {2500, {2000, 2000, 2000, 2000}, 74.9, 2.0196746642e6, {14.1916, 74.9, 457.053, 1740.2}, ""},
  };
  const double taus[] = {14.0, 74.9, 460.0, 1716.0};
  for (const Case& c : cases) {
    // Summed in the reference's order, so that the truncation agrees.
    const auto y = Trace(c.n, [&](double t) {
      double sum = 0.0;
      for (int j = 0; j < 4; ++j) sum += c.amplitudes[static_cast<std::size_t>(j)] * std::exp(-t / taus[j]);
      return -100 + sum;
    });
    const auto t = Times(c.n);
    std::vector<std::int32_t> curve(static_cast<std::size_t>(c.n));
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {curve.data()};
    const double weight = 1.0;
    double rates[4] = {}, coef[5] = {};
    double* coefs[] = {coef};
    std::unique_ptr<SharedRateExpFit> fit;
    if (c.fixedTau > 0.0) {
      rates[0] = c.fixedTau;
      fit = std::make_unique<FixedTauExpFit>(4, c.n, c.n, 1, 1, t.data(), data, curves, rates, coefs, &weight, io);
    } else {
      fit = std::make_unique<MultiExpFit>(4, c.n, c.n, 1, 1, t.data(), data, curves, rates, coefs, &weight, io);
    }
    EXPECT_NEAR(fit->Run(ExpFitIterationLimit(4)), c.optimum, 1e-8 * c.optimum) << c.n;
    EXPECT_EQ(fit->EndWarning(), "") << c.n;
    const std::string note = fit->PoorMinimumNoteOf(0);
    if (c.noteEnd.empty()) EXPECT_EQ(note, "") << c.n;
    else EXPECT_TRUE(note.size() > c.noteEnd.size() && note.compare(note.size() - c.noteEnd.size(), c.noteEnd.size(), c.noteEnd) == 0)
        << c.n << ": " << note;
    std::vector<double> fitted;
    for (const double r : rates) fitted.push_back(1.0 / r);
    std::sort(fitted.begin(), fitted.end());
    // The valley is flat along the time constants: values equal to 1e-8
    // leave them a few parts in 10^4 apart.
    for (std::size_t j = 0; j < 4; ++j) EXPECT_NEAR(fitted[j], c.taus[j], 1e-3 * std::fabs(c.taus[j])) << c.n << " " << j;
  }
}

// One exponential with its initial slope fitted by two at zero slope: the
// optimum meets the slope with a component of 0.26 samples (it used to be
// called a poor minimum), whose squares over the fitted points, some 250,
// are 3e-4 of the sum of squares: the note names it without advising to
// start the range later, which would change nothing the data can tell.
TEST_F(PoorMinimumTest, OneComponentAtZeroSlopeSaysTheDataHoldOne) {
  // tests/data/expfits/four_components_and_filtered_reference.py generated.
  constexpr double kOptimum = 8.2172556959e5;
  const int N = 1000;
  const auto y = Trace(N, [](double t) { return -2000 + 3000 * std::exp(-t / 50.0); });
  const auto t = Times(N);
  std::vector<std::int32_t> curve(N);
  const std::int32_t* data[] = {y.data()};
  std::int32_t* curves[] = {curve.data()};
  const double weight = 1.0;
  double rates[2] = {}, coef[3] = {};
  double* coefs[] = {coef};
  ZeroSlopeExpFit fit(2, N, N, 1, t.data(), data, curves, rates, coefs, &weight, io);
  EXPECT_NEAR(fit.Run(ExpFitIterationLimit(2)), kOptimum, 1e-6 * kOptimum);
  EXPECT_EQ(fit.EndWarning(), "");
  EXPECT_EQ(fit.PoorMinimumNoteOf(0), "tau 2 is shorter than one sample: it fits only the first points of the range");
  EXPECT_NEAR(1.0 / rates[0], 50.1246, 1e-4 * 50.1246);
  EXPECT_NEAR(1.0 / rates[1], 0.262194, 1e-3 * 0.262194);
}

// One exponential fitted by two at zero slope, the slope taken at the
// span's start 50 samples before the fitted points: the optimum is the plain
// fit of one, its second component run out to 0 before the first fitted
// point, and the note says the data hold fewer components (it used to say
// that component fits only the first points, so that the fit should start
// later, which changes nothing).
TEST_F(PoorMinimumTest, AZeroSlopeComponentThatIsZeroOnEveryFittedPointIsAbsent) {
  const int N = 1050, nFit = 1000;
  const auto y = Trace(N, [](double t) { return -2000 + 3000 * std::exp(-t / 50.0); });
  const auto t = Times(N);
  std::vector<std::int32_t> curve(N), single(N);
  const std::int32_t* data[] = {y.data()};
  const double weight = 1.0;
  double rates[2] = {}, coef[3] = {}, oneRate[1] = {}, oneCoef[2] = {};
  std::int32_t* curves[] = {curve.data()};
  double* coefs[] = {coef};
  ZeroSlopeExpFit fit(2, nFit, N, 1, t.data(), data, curves, rates, coefs, &weight, io);
  const double value = fit.Run(ExpFitIterationLimit(2));
  std::int32_t* singleCurves[] = {single.data()};
  double* oneCoefs[] = {oneCoef};
  MultiExpFit plain(1, nFit, N, 1, 1, t.data(), data, singleCurves, oneRate, oneCoefs, &weight, io);
  const double plainValue = plain.Run(ExpFitIterationLimit(1));
  EXPECT_NEAR(value, plainValue, 1e-6 * plainValue);
  EXPECT_EQ(fit.EndWarning(), "");
  EXPECT_EQ(fit.PoorMinimumNoteOf(0), "tau 2 is 0 at every fitted point: the data hold fewer components here");
}

// A decay with a growth on the last points of the range (the edge of the
// next step): the optimum of two holds the growth, whose time constant of
// -1.2 samples shapes the last 12 points, and the note says so where it
// used to say only that the optimum holds a growing component. With the
// noise's sum of squares S (about 400 x 833), the growth's squares before
// the last m points, 4000^2 e^(-2m/1.2) / (1 - e^(-2/1.2)), fall below
// S (sqrt(1.001) - 1)^2 from m = 11.6 on.
TEST_F(PoorMinimumTest, AGrowthOnTheLastPointsIsSaidToShapeThem) {
  const int N = 400;
  const auto y = Trace(N, [](double t) { return 500 + 3000 * std::exp(-t / 80.0) + 4000 * std::exp((t - 399) / 1.2); });
  const auto t = Times(N);
  std::vector<std::int32_t> curve(N);
  const std::int32_t* data[] = {y.data()};
  const double weight = 1.0;
  double rates[2] = {}, coef[3] = {};
  std::int32_t* curves[] = {curve.data()};
  double* coefs[] = {coef};
  MultiExpFit fit(2, N, N, 1, 1, t.data(), data, curves, rates, coefs, &weight, io);
  fit.Run(ExpFitIterationLimit(2));
  EXPECT_EQ(fit.EndWarning(), "");
  const double growth = std::min(rates[0], rates[1]);
  EXPECT_NEAR(-1.0 / growth, 1.2, 0.05);
  EXPECT_EQ(fit.PoorMinimumNoteOf(0),
            "tau " + std::string(rates[0] < 0 ? "1" : "2") +
                " is negative: it shapes only the last 12 points of the range, so the fit should end earlier");
}

// Three decays (20, 200 and 2000 samples, the slowest negative) under
// noise of SD 116 over 2000 points, fitted with four: the optimum holds a
// growth of some 5 units at the last point (tau 3, -12.5 samples), and the
// fit of three leaves 1.0006 times the sum of squares. The note says first
// that the data hold no more than three components, and no longer that the
// fit should end earlier (it said "it shapes only the last 50 points of the
// range, so the fit should end earlier").
TEST_F(PoorMinimumTest, AFourthComponentThatChangesNothingIsSaidToBeOneTooMany) {
  const int N = 2000;
  expfit::Noise noise;
  std::vector<std::int32_t> y(N);
  for (int i = 0; i < N; ++i)
    y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
        200 + 3000 * std::exp(-i / 20.0) + 1500 * std::exp(-i / 200.0) - 800 * std::exp(-i / 2000.0) + noise.Next());
  const auto t = Times(N);
  std::vector<std::int32_t> curve(N);
  const std::int32_t* data[] = {y.data()};
  const double weight = 1.0;
  double rates[4] = {}, coef[5] = {};
  std::int32_t* curves[] = {curve.data()};
  double* coefs[] = {coef};
  MultiExpFit fit(4, N, N, 1, 1, t.data(), data, curves, rates, coefs, &weight, io);
  const double value = fit.Run(ExpFitIterationLimit(4));
  EXPECT_EQ(fit.EndWarning(), "");
  ASSERT_LT(fit.Fewer().valueWith(3), value * (1.0 + kSameFit));
  EXPECT_EQ(fit.PoorMinimumNoteOf(0), "tau 3 is negative: the data hold no more than 3 components here");
}

}  // namespace
