/*
 * Loads a whole KoPulse file into nested KoFile, KoSeries and Sweep objects. The reads follow the
 * file's byte order strictly, since each field starts where the one before it ended. KoFile hands
 * the file's version and one shared ReadBudget down to each series, which passes them on to its
 * sweeps and its stimulation. A failure at a lower level returns false through the levels above
 * and ends the load, leaving the objects partly filled; a gap-free list that stops early is the
 * exception.
 */
#include "formats/lab/KoFile.h"

#include <cstring>
#include <new>

#include "core/recording/Recording.h"
#include "platform/MessageBoxes.h"

namespace lab {

namespace {

constexpr char kMagic[] = "KoPulse";
// Leaves out the terminating zero of kMagic: sizeof kMagic would be 8, and the file holds only the
// 7 letters.
constexpr std::size_t kMagicSize = 7;

// The array's type sets how many bytes are consumed, so changing a member's element type or length
// shifts every field read after it.
template <typename T, std::size_t N>
bool ReadArray(BinaryFile& file, std::array<T, N>& values) {
  for (T& v : values)
    if (!ReadValue(file, v)) return false;
  return true;
}

// What each record costs in memory, from the moment it is read until the
// recording built from it is complete: the lab's record and its recording
// counterpart. Series and sweeps take many times their file bytes.
constexpr std::uint64_t kSeriesMemory = sizeof(KoSeries) + sizeof(Series);
// Two vector headers are counted per channel, samples and leak, whether or not the sweep has leak:
// 2 channels add 4 headers and 2 EntryChannel. The samples themselves are charged in ReadBlock.
std::uint64_t SweepMemory(int channels) {
  const std::uint64_t perChannel = 2 * sizeof(std::vector<std::int16_t>) + sizeof(EntryChannel);
  return sizeof(Sweep) + sizeof(Entry) + sizeof(EntryResults) + sizeof(FitCurve) +
         static_cast<std::uint64_t>(channels) * perChannel;
}
// A sample is kept as read (16 bits) and again as the recording's 32 bits.
constexpr std::uint64_t kSampleMemory = sizeof(std::int16_t) + sizeof(std::int32_t);

// Records up to `count`; one that cannot be read whole is dropped and ends
// the list, and the containing record goes on reading.
void ReadGapFreeList(BinaryFile& file, std::int32_t count, ListObject<GapFreeParams>& list) {
  list.Clear();
  // A count of zero or below leaves the list empty and is no failure.
  for (std::int32_t i = 0; i < count; ++i) {
    GapFreeParams params;
    if (!params.ReadFromFile(file)) return;
    list.Add(std::move(params));
  }
}

// One channel block of `points` 16-bit samples.
bool ReadBlock(BinaryFile& file, std::int32_t points, std::vector<std::int16_t>& block, const char* allocMessage,
               ReadBudget& budget) {
  // Widened to 64 bits before multiplying: 2147483647 points make 4294967294 bytes, more than 32
  // signed bits hold. The caller passes no negative count.
  const std::uint64_t bytes = static_cast<std::uint64_t>(points) * sizeof(std::int16_t);
  // Compared with the rest of the file before anything is allocated, so a wrong point count cannot
  // ask for gigabytes.
  if (bytes > file.BytesLeft()) {
    AlertBox("could not read data");
    return false;
  }
  // Each point is charged 2 + 4 = 6 bytes, so 1000 points cost 6000.
  if (!budget.Take(points, kSampleMemory)) {
    AlertBox(allocMessage);
    return false;
  }
  std::vector<unsigned char> raw;
  try {
    raw.resize(static_cast<std::size_t>(bytes));
    block.resize(static_cast<std::size_t>(points));
  } catch (const std::bad_alloc&) {
    AlertBox(allocMessage);
    return false;
  }
  if (!ReadBytes(file, bytes, raw.data())) {
    AlertBox("could not read data");
    return false;
  }
  // Sample i is put together from bytes 2i and 2i + 1, which keeps the result independent of the
  // machine's own byte order.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = LoadLE<std::int16_t>(raw.data() + 2 * i);
  return true;
}

}  // namespace

// --- Sweep ---

Sweep::Sweep() : time(SystemTime::Now()) {}

bool Sweep::ReadFromFile(BinaryFile& file, int version, ReadBudget& budget) {
  if (version < 2) {
    if (!ReadValue(file, gapFreeFlag)) return false;
    if (gapFreeFlag == 1) {
      std::int32_t count = 0;
      if (!ReadValue(file, count)) return false;
      ReadGapFreeList(file, count, gapFree);
    }
  }
  // The || chain evaluates left to right and stops at the first failure, so the order of the
  // operands is the file's layout.
  if (!ReadSystemTime(time, file) || !ReadArray(file, values) || !ReadValue(file, leakPresent) ||
      !ReadCountedString(label, file) || !ReadValue(file, points) || !ReadValue(file, bytesPerPoint) ||
      !ReadArray(file, doubles) || !ReadArray(file, ints) || !ReadValue(file, value) || !ReadArray(file, ints2))
    return false;
  // A sweep without points is kept as read; the recording leaves it out.
  const std::int32_t n = points > 0 ? points : 0;
  // The recording takes 16-bit samples; a block of another width would be misread.
  if (n > 0 && bytesPerPoint != 2) {
    AlertBox("Bytes per point not 2 in Sweep::ReadFromFile");
    return false;
  }
  if (channelCount < 1 || channelCount > kMaxChannels) return false;
  data.assign(static_cast<std::size_t>(channelCount), {});
  // Holds either one vector per channel or none at all; FillRecording tests its size before
  // indexing it.
  leak.assign(leakPresent ? static_cast<std::size_t>(channelCount) : 0, {});
  // Blocks alternate by channel: with two channels and leak, samples 0, leak 0, samples 1, leak 1.
  // A sweep without points goes through the same loop with blocks of 0 bytes.
  for (int c = 0; c < channelCount; ++c) {
    if (!ReadBlock(file, n, data[static_cast<std::size_t>(c)], "could not allocate data while reading file", budget))
      return false;
    if (leakPresent && !ReadBlock(file, n, leak[static_cast<std::size_t>(c)],
                                  "could not allocate P4pointer while reading file", budget))
      return false;
  }
  return true;
}

// --- KoSeries ---

KoSeries::KoSeries() : time(SystemTime::Now()) { scales.fill(1.0); }

bool KoSeries::ReadFromFile(BinaryFile& file, int version, ReadBudget& budget) {
  // The complement of the test in Sweep::ReadFromFile: version 1 has the flag in each sweep,
  // version 2 in the series. Both tests must change together, or the flag is read twice or not at
  // all.
  if (version > 1) {
    if (!ReadValue(file, gapFreeFlag)) return false;
    if (gapFreeFlag == 1) {
      std::int32_t count = 0;
      if (!ReadValue(file, count)) return false;
      ReadGapFreeList(file, count, gapFree);
    }
  }
  if (!ReadValue(file, channelCount)) return false;
  if (channelCount < 1) {
    AlertBox("NumberOfChannels <1 in KoSeries::ReadFromFile");
    return false;
  }
  // The limit is also the length of `scales`, which is indexed by channel when the recording is
  // filled.
  if (channelCount > kMaxChannels) {
    AlertBox("NumberOfChannels >16 in KoSeries::ReadFromFile");
    return false;
  }
  if (!ReadValue(file, sweepCount)) return false;
  if (sweepCount < 1) {
    AlertBox("Number of sweeps <1 in KoSeries::ReadFromFile");
    return false;
  }
  sweeps.Clear();
  for (std::int32_t i = 0; i < sweepCount; ++i) {
    // Sweeps are charged and added one at a time instead of sizing the list from sweepCount, so a
    // count far above what the file holds costs no memory up front.
    if (!budget.TakeEntries(1, SweepMemory(channelCount))) {
      AlertBox("could not allocate sweep");
      return false;
    }
    try {
      // Read in place inside the list, so the samples need not be moved afterwards. The reference
      // is used only until the next Add.
      Sweep& sweep = sweeps.Add(Sweep{});
      sweep.channelCount = channelCount;
      if (!sweep.ReadFromFile(file, version, budget)) return false;
    } catch (const std::bad_alloc&) {
      AlertBox("could not allocate sweep");
      return false;
    }
  }
  if (!ReadValue(file, stimulationPresent)) return false;
  if (stimulationPresent) {
    if (!stimulation.ReadFromFile(file, version, budget)) return false;
  } else {
    // Not a failure: reading goes on with the time field, and the stimulation keeps its defaults.
    AlertBox("stim not present");
  }
  if (!ReadSystemTime(time, file) || !ReadArray(file, values)) return false;
  for (auto& pair : flagPairs)
    if (!ReadArray(file, pair)) return false;
  for (auto& pair : flagPairs2)
    if (!ReadArray(file, pair)) return false;
  // All 16 scales are read whatever channelCount says, 128 bytes in every series.
  return ReadArray(file, scales) && ReadValue(file, numberAveraged) && ReadValue(file, polarity) &&
         ReadCountedString(label, file) && ReadValue(file, amplifierValue) && ReadValue(file, int3) &&
         ReadArray(file, ints4);
}

// --- KoFile ---

KoFile::KoFile() : time(SystemTime::Now()) {}

// Reads from the current position and, on a match, leaves the file just behind the magic, where
// ReadFromFile goes on with the version.
bool KoFile::IsKoPulse(BinaryFile& file) {
  if (file.GetLength() <= 9) return false;
  char magic[kMagicSize];
  return file.Read(magic, sizeof magic) == sizeof magic && std::memcmp(magic, kMagic, kMagicSize) == 0;
}

bool KoFile::ReadFromFile(BinaryFile& file, int& outVersion) {
  ReadBudget budget(file.GetLength());
  return ReadFromFile(file, outVersion, budget);
}

bool KoFile::ReadFromFile(BinaryFile& file, int& outVersion, ReadBudget& budget) {
  if (!IsKoPulse(file)) return false;
  if (!ReadValue(file, version) || !ReadValue(file, fileValue)) return false;
  series.Clear();
  if (!ReadValue(file, seriesCount)) return false;
  // Zero series pass here; ReadKoPulseFile refuses such a file later because no sweep holds
  // points.
  if (seriesCount < 0) {
    AlertBox("no of series < 0");
    return false;
  }
  for (std::int32_t i = 0; i < seriesCount; ++i) {
    if (!budget.Take(1, kSeriesMemory)) {
      AlertBox("could not allocate a series");
      return false;
    }
    try {
      if (!series.Add(KoSeries{}).ReadFromFile(file, version, budget)) return false;
    } catch (const std::bad_alloc&) {
      AlertBox("could not allocate a series");
      return false;
    }
  }
  if (!ReadSystemTime(time, file) || !ReadCountedString(text1, file) || !ReadCountedString(text2, file) ||
      !ReadArray(file, trailer))
    return false;
  // Set only after the trailer has been read, so a failed read leaves the caller's value alone.
  // The number found in the file stays in `version`.
  outVersion = 3;
  return true;
}

// Counts sweeps without points too, so the total can be higher than the number of entries in the
// recording.
int KoFile::CountSweeps() const {
  int total = 0;
  for (const KoSeries& s : series) total += s.sweeps.Count();
  return total;
}

// Drops the series and texts only; seriesCount keeps the number read and no longer matches the
// list.
void KoFile::Release() {
  series.Clear();
  text1.clear();
  text2.clear();
}

}  // namespace lab
