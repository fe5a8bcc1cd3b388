#include "editing/BaselinePointEditing.h"

namespace {

bool HasPoints(const Entry& entry) {
  return entry.baselinePoints.valid && entry.baselineMarker == Entry::kHasBaselinePoints &&
         entry.baselinePoints.Count() > 0;
}

}  // namespace

std::vector<int> FindPeaks(std::span<const std::int32_t> s) {
  std::vector<int> peaks;
  const auto n = static_cast<int>(s.size());
  const auto at = [&s](int i) { return s[static_cast<std::size_t>(i)]; };
  for (int j = 2; j <= n - 3; ++j) {
    const std::int32_t v = at(j);
    if (v <= 0) continue;
    const bool strict = at(j - 1) < v && at(j + 1) < v;
    const bool plateauEnd = at(j - 2) < at(j - 1) && at(j - 1) == v && at(j + 1) < v;
    const bool plateauStart = at(j - 1) < v && v == at(j + 1) && at(j + 2) < at(j + 1);
    if (strict || plateauEnd || plateauStart) peaks.push_back(j);
  }
  return peaks;
}

void AddPeaksAsBaselinePoints(Recording& recording, int first, int last, int settingsChannel) {
  for (int e = first; e <= last; ++e) {
    Entry& entry = recording.GetEntry(e);
    const std::span<const std::int32_t> samples = entry.ChannelSamples(settingsChannel);
    for (const int j : FindPeaks(samples)) {
      entry.baselinePoints.AddPoint(j, samples[static_cast<std::size_t>(j)]);
      entry.baselineMarker = Entry::kHasBaselinePoints;
    }
  }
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
