// The running open probability.
#include <gtest/gtest.h>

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

}  // namespace
