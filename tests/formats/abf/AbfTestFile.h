// Small ABF 1.x files written by the tests: a header with the fields the
// reader uses, 16-bit (or float) samples at the data block, and an optional
// synch array after them.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/util/ByteOrder.h"
#include "formats/abf/AbfHeader.h"

// Float samples and epoch levels that are no number.
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds the bytes of one file in memory. The setters patch header_ in place and return the object
// so that calls can be chained. Bytes() writes the data pointer, data format and sample count
// itself, so a test that wants other values there must patch the returned string.
class AbfTestFile {
 public:
  // headerBytes has to be a multiple of 512, because Bytes() states where the data starts in
  // blocks of 512: 6144 gives block 12, 2048 gives block 4. With the range, resolution and gains
  // set here, one count is 10 / 32768 of the channel's unit.
  explicit AbfTestFile(int channels = 1, float version = 1.83f, std::size_t headerBytes = 6144)
      : header_(headerBytes, 0) {
    std::memcpy(header_.data(), "ABF ", 4);
    Set(abf::kFileVersion, version);
    Set(abf::kHeaderVersion, version);
    Set(abf::kOperationMode, std::int16_t{5});
    Set(abf::kFileType, std::int16_t{1});
    Set(abf::kADCNumChannels, static_cast<std::int16_t>(channels));
    // The field holds the time between multiplexed samples, so three channels get 16.67 to keep 50
    // µs per channel.
    Set(abf::kADCSampleInterval, 50.0f / static_cast<float>(channels));
    Set(abf::kADCRange, 10.0f);
    Set(abf::kADCResolution, std::int32_t{32768});
    for (int i = 0; i < 16; ++i) {
      SetAt(abf::kADCSamplingSeq, i, static_cast<std::int16_t>(i < channels ? i : -1));
      SetAt(abf::kADCPtoLChannelMap, i, static_cast<std::int16_t>(i));
      SetAt(abf::kInstrumentScaleFactor, i, 1.0f);
      SetAt(abf::kADCProgrammableGain, i, 1.0f);
      SetAt(abf::kSignalGain, i, 1.0f);
      Units(i, "mV");
    }
  }

  template <typename T>
  AbfTestFile& Set(std::size_t offset, T value) {
    // T alone decides how many bytes are written, so callers pass values such as std::int16_t{5};
    // a plain int would spill into the next field. Nothing checks that the offset lies within a
    // short header.
    StoreLE<T>(header_.data() + offset, value);
    return *this;
  }
  template <typename T>
  AbfTestFile& SetAt(std::size_t offset, int i, T value) {
    return Set<T>(offset + sizeof(T) * static_cast<std::size_t>(i), value);
  }
  AbfTestFile& Units(int channel, const std::string& units) {
    char field[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    // Longer unit texts are cut to 8 bytes and shorter ones keep the blanks; the field has no
    // terminating zero.
    std::memcpy(field, units.data(), std::min<std::size_t>(units.size(), 8));
    std::memcpy(header_.data() + abf::kADCUnits + 8 * static_cast<std::size_t>(channel), field, 8);
    return *this;
  }
  AbfTestFile& Mode(int mode) { return Set(abf::kOperationMode, static_cast<std::int16_t>(mode)); }
  AbfTestFile& SamplesPerEpisode(std::int32_t n) { return Set(abf::kNumSamplesPerEpisode, n); }

  std::vector<std::int16_t> samples;  // multiplexed, all episodes
  std::vector<float> floatSamples;    // used instead when non-empty (data format 1)
  std::vector<std::int32_t> synch;    // (start, length) pairs

  std::string Bytes() {
    const bool floats = !floatSamples.empty();
    const std::size_t count = floats ? floatSamples.size() : samples.size();
    Set(abf::kDataSectionPtr, static_cast<std::int32_t>(header_.size() / 512));
    Set(abf::kDataFormat, static_cast<std::int16_t>(floats ? 1 : 0));
    Set(abf::kActualAcqLength, static_cast<std::int32_t>(count));
    // A recording program states the episodes its data section holds.
    const std::int32_t perEpisode = LoadLE<std::int32_t>(header_.data() + abf::kNumSamplesPerEpisode);
    // Only a count still at 0 is filled in, so a test can state its own. 24 samples at 12 per
    // episode give 2, and an incomplete last episode is not counted. The result stays in header_,
    // so add all samples before the first call.
    if (synch.empty() && LoadLE<std::int16_t>(header_.data() + abf::kOperationMode) == 5 && perEpisode > 0 &&
        LoadLE<std::int32_t>(header_.data() + abf::kActualEpisodes) == 0)
      Set(abf::kActualEpisodes, static_cast<std::int32_t>(count / static_cast<std::size_t>(perEpisode)));
    std::string out(reinterpret_cast<const char*>(header_.data()), header_.size());
    if (floats) out.append(reinterpret_cast<const char*>(floatSamples.data()), 4 * count);
    else out.append(reinterpret_cast<const char*>(samples.data()), 2 * count);
    if (!synch.empty()) {
      // A recording program states the episodes its synch array lists.
      if (LoadLE<std::int32_t>(out.data() + abf::kActualEpisodes) == 0)
        StoreLE<std::int32_t>(out.data() + abf::kActualEpisodes, static_cast<std::int32_t>(synch.size() / 2));
      // The synch pointer counts blocks too, so the array must start on a block boundary: 6144 +
      // 16 bytes of samples are padded to 6656, which is block 13.
      out.resize((out.size() + 511) / 512 * 512, '\0');
      const auto block = static_cast<std::int32_t>(out.size() / 512);
      StoreLE<std::int32_t>(out.data() + abf::kSynchArrayPtr, block);
      // The size counts (start, length) pairs, not single integers.
      StoreLE<std::int32_t>(out.data() + abf::kSynchArraySize, static_cast<std::int32_t>(synch.size() / 2));
      out.append(reinterpret_cast<const char*>(synch.data()), 4 * synch.size());
    }
    return out;
  }

 private:
  std::vector<unsigned char> header_;
};
