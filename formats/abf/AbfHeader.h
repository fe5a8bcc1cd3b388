// The header of an Axon Binary Format 1.x file as the built-in ABF routines
// use it, and the reading that produces it: a real ABF 1.x file is taken as
// it is; a file of the older pCLAMP acquisition programs (Fetchex, Clampex,
// with a header of 4-byte floats) is converted into the same layout in
// memory. All values little-endian; offsets are those of the ABF 1.x header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"

namespace abf {

// Offsets of the fields the program reads or a conversion fills.
constexpr std::size_t kSignature = 0;           // char[4]: "ABF ", "FTCX", "CLPX"
constexpr std::size_t kFileVersion = 4;         // float
constexpr std::size_t kOperationMode = 8;       // int16
constexpr std::size_t kActualAcqLength = 10;    // int32, samples over all channels
constexpr std::size_t kNumPointsIgnored = 14;   // int16
constexpr std::size_t kActualEpisodes = 16;     // int32
constexpr std::size_t kStartDate = 20;          // int32
constexpr std::size_t kStartTime = 24;          // int32
constexpr std::size_t kStopwatchTime = 28;      // int32
constexpr std::size_t kHeaderVersion = 32;      // float
constexpr std::size_t kFileType = 36;           // int16: 1 ABF, 2 Fetchex, 3 Clampex
constexpr std::size_t kMsBinFormat = 38;        // int16
constexpr std::size_t kDataSectionPtr = 40;     // int32, block number
constexpr std::size_t kTagSectionPtr = 44;      // int32
constexpr std::size_t kNumTagEntries = 48;      // int32
constexpr std::size_t kScopeConfigPtr = 52;     // int32, block number
constexpr std::size_t kOldDACFilePtr = 60;      // int32, block number (_lDACFilePtr)
constexpr std::size_t kDeltaArrayPtr = 72;      // int32, block number
constexpr std::size_t kVoiceTagPtr = 80;        // int32, block number
constexpr std::size_t kSynchArrayPtr = 92;      // int32, block number
constexpr std::size_t kSynchArraySize = 96;     // int32
constexpr std::size_t kDataFormat = 100;        // int16: 0 int16 samples, else float
constexpr std::size_t kADCNumChannels = 120;    // int16
constexpr std::size_t kADCSampleInterval = 122; // float, us between multiplexed samples
constexpr std::size_t kADCSecondSampleInterval = 126;
constexpr std::size_t kSecondsPerRun = 134;     // float
constexpr std::size_t kNumSamplesPerEpisode = 138;  // int32, all channels
constexpr std::size_t kPreTriggerSamples = 142;     // int32
constexpr std::size_t kEpisodesPerRun = 146;        // int32
constexpr std::size_t kRunsPerTrial = 150;          // int32
constexpr std::size_t kNumberOfTrials = 154;        // int32
constexpr std::size_t kAveragingMode = 158;         // int16
constexpr std::size_t kUndoRunCount = 160;          // int16
constexpr std::size_t kFirstEpisodeInRun = 162;     // int16
constexpr std::size_t kTriggerSource = 168;         // int16
constexpr std::size_t kScopeOutputInterval = 174;   // float
constexpr std::size_t kEpisodeStartToStart = 178;   // float
constexpr std::size_t kNumberOfAverages = 190;      // int32
constexpr std::size_t kDrawingStrategy = 200;       // int16
constexpr std::size_t kTiledDisplay = 202;          // int16
constexpr std::size_t kEraseStrategy = 204;         // int16
constexpr std::size_t kDataDisplayMode = 206;       // int16
constexpr std::size_t kDisplayAverageUpdate = 208;  // int32
constexpr std::size_t kChannelStatsStrategy = 212;  // int16
constexpr std::size_t kCalculationPeriod = 214;     // int32
constexpr std::size_t kSamplesPerTrace = 218;       // int32
constexpr std::size_t kStartDisplayNum = 222;       // int32
constexpr std::size_t kFinishDisplayNum = 226;      // int32
constexpr std::size_t kMultiColor = 230;            // int16
constexpr std::size_t kADCRange = 244;              // float, V
constexpr std::size_t kDACRange = 248;              // float, V
constexpr std::size_t kADCResolution = 252;         // int32, counts
constexpr std::size_t kDACResolution = 256;         // int32
constexpr std::size_t kAutosampleEnable = 262;      // int16
constexpr std::size_t kAutosampleADCNum = 264;      // int16
constexpr std::size_t kAutosampleInstrument = 266;  // int16
constexpr std::size_t kAutosampleAdditGain = 268;   // float
constexpr std::size_t kAutosampleFilter = 272;      // float
constexpr std::size_t kManualInfoStrategy = 280;    // int16
constexpr std::size_t kCellID1 = 282;               // 3 floats
constexpr std::size_t kCreatorInfo = 294;           // char[16]
constexpr std::size_t kFileComment = 310;           // char[56]
constexpr std::size_t kFileCommentSize = 56;
constexpr std::size_t kADCPtoLChannelMap = 378;     // int16[16]
constexpr std::size_t kADCSamplingSeq = 410;        // int16[16], -1 = none
constexpr std::size_t kADCChannelName = 442;        // char[16][10]
constexpr std::size_t kADCUnits = 602;              // char[16][8]
constexpr std::size_t kADCProgrammableGain = 730;   // float[16]
constexpr std::size_t kADCDisplayAmplification = 794;
constexpr std::size_t kADCDisplayOffset = 858;
constexpr std::size_t kInstrumentScaleFactor = 922;
constexpr std::size_t kInstrumentOffset = 986;
constexpr std::size_t kSignalGain = 1050;
constexpr std::size_t kSignalOffset = 1114;
constexpr std::size_t kSignalLowpassFilter = 1178;
constexpr std::size_t kSignalHighpassFilter = 1242;
constexpr std::size_t kDACChannelName = 1306;       // char[4][10]
constexpr std::size_t kDACChannelUnits = 1346;      // char[4][8]
constexpr std::size_t kDACScaleFactor = 1378;       // float[4]
constexpr std::size_t kDACHoldingLevel = 1394;      // float[4], mV
constexpr std::size_t kSignalType = 1410;           // int16
constexpr std::size_t kOUTEnable = 1422;            // int16, then 6 int16 timer values
constexpr std::size_t kDigitalEnable = 1436;
constexpr std::size_t kWaveformSource = 1438;
constexpr std::size_t kActiveDACChannel = 1440;
constexpr std::size_t kInterEpisodeLevel = 1442;
constexpr std::size_t kEpochType = 1444;            // int16[10]
constexpr std::size_t kEpochInitLevel = 1464;       // float[10], mV
constexpr std::size_t kEpochLevelInc = 1504;        // float[10], mV
constexpr std::size_t kEpochInitDuration = 1544;    // int16[10], samples
constexpr std::size_t kEpochDurationInc = 1564;     // int16[10]
constexpr std::size_t kDACFileScale = 1620;         // float
constexpr std::size_t kDACFileOffset = 1624;        // float
constexpr std::size_t kDACFileEpisodeNum = 1630;    // int16
constexpr std::size_t kDACFileADCNum = 1632;        // int16
constexpr std::size_t kDACFilePath = 1634;          // char[12]
constexpr std::size_t kConditEnable = 1718;         // int16
constexpr std::size_t kConditChannel = 1720;        // int16
constexpr std::size_t kConditNumPulses = 1722;      // int32, then 6 floats
constexpr std::size_t kParamToVary = 1762;          // int16
constexpr std::size_t kParamValueList = 1764;       // char[80]
constexpr std::size_t kAutopeakEnable = 1844;       // int16
constexpr std::size_t kAutopeakPolarity = 1846;
constexpr std::size_t kAutopeakADCNum = 1848;
constexpr std::size_t kAutopeakSearchMode = 1850;
constexpr std::size_t kAutopeakStart = 1852;        // int32
constexpr std::size_t kAutopeakEnd = 1856;          // int32
constexpr std::size_t kAutopeakSmoothing = 1860;
constexpr std::size_t kAutopeakBaseline = 1862;
constexpr std::size_t kAutopeakAverage = 1864;
constexpr std::size_t kArithmeticOperator = 1910;   // char[2]
constexpr std::size_t kArithmeticUnits = 1912;      // char[8]
constexpr std::size_t kPNEnable = 1932;             // int16
constexpr std::size_t kPNPosition = 1934;
constexpr std::size_t kPNPolarity = 1936;
constexpr std::size_t kPNNumPulses = 1938;
constexpr std::size_t kPNADCNum = 1940;
constexpr std::size_t kPNHoldingLevel = 1942;       // float
constexpr std::size_t kPNSettlingTime = 1946;       // float
constexpr std::size_t kPNInterpulse = 1950;         // float
constexpr std::size_t kListEnable = 1966;           // int16

// The extended header of files from version 1.6 on, beyond the first 2048
// bytes: where the file of each of the two waveform DACs lies, ...
constexpr std::size_t kDACFilePtr = 2048;                 // int32[2], block numbers
// ... an epoch table for each of the two waveform DACs, ...
constexpr std::size_t kWaveformEpochType = 2308;          // int16[2][10]
constexpr std::size_t kWaveformEpochInitLevel = 2348;     // float[2][10], mV
constexpr std::size_t kWaveformEpochLevelInc = 2428;      // float[2][10], mV
constexpr std::size_t kWaveformEpochInitDuration = 2508;  // int32[2][10], samples
constexpr std::size_t kWaveformEpochDurationInc = 2588;   // int32[2][10]
// ... from version 1.65 on the telegraphed gain per ADC channel, ...
constexpr std::size_t kTelegraphEnable = 4512;      // int16[16]
constexpr std::size_t kTelegraphAdditGain = 4576;   // float[16]
// ... and the long comment that replaces the one at kFileComment.
constexpr std::size_t kLongFileComment = 5154;      // char[128]
constexpr std::size_t kLongFileCommentSize = 128;

constexpr int kMaxChannels = 16;
constexpr int kMaxEpochs = 10;
constexpr int kWaveformDacs = 2;
constexpr std::size_t kChannelNameSize = 10;        // of kADCChannelName and kDACChannelName
constexpr std::size_t kChannelUnitsSize = 8;        // of kADCUnits and kDACChannelUnits

// Operation modes.
constexpr int kVariableLengthEvents = 1;
constexpr int kFixedLengthEvents = 2;
constexpr int kGapFree = 3;
constexpr int kHighSpeedOscilloscope = 4;
constexpr int kEpisodic = 5;

// File types of the header (which program wrote the file).
constexpr int kFileTypeAbf = 1;
constexpr int kFileTypeFetchex = 2;
constexpr int kFileTypeClampex = 3;

}  // namespace abf

