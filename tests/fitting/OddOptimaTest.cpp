// Every exponential fit kind on generated traces whose least-squares
// optimum holds an odd component: a growing one, one shorter than a sample,
// or a slope (a time constant running far beyond the window, where the
// conjugate-gradient fit, held to decays, ends at the bound). Each fit ends
// at the optimum (scipy's, from many starts:
// tests/data/expfits/odd_optima_reference.py) and says what the optimum
// holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "core/settings/VudSettings.h"
#include "fitting/CgExpFit.h"
#include "fitting/FixedTauExpFit.h"
#include "fitting/MultiExpFit.h"
#include "fitting/PoorMinimum.h"
#include "fitting/ProductExpFit.h"
#include "fitting/ZeroSlopeExpFit.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/ExpFitFixture.h"
#include "shell/fitting/PlatformFitLoopIo.h"

namespace {

constexpr int kPoints = 1200;

// The reference script's traces: the model truncated toward zero plus the
// tests' noise divided by 4.
std::vector<std::int32_t> Trace(const std::function<double(double)>& f, int points = kPoints) {
  expfit::Noise noise;
  std::vector<std::int32_t> y(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i) y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::trunc(f(i))) + noise.Next() / 4;
  return y;
}

double Growing(double t) { return 800 - 2500 * std::exp(-t / 30) + 150 * std::exp(t / 400); }
double GrowingZeroSlope(double t) {
  return 800 - 2500 * std::exp(-t / 30) + 502.25 * std::exp(-t / 6) + 150 * std::exp(t / 400);
}
double Brief(double t) { return 600 - 2000 * std::exp(-t / 80) + 4000 * std::exp(-t / 0.4); }
double Decay(double t) { return 600 - 2000 * std::exp(-t / 80); }
double Slope(double t) { return 500 - 2000 * std::exp(-t / 60) + 0.6 * t; }
double ProductGrowing(double t) { return -1500 * (1 - 0.8 * std::exp(-t / 40)) * (1 + 0.05 * std::exp(t / 300)); }
double ProductBrief(double t) { return -1500 * (1 + 0.9 * std::exp(-t / 60)) * (1 + 2 * std::exp(-t / 0.4)); }
double ProductSlope(double t) { return -1500 * (1 - 0.7 * std::exp(-t / 50)) * (1 + 0.0004 * t); }
// Shapes whose optima hold two rates met beside a slope or about a sample,
// a growth of a few samples beside decays of 0.2 and 7 samples at zero
// slope, and products whose factors' rates meet with opposite signs or
// grow (300, 300, 200, 150 and 150 points).
double MetBesideSlope(double t) { return 200 + (2500 - 900 * t) * std::exp(-t / 3.805) - 3.0 * t + 1500 * std::exp(-t / 40); }
double MetAboutASample(double t) { return 100 + 8000 * t * std::exp(-t / 1.07) + 2000 * std::exp(-t / 50); }
double GrowthBesideBrief(double t) {
  const double growth = 1500 * std::exp(199 / -2.73);
  const double brief = -(3000 / 7.0 + growth / -2.73) * 0.19;
  return 100 + brief * std::exp(-t / 0.19) + 3000 * std::exp(-t / 7.0) + growth * std::exp(t / 2.73);
}
double ProductRatesMet(double t) { return 1000 * (1 - 1.5 * std::exp(-t / 11.08)) * (1 + 0.8 * std::exp((t - 149) / 11.08)); }
double ProductGrowingAtTheEnd(double t) {
  return -1500 * (1 + 0.6 * std::exp((t - 149) / 10.8)) * (1 - 2.0 * std::exp(-t / 40));
}

enum class Kind { Plain, Cg, ZeroSlope, Fixed, Product, ProductFixed };

struct Case {
  const char* name;
  double (*trace)(double);
  Kind kind;
  int n;
  double fixedTau;  // samples
  double optimum;
  std::string note;
  int points = kPoints;
};

class OddOptimaTest : public ::testing::Test {
 protected:
  OddOptimaTest() { settings.AllowKeyboardInput = 0; }

