// Capacity corrections that add scaled recorded transients to traces:
// step templates, magic capacity correction, single-step and train
// subtraction.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ProtocolFixture.h"
#include "editing/CapacitySubtraction.h"
#include "editing/MagicCapacity.h"
#include "editing/StepTemplateCorrection.h"
#include "editing/TraceArithmetic.h"
#include "formats/abf/AbfStimulus.h"
#include "formats/abf/AbfTestSupport.h"
#include "support/TestData.h"

namespace {

using protocol_fixture::Protocol;
using protocol_fixture::Samples;
using protocol_fixture::Seg;

// Counts the backups a command makes.
struct BackupCounter {
  int count = 0;
  std::function<void()> operator()() {
    return [this] { ++count; };
  }
};

// --- step template ---

TEST(StepTemplateCorrection, RatioLevelsComeFromTheProtocolAndTheHoldingLevel) {
  const Recording r = Protocol({{-0.06, 0.001}, {-0.03, 0.001, 0.01}, {-0.07, 0.001}}, 1e-4, 1, 30,
                               [](int, int) { return 0; });
  const Series& s = r.GetSeries(0);
  const StepRatio first = CapacityCorrectionRatio(s, 0);
  EXPECT_DOUBLE_EQ(first.On(0), -0.06 - -0.08) << "segment 0 measured from the holding level";
  EXPECT_DOUBLE_EQ(first.Off(0), -0.03 - -0.06);
  EXPECT_TRUE(first.increments) << "segment 1 steps by 10 mV";
  const StepRatio last = CapacityCorrectionRatio(s, 7);
  EXPECT_DOUBLE_EQ(last.Off(0), -0.08 - -0.07) << "the last segment steps back to the holding level";
  EXPECT_TRUE(last.increments) << "the segment before it steps";
  const StepRatio separated = SeparatedSegmentsRatio(s, 2, 0);
  EXPECT_DOUBLE_EQ(separated.On(2), -0.07 - (-0.03 + 2 * 0.01));
  EXPECT_DOUBLE_EQ(separated.Off(2), -0.06 - -0.08);
  EXPECT_TRUE(separated.increments);
}

// Levels in binary fractions of a volt, so that step ratios are exact.
constexpr double kHold = -0.125;

// Three segments: the holding level, +1/16 V, -1/32 V: the step into
// segment 1 over the step out of it gives F = 2.
Recording Steps(int entries, int points, const std::function<double(int, int)>& value, double dv = 0.0) {
  return Protocol({{kHold, 0.001}, {-0.0625, 0.001, dv}, {-0.09375, 0.001}}, 1e-4, entries, points, value, kHold);
}

// Two entries without increments.
class StepTemplateTest : public ::testing::Test {
 protected:
  Recording r = Steps(2, 30, [](int e, int i) { return e == 0 ? 3 * i : 5 * i + 1; });
  const Recording before = r;
  // Samples 5..8 corrected, template from 9 up to the blue cursor at 12.
  const TemplateWalk walk{5, 8, 8, 12, TemplateLength(8, 12)};
  BackupCounter backups;
};

TEST_F(StepTemplateTest, MeanTemplateGivesBothEntriesTheSameAddends) {
  const StepRatio ratio = CapacityCorrectionRatio(r.GetSeries(0), 1);
  ASSERT_FALSE(ratio.increments);
  EXPECT_DOUBLE_EQ(-(ratio.On(0) / ratio.Off(0)), 2.0);
  const StepTemplateResult result = CorrectWithStepTemplate(r, 0, 1, 0, 0, ratio, true, walk, backups());
  ASSERT_TRUE(result.changed);
  EXPECT_EQ(backups.count, 1);
  EXPECT_EQ(result.factors, "");
  // mean[t] = 4 t + 0.5; template indices 9, 10, 11, then back to 8.
  const std::vector<int> added{73, 81, 89, 65};
  for (int e = 0; e < 2; ++e)
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(Samples(r, e)[5 + k], Samples(before, e)[5 + k] + added[k]) << e << " " << k;
  for (int i : {4, 9, 12}) EXPECT_EQ(Samples(r, 1)[i], Samples(before, 1)[i]);
}

TEST_F(StepTemplateTest, OwnTemplateUsesEachEntrysSamples) {
  const StepRatio ratio = CapacityCorrectionRatio(r.GetSeries(0), 1);
  ASSERT_TRUE(CorrectWithStepTemplate(r, 0, 1, 0, 0, ratio, false, walk, backups()).changed);
  EXPECT_EQ(Samples(r, 0)[5], 15 + 2 * 27);
  EXPECT_EQ(Samples(r, 1)[5], 26 + 2 * 46);
  EXPECT_EQ(Samples(r, 1)[8], 41 + 2 * 41) << "the template wraps back onto b itself, read as it was";
}

TEST(StepTemplateCorrection, ShortRoomBeforeTheBlueCursorRepeatsTheTemplate) {
  // b = 40, e = 45: a stretch of 30 samples reads b+1 .. b+4, b, b+1, ...
  Recording r = Protocol({{-0.08, 0.001}, {-0.06, 0.001}, {-0.04, 0.001}}, 1e-4, 1, 60, [](int, int i) {
    return i >= 41 && i <= 44 ? std::pow(10.0, i - 40) : (i == 40 ? 7 : 0);
  });
  StepRatio unit;  // F = -(on / off) = 1
  unit.numeratorTo = {0.01, 0.0};
  unit.denominatorTo = {-0.01, 0.0};
  const TemplateWalk walk{11, 40, 40, 45, TemplateLength(40, 45)};
  ASSERT_EQ(walk.length, 5);
  ASSERT_TRUE(CorrectWithStepTemplate(r, 0, 0, 0, 0, unit, false, walk, {}).changed);
  const std::vector<int> cycle{10, 100, 1000, 10000, 7};
  for (int j = 0; j < 29; ++j) EXPECT_EQ(Samples(r, 0)[11 + j], cycle[j % 5]) << j;
  EXPECT_EQ(Samples(r, 0)[40], 14);
}

TEST(StepTemplateCorrection, IncrementsGiveEachEntryItsFactor) {
  // Step into segment 1: (2 + w) / 32 V; out of it: -(1 + w) / 32 V.
  Recording r = Steps(3, 30, [](int, int i) { return i == 9 ? 100 : 0; }, 0.03125);
  const StepRatio ratio = CapacityCorrectionRatio(r.GetSeries(0), 1);
  ASSERT_TRUE(ratio.increments);
  const StepTemplateResult result =
      CorrectWithStepTemplate(r, 0, 2, 0, 0, ratio, true, {8, 8, 8, 12, 4}, {});
  ASSERT_TRUE(result.changed);
  EXPECT_EQ(result.factors, "2; 1.5; 1.333");
  EXPECT_EQ(Samples(r, 0)[8], 200) << "with increments each entry is its own template";
  EXPECT_EQ(Samples(r, 1)[8], 150);
  EXPECT_EQ(Samples(r, 2)[8], 133);
}

TEST(StepTemplateCorrection, ShorterEntriesAreReadAndWrittenOnlyInside) {
  Recording r = Steps(2, 30, [](int, int i) { return i; });
  r.GetEntry(1).SetChannelData(0, {1, 2, 3, 4, 5, 6, 7});
  const Recording before = r;
  const StepRatio ratio = CapacityCorrectionRatio(r.GetSeries(0), 1);  // F = 2
  ASSERT_TRUE(CorrectWithStepTemplate(r, 0, 1, 0, 0, ratio, false, {5, 8, 8, 12, 4}, {}).changed);
  EXPECT_EQ(Samples(r, 1), Samples(before, 1)) << "entry 1 holds no template";
  EXPECT_EQ(Samples(r, 0)[5], 5 + 2 * 9);

  r = before;
  ASSERT_TRUE(CorrectWithStepTemplate(r, 0, 1, 0, 0, ratio, true, {5, 8, 8, 12, 4}, {}).changed);
  // The mean counts entry 1 as absent beyond its end: mean[9] = 9 / 2.
  EXPECT_EQ(Samples(r, 1), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6 + 9, 7 + 10}));
  EXPECT_EQ(Samples(r, 0)[5], 5 + 9);
}

