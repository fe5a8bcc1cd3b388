// The hidden-Markov engine against brute force over every state path, its
// edge cases, the work file, and idealisation and fit of simulated data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <utility>

#include "ModelTestSupport.h"
#include "models/markov/HiddenMarkov.h"
#include "models/model/Model.h"
#include "platform/scripted/ScriptedBackend.h"

using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

constexpr double kGain = 1e-13;  // A per sample unit: 0.1 pA
// The largest log-likelihood of the four-state test's samples that
// tests/data/models/hmm_four_state_reference.py finds (scipy's BFGS from
// four starts on an independent forward-algorithm likelihood: the truth,
// the poor start and another end here within 1e-8, at rates that differ as
// much as the model allows between equal maxima; the fourth at a lower
// maximum, -99524.9240).
constexpr double kFourStateMaximum = -99524.5240089464;
constexpr double kDt = 1e-3;
constexpr const char* kNoParameterMessage =
    "The hidden-Markov fit has no parameter to fit: no parameter A[i] of the model is marked \"Fit?\". Mark the "
    "parameters the fit may change in the model window's Edit / Array and start the fit again.";

struct StateSpec {
  const char* current;  // pA
  const char* sigma;    // pA
};

void AddStates(Model& m, const std::vector<StateSpec>& states) {
  for (const StateSpec& s : states) m.AddState(MakeState(s.current, "S", 0.5, 0.5, s.sigma));
}

double Density(double x, double mean, double sd) {
  const double z = (x - mean) / sd;
  return std::exp(-0.5 * z * z) / (std::sqrt(2.0 * M_PI) * sd);
}

// The likelihood of six samples of three states as the sum over all 3^6
// state paths: the first state from `start` (a row), each step by P, and
// every sample's density, the first one's too, of its current in pA (means
// and SDs in pA); `posterior`, when given, sums each path's weight into its
// state at every sample.
double SumOverStatePaths(const std::vector<std::int32_t>& y, const Matrix& P, const std::vector<double>& start,
                         const double* means, const double* sds, double (*posterior)[3] = nullptr) {
  auto density = [&](int t, int state) {
    return Density(y[static_cast<std::size_t>(t)] * kGain * 1e12, means[state], sds[state]);
  };
  double total = 0.0;
  for (int path = 0; path < 729; ++path) {
    int s[6];
    for (int t = 0, code = path; t < 6; ++t, code /= 3) s[t] = code % 3;
    double w = start[static_cast<std::size_t>(s[0])] * density(0, s[0]);
    for (int t = 1; t < 6; ++t)
      w *= P[static_cast<std::size_t>(s[t - 1])][static_cast<std::size_t>(s[t])] * density(t, s[t]);
    total += w;
    if (posterior)
      for (int t = 0; t < 6; ++t) posterior[t][s[t]] += w;
  }
  return total;
}

// The 3-state model of the brute-force test: no rate matches its reverse,
// so the one-step matrix is far from symmetric.
class HiddenMarkovTest : public ::testing::Test {
 protected:
  static constexpr double kMeans[3] = {0.0, -1.0, -2.5};  // pA
  static constexpr double kSds[3] = {0.5, 0.4, 0.6};

  void BuildThreeStates() {
    AddStates(m, {{"0", "0.5"}, {"-1", "0.4"}, {"-2.5", "0.6"}});
    m.SetRate(0, 1, "300", 0, 1);
    m.SetRate(1, 0, "100", 0, 1);
    m.SetRate(1, 2, "200", 0, 1);
    m.SetRate(2, 1, "50", 0, 1);
    m.SetRate(2, 0, "20", 0, 1);
    m.SetRate(0, 2, "5", 0, 1);
    ASSERT_TRUE(m.IsReady());
  }
  static Matrix ThreeStateRates() { return {{0, 300, 5}, {100, 0, 200}, {20, 50, 0}}; }

  ScriptedBackend ui;
  ScopedBackend guard{ui};
  Model m;
  HiddenMarkov hmm;
};

