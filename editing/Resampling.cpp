/*
 * Rewrites traces in place along their time axis, channel by channel, and keeps what hangs on the
 * sample positions in step: counts, leak traces, the sample interval or the start of a fit curve,
 * as each command needs. The commands that take a clipboard copy the range into it before the
 * first sample changes, so the copy holds the old traces. Checks that can refuse a command come
 * before that copy. The 10 ms addition goes further and computes all results in private vectors
 * first, because a failed fit can show up at a late entry.
 */
#include "editing/Resampling.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "core/numerics/LinearSolvers.h"
#include "editing/SampleValue.h"

namespace {

using Samples = std::vector<std::int32_t>;

// Samples and leak trace are both reduced from the old count n, so the new count is stored only
// after both are done. An entry without points is left alone.
void UndersampleChannel(Entry& entry, int channel, int factor, bool average) {
  const int n = entry.GetChannelNumPoints(channel);
  if (n < 1) return;
  const int m = Undersample(factor, n, average, entry.GetChannelData(channel));
  if (std::int32_t* leak = entry.GetChannelLeak(channel)) Undersample(factor, n, average, leak);
  entry.SetChannelNumPoints(channel, m);
}

// Zeros in front of the values up to `length`.
Samples Padded(std::span<const std::int32_t> values, int length) {
  // The length must be at least the number of values: the subtraction is unsigned and would wrap
  // to a huge size otherwise.
  Samples padded(static_cast<std::size_t>(length) - values.size(), 0);
  padded.insert(padded.end(), values.begin(), values.end());
  return padded;
}

// The least-squares polynomial of `coefficients` terms through the stretch,
// at its own points; false when the points do not determine it.
bool PolynomialTrend(std::span<const std::int32_t> stretch, int coefficients, std::vector<double>& trend) {
  // With s = 5 the points are -2..2, divided by 2 to give -1..1. With s = 1, s / 2 is 0, and the
  // lower bound of 1 on the unit prevents a division by zero.
  const int s = static_cast<int>(stretch.size());
  // x[i] = i - trunc(s / 2); fitted on x scaled into about -1..1, which
  // gives the same polynomial values with better-conditioned equations.
  const double unit = std::max(1, s / 2);
  std::vector<double> x(stretch.size()), y(stretch.size()), coef(static_cast<std::size_t>(coefficients));
  for (int i = 0; i < s; ++i) {
    x[static_cast<std::size_t>(i)] = (i - s / 2) / unit;
    y[static_cast<std::size_t>(i)] = stretch[static_cast<std::size_t>(i)];
  }
  if (PolynomialFit(coefficients, s, x.data(), y.data(), coef.data()) <= 0) return false;
  trend.assign(stretch.size(), 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    double value = 0.0;
    // Horner's scheme, from the highest power down; coef[k] belongs to the k-th power of the
    // scaled x, so the trend must be evaluated on that same x.
    for (int k = coefficients - 1; k >= 0; --k) value = value * x[i] + coef[static_cast<std::size_t>(k)];
    trend[i] = value;
  }
  return true;
}

// Adds the detrended stretches of one trace to their left neighbours; false
// when a trend cannot be fitted (the samples then are partly changed).
bool AddStretches(std::span<std::int32_t> samples, GreenCursors green, int s, int coefficients) {
  if (green.right < green.left) return true;
  // With cursors at 100 and 450 and s = 100 there are 3 whole stretches, starting at 100, 200 and
  // 300. The first two are changed, the third is only read, and samples from 400 on take no part.
  // Fewer than two stretches change nothing.
  const int stretches = (green.right - green.left) / s;
  std::vector<double> trend;
  for (int j = 0; j + 1 < stretches; ++j) {
    const std::span<std::int32_t> left = samples.subspan(static_cast<std::size_t>(green.left + j * s),
                                                         static_cast<std::size_t>(s));
    const std::span<std::int32_t> right = samples.subspan(static_cast<std::size_t>(green.left + (j + 1) * s),
                                                          static_cast<std::size_t>(s));
    // The right stretch is still unchanged here, since it becomes the left one only in the next
    // round; going left to right thus adds original samples, not sums. With one coefficient the
    // trend is the mean: a right stretch of 10, 12, 14 adds -2, 0, 2 to its neighbour.
    if (!PolynomialTrend(right, coefficients, trend)) return false;
    for (std::size_t i = 0; i < left.size(); ++i)
      left[i] = ToSample(static_cast<long double>(left[i]) + right[i] - trend[i]);
  }
  return true;
}

}  // namespace

