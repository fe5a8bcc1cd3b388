/*
 * Builds new series from several series of a recording and leaves them in the trace clipboard. The
 * commands test indices, sample intervals, point counts and scales before they write there, so a
 * refusal comes while the old content is still whole. Averaging copies the first series to the
 * clipboard and overwrites its samples; the noise merge and the extraction by name finish their
 * entries in local vectors, bring them onto one scale and then move them in. Source samples are
 * read from the settings channel, clipboard samples from channel 0.
 */
#include "editing/SeriesCombination.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "editing/EditRange.h"
#include "platform/WaitCursor.h"

namespace {

using Context = TraceClipboard::Context;

// Every series first..last names entries of the recording.
bool SeriesExist(const Recording& r, int first, int last) {
  // With first not negative, last not below first and last under the count, each index of the loop
  // below is valid for GetSeries.
  if (first < 0 || last < first || last >= r.GetSeriesCount()) return false;
  for (int s = first; s <= last; ++s) {
    int e = 0, n = 0;
    // The range itself is not needed here; e and n are dropped and the success of the call is what
    // counts.
    if (!SeriesEntries(r, s, e, n)) return false;
  }
  return true;
}

// The reason why the series cannot be averaged entry by entry, or empty.
std::string AverageMismatch(const Recording& r, int first, int last, int channel) {
  // The order of the checks matters: entry j of one series is compared with entry j of the first,
  // which is in range once the entry counts are known to agree.
  const Series& base = r.GetSeries(first);
  for (int s = first + 1; s <= last; ++s)
    if (r.GetSeries(s).entryCount != base.entryCount) return "Not all series have the same number of pulses";
  // Point i of each entry must lie at one time in all of them.
  for (int s = first + 1; s <= last; ++s)
    if (std::string refusal = SeriesIntervalRefusal(r, s, first); !refusal.empty()) return refusal;
  // Each property is checked over all entries before the next, so that the
  // message names the first kind of difference.
  auto differs = [&](auto property) {
    for (int j = 0; j < base.entryCount; ++j)
      for (int s = first + 1; s <= last; ++s)
        if (property(r.GetEntry(r.GetSeries(s).firstEntry + j), r.GetEntry(base.firstEntry + j))) return true;
    return false;
  };
  // The average runs over the point count of the first series' entry and indexes the other entries
  // with it, so a shorter one would be read past its end.
  if (differs([&](const Entry& a, const Entry& b) { return a.GetNumPoints(channel) != b.GetNumPoints(channel); }))
    return "Not all corresponding entries have the same number of data points";
  // Whether leak is summed is decided once per entry, from the copy of the first series; the leak
  // of the others is then read without another test.
  if (differs([&](const Entry& a, const Entry& b) { return a.HasLeak(channel) != b.HasLeak(channel); }))
    return "Not all entries have the same P/4 type";
  // The mean is taken of raw sample values, which is the mean of the currents when one unit means
  // the same in both entries.
  if (differs([&](const Entry& a, const Entry& b) { return !SameScale(a.GetScale(channel), b.GetScale(channel)); }))
    return kAverageScaleMessage;
  return {};
}

// Truncation is toward zero on both sides: a sum of 7 over 2 series gives 3, and -7 gives -3. The
// mean of 32-bit values lies between the smallest and the largest of them, so the cast cannot
// overflow.
std::int32_t TruncatedMean(double sum, int m) { return static_cast<std::int32_t>(std::trunc(sum / m)); }

// The entries of series first .. first+count-1, in order.
std::vector<int> EntriesOfSeries(const Recording& r, int first, int count) {
  // A series without entries adds nothing, so the result may be empty; MergeForNoise tests for
  // that before it uses the first element.
  std::vector<int> entries;
  for (int s = first; s < first + count; ++s) {
    const Series& ser = r.GetSeries(s);
    for (int e = ser.firstEntry; e < ser.firstEntry + ser.entryCount; ++e) entries.push_back(e);
  }
  return entries;
}

// One trace of Merge series (for noise): the entries end to end.
Entry JoinedEntry(const Recording& r, const std::vector<int>& entries, int length, int channel) {
  // The copy supplies the fields of the group's first entry; its samples are replaced below by the
  // joined ones.
  Entry joined = ClipboardEntryCopy(r.GetEntry(entries.front()), channel);
  joined.changed = r.GetEntry(entries.front()).changed;
  // Leak is kept when each entry of the group has it. Joining a part of them would give a leak
  // trace shorter than the samples, with its points beside the wrong ones.
  bool allLeak = true;
  for (int e : entries) allLeak = allLeak && r.GetEntry(e).HasLeak(channel);
  std::vector<std::int32_t> samples, leak;
  samples.reserve(static_cast<std::size_t>(length));
  if (allLeak) leak.reserve(static_cast<std::size_t>(length));
  for (int e : entries) {
    const Entry& entry = r.GetEntry(e);
    const auto part = entry.ChannelSamples(channel);
    samples.insert(samples.end(), part.begin(), part.end());
    if (!allLeak) continue;
    const auto leakPart = entry.ChannelLeak(channel);
    leak.insert(leak.end(), leakPart.begin(), leakPart.end());
  }
  joined.SetChannelData(0, std::move(samples));
  // Without a joined leak the flag must be cleared, because the copy of the first entry may still
  // be marked as having one.
  if (allLeak) joined.SetChannelLeak(0, std::move(leak));
  else joined.SetChannelHasLeak(0, 0);
  return joined;
}

// The protocol of the first group as it was applied, entry by entry.
std::vector<StimSegment> JoinedProtocol(const Recording& r, int first, int groupSize, bool& unreadable) {
  // The segment list is repeated for each entry with that entry's own voltage and duration, as
  // these may change from entry to entry. Two series of 3 entries with 4 segments give 24 segments
  // before equal neighbours are joined.
  std::vector<StimSegment> joined;
  for (int s = first; s < first + groupSize; ++s) {
    const Series& ser = r.GetSeries(s);
    for (int e = ser.firstEntry; e < ser.firstEntry + ser.entryCount; ++e) {
      for (int k = 0; k < ser.GetSegmentCount(); ++k) {
        StimSegment segment = ser.segments[static_cast<std::size_t>(k)];
        // A failed read does not stop the merge: the segment is appended all the same, and the
        // flag becomes a notice beside a filled clipboard.
        if (!r.GetStimSegmentValues(e, -1, k, &segment.V, &segment.T)) unreadable = true;
        AppendJoiningEqualVoltages(joined, segment);
      }
    }
  }
  return joined;
}

}  // namespace

