/*
 * Turns idealised traces into per-level lists of run lengths, then into cumulative distributions
 * and tab- or space-separated text. The per-series record is the shared state: ConstructDwellTimes
 * fills a fresh one and moves it into the series, BuildDwellTimeHistograms adds the distributions
 * to it, and the text functions only read it. The distributions therefore have to be built before
 * the histogram text has bins to print, while the dwell list and the level shares need no
 * distributions. Lengths stay in whole samples until text is written; sampleInterval, in seconds,
 * converts them.
 */
#include "singlechannel/DwellTimes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/recording/DwellTimeRecord.h"
#include "core/recording/Recording.h"
#include "core/util/NumberText.h"
#include "singlechannel/SampleBins.h"

namespace {

// The idealised values of entries first..last, in order, as one stream:
// visit(value) for every value of every entry whose trace is present.
void ForEachIdealisedValue(const Recording& recording, int first, int last,
                           const std::function<void(std::int32_t)>& visit) {
  for (int e = first; e <= last; ++e) {
    const FitCurve& curve = recording.GetFitCurve(e);
    // An entry without a trace leaves no gap in the stream: the values before and after it follow
    // each other directly, so a dwell can run on across it.
    if (!curve.present) continue;
    for (std::int32_t v : curve.values) visit(v);
  }
}

// The distinct values in order of first appearance; false after an
// eleventh one.
bool CollectLevels(const Recording& recording, int first, int last, std::vector<std::int32_t>& levels) {
  bool tooMany = false;
  ForEachIdealisedValue(recording, first, last, [&](std::int32_t v) {
    // The visitor cannot break off the walk, so after an overflow this test makes the remaining
    // visits cheap.
    if (tooMany || std::find(levels.begin(), levels.end(), v) != levels.end()) return;
    if (static_cast<int>(levels.size()) == DwellTimeRecord::kMaxLevels) {
      tooMany = true;
      return;
    }
    levels.push_back(v);
  });
  return !tooMany;
}

// The dwells of the stream, each closed dwell appended to its level's list;
// a dwell runs on across entry boundaries. The first and the last dwell,
// cut by the ends of the stream, are marked so.
void CollectDwells(const Recording& recording, int first, int last, DwellTimeRecord& record) {
  bool started = false;
  std::int32_t current = 0;
  std::int32_t length = 0;
  int firstLevel = -1;
  // The list is chosen by the level's position in the record, so the record's levels must be
  // filled in, in their final order, before any dwell is collected.
  auto close = [&] { record.dwells[static_cast<std::size_t>(record.FindLevel(current))].push_back(length); };
  ForEachIdealisedValue(recording, first, last, [&](std::int32_t v) {
    if (started && v == current) {
      ++length;
      return;
    }
    // A change of value closes the run before it. The stream 0 0 5 5 5 0 closes a run of 2 at the
    // first 5 and one of 3 at the last 0.
    if (started) close();
    else firstLevel = record.FindLevel(v);
    started = true;
    current = v;
    length = 1;
  });
  if (!started) return;
  // No later value follows to close the last run, so it is closed here; in the example above it
  // has length 1.
  close();
  record.SetCutEnds(firstLevel, record.FindLevel(current));
}

std::string Significant5(double v) { return SignificantText(v, 5) + "  "; }

}  // namespace

