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
};

bool LayoutOf(int version, VersionLayout& layout) {
  switch (version) {
    case 1: layout = {8, 126, 134, 2, 0, 42, 6, 20, 16, 126}; return true;
    case 2: layout = {16, 126, 142, 2, 0, 42, 6, 20, 16, 126}; return true;
    case 3: layout = {20, 126, 146, 2, 0, 42, 6, 20, 16, 126}; return true;
    case 5: layout = {64, 324, 384, 4, 16, 12, 28, 32, 4, 320}; return true;
    default: return false;
  }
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

int LoadIgorBinaryWave(BinaryFile& file, int* type, long* points, std::vector<unsigned char>* data) {
  *type = 0;
  *points = 0;
  data->clear();
  const std::uint64_t start = file.GetPosition();

  unsigned char versionBytes[2];
  if (int rc = ReadBytes(file, versionBytes, 2)) {
    MessageBoxText("Error occurred while reading the file version.", "Error");
    return rc;
  }
  // A big-endian file starts with the high byte of a small version number.
  const bool bigEndian = versionBytes[0] == 0;
  const int version = LoadOrder<std::int16_t>(versionBytes, bigEndian);
  MessageBoxInt(version, "version");
  VersionLayout layout;
  if (!LayoutOf(version, layout)) {
    MessageBoxText("This does not appear to be a valid Igor binary wave file.", "Error");
    return -1;
  }

  // The checksum span holds every header field that is used.
  std::vector<unsigned char> header(layout.checksumSpan);
  file.Seek(start);
  if (int rc = ReadBytes(file, header.data(), header.size())) return rc;
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i + 1 < header.size(); i += 2)
    sum = static_cast<std::uint16_t>(sum + LoadOrder<std::uint16_t>(header.data() + i, bigEndian));
  if (sum != 0) return -1;

  FieldReader binary(header.data(), layout.binaryHeader, bigEndian);
  FieldReader wave(header.data() + layout.binaryHeader, header.size() - layout.binaryHeader, bigEndian);
  const std::int32_t wfmSize = binary.GetOr<std::int32_t>(layout.wfmSizeOffset, 0);
  const int waveType = wave.GetOr<std::int16_t>(layout.typeOffset, 0);
  const std::int32_t npnts = wave.GetOr<std::int32_t>(layout.pointsOffset, 0);
  if (npnts < 0) return -1;
  *type = waveType;
  *points = npnts;

  const std::int64_t available = static_cast<std::int64_t>(wfmSize) - layout.headerInWfmSize;
  file.Seek(start + layout.binaryHeader + layout.waveHeader - layout.dataInHeader);
  if (waveType == kIgorText) return 0;
  const int perPoint = IgorBytesPerPoint(waveType);
  if (perPoint == 0) return -1;
  const std::int64_t bytes = static_cast<std::int64_t>(npnts) * perPoint;
  // Data the wave does not store are refused rather than made up.
  if (bytes > available || static_cast<std::uint64_t>(bytes) > file.BytesLeft()) return -1;
  data->assign(static_cast<std::size_t>(bytes), 0);
  if (int rc = ReadBytes(file, data->data(), data->size())) {
    data->clear();
    return rc;
  }
  // Complex values are reversed part by part.
  if (bigEndian) ReverseEach(*data, static_cast<std::size_t>((waveType & kIgorComplex) ? perPoint / 2 : perPoint));
  return 0;
}
