/*
 * Turns what an ABF header states into fault codes, their wording, and notices for files that are
 * read in spite of an oddity. CheckAbf1Header tests the fields in a fixed order and yields the
 * first fault, which AbfFaultReason words; the section and overlap faults of ABF 2 are computed
 * numbers that the same function takes apart again. ChooseEpisodeSource weighs synch array, header
 * and data section against each other, and AbfEpisodeNotice explains the choice. An empty string
 * from a notice function means there is nothing to tell.
 */
#include "formats/abf/AbfFaults.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "core/util/TextLines.h"
#include "formats/ChannelUnit.h"
#include "formats/Dispatch.h"
#include "formats/abf/AbfHeader.h"

// The texts are clauses to be put after words that name the file, as AbfDataInLongHeaderNotice
// does. Fixed codes are matched first; those of overlaps and sections are worked out by arithmetic
// below. A code that fits none of them gives an empty string.
std::string AbfFaultReason(int code) {
  switch (code) {
    case kAbfFaultDataFormat: return "its header field nDataFormat is neither 0 (integers) nor 1 (floats)";
    case kAbfFaultDataInHeader: return "its header field lDataSectionPtr puts the data section inside the header";
    case kAbfFaultDataSectionInHeader: return "its section table puts the Data section inside the header";
    case kAbfFaultDataBeyondFile:
      return "its data section (lDataSectionPtr, lActualAcqLength) ends beyond the end of the file";
    case kAbfFaultDataSectionBeyondFile: return "the Data section of its section table ends beyond the end of the file";
    case kAbfFaultEpisodeLength:
      return "its header field lNumSamplesPerEpisode is not a positive multiple of the number of channels";
    case kAbfFaultEpisodesDisagree:
      return "its synch array (lSynchArraySize, lLength), its header's episodes (lActualEpisodes, "
             "lNumSamplesPerEpisode) and its data section (lActualAcqLength) disagree on where its episodes lie";
    case kAbfFaultEpisodesDisagree2:
      return "its SynchArray section, its header's episodes (lActualEpisodes, lNumSamplesPerEpisode) and its Data "
             "section disagree on where its episodes lie";
    case kAbfFaultNoWholeEpisode:
      return "its data section (lActualAcqLength) holds not one whole episode of the length its header states "
             "(lNumSamplesPerEpisode)";
    case kAbfFaultNoWholeEpisode2:
      return "its Data section holds not one whole episode of the length its header states (lNumSamplesPerEpisode)";
    case kAbfFaultNoSynchArray:
      return "it holds events, and its synch array, which says where each lies (lSynchArrayPtr, lSynchArraySize), "
             "is missing";
    case kAbfFaultNoSynchArray2:
      return "it holds events, and its SynchArray section, which says where each lies, is missing or empty";
    case kAbfFaultSynchLength:
      return "its synch array lists a length (lLength) that is negative, or zero for an episode";
    case kAbfFaultSynchLength2:
      return "its SynchArray section lists a length (lLength) that is negative, or zero for an episode";
    case kAbfFaultSynchFrames:
      return "its synch array lists a length (lLength) that is not a whole number of samples of each of its "
             "channels (nADCNumChannels)";
    case kAbfFaultSynchFrames2:
      return "its SynchArray section lists a length (lLength) that is not a whole number of samples of each of its "
             "channels (its ADC section's entries)";
    case kAbfFaultSynchStart:
      return "its synch array lists an event that starts before the recording does (a negative lStart)";
    case kAbfFaultSynchStart2:
      return "its SynchArray section lists an event that starts before the recording does (a negative lStart)";
    case kAbfFaultSynchOrder:
      return "its synch array lists an event that starts before the one listed ahead of it (lStart)";
    case kAbfFaultSynchOrder2:
      return "its SynchArray section lists an event that starts before the one listed ahead of it (lStart)";
    case kAbfFaultSynchBeyondData:
      return "the lengths its synch array lists (lLength) add up to more samples than its data section holds "
             "(lActualAcqLength)";
    case kAbfFaultSynchBeyondData2:
      return "the lengths its SynchArray section lists (lLength) add up to more samples than its Data section holds";
    case kAbfFaultTooCostly: return kTooCostlyReason;
    case kAbfFaultSampleInterval: return "its header field fADCSampleInterval is not a positive number";
    case kAbfFaultSampleInterval2: return "its Protocol section's fADCSequenceInterval is not a positive number";
    case kAbfFaultAdcRange: return "its header field fADCRange is not a positive number";
    case kAbfFaultAdcRange2: return "its Protocol section's fADCRange is not a positive number";
    case kAbfFaultAdcResolution: return "its header field lADCResolution is not a positive number";
    case kAbfFaultAdcResolution2: return "its Protocol section's lADCResolution is not a positive number";
    case kAbfFaultAdcNumber: return "its header field nADCSamplingSeq names an ADC outside 0 to 15";
    case kAbfFaultAdcNumber2: return "its ADC section names an ADC (nADCNum) outside 0 to 15, or one ADC twice";
    case kAbfFaultChannelCount: return "its header field nADCNumChannels is not 1 to 16";
    case kAbfFaultChannelCount2: return "its ADC section lists more than 16 ADCs";
    case kAbfFaultTooManySamples:
      return "its data section (lActualAcqLength) holds more than 2147483647 samples, more than Vud reads";
    case kAbfFaultTooManySamples2: return "its Data section holds more than 2147483647 samples, more than Vud reads";
    case kAbfFaultNoSamples: return "its data section (lActualAcqLength) holds no sample";
    case kAbfFaultNoSamples2: return "its Data section holds no sample";
    case kAbfFaultNegativeCount: return "its header field lActualAcqLength is negative";
    case kAbfFaultNegativeDataPtr: return "its header field lDataSectionPtr is negative";
    case kAbfFaultOperationMode: return "its header field nOperationMode is not 1 to 5";
    case kAbfFaultOperationMode2: return "its Protocol section's nOperationMode is not 1 to 5";
    case kAbfFaultFileVersion: return "its header field fFileVersionNumber is no ABF 1 version that Vud reads";
    case kAbfFaultDataInLongHeader:
      return "its header field lDataSectionPtr puts the data section inside the 6144-byte header of an ABF 1.6 or "
             "later file";
    case kAbfFaultNegativeCount2: return "its Data section states a negative number of samples";
    case kAbfFaultHeaderCut: return "it ends inside its header";
    case kAbfFaultHeaderCut2: return "it ends inside its 512-byte file information block";
    case kAbfFaultSynchBeyondFile:
      return "its synch array (lSynchArrayPtr, lSynchArraySize) lies past the end of the file";
    default: break;
  }
  if (code >= kAbfFaultOverlapFirst && code <= kAbfFaultOverlapLast) {
    // Undoes Abf2OverlapFault: with 18 table entries an offset of 28 is entry 28 / 18 = 1, ADC,
    // and other 28 % 18 = 10, Data.
    const int entry = (code - kAbfFaultOverlapFirst) / kAbf2TableEntries;
    const int other = (code - kAbfFaultOverlapFirst) % kAbf2TableEntries;
    if (entry >= kAbf2TableEntries) return {};
    return std::string("the ") + Abf2EntryName(entry) + " section overlaps the " + Abf2EntryName(other) + " section";
  }
  if (code >= kAbfFaultSectionFirst && code <= kAbfFaultSectionLast) {
    constexpr int kSections = 7;
    // Undoes Abf2SectionFault: the offset's last digit is the section and what stands before it
    // the kind, so 23 is kind 2 of section 3. Last digits 7 to 9 belong to no section and give an
    // empty string.
    const int section = (code - kAbfFaultSectionFirst) % 10;
    const int kind = (code - kAbfFaultSectionFirst) / 10;
    if (section >= kSections) return {};
    const auto which = static_cast<Abf2Section>(section);
    const std::string bare = Abf2EntryName(Abf2EntryOf(which));
    const std::string name = "the " + bare + " section";
    switch (static_cast<Abf2SectionKind>(kind)) {
      case Abf2SectionKind::kMissing: return "its section table names no " + bare + " section";
      case Abf2SectionKind::kBeyondFile: return name + " lies past the end of the file";
      case Abf2SectionKind::kTooManyRecords: return name + " lists more records than an ABF file holds of it";
      case Abf2SectionKind::kRecordSize:
        // Data, SynchArray and Strings have size rules of their own, so they are answered before
        // the sections with one fixed record size.
        if (which == Abf2Section::kData)
          return "the records of the Data section are not one sample long (2 bytes for nDataFormat 0, 4 for 1)";
        if (which == Abf2Section::kSynchArray)
          return "the records of the SynchArray section are shorter than a start and a length (8 bytes)";
        if (which == Abf2Section::kStrings) return name + " is shorter than its 44-byte header";
        // Of the sections for which Abf2RecordBytes gives 0, only Protocol gets this far, and its
        // reason is then a size of 0.
        if (const std::uint32_t bytes = Abf2RecordBytes(which); bytes > 0)
          return "the records of " + name + " are not " + std::to_string(bytes) + " bytes long, as every " + bare +
                 " record is";
        return "the records of " + name + " have a size of 0";
      case Abf2SectionKind::kRecordTooShort: return "the record of " + name + " is too short for the fields Vud reads";
      case Abf2SectionKind::kNoSignature: return name + " does not begin with \"SSCH\"";
      case Abf2SectionKind::kNegativeCount: return name + " states a negative number of records";
    }
  }
  return {};
}

