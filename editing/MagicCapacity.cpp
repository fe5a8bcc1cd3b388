/*
 * Cancels step transients by adding a scaled copy of another stretch of trace, collecting the
 * changes in a SampleEdit that Commit stores. MagicTemplateRefusal finds the template segment or
 * the reason there is none; MagicCapacityCorrection and MagicCapacitySingleTrace then call
 * MagicCapacitySegment for each segment from 1 to the one before the template, with a
 * MagicTemplate that says whose trace to read. MagicCapacitySegment takes positions from Geometry,
 * the zero line from Baseline and the scale from the protocol's steps.
 * MagicCapacitySpecifiedSegment works apart from these: it uses the levels applied to each entry
 * and subtracts no baseline.
 */
#include "editing/MagicCapacity.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "editing/SampleEdit.h"
#include "editing/StepTemplateCorrection.h"

namespace {

// The voltage (V) of segment k as applied to entry e; 0 for a lookup that
// fails.
double VoltageOf(const Recording& recording, int e, int k) {
  double voltage = 0.0;
  return recording.GetStimSegmentValues(e, -1, k, &voltage, nullptr) ? voltage : 0.0;
}

// Where segment s and the template's stretch lie in the samples, as
// applied to the range's first entry.
struct MagicGeometry {
  long long start = 0;
  long long end = 0;
  long long lastStart = 0;
  long long lastEnd = 0;
  double firstLength = 0.0;  // samples of segment 0
};

// An index outside the protocol gives all zeros, that is an empty template stretch, which
// MagicTemplateRefusal turns into a message and MagicCapacitySegment into no correction.
MagicGeometry Geometry(const Recording& recording, int first, int s, int templateSegment) {
  const std::vector<SegmentSpan> spans = recording.GetSegmentSpans(first);
  MagicGeometry g;
  const int count = static_cast<int>(spans.size());
  if (s < 0 || s >= count || templateSegment < 0 || templateSegment >= count) return g;
  g.firstLength = static_cast<double>(spans.front().length);
  g.start = spans[static_cast<std::size_t>(s)].first;
  g.end = spans[static_cast<std::size_t>(s)].End();
  // No segment after the template's steps: the response to its step runs
  // on to the end of the protocol, however short the template segment.
  g.lastStart = spans[static_cast<std::size_t>(templateSegment)].first;
  g.lastEnd = spans.back().End();
  return g;
}

// The baseline: the mean of the first 75 % of segment 0 over every entry
// that has the sample.
double Baseline(const SampleEdit& edit, int first, int last, double firstLength) {
  long double sum = 0.0L;
  long double count = 0.0L;
  int longest = 0;
  for (int e = first; e <= last; ++e) longest = std::max(longest, edit.Points(e));
  // With a first segment of 100 samples this takes samples 0..74. Entries may differ in length, so
  // the longest one sets the bound and shorter ones drop out of the mean sample by sample.
  for (int i = 0; i < longest && i < 0.75 * firstLength; ++i) {
    for (int e = first; e <= last; ++e) {
      if (const auto v = edit.Current(e, i)) {
        sum += *v;
        count += 1.0L;
      }
    }
  }
  // The tiny addend is lost beside a real count; with no samples at all it makes the mean 0
  // instead of 0 / 0.
  return static_cast<double>(sum / (count + 1e-60L));
}

bool EqualPointCounts(const Recording& recording, int first, int last, int settingsChannel) {
  const int n = recording.GetEntry(first).GetNumPoints(settingsChannel);
  for (int e = first + 1; e <= last; ++e)
    if (recording.GetEntry(e).GetNumPoints(settingsChannel) != n) return false;
  return true;
}

}  // namespace

int MagicTemplateSegment(const Series& series) {
  // Searching from the back finds the last step first. Levels of -80, -80, 20, -80, -80 mV without
  // increments give 3: segment 4 repeats the level of 3, while 3 differs from 2.
  for (int k = series.GetSegmentCount() - 1; k >= 1; --k) {
    const StepLevel before = SegmentLevel(series, k - 1), level = SegmentLevel(series, k);
    if (std::fabs(level.V - before.V) > kNoStepVolts || std::fabs(level.DV - before.DV) > kNoIncrementVolts) return k;
  }
  return 0;
}

