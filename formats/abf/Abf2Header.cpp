// The ABF 2.x header: a 512-byte file-info block with a table of sections,
// each a run of fixed-size records at a block index. The values land in the
// ABF 1.x shaped header of the library, so that one reading path serves both.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "formats/ChannelUnit.h"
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
  kProtocolSection = 76,  // the first entry of the section table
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
  std::uint64_t Start() const { return static_cast<std::uint64_t>(block) * kBlock; }
  // Where `records` of its records end (far beyond any file when they would
  // not fit 64 bits).
  std::uint64_t End(std::uint64_t records) const {
    if (bytes != 0 && records > (UINT64_MAX - Start()) / bytes) return UINT64_MAX;
    return Start() + static_cast<std::uint64_t>(bytes) * records;
  }
};

Section ReadSection(const FieldReader& info, std::size_t offset) {
  Section s;
  s.block = info.GetOr<std::uint32_t>(offset, 0);
  s.bytes = info.GetOr<std::uint32_t>(offset + 4, 0);
  s.count = info.GetOr<std::int64_t>(offset + 8, 0);
  return s;
}

// The bytes of the file a section takes, [begin, end); empty for none.
struct Span {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool Overlaps(const Span& other) const {
    return begin < end && other.begin < other.end && begin < other.end && other.begin < end;
  }
};

// The section table as the checks see it: every entry, and the bytes of
// the file the reader reads of each. The sections of values take all their
// records, the Data section its samples, the Protocol section its first
// record and the Strings section its whole length (its count of strings is
// not used). An entry with no records spans nothing, and so does every
// entry of a section that is not read (Epoch, Scope, Stats, Tag, ..):
// writers leave such entries stale, pointing anywhere, and no byte they
// point at is ever read.
class SectionTable {
 public:
  SectionTable(const FieldReader& info, int sampleBytes) : sampleBytes_(sampleBytes) {
    for (int e = 0; e < kAbf2TableEntries; ++e)
      entries_[static_cast<std::size_t>(e)] = ReadSection(info, kProtocolSection + kSectionEntryBytes * static_cast<std::size_t>(e));
  }

  const Section& operator[](Abf2Section which) const { return At(Abf2EntryOf(which)); }
  const Section& At(int entry) const { return entries_[static_cast<std::size_t>(entry)]; }

  Span SpanOf(Abf2Section which) const {
    const Section& s = (*this)[which];
    if (s.block == 0 || s.bytes == 0) return {};
    switch (which) {
      case Abf2Section::kStrings: return {s.Start(), s.End(1)};
      case Abf2Section::kData: {
        if (s.count <= 0) return {};
        const std::uint64_t samples = static_cast<std::uint64_t>(s.count);
        const auto width = static_cast<std::uint64_t>(sampleBytes_);
        return {s.Start(), samples > (UINT64_MAX - s.Start()) / width ? UINT64_MAX : s.Start() + samples * width};
      }
      case Abf2Section::kProtocol: return s.count > 0 ? Span{s.Start(), s.End(1)} : Span{};
      default: return s.count > 0 ? Span{s.Start(), s.End(static_cast<std::uint64_t>(s.count))} : Span{};
    }
  }

 private:
  std::array<Section, kAbf2TableEntries> entries_{};
  int sampleBytes_;
};

// The sections whose records hold values the readers use, from the last in
// the table to the first: a section that lies on another is named first
// where it lies on an earlier one.
constexpr Abf2Section kValueSections[] = {Abf2Section::kSynchArray, Abf2Section::kEpochPerDac, Abf2Section::kDac,
                                          Abf2Section::kAdc, Abf2Section::kProtocol};

// The first section read, other than `which` and the Data section, whose
// bytes lie on those of `which`; none for none. The Strings section counts
// only where it lies in the file: it is not read otherwise.
std::optional<Abf2Section> OverlapOf(const SectionTable& table, Abf2Section which, std::uint64_t fileLength) {
  const Span span = table.SpanOf(which);
  // In the order of the table.
  for (Abf2Section other : {Abf2Section::kProtocol, Abf2Section::kAdc, Abf2Section::kDac, Abf2Section::kEpochPerDac,
                            Abf2Section::kStrings, Abf2Section::kSynchArray}) {
    if (other == which) continue;
    const Span at = table.SpanOf(other);
    if (other == Abf2Section::kStrings && at.end > fileLength) continue;
    if (span.Overlaps(at)) return other;
  }
  return std::nullopt;
}

