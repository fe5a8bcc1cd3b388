// Commands that change how traces are divided into entries and series:
// entries laid end to end as one trace, one trace cut into equal pieces,
// chosen entries gathered into one series (all three into the trace
// clipboard), and chosen series appended to the first of them in the
// recording itself. Each returns the text of a "Sorry" box, empty when
// there is nothing to say; a refusal changes nothing.
#pragma once

#include <span>
#include <string>

#include "editing/TraceClipboard.h"

// One clipboard entry holding the current-channel samples of entries
// first..last of a series end to end, with the fields of entry first. The
// trace has a leak trace when any of the entries has one (0 where an entry
// has none). Nothing when first == last.
std::string ConcatenateTraces(TraceClipboard& clipboard, int first, int last, int series, Recording& recording,
                              const TraceClipboard::Context& context);

// The clipboard gets `pieces` consecutive pieces of the entry, each
// ceil(n / pieces) points long but the last ones, which take what is left
// (possibly nothing).
std::string CutEntryInPieces(TraceClipboard& clipboard, int entry, int pieces, Recording& recording,
                             const TraceClipboard::Context& context);

// The entries of every ticked series after the first ticked one are
// appended, in series order, to the first ticked series, on one scale with
// it (AppendSeries), and the clipboard then holds the last of them (ticks
// of series the recording does not have are ignored). Returns that series,
// or -1 when fewer than two series are ticked, or, with `refusal` saying
// why and nothing changed, when a series cannot join the first (another
// sample interval, or values that would not fit in 32 bits).
int ConcatenateSeries(TraceClipboard& clipboard, std::span<const int> ticked, Recording& recording,
                      const TraceClipboard::Context& context, std::string& refusal);

// The clipboard gets one series (the record of entry first's series) holding
// copies of the entries first..last that `marks` (one flag per entry of the
// recording) marks; every entry of the range when `marks` is empty.
std::string ExtractRecords(TraceClipboard& clipboard, int first, int last, std::span<const std::int32_t> marks,
                           Recording& recording, const TraceClipboard::Context& context);