// The new segment is compared with its neighbour after each join, until the voltages differ or one
// segment is left. 10 mV for 5 ms followed by 10 mV for 3 ms becomes 10 mV for 8 ms.
void AppendJoiningEqualVoltages(std::vector<StimSegment>& segments, const StimSegment& segment) {
  segments.push_back(segment);
  while (segments.size() >= 2) {
    StimSegment& previous = segments[segments.size() - 2];
    const StimSegment& last = segments.back();
    // Written as a negated comparison so that a voltage that is not a number ends the loop instead
    // of being joined.
    if (!(std::fabs(last.V - previous.V) < 1e-15)) return;
    // The sum must be taken before the assignment below overwrites previous.T. The joined segment
    // keeps the other fields of the later one.
    const double duration = previous.T + last.T;
    previous = last;
    previous.T = duration;
    segments.pop_back();
  }
}

CombinationResult AverageOfSeries(TraceClipboard& clipboard, int first, int last, Recording& source,
                                  const Context& context) {
  // A single series is refused here too, without a message, since a mean needs at least two.
  if (last <= first || !SeriesExist(source, first, last)) return {};
  const int channel = context.settingsChannel;
  if (std::string why = AverageMismatch(source, first, last, channel); !why.empty()) return {false, why};
  platform::WaitCursor wait;
  // From here on the clipboard changes, so a new check belongs above this line. The copy gives the
  // target entries their fields and the size of their traces.
  clipboard.CopySeries(first, source, false, context);
  const int m = last - first + 1;
  const int entries = source.GetSeries(first).entryCount;
  for (int j = 0; j < entries; ++j) {
    Entry& target = clipboard.recording.GetEntry(j);
    const int n = target.GetChannelNumPoints(0);
    const bool leak = target.ChannelHasLeak(0);
    // A double holds sums of 32-bit integers exactly up to 2^53, which more than four million
    // series would be needed to reach. Without leak, leakSum is empty and the loop that writes
    // leak values does nothing.
    std::vector<double> sum(static_cast<std::size_t>(n), 0.0), leakSum(leak ? sum.size() : 0, 0.0);
    for (int s = first; s <= last; ++s) {
      const Entry& entry = source.GetEntry(source.GetSeries(s).firstEntry + j);
      const auto samples = entry.ChannelSamples(channel);
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += samples[i];
      if (!leak) continue;
      const auto leakValues = entry.ChannelLeak(channel);
      for (std::size_t i = 0; i < leakSum.size(); ++i) leakSum[i] += leakValues[i];
    }
    auto samples = target.ChannelSamples(0);
    for (std::size_t i = 0; i < sum.size(); ++i) samples[i] = TruncatedMean(sum[i], m);
    auto leakValues = target.ChannelLeak(0);
    for (std::size_t i = 0; i < leakSum.size(); ++i) leakValues[i] = TruncatedMean(leakSum[i], m);
  }
  return {true, ""};
}