// Leaves ten numbers to each kind, so a section's value must stay below 10 for AbfFaultReason to
// read it back; kind 1 of section 4 is offset 14.
int Abf2SectionFault(Abf2SectionKind kind, Abf2Section section) {
  return kAbfFaultSectionFirst + 10 * static_cast<int>(kind) + static_cast<int>(section);
}

// Abf2EntryOf returns places in this list and overlap faults are numbered by them, so the order
// must not change on its own. A number outside the table gives an empty string, not a null
// pointer.
const char* Abf2EntryName(int entry) {
  static const char* const names[kAbf2TableEntries] = {
      "Protocol", "ADC",   "DAC",   "Epoch", "ADCPerDAC", "EpochPerDAC", "UserList",   "StatsRegion", "Math",
      "Strings",  "Data",  "Tag",   "Scope", "Delta",     "VoiceTag",    "SynchArray", "Annotation",  "Stats"};
  return entry >= 0 && entry < kAbf2TableEntries ? names[entry] : "";
}

int Abf2EntryOf(Abf2Section section) {
  switch (section) {
    case Abf2Section::kProtocol: return 0;
    case Abf2Section::kAdc: return 1;
    case Abf2Section::kDac: return 2;
    case Abf2Section::kEpochPerDac: return 5;
    case Abf2Section::kStrings: return 9;
    case Abf2Section::kData: return 10;
    case Abf2Section::kSynchArray: return 15;
  }
  // Reached only by a value without a case above, which is then taken as Protocol.
  return 0;
}

