// Sample arithmetic on the current channel of entries: scaling and
// offsetting, scaling each trace to a reference trace's mean, one gain for
// all series, Gaussian white noise, positive samples set to zero, the ratio
// of two per-entry results, and one trace (times a factor) added to another.
// Every result is stored truncated toward zero.
//
// A factor, addend or divisor can push a sample beyond 32 bits or make it
// not a number, so those commands work out every result first and refuse
// the whole change (returning the text of a "Sorry" box) when one does not
// fit: a refusal leaves every sample, and the trace clipboard, as they
// were. `backup` (the caller's copy of the entries into the trace
// clipboard) runs once all checks have passed, before the first sample
// changes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/recording/Recording.h"

using Backup = std::function<void()>;

// sample -> trunc(sample x factor + addend), over some samples, worked out
// in double precision as the factors themselves are (3 x (1/3) is 1).
struct LinearMap {
  double factor = 1.0;
  double addend = 0.0;
  std::span<std::int32_t> samples;
};

// Every map applied, or, when one result would not fit in a sample, none
// (and kSampleRangeMessage).
std::string ApplyLinearMaps(const std::vector<LinearMap>& maps, const Backup& backup = {});

// ScaleTrace (entries first..last) and Scale whole file (every entry):
// sample x factor + addend, the addend in physical units, divided by the
// scale of each entry's series.
std::string ScaleTraces(Recording& recording, int first, int last, double factor, double addend, int settingsChannel,
                        const Backup& backup);
std::string ScaleWholeFile(Recording& recording, double factor, double addend, int settingsChannel);

// Scale Tails: every entry of first..last times M / m, M and m the means
// (physical units) of the reference entry and of the entry. A mean of 0 is
// refused with a message naming the entry.
std::string ScaleToReference(Recording& recording, int first, int last, const std::function<double(int entry)>& mean,
                             int reference, int settingsChannel, const Backup& backup);

// The gain that Equalize gain gives every series: the first-entry scale of
// largest magnitude (the first of equal ones); none (0) when there are
// fewer than 2 series with entries or all scales equal series 0's.
double EqualizedGain(const Recording& recording, int settingsChannel);
// Every series whose first entry's scale is not of magnitude |gain| takes
// the gain: each entry's samples and leak trace times old scale / gain, its
// scale (and the series' gain) the new one. Physical values stay.
std::string EqualizeGain(Recording& recording, double gain, int settingsChannel);

// sample += trunc(sd x z), z standard normal (GaussRandom), sd in sample
// units; an sd that is not a finite number is refused.
std::string AddWhiteNoise(Recording& recording, int first, int last, double sd, int settingsChannel,
                          const Backup& backup);

// Samples above 0 become 0.
void ZeroPositiveSamples(Recording& recording, int first, int last, int settingsChannel);

// Each entry times result slot 3 (I0) / result slot 1 (the mean between the
// green cursors); a mean of 0 is refused with a message naming the entry.
std::string MultiplyWithI0OverMean(Recording& recording, int first, int last, int settingsChannel,
                                   const Backup& backup);

// target[i] = trunc(target[i] + factor x source[i]) for i = lo..hi, the
// source taken in the target's sample units; both are limited to the
// points the two traces share (lo at most hi). The source is read as it was
// (target and source may be one entry).
std::string AddScaledTrace(Recording& recording, int target, int source, double factor, int lo, int hi,
                           int settingsChannel, const Backup& backup);

inline constexpr const char* kSampleRangeMessage =
    "The result would not fit in the 32-bit samples: nothing has been changed";