TEST(StepTemplateCorrection, ResultsBeyondThirtyTwoBitsChangeNothing) {
  Recording r = Protocol({{-0.08, 0.001}, {0.9, 0.001}, {0.89999, 0.001}}, 1e-4, 1, 30,
                         [](int, int i) { return 1000000 + i; });
  const Recording before = r;
  BackupCounter backups;
  const StepTemplateResult result =
      CorrectWithStepTemplate(r, 0, 0, 0, 0, CapacityCorrectionRatio(r.GetSeries(0), 1), false, {5, 8, 8, 12, 4},
                              backups());
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(result.refusal, kSampleRangeMessage);
  EXPECT_EQ(backups.count, 0);
  EXPECT_TRUE(r == before);
}

// --- magic capacity correction ---

// A passive cell, Rs 10 MOhm in series with Cm 20 pF and no membrane
// conductance: every step dV gives dV / Rs exp(-t / (Rs Cm)) from the
// segment's first sample. Segments of 2000 samples at 2^-17 s (about 7.6
// us, so that durations are whole samples exactly), holding level first.
constexpr double kCellInterval = 1.0 / 131072.0;

double PassiveCell(const std::vector<double>& volts, int length, int e, int i, double dvPerEntry = 0.0) {
  const double rs = 10e6, tau = rs * 20e-12, dt = kCellInterval;
  double current = 0.0, before = -0.08;
  for (std::size_t k = 0; k < volts.size(); ++k) {
    const double v = volts[k] + (k == 2 ? e * dvPerEntry : 0.0);
    const int start = static_cast<int>(k) * length;
    if (i >= start) current += (v - before) / rs * std::exp(-(i - start) * dt / tau);
    before = v;
  }
  return current / 1e-12;  // samples of 1 pA
}

