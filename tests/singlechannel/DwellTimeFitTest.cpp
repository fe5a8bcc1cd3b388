// The maximum-likelihood fit of dwell times with sums of exponentials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "SingleChannelFixture.h"
#include "singlechannel/DwellTimeFit.h"

namespace {

constexpr double kDt = 1e-4;  // s: 1 sample = 0.1 ms

// Whole-sample dwells (at least 1) drawn from a mixture of exponentials
// with time constants in samples.
std::vector<std::int32_t> Draw(int n, const std::vector<double>& taus, const std::vector<double>& amps, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::int32_t> d(static_cast<std::size_t>(n));
  for (auto& v : d) {
    double pick = u(rng);
    std::size_t k = 0;
    while (k + 1 < amps.size() && pick > amps[k]) pick -= amps[k++];
    v = static_cast<std::int32_t>(std::ceil(-taus[k] * std::log(1.0 - u(rng))));
  }
  return d;
}

TEST(DwellTimeFitParams, AmplitudesSumToOne) {
  DwellTimeFitParams p;
  p.expCount = 1;
  p.amplitudes[0] = 0.3;
  p.NormaliseAmplitudes();
  EXPECT_EQ(p.amplitudes[0], 1.0);

  p.expCount = 2;
  p.amplitudes = {0.3, 5.0};
  p.fitAmplitude = {0, 1};
  p.NormaliseAmplitudes();
  EXPECT_DOUBLE_EQ(p.amplitudes[1], 0.7);

  p.expCount = 3;
  p.amplitudes = {1.0, 3.0, 0.0};
  p.fitAmplitude = {0, 0, 0};
  p.NormaliseAmplitudes();  // no free amplitude left: the fixed ones are scaled
  EXPECT_DOUBLE_EQ(p.amplitudes[0], 0.25);
  EXPECT_DOUBLE_EQ(p.amplitudes[1], 0.75);
}

TEST(DwellTimeFitParams, PackOrderAndTiedTau) {
  DwellTimeFitParams p;
  p.expCount = 3;
  p.taus = {1.0, 2.0, 3.0};
  p.amplitudes = {0.2, 0.3, 0.5};
  p.fitTau = {1, 1, 1};
  p.fitAmplitude = {1, 0, 1};
  p.linkTau2 = 1;
  p.tauRatio = 10.0;
  ASSERT_EQ(p.Pack(), 3);  // tau1, a1, tau3 (tau2 is tied, a3 the last: never packed)
  EXPECT_EQ(p.free[0], 1.0);
  EXPECT_DOUBLE_EQ(p.free[1], 0.2);
  EXPECT_EQ(p.free[2], 3.0);
  p.free[0] = 4.0;
  p.Unpack();
  EXPECT_EQ(p.taus[0], 4.0);
  EXPECT_EQ(p.taus[1], 40.0);
}

// -ln P(d) summed over the dwells of minDwell..maxDwell, with P the
// mixture's probability of each whole-sample length (the exponential
// density integrated over the sample) divided by a brute-force sum of those
// probabilities over every length from minDwell to maxDwell.
double BruteForceNegLogLikelihood(const std::vector<std::int32_t>& dwells, const std::vector<double>& tausSamples,
                                  const std::vector<double>& amps, int minDwell, int maxDwell) {
  auto probability = [&](int k) {
    double p = 0.0;
    for (std::size_t i = 0; i < amps.size(); ++i)
      p += amps[i] * (std::exp(-(k - 1) / tausSamples[i]) - std::exp(-k / tausSamples[i]));
    return p;
  };
  double total = 0.0;
  for (int k = minDwell; k <= maxDwell; ++k) total += probability(k);
  double sum = 0.0;
  for (int d : dwells)
    if (d >= minDwell && d <= maxDwell) sum -= std::log(probability(d) / total);
  return sum;
}

TEST(DwellTimeFitParams, LikelihoodOfWholeSampleDwellsEqualsABruteForceSum) {
  const std::vector<std::int32_t> dwells{1, 2, 5, 5, 29, 30, 3};
  struct Case {
    std::vector<double> taus;  // samples
    std::vector<double> amps;
    int minDwell, maxDwell;
  } cases[] = {
      {{2.0, 10.0}, {0.4, 0.6}, 2, 30},
      {{0.5, 7.0, 40.0}, {0.2, 0.5, 0.3}, 1, 60},
      {{3.0}, {1.0}, 3, 35},
      {{0.01, 12.0}, {0.7, 0.3}, 1, 40},  // far below a sample: bounded
      {{2.0, 10.0}, {0.4, 0.6}, 2, 20},   // 29 and 30 lie beyond the range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taus.size());
    DwellTimeFitParams p;
    p.expCount = static_cast<int>(c.taus.size());
    for (std::size_t i = 0; i < c.taus.size(); ++i) {
      p.taus[i] = c.taus[i] * kDt * 1000.0;
      p.amplitudes[i] = c.amps[i];
    }
    p.sampleInterval = kDt;
    p.minDwell = c.minDwell;
    p.maxDwell = c.maxDwell;
    p.SetDwells(dwells.data(), static_cast<int>(dwells.size()));
    const double expected = BruteForceNegLogLikelihood(dwells, c.taus, c.amps, c.minDwell, c.maxDwell);
    EXPECT_NEAR(p.NegLogLikelihood(), expected, 1e-10 * std::fabs(expected));
  }
}

// As a time constant goes to 0 the likelihood stays bounded: each dwell's
// probability is at most 1, so the negative log-likelihood never drops
// below 0, and no value comes out as NaN.
// The distinct lengths with their counts, as sorting all dwells gives
// them, whether the lengths lie close together or spread over the whole
// 32-bit range.
TEST(DwellTimeFitParams, DwellsGroupIntoAscendingLengthsWithTheirCounts) {
  std::vector<std::int32_t> spread = Draw(5000, {3.0, 3000.0}, {0.5, 0.5}, 11);
  spread.push_back(2000000000);
  spread.push_back(-7);
  spread.push_back(65536 + 5);
  spread.push_back(5);
  const std::vector<std::vector<std::int32_t>> cases{
      {}, {4}, {9, 3, 9, 9, 1, 3}, Draw(20000, {20.0, 2000.0}, {0.7, 0.3}, 5), spread};
  for (const std::vector<std::int32_t>& dwells : cases) {
    SCOPED_TRACE(dwells.size());
    std::vector<std::int32_t> sorted = dwells;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::int32_t> lengths;
    std::vector<int> counts;
    for (std::int32_t d : sorted) {
      if (lengths.empty() || lengths.back() != d) lengths.push_back(d), counts.push_back(0);
      ++counts.back();
    }
    DwellTimeFitParams p;
    p.SetDwells(dwells.data(), static_cast<int>(dwells.size()));
    EXPECT_EQ(p.Lengths(), lengths);
    EXPECT_EQ(p.DwellCount(), static_cast<int>(dwells.size()));
    for (std::size_t j = 0; j < lengths.size(); j += std::max<std::size_t>(1, lengths.size() / 7)) {
      const int longer = static_cast<int>(std::count_if(dwells.begin(), dwells.end(), [&](int d) { return d > lengths[j]; }));
      EXPECT_EQ(p.CountLongerThan(lengths[j]), longer) << lengths[j];
      EXPECT_EQ(p.CountLongerThan(lengths[j] - 1), longer + counts[j]) << lengths[j];
    }
  }
}

TEST(DwellTimeFitParams, LikelihoodIsBoundedForEveryTau) {
  const std::vector<std::int32_t> dwells{1, 1, 2, 7, 40};
  DwellTimeFitParams p;
  p.expCount = 2;
  p.amplitudes = {0.5, 0.5};
  p.sampleInterval = kDt;
  p.minDwell = 1;
  p.maxDwell = 1000;
  p.SetDwells(dwells.data(), 5);
  for (double tau : {1e-300, 1e-12, 1e-6, 1e-3, 0.01, 0.1, 1.0, 1e3, 1e12}) {
    p.taus = {tau, 1.0};
    const double v = p.NegLogLikelihood();
    EXPECT_TRUE(std::isfinite(v)) << tau;
    EXPECT_GE(v, 0.0) << tau;
  }
  p.taus = {0.1, 1.0};
  p.amplitudes = {1.2, -0.2};
  EXPECT_EQ(p.NegLogLikelihood(), 1e300) << "a negative amplitude is no mixture";
  p.amplitudes = {0.5, 0.5};
  p.taus[1] = 0.0;
  EXPECT_EQ(p.NegLogLikelihood(), 1e300);
  p.taus[1] = 1.0;
  p.minDwell = 100;  // every dwell shorter: nothing contributes
  EXPECT_EQ(p.NegLogLikelihood(), 0.0);
}

// Dwells of k >= minDwell samples drawn from one exponential: P(k) is
// geometric from minDwell on, and its maximum-likelihood time constant is
// 1 / ln(1 + 1 / m) samples, m the mean of k - minDwell.
double GeometricMle(const std::vector<std::int32_t>& dwells, int minDwell) {
  double sum = 0.0;
  int n = 0;
  for (int d : dwells)
    if (d >= minDwell) sum += d - minDwell, ++n;
  return 1.0 / std::log1p(n / sum) * kDt * 1000.0;  // ms
}

TEST(DwellTimeFit, OneExponentialGoesToTheMaximumLikelihoodEstimate) {
  const std::vector<std::int32_t> dwells = Draw(2000, {30.0}, {1.0}, 3);
  const int minDwell = 4;
  const double mle = GeometricMle(dwells, minDwell);

  DwellTimeFitParams p;
  p.expCount = 1;
  p.taus[0] = 1.0;
  p.fitTau[0] = 1;
  const DwellFitOutcome outcome =
      DwellTimeFit(p, kDt, static_cast<int>(dwells.size()), dwells.data(), minDwell, 2000000000, 1000, 0.2);
  EXPECT_EQ(outcome.refusal, "");
  EXPECT_EQ(outcome.end, FitEnd::Converged);
  EXPECT_NEAR(p.taus[0], mle, 1e-6 * mle);
  EXPECT_EQ(p.amplitudes[0], 1.0);
}

// Two exponentials fitted to a one-exponential record: one component
// carries the dwells at the one-exponential estimate, the other is no
// result of its own and the page says so.
// The time constant (samples) of a geometric law truncated to 1..maxDwell
// that makes the dwells of that range most probable: a golden-section
// search on the log-likelihood, whose only maximum it brackets.
double TruncatedGeometricMle(const std::vector<std::int32_t>& dwells, int maxDwell) {
  double n = 0.0, excess = 0.0;  // dwells in range, sum of (d - 1)
  for (int d : dwells)
    if (d <= maxDwell) n += 1.0, excess += d - 1.0;
  auto logLikelihood = [&](double tau) {
    const double lnq = -1.0 / tau;
    return n * std::log(-std::expm1(lnq)) + excess * lnq - n * std::log(-std::expm1(maxDwell * lnq));
  };
  double lo = 1.0, hi = 1e5;
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int i = 0; i < 200; ++i) {
    const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    if (logLikelihood(a) > logLikelihood(b)) hi = b;
    else lo = a;
  }
  return (lo + hi) / 2.0;
}

