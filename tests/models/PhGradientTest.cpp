// The pH-gradient model: profiles built from a pulse train, the proton
// diffusion that simulates them (checked against closed forms and against
// conservation of the injected protons) and the fit of its parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "models/ph/PhGradients.h"
#include "models/ph/ProtonDiffusion.h"
#include "platform/scripted/ScriptedBackend.h"

namespace {

struct Segment {
  double T;
  double V = 0.0;
};

// One series per entry of `samples` points, each series with the segments.
// Series s has sample i = values[s](i) and scale 1e-3 V per unit.
Recording Train(const std::vector<Segment>& segments, std::vector<int> points, double sampleInterval = 0.01) {
  Recording r;
  const int n = static_cast<int>(points.size());
  r.AllocTables(n, n);
  for (int s = 0; s < n; ++s) {
    Series& series = r.GetSeries(s);
    series.firstEntry = s;
    series.entryCount = 1;
    series.SampleTime = sampleInterval;
    series.Gain = 1e-3;
    series.phTake = 1;
    series.phDistance = 10.0 * (s + 1);
    for (const Segment& g : segments) {
      StimSegment seg;
      seg.T = g.T;
      seg.V = g.V;
      series.segments.push_back(seg);
    }
    r.GetEntry(s).SetChannelData(0, std::vector<std::int32_t>(static_cast<std::size_t>(points[s]), 0));
    r.GetEntry(s).SetChannelScale(0, 1e-3);
  }
  return r;
}

const std::vector<Segment> kTrain = {{0.1, -0.02}, {0.2, 0.03}, {0.1}, {0.2}, {5.0}};

class PhTest : public ::testing::Test {
 protected:
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back(m.text);
    return texts;
  }
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
};

TEST_F(PhTest, TheFirstSeriesTakenFixesTheProtocol) {
  Recording r = Train(kTrain, {600, 600});
  r.GetSeries(0).phTake = 0;  // the second series is the first taken
  r.GetSeries(1).segments[1].V = 0.04;
  PhGradientModel m;
  ASSERT_TRUE(ConstructFromPulseTrain(m, r, 0)) << ui.MessageLog();
  EXPECT_EQ(m.pulseCount, 2);
  EXPECT_EQ(m.reserved, 1);
  EXPECT_DOUBLE_EQ(m.offDuration, 0.1);
  EXPECT_DOUBLE_EQ(m.onDuration, 0.2);
  EXPECT_DOUBLE_EQ(m.tailDuration, 5.0);
  EXPECT_DOUBLE_EQ(m.baseLevel, -0.02);
  EXPECT_DOUBLE_EQ(m.pulseLevel, 0.04);
  EXPECT_DOUBLE_EQ(m.sampleInterval, 0.01);
  EXPECT_EQ(m.pointsPerProfile, 20);  // 600 samples of 10 ms in periods of 0.3 s
  EXPECT_EQ(m.profileCount, 1);
  ASSERT_EQ(m.profiles.size(), 1u);
  EXPECT_DOUBLE_EQ(m.profiles[0].distance, 20.0);
  EXPECT_EQ(m.profiles[0].measured.size(), 20u);
  EXPECT_EQ(m.present, 1);
  EXPECT_EQ(m.fitted, 0);
}

