// Fresh tables for a recording that a reader, the trace clipboard or an
// editing command fills from scratch.
#pragma once

class Recording;

// Empties the recording and gives it `entryCount` fresh entries and
// `seriesCount` fresh series; the root is shown expanded and unmarked.
void AllocateRecordingTables(Recording& recording, int entryCount, int seriesCount);
