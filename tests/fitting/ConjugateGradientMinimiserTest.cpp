/*
 * Checks the conjugate gradient minimiser against functions whose minimum is known in closed form.
 * Each objective reaches the minimiser through Setup as plain function pointers plus an untyped
 * data pointer, which is how a test's own counters see the calls. Minimise then moves the caller's
 * x in place and writes the value to f, after which the tests compare the point, the status and
 * the minimiser's own counts with what the objective recorded. Passing a null gradient routine
 * selects numerical differentiation.
 */
#include "fitting/ConjugateGradientMinimiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using CG = ConjugateGradientMinimiser;

// The bowl sum (x[i] - c[i])^2, counting its calls.
struct Bowl {
  // Its size is the number of elements read from x, so it must agree with the dimension given to
  // Setup.
  std::vector<double> centre;
  // Numerical gradients are formed from Value too, so this count can exceed the minimiser's
  // ValueEvaluations.
  int values = 0;
  int gradients = 0;

  static void Value(double* f, const double* x, void* data) {
    auto& bowl = *static_cast<Bowl*>(data);
    ++bowl.values;
    double sum = 0.0;
    for (std::size_t i = 0; i < bowl.centre.size(); ++i) sum += (x[i] - bowl.centre[i]) * (x[i] - bowl.centre[i]);
    *f = sum;
  }
  static void Gradient(double* g, const double* x, void* data) {
    auto& bowl = *static_cast<Bowl*>(data);
    ++bowl.gradients;
    for (std::size_t i = 0; i < bowl.centre.size(); ++i) g[i] = 2 * (x[i] - bowl.centre[i]);
  }
};