// Dwells longer than maxDwell (the shortest entry of the range) lie
// outside the range the likelihood is normalised over: counted anyway they
// pull the time constant without bound. Left out, 20,000 geometric dwells
// of tau = 300 samples give it back from those up to 500 samples (the
// estimate's spread there is about 1.8 % of tau), and the fit says how
// many it left out.
TEST(DwellTimeFit, DwellsBeyondMaxDwellAreLeftOut) {
  const std::vector<std::int32_t> dwells = Draw(20000, {300.0}, {1.0}, 1);
  const int longer = static_cast<int>(std::count_if(dwells.begin(), dwells.end(), [](int d) { return d > 500; }));
  ASSERT_GT(longer, 3000);  // about exp(-5/3) of them
  DwellTimeFitParams p;
  p.fitTau[0] = 1;
  const DwellFitOutcome outcome = DwellTimeFit(p, kDt, 20000, dwells.data(), 1, 500, 1000, 0.2);
  ASSERT_EQ(outcome.refusal, "");
  EXPECT_EQ(outcome.end, FitEnd::Converged);
  EXPECT_EQ(outcome.leftOut, longer);
  const double tau = p.taus[0] / 1000.0 / kDt;
  EXPECT_NEAR(tau, TruncatedGeometricMle(dwells, 500), 1e-5 * tau);
  EXPECT_NEAR(tau, 300.0, 0.02 * 300.0);
}