TEST(MagicCapacity, PassiveCellBecomesFlatInEveryIntermediateSegment) {
  const std::vector<double> volts{-0.08, -0.06, 0.0, -0.1};
  for (const double dv : {0.0, 0.005}) {
    SCOPED_TRACE(dv);
    const int length = 2000;
    std::vector<Seg> segments;
    for (double v : volts) segments.push_back({v, length * kCellInterval});
    segments[2].DV = dv;
    Recording r = Protocol(segments, kCellInterval, 3, 4 * length,
                           [&](int e, int i) { return PassiveCell(volts, length, e, i, dv); });
    ASSERT_EQ(MagicCapacityCorrection(r, 0, 2, 0, 0, {}), "");
    for (int e = 0; e < 3; ++e) {
      const auto s = Samples(r, e);
      for (int k = 1; k <= 2; ++k) {
        const double step = volts[static_cast<std::size_t>(k)] + (k == 2 ? e * dv : 0.0) - volts[k - 1u];
        const double f = std::fabs(step / (volts[3] - volts[2] - e * dv));
        for (int i = k * length; i < (k + 1) * length; ++i)
          ASSERT_LT(std::abs(s[static_cast<std::size_t>(i)]), f + 1) << "entry " << e << " sample " << i;
      }
      EXPECT_GT(std::abs(s[3 * length]), 1000) << "the last segment is the template, not corrected";
    }
  }
}

// Segments of 30 samples at the holding level, +1/32 V and -1/16 V: the
// step into segment 1 over the step into the last gives F = 0.5.
Recording ThreeSegments(int entries, int points, const std::function<double(int, int)>& value) {
  return Protocol({{kHold, 0.003}, {-0.09375, 0.003}, {-0.15625, 0.003}}, 1e-4, entries, points, value, kHold);
}

