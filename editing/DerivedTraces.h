// New traces computed from the selected ones, left in the trace clipboard
// for the user to paste: the mean trace of a record range (all of it, or
// the entries a record-selection list marks), and first differences,
// scaled to a time derivative or plain. The document is not changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editing/TraceClipboard.h"

// The mean of the entries e of first..last with flags[e] set (flags: one per
// entry of the recording) into the clipboard, in the record of entry first:
// per sample the sum over the flagged entries divided by their number,
// truncated; their leak traces alike where the first entry has one. Every
// entry of the range must have the point count of entry last. Returns the
// refusal ("Less than 2 records selected", "Not all traces have the same
// number of data points"), empty when the mean is in the clipboard.
std::string MeanOfEntries(TraceClipboard& clipboard, Recording& recording, int first, int last,
                          const std::vector<std::int32_t>& flags, const TraceClipboard::Context& context);

// The largest absolute first difference of the samples and leak traces of
// entries first..last.
long long LargestDifferenceOfEntries(const Recording& recording, int first, int last, int settingsChannel);

// Every clipboard entry's samples and leak trace replaced by their first
// differences (x[i+1] - x[i], the last one 0). Returns the largest absolute
// difference; when that exceeds a 32-bit sample nothing is changed.
long long DifferenceClipboardTraces(Recording& clipboard, int settingsChannel);

// The largest power of two (1 .. 4096) by which differences up to `largest`
// can be multiplied and still fit a 32-bit sample.
int DifferenceGain(long long largest);

// The derivative: differences times DifferenceGain, the clipboard's scale
// (that of the document's series) divided by the sample interval and the
// gain, so that a sample times the scale is the slope per second. A
// difference beyond 32 bits makes the gain 1/2 (the scale twice as coarse)
// instead of being clipped.
void DifferentiateClipboard(Recording& clipboard, double interval, int settingsChannel);
