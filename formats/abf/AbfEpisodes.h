// Where the episodes of an ABF file that is not gap-free lie, decided in
// one place for both ABF readers: the built-in ABF 1 routines (AbfFile.h)
// and our ABF library (AbfLibrary.h). A synch array is judged entry by
// entry while it is read in pieces, so that one of millions of entries is
// never held whole; each reader keeps only the tables it reads from.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "formats/abf/AbfFaults.h"

class BinaryFile;

// One entry of a synch array: when the episode or event began (in synch
// time units; -1 for "at the start" in fixed-length event files) and its
// length in samples of all channels.
struct AbfSynchEntry {
  std::int32_t start = 0;
  std::int32_t length = 0;
};

// The modes whose synch array says where each event lies: variable-length
// events, fixed-length events and the high-speed oscilloscope.
bool AbfEventMode(int mode);

// What a header states of a file's episodes beside its synch array.
struct AbfEpisodeFacts {
  int mode = 5;
  int channels = 1;
  bool abf2 = false;              // the fields are named as in ABF 2 files
  long long statedEpisodes = 0;   // lActualEpisodes
  long long episodeSamples = 0;   // lNumSamplesPerEpisode
  // Samples of the data section: with a synch array those the file holds
  // (its episodes are all in the file or none), without one those stated.
  long long dataSamples = 0;
};

struct AbfEpisodePlan {
  AbfEpisodeCounts counts;
  AbfEpisodeSource source = AbfEpisodeSource::kSynchArray;
  // kAbfFaultNone, or the fault (AbfFaultReason) for which the file is refused.
  int fault = kAbfFaultNone;
};

// Judges a synch array, its entries given in the order the file lists them.
class AbfSynchScan {
 public:
  explicit AbfSynchScan(const AbfEpisodeFacts& facts);
  void Add(const AbfSynchEntry& entry);
  // Every entry so far is as long as the first.
  bool OneLength() const { return oneLength_; }
  // Where the episodes come from: the synch array's entries back to back in
  // the data section, the header's counts where a damaged synch array gives
  // way to them (AbfEpisodeNotice says so), or a fault naming the fields.
  AbfEpisodePlan Plan() const;

 private:
  AbfEpisodeFacts facts_;
  AbfEpisodeCounts counts_;
  bool oneLength_ = true;
  std::int32_t firstLength_ = 0;
  bool badLength_ = false;     // negative, or zero for an episode
  bool partFrame_ = false;     // not a whole number of frames
  bool negativeStart_ = false; // events only
  bool outOfOrder_ = false;    // events only
  std::int64_t lastStart_ = 0;
};

// A file without a synch array: the data section's whole episodes of the
// header's length (the header's own count where it fills the data
// section); a file of events is refused, and so is one whose data section
// holds not one whole episode.
AbfEpisodePlan PlanWithoutSynchArray(const AbfEpisodeFacts& facts);

// The records of a synch array, `count` of `stride` bytes from `position`
// on, read a piece of the file at a time.
class AbfSynchReader {
 public:
  AbfSynchReader(BinaryFile& file, std::uint64_t position, std::uint64_t count, std::uint32_t stride);
  // The next record's bytes (at least 4, and 8 where the stride holds
  // them), or null at the end and where the file ends before it (Failed).
  const unsigned char* Next();
  bool Failed() const { return failed_; }
  // Entries of 8 bytes: a start and a length.
  static AbfSynchEntry Entry(const unsigned char* record);

 private:
  BinaryFile& file_;
  std::uint64_t position_;
  std::uint64_t left_;
  std::uint32_t stride_;
  std::vector<unsigned char> piece_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// A synch array read to its end: every entry judged (AbfSynchScan) and
// handed to `each` in the order the file lists them.
struct AbfSynchReading {
  AbfEpisodePlan plan;
  bool complete = true;   // false: the file ends before the array does
  bool oneLength = true;  // every entry is as long as the first
};
AbfSynchReading ReadSynchArray(AbfSynchReader& synch, const AbfEpisodeFacts& facts,
                               const std::function<void(const AbfSynchEntry&)>& each);
