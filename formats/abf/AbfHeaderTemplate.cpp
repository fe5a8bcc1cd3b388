/*
 * Builds one ABF header in memory and keeps it in a single process-wide buffer. Initialisation
 * zeroes a new buffer, lays down the general layout, sets a second group of fixed fields and only
 * then stores the result. Callers get a writable pointer into that shared buffer, so what they
 * write stays there until the template is freed. The pointer is null before initialisation and
 * after freeing.
 */
#include "formats/abf/AbfHeaderTemplate.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "core/util/ByteOrder.h"
#include "formats/abf/AbfWriterLayout.h"

namespace {

std::unique_ptr<std::array<unsigned char, kAbfHeaderTemplateSize>>& Template() {
  static std::unique_ptr<std::array<unsigned char, kAbfHeaderTemplateSize>> bytes;
  return bytes;
}

// Pads with spaces and writes no terminating zero; longer text is cut. With length 8, "pA" becomes
// those two letters and six spaces.
void PutText(unsigned char* h, std::size_t offset, std::size_t length, const std::string& text) {
  std::memset(h + offset, ' ', length);
  std::memcpy(h + offset, text.data(), std::min(length, text.size()));
}

template <typename T>
void Fill(unsigned char* h, std::size_t offset, int count, T value) {
  for (int i = 0; i < count; ++i) StoreLE<T>(h + offset + static_cast<std::size_t>(i) * sizeof(T), value);
}

// A header as an acquisition program writes it for one episodic channel:
// every group of the 1.8 layout in a consistent state, nothing recorded yet.
void BuildAbf18Header(unsigned char* h) {
  using namespace abf18;
  std::memcpy(h + kFileSignature, "ABF ", 4);
  StoreLE<float>(h + kFileVersionNumber, kWrittenVersion);
  StoreLE<float>(h + kHeaderVersionNumber, kWrittenVersion);
  StoreLE<std::int16_t>(h + kFileType, 1);
  // ABF counts in blocks of 512 bytes, so block 16 starts at byte 8192, directly after the
  // template.
  StoreLE<std::int32_t>(h + kDataSectionPtr, kDataBlock);
  StoreLE<std::int16_t>(h + kAdcNumChannels, 1);
  StoreLE<float>(h + kAdcSampleInterval, 1000.0f);
  StoreLE<float>(h + kSynchTimeUnit, 1000.0f);
  StoreLE<std::int32_t>(h + kNumSamplesPerEpisode, 1);
  StoreLE<std::int32_t>(h + kEpisodesPerRun, 1);
  StoreLE<float>(h + kDacRange, 10.0f);
  StoreLE<std::int32_t>(h + kDacResolution, 32768);
  for (int i = 0; i < kAdcCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    StoreLE<std::int16_t>(h + kAdcPtoLChannelMap + 2 * k, static_cast<std::int16_t>(i));
    // Slot 0 samples channel 0 and -1 marks the other slots as unused, in agreement with the
    // channel count of 1 above.
    StoreLE<std::int16_t>(h + kAdcSamplingSeq + 2 * k, static_cast<std::int16_t>(i == 0 ? 0 : -1));
    PutText(h, kAdcChannelName + kAdcNameLength * k, kAdcNameLength, "IN " + std::to_string(i));
    PutText(h, kAdcUnits + kAdcUnitLength * k, kAdcUnitLength, "pA");
  }
  Fill<float>(h, kInstrumentScaleFactor, kAdcCount, 1.0f);
  Fill<float>(h, kTelegraphAdditGain, kAdcCount, 1.0f);
  for (int i = 0; i < kDacCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    PutText(h, kDacChannelName + kDacNameLength * k, kDacNameLength, "OUT " + std::to_string(i));
    PutText(h, kDacChannelUnits + kDacUnitLength * k, kDacUnitLength, "mV");
  }
  StoreLE<std::int16_t>(h + kOldWaveformSource, 1);
  StoreLE<std::int16_t>(h + kActiveDacChannel, 0);
  // The size of the 1.8 layout, not of the buffer: the remaining 2048 bytes stay zero.
  StoreLE<std::int32_t>(h + kHeaderSize, 6144);
  StoreLE<std::int16_t>(h + kWaveformEnable, 1);
  StoreLE<std::int16_t>(h + kWaveformSource, 1);
}

void SetLoadTimeFields(unsigned char* h) {
  using namespace abf18;
  StoreLE<std::int16_t>(h + kOperationMode, 5);
  StoreLE<std::int32_t>(h + kFileStartDate, 0);
  StoreLE<std::int32_t>(h + kFileStartTime, 0);
  StoreLE<std::int32_t>(h + kPreTriggerSamples, 0);
  StoreLE<std::int32_t>(h + kRunsPerTrial, 1);
  StoreLE<std::int32_t>(h + kNumberOfTrials, 1);
  StoreLE<std::int16_t>(h + kAveragingMode, 0);
  StoreLE<std::int16_t>(h + kUndoRunCount, 0);
  StoreLE<std::int16_t>(h + kFirstEpisodeInRun, 1);
  // With range, resolution and gains all 1, one raw count scales to 1 / 1 / 1 = 1 user unit.
  StoreLE<float>(h + kAdcRange, 1.0f);
  StoreLE<std::int32_t>(h + kAdcResolution, 1);
  StoreLE<float>(h + kAutosampleAdditGain, 1.0f);
  std::memset(h + kOldFileComment, 0, kOldFileCommentLength);
  Fill<float>(h, kAdcProgrammableGain, kAdcCount, 1.0f);
  Fill<float>(h, kAdcDisplayAmplification, kAdcCount, 1.0f);
  Fill<float>(h, kSignalGain, kAdcCount, 1.0f);
}

}  // namespace

void InitAbfHeaderTemplate(int resourceId) {
  if (Template()) return;
  auto bytes = std::make_unique<std::array<unsigned char, kAbfHeaderTemplateSize>>();
  bytes->fill(0);
  BuildAbf18Header(bytes->data());
  SetLoadTimeFields(bytes->data());
  // Stored last, so an exception while building leaves the template null and a later call can
  // start again.
  Template() = std::move(bytes);
}

// Pointers obtained earlier dangle after this; the next initialisation builds fresh defaults.
void FreeAbfHeaderTemplate() { Template().reset(); }

unsigned char* AbfHeaderTemplate() { return Template() ? Template()->data() : nullptr; }
