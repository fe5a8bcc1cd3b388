// The stimulus geometry of a recording: the value a stepped segment takes
// for an entry, and where each segment lies in the entry's samples.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/recording/Recording.h"

namespace {

// g^n by repeated squaring; a negative exponent gives the reciprocal.
double IntPow(double g, long long n) {
  if (n < 0) return 1.0 / IntPow(g, -n);
  double result = 1.0;
  while (n > 0) {
    if (n & 1) result *= g;
    g *= g;
    n >>= 1;
  }
  return result;
}

// Truncation toward zero that saturates instead of overflowing.
long long TruncToLong(double x) {
  if (std::isnan(x)) return 0;
  constexpr double kLimit = 9.0e18;
  return static_cast<long long>(std::clamp(x, -kLimit, kLimit));
}

int ClampToInt(long long x) {
  return static_cast<int>(std::clamp<long long>(x, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Lengths stay far inside 64 bits whatever a file says, also summed over
// the most segments a series can hold.
constexpr long long kLongest = 100'000'000'000'000LL;

// A segment lasts its duration when that is a number of seconds, else none
// (a negative duration does not move the segments after it back), and at
// most kLongest samples of dt.
double UsableDuration(double d, double dt) {
  if (!std::isfinite(d) || !(d > 0.0)) return 0.0;
  return dt > 0.0 ? std::min(d, static_cast<double>(kLongest) * dt) : d;
}

}  // namespace

long long SamplesOfDuration(double duration, double dt) {
  if (!(dt > 0.0)) return 0;
  // Protocols give durations as whole numbers of samples; the quotient
  // misses them by a rounding error either way, so it is rounded, never
  // truncated.
  return std::clamp(TruncToLong(duration / dt + 0.5), 0LL, kLongest);
}

double Recording::GetXValue(int e, int firstEntry, int s, const XValueChoice& choice, int* usedVoltage) const {
  if (!ValidSeries(s) || !ValidEntry(e)) return 0.0;
  const Series& ser = series_[static_cast<std::size_t>(s)];
  const int k0 = std::max(-2, std::min(choice.relevantSegment, ser.GetSegmentCount() - 1));
  const long long m = static_cast<long long>(e) - ser.firstEntry;
  if (k0 == -1) return static_cast<double>(m + 1);
  if (k0 == -2) {
    int from = ValidEntry(firstEntry) ? firstEntry : (ValidEntry(ser.firstEntry) ? ser.firstEntry : e);
    return entries_[static_cast<std::size_t>(e)].time - entries_[static_cast<std::size_t>(from)].time;
  }
  const StimSegment& seg = ser.segments[static_cast<std::size_t>(k0)];
  double d, c, g;
  if (choice.segmentVoltage) {
    if (usedVoltage) *usedVoltage = 1;
    d = seg.V;
    c = seg.DV;
    g = seg.FV;
  } else {
    d = seg.T;
    c = seg.DT;
    g = seg.FT;
  }
  if (seg.type == StimSegment::kLinearType) g = 1.0;
  if (g == 1.0) return (d + c * static_cast<double>(m)) * 1000.0;
  if (m == 0) return d * 1000.0;
  // HEKA files step by the factor's power times the increment.
  if (sourceFormat == kSourceHeka) return (d + IntPow(g, m - 1) * c) * 1000.0;
  return IntPow(g, m) * d * 1000.0;
}

int Recording::GetStimSegmentValues(int e, int firstEntry, int k, double* voltage, double* duration) const {
  if (!ValidEntry(e) || k < 0) return 0;
  const int s = FindSeriesOfEntry(e);
  if (!ValidSeries(s)) return 0;
  const Series& ser = series_[static_cast<std::size_t>(s)];
  if (firstEntry < 0) firstEntry = ser.firstEntry;
  if (e < firstEntry || k >= ser.GetSegmentCount()) return 0;
  if (duration) *duration = GetXValue(e, firstEntry, s, {k, false}) / 1000.0;
  if (voltage) *voltage = GetXValue(e, firstEntry, s, {k, true}) / 1000.0;
  return 1;
}

double Recording::GetSegmentVoltage(int k, int e) const {
  double v = 0.0;
  return GetStimSegmentValues(e, -1, k, &v, nullptr) ? v : 0.0;
}

double Recording::SegmentDuration(int s, int k, int e) const { return GetXValue(e, -1, s, {k, false}) / 1000.0; }

long long FirstSampleAtOrAfter(double time, double dt) {
  if (!(dt > 0.0) || !(time > 0.0)) return 0;
  // Durations held in floating point miss a whole number of samples by a
  // rounding error either way: a time within a millionth of a sample after
  // a sample is that sample's time.
  constexpr double kTolerance = 1e-6;
  constexpr double kLatest = 4.0e18;
  return static_cast<long long>(std::clamp(std::ceil(time / dt - kTolerance), 0.0, kLatest));
}

double Recording::GetSegmentStartTime(int k, int e) const {
  if (!ValidEntry(e) || k < 0) return 0.0;
  const int s = FindSeriesOfEntry(e);
  if (!ValidSeries(s)) return 0.0;
  const Series& ser = series_[static_cast<std::size_t>(s)];
  const int count = std::min(k, ser.GetSegmentCount());
  double time = 0.0;
  for (int i = 0; i < count; ++i) time += UsableDuration(SegmentDuration(s, i, e), ser.SampleTime);
  return time;
}

std::vector<SegmentSpan> Recording::GetSegmentSpans(int e) const {
  std::vector<SegmentSpan> spans;
  if (!ValidEntry(e)) return spans;
  const int s = FindSeriesOfEntry(e);
  if (!ValidSeries(s)) return spans;
  const Series& ser = series_[static_cast<std::size_t>(s)];
  if (!(ser.SampleTime > 0.0)) return spans;
  // Each boundary is placed from the time it lies at, never from the
  // lengths of the segments before it, so that boundaries between samples
  // do not drift.
  double time = 0.0;
  long long first = 0;
  for (int k = 0; k < ser.GetSegmentCount(); ++k) {
    time += UsableDuration(SegmentDuration(s, k, e), ser.SampleTime);
    const long long end = std::max(first, FirstSampleAtOrAfter(time, ser.SampleTime));
    spans.push_back({first, end - first});
    first = end;
  }
  return spans;
}

bool Recording::GetSegmentRange(int k, int e, int* start, int* end) const {
  if (k < 0) return false;
  const std::vector<SegmentSpan> spans = GetSegmentSpans(e);
  if (k >= static_cast<int>(spans.size())) return false;
  const SegmentSpan& span = spans[static_cast<std::size_t>(k)];
  if (start) *start = ClampToInt(span.first);
  if (end) *end = ClampToInt(span.End() - 1);
  return true;
}

int Recording::FindStimSegment(int e, int i) const {
  const std::vector<SegmentSpan> spans = GetSegmentSpans(e);
  for (std::size_t k = 0; k < spans.size(); ++k)
    if (spans[k].first <= i && i < spans[k].End()) return static_cast<int>(k);
  return 0;
}

bool Recording::GetStimulusTrace(int e, int settingsChannel, std::vector<double>& values) const {
  if (!ValidEntry(e)) return false;
  const std::size_t p = static_cast<std::size_t>(entries_[static_cast<std::size_t>(e)].GetNumPoints(settingsChannel));
  const int s = FindSeriesOfEntry(e);
  if (!ValidSeries(s)) return false;
  const Series& ser = series_[static_cast<std::size_t>(s)];
  const int n = ser.GetSegmentCount();
  if (n == 0) {
    values.assign(p, ser.VHold);
    return true;
  }
  const std::vector<SegmentSpan> spans = GetSegmentSpans(e);
  if (spans.empty()) return false;
  values.assign(p, 0.0);
  const auto at = [p](long long i) {
    return static_cast<std::ptrdiff_t>(std::clamp<long long>(i, 0, static_cast<long long>(p)));
  };
  for (std::size_t j = 0; j < spans.size(); ++j) {
    // The last segment lasts to the end of the trace.
    const long long stop = j + 1 < spans.size() ? spans[j].End() : static_cast<long long>(p);
    std::fill(values.begin() + at(spans[j].first), values.begin() + at(stop), GetSegmentVoltage(static_cast<int>(j), e));
  }
  return true;
}
