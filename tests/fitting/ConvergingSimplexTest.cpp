// The simplex run that ends on convergence: it reaches the minimum of a
// smooth function, confirms it once from a fresh simplex, and keeps the
// best point it evaluated.
#include <gtest/gtest.h>

#include <cmath>

#include "fitting/ConvergingSimplex.h"

namespace {

// Rosenbrock's valley, minimum 0 at (1, 1).
double Valley(const double* x) { return 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2); }

TEST(ConvergingSimplex, ReachesTheMinimumAndSaysSo) {
  ConvergingSimplex run(1e-12, 1e-9);
  double x[2] = {-1.2, 1.0};
  ASSERT_TRUE(run.Start(0.2, x, 2));
  int evaluations = 0;
  bool converged = false;
  double previousBest = 1e300;
  while (evaluations < 20000 && !converged) {
    const double value = Valley(x);
    ++evaluations;
    converged = run.Step(x, value);
    // The best value never rises.
    EXPECT_LE(run.BestValue(), previousBest);
    previousBest = run.BestValue();
  }
  ASSERT_TRUE(converged) << evaluations;
  EXPECT_EQ(run.End(), FitEnd::Converged);
  double best[2] = {};
  run.CopyBest(best);
  EXPECT_NEAR(best[0], 1.0, 1e-6);
  EXPECT_NEAR(best[1], 1.0, 1e-6);
  EXPECT_EQ(run.BestValue(), Valley(best));
}

TEST(ConvergingSimplex, TheFirstCollapseIsCheckedFromAFreshSimplex) {
  // A flat function: every simplex meets the values' test at once, so the
  // run needs the parameters to shrink twice, the second time after a
  // restart at the best point (the start), where the restart gains nothing.
  ConvergingSimplex run(1e-12, 1e-3);
  double x[1] = {2.0};
  ASSERT_TRUE(run.Start(0.5, x, 1));
  // A fresh simplex around 2 hands out this vertex first.
  ASSERT_FALSE(run.Step(x, 7.0));
  const double first = x[0];
  EXPECT_NEAR(first, 3.0, 1e-6);
  int fresh = 0;
  int evaluations = 1;
  for (; evaluations < 1000; ++evaluations) {
    if (x[0] == first) ++fresh;
    if (run.Step(x, 7.0)) break;
  }
  EXPECT_LT(evaluations, 1000);
  EXPECT_EQ(fresh, 2) << "the first simplex, and the one after the restart";
  EXPECT_EQ(run.End(), FitEnd::Converged);
  double best = 0.0;
  run.CopyBest(&best);
  EXPECT_EQ(best, 2.0);
}

TEST(ConvergingSimplex, RefusesWhatTheSimplexCannotHold) {
  ConvergingSimplex run(1e-10, 1e-8);
  double x[1] = {1.0};
  EXPECT_FALSE(run.Start(0.2, x, 0));
  EXPECT_FALSE(run.Step(x, 1.0));
  EXPECT_FALSE(run.HasBest());
}

}  // namespace
