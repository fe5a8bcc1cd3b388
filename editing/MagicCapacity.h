// "Magic" capacity correction: no cursors. The segment boundaries come
// from the stimulus protocol, and the last segment's capacitive transient,
// less the baseline of the first segment, is the template: every
// intermediate segment (1 .. count - 2) has its start corrected by the
// template times minus the ratio of the step into that segment to the step
// into the last one. The template is the mean trace of the range, or each
// entry's own trace, or one chosen entry's trace.
//
// A second form corrects every segment of each entry with one chosen
// segment of the same entry as template, scaled by the ratio of the steps
// into them.
//
// Each command works through a SampleEdit, so a result that does not fit
// in a sample refuses the whole change (the refusal text is returned) and
// `backup` (the caller's copy into the trace clipboard) runs only once all
// results are known.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "core/recording/Recording.h"

class SampleEdit;

inline constexpr const char* kLessThanTwoSegmentsMessage = "Less then 2 segments";
inline constexpr const char* kUnequalPointCountsMessage = "not all entries have the same number of data points";

// The template of MagicCapacitySegment: the mean trace (mean not empty;
// used without increments and with more than one entry), else the trace of
// templateEntry (singleTemplate) or each entry's own.
struct MagicTemplate {
  std::span<const double> mean;
  bool singleTemplate = false;
  int templateEntry = 0;
};

// Corrects segment s (1 <= s <= count - 2) of entries first..last of the
// series (all inside the edit's range).
void MagicCapacitySegment(SampleEdit& edit, const Recording& recording, int first, int last, int series, int s,
                          const MagicTemplate& source);

// Segments 1 .. count - 2 of entries first..last with the range's mean
// trace. kLessThanTwoSegmentsMessage for a series of fewer than 2 segments.
std::string MagicCapacityCorrection(Recording& recording, int first, int last, int series, int settingsChannel,
                                    const std::function<void()>& backup);
// Why entries first..last cannot take one entry's trace as their template
// (unequal point counts, fewer than 2 segments); empty when they can.
std::string SingleTraceRefusal(const Recording& recording, int first, int last, int series, int settingsChannel);
// The same with entry h's trace as the template of every entry, refused
// as SingleTraceRefusal says.
std::string MagicCapacitySingleTrace(Recording& recording, int first, int last, int series, int h,
                                     int settingsChannel, const std::function<void()>& backup);

// Every segment q of each entry loses segment S of the same entry times
// (U(q) - U(q-1)) / (U(S) - U(S-1)) (levels in mV as applied to the entry,
// U(-1) the holding level). The template is read from the entry as it was
// before its correction, so segment S ends at zero and the segments after
// it are corrected too. An entry whose step into S is no step stays.
std::string MagicCapacitySpecifiedSegment(Recording& recording, int first, int last, int series, int S,
                                          int settingsChannel, const std::function<void()>& backup);
