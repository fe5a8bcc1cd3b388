// The gating cell against closed forms (RC response, charge balance), the
// Markov variant against the two-state cell, fits of simulated families,
// and the .gat file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ModelTestSupport.h"
#include "core/recording/Recording.h"
#include "core/util/BinaryFile.h"
#include "models/gating/GatingCell.h"
#include "models/model/Model.h"
#include "platform/scripted/ScriptedBackend.h"
#include "support/TempDir.h"

using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

// Common ground for the tests: a cell without leak subtraction, and a scripted backend that
// records messages for the tests to compare.
class GatingCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A constant answer keeps the runs independent of the keyboard.
    cell.pollKey = [] { return 0; };
    cell.dataSet.leakSubtraction = 0;
  }
  // One pulse from vHold to vTest, `points` samples of dt.
  void Pulse(double vHold, double vTest, int points, double dt) {
    cell.dataSet.vHold = vHold;
    cell.testVoltage = vTest;
    cell.dataSet.pointCount = points;
    cell.dataSet.dt = dt;
  }
  // Largest magnitude among the first n values, which v must hold. The tests scale their tolerance
  // by it, because a tolerance relative to each sample would shrink to nothing where the current
  // decays towards zero.
  static double Peak(const std::vector<double>& v, int n) {
    double peak = 0;
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::fabs(v[static_cast<std::size_t>(i)]));
    return peak;
  }

  // The order of these members matters: the guard refers to ui, and destruction runs in reverse,
  // so the guard is gone before its backend.
  ScriptedBackend ui;
  ScopedBackend guard{ui};
  GatingCell cell;
};

TEST_F(GatingCellTest, WithoutChargeTheCurrentIsTheRcResponse) {
  // No gating charge leaves a linear circuit, whose response is a single exponential with a closed
  // form.
  cell.qMax = 0.0;
  cell.dataSet.rm = 500.0;  // a leaky membrane, so that g_m shows
  Pulse(0.0, 80.0, 400, 1e-6);
  ASSERT_TRUE(cell.SimulateTrace());
  const GatingDataSet& s = cell.dataSet;
  // Both are conductances divided by the capacitance, hence rates per second. With rs * cm * 1e-6
  // = 60 us, gs is about 16667.
  const double gs = 1.0 / (s.rs * s.cm * 1e-6), gm = 1.0 / (s.rm * s.cm * 1e-6);
  // The potential settles where rs and rm divide the 80 mV; the expression equals 80 * rm / (rm +
  // rs).
  const double vInf = gs * 80.0 / (gs + gm);
  const double peak = Peak(cell.Currents(), 400);
  for (int j = 0; j < 400; ++j) {
    // Sample 0 is the instant of the step, when the membrane is still at the holding potential of
    // 0.
    const double V = vInf + (0.0 - vInf) * std::exp(-(gs + gm) * j * 1e-6);
    EXPECT_NEAR(cell.Currents()[static_cast<std::size_t>(j)], (80.0 - V) / (1e9 * s.rs), 1e-5 * peak) << j;
  }
}

