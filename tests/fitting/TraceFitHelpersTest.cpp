// The reversal-potential estimate and the span polynomial: closed forms on
// small generated traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/recording/Recording.h"
#include "fitting/PolynomialTraceFit.h"
#include "fitting/ReversalPotential.h"

namespace {

// One series of one entry at 10 kHz whose segments (mV, ms) hold the given
// constant currents (sample units, scale 1e-12).
Recording Staircase(const std::vector<std::pair<double, double>>& segments, const std::vector<int>& currents) {
  Recording r;
  r.AllocTables(1, 1);
  Series& ser = r.GetSeries(0);
  ser.firstEntry = 0;
  ser.entryCount = 1;
  ser.SampleTime = 1e-4;
  std::vector<std::int32_t> samples;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    StimSegment seg;
    seg.V = segments[k].first / 1000.0;
    seg.T = segments[k].second / 1000.0;
    ser.segments.push_back(seg);
    const int length = static_cast<int>(std::lround(seg.T / ser.SampleTime));
    samples.insert(samples.end(), static_cast<std::size_t>(length), currents[k]);
  }
  r.GetEntry(0).SetChannelData(0, samples);
  r.GetEntry(0).SetChannelScale(0, 1e-12);
  return r;
}

}  // namespace

TEST(ReversalPotential, EstimatesFromPoints) {
  struct Case {
    const char* what;
    std::vector<double> v, i;
    double expected;
    const char* message;
  };
  const Case cases[] = {
      {"crossing", {-80, 20}, {-1e-9, 0.25e-9}, 0.0, ""},
      {"unordered crossing", {20, -80}, {0.25e-9, -1e-9}, 0.0, ""},
      {"last crossing wins", {-60, -40, -20, 0}, {-1, 1, -1, 1}, -10.0, ""},
      // All inward: through the two points nearest to zero, (-20, -1) and (0, -0.5).
      {"extrapolated", {-40, -20, 0}, {-3, -1, -0.5}, 20.0, ""},
      // -80 twice: (-1 + -3) / 2 = -2, then the line through (-80, -2) and (20, 2).
      {"equal voltages merged", {-80, 20, -80}, {-1, 2, -3}, -30.0, ""},
      {"equal currents", {-80, 20}, {1, 1}, 0.0, ""},
      {"one point", {-80}, {1}, 0.0, "found a trace with too few points"},
      {"one voltage", {-80, -80}, {1, 2}, 0.0, "too few segments with different voltage"},
  };
  for (const Case& c : cases) {
    const ReversalEstimate e = EstimateReversal(c.v, c.i);
    EXPECT_NEAR(e.value, c.expected, 1e-9) << c.what;
    EXPECT_EQ(e.message, c.message) << c.what;
  }
}

// Each segment's mean is taken near its end; segments of one sample give
// no point; a window past the trace's end is skipped.
TEST(ReversalPotential, SegmentMeansOfAStaircase) {
  const Recording r = Staircase({{-80, 10}, {-40, 10}, {20, 10}}, {-400, -200, 100});
  std::vector<double> v, i;
  SegmentMeanCurrents(r, 0, 0, v, i);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NEAR(v[1], -40, 1e-9);
  EXPECT_NEAR(i[0], -400e-12, 1e-18);
  EXPECT_NEAR(i[2], 100e-12, 1e-18);
  // -40 + 200 * 60 / 300 mV
  EXPECT_NEAR(ReversalPotentialOfEntry(r, 0, 0).value, 0.0, 1e-9);

  const Recording shortSegments = Staircase({{-80, 0.1}, {20, 0.1}}, {-1, 1});
  const ReversalEstimate none = ReversalPotentialOfEntry(shortSegments, 0, 0);
  EXPECT_EQ(none.message, "found a trace with too few points");

  Recording cut = Staircase({{-80, 10}, {20, 10}}, {-100, 100});
  cut.GetEntry(0).SetChannelNumPoints(0, 150);
  SegmentMeanCurrents(cut, 0, 0, v, i);
  EXPECT_EQ(v.size(), 1u) << "the second segment's window lies past the last sample";
}

// x runs from -q to L-1-q sample intervals with q = L/2 truncated: a line in
// the sample index shows q in its constant.
TEST(SpanPolynomial, TimeFromTheMiddleOfTheSpan) {
  const double dt = 1e-4;
  for (int length : {7, 8}) {
    std::vector<std::int32_t> samples(static_cast<std::size_t>(length)), curve(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) samples[static_cast<std::size_t>(i)] = 100 * i;
    double coef[2] = {};
    ASSERT_EQ(FitSpanPolynomial(2, samples.data(), length, 1, length, dt, coef, curve.data()), "");
    EXPECT_NEAR(coef[0], 100.0 * (length / 2), 1e-6) << length;
    EXPECT_NEAR(coef[1], 100.0 / dt, 1e-3) << length;
    for (int i = 0; i < length; ++i) EXPECT_EQ(curve[static_cast<std::size_t>(i)], 100 * i) << length << " " << i;
  }
}