TEST_F(HiddenMarkovTest, LikelihoodAndDecodingEqualTheSumOverAllStatePaths) {
  BuildThreeStates();
  const std::vector<std::int32_t> y{0, -8, -12, -20, -3, -26};
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 6, y.data(), kGain, kDt));

  // Independent: P = exp(Q dt) by Padé, pi from exp(Q t) after a long time.
  const Matrix P = PadeExp(Generator(ThreeStateRates()), kDt);
  const Matrix far = PadeExp(Generator(ThreeStateRates()), 100.0);
  ASSERT_GT(std::fabs(P[0][1] - P[1][0]), 0.05) << "the matrix must not be symmetric";
  double posterior[6][3] = {};
  const double total = SumOverStatePaths(y, P, far[0], kMeans, kSds, posterior);
  double logL = 0.0;
  ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, logL, false));
  // The start vector from exp(Q t) of a long t carries rounding of about
  // 1e-11.
  EXPECT_NEAR(logL, std::log(total), 1e-10);

  std::vector<std::int32_t> levels(6, 99);
  double decodedL = 0.0;
  ASSERT_TRUE(hmm.IdealizeAll(levels.data(), decodedL));
  EXPECT_NEAR(decodedL, logL, 1e-12 * std::fabs(logL));
  // Levels are the state currents in sample units: -2.5 pA at 0.1 pA per
  // unit is -25, although -2.5e-12 / 1e-13 is -24.999999999999996 in binary.
  const std::int32_t stateLevel[3] = {0, -10, -25};
  for (int t = 0; t < 6; ++t) {
    const int best = static_cast<int>(std::max_element(posterior[t], posterior[t] + 3) - posterior[t]);
    EXPECT_EQ(levels[static_cast<std::size_t>(t)], stateLevel[best]) << "sample " << t;
  }
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

// One sample counts like every other: its likelihood is the mixture of the
// states' densities weighted by the start vector (the steady state), and
// its decoding weighs the sample too. 0 pA decodes as state 0, although
// state 2 holds most of the steady state.
TEST_F(HiddenMarkovTest, OnePointHasTheLikelihoodOfItsDensityAndDecodesFromIt) {
  BuildThreeStates();
  const std::int32_t y[1] = {0};
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 1, y, kGain, kDt));
  double logL = 1.0;
  ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, logL, true));
  const Matrix far = PadeExp(Generator(ThreeStateRates()), 100.0);
  double mixture = 0.0;
  for (int i = 0; i < 3; ++i) mixture += far[0][static_cast<std::size_t>(i)] * Density(0.0, kMeans[i], kSds[i]);
  EXPECT_NEAR(logL, std::log(mixture), 1e-10);
  std::int32_t level = 99;
  ASSERT_TRUE(hmm.IdealizeAll(&level, logL));
  ASSERT_GT(far[0][2], far[0][0]) << "the start vector alone would say state 2";
  EXPECT_EQ(level, 0);
}

TEST_F(HiddenMarkovTest, TracesBeyondSixteenBitsAreReadDividedNotClipped) {
  BuildThreeStates();
  // 40000 needs a divisor of 2: the trace reads as its halves at twice the gain.
  for (const std::int32_t outside : {40000, -40000}) {
    const std::vector<std::int32_t> a{0, -10, outside, -20}, b{0, -5, outside / 2, -10};
    double la = 0, lb = 0;
    ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 4, a.data(), 1e-16, kDt));
    ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, la, false));
    ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 4, b.data(), 2e-16, kDt));
    ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, lb, false));
    EXPECT_EQ(la, lb) << outside;
  }
  EXPECT_EQ(hmm.Emission(0, 1, 70000), hmm.Emission(0, 1, 65535)) << "codes themselves end at 16 bits";
}

TEST_F(HiddenMarkovTest, RecordingsScaledToThirtyTwoBitsDecodeTheirOpenings) {
  // As a reader leaves 16-bit data: every sample 10^5 times larger, the gain
  // as much smaller. Clipped to 16 bits, all of them would read as about 0 pA.
  AddStates(m, {{"0", "0.3"}, {"-1.55", "0.3"}});
  m.SetRate(0, 1, "10", 0, 1);
  m.SetRate(1, 0, "10", 0, 1);
  const std::vector<std::int32_t> y{0, 0, -3100000, -3100000, 0};
  std::vector<std::int32_t> levels(5);
  double logL = 0;
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 5, y.data(), 0.05e-17, kDt));
  ASSERT_TRUE(hmm.IdealizeAll(levels.data(), logL));
  EXPECT_EQ(levels[0], 0);
  EXPECT_NEAR(levels[2], -3100000, 1);
  EXPECT_EQ(levels[3], levels[2]);
  EXPECT_EQ(levels[4], 0);
}

