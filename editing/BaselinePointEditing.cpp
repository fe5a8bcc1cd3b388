/*
 * Turns positive peaks of the current-channel samples into an entry's baseline points, counts and
 * clears those points, and draws the baseline through them into the entry's fit curve. Marking
 * points and clearing them both set the entry's marker along with the point list, and the baseline
 * calculation asks for both through HasPoints. It therefore has to run after points exist, and it
 * leaves the samples alone.
 */
#include "editing/BaselinePointEditing.h"

#include <algorithm>

namespace {

// STOP is asked after every stretch of this many samples.
constexpr int kSamplesBetweenPolls = 1 << 16;

bool HasPoints(const Entry& entry) {
  return entry.baselinePoints.valid && entry.baselineMarker == Entry::kHasBaselinePoints &&
         entry.baselinePoints.Count() > 0;
}

// The peaks j of from..to (within 2 .. n-3) in increasing order.
void AppendPeaks(std::span<const std::int32_t> s, int from, int to, std::vector<int>& peaks) {
  const auto at = [&s](int i) { return s[static_cast<std::size_t>(i)]; };
  // The tests look two samples to either side, hence the limits 2 and n-3; fewer than five samples
  // give no peak. The size is cast to int before the subtraction, so an empty trace ends at -3
  // instead of wrapping.
  for (int j = std::max(from, 2); j <= to && j <= static_cast<int>(s.size()) - 3; ++j) {
    const std::int32_t v = at(j);
    if (v <= 0) continue;
    const bool strict = at(j - 1) < v && at(j + 1) < v;
    // In 0, 1, 5, 5, 2, 0 index 2 passes as plateauStart and index 3 as plateauEnd, so both are
    // marked. Three equal samples pass neither test.
    const bool plateauEnd = at(j - 2) < at(j - 1) && at(j - 1) == v && at(j + 1) < v;
    const bool plateauStart = at(j - 1) < v && v == at(j + 1) && at(j + 2) < at(j + 1);
    if (strict || plateauEnd || plateauStart) peaks.push_back(j);
  }
}

}  // namespace

std::vector<int> FindPeaks(std::span<const std::int32_t> s) {
  std::vector<int> peaks;
  AppendPeaks(s, 2, static_cast<int>(s.size()) - 3, peaks);
  return peaks;
}

int AddPeaksAsBaselinePoints(Recording& recording, int first, int last, int settingsChannel,
                             const std::function<bool()>& stop) {
  std::vector<int> peaks;
  std::vector<BaselinePoint> points;
  for (int e = first; e <= last; ++e) {
    Entry& entry = recording.GetEntry(e);
    const std::span<const std::int32_t> samples = entry.ChannelSamples(settingsChannel);
    const int n = static_cast<int>(samples.size());
    peaks.clear();
    for (int from = 0; from < n; from += kSamplesBetweenPolls) {
      if (stop && stop()) return e;
      // The whole trace is passed with only the index range cut, so a peak at the edge of a
      // stretch still sees its neighbours in the next one.
      AppendPeaks(samples, from, std::min(n, from + kSamplesBetweenPolls) - 1, peaks);
    }
    if (peaks.empty()) continue;
    points.clear();
    for (const int j : peaks) points.push_back({j, samples[static_cast<std::size_t>(j)]});
    // Points are added only after the entry's last stretch, which is why a stop in mid-search
    // leaves this entry unchanged.
    entry.baselinePoints.AddPoints(points);
    entry.baselineMarker = Entry::kHasBaselinePoints;
  }
  return -1;
}

std::string BaselinePointCountTable(const Recording& recording, int first, int last) {
  std::string text;
  for (int e = first; e <= last; ++e) {
    if (e > first) text += "\r\n";
    text += std::to_string(e - first) + "\t" + std::to_string(recording.GetEntry(e).baselinePoints.Count());
  }
  return text;
}

void CalculateBaselineFromPoints(Recording& recording, int first, int last, int settingsChannel) {
  for (int e = first; e <= last; ++e) {
    const Entry& entry = recording.GetEntry(e);
    if (!HasPoints(entry)) continue;
    recording.AllocFitCurve(e, entry.GetNumPoints(settingsChannel));
    FitCurve& fit = recording.GetFitCurve(e);
    fit.present = kFitCurveWithoutResults;
    fit.start = 0;
    entry.baselinePoints.Interpolate(fit.values);
  }
}

void DeleteBaselinePoints(Recording& recording, int first, int last) {
  for (int e = first; e <= last; ++e) {
    Entry& entry = recording.GetEntry(e);
    entry.baselinePoints.Clear();
    entry.baselineMarker = Entry::kNoBaselinePoints;
  }
}
