// What both ABF readers (the built-in ABF 1 routines and our ABF library)
// check of a header against its file before they size or read a sample, and
// what they tell the user: a header field that cannot describe the samples
// refuses the file, named; a file cut short in its data gives the whole
// episodes (or gap-free samples) it holds, and says how many of how many.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class AbfHeader;

// The faults are error codes of both ABF libraries, beside their own codes.
enum AbfFault : int {
  kAbfFaultNone = 0,
  kAbfFaultDataFormat = 1101,            // nDataFormat neither 0 (int16) nor 1 (float32)
  kAbfFaultDataInHeader = 1102,          // ABF 1: lDataSectionPtr inside the 2048-byte header
  kAbfFaultDataSectionInHeader = 1103,   // ABF 2: the Data section inside the file info or a header section
  // ABF 1: the data section ends beyond the end of the file, and the file
  // holds not one whole episode (gap-free: sample) of it, or its episodes
  // are those of a synch array (all or none of them may be read).
  kAbfFaultDataBeyondFile = 1104,
  kAbfFaultDataSectionBeyondFile = 1105, // ABF 2: the same of the Data section
  kAbfFaultEpisodeLength = 1106,         // lNumSamplesPerEpisode 0, negative or not a multiple of the channels
  // The synch array, the header's episodes and the data section disagree
  // (AbfEpisodeSource::kDisagree): ABF 1, and ABF 2 with its names.
  kAbfFaultEpisodesDisagree = 1107,
  kAbfFaultEpisodesDisagree2 = 1108,
  // No synch array, and the data section holds not one whole episode of the
  // header's length (AbfEpisodeSource::kNoWholeEpisode): ABF 1, and ABF 2.
  kAbfFaultNoWholeEpisode = 1109,
  kAbfFaultNoWholeEpisode2 = 1110,
  // A file of events without a synch array (or with an empty one): where
  // each event lies is not known.
  kAbfFaultNoSynchArray = 1111,
  kAbfFaultNoSynchArray2 = 1112,
  // A synch array entry whose length is negative, or zero for an episode.
  kAbfFaultSynchLength = 1113,
  kAbfFaultSynchLength2 = 1114,
  // A synch array entry whose length splits a frame of the channels.
  kAbfFaultSynchFrames = 1115,
  kAbfFaultSynchFrames2 = 1116,
  // An event that starts at a negative time.
  kAbfFaultSynchStart = 1117,
  kAbfFaultSynchStart2 = 1118,
  // An event listed before one that starts earlier.
  kAbfFaultSynchOrder = 1119,
  kAbfFaultSynchOrder2 = 1120,
  // The synch array's lengths add up to more samples than the data section holds.
  kAbfFaultSynchBeyondData = 1121,
  kAbfFaultSynchBeyondData2 = 1122,
  // The lists the file asks for cost more than its size may (ReadBudget).
  kAbfFaultTooCostly = 1123,
  // Header fields that cannot describe a recording: ABF 1, and ABF 2 with its
  // names (the code after).
  kAbfFaultSampleInterval = 1130,   // fADCSampleInterval / fADCSequenceInterval not a positive number
  kAbfFaultSampleInterval2 = 1131,
  kAbfFaultAdcRange = 1132,         // fADCRange not a positive number
  kAbfFaultAdcRange2 = 1133,
  kAbfFaultAdcResolution = 1134,    // lADCResolution not positive
  kAbfFaultAdcResolution2 = 1135,
  kAbfFaultAdcNumber = 1136,        // an ADC number outside 0 .. 15, or one ADC twice
  kAbfFaultAdcNumber2 = 1137,
  kAbfFaultChannelCount = 1138,     // nADCNumChannels outside 1 .. 16 / the ADC section's entries
  kAbfFaultChannelCount2 = 1139,
  kAbfFaultTooManySamples = 1140,   // more than 2^31 - 1 samples in the data section
  kAbfFaultTooManySamples2 = 1141,
  kAbfFaultNoSamples = 1142,        // a data section without a sample
  kAbfFaultNoSamples2 = 1143,
  kAbfFaultNegativeCount = 1144,    // lActualAcqLength negative / the Data section's count
  kAbfFaultNegativeCount2 = 1145,
  kAbfFaultHeaderCut = 1146,        // the file ends inside its header
  kAbfFaultHeaderCut2 = 1147,
  kAbfFaultSynchBeyondFile = 1148,  // ABF 1: the synch array (lSynchArrayPtr, lSynchArraySize) past the end
  kAbfFaultNegativeDataPtr = 1149,  // ABF 1: lDataSectionPtr negative
  kAbfFaultOperationMode = 1150,    // nOperationMode none of the modes 1 to 5
  kAbfFaultOperationMode2 = 1151,
  kAbfFaultFileVersion = 1152,      // ABF 1: fFileVersionNumber no version the reader reads
  // ABF 1.6 and later (our ABF library): lDataSectionPtr inside the 6144-byte header.
  kAbfFaultDataInLongHeader = 1153,
  // ABF 2: a section of the section table at fault, Abf2SectionFault(kind, section).
  kAbfFaultSectionFirst = 1200,
  kAbfFaultSectionLast = 1299,
  // ABF 2: a section that lies on another one, Abf2OverlapFault(entry, other).
  kAbfFaultOverlapFirst = 1300,
  kAbfFaultOverlapLast = 1699,
};

