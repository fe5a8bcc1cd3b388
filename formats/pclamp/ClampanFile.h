// pCLAMP 5.5 files as the clampan program writes them: records of equal
// length after a 1024-byte header, which the user may combine into longer
// entries.
#pragma once

#include "formats/Dispatch.h"

// 1, or -1.
int ReadClampanFile(ReadRequest& request);
