#include "core/numerics/FilterDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "core/numerics/GaussianFilter.h"
#include "core/numerics/MkFilter.h"
#include "core/numerics/SimpleFilters.h"

namespace {

using namespace mkfilter;

std::vector<int32_t> Trace(int n) {
  std::mt19937 gen(11);
  std::uniform_int_distribution<int32_t> dist(-2000, 2000);
  std::vector<int32_t> x(n);
  for (auto& v : x) v = dist(gen);
  return x;
}

TEST(FilterDispatch, RunsTheFilterOfTheSettings) {
  const int n = 700;
  const double fc = 0.03;
  const std::vector<int32_t> in = Trace(n);
  const std::vector<double> inD(in.begin(), in.end());
  enum Expect { Gauss, Causal, Bessel };
  struct Case {
    int kind;
    int limit;
    Expect expect;
  };
  const Case cases[] = {{0, 1000, Gauss}, {0, 3, Gauss}, {1, 1000, Causal}, {2, 1000, Bessel},
                        {3, 1000, Gauss}, {-1, 1000, Gauss}, {42, 7, Gauss}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " limit " << c.limit);
    const DigitalFilterSettings settings{c.kind, 6, c.limit};
    std::vector<int32_t> got(n), want(n);
    std::vector<double> gotD(n), wantD(n);
    FilterInts(settings, fc, in.data(), got.data(), n);
    FilterDoubles(settings, fc, inD.data(), gotD.data(), n);
    if (c.expect == Bessel) {
      MkFilter<int32_t> f(kBessel, kLowPass, 6, fc, 0.0, -0.1);
      ASSERT_TRUE(f.Apply(in.data(), want.data(), n));
      MkFilter<double> fd;
      fd.Design(kBessel, kLowPass, 6, fc, 0.0, -0.1);
      ASSERT_TRUE(fd.Apply(inD.data(), wantD.data(), n));
    } else {
      const bool causal = c.expect == Causal;
      GaussianFilterInt(causal, fc, in.data(), want.data(), n, nullptr, c.limit, nullptr, false);
      GaussianFilter(causal, fc, inD.data(), wantD.data(), n, nullptr, c.limit, nullptr, false);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(gotD, wantD);
  }
}

// A coefficient limit from the settings beyond kMaxGaussianCoefficients
// filters as that limit: at a cut-off of 1e-9 of the sampling rate the
// kernel would otherwise ask for 4 sigma = 5.3e8 weights.
TEST(FilterDispatch, KernelStaysWithinTheLargestCoefficientLimit) {
  const int n = 4;
  const double fc = 1e-9;
  const std::vector<int32_t> in = Trace(n);
  for (const int kind : {0, 1}) {
    std::vector<int32_t> got(n), want(n);
    FilterInts(DigitalFilterSettings{kind, 8, 2147483647}, fc, in.data(), got.data(), n);
    const int m = GaussianFilterInt(kind == 1, fc, in.data(), want.data(), n, nullptr, kMaxGaussianCoefficients,
                                    nullptr, false);
    EXPECT_EQ(m, kMaxGaussianCoefficients - 1);
    EXPECT_EQ(got, want) << kind;
  }
}

// A model curve whose step falls on its first sample comes out as the same
// curve behind a long stretch of the level before the step, filtered whole
// and cut after that stretch, also where the curve's first sample is the
// level itself.
TEST(FilterDispatch, CurveAfterALevelSeesThatLevelAhead) {
  const int n = 120, lead = 400;
  const int32_t level = -500;
  std::vector<int32_t> curve(n);
  for (int i = 0; i < n; ++i) curve[i] = static_cast<int32_t>(3000.0 * std::exp(-i / 9.0) + 200.0);
  std::vector<int32_t> whole(lead, level);
  whole.insert(whole.end(), curve.begin(), curve.end());
  for (const int kind : {0, 1, 2})
    for (const double fc : {0.25, 0.05, 0.01}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " fc " << fc);
      const DigitalFilterSettings settings{kind, 8, 1000};
      std::vector<int32_t> expected(lead + n);
      FilterInts(settings, fc, whole.data(), expected.data(), lead + n);
      std::vector<int32_t> got(n);
      FilterIntsAfterLevel(settings, fc, level, curve.data(), got.data(), n);
      EXPECT_EQ(got, std::vector<int32_t>(expected.begin() + lead, expected.end()));

      const std::vector<double> curveD(curve.begin(), curve.end()), wholeD(whole.begin(), whole.end());
      std::vector<double> expectedD(lead + n), gotD = curveD;
      FilterDoubles(settings, fc, wholeD.data(), expectedD.data(), lead + n);
      FilterDoublesAfterLevel(settings, fc, level, gotD.data(), gotD.data(), n);  // in place
      for (int i = 0; i < n; ++i) ASSERT_NEAR(gotD[i], expectedD[lead + i], 1e-9 * 3000) << i;

      // Starting at the level and stepping at its second sample, the curve
      // sees the level ahead as well; for the Gaussians, which hold the first
      // sample, that is the plain filter. The Bessel filter starts from the
      // mean of its first samples, which lie past the step.
      std::vector<int32_t> atLevel = curve, plain(n);
      atLevel[0] = level;
      std::vector<int32_t> wholeAtLevel(lead, level);
      wholeAtLevel.insert(wholeAtLevel.end(), atLevel.begin(), atLevel.end());
      FilterInts(settings, fc, wholeAtLevel.data(), expected.data(), lead + n);
      FilterIntsAfterLevel(settings, fc, level, atLevel.data(), got.data(), n);
      EXPECT_EQ(got, std::vector<int32_t>(expected.begin() + lead, expected.end()));
      FilterInts(settings, fc, atLevel.data(), plain.data(), n);
      if (kind != 2) EXPECT_EQ(got, plain);
    }
}