TEST(MagicCapacity, ThreeSegmentsCorrectOnlySegmentOneWithTheLastTransient) {
  // Segments of 30 samples; the baseline comes from i < 0.75 L(0) = 22.5.
  const auto value = [](int, int i) {
    if (i < 30) return i < 23 ? 100 : 900;
    if (i < 60) return 0;
    return 100 + (i < 70 ? 80 : 0);
  };
  Recording r = ThreeSegments(1, 90, value);
  const Recording before = r;
  BackupCounter backups;
  ASSERT_EQ(MagicCapacityCorrection(r, 0, 0, 0, 0, backups()), "");
  EXPECT_EQ(backups.count, 1);
  const auto s = Samples(r, 0);
  // F = 0.5, baseline 100: samples 30..59 take the
  // template 60..89, sample 60 (the end of segment 1) wraps back to 70.
  for (int i = 30; i <= 60; ++i) {
    const int expected = Samples(before, 0)[static_cast<std::size_t>(i)] + (i < 40 ? 40 : 0);
    EXPECT_EQ(s[static_cast<std::size_t>(i)], expected) << i;
  }
  for (int i : {0, 29, 61, 89}) EXPECT_EQ(s[static_cast<std::size_t>(i)], Samples(before, 0)[static_cast<std::size_t>(i)]);
}

// The template is the transient of the protocol's last step, wherever
// segments without a step follow it; with increments, a segment whose
// increment differs from the one before steps too.
TEST(MagicCapacity, TemplateIsTheLastSegmentSteppedInto) {
  struct Case {
    const char* what;
    std::vector<Seg> segments;
    int segment;
  };
  const Case cases[] = {
      {"a step into the last", {{-0.08, 0.001}, {-0.06, 0.001}, {-0.1, 0.001}}, 2},
      {"two segments without a step after it", {{-0.08, 0.001}, {-0.06, 0.001}, {-0.08, 0.001}, {-0.08, 0.001}, {-0.08, 0.001}}, 2},
      {"a step by the increment alone", {{-0.08, 0.001}, {-0.06, 0.001}, {-0.06, 0.001, 0.005}}, 2},
      {"only the first step", {{-0.08, 0.001}, {-0.06, 0.001}, {-0.06, 0.001}}, 1},
      {"no step", {{-0.08, 0.001}, {-0.08, 0.001}}, 0},
  };
  for (const Case& c : cases) {
    const Recording r = Protocol(c.segments, 1e-4, 1, 10, [](int, int) { return 0; });
    EXPECT_EQ(MagicTemplateSegment(r.GetSeries(0)), c.segment) << c.what;
  }
}