// A size of 0 means there is no single one to quote: a Data record, for example, is 2 or 4 bytes
// long depending on nDataFormat.
std::uint32_t Abf2RecordBytes(Abf2Section section) {
  switch (section) {
    case Abf2Section::kAdc: return 128;
    case Abf2Section::kDac: return 256;
    case Abf2Section::kEpochPerDac: return 48;
    default: return 0;
  }
}

// The pair is ordered, so (1, 10) and (10, 1) are different codes whose texts swap the names.
// other must be below kAbf2TableEntries, or it would spill into the next entry's numbers.
int Abf2OverlapFault(int entry, int other) { return kAbfFaultOverlapFirst + kAbf2TableEntries * entry + other; }

std::string AbfUnusableFieldReason(const std::string& field) {
  return "its ABF header field " + field + " holds no usable number";
}

// Multiplies the factors of a channel's gain. A result that is not empty names the first field
// that is not finite, and gain and zeroField are then left untouched. One factor of 0 drops the
// whole product: 0.5, 0 and 20 give a gain of 1, not 10, and zeroField names the factor for
// AbfNoGainNotice.
std::string AbfChannelGain(const std::vector<AbfGainTerm>& terms, double& gain, std::string* zeroField) {
  double product = 1.0;
  const AbfGainTerm* zero = nullptr;
  for (const AbfGainTerm& term : terms) {
    if (!std::isfinite(term.value)) return term.field;
    // Only the first zero is remembered, and the loop goes on after it so that a later infinity or
    // NaN is still reported.
    if (term.value == 0.0f && !zero) zero = &term;
    product *= term.value;
  }
  // Finite floats multiply to a finite double; one that is 0 leaves none.
  gain = zero ? 1.0 : product;
  if (zeroField) *zeroField = zero ? zero->field : std::string();
  return {};
}

