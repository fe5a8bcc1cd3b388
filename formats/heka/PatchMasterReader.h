// The PatchMaster bundle reader of the load path (file type 16).
#pragma once

#include "formats/Dispatch.h"

// One series per pulse-tree series that holds sweeps, one entry per sweep
// (numbered over all groups), channel 0 from trace 0 and, when the sweep has
// one, channel 1 from the second channel's trace. With
// request.omitLastTrace the file's last sweep is left out. 1, or -1 after
// the messages of the failure.
int ReadPatchMasterFile(ReadRequest& request);
