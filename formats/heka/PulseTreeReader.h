// Readers of the HEKA Pulse tree files: the .pul tree (root, groups, series,
// sweeps) and the .pgf tree (root, stimulations, segments) beside a .dat
// sample file, loaded into flat tables in file order. All Pulse versions
// share the tree frame; they differ in record lengths, in where a few counts
// lie, in the version check and in the texts of their messages, which a
// PulseTreeLayout gathers. One class per version keeps the version's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/util/BinaryFile.h"
#include "formats/heka/PulseRecords.h"

enum class PulseFamily {
  kPulse8,  // 8.60 .. 8.80
  kV807,    // v8.07: other record lengths, sweep labels, own .pgf version rule
  kMac,     // .pgf version 7, big-endian "Tree" files only
  kPulsed,  // "PULSED VERSION 7/8"
};

struct PulseTreeLayout {
  PulseFamily family = PulseFamily::kPulse8;
  std::string className;                  // in the messages
  std::vector<std::string> versionTexts;  // root texts that CheckVersion accepts
  std::string stimSuffix;                 // "ERROR IN READING stim <suffix> FILE"
  std::string sampleSuffix;               // "ERROR IN READING <suffix> FILE"
  bool sweepBoxes = false;                // a short sweep also shows sweep, group and series numbers

  // Bytes of a record that must be present, where its child count lies and
  // the distance from its start to the next record.
  std::size_t stimRead = 380, stimCountOffset = 408, stimStep = 412;
  std::size_t segmentRead = 54, segmentStep = 54;
  std::size_t seriesRead = 444, sweepCountOffset = 440, seriesStep = 444;
  bool sweepCountIs16 = false;  // Mac: an int16
  bool modeIsByte = false;      // Mac: the recording mode is a byte
  std::size_t sweepRead = 214, sweepStep = 220;
  bool sweepLabel = false;      // v8.07: the 14 bytes at sweep offset 22

  static PulseTreeLayout Pulse8(const std::string& className, std::vector<std::string> versions,
                                const std::string& suffix, bool shortSweeps);
  static PulseTreeLayout V807();
  static PulseTreeLayout Mac();
  // `versionText` is the .pul root's: "v8.53" and "v8.41" have longer records.
  static PulseTreeLayout Pulsed(const std::string& versionText = "");
};

class PulseTreeReader {
 public:
  static constexpr std::uint64_t kPulRootPosition = 24;
  static constexpr std::size_t kPulRootRead = 448;
  static constexpr std::uint64_t kFirstGroupPosition = 466;
  static constexpr std::uint64_t kPgfRootPosition = 20;
  static constexpr std::uint64_t kFirstStimPosition = 26;
  static constexpr std::uint64_t kGroupStep = 110;
  static constexpr std::uint64_t kGroupCountOffset = 106;

  explicit PulseTreeReader(PulseTreeLayout layout) : layout_(std::move(layout)) {}
  virtual ~PulseTreeReader() = default;
  PulseTreeReader(const PulseTreeReader&) = delete;
  PulseTreeReader& operator=(const PulseTreeReader&) = delete;

  // 1 when the companions of the .dat file at `datPath` are of this
  // version; stores the byte order it found through `swap` once the root
  // was read. Missing companions give 0 without a message.
  int CheckVersion(const std::string& datPath, int* swap);
  // 1 when both trees were read into the tables, 0 after a message.
  // `useSecondTrace` is accepted for the callers' sake and not used here.
  int ReadTrees(const std::string& datPath, int swap, int useSecondTrace);
  // The samples of sweep i (first or second trace) and, with `leak`, its
  // leak trace; the vectors get the sweep's point count once the bytes are
  // known to be in the file. 1, or 0 after a message.
  int ReadSweepData(int i, std::vector<std::int16_t>& samples, std::vector<std::int16_t>* leak,
                    int useSecondTrace, BinaryFile& dat);

