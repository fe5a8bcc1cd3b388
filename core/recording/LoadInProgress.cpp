#include "core/recording/LoadInProgress.h"

namespace {
// Only the main thread loads files.
bool gLoadInProgress = false;
}  // namespace

bool IsLoadInProgress() { return gLoadInProgress; }

void SetLoadInProgress(bool inProgress) { gLoadInProgress = inProgress; }
