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

// A constant current has one open probability, at the trace's ends too: no
// value comes from a window that holds no sample.
TEST(RunningOpen, ConstantCurrentsGiveTheirOpenProbability) {
  struct Case {
    double baseline, unit;
    int channels;
    std::int32_t sample;  // pA
    std::int32_t po;
  } cases[] = {{1.0, 2.0, 1, 3, 4000}, {-1.0, 1.0, 2, 0, 2000}};
  for (const Case& c : cases) {
    for (const int navg : {1, 2, 9, 10, 49, 50, 51, 1000}) {
      std::vector<std::int32_t> v(50, c.sample);
      RunningOpenParams p{c.baseline, c.unit, c.channels, 1.0};
      ASSERT_TRUE(RunningOpenProbability(v, navg, 1.0, p));
      EXPECT_EQ(v, std::vector<std::int32_t>(50, c.po)) << "window " << navg;
    }
  }
}

TEST(RunningOpen, MeansOfTheCentredWindow) {
  // p_k = k / 8 (baseline 0, one channel of 8 units: exact binary fractions), window 4.
  std::vector<std::int32_t> v(8);
  for (int k = 0; k < 8; ++k) v[static_cast<std::size_t>(k)] = k;
  RunningOpenParams p{0.0, 8.0, 1, 1.0};
  ASSERT_TRUE(RunningOpenProbability(v, 4, 1.0, p));
  // The window of i is p_{i-1} .. p_{i+2}, cut to the trace: p_0 .. p_2 at
  // i = 0 (mean 1/8: 500), p_0 .. p_3 at 1, p_5 .. p_7 at 6, p_6, p_7 at 7.
  const std::vector<std::int32_t> expected{500, 750, 1250, 1750, 2250, 2750, 3000, 3250};
  EXPECT_EQ(v, expected);
  // A trace shorter than the window averages the samples it has.
  std::vector<std::int32_t> shortTrace{8, 8};
  ASSERT_TRUE(RunningOpenProbability(shortTrace, 6, 1.0, p));
  EXPECT_EQ(shortTrace, (std::vector<std::int32_t>{4000, 4000}));
  std::vector<std::int32_t> huge{2000000000, 2000000000};
  RunningOpenParams tiny{0.0, 1e-9, 1, 1.0};
  EXPECT_FALSE(RunningOpenProbability(huge, 1, 1.0, tiny));
  EXPECT_EQ(huge[0], 2000000000);
}

// The windows at the ends: never fewer samples than half a window, or the
// whole trace where it is shorter.
TEST(RunningOpen, WindowsAtTheEndsHoldHalfAWindowAtLeast) {
  struct Case {
    long long i, samples;
    int navg;
    long long first, last;
  } cases[] = {{0, 100, 10, 0, 5},   {4, 100, 10, 0, 9},   {5, 100, 10, 1, 10}, {99, 100, 10, 95, 99},
               {0, 100, 11, 0, 5},   {5, 100, 11, 0, 10},  {99, 100, 11, 94, 99}, {0, 100, 1, 0, 0},
               {99, 100, 1, 99, 99}, {0, 3, 1000, 0, 2},   {2, 3, 1000, 0, 2}};
  for (const Case& c : cases) {
    const RunningWindow w = RunningWindowAt(c.i, c.samples, c.navg);
    EXPECT_EQ(w.first, c.first) << c.i << " of " << c.samples << ", window " << c.navg;
    EXPECT_EQ(w.last, c.last) << c.i << " of " << c.samples << ", window " << c.navg;
  }
}

// The window's sum by brute force, summed anew for every sample over the
// samples of the centred window that the trace holds. Samples are whole
// multiples of the unit (1/16 open channel here), so the exact Po in sample
// units is the whole-number quotient sum x 4000 / (16 x count), taken toward
// zero; the program must reach it even where its floating-point mean lands
// a hair below a whole number.
std::vector<std::int32_t> BruteForce(const std::vector<std::int32_t>& v, int navg, long long unit) {
  const long long t = static_cast<long long>(v.size());
  const auto units = static_cast<long long>(kOpenProbabilityUnits);
  std::vector<std::int32_t> out(v.size());
  for (long long i = 0; i < t; ++i) {
    long long sum = 0, count = 0;
    for (long long k = i - (navg - 1) / 2; k <= i + navg / 2; ++k)
      if (k >= 0 && k < t) {
        sum += v[static_cast<std::size_t>(k)];
        ++count;
      }
    out[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(sum * units / (unit * count));
  }
  return out;
}

TEST(RunningOpen, RunningSumAgreesWithTheWindowSummedAnew) {
  struct Case {
    int length, navg;
  } cases[] = {{1000, 64}, {1000, 77}, {501, 500}, {7, 12}, {2, 1}, {9, 1000000}, {10, 1000000}, {40, 3}};
  for (const Case& c : cases) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(c.length));
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<std::int32_t>(k * 7919 % 23) - 3;
    const std::vector<std::int32_t> expected = BruteForce(v, c.navg, 16);
    ASSERT_TRUE(RunningOpenProbability(v, c.navg, 1.0, RunningOpenParams{0.0, 16.0, 1, 1.0}));
    EXPECT_EQ(v, expected) << c.length << " samples, window " << c.navg;
  }
}

}  // namespace
