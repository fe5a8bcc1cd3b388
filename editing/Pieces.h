// The piece of each trace between the green cursors (cursor 2 on the left,
// cursor 3 on the right): deleted from the traces, extracted into the trace
// clipboard or overwritten with clipboard samples; clipboard traces pasted
// as fit curves; and fit curves swapped with the samples under them. All
// work on the current channel of the entries of a range (the selected entry
// or series).
#pragma once

#include <functional>
#include <string>

#include "editing/EditRange.h"
#include "editing/TraceClipboard.h"

// The sample indices of the green cursors for an entry (left, right), as the
// document's position-to-index conversion gives them.
struct GreenCursors {
  int left = 0;
  int right = 0;
};
using GreenCursorIndices = std::function<GreenCursors(int entry)>;

// The green window L..R of an entry of n > 0 points: R at most n - 1, L
// never right of R (then the single point R) nor below 0.
GreenCursors ClampedWindow(GreenCursors cursors, int n);

// Fit curve of an entry after samples left..right (both kept inside the
// entry) are taken out of it.
void CutFitCurve(FitCurve& fit, int left, int right);

// Fit curve of an entry whose channels now hold at most n samples: the
// values beyond them go (the whole curve when it starts beyond them).
void TrimFitCurve(FitCurve& fit, int n);

// What a command that writes clipboard values into entries did: whether it
// wrote any, or why it wrote none.
struct PasteResult {
  bool written = false;
  std::string refusal;
  explicit operator bool() const { return written; }
};

// The clipboard's entries become the fit curves of the range's entries (the
// k-th clipboard entry for the k-th entry, as far as both go), whole from
// sample 0 or, with `cursors`, from the left green cursor over at most the
// green window, on the scale of each entry's channel, made finer for the
// whole series where the clipboard's steps are finer (SeriesSteps). Writes
// nothing when the clipboard is empty, or, with the refusal, when a trace
// was sampled at another interval than its entry or its values or the
// series' would not fit in 32 bits.
PasteResult PasteAsFit(const TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                       int settingsChannel, const GreenCursorIndices* cursors = nullptr);

// Backs the range up into the clipboard (marking it changed), then removes
// the green window from every entry that has samples, fit curves adjusted.
void DeletePiece(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                 const GreenCursorIndices& cursors, const TraceClipboard::Context& context);

// The clipboard gets the range's entries cut down to their green windows;
// the recording does not change.
void ExtractPiece(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                  const GreenCursorIndices& cursors, const TraceClipboard::Context& context);

// The green window of each entry is overwritten from the start of its
// clipboard entry, as far as that goes, brought onto the entry's scale,
// made finer for the whole series where the clipboard's steps are finer
// (SeriesSteps). Writes nothing, and says why, when a trace was sampled at
// another interval than its entry or its values or the series' would not
// fit in 32 bits.
PasteResult ReplacePiece(const TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                         const GreenCursorIndices& cursors, int settingsChannel);

// Every present fit curve of the range changes places with the samples it
// covers. False when the range has none.
bool SwapDataFit(Recording& recording, const EntryRange& range, int settingsChannel);