// Where no step can serve as template, or none is left before it to
// correct, the command says so and changes nothing, keeping no copy.
TEST(MagicCapacity, ProtocolsWithoutATemplateStepAreRefused) {
  struct Case {
    const char* what;
    std::vector<Seg> segments;
    const char* message;
  };
  const Case cases[] = {
      {"one segment", {{-0.08, 0.003}}, kLessThanTwoSegmentsMessage},
      {"no step", {{-0.08, 0.003}, {-0.08, 0.003}, {-0.08, 0.003}}, kNoTemplateStepMessage},
      {"two segments", {{-0.08, 0.003}, {-0.06, 0.003}}, kOnlyFirstStepMessage},
      {"a last step that only holds", {{-0.08, 0.003}, {-0.06, 0.003}, {-0.06, 0.003}}, kOnlyFirstStepMessage},
      {"an empty template segment", {{-0.08, 0.003}, {-0.06, 0.003}, {-0.08, 0.0}}, kEmptyTemplateMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recording r = Protocol(c.segments, 1e-4, 2, 60, [](int e, int i) { return e * 7 + i; });
    const Recording before = r;
    BackupCounter backups;
    EXPECT_EQ(MagicCapacityCorrection(r, 0, 1, 0, 0, backups()), c.message);
    EXPECT_EQ(MagicCapacitySingleTrace(r, 0, 1, 0, 1, 0, backups()), c.message);
    EXPECT_EQ(backups.count, 0);
    EXPECT_TRUE(r == before);
  }
}

// An ABF protocol as the readers lay it out: the holding period, the
// epochs, and the rest of the episode back at holding (-80 mV). A passive
// cell's transients through 10 MOhm (tau 26 samples) at every step. When
// the last epoch is back at holding already, its step (-60 -> -80 mV) is
// the template and the epoch before it comes out flat, even when the last
// epoch lasts only 20 samples: the response to its step runs on into the
// holding segment. When the last epoch is away from holding, the return to
// holding is the last step, and both epochs are corrected.
TEST(MagicCapacity, AbfProtocolEndingAtHoldingTakesTheLastEpochsStep) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, int>> epochs;  // mV, samples
    int corrected;                               // epochs corrected
  };
  const Case cases[] = {
      {"last epoch back at holding", {{-60, 2000}, {-80, 2000}}, 1},
      {"a short last epoch back at holding", {{-60, 2000}, {-80, 20}}, 1},
      {"last epoch away from holding", {{-60, 2000}, {-100, 2000}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int episode = 64 * 100;  // a holding period of 100 samples
    Recording r = Protocol({}, kCellInterval, 2, episode, [](int, int) { return 0; });
    r.GetSeries(0).VHold = -0.08;
    std::vector<AbfEpochValues> epochs;
    for (const auto& [level, samples] : c.epochs) epochs.push_back({level, 0.0, static_cast<double>(samples), 0.0});
    FillAbfSegments(r, epochs, AbfHoldingSamples(episode, 1), episode);
    const std::vector<SegmentSpan> spans = r.GetSegmentSpans(0);
    ASSERT_EQ(spans.size(), 4u);
    std::vector<double> volts{-0.08};
    for (const auto& epoch : c.epochs) volts.push_back(epoch.first / 1000.0);
    volts.push_back(-0.08);
    for (int e = 0; e < 2; ++e) {
      std::vector<std::int32_t> x(static_cast<std::size_t>(episode));
      for (int i = 0; i < episode; ++i) {
        double current = 0.0;
        for (std::size_t k = 1; k < spans.size(); ++k) {
          const long long since = i - spans[k].first;
          if (since >= 0) current += (volts[k] - volts[k - 1]) / 10e6 * std::exp(-since * kCellInterval / 200e-6);
        }
        x[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround(current / 1e-12));
      }
      r.GetEntry(e).SetChannelData(0, x);
    }
    const Recording before = r;
    ASSERT_EQ(MagicCapacityCorrection(r, 0, 1, 0, 0, {}), "");
    const auto s = Samples(r, 0);
    for (int k = 1; k <= 3; ++k) {
      const SegmentSpan& span = spans[static_cast<std::size_t>(k)];
      int peak = 0;
      for (long long i = span.first; i < span.End(); ++i) peak = std::max(peak, std::abs(s[static_cast<std::size_t>(i)]));
      if (k <= c.corrected)
        EXPECT_LE(peak, 1) << "epoch " << k << " is flat";
      else
        EXPECT_EQ(s[static_cast<std::size_t>(span.first)], Samples(before, 0)[static_cast<std::size_t>(span.first)])
            << "segment " << k << " stays";
    }
  }
}

// Recorded ABF protocols ending at holding: the transients at the steps
// before the last come down to a fraction of their size (the worst sweep
// of the model cell: 594 -> 5 pA; of 05210017: 520 -> 27 pA, where the
// template segment is 1 ms long and its response runs on into the
// segments after it), and the steady current of each corrected segment
// stays.
TEST(MagicCapacity, RecordedAbfTransientsBeforeTheLastStepShrink) {
  VUD_REQUIRE_TESTDATA("abf2");
  struct Case {
    const char* file;
    double peakFraction;  // largest peak after / peak before
    double steadyPa;      // largest change of a segment's steady current
  };
  const Case cases[] = {
      {"abf2/model_vc_step.abf", 0.02, 0.5},
      {"abf1/05210017_vc_abf1.abf", 0.06, 3.0},
      {"abf2/2015_09_10_0001.abf", 0.15, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!std::filesystem::exists(TestDataPath(c.file))) {
      std::printf("%s is not among the shared recordings: not checked\n", c.file);
      continue;
    }
    LoadedFile loaded = LoadThroughDispatch(TestDataPath(c.file));
    ASSERT_TRUE(loaded.result.ok);
    Recording& r = loaded.recording;
    const Recording before = r;
    const int entries = r.GetSeries(0).entryCount;
    ASSERT_EQ(MagicCapacityCorrection(r, 0, entries - 1, 0, 0, {}), "");
    const Series& series = r.GetSeries(0);
    const int m = MagicTemplateSegment(series);
    int corrected = 0;
    for (int e = 0; e < entries; ++e) {
      const std::vector<SegmentSpan> spans = r.GetSegmentSpans(e);
      const double scale = r.GetEntry(e).GetScale(0) / 1e-12;
      for (int k = 1; k < m; ++k) {
        if (std::fabs(r.GetSegmentVoltage(k, e) - r.GetSegmentVoltage(k - 1, e)) < 1e-6) continue;
        // The steady current: the mean of the segment's last quarter; the
        // peak: the largest distance from it in the first 20 samples.
        const SegmentSpan& span = spans[static_cast<std::size_t>(k)];
        const auto measure = [&](const Recording& x) {
          const auto s = x.GetEntry(e).ChannelSamples(0);
          const long long from = span.first + span.length * 3 / 4;
          double steady = 0.0, peak = 0.0;
          for (long long i = from; i < span.End(); ++i) steady += s[static_cast<std::size_t>(i)];
          steady /= static_cast<double>(span.End() - from);
          for (long long i = span.first; i < span.first + 20; ++i)
            peak = std::max(peak, std::fabs(s[static_cast<std::size_t>(i)] - steady));
          return std::pair{peak * scale, steady * scale};
        };
        const auto [peakBefore, steadyBefore] = measure(before);
        const auto [peakAfter, steadyAfter] = measure(r);
        EXPECT_LT(peakAfter, c.peakFraction * peakBefore) << "sweep " << e << ", segment " << k;
        EXPECT_NEAR(steadyAfter, steadyBefore, c.steadyPa) << "sweep " << e << ", segment " << k;
        ++corrected;
      }
    }
    EXPECT_GE(corrected, entries) << "every sweep has a corrected step";
  }
}

TEST(MagicCapacity, SingleTraceTemplateNeedsEqualLengths) {
  Recording r = ThreeSegments(2, 90, [](int e, int i) { return i >= 60 && i < 65 ? 200 * (e + 1) : 0; });
  ASSERT_EQ(MagicCapacitySingleTrace(r, 0, 1, 0, 1, 0, {}), "");
  // Entry 1's transient (400) for both, times F = 0.5; baseline 0.
  EXPECT_EQ(Samples(r, 0)[30], 200);
  EXPECT_EQ(Samples(r, 1)[34], 200);
  EXPECT_EQ(Samples(r, 1)[35], 0);
  r.GetEntry(1).SetChannelData(0, {1, 2});
  EXPECT_EQ(MagicCapacitySingleTrace(r, 0, 1, 0, 1, 0, {}), kUnequalPointCountsMessage);
}

TEST(MagicCapacity, SpecifiedSegmentCorrectsEverySegmentWithTheTemplateAsItWas) {
  // Holding -125 mV; U(0) = -109.375, U(1) = -78.125, U(2) = -62.5 mV: the
  // step into S = 1 is 31.25 mV, F0 = 0.5, F1 = 1, F2 = 0.5.
  const auto value = [](int, int i) { return i < 10 ? 1000 : (i < 20 ? 100 * (i - 9) : 3000); };
  Recording r = Protocol({{-0.109375, 0.001}, {-0.078125, 0.001}, {-0.0625, 0.001}}, 1e-4, 1, 30, value, kHold);
  const Recording before = r;
  ASSERT_EQ(MagicCapacitySpecifiedSegment(r, 0, 0, 0, 1, 0, {}), "");
  const auto s = Samples(r, 0);
  for (int k = 0; k < 10; ++k) {
    const int templ = 100 * (k + 1);
    EXPECT_EQ(s[static_cast<std::size_t>(k)], 1000 - templ / 2) << k;
    EXPECT_EQ(s[static_cast<std::size_t>(10 + k)], 0) << "segment S ends at zero";
    EXPECT_EQ(s[static_cast<std::size_t>(20 + k)], 3000 - templ / 2) << "segments after S are corrected too";
  }
  r = before;
  r.GetSeries(0).segments[1].V = -0.109375;  // no step into S: unchanged
  ASSERT_EQ(MagicCapacitySpecifiedSegment(r, 0, 0, 0, 1, 0, {}), "");
  EXPECT_EQ(Samples(r, 0), Samples(before, 0));
}

// --- single step and train ---

TEST(CapacitySubtraction, RepeatUnitIsTheShortestRepeatingStretch) {
  const std::vector<Seg> unit{{-0.08, 0.001}, {-0.02, 0.002}, {-0.1, 0.001}};
  std::vector<Seg> six = unit;
  six.insert(six.end(), unit.begin(), unit.end());
  six[4].DV = 0.01;  // voltage increments are not compared
  Recording r = Protocol(six, 1e-4, 1, 10, [](int, int) { return 0; });
  EXPECT_EQ(RepeatUnit(r.GetSeries(0)), 3);
  r.GetSeries(0).segments[5].V = -0.09;
  EXPECT_EQ(RepeatUnit(r.GetSeries(0)), 6) << "nothing shorter repeats: the whole protocol";
  r.GetSeries(0).segments.resize(1);
  EXPECT_EQ(RepeatUnit(r.GetSeries(0)), 0);
}

TEST(CapacitySubtraction, TrainDataSegmentZeroTakesTheUnitsLastSegmentBeforeIt) {
  // Unit of 3 segments of 10 samples, twice: U = -125, -31.25, -156.25 mV.
  const std::vector<Seg> unit{{kHold, 0.001}, {-0.03125, 0.001}, {-0.15625, 0.001}};
  std::vector<Seg> six = unit;
  six.insert(six.end(), unit.begin(), unit.end());
  Recording r = Protocol(six, 1e-4, 1, 60, [](int, int i) { return (i % 30) >= 20 ? 1000 + i : i; });
  const Recording before = r;
  ASSERT_EQ(SubtractInTrain(r, 0, 0, 0, 3, 0, 2, 0, {}), "");
  // F = (U0 - U2) / (U2 - U1) = 31.25 / -125.
  const auto s = Samples(r, 0);
  const auto b = Samples(before, 0);
  for (int rep = 0; rep < 2; ++rep)
    for (int x = 0; x < 10; ++x) {
      const std::size_t i = static_cast<std::size_t>(30 * rep + x);
      EXPECT_EQ(s[i], static_cast<std::int32_t>(b[i] + 0.25 * b[i + 20])) << i;
    }
  for (std::size_t i = 10; i < 30; ++i) EXPECT_EQ(s[i], b[i]);
}

TEST(CapacitySubtraction, TrainRepeatsReachingPastTheTraceAreCut) {
  // Unit of 2 segments of 10 samples, twice, in a trace of 25: stride 12,
  // the second leak pulse runs 22..31.
  const std::vector<Seg> unit{{-0.08, 0.001}, {-0.02, 0.001}};
  std::vector<Seg> four = unit;
  four.insert(four.end(), unit.begin(), unit.end());
  Recording r = Protocol(four, 1e-4, 1, 25, [](int, int i) { return i; });
  // Data 0, leak 1: F = (U0 - U1) / (U1 - U0) = -1.
  ASSERT_EQ(SubtractInTrain(r, 0, 0, 0, 2, 0, 1, 0, {}), "");
  const auto s = Samples(r, 0);
  ASSERT_EQ(s.size(), 25u);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(s[static_cast<std::size_t>(x)], 2 * x + 10);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(s[static_cast<std::size_t>(12 + x)], 34 + 2 * x);
  for (int i = 15; i < 25; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)], i);
}

