// Construction of amplitude histograms, the ".his" text and the level
// shifts, on small generated traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "SingleChannelFixture.h"
#include "core/util/NumberText.h"
#include "singlechannel/AmpHistogram.h"
#include "singlechannel/SampleBins.h"

namespace {

using singlechannel_test::MakeTraces;
using singlechannel_test::SetCurve;

// At 1 pA per unit the values are the amplitudes in pA.
Recording TwoTraces() {
  Recording r = MakeTraces({{0, 1, 1, 2, 3, 3, 3, 5, -1, 4}, {2, 2, 2, 7, 0, 0, 1, 1, 6, -3}});
  SetCurve(r, 0, 0, {0, 0, 2, 2, -1, -1, 3});
  return r;
}

// The reference binning: values low..high counted in bins of `width` pA
// from low, the top value in the last bin.
std::vector<int> ReferenceCounts(const std::vector<long long>& values, long long low, long long high, double width) {
  const int bins = static_cast<int>((high - low) / width + 1.0);
  std::vector<int> counts(static_cast<std::size_t>(bins), 0);
  for (long long v : values) {
    if (v < low || v > high) continue;
    int bin = 0;
    while (bin + 1 < bins && low + (bin + 1) * width <= v) ++bin;
    ++counts[static_cast<std::size_t>(bin)];
  }
  return counts;
}

struct ConstructionCase {
  const char* name;
  bool jumps;
  bool absolute;
  int from, to;  // the span of every entry; -1: all samples
  double width;
  std::vector<long long> values;  // what the histogram should count
};

TEST(AmpHistogramConstruction, CountsEqualAnIndependentBinning) {
  const std::vector<ConstructionCase> cases = {
      {"all samples", false, false, -1, -1, 1.0, {0, 1, 1, 2, 3, 3, 3, 5, -1, 4, 2, 2, 2, 7, 0, 0, 1, 1, 6, -3}},
      {"half pA bins", false, false, -1, -1, 0.5, {0, 1, 1, 2, 3, 3, 3, 5, -1, 4, 2, 2, 2, 7, 0, 0, 1, 1, 6, -3}},
      {"samples 2..5 of each entry", false, false, 2, 5, 1.0, {1, 2, 3, 3, 2, 7, 0, 0}},
      {"signed jumps, entry 1 has no curve", true, false, -1, -1, 1.0, {2, -3, 4}},
      {"absolute jumps", true, true, -1, -1, 1.0, {2, 3, 4}},
      {"jumps inside samples 2..6", true, false, 2, 6, 1.0, {-3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recording r = TwoTraces();
    AmpHistoOptions o;
    o.binWidth = c.width;
    o.jumps = c.jumps;
    o.absoluteJumps = c.absolute;
    if (c.from >= 0) o.span = [&c](int, int& from, int& to) { from = c.from, to = c.to; };
    AmpHistoRecord record;
    const AmpHistoConstruction made = ConstructAmpHistogram(r, 0, 0, 1, o, record);
    ASSERT_EQ(made.outcome, AmpHistoOutcome::kBuilt);
    const auto [lo, hi] = std::minmax_element(c.values.begin(), c.values.end());
    const std::vector<int> expected = ReferenceCounts(c.values, *lo, *hi, c.width);
    EXPECT_EQ(record.binCounts, expected);
    EXPECT_EQ(record.valid, 1);
    EXPECT_EQ(record.fitFlag1, 0);
    EXPECT_DOUBLE_EQ(record.value1, *lo);
    EXPECT_DOUBLE_EQ(record.value2, *hi);
    EXPECT_EQ(record.maximum, *std::max_element(expected.begin(), expected.end()));
    for (int i = 0; i < record.binCount; ++i) EXPECT_DOUBLE_EQ(record.binValues[static_cast<std::size_t>(i)], *lo + i * c.width);
  }
}

TEST(AmpHistogramConstruction, UpperBoundLandsInTheLastBin) {
  // 0..1 pA in bins of 0.3 pA: 4 bins, the last one short.
  Recording r = MakeTraces({{0, 1, 1, 0}});
  AmpHistoOptions o;
  o.binWidth = 0.3;
  AmpHistoRecord record;
  ASSERT_EQ(ConstructAmpHistogram(r, 0, 0, 0, o, record).outcome, AmpHistoOutcome::kBuilt);
  EXPECT_EQ(record.binCounts, (std::vector<std::int32_t>{2, 0, 0, 2}));
}

TEST(AmpHistogramConstruction, AskedRangeIsNarrowedToTheData) {
  Recording r = TwoTraces();
  AmpHistoOptions o;
  o.binWidth = 1.0;
  o.useRange = true;
  o.rangeMin = -100.0;
  o.rangeMax = 100.0;
  AmpHistoRecord record;
  const AmpHistoConstruction made = ConstructAmpHistogram(r, 0, 0, 1, o, record);
  EXPECT_DOUBLE_EQ(made.shownMin, -3.0);
  EXPECT_DOUBLE_EQ(made.shownMax, 7.0);
  EXPECT_EQ(record.binCount, 11);
  // A range inside the data keeps only the values in it.
  o.rangeMin = 1.0;
  o.rangeMax = 3.0;
  ConstructAmpHistogram(r, 0, 0, 1, o, record);
  EXPECT_EQ(record.binCounts, (std::vector<std::int32_t>{4, 4, 3}));
}

// A range typed upside down, far beyond the data or not a number still
// counts only the data's values (data -3..7 pA).
TEST(AmpHistogramConstruction, AskedRangeUpsideDownOrBeyondTheData) {
  struct Case {
    double min, max;
    double shownMin, shownMax;
  } cases[] = {
      {1e30, -2.0, -2.0, 7.0},
      {5.0, -1e30, -3.0, 5.0},
      {100.0, 200.0, 7.0, 7.0},
      {NAN, 3.0, -3.0, 3.0},
  };
  Recording r = TwoTraces();
  AmpHistoOptions o;
  o.binWidth = 1.0;
  o.useRange = true;
  for (const Case& c : cases) {
    o.rangeMin = c.min;
    o.rangeMax = c.max;
    AmpHistoRecord record;
    const AmpHistoConstruction made = ConstructAmpHistogram(r, 0, 0, 1, o, record);
    EXPECT_DOUBLE_EQ(made.shownMin, c.shownMin) << c.min << " " << c.max;
    EXPECT_DOUBLE_EQ(made.shownMax, c.shownMax) << c.min << " " << c.max;
    if (made.outcome != AmpHistoOutcome::kBuilt) continue;
    EXPECT_EQ(record.binCount, static_cast<int>(c.shownMax - c.shownMin) + 1);
  }
}

TEST(AmpHistogramConstruction, RefusalsKeepTheirMeaning) {
  Recording r = TwoTraces();
  AmpHistoOptions o;
  o.binWidth = 20.0;  // wider than the 10 pA range: one bin
  AmpHistoRecord record;
  EXPECT_EQ(ConstructAmpHistogram(r, 0, 0, 1, o, record).outcome, AmpHistoOutcome::kTooFewBins);
  EXPECT_EQ(record.binCount, 0);
  o.binWidth = 0.0;
  EXPECT_EQ(ConstructAmpHistogram(r, 0, 0, 1, o, record).outcome, AmpHistoOutcome::kTooManyBins);
  o.binWidth = 1.0;
  EXPECT_EQ(ConstructAmpHistogram(r, 0, 1, 0, o, record).outcome, AmpHistoOutcome::kNothing) << "first after last";
  o.jumps = true;
  EXPECT_EQ(ConstructAmpHistogram(r, 0, 1, 1, o, record).outcome, AmpHistoOutcome::kNothing) << "no curve: silent";
}

// A negative scale turns the largest sample into the smallest current: the
// histogram of a trace at -1 pA per unit counts what the negated trace
// counts at +1 pA per unit, bin for bin, also inside a narrowed range.
TEST(AmpHistogramConstruction, NegativeScaleCountsEverySample) {
  const std::vector<std::int32_t> samples{0, 1, 1, 2, 3, 3, 3, 5, -1, 4, 2, 2, 2, 7, 0, 0, 1, 1, 6, -3};
  std::vector<std::int32_t> negated(samples.size());
  std::transform(samples.begin(), samples.end(), negated.begin(), [](std::int32_t v) { return -v; });
  for (const bool narrowed : {false, true}) {
    SCOPED_TRACE(narrowed ? "range -5..2 pA" : "data range");
    AmpHistoOptions o;
    o.binWidth = 0.5;
    o.useRange = narrowed;
    o.rangeMin = -5.0;
    o.rangeMax = 2.0;
    Recording negative = MakeTraces({samples}, -1e-12);
    Recording positive = MakeTraces({negated}, 1e-12);
    AmpHistoRecord got, expected;
    ASSERT_EQ(ConstructAmpHistogram(negative, 0, 0, 0, o, got).outcome, AmpHistoOutcome::kBuilt);
    ASSERT_EQ(ConstructAmpHistogram(positive, 0, 0, 0, o, expected).outcome, AmpHistoOutcome::kBuilt);
    EXPECT_EQ(got.binCounts, expected.binCounts);
    EXPECT_EQ(got.binValues, expected.binValues);
    EXPECT_DOUBLE_EQ(got.value1, narrowed ? -5.0 : -7.0);
    EXPECT_DOUBLE_EQ(got.value2, narrowed ? 2.0 : 3.0);
    const std::vector<long long> values(negated.begin(), negated.end());
    const long long low = narrowed ? -5 : -7, high = narrowed ? 2 : 3;
    EXPECT_EQ(got.binCounts, ReferenceCounts(values, low, high, 0.5));
  }
}

TEST(AmpHistogramConstruction, ARangeWithoutSamplesCountsNothingAndSaysSo) {
  for (const double scale : {1e-12, -1e-12}) {
    SCOPED_TRACE(scale);
    Recording r = MakeTraces({{0, 0, 10, 10}}, scale);
    AmpHistoOptions o;
    o.binWidth = 0.1;
    o.useRange = true;
    o.rangeMin = scale > 0 ? 3.2 : -3.8;
    o.rangeMax = scale > 0 ? 3.8 : -3.2;
    AmpHistoRecord record;
    EXPECT_EQ(ConstructAmpHistogram(r, 0, 0, 0, o, record).outcome, AmpHistoOutcome::kNoneCounted);
    EXPECT_EQ(record.binCount, 0);
    EXPECT_EQ(record.valid, 0);
  }
}

TEST(AmpHistogramConstruction, ValuesAboveAMillionUnitsKeepTheirRange) {
  Recording r = MakeTraces({{2000000, 2000001, 2000003}});
  AmpHistoOptions o;
  o.binWidth = 1.0;
  AmpHistoRecord record;
  ASSERT_EQ(ConstructAmpHistogram(r, 0, 0, 0, o, record).outcome, AmpHistoOutcome::kBuilt);
  EXPECT_DOUBLE_EQ(record.value1, 2000000.0);
  EXPECT_EQ(record.binCounts, (std::vector<std::int32_t>{1, 1, 0, 1}));
}

// A ramp of every integer 0..999, ten samples each, at 0.1 pA per unit:
// values on a bin's lower edge belong to that bin at either sign of the
// scale, whether the width is a whole number of sample steps or not. The
// reference bins are found in integers: a value d units above the lower
// end lies in bin d * den / num for a width of num / den units.
TEST(AmpHistogramConstruction, ValuesOnBinEdgesBelongToTheUpperBin) {
  struct Case {
    double scale, width;
    long long num, den;
    int bins;
  } cases[] = {
      {1e-13, 0.1, 1, 1, 1000},  {-1e-13, 0.1, 1, 1, 1000}, {1e-13, 0.3, 3, 1, 334},
      {-1e-13, 0.3, 3, 1, 334},  {1e-13, 0.25, 5, 2, 400},  {-1e-13, 0.25, 5, 2, 400},
      {1e-13, 0.7, 7, 1, 143},   {-2e-13, 0.2, 1, 1, 1000},
      // Widths of whole steps of the grids files use: 0.01 pA (decimal),
      // 1/32.768 pA (a 16-bit converter's 10 V at 10 mV/pA), 0.0625 pA.
      {1e-14, 0.1, 10, 1, 100},  {1e-14, 0.07, 7, 1, 143},  {3.0517578125e-14, 0.30517578125, 10, 1, 100},
      {-3.0517578125e-14, 0.06103515625, 2, 1, 500},        {6.25e-14, 0.1875, 3, 1, 334},
  };
  std::vector<std::int32_t> ramp;
  for (int v = 0; v < 1000; ++v) ramp.insert(ramp.end(), 10, v);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " width " << c.width);
    Recording r = MakeTraces({ramp}, c.scale);
    AmpHistoOptions o;
    o.binWidth = c.width;
    AmpHistoRecord record;
    ASSERT_EQ(ConstructAmpHistogram(r, 0, 0, 0, o, record).outcome, AmpHistoOutcome::kBuilt);
    ASSERT_EQ(record.binCount, c.bins);
    std::vector<std::int32_t> expected(static_cast<std::size_t>(c.bins), 0);
    for (long long v = 0; v < 1000; ++v) {
      const long long d = c.scale > 0 ? v : 999 - v;
      expected[static_cast<std::size_t>(std::min<long long>(c.bins - 1, d * c.den / c.num))] += 10;
    }
    EXPECT_EQ(record.binCounts, expected);
  }
}

// Widths of no whole number of steps on an exact grid: a sample lies in
// the bin its value puts it in, one just below an edge below it, one on an
// edge above it, and where an edge lies halfway between two samples (2.5
// and 3.7 steps) both stay where their values put them. A ramp of 0..999
// at 0.1 pA a step, ten samples each; in tenths of a step, sample u lies
// in bin 10 u / width.
TEST(AmpHistogramConstruction, ValuesBelowAnEdgeStayBelowIt) {
  std::vector<std::int32_t> ramp;
  for (int v = 0; v < 1000; ++v) ramp.insert(ramp.end(), 10, v);
  for (const long long tenths : {24LL, 37LL, 25LL}) {
    SCOPED_TRACE(::testing::Message() << tenths << " tenths of a step");
    Recording r = MakeTraces({ramp}, 1e-13);
    AmpHistoOptions o;
    o.binWidth = static_cast<double>(tenths) / 100.0;
    AmpHistoRecord record;
    ASSERT_EQ(ConstructAmpHistogram(r, 0, 0, 0, o, record).outcome, AmpHistoOutcome::kBuilt);
    const int bins = record.binCount;
    ASSERT_EQ(bins, 9990 / tenths + 1);
    std::vector<std::int32_t> expected(static_cast<std::size_t>(bins), 0);
    for (long long u = 0; u < 1000; ++u) expected[static_cast<std::size_t>(10 * u / tenths)] += 10;
    EXPECT_EQ(record.binCounts, expected);
  }
}

// Exact integer samples at widths of no whole number of steps: a
// four-channel patch of 10^6 codes at 0.005 pA a code (also as a 32-bit
// field keeps it, 0.00499999991 pA, and at either sign) in bins of 2.4,
// 3.7 and 7.4 codes typed in pA, and 2^26 + 10 x the patch + (i mod 10) for
// sample i (exact integers near 2^26, every residue of 1000 taken) at 1 pA a
// unit in bins of 1000 and 2.4 units. Every sample lies in bin
// floor((v - lower end) / width) of its exact value, one on an edge in the
// bin above it: the counts are those of the exact fraction num / den of a
// width, in integers, and numpy's floor gives the number of bins, the sum
// of the samples' bin indices and how many lie on inner edges
// (tests/data/singlechannel/exact_bins_reference.py).
TEST(AmpHistogramConstruction, ExactIntegersLieWhereTheFloorOfTheirQuotientPutsThem) {
  const std::vector<std::int32_t> patch = singlechannel_test::FourChannelPatch(1000000);
  std::vector<std::int32_t> high(patch.size());
  for (std::size_t i = 0; i < patch.size(); ++i) high[i] = (1 << 26) + 10 * patch[i] + static_cast<std::int32_t>(i % 10);
  const double code = 5e-15, code32 = static_cast<float>(5e-15), unit32 = static_cast<float>(1e-12);
  struct Case {
    const char* what;
    const std::vector<std::int32_t>* samples;
    double scale, width;
    long long num, den;
    int bins;
    long long indexSum, onEdges;
  } cases[] = {
      {"2.4 codes", &patch, code, 0.012, 12, 5, 493, 316670689, 83593},
      {"2.4 codes, 32-bit scale", &patch, code32, 0.012, 12, 5, 493, 316670689, 83593},
      {"2.4 codes, negative", &patch, -code, 0.012, 12, 5, 493, 175329311, 83205},
      {"2.4 codes, negative 32-bit scale", &patch, -code32, 0.012, 12, 5, 493, 175329311, 83205},
      {"3.7 codes", &patch, code, 0.0185, 37, 10, 320, 205218305, 26794},
      {"3.7 codes, 32-bit scale", &patch, code32, 0.0185, 37, 10, 320, 205218305, 26794},
      {"3.7 codes, negative", &patch, -code, 0.0185, 37, 10, 320, 113537992, 27176},
      {"7.4 codes", &patch, code, 0.037, 37, 5, 160, 102365921, 26794},
      {"7.4 codes, 32-bit scale", &patch, code32, 0.037, 37, 5, 160, 102365921, 26794},
      {"7.4 codes, negative 32-bit scale", &patch, -code32, 0.037, 37, 5, 160, 56525586, 27176},
      {"near 2^26, 1000 units", &high, 1e-12, 1000.0, 1000, 1, 12, 7109258, 1001},
      {"near 2^26, 1000 units, 32-bit scale", &high, unit32, 1000.0, 1000, 1, 12, 7109258, 1001},
      {"near 2^26, 2.4 units", &high, 1e-12, 2.4, 12, 5, 4928, 3170204600, 83594},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::int32_t>& samples = *c.samples;
    Recording r = MakeTraces({samples}, c.scale);
    AmpHistoOptions o;
    o.binWidth = c.width;
    AmpHistoRecord record;
    ASSERT_EQ(ConstructAmpHistogram(r, 0, 0, 0, o, record).outcome, AmpHistoOutcome::kBuilt);
    EXPECT_EQ(record.binCount, c.bins);
    // With a negative scale the largest sample is the lower end.
    const auto [lowest, highest] = std::minmax_element(samples.begin(), samples.end());
    const long long low = c.scale > 0 ? *lowest : *highest;
    std::vector<std::int32_t> expected(static_cast<std::size_t>(c.bins), 0);
    long long onEdges = 0;
    for (const std::int32_t v : samples) {
      const long long above = std::llabs(v - low);
      onEdges += above > 0 && above * c.den % c.num == 0;
      ++expected[static_cast<std::size_t>(above * c.den / c.num)];
    }
    EXPECT_EQ(onEdges, c.onEdges);
    long long indexSum = 0, misplaced = 0;
    for (int i = 0; i < std::max(c.bins, record.binCount); ++i) {
      const auto bin = static_cast<std::size_t>(i);
      const long long counted = i < record.binCount ? record.binCounts[bin] : 0;
      indexSum += i * counted;
      misplaced += std::llabs(counted - (i < c.bins ? expected[bin] : 0));
    }
    EXPECT_EQ(indexSum, c.indexSum);
    // Each sample in another bin is one too few in its own.
    EXPECT_EQ(misplaced / 2, 0) << "samples in another bin; their indices sum " << indexSum - c.indexSum
                                << " above the floor's";
  }
}

// A four-channel patch stored as integers at 0.005 pA a step, the range
// from the data's minimum, bins of 10, 20 and 50 steps typed in pA: every
// sample lies in the bin a count in integers gives it, a sample on an inner
// edge in the bin above, and the edges lie on samples. The step is also
// taken as a 32-bit field holds it (0.00499999991 pA), at either sign, so
// that the width's quotient by the step is not exactly a whole number.
TEST(AmpHistogramConstruction, IntegerSamplesOnEdgesFollowOneRuleAtEveryWholeWidth) {
  const std::vector<std::int32_t> patch = singlechannel_test::FourChannelPatch(40000);
  const auto [lowest, highest] = std::minmax_element(patch.begin(), patch.end());
  const double stored = static_cast<float>(5e-15);
  for (const double scale : {5e-15, stored, -stored}) {
    Recording r = MakeTraces({patch}, scale);
    for (const long long steps : {10LL, 20LL, 50LL}) {
      SCOPED_TRACE(::testing::Message() << "scale " << scale << ", " << steps << " steps");
      AmpHistoOptions o;
      o.binWidth = static_cast<double>(steps) * 0.005;
      AmpHistoRecord record;
      ASSERT_EQ(ConstructAmpHistogram(r, 0, 0, 0, o, record).outcome, AmpHistoOutcome::kBuilt);
      // In sample steps above the lower end of the currents: with a
      // negative scale the largest sample is the smallest current.
      const long long low = scale > 0 ? *lowest : *highest;
      const long long span = static_cast<long long>(*highest) - *lowest;
      const long long bins = span / steps + 1;
      ASSERT_EQ(record.binCount, bins);
      std::vector<std::int32_t> expected(static_cast<std::size_t>(bins), 0);
      long long onInnerEdges = 0;
      for (const std::int32_t v : patch) {
        const long long above = std::llabs(v - low);
        if (above % steps == 0 && above > 0 && above / steps < bins) ++onInnerEdges;
        ++expected[static_cast<std::size_t>(std::min(above / steps, bins - 1))];
      }
      ASSERT_GT(onInnerEdges, 100) << "samples lie on the edges";
      EXPECT_EQ(record.binCounts, expected);
      for (long long k = 0; k < bins; ++k)
        ASSERT_EQ(record.binValues[static_cast<std::size_t>(k)],
                  static_cast<double>(low + (scale > 0 ? k : -k) * steps) * scale * 1e12)
            << "edge " << k;
    }
  }
}

// A width is the fraction it stands for where that moves no sample but
// those on an edge: 2.4 steps also over a scale kept in a 32-bit field
// (2.400000042 steps), up to the 5.7 million steps over which its edges part
// from those of 12 / 5 by less than 1/10; a width of pi steps is no
// fraction. Where the width is none, a sample lies in the bin of the floor
// of its exact quotient: 6749488449 / pi is 2148428899.99999991
// (python3's fractions), which a double division rounds up to 2148428900.
TEST(SampleBins, FractionsOfStepsAndTheExactFloor) {
  const double step32 = static_cast<float>(5e-15) * 1e12;
  struct Case {
    double steps;
    long long span, num, den;
  } cases[] = {
      {2.4, 1000000, 12, 5},           {0.012 / step32, 5000000, 12, 5}, {0.012 / step32, 6000000, 0, 0},
      {1000.0, 1LL << 33, 1000, 1},    {0.0185 / 0.005, 100000, 37, 10}, {0.25, 1000, 1, 4},
      {M_PI, 1LL << 33, 0, 0},         {355.0 / 113.0, 1LL << 33, 355, 113},
  };
  for (const Case& c : cases) {
    const StepFraction f = WidthInSteps(c.steps, c.span);
    EXPECT_EQ(f.num, c.num) << c.steps << " steps over " << c.span;
    EXPECT_EQ(f.den, c.den) << c.steps << " steps over " << c.span;
  }
  const SampleBins pi(1.0, M_PI, 1 << 30, 1LL << 33);
  EXPECT_EQ(pi.Unbounded(6749488449), 2148428899);
  EXPECT_EQ(pi.Unbounded(6749488450), 2148428900);
  // 12 / 5: 12 steps lie on an edge, 11 below it.
  const SampleBins twelveFifths(0.005, 0.012, 100, 1000);
  EXPECT_EQ(twelveFifths(11), 4);
  EXPECT_EQ(twelveFifths(12), 5);
}

TEST(AmpHistogramConstruction, TraceAsHistogram) {
  Recording r = MakeTraces({{5, 7, 9, 6, 5}});
  AmpHistoOptions o;
  AmpHistoRecord record;
  ASSERT_EQ(TraceAsAmpHistogram(r, 0, 0, 1, 4, o, record).outcome, AmpHistoOutcome::kBuilt);
  EXPECT_EQ(record.binCounts, (std::vector<std::int32_t>{2, 4, 1, 0}));
  EXPECT_DOUBLE_EQ(record.binValues[3], 3e-4);
  EXPECT_DOUBLE_EQ(record.value2, 3e-4);
  EXPECT_EQ(TraceAsAmpHistogram(r, 0, 0, 2, 2, o, record).outcome, AmpHistoOutcome::kTooFewBins);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_EQ(at, text.size()) << "every line ends with CR LF";
  return lines;
}

TEST(AmpHistogramExport, ParameterColumnOnTheFirstFourLinesPerComponent) {
  AmpHistoRecord r;
  r.binCount = 10;
  r.AllocBins();
  for (int i = 0; i < 10; ++i) {
    r.binValues[static_cast<std::size_t>(i)] = -3.0 + 0.5 * i;
    r.binCounts[static_cast<std::size_t>(i)] = i * i;
  }
  r.componentCount = 2;
  const double c[6] = {-2.0, 0.25, 40.0, 0.123456, 0.5, 10.0};
  std::copy(c, c + 6, r.fitParameters.begin());
  const std::vector<std::string> lines = Lines(AmpHistoExportText(r));
  ASSERT_EQ(lines.size(), 10u);
  // W sigma: 10 and 5, so the areas are two thirds and one third.
  const double areas[2] = {100.0 * 10.0 / 15.0, 100.0 * 5.0 / 15.0};
  const double parameters[8] = {-2.0, 0.25, 40.0, areas[0], 0.123456, 0.5, 10.0, areas[1]};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    std::istringstream in(lines[static_cast<std::size_t>(i)]);
    std::vector<double> v;
    for (std::string word; in >> word;) v.push_back(ParseNumber(word));
    ASSERT_EQ(v.size(), i < 8 ? 4u : 3u);
    const double x = -3.0 + 0.5 * i;
    EXPECT_DOUBLE_EQ(v[0], x);
    EXPECT_EQ(v[1], i * i);
    // The fitted count of a bin is the sum at its centre, half a bin up.
    const double centre = x + 0.25;
    const double sum = 40.0 * std::exp(-0.5 * std::pow((centre + 2.0) / 0.25, 2)) +
                       10.0 * std::exp(-0.5 * std::pow((centre - 0.123456) / 0.5, 2));
    EXPECT_NEAR(v[2], sum, std::fabs(sum) * 1e-4 + 1e-300);
    if (i < 8) EXPECT_NEAR(v[3], parameters[i], std::fabs(parameters[i]) * 1e-4);
  }
  EXPECT_EQ(lines[4].substr(0, lines[4].find(' ')), SignificantText(-1.0, 5));
  EXPECT_NE(lines[4].find(SignificantText(0.123456, 5) + "  "), std::string::npos) << "5 significant digits, two blanks";
}

