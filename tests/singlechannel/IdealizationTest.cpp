// Idealisation rules, run lengths and ranges, and the copies without
// baseline stretches, on small generated traces.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "SingleChannelFixture.h"
#include "singlechannel/DiscardBaseline.h"
#include "singlechannel/Idealization.h"

namespace {

using singlechannel_test::MakeTraces;
using singlechannel_test::SetCurve;
using Ints = std::vector<std::int32_t>;

// At 0.1 pA per unit: open -2 pA is level -20, closed 0 pA level 0; the
// half-way threshold is -10.
constexpr double kScale = 1e-13;
// Triplets of mean in pA, sigma and W, in order of rising mean, so component 0 is the open level
// and component 1 the closed one. A and B are the same means in sample units: -2 pA / 0.1 pA =
// -20.
const double kComponents[6] = {-2.0, 0.2, 100.0, 0.0, 0.2, 300.0};
constexpr int A = 0, B = -20;

Levels TwoLevels(int rule = 0) { return Levels{kComponents, 2, kScale, rule}; }

// Each call starts from a fresh DwellState, so no dwell is carried in from an earlier trace. The
// output must be sized beforehand, since IdealizeSpan writes through a bare pointer.
Ints Threshold(const Ints& samples, int minPoints) {
  Ints out(samples.size());
  DwellState state;
  IdealizeSpan(samples.data(), static_cast<int>(samples.size()), TwoLevels(), minPoints, state, out.data());
  return out;
}

TEST(Idealization, NearestLevelRules) {
  int index = -1;
  EXPECT_EQ(NearestLevelHalfway(-11, kComponents, 2, kScale, index), B);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(NearestLevelHalfway(-10, kComponents, 2, kScale, index), A) << "on the threshold: the upper level";
  EXPECT_EQ(index, 1);
  EXPECT_EQ(NearestLevelHalfway(500, kComponents, 2, kScale, index), A);
  // A wide open level attracts samples the half-way rule gives to the baseline.
  const double wide[6] = {-2.0, 2.0, 1.0, 0.0, 0.1, 1.0};
  // -5 units are -0.5 pA: 1.5 / 2.0 = 0.75 sigma from the open level, but 0.5 / 0.1 = 5 sigma from
  // the closed one. By plain distance 0.5 pA beats 1.5 pA, and the closed level wins.
  EXPECT_EQ(NearestLevelNormalised(-5, wide, 2, kScale, index), B);
  EXPECT_EQ(NearestLevelHalfway(-5, wide, 2, kScale, index), A);
  const double equal[6] = {-1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  EXPECT_EQ(NearestLevelNormalised(0, equal, 2, kScale, index), -10) << "equal distances: the lower index";
  EXPECT_EQ(index, 0);
}

struct ThresholdCase {
  const char* name;
  int minPoints;
  Ints samples;
  Ints expected;
};

TEST(Idealization, ThresholdCases) {
  // With m = 3 a new level needs three samples in a row. In the third case the closing 0 cannot
  // show three before the span ends, so it stays B; in the last case a single -20 opens the trace,
  // and the first dwell is still filled up to three samples.
  const std::vector<ThresholdCase> cases = {
      {"m = 1: the raw nearest level", 1, {0, -15, -5, -20, -10, 3}, {A, B, A, B, A, A}},
      {"m = 3: a lone B is taken for A", 3, {0, 0, 0, 0, -20, 0, 0}, {A, A, A, A, A, A, A}},
      {"m = 3: three B are taken, the look-ahead stops at the end", 3, {0, 0, 0, 0, -20, -20, -20, 0},
       {A, A, A, A, B, B, B, B}},
      {"m = 3: the first dwell holds three samples", 3, {-20, 0, 0, 0, 0, 0}, {B, B, B, A, A, A}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Threshold(c.samples, c.minPoints), c.expected);
  }
}

// The dwell state passes from entry to entry. Entry 0 ends in B, and the two zeros of entry 1 are
// one short of the three needed to leave it. With a fresh state entry 1 would open with an A dwell
// instead.
TEST(Idealization, DwellRunsOnIntoTheNextEntry) {
  Recording r = MakeTraces({{-20, -20, -20, -20}, {0, 0, -20, -20, -20}}, kScale);
  IdealizeOptions o;
  o.levels = TwoLevels();
  o.minPoints = 3;
  EXPECT_EQ(IdealizeEntries(r, {0, 0, 1}, o), 2);
  EXPECT_EQ(r.GetFitCurve(1).values, (Ints{B, B, B, B, B})) << "the look-ahead of entry 1 fails, the dwell goes on";
  // Marked as idealised, so that no one reads it as a fitted curve.
  EXPECT_EQ(r.GetFitCurve(0).present, kFitCurveIdealised);
  EXPECT_EQ(r.GetFitCurve(1).present, kFitCurveIdealised);
}

TEST(Idealization, GreenCursorsAndRanges) {
  Recording r = MakeTraces({{0, 0, -20, -20, 0, 0}, {0, -20, 0, 0, 0, 0}, {0, 0, 0}}, kScale);
  SetCurve(r, 2, 0, {7});
  IdealizeOptions o;
  o.levels = TwoLevels();
  o.green = true;
  o.greenFrom = 2;
  o.greenTo = 4;
  IdealizeEntries(r, {0, 0, 1}, o);
  // Both cursors are inclusive: samples 2, 3 and 4 give three values, and the curve's start
  // records the offset of the first. Entry 2 lies past the last entry asked for, so its 7 must
  // survive.
  EXPECT_EQ(r.GetFitCurve(0).start, 2);
  EXPECT_EQ(r.GetFitCurve(0).values, (Ints{B, B, A}));
  EXPECT_EQ(r.GetFitCurve(2).values, (Ints{7})) << "outside the range";

  // The clamp depends on the series' entry count. With three entries the highest index it may
  // return is 2.
  r.GetSeries(0).entryCount = 3;
  const IdealizeRange reversed = ClampIdealizeRange(r, 0, 3, 1, false);
  EXPECT_EQ(reversed.first, 2);
  EXPECT_EQ(reversed.last, 2) << "from after to: from alone";
  const IdealizeRange beyond = ClampIdealizeRange(r, 0, 40, 50, false);
  EXPECT_EQ(beyond.first, 2);
  EXPECT_EQ(beyond.last, 2) << "from beyond the series: its last entry";
  // The last argument asks for the whole series and overrides the given 2 and 2.
  const IdealizeRange whole = ClampIdealizeRange(r, 0, 2, 2, true);
  EXPECT_EQ(whole.first, 0);
  EXPECT_EQ(whole.last, 2);
}

// When one sample is enough for every level, no dwell is too short to stand. The burst method must
// then agree with the threshold method at m = 1, here on random values lying on both sides of the
// -10 threshold.
TEST(Idealization, BurstWithUnitTimesIsTheRawTrace) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> value(-30, 10);
  Ints samples(500);
  for (auto& s : samples) s = value(rng);
  std::array<int, 20> times;
  times.fill(1);
  Ints burst(samples.size());
  BurstIdealizeSpan(samples.data(), 500, TwoLevels(), times, burst.data());
  EXPECT_EQ(burst, Threshold(samples, 1));
}

TEST(Idealization, BurstAbsorbsShortDwellsIntoTheFollowingRun) {
  std::array<int, 20> times;
  times.fill(1);
  times[0] = 2;  // the open level needs two samples
  // The B at index 3 is one sample long, under its minimum of two, and takes the level of the run
  // after it. The pair at 6 and 7 is long enough, and the A at 8 needs only one sample. The B at 9
  // has no following run to join, so it stays.
  const Ints samples{0, 0, 0, -20, 0, 0, -20, -20, 0, -20};
  Ints out(samples.size());
  BurstIdealizeSpan(samples.data(), 10, TwoLevels(), times, out.data());
  EXPECT_EQ(out, (Ints{A, A, A, A, A, A, B, B, A, B})) << "the last single B ends the span as it is";
  int length = 0, index = 0;
  EXPECT_EQ(LevelRun(samples.data(), 6, 10, kComponents, 2, kScale, 0, length, index), B);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(index, 0);
  // Start and end are both 9, yet the run has length 1. A length of 0 would leave a loop that
  // steps by run length standing still.
  EXPECT_EQ(LevelRun(samples.data(), 9, 9, kComponents, 2, kScale, 0, length, index), B);
  EXPECT_EQ(length, 1) << "at least one sample";
}

// The rough method needs no components, only the scale and the jump. Sample 3 lies 3 units from
// the 0 that opened the first step, more than 2.5, so a new step opens there; samples 0, 1 and 2
// become their mean, 1. The last step holds the 9 alone.
TEST(Idealization, RoughIdealizationOfARampIsAStaircase) {
  Recording r = MakeTraces({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, kScale);
  IdealizeOptions o;
  o.method = IdealizeMethod::kRough;
  o.levels.scale = kScale;
  o.jumpPA = 0.25;  // 2.5 units
  IdealizeEntries(r, {0, 0, 0}, o);
  EXPECT_EQ(r.GetFitCurve(0).values, (Ints{1, 1, 1, 4, 4, 4, 7, 7, 7, 9}));
}

TEST(Idealization, SimulatedTwoLevelTrace) {
  // Levels 0 and -2 pA, dwells of 50 samples on average, noise SD 0.2 pA,
  // at 10 fA per unit.
  std::mt19937 rng(42);
  std::normal_distribution<double> noise(0.0, 20.0);
  std::bernoulli_distribution flip(0.02);
  Ints samples(100000), truth(samples.size());
  bool open = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (flip(rng)) open = !open;
    truth[i] = open ? -200 : 0;
    samples[i] = static_cast<std::int32_t>(truth[i] + noise(rng));
  }
  Recording r = MakeTraces({samples}, 1e-14);
  IdealizeOptions o;
  o.levels = Levels{kComponents, 2, 1e-14, 0};
  // Both levels lie 100 units from the threshold, five noise SDs, so misread samples are rare.
  // Requiring two points loses true dwells of one sample: about 2 % of some 2000 dwells, or 40
  // samples, within the 100 errors allowed below.
  o.minPoints = 2;
  IdealizeEntries(r, {0, 0, 0}, o);
  const Ints& ideal = r.GetFitCurve(0).values;
  ASSERT_EQ(ideal.size(), truth.size());
  std::size_t right = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) right += ideal[i] == truth[i];
  EXPECT_GE(right, truth.size() * 999 / 1000);
}