// The sections of an ABF 2 file that the readers read, and what can be
// wrong with one.
enum class Abf2Section { kProtocol, kAdc, kDac, kEpochPerDac, kStrings, kData, kSynchArray };
enum class Abf2SectionKind {
  kMissing,         // the section table names none
  kBeyondFile,      // its records lie past the end of the file
  kTooManyRecords,  // more records than an ABF file has of it
  kRecordSize,      // records of another size than its entries take
  kRecordTooShort,  // a record too short to hold the fields read from it
  kNoSignature,     // the Strings section does not begin with "SSCH"
  kNegativeCount,   // its entry states a negative number of records
};
int Abf2SectionFault(Abf2SectionKind kind, Abf2Section section);

// The 18 entries of an ABF 2 section table, in their order from byte 76 on
// ("Protocol", "ADC", .., "SynchArray", "Annotation", "Stats").
inline constexpr int kAbf2TableEntries = 18;
const char* Abf2EntryName(int entry);
// The entry of a section the readers read.
int Abf2EntryOf(Abf2Section section);
// The bytes of one record of the sections whose records have one size in
// every ABF 2 file (ADC 128, DAC 256, EpochPerDAC 48); 0 for the others.
std::uint32_t Abf2RecordBytes(Abf2Section section);
// Section table entry `entry` lies on the bytes of entry `other`: "the ADC
// section overlaps the SynchArray section".
int Abf2OverlapFault(int entry, int other);

// Why both ABF readers refuse a file when a header float they make times,
// levels or scales of is not a finite number: "its ABF header field
// fEpochInitLevel[2] holds no usable number".
std::string AbfUnusableFieldReason(const std::string& field);

// One factor of a channel's gain as a header states it: the field, named as
// a refusal names it ("fInstrumentScaleFactor[2]"), and its value.
struct AbfGainTerm {
  std::string field;
  float value = 1.0f;
};

// The gain both ABF readers divide a channel's ADC range by: the product of
// its terms (the instrument's scale factor, the programmable gain, the
// signal conditioner's gain where one was used, a telegraphed gain where one
// was sent); a header that leaves one at 0 states no gain, and the whole
// product is then taken as 1, `zeroField` (when given) set to the first
// such term's field. Empty, or the field of the first term that is not a
// finite number, `gain` then left as it was.
std::string AbfChannelGain(const std::vector<AbfGainTerm>& terms, double& gain, std::string* zeroField = nullptr);

// What the load of integer samples of ADC `adc` says where its header
// states no gain (AbfChannelGain's `zeroField`, "fInstrumentScaleFactor[0]").
std::string AbfNoGainNotice(const std::string& path, int adc, const std::string& zeroField);

// What the load of ADC `adc` says of its unit text: where it could not be
// read (`problem`, as Abf2 files give it), or where it names a unit that is
// neither amperes nor volts, whose values are then taken as A without a
// prefix; empty for amperes and volts, and for an ABF 1 field left blank.
std::string AbfUnitNotice(const std::string& path, int adc, const std::string& unit, const std::string& problem);

// The fault of an ABF 2 file where it has a code of its own (the code after
// that of the ABF 1 fault), else the ABF 1 code.
int AbfFaultOf(int abf1Fault, bool abf2);

// The reason a refusal gives for the fault, naming the field ("its header
// field nDataFormat is ..."); empty for any other code.
std::string AbfFaultReason(int code);

// True when an episode of `perEpisode` multiplexed samples gives each of the
// channels the same whole, non-zero number of samples.
inline bool WholeEpisodeLength(std::int64_t perEpisode, int channels) {
  return channels > 0 && perEpisode > 0 && perEpisode % channels == 0;
}

// The ABF 1 header fields both readers check before anything is sized from
// them, in this order: the operation mode, the data format, the channel
// count, where the data section starts, the episode length, the ADC range
// and resolution that every integer sample is scaled by, the sample
// interval, the acquisition length the file states, the ADC numbers of the
// sampling sequence, where the data section ends (beyond the file only
// where the episodes follow from the counts) and where the synch array
// lies. kAbfFaultNone or the fault.
int CheckAbf1Header(const AbfHeader& header, std::uint64_t fileLength);

// An ABF 1.6 or later file whose data start inside the 6144-byte header of
// its version: that header's later fields (telegraphs, epochs, the comment)
// would be read from samples. Our ABF library refuses it; the built-in
// reader reads it by its first 2048 bytes, as files before 1.6 are read, and
// says so (AbfDataInLongHeaderNotice).
bool Abf1DataInLongHeader(const AbfHeader& header);
std::string AbfDataInLongHeaderNotice(const std::string& path, const AbfHeader& header);

