#include "formats/abf/AbfLibrary.h"

#include <algorithm>
#include <map>
#include <memory>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"

namespace abflib {

namespace {

constexpr int kMaxOpenFiles = 64;
// Samples are read in pieces of at most this many bytes.
constexpr std::uint64_t kReadPiece = 1 << 20;

struct OpenAbf {
  BinaryFile file;
  AbfLibHeader header;
  AbfLayout layout;
};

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

const AbfEpisodeSpan* Episode(OpenAbf& abf, unsigned episode, int& error) {
  if (episode < 1 || episode > abf.layout.episodes.size()) {
    error = kAbfBadEpisode;
    return nullptr;
  }
  return &abf.layout.episodes[episode - 1];
}

}  // namespace

bool ABF_ReadOpen(const std::string& path, int& handle, unsigned flags, AbfLibHeader& header, unsigned& maxSamples,
                  unsigned& maxEpisodes, int& error) {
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
  error = ParseAbfFile(abf->file, abf->header, abf->layout);
  if (error != kAbfNoError) return false;

  std::uint64_t longest = 0;
  for (const AbfEpisodeSpan& e : abf->layout.episodes) longest = std::max(longest, e.length);
  maxSamples = static_cast<unsigned>(longest);
  maxEpisodes = static_cast<unsigned>(abf->layout.episodes.size());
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
  const AbfEpisodeSpan* span = Episode(*abf, episode, error);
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
  std::vector<unsigned char> piece;
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t frames = std::min(framesPerPiece, count - done);
    const std::uint64_t position =
        abf->layout.dataStart + (span->firstSample + done * channels) * static_cast<std::uint64_t>(width);
    if (!ReadFileBlock(abf->file, position, frames * frameBytes, piece)) {
      error = kAbfReadFailed;
      return false;
    }
    for (std::uint64_t f = 0; f < frames; ++f) {
      const unsigned char* at = piece.data() + f * frameBytes + static_cast<std::uint64_t>(slot * width);
      // Float files hold user units already; integers are scaled.
      buffer[done + f] = width == 4 ? LoadLE<float>(at)
                                    : static_cast<float>(LoadLE<std::int16_t>(at) * gain + offset);
    }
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
  const AbfEpisodeSpan* span = Episode(*abf, episode, error);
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
