// The statistics behind the pf/ps and binomial fits of slices: the
// likelihoods against direct sums, the histograms, the slices and their
// statistics, the fits on simulated data, the search for N, and the results
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "NoiseFixture.h"
#include "core/numerics/RandomNumbers.h"
#include "core/numerics/SpecialFunctions.h"
#include "core/util/NumberText.h"
#include "noise/NoiseStatistics.h"
#include "noise/SliceFits.h"

namespace {

using noisetest::MakeSeries;

// ln C(n, k) from the gamma function, independent of the program's table.
double LnChoose(int n, int k) { return std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0); }

// P(k) of the pf/ps model as the double sum of its definition.
double DirectPfPs(int N, int k, double pf, double ps) {
  double sum = 0.0;
  for (int m = 0; m <= N; ++m) {
    if (2 * m < k) continue;
    sum += std::exp(LnChoose(N, m) + m * std::log(ps) + (N - m) * std::log(1 - ps) + LnChoose(2 * m, k) +
                    k * std::log(pf) + (2 * m - k) * std::log(1 - pf));
  }
  return sum;
}

std::string FileNumber(double v) { return SignificantText(v, 10) + " "; }

// What the fits showed.
class RecordingIo : public NoiseStatsIo {
 public:
  void Text(int, int, const std::string& text) override { texts.push_back(text); }
  void ClearPane() override { ++clears; }
  void PlotHistogram(int, int, const int*, bool, bool) override { ++plots; }
  bool StopPressed() override { return stop || (stopAtPoll > 0 && ++stopPolls >= stopAtPoll); }
  int PollKey() override { return key; }
  int PollKeys() override { return key; }
  void ShowNumber(double value, const std::string& caption) override { numbers.push_back({caption, value}); }
  void ShowWarning(const std::string& text, const std::string& caption) override {
    warnings.push_back(caption + ": " + text);
  }

  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& t : texts) n += t.rfind(prefix, 0) == 0;
    return n;
  }

  std::vector<std::string> texts;
  std::vector<std::pair<std::string, double>> numbers;
  std::vector<std::string> warnings;
  int clears = 0;
  int plots = 0;
  bool stop = false;
  // STOP reads as pressed from this poll on (0: never).
  int stopAtPoll = 0;
  int stopPolls = 0;
  int key = 0;
};

TEST(NoiseLikelihoodTest, PfPsProbabilitiesSumToOneAndMatchTheDoubleSum) {
  struct Case {
    int N;
    double pf, ps;
  };
  for (const Case& c : {Case{1, 0.5, 0.5}, Case{5, 0.3, 0.8}, Case{20, 0.6, 0.4}, Case{60, 0.9, 0.1}}) {
    double total = 0.0;
    for (int k = 0; k <= 2 * c.N; ++k) {
      const double p = std::exp(LnProbPfPs(c.N, k, c.pf, c.ps));
      EXPECT_NEAR(p, DirectPfPs(c.N, k, c.pf, c.ps), 1e-12) << "N " << c.N << " k " << k;
      total += p;
    }
    EXPECT_NEAR(total, 1.0, 1e-12) << "N " << c.N;
    EXPECT_EQ(LnProbPfPs(c.N, 2 * c.N + 1, c.pf, c.ps), -INFINITY);
  }
}

TEST(NoiseLikelihoodTest, ManyChannelsSumTheSameTermsAsTheFullLoop) {
  // Every m from ceil(k/2) to N with the program's coefficients and the
  // e^-50 cut-off, against the run the likelihood sums around the largest
  // term; 12000 channels take the coefficients' large-n form.
  auto fullLoop = [](int N, int k, double pf, double ps) {
    double sum = 0.0;
    for (int m = (k + 1) / 2; m <= N; ++m) {
      const double L = LogBinomialFromTable(2 * m, k) + LogBinomialFromTable(N, m) + m * std::log(ps) +
                       (N - m) * std::log(1 - ps) + k * std::log(pf) + (2 * m - k) * std::log(1 - pf);
      if (L > -50) sum += std::exp(L);
    }
    return sum > 0 ? std::log(sum) : -INFINITY;
  };
  for (int N : {800, 12000}) {
    for (int k : {0, 1, 7, N / 3, N / 2, N, 2 * N - 1, 2 * N}) {
      const double expected = fullLoop(N, k, 0.3, 0.5);
      if (expected == -INFINITY) {
        EXPECT_EQ(LnProbPfPs(N, k, 0.3, 0.5), -INFINITY) << N << " " << k;
      } else {
        EXPECT_NEAR(LnProbPfPs(N, k, 0.3, 0.5), expected, 1e-12) << N << " " << k;
      }
    }
  }
}

