// The document reader of ABF files (1.x and 2.x) through our ABF library:
// one series, one single-channel entry per episode (one entry holding the
// whole recording for gap-free files).
#pragma once

struct ReadRequest;

// 1 on success, -1 on failure (the dispatch shows "Error reading new Abf file ").
// A file cut short in its data gives the whole episodes (gap-free samples)
// it holds and says how many of how many.
int ReadNewAbfFile(ReadRequest& request);
