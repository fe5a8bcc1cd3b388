/*
 * Replaces sampled current by runs of constant level and stores them as fit curves.
 * IdealizeEntries walks an entry range in ascending order, cuts the wanted span from each entry,
 * allocates a curve and passes both buffers to the span function of the chosen method, which
 * writes one value per sample. The threshold and burst methods classify samples through RawLevel
 * and so need the fitted components, while the rough method looks only at differences between
 * samples. The threshold method's DwellState outlives the single entry, so its result for one
 * entry depends on those walked before it.
 */
#include "singlechannel/Idealization.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/recording/Recording.h"
#include "editing/SampleValue.h"

std::int32_t LevelOfMean(double meanPA, double scale) { return ToSample(meanPA * 1e-12 / scale); }

int NearestLevelHalfway(int sample, const double* c, int n, double scale, int& index) {
  index = n - 1;
  for (int i = 0; i + 1 < n; ++i) {
    // Components lie in triples, so the means are three apart. With means 0 and 2 pA and a scale
    // of 1e-13 A the threshold is about 10 units: sample 9 takes component 0, sample 12 component
    // 1. Stopping at the first threshold above the sample relies on ascending means.
    const double threshold = (c[3 * i] + c[3 * (i + 1)]) * 1e-12 * 0.5 / scale;
    if (threshold > sample) {
      index = i;
      break;
    }
  }
  if (index < 0) index = 0;
  return LevelOfMean(c[3 * index], scale);
}

int NearestLevelNormalised(int sample, const double* c, int n, double scale, int& index) {
  const double v = sample * scale / 1e-12;
  double best = 1e300;
  index = 0;
  for (int k = 0; k < n; ++k) {
    // The distance counts in sigmas, so a wide component can win over a nearer narrow one. For v =
    // 1.2 pA, mean 0 with sigma 1 gives 1.44, mean 2 with sigma 0.2 gives 16, and index 0 is
    // taken.
    const double z = (v - c[3 * k]) / c[3 * k + 1];
    if (z * z < best) {
      best = z * z;
      index = k;
    }
  }
  return LevelOfMean(c[3 * index], scale);
}

namespace {

int RawLevel(int sample, const Levels& levels, int& index) {
  if (levels.rule == 1) return NearestLevelNormalised(sample, levels.components, levels.count, levels.scale, index);
  return NearestLevelHalfway(sample, levels.components, levels.count, levels.scale, index);
}

// An index without a table slot gets 1, which a run of any length satisfies, so such a run absorbs
// nothing.
int MinimumTime(const std::array<int, 20>& minTimes, int index) {
  return index >= 0 && index < static_cast<int>(minTimes.size()) ? minTimes[static_cast<std::size_t>(index)] : 1;
}

}  // namespace

int LevelRun(const std::int32_t* samples, int start, int limit, const double* components, int n, double scale,
             int rule, int& runLength, int& index) {
  const Levels levels{components, n, scale, rule};
  const int level = RawLevel(samples[start], levels, index);
  runLength = 1;
  // Takes the indexes of the scanned samples, so that index stays the component of the first one.
  // The run is compared by level, so two components that convert to the same level form one run.
  int other = 0;
  while (start + runLength < limit && RawLevel(samples[start + runLength], levels, other) == level) ++runLength;
  return level;
}

void FillInts(int value, int first, int count, std::int32_t* array) {
  if (count > 0) std::fill(array + first, array + first + count, value);
}

void IdealizeSpan(const std::int32_t* samples, int count, const Levels& levels, int minPoints, DwellState& state,
                  std::int32_t* out) {
  // All samples are classified beforehand because a change is confirmed by looking ahead.
  std::vector<int> raw(static_cast<std::size_t>(std::max(count, 0)));
  int index = 0;
  for (int i = 0; i < count; ++i) raw[static_cast<std::size_t>(i)] = RawLevel(samples[i], levels, index);
  // The next minPoints - 1 samples of the span take the new level too.
  auto confirmed = [&](int i, int level) {
    // Looking past the span counts as disagreement, so with minPoints 3 no change is confirmed in
    // the last two samples.
    for (int j = 1; j < minPoints; ++j)
      if (i + j >= count || raw[static_cast<std::size_t>(i + j)] != level) return false;
    return true;
  };
  for (int i = 0; i < count; ++i) {
    const int level = raw[static_cast<std::size_t>(i)];
    bool change = false;
    if (state.length == 0) change = true;
    else if (level == state.level || state.length < minPoints) change = false;
    else if (minPoints < 2) change = true;
    else change = confirmed(i, level);
    if (change) {
      state.level = level;
      state.length = 1;
    } else {
      // A refused sample still lengthens the current dwell. With minPoints 3, raw levels 0 0 5 5 5
      // 5 give 0 0 0 5 5 5: the third sample comes while the dwell is only 2 long, the fourth
      // finds it long enough.
      ++state.length;
    }
    out[i] = state.level;
  }
}

