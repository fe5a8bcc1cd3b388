// The document reader of ABF files (1.x and 2.x) through our ABF library:
// one series, one single-channel entry per episode (one entry holding the
// whole recording for gap-free files).
#pragma once

#include "core/util/ReadBudget.h"

struct ReadRequest;

// 1 on success, -1 on failure (the dispatch shows "Error reading new Abf file ").
// A file cut short in its data gives the whole episodes (gap-free samples)
// it holds and says how many of how many; so does a file whose many short
// episodes cost more memory than its budget pays for, read from the first
// as far as the budget goes.
int ReadNewAbfFile(ReadRequest& request);

// Takes from `budget` what this reader holds of `entries` entries of
// `samples` samples in all; false, taking nothing, when it does not pay.
bool TakeAbfLibraryRead(ReadBudget& budget, long long entries, long long samples);
// How many of `entries` episodes of `samplesEach` samples this reader
// reads, from the first, out of `budget`.
long long AbfLibraryEpisodesWithin(const ReadBudget& budget, long long entries, long long samplesEach);