CombinationResult MergeForNoise(TraceClipboard& clipboard, int first, int last, int groupSize,
                                Recording& source, const Context& context) {
  if (groupSize < 1 || !SeriesExist(source, first, last)) return {};
  // Integer division drops an incomplete last group: 7 series in groups of 3 give 2 groups, and
  // the seventh series is not used.
  const int groups = (last - first + 1) / groupSize;
  if (groups < 1) return {};
  const int channel = context.settingsChannel;
  // A joined trace has one sample interval: each joined series is read with the first's.
  for (int s = first + 1; s < first + groups * groupSize; ++s)
    if (std::string refusal = SeriesIntervalRefusal(source, s, first); !refusal.empty()) return {false, refusal};

  // This first pass collects and checks the groups without writing anything, so that a fault in
  // the last group still leaves the clipboard alone.
  std::vector<std::vector<int>> members;
  std::vector<int> lengths;
  for (int g = 0; g < groups; ++g) {
    std::vector<int> entries = EntriesOfSeries(source, first + g * groupSize, groupSize);
    if (entries.empty()) return {};
    std::vector<int> counts;
    const double scale = source.GetEntry(entries.front()).GetScale(channel);
    for (int e : entries) {
      counts.push_back(source.GetEntry(e).GetNumPoints(channel));
      // Inside a group the raw samples are put end to end without conversion, so their scales must
      // agree. Differences between groups are dealt with later, by OntoOneScale.
      if (!SameScale(source.GetEntry(e).GetScale(channel), scale)) return {false, kMergeScaleMessage};
    }
    const std::optional<int> length = JoinedPointCount(counts);
    if (!length) return {false, kTooManyPointsMessage};
    members.push_back(std::move(entries));
    lengths.push_back(*length);
  }
  bool unreadable = false;
  std::vector<StimSegment> protocol = JoinedProtocol(source, first, groupSize, unreadable);
  // The count is taken after equal neighbours were joined, so many entries that stay at one
  // voltage need few segments.
  if (protocol.size() > 32767) return {false, kTooManySegmentsMessage};

  platform::WaitCursor wait;
  // The traces form one series, read with one scale: groups recorded at
  // other gains keep their currents only on it.
  std::vector<Entry> joined;
  // Runs parallel to joined and holds the first series of each group, by which a refusal can name
  // the traces that do not fit together.
  std::vector<int> groupSeries;
  for (int g = 0; g < groups; ++g) {
    joined.push_back(JoinedEntry(source, members[static_cast<std::size_t>(g)], lengths[static_cast<std::size_t>(g)],
                                 channel));
    groupSeries.push_back(first + g * groupSize);
  }
  if (std::string refusal = OntoOneScale(joined, groupSeries); !refusal.empty()) return {false, refusal};
  Recording& clip = clipboard.recording;
  Series& series = StartOneSeries(clip, source, first, groups);
  // The scale must be read after OntoOneScale and before the next loop, which moves the entries
  // out of joined.
  series.Gain = joined.front().GetChannelScale(0);
  for (int g = 0; g < groups; ++g) clip.GetEntry(g) = std::move(joined[static_cast<std::size_t>(g)]);
  ClearAnalysisResults(clip, context.varMeanDefaults);
  // Replaces the segments of the first series, which describe one entry and not the joined trace.
  series.segments = std::move(protocol);
  clipboard.clipboardHoldsOneEntry = groups == 1;
  return {true, unreadable ? "coul not read a, T" : ""};
}

