/*
 * Edits the stretch of each entry between two cursors, and moves traces between samples, clipboard
 * and fit curves. DeletePiece and ExtractPiece clamp the cursors with ClampedWindow and cut
 * samples and leak trace alike, the first in the recording after a backup, the second in the
 * clipboard copy. PasteAsFit and ReplacePiece bring clipboard values in: they check sampling
 * intervals and gather scales in a SeriesSteps, convert everything, test the series, and write
 * only when nothing was refused. CutFitCurve and TrimFitCurve keep a fit curve in line with
 * samples that were removed.
 */
#include "editing/Pieces.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/WaitCursor.h"

namespace {

using Samples = std::vector<std::int32_t>;

// `right` is inclusive: cutting 3..5 from 10 values leaves 7. The caller must supply 0 <= left <=
// right < size, which ClampedWindow ensures for a channel that has points.
Samples Without(std::span<const std::int32_t> values, int left, int right) {
  Samples kept(values.begin(), values.begin() + left);
  kept.insert(kept.end(), values.begin() + right + 1, values.end());
  return kept;
}

Samples Between(std::span<const std::int32_t> values, int left, int right) {
  return Samples(values.begin() + left, values.begin() + right + 1);
}

// Replaces a channel's samples, and its leak trace when it has one.
void SetChannel(Entry& entry, int channel, Samples samples, Samples leak) {
  // Asked before the samples are replaced, so the answer does not depend on what SetChannelData
  // does with the leak.
  const bool hasLeak = entry.ChannelHasLeak(channel);
  entry.SetChannelData(channel, std::move(samples));
  if (hasLeak) entry.SetChannelLeak(channel, std::move(leak));
}

// Whether clipboard entry k, of `length` points, may be written into entry
// e: sampled at its series' interval. Else `refusal` says why.
bool SameInterval(const TraceClipboard& clipboard, int k, int length, const Recording& recording, int e,
                  std::string& refusal) {
  // The interval belongs to the series, so each side looks up the series of its own entry; the
  // clipboard is a recording with series of its own.
  const Recording& clip = clipboard.recording;
  const int series = recording.FindSeriesOfEntry(e);
  const double interval = clip.GetSeries(clip.FindSeriesOfEntry(k)).SampleTime;
  const double entryInterval = recording.GetSeries(series).SampleTime;
  if (SameSampleInterval(interval, entryInterval, length)) return true;
  refusal = IntervalRefusal(interval, SeriesName(series), entryInterval);
  return false;
}

// The first `length` values of clipboard entry k (its leak trace with
// `leak`) on `step`; none, with the reason, when they do not fit in 32 bits
// there.
std::optional<Samples> ClipboardValues(const TraceClipboard& clipboard, int k, bool leak, int length, double step,
                                       const SeriesSteps& steps, std::string& refusal) {
  const Entry& source = clipboard.recording.GetEntry(k);
  // Clipboard traces are read from channel 0, whichever channel they are pasted into. `length`
  // must not exceed the trace, so callers limit it by the clipboard entry's point count.
  const auto values = (leak ? source.ChannelLeak(0) : source.ChannelSamples(0)).first(static_cast<std::size_t>(length));
  auto rescaled = Rescaled(values, source.GetChannelScale(0), step);
  if (!rescaled) refusal = steps.ClipboardRefusal();
  return rescaled;
}

}  // namespace

// The right cursor is clamped first and then bounds the left, so left <= right holds even for
// reversed cursors. With 100 points, 90..150 becomes 90..99 and 120..150 becomes 99..99. For n = 0
// the result is 0..0 although no such sample exists, hence the callers skip empty channels.
GreenCursors ClampedWindow(GreenCursors cursors, int n) {
  const int right = std::clamp(cursors.right, 0, std::max(n - 1, 0));
  const int left = std::clamp(cursors.left, 0, right);
  return {left, right};
}

void CutFitCurve(FitCurve& fit, int left, int right) {
  if (!fit.present) return;
  const long long start = fit.start;
  const long long end = start + fit.Count() - 1;
  const int removed = right - left + 1;
  // Converts a sample number to a position in the curve using fit.start at the moment of the call,
  // so values must be erased before fit.start is changed.
  auto at = [&fit](long long sample) { return fit.values.begin() + static_cast<std::ptrdiff_t>(sample - fit.start); };
  if (end < left) return;
  if (start > right) {
    fit.start -= removed;
  } else if (start < left && end <= right) {
    fit.values.erase(at(left), fit.values.end());
  } else if (start >= left && end <= right) {
    fit.values = {};
    fit.present = 0;
  } else if (start >= left) {
    fit.values.erase(fit.values.begin(), at(right + 1));
    fit.start = left;
  } else {
    fit.values.erase(at(left), at(right + 1));
  }
}