TEST_F(HiddenMarkovTest, TwoTracesOfDifferentLengthsBothCount) {
  BuildThreeStates();
  const std::vector<std::int32_t> a{0, -8, -12, -20}, b{-3, -26, -25, -24, -10, 0, 1};
  double la = 0, lb = 0, both = 0;
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 4, a.data(), kGain, kDt));
  ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, la, false));
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 7, b.data(), kGain, kDt));
  ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, lb, false));
  const int counts[2] = {4, 7};
  const std::int32_t* data[2] = {a.data(), b.data()};
  const double gains[2] = {kGain, kGain}, voltages[2] = {0, 0};
  ASSERT_TRUE(hmm.SetData(&m, 2, voltages, counts, data, gains, kDt));
  ASSERT_TRUE(hmm.TotalLogLikelihood(both, true));
  EXPECT_NEAR(both, la + lb, 1e-12 * std::fabs(la + lb));
  std::vector<std::int32_t> levels(11, 99);
  ASSERT_TRUE(hmm.IdealizeAll(levels.data(), both));
  EXPECT_EQ(levels[10], 0) << "the second trace is decoded into its own stretch";
  EXPECT_EQ(levels[5], -25);
}

TEST_F(HiddenMarkovTest, SetDataNamesTheFirstBadArgument) {
  BuildThreeStates();
  const std::int32_t y[3] = {0, 1, 2};
  const std::int32_t* data[1] = {y};
  const std::int32_t* noData[1] = {nullptr};
  const int counts[1] = {3}, zero[1] = {0};
  const double gains[1] = {kGain};
  Model empty;
  struct Case {
    Model* model;
    int nt;
    const int* counts;
    const std::int32_t* const* data;
    const double* gains;
    const char* message;
  } cases[] = {
      {nullptr, 1, counts, data, gains, "!pointerM"},   {&m, 1, nullptr, data, gains, "NData==NULL"},
      {&m, 0, counts, data, gains, "NT<1"},             {&m, 1, zero, data, gains, "NData[i]<1"},
      {&m, 1, counts, nullptr, gains, "data == NULL"},  {&m, 1, counts, noData, gains, "data[i]==NULL"},
      {&m, 1, counts, data, nullptr, "gain == NULL"},   {&empty, 1, counts, data, gains, "pointerM->NStates()<1"},
  };
  for (const Case& c : cases) {
    ui.ClearRecords();
    EXPECT_FALSE(hmm.SetData(c.model, c.nt, nullptr, c.counts, c.data, c.gains, kDt));
    ASSERT_EQ(ui.Messages().size(), 1u) << c.message;
    EXPECT_EQ(ui.Messages()[0].text, c.message);
    EXPECT_FALSE(hmm.IsDataSet());
  }
}

TEST_F(HiddenMarkovTest, FileModeGivesTheResultsOfMemoryModeInAPrivateFile) {
  BuildThreeStates();
  std::vector<std::int32_t> y(10000);
  for (std::size_t t = 0; t < y.size(); ++t) y[t] = static_cast<std::int32_t>(-12.0 * std::sin(0.01 * t) - 12);
  double memL = 0, fileL = 0, fileL2 = 0;
  std::vector<std::int32_t> memLevels(y.size()), fileLevels(y.size());
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 10000, y.data(), kGain, kDt));
  ASSERT_TRUE(hmm.AlphaInMemory());
  ASSERT_TRUE(hmm.IdealizeAll(memLevels.data(), memL));

  std::string path;
  {
    HiddenMarkov inFile;
    inFile.SetMemoryLimit(0);
    ASSERT_TRUE(inFile.SetSingleTrace(&m, 0.0, 10000, y.data(), kGain, kDt));
    EXPECT_FALSE(inFile.AlphaInMemory());
    ASSERT_EQ(ui.Messages().size(), 2u);
    EXPECT_EQ(ui.Messages()[0].text, "too much");
    EXPECT_EQ(ui.Messages()[1].caption, "bytes");
    ASSERT_TRUE(inFile.IdealizeAll(fileLevels.data(), fileL));
    path = inFile.WorkFilePath();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "owner only";
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), y.size() * 3 * sizeof(double));
    // A second storing pass starts a new file and the old one goes.
    ASSERT_TRUE(inFile.IdealizeAll(fileLevels.data(), fileL2));
    EXPECT_FALSE(std::filesystem::exists(path));
    path = inFile.WorkFilePath();
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << "removed with the engine";
  EXPECT_EQ(fileL, memL);
  EXPECT_EQ(fileL2, memL);
  EXPECT_EQ(fileLevels, memLevels);
}

TEST_F(HiddenMarkovTest, AStateOfZeroPicoampGivesLevelZeroWhateverTheGain) {
  AddStates(m, {{"0", "0.3"}, {"-1.55", "0.3"}});
  m.SetRate(0, 1, "10", 0, 1);
  m.SetRate(1, 0, "10", 0, 1);
  const std::vector<std::int32_t> y{0, 0, -31, -31, 0};
  std::vector<std::int32_t> levels(5);
  double logL = 0;
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 5, y.data(), 0.05e-12, kDt));
  ASSERT_TRUE(hmm.IdealizeAll(levels.data(), logL));
  // -1.55 pA over 0.05 pA is -31 (truncated toward zero), 0 stays 0.
  EXPECT_EQ(levels, (std::vector<std::int32_t>{0, 0, -31, -31, 0}));
}

