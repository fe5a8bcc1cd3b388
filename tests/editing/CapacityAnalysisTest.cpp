// Capacity analyses that measure the cell instead of correcting traces:
// the step response, the sine-wave capacitance analysis and the
// segment-pair charges.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <vector>

#include "ProtocolFixture.h"
#include "editing/CapacitanceAnalysis.h"
#include "editing/SegmentPairCapacity.h"
#include "editing/StepResponse.h"
#include "platform/scripted/ScriptedBackend.h"

namespace {

using protocol_fixture::Protocol;
using protocol_fixture::Seg;

// --- step response ---

TEST(StepResponse, StepSiteNeedsAStepIntoALaterSegment) {
  // Segments of 10, 3 (0.3 ms is 2.99.. samples), 20, 20 and 20 samples:
  // 0..9, 10..12, 13..32, 33..52, 53..72.
  const Recording r = Protocol(
      {{-0.08, 0.001}, {-0.06, 0.0003}, {-0.04, 0.002}, {-0.04, 0.002}, {-0.02, 0.002}}, 1e-4, 1, 80,
      [](int, int) { return 0; });
  StepSite site;
  EXPECT_EQ(FindStepSite(r, 0, 5, site), kStepInFirstSegmentMessage);
  EXPECT_EQ(FindStepSite(r, 0, 45, site), kNoVoltageStepMessage) << "segments 2 and 3 share their level";
  ASSERT_EQ(FindStepSite(r, 0, 65, site), "");
  EXPECT_EQ(site.segment, 4);
  EXPECT_NEAR(site.dV, 0.02, 1e-12);
  // Segment 3 is samples 33..52: its middle, 33 + 20/4 .. 52 - 20/5.
  EXPECT_EQ(site.baselineFirst, 38);
  EXPECT_EQ(site.baselineLast, 48);
  ASSERT_EQ(FindStepSite(r, 0, 13, site), "");
  EXPECT_EQ(site.segment, 2) << "the first sample of a segment is its own";
  EXPECT_EQ(site.baselineFirst, 10) << "a segment of 3 samples is averaged whole";
  EXPECT_EQ(site.baselineLast, 12);
}

TEST(StepResponse, BothMethodsInvertTheEquivalentCircuit) {
  // Rs 10 MOhm, Rm 500 MOhm, Cm 20 pF, a 10 mV step from 5 pA.
  const double rs = 10e6, rm = 500e6, cm = 20e-12, dv = 0.01, i0 = 5e-12;
  const double tau = rs * rm * cm / (rs + rm);
  const double dI = dv / (rs + rm);
  const double q = dv * rm * tau / (rs * (rs + rm));  // integral of the transient
  const double start = i0 + dv / rs;                  // current right after the step
  for (int method : {0, 1}) {
    SCOPED_TRACE(method);
    const CellCircuit c = CircuitFromStep(method, dv, i0, dI, q, tau, start);
    EXPECT_NEAR(c.Rs / rs, 1.0, 1e-9);
    EXPECT_NEAR(c.Rm / rm, 1.0, 1e-9);
    EXPECT_NEAR(c.Cm / cm, 1.0, 1e-9);
  }
  EXPECT_TRUE(std::isinf(CircuitFromStep(1, dv, i0, dI, q, tau, i0).Rs)) << "fitted start equal to the baseline";
  const CellCircuit none = CircuitFromStep(2, dv, i0, dI, q, tau, start);
  EXPECT_EQ(none.Rs + none.Cm + none.Rm, 0.0);
}

// A cell's Rs, Cm and Rm are positive: a figure that is not (negative, 0,
// not a number) is named with the method's formulas, each figure it took
// and the cursors it came from; figures of a cell say nothing.
TEST(StepResponse, ImpossibleFiguresAreSaidWithTheirSources) {
  StepCircuitSources from;
  from.dV = 0.01;
  from.i0 = 5e-12;
  from.steady = 25e-12;
  from.charge = 1e-12;
  from.tau = 2e-4;
  from.fitStart = 3e-12;
  from.stepSample = 2000;
  from.chargeLast = 6900;
  from.beforeFirst = 500;
  from.beforeLast = 1600;
  from.redFirst = 5000;
  from.redLast = 6900;
  from.greenFirst = 2002;
  from.greenLast = 2150;
  const auto circuit = [](const StepCircuitSources& f) {
    return CircuitFromStep(f.method, f.dV, f.i0, f.steady - f.i0, f.charge, f.tau, f.fitStart);
  };
  const std::string cursors = " Put the red cursors on the steady state after the step, and the green cursors on "
                              "the transient's decay.";
  const std::string method1 =
      "The initial value and integral method takes Rs = dV / (I - Ib), Rm = dV / dI - Rs and Cm = Q (Rs + Rm)^2 / "
      "(dV Rm^2), with dV = 10 mV, the step at sample 2000; I = ";
  const std::string method1Rest =
      ", the fit between the green cursors (samples 2002 to 2150) at the step; Ib = 5 pA, the current before the step "
      "(samples 500 to 1600); dI = 20 pA, the mean between the red cursors (samples 5000 to 6900), 25 pA, less Ib; Q "
      "= 1 pC, the charge from the step to sample 6900 above that mean.";
  struct Case {
    const char* what;
    int method;
    double fitStart, charge;
    std::string note;
  };
  const Case cases[] = {
      // Rs = 10 mV / (3 - 5 pA); Rm = 10 mV / 20 pA - Rs = 5500 MOhm; Cm = 1 pC (500 MOhm)^2 / (10 mV (5500
      // MOhm)^2) = 0.826 pF.
      {"the fit at the step below the current before it", 1, 3e-12, 1e-12,
       "Rs = -5000 MOhm is not possible: a cell's Rs, Cm and Rm are positive. " + method1 + "3 pA" + method1Rest +
           cursors},
      // Rs = 10 mV / 0: infinite; Rm = 500 MOhm - inf.
      {"the fit at the step on the current before it", 1, 5e-12, 1e-12,
       "Rs = inf MOhm, Cm = nan pF and Rm = -inf MOhm are not possible: a cell's Rs, Cm and Rm are positive. " +
           method1 + "5 pA" + method1Rest + cursors},
      // Rs = 10 mV / (-1 pC / 0.2 ms + 20 pA) = -2.008 MOhm; Rm = Q Rs / (dI tau) = 502 MOhm; Cm = tau (Rs +
      // Rm) / (Rs Rm) = -99.2016 pF.
      {"a negative charge", 0, 3e-12, -1e-12,
       "Rs = -2.00803 MOhm and Cm = -99.2016 pF are not possible: a cell's Rs, Cm and Rm are positive. The tau and "
       "integral method takes Rs = dV / (Q / tau + dI), Rm = Q Rs / (dI tau) and Cm = tau (Rs + Rm) / (Rs Rm), with "
       "dV = 10 mV, the step at sample 2000; tau = 0.2 ms, from the fit between the green cursors (samples 2002 to "
       "2150); dI = 20 pA, the mean between the red cursors (samples 5000 to 6900), 25 pA, less 5 pA, the current "
       "before the step (samples 500 to 1600); Q = -1 pC, the charge from the step to sample 6900 above that mean." +
           cursors},
      // A cell: Rs = 10 mV / (1 pC / 0.2 ms + 20 pA) = 1.992 MOhm, all positive.
      {"a cell", 0, 3e-12, 1e-12, ""},
  };
  for (const Case& c : cases) {
    from.method = c.method;
    from.fitStart = c.fitStart;
    from.charge = c.charge;
    EXPECT_EQ(ImpossibleCircuitNote(circuit(from), from), c.note) << c.what;
  }
  EXPECT_EQ(ImpossibleCircuitEntriesNote({2, 5}),
            "Rs, Cm or Rm is not possible (not a positive number) in entries 2, 5: the note above the results of each "
            "in the analysis pane says what it came from.");
}

TEST(StepResponse, ChargeIsTheTrapezoidAboveTheSteadyStateInsideTheTrace) {
  const std::vector<std::int32_t> samples{10, 20, 30, 40};
  EXPECT_DOUBLE_EQ(TransientCharge(samples, 2.0, 0.5, 1, 2, 10.0), 0.5 * (30 + 50) / 2);
  EXPECT_DOUBLE_EQ(TransientCharge(samples, 1.0, 1.0, -3, 9, 0.0), 5 + 20 + 30 + 20);
  EXPECT_EQ(TransientCharge(samples, 1.0, 1.0, 2, 2, 0.0), 0.0) << "one sample spans no time";
  // An exponential of 20 samples' time constant sampled from its peak: the
  // trapezoid misses its integral by 1 / (12 tau^2), a plain sum would add
  // half a sample (2.5 %).
  std::vector<std::int32_t> decay(400);
  for (std::size_t i = 0; i < decay.size(); ++i)
    decay[i] = static_cast<std::int32_t>(std::lround(1e6 * std::exp(-static_cast<double>(i) / 20)));
  EXPECT_NEAR(TransientCharge(decay, 1.0, 1.0, 0, 399, 0.0) / 20e6, 1.0, 3e-4);
}

// The step's charge: the trapezoid from its first sample on, and before it
// a line from the level before the step (10 samples, 10 below the steady
// state) at the step's time to the first sample (30 above): 25 from
// samples 2..5, plus gap x (-10 + 30) / 2. Times in samples; a scale of 2
// and dt 0.5 cancel.
TEST(StepResponse, StepChargeTakesThePieceBeforeTheFirstSampleFromTheSamples) {
  const std::vector<std::int32_t> samples{10, 10, 50, 30, 20, 20};
  struct Case {
    double stepTime;
    int last;
    double charge;
  };
  const Case cases[] = {
      {2.0, 5, 25.0},          // on a sample: nothing before it
      {1.75, 5, 25.0 + 2.5},   // a quarter of a sample before it
      {1.0, 5, 25.0 + 10.0},   // a whole sample before it
      {1.75, 99, 25.0 + 2.5},  // the range ends with the trace
      {1.75, 1, 0.0},          // the range ends before the step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step at " << c.stepTime << ", last " << c.last);
    StepSite site;
    site.time = c.stepTime * 0.5;
    site.firstSample = 2;
    EXPECT_DOUBLE_EQ(StepCharge(samples, 2.0, 0.5, site, 20.0, c.last, 40.0), c.charge);
  }
}

// --- sine-wave capacitance analysis ---

// Ra 10 MOhm in series with Rm 500 MOhm parallel to Cm 20 pF; 1 kHz sine of
// 10 mV at 100 samples per cycle on a DC level, from the start of segment
// 1, in samples of 0.01 pA.
struct SineCell {
  static constexpr double kRa = 10e6, kCm = 20e-12, kRm = 500e6, kF = 1000.0, kAmp = 0.01, kDt = 1e-5, kScale = 1e-14;

