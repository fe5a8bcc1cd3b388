#include "formats/abf/AbfLibrary.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "core/util/ReadBudget.h"

namespace abflib {

namespace {

constexpr int kMaxOpenFiles = 64;
// Samples are converted in pieces of at most this many bytes.
constexpr std::uint64_t kReadPiece = 1 << 20;
// The file is read in windows of at least this many bytes, so that the short
// episodes of a long recording read one after the other come from one read
// of the file; small enough to stay in the cache beside what is converted.
constexpr std::uint64_t kReadWindow = 1 << 17;

struct OpenAbf {
  BinaryFile file;
  AbfLibHeader header;
  AbfLayout layout;
  // The bytes of the file from windowStart on, kept between reads.
  std::vector<unsigned char> window;
  std::uint64_t windowStart = 0;
};

// The `count` bytes at `position`, from the window, which is read anew at
// that position (at least kReadWindow bytes, as far as the file goes) when
// it does not hold them; null when the file does not hold them.
const unsigned char* FileBytes(OpenAbf& abf, std::uint64_t position, std::uint64_t count) {
  if (position >= abf.windowStart && position - abf.windowStart + count <= abf.window.size())
    return abf.window.data() + (position - abf.windowStart);
  const std::uint64_t length = abf.file.GetLength();
  if (position > length || count > length - position) return nullptr;
  abf.windowStart = position;
  if (!ReadFileBlock(abf.file, position, std::min(std::max(count, kReadWindow), length - position), abf.window)) {
    abf.window.clear();
    return nullptr;
  }
  return abf.window.data();
}

// The library's file table: the only state it keeps between calls.
std::map<int, std::unique_ptr<OpenAbf>>& Files() {
  static std::map<int, std::unique_ptr<OpenAbf>> files;
  return files;
}

OpenAbf* Find(int handle, int& error) {
  auto it = Files().find(handle);
  if (it == Files().end()) {
    error = kAbfBadHandle;
    return nullptr;
  }
  return it->second.get();
}

std::optional<AbfEpisodeSpan> Episode(OpenAbf& abf, unsigned episode, int& error) {
  if (episode < 1 || episode > abf.layout.EpisodeCount()) {
    error = kAbfBadEpisode;
    return std::nullopt;
  }
  return abf.layout.Episode(episode - 1);
}

// Sixteen samples at a time, in whatever vectors the processor offers.
constexpr std::uint64_t kBlock = 16;
typedef std::int16_t Shorts __attribute__((vector_size(kBlock * sizeof(std::int16_t))));
typedef std::int32_t Ints __attribute__((vector_size(kBlock * sizeof(std::int32_t))));
typedef double Doubles __attribute__((vector_size(kBlock * sizeof(double))));
typedef float Floats __attribute__((vector_size(kBlock * sizeof(float))));

// Slot `slot` of `frames` multiplexed frames of `channels` samples into user
// units: floats as stored, integers as raw x gain + offset rounded to float.
// The single-channel integer loop is the common case and runs vectorised
// with the processor's widest vectors. The values must round exactly as a
// separate multiply and add round them, so this file is compiled without
// fused multiply-adds (CMakeLists.txt).
__attribute__((target_clones("avx512f", "avx2", "default"))) void ConvertFrames(
    const unsigned char* bytes, std::uint64_t frames, std::uint64_t channels, int slot, int width, double gain,
    double offset, float* out) {
  const unsigned char* at = bytes + static_cast<std::uint64_t>(slot) * static_cast<std::uint64_t>(width);
  const std::uint64_t stride = channels * static_cast<std::uint64_t>(width);
  if (width == 4) {
    for (std::uint64_t f = 0; f < frames; ++f) out[f] = LoadLE<float>(at + f * stride);
    return;
  }
  if (channels == 1) {
    std::uint64_t f = 0;
    if constexpr (std::endian::native == std::endian::little) {
      for (; f + kBlock <= frames; f += kBlock) {
        Shorts raw;
        std::memcpy(&raw, at + 2 * f, sizeof raw);
        const Doubles x = __builtin_convertvector(__builtin_convertvector(raw, Ints), Doubles);
        const Floats v = __builtin_convertvector(x * gain + offset, Floats);
        std::memcpy(out + f, &v, sizeof v);
      }
    }
    for (; f < frames; ++f)
      out[f] = static_cast<float>(static_cast<double>(LoadLE<std::int16_t>(at + 2 * f)) * gain + offset);
    return;
  }
  for (std::uint64_t f = 0; f < frames; ++f)
    out[f] = static_cast<float>(static_cast<double>(LoadLE<std::int16_t>(at + f * stride)) * gain + offset);
}

}  // namespace

bool ABF_ReadOpen(const std::string& path, int& handle, unsigned flags, AbfLibHeader& header, unsigned& maxSamples,
                  unsigned& maxEpisodes, int& error, ReadBudget* budget) {
  error = kAbfNoError;
  if (static_cast<int>(Files().size()) >= kMaxOpenFiles) {
    error = kAbfTooManyFiles;
    return false;
  }
  auto abf = std::make_unique<OpenAbf>();
  if (!abf->file.Open(path, BinaryFile::Mode::Read)) {
    error = kAbfCannotOpen;
    return false;
  }
  ReadBudget own(abf->file.GetLength());
  error = ParseAbfFile(abf->file, abf->header, abf->layout, budget ? *budget : own);
  if (error != kAbfNoError) return false;

  std::uint64_t longest = abf->layout.uniformLength;
  const std::vector<std::uint32_t>& bounds = abf->layout.bounds;
  for (std::size_t i = 1; i < bounds.size(); ++i) longest = std::max<std::uint64_t>(longest, bounds[i] - bounds[i - 1]);
  maxSamples = static_cast<unsigned>(longest);
  maxEpisodes = static_cast<unsigned>(abf->layout.EpisodeCount());
  header = abf->header;
  int next = 1;
  while (Files().count(next)) ++next;
  handle = next;
  Files()[next] = std::move(abf);
  return true;
}

bool ABF_ReadChannel(int handle, const AbfLibHeader& header, int channel, unsigned episode, std::span<float> buffer,
                     unsigned& samples, int& error) {
  samples = 0;
  error = kAbfNoError;
  OpenAbf* abf = Find(handle, error);
  if (!abf) return false;
  const std::optional<AbfEpisodeSpan> span = Episode(*abf, episode, error);
  if (!span) return false;
  const AbfLibHeader& h = abf->header;
  const int slot = h.SlotOfChannel(channel);
  if (slot < 0) {
    error = kAbfChannelNotSampled;
    return false;
  }
  const auto channels = static_cast<std::uint64_t>(h.adcNumChannels);
  const std::uint64_t count = span->length / channels;
  if (buffer.size() < count) {
    error = kAbfReadFailed;
    return false;
  }
  const int width = abf->layout.sampleBytes;
  const double gain = h.ChannelGain(channel);
  const double offset = h.ChannelOffset(channel);
  const std::uint64_t frameBytes = channels * static_cast<std::uint64_t>(width);
  const std::uint64_t framesPerPiece = std::max<std::uint64_t>(1, kReadPiece / frameBytes);
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t frames = std::min(framesPerPiece, count - done);
    const std::uint64_t position =
        abf->layout.dataStart + (span->firstSample + done * channels) * static_cast<std::uint64_t>(width);
    const unsigned char* bytes = FileBytes(*abf, position, frames * frameBytes);
    if (!bytes) {
      error = kAbfReadFailed;
      return false;
    }
    ConvertFrames(bytes, frames, channels, slot, width, gain, offset, buffer.data() + done);
    done += frames;
  }
  samples = static_cast<unsigned>(count);
  return true;
}

