/*
 * Edits the leak traces that entries carry beside their samples. Samples are stored already less
 * their leak, so samples plus leak give the recorded trace, and several commands rely on that sum.
 * Discarding, swapping and the two averaging subtractions change the recording after copying the
 * affected entries to the clipboard. Extracting, copying without leak and adding the second half
 * change only the clipboard copy.
 */
#include "editing/LeakTraces.h"

#include <algorithm>

#include "editing/SampleValue.h"

namespace {

// The clipboard holds one channel per entry: the current channel of the source.
constexpr int kClipboardChannel = 0;

// One entry with a leak is enough here, because DiscardLeak skips the others.
bool AnyLeak(const Recording& recording, const EntryRange& range, int channel) {
  for (int e = range.first; e <= range.last; ++e)
    if (recording.GetEntry(e).HasLeak(channel)) return true;
  return false;
}

// Both ends are included, and a range with last below first counts as all having a leak.
bool AllLeak(const Recording& recording, int first, int last, int channel) {
  for (int e = first; e <= last; ++e)
    if (!recording.GetEntry(e).HasLeak(channel)) return false;
  return true;
}

// Why Swap and Extract do not run: empty to run, kNoLeakCurrentMessage for
// a series; `run` false for an entry without leak as well.
std::string LeakUseRefusal(const Recording& recording, const EntryRange& range, int channel, bool& run) {
  run = AllLeak(recording, range.first, range.last, channel);
  return !run && range.wholeSeries ? kNoLeakCurrentMessage : "";
}

// Stops at the shorter span, so an empty one changes nothing. The sum is formed in long double
// because two 32-bit values can overflow an int.
void AddInto(std::span<std::int32_t> to, std::span<const std::int32_t> from, int sign) {
  for (std::size_t i = 0; i < to.size() && i < from.size(); ++i)
    to[i] = ToSample(static_cast<long double>(to[i]) + sign * static_cast<long double>(from[i]));
}

// Folds n values onto their first n / 2.
void Fold(std::span<std::int32_t> values) {
  // With an odd count the last value is dropped: of 5 values, 2 and 3 are added onto 0 and 1. The
  // upper half keeps its old contents until the caller shortens the trace.
  const std::size_t h = values.size() / 2;
  AddInto(values.first(h), values.subspan(h, h), +1);
}

}  // namespace

bool DiscardLeak(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                 const TraceClipboard::Context& context) {
  const int channel = context.settingsChannel;
  if (!AnyLeak(recording, range, channel)) return false;
  CopyRangeToClipboard(clipboard, recording, range, true, context);
  for (int e = range.first; e <= range.last; ++e) {
    Entry& entry = recording.GetEntry(e);
    if (!entry.HasLeak(channel)) continue;
    // Samples of 70 with a leak of 30 become the recorded 100. This has to happen before the flag
    // is cleared, while the leak can still be read.
    AddInto(entry.ChannelSamples(channel), entry.ChannelLeak(channel), +1);
    entry.SetHasLeak(channel, 0);
  }
  return true;
}

LeakEditResult SwapDataLeak(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                            const TraceClipboard::Context& context) {
  bool run = false;
  LeakEditResult result{false, LeakUseRefusal(recording, range, context.settingsChannel, run)};
  if (!run) return result;
  CopyRangeToClipboard(clipboard, recording, range, false, context);
  for (int e = range.first; e <= range.last; ++e) {
    Entry& entry = recording.GetEntry(e);
    // The current channel decides whether the swap runs and how many points it covers, but every
    // channel of the entry is swapped.
    const int n = entry.GetNumPoints(context.settingsChannel);
    for (int ch = 0; ch < entry.GetChannelCount(); ++ch) {
      const std::span<std::int32_t> samples = entry.ChannelSamples(ch);
      const std::span<std::int32_t> leak = entry.ChannelLeak(ch);
      // The smallest length bounds both sides; a channel with an empty leak span is left alone.
      // Swapping a second time restores the entry.
      const std::size_t count = std::min({static_cast<std::size_t>(n), samples.size(), leak.size()});
      std::swap_ranges(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count), leak.begin());
    }
  }
  result.changed = true;
  return result;
}

LeakEditResult ExtractLeakAsTraces(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                                   const TraceClipboard::Context& context) {
  bool run = false;
  LeakEditResult result{false, LeakUseRefusal(recording, range, context.settingsChannel, run)};
  if (!run) return result;
  CopyRangeToClipboard(clipboard, recording, range, false, context);
  for (Entry& entry : clipboard.recording.Entries()) {
    const std::span<const std::int32_t> leak = entry.ChannelLeak(kClipboardChannel);
    // std::copy does not check its destination, so the samples must be at least as long as the
    // leak.
    std::copy(leak.begin(), leak.end(), entry.ChannelSamples(kClipboardChannel).begin());
    entry.SetHasLeak(kClipboardChannel, 0);
  }
  result.changed = true;
  return result;
}

void CopyDataWithoutLeak(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                         const TraceClipboard::Context& context) {
  CopyRangeToClipboard(clipboard, recording, range, false, context);
  // The samples stay leak-subtracted; only the leak trace is dropped from the copy, and the
  // recording is untouched.
  for (Entry& entry : clipboard.recording.Entries()) entry.SetHasLeak(kClipboardChannel, 0);
}