void BurstIdealizeSpan(const std::int32_t* samples, int count, const Levels& levels,
                       const std::array<int, 20>& minTimes, std::int32_t* out) {
  if (count <= 0) return;
  const int end = count - 1;
  int h = 0;
  for (;;) {
    int length = 0, index = 0;
    int level = LevelRun(samples, h, end, levels.components, levels.count, levels.scale, levels.rule, length, index);
    // Short runs join the runs after them until the stretch is long
    // enough for the level of the run read last.
    while (h + length <= end && length < MinimumTime(minTimes, index)) {
      int more = 0;
      // Both level and index are overwritten, so the stretch takes the level of its last run and
      // is measured against that level's minimum. With a minimum of 3 for both, two samples of A
      // and one of B end as three samples of B.
      level = LevelRun(samples, h + length, end, levels.components, levels.count, levels.scale, levels.rule, more,
                       index);
      length += more;
    }
    FillInts(level, h, length, out);
    // The end of the span closes a stretch even when it is still too short.
    if (h + length > end) return;
    h += length;
  }
}

void RoughIdealizeSpan(const std::int32_t* samples, int count, double threshold, std::int32_t* out) {
  if (count <= 0) return;
  int start = 0;
  // The reference stays at the dwell's first sample while sum grows; 64 bits keep the difference
  // of two extreme samples from overflowing.
  long long reference = samples[0];
  long long sum = samples[0];
  for (int i = 1; i < count; ++i) {
    const long long x = samples[i];
    if (std::fabs(static_cast<double>(x - reference)) > threshold) {
      const int length = i - start;
      FillInts(static_cast<int>(sum / length), start, length, out);
      start = i;
      reference = sum = x;
    } else {
      sum += x;
    }
  }
  // No jump follows the last dwell, so it is written here.
  const int length = count - start;
  FillInts(static_cast<int>(sum / length), start, length, out);
}

IdealizeRange ClampIdealizeRange(const Recording& rec, int series, int from, int to, bool wholeSeries) {
  const Series& s = rec.GetSeries(series);
  const int seriesFirst = s.firstEntry;
  const int seriesLast = s.firstEntry + s.entryCount - 1;
  IdealizeRange range{series, from - 1, to - 1};
  if (wholeSeries) {
    range.first = seriesFirst;
    range.last = seriesLast;
  }
  // The bounds count entries across the recording, not within the series: for a series at entries
  // 10..14, from 13 and to 30 give 12..14. The inner max keeps the clamp's bounds in order for a
  // series without entries.
  range.first = std::clamp(range.first, seriesFirst, std::max(seriesLast, seriesFirst));
  range.last = std::min(range.last, seriesLast);
  if (range.first >= range.last) range.last = range.first;
  return range;
}

int IdealizeEntries(Recording& rec, const IdealizeRange& range, const IdealizeOptions& o) {
  const int first = std::max(range.first, 0);
  const int last = std::min(range.last, rec.GetEntryCount() - 1);
  // Clearing comes first, so an entry skipped below for an empty span does not keep its old curve.
  for (int e = first; e <= last; ++e) rec.FreeFitCurve(e);
  const double scale = o.levels.scale;
  const double threshold = o.jumpPA * 1e-12 / scale;
  DwellState state;
  int made = 0;
  for (int e = first; e <= last; ++e) {
    const auto samples = rec.GetEntry(e).ChannelSamples(o.channel);
    const int n = static_cast<int>(samples.size());
    const int start = o.green ? std::max(o.greenFrom, 0) : 0;
    // Both ends are included: with 100 samples, 20..500 becomes start 20 and count 80.
    const int count = o.green ? std::min(o.greenTo, n - 1) - start + 1 : n;
    if (count <= 0) continue;
    rec.AllocFitCurve(e, count);
    FitCurve& curve = rec.GetFitCurve(e);
    curve.present = kFitCurveIdealised;
    curve.start = start;
    const std::int32_t* in = samples.data() + start;
    std::int32_t* out = curve.values.data();
    switch (o.method) {
      case IdealizeMethod::kThreshold:
        IdealizeSpan(in, count, o.levels, o.minPoints, state, out);
        break;
      case IdealizeMethod::kBurst:
        BurstIdealizeSpan(in, count, o.levels, o.minTimes, out);
        break;
      case IdealizeMethod::kRough:
        RoughIdealizeSpan(in, count, threshold, out);
        break;
    }
    ++made;
  }
  return made;
}