// The current is integrated over the pulse and compared with where the charge must have gone: into
// the membrane capacitance, through the membrane resistance and into the gating charge. The check
// needs no closed form for the trace itself.
TEST_F(GatingCellTest, TheChargeBalanceHolds) {
  // RC = rs cm 1e-6 = 60 us; 0.5 us samples over 10 ms (gating tau ~ 1 ms).
  const int n = 20000;
  const double dt = 5e-7;
  Pulse(-60.0, 100.0, n, dt);
  ASSERT_TRUE(cell.SimulateTrace());
  const auto& I = cell.Currents();
  const auto& V = cell.Potentials();
  double charge = 0, vIntegral = 0;
  // Trapezoidal sums over neighbouring samples, so the loop stops one short of the end. A step of
  // 0.5 us is 1/120 of the RC time, which keeps the integration error small against the tolerance.
  for (int j = 0; j + 1 < n; ++j) {
    charge += 0.5 * (I[static_cast<std::size_t>(j)] + I[static_cast<std::size_t>(j) + 1]) * dt;
    vIntegral += 0.5 * (V[static_cast<std::size_t>(j)] + V[static_cast<std::size_t>(j) + 1]) * dt;
  }
  const GatingDataSet& s = cell.dataSet;
  const double v0 = V[0], vEnd = V[static_cast<std::size_t>(n) - 1];
  // Steady values may stand for the actual charge only because 10 ms is about ten gating time
  // constants; a much shorter pulse would upset the balance.
  const double dQ = cell.SteadyCharge(vEnd) - cell.SteadyCharge(v0);
  // The factors turn the terms into coulombs: pF times mV is 1e-15, and mV times s over MOhm is
  // 1e-9.
  const double expected = 1e-15 * s.cm * (vEnd - v0) + vIntegral / (1e9 * s.rm) + dQ;
  ASSERT_GT(dQ, 0.1 * std::fabs(expected)) << "the gating charge must matter";
  EXPECT_NEAR(charge, expected, 1e-4 * std::fabs(expected));
}

