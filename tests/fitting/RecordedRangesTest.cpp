// Ranges of the shared recordings as a lab would pick them (steps, tails,
// events), fitted by every exponential fit kind: each reaches the
// least-squares optimum (scipy's from many starts on the same samples) and
// says what the optimum holds, or says that it did not reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ExpFitEngineFixture.h"
#include "core/numerics/FilterDispatch.h"
#include "fitting/CgExpFit.h"
#include "fitting/FilteredExpFit.h"
#include "fitting/FixedTauExpFit.h"
#include "fitting/MultiExpFit.h"
#include "fitting/PoorMinimum.h"
#include "fitting/ProductExpFit.h"
#include "fitting/ZeroSlopeExpFit.h"

namespace {

class RealTransientTest : public expfit::RecordedRangeTest {};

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
      // zero with a component of vanishing time constant, 0 at every fitted
      // point, which is what the note says (it used to call it a poor
      // minimum, then a component that fits the first points).
      {"zero slope", 165, 4000, 7.212486762e16, shared([&](int N, const double* t, auto data, auto curves, double* rates, double* const* coefs) {
         return std::make_unique<ZeroSlopeExpFit>(2, N, N, 1, t, data, curves, rates, coefs, &weight, io);
       }),
       1e-6, "tau 2 is 0 at every fitted point: the data hold fewer components here"},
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

// Entry 1 of two more recordings, where the optimum holds an odd component
// or the fits used to say they had not converged at it: each form reaches
// its optimum and says what the optimum holds, not that it may be poor.
// The optima: tests/data/expfits/four_components_and_filtered_reference.py
// on the samples as Vud reads them (rounded to the nearest step); that of
// zero slope, four, is approached as tau 1 goes to 0, from tau 1 = 1e-8.
TEST_F(RealTransientTest, OptimaWithOddComponentsSayWhatTheyHold) {
  VUD_REQUIRE_TESTDATA("abf1/05210017_vc_abf1.abf");
  VUD_REQUIRE_TESTDATA("abf1/130618-1-12.abf");
  VUD_REQUIRE_TESTDATA("abf2/18702001-step.abf");
  VUD_REQUIRE_TESTDATA("abf1/sctrace_cluster.abf");
  const double weight = 1.0;
  struct Case {
    const char* name;
    const char* file;
    int first, last, n;
    int engine;  // 0 plain, 1 zero slope, 2 conjugate gradient
    double optimum;
    std::string note;
  };
  const Case cases[] = {
      // The slope at zero is met by a component that is 0 at every fitted
      // point (this and four below).
      {"zero slope, two", "abf1/05210017_vc_abf1.abf", 2043, 4000, 2, 1, 5.9833730681e16,
       "tau 2 is 0 at every fitted point: the data hold fewer components here"},
      {"plain, four", "abf1/05210017_vc_abf1.abf", 1045, 2030, 4, 0, 2.2870498482e15,
       "tau 1 is negative: the least-squares optimum holds a growing component here"},
      {"zero slope, four", "abf1/05210017_vc_abf1.abf", 1045, 2030, 4, 1, 2.5975432485e15,
       "tau 4 is 0 at every fitted point: the data hold fewer components here"},
      // It used to say "Not converged: no further descent" here.
      {"conjugate gradient, two", "abf1/130618-1-12.abf", 35016, 40000, 2, 2, 9.3599418380e15, ""},
      // Likewise, where the optimum's second component acts on the first
      // point alone (its rate runs to infinity). The optimum: the audit's
      // reference (tools/vud-fitaudit, scipy from a grid of starts).
      {"conjugate gradient, first point", "abf2/18702001-step.abf", 4319, 6000, 2, 2, 2.9813467196550835e15,
       "tau 2 is shorter than one sample: it fits only the first points of the range, so the fit should start later"},
      // Where the optimum lies on a limit of the model, a rate run out to a
      // slope or rates that have met, the fits said "Not converged: no
      // further descent" at it.
      {"conjugate gradient, one, a slope", "abf1/sctrace_cluster.abf", 5958, 7958, 1, 2, 3.8378377772426895e19, ""},
      // The optimum is the limit of the three rates met, (a + b t + c t^2)
      // exp(-t/tau) and the offset, minimised over tau with scipy (tau
      // 180.078 samples); the reference from a grid stopped 2.7e-9 above.
      {"conjugate gradient, three rates met", "abf1/sctrace_cluster.abf", 5958, 7958, 3, 2, 3.417596798071817e19,
       "tau 1 and tau 2 are within 1 % of each other; tau 1 and tau 3 are within 1 % of each other; tau 2 and tau 3 "
       "are within 1 % of each other: the optimum here holds three equal time constants (terms t exp(-t/tau) and t^2 "
       "exp(-t/tau)); a "
       "fit of 1 component leaves 1.12 times this sum of squares"},
      // Its optimum is the plain fit's, whose rates are all positive: three
      // met at 1.455 samples beside one of 6.507. It used to end at two
      // pairs met, 0.35 % above. The optimum: scipy least_squares from the
      // fit's rates, the amplitudes by numpy lstsq on unit columns.
      {"conjugate gradient, four, three met", "abf2/18702001-step.abf", 319, 1500, 4, 2, 2.02394102674e15,
       "tau 1 and tau 3 are within 1 % of each other; tau 1 and tau 4 are within 1 % of each other; tau 3 and tau 4 "
       "are within 1 % of each other: the optimum here holds three equal time constants (terms t exp(-t/tau) and t^2 "
       "exp(-t/tau)); a "
       "fit of 2 components leaves 1.006 times this sum of squares"},
  };
  for (const Case& c : cases) {
    OneTrace tr(Samples(c.first, c.last, c.file), 4);
    ASSERT_FALSE(tr.y.empty()) << c.name;
    std::unique_ptr<SharedRateExpFit> fit;
    if (c.engine == 0)
      fit = std::make_unique<MultiExpFit>(c.n, tr.N, tr.N, 1, 1, tr.t.data(), tr.data, tr.curves,
                                           tr.rates.data(), tr.coefs, &weight, io);
    else if (c.engine == 1)
      fit = std::make_unique<ZeroSlopeExpFit>(c.n, tr.N, tr.N, 1, tr.t.data(), tr.data, tr.curves,
                                           tr.rates.data(), tr.coefs, &weight, io);
    else
      fit = std::make_unique<CgExpFit>(c.n, tr.N, tr.N, 1, tr.t.data(), tr.data, tr.curves,
                                           tr.rates.data(), tr.coefs, &weight, io);
    const double value = fit->Run(ExpFitIterationLimit(c.n));
    EXPECT_GE(value, (1 - 1e-9) * c.optimum) << c.name;
    EXPECT_LT(value, (1 + 1e-6) * c.optimum) << c.name;
    EXPECT_EQ(JoinFitNotes(fit->EndWarning(), fit->PoorMinimumNoteOf(0)), c.note) << c.name;
  }
}

// Zero slope with four components on a long window (200001 samples, an
// hour's drift): the optimum is the limit of all four rates met at zero
// slope, (a + a t/tau + c t^2 + d t^3) exp(-t/tau), at tau 17180 samples;
// the fit ended 0.33 % above it where four rates gathered about 59000
// samples, its note speaking of that point as the optimum. Its rates met
// all together are scanned now, on the window's bin means, and the bottom
// taken down on the samples: from where it stopped, those pieces reach the
// limit (the whole fit's search takes a minute under the sanitizers). The
// value: tests/data/expfits/zero_slope_met_limit_reference.py (scipy; the
// issue's own reference stopped 5.8e-6 above, at 4.251467611e18).
TEST_F(RealTransientTest, ZeroSlopeOfFourOnALongWindowReachesItsRatesMet) {
  VUD_REQUIRE_TESTDATA("abf1/File_axon_2.abf");
  constexpr double kOptimum = 4.251442686082474e18;
  struct Exposed : ZeroSlopeExpFit {
    using ZeroSlopeExpFit::ZeroSlopeExpFit;
    using ZeroSlopeExpFit::AdmissibleObjective;
    using ZeroSlopeExpFit::TryMet;
  };
  OneTrace tr(Samples(400000, 600000, "abf1/File_axon_2.abf"), 4);
  ASSERT_FALSE(tr.y.empty());
  const double weight = 1.0;
  Exposed fit(4, tr.N, tr.N, 1, tr.t.data(), tr.data, tr.curves, tr.rates.data(), tr.coefs, &weight, io);
  // Where it stopped (time constants in samples, the fastest last).
  StartPoint x = {1.0 / 58743.156, 1.0 / 59600.086, 1.0 / 59204.170, 1.0 / 58083.172};
  double value = fit.AdmissibleObjective(x.data());
  EXPECT_GT(value, 1.003 * kOptimum);
  ASSERT_TRUE(fit.TryMet(x, value));
  EXPECT_GE(value, (1 - 1e-9) * kOptimum);
  EXPECT_LT(value, (1 + 1e-5) * kOptimum);
  for (const double r : x) EXPECT_NEAR(1.0 / r, 17180.0, 0.01 * 17180.0);
}

// Ranges a lab picked on the shared recordings, where the fits used to end
// above the optimum without a note (up to 1.46 times), to say something of
// the optimum away from it, or "Not converged" at it. Each reaches the
// optimum and says what it holds. The optima: the audit's independent
// reference (tools/vud-fitaudit with numpy/scipy least_squares by variable
// projection from every combination of a grid of time constants, signed
// rates polished) on the samples as Vud reads them; the conjugate-gradient
// fit's with positive rates.
TEST_F(RealTransientTest, LabRangesReachTheOptimumAndSayWhatItHolds) {
  VUD_REQUIRE_TESTDATA("abf2/171116sh_0011.abf");
  VUD_REQUIRE_TESTDATA("abf2/18702001-step.abf");
  VUD_REQUIRE_TESTDATA("abf2/model_vc_step.abf");
  VUD_REQUIRE_TESTDATA("abf1/File_axon_2.abf");
  VUD_REQUIRE_TESTDATA("abf2/2020_07_29_0062.abf");
  VUD_REQUIRE_TESTDATA("abf2/2018_12_09_pCLAMP11_0001.abf");
  VUD_REQUIRE_TESTDATA("abf2/test_0001.abf");
  VUD_REQUIRE_TESTDATA("abf2/2020_06_16_0000.abf");
  VUD_REQUIRE_TESTDATA("abf2/2018_12_15_0000.abf");
  VUD_REQUIRE_TESTDATA("heka_dat/loadheka_1.dat");
  VUD_REQUIRE_TESTDATA("abf1/sctrace_cluster.abf");
  VUD_REQUIRE_TESTDATA("heka_dat/patchview_test_singleFP.dat");
  VUD_REQUIRE_TESTDATA("abf2/18425108.abf");
  VUD_REQUIRE_TESTDATA("abf1/05210017_vc_abf1.abf");
  VUD_REQUIRE_TESTDATA("abf1/130618-1-12.abf");
  VUD_REQUIRE_TESTDATA("axograph/AxoGraph_X_File.axgx");
  VUD_REQUIRE_TESTDATA("abf1/myokit_abf-v1.abf");
  VUD_REQUIRE_TESTDATA("abf2/myokit_abf-v2.abf");
  VUD_REQUIRE_TESTDATA("abf2/File_axon_5.abf");
  const double weight = 1.0;
  const std::string growing = ": the least-squares optimum holds a growing component here";
  const std::string growingMany = ": the least-squares optimum holds growing components here";
  const std::string brief = ": it fits only the first points of the range, so the fit should start later";
  const std::string briefMany = ": they fit only the first points of the range, so the fit should start later";
  enum class Engine { Plain, Cg, ZeroSlope, Product, ProductFixed };
  struct Case {
    const char* file;
    int entry, first, last, n;
    Engine engine;
    double optimum;
    std::string note;
    double fixedTau = 0.0;  // samples, for ProductFixed
    double above = 1e-5;    // the part above the optimum allowed
  };
  const Case cases[] = {
      // It ended 1.455 times above the optimum, silently.
      {"abf2/171116sh_0011.abf", 0, 4163, 6400, 3, Engine::Plain, 5.733051393443068e15, "tau 1 is negative" + growing},
      {"abf2/171116sh_0011.abf", 6, 7072, 7600, 2, Engine::Plain, 5.955890184622676e14, "tau 1 is negative" + growing},
      // It said "the data hold no more than 1 component here" 1.048 times
      // above the optimum.
      {"abf2/18702001-step.abf", 0, 319, 1500, 2, Engine::Plain, 2.036726268477456e15,
       "tau 2 is shorter than one sample" + brief},
      // It said the optimum held a growing component, 1.0016 times above it.
      {"abf2/model_vc_step.abf", 3, 4165, 9990, 2, Engine::Plain, 7.135602490102752e15,
       "tau 2 is shorter than one sample" + brief},
      // The optimum holds two rates that have met and one run out to a
      // slope; the search picked only starts that differed in how far their
      // slowest rate reached: it ended 1.0072 times above, silently.
      {"abf1/File_axon_2.abf", 0, 28667, 29467, 4, Engine::Cg, 3.2811953367802255e15,
       "tau 3 and tau 4 are within 1 % of each other and their amplitudes cancel: the optimum here holds two equal "
       "time constants (a term t exp(-t/tau)); a fit of 3 components "
       "leaves 1.008 times this sum of squares"},
      // These said "Not converged" at the optimum: their descents stopped a
      // few steps short of it (the polish takes them there), or where rates
      // that nearly meet or run out towards a slope leave the Gauss-Newton
      // step nothing it can bring (the value's finite differences judge).
      // Its four rates lie within 2.5 % of one another in a valley so flat
      // that where each ends (three met and one 1.7 % off, all four chained
      // within 1 %, or one pair met among the four) moves the sum of
      // squares by parts in 10^7: which pairs the note names turns on the
      // path the steps took.
      {"abf2/2020_07_29_0062.abf", 0, 44488, 46488, 4, Engine::ZeroSlope, 2.241259888026097e16,
       "tau 3 and tau 4 are within 1 % of each other and their amplitudes cancel: the optimum here holds two equal "
       "time constants (a term t exp(-t/tau)); a fit of 3 components leaves 1.1 times this sum of squares"},
      {"abf1/File_axon_2.abf", 0, 28667, 29467, 3, Engine::Cg, 3.306802529488321e15,
       "tau 2 and tau 3 are within 1 % of each other and their amplitudes cancel: the optimum here holds two equal "
       "time constants (a term t exp(-t/tau)); a fit of 2 components "
       "leaves 1.053 times this sum of squares"},
      // Its rates ended 3 % apart, silently, where the optimum has them
      // met: the limit (a + b t + c t^2) exp(-t/tau) and the offset,
      // minimised over tau with scipy (tau 449.61 samples).
      {"abf2/2018_12_09_pCLAMP11_0001.abf", 0, 1274, 1999, 3, Engine::Cg, 1.777769480589928e17,
       "tau 1 and tau 2 are within 1 % of each other; tau 1 and tau 3 are within 1 % of each other; tau 2 and tau 3 "
       "are within 1 % of each other: the optimum here holds three equal time constants (terms t exp(-t/tau) and t^2 "
       "exp(-t/tau)); a "
       "fit of 1 component leaves 1.017 times this sum of squares"},
      {"abf2/2018_12_09_pCLAMP11_0001.abf", 0, 1274, 1999, 2, Engine::Product, 1.7789115874901005e17,
       "tau 1 is negative" + growing},
      {"abf2/test_0001.abf", 0, 3792, 5792, 2, Engine::Product, 1.8713068921260923e18,
       "tau 1 is shorter than one sample; tau 2 is shorter than one sample: they fit only the first points of the "
       "range, so the fit should start later"},
      // Zero slope with rates that meet: the difference of their
      // exponentials was rounded to noise, whose amplitude fitted the
      // data's noise, and the fits reported sums of squares below what any
      // exponentials reach (0.3 % below here, "Not converged"; 3.2 % on
      // 2018_12_09 with four). This optimum is the limit of the three rates
      // met, (a + b t + c t^2) exp(-t/tau) with zero slope, minimised over
      // tau by scipy (2.072191847725e19).
      // (Whether the amplitudes of two of the three count as cancelling
      // turns on their last digits.)
      {"abf2/2020_06_16_0000.abf", 0, 106, 2106, 3, Engine::ZeroSlope, 2.0721918477361824e19,
       "tau 1 and tau 2 are within 1 % of each other; tau 1 and tau 3 are within 1 % of each other; tau 2 and tau 3 "
       "are within 1 % of each other: the optimum here holds three equal time constants "
       "(terms t exp(-t/tau) and t^2 exp(-t/tau)); a "
       "fit of 2 components leaves 1.002 times this sum of squares"},
      // With four its optimum holds three rates met at 551.4 samples and a
      // growth of 2.97 samples an e-fold at the range's end: the fit ended
      // 8.0e-4 above it, in a basin of three growths (1.77614322979e17),
      // saying what that basin held. Its search's finishes, taken down by
      // steps from sums since zero slope has them, now reach it. The value: the limit (a + b t + c t^2)
      // exp(-t/tau) + d exp(t/g) and the offset with zero slope at 0 (the
      // slope's amplitude eliminated), numpy lstsq on unit columns,
      // minimised over (tau, g) by scipy Nelder-Mead from (551.5, -2.97):
      // tau 551.374, g 2.96868.
      {"abf2/2018_12_09_pCLAMP11_0001.abf", 0, 1274, 1999, 4, Engine::ZeroSlope, 1.7747221094274483e17,
       "tau 2 is negative: it shapes only the last 14 points of the range, so the fit should end earlier"
           "; tau 1 and tau 3 are within 1 % of each other; tau 1 and tau 4 are within 1 % of each other; tau 3 and "
           "tau 4 are within 1 % of each other: the optimum here holds three equal time constants (terms t "
           "exp(-t/tau) and t^2 exp(-t/tau)); a fit of 2 components leaves 1.012 times this sum of squares"},
      // Four components whose search ends on odd rates now also build on
      // the optimum of three (at zero slope the free fit of three, whose
      // fourth rate runs out on the first point): 1.0020 and 1.0051 times
      // above, each speaking of a growing component as at the optimum.
      {"heka_dat/loadheka_1.dat", 0, 5402, 5800, 4, Engine::Plain, 315797.7840930485,
       "tau 1 is negative; tau 3 is negative: the least-squares optimum holds growing components here; tau 4 is "
       "shorter than one sample" +
           brief +
           "; tau 1 and tau 3 are within 1 % of each other and their amplitudes "
           "cancel: the optimum here holds two equal time constants (a term t exp(-t/tau)); a fit of 2 components "
           "leaves 1.032 times this sum of squares"},
      // Its fourth component meets the slope at zero, 0 at every fitted point.
      {"abf2/2018_12_15_0000.abf", 0, 1040, 1600, 4, Engine::ZeroSlope, 1.5228657910355987e17,
       "tau 4 is 0 at every fitted point: the data hold fewer components here; tau 1 is negative; tau 2 is "
       "negative: the least-squares optimum holds growing components here"},
      // Optima where rates meet. The steps stopped along the flat valley
      // towards them, 1e-6 to 5e-6 above, saying that the data held no more
      // than so many components, or "Not converged"; and the exponentials of
      // rates a rounding apart let a descent find values below the model's.
      // Each optimum is the limit of the rates met, (a + b t + ...)
      // exp(-t/tau) and the offset, minimised over its time constants with
      // scipy (tau 116.346; 432.160 and 124.078 with three met; 2977.26).
      {"abf1/sctrace_cluster.abf", 0, 5958, 7958, 4, Engine::Plain, 3.318450886281858e19,
       "tau 1 and tau 2 are within 1 % of each other; tau 1 and tau 3 are within 1 % of each other; tau 1 and tau 4 "
       "are within 1 % of each other; tau 2 and tau 3 are within 1 % of each other; and more: the optimum here holds "
       "four equal time constants (terms up to t^3 exp(-t/tau)); a fit of 1 component leaves 1.16 times this sum of "
       "squares"},
      {"heka_dat/patchview_test_singleFP.dat", 0, 17501, 19500, 4, Engine::Plain, 526079.0656932268,
       "tau 2 and tau 3 are within 1 % of each other; tau 2 and tau 4 are within 1 % of each other; tau 3 and tau 4 "
       "are within 1 % of each other: the optimum here holds three equal time constants (terms t exp(-t/tau) and t^2 "
       "exp(-t/tau)); a "
       "fit of 2 components leaves 2.1 times this sum of squares"},
      {"abf2/2020_07_29_0062.abf", 0, 44488, 46488, 3, Engine::Cg, 2.313250867049502e16,
       "tau 1 and tau 2 are within 1 % of each other; tau 1 and tau 3 are within 1 % of each other; tau 2 and tau 3 "
       "are within 1 % of each other: the optimum here holds three equal time constants (terms t exp(-t/tau) and t^2 "
       "exp(-t/tau)); a "
       "fit of 1 component leaves 1.46 times this sum of squares"},
      // Basins the search's picks passed by. Two rates met at 0.6 samples
      // beside one of 6.7: it ended 1.00049 above at a slow component
      // beside the first point's (a basin of 0.91 samples lay behind a
      // ridge of slow nodes whose scores differed by less than its depth).
      // The optimum: the reference started from the fit's rates.
      {"abf2/18702001-step.abf", 0, 319, 1500, 3, Engine::Cg, 2.0346948846678888e15,
       "tau 2 is shorter than one sample; tau 3 is shorter than one sample; tau 2 and tau 3 are within 1 % of each "
       "other and their amplitudes cancel: the data hold no more than 2 components here"},
      // The optimum of one component is its decay run out on the first
      // point: the offset alone fits the rest, a closed form (numpy: the sum
      // of squares of samples 79..1077 about their mean). The conjugate
      // gradient fit said "Not converged: no further descent" at it.
      {"abf1/myokit_abf-v1.abf", 2, 78, 1077, 1, Engine::Cg, 5.996056700292858e16,
       "tau 1 is shorter than one sample" + brief},
      // The same limit where the step of the point cannot be formed at all
      // (the rate's column all zeros): it said "Not converged: no further
      // descent" where the plain fit of 1 ends at the same value (numpy: the
      // sum of squares of samples 11..507 about their mean; a scan of tau
      // over 0.01 to 10^6 samples and growths finds nothing lower).
      {"abf2/myokit_abf-v2.abf", 5, 10, 507, 1, Engine::Cg, 8.035214013255406e15,
       "tau 1 is shorter than one sample" + brief},
      // Two rates met about a sample beside one of 6.99: the fit of 2 runs
      // its second rate out on the first point, and the fit of 3 built on
      // it ended 1.0e-4 above at that run-out rate beside a slope, saying
      // nothing; the run-out rate is also tried as a pair met at a few
      // samples now. The optimum: scipy from many starts (4.752383936e15,
      // time constants 6.987 and 1.0685 twice); the fit of 2 leaves 6.5e-4
      // more, within what the notes count as as well. The fit reaches it
      // from the fit of 2, below every basin its own search led to, so it
      // names the signs alone.
      {"abf2/model_vc_step.abf", 13, 4165, 8000, 3, Engine::Cg, 4.752383936e15,
       "tau 2 and tau 3 are within 1 % of each other and their amplitudes cancel"},
      // A decay run out on the first point, reached from the grid without
      // the bound at 0 (the bound's own steps turned the descent to a
      // second decay): 1.0081 above, silently.
      {"abf2/model_vc_step.abf", 1, 4163, 6163, 2, Engine::Cg, 2.7419670841461895e15,
       "tau 2 is shorter than one sample" + brief},
      // Two rates met below a sample, where the search's descents ran the
      // faster rate out on the first point: 1.0012 above, speaking of that
      // as the optimum's; and the same shape on another step, which the
      // search used to meet only by chance.
      {"abf2/model_vc_step.abf", 1, 4163, 6163, 3, Engine::Plain, 2.701071890213217e15,
       "tau 2 is shorter than one sample; tau 3 is shorter than one sample" + briefMany +
           "; tau 2 and tau 3 are within 1 % of each other and their amplitudes cancel: the optimum here holds two "
           "equal time constants (a term t exp(-t/tau)); a fit of 1 component "
           "leaves 1.023 times this sum of squares"},
      {"abf2/18702001-step.abf", 0, 4319, 6000, 3, Engine::Cg, 2.9764405019144365e15,
       "tau 1 is shorter than one sample; tau 3 is shorter than one sample" + briefMany +
           "; tau 1 and tau 3 are within 1 % of each other and their amplitudes cancel: the optimum here holds two "
           "equal time constants (a term t exp(-t/tau)); a fit of 1 component "
           "leaves 1.037 times this sum of squares"},
      // Basins of growing rates met, 1.9 % and 1.5 % below where the fits
      // ended before (and the reference's grid with them). The values:
      // numpy lstsq on unit columns at the fit's rates, polished by scipy
      // least_squares.
      {"abf2/18425108.abf", 0, 27053, 29053, 4, Engine::ZeroSlope, 7.44061754738e19,
       "tau 4 is 0 at every fitted point: the data hold fewer components here; tau 1 is negative; tau 2 is "
       "negative; tau 3 is negative" + growingMany +
           "; tau 1 and tau 2 are within 1 % of each other; tau 1 and tau 3 are within 1 % of each other; tau 2 and "
           "tau 3 are within 1 % of each other: the optimum here holds three equal time constants (terms t exp(-t/tau) "
           "and t^2 exp(-t/tau)); a "
           "fit of 2 components leaves 1.047 times this sum of squares"},
      // Four components above the optimum of three: that optimum holds a
      // growth of 355 e-folds over the range, beyond what the search's sums
      // hold, so the fit built on it had no rates to add. Its optimum's
      // growth runs on to 440 e-folds, where the square of its exponential
      // leaves the doubles: the fit stops at 355, 1.4e-4 above, where its
      // step still promises a fall of 4e-4 of the value, and says so (it
      // used to speak of the optimum there). The value: numpy lstsq on unit
      // columns at the fit's rates, polished by scipy least_squares (no
      // further descent).
      {"abf2/18702001-step.abf", 2, 330, 1500, 4, Engine::Plain, 2.2122814041666205e15,
       "Not converged: no further descent; tau 1 is negative; tau 2 is negative", 0.0, 1.5e-4},
      // The same with two: the optimum's growth (2.277 samples an e-fold)
      // lies beyond where the fit's can be computed (3.30, 355 e-folds over
      // the range), 3.9e-4 below it, and the fit says that it did not reach
      // it (it used to speak of the optimum at its simplex's end). The
      // value: tests/data/expfits/stated_ends_reference.py growth.
      {"abf2/18702001-step.abf", 2, 330, 1500, 2, Engine::Plain, 2.21674792283e15,
       "Not converged: no further descent; tau 2 is negative", 0.0, 4e-4},
      // Zero slope with three rates gathered 3 % apart about 1201 samples,
      // 4e-8 above their limit met (t^2 exp(-t/tau)): neither the steps nor
      // the value's finite differences resolve that valley, but no step
      // lowers the value, and the fit says nothing. The value: the same
      // script, zerometlimit.
      {"abf2/2020_07_29_0062.abf", 0, 148285, 150285, 4, Engine::ZeroSlope, 2.99338439509e16, "", 0.0, 1e-6},
      // Zero slope of three is the free fit of two with a third component
      // taking up the slope on the first point, 0 at every fitted point
      // (the reference's free optimum of two); it ended 1.00019 above,
      // speaking of a growth.
      {"abf2/model_vc_step.abf", 1, 165, 4150, 3, Engine::ZeroSlope, 4.91607598125e15,
       "tau 3 is 0 at every fitted point: the data hold fewer components here"},
      // A product whose factors' decay and growth meet in rate (a decay, a
      // growth and an all but constant cross term): 1.0105 above, silently.
      {"abf1/05210017_vc_abf1.abf", 3, 1100, 2030, 2, Engine::Product, 1.8901296329954788e15,
       "tau 1 is negative" + growing},
      // Two rates shorter than a sample stopped 39 % apart in a valley so
      // flat that the steps ended 5e-6 above the optimum, which has them
      // met; such rates are now tried met when within 50 %. Whether the
      // amplitudes of a pair met below a sample count as cancelling turns
      // on their last digits.
      {"abf2/test_0001.abf", 0, 3792, 5792, 4, Engine::Cg, 1.8691232925159524e18,
       "tau 2 is shorter than one sample; tau 3 is shorter than one sample; tau 4 is shorter than one sample; tau 2 "
       "and tau 3 are within 1 % of each other: the data hold no more than 3 components here"},
      // Four rates met, at 2000 samples where they gathered and at 71 in
      // the optimum: 1.025 above, saying that the data held no more than
      // one component. The common rate of three or more met is now also
      // scanned over the whole range. The reference (its plain
      // exponentials stop 6e-7 short of the limit of the four met).
      {"abf1/sctrace_cluster.abf", 0, 6200, 7958, 4, Engine::Plain, 2.680932674573767e19,
       "tau 1 and tau 2 are within 1 % of each other; tau 1 and tau 3 are within 1 % of each other; tau 1 and tau 4 "
       "are within 1 % of each other; tau 2 and tau 3 are within 1 % of each other; and more: the optimum here holds "
       "four equal time constants (terms up to t^3 exp(-t/tau)); a fit of 1 component leaves 1.13 times this sum of "
       "squares"},
      // Zero slope of four whose optimum is the free optimum of three with
      // two rates met below a sample holding the slope at 0: the grid's best
      // held ordinary rates, so that build was not tried, and the fit ended
      // 1.307 times above, silently. The value: scipy least_squares from the
      // fit's rates (no further descent).
      {"abf1/130618-1-12.abf", 2, 35010, 38000, 4, Engine::ZeroSlope, 8.65721757937e15,
       "tau 3 is shorter than one sample; tau 4 is shorter than one sample" + briefMany +
           "; tau 3 and tau 4 are within 1 % of each other and their amplitudes cancel: the optimum here holds two "
           "equal time constants (a term t exp(-t/tau)); a fit of 2 components "
           "leaves 4.76 times this sum of squares"},
      // A product with its first time constant fixed (59.9 samples, a
      // tenth of the range) whose optimum has the second factor rise with a
      // finite amplitude (cB 12.08, tau -229.04): the limit cB -> inf (the
      // product without its offset) scored below it at every cell of the
      // grid, and the fit ended there, 1.001 times above, speaking of a
      // growth as the optimum's. The value: scipy Nelder-Mead on (tauB, cB)
      // with the amplitudes by numpy lstsq, from (-229, 5).
      {"axograph/AxoGraph_X_File.axgx", 1, 401, 999, 2, Engine::ProductFixed, 66285804.391411394,
       "tau 2 is negative" + growing, 59.9},
      // Three decays run out beyond the window beside a fast one: the
      // normal equations' rounding there hid the last falls, and the fits
      // said "Not converged: no further descent" 1e-6 and 4e-8 above the
      // optimum. Finished again with the orthogonal solve. The values:
      // numpy lstsq on unit columns at the fit's rates, polished by scipy
      // least_squares.
      {"abf2/171116sh_0011.abf", 6, 7072, 7600, 4, Engine::Cg, 5.40263026667e14, ""},
      {"abf1/05210017_vc_abf1.abf", 0, 2100, 4000, 4, Engine::Cg, 6.6865958052e15, ""},
      {"abf1/File_axon_2.abf", 0, 28667, 29467, 4, Engine::Plain, 3.20393748796e15,
       "tau 1 is negative; tau 2 is negative" + growingMany +
           "; tau 1 and tau 2 are within 1 % of each other and their amplitudes cancel: the optimum here holds two "
           "equal time constants (a term t exp(-t/tau)); a fit of 3 components "
           "leaves 1.027 times this sum of squares"},
      // Decays only, whose optimum holds two rates met at 191 samples (t
      // exp(-t/191)) beside 34.6 and 5.9: no node of the four-rate grid lies
      // near it, and the grid's best descended to three rates met at 69, 1.011
      // times above, saying that the data held no more than two components;
      // the fit built on the optimum of three was not tried, as the first
      // finish scored held ordinary rates.
      // The optimum: the audit's reference.
      {"abf2/171116sh_0011.abf", 18, 4164, 7000, 4, Engine::Cg, 5.230621522159245e16,
       "tau 1 and tau 4 are within 1 % of each other and their amplitudes cancel: the optimum here holds two equal "
       "time constants (a term t exp(-t/tau)); a fit of 3 components "
       "leaves 1.014 times this sum of squares"},
      // Two decays below a sample beside 25.8 and 13.7 samples: the steps
      // from sums left that basin 5e-5 above the best's (three rates met),
      // and the fit ended there, 8.4e-4 above the optimum and above the
      // conjugate-gradient fit of the same range, saying that the data held
      // no more than two components. The optimum: the audit's reference.
      {"axograph/AxoGraph_X_File.axgx", 2, 122, 398, 4, Engine::Plain, 36011779.30723328,
       "tau 3 is shorter than one sample; tau 4 is shorter than one sample" + briefMany},
      // A product on an event's decay whose range ends where the trace
      // turns: every start the grid picked held a growing factor, and the
      // fit ended 1.25 % above the optimum of two decays (83 and 213
      // samples), "Not converged" at its iteration limit. The optimum: the
      // audit's reference.
      {"heka_dat/loadheka_1.dat", 8, 5640, 6200, 2, Engine::Product, 2286249.8814324895, ""},
      // A product on an event's decay whose optimum holds a decay of 52.7
      // samples and a growth of 135.7 whose cross term (86.2 samples)
      // carries most of the trace: both rates lie between the grid's nodes,
      // whose cells there scored 17 % above it, and the fit ended 0.15 %
      // above, at two decays, silently. The optimum: the audit's reference
      // (fitref.py prod: scipy least_squares from a grid of starts).
      {"axograph/AxoGraph_X_File.axgx", 4, 401, 999, 2, Engine::Product, 70640188.28841549,
       "tau 1 is negative" + growing, 0.0, 1e-6},
      // Its first time constant fixed at a tenth of the range on the trace
      // before: the optimum's second factor decays (78.07 samples) with cB
      // 1118, between the grid's cells and the limit without offset, and
      // the fit ended 0.17 % above, speaking of a growth as the optimum's.
      // The optimum: the audit's reference (fitref.py prodfix).
      {"axograph/AxoGraph_X_File.axgx", 3, 401, 999, 2, Engine::ProductFixed, 73890182.84400003, "", 59.9, 1e-6},
      // Four decays 10 to 85 times slower than the window, within parts in
      // 10^10 of the optimum (the reference started from the fit's rates
      // ends there): the last polishes of the flat valley still fell by
      // more than 1e-6 before they settled, and the fits said "Not
      // converged: no further descent". The optima: the audit's reference
      // (fitref.py cg), positive rates.
      {"abf2/2020_07_29_0062.abf", 0, 148285, 150285, 4, Engine::Cg, 2.9501835478718796e16, "", 0.0, 1e-6},
      {"abf2/File_axon_5.abf", 3, 12035, 14000, 4, Engine::Cg, 2.968498808416451e14, "", 0.0, 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.first) + " engine " +
                 std::to_string(static_cast<int>(c.engine)) + " n " + std::to_string(c.n));
    const auto y = Samples(c.first, c.last, c.file, c.entry);
    ASSERT_FALSE(y.empty());
    const int N = static_cast<int>(y.size());
    const auto t = Times(N);
    std::vector<std::int32_t> curve(y.size());
    double value = 0.0;
    std::string note;
    if (c.engine == Engine::Product || c.engine == Engine::ProductFixed) {
      const bool fixed = c.engine == Engine::ProductFixed;
      double taus[2] = {}, coef[3] = {};
      ProductExpFit fit(fixed ? 1 : 0, c.fixedTau, N, N, t.data(), y.data(), curve.data(), taus, coef, io);
      value = fit.Run(fixed ? 250 : 350);
      note = JoinFitNotes(fit.EndWarning(), fit.PoorMinimumNoteOf());
    } else {
      const std::int32_t* data[] = {y.data()};
      std::int32_t* curves[] = {curve.data()};
      std::vector<double> rates(static_cast<std::size_t>(c.n)), coef(static_cast<std::size_t>(c.n) + 1);
      double* coefs[] = {coef.data()};
      std::unique_ptr<SharedRateExpFit> fit;
      if (c.engine == Engine::Cg)
        fit = std::make_unique<CgExpFit>(c.n, N, N, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
      else if (c.engine == Engine::ZeroSlope)
        fit = std::make_unique<ZeroSlopeExpFit>(c.n, N, N, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
      else
        fit = std::make_unique<MultiExpFit>(c.n, N, N, 1, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
      value = fit->Run(ExpFitIterationLimit(c.n));
      note = JoinFitNotes(fit->EndWarning(), fit->PoorMinimumNoteOf(0));
    }
    // The reference stops short of a rate running to infinity by up to
    // a relative 1e-8.
    EXPECT_GE(value, (1 - 1e-6) * c.optimum);
    EXPECT_LT(value, (1 + c.above) * c.optimum);
    EXPECT_EQ(note, c.note);
  }
}

// Decays run out far beyond the window lie in a valley that falls towards
// a polynomial: offset and slow exponentials tend to 1, t, t^2, ... as their
// rates tend to 0. The normal equations lose the digits that tell such
// exponentials apart, so the fits stopped where those ran out, 1.2e-3 and
// 1.6e-3 above the limit, silently (1.0011 and 1.0014 times the audit's
// reference). They now walk the slow rates out with an orthogonalised
// solve, to within 2e-4 of the limit, never below it (the solve refuses a
// basis whose rounding would pass for a fall). The limit itself is not a
// point of the model: where the steps still promise a fall towards it the
// fit says it has not converged, and where they promise none it is
// silent; there (File_axon_5, 8e-5 above its limit) the step promises a
// fall of 2e-9 of the sum of squares, far above the floor of parts in
// 10^12 at which a valley's end counts as flattened out. The limits: numpy QR on
// 1, u, u^2, u^3 (u = t / N), with the fast exponential's tau minimised by
// scipy's minimize_scalar (77.8057 samples) for File_axon_5.
TEST_F(RealTransientTest, SlowDecaysWalkTowardsTheirPolynomialLimit) {
  VUD_REQUIRE_TESTDATA("abf2/2020_07_29_0062.abf");
  VUD_REQUIRE_TESTDATA("abf2/File_axon_5.abf");
  const double weight = 1.0;
  const struct {
    const char* file;
    int first, last, n;
    double limit;
    const char* note;
  } cases[] = {
      {"abf2/2020_07_29_0062.abf", 78444, 80444, 3, 2.355118111663e16, ""},
      {"abf2/File_axon_5.abf", 12000, 13000, 4, 5.093739977289e13, "Not converged: no further descent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.first) + " n " + std::to_string(c.n));
    OneTrace tr(Samples(c.first, c.last, c.file), c.n);
    ASSERT_FALSE(tr.y.empty());
    CgExpFit fit(c.n, tr.N, tr.N, 1, tr.t.data(), tr.data, tr.curves, tr.rates.data(), tr.coefs, &weight, io);
    const double value = fit.Run(ExpFitIterationLimit(c.n));
    EXPECT_GE(value, (1 - 1e-7) * c.limit);
    EXPECT_LT(value, (1 + 2e-4) * c.limit);
    EXPECT_EQ(JoinFitNotes(fit.EndWarning(), fit.PoorMinimumNoteOf(0)), c.note);
    // The model's curve is the fit's: its sum of squares is the value.
    double squares = 0.0;
    for (int i = 0; i < tr.N; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const double residual = static_cast<double>(tr.y[k]) - tr.curve[k];
      squares += residual * residual;
    }
    EXPECT_NEAR(squares, value, 1e-6 * value);
  }
}

// Four rates met: their amplitudes are huge and cancel, and the sum of
// the exponentials, formed from them, rounded the curve before the fitted
// points (and the value at time 0) into noise. The model there comes from
// the fit's own rows. Reference: the limit of the four rates met,
// c + (a0 + a1 s + a2 s^2 + a3 s^3) exp(-s), s = t/tau, fitted with numpy
// (tau 116.346 samples by scipy) and evaluated at the times before.
TEST_F(RealTransientTest, MetRatesGiveTheirModelBeforeTheFittedPoints) {
  VUD_REQUIRE_TESTDATA("abf1/sctrace_cluster.abf");
  const auto fitted = Samples(5958, 7958, "abf1/sctrace_cluster.abf");
  ASSERT_FALSE(fitted.empty());
  constexpr int kBefore = 200;
  const int nFit = static_cast<int>(fitted.size()), N = nFit + kBefore;
  std::vector<std::int32_t> y(static_cast<std::size_t>(kBefore), 0);
  y.insert(y.end(), fitted.begin(), fitted.end());
  std::vector<double> t(static_cast<std::size_t>(N));
  std::iota(t.begin(), t.end(), -static_cast<double>(kBefore));
  std::vector<std::int32_t> curve(y.size());
  const std::int32_t* data[] = {y.data()};
  std::int32_t* curves[] = {curve.data()};
  std::vector<double> rates(4), coef(5);
  double* coefs[] = {coef.data()};
  const double weight = 1.0;
  MultiExpFit fit(4, nFit, N, 1, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
  fit.Run(ExpFitIterationLimit(4));
  ASSERT_TRUE(fit.HasMetModel());
  const struct {
    double t, model;
  } before[] = {{-200.0, 33158717830.312904}, {-50.0, 812985863.0181048}, {-1.0, 210458151.82311344},
                {0.0, 207500827.99850535}};
  for (const auto& b : before) EXPECT_NEAR(fit.MetModelAt(0, b.t), b.model, 1e-6 * std::fabs(b.model)) << b.t;
  // On the fitted points it is the curve the fit wrote.
  for (int i = kBefore; i < N; i += 100)
    EXPECT_NEAR(fit.MetModelAt(0, t[static_cast<std::size_t>(i)]), curve[static_cast<std::size_t>(i)], 1.0) << i;
}

// Three components whose search ends on odd rates (a pair met beside a
// component shorter than a sample) also start from the optimum of two with
// the third rate at every node: they ended 1.00025 times above the optimum
// saying the data held no more than one component. Six build on the
// optimum of five, whose two rates that met are held as one with two new
// rates placed by the grid: no combination could be scored beside the
// pair, and the fit ended 1.096 times above, below the optimum of five,
// calling its result a poor minimum. The optima: the audit's reference, as
// above (that of six from the fit's own point as one more start).
TEST_F(RealTransientTest, OddCountsBuildOnTheOptimumOfOneFewer) {
  VUD_REQUIRE_TESTDATA("abf2/model_vc_step.abf");
  VUD_REQUIRE_TESTDATA("abf2/171116sh_0011.abf");
  const double weight = 1.0;
  const std::string pair =
      "tau 2 and tau 3 are within 1 % of each other and their amplitudes cancel: the data hold no more than 2 "
      "components here";
  struct Case {
    const char* file;
    int entry, first, last, n;
    bool cg;
    double optimum, within;
  };
  constexpr double kFiveOptimum = 1.9881541858303064e16;
  const Case cases[] = {
      {"abf2/model_vc_step.abf", 3, 4165, 9990, 3, false, 7.133176564085658e15, 1e-6},
      {"abf2/model_vc_step.abf", 3, 4165, 9990, 3, true, 7.133176564109197e15, 1e-6},
      // Four of the six rates gather near 690 samples, where the value is
      // flat to a few parts in 1e5.
      {"abf2/171116sh_0011.abf", 0, 163, 4100, 6, false, 1.8998353107880508e16, 1e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.cg ? " cg " : " ") + std::to_string(c.n));
    OneTrace tr(Samples(c.first, c.last, c.file, c.entry), c.n);
    ASSERT_FALSE(tr.y.empty());
    std::unique_ptr<SharedRateExpFit> fit;
    if (c.cg)
      fit = std::make_unique<CgExpFit>(c.n, tr.N, tr.N, 1, tr.t.data(), tr.data, tr.curves,
                                           tr.rates.data(), tr.coefs, &weight, io);
    else
      fit = std::make_unique<MultiExpFit>(c.n, tr.N, tr.N, 1, 1, tr.t.data(), tr.data, tr.curves,
                                           tr.rates.data(), tr.coefs, &weight, io);
    const double value = fit->Run(ExpFitIterationLimit(c.n));
    EXPECT_GE(value, (1 - 1e-6) * c.optimum);
    EXPECT_LT(value, (1 + c.within) * c.optimum);
    const std::string note = JoinFitNotes(fit->EndWarning(), fit->PoorMinimumNoteOf(0));
    if (c.n == 3) EXPECT_EQ(note, pair);
    else {
      EXPECT_LT(value, kFiveOptimum);
      EXPECT_EQ(note.find("poor minimum"), std::string::npos) << note;
    }
  }
}

// Time 0 far before the fitted points (the blue cursor 4014 samples left of
// the range) only moves the time the amplitudes are given at: each fit ends
// where it ends with time 0 on its first point, with the same time
// constants, curve and note, and each amplitude a there is a exp(rate
// 4014) at time 0, or beyond the doubles. In times from the caller's 0 the
// fits ended up to 84 times higher, some saying they had converged at "the
// optimum", some stalled, and the fit with tau 1 fixed at 2 samples had no
// column left to fit (exp(-2000) is 0 in doubles). The values: the ends
// with time 0 on the first fitted point.
TEST_F(RealTransientTest, TimeZeroFarBeforeTheRangeMovesOnlyTheAmplitudes) {
  VUD_REQUIRE_TESTDATA("abf2/171116sh_0011.abf");
  VUD_REQUIRE_TESTDATA("abf1/f1_saved.abf");
  VUD_REQUIRE_TESTDATA("abf2/18702001-step.abf");
  VUD_REQUIRE_TESTDATA("abf2/myokit_abf-v2.abf");
  VUD_REQUIRE_TESTDATA("heka_dat/loadheka_1.dat");
  constexpr int kFar = 4014;
  enum class Engine { Plain, Cg, FixedTau };
  const struct {
    const char* file;
    int entry, first, last, n;
    Engine engine;
    double fixedTau;  // samples
    double end;
  } cases[] = {
      {"abf2/171116sh_0011.abf", 0, 4170, 5170, 3, Engine::Plain, 0.0, 1.88361754694176e15},
      {"abf1/f1_saved.abf", 1, 4884, 5600, 3, Engine::Plain, 0.0, 2.77915430220172e15},
      {"abf2/18702001-step.abf", 0, 319, 1500, 1, Engine::Plain, 0.0, 2.16239758010443e15},
      {"abf2/myokit_abf-v2.abf", 25, 11, 507, 3, Engine::Cg, 0.0, 2.12369128447861e14},
      {"heka_dat/loadheka_1.dat", 0, 5402, 5800, 2, Engine::FixedTau, 2.0, 325999.093215727},
  };
  const double weight = 1.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.first) + "-" + std::to_string(c.last));
    struct Result {
      double value;
      std::string note;
      std::vector<double> rates, coef;
      std::vector<std::int32_t> curve;
    };
    const auto fitFrom = [&](int origin) {
      OneTrace tr(Samples(c.first, c.last, c.file, c.entry), c.n);
      for (double& t : tr.t) t += origin;
      std::unique_ptr<SharedRateExpFit> fit;
      if (c.engine == Engine::Plain)
        fit = std::make_unique<MultiExpFit>(c.n, tr.N, tr.N, 1, 1, tr.t.data(), tr.data, tr.curves, tr.rates.data(),
                                            tr.coefs, &weight, io);
      else if (c.engine == Engine::Cg)
        fit = std::make_unique<CgExpFit>(c.n, tr.N, tr.N, 1, tr.t.data(), tr.data, tr.curves, tr.rates.data(),
                                         tr.coefs, &weight, io);
      else {
        tr.rates[0] = c.fixedTau;
        fit = std::make_unique<FixedTauExpFit>(c.n, tr.N, tr.N, 1, 1, tr.t.data(), tr.data, tr.curves,
                                               tr.rates.data(), tr.coefs, &weight, io);
      }
      const double value = fit->Run(ExpFitIterationLimit(c.n));
      return Result{value, JoinFitNotes(fit->EndWarning(), fit->PoorMinimumNoteOf(0)), tr.rates, tr.coef, tr.curve};
    };
    const Result near = fitFrom(0), far = fitFrom(kFar);
    ASSERT_EQ(near.curve.size(), static_cast<std::size_t>(c.last - c.first + 1));
    EXPECT_NEAR(near.value, c.end, 1e-9 * c.end);
    EXPECT_NEAR(far.value, c.end, 1e-9 * c.end);
    EXPECT_EQ(far.note, near.note);
    EXPECT_EQ(far.curve, near.curve);
    EXPECT_EQ(far.coef[0], near.coef[0]);
    for (int j = 0; j < c.n; ++j) {
      const double rate = near.rates[static_cast<std::size_t>(j)], a = near.coef[static_cast<std::size_t>(j) + 1];
      const double moved = far.coef[static_cast<std::size_t>(j) + 1];
      EXPECT_EQ(far.rates[static_cast<std::size_t>(j)], rate) << j;
      // a exp(rate kFar) in logarithms, where it may leave the doubles.
      const double logMoved = std::log(std::fabs(a)) + rate * kFar;
      if (a == 0.0)
        EXPECT_EQ(moved, 0.0) << j;
      else if (logMoved < std::log(std::numeric_limits<double>::max()))
        EXPECT_NEAR(moved, std::copysign(std::exp(logMoved), a), 1e-9 * std::exp(logMoved)) << j;
      else
        EXPECT_EQ(moved, std::copysign(std::numeric_limits<double>::infinity(), a)) << j;
    }
  }
}

// The filtered fit (the non-causal Gaussian, the start index free within
// 3 samples of the step, the baseline the mean before the step) reaches the
// minimum of its own objective: it used to stop at its 1,000 rounds 5.7
// and 8.9 times above it.
TEST_F(RealTransientTest, FilteredFitReachesTheMinimumOfItsObjective) {
  VUD_REQUIRE_TESTDATA("abf1/05210017_vc_abf1.abf");
  VUD_REQUIRE_TESTDATA("abf1/130618-1-12.abf");
  struct Case {
    const char* file;
    int first, last, step, n;
    double fc;  // 10 kHz at 20 us, 5 kHz at 50 us
    // four_components_and_filtered_reference.py filtered: the lowest over
    // the start indexes, and where.
    double minimum;
    int start;
  };
  const Case cases[] = {
      {"abf1/130618-1-12.abf", 39980, 41480, 40003, 2, 0.2, 3.10678176e16, 26},
      {"abf1/05210017_vc_abf1.abf", 2020, 2620, 2038, 3, 0.25, 5.58640326e15, 20},
  };
  for (const Case& c : cases) {
    const auto y = Samples(c.first, c.last, c.file);
    ASSERT_FALSE(y.empty()) << c.file;
    const int N = static_cast<int>(y.size());
    const int t0s = c.step - c.first;
    const double baseline = std::accumulate(y.begin(), y.begin() + t0s, 0.0) / t0s;
    const auto t = Times(N);
    std::vector<std::int32_t> model(y.size());
    double rates[3] = {}, coef[4] = {};
    FilteredExpFit fit(c.n, N, baseline, t0s, 3, t.data(), y.data(), model.data(), rates, coef, 0, nullptr, 1.0, 1.0,
                       c.fc, DigitalFilterSettings{}, io);
    int start = 0;
    const double value = fit.Run(settings.MaxIter, &start);
    EXPECT_LT(value, 1.01 * c.minimum) << c.file;
    EXPECT_GT(value, 0.99 * c.minimum) << c.file;
    EXPECT_EQ(start, c.start) << c.file;
    EXPECT_EQ(JoinFitNotes(fit.EndWarning(), fit.PoorMinimumNoteOf()), "") << c.file;
  }
}

}  // namespace