TEST(NoiseLikelihoodTest, DifferenceProbabilitiesCoverAllSignedDifferences) {
  const int none[1] = {0};
  for (int N : {1, 7, 40}) {
    std::vector<double> table;
    EXPECT_EQ(NegLogLikBinomialDifference(N, 0.3, 0, 0, none, table), 0.0);
    ASSERT_EQ(table.size(), static_cast<std::size_t>(N + 1));
    double binomial = std::exp(LnProbBinomialDifference(table, N, 0));
    for (int k = 1; k <= N; ++k) binomial += 2 * std::exp(LnProbBinomialDifference(table, N, k));
    EXPECT_NEAR(binomial, 1.0, 1e-12) << N;
    EXPECT_EQ(LnProbBinomialDifference(table, N, N + 1), -INFINITY);

    EXPECT_EQ(NegLogLikPfPsDifference(N, 0.7, 0.4, 0, 0, none, table), 0.0);
    ASSERT_EQ(table.size(), static_cast<std::size_t>(2 * N + 1)) << "the table is sized for 2N + 1 values";
    double pfps = std::exp(LnProbPfPsDifference(table, N, 0));
    for (int k = 1; k <= 2 * N; ++k) pfps += 2 * std::exp(LnProbPfPsDifference(table, N, k));
    EXPECT_NEAR(pfps, 1.0, 1e-12) << N;
  }
}

TEST(NoiseLikelihoodTest, OutsideTheModelScoresAsImpossible) {
  const int counts[3] = {4, 5, 1};
  std::vector<double> table;
  EXPECT_EQ(NegLogLikPfPs(0, 0.5, 0.5, 0, 2, counts), 1e300);
  EXPECT_EQ(NegLogLikPfPs(3, 1.0, 0.5, 0, 2, counts), 1e300);
  EXPECT_EQ(NegLogLikPfPs(3, 0.5, 0.0, 0, 2, counts), 1e300);
  EXPECT_EQ(NegLogLikBinomial(0, 0.5, 0, 2, counts), 1e300);
  EXPECT_EQ(NegLogLikBinomial(3, -0.1, 0, 2, counts), 1e300);
  EXPECT_EQ(NegLogLikBinomialDifference(3, 1.5, 0, 2, counts, table), 1e300);
  EXPECT_EQ(NegLogLikPfPsDifference(-2, 0.5, 0.5, 0, 2, counts, table), 1e300);
  // Levels above N are impossible in the binomial model, not "probable".
  EXPECT_EQ(LnBinomialProb(2, 3, std::log(0.5), std::log(0.5)), -INFINITY);
  // A valid model: -sum counts ln P.
  const double expected = -(4 * std::log(0.25) + 5 * std::log(0.5) + 1 * std::log(0.25));
  EXPECT_NEAR(NegLogLikBinomial(2, 0.5, 0, 2, counts), expected, 1e-12);
}

TEST(NoiseLikelihoodTest, StartValueOfPs) {
  EXPECT_DOUBLE_EQ(PfPsStartValue(0.5, 0.16, 0), 0.4) << "the first slice starts from sqrt(product)";
  EXPECT_DOUBLE_EQ(PfPsStartValue(0.5, 0.16, 3), 0.5);
  EXPECT_DOUBLE_EQ(PfPsStartValue(0.02, 0.01, 3), 0.1) << "previous below 0.03";
  EXPECT_DOUBLE_EQ(PfPsStartValue(0.5, 0.49, 3), 0.7) << "product / previous above 0.97";
}