  static double Current(double dc, double t) {
    const double w = 2 * std::numbers::pi * kF;
    const std::complex<double> membrane = 1.0 / (1.0 / kRm + std::complex<double>(0.0, w * kCm));
    const std::complex<double> y = 1.0 / (kRa + membrane);
    return dc / (kRa + kRm) + kAmp * (y.real() * std::sin(w * t) + y.imag() * std::cos(w * t));
  }

  // Segment 0: 10 ms at the DC level; segment 1: the sine, 30 ms; the DC
  // level steps by dvPerEntry.
  static Recording Make(int entries, double dc, double dvPerEntry = 0.0) {
    std::vector<Seg> segments{{dc, 0.01, dvPerEntry}, {dc, 0.03, dvPerEntry}};
    Recording r = Protocol(
        segments, kDt, entries, 4000,
        [&](int e, int i) {
          const double level = dc + e * dvPerEntry;
          return i < 1000 ? level / (kRa + kRm) / kScale : Current(level, (i - 1000) * kDt) / kScale;
        },
        -0.08, kScale);
    StimSegment& sine = r.GetSeries(0).segments[1];
    sine.FT = kF;
    sine.FV = kAmp * 1000.0;
    return r;
  }
};

TEST(CapacitanceAnalysis, ThreeElementCellComesBack) {
  Recording r = SineCell::Make(2, -0.06, -0.02);
  int alerts = 0;
  ASSERT_EQ(AnalyzeSineCapacitance(r, 0, 1, 0, 0, {1, 2, 0.0, false, 0.0, 0.0}, &alerts), 2);
  EXPECT_EQ(alerts, 0);
  for (int e = 0; e < 2; ++e) {
    SCOPED_TRACE(e);
    const EntryResults& res = r.GetResults(e);
    EXPECT_NEAR(res[kCapacitanceSlot] / SineCell::kCm, 1.0, 0.005);
    EXPECT_NEAR(res[kSeriesResistanceSlot] / SineCell::kRa, 1.0, 0.005);
    EXPECT_NEAR(res[kMembraneResistanceSlot] / SineCell::kRm, 1.0, 0.005) << "each entry at its own DC level";
    EXPECT_DOUBLE_EQ(res[44], res[kCapacitanceSlot] * 1e12);
    EXPECT_DOUBLE_EQ(res[45], res[kSeriesResistanceSlot] / 1e6);
    EXPECT_DOUBLE_EQ(res[46], res[kMembraneResistanceSlot] / 1e6);
    EXPECT_NEAR(res[47] * (SineCell::kRa + SineCell::kRm), 1.0, 0.005);
  }
}

TEST(CapacitanceAnalysis, OnlyWholeCyclesAfterTheSkippedOnesAreAnalysed) {
  CapacitanceAnalysis a;
  a.Init(1e-3, 100.0, 1.0, -0.05, 0.01, 0.0, 2, false, 0, 0);
  EXPECT_EQ(a.pointsPerCycle, 10);
  EXPECT_EQ(a.skipPoints, 20);
  std::vector<std::int32_t> x(49, 3);
  double G = 7, A = 7, B = 7, Ra = 7, Cm = 7, Rm = 7;
  ASSERT_TRUE(a.Analyze(x.data(), 49, &G, &A, &B, &Ra, &Cm, &Rm));
  EXPECT_EQ(a.cycles, 2);
  EXPECT_EQ(a.pointsToAnalyze, 20) << "the last 9 samples make no whole cycle";
  EXPECT_DOUBLE_EQ(G, 3.0 / -0.05);
  G = 7;
  EXPECT_FALSE(a.Analyze(x.data(), 29, &G, &A, &B, &Ra, &Cm, &Rm)) << "fewer than the skipped plus one cycle";
  EXPECT_EQ(G, 7.0);
  a.Init(1e-3, 100.0, 2.0, 0.0, 0.01, 0.0, 0, false, 0, 0);
  ASSERT_TRUE(a.Analyze(x.data(), 10, &G, &A, &B, &Ra, &Cm, &Rm));
  EXPECT_DOUBLE_EQ(G, 6.0 / 1e-6) << "DC 0 V divides by 1e-6 V";
  a.Init(1e-5, 1.0, 1.0, -0.05, 0.01, 0.0, 1000000, false, 0, 0);  // 1e11 samples to skip
  G = 7;
  EXPECT_FALSE(a.Analyze(x.data(), 49, &G, &A, &B, &Ra, &Cm, &Rm));
  EXPECT_EQ(G, 7.0);
}

TEST(CapacitanceAnalysis, CompensationAddsTheCompensatedBranch) {
  CapacitanceAnalysis a;
  const double w = 2 * std::numbers::pi * 500.0;
  a.Init(1e-4, 500.0, 1.0, -0.05, 0.01, 0.3, 0, true, 0.0, 15.0);
  EXPECT_EQ(a.compRe, 0.0);
  EXPECT_DOUBLE_EQ(a.compIm, w * 15e-12);
  EXPECT_DOUBLE_EQ(a.phase0, 0.3 + std::numbers::pi / 2);
  a.Init(1e-4, 500.0, 1.0, -0.05, 0.01, 0.0, 0, true, 5.0, 15.0);
  // 5 MOhm in series with 15 pF: admittance 1 / (R + 1 / (j w C)).
  const std::complex<double> y = 1.0 / (5e6 + 1.0 / std::complex<double>(0.0, w * 15e-12));
  EXPECT_NEAR(a.compRe / y.real(), 1.0, 1e-12);
  EXPECT_NEAR(a.compIm / y.imag(), 1.0, 1e-12);
  a.Init(1e-4, 500.0, 1.0, -0.05, 0.01, 0.0, 0, false, 5.0, 15.0);
  EXPECT_EQ(a.compRe + a.compIm, 0.0);
}

TEST(CapacitanceAnalysis, SegmentWithoutAWholeCycleKeepsTheOldResults) {
  Recording r = SineCell::Make(1, -0.06);
  r.GetSeries(0).segments[1].T = 0.0025;  // 2 skipped cycles and half of one
  r.GetResults(0)[kCapacitanceSlot] = 42.0;
  int alerts = 0;
  EXPECT_EQ(AnalyzeSineCapacitance(r, 0, 0, 0, 0, {1, 2, 0.0, false, 0.0, 0.0}, &alerts), 0);
  EXPECT_EQ(alerts, 1);
  EXPECT_EQ(r.GetResults(0)[kCapacitanceSlot], 42.0);
  r.GetEntry(0).SetChannelData(0, std::vector<std::int32_t>(1050, 0));  // half a cycle inside the trace
  EXPECT_EQ(AnalyzeSineCapacitance(r, 0, 0, 0, 0, {1, 0, 0.0, false, 0.0, 0.0}, &alerts), 0);
  EXPECT_EQ(alerts, 2);
  r.GetSeries(0).segments[0].T = 1e300;  // a corrupt protocol: the sine far beyond the trace
  EXPECT_EQ(AnalyzeSineCapacitance(r, 0, 0, 0, 0, {1, 0, 0.0, false, 0.0, 0.0}, &alerts), 0);
  EXPECT_EQ(alerts, 3);
  EXPECT_EQ(r.GetResults(0)[kCapacitanceSlot], 42.0);
}

// A sine without an amplitude is refused like one without a frequency:
// said once, naming the segment, and no entry gets results or counts as
// analysed (without the check every admittance was a division by 0, and
// NaN was stored as the capacitance).
TEST(CapacitanceAnalysis, SegmentWithoutASineAmplitudeIsRefused) {
  struct Case {
    double millivolts;
    const char* shown;
  };
  const Case cases[] = {{0.0, "0"}, {std::nan(""), "nan"}, {INFINITY, "inf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard{ui};
    Recording r = SineCell::Make(2, -0.06);
    r.GetSeries(0).segments[1].FV = c.millivolts;
    for (int e = 0; e < 2; ++e)
      for (int slot : {11, 44, 45, 46, 47, 48, 49, 106, 107}) r.GetResults(e)[slot] = 42.0;
    int alerts = 0;
    EXPECT_EQ(AnalyzeSineCapacitance(r, 0, 1, 0, 0, {1, 2, 0.0, false, 0.0, 0.0}, &alerts), 0);
    EXPECT_EQ(alerts, 0);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
    EXPECT_EQ(ui.Messages()[0].text, "The sine of segment 1 has an amplitude of " + std::string(c.shown) +
                                         " mV: no capacitance can be measured with it. Nothing was analysed.");
    for (int e = 0; e < 2; ++e)
      for (int slot : {11, 44, 45, 46, 47, 48, 49, 106, 107})
        EXPECT_EQ(r.GetResults(e)[slot], 42.0) << e << " " << slot;
  }
}

// An entry whose admittance gives no cell stores nothing and is not counted
// as analysed: a flat trace has no response at the sine's frequency (B = 0,
// which made Ra and Cm NaN), and one without DC current, its amplifier's
// compensation added back, has G = 0 (Rm infinite). The others are stored.
TEST(CapacitanceAnalysis, EntriesWithoutAUsableAdmittanceAreLeftOut) {
  const std::vector<int> slots{11, 44, 45, 46, 47, 48, 49, 106, 107};
  struct Case {
    const char* what;
    std::function<std::int32_t(int i)> flat;  // the samples of entry 1
    bool compensation;
  } cases[] = {
      {"no response to the sine", [](int) { return 500; }, false},
      {"no current at all", [](int) { return 0; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recording r = SineCell::Make(3, -0.06);
    std::vector<std::int32_t> samples(4000);
    for (int i = 0; i < 4000; ++i) samples[static_cast<std::size_t>(i)] = c.flat(i);
    r.GetEntry(1).SetChannelData(0, samples);
    for (int e = 0; e < 3; ++e)
      for (int slot : slots) r.GetResults(e)[slot] = 42.0;
    int alerts = 0, leftOut = 0;
    EXPECT_EQ(AnalyzeSineCapacitance(r, 0, 2, 0, 0, {1, 2, 0.0, c.compensation, 5.0, 1.0}, &alerts, &leftOut), 2);
    EXPECT_EQ(alerts, 0);
    EXPECT_EQ(leftOut, 1);
    for (int slot : slots) EXPECT_EQ(r.GetResults(1)[slot], 42.0) << slot;
    for (int e : {0, 2})
      for (int slot : slots) {
        EXPECT_TRUE(std::isfinite(r.GetResults(e)[slot])) << e << " " << slot;
        EXPECT_NE(r.GetResults(e)[slot], 42.0) << e << " " << slot;
      }
  }
  const double inf = INFINITY, nan = std::nan("");
  EXPECT_TRUE(SineResultsUsable(1e-9, 1e-9, 1e-10, 1e7, 2e-11, 5e8));
  EXPECT_FALSE(SineResultsUsable(1e-9, 1e-9, 0.0, 1e7, 2e-11, 5e8)) << "B = 0";
  EXPECT_FALSE(SineResultsUsable(1e-9, 1e-9, -0.0, 1e7, 2e-11, 5e8)) << "B = -0";
  for (int k = 0; k < 6; ++k)
    for (double bad : {inf, -inf, nan}) {
      std::array<double, 6> v{1e-9, 1e-9, 1e-10, 1e7, 2e-11, 5e8};
      v[static_cast<std::size_t>(k)] = bad;
      EXPECT_FALSE(SineResultsUsable(v[0], v[1], v[2], v[3], v[4], v[5])) << k << " " << bad;
    }
  EXPECT_EQ(SineEntriesLeftOutMessage(2, 5),
            "Entries left out: 2 of 5. Their current gives no finite Ra, Cm and Rm at the sine's frequency (no "
            "response to the sine, or no DC current); their results are as they were.");
}

// A holding current that puts the mean current on the other side of 0 from
// the DC level (-117.6 pA at -60 mV, 300 pA added in entry 2) gives a
// negative DC conductance, (300 - 117.647) pA / -60 mV = -3.03922 nS, and
// so an Rm that is not possible: the entry is stored as it came out and
// named, with its figures, in one message; the cell beside it is not.
TEST(CapacitanceAnalysis, EntriesWithAnImpossibleFigureAreNamed) {
  Recording r = SineCell::Make(2, -0.06);
  auto samples = r.GetEntry(1).ChannelSamples(0);
  for (auto& v : samples) v += static_cast<std::int32_t>(300e-12 / SineCell::kScale);
  int alerts = 0, leftOut = 0;
  std::vector<int> impossible;
  EXPECT_EQ(AnalyzeSineCapacitance(r, 0, 1, 0, 0, {1, 2, 0.0, false, 0.0, 0.0}, &alerts, &leftOut, &impossible), 2);
  EXPECT_EQ(leftOut, 0);
  EXPECT_EQ(impossible, std::vector<int>{1});
  const EntryResults& res = r.GetResults(1);
  EXPECT_NEAR(res[47], -3.03922e-9, 1e-13) << "G";
  EXPECT_LT(res[kMembraneResistanceSlot], 0.0);
  const std::string message = SineImpossibleEntriesMessage(r, impossible, 1);
  const std::string head = "Ra, Cm or Rm is not possible (not a positive number) in entry 2, from the sine of "
                           "segment 1; each is stored as it came out (entry 2: Ra = ";
  EXPECT_EQ(message.rfind(head, 0), 0u) << message;
  EXPECT_NE(message.find(" MOhm, G = -3.0392"), std::string::npos) << message;
  const std::string tail =
      " nS). They come from the DC conductance G (the mean current over the DC level) and the admittances at the "
      "sine's frequency: check the phase offset and the compensation.";
  EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
}

// --- segment pairs ---

// Segments of 10, 10, 20, 20, 30, 20, 20 samples: segment 4 is not as long
// as segment 1, so the cycles count from segment 1 (gap 2, pulses 3 and 4).
Recording PulsePairs(int points) {
  const std::vector<Seg> segs{{-0.08, 0.001}, {-0.08, 0.001}, {-0.08, 0.002}, {-0.04, 0.002},
                              {-0.12, 0.003}, {-0.08, 0.002}, {-0.08, 0.002}};
  return Protocol(segs, 1e-4, 2, points, [](int e, int i) {
    if (i >= 32 && i <= 35) return 100.0 * (e + 1);
    return i >= 74 && i <= 77 ? -50.0 : 0.0;
  });
}

TEST(SegmentPairCapacity, PulsePairCountsFromSegmentOneWhenSegmentFourDiffers) {
  Recording r = PulsePairs(130);
  // Green window 32..35: E0 = 10 + 20, mirror window 30 + 20 + 30 - 4 - 2 = 74..77.
  const SegmentPairRun run = PulsePairCapacity(r, 0, 1, 0, 0, 32, 35);
  EXPECT_TRUE(run.messages.empty());
  ASSERT_EQ(run.stored, 2);
  // dt scale (S1 - S2) 1000 / 2 / ((4 / 20) (-40 - -120) mV)
  EXPECT_NEAR(r.GetResults(0)[kCapacitanceSlot], 1e-4 * 1e-12 * 600 * 500 / 16, 1e-24);
  EXPECT_NEAR(r.GetResults(1)[kCapacitanceSlot], 1e-4 * 1e-12 * 1000 * 500 / 16, 1e-24);
  EXPECT_DOUBLE_EQ(run.lastCm, r.GetResults(1)[kCapacitanceSlot]);
}

TEST(SegmentPairCapacity, PulsePairRefusals) {
  Recording r = PulsePairs(76);
  r.GetResults(0)[kCapacitanceSlot] = 3.0;
  SegmentPairRun run = PulsePairCapacity(r, 0, 1, 0, 0, 32, 35);
  EXPECT_EQ(run.messages, (AnalysisMessages{{"Error in Stimsequence", "Alert"}}));
  EXPECT_EQ(run.stored, 0);
  EXPECT_EQ(r.GetResults(0)[kCapacitanceSlot], 3.0);

  r = PulsePairs(130);
  run = PulsePairCapacity(r, 0, 0, 0, 0, 35, 32);
  EXPECT_EQ(run.messages, (AnalysisMessages{{"Error in Stimsequence", "Alert"}})) << "green cursors reversed";
  EXPECT_EQ(run.stored, 0);

  r.GetEntry(1).SetChannelData(0, std::vector<std::int32_t>(129, 0));
  run = PulsePairCapacity(r, 0, 1, 0, 0, 32, 35);
  EXPECT_EQ(run.messages, (AnalysisMessages{{"Not all entries have the same number of points", "Sorry"}}));
  EXPECT_EQ(run.stored, 1) << "the entries before keep their results";

  r.GetSeries(0).segments.resize(5);
  r.GetSeries(0).segments[4].T = 0.001;  // u = 0: (5 - 3) / 3 = no whole cycle
  run = PulsePairCapacity(r, 0, 0, 0, 0, 32, 35);
  EXPECT_EQ(run.messages, (AnalysisMessages{{"The protocol holds no whole pulse cycle", "Sorry"}}));
  r.GetSeries(0).segments.resize(3);
  run = PulsePairCapacity(r, 0, 0, 0, 0, 32, 35);
  EXPECT_EQ(run.messages, (AnalysisMessages{{"Not enough segments for this analysis", "Sorry"}}));
}

// Segments of 30 samples, levels -60 mV (segment 1) and -20 mV (segment 2);
// the middle thirds of segments 2, 3, 5, 6 hold 100, -100, -50, 60.
Recording Biphasic(int segments) {
  std::vector<Seg> segs(static_cast<std::size_t>(segments), Seg{-0.08, 0.003});
  segs[1].V = -0.06;
  segs[2].V = -0.02;
  return Protocol(segs, 1e-4, 1, 30 * segments, [](int, int i) {
    const int k = i / 30, inSegment = i % 30;
    if (inSegment < 10 || inSegment >= 20) return 7.0 * (inSegment % 3);  // outside the middle thirds
    switch (k) {
      case 2: return 100.0;
      case 3: return -100.0;
      case 5: return -50.0;
      case 6: return 60.0;
      default: return 0.0;
    }
  });
}

TEST(SegmentPairCapacity, BiphasicCombinesTheMiddleThirds) {
  Recording r = Biphasic(8);
  const SegmentPairRun run = BiphasicCapacity(r, 0, 0, 0, 0);
  EXPECT_TRUE(run.messages.empty());
  ASSERT_EQ(run.stored, 1);
  // (600 + 1000 + 1000 + 500) scale dt 3 1000 / 40 mV / 4
  EXPECT_NEAR(r.GetResults(0)[kCapacitanceSlot], 5.8125e-12, 1e-22);

  r = Biphasic(1200);
  const SegmentPairRun many = BiphasicCapacity(r, 0, 0, 0, 0);
  ASSERT_EQ(many.messages.size(), 1u);
  EXPECT_EQ(many.messages[0].text, "Cannot handle more than 1000 segments, will use only first part of data");
  EXPECT_EQ(many.stored, 1) << "the first 1000 segments are analysed";
  EXPECT_NEAR(r.GetResults(0)[kCapacitanceSlot], 5.8125e-12, 1e-22);

  r = Biphasic(6);
  EXPECT_EQ(BiphasicCapacity(r, 0, 0, 0, 0).messages,
            (AnalysisMessages{{"NSegs < 7: Not enough segments for this analysis", "Sorry"}}));
}

// A cell of 20 pF under a biphasic ramp protocol of 10 ms segments: 40 mV
// up in segment 2, down in 3, down in 5 and up in 6 carry +-80 pA on a
// leak of -40 pA. At every interval the capacitance comes back whole,
// also where 10 ms is no whole number of samples in doubles or a segment's
// sample count is no multiple of 3.
TEST(SegmentPairCapacity, BiphasicRampsGiveTheCellsCapacitance) {
  constexpr double kScale = 1e-14, kRamp = 8000.0;
  const double cm = kRamp * kScale * 0.01 / 0.04;
  for (const double dt : {10e-6, 20e-6, 40e-6, 50e-6}) {
    SCOPED_TRACE(dt);
    const int n = static_cast<int>(std::lround(0.01 / dt));
    std::vector<Seg> segs(7, Seg{-0.06, 0.01});
    segs[2].V = -0.02;
    Recording r = Protocol(segs, dt, 1, 7 * n, [&](int, int i) {
      const double sign[] = {0, 0, 1, -1, 0, -1, 1};
      return -4000.0 + sign[i / n] * kRamp;
    }, -0.06, kScale);
    const SegmentPairRun run = BiphasicCapacity(r, 0, 0, 0, 0);
    ASSERT_TRUE(run.messages.empty());
    EXPECT_NEAR(r.GetResults(0)[kCapacitanceSlot] / cm, 1.0, 1e-6);
  }
}

// Segments at one voltage where the step should be: a message for the
// entry, no infinite or undefined capacitance, the results before kept.
TEST(SegmentPairCapacity, NoVoltageStepIsRefused) {
  Recording r = Biphasic(8);
  r.GetSeries(0).segments[2].V = -0.06;
  r.GetResults(0)[kCapacitanceSlot] = 3.0;
  SegmentPairRun run = BiphasicCapacity(r, 0, 0, 0, 0);
  EXPECT_EQ(run.messages, (AnalysisMessages{{"Entry 1: segments 1 and 2 are at the same voltage. Without a voltage "
                                             "step there is no capacitance to measure.",
                                             "Sorry"}}));
  EXPECT_EQ(run.stored, 0);
  EXPECT_EQ(r.GetResults(0)[kCapacitanceSlot], 3.0);

  // The second entry's pulses meet at one level: the first entry is stored.
  r = PulsePairs(130);
  r.GetSeries(0).segments[3].DV = -0.04;
  r.GetSeries(0).segments[4].DV = 0.04;
  r.GetResults(1)[kCapacitanceSlot] = 3.0;
  run = PulsePairCapacity(r, 0, 1, 0, 0, 32, 35);
  EXPECT_EQ(run.messages, (AnalysisMessages{{"Entry 2: segments 3 and 4 are at the same voltage. Without a voltage "
                                             "step there is no capacitance to measure.",
                                             "Sorry"}}));
  EXPECT_EQ(run.stored, 1);
  EXPECT_TRUE(std::isfinite(r.GetResults(0)[kCapacitanceSlot]));
  EXPECT_EQ(r.GetResults(1)[kCapacitanceSlot], 3.0);

  // A biphasic segment too short for a middle third.
  r = Biphasic(8);
  r.GetSeries(0).segments[5].T = 0.0002;
  EXPECT_EQ(BiphasicCapacity(r, 0, 0, 0, 0).messages,
            (AnalysisMessages{{"Segment 5 holds fewer than 3 samples: it has no middle third to average.", "Sorry"}}));
}

}  // namespace
