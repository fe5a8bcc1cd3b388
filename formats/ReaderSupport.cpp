/*
 * Fetches single numbers at absolute file offsets, keeps the shared record buffers and words a
 * notice for faults spread over many sweeps. FieldAt obeys the process-wide byte-order flag, so
 * that must be set for the current file before the getters built on it run. SweepNotice only
 * counts in Add; the wording waits for Text.
 */
#include "formats/ReaderSupport.h"

#include "core/util/ByteOrder.h"
#include "formats/FileTypes.h"
#include "platform/MessageBoxes.h"

namespace {

// Reads n bytes at the offset; the rest of `bytes` stays zero on a short read.
bool ReadField(BinaryFile& file, std::uint32_t offset, void* bytes, std::size_t n) {
  file.Seek(offset);
  return file.Read(bytes, n) == n;
}

template <typename T>
T FieldAt(std::uint32_t offset, BinaryFile& file) {
  unsigned char b[sizeof(T)] = {};
  if (!ReadField(file, offset, b, sizeof b)) return T{};
  T value = LoadLE<T>(b);
  // The bytes were loaded as little-endian: a big-endian 00 01 arrives as 256 and reverses to 1.
  return SwapBytesFlag() ? ReverseBytes(value) : value;
}

}  // namespace

std::int16_t ByteSwapShort(std::int16_t value) { return ReverseBytes(value); }

void ReverseEightBytes(void* value) {
  auto* b = static_cast<unsigned char*>(value);
  for (int i = 0; i < 4; ++i) std::swap(b[i], b[7 - i]);
}

double GetDoubleAt(std::uint32_t offset, BinaryFile& file) { return FieldAt<double>(offset, file); }
std::int32_t GetIntAt(std::uint32_t offset, BinaryFile& file) { return FieldAt<std::int32_t>(offset, file); }
std::int16_t GetShortAt(std::uint32_t offset, BinaryFile& file) { return FieldAt<std::int16_t>(offset, file); }

std::uint8_t GetByteAt(std::uint32_t offset, BinaryFile& file) {
  std::uint8_t b = 0;
  return ReadField(file, offset, &b, 1) ? b : 0;
}

bool GetFloatAt(std::uint32_t offset, float& value, BinaryFile& file) {
  unsigned char b[4];
  // On a short read the caller's value stays untouched.
  if (!ReadField(file, offset, b, sizeof b)) return false;
  value = LoadLE<float>(b);
  return true;
}

void ReaderWorkBuffers::FreeAll() {
  atariAcqRecords.Free();
  atariSeriesGroups.Free();
  atariEntryTable.Free();
  macStimRecords.Free();
  macStimSegments.Free();
  macSweepRecords.Free();
  macSeriesRecords.Free();
  pulsedStimRecords.Free();
  pulsedStimSegments.Free();
  pulsedSweepRecords.Free();
  pulsedSeriesRecords.Free();
}

ReaderWorkBuffers& WorkBuffers() {
  // Lives until the program ends, so records hold their memory until they are freed or allocated
  // anew.
  static ReaderWorkBuffers buffers;
  return buffers;
}

// --- SweepNotice ---

void SweepNotice::Add(int series) {
  ++count_;
  // Compares with the previous series only, so a series that came back after another would be
  // counted and named twice.
  if (series == lastSeries_) return;
  lastSeries_ = series;
  ++seriesCount_;
  if (named_.size() < kNamed) named_.push_back(series);
}

std::string SweepNotice::Text() const {
  if (count_ == 0) return "";
  // Faults in series 0 to 4 name three and leave 2, giving "1, 2, 3 and 2 more"; series 0 and 1
  // alone give "1 and 2".
  const auto unnamed = seriesCount_ - static_cast<long long>(named_.size());
  std::string list;
  for (std::size_t i = 0; i < named_.size(); ++i) {
    if (i > 0) list += i + 1 == named_.size() && unnamed == 0 ? " and " : ", ";
    list += std::to_string(named_[i] + 1);
  }
  if (unnamed > 0) list += " and " + std::to_string(unnamed) + " more";
  const bool one = count_ == 1;
  return fault_ + " in " + std::to_string(count_) + (one ? " sweep" : " sweeps") + " of series " + list + ": " +
         (one ? doneToOne_ : doneToMany_) + ".";
}

void SweepNotice::Show() const {
  if (count_ > 0) AlertBox(Text());
}