TEST(NoiseHistogramTest, NegativeLevelsCountAsZero) {
  // i = 1 pA, every current negative.
  const Recording rec = MakeSeries({{-5, -9, -1}, {-3, -2, -7}});
  LevelCounts h;
  ASSERT_TRUE(LevelHistogram(rec, 0, 1.0, {0, 1, 0, 2}, 0.0, h));
  EXPECT_EQ(h.kmin, 0);
  EXPECT_EQ(h.kmax, 0);
  EXPECT_EQ(h.counts, std::vector<int>{6});
  EXPECT_NEAR(h.mean, -27.0 / 6, 1e-12);
}

TEST(NoiseHistogramTest, LevelsAndDifferencesSizedFromTheData) {
  // Inward currents of 2 pA units a little off their levels, at 0.1 pA per
  // unit: each counts at the nearest level.
  const Recording rec = MakeSeries({{-1, -10001, -5}, {-3, -1, -10001}});
  const Recording off = MakeSeries({{-1, -100002, -44}, {-26, -19, -99976}}, 1e-13);
  LevelCounts h;
  ASSERT_TRUE(LevelHistogram(off, 0, -2.0, {0, 1, 0, 2}, 0.0, h));
  // h = 0.05, 5000.1, 2.2 and 1.3, 0.95, 4998.8.
  EXPECT_EQ(h.kmin, 0);
  EXPECT_EQ(h.kmax, 5000);
  ASSERT_EQ(h.counts.size(), 5001u);
  EXPECT_EQ(h.counts[0], 1);
  EXPECT_EQ(h.counts[1], 2);
  EXPECT_EQ(h.counts[2], 1);
  EXPECT_EQ(h.counts[4999], 1);
  EXPECT_EQ(h.counts[5000], 1);

  ASSERT_TRUE(DifferenceHistogram(off, 0, -2.0, {0, 1, 0, 2}, 0.0, h));
  EXPECT_EQ(h.kmax, 4999);
  EXPECT_EQ(h.counts[1], 1);     // |1.3 - 0.05|
  EXPECT_EQ(h.counts[4999], 1);  // |0.95 - 5000.1|
  EXPECT_EQ(h.counts[4997], 1);  // |4998.8 - 2.2|
  EXPECT_NEAR(h.variance, (1.25 * 1.25 + 4999.15 * 4999.15 + 4996.6 * 4996.6) / (2 * 1 * 3), 1e-6);

  // A current of 1e-9 pA would need billions of levels: refused.
  EXPECT_FALSE(LevelHistogram(rec, 0, 1e-9, {0, 1, 0, 2}, 0.0, h));
  EXPECT_FALSE(LevelHistogram(rec, 0, 0.0, {0, 1, 0, 2}, 0.0, h));
  EXPECT_FALSE(LevelHistogram(rec, 0, 1.0, {0, 1, 0, 3}, 0.0, h)) << "point 3 is past the records";
}

TEST(NoiseSliceTest, BoundariesWhereTheMeanMoves) {
  struct Case {
    std::vector<std::int32_t> mean;
    int nSlices;
    std::vector<int> boundaries;
  };
  const Case cases[] = {
      // Within (max - min) / 2 of the first point everywhere: one slice.
      {{10, 0, 20, 15, 5, 12}, 2, {0, 5}},
      // A jump at the last point: a last slice of one point.
      {{0, 1, 0, 1, 0, 100}, 4, {0, 5, 5}},
      {{0, 0, 30, 30, 60, 60}, 3, {0, 2, 4, 5}},
  };
  for (const Case& c : cases) {
    const Recording rec = MakeSeries({c.mean, c.mean});
    EXPECT_EQ(FindSlices(rec, 0, c.nSlices, 0, 5, 0, 1), c.boundaries);
  }
  // More than a thousand slices: t = 29990 / 5998 = 5, every step of 10
  // is a boundary, the one at 2999 then closes a last slice of one point.
  std::vector<std::int32_t> ramp(3000);
  for (int i = 0; i < 3000; ++i) ramp[static_cast<std::size_t>(i)] = 10 * i;
  const Recording rec = MakeSeries({ramp, ramp});
  const std::vector<int> many = FindSlices(rec, 0, 5998, 0, 2999, 0, 1);
  ASSERT_EQ(many.size(), 3001u);
  EXPECT_EQ(many[2998], 2998);
  EXPECT_EQ(many[2999], 2999);
  EXPECT_EQ(many[3000], 2999);
  EXPECT_TRUE(FindSlices(rec, 0, 0, 0, 10, 0, 1).empty());
}