TEST_F(PhTest, ConstructionRefusals) {
  struct Case {
    const char* what;
    std::vector<Segment> segments;
    std::vector<int> points;
    int secondEntries;
    bool takeNone;
    const char* message;
  };
  const Case cases[] = {
      {"a third segment of 0.15 s", {{0.1}, {0.2}, {0.15}, {0.2}, {5.0}}, {600}, 1, false,
       "Pulse protocol not a simple train"},
      {"two segments", {{0.1}, {0.2}}, {600}, 1, false, "Pulse protocol has less than 3 segments - error"},
      {"1000 and 1001 samples", kTrain, {1000, 1001}, 1, false, "Series with not equal number of points detected"},
      {"a series of two entries", kTrain, {600, 600}, 2, false, "series with more than one entry detected - error"},
      {"nothing taken", kTrain, {600}, 1, true, "no series selected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.ClearRecords();
    Recording r = Train(c.segments, c.points);
    if (c.secondEntries == 2) {
      r.GetSeries(1).entryCount = 2;
    }
    if (c.takeNone)
      for (Series& s : r.AllSeries()) s.phTake = 0;
    PhGradientModel m;
    EXPECT_FALSE(ConstructFromPulseTrain(m, r, 0));
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(ui.Messages()[0].caption, "Alert");
    EXPECT_EQ(m.present, 0);
  }
}

TEST_F(PhTest, VoltageBecomesPhAtTheCalibration) {
  // Periods of 0.3 s = 30 samples; samples 18..28 (60 % to 95 %) are averaged.
  Recording r = Train(kTrain, {90});
  std::vector<std::int32_t> v(90, 100);  // 100 mV
  for (int i = 30; i < 60; ++i) v[static_cast<std::size_t>(i)] = 106;  // second period 6 mV higher
  for (int i = 60; i < 90; ++i) v[static_cast<std::size_t>(i)] = 97;
  v[17] = 5000;  // outside the window
  r.GetEntry(0).SetChannelData(0, v);
  PhGradientModel m;
  ASSERT_TRUE(ConstructFromPulseTrain(m, r, 0));
  ASSERT_EQ(m.pointsPerProfile, 3);
  const std::vector<double>& pH = m.profiles[0].measured;
  EXPECT_DOUBLE_EQ(pH[0], 7.3);
  EXPECT_NEAR(pH[1], 7.2, 1e-12);
  EXPECT_NEAR(pH[2], 7.35, 1e-12);
  EXPECT_EQ(m.profiles[0].simulated, std::vector<double>(3, 0.0));
}

// ---------------------------------------------------------------- diffusion

// The engine as the simulation sets it up from a model.
ProtonDiffusion EngineOf(const PhGradientModel& m) {
  ProtonDiffusion e;
  SetUpDiffusion(m, e);
  return e;
}

ProtonDiffusion DefaultEngine() { return EngineOf(PhGradientModel()); }

// Excess protons (free and bound) in the region, as moles, over the
// injected charge in moles.
double RecoveredFraction(const ProtonDiffusion& e) {
  const double pi = std::acos(-1.0);
  double moles = 0.0;
  for (int i = 0; i <= e.LastShell(); ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double r = e.Radii()[k];
    moles += (e.H()[k] - e.HInfinity() + e.BInfinity() - e.B()[k]) * 4.0 * pi * r * r * e.dr * 1000.0;
  }
  return moles / (e.Charge() / ProtonDiffusion::kFaraday);
}

void RunFor(ProtonDiffusion& e, double seconds) {
  const int steps = static_cast<int>(std::lround(seconds / e.dt));
  for (int i = 0; i < steps; ++i) e.Step();
}

TEST(ProtonDiffusion, WithoutCurrentEveryShellStaysAtEquilibrium) {
  ProtonDiffusion e = DefaultEngine();
  e.I = 0.0;
  ASSERT_TRUE(e.Setup());
  EXPECT_EQ(e.LastShell(), 500);
  RunFor(e, 0.2);
  for (int i = 0; i <= e.LastShell(); ++i) {
    EXPECT_NEAR(e.H()[static_cast<std::size_t>(i)], e.HInfinity(), 1e-12 * e.HInfinity()) << i;
    EXPECT_NEAR(e.B()[static_cast<std::size_t>(i)], e.BInfinity(), 1e-12 * e.BInfinity()) << i;
  }
}

TEST(ProtonDiffusion, CurrentFlowsInTheSecondPartOfTheFirstPeriods) {
  ProtonDiffusion e = DefaultEngine();
  e.offDuration = 0.1;
  e.onDuration = 0.2;
  e.pulseLimit = 2;
  EXPECT_EQ(e.CurrentAt(0.05), 0.0);
  EXPECT_EQ(e.CurrentAt(0.15), e.I);
  EXPECT_EQ(e.CurrentAt(0.45), e.I);
  EXPECT_EQ(e.CurrentAt(0.65), 0.0) << "the third period has none";
  e.pulseLimit = 0;  // pulseCount 1: every period
  EXPECT_EQ(e.CurrentAt(30.15), e.I);
  EXPECT_EQ(e.CurrentAt(30.05), 0.0);
}

// Five pulses of durations that are whole multiples of dt: every pulse
// has on / dt on-steps, counted from the injected charge. The times of the
// pulse edges do not fall exactly on the step times in binary, so a
// comparison of times loses or gains steps at some edges.
TEST(ProtonDiffusion, EveryPulseHasItsWholeNumberOfOnSteps) {
  struct Case {
    double off, on;
    long long onSteps;
  };
  for (const Case c : {Case{0.1, 0.12, 600}, Case{0.1, 0.1, 500}, Case{0.1, 0.2, 1000}, Case{0.08, 0.12, 600}}) {
    ProtonDiffusion e = DefaultEngine();
    e.rmax = e.r0 + 20 * e.dr;  // a small grid: only the charge is counted
    e.offDuration = c.off;
    e.onDuration = c.on;
    e.pulseLimit = 5;
    ASSERT_TRUE(e.Setup());
    RunFor(e, 5 * (c.off + c.on) + 0.3);
    EXPECT_EQ(std::llround(e.Charge() / (e.I * e.dt)), c.onSteps) << c.off << " " << c.on;
    // Pulse 3 starts at the step of its time, 2 x 0.22 + 0.1 s for the first case.
    const long long start = std::llround((2 * (c.off + c.on) + c.off) / e.dt);
    EXPECT_EQ(e.CurrentAtStep(start - 1), 0.0) << c.off;
    EXPECT_EQ(e.CurrentAtStep(start), e.I) << c.off;
  }
}

TEST(ProtonDiffusion, InjectionReachesTheBufferEquilibrium) {
  ProtonDiffusion e = DefaultEngine();
  ASSERT_TRUE(e.Setup());
  const double x = 3e-6;
  const double H = e.U()[0] + e.InjectionIncrement(x) - e.K;
  // Free plus bound protons rise by exactly x.
  EXPECT_NEAR((H - e.HInfinity()) + (e.BInfinity() - e.FreeBuffer(H)), x, 1e-9 * x);
}

TEST(ProtonDiffusion, InjectedProtonsStayInTheRegion) {
  {
    SCOPED_TRACE("almost no buffer, 1 s");
    ProtonDiffusion e = DefaultEngine();
    e.T = 1e-12;
    ASSERT_TRUE(e.Setup());
    RunFor(e, 1.0);
    EXPECT_NEAR(RecoveredFraction(e), 1.0, 0.005);
  }
  {
    SCOPED_TRACE("buffer as mobile as the protons, 3 s");
    ProtonDiffusion e = DefaultEngine();
    e.DB = e.DH;
    ASSERT_TRUE(e.Setup());
    RunFor(e, 3.0);
    EXPECT_NEAR(RecoveredFraction(e), 1.0, 0.02);
  }
  {
    SCOPED_TRACE("default buffer: the excess shrinks with the time step");
    double previous = 0.0;
    for (double dt : {1e-3, 2.5e-4}) {
      ProtonDiffusion e = DefaultEngine();
      e.dt = dt;
      ASSERT_TRUE(e.Setup());
      RunFor(e, 0.5);
      const double excess = std::fabs(RecoveredFraction(e) - 1.0);
      if (previous > 0.0) EXPECT_LT(excess, previous);
      previous = excess;
    }
  }
}

// ---------------------------------------------------------------- simulation

// A model whose simulation takes little time: 60 shells of 5 um, 10 ms steps.
PhGradientModel SmallModel(int profiles = 2) {
  PhGradientModel m;
  m.present = 1;
  m.r0 = 2e-4;
  m.rmax = 5e-4;
  m.dr = 5e-6;
  m.dt = 0.01;
  m.offDuration = 0.1;
  m.onDuration = 0.1;
  m.pulseCount = 6;
  m.tailDuration = 0.8;
  m.pointsPerProfile = 20;
  m.profileCount = profiles;
  m.profiles.assign(static_cast<std::size_t>(profiles), PhProfile{});
  for (int p = 0; p < profiles; ++p) m.profiles[static_cast<std::size_t>(p)].distance = 5.0 + 20.0 * p;
  m.ResizeProfiles(m.pointsPerProfile);
  return m;
}

TEST_F(PhTest, WithoutCurrentEveryPointIsTheInitialPh) {
  PhGradientModel m = SmallModel();
  m.current = 0.0;
  for (PhProfile& p : m.profiles) p.measured.assign(20, 7.3);
  const double sum = SimulatePhGradients(m);
  for (const PhProfile& p : m.profiles)
    for (double v : p.simulated) EXPECT_NEAR(v, 7.3, 1e-9);
  EXPECT_NEAR(sum, 0.0, 1e-15);
}

TEST_F(PhTest, AnElectrodeBeyondTheLastShellReadsZero) {
  PhGradientModel m = SmallModel();
  m.profiles[1].distance = 400.0;  // 400 um + 5 um offset > 300 um of grid
  SimulatePhGradients(m);
  for (double v : m.profiles[1].simulated) EXPECT_EQ(v, 0.0);
  EXPECT_GT(m.profiles[0].simulated[0], 7.0);
}

TEST_F(PhTest, PointsAreTakenAtTheFirstStepAtOrAfterTheirTime) {
  // Points every 0.25 s with steps of 0.1 s: at 0, 0.3, 0.5 and 0.8 s.
  PhGradientModel m = SmallModel(1);
  m.dt = 0.1;
  m.pulseCount = 1;  // current in every period
  m.offDuration = 0.05;
  m.onDuration = 0.05;
  m.tailDuration = 0.9;
  m.pointsPerProfile = 4;
  m.ResizeProfiles(4);
  SimulatePhGradients(m);
  const std::vector<double> first = m.profiles[0].simulated;
  // The same points by hand: the pH after 0, 3, 5 and 8 steps.
  ApplyBufferRelation(m);
  ProtonDiffusion e = EngineOf(m);
  ASSERT_TRUE(e.Setup());
  const auto shell = static_cast<std::size_t>((m.profiles[0].distance * 1e-6 + m.offset) / m.dr);
  const int steps[] = {0, 3, 5, 8};
  int step = 0;
  for (std::size_t j = 0; j < 4; ++j) {
    for (; step < steps[j]; ++step) e.Step();
    EXPECT_DOUBLE_EQ(first[j], -std::log10(e.H()[shell])) << "point " << j;
  }
}

TEST_F(PhTest, BufferRelations) {
  PhGradientModel m;
  m.pK = 7.5;
  m.beta = 3000.0;
  m.initialPh = 7.3;
  m.bufferRelation = 0;
  ASSERT_TRUE(ApplyBufferRelation(m));
  // 3000 * (10^-7.5 + 10^-7.3)^2 / 10^-7.5, computed with Python.
  EXPECT_NEAR(m.totalBuffer, 0.0006338791403986995, 1e-18);

  m.bufferRelation = 2;
  m.totalBuffer = 1e-3;
  ASSERT_TRUE(ApplyBufferRelation(m));
  const double K = std::pow(10.0, -7.5), H0 = std::pow(10.0, -7.3);
  EXPECT_NEAR(m.beta, K * 1e-3 / ((K + H0) * (K + H0)), 1e-9);

  // Relation 1 solves the same relation back, taking the root nearer the
  // pK it had; both roots satisfy beta = K T / (K + H0)^2.
  m.bufferRelation = 1;
  const double beta = m.beta;
  for (double start : {9.0, 6.0}) {
    m.pK = start;
    m.beta = beta;
    ASSERT_TRUE(ApplyBufferRelation(m));
    const double k = std::pow(10.0, -m.pK);
    EXPECT_NEAR(k * 1e-3 / ((k + H0) * (k + H0)), beta, 1e-9 * beta) << start;
    // The roots' K multiply to H0^2: their pK lie at 7.3 +- 0.2.
    EXPECT_NEAR(m.pK, start == 9.0 ? 7.5 : 7.1, 1e-9);
  }

  // beta > T / (4 H0): no pK; it stays.
  m.pK = 7.0;
  m.beta = 1e-3 / (4 * H0) * 1.01;
  EXPECT_FALSE(ApplyBufferRelation(m));
  EXPECT_EQ(m.pK, 7.0);
}

TEST_F(PhTest, ASimulationWithoutPkSaysSoOnce) {
  PhGradientModel m = SmallModel();
  m.bufferRelation = 1;
  m.beta = 1e9;
  SimulatePhGradients(m);
  EXPECT_EQ(Messages(), std::vector<std::string>{kNoPkForBetaMessage});
}

TEST_F(PhTest, ModelsThatCannotBeSimulatedAreRefused) {
  struct Case {
    double PhGradientModel::*field;
    double value;
    const char* message;
  };
  const Case cases[] = {
      {&PhGradientModel::dr, 0.0, "Simulation not possible: dr must be a positive number"},
      {&PhGradientModel::dt, -1.0, "Simulation not possible: dt must be a positive number"},
      {&PhGradientModel::rmax, 1e-4, "Simulation not possible: rmax must be larger than r0"},
      {&PhGradientModel::dr, 1e-13, "Simulation not possible: Too many shells: (rmax - r0) / dr above 1000000"},
      {&PhGradientModel::dt, 1e-9,
       "Simulation not possible: Too many time steps: protocol duration / dt above 10000000"},
  };
  for (const Case& c : cases) {
    ui.ClearRecords();
    PhGradientModel m = SmallModel();
    m.*c.field = c.value;
    EXPECT_TRUE(std::isnan(SimulatePhGradients(m)));
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(m.profiles[0].simulated, std::vector<double>(20, 0.0));
    ui.ClearRecords();
    EXPECT_FALSE(FitPhGradients(m));
    EXPECT_EQ(m.fitted, 0);
  }
}

// ---------------------------------------------------------------- fit

TEST(PhFit, PacksTheFlaggedParametersInOrder) {
  PhGradientModel m;
  m.fitCurrent = 1;
  m.fitDiffusion = 1;
  m.fitOffset = 1;
  m.fitPK = 1;
  m.fitBeta = 1;
  double v[7] = {};
  ASSERT_EQ(PackFitParameters(m, v), 5);
  EXPECT_EQ(v[0], m.current);
  EXPECT_DOUBLE_EQ(v[1], std::log(m.diffusion));
  EXPECT_DOUBLE_EQ(v[2], std::log(m.offset));
  EXPECT_EQ(v[3], m.pK);
  EXPECT_DOUBLE_EQ(v[4], std::log(m.beta));
  const double in[5] = {2e-6, std::log(1e-9), std::log(1e-5), 6.5, std::log(100.0)};
  UnpackFitParameters(m, in);
  EXPECT_EQ(m.current, 2e-6);
  EXPECT_DOUBLE_EQ(m.diffusion, 1e-9);
  EXPECT_DOUBLE_EQ(m.offset, 1e-5);
  EXPECT_EQ(m.pK, 6.5);
  EXPECT_DOUBLE_EQ(m.beta, 100.0);
  EXPECT_EQ(m.r0, PhGradientModel().r0) << "not flagged";
}

TEST_F(PhTest, WithoutFlagsTheFitIsOneSimulation) {
  PhGradientModel m = SmallModel();
  m.fitCurrent = 0;
  std::vector<std::string> lines;
  ASSERT_TRUE(FitPhGradients(m, [&](const std::string& line) { lines.push_back(line); }));
  EXPECT_EQ(m.fitted, 1);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(ui.Polls(), 1);
  EXPECT_LT(m.profiles[0].simulated[19], 7.3) << "the protons arrived";

  PhGradientModel absent;
  EXPECT_FALSE(FitPhGradients(absent));
}

TEST_F(PhTest, TheFitFindsCurrentAndDiffusionBack) {
  PhGradientModel truth = SmallModel();
  truth.current = 2e-7;
  truth.diffusion = 4e-10;
  SimulatePhGradients(truth);
  PhGradientModel m = truth;
  for (PhProfile& p : m.profiles) p.measured = p.simulated;
  m.current *= 1.5;
  m.diffusion *= 0.5;
  m.fitCurrent = 1;
  m.fitDiffusion = 1;
  m.maxIter = 400;
  m.stepSize = 0.05;
  std::vector<std::string> lines;
  ASSERT_TRUE(FitPhGradients(m, [&](const std::string& line) { lines.push_back(line); }));
  EXPECT_NEAR(m.current, 2e-7, 0.01 * 2e-7);
  EXPECT_NEAR(m.diffusion, 4e-10, 0.01 * 4e-10);
  EXPECT_EQ(m.fitted, 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().rfind("0        ", 0), 0u) << lines.front();
  EXPECT_NE(lines.back().find("; I= "), std::string::npos);
  EXPECT_NE(lines.back().find(" A; D = "), std::string::npos);
}

// Parameters outside their physical range are refused before any
// simulation; the model stays as it was, unfitted.
TEST_F(PhTest, TheFitRefusesParametersOutsideTheirRange) {
  struct Case {
    double PhGradientModel::*field;
    std::int32_t PhGradientModel::*flag;
    double value;
    const char* message;  // empty: in range
  };
  const Case cases[] = {
      {&PhGradientModel::diffusion, &PhGradientModel::fitDiffusion, -5e-10, "D (buffer) must be a positive number"},
      {&PhGradientModel::diffusion, &PhGradientModel::fitCurrent, 0.0, "D (buffer) must be a positive number"},
      {&PhGradientModel::r0, &PhGradientModel::fitCurrent, -2e-4, "r0 (oocyte radius) must be a positive number"},
      {&PhGradientModel::offset, &PhGradientModel::fitCurrent, -1e-6, "Offset distance must not be negative"},
      {&PhGradientModel::offset, &PhGradientModel::fitOffset, 0.0, "Offset distance must be greater than 0 to be fitted"},
      {&PhGradientModel::offset, &PhGradientModel::fitCurrent, 0.0, ""},
      {&PhGradientModel::beta, &PhGradientModel::fitCurrent, -1.0, "beta must not be negative"},
      {&PhGradientModel::totalBuffer, &PhGradientModel::fitCurrent, -1e-3, "Total conc. buffer must not be negative"},
      {&PhGradientModel::pK, &PhGradientModel::fitPK, std::numeric_limits<double>::quiet_NaN(), "pK must be a number"},
      {&PhGradientModel::current, &PhGradientModel::fitCurrent, std::numeric_limits<double>::infinity(), "I must be a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PhGradientModel m = SmallModel();
    m.bufferRelation = 2;  // beta from T: both are as entered
    m.*c.field = c.value;
    m.*c.flag = 1;
    EXPECT_EQ(PhParameterProblem(m, true), c.message);
    if (*c.message == '\0') continue;
    ui.ClearRecords();
    const PhGradientModel before = m;
    EXPECT_FALSE(FitPhGradients(m));
    EXPECT_EQ(Messages(), std::vector<std::string>{std::string("Simulation not possible: ") + c.message});
    EXPECT_EQ(m.fitted, 0);
    if (c.field != &PhGradientModel::pK) EXPECT_TRUE(m == before) << "nothing changed";
  }
}

// A fit none of whose simulations has a finite value (a measured point that
// is not a number) ends not converged, with the model as it was before it.
TEST_F(PhTest, AFitWithoutAFiniteValueEndsNotConverged) {
  PhGradientModel m = SmallModel();
  m.profiles[0].distance = 25.0;
  for (PhProfile& p : m.profiles) p.measured.assign(20, 7.3);
  m.profiles[1].measured[7] = std::numeric_limits<double>::quiet_NaN();
  m.fitCurrent = 1;
  m.fitDiffusion = 1;
  m.maxIter = 30;
  const PhGradientModel before = m;
  std::vector<std::string> lines;
  EXPECT_FALSE(FitPhGradients(m, [&](const std::string& line) { lines.push_back(line); }));
  EXPECT_EQ(Messages(), std::vector<std::string>{kPhNotFiniteMessage});
  EXPECT_EQ(Messages()[0].rfind("Not converged", 0), 0u);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(m.current, before.current);
  EXPECT_EQ(m.diffusion, before.diffusion);
  EXPECT_EQ(m.fitted, 0);
  EXPECT_EQ(m.profiles[0].simulated, before.profiles[0].simulated);
}

TEST_F(PhTest, EscStopsTheFitAtTheBestPointSoFar) {
  PhGradientModel m = SmallModel();
  // Both electrodes at 25 um: at 5 um this coarse grid runs out of free
  // protons (pH infinite), and a fit keeps only points of finite value.
  m.profiles[0].distance = 25.0;
  for (PhProfile& p : m.profiles) p.measured.assign(20, 7.3);
  m.fitCurrent = 1;
  ui.PressKey(platform::VK_ESCAPE);
  ASSERT_TRUE(FitPhGradients(m));
  EXPECT_EQ(ui.Polls(), 1) << "one simulation, then Esc";
  EXPECT_EQ(m.current, PhGradientModel().current) << "the start is the best point";
  EXPECT_EQ(m.fitted, 1);
}

}  // namespace
