/*
 * Subtracts a smooth leak estimate from recorded traces in place of a noisy recorded one.
 * SubtractFittedLeakTrace fits exponentials to one entry's leak trace and scales the result to
 * each entry's voltage step; SubtractFilteredExponentials computes a filtered model response for
 * the step into each segment after the first. Both build every result in local vectors, with
 * PendingTraces noting whether a value left the sample range. Only when all of them fit do they
 * call the backup and store the results, so a refusal leaves the recording as it was.
 */
#include "editing/FittedLeak.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/numerics/FilterDispatch.h"
#include "editing/EditRange.h"
#include "editing/LeakSubtraction.h"
#include "editing/LeakTraces.h"
#include "editing/SampleValue.h"
#include "fitting/MultiExpFit.h"

namespace {

using Trace = std::vector<std::int32_t>;

// Traces worked on before they are stored: false once a value does not fit.
class PendingTraces {
 public:
  // Once a value has not fitted, the flag stays false for good. The callers ignore the return
  // value and ask Fits() between entries, so the entry in hand is still worked through to its end.
  bool Set(std::int32_t& sample, long double value) {
    if (!FitsInSample(value)) fits_ = false;
    sample = ToSample(value);
    return fits_;
  }
  bool Fits() const { return fits_; }

 private:
  bool fits_ = true;
};

double Voltage(const Recording& r, int s, int e, int k) { return r.GetXValue(e, r.GetSeries(s).firstEntry, s, {k, true}); }

// The first c0 values (the first segment, inside the trace) take their
// mean.
void FlattenFirstSegment(std::vector<double>& leak, std::size_t c0) {
  // c0 must be at least 1, as it is the divisor; the caller refuses otherwise. The mean is cut to
  // a whole number: 3, 4, 4 give 3.
  long double sum = 0;
  for (std::size_t i = 0; i < c0; ++i) sum += leak[i];
  const double mean = std::trunc(static_cast<double>(sum / static_cast<long double>(c0)));
  for (std::size_t i = 0; i < c0; ++i) leak[i] = mean;
}

// Replaces leak[g2 .. g2 + m - 1] by the fitted exponentials; false when
// no fit could be made.
bool FitTransient(std::vector<double>& leak, int g2, int m, int exponentials, int maxIter, FitLoopIo& io) {
  std::vector<std::int32_t> data(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) data[static_cast<std::size_t>(i)] = ToSample(leak[static_cast<std::size_t>(g2 + i)]);
  std::vector<double> t(static_cast<std::size_t>(m));
  // Time is counted in points from the start of the fitted stretch, not in seconds.
  for (int i = 0; i < m; ++i) t[static_cast<std::size_t>(i)] = i;
  std::vector<std::int32_t> curve(static_cast<std::size_t>(m), 0);
  std::vector<double> rates(static_cast<std::size_t>(exponentials), 0.0);
  std::vector<double> coef(static_cast<std::size_t>(exponentials) + 1, 0.0);
  const std::int32_t* traces[] = {data.data()};
  std::int32_t* curves[] = {curve.data()};
  double* coefs[] = {coef.data()};
  const double weight = 0.0;
  MultiExpFit fit(exponentials, m, m, 1, 1, t.data(), traces, curves, rates.data(), coefs, &weight, io);
  if (!fit.Valid()) return false;
  fit.Run(maxIter);
  // Any other way the fit ends is accepted, including with the iterations used up. Up to this
  // point the leak trace is untouched, so false leaves it as it was.
  if (fit.End() == FitEnd::Unevaluable) return false;
  for (int i = 0; i < m; ++i) leak[static_cast<std::size_t>(g2 + i)] = curve[static_cast<std::size_t>(i)];
  return true;
}

}  // namespace

