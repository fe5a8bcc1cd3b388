// The pair of samples and recorded leak trace of each entry's current
// channel (the samples are stored leak-subtracted; samples + leak is the
// trace as recorded): the leak discarded by adding it back, samples and
// leak exchanged, the leak or the leak-free samples copied into the trace
// clipboard, a sweep's second half folded onto its first; and the P/n
// corrections built from several entries: each entry's leak replaced by the
// mean of a sliding window of neighbouring leak traces, and the mean of the
// entries a selection list marks subtracted from every entry of a range.
//
// A range here is the selected entry or series (wholeSeries tells which
// one the clipboard backs up). Commands that refuse return the text of a
// "Sorry" box and change nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "editing/EditRange.h"
#include "editing/TraceClipboard.h"

// When an entry of the range has a leak trace: the selection goes into the
// clipboard (marked changed) and every such entry's leak is added to its
// samples and dropped. False when no entry has one.
bool DiscardLeak(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                 const TraceClipboard::Context& context);

// What a command that may refuse did: changed is false when it did nothing.
struct LeakEditResult {
  bool changed = false;
  std::string message;
};

// Samples and leak traces change places in every channel of the range's
// entries (a second swap restores them); the clipboard keeps the range as
// it was. A single entry without leak trace: nothing, silently; a series
// with one: kNoLeakCurrentMessage.
LeakEditResult SwapDataLeak(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                            const TraceClipboard::Context& context);
// The clipboard gets the range with the leak traces as samples; refusals
// as for the swap.
LeakEditResult ExtractLeakAsTraces(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                                   const TraceClipboard::Context& context);
// The clipboard gets the range's stored samples without leak traces; the
// recording's leak flags stay as they were.
void CopyDataWithoutLeak(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                         const TraceClipboard::Context& context);
// The clipboard gets the range, each trace of n points folded to n / 2:
// sample j + sample n/2 + j (the leak trace folded alike, so that samples
// plus leak stay the recorded trace folded).
void AddSecondHalf(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                   const TraceClipboard::Context& context);

// The windows t..w of leak traces that entries first..last average with c
// flanking entries: starting at first .. first + c - 1, following the entry
// centred once it passes the middle of the window, ending at last.
std::vector<std::pair<int, int>> FlankingWindows(int first, int last, int c);
// Every entry of first..last gets the truncated mean of its window's
// recorded leak traces as its leak trace, subtracted from the trace as
// recorded. Needs c >= 2, at most as many entries as the range has, leak
// traces everywhere and equal point counts; the range goes into the
// clipboard (marked changed) before any sample changes.
std::string SubtractPnFlanking(TraceClipboard& clipboard, Recording& recording, int first, int last, int series,
                               int c, const TraceClipboard::Context& context);

// `selected` has one flag per entry of the recording. The range goes into
// the clipboard (marked changed); the mean of the selected entries of the
// range is subtracted (truncated) from every entry of the range, each entry
// taking part up to its own point count. "no recs selected" when the range
// has no selected entry (the copy is made, nothing else changes).
std::string SubtractSelectedRecords(TraceClipboard& clipboard, Recording& recording, int first, int last,
                                    std::span<const std::int32_t> selected, const TraceClipboard::Context& context);

inline constexpr const char* kNoLeakCurrentMessage = "Not all entries have a leak current";
