// Long gap-free ABF recordings for the benchmarks: ABF 1.83 or ABF 2.9,
// int16 or float samples, any number of channels, written piece by piece so
// that 10^8 samples need no more memory than a piece. The samples are a
// noisy sine, so that every stretch of them spans many values.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "formats/abf/AbfHeader.h"

namespace large_abf {

struct Layout {
  std::uint64_t samples = 100'000'000;  // all channels together
  int channels = 1;
  bool abf2 = false;
  bool floats = false;
  int chunk = 8192;  // lNumSamplesPerEpisode, all channels
};

constexpr std::size_t kAbf1Header = 6144;
constexpr std::size_t kAbf2DataBlock = 8;  // the ABF 2 data section starts at block 8

// Sample i of the multiplexed sequence.
inline std::int16_t Sample(std::uint64_t i) {
  const std::uint32_t noise = static_cast<std::uint32_t>(i * 2654435761u) >> 23;  // 0 .. 511
  return static_cast<std::int16_t>(12000.0 * std::sin(static_cast<double>(i) * 1e-5) + noise - 256);
}

inline std::vector<unsigned char> Abf1Header(const Layout& s) {
  using namespace abf;
  std::vector<unsigned char> h(kAbf1Header, 0);
  auto put = [&h](std::size_t at, auto v) { StoreLE(h.data() + at, v); };
  std::memcpy(h.data(), "ABF ", 4);
  put(kFileVersion, 1.83f);
  put(kHeaderVersion, 1.83f);
  put(kOperationMode, std::int16_t{kGapFree});
  put(kActualAcqLength, static_cast<std::int32_t>(s.samples));
  put(kFileType, std::int16_t{1});
  put(kDataSectionPtr, static_cast<std::int32_t>(kAbf1Header / 512));
  put(kDataFormat, static_cast<std::int16_t>(s.floats ? 1 : 0));
  put(kADCNumChannels, static_cast<std::int16_t>(s.channels));
  put(kADCSampleInterval, 10.0f / static_cast<float>(s.channels));
  put(kNumSamplesPerEpisode, static_cast<std::int32_t>(s.chunk));
  put(kADCRange, 10.0f);
  put(kADCResolution, std::int32_t{32768});
  for (int i = 0; i < 16; ++i) {
    const auto k = static_cast<std::size_t>(i);
    put(kADCPtoLChannelMap + 2 * k, static_cast<std::int16_t>(i));
    put(kADCSamplingSeq + 2 * k, static_cast<std::int16_t>(i < s.channels ? i : -1));
    put(kInstrumentScaleFactor + 4 * k, 0.0005f);
    put(kADCProgrammableGain + 4 * k, 1.0f);
    put(kSignalGain + 4 * k, 1.0f);
    std::memcpy(h.data() + kADCUnits + 8 * k, "pA      ", 8);
  }
  return h;
}

// The file-info block, protocol, ADC records and strings of a gap-free
// ABF 2 file whose samples start at block 8.
inline std::vector<unsigned char> Abf2Header(const Layout& s) {
  std::vector<unsigned char> h(kAbf2DataBlock * 512, 0);
  auto put = [&h](std::size_t at, auto v) { StoreLE(h.data() + at, v); };
  auto section = [&](std::size_t entry, std::uint32_t block, std::uint32_t bytes, std::int64_t count) {
    put(entry, block);
    put(entry + 4, bytes);
    put(entry + 8, count);
  };
  const std::size_t protocol = 512, adc = 1024;
  std::memcpy(h.data(), "ABF2", 4);
  h[4] = 0, h[5] = 0, h[6] = 9, h[7] = 2;  // version 2.9
  put(std::size_t{8}, std::uint32_t{512});
  put(std::size_t{16}, std::uint32_t{20240101});  // start date, YYYYMMDD
  put(std::size_t{30}, static_cast<std::int16_t>(s.floats ? 1 : 0));
  section(76, 1, 512, 1);
  section(92, 2, 128, s.channels);
  section(108, 6, 256, 1);
  section(220, 7, 0, 0);
  section(236, kAbf2DataBlock, s.floats ? 4 : 2, static_cast<std::int64_t>(s.samples));
  put(protocol + 0, std::int16_t{3});
  put(protocol + 2, 10.0f);
  put(protocol + 22, static_cast<std::int32_t>(s.chunk));
  put(protocol + 110, 10.0f);
  put(protocol + 118, std::int32_t{32768});
  for (int k = 0; k < s.channels; ++k) {
    const std::size_t a = adc + 128 * static_cast<std::size_t>(k);
    put(a + 0, static_cast<std::int16_t>(k));
    put(a + 28, 1.0f);
    put(a + 40, 0.0005f);
    put(a + 48, 1.0f);
    put(a + 78, std::int32_t{2});  // unit: string 2
  }
  const std::string strings = std::string("SSCH") + std::string(40, '\0') + "Clampex" + '\0' + "pA" + '\0';
  std::memcpy(h.data() + 7 * 512, strings.data(), strings.size());
  put(std::size_t{224}, static_cast<std::uint32_t>(strings.size()));
  put(std::size_t{228}, std::int64_t{2});
  return h;
}

// False when the file cannot be written.
inline bool Write(const std::string& path, const Layout& s) {
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Create)) return false;
  try {
    const std::vector<unsigned char> header = s.abf2 ? Abf2Header(s) : Abf1Header(s);
    file.Write(header.data(), header.size());
    const std::size_t width = s.floats ? 4 : 2;
    std::vector<unsigned char> piece((1 << 20) * width);
    for (std::uint64_t done = 0; done < s.samples;) {
      const std::uint64_t n = std::min<std::uint64_t>(1 << 20, s.samples - done);
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::int16_t v = Sample(done + i);
        if (s.floats) StoreLE(piece.data() + 4 * i, static_cast<float>(v) * 0.005f);
        else StoreLE(piece.data() + 2 * i, v);
      }
      file.Write(piece.data(), static_cast<std::size_t>(n) * width);
      done += n;
    }
    file.Close();
  } catch (const FileException&) {
    return false;
  }
  return true;
}

}  // namespace large_abf
