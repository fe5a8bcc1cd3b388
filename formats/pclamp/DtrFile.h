// DTR files (known by their "BIOLOGIC" text): one long 16-bit trace after a
// 332-byte header, in either byte order, which the user may divide into
// entries.
#pragma once

#include "formats/Dispatch.h"

// 1, or -1.
int ReadDtrFile(ReadRequest& request);