  // Record readers: the distance to the next record, or -1 when the record
  // is not (completely) in the file or holds a negative count.
  long long ReadRoot(PulseRootRecord& root, BinaryFile& pul);
  long long ReadStimulation(std::uint64_t position, PulseStimulation& stim, BinaryFile& pgf);
  long long ReadStimSegment(std::uint64_t position, PulseSegment& segment, BinaryFile& pgf);
  long long ReadSeriesRecord(std::uint64_t position, PulseSeriesRecord& series, BinaryFile& pul);
  long long ReadSweepRecord(std::uint64_t position, PulseSweepRecord& sweep, BinaryFile& pul);

  // Fields at absolute positions in this reader's byte order; absent after
  // a short read.
  std::optional<std::int16_t> ReadInt16At(std::uint64_t position, BinaryFile& file) const;
  std::optional<std::int32_t> ReadInt32At(std::uint64_t position, BinaryFile& file) const;
  std::optional<double> ReadDoubleAt(std::uint64_t position, BinaryFile& file) const;
  std::optional<std::uint8_t> ReadByteAt(std::uint64_t position, BinaryFile& file) const;

  const PulseTreeLayout& Layout() const { return layout_; }
  // The bytes of the .pul and .pgf files the trees were read from.
  std::uint64_t CompanionBytes() const { return companionBytes_; }
  int SwapFlag() const { return swap_; }
  int SeriesCount() const { return static_cast<int>(series_.size()); }
  int SweepCount() const { return static_cast<int>(sweeps_.size()); }
  const PulseRootRecord& Root() const { return root_; }
  const std::vector<PulseStimulation>& Stimulations() const { return stims_; }
  const std::vector<PulseSegment>& Segments() const { return segments_; }
  const std::vector<PulseSeriesRecord>& SeriesTable() const { return series_; }
  const std::vector<PulseSweepRecord>& Sweeps() const { return sweeps_; }
  // The document readers correct a stimulation number below 1 and give Mac
  // sweeps their running sample positions.
  PulseSweepRecord& SweepAt(int i) { return sweeps_.at(static_cast<std::size_t>(i)); }

  // The companion of a .dat path with the given extension, found whatever
  // the case of its extension on disk; empty when there is none.
  static std::string CompanionPath(const std::string& datPath, const char* extension);

 protected:
  void ClearTables();

 private:
  bool OpenCompanions(const std::string& datPath, BinaryFile& pul, BinaryFile& pgf, bool report);
  bool CheckMagic(BinaryFile& pgf);
  bool ReadStimulationTree(BinaryFile& pgf);
  bool ReadPulseTree(BinaryFile& pul);
  bool SwapsSamples() const;
  bool SwapsStimCount() const;

  PulseTreeLayout layout_;
  int swap_ = 0;
  std::uint64_t companionBytes_ = 0;
  PulseRootRecord root_;
  std::vector<PulseStimulation> stims_;
  std::vector<PulseSegment> segments_;
  std::vector<PulseSeriesRecord> series_;
  std::vector<PulseSweepRecord> sweeps_;
};

// Pulse 8.60 and 8.61.
class Pulse86 : public PulseTreeReader {
 public:
  Pulse86();
};

class Pulse865 : public PulseTreeReader {
 public:
  Pulse865();
};

class Pulse870 : public PulseTreeReader {
 public:
  Pulse870();
};

class Pulse874 : public PulseTreeReader {
 public:
  Pulse874();
};

// Pulse 8.80.
class Pulse78Qel : public PulseTreeReader {
 public:
  Pulse78Qel();
};

// Pulse v8.07.
class PulseK0123M : public PulseTreeReader {
 public:
  PulseK0123M();
  bool IsV807(const std::string& datPath, int* swap) { return CheckVersion(datPath, swap) == 1; }
};

// The trees of the Mac files (.pgf version 7) and of the PULSED 7/8 files.
class MacPulseTree : public PulseTreeReader {
 public:
  MacPulseTree();
};

class Pulsed78Tree : public PulseTreeReader {
 public:
  Pulsed78Tree();
};
