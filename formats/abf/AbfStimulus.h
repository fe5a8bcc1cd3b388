// Where the epochs of an ABF episode lie. The acquisition program holds
// the holding level for the first 1/64 of every episode and starts the
// first epoch after it, so a recording's segments begin with that holding
// period, and the level returns to holding after the last epoch; the ABF
// writer leaves the same period before its first epoch.
#pragma once

#include <vector>

#include "formats/ShapesAsSteps.h"

class Recording;

// Samples per channel of the holding period of an episode of
// `samplesPerEpisode` multiplexed samples of `channels` channels: the
// episode's 1/64, rounded down to a whole number of samples per channel,
// at least one.
long long AbfHoldingSamples(long long samplesPerEpisode, int channels);

// One epoch of the file's waveform: levels in mV, durations in samples of
// one channel; its type (1 step, 2 ramp, 3 pulse train, 4 triangle train,
// 5 cosine train, 6 membrane test, 7 biphasic train) and its place in the
// epoch table (0 is epoch A).
struct AbfEpochValues {
  double level = 0.0;
  double levelIncrement = 0.0;
  double duration = 0.0;
  double durationIncrement = 0.0;
  int type = 1;
  int number = 0;
};

// The stimulus segments of series 0, from its VHold and SampleTime. Without
// a holding period (holdingSamples 0) one segment per epoch. With one, the
// episode of `episodeSamples` per channel is the holding period at VHold,
// the epochs, and, when the epochs end before the episode does, the holding
// level again up to its end. Every epoch becomes a step at its first level;
// the result names those that were of another shape.
std::vector<ShapeAsStep> FillAbfSegments(Recording& recording, const std::vector<AbfEpochValues>& epochs, long long holdingSamples,
                     long long episodeSamples);
