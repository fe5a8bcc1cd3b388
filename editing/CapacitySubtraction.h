// Two more ways to remove capacitive (and linear) currents by subtracting
// a scaled recorded response. Single step: a separate leak series of small
// single steps is averaged into one leak trace, which every entry loses
// scaled to its own step into the relevant segment. Train: in a protocol of
// identical repeated units, one segment of the unit serves as leak pulse
// for another segment of the same unit, in every repetition of the trace.
//
// Both refuse (returning the text of a "Sorry" box) before any sample
// changes; `backup` runs once every check has passed.
#pragma once

#include <functional>
#include <string>

#include "core/recording/Recording.h"

// The leak series is given 1-based, as the user names it.
std::string SubtractSingleStep(Recording& recording, int first, int last, int leakSeries, int relevantSegment,
                               int settingsChannel, const std::function<void()>& backup);

// The smallest u >= 2 that divides the segment count and whose units all
// repeat the first one (voltage, duration, duration increment, factors and
// type compared exactly; the voltage increment may differ); the whole
// protocol when nothing shorter repeats. 0 for fewer than 2 segments.
int RepeatUnit(const Series& series);

// Data segment d loses leak segment k (both positions within the unit u,
// different) times (U(d) - U(d-1)) / (U(k) - U(k-1)), in each of the
// count / u repetitions of every entry first..last.
std::string SubtractInTrain(Recording& recording, int first, int last, int series, int u, int d, int k,
                            int settingsChannel, const std::function<void()>& backup);
