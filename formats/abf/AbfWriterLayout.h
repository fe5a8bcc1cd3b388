// The ABF 1.8 header as the header template and the ABF writer set it
// (little-endian; arrays of 16 ADC or 4 DAC entries): the offsets of the
// ABF 1.x header, under the names the writer uses, and the few fields only
// the writer sets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/abf/AbfHeader.h"

namespace abf18 {

// Version 1.83: the last 1.8x layout, and a number other programs read back
// as written (1.8 comes back from some as 1.7999).
constexpr float kWrittenVersion = 1.83f;
constexpr std::int32_t kDataBlock = 16;  // data start at byte 8192
constexpr std::size_t kBlockSize = 512;
constexpr int kAdcCount = abf::kMaxChannels;
constexpr int kDacCount = 4;
constexpr int kEpochCount = abf::kMaxEpochs;
constexpr std::size_t kAdcNameLength = abf::kChannelNameSize;
constexpr std::size_t kAdcUnitLength = abf::kChannelUnitsSize;
constexpr std::size_t kDacNameLength = abf::kChannelNameSize;
constexpr std::size_t kDacUnitLength = abf::kChannelUnitsSize;
constexpr std::size_t kOldFileCommentLength = abf::kFileCommentSize;

enum : std::size_t {
  kFileSignature = abf::kSignature,
  kFileVersionNumber = abf::kFileVersion,
  kOperationMode = abf::kOperationMode,
  kActualAcqLength = abf::kActualAcqLength,
  kActualEpisodes = abf::kActualEpisodes,
  kFileStartDate = abf::kStartDate,
  kFileStartTime = abf::kStartTime,
  kHeaderVersionNumber = abf::kHeaderVersion,
  kFileType = abf::kFileType,
  kDataSectionPtr = abf::kDataSectionPtr,
  kSynchArrayPtr = abf::kSynchArrayPtr,
  kSynchArraySize = abf::kSynchArraySize,
  kDataFormat = abf::kDataFormat,
  kAdcNumChannels = abf::kADCNumChannels,
  kAdcSampleInterval = abf::kADCSampleInterval,
  kSynchTimeUnit = 130,  // float
  kNumSamplesPerEpisode = abf::kNumSamplesPerEpisode,
  kPreTriggerSamples = abf::kPreTriggerSamples,
  kEpisodesPerRun = abf::kEpisodesPerRun,
  kRunsPerTrial = abf::kRunsPerTrial,
  kNumberOfTrials = abf::kNumberOfTrials,
  kAveragingMode = abf::kAveragingMode,
  kUndoRunCount = abf::kUndoRunCount,
  kFirstEpisodeInRun = abf::kFirstEpisodeInRun,
  kEpisodeStartToStart = abf::kEpisodeStartToStart,
  kAdcRange = abf::kADCRange,
  kDacRange = abf::kDACRange,
  kAdcResolution = abf::kADCResolution,
  kDacResolution = abf::kDACResolution,
  kAutosampleAdditGain = abf::kAutosampleAdditGain,
  kOldFileComment = abf::kFileComment,
  kAdcPtoLChannelMap = abf::kADCPtoLChannelMap,
  kAdcSamplingSeq = abf::kADCSamplingSeq,
  kAdcChannelName = abf::kADCChannelName,
  kAdcUnits = abf::kADCUnits,
  kAdcProgrammableGain = abf::kADCProgrammableGain,
  kAdcDisplayAmplification = abf::kADCDisplayAmplification,
  kInstrumentScaleFactor = abf::kInstrumentScaleFactor,
  kInstrumentOffset = abf::kInstrumentOffset,
  kSignalGain = abf::kSignalGain,
  kDacChannelName = abf::kDACChannelName,
  kDacChannelUnits = abf::kDACChannelUnits,
  kDacHoldingLevel = abf::kDACHoldingLevel,
  kOldWaveformSource = abf::kWaveformSource,
  kActiveDacChannel = abf::kActiveDACChannel,
  kOldEpochType = abf::kEpochType,
  kOldEpochInitLevel = abf::kEpochInitLevel,
  kOldEpochLevelInc = abf::kEpochLevelInc,
  kOldEpochInitDuration = abf::kEpochInitDuration,
  kOldEpochDurationInc = abf::kEpochDurationInc,
  kHeaderSize = 2034,      // int32
  kWaveformEnable = 2296,  // int16[2]
  kWaveformSource = 2300,  // int16[2]
  kEpochType = abf::kWaveformEpochType,
  kEpochInitLevel = abf::kWaveformEpochInitLevel,
  kEpochLevelInc = abf::kWaveformEpochLevelInc,
  kEpochInitDuration = abf::kWaveformEpochInitDuration,
  kEpochDurationInc = abf::kWaveformEpochDurationInc,
  kTelegraphEnable = abf::kTelegraphEnable,
  kTelegraphAdditGain = abf::kTelegraphAdditGain,
};

}  // namespace abf18
