#include "fitting/Simplex.h"

#include "fitting/FitEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Point = std::vector<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Point Row(const Simplex& s, int row) {
  Point p(static_cast<std::size_t>(s.Parameters()));
  for (int j = 0; j < s.Parameters(); ++j) p[static_cast<std::size_t>(j)] = s.Vertex(row, j);
  return p;
}

// The moves from the vertex table as it stands, written out independently:
// centroid c of all rows but `worst`, reflection 2c - w, expansion 3c - 2w,
// contraction (c + w) / 2.
struct Moves {
  Point reflection, expansion, contraction;
};

Moves MovesOf(const Simplex& s, int worst) {
  const int n = s.Parameters();
  Moves m;
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int row = 0; row <= n; ++row)
      if (row != worst) sum += s.Vertex(row, i);
    const double c = sum / n;
    const double w = s.Vertex(worst, i);
    m.reflection.push_back(2 * c - w);
    m.expansion.push_back(3 * c - 2 * w);
    m.contraction.push_back((c + w) / 2);
  }
  return m;
}

// A simplex on n parameters whose start values have been collected: the
// (n+1)-th Step returned the first reflection.
struct Collected {
  Simplex s;
  Point x;
  Point handedOut;  // the first reflection
};

void Collect(Collected& c, const Point& start, double step, const std::vector<double>& values) {
  c.x = start;
  ASSERT_TRUE(c.s.Init(step, c.x.data(), static_cast<int>(start.size())));
  for (double v : values) c.s.Step(c.x.data(), v);
  c.handedOut = c.x;
}

TEST(Simplex, StartSimplexAndCollectingPhase) {
  const Point start{2.0, -3.0, 0.5};
  const double s = 0.1;
  const int n = 3;
  const double root = std::sqrt(4.0);
  const double e = s * (root + n - 1) / (n * 1.41421356);
  const double f = s * (root - 1) / (n * 1.41421356);
  Simplex simplex;
  Point x = start;
  ASSERT_TRUE(simplex.Init(s, x.data(), n));
  EXPECT_EQ(x, start) << "Init does not write the caller's array";
  EXPECT_EQ(simplex.Phase(), 0);
  for (int k = 1; k <= n; ++k) {
    simplex.Step(x.data(), 10.0 * k);
    Point row(start);
    for (int j = 0; j < n; ++j) row[static_cast<std::size_t>(j)] *= 1 + (j == k - 1 ? e : f);
    EXPECT_EQ(x, row) << "call " << k << " hands out row " << k;
    EXPECT_EQ(simplex.Phase(), k);
  }
  // The (n+1)-th call stores row n's value and hands out the first reflection
  // of the worst row (row 3, value 40).
  const Moves moves = MovesOf(simplex, 3);
  simplex.Step(x.data(), 40.0);
  EXPECT_EQ(x, moves.reflection);
  EXPECT_EQ(simplex.Phase(), n + 2);
  EXPECT_EQ(simplex.Best(), 0);
  EXPECT_EQ(simplex.Worst(), 3);
  for (int k = 0; k <= n; ++k) EXPECT_EQ(simplex.Vertex(k, n), 10.0 * (k + 1));
}

TEST(Simplex, OneParameterStepsByAlmostExactlyTheStep) {
  const double p = 3.0;
  for (double step : {0.1, 0.5, 2.0}) {
    Simplex simplex;
    Point x{p};
    ASSERT_TRUE(simplex.Init(step, x.data(), 1));
    const double e = step * std::sqrt(2.0) / 1.41421356;
    // The literal root of two agrees with the step in its first nine digits.
    EXPECT_NEAR(e, step, step * 2e-9);
    EXPECT_GT(e, step);
    EXPECT_EQ(simplex.Vertex(0, 0), p);
    // (sqrt(2) + 1 - 1) may lose the last bit of sqrt(2).
    EXPECT_DOUBLE_EQ(simplex.Vertex(1, 0), p * (1 + e));
    simplex.Step(x.data(), 1.0);
    EXPECT_EQ(x[0], simplex.Vertex(1, 0));
  }
}