// The header in memory: the 2048 bytes of the ABF 1.x layout, followed by
// the extended part where the file has one (zero where it was not read:
// older files and conversions).
class AbfHeader {
 public:
  static constexpr std::size_t kSize = 2048;
  static constexpr std::size_t kExtendedSize = 6144;

  std::array<unsigned char, kExtendedSize> bytes{};
  // The leading bytes taken from the file: kSize, or more of the extended part.
  std::size_t held = 0;
  // The acquisition length (lActualAcqLength) and episode count
  // (lActualEpisodes) the file states; the header's own may have been cut
  // to what the file holds (AbfHeaderRules).
  std::int32_t statedAcqLength = 0;
  std::int32_t statedEpisodes = 0;
  // True when the whole extended part was read from the file.
  bool Extended() const { return held == kExtendedSize; }
  // True when the field lies in the bytes taken from the file.
  bool Holds(std::size_t offset, std::size_t length) const { return offset <= held && length <= held - offset; }

  template <typename T>
  T Get(std::size_t offset) const {
    return offset + sizeof(T) <= bytes.size() ? LoadLE<T>(bytes.data() + offset) : T{};
  }
  template <typename T>
  void Set(std::size_t offset, T value) {
    if (offset + sizeof(T) <= bytes.size()) StoreLE<T>(bytes.data() + offset, value);
  }
  std::int16_t I16(std::size_t o) const { return Get<std::int16_t>(o); }
  std::int32_t I32(std::size_t o) const { return Get<std::int32_t>(o); }
  float F32(std::size_t o) const { return Get<float>(o); }
  // The element i of an array field of 2-byte or 4-byte values.
  std::int16_t I16At(std::size_t o, int i) const { return I16(o + 2 * static_cast<std::size_t>(i)); }
  float F32At(std::size_t o, int i) const { return F32(o + 4 * static_cast<std::size_t>(i)); }
  void SetI16At(std::size_t o, int i, std::int16_t v) { Set(o + 2 * static_cast<std::size_t>(i), v); }
  void SetF32At(std::size_t o, int i, float v) { Set(o + 4 * static_cast<std::size_t>(i), v); }
  // A text field cut at its first NUL.
  std::string Text(std::size_t offset, std::size_t length) const;
  // Copies the text into the field, padded with `pad`.
  void SetText(std::size_t offset, std::size_t length, const std::string& text, char pad = ' ');

