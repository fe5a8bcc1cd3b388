/*
 * Turns the stored bytes of a tree record into the fixed block that the field accessors read.
 * CopyPatchMasterRecord clears the block, copies what fits and, for a big-endian tree, reverses
 * the numbers named in the record type's swap list. The tables below feed those lists, split by
 * width because a reversal must cover exactly one number.
 */
#include "formats/heka/PatchMasterRecords.h"

#include <algorithm>
#include <cstring>

namespace {

using Offsets = std::uint16_t;

// A multi-byte field needs its offset in the table of the width it is read with, or big-endian
// files give a wrong value: DataPosition() reads four bytes at 40, DataScaler() eight at 72.
constexpr Offsets kTrace16[] = {64, 226};
constexpr Offsets kTrace32[] = {0, 36, 40, 44, 48, 52, 56, 60, 248, 252, 280, 284, 296, 300, 304, 308};
constexpr Offsets kTrace64[] = {72,  80,  88,  104, 112, 128, 136, 144, 152, 160, 168, 176, 184,
                                192, 200, 208, 216, 232, 240, 256, 264, 272, 288, 312, 320, 328,
                                336, 344, 352, 360, 368, 376, 384, 392, 400, 408, 416};

constexpr Offsets kSweep16[] = {112, 114, 116, 118};
constexpr Offsets kSweep32[] = {0, 36, 40, 44, 104, 108, 152, 156};
constexpr Offsets kSweep64[] = {48,  56,  64,  72,  80,  88,  96,  120, 128, 136, 144, 160, 168, 176,
                                184, 192, 200, 208, 216, 224, 232, 240, 248, 256, 264, 272, 280};

constexpr Offsets kSeries32[] = {0, 116, 120, 124, 128, 1112, 1116};
constexpr Offsets kSeries64[] = {136, 144, 344, 352, 360, 368, 1120, 1128, 1136, 1144};

constexpr Offsets kStimulation32[] = {0, 100, 144, 148, 152, 156, 160, 244};
constexpr Offsets kStimulation64[] = {104, 112, 120, 128, 136};

constexpr Offsets kSegment32[] = {0, 44, 64, 68};
constexpr Offsets kSegment64[] = {8, 20, 28, 36, 48, 56, 72};

void ReverseAt(unsigned char* record, std::size_t capacity, std::span<const Offsets> offsets, std::size_t width) {
  // A number that would cross the end of the block is skipped; the trace entry 416 just fits, as
  // 416 + 8 = 424.
  for (Offsets offset : offsets)
    if (offset + width <= capacity) std::reverse(record + offset, record + offset + width);
}

}  // namespace

const PatchMasterSwapList PatchMasterTraceRecord::kSwaps{kTrace16, kTrace32, kTrace64};
const PatchMasterSwapList PatchMasterSweepRecord::kSwaps{kSweep16, kSweep32, kSweep64};
const PatchMasterSwapList PatchMasterSeriesRecord::kSwaps{{}, kSeries32, kSeries64};
const PatchMasterSwapList PatchMasterStimulationRecord::kSwaps{{}, kStimulation32, kStimulation64};
const PatchMasterSwapList PatchMasterSegmentRecord::kSwaps{{}, kSegment32, kSegment64};

void CopyPatchMasterRecord(std::span<const unsigned char> stored, unsigned char* out, std::size_t capacity,
                           const PatchMasterSwapList& swaps, bool bigEndian) {
  std::memset(out, 0, capacity);
  const std::size_t n = std::min(stored.size(), capacity);
  if (n > 0) std::memcpy(out, stored.data(), n);
  // The accessors load little-endian, so such a record is already in its final form.
  if (!bigEndian) return;
  ReverseAt(out, capacity, swaps.words16, 2);
  ReverseAt(out, capacity, swaps.words32, 4);
  ReverseAt(out, capacity, swaps.words64, 8);
}
