#include "formats/igor/IgorBinaryWave.h"

#include <string>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "platform/MessageBoxes.h"

namespace {

struct VersionLayout {
  std::size_t binaryHeader;
  std::size_t waveHeader;
  std::size_t checksumSpan;
  std::size_t wfmSizeOffset;  // in the binary header
  std::size_t typeOffset;     // in the wave header
  std::size_t pointsOffset;
  std::size_t nameOffset;
  std::size_t nameLength;
  std::size_t dataInHeader;   // the declared wave header ends with this many data bytes
  std::int64_t headerInWfmSize;
  // In the wave header: the x step and start (doubles) and the x unit (up to
  // 3 characters and a NUL): hsA, hsB, xUnits; in version 5 those of the
  // first dimension, sfA[0], sfB[0], dimUnits[0].
  std::size_t stepOffset;
  std::size_t startOffset;
  std::size_t unitOffset;
};

bool LayoutOf(int version, VersionLayout& layout) {
  switch (version) {
    case 1: layout = {8, 126, 134, 2, 0, 42, 6, 20, 16, 126, 48, 56, 38}; return true;
    case 2: layout = {16, 126, 142, 2, 0, 42, 6, 20, 16, 126, 48, 56, 38}; return true;
    case 3: layout = {20, 126, 146, 2, 0, 42, 6, 20, 16, 126, 48, 56, 38}; return true;
    case 5: layout = {64, 324, 384, 4, 16, 12, 28, 32, 4, 320, 84, 116, 152}; return true;
    default: return false;
  }
}

constexpr std::size_t kUnitChars = 4;
// Version 5 keeps a unit longer than 3 characters after the wave: past the
// formula, the note and the data's unit, each as long as the binary header
// says (int32 at 8, 12 and 16), comes the first dimension's (its length at 20).
constexpr std::size_t kFormulaSize = 8;
constexpr std::size_t kNoteSize = 12;
constexpr std::size_t kDataUnitsSize = 16;
constexpr std::size_t kDimUnitsSize = 20;

std::string UnitText(const unsigned char* bytes, std::size_t n) {
  std::string text(reinterpret_cast<const char*>(bytes), n);
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The x unit of a version-5 wave that keeps it after its data; empty when
// the file does not hold it.
std::string ExtendedUnit(BinaryFile& file, std::uint64_t start, const FieldReader& binary, std::int32_t wfmSize) {
  const std::int32_t length = binary.GetOr<std::int32_t>(kDimUnitsSize, 0);
  if (length <= 0 || length > 256 || wfmSize < 0) return {};
  std::uint64_t at = start + 64 + static_cast<std::uint64_t>(wfmSize);
  for (std::size_t field : {kFormulaSize, kNoteSize, kDataUnitsSize}) {
    const std::int32_t size = binary.GetOr<std::int32_t>(field, 0);
    if (size < 0) return {};
    at += static_cast<std::uint64_t>(size);
  }
  if (at > file.GetLength() || static_cast<std::uint64_t>(length) > file.GetLength() - at) return {};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
  file.Seek(at);
  if (file.Read(bytes.data(), bytes.size()) != bytes.size()) return {};
  return UnitText(bytes.data(), bytes.size());
}

int ReadBytes(BinaryFile& file, void* data, std::size_t n) {
  if (n == 0) return 0;
  return file.Read(data, n) == n ? 0 : kIgorEndOfFile;
}

void ReverseEach(std::vector<unsigned char>& data, std::size_t size) {
  if (size < 2) return;
  for (std::size_t at = 0; at + size <= data.size(); at += size)
    for (std::size_t i = 0; i < size / 2; ++i) std::swap(data[at + i], data[at + size - 1 - i]);
}

}  // namespace

int IgorBytesPerPoint(int type) {
  int size = 0;
  switch (type & ~(kIgorComplex | kIgorUnsigned)) {
    case kIgorFloat32: size = 4; break;
    case kIgorInt32: size = 4; break;
    case kIgorFloat64: size = 8; break;
    case kIgorInt8: size = 1; break;
    case kIgorInt16: size = 2; break;
    default: return 0;
  }
  return (type & kIgorComplex) ? 2 * size : size;
}

int LoadIgorBinaryWave(BinaryFile& file, int* type, long* points, std::vector<unsigned char>* data,
                       IgorXScale* xScale, std::string* error) {
  *type = 0;
  *points = 0;
  data->clear();
  const auto refuse = [error](int rc, const char* why) {
    if (error) *error = why;
    return rc;
  };
  const std::uint64_t start = file.GetPosition();

  unsigned char versionBytes[2];
  if (int rc = ReadBytes(file, versionBytes, 2)) {
    MessageBoxText("Error occurred while reading the file version.", "Error");
    return refuse(rc, "it ends before its version");
  }
  // A big-endian file starts with the high byte of a small version number.
  const bool bigEndian = versionBytes[0] == 0;
  const int version = LoadOrder<std::int16_t>(versionBytes, bigEndian);
  VersionLayout layout;
  if (!LayoutOf(version, layout)) {
    MessageBoxText("This does not appear to be a valid Igor binary wave file.", "Error");
    return refuse(-1, "its version is none of 1, 2, 3 and 5");
  }

  // The checksum span holds every header field that is used.
  std::vector<unsigned char> header(layout.checksumSpan);
  file.Seek(start);
  if (int rc = ReadBytes(file, header.data(), header.size())) return refuse(rc, "it ends inside its headers");
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i + 1 < header.size(); i += 2)
    sum = static_cast<std::uint16_t>(sum + LoadOrder<std::uint16_t>(header.data() + i, bigEndian));
  if (sum != 0) return refuse(-1, "the checksum of its headers is wrong");