// Works out whether values made from stored integers by scale and offset can leave the range of a
// float, and then picks the header field that contributes most to it. An empty string means that
// neither limit is crossed.
std::string AbfFloatRangeReason(const std::vector<AbfGainTerm>& gainTerms,
                                const std::vector<AbfGainTerm>& offsetTerms, float range, double scale,
                                double offset) {
  // A 16-bit sample reaches down to -32768, so this is the largest magnitude such a sample brings
  // to scale.
  constexpr double kLargestStored = 32768.0;
  const double gained = std::fabs(scale) * kLargestStored;
  // Adding magnitudes takes the worst case of the signs. The sum is formed in double, where
  // passing float's largest value, about 3.4e38, can still be seen; without an offset that takes a
  // scale above about 1.04e34.
  const bool over = gained + std::fabs(offset) > std::numeric_limits<float>::max();
  // A step of one stored unit below the smallest normal float: the values
  // lose their digits, or vanish.
  const bool under = std::fabs(scale) < std::numeric_limits<float>::min();
  if (!over && !under) return {};
  // Over: the offset when it is the larger part, else the factor that
  // makes the gain so small; under: the factor that makes it so large;
  // else the range it divides.
  AbfGainTerm blamed{"fADCRange", range};
  // Stays null when no term qualifies, and the range is then blamed.
  const AbfGainTerm* pick = nullptr;
  if (over && std::fabs(offset) > gained) {
    for (const AbfGainTerm& term : offsetTerms)
      if (!pick || std::fabs(term.value) > std::fabs(pick->value)) pick = &term;
  } else {
    for (const AbfGainTerm& term : gainTerms) {
      const float size = std::fabs(term.value);
      // The gain divides, so a small factor makes the values large. Of 0.001, 1e-36 and 20, an
      // overflow blames 1e-36 and an underflow blames 20. A factor of 0 is passed over, since
      // AbfChannelGain puts a gain of 1 in its place.
      const bool culprit = over ? size != 0.0f && size < 1.0f : size > 1.0f;
      if (culprit && (!pick || (over ? size < std::fabs(pick->value) : size > std::fabs(pick->value)))) pick = &term;
    }
  }
  if (pick) blamed = *pick;
  char value[32];
  // A float in six significant digits, such as -1.17549e-38, takes far fewer than 32 characters.
  std::snprintf(value, sizeof value, "%.6g", static_cast<double>(blamed.value));
  return "its ABF header field " + blamed.field + ", " + value + ", makes its values " +
         (over ? "overflow" : "underflow");
}

// The two formats part ways beyond 0 and 1: a value of 2 counts as on in ABF 2 and as off in ABF
// 1.
bool AbfTelegraphOn(std::int16_t enable, bool abf2) { return abf2 ? enable != 0 : enable == 1; }

// Asks AbfTelegraphOn for the outcome instead of deciding it again, so the notice keeps in step
// with that rule.
std::string AbfTelegraphEnableNotice(const std::string& path, const std::string& field, std::int16_t enable,
                                     bool abf2) {
  if (enable == 0 || enable == 1) return {};
  return QuotedFileName(path) + ": its header field " + field + " is " + std::to_string(enable) +
         ", neither 0 (off) nor 1 (on); the telegraph was taken as " + (AbfTelegraphOn(enable, abf2) ? "on." : "off.");
}

