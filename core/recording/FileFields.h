// Fields of the analysis file at a running 64-bit position: every block
// reader and writer of the recording model goes through these, so that each
// field is one positioned read or write and every count is checked against
// the bytes the file still holds before anything is sized by it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/util/BinaryFile.h"

// Why a read failed, when it failed for a reason of its own (a count that
// does not fit). A plain short read leaves the text empty; the caller then
// reports the generic failure. Notices are texts the user should see even
// though the read goes on.
struct FileReadError {
  std::string text;
  std::string caption;
  std::vector<std::string> notices;

  // Records the first reason only and returns false, for `return Fail(...)`.
  bool Fail(const std::string& message, const std::string& boxCaption);
};

inline constexpr char kLoadErrorCaption[] = "ERROR LOADING FILE";

namespace filefields {

// 4-byte samples from version 17 on, 2-byte (sign-extended) before.
inline int SampleWidth(int version) { return version >= 17 ? 4 : 2; }

inline std::uint64_t BytesLeft(const BinaryFile& file, std::uint64_t position) {
  std::uint64_t length = file.GetLength();
  return position < length ? length - position : 0;
}

// True when `count` items of `itemSize` bytes (plus `extra` bytes) lie
// between the position and the end of the file; false for a negative count.
bool Fits(const BinaryFile& file, std::uint64_t position, long long count, std::uint64_t itemSize,
          std::uint64_t extra = 0);

// Fits(), and when the count does not fit records why in `error` (when
// given): "negative <what>" or "<what> exceeds the file size".
bool CheckCount(const BinaryFile& file, std::uint64_t position, long long count, std::uint64_t itemSize,
                const char* what, FileReadError* error, std::uint64_t extra = 0);

template <typename T>
bool Read(BinaryFile& file, std::uint64_t& position, T& value) {
  unsigned char b[sizeof(T)];
  if (!ReadAtPosition(file, position, sizeof(T), b)) return false;
  value = LoadLE<T>(b);
  return true;
}

template <typename T>
void Write(BinaryFile& file, std::uint64_t& position, T value) {
  unsigned char b[sizeof(T)];
  StoreLE<T>(b, value);
  WriteAtPosition(file, position, sizeof(T), b);
}

template <typename T, std::size_t N>
bool ReadArray(BinaryFile& file, std::uint64_t& position, std::array<T, N>& values) {
  unsigned char b[sizeof(T) * N];
  if (!ReadAtPosition(file, position, sizeof b, b)) return false;
  for (std::size_t i = 0; i < N; ++i) values[i] = LoadLE<T>(b + i * sizeof(T));
  return true;
}

template <typename T, std::size_t N>
void WriteArray(BinaryFile& file, std::uint64_t& position, const std::array<T, N>& values) {
  unsigned char b[sizeof(T) * N];
  for (std::size_t i = 0; i < N; ++i) StoreLE<T>(b + i * sizeof(T), values[i]);
  WriteAtPosition(file, position, sizeof b, b);
}

// `count` values into `values` (resized to count only after the bytes were
// found to be there). A negative count fails.
bool ReadDoubles(BinaryFile& file, std::uint64_t& position, std::vector<double>& values, long long count);
bool ReadInts(BinaryFile& file, std::uint64_t& position, std::vector<std::int32_t>& values, long long count);
// `count` values from the start of `values`, zeros where it is shorter.
void WriteDoubles(BinaryFile& file, std::uint64_t& position, std::span<const double> values, long long count);
void WriteInts(BinaryFile& file, std::uint64_t& position, std::span<const std::int32_t> values, long long count);

// Samples at the version's sample width into `count` leading values of
// `values` (which must hold that many), widened to 32 bits.
bool ReadSamples(BinaryFile& file, std::uint64_t& position, int version, std::int32_t* values, long long count);
void WriteSamples(BinaryFile& file, std::uint64_t& position, int version, std::span<const std::int32_t> values,
                  long long count);
bool ReadSample(BinaryFile& file, std::uint64_t& position, int version, std::int32_t& value);
void WriteSample(BinaryFile& file, std::uint64_t& position, int version, std::int32_t value);

// Counted string at the position: int32 length, then the characters. A
// length beyond the bytes left fails ("text length exceeds the file size").
bool ReadText(BinaryFile& file, std::uint64_t& position, std::string& text, FileReadError* error = nullptr);
void WriteText(BinaryFile& file, std::uint64_t& position, const std::string& text);

// Reserved int32 fields: written as 0, skipped (but required) on reading.
bool SkipReserved(BinaryFile& file, std::uint64_t& position, int count);
void WriteReserved(BinaryFile& file, std::uint64_t& position, int count);

}  // namespace filefields