// Drops what a curve holds at or beyond sample n: a curve of 50 values starting at 80 keeps 20
// when n is 100, and one starting at 100 or later is removed.
void TrimFitCurve(FitCurve& fit, int n) {
  if (!fit.present || static_cast<long long>(fit.start) + fit.Count() <= n) return;
  if (fit.start >= n) {
    fit.values = {};
    fit.present = 0;
    return;
  }
  fit.values.resize(static_cast<std::size_t>(n - fit.start));
}

PasteResult PasteAsFit(const TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                       int settingsChannel, const GreenCursorIndices* cursors) {
  const int available = clipboard.EntryCount();
  if (available == 0) return {};
  platform::WaitCursor wait;
  // A series is filled pairwise until either side runs out; a single entry takes the clipboard's
  // first trace.
  const int count = range.wholeSeries ? std::min(range.Count(), available) : 1;
  // Every curve is made before the first is stored, so that a refusal
  // leaves all of them as they were.
  std::vector<FitCurve> curves;
  PasteResult result;
  SeriesSteps steps(recording, range.series, settingsChannel);
  for (int k = 0; k < count; ++k) {
    const int e = range.first + k;
    const int clipPoints = clipboard.recording.GetEntry(k).GetChannelNumPoints(0);
    const int n = recording.GetEntry(e).GetNumPoints(settingsChannel);
    FitCurve fit;
    int length = std::min(clipPoints, n);
    if (cursors) {
      const GreenCursors g = (*cursors)(e);
      fit.start = std::max(g.left, 0);
      const int right = std::min(g.right, n - 1);
      // A window wholly beyond the entry gives an empty curve here rather than one clamped to the
      // last sample: with 100 points and cursors at 120..150, right is 99, start is 120 and the
      // length is 0.
      length = right < fit.start ? 0 : std::min(clipPoints, right - fit.start + 1);
    }
    if (!SameInterval(clipboard, k, length, recording, e, result.refusal)) return result;
    // Only the size is set for now; the second pass reads it back through Count() to know how many
    // values to convert.
    fit.values.resize(static_cast<std::size_t>(length));
    // An empty curve brings no values, so its scale has no say in the common step.
    if (length > 0) steps.Join(settingsChannel, clipboard.recording.GetEntry(k).GetChannelScale(0), k);
    curves.push_back(std::move(fit));
  }
  for (int k = 0; k < count; ++k) {
    FitCurve& fit = curves[static_cast<std::size_t>(k)];
    // Asked in a second pass because the step can depend on every scale joined in the first.
    const double step = steps.StepOf(recording.GetEntry(range.first + k), settingsChannel);
    auto values = ClipboardValues(clipboard, k, false, fit.Count(), step, steps, result.refusal);
    if (!values) return result;
    fit.values = std::move(*values);
  }
  if (!steps.SeriesFits(recording)) {
    result.refusal = steps.ClipboardRefusal();
    return result;
  }
  // From here on the recording changes, and no refusal can follow.
  steps.MoveSeries(recording);
  for (int k = 0; k < count; ++k) {
    const int e = range.first + k;
    FitCurve& made = curves[static_cast<std::size_t>(k)];
    recording.FreeFitCurve(e);
    recording.AllocFitCurve(e, made.Count());
    FitCurve& fit = recording.GetFitCurve(e);
    fit.present = kFitCurveWithoutResults;
    fit.start = made.start;
    fit.values = std::move(made.values);
  }
  result.written = true;
  return result;
}

void DeletePiece(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                 const GreenCursorIndices& cursors, const TraceClipboard::Context& context) {
  platform::WaitCursor wait;
  // The whole range is backed up before the first cut, since the removed samples cannot be
  // regained from what remains.
  CopyRangeToClipboard(clipboard, recording, range, true, context);
  const int channel = context.settingsChannel;
  for (int e = range.first; e <= range.last; ++e) {
    Entry& entry = recording.GetEntry(e);
    const int n = entry.GetNumPoints(channel);
    if (n <= 0) continue;
    const GreenCursors w = ClampedWindow(cursors(e), n);
    // One window serves samples, leak trace and fit curve, so sample i still belongs to leak value
    // i afterwards. The shortened copies are complete before SetChannel replaces the data they
    // were read from.
    SetChannel(entry, channel, Without(entry.ChannelSamples(channel), w.left, w.right),
               entry.ChannelHasLeak(channel) ? Without(entry.ChannelLeak(channel), w.left, w.right) : Samples{});
    CutFitCurve(recording.GetFitCurve(e), w.left, w.right);
  }
}