// The first checks of the section table, before the Protocol section is
// read: the sections of values are there, with a count of records that an
// ABF file can have of them, of the sizes their records have, inside the
// file; the samples start behind the header. A section at fault refuses the
// file, named. The Strings section, which holds only texts, is judged
// apart (StringsFault).
int CheckSectionLayout(const SectionTable& table, int width, std::uint64_t fileLength) {
  const Section& protocol = table[Abf2Section::kProtocol];
  const Section& adc = table[Abf2Section::kAdc];
  const Section& data = table[Abf2Section::kData];
  const Section& synch = table[Abf2Section::kSynchArray];
  // A section the table places, with a count no file has: its records
  // cannot be told, and leaving it out would drop what it holds.
  for (Abf2Section which : kValueSections)
    if (const Section& s = table[which]; s.block != 0 && s.count < 0)
      return Abf2SectionFault(Abf2SectionKind::kNegativeCount, which);
  if (data.count < 0) return kAbfFaultNegativeCount2;
  if (!protocol.Present()) return Abf2SectionFault(Abf2SectionKind::kMissing, Abf2Section::kProtocol);
  if (!adc.Present()) return Abf2SectionFault(Abf2SectionKind::kMissing, Abf2Section::kAdc);
  if (adc.count > kMaxAdcChannels) return kAbfFaultChannelCount2;
  const struct {
    Abf2Section which;
    std::int64_t most;
  } counted[] = {{Abf2Section::kDac, kMaxDacRecords}, {Abf2Section::kEpochPerDac, kMaxEpochRecords}};
  for (const auto& c : counted)
    if (table[c.which].Present() && table[c.which].count > c.most)
      return Abf2SectionFault(Abf2SectionKind::kTooManyRecords, c.which);
  for (Abf2Section which : {Abf2Section::kAdc, Abf2Section::kDac, Abf2Section::kEpochPerDac})
    if (const Section& s = table[which]; s.Present() && s.bytes != Abf2RecordBytes(which))
      return Abf2SectionFault(Abf2SectionKind::kRecordSize, which);
  if (data.bytes != 0 && data.bytes != static_cast<std::uint32_t>(width))
    return Abf2SectionFault(Abf2SectionKind::kRecordSize, Abf2Section::kData);
  if (synch.Present() && synch.bytes < 8) return Abf2SectionFault(Abf2SectionKind::kRecordSize, Abf2Section::kSynchArray);
  for (Abf2Section which : {Abf2Section::kEpochPerDac, Abf2Section::kDac, Abf2Section::kAdc, Abf2Section::kProtocol})
    if (table.SpanOf(which).end > fileLength) return Abf2SectionFault(Abf2SectionKind::kBeyondFile, which);

  // The samples may start only where no part of the header lies: neither
  // in the file-info block nor in a section read as header (the strings
  // section only where the file holds it: it is not read otherwise).
  const std::uint64_t dataStart = data.Start();
  auto holdsData = [&](Abf2Section which) {
    const Span span = table.SpanOf(which);
    return dataStart >= span.begin && dataStart < span.end;
  };
  const bool stringsHeld = table.SpanOf(Abf2Section::kStrings).end <= fileLength;
  if (dataStart < kFileInfoSize || holdsData(Abf2Section::kProtocol) || holdsData(Abf2Section::kAdc) ||
      holdsData(Abf2Section::kDac) || holdsData(Abf2Section::kEpochPerDac) ||
      (stringsHeld && holdsData(Abf2Section::kStrings)))
    return kAbfFaultDataSectionInHeader;
  return kAbfNoError;
}

