// The library's view of an ABF 1.x file (versions 1.0 to 1.84): the header
// as the built-in reader takes it, under the library's rules, and the
// fields the library hands on. Files below version 1.6 have a 2048-byte
// header whose following bytes are already samples, so the fields of the
// longer header are used only where the header holds them; a later file
// whose samples begin inside its 6144-byte header is refused.
#include <algorithm>
#include <cmath>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "formats/abf/AbfFaults.h"
#include "formats/abf/AbfHeader.h"
#include "formats/abf/AbfLibraryHeader.h"

namespace abflib {

namespace {

constexpr std::uint64_t kBlock = 512;

void CopyFloats(const AbfHeader& a, std::size_t offset, float* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = a.F32At(offset, i);
}

// The library's telegraphs, which differ from the built-in reader's: per ADC
// from version 1.65 on wherever the header holds them; before, the one
// legacy "autosample" telegraph for the ADC it names.
void MapTelegraphs(const AbfHeader& a, float version, AbfLibHeader& h) {
  using namespace abf;
  if (version >= 1.65f - 1e-4f && a.Holds(kTelegraphAdditGain, 4 * kMaxAdcChannels)) {
    for (int p = 0; p < kMaxAdcChannels; ++p) {
      h.telegraphEnable[static_cast<std::size_t>(p)] = a.I16At(kTelegraphEnable, p);
      h.telegraphAdditGain[static_cast<std::size_t>(p)] = a.F32At(kTelegraphAdditGain, p);
    }
  } else if (a.I16(kAutosampleEnable) != 0) {
    const int p = a.I16(kAutosampleADCNum);
    if (p >= 0 && p < kMaxAdcChannels) {
      h.telegraphEnable[static_cast<std::size_t>(p)] = 1;
      h.telegraphAdditGain[static_cast<std::size_t>(p)] = a.F32(kAutosampleAdditGain);
      h.autosampleTelegraph = true;
    }
  }
}

}  // namespace

int ParseAbf1Header(BinaryFile& file, AbfLibHeader& h, AbfLayout& layout, ReadBudget& budget) {
  using namespace abf;
  AbfHeader a;
  if (const int rc = AbfReadHeader(file, a, kAbfLibraryRules); rc != kHeaderOk)
    return rc == kHeaderBadVersion ? static_cast<int>(kAbfFaultFileVersion) : static_cast<int>(kAbfFaultHeaderCut);

  const float version = a.F32(kFileVersion);
  const int channels = a.ChannelCount();
  const std::int16_t format = a.I16(kDataFormat);
  const float interval = a.F32(kADCSampleInterval);
  const float range = a.F32(kADCRange);
  const std::int32_t resolution = a.I32(kADCResolution);
  const std::int32_t acqLength = a.I32(kActualAcqLength);
  if (const int fault = CheckAbf1Header(a, file.GetLength()); fault != kAbfFaultNone) return fault;
  // From version 1.6 on the header is 6144 bytes long; samples inside it
  // would be read as its later fields (telegraphs, epochs, the comment).
  if (Abf1DataInLongHeader(a)) return kAbfFaultDataInLongHeader;

  h.fileVersion = version;
  h.operationMode = a.I16(kOperationMode);
  h.actualEpisodes = a.I32(kActualEpisodes);
  h.adcNumChannels = static_cast<std::int16_t>(channels);
  h.dataFormat = format;
  h.adcRange = range;
  h.adcResolution = resolution;
  h.channelSampleInterval = static_cast<double>(interval) * channels;
  h.numSamplesPerEpisode = a.I32(kNumSamplesPerEpisode);
  h.signalType = a.I16(kSignalType);

  h.adcSamplingSeq.fill(-1);
  for (int k = 0; k < channels; ++k) h.adcSamplingSeq[static_cast<std::size_t>(k)] = a.I16At(kADCSamplingSeq, k);
  CopyFloats(a, kADCProgrammableGain, h.adcProgrammableGain.data(), kMaxAdcChannels);
  CopyFloats(a, kInstrumentScaleFactor, h.instrumentScaleFactor.data(), kMaxAdcChannels);
  CopyFloats(a, kInstrumentOffset, h.instrumentOffset.data(), kMaxAdcChannels);
  CopyFloats(a, kSignalGain, h.signalGain.data(), kMaxAdcChannels);
  CopyFloats(a, kSignalOffset, h.signalOffset.data(), kMaxAdcChannels);
  CopyFloats(a, kDACHoldingLevel, h.dacHoldingLevel.data(), kMaxDacChannels);
  for (int p = 0; p < kMaxAdcChannels; ++p) {
    const auto i = static_cast<std::size_t>(p);
    h.adcChannelName[i] = TrimmedText(a.Text(kADCChannelName + kChannelNameSize * i, kChannelNameSize));
    h.adcUnits[i] = TrimmedText(a.ChannelUnits(p));
  }
  MapTelegraphs(a, version, h);
  h.epochs = Abf1EpochTables(a, &h.epochFields);
  for (int d = 0; d < kMaxDacChannels; ++d) h.dacUnits[static_cast<std::size_t>(d)] = Abf1DacUnits(a, d);
  h.fileComment = TrimmedText(a.Holds(kLongFileComment, kLongFileCommentSize)
                                  ? a.Text(kLongFileComment, kLongFileCommentSize)
                                  : a.Comment());

  layout.sampleBytes = format == 0 ? 2 : 4;
  layout.dataStart = static_cast<std::uint64_t>(a.DataStart());
  AbfSynchPlace synch;
  if (a.HasSynchArray()) {
    synch.position = static_cast<std::uint64_t>(a.I32(kSynchArrayPtr)) * kBlock;
    synch.count = static_cast<std::uint64_t>(a.I32(kSynchArraySize));
  }
  return BuildEpisodes(file, static_cast<std::uint64_t>(acqLength), synch, h, layout, budget, Abf1SectionStarts(a));
}

}  // namespace abflib