TEST(NoiseSliceTest, PlainAndDifferenceStatistics) {
  const Recording rec = MakeSeries({{1, 2, 3, 4}, {3, 2, 5, 4}, {2, 2, 4, 8}}, 1e-12, 1e-4);
  // Points 1..2: y = 2 3 / 2 5 / 2 4 pA.
  SliceStatistics plain = SliceMeanVariance(rec, 0, {0, 2, 1, 2}, 0.0);
  EXPECT_NEAR(plain.time, 0.15, 1e-12);
  EXPECT_NEAR(plain.mean, 3.0, 1e-12);
  EXPECT_NEAR(plain.variance, 62.0 / 6 - 9.0, 1e-12);
  const SliceStatistics diff = SliceMeanVarianceFromDifferences(rec, 0, {0, 2, 1, 2}, 0.5);
  EXPECT_NEAR(diff.mean, 2.5, 1e-12);
  EXPECT_NEAR(diff.variance, 5.0 / 8, 1e-12);  // (0 + 0 + 4 + 1) / (2 (R - 1) P)
  plain = SliceMeanVariance(rec, 0, {0, 2, 1, 2}, 0.5);
  EXPECT_NEAR(plain.mean, 2.5, 1e-12);
  EXPECT_NEAR(plain.variance, 62.0 / 6 - 9.0, 1e-12);
}

// Levels of the pf/ps model (N channels, ps, pf) for i = -2 pA: level k is
// stored as -2k.
Recording SimulatedPfPs(int N, double ps, double pf, int records, int points) {
  std::mt19937 rng(17);
  std::vector<std::vector<std::int32_t>> data(static_cast<std::size_t>(records));
  for (auto& record : data) {
    record.resize(static_cast<std::size_t>(points));
    for (auto& x : record) {
      const int m = std::binomial_distribution<int>(N, ps)(rng);
      const int k = m > 0 ? std::binomial_distribution<int>(2 * m, pf)(rng) : 0;
      x = -2 * k;
    }
  }
  return MakeSeries(data);
}

TEST(NoiseSliceFitTest, PfPsOfSimulatedLevels) {
  const Recording rec = SimulatedPfPs(10, 0.4, 0.6, 100, 1000);
  NoiseStatsParams params;
  params.channels = 10;
  params.current = -2.0;
  params.sameN = true;
  params.innerIterations = 400;
  RecordingIo io;
  const double value = FitSlicePfPs(rec, 0, {0, 99, 0, 999}, params, {0, 0, false, nullptr}, io);
  EXPECT_NEAR(params.pf, 0.6, 0.012);
  EXPECT_NEAR(params.ps, 0.4, 0.008);
  EXPECT_EQ(params.channels, 10);
  LevelCounts h;
  ASSERT_TRUE(LevelHistogram(rec, 0, -2.0, {0, 99, 0, 999}, 0.0, h));
  EXPECT_NEAR(value, NegLogLikPfPs(10, params.pf, params.ps, h.kmin, h.kmax, h.counts.data()) / 1000, 1e-9);
  EXPECT_EQ(io.clears, 1);
  EXPECT_EQ(io.plots, 2) << "observed and fitted";
}