void ExtractPiece(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                  const GreenCursorIndices& cursors, const TraceClipboard::Context& context) {
  platform::WaitCursor wait;
  // The copy is cut down in place afterwards; the recording itself keeps its samples.
  CopyRangeToClipboard(clipboard, recording, range, false, context);
  for (int k = 0; k < std::min(clipboard.EntryCount(), range.Count()); ++k) {
    Entry& piece = clipboard.recording.GetEntry(k);
    const int n = piece.GetChannelNumPoints(0);
    if (n <= 0) continue;
    const GreenCursors w = ClampedWindow(cursors(range.first + k), n);
    SetChannel(piece, 0, Between(piece.ChannelSamples(0), w.left, w.right),
               piece.ChannelHasLeak(0) ? Between(piece.ChannelLeak(0), w.left, w.right) : Samples{});
  }
}

PasteResult ReplacePiece(const TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                         const GreenCursorIndices& cursors, int settingsChannel) {
  // One stretch to overwrite: where it goes, and its converted values once the second pass has
  // made them.
  struct Piece {
    int entry = 0;
    int left = 0;
    int length = 0;
    bool withLeak = false;
    Samples samples;
    std::optional<Samples> leak;
  };
  const int count = std::min(range.Count(), clipboard.EntryCount());
  std::vector<Piece> pieces;
  PasteResult result;
  SeriesSteps steps(recording, range.series, settingsChannel);
  for (int k = 0; k < count; ++k) {
    const int e = range.first + k;
    const Entry& entry = recording.GetEntry(e);
    const int n = entry.GetNumPoints(settingsChannel);
    if (n <= 0) continue;
    const GreenCursors w = ClampedWindow(cursors(e), n);
    const Entry& source = clipboard.recording.GetEntry(k);
    // A clipboard trace shorter than the window replaces only its front: 60 points pasted at
    // 100..199 change 100..159.
    const int length = std::min(w.right - w.left + 1, source.GetChannelNumPoints(0));
    if (length <= 0) continue;
    if (!SameInterval(clipboard, k, length, recording, e, result.refusal)) return result;
    steps.Join(settingsChannel, source.GetChannelScale(0), k);
    // The leak is replaced only when both sides have one; otherwise the entry's leak trace stays
    // as it was.
    pieces.push_back({e, w.left, length, entry.HasLeak(settingsChannel) && source.ChannelHasLeak(0), {}, {}});
  }
  // Every piece is made, and the series checked, before the first is
  // written, so that a refusal leaves the recording as it was.
  for (Piece& piece : pieces) {
    // Skipped entries leave no piece, so the clipboard index is derived from the entry and not
    // from the position in the list.
    const int k = piece.entry - range.first;
    const double step = steps.StepOf(recording.GetEntry(piece.entry), settingsChannel);
    auto samples = ClipboardValues(clipboard, k, false, piece.length, step, steps, result.refusal);
    if (!samples) return result;
    piece.samples = std::move(*samples);
    if (piece.withLeak) {
      piece.leak = ClipboardValues(clipboard, k, true, piece.length, step, steps, result.refusal);
      if (!piece.leak) return result;
    }
  }
  if (!steps.SeriesFits(recording)) {
    result.refusal = steps.ClipboardRefusal();
    return result;
  }
  // The pieces are already on the step given by StepOf, so they are copied in only after the
  // series has been moved.
  steps.MoveSeries(recording);
  for (const Piece& piece : pieces) {
    Entry& entry = recording.GetEntry(piece.entry);
    std::copy(piece.samples.begin(), piece.samples.end(), entry.ChannelSamples(settingsChannel).begin() + piece.left);
    if (piece.leak)
      std::copy(piece.leak->begin(), piece.leak->end(), entry.ChannelLeak(settingsChannel).begin() + piece.left);
  }
  // Stays false without a refusal when no entry had anything to replace.
  result.written = !pieces.empty();
  return result;
}

// Exchanges value by value, so a second call puts both back. Curve values outside the samples stay
// in place: a curve of 10 values starting at 95 in a 100-point entry swaps 5. The result tells
// whether at least one value changed places.
bool SwapDataFit(Recording& recording, const EntryRange& range, int settingsChannel) {
  bool swapped = false;
  for (int e = range.first; e <= range.last; ++e) {
    FitCurve& fit = recording.GetFitCurve(e);
    if (!fit.present) continue;
    const auto samples = recording.GetEntry(e).ChannelSamples(settingsChannel);
    for (int j = 0; j < fit.Count(); ++j) {
      const long long at = static_cast<long long>(fit.start) + j;
      if (at < 0 || at >= static_cast<long long>(samples.size())) continue;
      std::swap(fit.values[static_cast<std::size_t>(j)], samples[static_cast<std::size_t>(at)]);
      swapped = true;
    }
  }
  return swapped;
}
