// pCLAMP 5.5, clampan and DTR files written by the tests: a header of the
// fields the readers use, then 16-bit samples (sample i is i % 1000 - 500).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "core/util/ByteOrder.h"

namespace pclamptest {

// A 1024-byte header of floats at byte offsets, then 16-bit samples.
class FloatHeaderFile {
 public:
  FloatHeaderFile() : bytes_(1024, '\0') {}
  FloatHeaderFile& F(std::size_t at, float v) {
    StoreLE(bytes_.data() + at, v);
    return *this;
  }
  FloatHeaderFile& Text(std::size_t at, const std::string& t) {
    std::memcpy(bytes_.data() + at, t.data(), t.size());
    return *this;
  }
  // Sample i is i % 1000 - 500.
  std::string Bytes(std::size_t samples) const {
    std::string out = bytes_;
    for (std::size_t i = 0; i < samples; ++i) {
      const auto v = static_cast<std::int16_t>(static_cast<int>(i % 1000) - 500);
      out.append(reinterpret_cast<const char*>(&v), 2);
    }
    return out;
  }

 private:
  std::string bytes_;
};

inline int RawSample(std::size_t i) { return static_cast<int>(i % 1000) - 500; }

// pCLAMP 5.5: 3 episodes of one 512-sample block at 100 us.
inline FloatHeaderFile Pclamp55(float gain) {
  FloatHeaderFile f;
  f.F(0, 10.0f).F(48, 3).F(52, 100).F(92, 1).F(96, -70).F(764, gain);
  f.F(100, -80).F(116, 100).F(108, -20).F(112, 10).F(224, 200).F(172, -60).F(180, 50).F(580, -70);
  f.Text(320, "five point five");
  return f;
}

// clampan: 10 records of one 512-sample block at 50 us, gain 4.
inline FloatHeaderFile Clampan(float records) {
  FloatHeaderFile f;
  f.F(0, 10.0f).F(44, 1).F(48, records).F(52, 50).F(192, 4);
  return f;
}

// A DTR file of k x m samples (sample i is i % 1000 - 500) in either byte order.
inline std::string DtrFile(std::int16_t k, std::int32_t m, bool bigEndian, std::size_t samples) {
  std::string b(332, '\0');
  auto put = [&](std::size_t at, auto v) {
    StoreLE(b.data() + at, bigEndian ? ReverseBytes(v) : v);
  };
  std::memcpy(b.data() + 4, "BIOLOGIC", 8);
  put(29, std::int32_t{123456789});
  put(37, k);
  put(39, m);
  put(43, 20000.0);
  put(51, std::int16_t{2});
  put(53, 5.0);
  std::memcpy(b.data() + 77, "dtr comment", 11);
  for (std::size_t i = 0; i < samples; ++i) {
    const auto v = static_cast<std::int16_t>(RawSample(i));
    const std::int16_t stored = bigEndian ? ReverseBytes(v) : v;
    b.append(reinterpret_cast<const char*>(&stored), 2);
  }
  return b;
}

}  // namespace pclamptest
