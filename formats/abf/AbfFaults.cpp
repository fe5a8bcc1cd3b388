#include "formats/abf/AbfFaults.h"

#include "formats/Dispatch.h"
#include "formats/abf/AbfHeader.h"

std::string AbfFaultReason(int code) {
  switch (code) {
    case kAbfFaultDataFormat: return "its header field nDataFormat is neither 0 (integers) nor 1 (floats)";
    case kAbfFaultDataInHeader: return "its header field lDataSectionPtr puts the data section inside the header";
    case kAbfFaultDataSectionInHeader: return "its section table puts the Data section inside the header";
    case kAbfFaultDataBeyondFile:
      return "its data section (lDataSectionPtr, lActualAcqLength) ends beyond the end of the file";
    case kAbfFaultDataSectionBeyondFile: return "the Data section of its section table ends beyond the end of the file";
    case kAbfFaultEpisodeLength:
      return "its header field lNumSamplesPerEpisode is not a positive multiple of the number of channels";
    case kAbfFaultEpisodesDisagree:
      return "its synch array (lSynchArraySize, lLength), its header's episodes (lActualEpisodes, "
             "lNumSamplesPerEpisode) and its data section (lActualAcqLength) disagree on where its episodes lie";
    case kAbfFaultEpisodesDisagree2:
      return "its SynchArray section, its header's episodes (lActualEpisodes, lNumSamplesPerEpisode) and its Data "
             "section disagree on where its episodes lie";
    case kAbfFaultNoWholeEpisode:
      return "its data section (lActualAcqLength) holds not one whole episode of the length its header states "
             "(lNumSamplesPerEpisode)";
    case kAbfFaultNoWholeEpisode2:
      return "its Data section holds not one whole episode of the length its header states (lNumSamplesPerEpisode)";
    case kAbfFaultNoSynchArray:
      return "it holds events, and its synch array, which says where each lies (lSynchArrayPtr, lSynchArraySize), "
             "is missing";
    case kAbfFaultNoSynchArray2:
      return "it holds events, and its SynchArray section, which says where each lies, is missing or empty";
    case kAbfFaultSynchLength:
      return "its synch array lists a length (lLength) that is negative, or zero for an episode";
    case kAbfFaultSynchLength2:
      return "its SynchArray section lists a length (lLength) that is negative, or zero for an episode";
    case kAbfFaultSynchFrames:
      return "its synch array lists a length (lLength) that is not a whole number of samples of each of its "
             "channels (nADCNumChannels)";
    case kAbfFaultSynchFrames2:
      return "its SynchArray section lists a length (lLength) that is not a whole number of samples of each of its "
             "channels (its ADC section's entries)";
    case kAbfFaultSynchStart:
      return "its synch array lists an event that starts before the recording does (a negative lStart)";
    case kAbfFaultSynchStart2:
      return "its SynchArray section lists an event that starts before the recording does (a negative lStart)";
    case kAbfFaultSynchOrder:
      return "its synch array lists an event that starts before the one listed ahead of it (lStart)";
    case kAbfFaultSynchOrder2:
      return "its SynchArray section lists an event that starts before the one listed ahead of it (lStart)";
    case kAbfFaultSynchBeyondData:
      return "the lengths its synch array lists (lLength) add up to more samples than its data section holds "
             "(lActualAcqLength)";
    case kAbfFaultSynchBeyondData2:
      return "the lengths its SynchArray section lists (lLength) add up to more samples than its Data section holds";
    case kAbfFaultTooCostly: return kTooCostlyReason;
    default: return {};
  }
}

std::string AbfUnusableFieldText(const std::string& field) {
  return "The file cannot be read: its ABF header field " + field + " holds no usable number.";
}

int AbfFaultOf(int abf1Fault, bool abf2) {
  switch (abf1Fault) {
    case kAbfFaultDataInHeader:
    case kAbfFaultDataBeyondFile:
    case kAbfFaultEpisodesDisagree:
    case kAbfFaultNoWholeEpisode:
    case kAbfFaultNoSynchArray:
    case kAbfFaultSynchLength:
    case kAbfFaultSynchFrames:
    case kAbfFaultSynchStart:
    case kAbfFaultSynchOrder:
    case kAbfFaultSynchBeyondData: return abf2 ? abf1Fault + 1 : abf1Fault;
    default: return abf1Fault;
  }
}