// --- copies without baseline stretches ---

Ints Copy(const Ints& samples, int start, const Ints& curve, int exclude) {
  // Runs search and cut as a pair: the baseline found in the curve is the level whose stretches
  // are dropped. The curve therefore needs a second level besides the baseline, or the search does
  // not report kFound. The cut is made in a separate copy, while the curve is read from the
  // untouched document.
  Recording doc = MakeTraces({samples});
  SetCurve(doc, 0, start, curve);
  int baseline = 0;
  EXPECT_EQ(FindBaselineLevel(doc, 0, 0, baseline), BaselineSearch::kFound);
  Recording copies = doc;
  DiscardBaselineStretches(doc, 0, 0, baseline, exclude, copies);
  const auto s = copies.GetEntry(0).ChannelSamples(0);
  return Ints(s.begin(), s.end());
}

// Each value names its own index, so the samples left after a cut show which positions were kept.
Ints Ramp(int n) {
  Ints v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = 100 + i;
  return v;
}

// Level 0 for n points, then level -5 for k points.
Ints Pattern(std::initializer_list<std::pair<int, int>> runs) {
  // Each pair gives the level first and the count second, and the runs are joined in the order
  // listed.
  Ints v;
  for (auto [level, count] : runs) v.insert(v.end(), static_cast<std::size_t>(count), level);
  return v;
}

