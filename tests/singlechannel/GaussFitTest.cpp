// The Gaussian fit of amplitude histograms: objective, run loop and keys,
// and the recovery of two known components from drawn samples.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "SingleChannelFixture.h"
#include "core/settings/VudSettings.h"
#include "fitting/AmpHistoGaussFit.h"
#include "fitting/FitLoop.h"
#include "singlechannel/AmpHistogram.h"

namespace {

using singlechannel_test::QuietIo;

const std::vector<double> kX{0.0, 1.0, 2.0, 3.0, 4.0, 5.0};
const std::vector<int> kCounts{0, 4, 10, 6, 0, 1};

TEST(GaussFit, OneAndTwoComponentsNeverUseEqualSpacing) {
  for (int n : {1, 2}) {
    AmpHistoGaussFit fit(6, n, kX.data(), kCounts.data(), 0, 1, nullptr);
    EXPECT_FALSE(fit.EqualSpacing()) << n;
    EXPECT_EQ(fit.ParameterCount(), 3 * n);
  }
}

TEST(GaussFit, OneIterationGivesTheStartSorted) {
  const double start[6] = {4.0, 0.5, 3.0, 1.0, 0.7, 9.0};
  AmpHistoGaussFit fit(6, 2, kX.data(), kCounts.data(), 1, 0, start);
  VudSettings s;
  FitLoopIo io = QuietIo(s);
  int evaluations = 0;
  io.pollKey = [&evaluations] { ++evaluations; return 0; };
  double result[6] = {};
  fit.Run(1, false, io, result);
  EXPECT_EQ(evaluations, 0) << "no iteration";
  const double sorted[6] = {1.0, 0.7, 9.0, 4.0, 0.5, 3.0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(result[i], sorted[i]) << i;
}

TEST(GaussFit, ObjectiveLinearLogAndOutsideMeans) {
  AmpHistoGaussFit fit(6, 1, kX.data(), kCounts.data(), 0, 0, nullptr);
  const double v[3] = {2.2, 0.9, 11.0};
  double linear = 0.0, log = 0.0;
  for (int i = 0; i < 6; ++i) {
    const double g = 11.0 * std::exp(-0.5 * std::pow((kX[i] - 2.2) / 0.9, 2));
    linear += std::pow(g - kCounts[i], 2);
    // An empty bin counts 1e-10 events: (log10(G * 1e10))^2.
    log += kCounts[i] == 0 ? std::pow(std::log10(g * 1e10), 2) : std::pow(std::log10(g / kCounts[i]), 2);
  }
  EXPECT_NEAR(fit.Objective(v, false), linear, 1e-9 * linear);
  EXPECT_NEAR(fit.Objective(v, true), log, 1e-9 * log);
  const double below[3] = {-0.01, 0.9, 11.0};
  const double above[3] = {5.01, 0.9, 11.0};
  EXPECT_EQ(fit.Objective(below, false), 1e250);
  EXPECT_EQ(fit.Objective(above, true), 1e250);
  EXPECT_EQ(AmpHistoGaussFit::SumOfGaussians(2.2, v, 1), 11.0);
  const double negative[3] = {2.2, 0.9, -11.0};
  EXPECT_EQ(AmpHistoGaussFit::SumOfGaussians(2.2, negative, 1), 11.0) << "|W|";
}

TEST(GaussFit, KeyIAsksOnlyWhenMoreThanTwoIterations) {
  for (int maxIterations : {2, 3}) {
    SCOPED_TRACE(maxIterations);
    AmpHistoGaussFit fit(6, 1, kX.data(), kCounts.data(), 0, 0, nullptr);
    VudSettings s;
    FitLoopIo io = QuietIo(s);
    bool held = true;
    io.pollKey = [&held] { return std::exchange(held, false) ? 'i' : 0; };
    std::vector<std::string> prompts;
    io.askDouble = [&prompts](double&, const std::string& prompt) {
      prompts.push_back(prompt);
      return 2;  // Cancel keeps the value
    };
    io.askInt = [&prompts](int&, const std::string& prompt) {
      prompts.push_back(prompt);
      return 2;
    };
    double result[3] = {};
    fit.Run(maxIterations, false, io, result);
    if (maxIterations == 2) EXPECT_TRUE(prompts.empty());
    else EXPECT_EQ(prompts, (std::vector<std::string>{"mean", "sigma", "W", "MAXITER", "Step Size"}));
  }
}

TEST(GaussFit, EqualSpacingPromptsAndLayout) {
  const double start[9] = {0.0, 0.5, 5.0, 2.0, 0.4, 6.0, 4.0, 0.3, 7.0};
  std::vector<double> x(12);
  std::vector<int> counts(12, 1);
  for (int i = 0; i < 12; ++i) x[static_cast<std::size_t>(i)] = 0.5 * i;
  AmpHistoGaussFit fit(12, 3, x.data(), counts.data(), 1, 1, start);
  ASSERT_TRUE(fit.EqualSpacing());
  double triplets[9] = {};
  fit.TripletsOf(fit.Params().data(), triplets);
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(triplets[i], start[i]) << i;
}

// Two levels drawn with a fixed seed: baseline 0 pA (sigma 0.3 pA, 60 %)
// and open -2 pA (sigma 0.4 pA, 40 %), 2e5 samples at 1 fA per unit. One
// run from the automatic start values, fitted at the bins' centres.
TEST(GaussFit, RecoversTwoKnownComponents) {
  std::mt19937 rng(20261215);
  std::normal_distribution<double> closed(0.0, 0.3), open(-2.0, 0.4);
  std::bernoulli_distribution isOpen(0.4);
  std::vector<std::int32_t> samples(200000);
  for (auto& s : samples) s = static_cast<std::int32_t>(std::lround((isOpen(rng) ? open(rng) : closed(rng)) * 1000.0));
  Recording r = singlechannel_test::MakeTraces({samples}, 1e-15);
  AmpHistoOptions o;
  o.binWidth = 0.02;
  AmpHistoRecord record;
  ASSERT_EQ(ConstructAmpHistogram(r, 0, 0, 0, o, record).outcome, AmpHistoOutcome::kBuilt);

  VudSettings s;
  FitLoopIo io = QuietIo(s);
  double result[6] = {};
  const std::vector<double> centres = BinCentres(record);
  AmpHistoGaussFit fit(record.binCount, 2, centres.data(), record.binCounts.data(), 0, 0, nullptr, 0.2);
  fit.Run(3000, false, io, result);
  // Sampling scatter of the means: 1.4e-3 and 0.9e-3 pA.
  EXPECT_NEAR(result[0], -2.0, 0.005);
  EXPECT_NEAR(result[3], 0.0, 0.005);
  EXPECT_NEAR(result[1], 0.4, 0.4 * 0.02);
  EXPECT_NEAR(result[4], 0.3, 0.3 * 0.02);
  const double area0 = result[1] * result[2], area1 = result[4] * result[5];
  EXPECT_NEAR(100 * area0 / (area0 + area1), 40.0, 1.0);
}

// Few samples in many bins: 800 samples of 0 pA (60 %) and -4 pA (40 %),
// sigma 0.3 pA, at 10 fA per unit in bins of 5 fA, so that every other bin
// is empty and the filled ones hold a few counts each. The start values
// still find the two levels, not two spikes of one.
TEST(GaussFit, StartOnASparseCombFindsBothLevels) {
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0.0, 30.0);
  std::vector<std::int32_t> samples(800);
  for (int i = 0; i < 800; ++i)
    samples[static_cast<std::size_t>(i)] = static_cast<std::int32_t>((i / 20) % 5 >= 3 ? -400 + noise(rng) : noise(rng));
  Recording r = singlechannel_test::MakeTraces({samples}, 1e-14);
  AmpHistoOptions o;
  o.binWidth = 0.005;
  AmpHistoRecord record;
  ASSERT_EQ(ConstructAmpHistogram(r, 0, 0, 0, o, record).outcome, AmpHistoOutcome::kBuilt);
  for (int i = 1; i < record.binCount; i += 2) ASSERT_EQ(record.binCounts[static_cast<std::size_t>(i)], 0) << i;
  const std::vector<double> centres = BinCentres(record);
  const AmpHistoGaussFit fit(record.binCount, 2, centres.data(), record.binCounts.data(), 0, 0, nullptr);
  const auto& start = fit.Params();
  EXPECT_NEAR(start[0], -4.0, 0.3);
  EXPECT_NEAR(start[3], 0.0, 0.3);
  for (int k = 0; k < 2; ++k) EXPECT_GT(start[static_cast<std::size_t>(3 * k + 1)], 0.1) << "a level's width, not a bin's";
}

// How the fit ended: converged at a stationary point (the Gauss-Newton
// steps before the simplex reach it within any iteration limit), stopped
// by 's' before they ran.
TEST(GaussFit, TheFitSaysHowItEnded) {
  struct Case {
    int maxIterations;
    int key;
    FitEnd end;
  } cases[] = {{5000, 0, FitEnd::Converged}, {3, 0, FitEnd::Converged}, {5000, 's', FitEnd::Stopped}};
  for (const Case& c : cases) {
    AmpHistoGaussFit fit(6, 1, kX.data(), kCounts.data(), 0, 0, nullptr, 0.2);
    VudSettings s;
    FitLoopIo io = QuietIo(s);
    int polls = 0;
    io.pollKey = [&polls, &c] { return ++polls == 1 ? c.key : 0; };
    FitEnd end = FitEnd::Converged;
    double result[3] = {};
    fit.Run(c.maxIterations, false, io, result, &end);
    EXPECT_EQ(end, c.end) << c.maxIterations << " " << c.key;
  }
}

// Sigma and W leave the fit as magnitudes (the model reads only those), so
// that every area lies in 0..100 % whatever signs the simplex wandered to.
TEST(GaussFit, ResultHoldsMagnitudes) {
  const double start[6] = {1.0, -0.7, -9.0, 4.0, 0.5, 3.0};
  AmpHistoGaussFit fit(6, 2, kX.data(), kCounts.data(), 1, 0, start);
  VudSettings s;
  FitLoopIo io = QuietIo(s);
  double result[6] = {};
  fit.Run(1, false, io, result);
  const double expected[6] = {1.0, 0.7, 9.0, 4.0, 0.5, 3.0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(result[i], expected[i]) << i;
}

}  // namespace

namespace {

// The histogram of FourChannelPatch in bins of 0.1 pA (10 sample units),
// as the construction builds it, and the checks that it is the one
// tests/data/singlechannel/four_channel_reference.py fitted.
AmpHistoRecord FourChannelHistogram() {
  Recording r = singlechannel_test::MakeTraces({singlechannel_test::FourChannelPatch()}, 1e-14);
  AmpHistoOptions o;
  o.binWidth = 0.1;
  AmpHistoRecord record;
  EXPECT_EQ(ConstructAmpHistogram(r, 0, 0, 0, o, record).outcome, AmpHistoOutcome::kBuilt);
  EXPECT_EQ(record.binCount, 117);
  EXPECT_NEAR(BinCentres(record)[0], -9.57, 1e-9);
  long long moment = 0;
  for (int i = 0; i < record.binCount; ++i) moment += static_cast<long long>(i) * record.binCounts[static_cast<std::size_t>(i)];
  EXPECT_EQ(moment, 7565091);
  return record;
}

// What the command does with "Automatic re-calculation": the first fit
// only places the start components, the next fits from them ("Use Last
// values").
double PlaceThenFit(const AmpHistoRecord& record, int n, bool equalSpacing, double* result, FitEnd& end) {
  VudSettings s;
  FitLoopIo io = QuietIo(s);
  const std::vector<double> centres = BinCentres(record);
  AmpHistoGaussFit place(record.binCount, n, centres.data(), record.binCounts.data(), 0, equalSpacing, nullptr, 0.01);
  place.Run(1, false, io, result);
  AmpHistoGaussFit fit(record.binCount, n, centres.data(), record.binCounts.data(), 1, equalSpacing, result, 0.01);
  return fit.Run(1000, false, io, result, &end);
}

}  // namespace

// A patch of four channels (-2 pA, p = 0.25) with five components: the fit
// ends at the least-squares optimum of its model, the five levels, and
// says it converged. The optima are scipy's least_squares from a grid of
// starts (tests/data/singlechannel/four_channel_reference.py, scipy 1.10.1):
// equally spaced means 96566.17568 at -8.0049, -6.0054, -4.0060, -2.0065,
// -0.0071 pA; free means 92236.71698, where one component is a spike
// narrower than a bin on one bin's excess and the -8 pA level (0.4 % of
// the samples) is left to the others: free means may go lower, never higher.
// Before, the equally spaced start placed a mean beyond the bins (every
// trial refused, 1e250), and free means stopped at 162569 after 1000
// iterations.
TEST(GaussFit, FiveComponentsOnAFourChannelPatchReachTheOptimum) {
  const AmpHistoRecord record = FourChannelHistogram();
  double result[15] = {};
  FitEnd end = FitEnd::Stalled;
  const double equal = PlaceThenFit(record, 5, true, result, end);
  EXPECT_EQ(end, FitEnd::Converged);
  EXPECT_NEAR(equal, 96566.17568, 96566.17568 * 1e-6);
  const double means[5] = {-8.004905, -6.005445, -4.005984, -2.006524, -0.007064};
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(result[3 * k], means[k], 0.005) << k;
  EXPECT_NEAR(result[1], 0.448839, 0.01);
  EXPECT_NEAR(result[14], 2477.3446, 5.0);

  const double free = PlaceThenFit(record, 5, false, result, end);
  EXPECT_EQ(end, FitEnd::Converged);
  EXPECT_LT(free, 92236.71698 * (1 + 1e-6));
}
