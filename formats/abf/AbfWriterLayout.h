// Byte offsets of the ABF 1.8 header fields that the header template and
// the ABF writer set (little-endian; arrays of 16 ADC or 4 DAC entries).
#pragma once

#include <cstddef>
#include <cstdint>

namespace abf18 {

// Version 1.83: the last 1.8x layout, and a number other programs read back
// as written (1.8 comes back from some as 1.7999).
constexpr float kWrittenVersion = 1.83f;
constexpr std::int32_t kDataBlock = 16;  // data start at byte 8192
constexpr std::size_t kBlockSize = 512;
constexpr int kAdcCount = 16;
constexpr int kDacCount = 4;
constexpr int kEpochCount = 10;
constexpr std::size_t kAdcNameLength = 10;
constexpr std::size_t kAdcUnitLength = 8;
constexpr std::size_t kDacNameLength = 10;
constexpr std::size_t kDacUnitLength = 8;
constexpr std::size_t kOldFileCommentLength = 56;

enum : std::size_t {
  kFileSignature = 0,
  kFileVersionNumber = 4,
  kOperationMode = 8,
  kActualAcqLength = 10,
  kActualEpisodes = 16,
  kFileStartDate = 20,
  kFileStartTime = 24,
  kHeaderVersionNumber = 32,
  kFileType = 36,
  kDataSectionPtr = 40,
  kSynchArrayPtr = 92,
  kSynchArraySize = 96,
  kDataFormat = 100,
  kAdcNumChannels = 120,
  kAdcSampleInterval = 122,
  kSynchTimeUnit = 130,
  kNumSamplesPerEpisode = 138,
  kPreTriggerSamples = 142,
  kEpisodesPerRun = 146,
  kRunsPerTrial = 150,
  kNumberOfTrials = 154,
  kAveragingMode = 158,
  kUndoRunCount = 160,
  kFirstEpisodeInRun = 162,
  kEpisodeStartToStart = 178,
  kAdcRange = 244,
  kDacRange = 248,
  kAdcResolution = 252,
  kDacResolution = 256,
  kAutosampleAdditGain = 268,
  kOldFileComment = 310,
  kAdcPtoLChannelMap = 378,
  kAdcSamplingSeq = 410,
  kAdcChannelName = 442,
  kAdcUnits = 602,
  kAdcProgrammableGain = 730,
  kAdcDisplayAmplification = 794,
  kInstrumentScaleFactor = 922,
  kInstrumentOffset = 986,
  kSignalGain = 1050,
  kDacChannelName = 1306,
  kDacChannelUnits = 1346,
  kDacHoldingLevel = 1394,
  kOldWaveformSource = 1438,
  kActiveDacChannel = 1440,
  kOldEpochType = 1444,
  kOldEpochInitLevel = 1464,
  kOldEpochLevelInc = 1504,
  kOldEpochInitDuration = 1544,
  kOldEpochDurationInc = 1564,
  kHeaderSize = 2034,
  kWaveformEnable = 2296,
  kWaveformSource = 2300,
  kEpochType = 2308,
  kEpochInitLevel = 2348,
  kEpochLevelInc = 2428,
  kEpochInitDuration = 2508,
  kEpochDurationInc = 2588,
  kTelegraphEnable = 4512,
  kTelegraphAdditGain = 4576,
};

}  // namespace abf18
