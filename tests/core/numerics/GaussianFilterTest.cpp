#include "core/numerics/GaussianFilter.h"

// The reference sums must round like the filter: no fused multiply-add.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "core/numerics/FilterDispatch.h"
#include "core/numerics/SampleConversion.h"
#include "core/numerics/SimdLevel.h"

namespace {

using numerics::SimdLevel;

const SimdLevel kLevels[] = {SimdLevel::Base, SimdLevel::Avx2, SimdLevel::Avx512};

struct LevelGuard {
  explicit LevelGuard(SimdLevel level) { numerics::ForceSimdLevel(level); }
  ~LevelGuard() { numerics::ResetSimdLevel(); }
};

// The correlation with the explicit kernel, the first and last samples
// standing in beyond the ends, summed in the filter's documented order.
std::vector<double> Correlate(const std::vector<double>& w, bool causal, const std::vector<double>& x) {
  const int n = static_cast<int>(x.size());
  const int m = static_cast<int>(w.size()) - 1;
  auto at = [&](long long i) { return x[std::clamp<long long>(i, 0, n - 1)]; };
  std::vector<double> y(n);
  for (int j = 0; j < n; ++j) {
    double acc = w[0] * x[j];
    for (int k = 1; k <= m; ++k) acc = causal ? acc + w[k] * at(j - k) : acc + w[k] * (at(j - k) + at(j + k));
    y[j] = acc;
  }
  return y;
}

std::vector<int32_t> RandomTrace(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> dist(-30000, 30000);
  std::vector<int32_t> x(n);
  for (auto& v : x) v = dist(gen);
  return x;
}

TEST(GaussianFilter, KernelWidthAndWeights) {
  struct Case {
    double fc;
    int limit;
    int m;
    double w0, w1;  // NaN: not checked
  };
  const double any = NAN;
  const Case cases[] = {
      {0.2, 1000, 2, any, any},           // sigma 0.6625 >= 0.61
      {0.25, 1000, 1, 0.7191, 0.14045},   // sigma 0.53: three-tap form
      {0.25, 1, 1, 0.7191, 0.14045},      // the limit does not apply to the three-tap form
      {0.2, 1, 0, 1.0, any},              // limit 1: the filter copies
      {0.02, 1000, 26, any, any},         // 4 sigma = 26.5
      {0.0001, 1000, 999, any, any},      // capped at limit - 1
      {0.0001, 5000, 4999, any, any},     // beyond the fixed buffers
      {0.0, 1000, 0, 1.0, any},           // no cut-off: the trace stays as it is
      {-0.1, 1000, 0, 1.0, any},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fc " << c.fc << " limit " << c.limit);
    std::vector<double> in(50, 1.0), out(50, -7.0), w(std::max(c.limit, 2) + 1, -1.0);
    int count = -5;
    EXPECT_EQ(GaussianFilter(false, c.fc, in.data(), out.data(), 50, &count, c.limit, w.data(), true), c.m);
    EXPECT_EQ(count, -5);
    EXPECT_EQ(out[0], -7.0);
    EXPECT_EQ(GaussianFilter(false, c.fc, in.data(), out.data(), 50, &count, c.limit, w.data(), false), c.m);
    EXPECT_EQ(count, c.m + 1);
    double sum = w[0];
    for (int k = 1; k <= c.m; ++k) sum += 2 * w[k];
    EXPECT_NEAR(sum, 1.0, 1e-12);
    if (!std::isnan(c.w0)) {
      EXPECT_NEAR(w[0], c.w0, 1e-12);
    }
    if (!std::isnan(c.w1)) {
      EXPECT_NEAR(w[1], c.w1, 1e-12);
    }
    // The causal form doubles the side weights.
    std::vector<double> wc(w.size());
    GaussianFilter(true, c.fc, in.data(), out.data(), 50, &count, c.limit, wc.data(), false);
    for (int k = 1; k <= c.m; ++k) EXPECT_DOUBLE_EQ(wc[k], 2 * w[k]);
  }
  EXPECT_EQ(GaussianFilterDefault(0.0001, nullptr, nullptr, 0, true), 999);
}

// Every vector path, in place or not, for int and double samples, equals the
// explicit correlation to the last bit.
TEST(GaussianFilter, EqualsExplicitCorrelationBitForBit) {
  struct Case {
    double fc;
    int limit;
    int n;
  };
  const Case cases[] = {{0.25, 1000, 5000}, {0.02, 1000, 4099}, {0.003, 1000, 3000}, {0.003, 1000, 10},
                        {0.2, 1, 100},      {0.0001, 5000, 2500}, {0.02, 1000, 1}};
  for (SimdLevel level : kLevels) {
    LevelGuard guard(level);
    for (const Case& c : cases) {
      for (bool causal : {false, true}) {
        for (bool inPlace : {false, true}) {
          SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << " fc " << c.fc << " n " << c.n
                                          << " causal " << causal << " in place " << inPlace);
          const std::vector<int32_t> ints = RandomTrace(c.n, 7);
          const std::vector<double> doubles(ints.begin(), ints.end());
          std::vector<double> w(c.limit + 2);
          int count = 0;

          std::vector<int32_t> intOut = ints;
          const int32_t* intIn = inPlace ? intOut.data() : ints.data();
          if (!inPlace) std::fill(intOut.begin(), intOut.end(), 12345);
          GaussianFilterInt(causal, c.fc, intIn, intOut.data(), c.n, &count, c.limit, w.data(), false);
          w.resize(count);
          const std::vector<double> expected = Correlate(w, causal, doubles);
          for (int j = 0; j < c.n; ++j) ASSERT_EQ(intOut[j], numerics::ToSample(expected[j])) << "at " << j;

          std::vector<double> out = doubles;
          const double* in = inPlace ? out.data() : doubles.data();
          if (!inPlace) std::fill(out.begin(), out.end(), 12345.0);
          GaussianFilter(causal, c.fc, in, out.data(), c.n, nullptr, c.limit, nullptr, false);
          for (int j = 0; j < c.n; ++j) ASSERT_EQ(out[j], expected[j]) << "at " << j;
        }
      }
    }
  }
}