int Undersample(int factor, int n, bool average, std::int32_t* samples) {
  if (factor < 1 || n < 1 || samples == nullptr) return std::max(n, 0);
  // Ten samples by 3 give m = 3 from blocks 0..2, 3..5 and 6..8, and sample 9 is dropped. Two
  // samples by 5 still give one, from the block cut to 0..1.
  const int m = std::max(n / factor, 1);
  for (int i = 0; i < m; ++i) {
    // Block i starts at or after index i, so writing sample i never overwrites input that a later
    // block still needs. The product is formed in 64 bits so that it cannot overflow before it is
    // limited.
    const int start = static_cast<int>(std::min(static_cast<long long>(i) * factor, static_cast<long long>(n - 1)));
    const int end = static_cast<int>(std::min(static_cast<long long>(start) + factor - 1, static_cast<long long>(n - 1)));
    if (!average) {
      samples[i] = samples[start];
      continue;
    }
    long double sum = 0;
    for (int j = start; j <= end; ++j) sum += samples[j];
    // Divides by the real block length, which is below the factor when the trace ends inside the
    // block.
    samples[i] = ToSample(sum / (end - start + 1));
  }
  return m;
}

std::string UndersampleRefusal(const Recording& recording, const EntryRange& range) {
  const int count = recording.GetSeries(range.series).entryCount;
  if (range.wholeSeries || count <= 1) return {};
  return "The sample interval belongs to the whole series: select the series to undersample all of its " +
         std::to_string(count) + " entries";
}

std::string UndersampleRange(TraceClipboard& clipboard, Recording& recording, const EntryRange& range, int factor,
                             bool average, const TraceClipboard::Context& context) {
  std::string refusal = UndersampleRefusal(recording, range);
  // A factor below 2 returns the empty text without touching the clipboard or the recording.
  if (factor < 2 || !refusal.empty()) return refusal;
  Series& series = recording.GetSeries(range.series);
  CopyRangeToClipboard(clipboard, recording, range, true, context);
  for (int e = range.first; e <= range.last; ++e)
    UndersampleChannel(recording.GetEntry(e), context.settingsChannel, factor, average);
  // Once for the series, after the loop over its entries: the interval is shared, so multiplying
  // it per entry would count the factor repeatedly.
  series.SampleTime *= factor;
  return {};
}

void UndersampleWholeFile(Recording& recording, int factor, int settingsChannel) {
  if (factor < 2) return;
  for (Entry& entry : recording.Entries()) UndersampleChannel(entry, settingsChannel, factor, false);
  for (Series& series : recording.AllSeries()) series.SampleTime *= factor;
}

void ReverseTime(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                 const TraceClipboard::Context& context) {
  CopyRangeToClipboard(clipboard, recording, range, true, context);
  const int channel = context.settingsChannel;
  for (int e = range.first; e <= range.last; ++e) {
    Entry& entry = recording.GetEntry(e);
    const std::span<std::int32_t> samples = entry.ChannelSamples(channel);
    std::reverse(samples.begin(), samples.end());
    const std::span<std::int32_t> leak = entry.ChannelLeak(channel);
    std::reverse(leak.begin(), leak.end());
    FitCurve& fit = recording.GetFitCurve(e);
    if (!fit.present) continue;
    std::reverse(fit.values.begin(), fit.values.end());
    // Reversal maps sample i to size - 1 - i, so the curve's old last sample becomes its first. In
    // a trace of 100 samples a curve of 20 starting at 10 covers 10..29 and afterwards 70..89,
    // hence 100 - 10 - 20 = 70.
    fit.start = static_cast<std::int32_t>(static_cast<long long>(samples.size()) - fit.start - fit.Count());
  }
}

void ReverseEntryOrder(Recording& recording, int first, int last) {
  // The two ends move toward each other; a middle entry stays put, and an empty or single-entry
  // range does nothing.
  for (; first < last; ++first, --last) recording.SwapEntries(first, last);
}

