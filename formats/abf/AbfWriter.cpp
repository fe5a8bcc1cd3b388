/*
 * Writes a recording as an ABF 1.x file: the header, then the 16-bit samples with the channels
 * interleaved, then, unless the file is gap-free, a synch array on the next block boundary.
 * WriteHeader fills the header template from the public fields, and WriteData places each episode
 * by its number. Both work out file positions from channels, episodes and samplesPerEpisode, so
 * these must stay the same between the calls. FitChannelTo16Bits has to run before either, since
 * it changes the scale the header stores and the divisor the 32-bit WriteData applies.
 */
#include "formats/abf/AbfWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "platform/MessageBoxes.h"
#include "formats/abf/AbfHeaderTemplate.h"
#include "formats/abf/AbfWriterLayout.h"

using namespace abf18;

namespace {

constexpr std::uint64_t kDataStart = kAbfHeaderTemplateSize;
// Counted in samples, so the buffer in WriteData holds twice as many bytes.
constexpr std::size_t kWriteBuffer = 100000;

// Seconds to whole samples, truncated; the tiny allowance keeps 0.3 s at
// 1 ms from becoming 299 samples through binary rounding.
std::int64_t Samples(double seconds, double interval) {
  const double x = seconds / interval;
  // A zero interval gives infinity or NaN, which has no integer value to convert to.
  if (!std::isfinite(x)) return 0;
  // The allowance takes the sign of x, so a negative increment also moves away from zero before
  // truncation: -0.3 s at 1 ms gives -300.
  return static_cast<std::int64_t>(std::trunc(x + std::copysign(1e-9 * std::fabs(x), x)));
}

std::int16_t Clamp16(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The largest float not above x in magnitude: some readers take the rate as
// a truncated 1e6 / interval, so the interval must not round up.
float TowardZero(double x) {
  // The cast rounds to nearest and may go up. With 100 us shared by 3 channels, an interval just
  // above 33.33 would put 1e6 / interval just below 30000, and a reader that truncates would get
  // 29999.
  float f = static_cast<float>(x);
  if (std::fabs(static_cast<double>(f)) > std::fabs(x)) f = std::nextafter(f, 0.0f);
  return f;
}

}  // namespace

WriteAbf::WriteAbf() {
  channelScale.fill(1.0);
  channelBaseUnit.fill('A');
  epochDuration.fill(0.1);
  // Without a call to FitChannelTo16Bits, 32-bit samples are written undivided.
  divisor_.fill(1);
}

int WriteAbf::FitChannelTo16Bits(int channel, std::int64_t largestMagnitude) {
  if (channel < 0 || channel >= MAXCHANNELSINWRTEABF) return 1;
  const std::int64_t m = largestMagnitude < 0 ? -largestMagnitude : largestMagnitude;
  // Division rounded up, so that the largest sample fits: 65534 gives 2, 65535 gives 3, and 100000
  // gives 4, which makes it 25000.
  const std::int64_t d = m <= 32767 ? 1 : (m + 32766) / 32767;
  const auto c = static_cast<std::size_t>(channel);
  divisor_[c] = static_cast<int>(std::min<std::int64_t>(d, std::numeric_limits<int>::max()));
  // The scale grows by what the samples shrink, so the values read back keep their size. Call this
  // once per channel, after its scale is set: the scale is multiplied, while the divisor is
  // replaced.
  channelScale[c] *= divisor_[c];
  return divisor_[c];
}

bool WriteAbf::WriteHeader(BinaryFile& file) {
  unsigned char* h = AbfHeaderTemplate();
  if (!h) {
    AlertBox("FATAL ERROR IN WriteAbf::WriteHeader: NOT initialized");
    return false;
  }
  if (channels < 1) {
    AlertBox("nchannels < 1 in WriteHeader");
    return false;
  }
  if (channels > MAXCHANNELSINWRTEABF) {
    AlertBox("nchannels > MAXCHANNELSINWRTEABF in WriteHeader");
    return false;
  }
  // Values the header cannot describe would divide by zero or overflow its fields.
  const std::int64_t total = static_cast<std::int64_t>(episodes) * channels * samplesPerEpisode;
  if (episodes < 1 || samplesPerEpisode < 1 || total > std::numeric_limits<std::int32_t>::max()) {
    AlertBox("bad number of episodes or samples in WriteHeader");
    return false;
  }
  // Written as a negated comparison so that NaN is refused too.
  if (!(interval > 0.0) || !std::isfinite(interval) || adcResolution < 1) {
    AlertBox("bad sample interval or ADC resolution in WriteHeader");
    return false;
  }
  for (int i = 0; i < channels; ++i) {
    const double s = channelScale[static_cast<std::size_t>(i)];
    // The header's scale factor is divided by this value further down, so zero cannot be stored; a
    // negative scale is accepted.
    if (!std::isfinite(s) || s == 0.0) {
      AlertBox("bad channel scale in WriteHeader");
      return false;
    }
  }
  epochs = std::clamp(epochs, 0, kMaxEpochs);

  const bool gapFree = mode == 1;
  // Fits 32 bits because total, which is this times at least one episode, was checked above.
  const std::int32_t perEpisode = channels * samplesPerEpisode;
  const double channelMicroseconds = interval * 1e6;
  StoreLE<std::int16_t>(h + kOperationMode, gapFree ? 3 : 5);
  StoreLE<std::int32_t>(h + kActualAcqLength, static_cast<std::int32_t>(total));
  StoreLE<std::int32_t>(h + kActualEpisodes, episodes);
  StoreLE<std::int16_t>(h + kAdcNumChannels, static_cast<std::int16_t>(channels));
  // The header wants the time between neighbouring samples of the interleaved stream: 100 us per
  // channel with 2 channels is stored as 50.
  StoreLE<float>(h + kAdcSampleInterval, TowardZero(channelMicroseconds / channels));
  StoreLE<std::int32_t>(h + kNumSamplesPerEpisode, perEpisode);
  StoreLE<std::int32_t>(h + kEpisodesPerRun, episodes);
  StoreLE<std::int32_t>(h + kAdcResolution, adcResolution);
  StoreLE<float>(h + kEpisodeStartToStart, static_cast<float>(samplesPerEpisode * interval));

  // The synch array: one entry per episode, its start in units of one
  // per-channel sample interval and its length in samples of all channels.
  const std::uint64_t dataEnd = kDataStart + 2 * static_cast<std::uint64_t>(total);
  // The array's position is stored in blocks, not bytes. Rounding up keeps it behind the data:
  // data ending on a block boundary is followed at once, and one byte more moves the array to the
  // next block.
  const std::uint64_t synchBlock = (dataEnd + kBlockSize - 1) / kBlockSize;
  StoreLE<float>(h + kSynchTimeUnit, gapFree ? 0.0f : static_cast<float>(channelMicroseconds));
  StoreLE<std::int32_t>(h + kSynchArrayPtr, gapFree ? 0 : Clamp32(static_cast<std::int64_t>(synchBlock)));
  StoreLE<std::int32_t>(h + kSynchArraySize, gapFree ? 0 : episodes);

  for (int i = 0; i < kAdcCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // Two channels give the sequence 0, 1, -1, -1 and so on. Units and scale of the unused
    // channels stay as the template has them.
    StoreLE<std::int16_t>(h + kAdcSamplingSeq + 2 * k, static_cast<std::int16_t>(i < channels ? i : -1));
    if (i >= channels) continue;
    // Readers divide the integer unit by the scale factor to get the value
    // in the channel's unit: pA for a current, mV for a voltage, as the
    // acquisition programs write them.
    const bool volts = channelBaseUnit[k] == 'V';
    const double factor = volts ? 1e-3 : 1e-12;
    std::memset(h + kAdcUnits + kAdcUnitLength * k, ' ', kAdcUnitLength);
    std::memcpy(h + kAdcUnits + kAdcUnitLength * k, volts ? "mV" : "pA", 2);
    // A current channel at 1e-12 A per count with a resolution of 32768 stores 1 / 32768.
    StoreLE<float>(h + kInstrumentScaleFactor + 4 * k, static_cast<float>(factor / channelScale[k] / adcResolution));
  }
  StoreLE<float>(h + kDacHoldingLevel, static_cast<float>(holding * 1000.0));

  // The legacy epoch table and, for readers of 1.6 and later files, the same
  // epochs as the table of DAC 0. Level increments keep their fraction.
  for (int e = 0; e < kEpochCount; ++e) {
    const auto i = static_cast<std::size_t>(e);
    // Entries past the last epoch are written as type 0 with zero values, so nothing the template
    // holds there can pass for an epoch.
    const bool on = e < epochs;
    const float level = on ? static_cast<float>(epochLevel[i] * 1000.0) : 0.0f;
    const float increment = on ? static_cast<float>(epochLevelIncrement[i] * 1000.0) : 0.0f;
    const std::int64_t duration = on ? Samples(epochDuration[i], interval) : 0;
    const std::int64_t durationIncrement = on ? Samples(epochDurationIncrement[i], interval) : 0;
    StoreLE<std::int16_t>(h + kOldEpochType + 2 * i, on ? 1 : 0);
    StoreLE<float>(h + kOldEpochInitLevel + 4 * i, level);
    StoreLE<float>(h + kOldEpochLevelInc + 4 * i, increment);
    // The legacy durations have 16 bits and saturate: 1 s at 10 us is 100000 samples, stored here
    // as 32767 but in full in the 32-bit table below.
    StoreLE<std::int16_t>(h + kOldEpochInitDuration + 2 * i, Clamp16(duration));
    StoreLE<std::int16_t>(h + kOldEpochDurationInc + 2 * i, Clamp16(durationIncrement));
    StoreLE<std::int16_t>(h + kEpochType + 2 * i, on ? 1 : 0);
    StoreLE<float>(h + kEpochInitLevel + 4 * i, level);
    StoreLE<float>(h + kEpochLevelInc + 4 * i, increment);
    StoreLE<std::int32_t>(h + kEpochInitDuration + 4 * i, Clamp32(duration));
    StoreLE<std::int32_t>(h + kEpochDurationInc + 4 * i, Clamp32(durationIncrement));
  }

  file.Seek(0);
  file.Write(h, kAbfHeaderTemplateSize);
  if (!gapFree) {
    std::vector<unsigned char> synch(8 * static_cast<std::size_t>(episodes));
    for (int e = 0; e < episodes; ++e) {
      // With 2 channels of 1000 samples the starts are 0, 1000, 2000, while each length is 2000.
      StoreLE<std::int32_t>(synch.data() + 8 * static_cast<std::size_t>(e),
                            Clamp32(static_cast<std::int64_t>(e) * samplesPerEpisode));
      StoreLE<std::int32_t>(synch.data() + 8 * static_cast<std::size_t>(e) + 4, perEpisode);
    }
    file.Seek(synchBlock * kBlockSize);
    file.Write(synch.data(), synch.size());
  }
  return true;
}

bool WriteAbf::ValidEpisode(int episode, int count) const {
  return channels >= 1 && channels <= MAXCHANNELSINWRTEABF && samplesPerEpisode >= 1 && count >= 0 &&
         episode >= 0 && episode < episodes;
}

bool WriteAbf::WriteData(BinaryFile& file, int episode, const std::int16_t* const* channelSamples, int count) {
  if (!ValidEpisode(episode, count)) return false;
  // Surplus samples are dropped, as they would run into the next episode. A short episode is
  // filled up with zeros below, and a count of 0 writes zeros throughout.
  count = std::min(count, samplesPerEpisode);
  const auto perEpisode = static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(samplesPerEpisode);
  file.Seek(kDataStart + 2 * perEpisode * static_cast<std::uint64_t>(episode));
  std::vector<unsigned char> buffer;
  buffer.reserve(2 * kWriteBuffer);
  auto put = [&](std::int16_t v) {
    unsigned char b[2];
    StoreLE<std::int16_t>(b, v);
    buffer.push_back(b[0]);
    buffer.push_back(b[1]);
    // Bytes arrive in pairs and the limit is even, so the size meets it exactly.
    if (buffer.size() == 2 * kWriteBuffer) {
      file.Write(buffer.data(), buffer.size());
      buffer.clear();
    }
  };
  for (int i = 0; i < samplesPerEpisode; ++i)
    for (int j = 0; j < channels; ++j) put(i < count ? channelSamples[j][i] : 0);
  file.Write(buffer.data(), buffer.size());
  return true;
}

bool WriteAbf::WriteData(BinaryFile& file, int episode, const std::int32_t* const* channelSamples, int count) {
  if (!ValidEpisode(episode, count)) return false;
  count = std::min(count, samplesPerEpisode);
  // All channels are converted before anything is written, so a sample that does not fit leaves
  // the file untouched by this call.
  std::vector<std::vector<std::int16_t>> narrow(static_cast<std::size_t>(channels));
  std::vector<const std::int16_t*> pointers;
  for (int j = 0; j < channels; ++j) {
    const double d = divisor_[static_cast<std::size_t>(j)];
    auto& out = narrow[static_cast<std::size_t>(j)];
    out.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      // The divisor is a double, so the quotient keeps its fraction until it is rounded, halves
      // away from zero: 10 / 4 = 2.5 becomes 3.
      const double v = std::round(channelSamples[j][i] / d);
      if (v < -32768.0 || v > 32767.0) {
        AlertBox("samples do not fit 16 bits in WriteAbf::WriteData");
        return false;
      }
      out[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(v);
    }
    pointers.push_back(out.data());
  }
  return WriteData(file, episode, pointers.data(), count);
}
