// Dwell times from idealised traces: construction, distributions, exports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "singlechannel/DwellTimeFit.h"
#include "singlechannel/DwellTimes.h"
#include "singlechannel/Idealization.h"

namespace {

// One series of entries of 20 samples at 0.1 ms; each given trace becomes
// the idealised trace (fit curve) of one entry; an empty one leaves none.
Recording IdealisedRecording(const std::vector<std::vector<std::int32_t>>& traces) {
  Recording r;
  const int n = static_cast<int>(traces.size());
  r.AllocTables(n, 1);
  Series& s = r.GetSeries(0);
  s.firstEntry = 0;
  s.entryCount = n;
  s.SampleTime = 1e-4;
  s.Gain = 1e-12;
  for (int e = 0; e < n; ++e) {
    r.GetEntry(e).SetChannelData(0, std::vector<std::int32_t>(20, 0));
    r.GetEntry(e).SetChannelScale(0, 1e-12);
    if (traces[static_cast<std::size_t>(e)].empty()) continue;
    FitCurve& c = r.GetFitCurve(e);
    c.present = 1;
    c.values = traces[static_cast<std::size_t>(e)];
  }
  return r;
}

const DwellTimeRecord& Dwells(const Recording& r) { return r.GetSeries(0).dwellTimes; }

TEST(DwellConstruction, RunsOfOneLevelAreDwellsInOrder) {
  Recording r = IdealisedRecording({{5, 5, -3, -3, -3, 5}});
  std::string message;
  ASSERT_TRUE(ConstructDwellTimes(r, 0, 0, 2, 0.2, 0, message)) << message;
  const DwellTimeRecord& d = Dwells(r);
  EXPECT_EQ(d.valid, 1);
  ASSERT_EQ(d.levelCount, 2);
  EXPECT_EQ(d.levels[0], 5);  // descending
  EXPECT_EQ(d.levels[1], -3);
  EXPECT_EQ(d.dwells[0], (std::vector<std::int32_t>{2, 1}));
  EXPECT_EQ(d.dwells[1], (std::vector<std::int32_t>{3}));
  EXPECT_EQ(d.dwellCount[0], 2);
  EXPECT_EQ(d.longDwellCount[0], 1);  // only the dwell of 2 reaches minDwell 2
  EXPECT_EQ(d.longDwellCount[1], 1);
  EXPECT_EQ(d.minDwell, 2);
  EXPECT_DOUBLE_EQ(d.sampleInterval, 1e-4);
  EXPECT_DOUBLE_EQ(d.scale, 1e-12);
  EXPECT_DOUBLE_EQ(d.minDwellMs, 0.2);
  // The first dwell (2 at 5) and the last (1 at 5) are cut by the ends.
  EXPECT_TRUE(d.IsCut(0, 0));
  EXPECT_TRUE(d.IsCut(0, 1));
  EXPECT_FALSE(d.IsCut(1, 0));
  EXPECT_EQ(d.CompleteDwells(0), (std::vector<std::int32_t>{}));
  EXPECT_EQ(d.CompleteDwells(1), (std::vector<std::int32_t>{3}));
}

TEST(DwellConstruction, ADwellRunsAcrossEntriesAndOverEntriesWithoutTrace) {
  Recording r = IdealisedRecording({{0, 0, 7}, {}, {7, 7, 0}});
  std::string message;
  ASSERT_TRUE(ConstructDwellTimes(r, 0, 2, 1, 0.1, 0, message));
  const DwellTimeRecord& d = Dwells(r);
  ASSERT_EQ(d.levelCount, 2);
  EXPECT_EQ(d.levels[0], 7);
  EXPECT_EQ(d.dwells[0], (std::vector<std::int32_t>{3}));
  EXPECT_EQ(d.dwells[1], (std::vector<std::int32_t>{2, 1}));
}

TEST(DwellConstruction, FailuresKeepTheOldRecord) {
  std::vector<std::int32_t> eleven{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  Recording r = IdealisedRecording({eleven, {}});
  r.GetSeries(0).dwellTimes.valid = 1;
  r.GetSeries(0).dwellTimes.levelCount = 1;
  r.GetSeries(0).dwellTimes.levels[0] = 42;
  const DwellTimeRecord old = Dwells(r);
  struct Case {
    int first, last;
    const char* message;
  } cases[] = {{0, 0, "Too many levels"}, {1, 1, "no levels"}, {1, 0, "from or to not ok"},
               {0, 2, "from or to not ok"}, {-1, 0, "from or to not ok"}};
  for (const Case& c : cases) {
    std::string message;
    EXPECT_FALSE(ConstructDwellTimes(r, c.first, c.last, 1, 0.1, 0, message));
    EXPECT_EQ(message, c.message);
    EXPECT_TRUE(Dwells(r) == old);
  }
}

TEST(DwellConstruction, RangeMustLieInOneSeries) {
  Recording r = IdealisedRecording({{1}, {1}});
  r.AllocTables(2, 2);
  r.GetSeries(0).entryCount = 1;
  r.GetSeries(1).firstEntry = 1;
  r.GetSeries(1).entryCount = 1;
  std::string message;
  EXPECT_FALSE(ConstructDwellTimes(r, 0, 1, 1, 0.1, 0, message));
  EXPECT_EQ(message, "from and to not from the same series");
}

TEST(DwellBins, IndexesFollowTheBinEdges) {
  struct Case {
    int dwell, minDwell;
    double width;
    int index;
  } cases[] = {{1, 0, 1.0, 0}, {2, 0, 1.0, 1}, {4, 0, 1.0, 3}, {3, 3, 1.0, 0}, {0, 3, 1.0, 0},
               {4, 3, 2.5, 0}, {6, 3, 2.5, 1}, {8, 3, 2.5, 1}, {9, 3, 2.5, 2}, {1000001, 1, 0.5, 1999999}};
  for (const Case& c : cases) EXPECT_EQ(DwellBinIndex(c.dwell, c.minDwell, c.width), c.index) << c.dwell;
}

// Widths typed in ms are quotients by the sample interval: 0.3 ms at 0.1 ms
// is 2.9999999999999996 samples. Where the width is a whole number of
// samples, a dwell that ends on an edge stays in the bin below it at every
// edge, and one a sample longer is in the bin above.
TEST(DwellBins, DwellsOnEdgesOfWholeSampleWidthsFollowOneRule) {
  struct Case {
    double ms, dt;
    int steps;
  } cases[] = {{0.3, 1e-4, 3}, {0.6, 3e-5, 20}, {0.3, 2e-5, 15}, {0.5, 1e-4, 5}};
  for (const Case& c : cases) {
    const double width = c.ms / 1000.0 / c.dt;
    for (const int minDwell : {0, 1, 7}) {
      for (int k = 1; k <= 400; ++k) {
        const int edge = minDwell + k * c.steps;
        ASSERT_EQ(DwellBinIndex(edge, minDwell, width), k - 1) << c.ms << " ms, edge " << k;
        ASSERT_EQ(DwellBinIndex(edge + 1, minDwell, width), k) << c.ms << " ms, edge " << k;
      }
    }
  }
}

TEST(DwellBins, SumOfExponentials) {
  const double taus[] = {2.0, 10.0};
  const double amps[] = {0.25, 0.75};
  EXPECT_DOUBLE_EQ(SumOfExponentials(4.0, 2, taus, amps), 0.25 * std::exp(-2.0) + 0.75 * std::exp(-0.4));
  EXPECT_EQ(SumOfExponentials(4.0, 0, taus, amps), 0.0);
}

// A valid record of one level with the given dwells, 0.1 ms sampling.
DwellTimeRecord OneLevel(const std::vector<std::int32_t>& dwells, int minDwell) {
  DwellTimeRecord d;
  d.valid = 1;
  d.levelCount = 1;
  d.dwells[0] = dwells;
  d.dwellCount[0] = static_cast<std::int32_t>(dwells.size());
  d.minDwell = minDwell;
  d.sampleInterval = 1e-4;
  return d;
}

TEST(DwellHistograms, SurvivorFunctionOfTheDwells) {
  DwellTimeRecord d = OneLevel({1, 2, 3, 4}, 0);
  const DwellHistogramOutcome out = BuildDwellTimeHistograms(d, 0.1, 0.001);  // 1 sample per bin
  ASSERT_TRUE(out.built);
  EXPECT_TRUE(out.note.empty());
  EXPECT_EQ(d.binCount[0], 3);
  EXPECT_EQ(d.survivor[0], (std::vector<double>{1.0, 0.75, 0.5}));
  EXPECT_DOUBLE_EQ(d.binWidth, 1.0);
  EXPECT_DOUBLE_EQ(d.minLogValue, 0.001);

  DwellTimeRecord shortOnly = OneLevel({1, 2, 2}, 5);
  ASSERT_TRUE(BuildDwellTimeHistograms(shortOnly, 0.1, 0.001).built);
  EXPECT_EQ(shortOnly.binCount[0], 1);
  EXPECT_EQ(shortOnly.survivor[0], (std::vector<double>{1.0}));
}

TEST(DwellHistograms, NarrowBinsBecomeFiveSampleIntervals) {
  DwellTimeRecord d = OneLevel({1, 20}, 0);
  const DwellHistogramOutcome out = BuildDwellTimeHistograms(d, 0.05, 0.001);
  EXPECT_TRUE(out.built);
  EXPECT_EQ(out.note, "bin width smaller than sample time; will use a default bin width of 5 sample intervals");
  EXPECT_DOUBLE_EQ(out.binWidthMs, 0.5);
  EXPECT_DOUBLE_EQ(d.binWidth, 5.0);
  EXPECT_EQ(d.binCount[0], 3);  // 20 lies in (15, 20]
}

TEST(DwellHistograms, Refusals) {
  DwellTimeRecord none;
  EXPECT_EQ(BuildDwellTimeHistograms(none, 0.1, 0.001).error, "dwell times not present");
  DwellTimeRecord empty = OneLevel({}, 0);
  empty.levelCount = 0;
  EXPECT_EQ(BuildDwellTimeHistograms(empty, 0.1, 0.001).error, "no levels");
  DwellTimeRecord d = OneLevel({1}, 0);
  const DwellHistogramOutcome out = BuildDwellTimeHistograms(d, 0.1, 0.0);
  EXPECT_FALSE(out.built);
  EXPECT_EQ(out.error, "min. value of cumulative distrib must be >0");
}

// The distributions and the list hold the dwells of known length: not the
// first and the last, which the ends of the range cut.
TEST(DwellExports, TextsOfDistributionsAndLists) {
  Recording r = IdealisedRecording({{5, 5, -3, -3, -3, 5, 5, 5, -3, 5}});
  std::string message;
  ASSERT_TRUE(ConstructDwellTimes(r, 0, 0, 0, 0.0, 0, message));
  DwellTimeRecord& d = r.GetSeries(0).dwellTimes;
  EXPECT_EQ(d.dwells[0], (std::vector<std::int32_t>{2, 3, 1}));
  ASSERT_TRUE(BuildDwellTimeHistograms(d, 0.1, 0.001).built);
  // The shares of time count every sample, the cut dwells too.
  EXPECT_EQ(LevelProbabilityLines(d), "0\t0.6\r\n1\t0.4");
  // Level 0: the dwell 3, K = 2; level 1: dwells 3 and 1, K = 2.
  EXPECT_EQ(DwellHistogramText(d), "0.  1.  \r\n0.1  1.  \r\n\r\n0.  1.  \r\n0.1  0.5  \r\n\r\n");
  d.fitted[1] = 1;
  d.expCount[1] = 1;
  d.taus[1][0] = 1.0;
  d.amplitudes[1][0] = 1.0;
  EXPECT_EQ(DwellHistogramText(d), "0.  1.  \r\n0.1  1.  \r\n\r\n0.  1.  1.  \r\n0.1  0.5  0.36788  \r\n\r\n");
  // Columns apart by tabs; a shorter column leaves its field empty.
  EXPECT_EQ(DwellListText(d), "3.e-004\t3.e-004\r\n\t1.e-004\r\n");
}

// A telegraph of known dwell times (level 0 for 30 samples on average,
// level 1 for 5, geometric), begun and ended inside long dwells of level 0:
// those two are cut, and the fit of the others finds the truth.
TEST(DwellConstruction, DwellsCutByTheEndsAreNoDwellTimes) {
  std::uint64_t state = 7;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::vector<std::int32_t> trace(600, 0);  // a long closed dwell cut by the start
  std::vector<std::int32_t> lengths[2];
  for (int level = 1; trace.size() < 200000; level = 1 - level) {
    const double mean = level == 0 ? 30.0 : 5.0;
    // Geometric with P(k) = (1 - q) q^(k-1), q = exp(-1 / tau): tau = mean for these.
    const int k = 1 + static_cast<int>(std::floor(std::log(1.0 - uniform()) * -mean));
    lengths[level].push_back(k);
    trace.insert(trace.end(), static_cast<std::size_t>(k), level == 0 ? 0 : -5);
  }
  if (trace.back() != 0) trace.push_back(0), lengths[0].push_back(1);
  trace.insert(trace.end(), 900, 0);  // and one cut by the end
  lengths[0].back() += 900;
  Recording r = IdealisedRecording({{}});
  r.GetEntry(0).SetChannelData(0, std::vector<std::int32_t>(trace.size(), 0));
  r.GetFitCurve(0).present = 1;
  r.GetFitCurve(0).values = trace;
  std::string message;
  ASSERT_TRUE(ConstructDwellTimes(r, 0, 0, 1, 0.1, 0, message)) << message;
  const DwellTimeRecord& d = Dwells(r);
  ASSERT_EQ(d.levelCount, 2);
  ASSERT_EQ(d.dwells[0].front(), 600);
  EXPECT_TRUE(d.IsCut(0, 0));
  EXPECT_TRUE(d.IsCut(0, d.dwells[0].size() - 1));
  std::vector<std::int32_t> inner(lengths[0].begin(), lengths[0].end() - 1);
  EXPECT_EQ(d.CompleteDwells(0), inner);
  EXPECT_EQ(d.CompleteDwells(1), lengths[1]);
  // The maximum-likelihood tau of a geometric law from 1 sample on is
  // -1 / ln(1 - n / sum k); the cut dwells would make it longer.
  double sum = 0.0;
  for (std::int32_t k : inner) sum += k;
  const double expected = -1.0 / std::log(1.0 - inner.size() / sum);
  EXPECT_NEAR(expected, 30.0, 1.0) << "the sample is near its truth";
  DwellTimeFitParams p;
  p.fitTau[0] = 1;
  const std::vector<std::int32_t> complete = d.CompleteDwells(0);
  const DwellFitOutcome out = DwellTimeFit(p, 1e-4, static_cast<int>(complete.size()), complete.data(), 1,
                                           static_cast<int>(trace.size()), 5000, 0.1);
  EXPECT_EQ(out.refusal, "");
  EXPECT_NEAR(p.taus[0] / 1000.0 / 1e-4, expected, 1e-3 * expected);
}

TEST(DwellConstruction, DwellsOfARoughIdealisation) {
  // Two entries of openings to -400 pA of 3, 5 and 7 samples; the rough
  // idealisation makes their curves, whose dwells then sum to the samples.
  Recording r = IdealisedRecording({{}, {}});
  const std::vector<std::int32_t> trace{0, 0, -400, -400, -400, 0, -400, -400, -400, -400, -400,
                                        0, 0, 0, -400, -400, -400, -400, -400, -400};
  for (int e = 0; e < 2; ++e) r.GetEntry(e).SetChannelData(0, trace);
  IdealizeOptions options;
  options.method = IdealizeMethod::kRough;
  ASSERT_EQ(IdealizeEntries(r, ClampIdealizeRange(r, 0, 1, 2, true), options), 2);
  std::string message;
  ASSERT_TRUE(ConstructDwellTimes(r, 0, 1, 1, 0.1, 0, message)) << message;
  const DwellTimeRecord& d = Dwells(r);
  ASSERT_EQ(d.levelCount, 2);
  EXPECT_EQ(d.levels[1], -400);
  EXPECT_EQ(d.dwells[0], (std::vector<std::int32_t>{2, 1, 3, 2, 1, 3}));
  EXPECT_EQ(d.dwells[1], (std::vector<std::int32_t>{3, 5, 6, 3, 5, 6}));
}

}  // namespace
