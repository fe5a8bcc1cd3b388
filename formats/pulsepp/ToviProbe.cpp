/*
 * Decides whether a file's header describes a recording: the fixed-size header is loaded whole,
 * its fields are decoded as big-endian values with a fallback for each, and the closing checks on
 * them give the result.
 */
#include "formats/pulsepp/ToviProbe.h"

#include <vector>

#include "core/util/ByteOrder.h"
#include "core/util/MessageBoxes.h"

namespace {

constexpr std::size_t kHeaderBytes = 5120;
constexpr std::size_t kSweepCount = 74;
constexpr std::size_t kChannel = 78;
constexpr std::size_t kScaleFactor = 80;
constexpr std::size_t kSampleInterval = 168;
constexpr std::size_t kChannelScales = 184;
constexpr std::size_t kPoints = 288;

}  // namespace

bool ReadToviHeader(BinaryFile& file, ToviHeaderValues* out) {
  file.Seek(0);
  if (file.GetLength() <= kHeaderBytes) return false;
  std::vector<unsigned char> header(kHeaderBytes);
  if (file.Read(header.data(), header.size()) != header.size()) {
    AlertBox("Error reading file header: Invalid size (too small?)\n");
    return false;
  }
  FieldReader f(header.data(), header.size(), /*bigEndian=*/true);
  ToviHeaderValues v;
  v.channel = f.GetOr<std::int8_t>(kChannel, 0);
  v.sweeps = f.GetOr<std::int32_t>(kSweepCount, 0);
  v.points = f.GetOr<std::int32_t>(kPoints, 0);
  v.sampleIntervalMs = f.GetOr<double>(kSampleInterval, 0.0);
  v.scaleFactor = f.GetOr<double>(kScaleFactor, 1.0);
  // The channel byte is signed, so the scale lies within the header.
  if (v.channel >= 0) v.channelScale = f.GetOr<double>(kChannelScales + 8 * static_cast<std::size_t>(v.channel), 1.0);
  // Filled before the checks, so the caller also sees the values of a header that is then turned
  // down; a file that is too short leaves *out untouched.
  if (out) *out = v;
  return v.sweeps >= 1 && v.channel >= 0 && v.points >= 1 && v.sampleIntervalMs > 0;
}
