/*
 * Checks recursive filters that are designed from a kind, a band, an order, corners given as
 * fractions of the sampling rate and a ripple, and then run over sample buffers with Apply. A
 * design comes either from Design, whose result is tested, or from the designing constructor
 * followed by Valid; after a refusal Error holds a message and Apply returns false. Expected
 * values come from hand calculation, from the difference equation built out of XCoeffs and
 * YCoeffs, and from stored step responses. The closing tests cover Bessel polynomial coefficients
 * and small complex helpers.
 */
#include "core/numerics/MkFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace mkfilter;

TEST(MkFilter, FirstOrderBesselAtQuarterRate) {
  MkFilter<double> f;
  ASSERT_TRUE(f.Design(kBessel, kLowPass, 1, 0.25, 0.0, -0.1)) << f.Error();
  // Prewarping gives tan(pi * 0.25) / pi = 1 / pi. The prototype pole at -1 scales by 2 pi / pi to
  // s = -2, and the bilinear map (2 + s) / (2 - s) puts it at z = 0. With the zero at -1 the
  // recursion becomes y[n] = x[n] + x[n-1], hence the feedback of 0 and the DC gain of 2.
  EXPECT_NEAR(f.Warped1(), 1.0 / std::numbers::pi, 1e-15);
  EXPECT_NEAR(f.SPole(0).real(), -2.0, 1e-12);
  EXPECT_NEAR(std::abs(f.ZPole(0)), 0.0, 1e-12);
  EXPECT_EQ(f.ZZero(0), dcomplex(-1.0, 0.0));
  EXPECT_NEAR(f.XCoeffs()[0], 1.0, 1e-12);
  EXPECT_NEAR(f.XCoeffs()[1], 1.0, 1e-12);
  EXPECT_NEAR(f.YCoeffs()[0], 0.0, 1e-12);
  EXPECT_NEAR(f.DcGain().real(), 2.0, 1e-12);
  // The first sample, then the mean of each sample and its predecessor.
  const std::vector<double> in = {4, 8, 2, 6, -10};
  std::vector<double> out(in.size());
  ASSERT_TRUE(f.Apply(in.data(), out.data(), 5));
  // Inputs 4 and 8 give (4 + 8) / 2 = 6. The first output is 4 because the history before the data
  // is taken as the first sample itself.
  const double expected[] = {4, 6, 5, 4, -2};
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(out[j], expected[j], 1e-12) << j;
}

TEST(MkFilter, ArgumentsAreClampedOrRejectedNeverFatal) {
  struct Case {
    int kind, band, order;
    double f1, ripple;
    bool valid;
    // What the accessors must report after clamping, also for designs that are refused.
    int kindDesigned, bandDesigned, orderDesigned;
    double rippleDesigned;
  };
  // The order is clamped to 1..10, an unknown kind 5 becomes 2, band -1 becomes 0, and a positive
  // ripple falls back to -0.1. A ripple of exactly 0 is kept, so that the Chebyshev design fails
  // on it instead of being replaced quietly.
  const Case cases[] = {
      {kBessel, kLowPass, 0, 0.1, -0.1, true, 0, 0, 1, -0.1},
      {kBessel, kLowPass, -3, 0.1, -0.1, true, 0, 0, 1, -0.1},
      {kBessel, kLowPass, 12, 0.1, -0.1, true, 0, 0, 10, -0.1},
      {5, kLowPass, 3, 0.1, -0.5, true, 2, 0, 3, -0.5},
      {kChebyshev, kLowPass, 3, 0.1, 1.0, true, 2, 0, 3, -0.1},
      {kButterworth, -1, 4, 0.1, -0.1, true, 1, 0, 4, -0.1},
      {kBessel, kLowPass, 4, 0.5, -0.1, false, 0, 0, 4, -0.1},   // corner at Nyquist
      {kBessel, kLowPass, 4, 0.0, -0.1, false, 0, 0, 4, -0.1},   // no corner
      {kChebyshev, kLowPass, 3, 0.1, 0.0, false, 2, 0, 3, 0.0},  // no ripple: degenerate Chebyshev
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " band " << c.band << " order " << c.order << " f1 "
                                    << c.f1 << " ripple " << c.ripple);
    MkFilter<int32_t> f(c.kind, c.band, c.order, c.f1, 0.0, c.ripple);
    EXPECT_EQ(f.Valid(), c.valid) << f.Error();
    EXPECT_EQ(f.Error().empty(), c.valid);
    EXPECT_EQ(f.Kind(), c.kindDesigned);
    EXPECT_EQ(f.Band(), c.bandDesigned);
    EXPECT_EQ(f.Order(), c.orderDesigned);
    EXPECT_EQ(f.Ripple(), c.rippleDesigned);
    // The output starts at -1, a value the constant input of 100 would not produce, so an
    // untouched buffer can be told from a filtered one.
    std::vector<int32_t> in(40, 100), out(40, -1);
    EXPECT_EQ(f.Apply(in.data(), out.data(), 40), c.valid);
    if (!c.valid) {
      EXPECT_EQ(out[0], -1);
    }
  }
  MkFilter<double> cheb;
  EXPECT_FALSE(cheb.Design(kChebyshev, kLowPass, 3, 0.1, 0.0, 0.0));
  EXPECT_NE(cheb.Error().find("mkfilter: bug: Chebyshev y="), std::string::npos) << cheb.Error();
}