  FieldReader binary(header.data(), layout.binaryHeader, bigEndian);
  FieldReader wave(header.data() + layout.binaryHeader, header.size() - layout.binaryHeader, bigEndian);
  const std::int32_t wfmSize = binary.GetOr<std::int32_t>(layout.wfmSizeOffset, 0);
  const int waveType = wave.GetOr<std::int16_t>(layout.typeOffset, 0);
  const std::int32_t npnts = wave.GetOr<std::int32_t>(layout.pointsOffset, 0);
  if (npnts < 0) return refuse(-1, "its point count (npnts) is negative");
  *type = waveType;
  *points = npnts;
  if (xScale) {
    xScale->step = wave.GetOr<double>(layout.stepOffset, 0.0);
    xScale->start = wave.GetOr<double>(layout.startOffset, 0.0);
    xScale->unit = UnitText(header.data() + layout.binaryHeader + layout.unitOffset, kUnitChars);
    xScale->stepField = version == 5 ? "sfA[0]" : "hsA";
    if (version == 5 && xScale->unit.empty()) xScale->unit = ExtendedUnit(file, start, binary, wfmSize);
  }

  const std::int64_t available = static_cast<std::int64_t>(wfmSize) - layout.headerInWfmSize;
  file.Seek(start + layout.binaryHeader + layout.waveHeader - layout.dataInHeader);
  if (waveType == kIgorText) return 0;
  const int perPoint = IgorBytesPerPoint(waveType);
  if (perPoint == 0) return refuse(-1, "its number type is none Igor stores");
  const std::int64_t bytes = static_cast<std::int64_t>(npnts) * perPoint;
  // Data the wave does not store are refused rather than made up.
  if (bytes > available || static_cast<std::uint64_t>(bytes) > file.BytesLeft())
    return refuse(-1, "it holds fewer values than its point count (npnts) states");
  data->assign(static_cast<std::size_t>(bytes), 0);
  if (int rc = ReadBytes(file, data->data(), data->size())) {
    data->clear();
    return refuse(rc, "its values could not be read");
  }
  // Complex values are reversed part by part.
  if (bigEndian) ReverseEach(*data, static_cast<std::size_t>((waveType & kIgorComplex) ? perPoint / 2 : perPoint));
  return 0;
}