  // The fit's sum of squares and the notes beside its result.
  std::pair<double, std::string> Fit(const Case& c) {
    const int points = c.points;
    const std::vector<std::int32_t> y = Trace(c.trace, points);
    std::vector<double> t(static_cast<std::size_t>(points));
    std::iota(t.begin(), t.end(), 0.0);
    std::vector<std::int32_t> curve(static_cast<std::size_t>(points));
    if (c.kind == Kind::Product || c.kind == Kind::ProductFixed) {
      double taus[2] = {}, coef[3] = {};
      ProductExpFit fit(c.kind == Kind::ProductFixed, c.fixedTau, points, points, t.data(), y.data(), curve.data(),
                        taus, coef, io);
      const double value = fit.Run(c.kind == Kind::ProductFixed ? 250 : 350);
      return {value, JoinFitNotes(fit.EndWarning(), fit.PoorMinimumNoteOf())};
    }
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {curve.data()};
    const double weight = 1.0;
    std::vector<double> rates(static_cast<std::size_t>(c.n), c.fixedTau), coef(static_cast<std::size_t>(c.n) + 1);
    double* coefs[] = {coef.data()};
    std::unique_ptr<SharedRateExpFit> fit;
    switch (c.kind) {
      case Kind::Plain:
        fit = std::make_unique<MultiExpFit>(c.n, points, points, 1, 1, t.data(), data, curves, rates.data(), coefs,
                                            &weight, io);
        break;
      case Kind::Cg:
        fit = std::make_unique<CgExpFit>(c.n, points, points, 1, t.data(), data, curves, rates.data(), coefs,
                                         &weight, io);
        break;
      case Kind::ZeroSlope:
        fit = std::make_unique<ZeroSlopeExpFit>(c.n, points, points, 1, t.data(), data, curves, rates.data(), coefs,
                                                &weight, io);
        break;
      default:
        fit = std::make_unique<FixedTauExpFit>(c.n, points, points, 1, 1, t.data(), data, curves, rates.data(),
                                               coefs, &weight, io);
        break;
    }
    const double value = fit->Run(ExpFitIterationLimit(c.n));
    return {value, JoinFitNotes(fit->EndWarning(), fit->PoorMinimumNoteOf(0))};
  }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  VudSettings settings;
  FitLoopIo io = PlatformFitLoopIo(settings);
};

const std::string kGrowing = ": the least-squares optimum holds a growing component here";
const std::string kBrief = ": it fits only the first points of the range, so the fit should start later";
const std::string kAbsent = " is 0 at every fitted point: the data hold fewer components here";