// Entries 0, 1: data, step into segment 1 of 40 mV + w 25 mV; entries 2,
// 3: leak series, step of 30 mV, samples i and i + 1.
Recording DataAndLeak() {
  const Recording data = Protocol({{-0.08, 0.001}, {-0.04, 0.001, 0.025}}, 1e-4, 2, 20,
                                  [](int, int i) { return 10 * i; });
  const Recording leak = Protocol({{-0.08, 0.001}, {-0.05, 0.001}}, 1e-4, 2, 20, [](int e, int i) { return i + e; });
  Recording r;
  r.AllocTables(4, 2);
  r.GetSeries(0) = data.GetSeries(0);
  r.GetSeries(1) = leak.GetSeries(0);
  r.GetSeries(1).firstEntry = 2;
  for (int e = 0; e < 4; ++e) r.GetEntry(e) = e < 2 ? data.GetEntry(e) : leak.GetEntry(e - 2);
  return r;
}

TEST(CapacitySubtraction, SingleStepScalesTheLeakAverageToEachStep) {
  Recording r = DataAndLeak();
  BackupCounter backups;
  ASSERT_EQ(SubtractSingleStep(r, 0, 1, 2, 1, 0, backups()), "");
  EXPECT_EQ(backups.count, 1);
  for (int e = 0; e < 2; ++e)
    for (int i = 0; i < 20; ++i)
      EXPECT_NEAR(Samples(r, e)[static_cast<std::size_t>(i)], 10 * i - (i + 0.5) * (40.0 + 25 * e) / 30.0, 1.0)
          << e << " " << i;
}

