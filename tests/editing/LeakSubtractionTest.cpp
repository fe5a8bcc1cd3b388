// Leak subtraction engines: a recorded leak series or buffer trace scaled
// to the data, the ohmic leak by stimulus segments, and the filtered
// exponential model. References are closed forms built in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "editing/EditingFixture.h"
#include "editing/ProtocolFixture.h"
#include "editing/FittedLeak.h"
#include "editing/LeakSubtraction.h"
#include "editing/LinearLeak.h"
#include "editing/TraceArithmetic.h"

namespace {

using editing_fixture::Samples;
using editing_fixture::Uniform;
using Trace = std::vector<std::int32_t>;

constexpr double kDt = 1e-4;

// Series s: holding at the first level, then segments of the given levels
// (mV), increments per sweep (mV) and lengths (samples).
void SetProtocol(Recording& r, int s, const std::vector<double>& milliVolts, const std::vector<int>& lengths,
                 const std::vector<double>& increments = {}) {
  Series& ser = r.GetSeries(s);
  ser.SampleTime = kDt;
  ser.VHold = milliVolts[0] / 1000.0;
  ser.segments.clear();
  for (std::size_t k = 0; k < milliVolts.size(); ++k) {
    StimSegment segment;
    segment.V = milliVolts[k] / 1000.0;
    segment.DV = k < increments.size() ? increments[k] / 1000.0 : 0.0;
    segment.T = lengths[k] * kDt;
    ser.segments.push_back(segment);
  }
}

// --- Series - Series and the buffer trace ---

struct SeriesCase {
  const char* name;
  double multiplier;
  bool autoScale;
  bool zeroSubtract;
  std::vector<double> leakLevels;  // the data protocol is -80, +20, -80 mV
  std::vector<double> leakIncrements;
  std::string message;
  int factor;  // of the leak transient in the result, when accepted
};

TEST(LeakSubtractionTest, SeriesMinusSeriesScalesTheLeakSeries) {
  const std::vector<SeriesCase> cases = {
      {"multiplier 4", 4.0, false, false, {-80, -55, -80}, {}, "", 4},
      // A leak level of 7 units between the red cursors drops out.
      {"zero subtract", 4.0, false, true, {-80, -55, -80}, {}, "", 4},
      {"auto scale: -80 -> +20 against -80 -> -55", 1.0, true, false, {-80, -55, -80}, {}, "", 4},
      {"flat leak", 1.0, true, false, {-80, -80, -80}, {}, "inconsistent pulse protocol, no step in leak", 0},
      {"second sweep's ratio differs", 1.0, true, false, {-80, -55, -80}, {0, 1, 0},
       "inconsistent pulse protocol,", 0},
  };
  for (const SeriesCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Series 0 data (2 sweeps), series 1 leak: transient 10 i on a level of 7.
    Recording r = Uniform({2, 2}, 30, [](int e, int i) { return e < 2 ? 1000 + i : 7 + 10 * i; });
    SetProtocol(r, 0, {-80, 20, -80}, {10, 10, 10});
    SetProtocol(r, 1, c.leakLevels, {10, 10, 10}, c.leakIncrements);
    SeriesLeakRequest request{0, 1, c.multiplier, c.autoScale, {}};
    if (c.zeroSubtract) request.leakLevel = [](int) { return 7 * 1e-12; };
    const Recording before = r;
    int backups = 0;
    EXPECT_EQ(SubtractLeakSeries(r, request, 0, [&] { ++backups; }), c.message);
    if (!c.message.empty()) {
      EXPECT_TRUE(r == before);
      EXPECT_EQ(backups, 0);
      continue;
    }
    EXPECT_EQ(backups, 1);
    const int level = c.zeroSubtract ? 0 : 7;
    for (int e = 0; e < 2; ++e)
      for (int i = 0; i < 30; ++i)
        EXPECT_EQ(Samples(r.GetEntry(e))[static_cast<std::size_t>(i)], 1000 + i - c.factor * (level + 10 * i)) << i;
  }
}

TEST(LeakSubtractionTest, SeriesMinusSeriesRefusals) {
  Recording r = Uniform({2, 2, 3}, 5, [](int, int i) { return i; });
  r.GetEntry(3).SetChannelData(0, Trace(4, 0));
  struct Case {
    int data, leak;
    std::string message;
  };
  for (const Case& c : {Case{0, 0, "data = leak"}, Case{0, 3, "leak series not valid"},
                        Case{-1, 0, "data series not valid"}, Case{2, 0, "not equal number of pulses"},
                        Case{0, 1, "Not equal number of data points in at least one entry"}}) {
    const Recording before = r;
    EXPECT_EQ(SubtractLeakSeries(r, {c.data, c.leak, 1.0, false, {}}, 0, {}), c.message);
    EXPECT_TRUE(r == before);
  }
  // The leak protocol is read at the data protocol's segments only.
  SetProtocol(r, 0, {-80, 20, -80}, {1, 1, 3});
  SetProtocol(r, 1, {-80, -55}, {1, 4});
  r.GetEntry(3).SetChannelData(0, Trace(5, 0));
  const StepRatio step = ProtocolStepRatio(r.GetSeries(0), r.GetSeries(1), 2);
  EXPECT_EQ(step.ratio, 0.0);
  EXPECT_FALSE(step.message.empty());
}

// A linear cell (ohmic leak and capacitive transient, both proportional to
// the step) plus a known ionic current, recorded with P/4 leak pulses in
// a second series; the samples are rounded as an ADC would.
TEST(LeakSubtractionTest, PFourLeakOfALinearCellLeavesTheIonicCurrent) {
  const int points = 200, sweeps = 5;
  const auto linear = [](double stepMilliVolt, int i) {
    if (i < 50) return 0.0;
    const double t = i - 50;
    return stepMilliVolt * (2.0 + 30.0 * std::exp(-t / 6.0));
  };
  const auto ionic = [](int k, int i) {
    if (i < 52) return 0.0;
    const double t = i - 52;
    return -(300.0 + 100.0 * k) * (1.0 - std::exp(-t / 4.0)) * std::exp(-t / 40.0);
  };
  // Data steps from -80 mV to -60, -40, .. mV; the leak pulses a quarter of that.
  const auto dataStep = [](int k) { return 20.0 + 20.0 * k; };
  Recording r = Uniform({sweeps, sweeps}, points, [&](int e, int i) {
    const int k = e % sweeps;
    if (e < sweeps) return static_cast<std::int32_t>(std::lround(linear(dataStep(k), i) + ionic(k, i)));
    return static_cast<std::int32_t>(std::lround(linear(dataStep(k) / 4.0, i)));
  });
  SetProtocol(r, 0, {-80, -60, -80}, {50, 100, 50}, {0, 20, 0});
  SetProtocol(r, 1, {-80, -75, -80}, {50, 100, 50}, {0, 5, 0});
  ASSERT_EQ(SubtractLeakSeries(r, {0, 1, 1.0, true, {}}, 0, {}), "");
  for (int k = 0; k < sweeps; ++k)
    for (int i = 0; i < points; ++i)
      EXPECT_NEAR(Samples(r.GetEntry(k))[static_cast<std::size_t>(i)], ionic(k, i), 4.0) << k << " " << i;
}

TEST(LeakSubtractionTest, BufferTraceByRelevantSegmentScalesEachSweep) {
  // Sweeps step from -80 mV by 10, 20, 30 mV at segment 1; the buffer by 10 mV.
  Recording r = Uniform({3}, 6, [](int, int) { return 1000; });
  SetProtocol(r, 0, {-80, -70, -80}, {2, 2, 2}, {0, 10, 0});
  Recording buffer = Uniform({1}, 6, [](int, int i) { return i; });
  SetProtocol(buffer, 0, {-80, -70, -80}, {2, 2, 2});
  ASSERT_EQ(SubtractBufferTraceByRelSegment(r, buffer, 0, 1.0, true, 1, 0, {}), "");
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Samples(r.GetEntry(k))[static_cast<std::size_t>(i)], 1000 - (k + 1) * i);
  // A buffer without a step at the relevant segment: refused, nothing changed.
  SetProtocol(buffer, 0, {-80, -80, -80}, {2, 2, 2});
  const Recording before = r;
  EXPECT_FALSE(SubtractBufferTraceByRelSegment(r, buffer, 0, 1.0, true, 1, 0, {}).empty());
  EXPECT_TRUE(r == before);
  // F4's single factor: the multiplier, sample for sample.
  ASSERT_EQ(SubtractScaledBufferTrace(r, buffer, 0, 2.0, false, 0, {}), "");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Samples(r.GetEntry(0))[static_cast<std::size_t>(i)], 1000 - 3 * i);
}

