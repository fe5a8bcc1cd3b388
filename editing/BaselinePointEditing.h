// Baseline points over a range of entries: positive peaks marked as points,
// the number of points per entry as a text table, the piecewise-linear
// baseline through the points as each entry's fit curve, and all points
// removed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/recording/Recording.h"

// The indices j = 2 .. n-3 where the samples have a positive peak: a strict
// maximum, or either sample of a plateau of exactly two equal samples
// between lower neighbours.
std::vector<int> FindPeaks(std::span<const std::int32_t> samples);

// Every peak of the current-channel samples of entries first..last becomes
// a baseline point (index, sample value) besides those already there.
// `stop` is asked as the samples are searched; when it answers true the
// entries before the current one keep their new points, the current one
// and the later ones get none, and the current one is returned; -1 when
// every entry was searched.
int AddPeaksAsBaselinePoints(Recording& recording, int first, int last, int settingsChannel,
                             const std::function<bool()>& stop = {});

// "row<TAB>count" for the entries first..last, the rows counted from 0,
// joined by CR LF without one after the last.
std::string BaselinePointCountTable(const Recording& recording, int first, int last);

// Each entry of first..last with points gets as fit curve the baseline
// through them over its whole current-channel trace; the others keep theirs.
void CalculateBaselineFromPoints(Recording& recording, int first, int last, int settingsChannel);

// Entries first..last lose their baseline points.
void DeleteBaselinePoints(Recording& recording, int first, int last);