// zeroField is the name that AbfChannelGain hands back, empty when no factor was 0.
std::string AbfNoGainNotice(const std::string& path, int adc, const std::string& zeroField) {
  if (zeroField.empty()) return {};
  return QuotedFileName(path) + ": ADC " + std::to_string(adc) + " states no gain (its " + zeroField +
         " is 0); its values were taken with a gain of 1.";
}

// A problem in reading the unit outranks its text and always gives a notice. Without a problem, a
// blank unit and one for which BaseUnitOf finds a base unit both give none.
std::string AbfUnitNotice(const std::string& path, int adc, const std::string& unit, const std::string& problem) {
  const std::string head = QuotedFileName(path) + ": the unit of ADC " + std::to_string(adc);
  // The unit of no unit text: the recording's base unit without a prefix.
  const std::string taken = "; its values were taken as A, without a prefix.";
  if (!problem.empty()) return head + " could not be read (" + problem + ")" + taken;
  // Header fields are padded with blanks.
  const std::string text = Trim(unit);
  if (text.empty() || !BaseUnitOf(text).empty()) return {};
  return head + " is " + QuotedText(text) + ", neither amperes nor volts" + taken;
}

// Gives the ABF 2 twin of a fault, which must be numbered one above the ABF 1 code:
// kAbfFaultSynchLength becomes kAbfFaultSynchLength2. A new pair handled here needs neighbouring
// numbers and a case. Codes without a case come back unchanged, so a plan with kAbfFaultNone can
// be passed through as well.
int AbfFaultOf(int abf1Fault, bool abf2) {
  switch (abf1Fault) {
    case kAbfFaultDataInHeader:
    case kAbfFaultDataBeyondFile:
    case kAbfFaultEpisodesDisagree:
    case kAbfFaultNoWholeEpisode:
    case kAbfFaultNoSynchArray:
    case kAbfFaultSynchLength:
    case kAbfFaultSynchFrames:
    case kAbfFaultSynchStart:
    case kAbfFaultSynchOrder:
    case kAbfFaultSynchBeyondData:
    case kAbfFaultSampleInterval:
    case kAbfFaultAdcRange:
    case kAbfFaultAdcResolution:
    case kAbfFaultAdcNumber:
    case kAbfFaultChannelCount:
    case kAbfFaultTooManySamples:
    case kAbfFaultNoSamples:
    case kAbfFaultNegativeCount:
    case kAbfFaultHeaderCut: return abf2 ? abf1Fault + 1 : abf1Fault;
    default: return abf1Fault;
  }
}