void AddSecondHalf(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                   const TraceClipboard::Context& context) {
  CopyRangeToClipboard(clipboard, recording, range, false, context);
  for (Entry& entry : clipboard.recording.Entries()) {
    // Samples and leak are folded alike, so their sum remains the folded recorded trace. Both
    // folds need the full length and therefore come before the point count is halved.
    Fold(entry.ChannelSamples(kClipboardChannel));
    Fold(entry.ChannelLeak(kClipboardChannel));
    entry.SetChannelNumPoints(kClipboardChannel, entry.GetChannelNumPoints(kClipboardChannel) / 2);
  }
}

// Gives each entry an inclusive window of c entries that contains it, roughly centred and held
// inside the range at both ends. For entries 0..5 and c = 3 the windows are 0-2, 0-2, 1-3, 2-4,
// 3-5, 3-5. The range must hold at least c entries, or the first window would already run past its
// end.
std::vector<std::pair<int, int>> FlankingWindows(int first, int last, int c) {
  std::vector<std::pair<int, int>> windows;
  int t = first;
  int w = first + c - 1;
  for (int k = first; k <= last; ++k) {
    windows.emplace_back(t, w);
    // With an even c the centred window has one more entry before than after: c = 4 gives entry 3
    // of 0..5 the window 1-4.
    if (k - t >= c / 2 && w < last) {
      ++t;
      ++w;
    }
  }
  return windows;
}

std::string SubtractPnFlanking(TraceClipboard& clipboard, Recording& recording, int first, int last, int series,
                               int c, const TraceClipboard::Context& context) {
  const int channel = context.settingsChannel;
  if (c <= 1) return "Number <= 1";
  if (last - first + 1 < c) return "Number of flanking entries > NEntries";
  // Each leak in a window is read up to the common point count, so none may be absent.
  if (!AllLeak(recording, first, last, channel)) return "Not all entries have p/n";
  const int n = recording.GetEntry(first).GetNumPoints(channel);
  for (int e = first; e <= last; ++e)
    if (recording.GetEntry(e).GetNumPoints(channel) != n) return "Not all entries have the same number of points";
  clipboard.CopyEntries(first, last, series, recording, true, context);

  // The means come from the recorded leak traces, before any is replaced.
  const std::vector<std::pair<int, int>> windows = FlankingWindows(first, last, c);
  std::vector<std::vector<std::int32_t>> means;
  for (const auto& [t, w] : windows) {
    std::vector<std::int32_t> mean(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < mean.size(); ++i) {
      long double sum = 0;
      for (int e = t; e <= w; ++e) sum += recording.GetEntry(e).ChannelLeak(channel)[i];
      // Dividing by c is right because each window holds exactly c entries.
      mean[i] = ToSample(sum / c);
    }
    means.push_back(std::move(mean));
  }
  for (int e = first; e <= last; ++e) {
    Entry& entry = recording.GetEntry(e);
    const std::span<std::int32_t> samples = entry.ChannelSamples(channel);
    // Samples 70 with leak 30 return to 100; a mean of 25 then leaves 75.
    AddInto(samples, entry.ChannelLeak(channel), +1);
    std::vector<std::int32_t>& mean = means[static_cast<std::size_t>(e - first)];
    AddInto(samples, mean, -1);
    // Storing the mean as the new leak keeps samples plus leak equal to the recorded trace, so
    // DiscardLeak can still restore it. The vector is moved only after its last use.
    entry.SetLeak(channel, std::move(mean));
  }
  return {};
}

std::string SubtractSelectedRecords(TraceClipboard& clipboard, Recording& recording, int first, int last,
                                    std::span<const std::int32_t> selected, const TraceClipboard::Context& context) {
  const int channel = context.settingsChannel;
  clipboard.CopyEntries(first, last, recording.FindSeriesOfEntry(first), recording, true, context);
  // The selection is indexed by entry number in the recording, not by position in the range;
  // entries beyond its end count as unselected.
  const auto isSelected = [&selected](int e) {
    return e >= 0 && static_cast<std::size_t>(e) < selected.size() && selected[static_cast<std::size_t>(e)] != 0;
  };
  bool any = false;
  for (int e = first; e <= last; ++e) any = any || isSelected(e);
  if (!any) return "no recs selected";
  const auto n = static_cast<std::size_t>(recording.GetEntry(first).GetNumPoints(channel));
  std::vector<long double> sum(n, 0.0L);
  // Counted per sample so that short entries do not pull the mean down: 10 and 20 with a third
  // entry already ended give 15, not 10.
  std::vector<int> count(n, 0);
  for (int e = first; e <= last; ++e) {
    if (!isSelected(e)) continue;
    const std::span<const std::int32_t> samples = recording.GetEntry(e).ChannelSamples(channel);
    for (std::size_t i = 0; i < n && i < samples.size(); ++i) {
      sum[i] += samples[i];
      ++count[i];
    }
  }
  std::vector<std::int32_t> mean(n, 0);
  // Where no selected entry reaches, the mean is 0 and nothing is subtracted.
  for (std::size_t i = 0; i < n; ++i) mean[i] = count[i] > 0 ? ToSample(sum[i] / count[i]) : 0;
  // Unselected entries are corrected too. The mean is complete before any sample changes, and
  // samples beyond the first entry's length stay as they are.
  for (int e = first; e <= last; ++e) AddInto(recording.GetEntry(e).ChannelSamples(channel), mean, -1);
  return {};
}
