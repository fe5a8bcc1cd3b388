/*
 * Cuts the list of acquisitions into consecutive groups in one walk, with one group open at a
 * time. The second acquisition of a group fixes its kind of step through FindAtariStep, and each
 * later one is measured against the first through ContinuesAtariSeries. Every acquisition ends up
 * in exactly one group, in file order.
 */
#include "formats/atari/AtariSeriesGrouping.h"

#include <algorithm>
#include <cmath>

namespace {

int Segments(const AtariAcqRecord& r) {
  // Keeps the loops inside the six-element arrays whatever count a record states.
  return std::clamp<int>(r.segmentCount, 0, AtariAcqRecord::kMaxSegments);
}

}  // namespace

// The stimulus words at 10 and 12 take part each against its own kind.
bool AtariSameStimulus(const AtariAcqRecord& a, const AtariAcqRecord& b) {
  // The comparison is exact, with no tolerance. Segment voltages, durations and sample counts are
  // left to the callers, since those may differ within a series.
  if (a.holdingVoltage != b.holdingVoltage || a.scale != b.scale || a.sampleInterval != b.sampleInterval ||
      a.filter != b.filter)
    return false;
  if (a.stimInterval != b.stimInterval || a.stimValue4 != b.stimValue4 || a.numAveraged != b.numAveraged ||
      a.stimValue10 != b.stimValue10 || a.stimValue12 != b.stimValue12 || a.stimValue16 != b.stimValue16 ||
      a.leakFlag != b.leakFlag || a.segmentCount != b.segmentCount)
    return false;
  return a.leakFlag == 0 || a.leakHold == b.leakHold;
}

void InitAtariGroup(int first, AtariSeriesGroup& group) {
  group = AtariSeriesGroup{};
  group.first = first;
}

// Sets only the step fields of `group`; first and count stay as they are. Voltages {-80, 0} and
// then {-70, 0} give type 1, step 10, segment 0.
bool FindAtariStep(const AtariAcqRecord& later, const AtariAcqRecord& earlier, AtariSeriesGroup& group) {
  group.stepType = 0;
  group.step = 0;
  group.segment = 0;
  if (!AtariSameStimulus(later, earlier)) return false;
  bool found = false;
  for (int j = 0; j < Segments(earlier); ++j) {
    const bool durationDiffers = later.duration[j] != earlier.duration[j];
    const bool voltageDiffers = later.voltage[j] != earlier.voltage[j];
    if (!durationDiffers && !voltageDiffers) continue;
    if (found || (durationDiffers && voltageDiffers)) {
      // A failed search leaves no step behind for a group that closes now.
      group.stepType = 0;
      group.step = 0;
      group.segment = 0;
      return false;
    }
    found = true;
    group.segment = j;
    if (durationDiffers) {
      group.stepType = 2;
      group.step = later.duration[j] - earlier.duration[j];
    } else {
      group.stepType = 1;
      group.step = later.voltage[j] - earlier.voltage[j];
    }
  }
  return true;
}

// `k` must be at least 1, as it divides. Measuring from the first acquisition gives the mean step:
// from -80 to -50 with k = 3 is 10. The small tolerance allows for float rounding.
bool ContinuesAtariSeries(int k, const AtariAcqRecord& record, const AtariAcqRecord& first,
                          const AtariSeriesGroup& group) {
  if (!AtariSameStimulus(record, first)) return false;
  const int j = std::clamp<int>(group.segment, 0, AtariAcqRecord::kMaxSegments - 1);
  switch (group.stepType) {
    case 2:
      return std::fabs((record.duration[j] - first.duration[j]) / k - group.step) <= 0.00005;
    case 1:
      return std::fabs((record.voltage[j] - first.voltage[j]) / k - group.step) <= 0.001 &&
             record.numSamples == first.numSamples;
    default:
      for (int s = 0; s < Segments(first); ++s)
        if (record.voltage[s] != first.voltage[s] || record.duration[s] != first.duration[s]) return false;
      return Segments(first) == 0 || record.numSamples == first.numSamples;
  }
}

// Voltages 0, 0, 0, 10, 20, all else equal, give two groups: acquisitions 0 and 1 without a step,
// then 2 to 4 with step 10.
int GroupAtariSeries(const std::vector<AtariAcqRecord>& a, std::vector<AtariSeriesGroup>& groups) {
  groups.clear();
  const int n = static_cast<int>(a.size());
  if (n == 0) return 0;
  AtariSeriesGroup group;
  InitAtariGroup(0, group);
  auto close = [&](int count) {
    group.count = count;
    groups.push_back(group);
  };
  int i = 1;
  while (i < n) {
    // A fresh group: its second acquisition decides the kind of step.
    if (!FindAtariStep(a[i], a[group.first], group)) {
      close(1);
      InitAtariGroup(i, group);
      ++i;
      continue;
    }
    ++i;
    bool reopened = false;
    while (i < n && !reopened) {
      const int f = group.first;
      if (ContinuesAtariSeries(i - f, a[i], a[f], group)) {
        ++i;
        continue;
      }
      AtariSeriesGroup next;
      InitAtariGroup(i - 1, next);
      if (group.stepType == 0 && FindAtariStep(a[i], a[i - 1], next)) {
        // The last of the identical run starts a stepped series.
        close(i - 1 - f);
        group = next;
        ++i;
        continue;
      }
      close(i - f);
      // Acquisition i starts afresh, and the outer loop lets the one after it decide the new kind
      // of step.
      InitAtariGroup(i, group);
      ++i;
      reopened = true;
    }
  }
  // One group is still open whenever the loop ends, also for a single acquisition, which gets a
  // count of 1.
  close(n - group.first);
  return static_cast<int>(groups.size());
}
