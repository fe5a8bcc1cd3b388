/*
 * Computes mean and difference traces in the clipboard. MeanOfEntries sums the flagged entries
 * first and then overwrites a clipboard copy of the first entry. The two difference functions work
 * in place on traces already in the clipboard, and both start from LargestDifferenceOfEntries: the
 * plain one gives up when that value is too large, the derivative uses it to pick a gain and a
 * divisor. One gain serves all entries, because they share the scale of series 0.
 */
#include "editing/DerivedTraces.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "editing/SampleValue.h"

namespace {

constexpr int kMaxGainSteps = 12;

void DifferenceInPlace(std::int32_t* values, int n) {
  // Going forward is what makes this work in place, as values[i + 1] is still the old value when
  // it is read: 5, 8, 6 become 3, -2, 0. The subtraction is done in 64 bits because two 32-bit
  // values can lie up to 2^32 - 1 apart.
  for (int i = 0; i + 1 < n; ++i) values[i] = ToSample(static_cast<long long>(values[i + 1]) - values[i]);
  if (n > 0) values[n - 1] = 0;
}

long long LargestDifference(const std::int32_t* values, int n) {
  long long largest = 0;
  for (int i = 0; i + 1 < n; ++i)
    largest = std::max(largest, std::llabs(static_cast<long long>(values[i + 1]) - values[i]));
  return largest;
}

// values[i] = (values[i+1] - values[i]) * gain / divisor, cut toward zero;
// the caller chose gain and divisor so that every result fits.
void ScaledDifferenceInPlace(std::int32_t* values, int n, int gain, int divisor) {
  // Multiplying before dividing keeps the precision, and the product stays far inside 64 bits (at
  // most about 2^32 times 4096). With gain 1 and divisor 2 a difference of -3 becomes -1.
  for (int i = 0; i + 1 < n; ++i)
    values[i] = ToSample((static_cast<long long>(values[i + 1]) - values[i]) * gain / divisor);
  if (n > 0) values[n - 1] = 0;
}

}  // namespace

std::string MeanOfEntries(TraceClipboard& clipboard, Recording& recording, int first, int last,
                          const std::vector<std::int32_t>& flags, const TraceClipboard::Context& context) {
  const int count = recording.GetEntryCount();
  int selected = 0;
  // Bounded by the recording and by the flag list, so it can run before the range itself is
  // checked below.
  for (int e = std::max(first, 0); e <= last && e < count; ++e)
    if (static_cast<std::size_t>(e) < flags.size() && flags[static_cast<std::size_t>(e)]) ++selected;
  if (last < first || first < 0 || last >= count || selected < 2) return "Less than 2 records selected";
  const int channel = context.settingsChannel;
  const int n = recording.GetEntry(last).GetNumPoints(channel);
  for (int e = first; e < last; ++e)
    if (recording.GetEntry(e).GetNumPoints(channel) != n) return "Not all traces have the same number of data points";

  // The sums are kept in floating point, so adding many large samples cannot overflow a 32-bit
  // value.
  std::vector<long double> sums(static_cast<std::size_t>(n), 0.0L);
  std::vector<long double> leakSums(static_cast<std::size_t>(n), 0.0L);
  for (int e = first; e <= last; ++e) {
    if (!flags[static_cast<std::size_t>(e)]) continue;
    const Entry& entry = recording.GetEntry(e);
    const std::int32_t* samples = entry.GetData(channel);
    const std::int32_t* leak = entry.HasLeak(channel) ? entry.GetLeak(channel) : nullptr;
    for (int k = 0; k < n; ++k) {
      sums[static_cast<std::size_t>(k)] += samples[k];
      // An entry without a leak trace adds nothing here but still counts in the divisor.
      if (leak) leakSums[static_cast<std::size_t>(k)] += leak[k];
    }
  }
  // Entry first supplies the record even when it is not flagged itself. Its point count was
  // checked to be n, so the n means replace its samples one for one.
  clipboard.CopyEntry(first, recording.FindSeriesOfEntry(first), recording, false, context);
  Recording& clip = clipboard.recording;
  if (clip.GetEntryCount() < 1) return {};
  Entry& mean = clip.GetEntry(0);
  std::int32_t* samples = mean.GetData(channel);
  for (int k = 0; k < n; ++k) samples[k] = ToSample(sums[static_cast<std::size_t>(k)] / selected);
  if (mean.HasLeak(channel)) {
    std::int32_t* leak = mean.GetLeak(channel);
    for (int k = 0; k < n; ++k) leak[k] = ToSample(leakSums[static_cast<std::size_t>(k)] / selected);
  }
  return {};
}

