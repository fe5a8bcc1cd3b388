/*
 * Keeps a WaitCursor object alive for the whole call, while AllocTables replaces the recording's
 * old contents.
 */
#include "core/recording/RecordingTables.h"

#include "core/recording/Recording.h"
#include "platform/WaitCursor.h"

void AllocateRecordingTables(Recording& recording, int entryCount, int seriesCount) {
  platform::WaitCursor wait;
  recording.rootExpanded = 1;
  recording.rootMarked = 0;
  recording.AllocTables(entryCount, seriesCount);
}