// A buffer trace recorded at another gain is subtracted in its own current:
// data of 100 pA (1 pA steps) less a buffer of 20 x 2.5 pA = 50 pA, or of
// 195 x 0.1 pA = 19.5 pA (80.5 pA, stored truncated), whatever the command.
TEST(LeakSubtractionTest, BufferTraceOfAnotherGainKeepsItsCurrent) {
  struct Case {
    double bufferStep;
    std::int32_t bufferValue;
    std::int32_t left;  // pA in 1 pA steps
  };
  // 200 x 0.1 pA comes to 20.000000000000004 pA in binary: 80 pA, not 79.
  const Case cases[] = {{2.5e-12, 20, 50}, {1e-13, 195, 80}, {1e-13, 200, 80}, {1e-12, 7, 93}};
  for (const Case& c : cases) {
    for (const bool byRelevantSegment : {false, true}) {
      SCOPED_TRACE(std::to_string(c.bufferStep) + (byRelevantSegment ? " by relevant segment" : " F4"));
      Recording r = Uniform({2}, 6, [](int, int) { return 100; });
      SetProtocol(r, 0, {-80, -70, -80}, {2, 2, 2});
      Recording buffer = Uniform({1}, 6, [&](int, int) { return c.bufferValue; }, c.bufferStep);
      SetProtocol(buffer, 0, {-80, -70, -80}, {2, 2, 2});
      const std::string refusal = byRelevantSegment
                                      ? SubtractBufferTraceByRelSegment(r, buffer, 0, 1.0, false, 1, 0, {})
                                      : SubtractScaledBufferTrace(r, buffer, 0, 1.0, false, 0, {});
      ASSERT_EQ(refusal, "");
      for (int e = 0; e < 2; ++e) EXPECT_EQ(Samples(r.GetEntry(e)), Trace(6, c.left)) << e;
    }
  }
}