std::string MergeSeveralSeries(TraceClipboard& clipboard, int first, int last, Recording& source,
                               const Context& context) {
  if (!SeriesExist(source, first, last)) return {};
  platform::WaitCursor wait;
  // The series are gathered in a recording of the command's own, so that a
  // series that cannot join leaves the user's clipboard as it was.
  TraceClipboard work;
  Recording scratch;
  // The first series goes through the local clipboard into scratch, where it becomes series 0, the
  // one the later series are appended to.
  work.CopySeries(first, source, false, context);
  work.PasteSeriesAfter(0, scratch);
  std::vector<int> later;
  for (int s = first + 1; s <= last; ++s) later.push_back(s);
  const std::string refusal = AppendSeries(scratch, 0, first + 1, source, later, context.settingsChannel);
  if (!refusal.empty()) return refusal;
  // The user's clipboard is written once, after the append has succeeded.
  clipboard.CopySeries(0, scratch, false, context);
  return {};
}

CombinationResult ExtractSameNameSeries(TraceClipboard& clipboard, const std::string& name, const Recording& source,
                                        const Context& context) {
  std::vector<int> matching;
  for (int s = 0; s < source.GetSeriesCount(); ++s) {
    int e = 0, n = 0;
    // The name must match exactly, and a matching series whose entries cannot be found is left out
    // without a message.
    if (source.GetSeries(s).itemText.text == name && SeriesEntries(source, s, e, n)) matching.push_back(s);
  }
  if (matching.empty()) return {};
  for (std::size_t k = 1; k < matching.size(); ++k)
    if (std::string refusal = SeriesIntervalRefusal(source, matching[k], matching.front()); !refusal.empty())
      return {false, refusal};
  platform::WaitCursor wait;
  std::vector<Entry> entries;
  std::vector<int> owners;
  for (int s : matching) {
    const Series& ser = source.GetSeries(s);
    for (int e = ser.firstEntry; e < ser.firstEntry + ser.entryCount; ++e) {
      Entry copy = ClipboardEntryCopy(source.GetEntry(e), context.settingsChannel);
      // The points and their marker are reset together, so that the marker does not speak of
      // points that are gone.
      copy.baselinePoints.Clear();
      copy.baselineMarker = Entry::kNoBaselinePoints;
      entries.push_back(std::move(copy));
      // Runs parallel to entries: entry k came from series owners[k].
      owners.push_back(s);
    }
  }
  // The series is read with its first entry's scale: series of other gains
  // keep their currents only on one scale.
  if (std::string refusal = OntoOneScale(entries, owners); !refusal.empty()) return {false, refusal};
  Recording& clip = clipboard.recording;
  const int n = static_cast<int>(entries.size());
  // Gain is taken before the next line moves the first entry away, and after OntoOneScale may have
  // changed its scale.
  StartOneSeries(clip, source, matching.front(), n).Gain = entries.front().GetChannelScale(0);
  for (int k = 0; k < n; ++k) clip.GetEntry(k) = std::move(entries[static_cast<std::size_t>(k)]);
  ClearAnalysisResults(clip, context.varMeanDefaults);
  clip.ClearAllChanged();
  clipboard.clipboardHoldsOneEntry = n == 1;
  return {true, ""};
}
