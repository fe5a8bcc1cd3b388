// The sodium-current model with a fast and a slow inactivating component,
// fitted by simplex through its transformed parameters.
#include "editing/SlowComponentFit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// A[0..7] in the settings' units: IMax (A), tau fast, tau slow (ms), Cf,
// Cs, tau act (ms), a act, Ar.
using Settings = std::array<double, 8>;

double Model(const Settings& a, double m, double t) {
  const double act = std::pow(1.0 - a[6] * std::exp(-t / (a[5] / 1000)), m);
  return a[0] * act * (a[3] * std::exp(-t / (a[1] / 1000)) + a[4] * std::exp(-t / (a[2] / 1000)) + 1 - a[3] - a[4]);
}

constexpr std::array<int, 7> kAllFree{1, 1, 1, 1, 1, 1, 1};

TEST(SlowComponentFit, InitKeepsEveryParameterInItsRange) {
  SlowComponentFit fit;
  // tau slow below tau fast, Cf + Cs above 1.
  const Settings a{-1e-9, 2.0, 1.0, 0.7, 0.6, 0.00001, 1.5, 0};
  fit.Init(a.data(), false, kAllFree.data(), 1e-4, 1e-12, 0.2, 3.0);
  const auto& p = fit.Parameters();
  EXPECT_DOUBLE_EQ(p[SlowComponentFit::kTauFast], 0.002);
  EXPECT_DOUBLE_EQ(p[SlowComponentFit::kTauSlow], 0.002 + 1e-6);
  EXPECT_DOUBLE_EQ(p[SlowComponentFit::kCs], 1.0 - 0.7);
  EXPECT_DOUBLE_EQ(p[SlowComponentFit::kTauAct], 1e-7);
  EXPECT_DOUBLE_EQ(p[SlowComponentFit::kAAct], 0.9999999);
  EXPECT_EQ(fit.FreeCount(), 7);
}

TEST(SlowComponentFit, UnpackFreeUndoesPackFree) {
  const Settings a{-2e-9, 0.8, 12.0, 0.55, 0.35, 0.25, 0.9, 0};
  for (const std::array<int, 7> flags : {kAllFree, std::array<int, 7>{1, 1, 0, 1, 1, 0, 1},
                                         std::array<int, 7>{0, 0, 1, 0, 1, 1, 0}}) {
    SlowComponentFit fit;
    fit.Init(a.data(), false, flags.data(), 1e-4, 1e-12, 0.2, 3.0);
    std::array<double, 7> v{};
    const int n = fit.PackFree(v.data());
    EXPECT_EQ(n, fit.FreeCount());
    std::array<double, 7> p = fit.Parameters();
    for (int i = 0; i < 7; ++i)
      if (flags[static_cast<std::size_t>(i)]) p[static_cast<std::size_t>(i)] = 99.0;
    EXPECT_EQ(fit.UnpackFree(p.data(), v.data()), n);
    for (int i = 0; i < 7; ++i)
      EXPECT_NEAR(p[static_cast<std::size_t>(i)], fit.Parameters()[static_cast<std::size_t>(i)],
                  1e-12 * std::fabs(fit.Parameters()[static_cast<std::size_t>(i)]))
          << i;
  }
}