TEST(DwellTimeFit, TwoExponentialsOnOneExponentialRecordGiveOneComponent) {
  const std::vector<std::int32_t> dwells = Draw(5000, {30.0}, {1.0}, 21);
  const double mle = GeometricMle(dwells, 1);
  DwellTimeFitParams p = singlechannel_test::TwoExponentialStart(0.5, 10.0);
  const DwellFitOutcome outcome =
      DwellTimeFit(p, kDt, static_cast<int>(dwells.size()), dwells.data(), 1, 2000000000, 5000, 0.2);
  ASSERT_EQ(outcome.refusal, "");
  const int major = p.amplitudes[0] > p.amplitudes[1] ? 0 : 1;
  EXPECT_NEAR(p.taus[static_cast<std::size_t>(major)], mle, 0.01 * mle);
  const double taus[2] = {p.taus[0] / 1000.0 / kDt, p.taus[1] / 1000.0 / kDt};
  EXPECT_EQ(DwellComponentNote(major, taus, p.amplitudes.data()), "");
  EXPECT_NE(DwellComponentNote(1 - major, taus, p.amplitudes.data()), "");
}

TEST(DwellTimeFit, TwoExponentialsComeBack) {
  const std::vector<std::int32_t> dwells = Draw(20000, {50.0, 500.0}, {0.7, 0.3}, 11);
  DwellTimeFitParams p = singlechannel_test::TwoExponentialStart(2.0, 20.0);
  const DwellFitOutcome outcome =
      DwellTimeFit(p, kDt, static_cast<int>(dwells.size()), dwells.data(), 1, 2000000000, 1000, 0.2);
  ASSERT_EQ(outcome.refusal, "");
  EXPECT_EQ(outcome.end, FitEnd::Converged);
  EXPECT_NEAR(p.taus[0], 5.0, 0.03 * 5.0);
  EXPECT_NEAR(p.taus[1], 50.0, 0.03 * 50.0);
  EXPECT_NEAR(p.amplitudes[0], 0.7, 0.03 * 0.7);
  EXPECT_NEAR(p.amplitudes[1], 0.3, 0.03 * 0.3);
}

