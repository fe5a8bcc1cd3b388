// Where the epochs of an ABF episode lie. The acquisition program holds
// the holding level for the first 1/64 of every episode and starts the
// first epoch after it, so a recording's segments begin with that holding
// period, and the level returns to holding after the last epoch; the ABF
// writer leaves the same period before its first epoch.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/ShapesAsSteps.h"

class AbfHeader;
class Recording;

// One epoch of a DAC's epoch table as the file holds it.
struct AbfEpoch {
  std::int16_t type = 0;          // 0 off, 1 step, 2 ramp, ...
  float initLevel = 0.0f;         // the DAC's units (mV, or pA in current clamp)
  float levelIncrement = 0.0f;    // per episode
  std::int32_t initDuration = 0;  // samples of one channel
  std::int32_t durationIncrement = 0;
};

constexpr int kAbfDacs = 4;
constexpr int kAbfEpochs = 10;
using AbfEpochTables = std::array<std::array<AbfEpoch, kAbfEpochs>, kAbfDacs>;

// Where a header keeps its epochs, which names their fields in messages:
// the one legacy table of ABF 1 files ("fEpochInitLevel[2]"), the table of
// each waveform DAC of ABF 1 files from version 1.6 on
// ("fEpochInitLevel[0][2]"), the EpochPerDAC section of ABF 2 files.
enum class AbfEpochFields { kLegacy, kPerDac, kAbf2 };

// The epoch tables of an ABF 1 header: each waveform DAC's own where the
// header holds them, else the one legacy table, for the DAC it drives.
AbfEpochTables Abf1EpochTables(const AbfHeader& header, AbfEpochFields* fields);
// The unit text of DAC `dac` of an ABF 1 header, without its padding.
std::string Abf1DacUnits(const AbfHeader& header, int dac);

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

// The stimulus both ABF readers take from the tables: the first DAC with an
// active epoch, and its active epochs wherever they stand in its table (an
// epoch that is off between two active ones takes no place in the
// protocol). No DAC (-1) and no epoch when none is active.
struct AbfStimulus {
  int dac = -1;
  std::vector<AbfEpochValues> epochs;
};
AbfStimulus AbfStimulusOf(const AbfEpochTables& tables);

// The name of a field of epoch `epoch` of DAC `dac` ("fEpochInitLevel").
std::string AbfEpochFieldName(AbfEpochFields fields, const char* field, int dac, int epoch);
// The first level or level increment of the epochs that is not a finite
// number, named; empty when all are. A step at such a level would make the
// protocol's voltages NaN.
std::string UnusableEpochField(const std::vector<AbfEpochValues>& epochs, int dac, AbfEpochFields fields);

// The stimulus segments of series 0, from its VHold and SampleTime. Without
// a holding period (holdingSamples 0) one segment per epoch. With one, the
// episode of `episodeSamples` per channel is the holding period at VHold,
// the epochs, and, when the epochs end before the episode does, the holding
// level again up to its end. Every epoch becomes a step at its level (a
// ramp at the level it reaches); the result names those that were of
// another shape, their levels in `unit`, the unit of the DAC's levels.
std::vector<ShapeAsStep> FillAbfSegments(Recording& recording, const std::vector<AbfEpochValues>& epochs,
                                         long long holdingSamples, long long episodeSamples,
                                         const std::string& unit = {});
