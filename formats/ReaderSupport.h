// Small services of the readers: byte swaps, single numeric fields at
// absolute file offsets in the byte order that detection found
// (SwapBytesFlag), the process-wide work buffers in which the Atari, Mac
// and PULSED readers collect their records before they build the
// recording, and the notice of a fault that many sweeps share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/util/BinaryFile.h"

std::int16_t ByteSwapShort(std::int16_t value);
// Reverses the 8 bytes in place (a big-endian double becomes a little-endian one).
void ReverseEightBytes(void* value);

// One field at an absolute offset, byte-swapped when SwapBytesFlag is set.
// A short read gives 0; callers that need certainty read the whole record
// with one read and check its length.
double GetDoubleAt(std::uint32_t offset, BinaryFile& file);
std::int32_t GetIntAt(std::uint32_t offset, BinaryFile& file);
std::int16_t GetShortAt(std::uint32_t offset, BinaryFile& file);
std::uint8_t GetByteAt(std::uint32_t offset, BinaryFile& file);
// A 4-byte float as stored (never swapped); false unless all 4 bytes arrived.
bool GetFloatAt(std::uint32_t offset, float& value, BinaryFile& file);

// A buffer of fixed-size raw records, zeroed when allocated. Allocation
// replaces what the buffer held; a negative or impossible count fails and
// leaves the buffer empty.
template <std::size_t RecordSize>
class WorkBuffer {
 public:
  using Record = std::array<unsigned char, RecordSize>;
  static constexpr std::size_t kRecordSize = RecordSize;

  // 1 on success, 0 when the count is negative or the memory is not there.
  int Allocate(long long count) {
    Free();
    if (count < 0 || static_cast<unsigned long long>(count) > kMaxBytes / RecordSize) return 0;
    try {
      records_.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return 1;
  }
  void Free() { std::vector<Record>().swap(records_); }
  std::size_t Count() const { return records_.size(); }
  // Null for an index outside the buffer.
  unsigned char* At(std::size_t i) { return i < records_.size() ? records_[i].data() : nullptr; }
  const unsigned char* At(std::size_t i) const { return i < records_.size() ? records_[i].data() : nullptr; }

 private:
  // Far beyond any real recording, well below what would wrap a size.
  static constexpr unsigned long long kMaxBytes = 1ull << 40;
  std::vector<Record> records_;
};

// The work buffers of the Atari, Mac and PULSED readers; they serve one read
// at a time on the main thread.
struct ReaderWorkBuffers {
  WorkBuffer<144> atariAcqRecords;
  WorkBuffer<16> atariSeriesGroups;
  WorkBuffer<8> atariEntryTable;  // allocated for the table's entries plus 10
  WorkBuffer<440> macStimRecords;
  WorkBuffer<64> macStimSegments;
  WorkBuffer<192> macSweepRecords;
  WorkBuffer<416> macSeriesRecords;
  WorkBuffer<432> pulsedStimRecords;
  WorkBuffer<64> pulsedStimSegments;
  WorkBuffer<216> pulsedSweepRecords;
  WorkBuffer<456> pulsedSeriesRecords;

  void FreeAll();
};

ReaderWorkBuffers& WorkBuffers();

// A fault that a reader finds sweep by sweep and works around, said once
// for the whole file with the number of sweeps it touched: a file of ten
// thousand such sweeps must not stop the user with ten thousand alerts.
// The text reads "<fault> in <n> sweeps of series <numbers>: <what was
// done>.", e.g. "Data points < 1 in 10000 sweeps of series 1: they were
// left out."; series are named by number (from 1), the first three of them.
class SweepNotice {
 public:
  // `doneToOne` and `doneToMany` say what was done with one sweep and with several.
  SweepNotice(std::string fault, std::string doneToOne, std::string doneToMany)
      : fault_(std::move(fault)), doneToOne_(std::move(doneToOne)), doneToMany_(std::move(doneToMany)) {}

  // One more sweep of series `series` (counted from 0); sweeps come series
  // by series, in the file's order.
  void Add(int series);
  long long Count() const { return count_; }
  // The notice; empty when no sweep was added.
  std::string Text() const;
  // Shows the notice in the "Alert" box, when there is one.
  void Show() const;

 private:
  std::string fault_, doneToOne_, doneToMany_;
  static constexpr std::size_t kNamed = 3;
  long long count_ = 0;
  long long seriesCount_ = 0;
  int lastSeries_ = -1;
  std::vector<int> named_;  // the first kNamed series
};
