// The filtered fit's start scan on a window longer than the part of each
// column it keeps as filtered: the scores it gives are the sums of squares
// that the whole filtered columns leave, summed point by point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/numerics/FilterDispatch.h"
#include "fitting/FilteredStartScan.h"

namespace {

constexpr double kCorner = 0.1;  // cycles per sample
constexpr int kPoints = 150000;
constexpr int kStep = 300;

// The scan's column for a start at s, over the whole window and formed
// directly: the filter at rest ahead of a step at s (level 1 there, or the
// exponential of the rate from s on); for s = 0 the filter holds the
// column's first value ahead of the window.
std::vector<double> WholeColumn(const DigitalFilterSettings& filter, double rate, int s) {
  std::vector<double> out(kPoints);
  if (s == 0) {
    std::vector<double> in(kPoints);
    for (int i = 0; i < kPoints; ++i) in[static_cast<std::size_t>(i)] = std::exp(-rate * i);
    FilterDoublesAfterLevel(filter, kCorner, 1.0, in.data(), out.data(), kPoints);
    return out;
  }
  const int ahead = FilterReachOf(filter, kCorner).after;
  const int lead = 64 + 2 * ahead;
  const int total = lead + kPoints + ahead;
  std::vector<double> in(static_cast<std::size_t>(total)), filtered(static_cast<std::size_t>(total));
  for (int k = 0; k < total; ++k) {
    const int u = k - lead - s;  // time from the step
    in[static_cast<std::size_t>(k)] = u < 0 ? 0.0 : std::exp(-rate * u);
  }
  FilterDoubles(filter, kCorner, in.data(), filtered.data(), total);
  std::copy_n(filtered.begin() + lead, kPoints, out.begin());
  return out;
}

// The sum of squares left by the least-squares offset and amplitudes of
// the whole columns at start s: normal equations solved by elimination in
// long double, the residual summed point by point.
double DirectScore(const DigitalFilterSettings& filter, const std::vector<double>& z, int s,
                   const std::vector<double>& rates) {
  std::vector<std::vector<double>> columns{WholeColumn(filter, 0.0, s)};
  for (double r : rates) columns.push_back(WholeColumn(filter, r, s));
  const std::size_t m = columns.size();
  std::vector<std::vector<long double>> a(m, std::vector<long double>(m + 1, 0.0L));
  for (std::size_t p = 0; p < m; ++p) {
    for (std::size_t q = 0; q < m; ++q)
      for (int i = 0; i < kPoints; ++i) a[p][q] += static_cast<long double>(columns[p][i]) * columns[q][i];
    for (int i = 0; i < kPoints; ++i) a[p][m] += static_cast<long double>(columns[p][i]) * z[i];
  }
  for (std::size_t k = 0; k < m; ++k)
    for (std::size_t r = k + 1; r < m; ++r) {
      const long double f = a[r][k] / a[k][k];
      for (std::size_t c = k; c <= m; ++c) a[r][c] -= f * a[k][c];
    }
  std::vector<long double> x(m);
  for (std::size_t k = m; k-- > 0;) {
    long double v = a[k][m];
    for (std::size_t c = k + 1; c < m; ++c) v -= a[k][c] * x[c];
    x[k] = v / a[k][k];
  }
  long double ss = 0.0L;
  for (int i = 0; i < kPoints; ++i) {
    long double model = 0.0L;
    for (std::size_t p = 0; p < m; ++p) model += x[p] * columns[p][i];
    ss += (z[i] - model) * (z[i] - model);
  }
  return static_cast<double>(ss);
}

// A step at kStep from level 0 to 400 + 3000 exp(-u/15) + 2000 exp(-u/40000),
// filtered, with integer noise of -60..60.
std::vector<std::int32_t> LongResponse(const DigitalFilterSettings& filter) {
  std::vector<double> model(kPoints), out(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    const int u = i - kStep;
    model[static_cast<std::size_t>(i)] = u < 0 ? 0.0 : 400.0 + 3000.0 * std::exp(-u / 15.0) + 2000.0 * std::exp(-u / 40000.0);
  }
  FilterDoubles(filter, kCorner, model.data(), out.data(), kPoints);
  std::vector<std::int32_t> data(kPoints);
  unsigned noise = 12345u;
  for (int i = 0; i < kPoints; ++i) {
    noise = noise * 1103515245u + 12345u;
    data[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround(out[i])) + static_cast<int>((noise >> 16) % 121) - 60;
  }
  return data;
}

TEST(FilteredStartScan, LongWindowScoresAreTheWholeColumnsSums) {
  DigitalFilterSettings gaussian;
  DigitalFilterSettings bessel;
  bessel.kind = 2;
  bessel.order = 4;
  for (const DigitalFilterSettings& filter : {gaussian, bessel}) {
    SCOPED_TRACE(filter.kind);
    const std::vector<std::int32_t> data = LongResponse(filter);
    FilteredStartScan scan;
    scan.data = data.data();
    scan.points = kPoints;
    scan.level = 0.0;
    scan.firstStart = 0;
    scan.lastStart = 2 * kStep;
    scan.components = 2;
    scan.filter = filter;
    scan.fc = kCorner;
    const std::vector<ScoredStart> starts = ScoreFilteredStarts(scan, 2, 2);
    ASSERT_FALSE(starts.empty());
    // The step is found within a few samples (the grid holds no exact
    // rates).
    EXPECT_LE(std::abs(starts.front().start - kStep), 4) << starts.front().start;
    std::vector<double> z(data.begin(), data.end());
    for (const ScoredStart& start : starts) {
      SCOPED_TRACE(start.start);
      const double direct = DirectScore(filter, z, start.start, start.rates);
      EXPECT_NEAR(start.value, direct, 1e-9 * direct);
    }
    // A start on the first sample is scored through its own columns.
    scan.lastStart = 0;
    const std::vector<ScoredStart> first = ScoreFilteredStarts(scan, 1, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NEAR(first[0].value, DirectScore(filter, z, 0, first[0].rates), 1e-9 * first[0].value);
  }
}

}  // namespace
