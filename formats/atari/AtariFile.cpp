/*
 * Reads the file in two passes over its entry table. The first parses and checks the records of
 * every acquisition and notes where its samples lie; the second loads the samples into the
 * recording's entries. The parsed records are then grouped into series, each described by its
 * first acquisition, and the scales are applied last. Memory is charged to the request before each
 * large allocation, so a refused charge ends the reading early with -1.
 */
#include "formats/atari/AtariFile.h"

#include <algorithm>
#include <new>

#include "core/recording/Recording.h"
#include "core/util/ByteOrder.h"
#include "platform/MessageBoxes.h"
#include "formats/atari/AtariSeriesGrouping.h"

namespace {

constexpr const char* kCaption = "ERROR IN READING ATARI FILE";

constexpr std::size_t kHeaderSize = 284;
// Byte offsets in the header: the two version words are 16 bits wide, the table's position and
// size 32 bits.
constexpr std::size_t kVersion = 18, kSecondVersion = 20, kTablePosition = 22, kTableSize = 26;
constexpr int kFirstVersion = 200, kLastVersion = 306;
// Version 200 stores its leak pulses at a quarter of the test pulse; 306
// has no leak samples and counts its samples in the acquisition record.
constexpr int kQuarterLeakVersion = 200, kCountedVersion = 306;

constexpr std::size_t kTableEntrySize = 8;
// In order: acquisition record, stimulus record, samples, leak samples, and a fifth entry that is
// stepped over.
constexpr int kEntriesPerAcquisition = 5;
// The part that ParseAcquisition reads: 28 bytes of fields and four floats, 28 + 4 * 4 = 44.
constexpr std::size_t kAcqRecordSize = 44;
// The part that ParseStimulus reads: 28 bytes of fields and six pairs of floats, 28 + 6 * 8 = 76.
constexpr std::size_t kStimRecordSize = 76;

struct TableEntry {
  std::int64_t position = 0;
  std::int64_t size = 0;
};

// Subtracts from the length instead of adding position and size, so large values cannot overflow.
// An empty part right at the end of the file fits.
bool Fits(std::int64_t position, std::int64_t size, std::uint64_t length) {
  return position >= 0 && size >= 0 && static_cast<std::uint64_t>(position) <= length &&
         static_cast<std::uint64_t>(size) <= length - static_cast<std::uint64_t>(position);
}

// The range is checked before the buffer is sized, so a false size in the file cannot ask for more
// memory than the file has bytes.
bool ReadBytesAt(BinaryFile& file, std::int64_t position, std::size_t n, std::vector<unsigned char>& out) {
  if (!Fits(position, static_cast<std::int64_t>(n), file.GetLength())) return false;
  out.assign(n, 0);
  file.Seek(static_cast<std::uint64_t>(position));
  return file.Read(out.data(), n) == n;
}

// Returns the reader's failure code, so that a caller can show the message and leave in one
// statement.
int Fail(const char* text) {
  MessageBoxText(text, kCaption);
  return -1;
}

// `b` must hold kAcqRecordSize bytes, as the fields are taken without a test; ReadAtariFile makes
// sure of it.
void ParseAcquisition(const std::vector<unsigned char>& b, AtariAcqRecord& r) {
  FieldReader f(b.data(), b.size(), true);
  r.time = *f.F32(0);
  r.timer = *f.F32(4);
  r.holdingVoltage = *f.F32(8);
  r.scale = *f.F32(12);
  r.sampleInterval = *f.F32(16);
  r.storedSamples = *f.I32(20);
  r.filter = *f.F32(24);
  for (std::size_t k = 0; k < r.acqExtra.size(); ++k) r.acqExtra[k] = *f.F32(28 + 4 * k);
}

// False when the record states more segments than it stores.
bool ParseStimulus(const std::vector<unsigned char>& b, AtariAcqRecord& r) {
  FieldReader f(b.data(), b.size(), true);
  r.stimInterval = *f.F32(0);
  r.stimValue4 = *f.F32(4);
  r.numAveraged = *f.I16(8);
  r.stimValue10 = *f.I16(10);
  r.stimValue12 = *f.F32(12);
  r.stimValue16 = *f.I16(16);
  r.stimValue18 = *f.I16(18);
  r.leakFlag = *f.I16(20);
  r.leakHold = *f.F32(22);
  r.segmentCount = *f.I16(26);
  // All six pairs are read whatever the count says; the pairs beyond segmentCount are not used for
  // the series.
  for (int j = 0; j < AtariAcqRecord::kMaxSegments; ++j) {
    r.voltage[static_cast<std::size_t>(j)] = *f.F32(28 + 8 * static_cast<std::size_t>(j));
    r.duration[static_cast<std::size_t>(j)] = *f.F32(32 + 8 * static_cast<std::size_t>(j));
  }
  return r.segmentCount >= 0 && r.segmentCount <= AtariAcqRecord::kMaxSegments;
}

bool ReadTrace(BinaryFile& file, std::int64_t position, std::int64_t n, std::vector<std::int16_t>& out) {
  // The limit on n comes first so that 2 * n cannot overflow in the test of the range.
  if (n < 0 || n > std::int64_t{1} << 40 || !Fits(position, 2 * n, file.GetLength())) return false;
  out.assign(static_cast<std::size_t>(n), 0);
  file.Seek(static_cast<std::uint64_t>(position));
  const std::size_t bytes = 2 * static_cast<std::size_t>(n);
  if (file.Read(out.data(), bytes) != bytes) return false;
  ByteSwapShortArray(out.data(), n);
  return true;
}

// A stored leak flag without stored leak samples has nothing to read.
bool HasLeak(const AtariAcqRecord& r, int version) {
  // The charge for samples and the loading both ask this, so what is paid for and what is read
  // agree.
  return r.leakFlag != 0 && version != kCountedVersion && r.leakPosition >= 0;
}

}  // namespace

