// Files of the Atari acquisition program: one big-endian file with a
// header, an entry table and, per acquisition, an acquisition record, a
// stimulus record, the samples and the P/4 leak samples.
#pragma once

#include <string>
#include <vector>

#include "core/util/BinaryFile.h"
#include "formats/Dispatch.h"
#include "formats/atari/AtariRecords.h"

// The detection's probe: both version words of the header are 200, or both 306.
bool IsAtariFile(BinaryFile& file);

// 1, or -1 after a message; writes only into request.recording.
int ReadAtariFile(ReadRequest& request);
