// Where the epochs of an ABF episode lie. The acquisition program holds
// the holding level for the first 1/64 of every episode and starts the
// first epoch after it, so a recording's segments begin with that holding
// period, and the level returns to holding after the last epoch; the ABF
// writer leaves the same period before its first epoch.
#pragma once

#include <vector>

class Recording;

// Samples per channel of the holding period of an episode of
// `samplesPerEpisode` multiplexed samples of `channels` channels: the
// episode's 1/64, rounded down to a whole number of samples per channel,
// at least one.
long long AbfHoldingSamples(long long samplesPerEpisode, int channels);

// One epoch of the file's waveform: levels in mV, durations in samples of
// one channel.
struct AbfEpochValues {
  double level = 0.0;
  double levelIncrement = 0.0;
  double duration = 0.0;
  double durationIncrement = 0.0;
};

// The stimulus segments of series 0, from its VHold and SampleTime. Without
// a holding period (holdingSamples 0) one segment per epoch. With one, the
// episode of `episodeSamples` per channel is the holding period at VHold,
// the epochs, and, when the epochs end before the episode does, the holding
// level again up to its end.
void FillAbfSegments(Recording& recording, const std::vector<AbfEpochValues>& epochs, long long holdingSamples,
                     long long episodeSamples);
