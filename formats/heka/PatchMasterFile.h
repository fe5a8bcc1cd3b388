// A PatchMaster bundle: one file holding the data part (.dat), the pulse
// tree (.pul) and the stimulus tree (.pgf) one after the other, located by a
// header at byte 0. The object lives for one read or one split.
//
// Bundle header: 8-byte signature ("DAT1"/"DAT2" ended by a NUL), 32-byte
// version text, 8-byte time, int32 item count at 48, the endian byte at 52
// (1: the bundle's numbers are little-endian, 0: big-endian), 11 reserved
// bytes, then 16-byte items from 64: int32 start, int32 length, 8-byte
// extension text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/util/BinaryFile.h"
#include "formats/NonFiniteSamples.h"
#include "formats/heka/PatchMasterRecords.h"
#include "formats/heka/PatchMasterTree.h"

struct PatchMasterBundleItem {
  std::int32_t start = 0;
  std::int32_t length = 0;
  std::string extension;  // "oExtension", cut at its NUL
  bool found = false;     // one of ".dat", ".pul", ".pgf"
  std::string outputName; // the bundle's path followed by the extension
};

// Where one part lies in the bundle, as the header says.
struct PatchMasterPart {
  std::int64_t start = 0;
  std::int64_t length = 0;
  int item = -1;  // the item that gave it
};

// The samples of one trace as they lie in the data part: a view, valid while
// the PatchMasterFile that made it lives.
struct PatchMasterTraceSlice {
  const unsigned char* bytes = nullptr;
  int count = 0;   // whole samples present (at most the trace's point count)
  int stated = 0;  // the trace's point count
  int format = 0;  // PatchMasterTraceRecord::DataFormat
  bool bigEndian = false;
  double scaler = 1.0;

  static int Width(int format);
  bool IsInteger() const { return format == PatchMasterTraceRecord::kInt16 || format == PatchMasterTraceRecord::kInt32; }
  // The stored number i as a double (exact for the integer formats); a
  // stored NaN or infinity reads as 0.
  double Stored(int i) const;
  // The largest magnitude of stored number x scaler.
  double MaxAbsValue() const;
  // The samples as int32 in units of `unit` (physical units per sample
  // unit): an integer trace whose scaler is the unit is copied exactly,
  // anything else is rounded and limited to the int32 range. Stored floats
  // that are not finite become 0 and are counted in `nonFinite`.
  std::vector<std::int32_t> ToSamples(double unit, NonFiniteSamples& nonFinite) const;
};

class PatchMasterFile {
 public:
  static constexpr int kItemSlots = 12;

  PatchMasterFile() = default;

  // The probe of the file-type detection and the first step of Load and
  // SplitBundle: reads the header from the file's position. True when it
  // names a .dat, a .pul and a .pgf part of non-zero length. A signature
  // other than "DAT1"/"DAT2" with its NUL is refused without a message.
  bool ReadBundleHeader(BinaryFile& file);

  // Header, both trees and the data part; false after its message, with the
  // part that could not be read in `reason` when one is given. The trees'
  // nodes are charged to `budget` (that of the read) when one is given, so
  // that trees and recording together cost what the file allows.
  bool Load(BinaryFile& file, ReadBudget* budget = nullptr, std::string* reason = nullptr);

  int GroupCount() const { return groupCount_; }
  int SeriesCount() const { return seriesCount_; }
  int SweepCount() const { return sweepCount_; }

  // Series `s` over all groups: its record, its sweep count and the number
  // of sweeps before it.
  bool GetSeriesByIndex(int s, PatchMasterSeriesRecord& out, int& sweepCount, int& sweepsBefore) const;
  // Sweep `k` over all groups and series, and its trace `trace`.
  bool GetSweepByIndex(int k, PatchMasterSweepRecord& sweep, PatchMasterTraceRecord& trace, int traceIndex) const;
  bool GetStimulation(int index, PatchMasterStimulationRecord& out) const;
  // Segments of channel 0 of the stimulation.
  int SegmentCount(int stimulation) const;
  bool GetStimSegment(int stimulation, int channel, int segment, PatchMasterSegmentRecord& out) const;

  // Whether sweep k has a trace for a second channel: trace 2 when its
  // stimulation has leak sweeps (trace 1 is then the leak of channel 0),
  // else trace 1.
  bool HasSecondTrace(int k) const;
  // The samples of sweep k: channel 0 (second false) or the second channel,
  // and with `leak` the leak trace of channel 0 when the stimulation has
  // leak sweeps (leak->count stays 0 otherwise). A trace that states more
  // points than lie before the next trace or the end of the data part is
  // cut there, with `stated` telling the caller; one that starts outside
  // the data part, or whose number format is unknown, fails with a message.
  bool ReadSweepSamples(int k, PatchMasterTraceSlice& data, PatchMasterTraceSlice* leak, bool second) const;
  // The number of traces of sweep k (0 for no such sweep).
  int TraceCount(int k) const;
  // The samples of trace `traceIndex` of sweep k, bounded by the data part
  // as ReadSweepSamples bounds them; false after a message.
  bool ReadTraceSamples(int k, int traceIndex, PatchMasterTraceSlice& data) const;
  // The last of those reads failed because its trace lies outside the data
  // part: the data are short of it, not the trees damaged.
  bool TraceOutsideData() const { return traceOutsideData_; }

  // Writes the .dat, .pul and .pgf parts to files named after the bundle
  // (a.dat gives a.dat.dat, a.dat.pul and a.dat.pgf). Asks about every
  // existing part before anything is written; each part goes through a
  // temporary file beside its target, renamed over it when complete.
  bool SplitBundle(BinaryFile& file);

  // --- the header as read ---
  std::string signature;
  std::string version;
  double time = 0.0;
  std::int32_t itemCount = 0;
  std::uint8_t endianByte = 1;
  std::array<PatchMasterBundleItem, kItemSlots> items;
  PatchMasterPart datPart, pulPart, pgfPart;

  const PatchMasterTree& PulseTree() const { return pulseTree_; }
  const PatchMasterTree& StimulusTree() const { return stimTree_; }

 private:
  bool BigEndianData() const { return endianByte == 0; }
  // Tree indexes of sweep k: group, series within the group, sweep within the series.
  bool LocateSweep(int k, int& group, int& series, int& sweep) const;
  // The stimulation of sweep k (1 for a number below 1).
  bool StimulationOfSweep(int k, PatchMasterStimulationRecord& stimulation) const;
  bool TraceSlice(int k, const PatchMasterTraceRecord& trace, int pointCount, PatchMasterTraceSlice& out) const;
  // Where the traces of the data part begin, each once, in increasing order.
  void FindTraceStarts();

  PatchMasterTree pulseTree_;
  PatchMasterTree stimTree_;
  int groupCount_ = 0;
  int seriesCount_ = 0;
  int sweepCount_ = 0;
  // Every series over all groups in order: where it is in the tree and the
  // sweeps up to its end, so that finding a series or a sweep by its number
  // does not walk the tree.
  struct SeriesPlace {
    int group = 0;
    int series = 0;
    int sweepsEnd = 0;
  };
  std::vector<SeriesPlace> seriesPlaces_;
  std::vector<unsigned char> data_;  // the data part
  std::vector<std::int64_t> traceStarts_;
  mutable bool traceOutsideData_ = false;
};
