/*
 * Compares FastFourierTransform and Dft with slower long double computations on seeded random
 * input. FastFourierTransform works in place on interleaved pairs and does not scale, so running
 * it with isign and then -isign returns the input times nn. Dft takes separate real and imaginary
 * arrays, also accepts lengths that are not powers of two, and scales direction 1 by 2/n. The
 * vector path is shared state: it is forced before the calls and reset after the loops.
 */
#include "core/numerics/FastFourierTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "core/numerics/SimdLevel.h"

namespace {

using numerics::SimdLevel;

std::vector<double> RandomValues(size_t count, unsigned seed) {
  // A fixed seed repeats the same input from run to run, so a failure can be reproduced.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(count);
  for (double& x : v) x = dist(gen);
  return v;
}

// The definition, in long double, for one output.
std::complex<long double> Definition(const std::vector<double>& v, int nn, int isign, int j) {
  std::complex<long double> sum = 0;
  for (int k = 0; k < nn; ++k) {
    // Whole turns are taken off before the angle is formed, which keeps it below one turn, where
    // cosine and sine are most accurate: with nn = 8, j = 3 and k = 5, 15 becomes 7.
    const long double angle = isign * 2.0L * std::numbers::pi_v<long double> * ((static_cast<long long>(j) * k) % nn) / nn;
    sum += std::complex<long double>(v[2 * k], v[2 * k + 1]) * std::complex<long double>(std::cos(angle), std::sin(angle));
  }
  return sum;
}

// Sizes cover the direct transform (odd and even powers) and the split one
// (square and oblong), on every vector path.
TEST(FastFourierTransform, MatchesDefinitionAndRoundTrips) {
  const int sizes[] = {1, 2, 4, 8, 32, 64, 1024, 2048, 1 << 13, 1 << 14, 1 << 15};
  for (SimdLevel level : {SimdLevel::Base, SimdLevel::Avx2, SimdLevel::Avx512}) {
    numerics::ForceSimdLevel(level);
    for (int nn : sizes) {
      for (int isign : {1, -1}) {
        SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << " nn " << nn << " isign " << isign);
        const std::vector<double> input = RandomValues(2 * nn, nn);
        // The transform counts from 1: element 0 is unused, and pair k lies at 2k + 1 and 2k + 2,
        // hence the extra element and the copy to begin() + 1.
        std::vector<double> buffer(2 * nn + 1);
        std::copy(input.begin(), input.end(), buffer.begin() + 1);
        ASSERT_TRUE(FastFourierTransform(buffer.data(), nn, isign));
        // Outputs are unscaled sums of nn terms, so the permitted error grows with nn.
        const double tolerance = 1e-13 * nn;
        for (int j : {0, 1, nn / 3, nn / 2, nn - 1}) {
          // For nn = 1 the fixed probe 1 lies beyond the single output.
          if (j >= nn) continue;
          const auto expected = Definition(input, nn, isign, j);
          EXPECT_NEAR(buffer[2 * j + 1], static_cast<double>(expected.real()), tolerance) << j;
          EXPECT_NEAR(buffer[2 * j + 2], static_cast<double>(expected.imag()), tolerance) << j;
        }
        ASSERT_TRUE(FastFourierTransform(buffer.data(), nn, -isign));
        for (int i = 0; i < 2 * nn; ++i) ASSERT_NEAR(buffer[i + 1], nn * input[i], tolerance) << i;
      }
    }
  }
  numerics::ResetSimdLevel();
}

// An independent transform in long double: iterative radix 2 with each
// twiddle from cosl and sinl, accurate far beyond double.
std::vector<std::complex<long double>> ReferenceTransform(const std::vector<double>& v, int isign) {
  const std::size_t n = v.size() / 2;
  std::vector<std::complex<long double>> x(n);
  for (std::size_t k = 0; k < n; ++k) x[k] = {v[2 * k], v[2 * k + 1]};
  // Puts the input in bit-reversed order, which the in-place passes below need. j counts like i
  // but carries from the top bit down: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6. The test i < j
  // swaps each pair once; a second swap would undo the first. n must be a power of two.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  // Merges blocks of doubling length. The loop over k is outside the one over blocks, so each
  // twiddle is computed once and directly; deriving it from its neighbour would pile up rounding.
  for (std::size_t len = 2; len <= n; len <<= 1)
    for (std::size_t k = 0; k < len / 2; ++k) {
      const long double angle = isign * 2.0L * std::numbers::pi_v<long double> * k / len;
      const std::complex<long double> w(std::cos(angle), std::sin(angle));
      for (std::size_t i = k; i < n; i += len) {
        // Both values are taken before either slot is overwritten, since the sum and the
        // difference each need the old pair.
        const auto u = x[i], t = w * x[i + len / 2];
        x[i] = u + t;
        x[i + len / 2] = u - t;
      }
    }
  return x;
}

