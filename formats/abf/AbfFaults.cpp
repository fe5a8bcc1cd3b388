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
    default: return {};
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
