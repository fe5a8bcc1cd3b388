#include "core/numerics/PairwiseSum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// 10^7 times the double nearest 0.1: the exact sum is 10^7 times that
// double, which long double holds to 19 digits. Adding one by one in double
// drifts by 1.6e-10 relative; the pairwise sum stays within its bound of
// about (1024 / 8 + log2(10^7 / 1024)) roundings, 1.6e-14.
TEST(PairwiseSum, LongSumsStayAtRoundingLevel) {
  const std::size_t n = 10'000'000;
  const double tenth = 0.1;
  const long double exact = static_cast<long double>(tenth) * static_cast<long double>(n);
  const double sum = numerics::PairwiseSum(0, n, [tenth](std::size_t) { return tenth; });
  EXPECT_NEAR(sum, static_cast<double>(exact), 1.6e-14 * static_cast<double>(exact));
}

// Every element counted once, for lengths around the leaf and odd remainders.
TEST(PairwiseSum, EveryIndexOnce) {
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 1023u, 1024u, 1025u, 3000u, 4096u, 10001u}) {
    for (std::size_t first : {0u, 3u}) {
      const double sum = numerics::PairwiseSum(first, first + n, [](std::size_t i) { return static_cast<double>(i); });
      // Integers below 2^53 add exactly in any order.
      const double expected = static_cast<double>(n) * static_cast<double>(2 * first + n - 1) / 2.0;
      EXPECT_EQ(sum, n == 0 ? 0.0 : expected) << n << " from " << first;
    }
  }
}

}  // namespace