// Response at the corner relative to DC: the defining property of each prototype.
TEST(MkFilter, CornerResponseOfPrototypes) {
  struct Case {
    int kind, order;
    double f1, ripple, ratio;
  };
  // Butterworth is 3 dB down at its corner whatever the order. Chebyshev is down by its ripple:
  // -0.5 dB is a ratio of 10^(-0.025) = 0.944. The Chebyshev orders are odd on purpose, since an
  // even order has its DC gain at the bottom of the ripple, where the ratio to the corner would be
  // 1.
  const Case cases[] = {
      {kButterworth, 2, 0.1, -0.1, std::sqrt(0.5)},
      {kButterworth, 5, 0.02, -0.1, std::sqrt(0.5)},
      {kChebyshev, 3, 0.1, -0.5, std::pow(10.0, -0.5 / 20)},
      {kChebyshev, 5, 0.05, -1.0, std::pow(10.0, -1.0 / 20)},
  };
  for (const Case& c : cases) {
    MkFilter<double> f;
    ASSERT_TRUE(f.Design(c.kind, kLowPass, c.order, c.f1, 0.0, c.ripple)) << f.Error();
    EXPECT_NEAR(std::abs(f.CentreGain()) / std::abs(f.DcGain()), c.ratio, 1e-9) << c.kind << " " << c.order;
    // A low-pass from the bilinear map has its zeros at z = -1, which is the Nyquist frequency, so
    // the gain there vanishes.
    EXPECT_NEAR(std::abs(f.NyquistGain()), 0.0, 1e-9);
  }
}