// Series 0 (scale 1 pA), 1 (the leak, 2 pA), 2 (-4 pA): the output is in
// -4 pA units; the leak series inside the range gives one entry fewer.
TEST(LeakSubtractionTest, AverageAndSubtractLeakWritesInTheLargestScale) {
  Recording r = Uniform({2, 2, 1}, 2, [](int e, int i) {
    static const int kValue[] = {400, 800, 100, 300, -50};
    return kValue[e] + 4 * i;
  });
  const double scales[] = {1e-12, 2e-12, -4e-12};
  for (int s = 0; s < 3; ++s) {
    r.GetSeries(s).Gain = scales[s];
    const Series& ser = r.GetSeries(s);
    for (int e = ser.firstEntry; e < ser.firstEntry + ser.entryCount; ++e) r.GetEntry(e).SetChannelScale(0, scales[s]);
  }
  TraceClipboard clipboard;
  const AverageLeakResult result = AverageAndSubtractLeak(clipboard, r, {1, 3, 2, true}, {});
  ASSERT_TRUE(result.built) << result.message;
  ASSERT_EQ(clipboard.EntryCount(), 2);
  EXPECT_EQ(clipboard.recording.GetEntry(0).GetScale(0), -4e-12);
  // Leak mean 200 + 4i in 2 pA = 400 + 8i pA = -100 - 2i units of -4 pA.
  // Series 0: 600 + 4i pA = -150 - i units, less the leak: -50 + i.
  EXPECT_EQ(Samples(clipboard.recording.GetEntry(0)), (Trace{-50, -49}));
  // Series 2: -50 + 4i units, less the leak: 50 + 6i.
  EXPECT_EQ(Samples(clipboard.recording.GetEntry(1)), (Trace{50, 56}));
}