TEST_F(HiddenMarkovTest, AFastPairOfEqualStatesHasTheLikelihoodOfTheLumpedModel) {
  // States 1 and 2 in fast equilibrium (fractions 3/4 and 1/4), both open.
  AddStates(m, {{"0", "0.4"}, {"-2", "0.5"}, {"-2", "0.5"}});
  m.SetRate(0, 1, "100", 0, 1);
  m.SetRate(1, 0, "40", 0, 1);
  m.SetRate(2, 0, "200", 0, 1);
  m.SetRate(1, 2, "1", 1, 1);
  m.SetRate(2, 1, "3", 1, 1);
  ASSERT_TRUE(m.IsReady());
  ASSERT_EQ(m.NGroups(), 2);
  Model lumped;
  AddStates(lumped, {{"0", "0.4"}, {"-2", "0.5"}});
  lumped.SetRate(0, 1, "100", 0, 1);
  lumped.SetRate(1, 0, "0.75*40+0.25*200", 0, 1);

  std::vector<std::int32_t> y(400);
  for (std::size_t t = 0; t < y.size(); ++t) y[t] = (t / 37) % 2 ? -20 + static_cast<int>(t % 5) : 1 - static_cast<int>(t % 3);
  double full = 0, two = 0;
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 400, y.data(), kGain, kDt));
  ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, full, false));
  ASSERT_TRUE(hmm.SetSingleTrace(&lumped, 0.0, 400, y.data(), kGain, kDt));
  ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, two, false));
  EXPECT_NEAR(full, two, 1e-10 * std::fabs(two));
}

TEST_F(HiddenMarkovTest, FitRefusesWithoutDataOrParameters) {
  BuildThreeStates();
  double logL = 0;
  EXPECT_FALSE(hmm.Fit(10, 0.2, logL, {}));
  const std::vector<std::int32_t> y{0, -8, -12, -20};
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 4, y.data(), kGain, kDt));
  EXPECT_FALSE(hmm.Fit(10, 0.2, logL, {}));
  m.fitFlags[400] = 1;
  for (int i = 0; i < 50; ++i) m.fitFlags[static_cast<std::size_t>(i)] = 1;
  EXPECT_FALSE(hmm.Fit(10, 0.2, logL, {}));
  ASSERT_EQ(ui.Messages().size(), 3u);
  EXPECT_EQ(ui.Messages()[0].text,
            "The hidden-Markov fit has no traces to fit: the entries chosen hold no samples of the channel (or none "
            "between the cursors). Choose entries with data in the Hidden Markov Fit dialog and start the fit again.");
  EXPECT_EQ(ui.Messages()[1].text, kNoParameterMessage);
  EXPECT_NE(ui.Messages()[2].text.find("at most 49"), std::string::npos) << ui.Messages()[2].text;
}

// `count` samples of a channel whose state starts in state 0 and steps by
// exp(Q dt) of the rates, drawn by xorshift64, each the state's level plus
// Gaussian noise of `sd` (pA; Box-Muller), rounded to units of kGain. The
// reference scripts in tests/data/models draw the same samples.
std::vector<std::int32_t> DrawChannel(const Matrix& rates, const std::vector<double>& levels, double sd, double dt,
                                      int count) {
  const Matrix P = PadeExp(Generator(rates), dt);
  const int n = static_cast<int>(levels.size());
  std::uint64_t state = 88172645463325252ull;
  auto uniform = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  std::vector<std::int32_t> out;
  int s = 0;
  for (int t = 0; t < count; ++t) {
    const double u = uniform();
    double cumulative = 0.0;
    int next = n - 1;
    for (int j = 0; j < n; ++j) {
      cumulative += P[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)];
      if (u < cumulative) {
        next = j;
        break;
      }
    }
    s = next;
    const double z = std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    out.push_back(static_cast<std::int32_t>(
        std::lround((levels[static_cast<std::size_t>(s)] * 1e-12 + sd * 1e-12 * z) / kGain)));
  }
  return out;
}

// The sum and the sum of squares of samples: what the reference scripts
// print of theirs.
std::pair<long long, long long> SumAndSquares(const std::vector<std::int32_t>& samples) {
  long long sum = 0, squares = 0;
  for (std::int32_t v : samples) {
    sum += v;
    squares += static_cast<long long>(v) * v;
  }
  return {sum, squares};
}