TEST_F(GatingCellTest, MarkovVariantOfATwoStateModelEqualsTheTwoStateCell) {
  Model model;
  model.AddState(MakeState("0", "rest"));
  model.AddState(MakeState("0", "active"));
  // The rates must match the cell's defaults in size and voltage dependence, since the two
  // simulations are compared sample by sample.
  model.SetRate(0, 1, "100*exp(0.5*x/25)", 0, 1);
  model.SetRate(1, 0, "10000*exp(-0.8*x/25)", 0, 1);
  model.useGatingCurrent = 1;
  model.autoGatingCurrent = 1;
  model.CheckModel();
  ASSERT_TRUE(model.IsReady());

  const double transporters = 4.0e6;
  // The exponents 0.5 and 0.8 add up to 1.3 elementary charges per transporter, so the two-state
  // cell gets 4e6 * 1.3 * 1.60218e-19, about 8.33e-13 C.
  cell.qMax = transporters * 1.3 * 1.60218e-19;
  Pulse(-80.0, 60.0, 300, 1e-5);
  ASSERT_TRUE(cell.SimulateTrace());
  const std::vector<double> twoState = cell.Currents();

  GatingCell markov;
  markov.pollKey = [] { return 0; };
  markov.CopyParameters(cell);
  // With a model, qMax is the number of transporters instead of a charge. It is set after
  // CopyParameters so that the copy cannot replace it.
  markov.qMax = transporters;
  ASSERT_TRUE(markov.SimulateTrace(&model));
  const double peak = Peak(twoState, 300);
  for (int j = 0; j < 300; ++j)
    EXPECT_NEAR(markov.Currents()[static_cast<std::size_t>(j)], twoState[static_cast<std::size_t>(j)], 1e-5 * peak) << j;
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

// An IV family and a tail family simulated with the default rates.
class GatingFitTest : public GatingCellTest {
 protected:
  // Simulates both families with the current parameters and takes the results as data, so that the
  // parameters behind the data are known exactly. Tests change parameters only afterwards.
  void MakeFamilies() {
    auto family = [this](GatingDataSet& set, double vHold, double first, double delta) {
      // The copy comes first because the lines below override some of its values, such as
      // leakSubtraction, which SetUp turned off. AllocArrays comes last, when the 5 traces of 150
      // points are known.
      set.CopyScalars(cell.dataSet);
      set.leakSubtraction = 1;
      set.vHoldLeak = -100.0;
      set.vTestLeak = -120.0;
      set.vHold = vHold;
      set.firstVTest = first;
      set.deltaV = delta;
      set.traceCount = 5;
      set.pointCount = 150;
      set.dt = 2e-5;
      set.AllocArrays();
    };
    // The test voltages run from -60 to 100 in steps of 40 for the IV family, and from -120 to 40
    // for the tails.
    family(cell.ivSet, -100.0, -60.0, 40.0);
    family(cell.tailSet, 80.0, -120.0, 40.0);
    ASSERT_TRUE(cell.SimulateIVAndTail());
    cell.ivSet.data = cell.ivSet.fit;
    cell.tailSet.data = cell.tailSet.fit;
  }
};

TEST_F(GatingFitTest, RatesOfSimulatedIvAndTailFamiliesComeBack) {
  MakeFamilies();
  // Exactly zero, without a tolerance: the same parameters reproduce the very numbers that were
  // copied into the data.
  EXPECT_EQ(cell.ObjectiveIVAndTail(), 0.0);
  cell.fitQMax = 0;
  cell.fitAlpha0 = cell.fitBeta0 = 1;
  // The fit starts 30 % too low in alpha0 and 40 % too high in beta0, and must come back to within
  // 2 %.
  cell.alpha0 = 70.0;
  cell.beta0 = 14000.0;
  cell.maxIterations = 300;
  ASSERT_TRUE(cell.FitIVAndTail());
  EXPECT_EQ(cell.freeCount, 2);
  EXPECT_NEAR(cell.alpha0, 100.0, 2.0);
  EXPECT_NEAR(cell.beta0, 10000.0, 200.0);
  EXPECT_LT(cell.bestSD, 1e-3 * cell.SumOfSquares(cell.ivSet) + 1e-30);
}

TEST_F(GatingFitTest, RefusalsAndPenalties) {
  // MakeFamilies has not run yet, so neither set holds traces.
  EXPECT_FALSE(cell.FitIVAndTail());
  std::vector<double> empty, some(10, 0.0);
  EXPECT_FALSE(cell.PerformFit(0, 1, 10, 0, 1e-5, 0, 10, 0, empty, some));
  EXPECT_FALSE(cell.PerformFit(0, 1, 10, 0, 1e-5, 0, 10, 0, some, empty));
  // Both matrices hold a value here, so only the number of points is left to refuse.
  std::vector<double> one(1, 0.0), oneFit(1, 0.0);
  EXPECT_FALSE(cell.PerformFit(0, 1, 1, 0, 1e-5, 0, 10, 0, one, oneFit));
  std::vector<std::string> texts;
  for (const auto& m : ui.Messages()) texts.push_back(m.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Not both IVand tail present  - no action",
                                             "Data == 0 in GatingCell::PerformFit()",
                                             "Fit == 0 in GatingCell::PerformFit()",
                                             "NPointsPerTrace<2 in GatingCell::PerformFit()"}));
  MakeFamilies();
  // An impossible split of the charge yields a huge objective instead of an error, which lets a
  // minimiser that strays there turn back.
  cell.zTotal = 0.4;  // below zAlpha 0.5
  EXPECT_EQ(cell.ObjectiveIVAndTail(), 1e300);
  EXPECT_EQ(cell.ObjectiveSet(), 1e300);
}

TEST_F(GatingFitTest, WithoutFlagsTheFitSimulatesOnceIntoTheFitMatrix) {
  cell.fitQMax = 0;
  std::vector<double> data(3 * 40, 1e-12), fit(3 * 40, 0.0);
  ASSERT_TRUE(cell.PerformFit(1, 3, 40, 5, 1e-5, -90, -50, 20, data, fit));
  EXPECT_EQ(cell.freeCount, 0);
  // Rows follow one another, so index 41 is sample 1 of trace 1 (1 * 40 + 1).
  EXPECT_NE(fit[41], 0.0) << "the simulation is in the fit matrix";
  EXPECT_EQ(data[41], 1e-12) << "the data come back untouched";
  // The scalars of the call stay in dataSet, but its arrays do not.
  EXPECT_EQ(cell.dataSet.kind, 1);
  EXPECT_EQ(cell.dataSet.hasArrays, 0);
  EXPECT_DOUBLE_EQ(cell.testDuration, 40e-5);
  // Points 5 to 38 of each trace count, 34 of 40, so 102 squares in all.
  double sum = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 5; j <= 38; ++j) sum += std::pow(1e-12 - fit[static_cast<std::size_t>(i * 40 + j)], 2);
  EXPECT_DOUBLE_EQ(cell.bestSD, sum) << "points firstCompared .. pointCount - 2";
}

