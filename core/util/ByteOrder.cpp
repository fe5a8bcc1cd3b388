/*
 * Reverses the byte order of numbers and extracts bounded text from a record.
 */
#include "core/util/ByteOrder.h"

std::int32_t ByteSwapInt(std::int32_t value) { return ReverseBytes(value); }

float* ByteSwapFloat(float* value) {
  *value = ReverseBytes(*value);
  return value;
}

void ByteSwapShortArray(std::int16_t* values, long long n) {
  for (long long i = 0; i < n; ++i) values[i] = ReverseBytes(values[i]);
}

// For 1.0, the file bytes 3F F0 00 00 arrive as 0x0000F03F and reverse to the high half
// 0x3FF00000.
double ByteSwapDouble(std::uint32_t first, std::uint32_t second) {
  const std::uint64_t high = ReverseBytes(first);
  const std::uint64_t low = ReverseBytes(second);
  return std::bit_cast<double>((high << 32) | low);
}

std::optional<std::string> FieldReader::Text(std::size_t offset, std::size_t length) const {
  if (!Has(offset, length)) return std::nullopt;
  const char* p = reinterpret_cast<const char*>(data_ + offset);
  // A completely filled field has no NUL, so length must also stop the scan.
  std::size_t n = 0;
  while (n < length && p[n] != '\0') ++n;
  return std::string(p, n);
}