// The last checks, once the Protocol section gives the mode: the samples
// of a file with a synch array lie in the file (a file cut short in its
// data has lost the array behind them), and so does the array; no value is
// read from the bytes of another section that is read: the sections of
// values lie on no other of them, and the samples on none of them.
int CheckSectionPlaces(const SectionTable& table, int width, std::uint64_t fileLength, int mode) {
  const Section& data = table[Abf2Section::kData];
  const Section& synch = table[Abf2Section::kSynchArray];
  const std::uint64_t room =
      data.Start() < fileLength ? (fileLength - data.Start()) / static_cast<std::uint64_t>(width) : 0;
  if (synch.Present() && mode != 3 && static_cast<std::uint64_t>(data.count) > room)
    return kAbfFaultDataSectionBeyondFile;
  if (table.SpanOf(Abf2Section::kSynchArray).end > fileLength)
    return Abf2SectionFault(Abf2SectionKind::kBeyondFile, Abf2Section::kSynchArray);
  for (Abf2Section which : kValueSections)
    if (const std::optional<Abf2Section> other = OverlapOf(table, which, fileLength))
      return Abf2OverlapFault(Abf2EntryOf(which), Abf2EntryOf(*other));
  for (Abf2Section which : kValueSections)
    if (table.SpanOf(Abf2Section::kData).Overlaps(table.SpanOf(which)))
      return Abf2OverlapFault(Abf2EntryOf(Abf2Section::kData), Abf2EntryOf(which));
  return kAbfNoError;
}

// Why the Strings section cannot be read, or kAbfNoError: it holds only
// texts (the channels' units among them), so a file whose Strings section
// is damaged is read without them, and says which unit it took.
int StringsFault(BinaryFile& file, const SectionTable& table) {
  const Section& s = table[Abf2Section::kStrings];
  const int entry = Abf2EntryOf(Abf2Section::kStrings);
  if (s.block == 0) return Abf2SectionFault(Abf2SectionKind::kMissing, Abf2Section::kStrings);
  if (s.bytes < kStringsHeaderSize) return Abf2SectionFault(Abf2SectionKind::kRecordSize, Abf2Section::kStrings);
  const Span span = table.SpanOf(Abf2Section::kStrings);
  if (span.end > file.GetLength()) return Abf2SectionFault(Abf2SectionKind::kBeyondFile, Abf2Section::kStrings);
  if (const std::optional<Abf2Section> other = OverlapOf(table, Abf2Section::kStrings, file.GetLength()))
    return Abf2OverlapFault(entry, Abf2EntryOf(*other));
  if (span.Overlaps(table.SpanOf(Abf2Section::kData)))
    return Abf2OverlapFault(entry, Abf2EntryOf(Abf2Section::kData));
  std::vector<unsigned char> signature;
  if (!ReadFileBlock(file, s.Start(), 4, signature) || std::memcmp(signature.data(), "SSCH", 4) != 0)
    return Abf2SectionFault(Abf2SectionKind::kNoSignature, Abf2Section::kStrings);
  return kAbfNoError;
}

// All records of a section whose place the checks above have checked.
std::vector<unsigned char> ReadRecords(BinaryFile& file, const Section& s) {
  std::vector<unsigned char> out;
  if (!s.Present() || !ReadFileBlock(file, s.Start(), s.End(static_cast<std::uint64_t>(s.count)) - s.Start(), out))
    out.clear();
  return out;
}

// The strings section: a 44-byte header starting "SSCH", then NUL-ended
// strings that the records refer to with 1-based indices. The section is
// kept as it is stored and a string found when asked for: the records ask
// for a few, and a section of NUL bytes must not cost one string each.
class StringsSection {
 public:
  // `fault`: why the section cannot be read (StringsFault), or 0.
  StringsSection(BinaryFile& file, const Section& s, int fault) : fault_(fault) {
    if (fault_ == kAbfNoError && !ReadFileBlock(file, s.Start(), s.bytes, raw_)) raw_.clear();
  }

  std::string At(std::int64_t index) const { return Find(index).value_or(std::string()); }

  // String `index`; none where the section holds no such string.
  std::optional<std::string> Find(std::int64_t index) const {
    if (index < 1 || raw_.size() <= kStringsHeaderSize) return std::nullopt;
    const char* p = reinterpret_cast<const char*>(raw_.data()) + kStringsHeaderSize;
    const char* const end = reinterpret_cast<const char*>(raw_.data()) + raw_.size();
    for (std::int64_t k = 1; k < index; ++k) {
      const auto* nul = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
      if (!nul) return std::nullopt;
      p = nul + 1;
    }
    // Past the last NUL there is a string only when bytes follow.
    if (p == end) return std::nullopt;
    const auto* nul = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
    return TrimmedText(std::string(p, nul ? nul : end));
  }

  // Why string `index` of a record's field (lADCUnitsIndex) could not be
  // read; empty when it was. Strings count from 1: index 0 names none.
  std::string Problem(std::int64_t index, const char* field) const {
    if (fault_ != kAbfNoError) return AbfFaultReason(fault_);
    if (Find(index)) return {};
    return std::string("its ") + field + ", " + std::to_string(index) + ", names no string of the Strings section";
  }