// Two states 0 and -2 pA, noise SD 0.5 pA (a quarter of the step), rates
// A[0] = 200/s (closed to open) and A[1] = 400/s, 10 kHz, simulated with a
// fixed seed.
class HiddenMarkovSimulatedTest : public HiddenMarkovTest {
 protected:
  void Simulate(int count) {
    AddStates(m, {{"0", "0.5"}, {"-2", "0.5"}});
    m.SetRate(0, 1, "A[0]", 0, 1);
    m.SetRate(1, 0, "A[1]", 0, 1);
    m.A[0] = 200.0;
    m.A[1] = 400.0;
    m.simulationSeed = 20261215u;
    ASSERT_TRUE(m.SetVoltage(0.0, true));
    const double start[2] = {2.0 / 3.0, 1.0 / 3.0};
    std::vector<double> trace(static_cast<std::size_t>(count));
    states.assign(static_cast<std::size_t>(count), 0);
    ASSERT_TRUE(m.SimulateTraceAtVoltage(1e-4, count, 1, true, start, 0.0, 0.0, trace.data(), false, nullptr,
                                         states.data()));
    samples.resize(trace.size());
    for (std::size_t t = 0; t < trace.size(); ++t)
      samples[t] = static_cast<std::int32_t>(std::lround(trace[t] * 1e-12 / kGain));
  }
  std::vector<int> states;
  std::vector<std::int32_t> samples;
};

TEST_F(HiddenMarkovSimulatedTest, IdealisationRecoversTheSimulatedStates) {
  Simulate(20000);
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 20000, samples.data(), kGain, 1e-4));
  std::vector<std::int32_t> levels(samples.size());
  double logL = 0;
  ASSERT_TRUE(hmm.IdealizeAll(levels.data(), logL));
  int matches = 0;
  for (std::size_t t = 0; t < levels.size(); ++t) matches += levels[t] == (states[t] ? -20 : 0);
  EXPECT_GE(matches, 19600) << "98 % of the samples";
}

TEST_F(HiddenMarkovSimulatedTest, FitEndsAtEscWithTheBestValuesAndOtherwiseNearTheTruth) {
  Simulate(100000);
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 100000, samples.data(), kGain, 1e-4));
  m.fitFlags[0] = m.fitFlags[1] = 1;
  m.A[0] = 100.0;
  m.A[1] = 200.0;
  int polls = 0;
  std::vector<std::string> shown;
  HiddenMarkov::FitHooks hooks;
  hooks.pollKey = [&polls] { return ++polls > 3 ? 27 : 0; };
  hooks.pollSeconds = 1e9;  // polled between steps only: the count of polls is the count of steps
  hooks.show = [&shown](int, int, const std::string& text) { shown.push_back(text); };
  double logL = 0;
  ASSERT_TRUE(hmm.Fit(1000, 0.2, logL, hooks));
  EXPECT_EQ(hmm.LastFit().end, FitEnd::Stopped);
  EXPECT_EQ(hmm.LastFit().iterations, 3);
  double check = 0;
  ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, check, false));
  EXPECT_NEAR(check, logL, 1e-9 * std::fabs(logL)) << "the best values are left in the model";
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[3].substr(0, 42), "Hidden Markov fit: iteration 3, log-likeli");
  EXPECT_NE(shown[3].find("STOP or Esc ends the fit"), std::string::npos);

  // A parameter keeps the sign it starts with: the closing rate written as
  // -A[1] is fitted as a negative A[1].
  m.SetRate(1, 0, "-A[1]", 0, 1);
  m.A[1] = -m.A[1];
  hooks.pollKey = {};
  ASSERT_TRUE(hmm.Fit(1000, 0.2, logL, hooks));
  EXPECT_EQ(hmm.LastFit().end, FitEnd::Converged);
  EXPECT_NEAR(m.A[0], 200.0, 20.0);
  EXPECT_NEAR(m.A[1], -400.0, 40.0);
}

