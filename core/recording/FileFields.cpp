/*
 * Moves numbers, samples and texts between memory and the analysis file, advancing the caller's
 * position as it goes. Array reads and writes pass through ReadValues and WriteValues, which
 * convert to and from little-endian in chunks. Counts taken from a file are tested by Fits or
 * CheckCount before memory is sized for them. The version decides through SampleWidth whether
 * samples take 4 or 2 bytes, so reader and writer must be given the same one.
 */
#include "core/recording/FileFields.h"

#include <algorithm>

bool FileReadError::Fail(const std::string& message, const std::string& boxCaption) {
  // The first message wins, so a general error raised later by a caller does not hide the specific
  // one. The result is false so that a reader can return it directly.
  if (text.empty()) {
    text = message;
    caption = boxCaption;
  }
  return false;
}

namespace filefields {

namespace {

// Bulk fields go through a bounded buffer, so a large array costs no more
// than one chunk of extra memory.
constexpr long long kChunk = 1 << 14;

// Reads count values into out, which must have room for them. A count of 40000 is read as 16384,
// 16384 and 7232 values. On failure the chunks already converted stay in out; a count of 0 or less
// reads nothing and succeeds.
template <typename T>
bool ReadValues(BinaryFile& file, std::uint64_t& position, T* out, long long count) {
  std::vector<unsigned char> buffer;
  for (long long done = 0; done < count;) {
    long long n = std::min(kChunk, count - done);
    buffer.resize(static_cast<std::size_t>(n) * sizeof(T));
    if (!ReadAtPosition(file, position, buffer.size(), buffer.data())) return false;
    for (long long i = 0; i < n; ++i) out[done + i] = LoadLE<T>(buffer.data() + i * sizeof(T));
    done += n;
  }
  return true;
}

// Writes exactly count values whatever the length of the span, so the file matches a count stored
// earlier.
template <typename T, typename Source>
void WriteValues(BinaryFile& file, std::uint64_t& position, std::span<const Source> values, long long count) {
  std::vector<unsigned char> buffer;
  for (long long done = 0; done < count;) {
    long long n = std::min(kChunk, count - done);
    buffer.resize(static_cast<std::size_t>(n) * sizeof(T));
    for (long long i = 0; i < n; ++i) {
      std::size_t k = static_cast<std::size_t>(done + i);
      // Values past the end of the source are written as zero.
      T v = k < values.size() ? static_cast<T>(values[k]) : T{};
      StoreLE<T>(buffer.data() + i * sizeof(T), v);
    }
    WriteAtPosition(file, position, buffer.size(), buffer.data());
    done += n;
  }
}

}  // namespace

bool Fits(const BinaryFile& file, std::uint64_t position, long long count, std::uint64_t itemSize,
          std::uint64_t extra) {
  // A negative count must go before the cast below, which would make it a huge unsigned number.
  if (count < 0) return false;
  std::uint64_t left = BytesLeft(file, position);
  // Also keeps left - extra from wrapping below zero.
  if (extra > left) return false;
  if (itemSize == 0) return true;
  // Dividing avoids the overflow that count * itemSize could have. With 100 bytes left, 20 of them
  // extra and items of 8, 80 / 8 = 10 items fit and 11 do not.
  return static_cast<std::uint64_t>(count) <= (left - extra) / itemSize;
}

bool CheckCount(const BinaryFile& file, std::uint64_t position, long long count, std::uint64_t itemSize,
                const char* what, FileReadError* error, std::uint64_t extra) {
  if (Fits(file, position, count, itemSize, extra)) return true;
  if (error) {
    // The label is worked into the text, as in "negative number of dwell times" or "number of
    // dwell times exceeds the file size".
    error->Fail(count < 0 ? std::string("negative ") + what : std::string(what) + " exceeds the file size",
                kLoadErrorCaption);
  }
  return false;
}

bool ReadDoubles(BinaryFile& file, std::uint64_t& position, std::vector<double>& values, long long count) {
  // Tested before the assign, so a damaged count cannot ask for more memory than the file could
  // fill. The vector is then left unchanged.
  if (!Fits(file, position, count, sizeof(double))) return false;
  values.assign(static_cast<std::size_t>(count), 0.0);
  return ReadValues(file, position, values.data(), count);
}

bool ReadInts(BinaryFile& file, std::uint64_t& position, std::vector<std::int32_t>& values, long long count) {
  if (!Fits(file, position, count, sizeof(std::int32_t))) return false;
  values.assign(static_cast<std::size_t>(count), 0);
  return ReadValues(file, position, values.data(), count);
}

void WriteDoubles(BinaryFile& file, std::uint64_t& position, std::span<const double> values, long long count) {
  WriteValues<double, double>(file, position, values, count);
}

void WriteInts(BinaryFile& file, std::uint64_t& position, std::span<const std::int32_t> values, long long count) {
  WriteValues<std::int32_t, std::int32_t>(file, position, values, count);
}

bool ReadSamples(BinaryFile& file, std::uint64_t& position, int version, std::int32_t* values, long long count) {
  // Zero samples succeed, a negative count fails.
  if (count <= 0) return count == 0;
  if (SampleWidth(version) == 4) return ReadValues(file, position, values, count);
  // Old files store 16-bit samples; widen them while copying.
  std::vector<std::int16_t> narrow(static_cast<std::size_t>(std::min(kChunk, count)));
  for (long long done = 0; done < count;) {
    long long n = std::min(kChunk, count - done);
    if (!ReadValues(file, position, narrow.data(), n)) return false;
    for (long long i = 0; i < n; ++i) values[done + i] = narrow[static_cast<std::size_t>(i)];
    done += n;
  }
  return true;
}

void WriteSamples(BinaryFile& file, std::uint64_t& position, int version, std::span<const std::int32_t> values,
                  long long count) {
  if (SampleWidth(version) == 4) {
    WriteValues<std::int32_t, std::int32_t>(file, position, values, count);
  } else {
    // Keeps the low 16 bits of a sample: values outside -32768..32767 do not survive, and 40000
    // would read back as -25536.
    WriteValues<std::int16_t, std::int32_t>(file, position, values, count);
  }
}

bool ReadSample(BinaryFile& file, std::uint64_t& position, int version, std::int32_t& value) {
  return ReadSamples(file, position, version, &value, 1);
}

void WriteSample(BinaryFile& file, std::uint64_t& position, int version, std::int32_t value) {
  if (SampleWidth(version) == 4) {
    Write<std::int32_t>(file, position, value);
  } else {
    Write<std::int16_t>(file, position, static_cast<std::int16_t>(value));
  }
}

bool ReadText(BinaryFile& file, std::uint64_t& position, std::string& text, FileReadError* error) {
  // The length is read through a copy, so position still points at it when the string reader takes
  // length and text together.
  std::uint64_t at = position;
  std::int32_t length = 0;
  if (!Read(file, at, length)) return false;
  // A length of 0 or less skips this test and is left to the string reader.
  if (length > 0 && !CheckCount(file, at, length, 1, "text length", error)) return false;
  file.Seek(position);
  return ReadCountedStringAndAdvance(position, text, file);
}

void WriteText(BinaryFile& file, std::uint64_t& position, const std::string& text) {
  file.Seek(position);
  WriteCountedStringAndAdvance(position, text, file);
}

bool SkipReserved(BinaryFile& file, std::uint64_t& position, int count) {
  // Nothing is read here, so without this test position could pass the end of the file unnoticed.
  if (!Fits(file, position, count, 4)) return false;
  position += static_cast<std::uint64_t>(count) * 4;
  return true;
}

void WriteReserved(BinaryFile& file, std::uint64_t& position, int count) {
  // The empty span makes WriteValues write zeros: a count of 3 gives 12 zero bytes, the distance
  // SkipReserved moves.
  WriteValues<std::int32_t, std::int32_t>(file, position, {}, count);
}

}  // namespace filefields