bool ConstructDwellTimes(Recording& recording, int first, int last, int minDwell, double minDwellMs, int channel,
                         std::string& message) {
  if (first < 0 || first > last || last >= recording.GetEntryCount()) {
    message = "from or to not ok";
    return false;
  }
  const int s = recording.FindSeriesOfEntry(first);
  if (recording.FindSeriesOfEntry(last) != s) {
    message = "from and to not from the same series";
    return false;
  }
  std::vector<std::int32_t> levels;
  if (!CollectLevels(recording, first, last, levels)) {
    message = "Too many levels";
    return false;
  }
  if (levels.empty()) {
    message = "no levels";
    return false;
  }
  // Highest level first. Level indices throughout the record follow this order, so the sort must
  // come before the levels are copied and the dwells collected.
  std::sort(levels.begin(), levels.end(), std::greater<>());

  DwellTimeRecord record;
  record.valid = 1;
  record.firstEntry = first;
  record.lastEntry = last;
  record.minDwell = minDwell;
  record.scale = recording.GetSeriesScale(s, channel);
  record.sampleInterval = recording.GetSeries(s).SampleTime;
  record.minDwellMs = minDwellMs;
  record.levelCount = static_cast<std::int32_t>(levels.size());
  std::copy(levels.begin(), levels.end(), record.levels.begin());
  CollectDwells(recording, first, last, record);
  for (int i = 0; i < record.levelCount; ++i) {
    const auto& dwells = record.dwells[static_cast<std::size_t>(i)];
    record.dwellCount[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(dwells.size());
    // These counts come from the full lists, including the two dwells cut by the ends of the
    // range, which the histograms leave out through CompleteDwells.
    record.longDwellCount[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
        std::count_if(dwells.begin(), dwells.end(), [minDwell](std::int32_t d) { return d >= minDwell; }));
  }
  recording.GetSeries(s).dwellTimes = std::move(record);
  return true;
}

int DwellBinIndex(int dwell, int minDwell, double binWidth) {
  if (dwell <= minDwell) return 0;
  // Written as a negation so that a NaN width also ends here, before the division.
  if (!(binWidth > 0)) return 0;
  // A width of whole samples: the edges are samples, and a dwell that ends
  // on one stays in the bin below it at every edge.
  if (const long long steps = WholeSteps(binWidth, 1.0); steps > 0)
    return static_cast<int>((static_cast<long long>(dwell) - minDwell - 1) / steps);
  const double d = static_cast<double>(dwell);
  const double m = static_cast<double>(minDwell);
  // The upper edge belongs to the bin, hence ceil minus 1. With minDwell 10 and width 2.5, a dwell
  // of 15 gives ceil(2) - 1 = 1, the bin above 12.5 up to and including 15.
  const double estimate = std::ceil((d - m) / binWidth) - 1.0;
  long long k = estimate < 0 ? 0 : static_cast<long long>(estimate);
  // The quotient may round across a bin edge; the edges themselves decide.
  while (k > 0 && m + static_cast<double>(k) * binWidth >= d) --k;
  while (m + static_cast<double>(k + 1) * binWidth < d) ++k;
  return static_cast<int>(k);
}

double SumOfExponentials(double t, int n, const double* taus, const double* amplitudes) {
  double sum = 0.0;
  // The time and the taus must share one unit.
  for (int k = 0; k < n; ++k) sum += amplitudes[k] * std::exp(-t / taus[k]);
  return sum;
}

DwellHistogramOutcome BuildDwellTimeHistograms(DwellTimeRecord& record, double binWidthMs, double minLogValue) {
  DwellHistogramOutcome outcome;
  if (!record.valid) {
    outcome.error = "dwell times not present";
    return outcome;
  }
  if (record.levelCount <= 0) {
    outcome.error = "no levels";
    return outcome;
  }
  record.binWidthMs = binWidthMs;
  // From ms to samples: 1 ms at an interval of 0.0001 s is a width of 10.
  record.binWidth = binWidthMs / 1000.0 / record.sampleInterval;
  if (!(record.binWidth >= 1.0)) {
    outcome.note = "bin width smaller than sample time; will use a default bin width of 5 sample intervals";
    record.binWidth = 5.0;
    record.binWidthMs = 5.0 * 1000.0 * record.sampleInterval;
    outcome.binWidthMs = record.binWidthMs;
  }
  // Tested after the width, so one outcome can carry both the note on the default width and this
  // error.
  if (!(minLogValue > 0)) {
    outcome.error = "min. value of cumulative distrib must be >0";
    return outcome;
  }
  record.minLogValue = minLogValue;
  const int h = std::max(record.minDwell, 0);
  record.FreeHistograms();
  for (int i = 0; i < record.Levels(); ++i) {
    const std::vector<std::int32_t> dwells = record.CompleteDwells(i);
    std::vector<int> index(dwells.size());
    // K is the highest bin index but at least 1, so that a level without dwells, or with all of
    // them in bin 0, still gets one point.
    int K = 1;
    for (std::size_t k = 0; k < dwells.size(); ++k) {
      index[k] = DwellBinIndex(dwells[k], h, record.binWidth);
      K = std::max(K, index[k]);
    }
    // counts[j]: dwells in bin j; the distribution sums them from the top.
    std::vector<double> counts(static_cast<std::size_t>(K) + 1, 0.0);
    for (int b : index) counts[static_cast<std::size_t>(b)] += 1.0;
    std::vector<double>& survivor = record.survivor[static_cast<std::size_t>(i)];
    survivor.assign(static_cast<std::size_t>(K), 0.0);
    // The top bin only starts the sum and gets no point of its own. Bin indices 0, 0, 1, 2 give K
    // = 2 and counts 2, 1, 1; the sums are 4 and 2, the distribution 1 and 0.5.
    double above = counts[static_cast<std::size_t>(K)];
    for (int j = K - 1; j >= 0; --j) {
      above += counts[static_cast<std::size_t>(j)];
      survivor[static_cast<std::size_t>(j)] = above;
    }
    // A copy, because the loop below overwrites survivor[0]. Dividing by 1 keeps an empty level at
    // 0 instead of NaN.
    const double all = survivor[0] != 0.0 ? survivor[0] : 1.0;
    for (double& v : survivor) v /= all;
    record.binCount[static_cast<std::size_t>(i)] = K;
  }
  outcome.built = true;
  return outcome;
}

std::string LevelProbabilityLines(const DwellTimeRecord& record) {
  std::array<double, DwellTimeRecord::kMaxLevels> shares{};
  if (!record.GetLevelProbabilities(shares)) return {};
  std::string text;
  for (int i = 0; i < record.Levels(); ++i) {
    if (i > 0) text += "\r\n";
    text += std::to_string(i) + "\t" + SignificantText(shares[static_cast<std::size_t>(i)], 6);
  }
  return text;
}

std::string DwellHistogramText(const DwellTimeRecord& record) {
  std::string text;
  for (int i = 0; i < record.Levels(); ++i) {
    const auto level = static_cast<std::size_t>(i);
    const std::vector<double>& survivor = record.survivor[level];
    const int K = std::min<int>(record.binCount[level], static_cast<int>(survivor.size()));
    for (int j = 0; j < K; ++j) {
      text += Significant5(record.minDwellMs + j * record.binWidthMs);
      text += Significant5(survivor[static_cast<std::size_t>(j)]);
      if (record.fitted[level]) {
        // The same bin edge as the time column, but in samples, so the fitted taus have to be in
        // samples here.
        text += Significant5(SumOfExponentials(record.binWidth * j + record.minDwell, record.expCount[level],
                                               record.taus[level].data(), record.amplitudes[level].data()));
      }
      text += "\r\n";
    }
    text += "\r\n";
  }
  return text;
}

std::string DwellListText(const DwellTimeRecord& record) {
  const int levels = record.Levels();
  std::vector<std::vector<std::int32_t>> columns;
  std::size_t rows = 0;
  for (int i = 0; i < levels; ++i) {
    columns.push_back(record.CompleteDwells(i));
    rows = std::max(rows, columns.back().size());
  }
  std::string text;
  char number[kSignificantTextRoom];
  for (std::size_t e = 0; e < rows; ++e) {
    for (int i = 0; i < levels; ++i) {
      // The tab is written before the test for a dwell, so an exhausted level leaves an empty
      // field and later columns keep their place.
      if (i > 0) text += '\t';
      const auto& dwells = columns[static_cast<std::size_t>(i)];
      if (e < dwells.size()) text.append(number, FormatSignificant(dwells[e] * record.sampleInterval, 5, number));
    }
    text += "\r\n";
  }
  return text;
}
