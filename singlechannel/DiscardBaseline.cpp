/*
 * Picks the baseline among the levels of idealised traces and cuts the samples lying at it out of
 * copies of those traces, joining what remains. The search only reads; the cutting takes the level
 * as an argument, lets the idealised curve of the original entry decide which samples go, and
 * rewrites channel 0 of the matching copy. Copy j belongs to entry first + j.
 */
#include "singlechannel/DiscardBaseline.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/recording/Recording.h"

// Gathers the distinct levels of all the entries before choosing; baseline is written only when
// the result is kFound.
BaselineSearch FindBaselineLevel(const Recording& rec, int first, int last, int& baseline) {
  std::vector<std::int32_t> levels;
  for (int e = first; e <= last; ++e) {
    if (e < 0 || e >= rec.GetEntryCount()) return BaselineSearch::kMissingTrace;
    const FitCurve& curve = rec.GetFitCurve(e);
    if (!curve.present || curve.Count() < 1) return BaselineSearch::kMissingTrace;
    for (const std::int32_t v : curve.values)
      if (std::find(levels.begin(), levels.end(), v) == levels.end()) levels.push_back(v);
  }
  if (levels.empty()) return BaselineSearch::kNoLevel;
  if (levels.size() == 1) return BaselineSearch::kOnlyBaseline;
  baseline = levels.front();
  // The strict comparison lets the level met first win between -3 and 3.
  for (const std::int32_t v : levels)
    if (std::llabs(v) < std::llabs(baseline)) baseline = v;
  return BaselineSearch::kFound;
}

namespace {

// Collects one stretch away from the baseline and hands its inner points on.
struct Stretch {
  std::vector<std::int32_t> samples;
  // Either parallel to samples or empty when no leak is carried.
  std::vector<std::int32_t> leak;

  void Close(int exclude, bool withLeak, std::vector<std::int32_t>& outSamples, std::vector<std::int32_t>& outLeak) {
    const long long k = static_cast<long long>(samples.size());
    // With exclude = 3 a stretch of 7 samples leaves 1 and one of 6 leaves none. Both buffers are
    // emptied either way, ready for the next stretch.
    if (k >= 2LL * exclude + 1) {
      outSamples.insert(outSamples.end(), samples.begin() + exclude, samples.end() - exclude);
      if (withLeak) outLeak.insert(outLeak.end(), leak.begin() + exclude, leak.end() - exclude);
    }
    samples.clear();
    leak.clear();
  }
};

}  // namespace

void DiscardBaselineStretches(const Recording& doc, int first, int last, int baseline, int exclude,
                              Recording& copies) {
  exclude = std::max(exclude, 0);
  for (int e = first; e <= last; ++e) {
    const int j = e - first;
    if (j >= copies.GetEntryCount() || e >= doc.GetEntryCount()) break;
    const FitCurve& curve = doc.GetFitCurve(e);
    if (!curve.present) continue;
    Entry& copy = copies.GetEntry(j);
    const auto samples = copy.ChannelSamples(0);
    const auto leak = copy.ChannelLeak(0);
    // One index addresses both arrays, so a leak of another length is ignored.
    const bool withLeak = copy.ChannelHasLeak(0) && leak.size() == samples.size();
    const int n = static_cast<int>(samples.size());

    std::vector<std::int32_t> outSamples, outLeak;
    Stretch stretch;
    for (int i = 0; i < curve.Count(); ++i) {
      const int at = curve.start + i;
      if (at < 0 || at >= n) break;
      if (curve.values[static_cast<std::size_t>(i)] == baseline) {
        stretch.Close(exclude, withLeak, outSamples, outLeak);
        continue;
      }
      stretch.samples.push_back(samples[static_cast<std::size_t>(at)]);
      if (withLeak) stretch.leak.push_back(leak[static_cast<std::size_t>(at)]);
    }
    // A stretch reaching the end of the curve has no baseline sample after it to close it.
    stretch.Close(exclude, withLeak, outSamples, outLeak);
    if (outSamples.empty()) {
      // A trace keeps one point; it is the first of the covered part.
      const int at = std::clamp(curve.start, 0, std::max(n - 1, 0));
      // An empty channel yields a single 0.
      outSamples.push_back(n > 0 ? samples[static_cast<std::size_t>(at)] : 0);
      if (withLeak) outLeak.push_back(n > 0 ? leak[static_cast<std::size_t>(at)] : 0);
    }
    copy.SetChannelData(0, std::move(outSamples));
    if (withLeak) copy.SetChannelLeak(0, std::move(outLeak));
  }
}