// --- ohmic leak by segments ---

// -40 pA measured at -80 mV: g = 0.5 pA/mV; +40 pA back in the -80 mV
// segment (samples 0..9), -10 pA in the +20 mV one (10..19); an offset
// moves both boundaries later; the samples after the protocol stay.
TEST(LeakSubtractionTest, OhmicLeakFromTheSweepsOwnCurrent) {
  struct Case {
    int offset;
    int boundary;  // last sample of segment 0
  };
  for (const Case& c : {Case{0, 9}, Case{3, 12}, Case{2, 11}}) {
    SCOPED_TRACE(c.offset);
    Recording r = Uniform({1}, 30, [](int, int) { return 0; });
    SetProtocol(r, 0, {-80, 20}, {10, 10});
    ASSERT_EQ(SubtractOhmicLeak(r, 0, 0.0, 0, 0, c.offset, [](int) { return -40.0; }, 0, {}), "");
    const Trace x = Samples(r.GetEntry(0));
    for (int i = 0; i < 30; ++i) {
      const int expected = i <= c.boundary ? 40 : (i <= c.boundary + 10 ? -10 : 0);
      EXPECT_EQ(x[static_cast<std::size_t>(i)], expected) << i;
    }
  }
}

TEST(LeakSubtractionTest, LinearLeakFromCoefficientsAndItsLine) {
  Recording r = Uniform({1}, 30, [](int, int) { return 100; });
  SetProtocol(r, 0, {-80, 20}, {10, 10});
  // A[1] = 0: the constant A[0] everywhere in the segments.
  ASSERT_EQ(SubtractSegmentLeak(r, 0, 0, [](double) { return 7.9; }, 0, {}), "");
  Trace expected(30, 100);
  for (int i = 0; i < 20; ++i) expected[static_cast<std::size_t>(i)] = 93;
  EXPECT_EQ(Samples(r.GetEntry(0)), expected);

  struct Range {
    int choice, a, b;
  };
  for (const Range& c : {Range{7, 3, 3}, Range{4, 3, 6}, Range{3, 3, 4}, Range{0, 9, 9}, Range{6, 3, 4}}) {
    const int last = c.choice == 3 ? 4 : 9;
    EXPECT_EQ(LinearLeakEntryRange(c.choice, 3, last), std::make_pair(c.a, c.b)) << c.choice;
  }
  const LeakLine through = FitLeakLine({-80.0}, {-40.0});
  EXPECT_DOUBLE_EQ(through.slope, 0.5);
  EXPECT_EQ(through.erevMilliVolt, 0.0);
  // 2 pA/mV reversing at -10 mV.
  const LeakLine line = FitLeakLine({-80, -60, -40, -20}, {-140, -100, -60, -20});
  EXPECT_NEAR(line.slope, 2.0, 1e-9);
  EXPECT_NEAR(line.erevMilliVolt, -10.0, 1e-9);
  EXPECT_NE(FitLeakLine({1e-6}, {-40.0}).message.find("at 0 mV"), std::string::npos) << "no line through 0 mV";
  EXPECT_FALSE(FitLeakLine({-80, -80}, {-1, -2}).message.empty());
  EXPECT_FALSE(FitLeakLine({-80, -60}, {-5, -5}).message.empty());
}

// --- filtered exponentials ---

