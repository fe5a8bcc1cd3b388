#include "formats/abf/AbfLibraryHeader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/util/BinaryFile.h"
#include "core/util/ReadBudget.h"
#include "formats/abf/AbfFaults.h"

namespace abflib {

namespace {

// Gap-free files are read chunk by chunk; a chunk never gets so small that
// the chunk table would outgrow this many entries.
constexpr std::uint64_t kMaxChunks = 1000000;

}  // namespace

int AbfLibHeader::SlotOfChannel(int physical) const {
  for (int k = 0; k < adcNumChannels && k < kMaxAdcChannels; ++k)
    if (adcSamplingSeq[static_cast<std::size_t>(k)] == physical) return k;
  return -1;
}

std::string AbfLibHeader::FieldOf(const char* field, int physical) const {
  const std::string adc = std::to_string(physical);
  return std::string(field) + (fileVersion >= 2.0f ? " of ADC " + adc : "[" + adc + "]");
}

std::vector<AbfGainTerm> AbfLibHeader::GainTerms(int physical) const {
  const auto p = static_cast<std::size_t>(physical);
  auto name = [&](const char* field) { return FieldOf(field, physical); };
  std::vector<AbfGainTerm> terms = {{name("fInstrumentScaleFactor"), instrumentScaleFactor[p]},
                                    {name("fADCProgrammableGain"), adcProgrammableGain[p]}};
  if (signalType != 0) terms.push_back({name("fSignalGain"), signalGain[p]});
  // A telegraphed gain of 0 is none.
  if (AbfTelegraphOn(telegraphEnable[p], fileVersion >= 2.0f) && telegraphAdditGain[p] != 0)
    terms.push_back({autosampleTelegraph ? std::string("fAutosampleAdditGain") : name("fTelegraphAdditGain"),
                     telegraphAdditGain[p]});
  return terms;
}

std::vector<AbfGainTerm> AbfLibHeader::OffsetTerms(int physical) const {
  const auto p = static_cast<std::size_t>(physical);
  std::vector<AbfGainTerm> terms = {{FieldOf("fInstrumentOffset", physical), instrumentOffset[p]}};
  if (signalType != 0) terms.push_back({FieldOf("fSignalOffset", physical), signalOffset[p]});
  return terms;
}

double AbfLibHeader::ChannelGain(int physical) const {
  if (physical < 0 || physical >= kMaxAdcChannels) return 1.0;
  double g = 1.0;
  if (!AbfChannelGain(GainTerms(physical), g).empty()) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(adcRange) / (g * adcResolution);
}

double AbfLibHeader::ChannelOffset(int physical) const {
  if (physical < 0 || physical >= kMaxAdcChannels) return 0.0;
  const auto p = static_cast<std::size_t>(physical);
  double offset = instrumentOffset[p];
  if (signalType != 0) offset -= signalOffset[p];
  return offset;
}

std::string AbfLibHeader::ScaleFault(int physical) const {
  if (physical < 0 || physical >= kMaxAdcChannels) return {};
  double g = 1.0;
  const std::vector<AbfGainTerm> gainTerms = GainTerms(physical);
  if (std::string field = AbfChannelGain(gainTerms, g); !field.empty()) return AbfUnusableFieldReason(field);
  const std::vector<AbfGainTerm> offsetTerms = OffsetTerms(physical);
  for (const AbfGainTerm& term : offsetTerms)
    if (!std::isfinite(term.value)) return AbfUnusableFieldReason(term.field);
  return AbfFloatRangeReason(gainTerms, offsetTerms, adcRange, ChannelGain(physical), ChannelOffset(physical));
}

std::string AbfLibHeader::TelegraphEnableNotice(int physical, const std::string& path) const {
  if (physical < 0 || physical >= kMaxAdcChannels || autosampleTelegraph) return {};
  return AbfTelegraphEnableNotice(path, FieldOf("nTelegraphEnable", physical),
                                  telegraphEnable[static_cast<std::size_t>(physical)], fileVersion >= 2.0f);
}

std::string AbfLibHeader::NoGainField(int physical) const {
  if (physical < 0 || physical >= kMaxAdcChannels) return {};
  double g = 1.0;
  std::string zero;
  AbfChannelGain(GainTerms(physical), g, &zero);
  return zero;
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

namespace {

// Takes room for a list of `count` bounds.
bool TakeBounds(ReadBudget& budget, std::uint64_t count) {
  return count <= static_cast<std::uint64_t>(std::numeric_limits<long long>::max()) &&
         budget.Take(static_cast<long long>(count), sizeof(std::uint32_t));
}

// The episodes of a synch array, read a piece at a time: listed by their
// bounds while the array is judged, kept where they are of more than one
// length.
int BuildSynchEpisodes(BinaryFile& file, const AbfSynchPlace& place, const AbfEpisodeFacts& facts,
                       AbfLibHeader& header, AbfLayout& layout, ReadBudget& budget) {
  if (!TakeBounds(budget, place.count + 1)) return kAbfFaultTooCostly;
  layout.bounds.reserve(static_cast<std::size_t>(place.count + 1));
  layout.bounds.push_back(0);
  AbfSynchReader synch(file, place.position, place.count, place.stride);
  // Past the data section's samples the bounds are of no use: such an
  // array is refused.
  std::uint64_t end = 0;
  const AbfSynchReading read = ReadSynchArray(synch, facts, [&](const AbfSynchEntry& e) {
    end = std::min<std::uint64_t>(end + static_cast<std::uint64_t>(std::max(e.length, 0)), UINT32_MAX);
    layout.bounds.push_back(static_cast<std::uint32_t>(end));
  });
  if (!read.complete)
    return facts.abf2 ? Abf2SectionFault(Abf2SectionKind::kBeyondFile, Abf2Section::kSynchArray)
                      : kAbfFaultSynchBeyondFile;
  const AbfEpisodePlan& plan = read.plan;
  header.episodeCounts = plan.counts;
  header.episodeSource = plan.source;
  if (plan.fault != kAbfFaultNone) return plan.fault;
  if (plan.source == AbfEpisodeSource::kHeader) {
    layout.uniformCount = static_cast<std::uint64_t>(plan.counts.statedEpisodes);
    layout.uniformLength = static_cast<std::uint64_t>(plan.counts.episodeSamples);
  } else if (read.oneLength) {
    // Episodes of one length are counted, not listed.
    layout.uniformCount = place.count;
    layout.uniformLength = layout.bounds[1];
  } else {
    return kAbfNoError;
  }
  std::vector<std::uint32_t>().swap(layout.bounds);
  return kAbfNoError;
}

}  // namespace

int BuildEpisodes(BinaryFile& file, std::uint64_t dataSamples, const AbfSynchPlace& synch, AbfLibHeader& header,
                  AbfLayout& layout, ReadBudget& budget, const std::vector<std::uint64_t>& sectionStarts) {
  const std::uint64_t fileLength = file.GetLength();
  const int channels = header.adcNumChannels;
  // ABF 2 files place their data section by their section table.
  const bool abf2 = header.fileVersion >= 2.0f;
  if (channels < 1 || channels > kMaxAdcChannels) return AbfFaultOf(kAbfFaultChannelCount, abf2);
  if (layout.sampleBytes != 2 && layout.sampleBytes != 4) return kAbfFaultDataFormat;
  const int beyondFile = AbfFaultOf(kAbfFaultDataBeyondFile, abf2);
  if (layout.dataStart >= fileLength) return beyondFile;
  const bool gapFree = header.operationMode == 3;
  const bool events = AbfEventMode(header.operationMode);
  const std::uint64_t room = (fileLength - layout.dataStart) / static_cast<std::uint64_t>(layout.sampleBytes);
  const bool cut = dataSamples > room;
  // Only episodes that follow from the counts can be read from what is
  // left of a file cut short; those of a synch array are all there or none.
  if (cut && !gapFree && (events || synch.count > 0)) return beyondFile;
  const std::uint64_t heldSamples = std::min(dataSamples, room);
  if (heldSamples > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    return AbfFaultOf(kAbfFaultTooManySamples, abf2);
  const auto n = static_cast<std::uint64_t>(channels);
  const std::uint64_t usable = heldSamples / n * n;
  header.actualAcqLength = static_cast<std::int32_t>(heldSamples);

  layout.bounds.clear();
  layout.uniformCount = layout.uniformLength = 0;
  // What the header states and what the file holds of it, where the
  // episodes follow from the counts.
  std::uint64_t stated = 0;
  std::uint64_t held = 0;
  const std::uint64_t perEpisode =
      header.numSamplesPerEpisode > 0 ? static_cast<std::uint64_t>(header.numSamplesPerEpisode) / n * n : 0;
  AbfEpisodeFacts facts{header.operationMode, channels, abf2, header.actualEpisodes, header.numSamplesPerEpisode,
                        static_cast<long long>(heldSamples)};
  if (gapFree) {
    std::uint64_t chunk = perEpisode > 0 ? perEpisode : usable;
    const std::uint64_t minimumFrames = usable / n / kMaxChunks + 1;
    if (chunk / n < minimumFrames) chunk = minimumFrames * n;
    const std::uint64_t chunks = chunk > 0 ? (usable + chunk - 1) / chunk : 0;
    if (!TakeBounds(budget, chunks + 1)) return kAbfFaultTooCostly;
    layout.bounds.reserve(static_cast<std::size_t>(chunks + 1));
    for (std::uint64_t start = 0; start < usable; start += chunk)
      layout.bounds.push_back(static_cast<std::uint32_t>(start));
    layout.bounds.push_back(static_cast<std::uint32_t>(usable));
    if (layout.bounds.size() < 2) layout.bounds.clear();
    stated = dataSamples / n;
    held = usable / n;
    if (!cut)
      header.unstatedBytes = AbfBytesAfterData(
          layout.dataStart + dataSamples * static_cast<std::uint64_t>(layout.sampleBytes), sectionStarts, fileLength);
  } else if (synch.count > 0) {
    // The synch array holds the episodes as recorded, whatever the header's
    // episode length says: they lie back to back in the data section, each
    // as long as its entry (in samples of all channels). Where its episodes
    // do not fill the data section, the header's counts may (the array is
    // damaged), or the file is refused.
    if (const int rc = BuildSynchEpisodes(file, synch, facts, header, layout, budget); rc != kAbfNoError) return rc;
  } else {
    // Without a synch array the episodes lie back to back in the data
    // section as the file states it; where the header's count is another,
    // the data section's whole episodes are read and the count is said.
    if (perEpisode == 0 && !events) return kAbfFaultEpisodeLength;
    facts.episodeSamples = static_cast<long long>(perEpisode);
    facts.dataSamples =
        static_cast<long long>(std::min<std::uint64_t>(dataSamples, std::numeric_limits<long long>::max()));
    const AbfEpisodePlan plan = PlanWithoutSynchArray(facts);
    header.episodeCounts = plan.counts;
    header.episodeSource = plan.source;
    if (plan.fault != kAbfFaultNone) return cut ? beyondFile : plan.fault;
    stated = dataSamples / perEpisode;
    held = std::min(stated, usable / perEpisode);
    layout.uniformCount = held;
    layout.uniformLength = perEpisode;
  }
  if (layout.EpisodeCount() == 0) return cut ? beyondFile : AbfFaultOf(kAbfFaultNoSamples, abf2);
  if (held < stated) {
    header.statedCount = stated;
    header.heldCount = held;
  }
  header.actualEpisodes = static_cast<std::int32_t>(std::min<std::uint64_t>(layout.EpisodeCount(), INT32_MAX));
  return kAbfNoError;
}

int ParseAbfFile(BinaryFile& file, AbfLibHeader& header, AbfLayout& layout, ReadBudget& budget) {
  char signature[4] = {};
  file.Seek(0);
  if (file.Read(signature, 4) != 4) return kAbfNotAbf;
  header = AbfLibHeader{};
  layout = AbfLayout{};
  if (std::memcmp(signature, "ABF ", 4) == 0) return ParseAbf1Header(file, header, layout, budget);
  if (std::memcmp(signature, "ABF2", 4) == 0) return ParseAbf2Header(file, header, layout, budget);
  return kAbfNotAbf;
}

}  // namespace abflib