// Narrower than ReadAtariFile, which takes every version from 200 to 306 and looks at the first
// version word only.
bool IsAtariFile(BinaryFile& file) {
  unsigned char header[kHeaderSize];
  file.Seek(0);
  if (file.Read(header, sizeof header) != sizeof header) return false;
  const std::int16_t first = LoadBE<std::int16_t>(header + kVersion);
  const std::int16_t second = LoadBE<std::int16_t>(header + kSecondVersion);
  return first == second && (first == kFirstVersion || first == kLastVersion);
}

int ReadAtariFile(ReadRequest& request) {
  BinaryFile& file = request.file;
  const std::uint64_t length = file.GetLength();
  std::vector<unsigned char> header;
  if (!ReadBytesAt(file, 0, kHeaderSize, header)) return Fail("could not read header");
  const int version = LoadBE<std::int16_t>(header.data() + kVersion);
  const std::int64_t tablePosition = LoadBE<std::int32_t>(header.data() + kTablePosition);
  const std::int64_t tableSize = LoadBE<std::int32_t>(header.data() + kTableSize);
  if (version < kFirstVersion || version > kLastVersion) return Fail("Unknown Version");

  std::vector<unsigned char> table;
  if (tableSize < 0 || !ReadBytesAt(file, tablePosition, static_cast<std::size_t>(tableSize), table))
    return Fail("could not read entry");
  // Whole acquisitions only: a table of 100 bytes has 12 entries, which make 2 acquisitions, and
  // the rest is ignored. The 32-bit table size also keeps n well within an int.
  const std::int64_t n = tableSize / static_cast<std::int64_t>(kTableEntrySize) / kEntriesPerAcquisition;
  if (n < 1) return Fail("less than 1 entry");
  if (!Charge(request, n, sizeof(AtariAcqRecord)) || !ChargeEntries(request, n, 1)) return -1;
  // `k` counts entries over the whole table: the samples of acquisition 2 are entry 5 * 2 + 2 =
  // 12, at byte 96.
  auto entryAt = [&](std::int64_t k) {
    const unsigned char* p = table.data() + k * static_cast<std::int64_t>(kTableEntrySize);
    return TableEntry{LoadBE<std::int32_t>(p), LoadBE<std::int32_t>(p + 4)};
  };

  // Acquisition and stimulus records are read only as far as this reader
  // knows them; larger stored sizes are allowed, smaller ones are not.
  std::vector<AtariAcqRecord> acq(static_cast<std::size_t>(n));
  std::vector<unsigned char> bytes;
  for (std::int64_t a = 0; a < n; ++a) {
    AtariAcqRecord& r = acq[static_cast<std::size_t>(a)];
    const TableEntry acqEntry = entryAt(kEntriesPerAcquisition * a);
    const TableEntry stimEntry = entryAt(kEntriesPerAcquisition * a + 1);
    const TableEntry sampleEntry = entryAt(kEntriesPerAcquisition * a + 2);
    const TableEntry leakEntry = entryAt(kEntriesPerAcquisition * a + 3);
    // The full stated size must lie in the file, even though only the known first part is read.
    if (acqEntry.size < static_cast<std::int64_t>(kAcqRecordSize) || !Fits(acqEntry.position, acqEntry.size, length) ||
        !ReadBytesAt(file, acqEntry.position, kAcqRecordSize, bytes))
      return Fail("could not read AQ entry");
    ParseAcquisition(bytes, r);
    if (stimEntry.size < static_cast<std::int64_t>(kStimRecordSize) || !Fits(stimEntry.position, stimEntry.size, length) ||
        !ReadBytesAt(file, stimEntry.position, kStimRecordSize, bytes) || !ParseStimulus(bytes, r))
      return Fail("could not read STIM entry");
    // A part the table places outside the file is a damaged table.
    if (!Fits(sampleEntry.position, sampleEntry.size, length)) return Fail("could not read entry");
    if (leakEntry.size != 0 && !Fits(leakEntry.position, leakEntry.size, length))
      return Fail("could not read P4 data of entry");
    r.samplePosition = sampleEntry.position;
    // The table gives sizes in bytes and a sample takes two, so 2048 bytes are 1024 samples. A
    // negative stored count is refused later by ReadTrace.
    r.numSamples = version == kCountedVersion ? r.storedSamples : sampleEntry.size / 2;
    r.leakPosition = leakEntry.size == 0 ? -1 : leakEntry.position;
  }

  // Entries may share one sample block; each pays for its own copy.
  long long samples = 0;
  // A negative count adds nothing here, so it cannot lower the sum that the other acquisitions
  // must pay.
  for (const AtariAcqRecord& r : acq) samples += (HasLeak(r, version) ? 2 : 1) * std::max<long long>(r.numSamples, 0);
  if (!ChargeSamples(request, samples)) return -1;

  Recording& rec = request.recording;
  rec.header.SetVersionText("1.0");
  rec.header.headerValue1 = 1.0;
  rec.header.SetUnitText("A");
  rec.header.headerValue2 = 1;
  rec.header.headerValue3 = acq[0].timer;
  rec.AllocEntryTables(static_cast<int>(n));

  // Both buffers are reused from one acquisition to the next; `leak` belongs to the current one
  // only when hasLeak is true.
  std::vector<std::int16_t> trace, leak;
  for (std::int64_t a = 0; a < n; ++a) {
    const AtariAcqRecord& r = acq[static_cast<std::size_t>(a)];
    Entry& entry = rec.GetEntry(static_cast<int>(a));
    entry.timer = r.timer;
    entry.time = r.time;
    entry.AllocChannels(1);
    const bool hasLeak = HasLeak(r, version);
    if (!ReadTrace(file, r.samplePosition, r.numSamples, trace)) return Fail("could not read entry");
    if (hasLeak) {
      // The leak trace is read with the sample count of the main trace, so both have the same
      // length.
      if (!ReadTrace(file, r.leakPosition, r.numSamples, leak)) return Fail("could not read P4 data of entry");
      if (version == kQuarterLeakVersion) {
        for (std::size_t i = 0; i < trace.size(); ++i) {
          // The leak is scaled first because the subtraction needs its full size: a leak of -25
          // becomes -100, and a sample of 500 becomes 600.
          leak[i] = static_cast<std::int16_t>(leak[i] * 4);
          trace[i] = static_cast<std::int16_t>(trace[i] - leak[i]);
        }
      }
    }
    try {
      entry.SetChannelData(0, std::vector<std::int32_t>(trace.begin(), trace.end()));
      if (hasLeak) entry.SetChannelLeak(0, std::vector<std::int32_t>(leak.begin(), leak.end()));
    } catch (const std::bad_alloc&) {
      AlertBox("ERROR IN ALLOC in INTDATA IN READ ATARI");
      return -1;
    }
  }

  std::vector<AtariSeriesGroup> groups;
  const int seriesCount = GroupAtariSeries(acq, groups);
  long long segments = 0;
  // Segments are stored once per series, so only the first acquisition of each group counts.
  // ParseStimulus has already held each count to 0 through 6.
  for (const AtariSeriesGroup& g : groups) segments += acq[static_cast<std::size_t>(g.first)].segmentCount;
  if (!ChargeSeries(request, seriesCount) || !ChargeSegments(request, segments)) return -1;
  rec.AllocSeriesTable(seriesCount);
  for (int s = 0; s < seriesCount; ++s) {
    const AtariSeriesGroup& g = groups[static_cast<std::size_t>(s)];
    // The first acquisition can speak for the group because the grouping compared these settings
    // before it let others join.
    const AtariAcqRecord& c = acq[static_cast<std::size_t>(g.first)];
    Series& series = rec.GetSeries(s);
    series.channelCount = 1;
    series.spare = 0;
    series.VHold = c.holdingVoltage;
    series.Filter = c.filter;
    series.SampleTime = c.sampleInterval;
    series.StimInterval = c.stimInterval;
    series.Gain = c.scale;
    series.seriesWord = c.leakFlag;
    series.SetComment("");
    series.entryCount = g.count;
    series.firstEntry = g.first;
    series.NumAveraged = c.numAveraged;
    series.P4Hold = c.leakHold;
    rec.AllocStimSegments(s, c.segmentCount);
    for (int j = 0; j < series.GetSegmentCount(); ++j) {
      StimSegment& seg = series.segments[static_cast<std::size_t>(j)];
      seg.V = c.voltage[static_cast<std::size_t>(j)];
      seg.T = c.duration[static_cast<std::size_t>(j)];
      // V and T keep the first acquisition's values and the step goes beside them: voltages of
      // -80, -70 and -60 give V = -80 and DV = 10.
      if (g.stepType != 0 && j == g.segment) {
        seg.type = static_cast<std::int16_t>(g.stepType);
        if (g.stepType == 1) seg.DV = g.step;
        if (g.stepType == 2) seg.DT = g.step;
      }
    }
  }
  // Comes after the loop because by then every series has its Gain and its range of entries.
  rec.ApplySeriesScales();
  return 1;
}
