// What both ABF readers (the built-in ABF 1 routines and our ABF library)
// check of a header against its file before they size or read a sample, and
// what they tell the user: a header field that cannot describe the samples
// refuses the file, named; a file cut short in its data gives the whole
// episodes (or gap-free samples) it holds, and says how many of how many.
#pragma once

#include <cstdint>
#include <string>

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
};

// The reason a refusal gives for the fault, naming the field ("its header
// field nDataFormat is ..."); empty for any other code.
std::string AbfFaultReason(int code);

// True when an episode of `perEpisode` multiplexed samples gives each of the
// channels the same whole, non-zero number of samples.
inline bool WholeEpisodeLength(std::int64_t perEpisode, int channels) {
  return channels > 0 && perEpisode > 0 && perEpisode % channels == 0;
}

// The ABF 1 header fields both readers check before anything is sized from
// them: data format, where the data section starts, the episode length (when
// the channel count is one the header can have). kAbfFaultNone or the fault.
int CheckAbf1Header(const AbfHeader& header, std::uint64_t fileLength);

// `"x.abf" is cut short: 1 of its 3 episodes could be read.`; of a gap-free
// recording its samples (per channel, when it has several channels).
std::string AbfCutShortText(const std::string& path, long long held, long long stated, bool gapFree, int channels);
