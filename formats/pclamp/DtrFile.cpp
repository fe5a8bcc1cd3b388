/*
 * Reads one continuous 16-bit trace and stores it as a single series, whole or cut into equal
 * entries. ReadHeader finds the byte order and rejects unusable values, so the later divisions and
 * allocations rest on checked numbers. The same byte-order flag then governs the decoding of each
 * sample. The wait cursor spans allocation and reading, and both outcomes of the read loop pass
 * through the call that ends it.
 */
#include "formats/pclamp/DtrFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "core/util/ByteOrder.h"
#include "platform/MessageBoxes.h"
#include "platform/InputQuery.h"
#include "platform/Backend.h"

namespace {

constexpr std::size_t kHeaderBytes = 332;
constexpr std::size_t kMarker = 29;         // int32 123456789 in the file's byte order
constexpr std::int32_t kMarkerValue = 123456789;
constexpr std::size_t kBlocks = 37;         // int16 k
constexpr std::size_t kBlockPoints = 39;    // int32 m; the file holds k x m samples
constexpr std::size_t kFrequency = 43;      // double, Hz
constexpr std::size_t kDivisor = 51;        // int16: sample interval = divisor / frequency
constexpr std::size_t kGain = 53;           // double
constexpr std::size_t kComment = 77;
constexpr std::size_t kCommentBytes = 255;

// The checked header values in host byte order. They are complete only when ReadHeader returns
// true, as a refusal can leave some fields filled.
struct Header {
  bool swap = false;
  std::int64_t points = 0;
  int blocks = 0;
  double sampleTime = 0;
  double gain = 0;
  std::string comment;
};

bool ReadHeader(BinaryFile& file, Header& h) {
  // Refuses files shorter than 332 bytes, which also keeps the unsigned subtraction of the header
  // size below from wrapping.
  if (file.GetLength() <= kHeaderBytes - 1) return false;
  unsigned char bytes[kHeaderBytes];
  file.Seek(0);
  if (file.Read(bytes, sizeof bytes) != sizeof bytes) return false;
  // The marker read as stored tells the byte order; a file where it matches
  // in neither order is read as swapped.
  h.swap = LoadLE<std::int32_t>(bytes + kMarker) != kMarkerValue;
  // The fields are packed without alignment and fetched by byte offset. Each offset used lies
  // inside the 332 bytes, which the dereferences below rely on.
  FieldReader f(bytes, sizeof bytes, h.swap);
  const std::int16_t k = *f.I16(kBlocks);
  const std::int32_t m = *f.I32(kBlockPoints);
  const double frequency = *f.F64(kFrequency);
  const std::int16_t divisor = *f.I16(kDivisor);
  h.gain = *f.F64(kGain);
  const auto* comment = reinterpret_cast<const char*>(bytes + kComment);
  // The text may fill its field without a terminating zero. The limit stops at byte 77 + 255 =
  // 332, the end of the buffer.
  h.comment.assign(comment, strnlen(comment, kCommentBytes));
  // Counts, interval and gain that could not describe this file are refused
  // here, before anything is sized from them.
  if (k <= 0 || m <= 0) return false;
  h.blocks = k;
  // Widened before multiplying, because an int16 times an int32 can exceed 32 bits.
  h.points = static_cast<std::int64_t>(k) * m;
  if (h.points > static_cast<std::int64_t>((file.GetLength() - kHeaderBytes) / 2)) return false;
  // The negated comparison also catches NaN, which a plain test for frequency <= 0 would let
  // through.
  if (!(frequency > 0) || !std::isfinite(frequency) || divisor <= 0) return false;
  if (h.gain == 0 || !std::isfinite(h.gain)) return false;
  // In seconds: a divisor of 10 at 10000 Hz gives 0.001.
  h.sampleTime = divisor / frequency;
  return true;
}

}  // namespace

int ReadDtrFile(ReadRequest& request) {
  BinaryFile& file = request.file;
  Recording& recording = request.recording;
  Header h;
  if (!ReadHeader(file, h)) return -1;
  recording.header.SetHeaderText(h.comment);

  const std::int64_t total = h.points;
  std::int64_t n = 1;
  const std::string question =
      "There are " + std::to_string(total) + " points. Do you want to divide them in several entries?";
  if (AskYesNo(question, "Please confirm") == platform::IDYES) {
    // The block count from the header is offered as the default answer.
    int howMany = h.blocks;
    // More entries than points would leave entries without samples.
    if (InputQuery().AskInt(howMany, "How many") == platform::IDOK) n = std::clamp<std::int64_t>(howMany, 1, total);
  }
  // The division rounds down and what remains becomes an extra entry: 1000 points in 3 entries
  // give 333 each and a rest of 1, so 4 entries are made, one more than asked for.
  const std::int64_t perEntry = total / n;
  const std::int64_t rest = total % n;
  const int entries = static_cast<int>(n + (rest ? 1 : 0));

  // Done before the wait cursor starts, so a refusal can return directly.
  if (!ChargeRecording(request, entries, 1, 1, 1, total)) return -1;
  platform::Current().BeginWaitCursor();
  recording.AllocTables(entries, 1);
  Series& series = recording.GetSeries(0);
  series.VHold = 0;
  series.SampleTime = h.sampleTime;
  // Full scale 32767 stands for 10 before the header gain is divided out; with a gain of 1, one
  // count is about 3.05e-16.
  series.Gain = 1e-12 * 10 / 32767 / h.gain;
  series.firstEntry = 0;
  series.entryCount = entries;
  series.NumAveraged = 1;
  series.channelCount = 1;
  recording.AllocStimSegments(0, 1);
  // Describes the equal entries; the entry holding the rest is shorter but shares the segment.
  series.segments[0].T = static_cast<double>(perEntry) * h.sampleTime;

  std::uint64_t position = kHeaderBytes;
  std::vector<unsigned char> raw;
  int result = 1;
  for (int k = 0; k < entries; ++k) {
    const std::int64_t points = k < n ? perEntry : rest;
    raw.resize(static_cast<std::size_t>(2 * points));
    file.Seek(position);
    if (file.Read(raw.data(), raw.size()) != raw.size()) {
      MessageBoxText("could not read entry", "ERROR IN READING DTR FILE");
      recording.Clear();
      result = -1;
      // Leaves the loop instead of returning, so the wait cursor is still ended below.
      break;
    }
    std::vector<std::int32_t> samples(static_cast<std::size_t>(points));
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = LoadOrder<std::int16_t>(raw.data() + 2 * i, h.swap);
    Entry& entry = recording.GetEntry(k);
    entry.AllocChannels(1);
    entry.SetChannelData(0, std::move(samples));
    position += raw.size();
  }
  platform::Current().EndWaitCursor();
  // Skipped after a failure, when the recording has already been cleared.
  if (result == 1) recording.ApplySeriesScales();
  return result;
}