// Where the Bessel filter cannot run, the trace passes unchanged rather than
// leaving the output as it was.
TEST(FilterDispatch, BesselPassesTraceItCannotFilter) {
  struct Case {
    double fc;
    int n, order;
  };
  const Case cases[] = {{0.1, 8, 8}, {0.1, 3, 8}, {0.5, 100, 4}, {0.0, 100, 4}, {-1.0, 100, 4}, {1e-9, 100, 8}};
  for (const Case& c : cases) {
    const std::vector<int32_t> in = Trace(c.n);
    std::vector<int32_t> out(c.n, 99999);
    BesselFilterInt(c.fc, in.data(), out.data(), c.n, c.order);
    EXPECT_EQ(out, in) << c.fc << " " << c.n << " " << c.order;
  }
}

// The display and export filter of kind 2 at the default order and a corner
// of 0.001 (100 Hz at 100 kHz): a step settles at its height, in ints and
// doubles alike.
TEST(FilterDispatch, BesselStepSettlesAtALowCorner) {
  const int n = 20000;
  std::vector<int32_t> in(n, 1000), out(n);
  for (int i = 0; i < 20; ++i) in[i] = 0;
  const std::vector<double> inD(in.begin(), in.end());
  std::vector<double> outD(n);
  const DigitalFilterSettings settings{2, 8, 1000};
  FilterInts(settings, 0.001, in.data(), out.data(), n);
  FilterDoubles(settings, 0.001, inD.data(), outD.data(), n);
  EXPECT_EQ(out[0], 0);
  EXPECT_NEAR(out[n - 1], 1000, 1);
  EXPECT_NEAR(outD[n - 1], 1000.0, 1e-6);
  // Its overshoot is 0.344 % (the peak of scipy's sosfilt of the same
  // design, bessel(8, 0.002, norm='phase', output='sos')).
  int peak = 0;
  for (int i = 0; i < n; ++i) peak = std::max(peak, std::abs(out[i]));
  EXPECT_EQ(peak, 1003);
}

TEST(SimpleFilters, MeansAndRcFilter) {
  struct MeanCase {
    std::vector<int32_t> v;
    int32_t mean;
  };
  const MeanCase means[] = {{{1, 2}, 1}, {{-1, -2}, -1}, {{}, 0}, {{5, 6, 7}, 6}};
  for (const MeanCase& c : means) EXPECT_EQ(MeanOfInts(c.v.data(), static_cast<int>(c.v.size())), c.mean);
  const double d[] = {1, 2, 4};
  EXPECT_DOUBLE_EQ(MeanOfDoubles(d, 3), 7.0 / 3);
  EXPECT_EQ(MeanOfDoubles(d, 0), 0);

  struct RcCase {
    double x;
    std::vector<double> in, out;
  };
  const RcCase rc[] = {{0, {1, 5, -2}, {1, 5, -2}}, {1, {4, 8, 0}, {4, 6, 3}}, {3, {0, 4, 4}, {0, 1, 1.75}}};
  for (const RcCase& c : rc) {
    std::vector<double> y = c.in;
    RcFilter(c.x, y.data(), y.data(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(y[i], c.out[i]) << c.x << " " << i;
  }
}

double Amplitude(const std::vector<int32_t>& y, double freq) {
  // Least-squares amplitude of the given frequency, away from the edges.
  double c = 0, s = 0;
  const int n = static_cast<int>(y.size());
  for (int i = 0; i < n; ++i) {
    c += y[i] * std::cos(2 * std::numbers::pi * freq * i);
    s += y[i] * std::sin(2 * std::numbers::pi * freq * i);
  }
  return 2 * std::hypot(c, s) / n;
}

TEST(SimpleFilters, DftLowPass) {
  for (int n : {1024, 1000}) {
    SCOPED_TRACE(n);
    const double low = 5.0 / n, high = 200.0 / n;
    std::vector<int32_t> in(n), out(n);
    for (int i = 0; i < n; ++i)
      in[i] = static_cast<int32_t>(500 + 1000 * std::sin(2 * std::numbers::pi * low * i) +
                                   1000 * std::sin(2 * std::numbers::pi * high * i));
    DftLowPassFilter(0.05, in.data(), out.data(), n);
    EXPECT_NEAR(Amplitude(out, low), 1000, 5);
    EXPECT_LT(Amplitude(out, high), 10);
    double mean = 0;
    for (int v : out) mean += v;
    EXPECT_NEAR(mean / n, 500, 2);
  }
  struct Case {
    double fc;
    int n;
    bool copies;  // else the output stays as it was
  };
  const Case cases[] = {{0.0, 100, false}, {1.0, 100, false}, {-0.2, 100, false}, {0.3, 1, false},
                        {0.005, 100, true}};  // fc n < 1: no coefficient below the corner
  for (const Case& c : cases) {
    std::vector<int32_t> in(c.n), out(c.n, -77);
    for (int i = 0; i < c.n; ++i) in[i] = i * i;
    DftLowPassFilter(c.fc, in.data(), out.data(), c.n);
    EXPECT_EQ(out, c.copies ? in : std::vector<int32_t>(c.n, -77)) << c.fc << " " << c.n;
  }
}

}  // namespace
