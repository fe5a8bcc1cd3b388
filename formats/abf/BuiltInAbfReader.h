// ABF 1.x files (and old pCLAMP files) through the built-in ABF routines:
// one series whose entries are the file's episodes (one entry for gap-free
// files), one channel each: the channel chosen by "Channel read from ABF
// files".
#pragma once

#include "formats/Dispatch.h"

// 1 on success, -1 after a failure (with its message where there is one).
// A file cut short in its data gives the whole episodes (gap-free samples)
// it holds and says how many of how many.
// Closes every ABF slot before it returns.
int ReadAbfFile(ReadRequest& request);
