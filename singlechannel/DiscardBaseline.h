// Copies of idealised entries without their baseline stretches: what stays
// of each copy are the samples where the idealised trace is away from the
// baseline level, each such stretch trimmed at both ends, so that an
// amplitude histogram of the copies shows the open levels only.
#pragma once

#include <string>

class Recording;

enum class BaselineSearch { kFound, kMissingTrace, kNoLevel, kOnlyBaseline };

// The baseline of entries first..last: of the distinct levels of their
// idealised traces (in order of appearance), the one of smallest absolute
// value (the first of equals). Every entry must have a trace of at least
// one point.
BaselineSearch FindBaselineLevel(const Recording& rec, int first, int last, int& baseline);

// Entry j of `copies` is the copy of document entry first + j (its channel
// 0 the document's `channel`). Each copy keeps, of the samples under its
// entry's idealised trace, the points of every stretch away from the
// baseline but the first and last `exclude`, stretches of fewer than
// 2 exclude + 1 points contributing nothing; leak values go alike. A copy
// keeps at least one point.
void DiscardBaselineStretches(const Recording& doc, int first, int last, int baseline, int exclude,
                              Recording& copies);