// The derivative of the log-likelihood against central differences of the
// sum over all state paths, for parameters in rates, in a state's current
// and in a state's SD (each path of the six samples weighted as in the
// brute-force test above).
TEST_F(HiddenMarkovTest, GradientEqualsTheDerivativeOfTheSumOverAllStatePaths) {
  AddStates(m, {{"0", "0.5"}, {"-A[3]", "A[4]"}, {"-2.5", "0.6"}});
  m.SetRate(0, 1, "A[0]", 0, 1);
  m.SetRate(1, 0, "A[1]", 0, 1);
  m.SetRate(1, 2, "A[2]", 0, 1);
  m.SetRate(2, 1, "50", 0, 1);
  m.SetRate(2, 0, "20", 0, 1);
  m.SetRate(0, 2, "5", 0, 1);
  const std::vector<double> theta{300.0, 100.0, 200.0, 1.0, 0.4};
  for (int k = 0; k < 5; ++k) {
    m.A[static_cast<std::size_t>(k)] = theta[static_cast<std::size_t>(k)];
    m.fitFlags[static_cast<std::size_t>(k)] = 1;
  }
  ASSERT_TRUE(m.IsReady());
  const std::vector<std::int32_t> y{0, -8, -12, -20, -3, -26};
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 6, y.data(), kGain, kDt));

  auto bruteForce = [&y](const std::vector<double>& p) {
    const Matrix rates{{0, p[0], 5}, {p[1], 0, p[2]}, {20, 50, 0}};
    const Matrix P = PadeExp(Generator(rates), kDt);
    // The equilibrium solved exactly (pi Q = 0, summing to 1): exp(Q t) of a
    // long t carries rounding that varies with the rates, which central
    // differences would read as slope.
    const Matrix Q = Generator(rates);
    Matrix system(3, std::vector<double>(3, 1.0)), rhs{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    for (std::size_t i = 0; i < 2; ++i)
      for (std::size_t j = 0; j < 3; ++j) system[i][j] = Q[j][i];
    const Matrix solved = Solve(system, rhs);
    const double means[3] = {0.0, -p[3], -2.5}, sds[3] = {0.5, p[4], 0.6};
    return std::log(SumOverStatePaths(y, P, {solved[0][0], solved[1][0], solved[2][0]}, means, sds));
  };
  double logL = 0.0;
  std::vector<double> gradient;
  ASSERT_TRUE(hmm.LogLikelihoodGradient(logL, gradient));
  EXPECT_NEAR(logL, bruteForce(theta), 1e-12 * std::fabs(logL));
  ASSERT_EQ(gradient.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const double h = 1e-5 * theta[k];
    std::vector<double> up = theta, down = theta;
    up[k] += h;
    down[k] -= h;
    const double expected = (bruteForce(up) - bruteForce(down)) / (2 * h);
    EXPECT_NEAR(gradient[k], expected, 1e-6 * std::fabs(expected) + 1e-9);
  }
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

// Traces at two voltages, a rate that depends on the voltage: the gradient
// sums both traces' terms, each taken at its own voltage (against central
// differences of the likelihood, which the test above checks against brute
// force).
TEST_F(HiddenMarkovTest, GradientOfTracesAtTwoVoltages) {
  AddStates(m, {{"0", "0.5"}, {"-1", "0.4"}, {"-2.5", "0.6"}});
  m.SetRate(0, 1, "A[0]*exp(x/40)", 0, 1);
  m.SetRate(1, 0, "A[1]", 0, 1);
  m.SetRate(1, 2, "200", 0, 1);
  m.SetRate(2, 1, "A[2]*exp(-x/25)", 0, 1);
  m.A[0] = 300.0;
  m.A[1] = 100.0;
  m.A[2] = 50.0;
  m.fitFlags[0] = m.fitFlags[1] = m.fitFlags[2] = 1;
  const std::vector<std::int32_t> a{0, -8, -12, -20, -3, -26, -9, 0}, b{-25, -22, -11, -10, 2, 0};
  const std::int32_t* data[2] = {a.data(), b.data()};
  const int counts[2] = {8, 6};
  const double voltages[2] = {-60.0, 20.0}, gains[2] = {kGain, kGain};
  ASSERT_TRUE(hmm.SetData(&m, 2, voltages, counts, data, gains, kDt));
  double logL = 0.0;
  std::vector<double> gradient;
  ASSERT_TRUE(hmm.LogLikelihoodGradient(logL, gradient));
  ASSERT_EQ(gradient.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const double base = m.A[k], h = 1e-5 * base;
    double up = 0.0, down = 0.0;
    m.A[k] = base + h;
    ASSERT_TRUE(hmm.TotalLogLikelihood(up, false));
    m.A[k] = base - h;
    ASSERT_TRUE(hmm.TotalLogLikelihood(down, false));
    m.A[k] = base;
    const double expected = (up - down) / (2 * h);
    EXPECT_NEAR(gradient[k], expected, 1e-6 * std::fabs(expected) + 1e-9);
  }
}

// A channel C1 <-> O <-> C2 (0, -2 and 0 pA, noise SD 0.5 pA; rates
// C1->O 300, O->C1 1000, O->C2 200, C2->O 50 per s), 100000 samples at
// 20 kHz drawn by xorshift64 and Box-Muller, the chain stepped by
// exp(Q dt). tests/data/models/hmm_fit_reference.py draws the same samples
// and finds their maximum-likelihood rates with scipy.
class HiddenMarkovFitTest : public HiddenMarkovTest {
 protected:
  static constexpr int kCount = 100000;
  static constexpr double kStep = 5e-5;

  void SetUp() override {
    AddStates(m, {{"0", "0.5"}, {"-2", "0.5"}, {"0", "0.5"}});
    m.SetRate(0, 1, "A[0]", 0, 1);
    m.SetRate(1, 0, "A[1]", 0, 1);
    m.SetRate(1, 2, "A[2]", 0, 1);
    m.SetRate(2, 1, "A[3]", 0, 1);
    ASSERT_TRUE(m.IsReady());
    samples = DrawChannel({{0, 300, 0}, {1000, 0, 200}, {0, 50, 0}}, {0.0, -2.0, 0.0}, 0.5, kStep, kCount);
    for (int k = 0; k < 4; ++k) m.fitFlags[static_cast<std::size_t>(k)] = 1;
  }
  void Start(std::array<double, 4> rates) {
    for (int k = 0; k < 4; ++k) m.A[static_cast<std::size_t>(k)] = rates[static_cast<std::size_t>(k)];
  }
  std::vector<std::int32_t> samples;
};

TEST_F(HiddenMarkovFitTest, FitReachesTheMaximumLikelihoodThatScipyFinds) {
  // The reference script's samples.
  ASSERT_EQ(SumAndSquares(samples), std::make_pair(-244925LL, 7361871LL));
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, kCount, samples.data(), kGain, kStep));
  Start({150.0, 2000.0, 100.0, 25.0});
  double logL = 0.0;
  ASSERT_TRUE(hmm.Fit(1000, 0.2, logL, {}));
  const HiddenMarkov::FitReport& report = hmm.LastFit();
  EXPECT_EQ(report.end, FitEnd::Converged);
  EXPECT_GT(report.iterations, 3);
  EXPECT_GE(report.evaluations, report.iterations + 1);
  EXPECT_EQ(report.indices, (std::vector<int>{0, 1, 2, 3}));
  // scipy's Nelder-Mead on the logarithms of the rates, polished by BFGS
  // (hmm_fit_reference.py).
  const double scipy[4] = {304.4297318, 1041.129214, 184.6618021, 48.86156707};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(m.A[static_cast<std::size_t>(k)], scipy[k], 2e-5 * scipy[k]);
    EXPECT_EQ(report.values[static_cast<std::size_t>(k)], m.A[static_cast<std::size_t>(k)]);
  }
  // The log-likelihood of every sample, currents in pA; the fit's own
  // convergence test holds it within 1e-4 of the maximum.
  EXPECT_NEAR(logL, -78733.7912176403, 1e-4);
  EXPECT_EQ(report.logLikelihood, logL);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