std::string SubtractFittedLeakTrace(Recording& recording, const FittedLeakRequest& request, int settingsChannel,
                                    FitLoopIo& io, const Backup& backup) {
  const int s = request.series;
  int first = 0, count = 0;
  if (!SeriesEntries(recording, s, first, count) || count == 0) return "The series has no entries";
  const Series& ser = recording.GetSeries(s);
  if (request.exponentials < 1) return "Number of exponentials canot be <1";
  const int o = request.relevantSegment;
  // A step leads from one segment into the next, so segment 0 cannot be the relevant one.
  if (o < 1 || o >= ser.GetSegmentCount()) return "Relevant segment too large";
  const int w = request.entry;
  if (w < first || w >= first + count) return "The selected entry is not part of the series";
  const int n = recording.GetEntry(first).GetNumPoints(settingsChannel);
  for (int e = first; e < first + count; ++e) {
    if (!recording.GetEntry(e).HasLeak(settingsChannel)) return kNoLeakCurrentMessage;
    // Equal lengths let one fitted leak trace be applied point by point to every entry.
    if (recording.GetEntry(e).GetNumPoints(settingsChannel) != n) return "Not all entries have the same number of points";
  }
  const std::vector<SegmentSpan> spans = recording.GetSegmentSpans(first);
  // A first segment longer than the trace is cut to it: 500 points in a trace of 300 give 300.
  const int c0 = spans.empty() ? 0 : static_cast<int>(std::min<long long>(spans.front().length, n));
  if (c0 < 1) return "The first segment is shorter than one sample: no baseline to flatten";
  const int g2 = request.greenFirst;
  // Both cursors are included: 100 to 149 is 50 points.
  const int m = request.greenLast - g2 + 1;
  // The fit needs more points than it has coefficients.
  if (m < request.exponentials + 1 || g2 < 0 || request.greenLast >= n) return "ERROR TO SHORT";
  const double fittedStep = SegmentStep(recording, s, w, o);
  // The step is the divisor of every entry's factor below, so one near zero is refused.
  if (std::fabs(fittedStep) < 1e-3) return "The fitted entry has no voltage step at the relevant segment: no factor";

  const auto recorded = recording.GetEntry(w).ChannelLeak(settingsChannel);
  // A copy in double, so that the recorded leak trace stays intact. It is flattened before the
  // fit; where the green cursors reach into the first segment, the fit sees the flattened values.
  std::vector<double> leak(recorded.begin(), recorded.end());
  FlattenFirstSegment(leak, static_cast<std::size_t>(c0));
  if (!FitTransient(leak, g2, m, request.exponentials, request.maxIter, io))
    return "The leak trace between the green cursors cannot be fitted with so many exponentials";

  PendingTraces pending;
  std::vector<Trace> results;
  for (int e = first; e < first + count && pending.Fits(); ++e) {
    const Entry& entry = recording.GetEntry(e);
    const auto samples = entry.ChannelSamples(settingsChannel);
    const auto own = entry.ChannelLeak(settingsChannel);
    // An entry that steps by -20 where the fitted one steps by 10 has factor -2: the leak comes
    // off doubled and with its sign turned.
    const double factor = SegmentStep(recording, s, e, o) / fittedStep;
    Trace x(samples.begin(), samples.end());
    // The entry's own leak trace is added back first and the scaled fitted one is then taken off,
    // so that the second replaces the first. Each pass stores its result in x, so the intermediate
    // sums have to fit in a sample as well.
    for (std::size_t j = 0; j < x.size(); ++j) pending.Set(x[j], static_cast<long double>(x[j]) + own[j]);
    for (std::size_t j = 0; j < x.size(); ++j) pending.Set(x[j], x[j] - static_cast<long double>(leak[j]) * factor);
    long double sum = 0;
    for (int j = 0; j < c0; ++j) sum += x[static_cast<std::size_t>(j)];
    // Takes out the offset that is left, so that the first segment of the result averages about
    // zero.
    const long double baseline = std::trunc(static_cast<double>(sum / c0));
    for (std::int32_t& v : x) pending.Set(v, v - baseline);
    results.push_back(std::move(x));
  }
  if (!pending.Fits()) return kSampleRangeMessage;
  // Runs after the last refusal and before the first store, while the recording still has its old
  // data.
  if (backup) backup();
  for (int k = 0; k < count; ++k) {
    Entry& entry = recording.GetEntry(first + k);
    // The own leak trace is already worked into the new samples, so the entry no longer counts as
    // having one.
    entry.SetHasLeak(settingsChannel, 0);
    entry.SetData(settingsChannel, std::move(results[static_cast<std::size_t>(k)]));
  }
  return {};
}