 private:
  int fault_;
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
  const int width = h.dataFormat == 0 ? 2 : 4;

  const SectionTable table(info, width);
  if (const int rc = CheckSectionLayout(table, width, fileLength); rc != kAbfNoError) return rc;
  const Section& adcSection = table[Abf2Section::kAdc];
  const Section& dataSection = table[Abf2Section::kData];
  const Section& synchSection = table[Abf2Section::kSynchArray];

  // Protocol: one record.
  std::vector<unsigned char> protocolBytes;
  if (!ReadFileBlock(file, table[Abf2Section::kProtocol].Start(), table[Abf2Section::kProtocol].bytes, protocolBytes))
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
  if (*mode < 1 || *mode > 5) return kAbfFaultOperationMode2;
  h.operationMode = *mode;
  h.channelSampleInterval = *interval;
  h.numSamplesPerEpisode = *perEpisode;
  h.adcRange = *range;
  h.adcResolution = *resolution;
  h.signalType = protocol.GetOr<std::int16_t>(kSignalType, 0);
  if (const int rc = CheckSectionPlaces(table, width, fileLength, h.operationMode); rc != kAbfNoError) return rc;

  const StringsSection strings(file, table[Abf2Section::kStrings], StringsFault(file, table));
  h.fileComment = strings.At(protocol.GetOr<std::int32_t>(kFileCommentIndex, 0));

  // ADC records, one per sampled channel in sampling order.
  const std::vector<unsigned char> adcBytes = ReadRecords(file, adcSection);
  if (adcBytes.empty()) return Abf2SectionFault(Abf2SectionKind::kBeyondFile, Abf2Section::kAdc);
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
    const std::int32_t unit = adc.GetOr<std::int32_t>(kUnitsIndex, 0);
    h.adcUnits[i] = strings.At(unit);
    h.adcUnitProblem[i] = strings.Problem(unit, "lADCUnitsIndex");
    // A text that is no unit gives no prefix either.
    if (h.adcUnitProblem[i].empty()) {
      h.adcUnitProblem[i] = UnitTextFault(h.adcUnits[i]);
      if (!h.adcUnitProblem[i].empty()) h.adcUnits[i].clear();
    }
  }

  if (const Section& dacSection = table[Abf2Section::kDac]; dacSection.Present()) {
    const std::vector<unsigned char> dacBytes = ReadRecords(file, dacSection);
    for (std::int64_t k = 0; k < dacSection.count && !dacBytes.empty(); ++k) {
      FieldReader dac(dacBytes.data() + static_cast<std::size_t>(k) * dacSection.bytes, dacSection.bytes);
      const int d = dac.GetOr<std::int16_t>(kDacNum, -1);
      if (d < 0 || d >= kMaxDacChannels) continue;
      h.dacHoldingLevel[static_cast<std::size_t>(d)] = dac.GetOr<float>(kDacHoldingLevel, 0.0f);
      h.dacUnits[static_cast<std::size_t>(d)] = strings.At(dac.GetOr<std::int32_t>(kDacUnitsIndex, 0));
    }
  }

  h.epochFields = AbfEpochFields::kAbf2;
  if (const Section& epochSection = table[Abf2Section::kEpochPerDac]; epochSection.Present()) {
    const std::vector<unsigned char> epochBytes = ReadRecords(file, epochSection);
    for (std::int64_t k = 0; k < epochSection.count && !epochBytes.empty(); ++k) {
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

  layout.sampleBytes = width;
  layout.dataStart = dataSection.Start();
  AbfSynchPlace synch;
  if (synchSection.Present())
    synch = {synchSection.Start(), static_cast<std::uint64_t>(synchSection.count), synchSection.bytes};
  // Every section of the table that holds records, from the Protocol
  // section to the Stats section.
  std::vector<std::uint64_t> sectionStarts;
  for (int entry = 0; entry < kAbf2TableEntries; ++entry)
    if (table.At(entry).Present()) sectionStarts.push_back(table.At(entry).Start());
  return BuildEpisodes(file, static_cast<std::uint64_t>(dataSection.count), synch, h, layout, budget, sectionStarts);
}

}  // namespace abflib