// Returns the first fault found, and later tests lean on earlier ones: the channel count is in
// range before the episode length and the sampling sequence are judged by it, and the number of
// samples is positive before the end of the data is worked out.
int CheckAbf1Header(const AbfHeader& h, std::uint64_t fileLength) {
  using namespace abf;
  const int mode = h.OperationMode();
  if (mode < abf::kVariableLengthEvents || mode > abf::kEpisodic) return kAbfFaultOperationMode;
  const std::int16_t format = h.I16(kDataFormat);
  if (format != 0 && format != 1) return kAbfFaultDataFormat;
  const int channels = h.ChannelCount();
  if (channels < 1 || channels > kMaxChannels) return kAbfFaultChannelCount;
  // The pointer counts blocks of 512 bytes. Widening it first keeps the product from overflowing
  // 32 bits, as it would from block 4194304 on.
  const std::int64_t dataStart = static_cast<std::int64_t>(h.I32(kDataSectionPtr)) * 512;
  if (dataStart < 0) return kAbfFaultNegativeDataPtr;
  if (dataStart < static_cast<std::int64_t>(AbfHeader::kSize)) return kAbfFaultDataInHeader;
  // dataStart is known not to be negative here, so the cast keeps its value.
  if (static_cast<std::uint64_t>(dataStart) >= fileLength) return kAbfFaultDataBeyondFile;
  if (!WholeEpisodeLength(h.I32(kNumSamplesPerEpisode), channels)) return kAbfFaultEpisodeLength;
  const float range = h.F32(kADCRange);
  // A NaN compares false with any number, so the test against 0 alone would let it through.
  if (!std::isfinite(range) || range <= 0.0f) return kAbfFaultAdcRange;
  if (h.I32(kADCResolution) <= 0) return kAbfFaultAdcResolution;
  const float interval = h.F32(kADCSampleInterval);
  if (!std::isfinite(interval) || interval <= 0.0f) return kAbfFaultSampleInterval;
  // As the file states it: a reader may have cut its own count to a file cut short.
  if (h.statedAcqLength < 0) return kAbfFaultNegativeCount;
  if (h.statedAcqLength == 0) return kAbfFaultNoSamples;
  // Every per-ADC field is read at the ADC's place in an array of 16.
  for (int k = 0; k < channels; ++k)
    if (const std::int16_t adc = h.I16At(kADCSamplingSeq, k); adc < 0 || adc >= kMaxChannels) return kAbfFaultAdcNumber;
  // Of a file cut short in its data only episodes that follow from the
  // counts can be read; those of a list are all there or none.
  const std::uint64_t dataEnd = static_cast<std::uint64_t>(h.DataStart()) +
                                static_cast<std::uint64_t>(h.statedAcqLength) * (h.FloatSamples() ? 4 : 2);
  // 1000 samples of 2 bytes from byte 2048 on end at byte 4048; a file of 4000 bytes then passes
  // only where its episodes follow from the counts.
  if (dataEnd > fileLength && !h.EpisodesFromCounts()) return kAbfFaultDataBeyondFile;
  if (h.HasSynchArray()) {
    // The whole array must lie in the file before anything is sized from it.
    const auto position = static_cast<std::uint64_t>(h.I32(kSynchArrayPtr)) * 512;
    const auto count = static_cast<std::uint64_t>(h.I32(kSynchArraySize));
    // An entry takes 8 bytes, so 104 bytes after the position have room for 13 entries. The
    // position is compared first because the subtraction would wrap if it lay past the end.
    if (position > fileLength || count > (fileLength - position) / 8) return kAbfFaultSynchBeyondFile;
  }
  return kAbfFaultNone;
}

// Data from block 4, byte 2048, lies inside the 6144-byte header that the fault's text speaks of;
// data from block 12, byte 6144, does not. A version below extendedFromVersion gives false
// wherever its data starts.
bool Abf1DataInLongHeader(const AbfHeader& h) {
  using namespace abf;
  const std::int64_t dataStart = static_cast<std::int64_t>(h.I32(kDataSectionPtr)) * 512;
  return h.F32(kFileVersion) >= kAbfLibraryRules.extendedFromVersion &&
         dataStart < static_cast<std::int64_t>(AbfHeader::kExtendedSize);
}

// Borrows the fault's wording for a file that was read all the same. It tests nothing itself, so
// it belongs only where Abf1DataInLongHeader holds.
std::string AbfDataInLongHeaderNotice(const std::string& path, const AbfHeader& h) {
  const std::int64_t dataStart = static_cast<std::int64_t>(h.I32(abf::kDataSectionPtr)) * 512;
  return QuotedFileName(path) + ": " + AbfFaultReason(kAbfFaultDataInLongHeader) +
         "; only its first 2048 bytes were read as its header, and its samples from byte " +
         std::to_string(dataStart) + " on.";
}

// held and stated must both be counted in the unit chosen here: episodes, or for a gap-free file
// the samples of one channel.
std::string AbfCutShortText(const std::string& path, long long held, long long stated, bool gapFree, int channels) {
  const std::string what = !gapFree ? "episodes" : channels > 1 ? "samples per channel" : "samples";
  return QuotedFileName(path) + " is cut short: " + std::to_string(held) +
         " of its " + std::to_string(stated) + " " + what + " could be read.";
}