// The branches of one step after the start values are known. Start values
// 5, 3, 4 for rows 0, 1, 2: worst row 0, best row 1.
TEST(Simplex, MovesAfterTheFirstReflection) {
  enum class Then { Expansion, ReflectionAccepted, Contraction };
  const struct Case {
    const char* name;
    double reflected;
    Then then;
  } cases[] = {
      {"beats the best", 1.0, Then::Expansion},
      {"between best and worst", 3.5, Then::ReflectionAccepted},
      {"equal to the best is no win", 3.0, Then::ReflectionAccepted},
      {"equal to the worst", 5.0, Then::Contraction},
      {"worse than the worst", 9.0, Then::Contraction},
      {"NaN", kNaN, Then::Contraction},
  };
  const Point start{1.0, 2.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collected run;
    Collect(run, start, 0.3, {5.0, 3.0, 4.0});
    const Moves moves = MovesOf(run.s, 0);
    ASSERT_EQ(run.handedOut, moves.reflection);
    run.s.Step(run.x.data(), c.reflected);
    switch (c.then) {
      case Then::Expansion:
        EXPECT_EQ(run.x, moves.expansion);
        EXPECT_EQ(run.s.Phase(), 2 + 3);
        break;
      case Then::ReflectionAccepted: {
        EXPECT_EQ(Row(run.s, 0), moves.reflection);
        EXPECT_EQ(run.s.Vertex(0, 2), c.reflected);
        EXPECT_EQ(run.s.Phase(), 2 + 2);
        EXPECT_EQ(run.s.Worst(), 2);
        EXPECT_EQ(run.x, MovesOf(run.s, 2).reflection);
        break;
      }
      case Then::Contraction:
        EXPECT_EQ(run.x, moves.contraction);
        EXPECT_EQ(run.s.Phase(), 2 + 4);
        break;
    }
  }
}

TEST(Simplex, OneExpansionTrialThenTheBetterOfTheTwo) {
  const struct {
    double expanded;
    bool expansionKept;
    double value;
  } cases[] = {
      {2.0, true, 2.0},     // beats the old best (3): the expansion with its value
      {0.5, true, 0.5},     // beats the reflection too
      {3.0, false, 1.0},    // not below the old best: the reflection with its own value
      {kNaN, false, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expanded);
    Collected run;
    Collect(run, {1.0, 2.0}, 0.3, {5.0, 3.0, 4.0});
    const Moves moves = MovesOf(run.s, 0);
    run.s.Step(run.x.data(), 1.0);
    ASSERT_EQ(run.x, moves.expansion);
    run.s.Step(run.x.data(), c.expanded);
    EXPECT_EQ(Row(run.s, 0), c.expansionKept ? moves.expansion : moves.reflection);
    EXPECT_EQ(run.s.Vertex(0, 2), c.value);
    EXPECT_EQ(run.s.Best(), 0);
    EXPECT_EQ(run.s.Phase(), 2 + 2) << "the next point is a reflection, not another expansion";
    EXPECT_EQ(run.x, MovesOf(run.s, run.s.Worst()).reflection);
  }
}

TEST(Simplex, ContractionAcceptedOrShrinkTowardTheBest) {
  const struct {
    double contracted;
    bool shrink;
  } cases[] = {{4.5, false}, {5.0, true}, {7.0, true}, {kNaN, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contracted);
    Collected run;
    Collect(run, {1.0, 2.0}, 0.3, {5.0, 3.0, 4.0});
    const Point best = Row(run.s, 1);
    const Moves moves = MovesOf(run.s, 0);
    Point before[3] = {Row(run.s, 0), Row(run.s, 1), Row(run.s, 2)};
    run.s.Step(run.x.data(), 9.0);
    ASSERT_EQ(run.x, moves.contraction);
    run.s.Step(run.x.data(), c.contracted);
    if (!c.shrink) {
      EXPECT_EQ(Row(run.s, 0), moves.contraction);
      EXPECT_EQ(run.s.Vertex(0, 2), c.contracted);
      EXPECT_EQ(run.s.Phase(), 2 + 2);
      continue;
    }
    // Row 0 now holds the best vertex with its value; rows 1..n halfway to it.
    EXPECT_EQ(Row(run.s, 0), best);
    EXPECT_EQ(run.s.Vertex(0, 2), 3.0);
    EXPECT_EQ(run.s.Phase(), 1);
    const Point halfway0{(before[0][0] + best[0]) / 2, (before[0][1] + best[1]) / 2};
    const Point halfway2{(before[2][0] + best[0]) / 2, (before[2][1] + best[1]) / 2};
    // Rows 0 and 1 were exchanged: row 1 holds old row 0, shrunk.
    EXPECT_EQ(Row(run.s, 1), halfway0);
    EXPECT_EQ(Row(run.s, 2), halfway2);
    // The next n points are rows 1..n; the best is not evaluated again.
    EXPECT_EQ(run.x, halfway0);
    run.s.Step(run.x.data(), 6.0);
    EXPECT_EQ(run.x, halfway2);
    EXPECT_EQ(run.s.Phase(), 2);
    const Moves next = MovesOf(run.s, 1);
    run.s.Step(run.x.data(), 2.0);
    EXPECT_EQ(run.s.Best(), 2);
    EXPECT_EQ(run.s.Worst(), 1);
    EXPECT_EQ(run.x, next.reflection);
  }
}

