// What our ABF library knows of an opened file: the header values it hands
// to its callers (in the ABF 1.x conventions, whatever the file's version)
// and the layout of the samples it needs to read them. The parsers of the
// two header generations fill both and check every count, offset and length
// against the file before anything is sized from them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/abf/AbfEpisodes.h"
#include "formats/abf/AbfFaults.h"
#include "formats/abf/AbfStimulus.h"

class BinaryFile;
class ReadBudget;

namespace abflib {

constexpr int kMaxAdcChannels = 16;
constexpr int kMaxDacChannels = 4;
constexpr int kMaxEpochs = 10;

// Error codes of the library (0: no error), beside the header faults of
// AbfFaults.h.
enum AbfError : int {
  kAbfNoError = 0,
  kAbfCannotOpen = 1001,        // the file cannot be opened for reading
  kAbfNotAbf = 1002,            // no "ABF " or "ABF2" signature
  kAbfBadHeader = 1003,         // header values that cannot describe a recording
  kAbfTruncated = 1004,         // the header points beyond the end of the file
  kAbfTooManyFiles = 1005,
  kAbfBadHandle = 1006,
  kAbfNotLoaded = 1007,         // the binding was freed
  kAbfBadEpisode = 1011,        // episode outside 1 .. episode count
  kAbfChannelNotSampled = 1012, // the physical channel is not in the sampling sequence
  kAbfReadFailed = 1014,        // the samples could not be read
};

using ::AbfEpoch;

// The header values the library's callers read. Arrays of ADC values are
// indexed by the physical ADC number, as in ABF 1.x headers.
struct AbfLibHeader {
  float fileVersion = 0.0f;
  std::int16_t operationMode = 0;         // 1 variable-length events, 3 gap-free, 5 episodic ...
  std::int32_t actualAcqLength = 0;       // samples of all channels together
  std::int32_t actualEpisodes = 0;        // episodes; for gap-free files the chunks read one by one
  std::int16_t adcNumChannels = 0;
  std::int16_t dataFormat = 0;            // 0 int16, 1 float32 (already in user units)
  float adcRange = 10.0f;                 // V
  std::int32_t adcResolution = 32768;
  double channelSampleInterval = 0.0;     // µs between two samples of one channel
  std::int32_t numSamplesPerEpisode = 0;  // multiplexed
  std::string fileComment;
  std::int16_t signalType = 0;            // nonzero: a signal conditioner was used
  std::array<float, kMaxDacChannels> dacHoldingLevel{};
  std::array<std::string, kMaxDacChannels> dacUnits;
  std::array<std::int16_t, kMaxAdcChannels> adcSamplingSeq{};  // physical ADC of slot k; -1 unused
  std::array<float, kMaxAdcChannels> instrumentScaleFactor{};
  std::array<float, kMaxAdcChannels> adcProgrammableGain{};
  std::array<float, kMaxAdcChannels> signalGain{};
  std::array<float, kMaxAdcChannels> signalOffset{};
  std::array<float, kMaxAdcChannels> instrumentOffset{};
  std::array<std::int16_t, kMaxAdcChannels> telegraphEnable{};
  std::array<float, kMaxAdcChannels> telegraphAdditGain{};
  // ABF 1 files before the telegraphs per ADC: the one telegraph is the
  // header's fAutosampleAdditGain.
  bool autosampleTelegraph = false;
  std::array<std::string, kMaxAdcChannels> adcChannelName;
  std::array<std::string, kMaxAdcChannels> adcUnits;
  // Why the unit of an ADC could not be read from the file (an ABF 2 file's
  // Strings section that is damaged, or an index naming no string of it,
  // 0 among them); empty where it was read, and in ABF 1 files.
  std::array<std::string, kMaxAdcChannels> adcUnitProblem;
  AbfEpochTables epochs{};
  AbfEpochFields epochFields = AbfEpochFields::kLegacy;  // how messages name the epochs' fields
  // A file cut short in its data: the whole episodes (gap-free files: the
  // samples per channel) its header states, and those the file holds and
  // the library reads; both 0 when the file holds all it states.
  std::uint64_t statedCount = 0;
  std::uint64_t heldCount = 0;
  // Files that are not gap-free: what the synch array (if any), the header
  // and the data section say of the episodes, and which gives those read.
  AbfEpisodeCounts episodeCounts;
  AbfEpisodeSource episodeSource = AbfEpisodeSource::kSynchArray;
  // Gap-free files: the bytes after the samples the header states that may
  // be more samples (AbfBytesAfterData).
  AbfUnstatedBytes unstatedBytes;

