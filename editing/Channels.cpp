/*
 * Edits the channel lists of a range's entries and copies stimulus segments between series. Both
 * channel edits check first and then, entry by entry, take the whole channel vector out with
 * ReleaseChannels, change it and hand it back with AdoptChannels. DeleteChannel backs the range up
 * into the clipboard before it erases. PasteAsNewChannel builds every new channel aside, and takes
 * the channels out again when the series' other channels turn out not to fit. Both finish by
 * renewing the series' channel count.
 */
#include "editing/Channels.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "core/recording/RecordingTables.h"
#include "editing/Pieces.h"
#include "platform/WaitCursor.h"

namespace {

// Reads the count from the range's first entry, so it has to run after the entries have their
// final channels.
void SetSeriesChannelCount(Recording& recording, const EntryRange& range) {
  recording.GetSeries(range.series).channelCount = recording.GetEntry(range.first).GetChannelCount();
}

}  // namespace

std::string DeleteChannelRefusal(const Recording& recording, const EntryRange& range) {
  const int channels = recording.GetEntry(range.first).GetChannelCount();
  // The first offending entry decides the text: counts 2, 1 give the one-channel refusal, counts
  // 3, 2, 1 the unequal one.
  for (int e = range.first; e <= range.last; ++e) {
    const int n = recording.GetEntry(e).GetChannelCount();
    if (n < 2) return "only 1 channel present in at least 1 entry";
    if (n != channels) return "Not all entries have the same number of channel";
  }
  return {};
}

void DeleteChannel(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                   const TraceClipboard::Context& context) {
  // The refusal text is dropped here; a caller that wants to show it asks DeleteChannelRefusal
  // itself.
  if (!DeleteChannelRefusal(recording, range).empty()) return;
  platform::WaitCursor wait;
  // Resolved once, before anything is erased, and used for every entry. The equal channel counts
  // checked above make an index that is valid in the first entry valid in the others.
  const auto deleted =
      static_cast<std::ptrdiff_t>(recording.GetEntry(range.first).GetCurrentChannel(context.settingsChannel));
  // Must come before the loop, while the entries still have the channel that is to be backed up.
  clipboard.CopyEntries(range.first, range.last, range.series, recording, true, context);
  for (int e = range.first; e <= range.last; ++e) {
    Entry& entry = recording.GetEntry(e);
    std::vector<EntryChannel> channels = entry.ReleaseChannels();
    channels.erase(channels.begin() + deleted);
    // Measured before the channels are moved back into the entry. With 500 and 800 samples left,
    // the fit curve is trimmed to 800.
    int longest = 0;
    for (const EntryChannel& c : channels) longest = std::max(longest, static_cast<int>(c.samples.size()));
    entry.AdoptChannels(std::move(channels));
    // A fit curve cannot reach past the samples that are left.
    TrimFitCurve(recording.GetFitCurve(e), longest);
  }
  SetSeriesChannelCount(recording, range);
}

