// The PatchMaster bundle reader of the load path (file type 16).
#pragma once

#include "formats/Dispatch.h"

// One series per pulse-tree series that holds sweeps, one entry per sweep
// (numbered over all groups), channel 0 from trace 0 and, when the sweep has
// one, channel 1 from the second channel's trace. "Channel read from ABF
// files" above 1 takes that trace (counting those that hold a channel, not
// the leak trace) as the only channel instead, in every series whose sweeps
// all have it. Sweeps with traces left out are named once, after a
// successful read. With request.omitLastTrace the file's last sweep is left
// out. 1, or -1 after the messages of the failure.
int ReadPatchMasterFile(ReadRequest& request);