// A held level comes out at that level up to the first and last samples,
// in every form a caller can reach, including a kernel wider than the trace.
TEST(GaussianFilter, HeldLevelKeptAtBothEnds) {
  using DoubleForm = std::function<void(double fc, const double* in, double* out, int n)>;
  using IntForm = std::function<void(double fc, const int32_t* in, int32_t* out, int n)>;
  struct Form {
    const char* name;
    DoubleForm doubles;
    IntForm ints;
  };
  auto dispatch = [](int kind) {
    return Form{"dispatch",
                [kind](double fc, const double* in, double* out, int n) {
                  FilterDoubles(DigitalFilterSettings{kind, 8, 1000}, fc, in, out, n);
                },
                [kind](double fc, const int32_t* in, int32_t* out, int n) {
                  FilterInts(DigitalFilterSettings{kind, 8, 1000}, fc, in, out, n);
                }};
  };
  Form forms[] = {
      {"symmetric",
       [](double fc, const double* in, double* out, int n) {
         GaussianFilter(false, fc, in, out, n, nullptr, 1000, nullptr, false);
       },
       [](double fc, const int32_t* in, int32_t* out, int n) {
         GaussianFilterInt(false, fc, in, out, n, nullptr, 1000, nullptr, false);
       }},
      {"causal",
       [](double fc, const double* in, double* out, int n) {
         GaussianFilter(true, fc, in, out, n, nullptr, 1000, nullptr, false);
       },
       [](double fc, const int32_t* in, int32_t* out, int n) {
         GaussianFilterInt(true, fc, in, out, n, nullptr, 1000, nullptr, false);
       }},
      {"default", [](double fc, const double* in, double* out, int n) { GaussianFilterDefault(fc, in, out, n, false); },
       nullptr},
      {"array",
       [](double fc, const double* in, double* out, int n) {
         GaussianFilterArray(fc, in, out, n, nullptr, 5000, nullptr, false);
       },
       nullptr},
      dispatch(0),
      dispatch(1),
      dispatch(2),
  };
  forms[4].name = "settings Gaussian";
  forms[5].name = "settings Gaussian causal";
  forms[6].name = "settings Bessel";
  const int n = 300;
  // 0.25: the three-tap kernel; 0.0001: half width 999 (4999 for the array
  // form), far wider than the trace.
  for (const double fc : {0.25, 0.05, 0.01, 0.0001}) {
    for (const Form& form : forms) {
      SCOPED_TRACE(testing::Message() << form.name << " fc " << fc);
      for (const int32_t level : {-12500, 7, 2000000001}) {
        const std::vector<double> in(n, level);
        std::vector<double> out(n, 0.0);
        form.doubles(fc, in.data(), out.data(), n);
        EXPECT_NEAR(out[0], level, 1e-9 * std::abs(level)) << level;
        EXPECT_NEAR(out[n - 1], level, 1e-9 * std::abs(level)) << level;
        if (!form.ints) continue;
        const std::vector<int32_t> ints(n, level);
        std::vector<int32_t> intOut(n, 0);
        form.ints(fc, ints.data(), intOut.data(), n);
        EXPECT_EQ(intOut[0], level);
        EXPECT_EQ(intOut[n - 1], level);
      }
    }
  }
}

