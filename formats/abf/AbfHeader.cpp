/*
 * Reads the start of a data file into an AbfHeader, whether the file is ABF 1.x or an older pCLAMP
 * file, and supplies the field access and number conversions this needs. AbfReadHeader drives it:
 * the probe identifies the format from the first 40 bytes, then the bytes are either copied as
 * they stand or handed to ConvertOldPclampHeader. The stated counts are saved next, and only then
 * may the rules have them cut to what the file holds. Code that runs after the cut therefore sees
 * reduced counts in the header fields and the file's own figures in statedAcqLength and
 * statedEpisodes.
 */
#include "formats/abf/AbfHeader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "formats/abf/AbfOldHeader.h"

using namespace abf;

namespace {

constexpr std::size_t kProbeBytes = 40;
constexpr std::int64_t kBlock = 512;

bool ReadExactly(BinaryFile& file, void* data, std::size_t n) { return file.Read(data, n) == n; }

// How much of the extended part the rules take from the file, beyond the
// first 2048 bytes.
std::size_t ExtendedBytesToRead(const AbfHeaderRules& rules, float version, std::int64_t dataStart,
                                std::int64_t length) {
  constexpr auto kSize = static_cast<std::int64_t>(AbfHeader::kSize);
  constexpr auto kExtended = static_cast<std::int64_t>(AbfHeader::kExtendedSize);
  if (!(version >= rules.extendedFromVersion)) return 0;
  // All or nothing: 4096 bytes when the data starts at block 12 (byte 6144) or later and the file
  // is that long. With data starting earlier, samples would be taken for header fields.
  if (rules.extendedOnlyBeforeData) return dataStart >= kExtended && length >= kExtended ? kExtended - kSize : 0;
  // A file of 5000 bytes gives 2952; one of 2048 or fewer gives 0, so the read that follows does
  // not ask for more than the file has.
  return static_cast<std::size_t>(std::clamp(length, kSize, kExtended) - kSize);
}

// Cuts the acquisition to what the file can hold, so that no count taken
// from the header can ask for more samples than the file has.
void FitAcquisitionToFile(AbfHeader& h, std::int64_t sampleBytes, int width) {
  const std::int64_t held = sampleBytes > 0 ? sampleBytes / width : 0;
  // Counts are cut only when the file is short; a negative stated length also leaves here
  // unchanged.
  if (held >= h.I32(kActualAcqLength)) return;
  const int mode = h.OperationMode();
  if (mode == kVariableLengthEvents || mode == kGapFree) {
    h.Set(kActualAcqLength, static_cast<std::int32_t>(held));
    return;
  }
  // Only whole episodes count: with 10500 samples held and 1000 per episode, 10 episodes and a
  // length of 10000 remain. A per-episode size of zero or less gives 0 for both.
  const std::int32_t perEpisode = h.I32(kNumSamplesPerEpisode);
  const std::int64_t episodes = perEpisode > 0 ? held / perEpisode : 0;
  h.Set(kActualEpisodes, static_cast<std::int32_t>(episodes));
  // A size of 0 stays 0, so a header without a synch array does not gain one.
  if (h.I32(kSynchArraySize) != 0) h.Set(kSynchArraySize, static_cast<std::int32_t>(episodes));
  h.Set(kActualAcqLength, static_cast<std::int32_t>(episodes * (perEpisode > 0 ? perEpisode : 0)));
}

}  // namespace

std::string AbfHeader::Text(std::size_t offset, std::size_t length) const {
  if (offset >= bytes.size()) return {};
  length = std::min(length, bytes.size() - offset);
  const char* p = reinterpret_cast<const char*>(bytes.data() + offset);
  // A field filled to its last byte has no NUL, so the search is bounded by the field's length.
  return std::string(p, strnlen(p, length));
}

void AbfHeader::SetText(std::size_t offset, std::size_t length, const std::string& text, char pad) {
  if (offset >= bytes.size()) return;
  length = std::min(length, bytes.size() - offset);
  for (std::size_t i = 0; i < length; ++i)
    bytes[offset + i] = static_cast<unsigned char>(i < text.size() ? text[i] : pad);
}

std::string AbfHeader::ChannelUnits(int physicalChannel) const {
  // Channel 16 would already read the bytes of kADCProgrammableGain, which follows the units.
  if (physicalChannel < 0 || physicalChannel >= kMaxChannels) return {};
  return Text(kADCUnits + 8 * static_cast<std::size_t>(physicalChannel), 8);
}

std::int64_t AbfHeader::DataStart() const {
  const std::int64_t block = static_cast<std::int64_t>(I32(kDataSectionPtr)) * kBlock;
  if (OperationMode() != kGapFree) return block;
  // A negative count is taken as 0. With the data at block 4 and 100 ignored 2-byte points, the
  // first sample is at 2048 + 200 = 2248.
  const std::int64_t ignored = std::max<std::int16_t>(I16(kNumPointsIgnored), 0);
  return block + ignored * (FloatSamples() ? 4 : 2);
}

std::string AbfHeader::Comment() const { return Text(kFileComment, kFileCommentSize); }

int MsBinToIeee(const void* source, float* out) {
  const auto* m = static_cast<const unsigned char*>(source);
  unsigned char ieee[4] = {0, 0, 0, 0};
  // The exponent byte is the last; below 2 the value is 0 (IEEE has two
  // less bias and no room for it).
  if (m[3] >= 2) {
    // The bytes 00 00 00 81 (hex) hold 1.0: 129 - 2 = 127, whose low bit moves into the top of the
    // third byte, giving 00 00 80 3F.
    const unsigned exponent = m[3] - 2u;
    const unsigned char sign = m[2] & 0x80;
    ieee[3] = static_cast<unsigned char>(sign | (exponent >> 1));
    ieee[2] = static_cast<unsigned char>(((exponent & 1u) << 7) | (m[2] & 0x7F));
    ieee[1] = m[1];
    ieee[0] = m[0];
  }
  std::memcpy(out, ieee, 4);
  return 0;
}