// Measures from the end of the data to the nearest section start after it, or to the end of the
// file. Starts ahead of dataEnd or past the file's end are ignored, and the list needs no order.
AbfUnstatedBytes AbfBytesAfterData(std::uint64_t dataEnd, const std::vector<std::uint64_t>& sectionStarts,
                                   std::uint64_t fileLength) {
  AbfUnstatedBytes after;
  std::uint64_t limit = fileLength;
  for (std::uint64_t start : sectionStarts)
    if (start >= dataEnd && start < limit) {
      // Lowering the limit at each hit leaves the nearest start in the end.
      limit = start;
      after.toEnd = false;
    }
  constexpr std::uint64_t kBlock = 512;
  // Bytes that merely fill up the last block are not reported. For data ending at 5000, padded is
  // 5120: a next section at 5120 leaves nothing to tell, while one at 6144 leaves 1144 bytes,
  // counted from 5000.
  const std::uint64_t padded = (dataEnd + kBlock - 1) / kBlock * kBlock;
  if (limit > padded) after.bytes = limit - dataEnd;
  return after;
}

std::vector<std::uint64_t> Abf1SectionStarts(const AbfHeader& h) {
  using namespace abf;
  std::vector<std::uint64_t> starts;
  auto add = [&](std::size_t field) {
    if (!h.Holds(field, 4)) return;
    const std::int32_t block = h.I32(field);
    // Block 0 is where the header itself lies, so a pointer of 0 or less is taken to name no
    // section.
    if (block > 0) starts.push_back(static_cast<std::uint64_t>(block) * 512);
  };
  // kDACFilePtr is read as two pointers, 4 bytes apart. The starts are returned in the order of
  // this list, not sorted by position.
  for (std::size_t field : {kTagSectionPtr, kScopeConfigPtr, kOldDACFilePtr, kDeltaArrayPtr, kVoiceTagPtr,
                            kSynchArrayPtr, kDACFilePtr, kDACFilePtr + 4})
    add(field);
  return starts;
}

std::string AbfUnstatedSamplesNotice(const std::string& path, long long statedSamples, const AbfUnstatedBytes& after,
                                     int sampleBytes, bool abf2) {
  if (after.bytes == 0 || sampleBytes <= 0) return {};
  // 1144 bytes are room for 572 samples of 2 bytes or 286 of 4. A remainder too short for a sample
  // still counts in the bytes named.
  const auto room = static_cast<long long>(after.bytes / static_cast<std::uint64_t>(sampleBytes));
  return QuotedFileName(path) + ": its header states " + std::to_string(statedSamples) + " samples (" +
         (abf2 ? "its Data section" : "lActualAcqLength") + "), and the file holds " + std::to_string(after.bytes) +
         " bytes after them, room for " + std::to_string(room) + " more, " +
         (after.toEnd ? "up to its end" : "before the next section its header places") + "; the " +
         std::to_string(statedSamples) + " samples stated were read.";
}

// Prefers a source that accounts for exactly the samples of the data section: first the synch
// array, then the header. With 10000 samples, a list adding up to 6000 gives way to a header of 5
// episodes of 2000. With a header of 4 such episodes, the same list gives kDisagree if its lengths
// fit, and a list of more than 10000 gives kSynchBad.
AbfEpisodeSource ChooseEpisodeSource(const AbfEpisodeCounts& c) {
  if (c.listed > 0 && c.listedFit && c.listedSamples == c.dataSamples) return AbfEpisodeSource::kSynchArray;
  // Comparing with the quotient first bounds the product by dataSamples, so the multiplication
  // cannot overflow. A header states just one length, so it cannot stand in for events of varying
  // length, which uniform keeps out.
  if (c.uniform && c.statedEpisodes >= 1 && c.episodeSamples >= 1 &&
      c.statedEpisodes <= c.dataSamples / c.episodeSamples && c.statedEpisodes * c.episodeSamples == c.dataSamples)
    return AbfEpisodeSource::kHeader;
  // Without a list a remainder is accepted: 10500 samples at 2000 an episode give kDataSection,
  // while 1500 give kNoWholeEpisode.
  if (c.listed == 0)
    return c.episodeSamples >= 1 && c.dataSamples >= c.episodeSamples ? AbfEpisodeSource::kDataSection
                                                                      : AbfEpisodeSource::kNoWholeEpisode;
  if (!c.listedFit || c.listedSamples > c.dataSamples) return AbfEpisodeSource::kSynchBad;
  // What is left is a list of fitting lengths whose sum falls short of the data section.
  return AbfEpisodeSource::kDisagree;
}