// A constant of 100 pA and an exponential of 50 pA, 5 ms, for a reference
// step of 20 mV: inside the +40 mV step twice the model is subtracted, in
// the -20 mV step it is added once. A narrow filter (1 kHz at 10 kHz
// sampling) leaves the model 20 samples past the step within a unit; the
// gain of a Gaussian on an exponential is exp(sigma^2 / 2 tau^2) < 1.0001.
TEST(LeakSubtractionTest, FilteredExponentialsScaleWithEachStep) {
  Recording r = Uniform({1}, 100, [](int, int) { return 0; });
  SetProtocol(r, 0, {-80, -40, -60}, {20, 40, 40});
  const std::vector<double> a = {0, 0.02, 100e-12, 50e-12, 0.005};
  ASSERT_EQ(SubtractFilteredExponentials(r, 0, 0, a, 1, 1000.0, 0, {}), "");
  const Trace x = Samples(r.GetEntry(0));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(x[static_cast<std::size_t>(i)], 0) << i;
  const auto model = [](int samplesAfterStep) { return 100.0 + 50.0 * std::exp(-samplesAfterStep * kDt / 0.005); };
  for (int s : {10, 20, 30}) {
    EXPECT_NEAR(x[static_cast<std::size_t>(20 + s)], -2.0 * model(s), 1.0) << s;
    EXPECT_NEAR(x[static_cast<std::size_t>(60 + s)], model(s), 1.0) << s;
  }
}

TEST(LeakSubtractionTest, FilteredExponentialRefusalsAndOneSegment) {
  Recording r = Uniform({1}, 50, [](int, int i) { return i; });
  SetProtocol(r, 0, {-80}, {50});
  const Recording before = r;
  ASSERT_EQ(SubtractFilteredExponentials(r, 0, 0, std::vector<double>{0, 0.02, 1e-10, 0, 0}, 1, 1000.0, 0, {}), "");
  EXPECT_TRUE(r == before);
  int backups = 0;
  EXPECT_EQ(SubtractFilteredExponentials(r, 0, 0, std::vector<double>{0, 0.000001, 1e-10, 0, 0}, 1, 1000.0, 0,
                                         [&] { ++backups; }),
            kReferenceStepTooSmallMessage);
  EXPECT_EQ(backups, 0);
}

// The sample intervals of the cells below: 15 us puts every step between
// two samples, 20 us and 1/30 ms on one.
const std::pair<long long, long long> kIntervals[] = {{3, 200000}, {1, 50000}, {1, 30000}};

// Eight segments of 10 ms begin at the first sample at or after k x 10 ms
// at every interval, with no drift (at 15 us: 667, 1334, 2000, 2667 ...).
TEST(LeakSubtractionTest, SegmentsBeginAtTheFirstSampleOfTheirStep) {
  for (const auto& [num, den] : kIntervals) {
    protocol_fixture::RcCell cell;
    cell.num = num;
    cell.den = den;
    const Recording r = cell.Record(1e-13);
    const std::vector<SegmentSpan> spans = r.GetSegmentSpans(0);
    ASSERT_EQ(spans.size(), 8u);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(spans[static_cast<std::size_t>(k)].first, cell.FirstSampleOf(k)) << num << "/" << den << " s, " << k;
      EXPECT_NEAR(r.GetSegmentStartTime(k, 0), 0.01 * k, 1e-15);
    }
  }
  protocol_fixture::RcCell at15us;
  EXPECT_EQ(at15us.FirstSampleOf(3), 2000);
  EXPECT_EQ(at15us.FirstSampleOf(7), 4667);
}

// A resistor (the cell without Cm, 808 MOhm: a leak step of 12.4 pA) in
// samples of 0.1 pA: the leak of each segment, subtracted where the
// segments lie, leaves no sample off zero by more than its rounding.
TEST(LeakSubtractionTest, LinearLeakBySegmentsLeavesNoSampleOffByMoreThanOneUnit) {
  constexpr double kScale = 1e-13;
  for (const auto& [num, den] : kIntervals) {
    protocol_fixture::RcCell cell;
    cell.num = num;
    cell.den = den;
    cell.Cm = 0.0;
    Recording r = cell.Record(kScale);
    const double conductance = 1.0 / (cell.Rs + cell.Rm);
    ASSERT_EQ(SubtractSegmentLeak(
                  r, 0, 0, [&](double milliVolt) { return milliVolt / 1000.0 * conductance / kScale; }, 0, {}),
              "");
    const Trace left = protocol_fixture::Samples(r, 0);
    for (std::size_t i = 0; i < left.size(); ++i)
      ASSERT_LE(std::abs(left[i]), 1) << num << "/" << den << " s, sample " << i;
  }
}

}  // namespace
