// Low-pass filtering of the current-channel traces of a selection or of a
// whole recording. Samples and leak traces are filtered apart, each from
// its own start. The filters themselves are the numerical toolbox's; these
// engines decide what goes in, where the result goes and what the trace
// clipboard keeps.
//
// Cut-offs are in Hz; each filter gets fc = cut-off x the sample interval of
// the series whose trace it filters (a fraction of the sampling rate).
#pragma once

#include <cstdint>
#include <functional>

#include "core/numerics/MkFilter.h"
#include "editing/EditRange.h"
#include "editing/TraceClipboard.h"

// Filters n samples at the corner fc into out (out may be in).
using TraceFilter = std::function<void(double fc, const std::int32_t* in, std::int32_t* out, int n)>;
// Asked once per entry: true ends the loop there.
using StopRequested = std::function<bool()>;

// The recursive Bessel low-pass at fc, its order limited to 1..10.
MkFilter<std::int32_t> DesignBessel(double fc, int order);
// A designed filter as a TraceFilter (its own corner, not fc); a trace too
// short for it stays as it was.
TraceFilter DesignedFilter(const MkFilter<std::int32_t>& filter);

// The range goes into the clipboard (marked changed); then, entry by entry,
// the entry is marked changed and, unless a stop was requested, its samples
// and leak trace become the filtered clipboard copies. False after a stop:
// the entries before it are filtered, the others keep their samples.
bool FilterRange(TraceClipboard& clipboard, Recording& recording, const EntryRange& range, double cutoff,
                 const TraceFilter& filter, const TraceClipboard::Context& context, const StopRequested& stop);

// Every entry of the recording filtered in place with its own series'
// interval; no backup. False after a stop.
bool FilterWholeFile(Recording& recording, double cutoff, const TraceFilter& filter, int settingsChannel,
                     const StopRequested& stop);

// The range goes into the clipboard (marked changed, as every filter of a
// selection marks it) and only that copy is filtered: through the DFT low-pass, or with each document entry's fit
// curve taken out of its copy before the filter and put back after (the
// fit plus the filtered residual). The recording does not change.
void FilterCopyDft(TraceClipboard& clipboard, Recording& recording, const EntryRange& range, double cutoff,
                   const TraceClipboard::Context& context);
void FilterCopyAfterSubtractFit(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                                double cutoff, const TraceFilter& filter, const TraceClipboard::Context& context);
