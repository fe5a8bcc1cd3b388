// A small ABF 2 file written field by field, for tests that must not depend
// on the shared recordings and that corrupt single fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/util/ByteOrder.h"

struct Abf2Layout {
  int mode = 5;                        // 1 variable-length, 3 gap-free, 5 episodic
  int channels = 2;
  std::vector<int> sweepLengths{50, 50, 50};  // per channel; gap-free: one entry, the total
  int chunk = 40;                      // gap-free: lNumSamplesPerEpisode per channel
  int headerEpisode = 0;               // others: lNumSamplesPerEpisode per channel; 0: the first sweep's length
  bool floats = false;
  float interval = 100.0f;             // µs per channel
  float scaleFactor = 0.01f;           // fInstrumentScaleFactor (V per unit)
  std::string unit = "pA";
  bool synch = true;                   // episodic files: write the synch array
};

// pA per stored unit in the fixtures' files (a 10 V range, 0.01 V per pA).
inline constexpr double kGain = 10.0 / (0.01 * 32768.0);

// Offsets of the fields the corruption tests change.
namespace abf2fixture {
constexpr std::size_t kActualEpisodes = 12;
constexpr std::size_t kAdcSectionCount = 92 + 8;
constexpr std::size_t kDataSectionCount = 236 + 8;
constexpr std::size_t kSynchSectionCount = 316 + 8;
constexpr std::size_t kStringsSectionBytes = 220 + 4;
constexpr std::size_t kProtocol = 512;
constexpr std::size_t kAdc = 1024;
constexpr std::size_t kDataStart = 8 * 512;
// Where MakeAbf2 puts the synch array of a layout.
inline std::size_t SynchStart(int channels, const std::vector<int>& sweepLengths, bool floats) {
  long total = 0;
  for (int n : sweepLengths) total += static_cast<long>(n) * channels;
  return (kDataStart + static_cast<std::size_t>(total) * (floats ? 4 : 2) + 511) / 512 * 512;
}
}  // namespace abf2fixture

// The bytes with one field at `at` set to `value`.
template <typename T>
std::string Patched(std::string bytes, std::size_t at, T value) {
  StoreLE(&bytes[at], value);
  return bytes;
}

// Stored sample i of channel k in sweep e.
inline std::int16_t Abf2Sample(int k, int e, int i) { return static_cast<std::int16_t>(i * 3 - 100 + 1000 * k - 17 * e); }

inline std::string MakeAbf2(const Abf2Layout& s) {
  using namespace abf2fixture;
  const int width = s.floats ? 4 : 2;
  long total = 0;
  for (int n : s.sweepLengths) total += static_cast<long>(n) * s.channels;
  const std::size_t synchStart = SynchStart(s.channels, s.sweepLengths, s.floats);
  const bool synch = s.mode != 3 && s.synch;
  std::string f(synchStart + (synch ? 8 * s.sweepLengths.size() : 0), '\0');
  auto put = [&f](std::size_t at, auto v) { StoreLE(&f[at], v); };
  auto section = [&](std::size_t entry, std::uint32_t block, std::uint32_t bytes, std::int64_t count) {
    put(entry, block);
    put(entry + 4, bytes);
    put(entry + 8, count);
  };
  std::memcpy(&f[0], "ABF2", 4);
  f[4] = 0, f[5] = 0, f[6] = 9, f[7] = 2;  // version 2.9
  put(8, std::uint32_t{512});
  put(abf2fixture::kActualEpisodes, static_cast<std::uint32_t>(s.mode == 3 ? 0 : s.sweepLengths.size()));
  put(std::size_t{30}, static_cast<std::int16_t>(s.floats ? 1 : 0));
  section(76, 1, 512, 1);
  section(92, 2, 128, s.channels);
  section(108, 6, 256, 1);
  section(220, 7, 0, 0);
  section(236, kDataStart / 512, static_cast<std::uint32_t>(width), total);
  if (synch) section(316, static_cast<std::uint32_t>(synchStart / 512), 8, static_cast<std::int64_t>(s.sweepLengths.size()));

  put(kProtocol + 0, static_cast<std::int16_t>(s.mode));
  put(kProtocol + 2, s.interval);
  put(kProtocol + 14, 0.0f);
  const int perEpisode = s.mode == 3 ? s.chunk : s.headerEpisode > 0 ? s.headerEpisode : s.sweepLengths[0];
  put(kProtocol + 22, static_cast<std::int32_t>(perEpisode * s.channels));
  put(kProtocol + 110, 10.0f);
  put(kProtocol + 118, std::int32_t{32768});
  for (int k = 0; k < s.channels; ++k) {
    const std::size_t a = kAdc + 128 * static_cast<std::size_t>(k);
    put(a + 0, static_cast<std::int16_t>(k));
    put(a + 28, 1.0f);
    put(a + 40, s.scaleFactor);
    put(a + 48, 1.0f);
    put(a + 78, static_cast<std::int32_t>(2));  // unit: string 2
  }
  put(std::size_t{6 * 512 + 12}, -70.0f);  // DAC 0 holding level, mV
  // Strings: header, then "Clampex" and the unit.
  std::string strings = std::string("SSCH") + std::string(40, '\0') + "Clampex" + '\0' + s.unit + '\0';
  std::memcpy(&f[7 * 512], strings.data(), strings.size());
  put(std::size_t{224}, static_cast<std::uint32_t>(strings.size()));
  put(std::size_t{228}, std::int64_t{2});

  std::size_t at = kDataStart;
  for (std::size_t e = 0; e < s.sweepLengths.size(); ++e)
    for (int i = 0; i < s.sweepLengths[e]; ++i)
      for (int k = 0; k < s.channels; ++k) {
        const std::int16_t v = Abf2Sample(k, static_cast<int>(e), i);
        if (s.floats) put(at, static_cast<float>(v) * 0.5f);
        else put(at, v);
        at += static_cast<std::size_t>(width);
      }
  if (synch) {
    std::int32_t start = 0;
    for (std::size_t e = 0; e < s.sweepLengths.size(); ++e) {
      put(synchStart + 8 * e, start);
      put(synchStart + 8 * e + 4, static_cast<std::int32_t>(s.sweepLengths[e] * s.channels));
      start += s.sweepLengths[e] * 10;
    }
  }
  return f;
}