  int OperationMode() const { return I16(abf::kOperationMode); }
  int ChannelCount() const { return I16(abf::kADCNumChannels); }
  bool FloatSamples() const { return I16(abf::kDataFormat) != 0; }
  // The header places a synch array: at least one entry, after the first
  // block (which is the header's own).
  bool HasSynchArray() const { return I32(abf::kSynchArraySize) >= 1 && I32(abf::kSynchArrayPtr) >= 1; }
  // Gap-free files and episodic files without a synch array: their episodes
  // follow from the counts, not from a list.
  bool EpisodesFromCounts() const {
    return OperationMode() == abf::kGapFree || (OperationMode() == abf::kEpisodic && !HasSynchArray());
  }
  // The byte of the first sample: the data section's block, and in a
  // gap-free file the points its acquisition ignored (nNumPointsIgnored)
  // after it, which lActualAcqLength leaves out.
  std::int64_t DataStart() const;
  std::string ChannelUnits(int physicalChannel) const;
  std::string Comment() const;
};

// Result codes of the header reading.
namespace abf {
constexpr int kHeaderOk = 0;
constexpr int kHeaderShortRead = 1;
constexpr int kHeaderSeekFailed = 2;
constexpr int kHeaderNotSupported = 4;
constexpr int kHeaderTagSeekFailed = 6;
constexpr int kHeaderTagReadFailed = 7;
constexpr int kHeaderUnrecognised = 8;
constexpr int kHeaderBadVersion = 9;  // an ABF file of a version the rules refuse
constexpr int kHeaderCut = 10;        // an ABF file that ends inside its 2048-byte header
}  // namespace abf