TEST_F(GatingFitTest, TooManyFlaggedModelParametersAreRefused) {
  MakeFamilies();
  Model model;
  for (int i = 0; i < 60; ++i) model.fitFlags[static_cast<std::size_t>(i)] = 1;
  EXPECT_FALSE(cell.FitMarkovIVAndTail(model));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_NE(ui.Messages()[0].text.find("at most 49"), std::string::npos);
}

// Saves and loads cells through real files, so that tests can inspect, shorten or patch the bytes
// between the two.
class GatFileTest : public GatingFitTest {
 protected:
  std::string Save(const GatingCell& c) {
    const std::string path = dir.File("cell.gat");
    BinaryFile f;
    EXPECT_TRUE(f.Open(path, BinaryFile::Mode::Create));
    c.SaveToFile(f);
    f.Close();
    return path;
  }
  bool Load(GatingCell& c, const std::string& bytes) {
    const std::string path = dir.File("in.gat");
    {
      // The inner scope ends the writer before the same path is opened for reading.
      BinaryFile f;
      EXPECT_TRUE(f.Open(path, BinaryFile::Mode::Create));
      f.Write(bytes);
      f.Close();
    }
    BinaryFile f;
    EXPECT_TRUE(f.Open(path, BinaryFile::Mode::Read));
    return c.LoadFromFile(f);
  }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  TempDir dir;
};

TEST_F(GatFileTest, RecordsHaveTheirSizeAndSurviveTheRoundTrip) {
  MakeFamilies();
  // Only the IV set keeps matrices, so the file shows both forms of a set record.
  cell.tailSet.FreeArrays();
  cell.variant = 2;
  cell.zK = 0.7;
  cell.bestSD = 3.5e-20;
  const std::string bytes = Bytes(Save(cell));
  // 96 bytes of cell values, three 133-byte set records, 40 bytes of items
  // 12 to 14, and 16 bytes per point of the IV set only.
  ASSERT_EQ(bytes.size(), 96u + 3 * 133 + 40 + 16 * 5 * 150);
  // The flag is the last byte of a 133-byte record.
  EXPECT_EQ(bytes[96 + 132], 1) << "the IV set has arrays";
  // The matrices follow their own record directly: 750 points of 16 bytes put the next record at
  // 96 + 133 + 12000 = 12229.
  EXPECT_EQ(bytes[96 + 133 + 16 * 750 + 132], 0) << "a set without traces stores hasArrays 0";

  GatingCell other;
  ASSERT_TRUE(Load(other, bytes));
  EXPECT_EQ(other.ivSet.data, cell.ivSet.data);
  EXPECT_EQ(other.ivSet.fit, cell.ivSet.fit);
  EXPECT_EQ(other.ivSet.vHold, -100.0);
  EXPECT_FALSE(other.tailSet.HasMatrices());
  EXPECT_EQ(other.variant, 2);
  EXPECT_EQ(other.zK, 0.7);
  EXPECT_EQ(other.bestSD, 3.5e-20);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "no data");
}