// A held level that steps to 0 near the start and a ramp to the end, against
// scipy 1.10: scipy.ndimage.gaussian_filter1d(x, sigma, mode="nearest",
// radius=m) with sigma = 0.1325 / fc and m = int(4 sigma), the half width the
// filter uses. The causal column is the same kernel one-sided with its side
// weights doubled, over numpy.pad(x, (m, 0), mode="edge").
TEST(GaussianFilter, EndsMatchNearestModeReference) {
  const int n = 80;
  std::vector<double> x(n, 0.0);
  for (int i = 0; i < 6; ++i) x[i] = -125.0;
  for (int i = 60; i < n; ++i) x[i] = 3.0 + 5.0 * (i - 60);
  const std::vector<int32_t> ints(x.begin(), x.end());
  struct Case {
    double fc;
    bool causal;
    double expected[6];  // samples 0, 1, 2, n-3, n-2, n-1
  };
  const Case cases[] = {
      {0.05, false, {-122.703488102, -119.529813839, -113.506199746, 86.324922909, 89.902347244, 92.778733218}},
      {0.05, true, {-125.0, -125.0, -125.0, 77.557466436, 82.557466436, 87.557466436}},
      // Half width 53: the kernel is wider than the trace.
      {0.01, false, {-82.626038420, -79.120894126, -75.524745003, 69.124595856, 71.419809051, 73.621140885}},
      {0.01, true, {-125.0, -125.0, -125.0, 40.850544784, 44.990170452, 49.242281771}},
  };
  const int at[] = {0, 1, 2, n - 3, n - 2, n - 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fc " << c.fc << " causal " << c.causal);
    std::vector<double> out(n);
    std::vector<int32_t> intOut(n);
    GaussianFilter(c.causal, c.fc, x.data(), out.data(), n, nullptr, 1000, nullptr, false);
    GaussianFilterInt(c.causal, c.fc, ints.data(), intOut.data(), n, nullptr, 1000, nullptr, false);
    for (int k = 0; k < 6; ++k) {
      EXPECT_NEAR(out[at[k]], c.expected[k], 1e-8) << "sample " << at[k];
      EXPECT_EQ(intOut[at[k]], static_cast<int32_t>(std::trunc(c.expected[k]))) << "sample " << at[k];
    }
  }
}

TEST(SampleConversion, TruncatesButKeepsWholeNumbers) {
  struct Case {
    double value;
    int32_t sample;
  };
  const Case cases[] = {{999.7, 999},   {-999.7, -999},        {999.9999999999999, 1000}, {-1000.0000000000001, -1000},
                        {2.5, 2},       {-2.5, -2},            {0.999, 0},                {3e9, INT32_MAX},
                        {-3e9, INT32_MIN}, {2147483646.9999999, 2147483647}, {NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(numerics::ToSample(c.value), c.sample) << c.value;
}

// A flat int trace comes back flat, ends included, for any level and width:
// the weights sum to 1 only up to rounding, which truncation alone would turn
// into 1 less.
TEST(GaussianFilter, ConstantIntTracesStayExact) {
  int changed = 0;
  for (bool causal : {false, true})
    for (double fc : {0.25, 0.2, 0.1, 0.05, 0.02, 0.013, 0.005})
      for (int32_t c : {1, 7, 999, 1000, 4097, -3, -1000, 32767, 123456, 2000000001}) {
        const std::vector<int32_t> in(400, c);
        std::vector<int32_t> out(400);
        GaussianFilterInt(causal, fc, in.data(), out.data(), 400, nullptr, 1000, nullptr, false);
        for (int j = 0; j < 400; ++j) changed += out[j] != c;
      }
  EXPECT_EQ(changed, 0);
}

TEST(GaussianFilter, FullScaleIntsDoNotWrap) {
  const std::vector<int32_t> in(300, INT32_MAX);
  std::vector<int32_t> out(300);
  GaussianFilterInt(false, 0.05, in.data(), out.data(), 300, nullptr, 1000, nullptr, false);
  for (int j = 0; j < 300; ++j) ASSERT_GT(out[j], INT32_MAX - 2) << j;
}

TEST(GaussianFilter, SmoothTableUsesSigmaInAbscissaUnits) {
  // 101 points over 0..10: step 0.099; sigma 0.99 is 10 samples, so fc = 0.01325.
  const int n = 101;
  std::vector<double> in(n), out(n), expected(n);
  for (int i = 0; i < n; ++i) in[i] = std::sin(i * 0.3);
  GaussianSmoothTable(0.99, 0.0, 10.0, in.data(), out.data(), n);
  GaussianFilterDefault(std::fabs(10.0 / n * 0.1325 / 0.99), in.data(), expected.data(), n, false);
  EXPECT_EQ(out, expected);
}

}  // namespace