// The notes name the components in the engine's order: growing or slowest
// first, the fixed one first, and for zero slope the fastest last.
TEST_F(OddOptimaTest, EachKindReachesTheOptimumAndSaysWhatItHolds) {
  const Case cases[] = {
      {"plain, growing", Growing, Kind::Plain, 2, 0.0, 9.8760934774e+05, "tau 1 is negative" + kGrowing},
      {"plain, brief", Brief, Kind::Plain, 2, 0.0, 9.8905576412e+05, "tau 2 is shorter than one sample" + kBrief},
      // The slope: a growth so slow (-26775 samples) that it is all but a
      // straight line.
      {"plain, slope", Slope, Kind::Plain, 2, 0.0, 9.8791983225e+05, "tau 1 is negative" + kGrowing},
      // Decays only: the growth becomes a time constant running beyond the
      // window (the slope), 74 times above the plain fit's optimum. The
      // optimum is that limit, offset, slope and one decay (tau 16.1952),
      // by numpy QR with scipy's minimize_scalar over tau; scipy's descent
      // stops 4e-8 above it. (Its note is not checked: the fit may stop
      // short of the limit saying "Not converged: no further descent".)
      {"cg, growing", Growing, Kind::Cg, 2, 0.0, 7.2947643794e+07, "-"},
      {"cg, brief", Brief, Kind::Cg, 2, 0.0, 9.8905576412e+05, "tau 2 is shorter than one sample" + kBrief},
      {"cg, slope", Slope, Kind::Cg, 2, 0.0, 9.8849660014e+05, ""},
      {"zero slope, growing", GrowingZeroSlope, Kind::ZeroSlope, 3, 0.0, 9.8676720321e+05,
       "tau 1 is negative" + kGrowing},
      // One decay: the second component takes up the slope at 0 with a
      // time constant of 4e-12 samples, and is 0 at every fitted point.
      {"zero slope, brief", Decay, Kind::ZeroSlope, 2, 0.0, 9.8939398408e+05, "tau 2" + kAbsent},
      // The optimum of three components at zero slope is that of two free
      // ones (the plain fit's, above) with a third shorter than a sample
      // taking up the slope at 0, 0 at every fitted point; scipy stops 3e-8
      // above it.
      {"zero slope, slope", Slope, Kind::ZeroSlope, 3, 0.0, 9.8791983225e+05,
       "tau 3" + kAbsent + "; tau 1 is negative" + kGrowing},
      {"fixed, growing", Growing, Kind::Fixed, 2, 30.0, 9.8779955754e+05, "tau 2 is negative" + kGrowing},
      {"fixed, brief", Brief, Kind::Fixed, 2, 80.0, 9.8911809106e+05, "tau 2 is shorter than one sample" + kBrief},
      {"fixed, slope", Slope, Kind::Fixed, 2, 60.0, 9.8792079838e+05, "tau 2 is negative" + kGrowing},
      // Products: tau 1 the first factor's, tau 2 the second's.
      {"product, growing", ProductGrowing, Kind::Product, 2, 0.0, 9.8771286695e+05, "tau 1 is negative" + kGrowing},
      {"product, brief", ProductBrief, Kind::Product, 2, 0.0, 9.8922662680e+05,
       "tau 2 is shorter than one sample" + kBrief},
      {"product, slope", ProductSlope, Kind::Product, 2, 0.0, 9.8847959852e+05, ""},
      {"product fixed, growing", ProductGrowing, Kind::ProductFixed, 2, 40.0, 9.8784431267e+05,
       "tau 2 is negative" + kGrowing},
      {"product fixed, brief", ProductBrief, Kind::ProductFixed, 2, 60.0, 9.8939945136e+05,
       "tau 2 is shorter than one sample" + kBrief},
      {"product fixed, slope", ProductSlope, Kind::ProductFixed, 2, 50.0, 9.8847986521e+05, ""},
  };
  for (const Case& c : cases) {
    const auto [value, note] = Fit(c);
    EXPECT_GE(value, (1 - 1e-9) * c.optimum) << c.name;
    // Each within 1e-6 of its own optimum: the table's optima lie as little as
    // 1.9e-4 apart, and a fit in another basin must fail.
    EXPECT_LT(value, (1 + 1e-6) * c.optimum) << c.name;
    if (c.note != "-") EXPECT_EQ(note, c.note) << c.name;
  }
}

// The shapes of fits that ended above their optimum, presented as it (two
// rates met beside a slope or about a sample, where a rate run out on the
// first point or to a slope stood instead), or that missed a growing
// component the plain fit reaches (zero slope, products), or said "Not
// converged" at it (a product whose factor grows): each reaches the
// optimum and says what it holds. The optima:
// tests/data/expfits/stated_ends_reference.py generated (the conjugate
// gradient's the limits of its rates met and run out, written out).
TEST_F(OddOptimaTest, OptimaOfOddShapesAreReachedOrSaid) {
  const std::string metPair = " are within 1 % of each other and their amplitudes cancel: the optimum here holds two "
                              "equal time constants (a term t exp(-t/tau)); a fit of ";
  const Case cases[] = {
      {"cg, two met beside a slope", MetBesideSlope, Kind::Cg, 4, 0.0, 218073.539651,
       "tau 3 and tau 4" + metPair + "3 components leaves 3.02 times this sum of squares", 300},
      {"cg, two met about a sample", MetAboutASample, Kind::Cg, 3, 0.0, 219700.292994,
       "tau 2 and tau 3" + metPair + "2 components leaves 39.9 times this sum of squares", 300},
      {"zero slope, a growth beside a brief decay", GrowthBesideBrief, Kind::ZeroSlope, 3, 0.0, 159247.673559,
       "tau 1 is negative" + kGrowing + "; tau 3 is shorter than one sample" + kBrief, 200},
      {"product, rates met with opposite signs", ProductRatesMet, Kind::Product, 2, 0.0, 118471.712675,
       "tau 1 is negative" + kGrowing, 150},
      {"product, a factor growing at the end", ProductGrowingAtTheEnd, Kind::Product, 2, 0.0, 118980.008377,
       "tau 1 is negative" + kGrowing, 150},
  };
  for (const Case& c : cases) {
    const auto [value, note] = Fit(c);
    EXPECT_GE(value, (1 - 1e-9) * c.optimum) << c.name;
    EXPECT_LT(value, (1 + 1e-6) * c.optimum) << c.name;
    EXPECT_EQ(note, c.note) << c.name;
  }
}

}  // namespace