// STOP ends the fit at its best point, and the report says so: asked
// between steps only (the third question, after two steps), or also inside
// the passes (pollSeconds 0: every kSamplesPerPoll samples; a pass over
// 100000 samples asks 6 times forward and 7 times backward, the step once,
// so that the 21st question falls in the first step's pass, which leaves
// the start as the best point).
TEST_F(HiddenMarkovFitTest, StopEndsTheFitAtItsBestPointAndAStartWithoutDensitiesSaysSo) {
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, kCount, samples.data(), kGain, kStep));
  const struct {
    int answeredNo;
    double pollSeconds;
    int iterations;
  } cases[] = {{2, 1e9, 2}, {20, 0.0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answeredNo);
    Start({150.0, 2000.0, 100.0, 25.0});
    double startL = 0.0;
    ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, startL, false));
    int asked = 0;
    HiddenMarkov::FitHooks hooks;
    hooks.stop = [&asked, &c] { return ++asked > c.answeredNo; };
    hooks.pollSeconds = c.pollSeconds;
    double logL = 0.0;
    ASSERT_TRUE(hmm.Fit(1000, 0.2, logL, hooks));
    EXPECT_EQ(asked, c.answeredNo + 1);
    const HiddenMarkov::FitReport& report = hmm.LastFit();
    EXPECT_EQ(report.end, FitEnd::Stopped);
    EXPECT_EQ(report.iterations, c.iterations);
    if (c.iterations > 0) EXPECT_GT(logL, startL);
    else EXPECT_NEAR(logL, startL, 1e-8) << "the first pass's value, at the start (through exp(ln x))";
    double check = 0.0;
    ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, check, false));
    EXPECT_NEAR(check, logL, 1e-12 * std::fabs(logL)) << "the best point is left in the model";
    const std::string text = HiddenMarkovFitText(report, m, 0.0);
    EXPECT_NE(text.find("\nNot converged: stopped by the user"), std::string::npos) << text;
    EXPECT_EQ(text.find("Converged at the maximum"), std::string::npos) << text;
  }

  // A state without noise has no density: there is nothing to fit.
  ASSERT_TRUE(m.ChangeSigma(1, "0"));
  Start({150.0, 2000.0, 100.0, 25.0});
  double logL = 0.0;
  ASSERT_TRUE(hmm.Fit(1000, 0.2, logL, {}));
  EXPECT_EQ(hmm.LastFit().end, FitEnd::Unevaluable);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "The noise SD (sigma) of state 1 must be above 0");
  EXPECT_EQ(m.A[0], 150.0) << "the start values stay";
}

