/*
 * Rewrites level values inside the entries' fit curves, or uses those curves to select samples.
 * The three functions that change curves go through ForEachCurve, which limits the range to
 * existing entries and passes over absent curves. They match values exactly, so the dwell-time
 * record must list the very levels the curves hold; ChangeLevels therefore updates both together.
 * ExtractOneLevel only reads the document's curves and writes its result into the copies.
 */
#include "singlechannel/LevelEditing.h"

#include <algorithm>

#include "core/recording/DwellTimeRecord.h"
#include "core/recording/Recording.h"

namespace {

// The idealised values of entries first..last that exist, each present curve once.
template <class Visit>
void ForEachCurve(Recording& recording, int first, int last, Visit&& visit) {
  first = std::max(first, 0);
  last = std::min(last, recording.GetEntryCount() - 1);
  for (int e = first; e <= last; ++e) {
    FitCurve& curve = recording.GetFitCurve(e);
    if (curve.present) visit(curve.values);
  }
}

// The walk of one idealised trace; false at a value the record does not list.
bool RemoveInTrace(std::vector<std::int32_t>& values, const DwellTimeRecord& record, int d, std::int32_t assign) {
  // Here d and cur are indexes into the record's level list, not level values. The walk starts as
  // if a baseline dwell came before the trace, so a trace that opens at another level counts as
  // entered from the baseline.
  int cur = d;
  bool atBaseline = true;
  // True while the current dwell was entered from the baseline; such a dwell is kept whatever
  // follows it.
  bool connected = true;
  std::size_t start = 0;
  for (std::size_t j = 0; j < values.size(); ++j) {
    const int F = record.FindLevel(values[j]);
    if (F < 0) return false;
    if (F == cur) continue;
    if (atBaseline) {
      connected = true;
      start = j;
      atBaseline = false;
    } else if (F == d) {
      atBaseline = true;
      connected = true;
    } else {
      if (!connected) {
        // With levels 0, 1, 2, 3, baseline 0 and 3 to assign, 0 1 1 2 2 1 1 0 becomes 0 1 1 3 3 3
        // 1 0. The dwell at 2 touches no baseline on either side; the last dwell at 1 returns to
        // the baseline and is kept apart from its first sample.
        for (std::size_t k = start; k <= j; ++k)
          if (record.FindLevel(values[k]) != d) values[k] = assign;
      }
      connected = false;
      start = j;
    }
    // This is the level read before any rewriting, so the rest of the dwell is still recognised as
    // the same one.
    cur = F;
  }
  return true;
}

}  // namespace

void ChangeLevels(Recording& recording, int first, int last, DwellTimeRecord& record,
                  const std::vector<std::int32_t>& newLevels) {
  const int n = std::min<int>(record.Levels(), static_cast<int>(newLevels.size()));
  ForEachCurve(recording, first, last, [&](std::vector<std::int32_t>& values) {
    for (std::int32_t& v : values) {
      for (int i = 0; i < n; ++i) {
        if (v != record.levels[static_cast<std::size_t>(i)]) continue;
        v = newLevels[static_cast<std::size_t>(i)];
        // Leaving at the first match keeps the new value from being matched again as another
        // level's old value.
        break;
      }
    }
  });
  // The record changes last because the walk above compares with its old values.
  for (int i = 0; i < n; ++i) record.levels[static_cast<std::size_t>(i)] = newLevels[static_cast<std::size_t>(i)];
}

void UniteLevels(Recording& recording, int first, int last, const std::vector<std::int32_t>& united,
                 std::int32_t target) {
  if (united.empty()) return;
  ForEachCurve(recording, first, last, [&](std::vector<std::int32_t>& values) {
    for (std::int32_t& v : values)
      if (std::find(united.begin(), united.end(), v) != united.end()) v = target;
  });
}

int LevelToAssign(int levelCount, int baselineIndex) {
  // With 4 levels, baseline index 1 gives 3 and index 2 gives 0; with 3 levels, index 1 is a tie
  // and gives 2.
  return baselineIndex <= levelCount - 1 - baselineIndex ? levelCount - 1 : 0;
}

bool RemoveEventsNotConnectedWithBaseline(Recording& recording, int first, int last,
                                          const DwellTimeRecord& record, int baselineIndex, std::string& error) {
  const int n = record.Levels();
  if (n <= 0 || baselineIndex < 0 || baselineIndex >= n) return true;
  const std::int32_t assign = record.levels[static_cast<std::size_t>(LevelToAssign(n, baselineIndex))];
  bool ok = true;
  ForEachCurve(recording, first, last, [&](std::vector<std::int32_t>& values) {
    // The walk over curves cannot be stopped from here, so after a failure ok makes the remaining
    // visits do nothing.
    if (ok && !RemoveInTrace(values, record, baselineIndex, assign)) ok = false;
  });
  if (!ok) error = "Error: found a value not represented in the dwell times";
  return ok;
}

void ExtractOneLevel(Recording& copies, const Recording& document, int first, int last, std::int32_t level,
                     int minRun, int channel) {
  if (copies.GetSeriesCount() < 1) return;
  const Series& series = copies.GetSeries(0);
  for (int k = 0; k < series.entryCount && first + k <= last; ++k) {
    const int e = first + k;
    const int c = series.firstEntry + k;
    if (e < 0 || e >= document.GetEntryCount() || c >= copies.GetEntryCount()) continue;
    const FitCurve& curve = document.GetFitCurve(e);
    if (!curve.present) continue;
    Entry& copy = copies.GetEntry(c);
    const std::int32_t* samples = copy.GetData(channel);
    // Whether there is leak data is asked of the document's entry, while the values come from the
    // copy.
    const std::int32_t* leak = document.GetEntry(e).HasLeak(channel) ? copy.GetLeak(channel) : nullptr;
    const int points = copy.GetNumPoints(channel);
    const int start = std::max(curve.start, 0);
    // Value j of the curve belongs to sample start + j, so the count is cut where the copy's
    // samples end.
    const int count = std::min(curve.Count(), points - start);
    if (count <= 0 || !samples) continue;

    std::vector<std::int32_t> outSamples, outLeak, runSamples, runLeak;
    auto closeRun = [&] {
      // A run counts only once its full length is known, so it is gathered apart first. With
      // minRun 3, a run of 2 is dropped and a run of 3 appended.
      if (!runSamples.empty() && static_cast<int>(runSamples.size()) >= minRun) {
        outSamples.insert(outSamples.end(), runSamples.begin(), runSamples.end());
        outLeak.insert(outLeak.end(), runLeak.begin(), runLeak.end());
      }
      runSamples.clear();
      runLeak.clear();
    };
    for (int j = 0; j < count; ++j) {
      if (curve.values[static_cast<std::size_t>(j)] != level) {
        closeRun();
        continue;
      }
      runSamples.push_back(samples[start + j]);
      if (leak) runLeak.push_back(leak[start + j]);
    }
    // A run that reaches the end of the curve has no differing value after it to close it.
    closeRun();
    if (outSamples.empty()) {
      // Nothing qualified: the copy keeps the first covered sample alone.
      outSamples.push_back(samples[start]);
      if (leak) outLeak.push_back(leak[start]);
    }
    copy.SetData(channel, std::move(outSamples));
    if (leak) copy.SetLeak(channel, std::move(outLeak));
  }
}
