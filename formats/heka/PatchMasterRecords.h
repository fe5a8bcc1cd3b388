// The records of a PatchMaster pulse tree (.pul) and stimulus tree (.pgf)
// as this program copies them out of the tree: a fixed-capacity byte block in
// the machine's byte order, read through named field accessors. The copy
// takes min(stored size, capacity) bytes and zeroes the rest, so a short
// record reads as zeros, never as bytes of its neighbour.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/util/ByteOrder.h"

// Offsets of the numbers that a big-endian tree stores byte-swapped, by width.
struct PatchMasterSwapList {
  std::span<const std::uint16_t> words16;
  std::span<const std::uint16_t> words32;
  std::span<const std::uint16_t> words64;
};

template <std::size_t Capacity>
struct PatchMasterRecord {
  static constexpr std::size_t kCapacity = Capacity;
  std::array<unsigned char, Capacity> bytes{};

  // A field that would reach past the record reads as 0.
  template <typename T>
  T Get(std::size_t offset) const {
    return offset <= Capacity && sizeof(T) <= Capacity - offset ? LoadLE<T>(bytes.data() + offset) : T{};
  }
  std::int8_t I8(std::size_t offset) const { return Get<std::int8_t>(offset); }
  std::uint8_t U8(std::size_t offset) const { return Get<std::uint8_t>(offset); }
  std::int16_t I16(std::size_t offset) const { return Get<std::int16_t>(offset); }
  std::int32_t I32(std::size_t offset) const { return Get<std::int32_t>(offset); }
  double F64(std::size_t offset) const { return Get<double>(offset); }
  std::string Text(std::size_t offset, std::size_t length) const {
    return FieldReader(bytes.data(), Capacity).Text(offset, length).value_or("");
  }
};

// Pulse tree, level 4.
struct PatchMasterTraceRecord : PatchMasterRecord<424> {
  static const PatchMasterSwapList kSwaps;
  // Sample number formats of the data part.
  enum DataFormat : int { kInt16 = 0, kInt32 = 1, kFloat32 = 2, kFloat64 = 3 };

  // Byte position of the first sample in the bundle (the data part's own
  // start counts from the bundle's first byte too).
  std::int32_t DataPosition() const { return I32(40); }
  std::int32_t NumberOfPoints() const { return I32(44); }
  std::int32_t AverageCount() const { return I32(52); }
  int DataFormatCode() const { return U8(70); }
  // Physical value = stored number x scaler.
  double DataScaler() const { return F64(72); }
  // The unit of the physical values, e.g. "A" or "V".
  std::string YUnit() const { return Text(96, 8); }
};

// Pulse tree, level 3.
struct PatchMasterSweepRecord : PatchMasterRecord<288> {
  static const PatchMasterSwapList kSwaps;
  std::int32_t StimulationNumber() const { return I32(40); }  // 1-based
  double Time() const { return F64(48); }                     // s
};

// Pulse tree, level 2: copied for the accessor only.
struct PatchMasterSeriesRecord : PatchMasterRecord<1408> {
  static const PatchMasterSwapList kSwaps;
};

// Stimulus tree, level 1.
struct PatchMasterStimulationRecord : PatchMasterRecord<280> {
  static const PatchMasterSwapList kSwaps;
  std::string Name() const { return Text(4, 32); }
  double SampleInterval() const { return F64(112); }  // s
  double SweepInterval() const { return F64(120); }   // s
  std::int32_t LeakSweepCount() const { return I32(148); }
};

// Stimulus tree, level 3. Stored packed: its doubles at 20, 28, 36, 48, 56
// and 72 are not 8-byte aligned in the file, which the byte copy does not mind.
struct PatchMasterSegmentRecord : PatchMasterRecord<80> {
  static const PatchMasterSwapList kSwaps;
  // What the segment applies: a constant level, or a waveform on the way to it or around it.
  enum SegmentClass : int { kConstant = 0, kRamp = 1, kContinuous = 2, kSine = 3, kSquare = 4, kChirp = 5 };
  int Class() const { return U8(4); }
  int VoltageIncrementMode() const { return U8(6); }
  double Voltage() const { return F64(8); }  // V
  double VoltageFactor() const { return F64(20); }
  double VoltageIncrement() const { return F64(28); }  // V
  double Duration() const { return F64(36); }          // s
  double DurationFactor() const { return F64(48); }
};

// Copies `stored` bytes of a tree record into `out` (capacity `capacity`),
// zeroing the rest, and swaps the listed numbers when the tree is big-endian.
void CopyPatchMasterRecord(std::span<const unsigned char> stored, unsigned char* out, std::size_t capacity,
                           const PatchMasterSwapList& swaps, bool bigEndian);