TEST(MkFilter, ApplyMatchesItsDifferenceEquation) {
  const int order = 4, n = 500;
  MkFilter<double> f;
  ASSERT_TRUE(f.Design(kBessel, kLowPass, order, 0.05, 0.0, -0.1)) << f.Error();
  const double* xc = f.XCoeffs();
  const double* yc = f.YCoeffs();
  // The coefficients are not normalised; dividing by the DC gain is what makes a constant input
  // come out at its own height.
  const double gain = std::abs(f.DcGain());

  // Unit DC gain: a constant stays constant from the first output on.
  std::vector<double> constant(n, 3.5), out(n);
  ASSERT_TRUE(f.Apply(constant.data(), out.data(), n));
  for (int j = 0; j < n; ++j) ASSERT_NEAR(out[j], 3.5, 1e-9) << j;

  std::mt19937 gen(3);
  std::normal_distribution<double> noise(0.0, 100.0);
  std::vector<double> x(n);
  for (double& v : x) v = noise(gen);
  ASSERT_TRUE(f.Apply(x.data(), out.data(), n));
  // Direct evaluation: inputs before index 1 and outputs before 0 are the
  // steady state of a constant input at the mean of the first `order` samples.
  double mean = 0;
  for (int k = 0; k < order; ++k) mean += x[k];
  mean /= order;
  // Index 0 also reads as the mean, so at j = 0 the whole input window is the mean and the first
  // output equals the mean of the first four samples.
  auto input = [&](int i) { return i < 1 ? mean : x[i]; };
  std::vector<double> s(n);
  auto past = [&](int i) { return i < 0 ? mean * gain : s[i]; };
  for (int j = 0; j < n; ++j) {
    double sum = 0;
    // Coefficients are stored oldest first: xc[order] weights the current input and xc[0] the one
    // `order` samples back. The feedback has one term fewer, as yc[order - 1] weights the previous
    // output.
    for (int k = 0; k <= order; ++k) sum += xc[k] * input(j - order + k);
    for (int k = 0; k < order; ++k) sum += yc[k] * past(j - order + k);
    s[j] = sum;
    // The recursion runs on unnormalised outputs, so the gain is divided out here and not fed
    // back. The tolerance grows with the output because the noise has a deviation of 100.
    ASSERT_NEAR(out[j], s[j] / gain, 1e-9 * (1 + std::fabs(out[j]))) << j;
  }

  // In place, the same; the int filter truncates the same values.
  std::vector<double> inPlace = x;
  f.Apply(inPlace.data(), inPlace.data(), n);
  // Exact equality: input and output may be the same buffer, so a sample must be read before its
  // place is overwritten.
  EXPECT_EQ(inPlace, out);
}

TEST(MkFilter, ApplyNeedsAsManySamplesAsTaps) {
  MkFilter<double> f;
  ASSERT_TRUE(f.Design(kBessel, kLowPass, 6, 0.1, 0.0, -0.1));
  std::vector<double> in(6, 2.0), out(6, -1.0);
  // The start-up state is the mean of the first `order` samples, so order 6 refuses 5 samples and
  // leaves the output alone, yet accepts exactly 6.
  EXPECT_FALSE(f.Apply(in.data(), out.data(), 5));
  EXPECT_EQ(out[0], -1.0);
  EXPECT_TRUE(f.Apply(in.data(), out.data(), 6));
  EXPECT_NEAR(out[5], 2.0, 1e-12);
}

// The step response of the cascade against scipy.signal's sosfilt of the
// same designs, computed once with python3-scipy 1.10:
//   sos = bessel(order, 2 * fc, 'low', norm='phase', output='sos')  (kind 0)
//   sos = butter(order, 2 * fc, 'low', output='sos')                (kind 1)
//   y = sosfilt(sos, x), x = 0 for 20 samples, then 1; y[20 + k] below.
// The Bessel poles of the table have 7 digits.
TEST(MkFilter, StepResponseMatchesScipySections) {
  struct Case {
    int kind, order;
    double fc;
    // Sample offsets after the step, ascending; the last one fixes the length of the run.
    int k[5];
    double y[5];
    double tolerance;
  };
  const Case cases[] = {
      {kBessel, 8, 0.001, {300, 600, 900, 1200, 3000},
       {0.001105942479, 0.06920285477, 0.3903540806, 0.79741128, 0.9998739984}, 1e-6},
      {kBessel, 10, 1e-4, {6000, 9000, 12000, 20000, 40000},
       {0.01084965001, 0.1377736873, 0.4856436916, 1.001064068, 0.9999905677}, 1e-6},
      {kButterworth, 8, 0.001, {300, 600, 900, 1500, 4000},
       {0.00128546196, 0.09143731081, 0.5542507748, 1.108486166, 0.9949980701}, 1e-9},
      {kButterworth, 10, 1e-4, {6000, 9000, 15000, 25000, 60000},
       {0.01427733998, 0.2008358422, 1.15756162, 1.032049771, 0.9994511762}, 1e-9},
      {kBessel, 4, 0.25, {1, 2, 3, 5, 10}, {0.3922334767, 0.8403608379, 1.071097796, 0.9828084384, 0.9997469229},
       1e-6},
      {kButterworth, 3, 0.4, {1, 2, 3, 5, 10}, {1.18185652, 0.9891303793, 0.9353628611, 0.9456218487, 0.9845946449},
       1e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " order " << c.order << " fc " << c.fc);
    MkFilter<double> f;
    ASSERT_TRUE(f.Design(c.kind, kLowPass, c.order, c.fc, 0.0, -0.1)) << f.Error();
    // Poles are taken in pairs, and an odd order leaves one section with a single pole: order 3
    // gives 2 sections, order 8 gives 4.
    EXPECT_EQ(f.SectionCount(), (c.order + 1) / 2);
    const int n = 20 + c.k[4] + 1;
    std::vector<double> x(n, 1.0), y(n);
    // Twenty leading zeros exceed the highest order, 10, so the start-up mean is 0 and the filter
    // starts at rest like sosfilt without an initial state.
    for (int i = 0; i < 20; ++i) x[i] = 0.0;
    ASSERT_TRUE(f.Apply(x.data(), y.data(), n));
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(y[20 + c.k[i]], c.y[i], c.tolerance) << c.k[i];
  }
}

