// A compact reader of the ABF 1.x header (versions 1.0 to 1.84): only the
// fields the library hands on. Files below version 1.6 have a 2048-byte
// header whose following bytes are already samples, so the fields of the
// longer header are read only from files that have it.
#include <algorithm>
#include <cmath>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "formats/abf/AbfLibraryHeader.h"

namespace abflib {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kShortHeader = 2048;
constexpr std::size_t kLongHeader = 6144;

// Offsets of the ABF 1.x header.
enum : std::size_t {
  kFileVersion = 4,
  kOperationMode = 8,
  kActualAcqLength = 10,
  kActualEpisodes = 16,
  kDataSectionPtr = 40,
  kSynchArrayPtr = 92,
  kSynchArraySize = 96,
  kDataFormat = 100,
  kAdcNumChannels = 120,
  kAdcSampleInterval = 122,
  kNumSamplesPerEpisode = 138,
  kAdcRange = 244,
  kAdcResolution = 252,
  kAutosampleEnable = 262,
  kAutosampleAdcNum = 264,
  kAutosampleAdditGain = 268,
  kOldFileComment = 310,
  kAdcSamplingSeq = 410,
  kAdcChannelName = 442,
  kAdcUnits = 602,
  kAdcProgrammableGain = 730,
  kInstrumentScaleFactor = 922,
  kInstrumentOffset = 986,
  kSignalGain = 1050,
  kSignalOffset = 1114,
  kDacHoldingLevel = 1394,
  kSignalType = 1410,
  kActiveDacChannel = 1440,
  kOldEpochType = 1444,
  kOldEpochInitLevel = 1464,
  kOldEpochLevelInc = 1504,
  kOldEpochInitDuration = 1544,
  kOldEpochDurationInc = 1564,
  kEpochType = 2308,
  kEpochInitLevel = 2348,
  kEpochLevelInc = 2428,
  kEpochInitDuration = 2508,
  kEpochDurationInc = 2588,
  kTelegraphEnable = 4512,
  kTelegraphAdditGain = 4576,
  kFileComment = 5154,
};

constexpr std::size_t kNameLength = 10;
constexpr std::size_t kUnitLength = 8;
constexpr int kWaveformDacs = 2;

template <typename T>
void ReadArray(const FieldReader& r, std::size_t offset, T* out, int count) {
  for (int i = 0; i < count; ++i)
    if (auto v = r.Get<T>(offset + static_cast<std::size_t>(i) * sizeof(T))) out[i] = *v;
}

void ReadEpochs(const FieldReader& r, bool perDacTables, AbfLibHeader& h) {
  if (!perDacTables) {
    // One legacy table, driving the DAC the header names.
    const int dac = std::clamp<int>(r.GetOr<std::int16_t>(kActiveDacChannel, 0), 0, kMaxDacChannels - 1);
    auto& table = h.epochs[static_cast<std::size_t>(dac)];
    for (int e = 0; e < kMaxEpochs; ++e) {
      auto& ep = table[static_cast<std::size_t>(e)];
      const auto i = static_cast<std::size_t>(e);
      ep.type = r.GetOr<std::int16_t>(kOldEpochType + 2 * i, 0);
      ep.initLevel = r.GetOr<float>(kOldEpochInitLevel + 4 * i, 0.0f);
      ep.levelIncrement = r.GetOr<float>(kOldEpochLevelInc + 4 * i, 0.0f);
      ep.initDuration = r.GetOr<std::int16_t>(kOldEpochInitDuration + 2 * i, 0);
      ep.durationIncrement = r.GetOr<std::int16_t>(kOldEpochDurationInc + 2 * i, 0);
    }
    return;
  }
  for (int dac = 0; dac < kWaveformDacs; ++dac) {
    for (int e = 0; e < kMaxEpochs; ++e) {
      auto& ep = h.epochs[static_cast<std::size_t>(dac)][static_cast<std::size_t>(e)];
      const auto i = static_cast<std::size_t>(dac * kMaxEpochs + e);
      ep.type = r.GetOr<std::int16_t>(kEpochType + 2 * i, 0);
      ep.initLevel = r.GetOr<float>(kEpochInitLevel + 4 * i, 0.0f);
      ep.levelIncrement = r.GetOr<float>(kEpochLevelInc + 4 * i, 0.0f);
      ep.initDuration = r.GetOr<std::int32_t>(kEpochInitDuration + 4 * i, 0);
      ep.durationIncrement = r.GetOr<std::int32_t>(kEpochDurationInc + 4 * i, 0);
    }
  }
}

}  // namespace