// On a refusal for a missing or first-only step `segment` still receives 0 or 1; with fewer than
// two segments it is left untouched.
std::string MagicTemplateRefusal(const Recording& recording, int first, int series, int& segment) {
  const Series& ser = recording.GetSeries(series);
  if (ser.GetSegmentCount() < 2) return kLessThanTwoSegmentsMessage;
  segment = MagicTemplateSegment(ser);
  if (segment == 0) return kNoTemplateStepMessage;
  if (segment == 1) return kOnlyFirstStepMessage;
  // Only the template's stretch matters here, so segment 1 merely serves as a valid index.
  const MagicGeometry g = Geometry(recording, first, 1, segment);
  if (g.lastEnd <= g.lastStart) return kEmptyTemplateMessage;
  return {};
}

void MagicCapacitySegment(SampleEdit& edit, const Recording& recording, int first, int last, int series, int s,
                          const MagicTemplate& source) {
  const Series& ser = recording.GetSeries(series);
  const int m = source.segment;
  // Bad indices or a missing sample interval end in no correction and no message; callers that
  // want a reason ask MagicTemplateRefusal first.
  if (m < 1 || m >= ser.GetSegmentCount() || s < 1 || s >= m || !(ser.SampleTime > 0.0)) return;
  const MagicGeometry g = Geometry(recording, first, s, m);
  const double ib = Baseline(edit, first, last, g.firstLength);

  const StepLevel beforeS = SegmentLevel(ser, s - 1), atS = SegmentLevel(ser, s);
  const StepLevel beforeLast = SegmentLevel(ser, m - 1), lastLevel = SegmentLevel(ser, m);
  // An increment in either step makes its size vary from sweep to sweep. Then the factor is worked
  // out per entry below and the mean trace, a blend of unequal transients, is not used.
  const bool increments = std::fabs(atS.DV - beforeS.DV) > kNoIncrementVolts ||
                          std::fabs(lastLevel.DV - beforeLast.DV) > kNoIncrementVolts;
  double factor = 0.0;
  if (!increments) {
    const double stepLast = lastLevel.V - beforeLast.V;
    if (std::fabs(stepLast) <= kNoStepVolts) return;
    // The minus sign makes the added template cancel the transient. A step of +50 mV into s and a
    // last step of -100 mV give 0.5: where the template lies 40 below the baseline, 20 is taken
    // off the sample.
    factor = -(atS.V - beforeS.V) / stepLast;
  }
  const bool useMean = !increments && !source.singleTemplate && !source.mean.empty();
  // The length of the tail that is repeated when segment s outlasts the template: its last 20
  // samples, or all of it when it is shorter.
  const long long n = g.lastEnd >= g.lastStart + 20 ? 20 : g.lastEnd - g.lastStart;
  if (n == 0) return;

  for (int j = first; j <= last; ++j) {
    const int w = j - ser.firstEntry;
    bool corrected = true;
    if (increments) {
      // The divisor must be the step that produced the transient being read, so with a single
      // template it comes from that entry's sweep number, not from the one being corrected.
      const int wd = source.singleTemplate ? source.templateEntry - ser.firstEntry : w;
      const double den = lastLevel.At(wd) - beforeLast.At(wd);
      // Without a usable step in the template sweep this entry gets addends of 0, while the other
      // entries are still corrected.
      corrected = std::fabs(den) > kNoStepVolts;
      if (corrected) factor = -(atS.At(w) - beforeS.At(w)) / den;
    }
    const int x = source.singleTemplate ? source.templateEntry : j;
    // Samples beyond the entry's last one are neither read nor written.
    const long long stop = std::min<long long>(g.end, edit.Points(j) - 1);
    // One before the template's start, because t is advanced at the top of the loop.
    long long t = g.lastStart - 1;
    for (long long i = g.start; i <= stop; ++i) {
      ++t;
      // Stepping back by n repeats the tail. For a template at samples 500..599, t runs from 500
      // to 599 and then over 580..599 again and again.
      if (t > g.lastEnd - 1) t -= n;
      double addend = 0.0;
      if (useMean) {
        if (t >= 0 && t < static_cast<long long>(source.mean.size()))
          addend = (source.mean[static_cast<std::size_t>(t)] - ib) * factor;
      } else if (corrected && t >= 0 && t < edit.Points(x)) {
        // Read through the edit, bounded by the template entry's own length; past that the addend
        // stays 0.
        addend = (static_cast<double>(*edit.Current(x, static_cast<int>(t))) - ib) * factor;
      }
      if (i >= 0) edit.Add(j, static_cast<int>(i), addend);
    }
  }
}

