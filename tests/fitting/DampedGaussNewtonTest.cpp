#include "fitting/DampedGaussNewton.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// r(a) = y - a x on three points; the least-squares a is 2 (y = 2x + a
// residual orthogonal to x). A trial that is `refused` has the value 1e300.
class Line : public GaussNewtonProblem {
 public:
  int Parameters() const override { return 1; }
  bool Linearise(const double* a, GaussNewtonSystem& system) override {
    system.Reset(1);
    system.value = Value(a[0]);
    for (int i = 0; i < 3; ++i) {
      system.normal[0] += static_cast<long double>(x[i]) * x[i];
      system.right[0] += static_cast<long double>(x[i]) * (y[i] - a[0] * x[i]);
    }
    return true;
  }
  double TrialValue(const double* a) override { return refused ? 1e300 : Value(a[0]); }
  double Value(double a) const {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) sum += (y[i] - a * x[i]) * (y[i] - a * x[i]);
    return sum;
  }
  const double x[3] = {1.0, 2.0, 3.0};
  const double y[3] = {2.5, 3.0, 6.5};  // 2x + (0.5, -1, 0.5)
  bool refused = false;
};

}  // namespace

// The solver tells a stationary point (Settled) from a point where no
// trial step lowers the value though the linearised model promises a fall
// (Blocked), which is no minimum; an interrupt between the steps ends
// them where they stand (Falling).
TEST(DampedGaussNewton, TellsStationaryFromBlockedAndInterrupted) {
  struct Case {
    const char* name;
    double start;
    bool refused;
    // The ask of `interrupted` that answers true (0: never asked).
    int stopAt;
    GaussNewtonEnd end;
    double a;
  };
  const Case cases[] = {
      {"from afar", 7.0, false, 0, GaussNewtonEnd::Settled, 2.0},
      {"at the minimum", 2.0, false, 0, GaussNewtonEnd::Settled, 2.0},
      {"every trial refused", 7.0, true, 0, GaussNewtonEnd::Blocked, 7.0},
      // Stopped already: not even the first system is formed.
      {"interrupted before the first step", 7.0, false, 1, GaussNewtonEnd::Falling, 7.0},
      {"interrupted after the first step", 7.0, false, 2, GaussNewtonEnd::Falling, 2.0},
  };
  for (const Case& c : cases) {
    Line line;
    line.refused = c.refused;
    double a = c.start;
    double value = line.Value(a);
    GaussNewtonOptions options;
    int asked = 0;
    if (c.stopAt > 0) options.interrupted = [&asked, &c] { return ++asked >= c.stopAt; };
    EXPECT_EQ(DampedGaussNewton(line, &a, value, options), c.end) << c.name;
    EXPECT_NEAR(a, c.a, 1e-12) << c.name;
    EXPECT_EQ(asked, c.stopAt) << c.name;
  }
}

namespace {

// Two parameters whose system promises a fall `promised` along (1, -1)
// (negative where the off-diagonal `across` exceeds 1: an indefinite
// matrix, as a solve that lost its digits gives; ill-conditioned as it
// nears 1), and whose every trial lies `rise` above the point's value 1.
class Promise : public GaussNewtonProblem {
 public:
  Promise(double promised, double across, double rise) : promised_(promised), across_(across), rise_(rise) {}
  int Parameters() const override { return 2; }
  bool Linearise(const double*, GaussNewtonSystem& system) override {
    system.Reset(2);
    system.value = 1.0;
    system.normal = {1.0L, across_, across_, 1.0L};
    // (1, -1) e is an eigenvector of eigenvalue 1 - across: a fall of
    // 2 e^2 / (1 - across).
    const double e = std::sqrt(std::fabs(promised_ * (1.0 - across_)) / 2.0);
    system.right = {e, -e};
    return true;
  }
  double TrialValue(const double*) override { return 1.0 + rise_; }

 private:
  double promised_;
  double across_;
  double rise_;
};

}  // namespace

// A point whose linearised model promises no fall is Settled, unless the
// descent judges the fit's end (trySettled): there a promised fall below
// -needed (the solve's lost digits), or, where the system is
// ill-conditioned enough to have lost the digits of its step, a step that,
// tried, rises beyond rounding, leaves the point for its caller to judge
// (Risen).
TEST(DampedGaussNewton, AJudgingDescentTriesTheStepOfItsSettledPoint) {
  struct Case {
    const char* name;
    double promised, across, rise;
    GaussNewtonEnd plain, judging;
  };
  constexpr double kIll = 1.0 - 1e-10;
  const Case cases[] = {
      {"no fall promised, the step rises", 1e-14, kIll, 1e-3, GaussNewtonEnd::Settled, GaussNewtonEnd::Risen},
      {"no fall promised, the step does not rise", 1e-14, kIll, 0.0, GaussNewtonEnd::Settled, GaussNewtonEnd::Settled},
      {"a well-conditioned system: its step is not tried", 1e-14, 0.0, 1e-3, GaussNewtonEnd::Settled,
       GaussNewtonEnd::Settled},
      {"a negative fall promised", -1e-6, 1.5, 0.0, GaussNewtonEnd::Settled, GaussNewtonEnd::Risen},
  };
  for (const Case& c : cases)
    for (const bool judging : {false, true}) {
      Promise problem(c.promised, c.across, c.rise);
      double x[2] = {1.0, 1.0};
      double value = 1.0;
      GaussNewtonOptions options;
      options.trySettled = judging;
      EXPECT_EQ(DampedGaussNewton(problem, x, value, options), judging ? c.judging : c.plain) << c.name;
      EXPECT_EQ(x[0], 1.0) << c.name;
      EXPECT_EQ(value, 1.0) << c.name;
    }
}
