// The beta-distribution fit: its density table, the objective's bins and
// direction, and a histogram made by the model fitted back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/numerics/SpecialFunctions.h"
#include "core/settings/VudSettings.h"
#include "fitting/FitLoop.h"
#include "singlechannel/BetaFit.h"

namespace {

// Bins from -0.5 to 2.5 pA, 0.03 pA apart.
AmpHistoRecord Bins(int n = 101) {
  AmpHistoRecord r;
  r.binCount = n;
  r.AllocBins();
  r.valid = 1;
  // With the default n the last bin, 100, sits at 2.5; with n = 40 the axis ends at 0.67.
  for (int i = 0; i < n; ++i) r.binValues[static_cast<std::size_t>(i)] = -0.5 + 0.03 * i;
  return r;
}

TEST(BetaFit, DensityTableOfTwoAndThree) {
  // B(2, 3) = 1/12, so the density is 12 x (1 - x)^2.
  std::vector<double> out(50);
  BetaDensityTable(2.0, 3.0, 0.0, 1.0, 50, out.data());
  for (int i = 0; i < 50; ++i) {
    // Entry i belongs to the fraction i / 50, so the table runs from 0 to 0.98 and has no entry at
    // 1.
    const double x = i / 50.0;
    EXPECT_NEAR(out[static_cast<std::size_t>(i)], 12.0 * x * (1 - x) * (1 - x), 1e-8) << i;
  }
}

TEST(BetaFit, BinZeroNeverCounts) {
  AmpHistoRecord r = Bins();
  BetaWork work;
  // p[0] and p[1] are the shapes a and b, p[3] is the noise, p[4] the open and p[5] the closed
  // level.
  const double p[6] = {2.0, 3.0, 500.0, 0.1, 2.0, 0.0};
  const double before = BetaObjective(r, p, work);
  r.binCounts[0] = 123456;
  // Exact equality is meant: bin 0 must stay out of the sum altogether, while one count in bin 1
  // has to show.
  EXPECT_EQ(BetaObjective(r, p, work), before);
  r.binCounts[1] = 1;
  EXPECT_NE(BetaObjective(r, p, work), before);
}

TEST(BetaFit, OpenBelowClosedMirrorsTheCurve) {
  AmpHistoRecord r = Bins(40);
  BetaWork up, down;
  // Without noise the curves are the densities; the mirrored one, made on
  // the reversed fraction axis, runs one table step behind.
  const double rising[6] = {2.0, 5.0, 100.0, 1e-12, r.binValues.back(), r.binValues.front()};
  // Swapping a and b mirrors the density and swapping the levels mirrors it back, so both curves
  // peak a fifth of the way up from the lowest bin.
  const double falling[6] = {5.0, 2.0, 100.0, 1e-12, r.binValues.front(), r.binValues.back()};
  BetaObjective(r, rising, up);
  BetaObjective(r, falling, down);
  // The loop stops at 38 because down.curve[39] has no partner in up.curve.
  for (int i = 0; i + 1 < 40; ++i)
    EXPECT_NEAR(down.curve[static_cast<std::size_t>(i)], up.curve[static_cast<std::size_t>(i + 1)], 1e-6) << i;
  EXPECT_GT(up.curve[5], up.curve[35]) << "b > a: mass near the closed level";
}

TEST(BetaFit, RecoversTheModelFromAStartThirtyPercentOff) {
  AmpHistoRecord r = Bins();
  const double truth[6] = {2.0, 3.0, 2000.0, 0.1, 2.0, 0.0};
  BetaWork work;
  // Called for its side effect: it leaves the model curve in work.curve, which becomes the counts.
  BetaObjective(r, truth, work);
  for (int i = 0; i < r.binCount; ++i)
    r.binCounts[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround(work.curve[static_cast<std::size_t>(i)]));

  VudSettings s;
  for (int i = 0; i < 6; ++i) s.A[static_cast<std::size_t>(i)] = truth[i];
  // The start is a = 2.6, b = 2.1 and p[2] = 2600; noise and levels keep their true values and are
  // not flagged.
  s.A[0] *= 1.3;
  s.A[1] *= 0.7;
  s.A[2] *= 1.3;
  s.AFit.fill(0);
  s.AFit[0] = s.AFit[1] = s.AFit[2] = 1;
  s.MaxIter = 3000;
  s.StepSize = 0.1;
  FitLoopIo io;
  io.settings = &s;
  const double value = FitBetaDistribution(r, s, io, work);
  // Counts were rounded to whole numbers, so the fit is held to 2 % of the truth, not to equality.
  EXPECT_NEAR(s.A[0], 2.0, 0.04);
  EXPECT_NEAR(s.A[1], 3.0, 0.06);
  EXPECT_NEAR(s.A[2], 2000.0, 40.0);
  EXPECT_EQ(s.A[4], 2.0) << "not flagged: not fitted";
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.fitValues[static_cast<std::size_t>(i)], s.A[static_cast<std::size_t>(i)]);
  // The returned value must belong to the final parameters, not to an earlier step.
  EXPECT_EQ(value, BetaObjective(r, s.A.data(), work));
}

TEST(BetaFit, NonPositiveShapesStartAboveZeroAndEqualLevelsAreRefused) {
  AmpHistoRecord r = Bins();
  VudSettings s;
  s.A = {};
  s.A[4] = 2.0;
  s.AFit.fill(0);
  FitLoopIo io;
  BetaWork work;
  FitBetaDistribution(r, s, io, work);
  // No parameter is flagged, so the 1e-9 is the lifted start value itself.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.A[static_cast<std::size_t>(i)], 1e-9);
  EXPECT_TRUE(BetaLevelsDiffer(s));
  // The fraction axis spans the two levels; equal ones leave it no width.
  s.A[5] = 2.0;
  EXPECT_FALSE(BetaLevelsDiffer(s));
}

}  // namespace