// Binomial slices with level noise, drawn with the program's own random
// numbers: each of N channels is open with probability p at every sample;
// the current is i = -1 pA times the number open plus Gaussian noise of a
// tenth of i, stored at 0.01 pA per unit.
Recording SimulatedBinomialSlices(int N, double p, int records, int points) {
  SeedMersenneTwister(47);
  std::vector<std::vector<std::int32_t>> data(static_cast<std::size_t>(records),
                                              std::vector<std::int32_t>(static_cast<std::size_t>(points)));
  for (auto& record : data)
    for (auto& x : record) {
      int open = 0;
      for (int c = 0; c < N; ++c) open += UniformRandom() < p ? 1 : 0;
      x = static_cast<std::int32_t>(std::lround(-100.0 * (open + 0.1 * GaussRandom())));
    }
  return MakeSeries(data, 1e-14);
}

// The maximum of the binomial likelihood of the levels' histogram for each
// N in nLow..nHigh over p on a grid of steps of 1e-3, refined in steps of
// 1e-5 around the best (the likelihood has one maximum in p): brute force,
// with the test's own levels (the nearest whole number of channels) and ln C.
struct BruteForceMaximum {
  int N = 0;
  double p = 0.0;
  double log = 0.0;
};
BruteForceMaximum BruteForceBinomial(const Recording& rec, const SliceRange& range, int nLow, int nHigh) {
  std::vector<int> counts;
  for (int e = range.first; e <= range.last; ++e)
    for (int j = range.start; j <= range.end; ++j) {
      const double h = 0.01 * rec.GetEntry(e).GetData(0)[j] / -1.0;
      const int k = std::max(0, static_cast<int>(std::floor(h + 0.5)));
      if (k >= static_cast<int>(counts.size())) counts.resize(static_cast<std::size_t>(k) + 1, 0);
      ++counts[static_cast<std::size_t>(k)];
    }
  BruteForceMaximum best;
  double bestLog = -INFINITY;
  for (int N = std::max(nLow, static_cast<int>(counts.size()) - 1); N <= nHigh; ++N) {
    auto logLikelihood = [&](double p) {
      double log = 0.0;
      for (std::size_t k = 0; k < counts.size(); ++k)
        if (counts[k] > 0)
          log += counts[k] * (LnChoose(N, static_cast<int>(k)) + k * std::log(p) + (N - static_cast<double>(k)) * std::log1p(-p));
      return log;
    };
    auto scan = [&](double from, double to, double step) {
      double at = from, top = -INFINITY;
      for (double p = from; p <= to; p += step)
        if (p > 0 && p < 1 && logLikelihood(p) > top) top = logLikelihood(p), at = p;
      return std::pair{at, top};
    };
    const double coarse = scan(1e-3, 0.999, 1e-3).first;
    const auto [p, log] = scan(coarse - 1e-3, coarse + 1e-3, 1e-5);
    if (log > bestLog) bestLog = log, best = {N, p, log};
  }
  return best;
}

// Levels seen with noise are taken at the nearest whole number of
// channels: the fitted p is the maximum-likelihood p of those levels, and
// the true p within sampling scatter (truncated levels would give 0.0875).
TEST(NoiseSliceFitTest, BinomialSlicesWithLevelNoiseFitTheBruteForceMaximum) {
  constexpr int kN = 40, kRecords = 20, kPoints = 100;
  constexpr double kP = 0.1;
  const Recording rec = SimulatedBinomialSlices(kN, kP, kRecords, kPoints);
  const SliceRange range{0, kRecords - 1, 0, kPoints - 1};
  const BruteForceMaximum known = BruteForceBinomial(rec, range, kN, kN);
  NoiseStatsParams params;
  params.channels = kN;
  params.current = -1.0;
  params.sameN = true;
  params.innerIterations = 500;
  RecordingIo io;
  FitEnd end = FitEnd::IterationLimit;
  SliceFitCall call;
  call.end = &end;
  FitSlicePBinom(rec, 0, range, params, call, io);
  EXPECT_EQ(end, FitEnd::Converged);
  EXPECT_NEAR(params.p, known.p, 2e-5);
  // Binomial scatter of p over 2000 samples of 40 channels: 1.5e-3.
  EXPECT_NEAR(params.p, kP, 4.5e-3);

  // N free: the likelihood is flat in N around its maximum (N = 38 here,
  // 0.02 above N = 40), and the fit from N = 40 or 60 ends on that plateau:
  // within 0.05 of the brute-force maximum over N and p, N not inflated.
  const BruteForceMaximum free = BruteForceBinomial(rec, range, 20, 100);
  for (const int start : {40, 60}) {
    SCOPED_TRACE(start);
    params.sameN = false;
    params.channels = start;
    const double perPoint = FitSlicePBinom(rec, 0, range, params, call, io);
    EXPECT_EQ(end, FitEnd::Converged);
    EXPECT_NEAR(-perPoint * kPoints, free.log, 0.05);
    EXPECT_NEAR(params.channels, free.N, 2);
  }
}