int CheckAbf1Header(const AbfHeader& h, std::uint64_t fileLength) {
  using namespace abf;
  const std::int16_t format = h.I16(kDataFormat);
  if (format != 0 && format != 1) return kAbfFaultDataFormat;
  // A negative block is no place at all; the readers refuse it as a header they cannot use.
  const std::int64_t dataStart = static_cast<std::int64_t>(h.I32(kDataSectionPtr)) * 512;
  if (dataStart >= 0 && dataStart < static_cast<std::int64_t>(AbfHeader::kSize)) return kAbfFaultDataInHeader;
  if (dataStart >= 0 && static_cast<std::uint64_t>(dataStart) >= fileLength) return kAbfFaultDataBeyondFile;
  const int channels = h.ChannelCount();
  if (channels >= 1 && channels <= kMaxChannels && !WholeEpisodeLength(h.I32(kNumSamplesPerEpisode), channels))
    return kAbfFaultEpisodeLength;
  return kAbfFaultNone;
}

std::string AbfCutShortText(const std::string& path, long long held, long long stated, bool gapFree, int channels) {
  const std::string what = !gapFree ? "episodes" : channels > 1 ? "samples per channel" : "samples";
  return QuotedFileName(path) + " is cut short: " + std::to_string(held) +
         " of its " + std::to_string(stated) + " " + what + " could be read.";
}

AbfEpisodeSource ChooseEpisodeSource(const AbfEpisodeCounts& c) {
  if (c.listed > 0 && c.listedFit && c.listedSamples == c.dataSamples) return AbfEpisodeSource::kSynchArray;
  if (c.uniform && c.statedEpisodes >= 1 && c.episodeSamples >= 1 &&
      c.statedEpisodes <= c.dataSamples / c.episodeSamples && c.statedEpisodes * c.episodeSamples == c.dataSamples)
    return AbfEpisodeSource::kHeader;
  if (c.listed == 0)
    return c.episodeSamples >= 1 && c.dataSamples >= c.episodeSamples ? AbfEpisodeSource::kDataSection
                                                                      : AbfEpisodeSource::kNoWholeEpisode;
  if (!c.listedFit || c.listedSamples > c.dataSamples) return AbfEpisodeSource::kSynchBad;
  return AbfEpisodeSource::kDisagree;
}

namespace {

std::string Counted(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string AbfEpisodeNotice(const std::string& path, const AbfEpisodeCounts& c, AbfEpisodeSource source) {
  switch (source) {
    case AbfEpisodeSource::kSynchArray:
      if (c.listed == c.statedEpisodes) return {};
      break;
    case AbfEpisodeSource::kHeader:
      // Without a synch array the header's counts fill the data section.
      if (c.listed == 0) return {};
      break;
    case AbfEpisodeSource::kDataSection: break;
    default: return {};
  }
  const bool synch = source == AbfEpisodeSource::kSynchArray;
  const bool data = source == AbfEpisodeSource::kDataSection;
  const std::string synchFields = c.abf2 ? "its SynchArray section" : "lSynchArraySize, lLength";
  const std::string dataField = c.abf2 ? "its Data section" : "lActualAcqLength";
  std::string text = QuotedFileName(path) + ": ";
  if (!data) {
    text += "its synch array lists " + Counted(c.listed, "episode", "episodes");
    if (c.listedFit && c.listedSamples <= c.dataSamples)
      text += " of " + Counted(c.listedSamples, "sample", "samples") + " in all (" + synchFields + ")";
    else
      text += " (" + synchFields + ") that do not fit its data section";
    text += ", ";
  }
  // After the synch array's episodes, the header's count needs no noun.
  text += "its header states " +
          (data ? Counted(c.statedEpisodes, "episode", "episodes") : std::to_string(c.statedEpisodes));
  if (c.episodeSamples >= 1) text += " of " + Counted(c.episodeSamples, "sample", "samples") + " each";
  text += " (lActualEpisodes, lNumSamplesPerEpisode), and its data section holds " +
          Counted(c.dataSamples, "sample", "samples") + " (" + dataField + ")";
  if (data) {
    // Without a synch array the episodes lie back to back from the start
    // of the data section; samples after the last whole one belong to none.
    const long long whole = c.dataSamples / c.episodeSamples;
    const long long rest = c.dataSamples % c.episodeSamples;
    text += ": " + Counted(whole, "whole episode", "whole episodes");
    if (rest > 0) text += " and " + Counted(rest, "sample", "samples") + " more, which were left out";
    return text + "; the data section's episodes were read.";
  }
  const long long read = synch ? c.listed : c.statedEpisodes;
  text += std::string("; ") + (synch ? "the synch array's " : "the header's ") + Counted(read, "episode", "episodes") +
          (read == 1 ? ", which fills" : ", which fill") + " the data section, " + (read == 1 ? "was" : "were") +
          " read.";
  return text;
}