void IeeeToMsBin(float value, void* out) {
  unsigned char ieee[4];
  std::memcpy(ieee, &value, 4);
  auto* m = static_cast<unsigned char*>(out);
  const unsigned sign = ieee[3] & 0x80;
  const unsigned exponent = ((ieee[3] & 0x7Fu) << 1) | (ieee[2] >> 7);
  // Zero and subnormal values both become four zero bytes, so a negative zero loses its sign.
  if (exponent == 0) {
    std::memset(m, 0, 4);
    return;
  }
  m[3] = static_cast<unsigned char>(exponent + 2);
  m[2] = static_cast<unsigned char>(sign | (ieee[2] & 0x7F));
  m[1] = ieee[1];
  m[0] = ieee[0];
}

std::int32_t TruncToInt32(double value) {
  // NaN would pass both range tests below and reach a cast that is undefined for it.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::int16_t TruncToInt16(double value) {
  // Going through 32 bits keeps the cast defined; 40000.7 becomes 40000 and is then limited to
  // 32767.
  const std::int32_t v = TruncToInt32(value);
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

int AbfProbeFileType(BinaryFile& file, float* version, int* kind, bool* msbin) {
  *msbin = false;
  *kind = 0;
  *version = 0;
  file.Seek(0);
  unsigned char head[kProbeBytes];
  if (!ReadExactly(file, head, sizeof head)) return kHeaderShortRead;
  if (std::memcmp(head, "ABF ", 4) == 0) {
    *kind = kFileTypeAbf;
    *version = LoadLE<float>(head + 4);
    return kHeaderOk;
  }
  if (std::memcmp(head, "ATF", 3) == 0) return kHeaderNotSupported;

  float values[10];
  for (int i = 0; i < 10; ++i) values[i] = LoadLE<float>(head + 4 * i);
  // In Microsoft format the exponent is the last byte, where IEEE keeps its sign, so 1.0 (last
  // byte 81 hex) reads as negative. A first value of 0 is all zero bytes in both formats, which is
  // why the version is tested too.
  if (values[0] < 0 || values[8] < 0) {
    for (int i = 0; i < 10; ++i) MsBinToIeee(head + 4 * i, &values[i]);
    *msbin = true;
  }
  if (values[0] == 0 || values[0] == 10) {
    *kind = kFileTypeFetchex;
  } else if (values[0] == 1) {
    *kind = kFileTypeClampex;
  } else {
    return kHeaderNotSupported;
  }
  // Bytes 4 and 8 (channels, samples) and the version at 32 are never negative.
  if (values[1] < 0 || values[2] < 0 || values[8] < 0) return kHeaderNotSupported;
  *version = values[8];
  return kHeaderOk;
}

int AbfReadHeader(BinaryFile& file, AbfHeader& header, const AbfHeaderRules& rules) {
  // Clears what an earlier read left, so extended bytes that are not read stay zero.
  header = AbfHeader{};
  float version = 0;
  int kind = 0;
  bool msbin = false;
  if (AbfProbeFileType(file, &version, &kind, &msbin) != kHeaderOk) return kHeaderUnrecognised;
  const auto length = static_cast<std::int64_t>(file.GetLength());
  file.Seek(0);

  if (kind == kFileTypeAbf) {
    // Written as a negated condition so that a NaN version is refused as well.
    if (!(version > 0.0f && version >= rules.lowestVersion && version < 2.0f)) return kHeaderBadVersion;
    if (!ReadExactly(file, header.bytes.data(), AbfHeader::kSize)) return kHeaderCut;
    header.held = AbfHeader::kSize;
    // The bare block position, not DataStart(): the ignored points of a gap-free file lie behind
    // the header and must not count as room for it.
    const std::int64_t dataStart = static_cast<std::int64_t>(header.I32(kDataSectionPtr)) * kBlock;
    if (const std::size_t more = ExtendedBytesToRead(rules, version, dataStart, length); more > 0) {
      if (!ReadExactly(file, header.bytes.data() + AbfHeader::kSize, more)) return kHeaderCut;
      header.held += more;
    }
    header.Set(kHeaderVersion, 1.2f);
    header.Set(kFileType, static_cast<std::int16_t>(kFileTypeAbf));
    header.Set(kMsBinFormat, std::int16_t{0});
    // Must come before the fitting, which overwrites both fields.
    header.statedAcqLength = header.I32(kActualAcqLength);
    header.statedEpisodes = header.I32(kActualEpisodes);
    if (rules.fitAcquisitionToFile)
      FitAcquisitionToFile(header, length - header.DataStart(), header.FloatSamples() ? 4 : 2);
    return kHeaderOk;
  }

  const int rc = ConvertOldPclampHeader(file, kind, msbin, header);
  if (rc != kHeaderOk) return rc;
  header.held = AbfHeader::kSize;
  header.Set(kFileType, static_cast<std::int16_t>(kind));
  header.Set(kMsBinFormat, static_cast<std::int16_t>(msbin ? 1 : 0));
  header.statedAcqLength = header.I32(kActualAcqLength);
  header.statedEpisodes = header.I32(kActualEpisodes);
  // The synch array's 8 bytes per entry are taken off the file's length, so that they are not
  // counted as samples.
  const std::int64_t dataBytes = length - header.DataStart() - 8 * static_cast<std::int64_t>(header.I32(kSynchArraySize));
  if (rules.fitAcquisitionToFile) FitAcquisitionToFile(header, dataBytes, 2);
  return kHeaderOk;
}