  // The sampling-sequence slot of a physical ADC; -1 when it is not sampled.
  int SlotOfChannel(int physical) const;
  // User units per stored integer of physical ADC p, and the offset added
  // after scaling (the terms of the signal conditioner only when one was used);
  // NaN where a field they are made of is not a finite number.
  double ChannelGain(int physical) const;
  double ChannelOffset(int physical) const;
  // Why the integer samples of physical ADC p cannot be scaled, naming the
  // field as the file names it ("fInstrumentScaleFactor[2]", ABF 2
  // "fSignalGain of ADC 2"): the first of those fields that is not a finite
  // number, or the one that makes the values overflow or underflow
  // (AbfFloatRangeReason); empty when they can be.
  std::string ScaleFault(int physical) const;
  // What the load of physical ADC p says of its nTelegraphEnable where it is
  // neither 0 nor 1 (AbfTelegraphEnableNotice); empty otherwise.
  std::string TelegraphEnableNotice(int physical, const std::string& path) const;
  // The first factor of physical ADC p's gain that is 0, named as above:
  // the header states no gain, and ChannelGain takes 1 (AbfChannelGain);
  // empty when it states one.
  std::string NoGainField(int physical) const;

 private:
  // A field of physical ADC p as a refusal names it: "fSignalGain[2]", in
  // ABF 2 files "fSignalGain of ADC 2".
  std::string FieldOf(const char* field, int physical) const;
  // The terms of the channel's gain (AbfChannelGain) and its offsets.
  std::vector<AbfGainTerm> GainTerms(int physical) const;
  std::vector<AbfGainTerm> OffsetTerms(int physical) const;
};

// One episode: its first multiplexed sample in the data section and its
// length in multiplexed samples (a multiple of the channel count).
struct AbfEpisodeSpan {
  std::uint64_t firstSample = 0;
  std::uint64_t length = 0;
};

struct AbfLayout {
  std::uint64_t dataStart = 0;  // byte of the first sample
  int sampleBytes = 2;          // 2 int16, 4 float32
  // Episodes of more than one length (the synch array's, the gap-free
  // chunks) by where each begins in the data section, in multiplexed
  // samples, and after them where the last ends: episode i is
  // [bounds[i], bounds[i + 1]). The data section holds at most 2^31
  // samples, so 4 bytes say where. Empty for episodes of one length back to
  // back, which are counted instead.
  std::vector<std::uint32_t> bounds;
  std::uint64_t uniformCount = 0;
  std::uint64_t uniformLength = 0;

  std::uint64_t EpisodeCount() const { return bounds.empty() ? uniformCount : bounds.size() - 1; }
  // Episode i, 0-based, of 0 .. EpisodeCount() - 1.
  AbfEpisodeSpan Episode(std::uint64_t i) const {
    return bounds.empty() ? AbfEpisodeSpan{i * uniformLength, uniformLength}
                          : AbfEpisodeSpan{bounds[i], static_cast<std::uint64_t>(bounds[i + 1]) - bounds[i]};
  }
};

// Parse the header of an opened file; kAbfNoError or the reason for refusing
// it. The lists the file's counts size are paid for out of `budget` first.
int ParseAbfFile(BinaryFile& file, AbfLibHeader& header, AbfLayout& layout, ReadBudget& budget);
int ParseAbf1Header(BinaryFile& file, AbfLibHeader& header, AbfLayout& layout, ReadBudget& budget);
int ParseAbf2Header(BinaryFile& file, AbfLibHeader& header, AbfLayout& layout, ReadBudget& budget);

// Where a file's synch array lies: `count` records of `stride` bytes from
// byte `position` on; none when `count` is 0.
struct AbfSynchPlace {
  std::uint64_t position = 0;
  std::uint64_t count = 0;
  std::uint32_t stride = 8;
};

// Shared by both parsers: checks the data section against the file and cuts
// it into episodes: gap-free files into chunks of the header's episode
// length; every other file by its synch array when it has one, else into
// the data section's episodes of the header's length (AbfEpisodes.h decides
// which, as for the built-in reader). Of a file cut short in its data, the
// whole episodes that follow from the counts are kept; the episodes of a
// synch array must all be in the file.
// `sectionStarts` are where the sections the header places begin.
int BuildEpisodes(BinaryFile& file, std::uint64_t dataSamples, const AbfSynchPlace& synch, AbfLibHeader& header,
                  AbfLayout& layout, ReadBudget& budget, const std::vector<std::uint64_t>& sectionStarts);

// Reads `count` bytes at `position` when they lie inside the file.
bool ReadFileBlock(BinaryFile& file, std::uint64_t position, std::uint64_t count, std::vector<unsigned char>& out);

// A header text without its padding (trailing blanks and NULs).
std::string TrimmedText(const std::string& text);

}  // namespace abflib
