/*
 * Reads equal-length 16-bit records into one single-channel series, joining neighbouring records
 * when the user asks for it. The header floats are first turned into a record count and a record
 * length, and both are checked against the file length. Only then is the recording charged, its
 * tables allocated and its entries filled in file order. The samples stay raw integers, with the
 * scale kept in the series gain.
 */
#include "formats/pclamp/ClampanFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/recording/Recording.h"
#include "platform/MessageBoxes.h"
#include "formats/ReaderSupport.h"
#include "platform/InputQuery.h"
#include "platform/Backend.h"

namespace {

constexpr std::uint64_t kHeaderBytes = 1024;
constexpr std::uint32_t kBlocks = 44;    // 512-sample blocks per record
constexpr std::uint32_t kRecords = 48;
constexpr std::uint32_t kInterval = 52;  // us
constexpr std::uint32_t kGain = 192;

// Drops the fraction, so 3.9 gives 3. NaN, infinities and magnitudes above 1e15 give -1, because
// casting a float that does not fit the integer type is undefined; callers treat results below 1
// as unusable.
long long Count(float value) {
  if (!std::isfinite(value) || std::fabs(value) > 1e15f) return -1;
  return static_cast<long long>(value);
}

}  // namespace

int ReadClampanFile(ReadRequest& request) {
  BinaryFile& file = request.file;
  Recording& recording = request.recording;
  float gain = 0, interval = 0, records = 0, blocks = 0;
  // A zero gain would give an infinite scale; it counts as unreadable.
  if (!GetFloatAt(kGain, gain, file) || gain == 0 || !std::isfinite(gain)) {
    AlertBox("bad gain");
    return -1;
  }
  if (!GetFloatAt(kInterval, interval, file)) {
    AlertBox("bad samp1");
    return -1;
  }
  if (!GetFloatAt(kRecords, records, file)) return -1;
  if (!GetFloatAt(kBlocks, blocks, file)) return -1;
  // Samples per record: a block value of 4 gives 2048.
  const long long c = Count(blocks * 512);
  const long long room = static_cast<long long>(file.GetLength()) - static_cast<long long>(kHeaderBytes);
  long long b = Count(records);
  // The detection takes a file for clampan's only when this count is not
  // positive; such a file holds as many records as fit in it.
  if (b < 1 && c >= 1 && room >= 2 * c) b = room / 2 / c;
  if (b < 1) {
    request.reason = "its header states no record";
    return -1;
  }
  // The count may exceed an int, so it is limited for display only; b itself keeps its value.
  MessageBoxInt(static_cast<int>(std::min<long long>(b, INT32_MAX)), "records");
  MessageBoxInt(static_cast<int>(std::clamp<long long>(c, INT32_MIN, INT32_MAX)), "namples/episode");
  // Must stay ahead of the room check below, which divides by c.
  if (c < 1) {
    request.reason = "its header states no sample per record";
    return -1;
  }

  // Records per entry. It stays 1 if the user answers No or cancels the number, and the clamp
  // keeps it between 1 and b, so the divisions by n are valid.
  long long n = 1;
  if (AskYesNo("Do you want to combine several episodes into one?", "Please confirm") == platform::IDYES) {
    int howMany = 2;
    if (InputQuery().AskInt(howMany, "How many") == platform::IDOK) n = std::clamp<long long>(howMany, 1, b);
  }

  // The records must all be in the file before any entry is sized.
  if (room < 0 || b > room / 2 / c) {
    MessageBoxText("could not read entry", "ERROR IN READING PCLAMP 5.5 FILE");
    return -1;
  }
  // Records left over form one shorter entry at the end: 10 records joined by 3 give 3 full
  // entries and a rest of 1, so 4 entries.
  const long long full = b / n;
  const long long rest = b % n;
  const int entries = static_cast<int>(full + (rest ? 1 : 0));

  // A refused charge ends the read before any table is allocated.
  if (!ChargeRecording(request, entries, 1, 1, 1, b * c)) return -1;
  recording.AllocTables(entries, 1);
  Series& series = recording.GetSeries(0);
  series.VHold = 0;
  series.SampleTime = interval * 1e-6;
  // Factor for one raw count: with a header gain of 1 it is 1e-12 / 2048, about 4.9e-16.
  series.Gain = 1e-12 / gain / 2048;
  series.firstEntry = 0;
  series.entryCount = entries;
  series.NumAveraged = 1;
  recording.AllocStimSegments(0, 1);
  // Length of a full entry in seconds, as interval is in microseconds. A shorter last entry shares
  // this segment, since the series has only one.
  series.segments[0].T = static_cast<double>(n * c) * interval / 1e6;

  std::uint64_t position = kHeaderBytes;
  std::vector<unsigned char> raw;
  for (int k = 0; k < entries; ++k) {
    // Only the entry after the full ones takes the rest; raw is resized to match, so the last read
    // does not ask for more than the remaining records.
    const long long points = (k < full ? n : rest) * c;
    raw.resize(static_cast<std::size_t>(2 * points));
    file.Seek(position);
    if (file.Read(raw.data(), raw.size()) != raw.size()) {
      MessageBoxText("could not read entry", "ERROR IN READING PCLAMP 5.5 FILE");
      // Entries already filled are dropped too, so a failed read leaves no partial recording.
      recording.Clear();
      return -1;
    }
    std::vector<std::int32_t> samples(static_cast<std::size_t>(points));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = LoadLE<std::int16_t>(raw.data() + 2 * i);
    Entry& entry = recording.GetEntry(k);
    entry.AllocChannels(1);
    entry.SetChannelData(0, std::move(samples));
    position += raw.size();
  }
  recording.ApplySeriesScales();
  return 1;
}