TEST(CapacitySubtraction, SingleStepRefusalsChangeNothing) {
  Recording r = DataAndLeak();
  r.GetEntry(1).SetChannelData(0, std::vector<std::int32_t>(19, 0));
  const Recording before = r;
  BackupCounter backups;
  EXPECT_EQ(SubtractSingleStep(r, 0, 1, 2, 1, 0, backups()), "Not all data entries have the same number of points");
  EXPECT_EQ(SubtractSingleStep(r, 0, 0, 3, 1, 0, backups()), "Leak series > NSeries");
  EXPECT_EQ(SubtractSingleStep(r, 0, 0, 0, 1, 0, backups()), "Leak series < 0");
  EXPECT_EQ(SubtractSingleStep(r, 0, 0, 2, 0, 0, backups()), "could not get voltage step 1 ");
  r.GetEntry(3).SetChannelData(0, {1});
  EXPECT_EQ(SubtractSingleStep(r, 0, 0, 2, 1, 0, backups()), "Not all leak entries have the same number of points");
  r = before;
  r.GetSeries(1).segments[1].V = -0.08;
  EXPECT_EQ(SubtractSingleStep(r, 0, 0, 2, 1, 0, backups()), "Voltage step in leak pulse too small");
  r.GetSeries(1).SampleTime = 2e-4;
  EXPECT_EQ(SubtractSingleStep(r, 0, 0, 2, 1, 0, backups()), "The two series don't have the same sample time");
  r = before;
  EXPECT_EQ(backups.count, 0);
  EXPECT_TRUE(r == before);
}

}  // namespace