TEST(NoiseSliceFitTest, BinomialDifferencesWithTheSameNTakeTheStartValue) {
  // Levels reach 2N = 20, so differences up to 20: the binomial of 20
  // channels covers them.
  const Recording rec = SimulatedPfPs(10, 0.4, 0.6, 40, 200);
  NoiseStatsParams params;
  params.channels = 20;
  params.current = -2.0;
  params.sameN = true;
  params.innerIterations = 50;
  RecordingIo io;
  const SliceRange range{0, 39, 0, 199};
  const double value = FitSliceBinomDifferences(rec, 0, range, params, {1, 0, false, nullptr}, io);
  LevelCounts h;
  ASSERT_TRUE(DifferenceHistogram(rec, 0, -2.0, range, 0.0, h));
  const double p = std::min(h.mean / 20, 0.999);
  std::vector<double> table;
  EXPECT_DOUBLE_EQ(params.p, p);
  EXPECT_DOUBLE_EQ(value, NegLogLikBinomialDifference(20, p, h.kmin, h.kmax, h.counts.data(), table) / 200);
  EXPECT_EQ(io.Count("p: "), 1) << "one evaluation, no simplex step";
}

TEST(NoiseSliceFitTest, FileLinesHoldTheFittedCounts) {
  const Recording rec = SimulatedPfPs(4, 0.5, 0.5, 20, 50);
  NoiseStatsParams params;
  params.channels = 4;
  params.current = -2.0;
  params.sameN = true;
  RecordingIo io;
  std::string file;
  FitSlicePBinom(rec, 0, {0, 19, 0, 49}, params, {0, 0, false, &file}, io);
  LevelCounts h;
  ASSERT_TRUE(LevelHistogram(rec, 0, -2.0, {0, 19, 0, 49}, 0.0, h));
  // One line per level, then an empty line; the fitted counts sum to R P
  // over the levels the model reaches.
  std::string expected;
  double fitted = 0.0;
  for (int k = h.kmin; k <= h.kmax; ++k) {
    const double e = std::exp(LnBinomialProb(4, k, std::log(params.p), std::log(1 - params.p))) * 1000;
    fitted += e;
    expected += FileNumber(k) + FileNumber(h.counts[static_cast<std::size_t>(k - h.kmin)]) +
                FileNumber(e) + "\r\n";
  }
  EXPECT_EQ(file, expected + "\r\n");
  EXPECT_NEAR(fitted, 1000, 1e-6);
}

TEST(NoiseSliceFitTest, FittedDifferenceCountsAddUpToTheDifferences) {
  // 40 records of 200 points: 39 x 200 differences. Each |k| > 0 stands for
  // both signs, so the fitted counts over all reachable k add up to them.
  const Recording rec = SimulatedPfPs(10, 0.4, 0.6, 40, 200);
  NoiseStatsParams params;
  params.channels = 20;
  params.current = -2.0;
  params.sameN = true;
  RecordingIo io;
  std::string file;
  FitSliceBinomDifferences(rec, 0, {0, 39, 0, 199}, params, {0, 0, false, &file}, io);
  double observed = 0.0, fitted = 0.0;
  std::istringstream lines(file);
  double k = 0.0, o = 0.0, f = 0.0;
  while (lines >> k >> o >> f) {
    observed += o;
    fitted += f;
  }
  EXPECT_EQ(observed, 39.0 * 200);
  // The differences beyond the largest one seen are far in the tail.
  EXPECT_NEAR(fitted, 39.0 * 200, 1.0);
}

