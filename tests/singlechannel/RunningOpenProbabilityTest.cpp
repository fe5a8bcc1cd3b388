// The running open probability.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "singlechannel/RunningOpenProbability.h"

namespace {

TEST(RunningOpen, WindowLength) {
  EXPECT_EQ(RunningAverageLength(200.0, 1e-4), 2000);
  EXPECT_EQ(RunningAverageLength(0.05, 1e-4), 0);  // shorter than one sample interval
  EXPECT_EQ(RunningAverageLength(1.0, 0.0), 0);
}

TEST(RunningOpen, ConstantCurrentsGiveTheirOpenProbability) {
  struct Case {
    double baseline, unit;
    int channels;
    std::int32_t sample;  // pA
    std::int32_t middle;
  } cases[] = {{1.0, 2.0, 1, 3, 4000}, {-1.0, 1.0, 2, 0, 2000}};
  for (const Case& c : cases) {
    std::vector<std::int32_t> v(50, c.sample);
    RunningOpenParams p{c.baseline, c.unit, c.channels, 1.0};
    ASSERT_TRUE(RunningOpenProbability(v, 10, 1.0, p));
    EXPECT_EQ(v[0], 0);  // the first result is an empty mean
    EXPECT_EQ(v[1], c.middle);
    EXPECT_EQ(v[25], c.middle);
    EXPECT_EQ(v[44], c.middle);
    EXPECT_EQ(v[45], c.middle);  // the end averages what is left in the window
  }
}

TEST(RunningOpen, MeansOfTheCentredWindow) {
  // p_k = k / 8 (baseline 0, one channel of 8 units: exact binary fractions), window 4.
  std::vector<std::int32_t> v(8);
  for (int k = 0; k < 8; ++k) v[static_cast<std::size_t>(k)] = k;
  RunningOpenParams p{0.0, 8.0, 1, 1.0};
  ASSERT_TRUE(RunningOpenProbability(v, 4, 1.0, p));
  // i < 2: mean of p_0 .. p_{2i-1}; 2 <= i < 6: p_{i+2} replaces the oldest
  // value, the mean of p_{i-1} .. p_{i+2}; i >= 6: the window without its
  // 2(i - 5) oldest values.
  const std::vector<std::int32_t> expected{0, 250, 1250, 1750, 2250, 2750, 3250, 0};
  EXPECT_EQ(v, expected);
  // A trace shorter than the window averages with the window's zeros:
  // at i = 1 the window holds 0, 0, p_0, p_1.
  std::vector<std::int32_t> shortTrace{8, 8};
  ASSERT_TRUE(RunningOpenProbability(shortTrace, 6, 1.0, p));
  EXPECT_EQ(shortTrace, (std::vector<std::int32_t>{0, 2000}));
  std::vector<std::int32_t> huge{2000000000, 2000000000};
  RunningOpenParams tiny{0.0, 1e-9, 1, 1.0};
  EXPECT_FALSE(RunningOpenProbability(huge, 1, 1.0, tiny));
  EXPECT_EQ(huge[0], 2000000000);
}

// The window's sum by brute force, value by value from a ring as wide as
// the window, against the running sum. Samples are whole multiples of the
// unit (1/16 open channel here), so the exact Po in sample units is the
// whole-number quotient sum x 4000 / (16 x count), taken toward zero; the
// program must reach it even where its floating-point mean lands a hair
// below a whole number.
std::vector<std::int32_t> BruteForce(std::vector<std::int32_t> v, int navg, long long unit) {
  const long long t = static_cast<long long>(v.size()), m = std::min<long long>(t, navg), h = m / 2, u = t - h;
  const auto N = static_cast<std::size_t>(navg);
  std::vector<long long> ring(N, 0);
  for (long long k = 0; k < m; ++k) ring[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(k)];
  const auto units = static_cast<long long>(kOpenProbabilityUnits);
  auto po = [&](std::size_t from, long long count) -> std::int32_t {
    long long sum = 0;
    for (long long q = 0; q < count; ++q) sum += ring[(from + static_cast<std::size_t>(q)) % N];
    return count > 0 ? static_cast<std::int32_t>(sum * units / (unit * count)) : 0;
  };
  std::size_t position = static_cast<std::size_t>(m) % N;
  std::vector<std::int32_t> out(v.size());
  for (long long i = 0; i < t; ++i) {
    std::int32_t r = 0;
    if (i < h) {
      r = po(0, 2 * i);
    } else if (i < u) {
      ring[position] = v[static_cast<std::size_t>(i + h)];
      position = (position + 1) % N;
      r = po(0, navg);
    } else {
      const long long dropped = 2 * (i - u + 1);
      r = po((position + static_cast<std::size_t>(std::min<long long>(dropped, navg))) % N, navg - dropped);
    }
    out[static_cast<std::size_t>(i)] = r;
  }
  return out;
}

TEST(RunningOpen, RunningSumAgreesWithTheWindowSummedAnew) {
  struct Case {
    int length, navg;
  } cases[] = {{1000, 64}, {1000, 77}, {501, 500}, {7, 12}, {2, 1}, {9, 1000000}, {10, 1000000}};
  for (const Case& c : cases) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(c.length));
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<std::int32_t>(k * 7919 % 23) - 3;
    const std::vector<std::int32_t> expected = BruteForce(v, c.navg, 16);
    ASSERT_TRUE(RunningOpenProbability(v, c.navg, 1.0, RunningOpenParams{0.0, 16.0, 1, 1.0}));
    EXPECT_EQ(v, expected) << c.length << " samples, window " << c.navg;
  }
}

}  // namespace