TEST(DiscardBaseline, StretchesKeepTheirInnerPoints) {
  EXPECT_EQ(Copy(Ramp(10), 2, {0, 0, -5, -5, -5, 0, -5, 0}, 0), (Ints{104, 105, 106, 108})) << "e = 0 keeps them all";
  // Stretches of 11, 10 and 12 points (the last one open at the end).
  const Ints curve = Pattern({{0, 1}, {-5, 11}, {0, 2}, {-5, 10}, {0, 1}, {-5, 12}});
  // Five points go from each end of a stretch. The 11 points at 1..11 leave only sample 6, the 10
  // at 14..23 leave none, and the 12 at 25..36 leave 30 and 31. The end of the curve counts as an
  // edge too.
  EXPECT_EQ(Copy(Ramp(40), 0, curve, 5), (Ints{106, 130, 131}));
  EXPECT_EQ(Copy(Ramp(40), 0, Pattern({{0, 3}, {-5, 4}, {0, 3}}), 2), (Ints{100})) << "nothing left: one point";
}

TEST(DiscardBaseline, LeakValuesGoAlike) {
  Recording doc = MakeTraces({Ramp(8)});
  doc.GetEntry(0).SetChannelLeak(0, Ints{-1, -2, -3, -4, -5, -6, -7, -8});
  // The curve starts at sample 1, so its two -5 values cover samples 2 and 3, whose leak values
  // are -3 and -4. Leak and data must be cut at the same positions to stay paired.
  SetCurve(doc, 0, 1, {0, -5, -5, 0});
  Recording copies = doc;
  DiscardBaselineStretches(doc, 0, 0, 0, 0, copies);
  const auto leak = copies.GetEntry(0).ChannelLeak(0);
  EXPECT_EQ(Ints(leak.begin(), leak.end()), (Ints{-3, -4}));
}

TEST(DiscardBaseline, BaselineSearch) {
  Recording doc = MakeTraces({Ramp(6), Ramp(6)});
  int baseline = 99;
  EXPECT_EQ(FindBaselineLevel(doc, 0, 1, baseline), BaselineSearch::kMissingTrace);
  SetCurve(doc, 0, 0, {-20, -20, -20, 3});
  SetCurve(doc, 1, 0, {-20, 3, -3});
  // Sizes are compared without sign: 3 and -3 are equally near zero, and 3 is met first. The -20
  // fills four samples, but frequency does not count.
  EXPECT_EQ(FindBaselineLevel(doc, 0, 1, baseline), BaselineSearch::kFound);
  EXPECT_EQ(baseline, 3) << "nearest zero, also when rarer; the first of equal sizes";
  SetCurve(doc, 1, 0, {});
  EXPECT_EQ(FindBaselineLevel(doc, 0, 1, baseline), BaselineSearch::kMissingTrace) << "an empty trace";
  // The empty trace of entry 1 matters only while the range includes it.
  EXPECT_EQ(FindBaselineLevel(doc, 0, 0, baseline), BaselineSearch::kFound);
  SetCurve(doc, 0, 0, {4, 4});
  EXPECT_EQ(FindBaselineLevel(doc, 0, 0, baseline), BaselineSearch::kOnlyBaseline);
}

}  // namespace