// The minimum is 0 at (1, 1). From the usual start (-1.2, 1) the value is 100 * 0.44^2 + 2.2^2 =
// 19.36 + 4.84 = 24.2.
void Rosenbrock(double* f, const double* x, void*) {
  *f = 100 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]) + (1 - x[0]) * (1 - x[0]);
}
void RosenbrockGradient(double* g, const double* x, void*) {
  g[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
  g[1] = 200 * (x[1] - x[0] * x[0]);
}

TEST(ConjugateGradientMinimiser, BowlFromZeroWithAndWithoutGradient) {
  for (bool analytic : {true, false}) {
    SCOPED_TRACE(analytic ? "gradient routine" : "numerical gradient");
    Bowl bowl{{1.5, -2.0, 0.25, 3.0}};
    CG cg;
    ASSERT_TRUE(cg.Setup(4, &Bowl::Value, analytic ? &Bowl::Gradient : nullptr, &bowl));
    std::vector<double> x(4, 0.0);
    double f = -1.0;
    ASSERT_TRUE(cg.Minimise(x.data(), &f));
    EXPECT_EQ(cg.Status(), CG::kConverged);
    EXPECT_LE(cg.GradientNorm(), CG::kGradientTolerance);
    // |g| = 2 |x - c| <= 1e-10 in every component.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(x[i], bowl.centre[i], 1e-10) << i;
    // On this bowl f = |g|^2 / 4, so a gradient of length 1e-10 leaves 2.5e-21.
    EXPECT_LT(f, 1e-20);
    EXPECT_EQ(bowl.gradients, analytic ? cg.GradientEvaluations() : 0);
  }
}

TEST(ConjugateGradientMinimiser, StartAtTheMinimumStopsAtOnce) {
  for (bool analytic : {true, false}) {
    Bowl bowl{{1.0, 2.0}};
    CG cg;
    ASSERT_TRUE(cg.Setup(2, &Bowl::Value, analytic ? &Bowl::Gradient : nullptr, &bowl));
    std::vector<double> x = bowl.centre;
    // A sum of squares cannot be negative, so the exact check for 0 below also shows that f was
    // written.
    double f = -1.0;
    ASSERT_TRUE(cg.Minimise(x.data(), &f));
    EXPECT_EQ(cg.Status(), CG::kConverged);
    EXPECT_EQ(cg.ValueEvaluations(), 1);
    EXPECT_EQ(cg.GradientEvaluations(), 1);
    EXPECT_EQ(cg.Iterations(), 0);
    // The raw call counts are compared only here, because a numerical gradient counts as one
    // gradient evaluation yet calls Value several times.
    if (analytic) {
      EXPECT_EQ(bowl.values, 1);
      EXPECT_EQ(bowl.gradients, 1);
    }
    EXPECT_EQ(x, bowl.centre);
    EXPECT_EQ(f, 0.0);
  }
}

TEST(ConjugateGradientMinimiser, OneParameterRestartsEveryIteration) {
  struct Quartic {
    // The quadratic term keeps the curvature at 3 from vanishing: |g| is at least 2 |x - 3|, so a
    // small gradient bounds the error in x. With the quartic alone, x could stop far from 3 with a
    // tiny gradient.
    static void Value(double* f, const double* x, void*) { *f = std::pow(x[0] - 3, 4) + std::pow(x[0] - 3, 2); }
    static void Gradient(double* g, const double* x, void*) { *g = 4 * std::pow(x[0] - 3, 3) + 2 * (x[0] - 3); }
  };
  CG cg;
  ASSERT_TRUE(cg.Setup(1, &Quartic::Value, &Quartic::Gradient, nullptr));
  double x = -1.0;
  double f = 0.0;
  ASSERT_TRUE(cg.Minimise(&x, &f));
  EXPECT_EQ(cg.Status(), CG::kConverged);
  EXPECT_NEAR(x, 3.0, 1e-10);
  // Without this the equality below would hold trivially for a run of no iterations.
  ASSERT_GT(cg.Iterations(), 1);
  EXPECT_EQ(cg.Restarts(), cg.Iterations()) << "every iteration reset the direction";

  // With two parameters only every second iteration restarts.
  CG two;
  ASSERT_TRUE(two.Setup(2, &Rosenbrock, &RosenbrockGradient, nullptr));
  double p[2] = {-1.2, 1.0};
  ASSERT_TRUE(two.Minimise(p, &f));
  // Integer division rounds down: 9 iterations allow at most 4 restarts.
  EXPECT_LE(two.Restarts(), two.Iterations() / 2);
  EXPECT_GT(two.Iterations(), 4);
}

TEST(ConjugateGradientMinimiser, RosenbrockWithItsGradient) {
  CG cg;
  ASSERT_TRUE(cg.Setup(2, &Rosenbrock, &RosenbrockGradient, nullptr));
  double x[2] = {-1.2, 1.0};
  double f = 0.0;
  ASSERT_TRUE(cg.Minimise(x, &f));
  EXPECT_EQ(cg.Status(), CG::kConverged);
  EXPECT_NEAR(x[0], 1.0, 1e-9);
  // Twice the tolerance of x[0]: along the valley x[1] = x[0]^2, so an error d in x[0] becomes
  // about 2d in x[1].
  EXPECT_NEAR(x[1], 1.0, 2e-9);
  EXPECT_LT(f, 1e-18);
}

TEST(ConjugateGradientMinimiser, RefusedSetupsAndRunsBeforeSetup) {
  Bowl bowl{{1.0}};
  CG cg;
  // Two elements although the accepted setup has one parameter; the second shows any write past
  // the dimension.
  double x[2] = {4.0, 5.0};
  double f = 9.0;
  EXPECT_FALSE(cg.Minimise(x, &f)) << "never set up";
  EXPECT_FALSE(cg.Setup(0, &Bowl::Value, nullptr, &bowl));
  EXPECT_FALSE(cg.Setup(-3, &Bowl::Value, nullptr, &bowl));
  EXPECT_FALSE(cg.Setup(1, nullptr, &Bowl::Gradient, &bowl));
  EXPECT_FALSE(cg.Ready());
  EXPECT_FALSE(cg.Minimise(x, &f));
  EXPECT_EQ(x[0], 4.0);
  EXPECT_EQ(x[1], 5.0);
  EXPECT_EQ(f, 9.0);
  // Read before the accepted setup below, whose run does call Value.
  EXPECT_EQ(bowl.values, 0);

  // A refused setup leaves an earlier one in force.
  ASSERT_TRUE(cg.Setup(1, &Bowl::Value, &Bowl::Gradient, &bowl));
  EXPECT_FALSE(cg.Setup(0, &Bowl::Value, nullptr, &bowl));
  EXPECT_EQ(cg.Dimension(), 1);
  ASSERT_TRUE(cg.Minimise(x, &f));
  EXPECT_NEAR(x[0], 1.0, 1e-10);
  EXPECT_EQ(x[1], 5.0) << "only n parameters are touched";
}

TEST(ConjugateGradientMinimiser, WorkArraysKeptForSmallerProblems) {
  Bowl bowl{std::vector<double>(20, 1.0)};
  CG cg;
  EXPECT_EQ(cg.Capacity(), 0);
  // Capacity follows the largest n so far: it stays 10 when n drops to 5, grows to 20, and stays
  // there for 3.
  const struct {
    int n;
    int capacity;
  } steps[] = {{10, 10}, {5, 10}, {10, 10}, {20, 20}, {3, 20}};
  for (const auto& step : steps) {
    // Resized before the run, since Value and Gradient loop over the centre and not over n.
    bowl.centre.assign(static_cast<std::size_t>(step.n), -0.5);
    ASSERT_TRUE(cg.Setup(step.n, &Bowl::Value, &Bowl::Gradient, &bowl));
    EXPECT_EQ(cg.Dimension(), step.n);
    EXPECT_EQ(cg.Capacity(), step.capacity) << step.n;
    std::vector<double> x(static_cast<std::size_t>(step.n), 2.0);
    double f = 0.0;
    ASSERT_TRUE(cg.Minimise(x.data(), &f));
    EXPECT_EQ(cg.Status(), CG::kConverged) << step.n;
    for (double v : x) EXPECT_NEAR(v, -0.5, 1e-10);
  }
}

TEST(ConjugateGradientMinimiser, RiddersDerivativeOfACube) {
  struct Cube {
    static void Value(double* f, const double* x, void*) { *f = x[0] * x[0] * x[0]; }
  };
  CG cg;
  double x = 2.0;
  EXPECT_TRUE(std::isnan(cg.dfridr(0, &x, 0.2))) << "not set up";
  ASSERT_TRUE(cg.Setup(1, &Cube::Value, nullptr, nullptr));
  // The central difference of a cubic is off by h^2 exactly; the first
  // extrapolation removes that, so only rounding is left.
  EXPECT_NEAR(cg.dfridr(0, &x, CG::kDerivativeStep), 12.0, 1e-12);
  // The central difference is even in the step, so its sign must not matter: h = -0.05 gives 12 +
  // 0.0025 before extrapolation.
  EXPECT_NEAR(cg.dfridr(0, &x, -0.05), 12.0, 1e-12);
}

TEST(ConjugateGradientMinimiser, StopPredicateEndsAtAnAcceptedPoint) {
  CG cg;
  int values = 0;
  struct Counted {
    static void Value(double* f, const double* x, void* data) {
      ++*static_cast<int*>(data);
      Rosenbrock(f, x, nullptr);
    }
  };
  ASSERT_TRUE(cg.Setup(2, &Counted::Value, &RosenbrockGradient, &values));
  double x[2] = {-1.2, 1.0};
  double f = 0.0;
  int polls = 0;
  int valuesAtStop = -1;
  // The third poll answers true after two completed iterations, so a run stopped at poll k has
  // counted k - 1. The snapshot of values is taken inside the predicate to expose evaluations made
  // after it.
  ASSERT_TRUE(cg.Minimise(x, &f, [&] {
    if (++polls < 3) return false;
    valuesAtStop = values;
    return true;
  }));
  EXPECT_EQ(cg.Status(), CG::kStopped);
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(cg.Iterations(), 2);
  EXPECT_EQ(values, valuesAtStop) << "nothing evaluated after the stop";
  double atX = 0.0;
  Rosenbrock(&atX, x, nullptr);
  EXPECT_EQ(f, atX) << "f is the value of the point returned";
  EXPECT_LT(f, 24.2) << "two accepted steps downhill from f(-1.2, 1) = 24.2";

  // A run that goes on from the same start passes through the same point:
  // stopping later only lowers the value.
  double y[2] = {-1.2, 1.0};
  // Here g holds the second run's function value, not a gradient.
  double g = 0.0;
  int later = 0;
  ASSERT_TRUE(cg.Minimise(y, &g, [&] { return ++later == 5; }));
  EXPECT_EQ(cg.Iterations(), 4);
  EXPECT_LT(g, f);
}

}  // namespace
