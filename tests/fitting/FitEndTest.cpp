#include "fitting/FitEnd.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A valley along x = y, a million times steeper across than along, with
// its minimum 1 at (1, 1).
double Valley(const double* p) {
  const double across = p[0] - p[1], along = p[0] + p[1] - 2.0;
  return 1.0 + 1e6 * across * across + 1e-2 * along * along;
}

}  // namespace

TEST(FitEndRule, BothTestsWithinTheToleranceOfTheValue) {
  struct Case {
    double value, predicted, gained, floor;
    bool stationary;
  };
  const Case cases[] = {
      {1e16, 1e7, 1e7, 0, true},       // both within 1e-8 of the value
      {1e16, 1e9, 0, 0, false},        // the gradient still promises a descent
      {1e16, 0, 1e9, 0, false},        // a step still descends
      {1e16, 0, -1e12, 0, true},       // a step that climbs is no descent
      {1e16, -1e9, 0, 0, false},       // a negative promised fall: the solve lost its digits
      {1e16, -1e7, 0, 0, true},        // within the tolerance: rounding
      {0, 0, 0, 0, true},              // data fitted exactly
      {1e-20, 1e-20, 0, 1e-12, true},  // near 0: the floor decides
      {1e16, std::nan(""), 0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AtStationaryPoint(c.value, c.predicted, c.gained, c.floor), c.stationary)
        << c.value << " " << c.predicted << " " << c.gained;
}

TEST(FitEndRule, OnlyUnconvergedEndsAreJudged) {
  for (const FitEnd end : {FitEnd::IterationLimit, FitEnd::Stalled, FitEnd::Stopped}) {
    EXPECT_EQ(EndAtPoint(end, true), FitEnd::Converged);
    EXPECT_EQ(EndAtPoint(end, false), end);
  }
  EXPECT_EQ(EndAtPoint(FitEnd::Unevaluable, true), FitEnd::Unevaluable);
  EXPECT_EQ(EndAtPoint(FitEnd::Converged, false), FitEnd::Converged);
}

// On the floor of a narrow valley the slope along each parameter is tiny
// against its curvature, yet the minimum is far along the floor: the test
// measures the gradient in the curvature's own directions and is not
// fooled. Beside the minimum it finds a stationary point; where the
// objective cannot be evaluated around the point, or runs on without
// bending, it does not.
TEST(FitEndRule, MeasuredByFiniteDifferences) {
  const ObjectiveFunction valley = Valley;
  const double onTheFloor[2] = {0.0, 0.0};  // value 1.04
  const Stationarity floor = MeasureStationarity(valley, onTheFloor, 2, Valley(onTheFloor));
  EXPECT_TRUE(floor.measured);
  EXPECT_NEAR(floor.predicted, 0.04, 1e-4) << "the whole way down along the floor";
  EXPECT_NEAR(floor.gained, 0.04, 1e-4);
  EXPECT_EQ(JudgeFitEnd(FitEnd::IterationLimit, valley, onTheFloor, 2, Valley(onTheFloor)), FitEnd::IterationLimit);

  const double beside[2] = {1.0 + 1e-6, 1.0 + 1e-6};
  EXPECT_EQ(JudgeFitEnd(FitEnd::IterationLimit, valley, beside, 2, Valley(beside)), FitEnd::Converged);
  EXPECT_EQ(JudgeFitEnd(FitEnd::Stopped, valley, beside, 2, Valley(beside)), FitEnd::Converged);

  const ObjectiveFunction wall = [](const double* p) { return p[0] > 1.0 ? 1e300 : Valley(p); };
  const double atWall[2] = {1.0, 1.0};
  EXPECT_FALSE(MeasureStationarity(wall, atWall, 2, 1.0).measured);
  EXPECT_EQ(JudgeFitEnd(FitEnd::Stalled, wall, atWall, 2, 1.0), FitEnd::Stalled);

  const ObjectiveFunction slope = [](const double* p) { return 2.0 + 1e-3 * p[0] + (p[1] - 1) * (p[1] - 1); };
  const double onSlope[2] = {0.0, 1.0};
  EXPECT_EQ(JudgeFitEnd(FitEnd::IterationLimit, slope, onSlope, 2, slope(onSlope)), FitEnd::IterationLimit);
}

// A trial step that rose is no descent only where the rise is the value's
// rounding, measured at the point, or where the value's finite differences
// resolve the point all the same. The rounding here: a point whose value
// lies 1e-6 below every neighbour's (a solve that rounds its sum of squares
// by that much, the point kept for the lowest of them).
TEST(FitEndRule, ARisenStepIsRoundingOnlyWhereTheValueSaysSo) {
  constexpr double kRounding = 1e-6;
  const double minimum[2] = {1.0, 1.0};
  const ObjectiveFunction rounded = [&minimum](const double* p) {
    const bool at = p[0] == minimum[0] && p[1] == minimum[1];
    return Valley(p) + (at ? 0.0 : kRounding);
  };
  const double scales[2] = {1.0, 1.0};
  // Across the valley the probes move the value by 4e-12 of their own.
  EXPECT_NEAR(MeasuredRounding(rounded, minimum, 2, 1.0, scales), kRounding, 1e-11);
  EXPECT_LT(MeasuredRounding(Valley, minimum, 2, 1.0, scales), 1e-11);

  const double onTheFloor[2] = {0.0, 0.0};
  const double beside[2] = {1.0 + 1e-6, 1.0 + 1e-6};
  struct Case {
    const char* name;
    const ObjectiveFunction& objective;
    const double* x;
    double rise;
    bool resolved;
  };
  const ObjectiveFunction valley = Valley;
  const Case cases[] = {
      {"a rise within the measured rounding", rounded, minimum, 2.0 * kRounding, true},
      {"a rise beyond it, at the minimum", rounded, minimum, 1e-3, true},
      {"a rise beside the minimum", valley, beside, 1e-3, true},
      {"a rise on the valley's floor, far from its minimum", valley, onTheFloor, 1e-3, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RisenStepResolved(c.objective, c.x, 2, c.objective(c.x), scales, 0.0, c.rise), c.resolved) << c.name;
}
