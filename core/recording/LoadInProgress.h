// The process-wide load-in-progress flag. The document sets it when a load
// begins and clears it when the load ends; the first Recording::Clear of a
// load clears it too. The recording model owns all its data by value, so
// nothing is shared between recordings and the flag no longer guards any
// freeing: it only tells the rest of the program that a load is under way.
#pragma once

bool IsLoadInProgress();
void SetLoadInProgress(bool inProgress);