namespace {

// Only 1 takes the singular, so 0 reads as "0 episodes".
std::string Counted(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Sets what the synch array, the header and the data section state side by side, each with its
// fields, and ends with what was read. c must be the counts from which source was chosen, since
// the wording and the division below rely on what that choice proved.
std::string AbfEpisodeNotice(const std::string& path, const AbfEpisodeCounts& c, AbfEpisodeSource source) {
  switch (source) {
    case AbfEpisodeSource::kSynchArray:
      // Episodes of one length (all modes but variable-length events) are
      // as long as the header's lNumSamplesPerEpisode.
      if (c.listed == c.statedEpisodes && (!c.uniform || c.listedLength == c.episodeSamples)) return {};
      break;
    case AbfEpisodeSource::kHeader:
      // Without a synch array the header's counts fill the data section.
      if (c.listed == 0) return {};
      break;
    case AbfEpisodeSource::kDataSection: break;
    // The remaining sources come with a fault, which AbfFaultReason words.
    default: return {};
  }
  const bool synch = source == AbfEpisodeSource::kSynchArray;
  const bool data = source == AbfEpisodeSource::kDataSection;
  const std::string synchFields = c.abf2 ? "its SynchArray section" : "lSynchArraySize, lLength";
  const std::string dataField = c.abf2 ? "its Data section" : "lActualAcqLength";
  std::string text = QuotedFileName(path) + ": ";
  if (!data) {
    text += "its synch array lists " + Counted(c.listed, "episode", "episodes");
    // A common length is named only for two or more entries; a single entry and mixed lengths,
    // marked by -1, get the sum instead. A sum beyond the data section is not quoted, because
    // AbfSynchScan stops adding once it has passed that size.
    if (c.listedFit && c.listedSamples <= c.dataSamples && c.listed > 1 && c.listedLength > 0)
      text += " of " + Counted(c.listedLength, "sample", "samples") + " each (" + synchFields + ")";
    else if (c.listedFit && c.listedSamples <= c.dataSamples)
      text += " of " + Counted(c.listedSamples, "sample", "samples") + " in all (" + synchFields + ")";
    else
      text += " (" + synchFields + ") that do not fit its data section";
    text += ", ";
  }
  // After the synch array's episodes, the header's count needs no noun.
  text += "its header states " +
          (data ? Counted(c.statedEpisodes, "episode", "episodes") : std::to_string(c.statedEpisodes));
  // A stated length of 0 or less is left out of the sentence.
  if (c.episodeSamples >= 1) text += " of " + Counted(c.episodeSamples, "sample", "samples") + " each";
  text += " (lActualEpisodes, lNumSamplesPerEpisode), and its data section holds " +
          Counted(c.dataSamples, "sample", "samples") + " (" + dataField + ")";
  if (data) {
    // Without a synch array the episodes lie back to back from the start
    // of the data section; samples after the last whole one belong to none.
    const long long whole = c.dataSamples / c.episodeSamples;
    // kDataSection is chosen only with an episode length of at least 1, so there is no division by
    // zero. 10500 samples at 2000 give 5 whole episodes and 500 samples left out.
    const long long rest = c.dataSamples % c.episodeSamples;
    text += ": " + Counted(whole, "whole episode", "whole episodes");
    if (rest > 0) text += " and " + Counted(rest, "sample", "samples") + " more, which were left out";
    return text + "; the data section's episodes were read.";
  }
  // Either count belongs to a source that ChooseEpisodeSource found to fill the data section
  // exactly, which is what the sentence goes on to say.
  const long long read = synch ? c.listed : c.statedEpisodes;
  text += std::string("; ") + (synch ? "the synch array's " : "the header's ") + Counted(read, "episode", "episodes") +
          (read == 1 ? ", which fills" : ", which fill") + " the data section, " + (read == 1 ? "was" : "were") +
          " read.";
  return text;
}
