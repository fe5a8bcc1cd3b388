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