// A step of 1000 settles at 1000 (within the int output's truncation, 0.1 %)
// at every order and at corners from 1e-4 to 0.4 of the sampling rate. The
// polynomial's single recursion diverged from 2.4e-4 down (order 5) and
// ended at 987.5 at order 10 and 0.01.
TEST(MkFilter, StepSettlesAtItsHeightAtEveryOrderAndCorner) {
  const double corners[] = {1e-4, 3e-4, 0.001, 0.01, 0.1, 0.25, 0.4};
  for (const int kind : {kBessel, kButterworth})
    for (int order = 1; order <= 10; ++order)
      for (const double fc : corners) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " order " << order << " fc " << fc);
        MkFilter<int32_t> f(kind, kLowPass, order, fc, 0.0, -0.1);
        ASSERT_TRUE(f.Valid()) << f.Error();
        // The settling time grows as 1 / fc, so the length does too: about 250000 samples at 1e-4,
        // but 102 at 0.4.
        const int n = 40 + static_cast<int>(25.0 / fc);
        std::vector<int32_t> samples(n, 1000);
        for (int i = 0; i < 20; ++i) samples[i] = 0;
        ASSERT_TRUE(f.Apply(samples.data(), samples.data(), n));
        EXPECT_EQ(samples[0], 0);
        int worst = 0;
        // Judges the last tenth alone, after the overshoot has died out. A deviation of 1 is
        // allowed because 999.9999 truncates to 999.
        for (int i = n - n / 10; i < n; ++i) worst = std::max(worst, std::abs(samples[i] - 1000));
        EXPECT_LE(worst, 1);
      }
}

TEST(MkFilter, CornersTooLowForTheSectionsAreRefused) {
  struct Case {
    int order;
    double fc;
    bool valid;
  };
  // The limit depends on the order. At z = 1 the denominator of a pole pair is of the order (2 pi
  // fc)^2, about 4e-13 for 1e-7, while that of a single pole is near 2 pi fc, about 6e-9 for 1e-9.
  // Order 1 therefore still runs at a corner where order 2 is long refused.
  const Case cases[] = {{10, 3e-6, true}, {10, 1e-7, false}, {2, 1e-7, false}, {1, 1e-9, true}, {1, 1e-12, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << " fc " << c.fc);
    MkFilter<int32_t> f(kBessel, kLowPass, c.order, c.fc, 0.0, -0.1);
    EXPECT_EQ(f.Valid(), c.valid) << f.Error();
    std::vector<int32_t> in(40, 100), out(40, -1);
    EXPECT_EQ(f.Apply(in.data(), out.data(), 40), c.valid);
    if (!c.valid) {
      // rfind with position 0 matches at the start or not at all, so this is a prefix test.
      EXPECT_EQ(f.Error().rfind("A recursive filter of order " + std::to_string(c.order) + " at a corner of ", 0), 0u)
          << f.Error();
      EXPECT_NE(f.Error().find("cannot run stably"), std::string::npos);
      EXPECT_EQ(out[0], -1) << "nothing applied";
    }
  }
}