TEST(Simplex, EqualValuesMakeRowZeroBothBestAndWorst) {
  Collected run;
  const Point start{1.0, -2.0, 3.0};
  Simplex probe;
  Point x = start;
  ASSERT_TRUE(probe.Init(0.2, x.data(), 3));
  Collect(run, start, 0.2, {7.0, 7.0, 7.0, 7.0});
  EXPECT_EQ(run.s.Best(), 0);
  EXPECT_EQ(run.s.Worst(), 0);
  // Centroid over rows 1..n.
  Point expected;
  for (int i = 0; i < 3; ++i) {
    const double c = (probe.Vertex(1, i) + probe.Vertex(2, i) + probe.Vertex(3, i)) / 3;
    expected.push_back(2 * c - start[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(run.handedOut, expected);
}

// A parameter that starts at 0 steps by the step itself in the start
// simplex, as a parameter of 1 would (the others keep their relative
// steps), so it moves and
// reaches its optimum; mirroring another parameter's sign still mirrors
// every point handed out.
TEST(Simplex, ZeroStartMovesAndSignsMirror) {
  const double s = 0.4;
  const int n = 3;
  const double e = (std::sqrt(n + 1.0) + n - 1) / (n * 1.41421356);
  const double f = (std::sqrt(n + 1.0) - 1) / (n * 1.41421356);
  Simplex start;
  Point x0{0.0, 2.0, -1.0};
  ASSERT_TRUE(start.Init(s, x0.data(), n));
  EXPECT_DOUBLE_EQ(start.Vertex(1, 0), s * e);
  EXPECT_DOUBLE_EQ(start.Vertex(2, 0), s * f);
  EXPECT_DOUBLE_EQ(start.Vertex(1, 1), 2.0 * (1 + s * f));
  EXPECT_DOUBLE_EQ(start.Vertex(2, 1), 2.0 * (1 + s * e));

  auto objective = [](const Point& p, double sign) {
    return std::pow(p[0] - 0.3, 2) + std::pow(sign * p[1] - 1.0, 2) + 0.5 * std::pow(p[2] + 2.0, 2);
  };
  Simplex plus;
  Simplex minus;
  Point xp{0.0, 2.0, -1.0};
  Point xm{0.0, -2.0, -1.0};
  ASSERT_TRUE(plus.Init(s, xp.data(), n));
  ASSERT_TRUE(minus.Init(s, xm.data(), n));
  int shrinks = 0;
  for (int round = 0; round < 600; ++round) {
    const double fp = objective(xp, 1.0);
    const double fm = objective(xm, -1.0);
    ASSERT_EQ(fp, fm);
    const bool contracting = plus.Phase() == n + 4;
    plus.Step(xp.data(), fp);
    minus.Step(xm.data(), fm);
    if (contracting && plus.Phase() == 1) ++shrinks;
    ASSERT_EQ(xp[0], xm[0]) << "round " << round;
    ASSERT_EQ(xp[1], -xm[1]) << "round " << round;
    ASSERT_EQ(xp[2], xm[2]);
  }
  EXPECT_GT(shrinks, 0) << "the run went through every kind of move";
  EXPECT_NEAR(plus.Vertex(plus.Best(), 0), 0.3, 1e-5) << "the parameter that started at 0";
  EXPECT_NEAR(plus.Vertex(plus.Best(), 1), 1.0, 1e-5);
  EXPECT_NEAR(plus.Vertex(plus.Best(), 2), -2.0, 1e-5);
}

TEST(Simplex, InitRefusesParameterCountsOutsideTheTable) {
  Point start(60, 1.0);
  for (int n : {0, -1, 50, 60}) {
    Simplex simplex;
    EXPECT_FALSE(simplex.Init(0.1, start.data(), n)) << n;
    Point x(60, 7.0);
    simplex.Step(x.data(), 1.0);
    EXPECT_EQ(x, Point(60, 7.0)) << "a refused simplex hands out nothing";
    EXPECT_EQ(simplex.Parameters(), 0);
  }
  Simplex simplex;
  ASSERT_TRUE(simplex.Init(0.1, start.data(), 49));
  Point x = start;
  for (int k = 0; k < 50; ++k) simplex.Step(x.data(), 100.0 - k);
  EXPECT_EQ(simplex.Phase(), 49 + 2);
  // A later refused Init stops a working simplex too.
  EXPECT_FALSE(simplex.Init(0.1, start.data(), 50));
  x.assign(60, 7.0);
  simplex.Step(x.data(), 1.0);
  EXPECT_EQ(x, Point(60, 7.0));
}

// --- against known minima, through the plain caller loop ---

double Rosenbrock(const double* p) { return 100 * std::pow(p[1] - p[0] * p[0], 2) + std::pow(1 - p[0], 2); }

// One call reaches the minimum and says it converged: the simplex that
// first shrinks in the curved valley is restarted at its best point.
TEST(Simplex, RosenbrockFromTheClassicStart) {
  Simplex simplex;
  Point x{-1.2, 1.0};
  int evaluations = 0;
  const FitResult result = MinimiseBySimplex(simplex, x.data(), 2, 0.1, 5000, [&](const double* p) {
    ++evaluations;
    return Rosenbrock(p);
  });
  EXPECT_EQ(result.end, FitEnd::Converged);
  EXPECT_LT(evaluations, 5000) << "it stopped on convergence, not at the limit";
  EXPECT_LT(result.value, 1e-12);
  EXPECT_NEAR(x[0], 1.0, 1e-6);
  EXPECT_NEAR(x[1], 1.0, 2e-6);
  EXPECT_EQ(result.value, Rosenbrock(x.data())) << "x is the best point evaluated";
}

TEST(Simplex, TenDimensionalBowl) {
  constexpr int n = 10;
  Point centre(n);
  for (int i = 0; i < n; ++i) centre[static_cast<std::size_t>(i)] = 0.5 + 0.25 * i;
  auto bowl = [&](const double* p) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += (i + 1) * std::pow(p[i] - centre[static_cast<std::size_t>(i)], 2);
    return sum;
  };
  Simplex simplex;
  Point x(n, 1.0);
  const FitResult result = MinimiseBySimplex(simplex, x.data(), n, 0.1, 40000, bowl);
  EXPECT_EQ(result.end, FitEnd::Converged);
  EXPECT_LT(result.value, 1e-10);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(x[static_cast<std::size_t>(i)], centre[static_cast<std::size_t>(i)], 1e-5) << i;
}

// How a run ended: at the caller's stop or at the iteration limit.
TEST(Simplex, CallerLoopSaysHowItEnded) {
  Simplex simplex;
  Point x{-1.2, 1.0};
  int evaluations = 0;
  int polls = 0;
  const FitResult stopped = MinimiseBySimplex(
      simplex, x.data(), 2, 0.1, 1000,
      [&](const double* p) {
        ++evaluations;
        return Rosenbrock(p);
      },
      [&] { return ++polls == 10; });
  // Then the check of the best point, which is no minimum (FitEnd.h).
  EXPECT_EQ(evaluations, 10 + StationarityEvaluations(2)) << "the start point and one per round until the stop";
  EXPECT_EQ(stopped.end, FitEnd::Stopped);
  EXPECT_EQ(stopped.value, Rosenbrock(x.data()));
  EXPECT_LE(stopped.value, Rosenbrock(Point{-1.2, 1.0}.data()));

  x = {-1.2, 1.0};
  const FitResult limited = MinimiseBySimplex(simplex, x.data(), 2, 0.1, 100, Rosenbrock);
  EXPECT_EQ(limited.end, FitEnd::IterationLimit);
  EXPECT_GT(limited.value, 1e-6);
}

// The watch restarts a simplex that has met the test once, at its best
// point, and ends the run when the restarted simplex meets it again
// without a gain.
TEST(Simplex, WatchRestartsOnceBeforeItCallsARunConverged) {
  const SimplexTolerances tolerances;
  SimplexWatch watch(tolerances);
  Simplex simplex;
  Point x{-1.2, 1.0};
  Point best = x;
  double bestValue = 1e300;
  int restarts = 0;
  SimplexWatch::Next next = SimplexWatch::Next::Go;
  for (int round = 0; round < 20000 && next != SimplexWatch::Next::End; ++round) {
    if (round == 0) ASSERT_TRUE(simplex.Init(0.1, x.data(), 2));
    const double fx = Rosenbrock(x.data());
    if (fx < bestValue) {
      bestValue = fx;
      best = x;
    }
    simplex.Step(x.data(), fx);
    next = watch.Check(simplex, bestValue);
    if (next == SimplexWatch::Next::Restart) {
      ++restarts;
      EXPECT_TRUE(simplex.VerticesWithin(tolerances.xtol));
      x = best;
      simplex.Init(0.1, x.data(), 2);
    }
  }
  ASSERT_EQ(next, SimplexWatch::Next::End);
  EXPECT_EQ(watch.End(), FitEnd::Converged);
  EXPECT_GE(restarts, 1);
  EXPECT_EQ(watch.Restarts(), restarts);
  EXPECT_NEAR(best[0], 1.0, 1e-6);
}

// A simplex whose vertices coincide to rounding while their values still
// differ cannot descend: restarted once, and when that gains nothing the
// run has stalled.
TEST(Simplex, WatchCallsACollapseWithoutGainStalled) {
  SimplexWatch watch;
  Simplex simplex;
  const Point start{1.0, 2.0};
  Point x = start;
  for (int attempt = 0; attempt < 2; ++attempt) {
    x = start;
    ASSERT_TRUE(simplex.Init(1e-15, x.data(), 2));
    simplex.Step(x.data(), 1.0);
    simplex.Step(x.data(), 2.0);
    EXPECT_EQ(watch.Check(simplex, 1.0), SimplexWatch::Next::Go) << "the last vertex has no value yet";
    simplex.Step(x.data(), 3.0);
    const SimplexWatch::Next next = watch.Check(simplex, 1.0);
    EXPECT_EQ(next, attempt == 0 ? SimplexWatch::Next::Restart : SimplexWatch::Next::End);
  }
  EXPECT_EQ(watch.End(), FitEnd::Stalled);
  EXPECT_EQ(watch.Restarts(), 1);
}

}  // namespace

TEST(Simplex, ConvergedOnlyOnceTheSimplexHasShrunkAroundTheMinimum) {
  Simplex simplex;
  Point x{-1.2, 1.0};
  ASSERT_TRUE(simplex.Init(0.1, x.data(), 2));
  EXPECT_FALSE(simplex.Converged(1e-8, 1e-8)) << "no vertex has its value yet";
  int rounds = 0;
  for (; rounds < 20000 && !simplex.Converged(1e-12, 1e-9); ++rounds) simplex.Step(x.data(), Rosenbrock(x.data()));
  ASSERT_TRUE(simplex.Converged(1e-12, 1e-9)) << "met within " << rounds << " rounds";
  for (int row = 0; row <= 2; ++row) {
    EXPECT_NEAR(simplex.Vertex(row, 0), 1.0, 1e-4);
    EXPECT_NEAR(simplex.Vertex(row, 1), 1.0, 1e-4);
  }
  // A wide simplex at the start of a run does not count as converged.
  Point far{3.0, -2.0};
  ASSERT_TRUE(simplex.Init(0.5, far.data(), 2));
  for (int k = 0; k < 3; ++k) simplex.Step(far.data(), Rosenbrock(far.data()));
  EXPECT_FALSE(simplex.Converged(1e-3, 1e-3));
}

TEST(FitEnd, OnlyAConvergedFitHasNoWarning) {
  EXPECT_EQ(FitEndWarning(FitEnd::Converged), "");
  EXPECT_EQ(FitEndWarning(FitEnd::IterationLimit, 600), "Not converged: stopped at the iteration limit (600)");
  EXPECT_EQ(FitEndWarning(FitEnd::Stalled), "Not converged: no further descent");
  EXPECT_EQ(FitEndWarning(FitEnd::Stopped), "Not converged: stopped by the user");
}