// Every output of the split transform (sizes of both shapes) on every vector
// path, within a few roundings of the exact transform relative to its largest
// value.
TEST(FastFourierTransform, EveryOutputOfLongTransformsNearTheExactOne) {
  // Even powers split into two equal factors, the square shape; 2^17 cannot and gives the oblong
  // one.
  for (int log : {14, 16, 17}) {
    const int nn = 1 << log;
    const std::vector<double> input = RandomValues(2 * nn, 100 + log);
    for (int isign : {-1, 1}) {
      // Depends on the input and the sign alone, so one reference serves the three vector paths.
      const auto exact = ReferenceTransform(input, isign);
      long double largest = 0;
      for (const auto& c : exact) largest = std::max(largest, std::abs(c));
      for (SimdLevel level : {SimdLevel::Base, SimdLevel::Avx2, SimdLevel::Avx512}) {
        SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << " nn " << nn << " isign " << isign);
        numerics::ForceSimdLevel(level);
        std::vector<double> buffer(2 * nn + 1);
        std::copy(input.begin(), input.end(), buffer.begin() + 1);
        ASSERT_TRUE(FastFourierTransform(buffer.data(), nn, isign));
        // Errors are measured against the largest output: a small output comes from cancellation
        // of large terms and carries their absolute rounding, so its own relative error would say
        // little.
        double worst = 0;
        for (int j = 0; j < nn; ++j)
          worst = std::max(worst, static_cast<double>(std::abs(std::complex<long double>(buffer[2 * j + 1], buffer[2 * j + 2]) -
                                                               exact[static_cast<std::size_t>(j)]) /
                                                      largest));
        EXPECT_LT(worst, 1e-14);
      }
    }
  }
  numerics::ResetSimdLevel();
}

TEST(FastFourierTransform, RejectsLengthsThatAreNotPowersOfTwo) {
  for (int nn : {0, -4, 3, 12, 1000}) {
    // max keeps the size positive for 0 and -4. The 1.5 in each element shows below that a
    // rejected call writes nothing.
    std::vector<double> buffer(2 * std::max(nn, 1) + 1, 1.5);
    EXPECT_FALSE(FastFourierTransform(buffer.data(), nn, 1)) << nn;
    EXPECT_EQ(buffer, std::vector<double>(buffer.size(), 1.5));
  }
}

// Short lengths sum the definition; long ones go through the power-of-two
// transform directly or by chirp convolution: all give the same numbers.
TEST(Dft, ConstantAndRandomSequences) {
  for (int n : {2, 8, 63, 100, 128, 1000, 4096}) {
    SCOPED_TRACE(n);
    std::vector<double> re(n, 1.0), im(n, 0.0), fre(n), fim(n), back(n), backIm(n);
    Dft(n, 0, re.data(), im.data(), fre.data(), fim.data());
    // A constant sequence of ones adds up to n in output 0 and cancels in the others.
    EXPECT_NEAR(fre[0], n, 1e-9 * n);
    for (int k = 1; k < n; ++k) {
      ASSERT_NEAR(fre[k], 0.0, 1e-10 * n) << k;
      ASSERT_NEAR(fim[k], 0.0, 1e-10 * n) << k;
    }
    Dft(n, 1, fre.data(), fim.data(), back.data(), backIm.data());
    // Direction 1 multiplies by 2/n, not 1/n, so the round trip returns 2 for each 1: n * 2/n.
    for (int k = 0; k < n; ++k) ASSERT_NEAR(back[k], 2.0, 1e-12 * n) << k;

    const std::vector<double> xr = RandomValues(n, 1), xi = RandomValues(n, 2);
    for (int direction : {0, 1}) {
      Dft(n, direction, xr.data(), xi.data(), fre.data(), fim.data());
      // Definition does not scale, so its sum is divided by n/2 to match direction 1. Direction 0
      // is unscaled and uses the negative exponent.
      const double scale = direction == 1 ? n / 2.0 : 1.0;
      std::vector<double> v(2 * n);
      for (int j = 0; j < n; ++j) {
        v[2 * j] = xr[j];
        v[2 * j + 1] = xi[j];
      }
      for (int k : {0, 1, n / 2, n - 1}) {
        const auto expected = Definition(v, n, direction == 1 ? 1 : -1, k) / static_cast<long double>(scale);
        EXPECT_NEAR(fre[k], static_cast<double>(expected.real()), 1e-12 * n) << direction << " " << k;
        EXPECT_NEAR(fim[k], static_cast<double>(expected.imag()), 1e-12 * n) << direction << " " << k;
      }
    }
  }
  double untouched = -3;
  Dft(1, 0, &untouched, &untouched, &untouched, &untouched);
  EXPECT_EQ(untouched, -3);
}

}  // namespace
