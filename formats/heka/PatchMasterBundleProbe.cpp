/*
 * Checks whether a file starts with a complete PatchMaster bundle header and reports where its
 * three parts lie. It reads signature, item count, byte order and item table in file order, and
 * gathers the extents in a local struct that is copied to the caller once the whole table has been
 * read. It does not test whether the extents themselves lie inside the file.
 */
#include "formats/heka/PatchMasterBundleProbe.h"

#include <cstring>
#include <string>

#include "core/util/ByteOrder.h"
#include "core/util/MessageBoxes.h"

namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kVersionBytes = 32;
constexpr std::size_t kTimeBytes = 8;
constexpr std::size_t kReservedBytes = 11;
// The offset of the item table: 8 + 32 + 8 + 4 + 1 + 11 = 64 bytes.
constexpr std::uint64_t kItemTable = kSignatureBytes + kVersionBytes + kTimeBytes + 4 + 1 + kReservedBytes;
constexpr std::size_t kItemBytes = 16;

std::string TextOf(const unsigned char* bytes, std::size_t n) {
  const char* p = reinterpret_cast<const char*>(bytes);
  return std::string(p, strnlen(p, n));
}

}  // namespace

bool ReadPatchMasterBundleHeader(BinaryFile& file, PatchMasterBundleParts* out) {
  file.Seek(0);
  unsigned char signature[kSignatureBytes];
  if (file.Read(signature, sizeof signature) != sizeof signature) return false;
  const std::string sig = TextOf(signature, sizeof signature);
  if (sig != "DAT2" && sig != "DAT1") return false;

  // Sized for the longest skipped field; the shorter time and reserved fields reuse it.
  unsigned char skip[kVersionBytes];
  if (file.Read(skip, kVersionBytes) != kVersionBytes) return false;
  if (file.Read(skip, kTimeBytes) != kTimeBytes) return false;
  unsigned char count[4];
  if (file.Read(count, sizeof count) != sizeof count) return false;
  unsigned char endian = 0;
  // The count is in the bundle's byte order, which the byte after it names;
  // both are read before the count is judged.
  const bool haveEndian = file.Read(&endian, 1) == 1;
  // If the byte order is missing, the count is taken as little-endian, so a short file can still
  // get the message about too few items before it is refused.
  const bool little = !haveEndian || endian != 0;
  const std::int32_t items = LoadOrder<std::int32_t>(count, !little);
  if (items < 3) {
    AlertBox("Less than 3 items");
    return false;
  }
  if (!haveEndian) return false;
  if (file.Read(skip, kReservedBytes) != kReservedBytes) {
    AlertBox("Error reading oReserved in PatchMaster header");
    return false;
  }
  // An item table longer than the file is a corrupt count.
  if (static_cast<std::uint64_t>(items) * kItemBytes > file.GetLength() - kItemTable) {
    AlertBox("Could not read a bundle item");
    return false;
  }

  PatchMasterBundleParts parts;
  parts.littleEndian = little;
  for (std::int32_t i = 0; i < items; ++i) {
    unsigned char item[kItemBytes];
    if (file.Read(item, sizeof item) != sizeof item) {
      AlertBox("Could not read a bundle item");
      return false;
    }
    const auto start = LoadOrder<std::uint32_t>(item, !little);
    const auto length = LoadOrder<std::uint32_t>(item + 4, !little);
    const std::string ext = TextOf(item + 8, 8);
    if (ext == ".dat") parts.datStart = start, parts.datLength = length;
    if (ext == ".pul") parts.pulStart = start, parts.pulLength = length;
    if (ext == ".pgf") parts.pgfStart = start, parts.pgfLength = length;
  }
  // Filled even when the result is false because a part is absent or empty.
  if (out) *out = parts;
  return parts.datLength != 0 && parts.pulLength != 0 && parts.pgfLength != 0;
}
