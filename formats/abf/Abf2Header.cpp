// The ABF 2.x header: a 512-byte file-info block with a table of sections,
// each a run of fixed-size records at a block index. The values land in the
// ABF 1.x shaped header of the library, so that one reading path serves both.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "formats/abf/AbfFaults.h"
#include "formats/abf/AbfLibraryHeader.h"

namespace abflib {

namespace {

constexpr std::uint64_t kBlock = 512;
constexpr std::size_t kFileInfoSize = 512;

// File-info offsets.
enum : std::size_t {
  kVersion = 4,
  kActualEpisodes = 12,
  kDataFormat = 30,
  kProtocolSection = 76,
  kAdcSection = 92,
  kDacSection = 108,
  kEpochPerDacSection = 156,
  kStringsSection = 220,
  kDataSection = 236,
  kSynchArraySection = 316,
  kStatsSection = 348,
};
// Each entry of the section table: block index, record bytes, record count.
constexpr std::size_t kSectionEntryBytes = 16;

// Protocol record offsets.
enum : std::size_t {
  kOperationMode = 0,
  kSequenceInterval = 2,
  kNumSamplesPerEpisode = 22,
  kAdcRange = 110,
  kAdcResolution = 118,
  kFileCommentIndex = 132,
  kSignalType = 138,
};

// ADC record offsets.
enum : std::size_t {
  kAdcNum = 0,
  kTelegraphEnable = 2,
  kTelegraphAdditGain = 6,
  kProgrammableGain = 28,
  kInstrumentScaleFactor = 40,
  kInstrumentOffset = 44,
  kSignalGain = 48,
  kSignalOffset = 52,
  kChannelNameIndex = 74,
  kUnitsIndex = 78,
};

// DAC and epoch-per-DAC record offsets.
enum : std::size_t {
  kDacNum = 0,
  kDacHoldingLevel = 12,
  kDacUnitsIndex = 28,
  kEpochNum = 0,
  kEpochDacNum = 2,
  kEpochType = 4,
  kEpochInitLevel = 6,
  kEpochLevelInc = 10,
  kEpochInitDuration = 14,
  kEpochDurationInc = 18,
};

constexpr std::size_t kStringsHeaderSize = 44;
// Generous bounds on record counts of the sections we read; a count beyond
// them is a corrupted header.
constexpr std::int64_t kMaxDacRecords = 8;
constexpr std::int64_t kMaxEpochRecords = 8 * 50;

struct Section {
  std::uint32_t block = 0;
  std::uint32_t bytes = 0;
  std::int64_t count = 0;
  bool Present() const { return block != 0 && bytes != 0 && count > 0; }
};

Section ReadSection(const FieldReader& info, std::size_t offset) {
  Section s;
  s.block = info.GetOr<std::uint32_t>(offset, 0);
  s.bytes = info.GetOr<std::uint32_t>(offset + 4, 0);
  s.count = info.GetOr<std::int64_t>(offset + 8, 0);
  return s;
}

// All records of a section, checked against the file before they are read.
int ReadRecords(BinaryFile& file, const Section& s, Abf2Section which, std::int64_t maxCount,
                std::vector<unsigned char>& out) {
  if (s.count > maxCount) return Abf2SectionFault(Abf2SectionKind::kTooManyRecords, which);
  if (s.bytes == 0) return Abf2SectionFault(Abf2SectionKind::kRecordSize, which);
  const int beyond = Abf2SectionFault(Abf2SectionKind::kBeyondFile, which);
  if (static_cast<std::uint64_t>(s.count) > file.GetLength() / s.bytes) return beyond;
  const std::uint64_t bytes = static_cast<std::uint64_t>(s.bytes) * static_cast<std::uint64_t>(s.count);
  return ReadFileBlock(file, s.block * kBlock, bytes, out) ? kAbfNoError : beyond;
}

// The strings section: a 44-byte header starting "SSCH", then NUL-ended
// strings that the records refer to with 1-based indices. The section is
// kept as it is stored and a string found when asked for: the records ask
// for a few, and a section of NUL bytes must not cost one string each.
class StringsSection {
 public:
  StringsSection(BinaryFile& file, const Section& s) {
    if (s.block == 0 || s.bytes <= kStringsHeaderSize) return;
    if (!ReadFileBlock(file, s.block * kBlock, s.bytes, raw_) || std::memcmp(raw_.data(), "SSCH", 4) != 0)
      raw_.clear();
  }

