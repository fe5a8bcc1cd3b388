/*
 * Regroups traces into new entries and series. Joining, cutting and extracting leave their result
 * in the clipboard, while ConcatenateSeries changes the recording through AppendSeries and then
 * copies the last joined series to the clipboard. Each function settles its own refusals before it
 * writes to the clipboard. Those that set clipboardHoldsOneEntry themselves do so because they
 * replace the entries directly, and ExchangeEntry relies on that flag.
 */
#include "editing/Concatenation.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "editing/EditRange.h"
#include "platform/WaitCursor.h"

namespace {

using Samples = std::vector<std::int32_t>;

// A piece of a trace: `count` points from `from` of the samples (and of the
// leak trace, when the source has one).
Entry Piece(const Entry& source, int channel, int from, int count) {
  // The piece has a single channel in slot 0, whichever channel it was read from.
  Entry piece;
  piece.SetChannelScale(0, source.GetScale(channel));
  const auto samples = source.ChannelSamples(channel).subspan(static_cast<std::size_t>(from),
                                                              static_cast<std::size_t>(count));
  piece.SetChannelData(0, Samples(samples.begin(), samples.end()));
  if (source.HasLeak(channel)) {
    const auto leak = source.ChannelLeak(channel).subspan(static_cast<std::size_t>(from),
                                                          static_cast<std::size_t>(count));
    piece.SetChannelLeak(0, Samples(leak.begin(), leak.end()));
    // This flag is read by channel index, so the settings channel is first resolved with
    // GetCurrentChannel.
    piece.SetChannelLeakFlag(0, source.GetChannelLeakFlag(source.GetCurrentChannel(channel)));
  }
  return piece;
}

}  // namespace

std::string ConcatenateTraces(TraceClipboard& clipboard, int first, int last, int series, Recording& recording,
                              const TraceClipboard::Context& context) {
  int seriesFirst = 0, seriesCount = 0;
  if (first >= last || !SeriesEntries(recording, series, seriesFirst, seriesCount)) return {};
  if (first < seriesFirst || last >= seriesFirst + seriesCount) return {};
  const int channel = context.settingsChannel;
  std::vector<int> counts;
  bool anyLeak = false;
  // A first pass over the counts lets a join that is too long be refused before any memory is
  // reserved. It also finds out whether a leak trace is needed, which must be known before the
  // first entry is copied.
  for (int e = first; e <= last; ++e) {
    counts.push_back(recording.GetEntry(e).GetNumPoints(channel));
    anyLeak = anyLeak || recording.GetEntry(e).HasLeak(channel);
  }
  const std::optional<int> length = JoinedPointCount(counts);
  if (!length) return kTooManyPointsMessage;

  platform::WaitCursor wait;
  Samples samples, leak;
  samples.reserve(static_cast<std::size_t>(*length));
  if (anyLeak) leak.reserve(static_cast<std::size_t>(*length));
  for (int e = first; e <= last; ++e) {
    const Entry& entry = recording.GetEntry(e);
    const auto part = entry.ChannelSamples(channel);
    samples.insert(samples.end(), part.begin(), part.end());
    if (!anyLeak) continue;
    if (entry.HasLeak(channel)) {
      const auto leakPart = entry.ChannelLeak(channel);
      leak.insert(leak.end(), leakPart.begin(), leakPart.end());
    } else {
      // Zeros keep the leak trace aligned with the samples: an entry of 100 points without leak,
      // followed by one of 50 with leak, gives 100 zeros and then the 50 leak values.
      leak.insert(leak.end(), part.size(), 0);
    }
  }
  // Supplies the remaining fields from entry first; its samples, and its leak trace if any entry
  // has one, are then replaced by the joined ones.
  clipboard.CopyEntry(first, series, recording, false, context);
  Entry& joined = clipboard.recording.GetEntry(0);
  joined.SetChannelData(0, std::move(samples));
  if (anyLeak) joined.SetChannelLeak(0, std::move(leak));
  return {};
}

