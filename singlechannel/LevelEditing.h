// Editing the levels of idealised traces (the entries' fit curves) with the
// level list of the series' dwell-time record: new values for levels,
// several levels merged into one, sub-events of openings that never touch
// the baseline merged into the far level, and the samples of one level's
// dwells cut out of copies of the entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DwellTimeRecord;
class Recording;

// In entries first..last, every value equal to the old value of level i
// becomes newLevels[i]; a value is compared with the old values only, so
// levels may swap. The record's levels become the new values.
void ChangeLevels(Recording& recording, int first, int last, DwellTimeRecord& record,
                  const std::vector<std::int32_t>& newLevels);

// In entries first..last, every value found in `united` becomes `target`.
void UniteLevels(Recording& recording, int first, int last, const std::vector<std::int32_t>& united,
                 std::int32_t target);

// The level a sub-event takes: the end of the level list farther from the
// baseline level (the last one on a tie).
int LevelToAssign(int levelCount, int baselineIndex);

// In entries first..last: a dwell entered from a non-baseline level and left
// to another non-baseline level becomes the level to assign, with the first
// sample of the dwell after it. False with the alert text in `error` at a
// value the record does not list (entries walked before stay changed).
bool RemoveEventsNotConnectedWithBaseline(Recording& recording, int first, int last,
                                          const DwellTimeRecord& record, int baselineIndex, std::string& error);

// `copies` holds in its series 0 copies of the document's entries
// first..last. Each copy whose document entry has an idealised trace keeps
// only the samples (and leak values) of the runs of `level` that are at
// least minRun samples long, in order; one sample when none qualifies.
void ExtractOneLevel(Recording& copies, const Recording& document, int first, int last, std::int32_t level,
                     int minRun, int channel);