int ParseAbf1Header(BinaryFile& file, AbfLibHeader& h, AbfLayout& layout) {
  const std::uint64_t fileLength = file.GetLength();
  std::vector<unsigned char> bytes;
  const std::uint64_t want = std::min<std::uint64_t>(kLongHeader, fileLength);
  if (!ReadFileBlock(file, 0, want, bytes)) return kAbfTruncated;
  FieldReader full(bytes.data(), bytes.size());

  const auto version = full.F32(kFileVersion);
  if (!version || !std::isfinite(*version) || *version <= 0.0f || *version >= 2.0f) return kAbfBadHeader;
  h.fileVersion = *version;
  // Compare with a tolerance: 1.6 is stored as 1.60000002.
  const bool longHeader = *version >= 1.6f - 1e-4f;
  FieldReader r(bytes.data(), std::min<std::size_t>(bytes.size(), longHeader ? kLongHeader : kShortHeader));

  const auto mode = r.I16(kOperationMode);
  const auto acqLength = r.I32(kActualAcqLength);
  const auto episodes = r.I32(kActualEpisodes);
  const auto dataPtr = r.I32(kDataSectionPtr);
  const auto synchPtr = r.I32(kSynchArrayPtr);
  const auto synchSize = r.I32(kSynchArraySize);
  const auto format = r.I16(kDataFormat);
  const auto channels = r.I16(kAdcNumChannels);
  const auto interval = r.F32(kAdcSampleInterval);
  const auto perEpisode = r.I32(kNumSamplesPerEpisode);
  const auto range = r.F32(kAdcRange);
  const auto resolution = r.I32(kAdcResolution);
  if (!mode || !acqLength || !episodes || !dataPtr || !synchPtr || !synchSize || !format || !channels || !interval ||
      !perEpisode || !range || !resolution)
    return kAbfTruncated;

  if (*channels < 1 || *channels > kMaxAdcChannels) return kAbfBadHeader;
  if (*format != 0 && *format != 1) return kAbfBadHeader;
  if (!std::isfinite(*interval) || *interval <= 0.0f) return kAbfBadHeader;
  if (!std::isfinite(*range) || *range <= 0.0f || *resolution <= 0) return kAbfBadHeader;
  if (*acqLength < 0 || *dataPtr < 0) return kAbfBadHeader;

  h.operationMode = *mode;
  h.actualEpisodes = *episodes;
  h.adcNumChannels = *channels;
  h.dataFormat = *format;
  h.adcRange = *range;
  h.adcResolution = *resolution;
  h.channelSampleInterval = static_cast<double>(*interval) * *channels;
  h.numSamplesPerEpisode = *perEpisode;
  h.signalType = r.GetOr<std::int16_t>(kSignalType, 0);

  h.adcSamplingSeq.fill(-1);
  for (int k = 0; k < h.adcNumChannels; ++k) {
    const std::int16_t p = r.GetOr<std::int16_t>(kAdcSamplingSeq + 2 * static_cast<std::size_t>(k), -1);
    if (p < 0 || p >= kMaxAdcChannels) return kAbfBadHeader;
    h.adcSamplingSeq[static_cast<std::size_t>(k)] = p;
  }
  ReadArray(r, kAdcProgrammableGain, h.adcProgrammableGain.data(), kMaxAdcChannels);
  ReadArray(r, kInstrumentScaleFactor, h.instrumentScaleFactor.data(), kMaxAdcChannels);
  ReadArray(r, kInstrumentOffset, h.instrumentOffset.data(), kMaxAdcChannels);
  ReadArray(r, kSignalGain, h.signalGain.data(), kMaxAdcChannels);
  ReadArray(r, kSignalOffset, h.signalOffset.data(), kMaxAdcChannels);
  ReadArray(r, kDacHoldingLevel, h.dacHoldingLevel.data(), kMaxDacChannels);
  for (int p = 0; p < kMaxAdcChannels; ++p) {
    const auto i = static_cast<std::size_t>(p);
    h.adcChannelName[i] = TrimmedText(r.Text(kAdcChannelName + kNameLength * i, kNameLength).value_or(""));
    h.adcUnits[i] = TrimmedText(r.Text(kAdcUnits + kUnitLength * i, kUnitLength).value_or(""));
  }

  // Per-ADC telegraphs came with version 1.65; before, one legacy
  // "autosample" telegraph named the ADC it applied to.
  if (*version >= 1.65f - 1e-4f && r.Has(kTelegraphAdditGain, 4 * kMaxAdcChannels)) {
    ReadArray(r, kTelegraphEnable, h.telegraphEnable.data(), kMaxAdcChannels);
    ReadArray(r, kTelegraphAdditGain, h.telegraphAdditGain.data(), kMaxAdcChannels);
  } else if (r.GetOr<std::int16_t>(kAutosampleEnable, 0) != 0) {
    const int p = r.GetOr<std::int16_t>(kAutosampleAdcNum, -1);
    if (p >= 0 && p < kMaxAdcChannels) {
      h.telegraphEnable[static_cast<std::size_t>(p)] = 1;
      h.telegraphAdditGain[static_cast<std::size_t>(p)] = r.GetOr<float>(kAutosampleAdditGain, 1.0f);
    }
  }

  ReadEpochs(r, longHeader && r.Has(kEpochDurationInc, 4 * kWaveformDacs * kMaxEpochs), h);
  h.fileComment = TrimmedText(longHeader && r.Has(kFileComment, 128) ? *r.Text(kFileComment, 128)
                                                                     : r.Text(kOldFileComment, 56).value_or(""));

  layout.sampleBytes = h.dataFormat == 0 ? 2 : 4;
  layout.dataStart = static_cast<std::uint64_t>(*dataPtr) * kBlock;

  std::vector<AbfSynchEntry> synch;
  if (*synchSize > 0 && *synchPtr > 0) {
    std::vector<unsigned char> raw;
    if (!ReadFileBlock(file, static_cast<std::uint64_t>(*synchPtr) * kBlock, static_cast<std::uint64_t>(*synchSize) * 8,
                       raw))
      return kAbfTruncated;
    synch.resize(static_cast<std::size_t>(*synchSize));
    for (std::size_t i = 0; i < synch.size(); ++i) {
      synch[i].start = LoadLE<std::int32_t>(raw.data() + 8 * i);
      synch[i].length = LoadLE<std::int32_t>(raw.data() + 8 * i + 4);
    }
  }
  return BuildEpisodes(fileLength, static_cast<std::uint64_t>(*acqLength), synch, h, layout);
}

}  // namespace abflib