std::string PasteAsNewChannel(const TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                              int settingsChannel) {
  if (clipboard.EntryCount() == 0) return "Nothing to paste";
  // Surplus clipboard entries are ignored: a range of 3 with 5 entries in the clipboard uses
  // entries 0 to 2.
  if (clipboard.EntryCount() < range.Count()) return "not enough entries to paste";
  // A channel is read at its series' sample interval: one recorded at
  // another would be stretched.
  const Recording& clip = clipboard.recording;
  const double seriesInterval = recording.GetSeries(range.series).SampleTime;
  for (int k = 0; k < range.Count(); ++k) {
    const double interval = clip.GetSeries(clip.FindSeriesOfEntry(k)).SampleTime;
    if (!SameSampleInterval(interval, seriesInterval, clip.GetEntry(k).GetChannelNumPoints(0)))
      return IntervalRefusal(interval, SeriesName(range.series), seriesInterval);
  }
  // The first entry's new channel, where it gets one, is read with its own
  // scale; every other trace joins the channel it will be read as.
  const Series& target = recording.GetSeries(range.series);
  const int first = target.firstEntry;
  const bool firstInRange = first >= range.first && first < range.first + range.Count();
  // A new channel's index is the entry's channel count before the paste: a first entry with
  // channels 0 and 1 gets channel 2, and then has 3 channels.
  const int firstNew = recording.GetEntry(first).GetChannelCount();
  SeriesSteps steps(recording, range.series, settingsChannel, firstInRange ? firstNew + 1 : 0);
  if (firstInRange) steps.Start(firstNew, clip.GetEntry(first - range.first).GetChannelScale(0));
  for (int k = 0; k < range.Count(); ++k)
    steps.Join(recording.GetEntry(range.first + k).GetChannelCount(), clip.GetEntry(k).GetChannelScale(0), k);
  // Filled completely before the recording is touched, so that a refusal in the loop below needs
  // no undoing.
  std::vector<EntryChannel> added(static_cast<std::size_t>(range.Count()));
  for (int k = 0; k < range.Count(); ++k) {
    const Entry& source = clip.GetEntry(k);
    EntryChannel& channel = added[static_cast<std::size_t>(k)];
    // Asked for only after every trace has joined, because a later trace can still make the step
    // finer.
    channel.scale = steps.Step(recording.GetEntry(range.first + k).GetChannelCount());
    auto samples = Rescaled(source.ChannelSamples(0), source.GetChannelScale(0), channel.scale);
    channel.leakFlag = source.GetChannelLeakFlag(0);
    // With the leak flag clear an empty span goes in, so leak values the source may still hold are
    // not carried over.
    auto leak = Rescaled(channel.leakFlag ? source.ChannelLeak(0) : std::span<const std::int32_t>{},
                         source.GetChannelScale(0), channel.scale);
    if (!samples || !leak) return steps.ClipboardRefusal();
    channel.samples = std::move(*samples);
    channel.leak = std::move(*leak);
  }
  platform::WaitCursor wait;
  for (int k = 0; k < range.Count(); ++k) {
    Entry& entry = recording.GetEntry(range.first + k);
    std::vector<EntryChannel> channels = entry.ReleaseChannels();
    channels.push_back(std::move(added[static_cast<std::size_t>(k)]));
    entry.AdoptChannels(std::move(channels));
  }
  // The series' other channels that move are checked with the new ones in
  // place, as the series will be read; they go again where they do not fit.
  if (!steps.SeriesFits(recording)) {
    // Each new channel was pushed last, so removing the last one restores the entry's former list.
    for (int k = 0; k < range.Count(); ++k) {
      Entry& entry = recording.GetEntry(range.first + k);
      std::vector<EntryChannel> channels = entry.ReleaseChannels();
      channels.pop_back();
      entry.AdoptChannels(std::move(channels));
    }
    return steps.ClipboardRefusal();
  }
  // Changes the series' other channels, so it waits until SeriesFits has accepted them.
  steps.MoveSeries(recording);
  SetSeriesChannelCount(recording, range);
  return {};
}

std::string CopyPulseProtocol(Recording& store, const Recording& recording, int series) {
  if (series < 0 || series >= recording.GetSeriesCount()) return {};
  const Series& source = recording.GetSeries(series);
  if (source.GetSegmentCount() == 0) return "No protocol present";
  // Series 0 must exist before it can take the segments; a store that already has it keeps its
  // tables and only the segments are replaced.
  if (store.GetSeriesCount() == 0) AllocateRecordingTables(store, 1, 1);
  store.GetSeries(0).segments = source.segments;
  return {};
}

std::string PastePulseProtocol(const Recording& store, Recording& recording, int series) {
  if (series < 0 || series >= recording.GetSeriesCount()) return {};
  if (store.GetSeriesCount() == 0 || store.GetSeries(0).GetSegmentCount() == 0) return "nothing to paste";
  recording.GetSeries(series).segments = store.GetSeries(0).segments;
  return {};
}
