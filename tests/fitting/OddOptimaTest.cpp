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
std::vector<std::int32_t> Trace(const std::function<double(double)>& f) {
  expfit::Noise noise;
  std::vector<std::int32_t> y(kPoints);
  for (int i = 0; i < kPoints; ++i) y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::trunc(f(i))) + noise.Next() / 4;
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

enum class Kind { Plain, Cg, ZeroSlope, Fixed, Product, ProductFixed };

struct Case {
  const char* name;
  double (*trace)(double);
  Kind kind;
  int n;
  double fixedTau;  // samples
  double optimum;
  std::string note;
};

class OddOptimaTest : public ::testing::Test {
 protected:
  OddOptimaTest() { settings.AllowKeyboardInput = 0; }

  // The fit's sum of squares and the notes beside its result.
  std::pair<double, std::string> Fit(const Case& c) {
    const std::vector<std::int32_t> y = Trace(c.trace);
    std::vector<double> t(kPoints);
    std::iota(t.begin(), t.end(), 0.0);
    std::vector<std::int32_t> curve(kPoints);
    if (c.kind == Kind::Product || c.kind == Kind::ProductFixed) {
      double taus[2] = {}, coef[3] = {};
      ProductExpFit fit(c.kind == Kind::ProductFixed, c.fixedTau, kPoints, kPoints, t.data(), y.data(), curve.data(),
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
        fit = std::make_unique<MultiExpFit>(c.n, kPoints, kPoints, 1, 1, t.data(), data, curves, rates.data(), coefs,
                                            &weight, io);
        break;
      case Kind::Cg:
        fit = std::make_unique<CgExpFit>(c.n, kPoints, kPoints, 1, t.data(), data, curves, rates.data(), coefs,
                                         &weight, io);
        break;
      case Kind::ZeroSlope:
        fit = std::make_unique<ZeroSlopeExpFit>(c.n, kPoints, kPoints, 1, t.data(), data, curves, rates.data(), coefs,
                                                &weight, io);
        break;
      default:
        fit = std::make_unique<FixedTauExpFit>(c.n, kPoints, kPoints, 1, 1, t.data(), data, curves, rates.data(),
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

}  // namespace