TEST(MkFilter, HighAndBandPassAreNormalisedInTheirPassBand) {
  const int n = 4000;
  std::vector<double> in(n), out(n);
  struct Case {
    int band;
    double f1, f2, signal;  // the test frequency lies in the pass band
  };
  const Case cases[] = {{kHighPass, 0.05, 0.0, 0.45}, {kBandPass, 0.1, 0.15, 0.125}};
  for (const Case& c : cases) {
    MkFilter<double> f;
    ASSERT_TRUE(f.Design(kButterworth, c.band, 3, c.f1, c.f2, -0.1)) << f.Error();
    for (int i = 0; i < n; ++i) in[i] = std::cos(2 * std::numbers::pi * c.signal * i);
    ASSERT_TRUE(f.Apply(in.data(), out.data(), n));
    double peak = 0;
    // The first half is skipped as transient. The peak is read from samples, which can miss the
    // crest: at 0.45 cycles per sample there are 20 phases 18 degrees apart, so the largest sample
    // may read as low as cos(9 degrees) = 0.988 of the amplitude.
    for (int i = n / 2; i < n; ++i) peak = std::max(peak, std::fabs(out[i]));
    EXPECT_NEAR(peak, 1.0, 0.05) << c.band;
  }
}

TEST(BesselPolynomials, Coefficients) {
  struct Case {
    int n;
    std::vector<double> c, reverse, magnitude;
  };
  // Row 3 stands for s^3 + 6 s^2 + 15 s + 15, highest power first, then the same with the constant
  // first. Its squared magnitude at s = jw is (15 - 6 w^2)^2 + (15 w - w^3)^2 = 225 + 45 w^2 + 6
  // w^4 + w^6, listed in rising powers of w^2.
  const Case cases[] = {
      {1, {1, 1}, {1, 1}, {1, 1}},
      {2, {1, 3, 3}, {3, 3, 1}, {9, 3, 1}},
      {3, {1, 6, 15, 15}, {15, 15, 6, 1}, {225, 45, 6, 1}},
      {4, {1, 10, 45, 105, 105}, {105, 105, 45, 10, 1}, {11025, 1575, 135, 10, 1}},
  };
  for (const Case& c : cases) {
    std::vector<double> got(c.n + 1), rev(c.n + 1), mag(c.n + 1);
    BesselCoefficients(c.n, got.data());
    ReverseBesselCoefficients(c.n, rev.data());
    BesselMagnitudeSquared(c.n, mag.data());
    for (int k = 0; k <= c.n; ++k) {
      EXPECT_NEAR(got[k], c.c[k], 1e-9 * c.c[k]) << c.n << " " << k;
      EXPECT_NEAR(rev[k], c.reverse[k], 1e-9 * c.reverse[k]) << c.n << " " << k;
      EXPECT_NEAR(mag[k], c.magnitude[k], 1e-9 * c.magnitude[k]) << c.n << " " << k;
    }
  }
  // Degrees below 1 must write nothing, so the marker survives the three calls.
  double untouched[2] = {-1, -1};
  BesselCoefficients(0, untouched);
  ReverseBesselCoefficients(-1, untouched);
  BesselMagnitudeSquared(0, untouched);
  EXPECT_EQ(untouched[0], -1);
}

TEST(ComplexHelpers, Values) {
  struct Case {
    dcomplex z, root;
  };
  // The expected root is the principal one, with a real part of at least 0; -4 gives +2i, not -2i.
  // For the last case, (2 + i)^2 = 3 + 4i.
  const Case cases[] = {{{4, 0}, {2, 0}}, {{-4, 0}, {0, 2}}, {{0, 2}, {1, 1}}, {{0, -2}, {1, -1}}, {{3, 4}, {2, 1}}};
  for (const Case& c : cases) {
    EXPECT_NEAR(std::abs(ComplexSqrt(c.z) - c.root), 0.0, 1e-12) << c.z;
  }
  EXPECT_EQ(Hypot(3, 4), 5);
  // A negative argument yields 0 rather than NaN.
  EXPECT_EQ(SqrtOfPositive(-1), 0);
  EXPECT_EQ(SqrtOfPositive(9), 3);
  EXPECT_NEAR(std::abs(ComplexExp({1, std::numbers::pi}) - dcomplex(-std::numbers::e, 0)), 0, 1e-12);
}

}  // namespace
