// "Magic" capacity correction: no cursors. The segment boundaries come
// from the stimulus protocol, and the capacitive transient of its last
// step, less the baseline of the first segment, is the template: every
// segment between the first and the one stepped into last has its start
// corrected by the template times minus the ratio of the step into that
// segment to the last step. The template is the mean trace of the range,
// or each entry's own trace, or one chosen entry's trace.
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
inline constexpr const char* kNoTemplateStepMessage =
    "The protocol never steps the voltage after its first segment: there is no capacitive transient to take as "
    "template. Nothing was changed.";
inline constexpr const char* kOnlyFirstStepMessage =
    "The protocol's only voltage step is the one into segment 1: its transient would be the template, and no "
    "earlier step is left to correct. Nothing was changed.";
inline constexpr const char* kEmptyTemplateMessage =
    "The segment of the protocol's last voltage step holds no sample: there is no transient to take as template. "
    "Nothing was changed.";

// The segment whose transient is the template: the last one the protocol
// steps into (its level or its increment differs from the segment's
// before it). Segments after it hold no step, like the holding segment the
// ABF readers end a protocol with when its last epoch is back at holding.
// 0 when no segment after the first is stepped into.
int MagicTemplateSegment(const Series& series);
// Why the series has no template step with a step before it to correct
// (fewer than 2 segments, no step, only the first, an empty template
// segment as the range's first entry lies); empty when it has, with its
// segment in `segment`.
std::string MagicTemplateRefusal(const Recording& recording, int first, int series, int& segment);

// The template of MagicCapacitySegment: the response to the step into
// `segment`, from that segment's start to the end of the protocol (no
// segment after it steps), taken from the mean trace (mean not empty;
// used without increments and with more than one entry), else from the
// trace of templateEntry (singleTemplate) or each entry's own.
struct MagicTemplate {
  int segment = 0;
  std::span<const double> mean;
  bool singleTemplate = false;
  int templateEntry = 0;
};

// Corrects segment s (1 <= s < the template's segment) of entries
// first..last of the series (all inside the edit's range).
void MagicCapacitySegment(SampleEdit& edit, const Recording& recording, int first, int last, int series, int s,
                          const MagicTemplate& source);

// Segments 1 .. (the template's segment - 1) of entries first..last with
// the range's mean trace; refused as MagicTemplateRefusal says.
std::string MagicCapacityCorrection(Recording& recording, int first, int last, int series, int settingsChannel,
                                    const std::function<void()>& backup);
// Why entries first..last cannot take one entry's trace as their template
// (unequal point counts, or as MagicTemplateRefusal says); empty when they
// can.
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