TEST(NoiseSliceFitTest, HistogramPictureWithOneLevelOrNoCounts) {
  HistogramMapping m;
  const int zero[1] = {0};
  std::vector<platform::Point> points = HistogramPoints(m, 300, 200, 3, 3, zero, true);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].y, 195) << "count 0 lies 5 pixels above the bottom";
  const int counts[3] = {0, 10, 5};
  points = HistogramPoints(m, 301, 200, 0, 2, counts, true);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].x, 1);
  EXPECT_EQ(points[2].x, 301);
  EXPECT_EQ(points[1].y, 40) << "the largest count at y = 40";
}

// The search and the final pass over two slices of simulated levels.
class NoiseStatsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rec = SimulatedPfPs(6, 0.5, 0.5, 10, 40);
    run.rec = &rec;
    run.first = 0;
    run.last = 9;
    run.boundaries = {0, 19, 39};
    params.channels = 6;
    params.current = -2.0;
    params.innerIterations = 5;
  }
  Recording rec;
  NoiseStatsRun run;
  NoiseStatsParams params;
  RecordingIo io;
};

TEST_F(NoiseStatsRunTest, SameNWithoutSearchIterationsMakesNoStep) {
  run.model = NoiseStatsModel::PBinom;
  params.sameN = true;
  params.searchIterations = 0;
  SearchNumberOfChannels(run, params, io);
  EXPECT_EQ(io.Count("Slice # "), 0);
  EXPECT_EQ(params.channels, 6);
  ASSERT_EQ(io.numbers.size(), 1u);
  EXPECT_EQ(io.numbers[0].first, "NC");
}

TEST_F(NoiseStatsRunTest, DifferentNMakesExactlyOnePass) {
  run.model = NoiseStatsModel::PfPsDiff;
  params.sameN = false;
  params.searchIterations = 7;
  SearchNumberOfChannels(run, params, io);
  EXPECT_EQ(io.Count("Slice # "), 2) << "one fit per slice";
  EXPECT_EQ(io.Count("N 6"), 2) << "every slice starts from the start N";
  EXPECT_EQ(params.channels, 6) << "the difference fits keep the best vector, the start";
  EXPECT_TRUE(io.numbers.empty());
}

TEST_F(NoiseStatsRunTest, StopEndsTheSearchAtOnce) {
  run.model = NoiseStatsModel::PBinom;
  params.sameN = true;
  params.searchIterations = 3;
  io.stop = true;
  SearchNumberOfChannels(run, params, io);
  EXPECT_EQ(io.Count("Slice # "), 0);
  EXPECT_EQ(io.warnings, std::vector<std::string>{"NC: Not converged: stopped by the user"});
  // Without the same N the one pass is said to be stopped as well.
  params.sameN = false;
  io.warnings.clear();
  SearchNumberOfChannels(run, params, io);
  EXPECT_EQ(io.warnings, std::vector<std::string>{"NC: Not converged: stopped by the user"});
}

// STOP after the first slice of the fourth pass: the search keeps the best
// of the three complete passes, as a search of three passes finds it, and
// says that it was stopped.
TEST_F(NoiseStatsRunTest, StopMidPassKeepsTheBestCompletePass) {
  run.model = NoiseStatsModel::PBinom;
  run.boundaries = {0, 10, 20, 30, 39};
  params.sameN = true;
  params.channels = 14;
  params.stepSize = 0.4;
  NoiseStatsParams reference = params;
  reference.searchIterations = 3;
  RecordingIo quiet;
  SearchNumberOfChannels(run, reference, quiet);
  EXPECT_TRUE(quiet.warnings.empty() || quiet.warnings[0].find("iteration limit") != std::string::npos);

  params.searchIterations = 20;
  io.stopAtPoll = 3 * 4 + 2;  // one poll per slice
  SearchNumberOfChannels(run, params, io);
  EXPECT_EQ(io.Count("Slice # "), 3 * 4 + 1);
  EXPECT_EQ(params.channels, reference.channels);
  EXPECT_EQ(io.warnings, std::vector<std::string>{"NC: Not converged: stopped by the user"});
}