// What the first 40 bytes say: kind 1 ABF, 2 Fetchex, 3 Clampex; version;
// whether the floats are in Microsoft binary format. 0, or 1 (short read),
// 2 (seek failure), 4 (not supported: "ATF" text files and unknown kinds).
int AbfProbeFileType(BinaryFile& file, float* version, int* kind, bool* msbin);

// The one place where the two readers of ABF 1.x files part ways in taking
// the header: the built-in reader reads what it can of a file cut short,
// our ABF library refuses such a file and reads the extended part of every
// file that has one.
struct AbfHeaderRules {
  // ABF files below this version (or not above 0) are refused; so is every
  // version from 2.0 on.
  float lowestVersion;
  // The extended part is read from this version on (compared with the
  // version float as stored: 1.6 is 1.60000002) ...
  float extendedFromVersion;
  // ... only when all of it lies in front of the data; false: as much of
  // it as the file holds.
  bool extendedOnlyBeforeData;
  // Cut the acquisition counts to the samples the file holds.
  bool fitAcquisitionToFile;
};
inline constexpr AbfHeaderRules kBuiltInAbfRules{1.0f, 1.645f, true, true};
inline constexpr AbfHeaderRules kAbfLibraryRules{0.0f, 1.6f - 1e-4f, false, false};

// Reads (or converts) the header. 0; 8 when the probe fails; otherwise
// another non-zero code (9 for an ABF file of a version the rules refuse, 10
// for an ABF file that ends inside its header, 1 for an older pCLAMP file
// that does).
int AbfReadHeader(BinaryFile& file, AbfHeader& header, const AbfHeaderRules& rules = kBuiltInAbfRules);

// One 4-byte Microsoft binary format float as an IEEE single. Always 0.
int MsBinToIeee(const void* source, float* out);
// The inverse, for writing test files.
void IeeeToMsBin(float value, void* out);

// What both ABF readers tell when a file's synch array lists episodes that
// its data section cannot hold.
inline constexpr const char* kAbfSynchArrayMessage =
    "The episodes listed in the synch array of this ABF file do not fit its data section.";

// Truncation toward zero that stays defined for every float: NaN gives 0,
// values beyond the type's range give its limit.
std::int32_t TruncToInt32(double value);
std::int16_t TruncToInt16(double value);
