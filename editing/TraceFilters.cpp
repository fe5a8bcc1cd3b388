/*
 * Low-pass filters one channel of a recording's entries, together with its leak traces, using
 * whatever filter the caller passes in. The functions that take a range first fill the clipboard
 * through CopyRangeToClipboard and only then work out the corner, because ClipboardCorner reads
 * the interval from the clipboard's own series. FilterRange writes the filtered copies back into
 * the recording, while the two FilterCopy functions leave their result in the clipboard.
 * FilterWholeFile bypasses the clipboard and overwrites the traces directly.
 */
#include "editing/TraceFilters.h"

#include <algorithm>
#include <span>

#include "core/numerics/SimpleFilters.h"
#include "editing/SampleValue.h"

namespace {

// The clipboard holds one channel per entry: the current channel of the source.
constexpr int kClipboardChannel = 0;

// Filters `in` into `out` over the points both have.
void FilterInto(std::span<const std::int32_t> in, std::span<std::int32_t> out, double fc, const TraceFilter& filter) {
  // With unequal lengths the surplus of the longer span is left alone: 1000 points into 800
  // filters 800, and 800 into 1000 leaves the last 200 of out as they were.
  const auto n = static_cast<int>(std::min(in.size(), out.size()));
  if (n > 0) filter(fc, in.data(), out.data(), n);
}

void FilterInPlace(std::span<std::int32_t> values, double fc, const TraceFilter& filter) {
  // Input and output are the same memory here, so a filter passed in must cope with in == out.
  FilterInto(values, values, fc, filter);
}

// The corner for the clipboard's traces: they carry their series' interval.
double ClipboardCorner(const TraceClipboard& clipboard, double cutoff) {
  const Recording& copy = clipboard.recording;
  // For example, 1000 Hz at an interval of 0.0001 s gives 0.1. A clipboard without series has no
  // interval to read, hence the 0.0.
  return copy.GetSeriesCount() > 0 ? cutoff * copy.GetSeries(0).SampleTime : 0.0;
}

// Adds sign x the fit curve to the samples it covers.
void AddFitCurve(const FitCurve& fit, std::span<std::int32_t> samples, int sign) {
  for (std::size_t i = 0; i < fit.values.size(); ++i) {
    // The position is signed because a curve may begin before the trace: with start -2, values 0
    // and 1 are skipped and value 2 lands on sample 0.
    const long long at = fit.start + static_cast<long long>(i);
    if (at < 0 || at >= static_cast<long long>(samples.size())) continue;
    std::int32_t& s = samples[static_cast<std::size_t>(at)];
    s = ToSample(static_cast<long double>(s) + sign * static_cast<long double>(fit.values[i]));
  }
}

}  // namespace

MkFilter<std::int32_t> DesignBessel(double fc, int order) {
  return MkFilter<std::int32_t>(mkfilter::kBessel, mkfilter::kLowPass, std::clamp(order, 1, 10), fc, 0.0, -0.1);
}

TraceFilter DesignedFilter(const MkFilter<std::int32_t>& filter) {
  // The filter is captured by value, so the returned function does not depend on the lifetime of
  // the argument.
  return [filter](double, const std::int32_t* in, std::int32_t* out, int n) {
    // When Apply reports failure the input is copied through, so out still receives a trace; in
    // place it is already there.
    if (!filter.Apply(in, out, n) && in != out) std::copy(in, in + n, out);
  };
}

bool FilterRange(TraceClipboard& clipboard, Recording& recording, const EntryRange& range, double cutoff,
                 const TraceFilter& filter, const TraceClipboard::Context& context, const StopRequested& stop) {
  CopyRangeToClipboard(clipboard, recording, range, true, context);
  const Recording& copy = clipboard.recording;
  const double fc = ClipboardCorner(clipboard, cutoff);
  const int channel = context.settingsChannel;
  // Copy k belongs to recording entry range.first + k; the second bound keeps a range that runs
  // past the recording from indexing beyond its last entry.
  for (int k = 0; k < copy.GetEntryCount() && range.first + k < recording.GetEntryCount(); ++k) {
    const int e = range.first + k;
    recording.MarkEntryChanged(e);
    // An empty stop function means no stop is possible, and calling it would throw.
    if (stop && stop()) return false;
    const Entry& from = copy.GetEntry(k);
    Entry& to = recording.GetEntry(e);
    FilterInto(from.ChannelSamples(kClipboardChannel), to.ChannelSamples(channel), fc, filter);
    if (from.ChannelHasLeak(kClipboardChannel))
      FilterInto(from.ChannelLeak(kClipboardChannel), to.ChannelLeak(channel), fc, filter);
  }
  return true;
}

bool FilterWholeFile(Recording& recording, double cutoff, const TraceFilter& filter, int settingsChannel,
                     const StopRequested& stop) {
  for (int e = 0; e < recording.GetEntryCount(); ++e) {
    recording.MarkEntryChanged(e);
    if (stop && stop()) return false;
    // The interval is looked up per entry since series may differ: 1000 Hz is 0.1 at 0.0001 s but
    // 0.05 at 0.00005 s.
    const double fc = cutoff * recording.GetSeries(recording.FindSeriesOfEntry(e)).SampleTime;
    Entry& entry = recording.GetEntry(e);
    FilterInPlace(entry.ChannelSamples(settingsChannel), fc, filter);
    FilterInPlace(entry.ChannelLeak(settingsChannel), fc, filter);
  }
  return true;
}

void FilterCopyDft(TraceClipboard& clipboard, Recording& recording, const EntryRange& range, double cutoff,
                   const TraceClipboard::Context& context) {
  CopyRangeToClipboard(clipboard, recording, range, true, context);
  const double fc = ClipboardCorner(clipboard, cutoff);
  const TraceFilter dft = [](double corner, const std::int32_t* in, std::int32_t* out, int n) {
    DftLowPassFilter(corner, in, out, n);
  };
  for (Entry& entry : clipboard.recording.Entries()) {
    FilterInPlace(entry.ChannelSamples(kClipboardChannel), fc, dft);
    FilterInPlace(entry.ChannelLeak(kClipboardChannel), fc, dft);
  }
}

void FilterCopyAfterSubtractFit(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                                double cutoff, const TraceFilter& filter, const TraceClipboard::Context& context) {
  CopyRangeToClipboard(clipboard, recording, range, true, context);
  const double fc = ClipboardCorner(clipboard, cutoff);
  Recording& copy = clipboard.recording;
  for (int k = 0; k < copy.GetEntryCount(); ++k) {
    const int e = range.first + k;
    // The index is checked before GetFitCurve is asked; an entry without a fit is simply filtered
    // whole.
    const FitCurve* fit = e < recording.GetEntryCount() && recording.GetFitCurve(e).present ? &recording.GetFitCurve(e)
                                                                                            : nullptr;
    Entry& entry = copy.GetEntry(k);
    const std::span<std::int32_t> samples = entry.ChannelSamples(kClipboardChannel);
    // Only the residual passes the filter, so the curve itself is not smoothed: sample 500 with
    // fit 480 leaves 20, and if that filters to 15 the result is 495.
    if (fit) AddFitCurve(*fit, samples, -1);
    FilterInPlace(samples, fc, filter);
    if (fit) AddFitCurve(*fit, samples, +1);
    FilterInPlace(entry.ChannelLeak(kClipboardChannel), fc, filter);
  }
}
