// The lab acquisition format's reader of the load path (file type 9).
#pragma once

#include "formats/Dispatch.h"

// One series per series of the file, one entry per sweep with all channels.
// 1, or -1 after a failed read (a declined range warning included).
int ReadKoPulseFile(ReadRequest& request);