// Whether a telegraph's enable field turns it on: in ABF 1 files only 1, as
// neo reads them (the field is a flag, and any other value damage); in
// ABF 2 files any value but 0, as neo and the official library read them.
bool AbfTelegraphOn(std::int16_t enable, bool abf2);
// What the load of a channel says of its telegraph's enable field (`field`,
// "nTelegraphEnable[0]") where it is neither 0 nor 1, and how it was taken;
// empty for 0 and 1.
std::string AbfTelegraphEnableNotice(const std::string& path, const std::string& field, std::int16_t enable,
                                     bool abf2);

// Why both ABF readers refuse a channel whose stored integers (at most
// 32768 in magnitude), times `scale` plus `offset`, can come out beyond the
// largest float, in which our ABF library gives every value, or whose
// stored unit is below the smallest normal float: the field to blame, with
// its value ("its ABF header field fTelegraphAdditGain[0], 1.3e-38, makes
// its values overflow"): where they overflow, the largest of the
// `offsetTerms` where the offset is the larger part, else the smallest of
// the `gainTerms` below 1; where they underflow, the largest of the
// `gainTerms` above 1; else fADCRange (`range`). Empty where every stored
// integer gives a float that keeps its digits.
std::string AbfFloatRangeReason(const std::vector<AbfGainTerm>& gainTerms,
                                const std::vector<AbfGainTerm>& offsetTerms, float range, double scale,
                                double offset);

// `"x.abf" is cut short: 1 of its 3 episodes could be read.`; of a gap-free
// recording its samples (per channel, when it has several channels).
std::string AbfCutShortText(const std::string& path, long long held, long long stated, bool gapFree, int channels);

// Bytes of a gap-free file after the samples its header states that may be
// more samples: from the end of those samples to the first section its
// header places after them, or to the end of the file. An ABF file fills the
// 512-byte block its data end in with padding, so only bytes beyond that
// block count; none is 0.
struct AbfUnstatedBytes {
  std::uint64_t bytes = 0;
  bool toEnd = true;  // they run to the end of the file, not to a section
};
AbfUnstatedBytes AbfBytesAfterData(std::uint64_t dataEnd, const std::vector<std::uint64_t>& sectionStarts,
                                   std::uint64_t fileLength);
// Where the sections an ABF 1 header places after its data begin: tags,
// scope configurations, the DAC file, deltas, voice tags, the synch array.
std::vector<std::uint64_t> Abf1SectionStarts(const AbfHeader& header);
// What the load of such a file says: "x.abf": its header states 100 samples
// (lActualAcqLength), and the file holds 300 bytes after them ...; empty
// when there are none.
std::string AbfUnstatedSamplesNotice(const std::string& path, long long statedSamples, const AbfUnstatedBytes& after,
                                     int sampleBytes, bool abf2);

// The episodes of a file that is not gap-free as three parts of it give
// them, in samples of all channels: the synch array (each entry an episode
// of its length, back to back in the data section), the header's counts and
// the data section. A file without a synch array lists none.
struct AbfEpisodeCounts {
  bool abf2 = false;              // the fields are named as in ABF 2 files
  bool uniform = true;            // episodes of one length: every mode but variable-length events
  long long listed = 0;           // entries of the synch array; 0: it has none
  long long listedSamples = 0;    // their lengths together; above dataSamples: any larger number
  long long listedLength = 0;     // the length every entry has; -1 where they differ
  bool listedFit = true;          // every entry is one an episode can be read from
  long long statedEpisodes = 0;   // lActualEpisodes
  long long episodeSamples = 0;   // lNumSamplesPerEpisode
  long long dataSamples = 0;      // lActualAcqLength; ABF 2: the Data section's entries
};

enum class AbfEpisodeSource {
  kSynchArray,  // its episodes fill the data section
  kHeader,      // the synch array's do not, the header's counts do: the synch array is damaged
  kSynchBad,    // neither; the synch array's entries do not fit the data section
  kDisagree,    // neither; the synch array's fit but leave samples over, and the header's counts are others
  // No synch array, and the header's counts do not fill the data section:
  // the data section's whole episodes of the header's length.
  kDataSection,
  kNoWholeEpisode,  // no synch array, and the data section holds not one episode of the header's length
};

// Where both ABF readers take the episodes from. A recording is never read
// shorter or shifted in silence: a source that disagrees with another part
// is said (AbfEpisodeNotice), and where no two parts agree the file is
// refused. Without a synch array the data section decides: its samples are
// what was recorded, whatever count the header states.
AbfEpisodeSource ChooseEpisodeSource(const AbfEpisodeCounts& counts);

// What a load from `source` says of the parts that disagree, with their
// counts and fields; empty when they agree.
std::string AbfEpisodeNotice(const std::string& path, const AbfEpisodeCounts& counts, AbfEpisodeSource source);