long long LargestDifferenceOfEntries(const Recording& recording, int first, int last, int settingsChannel) {
  long long largest = 0;
  // Clamped at both ends, so an empty clipboard, for which callers pass last = -1, gives 0.
  for (int e = std::max(first, 0); e <= last && e < recording.GetEntryCount(); ++e) {
    const Entry& entry = recording.GetEntry(e);
    const int n = entry.GetNumPoints(settingsChannel);
    largest = std::max(largest, LargestDifference(entry.GetData(settingsChannel), n));
    if (entry.HasLeak(settingsChannel)) largest = std::max(largest, LargestDifference(entry.GetLeak(settingsChannel), n));
  }
  return largest;
}

long long DifferenceClipboardTraces(Recording& clipboard, int settingsChannel) {
  // Differences that a 32-bit sample cannot hold would be clipped: the
  // traces are then left as they are.
  const long long largest = LargestDifferenceOfEntries(clipboard, 0, clipboard.GetEntryCount() - 1, settingsChannel);
  // The caller recognises the refusal by the returned value being above INT32_MAX. The test uses
  // the absolute value, so a difference of exactly -2^31 is refused too.
  if (largest > INT32_MAX) return largest;
  for (Entry& entry : clipboard.Entries()) {
    const int n = entry.GetNumPoints(settingsChannel);
    DifferenceInPlace(entry.GetData(settingsChannel), n);
    if (entry.HasLeak(settingsChannel)) DifferenceInPlace(entry.GetLeak(settingsChannel), n);
  }
  return largest;
}

int DifferenceGain(long long largest) {
  // Doubling is allowed only while the doubled gain still carries the
  // largest difference inside a 32-bit sample.
  int gain = 1;
  // For a largest difference of 1000000000 the first doubling gives 2000000000, which fits, and
  // the next would not, so the gain is 2. For 1000 all 12 doublings pass and the gain is 4096.
  // Above INT32_MAX it stays 1.
  for (int step = 0; step < kMaxGainSteps && 2LL * gain * largest <= INT32_MAX; ++step) gain *= 2;
  return gain;
}

void DifferentiateClipboard(Recording& clipboard, double interval, int settingsChannel) {
  if (clipboard.GetSeriesCount() < 1) return;
  // The interval is a divisor here and must not be 0.
  const double scale = clipboard.GetSeriesScale(0, settingsChannel) / interval;
  const long long largest = LargestDifferenceOfEntries(clipboard, 0, clipboard.GetEntryCount() - 1, settingsChannel);
  // Differences beyond 32 bits (up to 2^32 - 1) are stored halved, on a
  // scale twice as coarse, rather than clipped.
  const int gain = DifferenceGain(largest);
  // Whenever this is 2 the gain is 1, so the two factors never work against each other.
  const int divisor = largest > INT32_MAX ? 2 : 1;
  for (Entry& entry : clipboard.Entries()) {
    const int n = entry.GetNumPoints(settingsChannel);
    ScaledDifferenceInPlace(entry.GetData(settingsChannel), n, gain, divisor);
    if (entry.HasLeak(settingsChannel)) ScaledDifferenceInPlace(entry.GetLeak(settingsChannel), n, gain, divisor);
  }
  // Undoes the factor in the stored values: with gain 4 a difference of 300 is stored as 1200 and
  // read on a quarter of the scale.
  clipboard.SetSeriesScale(0, scale * divisor / gain, settingsChannel);
}