  std::string At(std::int64_t index) const {
    if (index < 1 || raw_.size() <= kStringsHeaderSize) return {};
    const char* p = reinterpret_cast<const char*>(raw_.data()) + kStringsHeaderSize;
    const char* const end = reinterpret_cast<const char*>(raw_.data()) + raw_.size();
    for (std::int64_t k = 1; k < index; ++k) {
      const auto* nul = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
      if (!nul) return {};
      p = nul + 1;
    }
    // Past the last NUL there is a string only when bytes follow.
    if (p == end) return {};
    const auto* nul = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
    return TrimmedText(std::string(p, nul ? nul : end));
  }

 private:
  std::vector<unsigned char> raw_;
};

}  // namespace

int ParseAbf2Header(BinaryFile& file, AbfLibHeader& h, AbfLayout& layout, ReadBudget& budget) {
  const std::uint64_t fileLength = file.GetLength();
  std::vector<unsigned char> infoBytes;
  if (!ReadFileBlock(file, 0, kFileInfoSize, infoBytes)) return kAbfFaultHeaderCut2;
  FieldReader info(infoBytes.data(), infoBytes.size());

  // The version is stored as [build, bugfix, minor, major].
  const unsigned char* v = info.Bytes(kVersion, 4);
  h.fileVersion = static_cast<float>(v[3] + v[2] / 10.0 + v[1] / 100.0);
  h.actualEpisodes = static_cast<std::int32_t>(std::min<std::uint32_t>(info.GetOr<std::uint32_t>(kActualEpisodes, 0),
                                                                       0x7fffffff));
  h.dataFormat = info.GetOr<std::int16_t>(kDataFormat, 0);
  if (h.dataFormat != 0 && h.dataFormat != 1) return kAbfFaultDataFormat;

  const Section protocolSection = ReadSection(info, kProtocolSection);
  const Section adcSection = ReadSection(info, kAdcSection);
  const Section dacSection = ReadSection(info, kDacSection);
  const Section epochSection = ReadSection(info, kEpochPerDacSection);
  const Section stringsSection = ReadSection(info, kStringsSection);
  const Section dataSection = ReadSection(info, kDataSection);
  const Section synchSection = ReadSection(info, kSynchArraySection);
  if (!protocolSection.Present()) return Abf2SectionFault(Abf2SectionKind::kMissing, Abf2Section::kProtocol);
  if (!adcSection.Present()) return Abf2SectionFault(Abf2SectionKind::kMissing, Abf2Section::kAdc);

  // Protocol: one record.
  std::vector<unsigned char> protocolBytes;
  if (!ReadFileBlock(file, protocolSection.block * kBlock, protocolSection.bytes, protocolBytes))
    return Abf2SectionFault(Abf2SectionKind::kBeyondFile, Abf2Section::kProtocol);
  FieldReader protocol(protocolBytes.data(), protocolBytes.size());
  const auto mode = protocol.I16(kOperationMode);
  const auto interval = protocol.F32(kSequenceInterval);
  const auto perEpisode = protocol.I32(kNumSamplesPerEpisode);
  const auto range = protocol.F32(kAdcRange);
  const auto resolution = protocol.I32(kAdcResolution);
  if (!mode || !interval || !perEpisode || !range || !resolution)
    return Abf2SectionFault(Abf2SectionKind::kRecordTooShort, Abf2Section::kProtocol);
  if (!std::isfinite(*interval) || *interval <= 0.0f) return kAbfFaultSampleInterval2;
  if (!std::isfinite(*range) || *range <= 0.0f) return kAbfFaultAdcRange2;
  if (*resolution <= 0) return kAbfFaultAdcResolution2;
  h.operationMode = *mode;
  h.channelSampleInterval = *interval;
  h.numSamplesPerEpisode = *perEpisode;
  h.adcRange = *range;
  h.adcResolution = *resolution;
  h.signalType = protocol.GetOr<std::int16_t>(kSignalType, 0);

  const StringsSection strings(file, stringsSection);
  h.fileComment = strings.At(protocol.GetOr<std::int32_t>(kFileCommentIndex, 0));

  // ADC records, one per sampled channel in sampling order.
  if (adcSection.count > kMaxAdcChannels) return kAbfFaultChannelCount2;
  std::vector<unsigned char> adcBytes;
  if (int rc = ReadRecords(file, adcSection, Abf2Section::kAdc, kMaxAdcChannels, adcBytes)) return rc;
  h.adcNumChannels = static_cast<std::int16_t>(adcSection.count);
  if (!WholeEpisodeLength(h.numSamplesPerEpisode, h.adcNumChannels)) return kAbfFaultEpisodeLength;
  h.adcSamplingSeq.fill(-1);
  for (std::int64_t k = 0; k < adcSection.count; ++k) {
    FieldReader adc(adcBytes.data() + static_cast<std::size_t>(k) * adcSection.bytes, adcSection.bytes);
    const std::int16_t p = adc.GetOr<std::int16_t>(kAdcNum, -1);
    if (p < 0 || p >= kMaxAdcChannels || h.SlotOfChannel(p) >= 0) return kAbfFaultAdcNumber2;
    const auto i = static_cast<std::size_t>(p);
    h.adcSamplingSeq[static_cast<std::size_t>(k)] = p;
    h.telegraphEnable[i] = adc.GetOr<std::int16_t>(kTelegraphEnable, 0);
    h.telegraphAdditGain[i] = adc.GetOr<float>(kTelegraphAdditGain, 1.0f);
    h.adcProgrammableGain[i] = adc.GetOr<float>(kProgrammableGain, 1.0f);
    h.instrumentScaleFactor[i] = adc.GetOr<float>(kInstrumentScaleFactor, 1.0f);
    h.instrumentOffset[i] = adc.GetOr<float>(kInstrumentOffset, 0.0f);
    h.signalGain[i] = adc.GetOr<float>(kSignalGain, 1.0f);
    h.signalOffset[i] = adc.GetOr<float>(kSignalOffset, 0.0f);
    h.adcChannelName[i] = strings.At(adc.GetOr<std::int32_t>(kChannelNameIndex, 0));
    h.adcUnits[i] = strings.At(adc.GetOr<std::int32_t>(kUnitsIndex, 0));
  }

  if (dacSection.Present()) {
    std::vector<unsigned char> dacBytes;
    if (int rc = ReadRecords(file, dacSection, Abf2Section::kDac, kMaxDacRecords, dacBytes)) return rc;
    for (std::int64_t k = 0; k < dacSection.count; ++k) {
      FieldReader dac(dacBytes.data() + static_cast<std::size_t>(k) * dacSection.bytes, dacSection.bytes);
      const int d = dac.GetOr<std::int16_t>(kDacNum, -1);
      if (d < 0 || d >= kMaxDacChannels) continue;
      h.dacHoldingLevel[static_cast<std::size_t>(d)] = dac.GetOr<float>(kDacHoldingLevel, 0.0f);
      h.dacUnits[static_cast<std::size_t>(d)] = strings.At(dac.GetOr<std::int32_t>(kDacUnitsIndex, 0));
    }
  }

  h.epochFields = AbfEpochFields::kAbf2;
  if (epochSection.Present()) {
    std::vector<unsigned char> epochBytes;
    if (int rc = ReadRecords(file, epochSection, Abf2Section::kEpochPerDac, kMaxEpochRecords, epochBytes)) return rc;
    for (std::int64_t k = 0; k < epochSection.count; ++k) {
      FieldReader rec(epochBytes.data() + static_cast<std::size_t>(k) * epochSection.bytes, epochSection.bytes);
      const int e = rec.GetOr<std::int16_t>(kEpochNum, -1);
      const int d = rec.GetOr<std::int16_t>(kEpochDacNum, -1);
      if (e < 0 || e >= kMaxEpochs || d < 0 || d >= kMaxDacChannels) continue;
      AbfEpoch& ep = h.epochs[static_cast<std::size_t>(d)][static_cast<std::size_t>(e)];
      ep.type = rec.GetOr<std::int16_t>(kEpochType, 0);
      ep.initLevel = rec.GetOr<float>(kEpochInitLevel, 0.0f);
      ep.levelIncrement = rec.GetOr<float>(kEpochLevelInc, 0.0f);
      ep.initDuration = rec.GetOr<std::int32_t>(kEpochInitDuration, 0);
      ep.durationIncrement = rec.GetOr<std::int32_t>(kEpochDurationInc, 0);
    }
  }

  // The samples may start only where no part of the header lies: neither
  // in the file-info block nor in a section read as header (the strings
  // section only where the file holds it: it is not read otherwise). The
  // protocol is one record; the other sections were read in full above.
  const std::uint64_t dataStart = dataSection.block * kBlock;
  auto holdsData = [dataStart](const Section& s, std::int64_t records) {
    const std::uint64_t first = s.block * kBlock;
    return s.block != 0 && s.bytes != 0 && dataStart >= first &&
           (dataStart - first) / s.bytes < static_cast<std::uint64_t>(std::max<std::int64_t>(records, 0));
  };
  const bool stringsRead = stringsSection.block * kBlock + stringsSection.bytes <= fileLength;
  if (dataStart < kFileInfoSize || holdsData(protocolSection, 1) ||
      holdsData(adcSection, adcSection.count) || holdsData(dacSection, dacSection.count) ||
      holdsData(epochSection, epochSection.count) || holdsData(stringsSection, stringsRead ? 1 : 0))
    return kAbfFaultDataSectionInHeader;

  const int width = h.dataFormat == 0 ? 2 : 4;
  if (dataSection.bytes != 0 && dataSection.bytes != static_cast<std::uint32_t>(width))
    return Abf2SectionFault(Abf2SectionKind::kRecordSize, Abf2Section::kData);
  if (dataSection.count < 0) return kAbfFaultNegativeCount2;
  layout.sampleBytes = width;
  layout.dataStart = dataStart;
  // The episodes of a synch array are all the file's or none: a file cut
  // short inside its data has lost some of them (and the array itself,
  // which lies behind the data).
  const std::uint64_t room = dataStart < fileLength ? (fileLength - dataStart) / static_cast<std::uint64_t>(width) : 0;
  if (synchSection.Present() && h.operationMode != 3 && static_cast<std::uint64_t>(dataSection.count) > room)
    return kAbfFaultDataSectionBeyondFile;

  AbfSynchPlace synch;
  if (synchSection.Present()) {
    if (synchSection.bytes < 8) return Abf2SectionFault(Abf2SectionKind::kRecordSize, Abf2Section::kSynchArray);
    synch = {synchSection.block * kBlock, static_cast<std::uint64_t>(synchSection.count), synchSection.bytes};
    // The whole section must lie in the file before anything is sized from it.
    if (synch.position > fileLength || synch.count > (fileLength - synch.position) / synch.stride)
      return Abf2SectionFault(Abf2SectionKind::kBeyondFile, Abf2Section::kSynchArray);
  }
  // Every section of the table, from the Protocol section to the Stats section.
  std::vector<std::uint64_t> sectionStarts;
  for (std::size_t entry = kProtocolSection; entry <= kStatsSection; entry += kSectionEntryBytes)
    if (const Section section = ReadSection(info, entry); section.block != 0)
      sectionStarts.push_back(section.block * kBlock);
  return BuildEpisodes(file, static_cast<std::uint64_t>(dataSection.count), synch, h, layout, budget, sectionStarts);
}

}  // namespace abflib