// 50 ms at 20 us of the model with Cf 0.6, Cs 0.3, tau fast 1 ms, tau slow
// 10 ms: Ar = 0.3 x 10 / (0.3 x 10 + 0.6 x 1) = 0.8333.
TEST(SlowComponentFit, SimulatedCurrentGivesTheRelativeAreaBack) {
  const Settings truth{-5e-9, 1.0, 10.0, 0.6, 0.3, 0.3, 0.95, 0};
  const double dt = 20e-6, scale = 1e-14;
  const int n = 2500;
  std::vector<std::int32_t> data(n), curve(n);
  for (int i = 0; i < n; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(Model(truth, 3, i * dt) / scale);
  Settings a{};
  SlowComponentFit fit;
  fit.Init(a.data(), true, kAllFree.data(), dt, scale, 0.2, 3.0);
  fit.Fit(data.data(), curve.data(), n, 0, 5000, a.data());
  EXPECT_NEAR(a[7] / 0.83333, 1.0, 0.02);
  EXPECT_NEAR(a[7], a[4] * a[2] / (a[4] * a[2] + a[3] * a[1]), 1e-12) << "times in ms, Ar unchanged by the unit";
  EXPECT_NEAR(curve[100], data[100], std::fabs(0.02 * data[100])) << "the curve shows the fit";
}

// Cf = 0.5 is a logit of 0: the simplex gives it an absolute first step, so
// it moves like every other parameter, and the fit finds the truth from
// there (it used to return Cf = 0.5 exactly whatever the iteration limit,
// with the other parameters bent to make up for it).
TEST(SlowComponentFit, StartAtCfOneHalfReachesTheTruth) {
  const Settings truth{-5e-9, 1.0, 10.0, 0.6, 0.3, 0.3, 0.95, 0};
  const double dt = 20e-6, scale = 1e-14;
  const int n = 2500;
  std::vector<std::int32_t> data(n), curve(n);
  for (int i = 0; i < n; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(Model(truth, 3, i * dt) / scale);
  Settings a{-5e-9, 1.0, 10.0, 0.5, 0.3, 0.3, 0.95, 0};
  SlowComponentFit fit;
  fit.Init(a.data(), false, kAllFree.data(), dt, scale, 0.2, 3.0);
  fit.Fit(data.data(), curve.data(), n, 0, 20000, a.data());
  EXPECT_EQ(fit.End(), FitEnd::Converged);
  const double ar = 0.3 * 10 / (0.3 * 10 + 0.6 * 1);
  EXPECT_NEAR(a[7], ar, 1e-4 * ar);
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(a[i], truth[i], 1e-3 * std::fabs(truth[i])) << i;
}

TEST(SlowComponentFit, PointsBeforeTheSkipAreNotInTheSum) {
  const Settings truth{-1e-9, 1.0, 10.0, 0.6, 0.3, 0.3, 0.95, 0};
  const double dt = 1e-4, scale = 1e-13;
  std::vector<std::int32_t> data(200), curve(200);
  for (int i = 0; i < 200; ++i)
    data[static_cast<std::size_t>(i)] = i < 30 ? 777777 : static_cast<std::int32_t>(Model(truth, 3, i * dt) / scale);
  SlowComponentFit fit;
  const std::array<int, 7> none{};
  Settings a = truth;
  fit.Init(a.data(), false, none.data(), dt, scale, 0.2, 3.0);
  fit.Fit(data.data(), curve.data(), 200, 30, 5000, a.data());
  EXPECT_LT(fit.LastSumOfSquares(), 200.0) << "only truncation left after the skipped points";
  EXPECT_NEAR(curve[0], Model(truth, 3, 0.0) / scale, 1.0) << "the curve starts at t = 0";
  EXPECT_DOUBLE_EQ(a[7], 0.3 * 10 / (0.3 * 10 + 0.6 * 1)) << "no free parameter: the model once";
  EXPECT_DOUBLE_EQ(a[1], 1.0);
}

TEST(SlowComponentFit, StopEndsTheFitAtItsBestPoint) {
  std::vector<std::int32_t> data(100, -1000), curve(100);
  Settings a{-1e-9, 1.0, 10.0, 0.5, 0.3, 0.3, 0.9, 0};
  SlowComponentFit fit;
  fit.Init(a.data(), false, kAllFree.data(), 1e-4, 1e-12, 0.2, 3.0);
  int asked = 0;
  fit.Fit(data.data(), curve.data(), 100, 0, 5000, a.data(), [&asked] { return ++asked >= 10; });
  EXPECT_EQ(asked, 10);
}

}  // namespace
