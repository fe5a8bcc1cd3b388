// The hidden-Markov engine against brute force over every state path, its
// edge cases, the work file, and idealisation and fit of simulated data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "ModelTestSupport.h"
#include "models/markov/HiddenMarkov.h"
#include "models/model/Model.h"
#include "platform/scripted/ScriptedBackend.h"

using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

constexpr double kGain = 1e-13;  // A per sample unit: 0.1 pA
constexpr double kDt = 1e-3;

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

// The 3-state model of the brute-force test: no rate matches its reverse,
// so the one-step matrix is far from symmetric.
class HiddenMarkovTest : public ::testing::Test {
 protected:
  static constexpr double kMeans[3] = {0.0, -1.0e-12, -2.5e-12};
  static constexpr double kSds[3] = {0.5e-12, 0.4e-12, 0.6e-12};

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
  double total = 0.0;
  double posterior[6][3] = {};
  for (int path = 0; path < 729; ++path) {
    int s[6];
    for (int t = 0, code = path; t < 6; ++t, code /= 3) s[t] = code % 3;
    double w = far[0][static_cast<std::size_t>(s[0])];
    for (int t = 1; t < 6; ++t)
      w *= P[static_cast<std::size_t>(s[t - 1])][static_cast<std::size_t>(s[t])] *
           Density(y[static_cast<std::size_t>(t)] * kGain, kMeans[s[t]], kSds[s[t]]);
    total += w;
    for (int t = 0; t < 6; ++t) posterior[t][s[t]] += w;
  }
  double logL = 0.0;
  ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, logL, false));
  EXPECT_NEAR(logL, std::log(total), 1e-12 * std::fabs(std::log(total)));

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

TEST_F(HiddenMarkovTest, OnePointHasLikelihoodZeroAndDecodesFromTheStartVector) {
  BuildThreeStates();
  const std::int32_t y[1] = {-25};
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 1, y, kGain, kDt));
  double logL = 1.0;
  ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, logL, true));
  EXPECT_EQ(logL, 0.0);
  std::int32_t level = 99;
  ASSERT_TRUE(hmm.IdealizeAll(&level, logL));
  // Only the start vector (the steady state) decides, whatever the sample.
  const Matrix far = PadeExp(Generator(ThreeStateRates()), 100.0);
  const auto best = static_cast<std::size_t>(std::max_element(far[0].begin(), far[0].end()) - far[0].begin());
  const std::int32_t stateLevel[3] = {0, -10, -25};
  EXPECT_EQ(level, stateLevel[best]);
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

TEST_F(HiddenMarkovTest, FitRefusesWithoutDataOrParametersAndScoresSignFlips) {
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
  EXPECT_EQ(ui.Messages()[0].text, "not init");
  EXPECT_EQ(ui.Messages()[1].text, "no param to fit");
  EXPECT_NE(ui.Messages()[2].text.find("at most 49"), std::string::npos) << ui.Messages()[2].text;

  m.fitFlags = {};
  m.fitFlags[0] = m.fitFlags[1] = 1;
  m.A[0] = 2.0;
  m.A[1] = -3.0;
  const double start[2] = {2.0, -3.0}, flipped[2] = {2.0, 3.0}, same[2] = {5.0, -0.5};
  EXPECT_EQ(hmm.FitObjective(flipped, start, 2), HiddenMarkov::kRefused);
  EXPECT_EQ(m.A[1], -3.0) << "a refused point is not written";
  EXPECT_LT(hmm.FitObjective(same, start, 2), 1e299);
  EXPECT_EQ(m.A[0], 5.0);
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

TEST_F(HiddenMarkovSimulatedTest, FitFromHalfTheRatesEndsNearTheTruthAtEsc) {
  Simulate(100000);
  ASSERT_TRUE(hmm.SetSingleTrace(&m, 0.0, 100000, samples.data(), kGain, 1e-4));
  m.fitFlags[0] = m.fitFlags[1] = 1;
  m.A[0] = 100.0;
  m.A[1] = 200.0;
  int polls = 0;
  std::vector<std::string> shown;
  HiddenMarkov::FitHooks hooks;
  hooks.pollKey = [&polls] { return ++polls > 150 ? 27 : 0; };
  hooks.show = [&shown](int, int, const std::string& text) { shown.push_back(text); };
  double logL = 0;
  ASSERT_TRUE(hmm.Fit(40, 0.2, logL, hooks));
  EXPECT_NEAR(m.A[0], 200.0, 20.0);
  EXPECT_NEAR(m.A[1], 400.0, 40.0);
  double check = 0;
  ASSERT_TRUE(hmm.CalcAlphaAndLogLikelihood(0, check, false));
  EXPECT_NEAR(check, logL, 1e-9 * std::fabs(logL)) << "the best values are left in the model";
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], "     ");
  EXPECT_NE(shown[1].find(" SD "), std::string::npos);
  EXPECT_NE(shown[1].find("ESC to stop"), std::string::npos);
}

}  // namespace
