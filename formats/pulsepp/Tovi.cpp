/*
 * Decodes a big-endian header and loads sweeps stored back to back behind it. ReadHeader must
 * succeed first: it keeps the raw header bytes as well as the decoded values, and the segment
 * getters decode from those bytes on each call. LoadSweep uses the stored counts to find a sweep
 * and hands its bytes over as they are in the file.
 */
#include "formats/pulsepp/Tovi.h"

#include <cmath>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "platform/MessageBoxes.h"

namespace {

// Byte offsets and sizes. Those from kSegmentKind to kSegmentSecond count from the start of a
// segment's 72-byte block, with 12 more for each further channel.
enum : std::size_t {
  kSweepCount = 74,
  kChannel = 78,
  kScaleFactor = 80,
  kHeaderWord100 = 100,
  kSampleInterval = 168,
  kChannelGain = 184,
  kSamplesPerSweep = 288,
  kSegmentCount = 312,
  kSegmentBlocks = 512,
  kSegmentBlockSize = 72,
  kSegmentKind = 26,
  kSegmentFirst = 28,
  kSegmentSecond = 30,
  kChannelSubRecord = 12,
};

}  // namespace

// A refusal can come after the members were overwritten, so the object is usable only after true.
bool tovi::ReadHeader(BinaryFile& file) {
  file.Seek(0);
  const std::uint64_t length = file.GetLength();
  if (length <= static_cast<std::uint64_t>(kHeaderSize)) return false;
  if (file.Read(header_.data(), header_.size()) != header_.size()) {
    AlertBox("Error reading file header: Invalid size (too small?)\n");
    return false;
  }
  const unsigned char* h = header_.data();
  sweepCount_ = LoadBE<std::int32_t>(h + kSweepCount);
  samplesPerSweep_ = LoadBE<std::int32_t>(h + kSamplesPerSweep);
  headerWord100_ = LoadBE<std::int32_t>(h + kHeaderWord100);
  sampleInterval_ = LoadBE<double>(h + kSampleInterval);
  channel_ = static_cast<std::int8_t>(h[kChannel]);
  // The gains are 8 bytes apart, so channel 2 has its gain at byte 200. A negative channel must
  // not become an offset; it gets 1.0 here and is refused below.
  channelGain_ = channel_ >= 0 ? LoadBE<double>(h + kChannelGain + 8 * static_cast<std::size_t>(channel_)) : 1.0;
  scaleFactor_ = LoadBE<double>(h + kScaleFactor);

  // Written as a negation so that a NaN interval is refused too.
  if (sweepCount_ < 1 || channel_ < 0 || samplesPerSweep_ < 1 || !(sampleInterval_ > 0.0)) return false;
  // The header has no room for more channels or segments than these.
  if (channel_ > kMaxChannel) return false;
  const int segments = GetSegmentCount();
  if (segments < 0 || segments > kMaxSegments) return false;
  // Only the first sweep is required to fit here; the stated sweep count is not compared with the
  // length.
  return static_cast<std::uint64_t>(kHeaderSize) + 2 * static_cast<std::uint64_t>(samplesPerSweep_) <= length;
}

int tovi::GetSegmentCount() const { return LoadBE<std::int32_t>(header_.data() + kSegmentCount); }

// The duration opens the block and is shared by all channels, so channel 0 serves for the range
// check.
double tovi::GetSegmentDuration(int k) const {
  if (!SegmentInHeader(0, k)) return 0.0;
  return LoadBE<double>(header_.data() + kSegmentBlocks + kSegmentBlockSize * static_cast<std::size_t>(k));
}

int tovi::GetSegmentKind(int c, int k) const {
  if (!SegmentInHeader(c, k)) return -1;
  // Segment 1 of channel 2 has its kind at 512 + 72 + 26 + 24 = 634.
  const std::size_t at = kSegmentBlocks + kSegmentBlockSize * static_cast<std::size_t>(k) + kSegmentKind +
                         kChannelSubRecord * static_cast<std::size_t>(c);
  return static_cast<std::int8_t>(header_[at]);
}

// Fills the outputs with a plain step of zero voltage first, then replaces them for kinds 0 and 1.
// Any other kind, including the -1 for a segment outside the header, keeps the duration and the
// zeros.
void tovi::GetSegment(int c, int k, std::int16_t& type, double& voltage, double& duration, double& second,
                      double& durationIncrement) const {
  duration = GetSegmentDuration(k) / 1000.0;
  durationIncrement = 0.0;
  type = 0;
  voltage = 0.0;
  second = 0.0;
  const int kind = GetSegmentKind(c, k);
  if (kind != 0 && kind != 1) return;
  const std::size_t block = kSegmentBlocks + kSegmentBlockSize * static_cast<std::size_t>(k) +
                            kChannelSubRecord * static_cast<std::size_t>(c);
  const std::int16_t first = LoadBE<std::int16_t>(header_.data() + block + kSegmentFirst);
  const std::int16_t secondRaw = LoadBE<std::int16_t>(header_.data() + block + kSegmentSecond);
  // The stored integers are thousandths of the result: -70 becomes -0.07.
  voltage = first / 1000.0;
  second = secondRaw / 1000.0;
  // Kind 1 gives type 2 whatever its second value; kind 0 gives type 1 when the second value is
  // non-zero and type 0 otherwise.
  type = kind == 1 ? 2 : (secondRaw != 0 ? 1 : 0);
}

// The buffer must have room for samplesPerSweep_ values. They arrive big-endian, and the caller
// swaps them before use.
bool tovi::LoadSweep(int s, BinaryFile& file, std::int16_t* buffer) const {
  if (s < 0 || s >= sweepCount_) return false;
  const std::uint64_t bytes = 2 * static_cast<std::uint64_t>(samplesPerSweep_);
  // Computed in 64 bits, since sweep size times index can pass the 32-bit range.
  file.Seek(static_cast<std::uint64_t>(kHeaderSize) + bytes * static_cast<std::uint64_t>(s));
  if (file.Read(buffer, bytes) != bytes) {
    AlertBox("could not read sweep in tovi::LoadSweep");
    return false;
  }
  return true;
}