TEST(DwellTimeFit, ComponentNotes) {
  const double amplitudes[3] = {0.5, 0.4999, 0.0001};
  const double taus[3] = {0.3, 10.0, 10.05};
  EXPECT_EQ(DwellComponentNote(0, taus, amplitudes), "tau[0] is shorter than one sample: not resolved");
  EXPECT_EQ(DwellComponentNote(1, taus, amplitudes), "");
  EXPECT_EQ(DwellComponentNote(2, taus, amplitudes), "tau[2] has no weight");
  const double same[2] = {10.0, 10.05};
  const double both[2] = {0.5, 0.5};
  EXPECT_EQ(DwellComponentNote(1, same, both), "tau[1] is tau[0] again: one component");
}

TEST(DwellTimeFit, FixedAmplitudeAndTiedTauHoldAfterTheFit) {
  const std::vector<std::int32_t> dwells = Draw(3000, {20.0, 200.0}, {0.5, 0.5}, 5);
  DwellTimeFitParams p;
  p.expCount = 2;
  p.taus = {1.0, 5.0};
  p.amplitudes = {0.3, 0.2};
  p.fitTau = {1, 1};
  p.fitAmplitude = {0, 0};
  p.linkTau2 = 1;
  p.tauRatio = 10.0;
  // The stop poll sees the parameters of every evaluated point.
  int steps = 0;
  auto check = [&] {
    ++steps;
    EXPECT_DOUBLE_EQ(p.amplitudes[1], 0.7);
    EXPECT_DOUBLE_EQ(p.taus[1], 10.0 * p.taus[0]);
    return false;
  };
  ASSERT_EQ(DwellTimeFit(p, kDt, static_cast<int>(dwells.size()), dwells.data(), 1, 2000000000, 300, 0.2, check).refusal, "");
  EXPECT_GT(steps, 10);
  EXPECT_LE(steps, 301);
  EXPECT_DOUBLE_EQ(p.amplitudes[0], 0.3);
  EXPECT_DOUBLE_EQ(p.amplitudes[1], 0.7);
  EXPECT_DOUBLE_EQ(p.taus[1], 10.0 * p.taus[0]);
  EXPECT_NE(p.taus[0], 1.0);
}