// The bins are stored by their lower edges; the Gaussians meet them at
// their centres, half a bin up, and the page draws bin i at coordinate i.
TEST(AmpHistogramBins, CentresAndCoordinates) {
  AmpHistoRecord r;
  r.binCount = 4;
  r.AllocBins();
  r.binValues = {-1.0, -0.5, 0.0, 0.5};
  EXPECT_EQ(BinCentres(r), (std::vector<double>{-0.75, -0.25, 0.25, 0.75}));
  EXPECT_DOUBLE_EQ(AmplitudeToBin(r, 0.25), 2.0);
  EXPECT_DOUBLE_EQ(AmplitudeToBin(r, -1.0), -0.5) << "the lower edge of bin 0";
  EXPECT_DOUBLE_EQ(BinToAmplitude(r, 3.0), 0.75);
  EXPECT_DOUBLE_EQ(BinToAmplitude(r, AmplitudeToBin(r, 0.123)), 0.123);
}

// A fitted component is a level when it holds at least one sample, its
// mean lies over the bins that hold counts and no earlier component sits
// within half a bin of it.
TEST(AmpHistogramBins, ComponentsThatAreNoLevel) {
  AmpHistoRecord r;
  r.binCount = 10;
  r.AllocBins();
  for (int i = 0; i < 10; ++i) r.binValues[static_cast<std::size_t>(i)] = 0.1 * i;
  r.binCounts = {0, 0, 5, 20, 5, 0, 3, 9, 3, 0};  // counts from 0.2 to 0.9 pA
  struct Case {
    double mean, sigma, w;
    const char* note;
  } cases[] = {
      {0.5, 0.05, 20.0, ""},
      {0.5, 0.05, 0.3, "no weight"},  // 0.3 x 0.05 x 2.5 / 0.1 = 0.38 samples
      {0.15, 0.05, 20.0, "outside the data"},
      {0.95, 0.05, 20.0, "outside the data"},
      {0.33, 0.05, 20.0, "the level of component 0 again"},
      {0.75, 0.05, 9.0, ""},
  };
  r.fitParameters[0] = 0.35, r.fitParameters[1] = 0.05, r.fitParameters[2] = 20.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mean);
    r.fitParameters[3] = c.mean, r.fitParameters[4] = c.sigma, r.fitParameters[5] = c.w;
    EXPECT_EQ(GaussComponentNote(r, 1), c.note);
  }
  r.fitParameters[3] = 0.95;
  EXPECT_EQ(GaussComponentNotes(r, 2), "component 1: outside the data");
  r.fitParameters[3] = 0.75;
  EXPECT_EQ(GaussComponentNotes(r, 2), "");
}