TEST_F(GatFileTest, ShortAndDamagedFiles) {
  MakeFamilies();
  const std::string bytes = Bytes(Save(cell));
  const std::size_t beforeTail = bytes.size() - 40;
  struct Case {
    std::size_t length;
    bool loads;
    const char* message;
  } cases[] = {
      {beforeTail, true, ""},                      // items 12 to 14 are optional
      {beforeTail + 20, true, ""},                 // and may end part-way
      {60, false, "could not load the gating parameters"},  // inside the cell values
      {96 + 133 + 100, false, "could not load OnOff"},  // the IV values end early
      {beforeTail - 10, false, "could not load General Data"},
  };
  for (const Case& c : cases) {
    ui.ClearRecords();
    // The values set below differ from those in the file, so a kept value can be told from a
    // loaded one.
    GatingCell other;
    other.pollKey = [] { return 0; };
    other.variant = 1;
    other.bestSD = 9.0;
    const double alpha = other.alpha0 = 55.0;
    EXPECT_EQ(Load(other, bytes.substr(0, c.length)), c.loads) << c.length;
    const std::string shown = ui.Messages().empty() ? "" : ui.Messages().back().text;
    EXPECT_EQ(shown, c.message) << c.length;
    if (c.loads) {
      // Half of the optional 40 bytes reaches variant but not bestSD, which therefore stays at 9.0
      // in both loading cases.
      EXPECT_EQ(other.variant, c.length == beforeTail + 20 ? cell.variant : 1) << "kept when missing";
      EXPECT_EQ(other.bestSD, 9.0);
      EXPECT_EQ(other.alpha0, cell.alpha0);
    } else {
      EXPECT_EQ(other.alpha0, alpha) << "a refused file changes nothing";
      EXPECT_FALSE(other.ivSet.HasMatrices());
    }
  }
  // A trace count far beyond the bytes left allocates nothing.
  std::string huge = bytes;
  // The count still fits 32 bits, but with 150 points of 16 bytes per trace it asks for 4.8e12
  // bytes.
  const std::int32_t traces = 2000000000;
  // Offset 148 lies in the first set record, which begins at 96.
  std::memcpy(&huge[96 + 4 + 24 + 24], &traces, 4);
  GatingCell other;
  EXPECT_FALSE(Load(other, huge));
}

TEST_F(GatFileTest, FitTracesGoOnlyIntoSetsInsideTheDocument) {
  MakeFamilies();
  Recording rec;
  rec.AllocTables(6, 1);
  rec.GetSeries(0).firstEntry = 0;
  rec.GetSeries(0).entryCount = 6;
  // The set is a tight fit: five traces from entry 1 end at entry 5, the last one, and 50 + 150
  // points end at sample 200.
  for (int e = 0; e < 6; ++e) rec.GetEntry(e).SetChannelData(0, std::vector<std::int32_t>(200, 0));
  GatingDataSet& iv = cell.ivSet;
  iv.series = 0;
  iv.firstEntry = 1;
  iv.sampleOffset = 50;
  iv.scale = 1e-13;
  EXPECT_EQ(GatingCell::StoreFitTraces(iv, rec, 0), 5);
  // Entry 3 belongs to trace 2, because the traces start at entry 1.
  const FitCurve& curve = rec.GetFitCurve(3);
  ASSERT_EQ(curve.Count(), 150);
  EXPECT_EQ(curve.start, 50);
  EXPECT_EQ(curve.values[10], static_cast<std::int32_t>(iv.FitRow(2)[10] / 1e-13));
  // One step too far each: series 1 of a single series, traces ending at entry 6, points ending at
  // 201, and a negative series.
  struct Case {
    int series, firstEntry, offset;
  } outside[] = {{1, 1, 50}, {0, 2, 50}, {0, 1, 51}, {-1, 0, 0}};
  for (const Case& c : outside) {
    Recording fresh = rec;
    // The copy brings along the curves stored above; they are freed so that a curve found later
    // can only come from the refused call.
    for (int e = 0; e < 6; ++e) fresh.FreeFitCurve(e);
    iv.series = c.series;
    iv.firstEntry = c.firstEntry;
    iv.sampleOffset = c.offset;
    EXPECT_EQ(GatingCell::StoreFitTraces(iv, fresh, 0), 0);
    for (int e = 0; e < 6; ++e) EXPECT_EQ(fresh.GetFitCurve(e).present, 0);
  }
}

}  // namespace