std::string MagicCapacityCorrection(Recording& recording, int first, int last, int series, int settingsChannel,
                                    const std::function<void()>& backup) {
  int m = 0;
  if (std::string refusal = MagicTemplateRefusal(recording, first, series, m); !refusal.empty()) return refusal;
  // The mean is taken before the edit adds anything. For a single entry it stays empty, which
  // makes MagicCapacitySegment read the entry's own trace.
  const std::vector<double> mean =
      first != last ? RangeMeanTrace(recording, first, last, settingsChannel) : std::vector<double>{};
  SampleEdit edit(recording, first, last, settingsChannel);
  for (int s = 1; s < m; ++s) MagicCapacitySegment(edit, recording, first, last, series, s, {m, mean});
  return edit.Commit(backup);
}

std::string SingleTraceRefusal(const Recording& recording, int first, int last, int series, int settingsChannel) {
  if (!EqualPointCounts(recording, first, last, settingsChannel)) return kUnequalPointCountsMessage;
  int m = 0;
  return MagicTemplateRefusal(recording, first, series, m);
}

std::string MagicCapacitySingleTrace(Recording& recording, int first, int last, int series, int h,
                                     int settingsChannel, const std::function<void()>& backup) {
  std::string refusal = SingleTraceRefusal(recording, first, last, series, settingsChannel);
  if (!refusal.empty()) return refusal;
  // At least 2 once the refusal is empty, so the loop below has a segment to correct.
  const int m = MagicTemplateSegment(recording.GetSeries(series));
  SampleEdit edit(recording, first, last, settingsChannel);
  const MagicTemplate source{m, {}, true, h};
  for (int s = 1; s < m; ++s) MagicCapacitySegment(edit, recording, first, last, series, s, source);
  return edit.Commit(backup);
}

std::string MagicCapacitySpecifiedSegment(Recording& recording, int first, int last, int series, int S,
                                          int settingsChannel, const std::function<void()>& backup) {
  const Series& ser = recording.GetSeries(series);
  const int count = ser.GetSegmentCount();
  SampleEdit edit(recording, first, last, settingsChannel);
  if (S >= 1 && S < count && ser.SampleTime > 0.0) {
    for (int j = first; j <= last; ++j) {
      // Both arrays are shifted by one: start[q + 1] is the end of segment q and so the start of q
      // + 1, and u[0] keeps the holding level as the level before segment 0.
      std::vector<long long> start(static_cast<std::size_t>(count + 1), 0);
      std::vector<double> u(static_cast<std::size_t>(count + 1), 1000.0 * ser.VHold);  // u[q + 1] = U(q)
      const std::vector<SegmentSpan> spans = recording.GetSegmentSpans(j);
      for (int q = 0; q < count && q < static_cast<int>(spans.size()); ++q) {
        start[static_cast<std::size_t>(q + 1)] = spans[static_cast<std::size_t>(q)].End();
        u[static_cast<std::size_t>(q + 1)] = 1000.0 * VoltageOf(recording, j, q);
      }
      const auto U = [&u](int q) { return u[static_cast<std::size_t>(q + 1)]; };
      const double step = U(S) - U(S - 1);
      // Dividing by this step would be meaningless, so the entry is passed over and the next one
      // tried.
      if (std::fabs(step) <= 1e-30) continue;
      const long long templateStart = start[static_cast<std::size_t>(S)];
      for (int q = 0; q < count; ++q) {
        // With steps of +20 mV into q and -40 mV into S, fq is -0.5, and half the template is
        // added to segment q.
        const double fq = (U(q) - U(q - 1)) / step;
        const long long from = start[static_cast<std::size_t>(q)];
        const long long points = edit.Points(j);
        // Limited by segment q, by the samples left from its start and by those left from the
        // template's start. If q covers 100..299, S starts at 400 and the entry has 500 points,
        // 100 samples are corrected.
        const long long len = std::min(start[static_cast<std::size_t>(q + 1)] - from,
                                       std::min(points - from, points - templateStart));
        for (long long k = 0; k < len; ++k) {
          const long long i = from + k, t = templateStart + k;
          if (i < 0 || t < 0) continue;
          // Before gives the uncorrected sample. Segment S is itself corrected in this loop (fq =
          // 1), so reading current values would leave later segments with an emptied template.
          edit.Add(j, static_cast<int>(i), -(*edit.Before(j, static_cast<int>(t)) * fq));
        }
      }
    }
  }
  return edit.Commit(backup);
}
