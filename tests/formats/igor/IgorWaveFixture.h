// Igor binary waves written by the tests, versions 1, 2, 3 and 5 in either
// byte order, with the header checksum that makes them valid.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/util/ByteOrder.h"

namespace igortest {

// The wave: binary header, wave header, data. In versions 1 to 3 the
// 126-byte wave header ends with the first 16 data bytes, and the checksum
// spans them too; the 16-bit words of the span sum to 0. wfmSizeAdjust
// corrupts the declared size. The x scaling: a step of `xStep` in `xUnit`
// (at most 3 characters).
inline std::string MakeWave(int version, int type, std::int32_t points, const std::string& data, bool bigEndian,
                            std::int32_t wfmSizeAdjust = 0, double xStep = 1.0, const std::string& xUnit = "") {
  const bool v5 = version == 5;
  const std::size_t binaryHeader = v5 ? 64 : version == 1 ? 8 : version == 2 ? 16 : 20;
  const std::size_t dataStart = v5 ? 384 : binaryHeader + 110;
  const std::size_t span = v5 ? 384 : binaryHeader + 126;
  std::string f(dataStart, '\0');
  f += data;
  if (f.size() < span) f.resize(span, '\0');
  auto put = [&](std::size_t at, auto v) { StoreLE(&f[at], bigEndian ? ReverseBytes(v) : v); };
  put(0, static_cast<std::int16_t>(version));
  put(v5 ? 4 : 2, static_cast<std::int32_t>((v5 ? 320 : 126) + data.size()) + wfmSizeAdjust);
  const std::size_t wave = binaryHeader;
  put(wave + (v5 ? 12 : 42), points);
  put(wave + (v5 ? 16 : 0), static_cast<std::int16_t>(type));
  std::memcpy(&f[wave + (v5 ? 28 : 6)], "wave0", 5);
  put(wave + (v5 ? 84 : 48), xStep);
  std::memcpy(&f[wave + (v5 ? 152 : 38)], xUnit.data(), std::min<std::size_t>(xUnit.size(), 3));
  const std::size_t checksum = v5 ? 2 : binaryHeader - 2;
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < span; i += 2) sum = static_cast<std::uint16_t>(sum + LoadOrder<std::uint16_t>(&f[i], bigEndian));
  put(checksum, static_cast<std::uint16_t>(0x10000 - sum));
  // A short wave still fills the header's data field.
  return f.substr(0, std::max(span, dataStart + data.size()));
}

inline std::string MakeWave5(int type, std::int32_t points, const std::string& data, bool bigEndian,
                             std::int32_t wfmSizeAdjust = 0) {
  return MakeWave(5, type, points, data, bigEndian, wfmSizeAdjust);
}

template <typename T>
std::string Data(const std::vector<T>& values, bool bigEndian = false) {
  std::string d(values.size() * sizeof(T), '\0');
  for (std::size_t i = 0; i < values.size(); ++i) StoreLE(&d[i * sizeof(T)], bigEndian ? ReverseBytes(values[i]) : values[i]);
  return d;
}

}  // namespace igortest