TEST(DwellTimeFit, StopKeyAndNegativeLimitEndTheFit) {
  const std::vector<std::int32_t> dwells = Draw(500, {30.0}, {1.0}, 9);
  DwellTimeFitParams p;
  p.taus[0] = 1.0;
  p.fitTau[0] = 1;
  int asked = 0;
  DwellTimeFit(p, kDt, 500, dwells.data(), 1, 1000000, -5, 0.2, [&] { return ++asked, false; });
  // Only the start point (a negative limit counts as 0), then before the
  // check of the end point and before each of its evaluations.
  EXPECT_EQ(asked, 1 + 1 + StationarityEvaluations(1));
  EXPECT_EQ(p.taus[0], 1.0);
  asked = 0;
  EXPECT_EQ(DwellTimeFit(p, kDt, 500, dwells.data(), 1, 1000000, 1000, 0.2, [&] { return ++asked == 3; }).end,
            FitEnd::Stopped);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(DwellTimeFit(p, kDt, 500, dwells.data(), 1, 1000000, 5, 0.2).end, FitEnd::IterationLimit);
}

TEST(DwellTimeFit, Refusals) {
  const std::int32_t dwells[] = {3, 4, 5};
  struct Case {
    int exps, count;
    const std::int32_t* d;
    int minDwell, maxDwell;
    const char* message;
  } cases[] = {{0, 3, dwells, 1, 100, "NEXP <= 0"},
               {10, 3, dwells, 1, 100, "too many exponentials in DwellTimeFit"},
               {4, 3, dwells, 1, 100, "too few entries in DwellTimeFit"},
               {1, 3, nullptr, 1, 100, "bad entries pointer in DwellTimeFit"},
               {1, 3, dwells, 1, -1, "max dwell time smaller 0 in DwellTimeFit"},
               {1, 3, dwells, 0, 1, "max dwell time <= min dwell time  in DwellTimeFit"}};
  for (const Case& c : cases) {
    DwellTimeFitParams p;
    p.expCount = c.exps;
    p.fitTau[0] = 1;
    EXPECT_EQ(DwellTimeFit(p, kDt, c.count, c.d, c.minDwell, c.maxDwell, 10, 0.2).refusal, c.message);
    EXPECT_EQ(p.taus[0], 10.0);
  }
  // Start values that give no likelihood: the fixed amplitude leaves the
  // free one below 0, or a time constant is not positive.
  for (const bool negativeTau : {false, true}) {
    DwellTimeFitParams p;
    p.expCount = 2;
    p.amplitudes = {negativeTau ? 0.5 : 1.5, 0.5};
    p.fitAmplitude = {0, 1};
    p.taus = {negativeTau ? -1.0 : 1.0, 5.0};
    p.fitTau = {1, 1};
    const DwellFitOutcome outcome = DwellTimeFit(p, kDt, 3, dwells, 1, 100, 10, 0.2);
    EXPECT_EQ(outcome.refusal,
              "The start values give the dwell times no likelihood: every tau must be > 0 and the fixed amplitudes "
              "must not sum to more than 1");
    EXPECT_EQ(p.amplitudes[0], negativeTau ? 0.5 : 1.5) << "left as they were";
  }
  // Nothing free (every "Fit" box as the dialog starts): no fit, and the
  // start values stay start values; also with tau2 tied to tau1, which
  // frees nothing.
  for (const int linked : {0, 1}) {
    DwellTimeFitParams p;
    p.expCount = 2;
    p.linkTau2 = linked;
    p.tauRatio = 3.0;
    EXPECT_EQ(DwellTimeFit(p, kDt, 3, dwells, 1, 100, 10, 0.2).refusal,
              "Nothing to fit: no parameter is free. Tick \"Fit\" beside a time constant (or an amplitude) in the "
              "dialog.");
    EXPECT_EQ(p.taus[1], 10.0);
    EXPECT_EQ(p.amplitudes[0], 1.0);
  }
}

}  // namespace
