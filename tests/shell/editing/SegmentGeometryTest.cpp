// Where the stimulus segments lie in the samples, as the commands that place
// them see it, on generated P/n records of known truth: at 10, 20 and 40 us
// a 10 ms segment is 499.99999999999994 samples in doubles, at 50 us it is
// exact, and every command must put each boundary on the same sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "core/recording/Recording.h"
#include "editing/LinearLeak.h"
#include "shell/traces/DisplayCommands.h"

namespace {

// Holding, four leak steps of -20 mV (P/4 of the +80 mV test pulse), the
// test pulse and holding again: level (mV) and duration (ms).
struct Level {
  double mV;
  double ms;
};
const std::vector<Level> kProtocol = {{-80, 10}, {-100, 5}, {-80, 5}, {-100, 5}, {-80, 5}, {0, 20}, {-80, 10}};

// 0.01 pA per sample unit; the linear leak of 0.5 nS reverses at 0 mV.
constexpr double kScale = 1e-14;
constexpr double kSiemens = 0.5e-9;
double LeakUnits(double mV) { return kSiemens * mV / 1000.0 / kScale; }

// One entry of the protocol at sample interval dt, as long as the protocol;
// sample i holds value(segment, i) in sample units.
Recording Record(double dt, const std::function<double(int segment, int i)>& value) {
  Recording r;
  r.AllocTables(1, 1);
  Series& ser = r.GetSeries(0);
  ser.firstEntry = 0;
  ser.entryCount = 1;
  ser.SampleTime = dt;
  ser.VHold = -0.08;
  long long points = 0;
  std::vector<int> segmentOf;
  for (std::size_t k = 0; k < kProtocol.size(); ++k) {
    StimSegment seg;
    seg.V = kProtocol[k].mV / 1000.0;
    seg.T = kProtocol[k].ms / 1000.0;
    ser.segments.push_back(seg);
    const long long n = std::llround(seg.T / dt);
    segmentOf.insert(segmentOf.end(), static_cast<std::size_t>(n), static_cast<int>(k));
    points += n;
  }
  std::vector<std::int32_t> samples(static_cast<std::size_t>(points));
  for (int i = 0; i < static_cast<int>(points); ++i)
    samples[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(std::lround(value(segmentOf[static_cast<std::size_t>(i)], i)));
  r.GetEntry(0).SetChannelData(0, samples);
  r.GetEntry(0).SetChannelScale(0, kScale);
  return r;
}

std::vector<std::int32_t> Samples(const Recording& r) {
  const auto s = r.GetEntry(0).ChannelSamples(0);
  return {s.begin(), s.end()};
}

// The sample where each segment begins in the true protocol.
std::vector<int> TrueStarts(double dt) {
  std::vector<int> starts;
  long long at = 0;
  for (const Level& level : kProtocol) {
    starts.push_back(static_cast<int>(at));
    at += std::llround(level.ms / 1000.0 / dt);
  }
  return starts;
}

// A record of pure leak: every linear-leak command takes it to zero at
// every sample, boundaries and the last sample included, and the cursors
// put on a segment land on its true first sample and the one after it.
TEST(SegmentGeometry, EveryCommandPutsTheBoundariesOnTheSameSample) {
  for (const double dt : {10e-6, 20e-6, 40e-6, 50e-6}) {
    SCOPED_TRACE(dt);
    const auto leakOnly = [](int k, int) { return LeakUnits(kProtocol[static_cast<std::size_t>(k)].mV); };
    // From the line's coefficients (and an IV), the current of segment 0
    // at Erev 0 ("Segment=0; EREV=0") and that of leak step 1 ("Subtract
    // leak based on baseline" at segment 1); a unit is the rounding.
    Recording coefficients = Record(dt, leakOnly);
    ASSERT_EQ(SubtractSegmentLeak(coefficients, 0, 0, LeakUnits, 0, {}), "");
    for (std::int32_t x : Samples(coefficients)) ASSERT_LE(std::abs(x), 1) << "coefficients";
    for (int segment : {0, 1}) {
      Recording ohmic = Record(dt, leakOnly);
      const double current = LeakUnits(kProtocol[static_cast<std::size_t>(segment)].mV);
      ASSERT_EQ(SubtractOhmicLeak(ohmic, segment, 0.0, 0, 0, 0, [&](int) { return current; }, 0, {}), "");
      for (std::int32_t x : Samples(ohmic)) ASSERT_LE(std::abs(x), 1) << "segment " << segment;
    }
    const Recording r = Record(dt, leakOnly);
    const std::vector<int> starts = TrueStarts(dt);
    for (int k = 0; k < static_cast<int>(kProtocol.size()); ++k) {
      int start = -1, end = -1;
      ASSERT_TRUE(SegmentSampleBounds(r, 0, 0, k, &start, &end));
      EXPECT_EQ(start, starts[static_cast<std::size_t>(k)]) << k;
      const int next = k + 1 < static_cast<int>(starts.size()) ? starts[static_cast<std::size_t>(k) + 1]
                                                               : r.GetEntry(0).GetNumPoints(0);
      EXPECT_EQ(end, next) << k;
      EXPECT_EQ(r.FindStimSegment(0, start), k);
    }
  }
}

// A P/n record at 20 us: the leak, an inward current in the test pulse
// (-300 pA, rising with 0.5 ms and inactivating with 4 ms) and noise of
// 1 pA SD. After "Segment=0; EREV=0" (the conductance from the mean of
// segment 0) the record differs from the ionic current and the noise by
// far less than the noise at every sample, and every segment's first and
// last sample lies within 3 SD of the ionic current.
TEST(SegmentGeometry, PnRecordAtTwentyMicrosecondsLosesItsLeakUpToTheBoundaries) {
  constexpr double dt = 20e-6, sd = 1e-12 / kScale;
  const std::vector<int> starts = TrueStarts(dt);
  const int pulse = starts[5];
  const auto ionic = [&](int i) {
    if (i < pulse || i >= starts[6]) return 0.0;
    const double t = (i - pulse) * dt;
    return -300e-12 / kScale * (1.0 - std::exp(-t / 0.5e-3)) * std::exp(-t / 4e-3);
  };
  std::mt19937 rng(20);
  std::normal_distribution<double> gauss(0.0, sd);
  std::vector<double> noise;
  Recording r = Record(dt, [&](int k, int i) {
    noise.push_back(gauss(rng));
    return LeakUnits(kProtocol[static_cast<std::size_t>(k)].mV) + ionic(i) + noise.back();
  });
  const std::vector<std::int32_t> recorded = Samples(r);
  double mean = 0.0;
  for (int i = 0; i < starts[1]; ++i) mean += recorded[static_cast<std::size_t>(i)];
  mean /= starts[1];
  ASSERT_EQ(SubtractOhmicLeak(r, 0, 0.0, 0, 0, 0, [&](int) { return mean; }, 0, {}), "");
  const std::vector<std::int32_t> corrected = Samples(r);
  for (std::size_t i = 0; i < corrected.size(); ++i)
    ASSERT_NEAR(corrected[i], ionic(static_cast<int>(i)) + noise[i], 0.2 * sd) << i;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const int last = (k + 1 < starts.size() ? starts[k + 1] : static_cast<int>(corrected.size())) - 1;
    for (int i : {starts[k], last})
      EXPECT_NEAR(corrected[static_cast<std::size_t>(i)], ionic(i), 3 * sd) << "segment " << k << " sample " << i;
  }
}

}  // namespace