// A channel C1 <-> C2 <-> O <-> C3 (closed at 0 pA, open at -2 pA, noise SD
// 0.5 pA; rates C1->C2 50, C2->C1 100, C2->O 600, O->C2 400, O->C3 150,
// C3->O 60 per s), 115000 samples at 5 kHz. From the poor start
// 150/250/700/400/100/80 the quasi-Newton model of the curvature sees
// nothing more to gain 0.44 log-units below the maximum; the measured
// curvature does, and the fit goes on to the maximum that
// tests/data/models/hmm_four_state_reference.py finds with scipy from four
// starts (its figure is kept here), within 0.01 log-units, and says so.
// Stopped at an iteration limit short of it, it says that it did not
// converge.
class HiddenMarkovFourStateTest : public HiddenMarkovTest {
 protected:
  static constexpr int kCount = 115000;
  static constexpr double kStep = 2e-4;
  static constexpr double kMaximum = kFourStateMaximum;

  void SetUp() override {
    AddStates(m, {{"0", "0.5"}, {"0", "0.5"}, {"-2", "0.5"}, {"0", "0.5"}});
    const int from[6] = {0, 1, 1, 2, 2, 3}, to[6] = {1, 0, 2, 1, 3, 2};
    for (int k = 0; k < 6; ++k) {
      m.SetRate(from[k], to[k], "A[" + std::to_string(k) + "]", 0, 1);
      m.fitFlags[static_cast<std::size_t>(k)] = 1;
    }
    samples = DrawChannel({{0, 50, 0, 0}, {100, 0, 600, 0}, {0, 400, 0, 150}, {0, 0, 60, 0}}, {0.0, 0.0, -2.0, 0.0},
                          0.5, kStep, kCount);
  }
  void PoorStart() {
    const double start[6] = {150.0, 250.0, 700.0, 400.0, 100.0, 80.0};
    for (int k = 0; k < 6; ++k) m.A[static_cast<std::size_t>(k)] = start[k];
  }
  std::vector<std::int32_t> samples;
};

TEST_F(HiddenMarkovFourStateTest, FromAPoorStartTheFitEndsAtTheMaximumOrSaysItDidNot) {
  // The reference script's samples.
  ASSERT_EQ(SumAndSquares(samples), std::make_pair(-450365LL, 11854981LL));
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, kCount, samples.data(), kGain, kStep));
  PoorStart();
  double startL = 0.0;
  ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, startL, false));
  // The reference script's figure there, every sample counted in pA.
  EXPECT_NEAR(startL, -99621.147854484356, 1e-6);

  double logL = 0.0;
  ASSERT_TRUE(hmm.Fit(1000, 0.2, logL, {}));
  const HiddenMarkov::FitReport& report = hmm.LastFit();
  EXPECT_EQ(report.end, FitEnd::Converged);
  EXPECT_LE(logL, kMaximum + 1e-6);
  EXPECT_GE(logL, kMaximum - 0.01);
  const std::string text = HiddenMarkovFitText(report, m, 0.0);
  EXPECT_NE(text.find("\nConverged at the maximum of the likelihood."), std::string::npos) << text;

  // Five steps do not reach it: the report says so.
  PoorStart();
  ASSERT_TRUE(hmm.Fit(5, 0.2, logL, {}));
  EXPECT_EQ(hmm.LastFit().end, FitEnd::IterationLimit);
  EXPECT_LT(logL, kMaximum - 0.01);
  const std::string shortText = HiddenMarkovFitText(hmm.LastFit(), m, 0.0);
  EXPECT_EQ(shortText.find("Converged at the maximum"), std::string::npos) << shortText;
  EXPECT_NE(shortText.find("Not converged: stopped at the iteration limit"), std::string::npos) << shortText;
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

}  // namespace