bool ABF_GetNumSamples(int handle, const AbfLibHeader& header, unsigned episode, unsigned& samples, int& error) {
  samples = 0;
  error = kAbfNoError;
  OpenAbf* abf = Find(handle, error);
  if (!abf) return false;
  const std::optional<AbfEpisodeSpan> span = Episode(*abf, episode, error);
  if (!span) return false;
  samples = static_cast<unsigned>(span->length / static_cast<std::uint64_t>(abf->header.adcNumChannels));
  return true;
}

bool ABF_GetEpisodeDuration(int handle, const AbfLibHeader& header, unsigned episode, double& duration, int& error) {
  duration = 0.0;
  unsigned samples = 0;
  if (!ABF_GetNumSamples(handle, header, episode, samples, error)) return false;
  const OpenAbf* abf = Find(handle, error);
  duration = samples * abf->header.channelSampleInterval / 1000.0;
  return true;
}

bool ABF_Close(int handle, int& error) {
  error = kAbfNoError;
  auto it = Files().find(handle);
  if (it == Files().end()) {
    error = kAbfBadHandle;
    return false;
  }
  it->second->file.Abort();
  Files().erase(it);
  return true;
}

int OpenFileCount() { return static_cast<int>(Files().size()); }

}  // namespace abflib

namespace {

AbfLibraryCalls& Binding() {
  static AbfLibraryCalls calls;
  return calls;
}

bool& Loaded() {
  static bool loaded = false;
  return loaded;
}

}  // namespace

bool LoadAbfDll(bool reportMissing) {
  if (Loaded()) return true;
  AbfLibraryCalls& calls = Binding();
  calls.close = &abflib::ABF_Close;
  calls.readOpen = &abflib::ABF_ReadOpen;
  calls.readChannel = &abflib::ABF_ReadChannel;
  calls.getNumSamples = &abflib::ABF_GetNumSamples;
  calls.getEpisodeDuration = &abflib::ABF_GetEpisodeDuration;
  Loaded() = true;
  return true;
}

bool EnsureAbfDll(bool reportMissing) { return Loaded() || LoadAbfDll(reportMissing); }

void FreeAbfDll() {
  Binding() = AbfLibraryCalls{};
  Loaded() = false;
}

const AbfLibraryCalls* AbfLibrary() { return Loaded() ? &Binding() : nullptr; }