std::string CutEntryInPieces(TraceClipboard& clipboard, int entry, int pieces, Recording& recording,
                             const TraceClipboard::Context& context) {
  if (entry < 0 || entry >= recording.GetEntryCount()) return {};
  const int channel = context.settingsChannel;
  const Entry& source = recording.GetEntry(entry);
  const int n = source.GetNumPoints(channel);
  if (pieces < 2) return "NCut <2";
  // Also turns away an empty trace, since at least 2 pieces are asked for by now.
  if (pieces > n) return "NCut > NData";

  platform::WaitCursor wait;
  // Rounded up: 10 points in 4 pieces give a length of 3 and pieces of 3, 3, 3 and 1 points.
  const int length = n / pieces + (n % pieces ? 1 : 0);
  std::vector<Entry> cut;
  for (int u = 0; u < pieces; ++u) {
    // Computed in 64 bits because the start of a late piece can lie beyond the trace. With 5
    // points in 4 pieces the length is 2 and the last piece would start at 6; its count is clamped
    // to 0 and its start set to 0, as subspan must not begin past the end.
    const long long from = static_cast<long long>(u) * length;
    const int count = static_cast<int>(std::clamp<long long>(n - from, 0, length));
    cut.push_back(Piece(source, channel, count > 0 ? static_cast<int>(from) : 0, count));
  }
  Recording& clip = clipboard.recording;
  // The series record is based on the entry's own series, but each piece carries just one channel,
  // so the count is set to match.
  StartOneSeries(clip, recording, recording.FindSeriesOfEntry(entry), pieces).channelCount = 1;
  for (int u = 0; u < pieces; ++u) clip.GetEntry(u) = std::move(cut[static_cast<std::size_t>(u)]);
  ClearAnalysisResults(clip, context.varMeanDefaults);
  // At least two pieces were made, so the clipboard cannot hold a single entry.
  clipboard.clipboardHoldsOneEntry = 0;
  return {};
}

int ConcatenateSeries(TraceClipboard& clipboard, std::span<const int> ticked, Recording& recording,
                      const TraceClipboard::Context& context, std::string& refusal) {
  refusal.clear();
  std::vector<int> chosen;
  const int limit = std::min(recording.GetSeriesCount(), static_cast<int>(ticked.size()));
  for (int s = 0; s < limit; ++s) {
    int first = 0, count = 0;
    // A ticked series counts only if its entries all lie inside the recording; one with no entries
    // still counts.
    if (ticked[static_cast<std::size_t>(s)] && SeriesEntries(recording, s, first, count)) chosen.push_back(s);
  }
  // Leaves the refusal empty, which tells this -1 apart from the one returned when AppendSeries
  // refuses.
  if (chosen.size() < 2) return -1;
  platform::WaitCursor wait;
  const int target = chosen.front();
  // All series join in one step, so that a refusal changes nothing.
  const std::vector<int> joining(chosen.begin() + 1, chosen.end());
  refusal = AppendSeries(recording, target, target + 1, recording, joining, context.settingsChannel);
  if (!refusal.empty()) return -1;
  // The clipboard holds the last appended series, as after appending each through it.
  clipboard.CopySeries(chosen.back(), recording, false, context);
  return target;
}

std::string ExtractRecords(TraceClipboard& clipboard, int first, int last, std::span<const std::int32_t> marks,
                           Recording& recording, const TraceClipboard::Context& context) {
  if (first < 0 || last < first || last >= recording.GetEntryCount()) return {};
  std::vector<int> chosen;
  for (int e = first; e <= last; ++e) {
    const auto i = static_cast<std::size_t>(e);
    // Entries beyond the end of a shorter, non-empty mark list count as unmarked.
    if (marks.empty() || (i < marks.size() && marks[i] != 0)) chosen.push_back(e);
  }
  if (chosen.empty()) return "No records selected";

  platform::WaitCursor wait;
  // Brings over the series record of entry first; the entries are replaced below by the chosen
  // ones. The range is not held to one series, so entries of a neighbouring series end up in this
  // one too.
  clipboard.CopySeries(recording.FindSeriesOfEntry(first), recording, false, context);
  Recording& clip = clipboard.recording;
  const int q = static_cast<int>(chosen.size());
  clip.AllocEntryTables(q);
  for (int k = 0; k < q; ++k)
    clip.GetEntry(k) = ClipboardEntryCopy(recording.GetEntry(chosen[static_cast<std::size_t>(k)]),
                                          context.settingsChannel);
  // The copied record still has the count of the whole series, say 20 where only 3 entries were
  // chosen.
  clip.GetSeries(0).entryCount = q;
  clipboard.clipboardHoldsOneEntry = q == 1;
  return {};
}
