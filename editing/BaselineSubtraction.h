// Constant levels removed from traces: each entry's baseline (its mean
// between the red cursors, measured by the caller, who knows the cursors,
// the zoom and the leak switch), the holding current a recorded leak trace
// took away, and one stretch of an envelope sweep subtracted from the other
// sweeps at the place the protocol's growing segment moves it to.
//
// All work on the current channel of entries first..last and store their
// results truncated toward zero. A result that would not fit in a sample
// refuses the whole change (kSampleRangeMessage) before `backup` (the
// caller's copy into the trace clipboard) runs and before any sample moves.
#pragma once

#include <functional>
#include <string>

#include "core/recording/Recording.h"
#include "editing/TraceArithmetic.h"

// Every sample of entry e gets trunc(offset(e)) added; offset is in sample
// units. Subtracting a baseline b is the offset -b (trunc(-b) = -trunc(b)).
std::string OffsetEntries(Recording& recording, int first, int last, const std::function<double(int entry)>& offset,
                          int settingsChannel, const Backup& backup);

// The stretch i1..i2 of entry b: every other entry a of first..last loses
// it at i + (a - b) x increment (positions outside a skipped), and, when b
// lies in first..last, b's own stretch becomes 0. i1..i2 must lie in b.
std::string SubtractOneOfEnvelope(Recording& recording, int first, int last, int b, int i1, int i2, int increment,
                                  int settingsChannel, const Backup& backup);
