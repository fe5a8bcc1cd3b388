#include "core/numerics/PairwiseSum.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// 10^7 values of 1 x (the double nearest 0.1): the exact sum is 10^7 times
// that double, which long double holds to 19 digits. Adding one by one in
// double drifts by 1.6e-10 relative; the pairwise sum stays within its bound
// of about (1024 / 8 + log2(10^7 / 1024)) roundings, 1.6e-14.
TEST(PairwiseSum, LongSumsStayAtRoundingLevel) {
  const std::vector<std::int32_t> ones(10'000'000, 1);
  const double tenth = 0.1;
  const long double exact = static_cast<long double>(tenth) * static_cast<long double>(ones.size());
  const double sum = numerics::ScaledPairwiseSum(ones.data(), nullptr, ones.size(), tenth);
  EXPECT_NEAR(sum, static_cast<double>(exact), 1.6e-14 * static_cast<double>(exact));
}

// Every element counted once, with and without the second array, for lengths
// around the vectors and the leaf.
TEST(PairwiseSum, EveryIndexOnce) {
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 1023u, 1024u, 1025u, 3000u, 4096u, 10001u}) {
    std::vector<std::int32_t> a(n), b(n);
    std::iota(a.begin(), a.end(), -500);
    std::iota(b.begin(), b.end(), 3);
    // Integers below 2^53 add exactly in any order.
    const double sumA = std::accumulate(a.begin(), a.end(), 0.0);
    const double sumB = std::accumulate(b.begin(), b.end(), 0.0);
    EXPECT_EQ(numerics::ScaledPairwiseSum(a.data(), nullptr, n, 1.0), sumA) << n;
    EXPECT_EQ(numerics::ScaledPairwiseSum(a.data(), b.data(), n, 2.0), 2 * (sumA + sumB)) << n;
  }
}

}  // namespace
