/*
 * Drives an adaptive-step integrator through small systems of differential equations and checks
 * the end values, the status it returns and the messages it shows. A run takes a Setup with the
 * number of equations, the storage for saved points, the tolerances and the derivative function,
 * then odeint on a caller's array between two limits. Success replaces the start values by the end
 * values; the failing runs tested here leave them unchanged. The scripted backend records the
 * messages, so tests can count them.
 */
#include "core/numerics/OdeIntegrator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/scripted/ScriptedBackend.h"

namespace {

void Decay(double, const double* y, double* dydx, void*) { dydx[0] = -y[0]; }

// y'' = -y as a system: (sin, cos) from x = 0.
void Oscillator(double, const double* y, double* dydx, void*) {
  dydx[0] = y[1];
  dydx[1] = -y[0];
}

// Turns NaN once x passes the threshold in *user.
void NanAfter(double x, const double* y, double* dydx, void* user) {
  // The user pointer is the one handed to Setup, here the address of a double that must outlive
  // the odeint call.
  dydx[0] = x > *static_cast<double*>(user) ? std::numeric_limits<double>::quiet_NaN() : -y[0];
}

// A jump of the derivative at x = 0.5 that no step size can resolve.
void Jump(double x, const double*, double* dydx, void*) { dydx[0] = x < 0.5 ? 0.0 : 1e20; }

void Wiggle(double x, const double*, double* dydx, void*) { dydx[0] = std::cos(x); }

struct Fixture : testing::Test {
  platform::ScriptedBackend backend;
  // Declared after the backend and before the integrator, so the guard is destroyed while the
  // backend it refers to still exists, and the integrator goes first.
  platform::ScopedBackend guard{backend};
  OdeIntegrator ode;
};

TEST_F(Fixture, IntegratesToSevenDigits) {
  struct Case {
    OdeDerivatives f;
    int n;
    double x1, x2;
    double start[2], end[2];
  };
  const double e1 = std::exp(-1.0);
  // The backward case undoes the first one. The third has an empty interval: y must come back
  // unchanged, though at least one good step is still counted below.
  const Case cases[] = {
      {Decay, 1, 0, 1, {1, 0}, {e1, 0}},
      {Decay, 1, 1, 0, {e1, 0}, {1, 0}},  // backward
      {Decay, 1, 0.5, 0.5, {3, 0}, {3, 0}},
      {Oscillator, 2, 0, 2, {0, 1}, {std::sin(2.0), std::cos(2.0)}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ode.Setup(c.n, nullptr, nullptr, nullptr, 0.01, 1e-7, 0.01, 0, c.f, nullptr));
    double y[2] = {c.start[0], c.start[1]};
    int nok = -1, nbad = -1;
    EXPECT_EQ(ode.odeint(y, c.x1, c.x2, &nok, &nbad), OdeStatus::Ok);
    for (int i = 0; i < c.n; ++i) EXPECT_NEAR(y[i], c.end[i], 1e-7 * std::fabs(c.end[i]) + 1e-9) << c.x1 << " " << i;
    EXPECT_GE(nok, 1);
    EXPECT_GE(nbad, 0);
  }
  EXPECT_TRUE(backend.Messages().empty()) << backend.MessageLog();
}

// A NaN from the derivatives ends the integration with a failure, wherever it
// first appears, and the start values stay as they were.
TEST_F(Fixture, NanFromDerivativesFails) {
  // With -1 the derivative is NaN from the very first evaluation at x = 0; with 0.3 the run fails
  // midway, after x has already advanced.
  for (double threshold : {-1.0, 0.3}) {
    // Switches the messages on again for the second round, because repeated failures with the same
    // number of equations can otherwise stay silent. That is why two messages are expected.
    ode.SetShowErrors(true, true);
    ASSERT_TRUE(ode.Setup(1, nullptr, nullptr, nullptr, 0.01, 1e-7, 0.01, 0, NanAfter, &threshold));
    double y = 1;
    EXPECT_EQ(ode.odeint(&y, 0, 1, nullptr, nullptr), OdeStatus::NotFinite) << threshold;
    EXPECT_EQ(y, 1);
  }
  ASSERT_EQ(backend.Messages().size(), 2u);
  EXPECT_EQ(backend.Messages()[0].text, "The derivatives are not finite in odeint");
}

TEST_F(Fixture, StepUnderflowFailsInsteadOfRetryingForEver) {
  ASSERT_TRUE(ode.Setup(1, nullptr, nullptr, nullptr, 0.01, 1e-7, 0.01, 0, Jump, nullptr));
  double y = 0;
  // Near 0.5 neighbouring doubles are about 1e-16 apart, and a step that small across the jump
  // still adds about 1e4 to y, far beyond the tolerance. Shrinking goes on until x + h equals x,
  // which must end the run.
  EXPECT_EQ(ode.odeint(&y, 0, 1, nullptr, nullptr), OdeStatus::StepUnderflow);
  EXPECT_EQ(y, 0);
  ASSERT_EQ(backend.Messages().size(), 1u);
  EXPECT_EQ(backend.Messages()[0].text, "stepsize underflow in rkqs");
}

TEST_F(Fixture, TooManyStepsFailsAndIsShownOnce) {
  ASSERT_TRUE(ode.Setup(1, nullptr, nullptr, nullptr, 0.01, 1e-12, 0.01, 0, Wiggle, nullptr));
  double y = 0;
  // The range holds about 160000 periods of the cosine, and a tolerance of 1e-12 needs several
  // steps in each, so the step limit is reached long before the end.
  EXPECT_EQ(ode.odeint(&y, 0, 1e6, nullptr, nullptr), OdeStatus::TooManySteps);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(ode.odeint(&y, 0, 1e6, nullptr, nullptr), OdeStatus::TooManySteps);
  ASSERT_EQ(backend.Messages().size(), 1u);
  EXPECT_EQ(backend.Messages()[0].text, "Too many steps in routine odeint");
  // The same count keeps the silence; another count shows messages again.
  ASSERT_TRUE(ode.Setup(1, nullptr, nullptr, nullptr, 0.01, 1e-12, 0.01, 0, Wiggle, nullptr));
  ode.odeint(&y, 0, 1e6, nullptr, nullptr);
  EXPECT_EQ(backend.Messages().size(), 1u);
  ASSERT_TRUE(ode.Setup(2, nullptr, nullptr, nullptr, 0.01, 1e-12, 0.01, 0, Oscillator, nullptr));
  double y2[2] = {0, 1};
  ode.odeint(y2, 0, 1e6, nullptr, nullptr);
  EXPECT_EQ(backend.Messages().size(), 2u);
}

TEST_F(Fixture, SavesIntermediatePoints) {
  struct Case {
    int kmax;
    int kount;
  };
  // The last field is the expected number of saved points, with -1 for a case checked by range. A
  // limit of 1 leaves room for the end point alone; a limit of 3 gives 2 points, the second being
  // the end.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{50, -1}}) {
    double xp[50] = {};
    double values[50] = {};
    double* yp[1] = {values};
    int kount = -1;
    ASSERT_TRUE(ode.Setup(1, xp, yp, &kount, 0.1, 1e-7, 0.01, 0, Decay, nullptr));
    ode.SetMaxSavedPoints(c.kmax);
    double y = 1;
    ASSERT_EQ(ode.odeint(&y, 0, 1, nullptr, nullptr), OdeStatus::Ok);
    if (c.kount >= 0) {
      EXPECT_EQ(kount, c.kount) << c.kmax;
    } else {
      EXPECT_GT(kount, 3);
      EXPECT_LE(kount, c.kmax - 1);
      // The last gap is left out, because the end point is stored however close it lies to the one
      // before.
      for (int k = 1; k + 1 < kount; ++k) EXPECT_GT(xp[k] - xp[k - 1], 0.1) << k;
    }
    if (kount > 0) {
      // Exact equality: the final x must land on the limit itself, and the last saved value is the
      // very y returned.
      EXPECT_EQ(xp[kount - 1], 1.0);
      EXPECT_EQ(values[kount - 1], y);
    }
    for (int k = 0; k < kount; ++k) EXPECT_NEAR(values[k], std::exp(-xp[k]), 1e-7) << k;
  }
}

TEST_F(Fixture, SetupWithoutEquations) {
  EXPECT_FALSE(ode.Setup(0, nullptr, nullptr, nullptr, 0.01, 1e-7, 0.01, 0, Decay, nullptr));
  double y = 2;
  // A refused Setup leaves the integrator unusable, and odeint reports that instead of calling the
  // derivatives.
  EXPECT_EQ(ode.odeint(&y, 0, 1, nullptr, nullptr), OdeStatus::NotSetUp);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(ode.EquationCount(), 0);
}

}  // namespace