std::string SubtractFilteredExponentials(Recording& recording, int first, int last, std::span<const double> a,
                                         int components, double frequencyHz, int settingsChannel,
                                         const Backup& backup) {
  // In the parameter list a[0] is an offset in points, a[1] the reference step, a[2] a constant,
  // and from a[3] on come pairs of amplitude and time constant. a[1] divides every subtracted
  // value, and five values make one complete pair.
  if (a.size() < 5 || std::fabs(a[1]) < 0.00001) return kReferenceStepTooSmallMessage;
  // Sample interval and scale come from the series of entry first and serve the whole range.
  const int s = recording.FindSeriesOfEntry(first);
  const Series& ser = recording.GetSeries(s);
  const double dt = ser.SampleTime;
  const double scale = recording.GetSeriesScale(s, settingsChannel);
  // The cutoff as a fraction of the sampling rate: 2000 Hz at an interval of 0.00005 s is 0.1.
  const double fc = std::fabs(frequencyHz) * dt;
  const double offset = std::trunc(std::clamp(a[0], -1e9, 1e9));
  // Only complete pairs count: 7 parameters hold two components, and so do 8. The subtraction
  // cannot wrap, since the size was checked above.
  const int nc = std::clamp(components, 0, std::min(kMaxFilteredExpComponents, static_cast<int>(a.size() - 3) / 2));
  const auto model = [&](double t) {
    double y = a[2];
    for (int c = 0; c < nc; ++c) {
      const double tau = a[static_cast<std::size_t>(4 + 2 * c)];
      // A component with time constant 0 is left out, as it would divide by zero.
      if (tau != 0.0) y += a[static_cast<std::size_t>(3 + 2 * c)] * std::exp(-t / tau);
    }
    // Divided by the scale to get from physical units to sample units.
    return y / scale;
  };

  PendingTraces pending;
  std::vector<Trace> results;
  std::vector<double> r, f;
  for (int e = first; e <= last && pending.Fits(); ++e) {
    const auto samples = recording.GetEntry(e).ChannelSamples(settingsChannel);
    Trace x(samples.begin(), samples.end());
    const auto points = static_cast<long long>(x.size());
    // An offset beyond the trace moves every boundary out of it.
    const auto off = static_cast<long long>(
        std::clamp(offset, -static_cast<double>(points) - 1.0, static_cast<double>(points) + 1.0));
    const std::vector<SegmentSpan> spans = recording.GetSegmentSpans(e);
    // The end of segment k, moved by the offset.
    const auto boundary = [&](std::size_t k) { return spans[k].End() + off; };
    // Each turn looks at a window from the start of the segment before (p0) to the end of segment
    // k (p2), with the step at p1. Segment ends 100, 300 and 600 without offset give 0, 100, 300
    // for k = 1 and 100, 300, 600 for k = 2.
    long long p0 = 0;
    double previous = Voltage(recording, s, e, 0) / 1000.0;
    for (std::size_t k = 1; k < spans.size(); ++k) {
      const long long p1 = boundary(k - 1);
      const long long p2 = boundary(k);
      const long long stepAt = p1 - p0;
      const double level = Voltage(recording, s, e, static_cast<int>(k)) / 1000.0;
      const double dV = level - previous;
      // Updated before the length test, so that the next step starts from the right level even
      // when this segment is skipped.
      previous = level;
      // The model ends with the trace or the segment; the filter carries its
      // last value on, as the response goes on past either end.
      const long long length = std::min(p2 - p0, points - p0);
      // Skips a segment that starts at or after the end of the trace, or that has no points.
      if (length > 0 && stepAt < length) {
        r.assign(static_cast<std::size_t>(length), 0.0);
        // Points before the step stay 0, which lets the filter smooth the onset. A large negative
        // offset can put the step before the window: with stepAt = -5 the first value is the model
        // already 5 points on.
        for (long long i = std::max(stepAt, 0LL); i < length; ++i)
          r[static_cast<std::size_t>(i)] = model(static_cast<double>(i - stepAt) * dt);
        f.assign(r.size(), 0.0);
        // A step on the first value still has the zeros of the segment before it ahead.
        FilterDoublesAfterLevel(DigitalFilterSettings{}, fc, stepAt >= 0 ? 0.0 : r[0], r.data(), f.data(),
                                static_cast<int>(length));
        // Nothing is subtracted ahead of the step, though the filter may spread into it. The bound
        // -p0 keeps p0 + i from going below 0 when the offset has moved the window out of the
        // trace.
        for (long long i = std::max(stepAt, -p0); i < length; ++i) {
          std::int32_t& sample = x[static_cast<std::size_t>(p0 + i)];
          // The response belongs to a step of a[1] and is scaled to this one: half the reference
          // step with a filtered value of 101 gives 50.5, cut to 50 before it is subtracted.
          pending.Set(sample, sample - std::trunc(static_cast<long double>(dV * f[static_cast<std::size_t>(i)] / a[1])));
        }
      }
      p0 = p1;
    }
    results.push_back(std::move(x));
  }
  if (!pending.Fits()) return kSampleRangeMessage;
  // Every entry has been computed and fits by now, so results has one trace for each entry from
  // first to last, and the backup still sees the old samples.
  if (backup) backup();
  for (int e = first; e <= last; ++e) recording.GetEntry(e).SetData(settingsChannel, std::move(results[static_cast<std::size_t>(e - first)]));
  return {};
}