struct ShiftCase {
  const char* name;
  bool baseline;
  double mean;
  double scale;
  std::vector<std::int32_t> before, after;
};

TEST(LevelShift, OffsetIsCutBeforeOrAfterAdding) {
  const std::vector<ShiftCase> cases = {
      {"level -2.5 pA at 1 pA per unit adds 2", false, -2.5, 1e-12, {0, -1, -3, 5}, {2, 1, -1, 7}},
      {"baseline -2.5 pA cuts the shifted sample", true, -2.5, 1e-12, {0, -1, -3, 5}, {2, 1, 0, 7}},
      {"level -2 pA at 0.1 pA per unit adds 20", false, -2.0, 1e-13, {0, -7}, {20, 13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recording r = MakeTraces({c.before}, c.scale);
    const bool done = c.baseline ? SubtractBaselineFromEntry(r, 0, 0, c.mean, c.scale)
                                 : SubtractLevelFromEntry(r, 0, 0, c.mean, c.scale);
    EXPECT_TRUE(done);
    const auto samples = r.GetEntry(0).ChannelSamples(0);
    EXPECT_EQ(std::vector<std::int32_t>(samples.begin(), samples.end()), c.after);
  }
}

TEST(LevelShift, ResultsBeyond32BitsChangeNothing) {
  Recording r = MakeTraces({{0, 2147483000}});
  EXPECT_FALSE(SubtractLevelFromEntry(r, 0, 0, -1000.0, 1e-12));
  EXPECT_FALSE(SubtractBaselineFromEntry(r, 0, 0, -1000.0, 1e-12));
  EXPECT_EQ(r.GetEntry(0).ChannelSamples(0)[1], 2147483000);
  EXPECT_EQ(r.GetEntry(0).ChannelSamples(0)[0], 0);
}

TEST(LevelShift, BaselineIsTheComponentNearestZero) {
  AmpHistoRecord r;
  const double c[9] = {-3.0, 1, 1, 0.5, 1, 1, -0.5, 1, 1};
  std::copy(c, c + 9, r.fitParameters.begin());
  EXPECT_EQ(BaselineComponent(r, 3), 1) << "the first of equal |mean|";
  EXPECT_EQ(BaselineComponent(r, 0), -1);
}

}  // namespace