bool OverlayEnvelope(TraceClipboard& clipboard, Recording& recording, int first, int last, int series,
                     const TraceClipboard::Context& context) {
  const int channel = context.settingsChannel;
  int longest = 0;
  for (int e = first; e <= last; ++e) longest = std::max(longest, recording.GetEntry(e).GetNumPoints(channel));
  bool allLongest = true;
  for (int e = first; e <= last; ++e) allLongest = allLongest && recording.GetEntry(e).GetNumPoints(channel) == longest;
  // Decided before the clipboard is filled, so a call with nothing to pad leaves the previous
  // clipboard in place. An empty range ends here too.
  if (allLongest) return false;
  clipboard.CopyEntries(first, last, series, recording, true, context);
  for (int e = first; e <= last; ++e) {
    Entry& entry = recording.GetEntry(e);
    const int shift = longest - entry.GetNumPoints(channel);
    if (shift == 0) continue;
    const bool hasLeak = entry.HasLeak(channel);
    // The padded leak is built as a separate copy before SetData replaces the samples, so it does
    // not depend on what that call does to the entry's storage.
    Samples leak = Padded(entry.ChannelLeak(channel), longest);
    entry.SetData(channel, Padded(entry.ChannelSamples(channel), longest));
    if (hasLeak) entry.SetLeak(channel, std::move(leak));
    // The fit curve stays on the samples it was fitted to.
    FitCurve& fit = recording.GetFitCurve(e);
    // An entry of 80 points padded to 100 shifts by 20, and a curve that started at 5 then starts
    // at 25.
    if (fit.present) fit.start += shift;
  }
  return true;
}

TenMsStretch TenMsStretchOf(double sampleInterval) {
  TenMsStretch stretch;
  // Written as a negation so that NaN is turned away along with zero and negative intervals; the
  // length stays 0, which is not usable.
  if (!(sampleInterval > 0.0)) return stretch;
  stretch.samplesPer10ms = 0.01 / sampleInterval;
  // The 0.1 lets a value slightly under a whole number round up: 99.95 gives 100, with a remainder
  // of -0.05 that Usable accepts. An excess is judged more strictly: 333.33 gives 333, and the
  // remainder 0.33 is refused.
  const double whole = stretch.samplesPer10ms + 0.1;
  // Tested before the conversion, which would be undefined for a value beyond int.
  stretch.length = whole < 2147483647.0 ? static_cast<int>(whole) : 0;
  return stretch;
}

std::string AddTenMsStretches(TraceClipboard& clipboard, Recording& recording, int first, int last, int series,
                              const TenMsStretch& stretch, int coefficients, const GreenCursorIndices& greenCursors,
                              const TraceClipboard::Context& context) {
  if (!stretch.Usable()) return kNotIntegerStretchMessage;
  const int s = stretch.length;
  if (coefficients < 1 || s < coefficients)
    return "10 ms stretches of " + std::to_string(s) + " samples are too short for a polynomial of " +
           std::to_string(coefficients) + " coefficients";
  // Every trace is worked out before any changes, so that a trend that
  // cannot be fitted leaves the recording as it was.
  const int channel = context.settingsChannel;
  std::vector<Samples> results;
  for (int e = first; e <= last; ++e) {
    const std::span<const std::int32_t> samples = recording.GetEntry(e).ChannelSamples(channel);
    Samples result(samples.begin(), samples.end());
    // ClampedWindow needs at least one point, so an empty trace skips it. Its empty result is
    // still stored, which keeps results[e - first] matched to entry e.
    if (!result.empty() && !AddStretches(result, ClampedWindow(greenCursors(e), static_cast<int>(result.size())), s,
                                         coefficients))
      return "The polynomial trend of a 10 ms stretch could not be fitted";
    results.push_back(std::move(result));
  }
  clipboard.CopyEntries(first, last, series, recording, true, context);
  for (int e = first; e <= last; ++e) {
    Samples& result = results[static_cast<std::size_t>(e - first)];
    // Each result has the length of the trace it was copied from, so the samples fit exactly and
    // no count changes.
    std::copy(result.begin(), result.end(), recording.GetEntry(e).ChannelSamples(channel).begin());
  }
  return {};
}
