// The search of a long fit window (more than SharedRateModel::kLongWindow
// points, searched on the means of its bins) where the window starts far
// into the span, as it does when the fit's zero time lies well before the
// fitted points: the bins are the window's own, not the span's head.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ExpFitEngineFixture.h"
#include "fitting/MultiExpFit.h"

namespace {

class LongWindowSearchTest : public expfit::EngineTest {};

// A span of 100,000 samples from the zero time, the last 40,000 fitted: a
// capacitive transient (tau 300 samples) that has died out long before the
// window, under two slower decays (tau 20,000 and 100,000) that the window
// holds. The head of the span is ruled by the transient: rates read off
// its bins are not the window's. The search's best start, taken a few
// Gauss-Newton steps on the samples, is already at the two slow decays;
// the fit ends there.
TEST_F(LongWindowSearchTest, BinsTheWindowNotTheHeadOfTheSpan) {
  constexpr int N = 100000;
  constexpr int nFit = 40000;
  static_assert(nFit > SharedRateModel::kLongWindow, "the window is searched on its bins");
  const double taus[] = {20000.0, 100000.0};
  std::vector<std::int32_t> y(N);
  for (int i = 0; i < N; ++i)
    y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
        std::trunc(4.0e6 * std::exp(-i / 300.0) + 2.0e7 * std::exp(-i / taus[0]) + 5.0e6 * std::exp(-i / taus[1]) + 100.0));
  const auto t = Times(N);
  std::vector<std::int32_t> curve(N, 0);
  const std::int32_t* data[] = {y.data()};
  std::int32_t* curves[] = {curve.data()};
  std::vector<double> rates(2, 0.0), coef(3, 0.0);
  double* coefs[] = {coef.data()};

  const auto slowFirst = [](std::vector<double> r) {
    std::sort(r.begin(), r.end());
    return r;
  };
  {
    // Run(0) stops at the first start: the search's lowest.
    MultiExpFit fit(2, nFit, N, 1, 1, t.data(), data, curves, rates.data(), coefs, nullptr, io);
    fit.Run(0);
    ASSERT_FALSE(fit.Starts().empty());
    const std::vector<double> start = slowFirst(fit.Starts().front());
    for (int k = 0; k < 2; ++k)
      EXPECT_NEAR(1.0 / start[static_cast<std::size_t>(k)], taus[1 - k], 0.01 * taus[1 - k]) << k;
  }
  MultiExpFit fit(2, nFit, N, 1, 1, t.data(), data, curves, rates.data(), coefs, nullptr, io);
  fit.Run(ExpFitIterationLimit(2));
  EXPECT_EQ(fit.End(), FitEnd::Converged);
  const std::vector<double> fitted = slowFirst(rates);
  // The samples are the decays truncated toward zero: the rates lie within
  // a part in 10^4 of the generating ones.
  for (int k = 0; k < 2; ++k)
    EXPECT_NEAR(1.0 / fitted[static_cast<std::size_t>(k)], taus[1 - k], 1e-4 * taus[1 - k]) << k;
}

}  // namespace
