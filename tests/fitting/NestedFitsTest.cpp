// A model of k exponentials holds every model of fewer (their amplitudes
// 0), so no fit of k components may end above the same kind of fit of
// fewer on the same samples: the plain, conjugate-gradient, zero-slope and
// first-time-constant-fixed fits, each run as its command runs it, from 1
// (2 at zero slope) to 4 components on generated traces whose optima hold
// growing components, components shorter than a sample, rates that meet
// and slopes; generated traces whose optimum only the fit of fewer run
// inside a fit reaches. And a zero-slope fit whose optimum holds a growth
// that it used to miss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fitting/CgExpFit.h"
#include "fitting/FixedTauExpFit.h"
#include "fitting/MultiExpFit.h"
#include "fitting/ProductExpFit.h"
#include "fitting/ZeroSlopeExpFit.h"
#include "ExpFitEngineFixture.h"
#include "platform/System.h"
#include "support/AllocationMeter.h"

namespace {

enum class Kind { Plain, Cg, ZeroSlope, Fixed, Product };

class NestedFitsTest : public expfit::EngineTest {
 protected:
  // The sum of squares of the fit of n components of `kind` (the fixed
  // time constant `tau` samples) on y, and its notes.
  std::pair<double, std::string> Fit(const std::vector<std::int32_t>& y, Kind kind, int n, double tau) {
    const int N = static_cast<int>(y.size());
    const std::vector<double> t = Times(N);
    std::vector<std::int32_t> curve(y.size());
    if (kind == Kind::Product) {
      double taus[2] = {}, coef[3] = {};
      ProductExpFit product(0, 0.0, N, N, t.data(), y.data(), curve.data(), taus, coef, io);
      const double value = product.Run(350);
      return {value, product.PoorMinimumNoteOf()};
    }
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {curve.data()};
    const double weight = 1.0;
    std::vector<double> rates(static_cast<std::size_t>(n) + 1, tau), coef(static_cast<std::size_t>(n) + 2);
    double* coefs[] = {coef.data()};
    std::unique_ptr<SharedRateExpFit> fit;
    switch (kind) {
      case Kind::Plain:
        fit = std::make_unique<MultiExpFit>(n, N, N, 1, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
        break;
      case Kind::Cg:
        fit = std::make_unique<CgExpFit>(n, N, N, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
        break;
      case Kind::ZeroSlope:
        fit = std::make_unique<ZeroSlopeExpFit>(n, N, N, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
        break;
      case Kind::Fixed:
      case Kind::Product:
        fit = std::make_unique<FixedTauExpFit>(n, N, N, 1, 1, t.data(), data, curves, rates.data(), coefs, &weight,
                                               io);
        break;
    }
    const double value = fit->Run(ExpFitIterationLimit(n));
    return {value, fit->PoorMinimumNoteOf(0)};
  }
};

struct Shape {
  const char* name;
  int points;
  std::function<double(double)> shape;
};

TEST_F(NestedFitsTest, NoFitEndsAboveTheSameFitOfFewerComponents) {
  const Shape traces[] = {
      {"a growth beside a decay", 1200, [](double t) { return 800 - 2500 * std::exp(-t / 30) + 150 * std::exp(t / 400); }},
      {"a rise, a decay and a growth", 1200,
       [](double t) { return 500 + 2000 * std::exp(-t / 200) - 2500 * std::exp(-t / 20) + 100 * std::exp(t / 300); }},
      {"a brief spike on a decay", 1200,
       [](double t) { return 600 - 2000 * std::exp(-t / 80) + 4000 * std::exp(-t / 0.4); }},
      {"two decays met and a slope", 1500,
       [](double t) { return 300 + 1500 * std::exp(-t / 100) + 1400 * std::exp(-t / 104) + 0.5 * t; }},
      {"three decays", 2000,
       [](double t) { return -200 + 3000 * std::exp(-t / 8) + 2000 * std::exp(-t / 80) + 1000 * std::exp(-t / 600); }},
  };
  struct KindCase {
    Kind kind;
    int fewest;
    double tau;
  };
  const KindCase kinds[] = {{Kind::Plain, 1, 0.0}, {Kind::Cg, 1, 0.0}, {Kind::ZeroSlope, 2, 0.0}, {Kind::Fixed, 1, 30.0}};
  constexpr int kMost = 4;
  for (const Shape& trace : traces) {
    const std::vector<std::int32_t> y = Trace(trace.points, trace.shape);
    for (const KindCase& k : kinds) {
      std::vector<double> values;
      for (int n = k.fewest; n <= kMost; ++n) {
        const auto [value, note] = Fit(y, k.kind, n, k.tau);
        SCOPED_TRACE(std::string(trace.name) + ", kind " + std::to_string(static_cast<int>(k.kind)) + ", " +
                     std::to_string(n) + " components: " + note);
        ASSERT_TRUE(std::isfinite(value));
        for (std::size_t fewer = 0; fewer < values.size(); ++fewer)
          EXPECT_LE(value, values[fewer] * (1 + 1e-6)) << "above the fit of " << k.fewest + fewer << " components";
        values.push_back(value);
      }
    }
  }
}

// Generated traces whose optimum of k components a fit reaches only from
// the optimum of its fit of k - 1, which it runs inside (the product: from
// the plain fit of one). Without that, the plain fit of four ended 0.64 %
// above the same fit of three, the conjugate-gradient fit of four 1.6e-5
// above, the zero-slope fit of four 2.5e-5 above, and the product 4.2e-4
// above its optimum (below the fit of one). The optima: scipy's
// least_squares from a grid of starts of either sign and from the fit's
// own time constants (tests/data/expfits/nested_guard_reference.py), for
// the conjugate-gradient fit the limit its three met rates tend to (scipy
// stops 5e-8 above it); the zero-slope optimum, whose rates meet beside a
// growth, is not known to the digits.
TEST_F(NestedFitsTest, FitsReachOptimaOnlyTheirFewerLeadTo) {
  struct Case {
    const char* name;
    int points;
    std::function<double(double)> shape;
    Kind kind;
    int n;
    double optimum;  // 0: not known
  };
  const Case cases[] = {
      {"plain, a decay and a slow growth", 400,
       [](double t) { return 95.5 + 3933.7 * std::exp(-t / 111.73) + 270.5 * std::exp(t / 1136.4); }, Kind::Plain, 4,
       301199.76383},
      {"conjugate gradient, a decay and a slope", 1000,
       [](double t) { return 413.3 + 0.025 * t - 763.3 * std::exp(-t / 259.56); }, Kind::Cg, 4, 818600.35645},
      {"zero slope, two decays and a growth", 800,
       [](double t) { return 641.2 + 144.5 * std::exp(t / 1964.5) + 2416.6 * std::exp(-t / 1274.66); },
       Kind::ZeroSlope, 4, 0.0},
      {"product, a slope and a slow growth", 1000,
       [](double t) { return -330.0 + 0.865 * t + 159.4 * std::exp(t / 1512.2); }, Kind::Product, 2,
       821272.46904},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int32_t> y = Trace(c.points, c.shape);
    const double value = Fit(y, c.kind, c.n, 0.0).first;
    const double fewer = c.kind == Kind::Product ? Fit(y, Kind::Plain, 1, 0.0).first : Fit(y, c.kind, c.n - 1, 0.0).first;
    EXPECT_LE(value, fewer);
    if (c.optimum == 0.0) continue;
    EXPECT_GE(value, (1 - 1e-9) * c.optimum);
    EXPECT_LT(value, (1 + 1e-6) * c.optimum);
  }
}

// The plain fit of four on the first trace above reaches its optimum only
// from that of its fit of three, below every basin its own search's starts
// led to (304942.60 the lowest): that search missed the optimum, so the
// note names the signs alone, not what "the optimum" holds.
TEST_F(NestedFitsTest, APointTheSearchDidNotReachIsNotCalledTheOptimum) {
  const std::vector<std::int32_t> y =
      Trace(400, [](double t) { return 95.5 + 3933.7 * std::exp(-t / 111.73) + 270.5 * std::exp(t / 1136.4); });
  const auto [value, note] = Fit(y, Kind::Plain, 4, 0.0);
  EXPECT_LT(value, (1 + 1e-6) * 301199.76383);
  EXPECT_EQ(note, "tau 1 is negative; tau 2 is negative; tau 1 and tau 2 are within 1 % of each other and their "
                  "amplitudes cancel");
}

// A trace shaped like a recorded current whose zero-slope optimum of four
// components holds a growth of 2 samples an e-fold at the range's end
// (the limit of that optimum on abf2/2018_12_09_pCLAMP11_0001.abf
// 1274-1999, scaled): the fit ended 0.50 % above it, in a basin of three
// growths (589059.5195), saying that "the optimum here holds these
// components". The optimum: scipy least_squares (Levenberg-Marquardt) on
// the zero-slope model, the slope's amplitude eliminated through the
// slowest decay, unit columns, numpy lstsq, from the fit's time constants
// (334.14, 702.90, -2.0442, 443.34 samples) and eleven starts about them;
// scipy from 300 starts of a grid of time constants and growths reached
// 586109.9886 at best. The note says what it sees and presumes nothing.
TEST_F(NestedFitsTest, ZeroSlopeReachesAnOptimumHoldingAGrowth) {
  const auto shape = [](double t) {
    const double decay = std::exp(-t / 551.374);
    return -1311.3 - 1144.435 * (decay + t * decay / 551.374) - 0.0029671 * t * t * decay +
           8.908e-105 * (std::exp(t / 2.96868) - t * decay / 2.96868);
  };
  const std::vector<std::int32_t> y = Trace(726, shape);
  const auto [value, note] = Fit(y, Kind::ZeroSlope, 4, 0.0);
  constexpr double kOptimum = 586109.444563977;
  EXPECT_GE(value, (1 - 1e-9) * kOptimum);
  EXPECT_LT(value, (1 + 1e-6) * kOptimum);
  EXPECT_EQ(note, "tau 3 is negative");
}

// The fits of fewer components run inside a fit, one inside the other:
// none holds its window-long arrays beside those of the fit it runs in,
// takes a centred copy of the data of its own or writes a curve, so the
// peak is one fit's: its basis rows (n + 1), the centred data, and the
// test's times and curve (1.5 doubles a point), with work arrays of a
// stretch of points; n + 5 doubles a point at most. Held at once, the fits
// of 3, 2 and 1 beside the fit of 4 took 25.5; with copies of their own
// and the exponentials of rates met held over the window, 12.
// Three decays and a growth over a long window (the condensed search).
TEST_F(NestedFitsTest, FitsOfFewerDoNotHoldTheirWindowsAtOnce) {
  constexpr int kPoints = 200000;
  const std::vector<std::int32_t> y = Trace(kPoints, [](double t) {
    return 200 + 3000 * std::exp(-t / 400) + 1500 * std::exp(-t / 4000) - 800 * std::exp(-t / 40000);
  });
  for (const int n : {2, 4}) {
    const allocation_meter::Allocations a = allocation_meter::During([&] { Fit(y, Kind::Plain, n, 0.0); });
    EXPECT_LT(static_cast<double>(a.peak), (n + 5.0) * sizeof(double) * kPoints) << n << " components";
  }
}

// The plain fit that marks where each fit of fewer components it runs
// begins (in the stop checks the fits ask), and tells what its fit of k
// reached where that was stopped.
class MarkedFit : public MultiExpFit {
 public:
  MarkedFit(int n, int N, const double* t, const std::int32_t* const* data, std::int32_t* const* curves,
            double* rates, double* const* coefs, const double* weight, FitLoopIo& io, const int& checks,
            std::vector<int>& marks)
      : MultiExpFit(n, N, N, 1, 1, t, data, curves, rates, coefs, weight, io), checks_(checks), marks_(marks) {}
  // The value the stopped fit of k reached; not a number where it was not
  // stopped.
  double StoppedFewer(int k) const {
    for (const FewerRun& run : fewerRuns_)
      if (run.k == k && std::isnan(run.value) && !run.point.empty()) return run.reached;
    return std::nan("");
  }
  // After a Run: the fit of fewer run again beside the point of these
  // rates, as the fit's end runs it (TryFewer); x and value the point kept.
  bool FewerBeside(const std::vector<double>& rates, StartPoint& x, double& value) {
    fewerRuns_.clear();
    x = rates;
    value = AdmissibleObjective(x.data());
    return TryFewer(x, value);
  }

 protected:
  // Each fit of fewer begins with it.
  void ReleasePasses() override {
    MultiExpFit::ReleasePasses();
    marks_.push_back(checks_);
  }

 private:
  const int& checks_;
  std::vector<int>& marks_;
};

// STOP at stop checks throughout the fit of fewer components that a fit
// of three runs at its end: the fit ends stopped at the lowest point it
// reached, every component with a rate and an amplitude of its own, none
// a silent stand-in (equal rates of amplitude 0, noted as time constants
// within 1 % of each other). Where the fit of fewer, stopped, had reached
// a point below the fit's own (here a poor one, a start far from the
// data's rates), that point is kept, its new component a rate run out on
// the first point.
TEST_F(NestedFitsTest, AStopInsideTheFitOfFewerKeepsRealComponents) {
  const std::vector<std::int32_t> y = Trace(600, [](double t) {
    return -200 + 3000 * std::exp(-t / 6) + 2000 * std::exp(-t / 60) + 1000 * std::exp(-t / 300);
  });
  const int N = static_cast<int>(y.size());
  const std::vector<double> t = Times(N);
  const double weight = 1.0;
  // The flag is the process's: no later test may find it raised.
  struct Lowered {
    ~Lowered() { platform::StopFlag() = 0; }
  } lowered;
  int checks = 0, stopAt = 0;
  io.stopCheck = [&] {
    if (++checks == stopAt) platform::StopFlag() = 1;
    return platform::StopFlag().load() != 0;
  };
  std::vector<int> marks;
  std::vector<std::int32_t> curve(y.size());
  const std::int32_t* data[] = {y.data()};
  std::int32_t* curves[] = {curve.data()};
  const auto realComponents = [](const double* rates, const double* amplitudes) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_TRUE(std::isfinite(rates[j]) && rates[j] != 0.0) << j;
      EXPECT_TRUE(std::isfinite(amplitudes[j]) && amplitudes[j] != 0.0) << j;
      for (int i = 0; i < j; ++i) EXPECT_GT(std::fabs(rates[i] - rates[j]), 0.01 * std::fabs(rates[j])) << i << " " << j;
    }
  };
  double rates[3] = {}, coef[4] = {};
  double* coefs[] = {coef};
  const auto fit = [&](int at) {
    platform::StopFlag() = 0;
    checks = 0;
    stopAt = at;
    marks.clear();
    return std::make_unique<MarkedFit>(3, N, t.data(), data, curves, rates, coefs, &weight, io, checks, marks);
  };
  const double whole = fit(0)->Run(ExpFitIterationLimit(3));
  ASSERT_EQ(marks.size(), 1u) << "the fit of two, once";
  const int begin = marks.front();
  // The checks from the fit of two's beginning to the fit's end: stops
  // throughout it, the last near its end.
  const int span = checks - begin;
  ASSERT_GT(span, 40);
  int inside = 0;
  for (const int after : {1, 3, 10, 40, span / 3, span * 9 / 10}) {
    SCOPED_TRACE("stopped at check " + std::to_string(begin + after));
    const auto stopped = fit(begin + after);
    const double value = stopped->Run(ExpFitIterationLimit(3));
    EXPECT_EQ(stopped->End(), FitEnd::Stopped);
    EXPECT_NEAR(value, whole, 1e-9 * whole) << "its own point is the lowest it reached";
    realComponents(rates, coef + 1);
    EXPECT_EQ(stopped->PoorMinimumNoteOf(0).find("within 1 %"), std::string::npos);
    inside += std::isnan(stopped->StoppedFewer(2)) ? 0 : 1;
  }
  EXPECT_GT(inside, 0);

  // From a poor point: three decays slower than the window. The fit of
  // two is stopped from 40 checks on to the last check inside it (found by
  // halving: the checks it asks depend on its work).
  const std::vector<double> poor{0.5 / N, 1.0 / N, 2.0 / N};
  const auto besidePoor = [&](int after, StartPoint& x, double& value) {
    auto stopped = fit(0);
    stopped->Run(ExpFitIterationLimit(3));
    stopAt = checks + after;
    const bool lower = stopped->FewerBeside(poor, x, value);
    return std::make_pair(lower, stopped->StoppedFewer(2));
  };
  int last = 40;
  for (int step = 1024; step >= 1; step /= 2) {
    StartPoint x;
    double value = 0.0;
    if (!std::isnan(besidePoor(last + step, x, value).second)) last += step;
  }
  for (const int after : {40, (40 + last) / 2, last}) {
    SCOPED_TRACE("beside a poor point, stopped " + std::to_string(after) + " checks on");
    StartPoint x;
    double value = 0.0;
    const auto [lower, reached] = besidePoor(after, x, value);
    ASSERT_TRUE(lower);
    ASSERT_FALSE(std::isnan(reached));
    EXPECT_LE(value, reached);
    EXPECT_GT(x[2] * (t[1] - t[0]), SharedRateGaussNewton::kVanishedFolds) << "the new rate, run out";
  }
}

}  // namespace