TEST_F(NoiseStatsRunTest, FinalPassRowsAndTheResultsFile) {
  run.model = NoiseStatsModel::PfPs;
  params.sameN = true;
  std::string file = ResultsFileHead(run.model, params);
  const FinalPassResult result = RunFinalPass(run, params, io, &file);
  ASSERT_EQ(result.rows.size(), 2u);
  for (const auto& row : result.rows) {
    ASSERT_EQ(row.size(), 6u);
    EXPECT_GT(row[4], 0.0) << "inward currents give a positive mean";
  }
  const SliceStatistics second = SliceMeanVariance(rec, 0, {0, 9, 19, 39}, 0.0);
  EXPECT_DOUBLE_EQ(result.rows[1][3], second.time);
  EXPECT_DOUBLE_EQ(result.rows[1][4], -second.mean);
  EXPECT_DOUBLE_EQ(result.rows[1][5], second.variance);
  file += ResultsFileTable(run.model, params.sameN, result.rows);
  EXPECT_EQ(file.rfind("N 6  cur -2. \r\n", 0), 0u) << file.substr(0, 40);
  const std::string header = "\r\npf  ps  time  mean  var  \r\n";
  const auto at = file.find(header);
  ASSERT_NE(at, std::string::npos);
  const std::string rows = file.substr(at + header.size());
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << "one row per slice";
  EXPECT_EQ(io.numbers.size(), 4u) << "pf and ps per slice";
  // Five iterations do not converge: each slice says so beside its numbers.
  EXPECT_EQ(io.warnings, (std::vector<std::string>{"Slice 0: Not converged: stopped at the iteration limit (5)",
                                                   "Slice 1: Not converged: stopped at the iteration limit (5)"}));
}

TEST_F(NoiseStatsRunTest, WhatEndsTheFinalPass) {
  struct Case {
    NoiseStatsModel model;
    bool stop;
    int key;
    std::size_t rows;
  };
  const Case cases[] = {
      {NoiseStatsModel::PfPs, false, 'b', 0},           {NoiseStatsModel::PfPs, true, 0, 2},
      {NoiseStatsModel::PBinom, false, 'b', 0},         {NoiseStatsModel::PBinom, true, 0, 0},
      {NoiseStatsModel::BinomDifferences, false, 'b', 2}, {NoiseStatsModel::BinomDifferences, true, 0, 0},
      {NoiseStatsModel::PfPsDiff, false, 'b', 2},       {NoiseStatsModel::PfPsDiff, true, 0, 0},
  };
  params.sameN = true;
  params.channels = 20;
  for (const Case& c : cases) {
    run.model = c.model;
    io.stop = c.stop;
    io.key = c.key;
    EXPECT_EQ(RunFinalPass(run, params, io, nullptr).rows.size(), c.rows)
        << static_cast<int>(c.model) << " stop " << c.stop << " key " << c.key;
  }
}

TEST_F(NoiseStatsRunTest, HeadersOfTheVariants) {
  const std::vector<std::vector<double>> rows{{0.5, 3, 1, 2, 3}};
  EXPECT_EQ(ResultsFileTable(NoiseStatsModel::PBinom, false, rows),
            "\r\np  NC  time  mean  var  \r\n\r\n0.5 3. 1. 2. 3. \r\n");
  EXPECT_EQ(ResultsFileTable(NoiseStatsModel::BinomDifferences, true, rows),
            "\r\np  time  mean  var  \r\n\r\n0.5 1. 2. 3. \r\n");
  EXPECT_EQ(ResultsFileTable(NoiseStatsModel::PfPsDiff, true, {{0.5, 0.25, 3, 1, 2, 3}}),
            "\r\npf  ps  NC  time mean var  \r\n0.5 0.25 3. 1. 2. 3. \r\n");
  params.sameN = false;
  EXPECT_EQ(ResultsFileHead(NoiseStatsModel::PfPsDiff, params), "N cur -2. \r\n");
  params.current = -0.12;
  EXPECT_EQ(ResultsFileHead(NoiseStatsModel::PBinom, params), "N 6  cur -0.12 \r\n");
}

}  // namespace
