// The binary trace files of the separate model-fitting program Trenmod.
//
// The binary trace file: a header whose fields depend on the export type
// (0 IV, 1 tail, 2 envelope, 3 direct IV, 4 slow gate) and describe the
// conditioning and tail steps of the protocol, then NTraces traces of
// NPoints doubles. ExportBinary holds that header and the loaded traces.
//
// The new binary trace file: a fixed 452-byte header with the first
// segments of the protocol and a concentration (NewBinaryExportHeader),
// then the traces as doubles.
//
// Everything is little-endian: int = 32-bit, double = 64-bit IEEE.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/exports/ExportFile.h"
#include "formats/exports/TraceSelection.h"

class BinaryFile;
class Recording;

class ExportBinary {
 public:
  std::int32_t ExportType = 2;
  double VCond2 = 0.0;  // mV, type 4 only
  double TCond2 = 0.0;  // s, type 4 only
  std::int32_t NTraces = 0;
  std::int32_t NPoints = 0;  // after a compressed load: the compressed count
  std::int32_t compressed = 0;
  double factor = 1.0;  // neither written nor read
  double SampleTime = 0.001;  // s
  double VHold = 0.0;         // mV
  double StimInterval = 0.0;
  std::int32_t TimeOffset = 0;  // samples from the blue cursor to the first exported sample
  double VTail = 0.0;       // mV
  double DeltaVTail = 0.0;  // mV per trace
  double TCond = 0.0;       // s
  double DeltaTCond = 0.0;  // s per trace
  double VCond = 0.0;       // mV
  double DeltaVCond = 0.0;  // mV per trace
  std::int32_t spare = 0;

  // NTraces rows of NPoints values after a load.
  std::vector<std::vector<double>> traces;
  // The same shape; the model-fitting program fills it.
  std::vector<std::vector<double>> work;
  // The time (s) of each point of a compressed load.
  std::vector<double> times;
  // Five values per trace, zeroed by the loader.
  std::array<std::vector<std::int32_t>, 5> perTrace;

  static constexpr int kSlowGate = 4;
  // 88 bytes, 104 for the slow gate.
  std::size_t HeaderSize() const { return ExportType == kSlowGate ? 104 : 88; }
  std::string HeaderBytes() const;
  int WriteHeader(ExportFile& file) const;
  // False at a short read or an ExportType outside 0..4.
  bool ReadHeader(BinaryFile& file);
  // One number box per field, captioned with its name.
  void ShowHeader() const;

  // What a compressed load shows for trace `trace`: lines 0, 1, 2 and 4 of
  // its progress text (the export type, the point counts, the trace).
  using LoadProgress = std::function<void(const std::vector<std::pair<int, std::string>>& lines)>;
  // The traces after the header. Compressed (base > 1): each trace becomes
  // m means over bins that grow by the base (1, 1, b, b^2, ... samples).
  // False at a short read, or when the header's counts do not fit the bytes
  // left in the file (checked before anything is allocated).
  bool LoadTraces(BinaryFile& file, bool compress, int base, const LoadProgress& progress = {});
  bool LoadTracesPlain(BinaryFile& file) { return LoadTraces(file, false, 1); }
  // Whether the header's counts are positive and the bytes left in the file
  // after the header hold that many traces.
  bool TracesFit(const BinaryFile& file) const;
  // What one trace of `points` values costs in memory from its plain load
  // until it is an entry of the trace clipboard, beside the fixed part of
  // that entry (Recording::BytesPerEntry): its rows here and its samples.
  static std::uint64_t MemoryPerTrace(int points);
};

// The number of bins of a compressed trace of n points.
int CompressedCount(int n, int base);

class NewBinaryExportHeader {
 public:
  static constexpr int kSegmentSlots = 10;
  static constexpr std::size_t kSize = 452;

  std::int32_t lead = 0;
  std::int32_t traceCount = 0;
  std::int32_t pointsPerTrace = 0;
  std::int32_t unusedInt = 0;      // not written
  double unusedDouble = 1.0;       // not written
  double sampleTime = 0.001;       // s
  double holding = 0.0;            // mV
  double spareDouble = 0.0;
  std::int32_t timeOffset = 0;     // samples
  double concentration = 0.0;      // mM
  std::array<double, 10> reserved{};
  std::int32_t segmentCount = 0;
  std::array<double, kSegmentSlots> voltage{};            // mV
  std::array<double, kSegmentSlots> voltageIncrement{};   // mV per trace
  std::array<double, kSegmentSlots> duration{};           // s
  std::array<double, kSegmentSlots> durationIncrement{};  // s per trace

  std::string HeaderBytes() const;
  int WriteHeader(ExportFile& file) const;
};

// Where the exported window lies: the sample indexes of the left and right
// green cursor and of the blue cursor, taken on the range's first entry.
struct TrenmodWindow {
  int g1 = 0;
  int g2 = 0;
  int blue = 0;
  int Points() const { return g2 - g1 + 1; }
  int TimeOffset() const { return g1 - std::min(g1, blue); }
};

// The header of "ExportBinary for Trenmod" for the answer 0..6 to its
// question (5 writes type 2, 6 type 0) and the relevant segment l, and the
// envelope shift in samples (type 2). False, with the message captioned
// "Sorry", when the protocol does not allow the export.
bool BuildExportBinary(const TraceSelection& selection, int answer, int relevantSegment, const TrenmodWindow& window,
                       ExportBinary& header, int& envelopeShift, std::string& refusal);

// Whether "Export new binary" can write S segments of the series: false,
// with the message for the "Alert" box, when S is outside 1..min(10, the
// series' segment count).
bool CheckNewBinarySegments(const TraceSelection& selection, int segments, std::string& refusal);

// The header of "Export new binary" with S segments. False, with the
// message for the "Alert" box, when the segments do not pass the check or
// the green cursors hold no samples.
bool BuildNewBinaryHeader(const TraceSelection& selection, int segments, double concentration,
                          const TrenmodWindow& window, NewBinaryExportHeader& header, std::string& refusal);

// Header bytes, then each entry's window (sample, plus leak as the
// selection says, times scale; 0 outside the entry), trace k starting at
// g1 + k x shift.
ExportEnd WriteTrenmodTraces(const TraceSelection& selection, const std::string& header, const TrenmodWindow& window,
                             int points, int shift, ExportFile& out);

// "LoadBinary (format Trenmod)": reads the file, shows its header and the
// largest value ("maxdat"), and builds the trace clipboard's recording: one
// series of NTraces one-channel entries scaled so that the largest
// magnitude is 10000. Every failure is shown ("Could not read header",
// "Could not read data"; naming the file and why where its counts state
// more traces than it holds) and leaves `out` untouched. Its traces may cost
// what a recording read from the file may (ReadBudget); a whole file whose
// traces would cost more is refused, naming it and its traces, before they
// are read.
bool ImportTrenmodBinary(const std::string& path, Recording& out);
