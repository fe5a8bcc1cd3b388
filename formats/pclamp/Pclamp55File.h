// pCLAMP 5.5 files with the old floating-point header: a 1024-byte header
// of 4-byte floats, then the episodes as 16-bit samples.
#pragma once

#include "core/util/BinaryFile.h"
#include "formats/Dispatch.h"

// The detection's test: 1024 header bytes and an episode count (the float
// at byte 48) of at least 1.
bool IsPclamp55File(BinaryFile& file);

// One series of single-channel entries, one per episode. 1, or -1.
int ReadPclamp55File(ReadRequest& request);