TEST(SpanPolynomial, ExactCubicOnTheFittedPartOnly) {
  const double dt = 1e-3;
  const int length = 40, fitted = 25;
  // At x = k ms the cubic is 500 - 20 k + 3 k^2 + k^3: whole sample values.
  const double c[4] = {500, -2e4, 3e6, 1e9};
  auto cubic = [&](int i) {
    const double x = (i - length / 2) * dt;
    return c[0] + x * (c[1] + x * (c[2] + x * c[3]));
  };
  std::vector<std::int32_t> samples(length), curve(length);
  // The last 25 samples follow the cubic (mode 1), the first ones do not.
  for (int i = 0; i < length; ++i)
    samples[static_cast<std::size_t>(i)] = i < length - fitted ? 99999 : static_cast<std::int32_t>(std::lround(cubic(i)));
  double coef[4] = {};
  ASSERT_EQ(FitSpanPolynomial(4, samples.data(), length, 1, fitted, dt, coef, curve.data()), "");
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(coef[k], c[k], 1e-6 * std::fabs(c[k])) << k;
  for (int i = 0; i < length; ++i) EXPECT_NEAR(curve[static_cast<std::size_t>(i)], cubic(i), 1.0) << i;

  // No polynomial: the reason, and the coefficients and curve of the last
  // fit stay as they were.
  const std::vector<std::int32_t> fittedCurve = curve;
  struct Refused {
    int m, fitted;
    const char* text;
  };
  const Refused refusals[] = {
      {4, 3, "The polynomial was not fitted: 3 points cannot determine 4 coefficients."},
      {31, fitted, "The polynomial was not fitted: it takes 1 to 30 coefficients."},
      {0, fitted, "The polynomial was not fitted: it takes 1 to 30 coefficients."},
  };
  for (const Refused& r : refusals)
    EXPECT_EQ(FitSpanPolynomial(r.m, samples.data(), length, 1, r.fitted, dt, coef, curve.data()), r.text) << r.m;
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(coef[k], c[k], 1e-6 * std::fabs(c[k])) << k;
  EXPECT_EQ(curve, fittedCurve);
}

// 30 coefficients on 5000 samples of 1000 sin(6x) + 300 x^2 - 50, x from
// -1 s to 0.9996 s: the curve reaches the least-squares optimum, and the
// reported powers of x describe the same curve.
TEST(SpanPolynomial, ThirtyCoefficientsReachTheLeastSquaresOptimum) {
  constexpr int kLength = 5000, kHalf = kLength / 2;
  constexpr double kDt = 4e-4;
  // Sum of squares of samples minus the curve (truncated toward zero) at the
  // optimum, from Debian's python3-numpy: numpy.polynomial.legendre.legfit
  // of the same samples on the sample index mapped onto [-1, 1], curve
  // numpy.trunc(legval(...)). The normal equations gave 17,354.
  struct Case {
    int m;
    double optimum;
  };
  const Case cases[] = {{4, 1537035389.0}, {10, 35570.0}, {30, 2555.0}};
  std::vector<std::int32_t> samples(kLength), curve(kLength);
  for (int i = 0; i < kLength; ++i) {
    const double x = (i - kHalf) * kDt;
    samples[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(std::lround(1000 * std::sin(6 * x) + 300 * x * x - 50));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m);
    double coef[30] = {};
    ASSERT_EQ(FitSpanPolynomial(c.m, samples.data(), kLength, 1, kLength, kDt, coef, curve.data()), "");
    double ssq = 0.0, worst = 0.0;
    for (int i = 0; i < kLength; ++i) {
      const double d = samples[static_cast<std::size_t>(i)] - curve[static_cast<std::size_t>(i)];
      ssq += d * d;
      const double x = (i - kHalf) * kDt;
      double power = 0.0;
      for (int k = c.m - 1; k >= 0; --k) power = power * x + coef[k];
      // The curve is the polynomial truncated toward zero.
      const double ahead = std::copysign(1.0, power) * (power - curve[static_cast<std::size_t>(i)]);
      worst = std::max({worst, ahead - 1.0, -ahead});
    }
    // A curve value just at a whole number may truncate either way.
    EXPECT_NEAR(ssq, c.optimum, 0.01 * c.optimum);
    EXPECT_LT(worst, 1e-6) << "the powers of x are the curve's polynomial";
  }
}

// A curve value beyond the sample range is stored as 0, not held at the edge.
TEST(SpanPolynomial, CurveBeyondTheSampleRangeIsZero) {
  const std::int32_t samples[] = {0, 2000000000, 0};
  std::int32_t curve[3] = {1, 1, 1};
  double coef[2] = {};
  ASSERT_EQ(FitSpanPolynomial(2, samples, 3, 2, 2, 1e-4, coef, curve), "");
  EXPECT_EQ(curve[0], 0);
  EXPECT_EQ(curve[1], 2000000000);
  EXPECT_EQ(curve[2], 0) << "4e9 on the line";
}
