#include "formats/abf/AbfLibraryHeader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/util/BinaryFile.h"
#include "formats/abf/AbfFaults.h"

namespace abflib {

namespace {

// Gap-free files are read chunk by chunk; a chunk never gets so small that
// the chunk table would outgrow this many entries.
constexpr std::uint64_t kMaxChunks = 1000000;

double FiniteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

int AbfLibHeader::SlotOfChannel(int physical) const {
  for (int k = 0; k < adcNumChannels && k < kMaxAdcChannels; ++k)
    if (adcSamplingSeq[static_cast<std::size_t>(k)] == physical) return k;
  return -1;
}

double AbfLibHeader::ChannelGain(int physical) const {
  if (physical < 0 || physical >= kMaxAdcChannels) return 1.0;
  const auto p = static_cast<std::size_t>(physical);
  double g = static_cast<double>(instrumentScaleFactor[p]) * adcProgrammableGain[p];
  if (signalType != 0) g *= signalGain[p];
  if (g == 0.0 || !std::isfinite(g)) g = 1.0;
  double telegraph = telegraphEnable[p] != 0 ? FiniteOr(telegraphAdditGain[p], 1.0) : 1.0;
  if (telegraph == 0.0) telegraph = 1.0;
  return static_cast<double>(adcRange) / (g * telegraph * adcResolution);
}

double AbfLibHeader::ChannelOffset(int physical) const {
  if (physical < 0 || physical >= kMaxAdcChannels) return 0.0;
  const auto p = static_cast<std::size_t>(physical);
  double offset = FiniteOr(instrumentOffset[p], 0.0);
  if (signalType != 0) offset -= FiniteOr(signalOffset[p], 0.0);
  return offset;
}

bool ReadFileBlock(BinaryFile& file, std::uint64_t position, std::uint64_t count, std::vector<unsigned char>& out) {
  const std::uint64_t length = file.GetLength();
  if (position > length || count > length - position) return false;
  // Every byte is read over, so the buffer is not cleared first.
  out.resize(static_cast<std::size_t>(count));
  file.Seek(position);
  return file.Read(out.data(), out.size()) == out.size();
}

std::string TrimmedText(const std::string& text) {
  std::size_t n = text.find('\0');
  if (n == std::string::npos) n = text.size();
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
  std::size_t start = 0;
  while (start < n && text[start] == ' ') ++start;
  return text.substr(start, n - start);
}

int BuildEpisodes(std::uint64_t fileLength, std::uint64_t dataSamples, const std::vector<AbfSynchEntry>& synch,
                  AbfLibHeader& header, AbfLayout& layout) {
  const int channels = header.adcNumChannels;
  if (channels < 1 || channels > kMaxAdcChannels) return kAbfBadHeader;
  if (layout.sampleBytes != 2 && layout.sampleBytes != 4) return kAbfBadHeader;
  // ABF 2 files place their data section by their section table.
  const int beyondFile = header.fileVersion >= 2.0f ? kAbfFaultDataSectionBeyondFile : kAbfFaultDataBeyondFile;
  if (layout.dataStart >= fileLength) return beyondFile;
  const bool gapFree = header.operationMode == 3;
  const std::uint64_t room = (fileLength - layout.dataStart) / static_cast<std::uint64_t>(layout.sampleBytes);
  const bool cut = dataSamples > room;
  if (cut && !gapFree && !synch.empty()) return beyondFile;
  const std::uint64_t heldSamples = std::min(dataSamples, room);
  if (heldSamples > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return kAbfBadHeader;
  const auto n = static_cast<std::uint64_t>(channels);
  const std::uint64_t usable = heldSamples / n * n;
  header.actualAcqLength = static_cast<std::int32_t>(heldSamples);

  layout.episodes.clear();
  layout.uniformCount = layout.uniformLength = 0;
  // What the header states and what the file holds of it, where the
  // episodes follow from the counts.
  std::uint64_t stated = 0;
  std::uint64_t held = 0;
  const std::uint64_t perEpisode =
      header.numSamplesPerEpisode > 0 ? static_cast<std::uint64_t>(header.numSamplesPerEpisode) / n * n : 0;
  if (gapFree) {
    std::uint64_t chunk = perEpisode > 0 ? perEpisode : usable;
    const std::uint64_t minimumFrames = usable / n / kMaxChunks + 1;
    if (chunk / n < minimumFrames) chunk = minimumFrames * n;
    for (std::uint64_t start = 0; start < usable; start += chunk)
      layout.episodes.push_back({start, std::min(chunk, usable - start)});
    stated = dataSamples / n;
    held = usable / n;
  } else if (!synch.empty()) {
    // The synch array holds the episodes as recorded, whatever the header's
    // episode length says: they lie back to back in the data section, each
    // as long as its entry (in samples of all channels). Where its episodes
    // do not fill the data section, the header's counts may (the array is
    // damaged), or the file is refused.
    AbfEpisodeCounts& c = header.episodeCounts;
    c.abf2 = header.fileVersion >= 2.0f;
    c.uniform = header.operationMode != 1;
    c.listed = static_cast<long long>(synch.size());
    c.statedEpisodes = header.actualEpisodes;
    c.episodeSamples = header.numSamplesPerEpisode;
    c.dataSamples = static_cast<long long>(heldSamples);
    for (const AbfSynchEntry& s : synch) {
      if (c.listedSamples > c.dataSamples) break;
      c.listedFit = c.listedFit && s.length > 0 && s.length % channels == 0;
      c.listedSamples += s.length;
    }
    header.episodeSource = ChooseEpisodeSource(c);
    switch (header.episodeSource) {
      case AbfEpisodeSource::kSynchArray: {
        // Episodes of one length are counted, not listed.
        const std::int32_t first = synch.front().length;
        if (std::all_of(synch.begin(), synch.end(), [first](const AbfSynchEntry& s) { return s.length == first; })) {
          layout.uniformCount = synch.size();
          layout.uniformLength = static_cast<std::uint64_t>(first);
          break;
        }
        layout.episodes.reserve(synch.size());
        std::uint64_t start = 0;
        for (const AbfSynchEntry& s : synch) {
          const auto length = static_cast<std::uint64_t>(s.length);
          layout.episodes.push_back({start, length});
          start += length;
        }
        break;
      }
      case AbfEpisodeSource::kHeader:
        layout.uniformCount = static_cast<std::uint64_t>(c.statedEpisodes);
        layout.uniformLength = static_cast<std::uint64_t>(c.episodeSamples);
        break;
      case AbfEpisodeSource::kSynchBad: return kAbfBadSynchArray;
      case AbfEpisodeSource::kDisagree: return c.abf2 ? kAbfFaultEpisodesDisagree2 : kAbfFaultEpisodesDisagree;
      // Only a file without a synch array has these.
      case AbfEpisodeSource::kDataSection:
      case AbfEpisodeSource::kNoWholeEpisode: return kAbfBadSynchArray;
    }
  } else {
    // Without a synch array the episodes lie back to back in the data
    // section as the file states it; where the header's count is another,
    // the data section's whole episodes are read and the count is said.
    if (perEpisode == 0) return kAbfBadHeader;
    AbfEpisodeCounts& c = header.episodeCounts;
    c.abf2 = header.fileVersion >= 2.0f;
    c.statedEpisodes = header.actualEpisodes;
    c.episodeSamples = static_cast<long long>(perEpisode);
    c.dataSamples = static_cast<long long>(std::min<std::uint64_t>(dataSamples, std::numeric_limits<long long>::max()));
    header.episodeSource = ChooseEpisodeSource(c);
    if (header.episodeSource == AbfEpisodeSource::kNoWholeEpisode)
      return cut ? beyondFile : c.abf2 ? kAbfFaultNoWholeEpisode2 : kAbfFaultNoWholeEpisode;
    stated = dataSamples / perEpisode;
    held = std::min(stated, usable / perEpisode);
    layout.uniformCount = held;
    layout.uniformLength = perEpisode;
  }
  if (layout.EpisodeCount() == 0) return cut ? beyondFile : kAbfBadHeader;
  if (held < stated) {
    header.statedCount = stated;
    header.heldCount = held;
  }
  header.actualEpisodes = static_cast<std::int32_t>(layout.EpisodeCount());
  return kAbfNoError;
}

int ParseAbfFile(BinaryFile& file, AbfLibHeader& header, AbfLayout& layout) {
  char signature[4] = {};
  file.Seek(0);
  if (file.Read(signature, 4) != 4) return kAbfNotAbf;
  header = AbfLibHeader{};
  layout = AbfLayout{};
  if (std::memcmp(signature, "ABF ", 4) == 0) return ParseAbf1Header(file, header, layout);
  if (std::memcmp(signature, "ABF2", 4) == 0) return ParseAbf2Header(file, header, layout);
  return kAbfNotAbf;
}

}  // namespace abflib
