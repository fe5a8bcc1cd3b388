/*
 * Walks the binary .pul and .pgf trees of a HEKA Pulse recording into four flat tables
 * (stimulations, segments, series, sweeps) and reads a sweep's samples from the .dat file on
 * demand. A layout chosen by the constructor holds the record sizes and offsets in which the file
 * versions differ, so one set of record readers serves them all. CheckVersion tests whether a file
 * belongs to a layout; ReadTrees must succeed before ReadSweepData, which looks its sweep up in
 * the table. The byte order in swap_ is shared by the record readers and has to be set before any
 * of them runs.
 */
#include "formats/heka/PulseTreeReader.h"

#include <algorithm>
#include <cstring>

#include "core/util/ByteOrder.h"
#include "platform/MessageBoxes.h"
#include "formats/heka/PulseCompanions.h"

namespace {

// Offsets within the records.
constexpr std::size_t kRootVersionOffset = 2;
// The version text takes bytes 2 to 29 of the root record, so the root text starts right behind it
// at 30.
constexpr std::size_t kRootVersionSize = 28;
constexpr std::size_t kRootTextOffset = 30;
// File positions less the 24 bytes before the root record: 454 becomes 430 and 462 becomes 438
// within the block ReadRoot loads.
constexpr std::size_t kRootValueOffset = 454 - 24;
constexpr std::size_t kRootGroupCountOffset = 462 - 24;

constexpr std::size_t kStimNameOffset = 14, kStimNameSize = 14;
constexpr std::size_t kStimSampleInterval = 28;
constexpr std::size_t kStimInterval = 44;
constexpr std::size_t kStimLeakCount = 90;
constexpr std::size_t kStimLeakHold = 102;

constexpr std::size_t kSegClass = 0, kSegAtHolding = 1, kSegVoltage = 2, kSegDuration = 10;
constexpr std::size_t kSegVoltageFactor = 18, kSegVoltageIncrement = 26;
constexpr std::size_t kSegDurationFactor = 34, kSegDurationIncrement = 42;

constexpr std::size_t kSeriesFilter = 8, kSeriesHolding = 16, kSeriesTimer = 64;
constexpr std::size_t kSeriesMode = 120, kSeriesComment = 123, kSeriesCommentSize = 80;

constexpr std::size_t kSweepTime = 0, kSweepStim = 8, kSweepAveraged = 16, kSweepSecond = 21;
constexpr std::size_t kSweepLabel = 22, kSweepLabelSize = 14;
constexpr std::size_t kSweepPoints = 36, kSweepData = 40, kSweepScale = 48;

// Loads n bytes, or returns false when they do not all lie in the file. The position is tested
// first, so the subtraction cannot wrap: in a file of 100 bytes, 8 bytes at 96 fail because only 4
// are left. The range test also comes before the buffer is sized. After a failure the contents of
// `bytes` are not to be used.
bool ReadBlock(BinaryFile& file, std::uint64_t position, std::size_t n, std::vector<unsigned char>& bytes) {
  if (position > file.GetLength() || n > file.GetLength() - position) return false;
  bytes.assign(n, 0);
  file.Seek(position);
  return file.Read(bytes.data(), n) == n;
}

// These families name their class in the messages and stay silent in ReadTrees when a companion
// cannot be opened; the Mac and Pulsed families report that.
bool IsClassFamily(PulseFamily f) { return f == PulseFamily::kPulse8 || f == PulseFamily::kV807; }

}  // namespace

// --- layouts ---

PulseTreeLayout PulseTreeLayout::Pulse8(const std::string& className, std::vector<std::string> versions,
                                        const std::string& suffix, bool shortSweeps) {
  // Fields not set here keep the defaults of PulseTreeLayout, so a changed default reaches these
  // versions too.
  PulseTreeLayout l;
  l.family = PulseFamily::kPulse8;
  l.className = className;
  l.versionTexts = std::move(versions);
  l.stimSuffix = suffix;
  l.sampleSuffix = "Pulse" + suffix;
  l.sweepBoxes = !shortSweeps;
  // The step is longer than the part that must be present: records lie 204 bytes apart, but the
  // last one in the file is accepted with 198.
  if (shortSweeps) {
    l.sweepRead = 198;
    l.sweepStep = 204;
  }
  return l;
}

PulseTreeLayout PulseTreeLayout::V807() {
  PulseTreeLayout l;
  l.family = PulseFamily::kV807;
  l.className = "PulseK0123M";
  l.versionTexts = {"v8.07"};
  l.stimSuffix = "K0123M1";
  l.sampleSuffix = "PulseK0123M1";
  // The segment count is the last field of the block: 376 plus its 4 bytes gives 380.
  l.stimRead = 380;
  l.stimCountOffset = 376;
  l.stimStep = 380;
  l.sweepRead = 198;
  l.sweepStep = 198;
  l.sweepLabel = true;
  return l;
}

PulseTreeLayout PulseTreeLayout::Mac() {
  PulseTreeLayout l;
  l.family = PulseFamily::kMac;
  l.sampleSuffix = "MAC";
  l.stimRead = 354;
  // The count ends the record here as well, 350 + 4 = 354. The sweep count of a series has only 16
  // bits, which is why 400 + 2 = 402 closes that record.
  l.stimCountOffset = 350;
  l.stimStep = 354;
  l.seriesRead = 402;
  l.sweepCountOffset = 400;
  l.seriesStep = 402;
  l.sweepCountIs16 = true;
  l.modeIsByte = true;
  l.sweepRead = 182;
  l.sweepStep = 182;
  return l;
}

// The record sizes depend on the version text in the .pul root, which is unknown at construction.
// The constructor therefore takes the default text, and ReadTrees replaces the layout once the
// root is read.
PulseTreeLayout PulseTreeLayout::Pulsed(const std::string& versionText) {
  PulseTreeLayout l;
  l.family = PulseFamily::kPulsed;
  l.sampleSuffix = "MAC";
  l.stimRead = 380;
  l.stimCountOffset = 376;
  l.stimStep = 380;
  if (versionText == "v8.53") {
    // The count now lies past the 380 bytes of stimRead (408 + 4 = 412), so ReadStimulation
    // fetches it with a read of its own.
    l.stimCountOffset = 408;
    l.stimStep = 412;
  }
  l.sweepRead = 198;
  l.sweepStep = versionText == "v8.41" || versionText == "v8.53" ? 204 : 198;
  return l;
}

// Of these constructors, this one alone accepts two version texts and uses the short sweep
// records.
Pulse86::Pulse86() : PulseTreeReader(PulseTreeLayout::Pulse8("Pulse86", {"v8.61", "v8.60"}, "861", true)) {}
Pulse865::Pulse865() : PulseTreeReader(PulseTreeLayout::Pulse8("Pulse865", {"v8.65"}, "8651", false)) {}
Pulse870::Pulse870() : PulseTreeReader(PulseTreeLayout::Pulse8("Pulse870", {"v8.70"}, "8701", false)) {}
Pulse874::Pulse874() : PulseTreeReader(PulseTreeLayout::Pulse8("Pulse874", {"v8.74"}, "8741", false)) {}
Pulse78Qel::Pulse78Qel()
    : PulseTreeReader(PulseTreeLayout::Pulse8("Pulse78Qel", {"v8.80"}, "78Qel1", false)) {}
PulseK0123M::PulseK0123M() : PulseTreeReader(PulseTreeLayout::V807()) {}
MacPulseTree::MacPulseTree() : PulseTreeReader(PulseTreeLayout::Mac()) {}
Pulsed78Tree::Pulsed78Tree() : PulseTreeReader(PulseTreeLayout::Pulsed()) {}

// --- helpers ---

std::string PulseTreeReader::CompanionPath(const std::string& datPath, const char* extension) {
  // An empty path stands for a companion that was not found; OpenCompanions tests for it before
  // opening.
  return FindPulseCompanion(datPath, extension).value_or("");
}

// The tables refer to each other by index (firstSegment, firstSweep), so they are emptied
// together. The root, the byte order and the layout stay as they are.
void PulseTreeReader::ClearTables() {
  companionBytes_ = 0;
  stims_.clear();
  segments_.clear();
  series_.clear();
  sweeps_.clear();
}

// Samples of Mac files are swapped even when swap_ is 0; for the other families swap_ decides.
bool PulseTreeReader::SwapsSamples() const { return layout_.family == PulseFamily::kMac || swap_ != 0; }
// Mac files keep the stimulation count big-endian whatever the order found.
bool PulseTreeReader::SwapsStimCount() const { return SwapsSamples(); }

// The four single-value readers return nothing when the value does not lie wholly in the file. The
// wider ones follow swap_ alone, without the special rule for Mac files in SwapsSamples.
std::optional<std::int16_t> PulseTreeReader::ReadInt16At(std::uint64_t position, BinaryFile& file) const {
  std::vector<unsigned char> b;
  if (!ReadBlock(file, position, 2, b)) return std::nullopt;
  return LoadOrder<std::int16_t>(b.data(), swap_ != 0);
}

std::optional<std::int32_t> PulseTreeReader::ReadInt32At(std::uint64_t position, BinaryFile& file) const {
  std::vector<unsigned char> b;
  if (!ReadBlock(file, position, 4, b)) return std::nullopt;
  return LoadOrder<std::int32_t>(b.data(), swap_ != 0);
}

std::optional<double> PulseTreeReader::ReadDoubleAt(std::uint64_t position, BinaryFile& file) const {
  std::vector<unsigned char> b;
  if (!ReadBlock(file, position, 8, b)) return std::nullopt;
  return LoadOrder<double>(b.data(), swap_ != 0);
}

std::optional<std::uint8_t> PulseTreeReader::ReadByteAt(std::uint64_t position, BinaryFile& file) const {
  std::vector<unsigned char> b;
  if (!ReadBlock(file, position, 1, b)) return std::nullopt;
  return b[0];
}

// Both files must open. With `report` false a missing companion is no error, as in CheckVersion,
// where it only means that the file is not of this kind.
bool PulseTreeReader::OpenCompanions(const std::string& datPath, BinaryFile& pul, BinaryFile& pgf, bool report) {
  const std::string pulPath = CompanionPath(datPath, "pul");
  const std::string pgfPath = CompanionPath(datPath, "pgf");
  if (pulPath.empty() || !pul.Open(pulPath, BinaryFile::Mode::Read)) {
    if (report) MessageBoxText("could not open pul file", "ERROR IN READING MAC-FILE");
    return false;
  }
  if (pgfPath.empty() || !pgf.Open(pgfPath, BinaryFile::Mode::Read)) {
    if (report) MessageBoxText("could not open pgf file", "ERROR IN READING MAC-FILE");
    return false;
  }
  return true;
}

// --- record readers ---

long long PulseTreeReader::ReadRoot(PulseRootRecord& root, BinaryFile& pul) {
  // The fields below are taken without a test, so kPulRootRead must reach at least byte 442, the
  // end of the group count (438 + 4).
  if (!ReadBlock(pul, kPulRootPosition, kPulRootRead, root.bytes)) {
    MessageBoxText("could not read Root", "ERROR IN READING PUL FILE");
    return -1;
  }
  FieldReader f(root.bytes.data(), root.bytes.size(), swap_ != 0);
  root.versionText = *f.Text(kRootVersionOffset, kRootVersionSize);
  std::memcpy(root.rootText.data(), root.bytes.data() + kRootTextOffset, root.rootText.size());
  root.rootValue = *f.F64(kRootValueOffset);
  // The sign is not checked here; ReadTrees refuses a negative count before it walks the groups.
  root.groupCount = *f.I32(kRootGroupCountOffset);
  return static_cast<long long>(kFirstGroupPosition);
}

// Returns the distance to what follows the record, here its first segment, or -1. A Mac file gets
// no message at this level, only the one from ReadStimulationTree.
long long PulseTreeReader::ReadStimulation(std::uint64_t position, PulseStimulation& stim, BinaryFile& pgf) {
  auto fail = [&]() -> long long {
    if (IsClassFamily(layout_.family))
      MessageBoxText("could not read stim ", "ERROR IN READING stim " + layout_.stimSuffix + " FILE");
    else if (layout_.family == PulseFamily::kPulsed)
      MessageBoxText("could not read stim ", "ERROR IN READING PUL FILE");
    return -1;
  };
  if (!ReadBlock(pgf, position, layout_.stimRead, stim.bytes)) return fail();
  FieldReader f(stim.bytes.data(), stim.bytes.size(), swap_ != 0);
  // The segment count of some versions lies beyond the bytes that must be
  // present; then it is read on its own and must be in the file as well.
  std::optional<std::int32_t> count = f.I32(layout_.stimCountOffset);
  if (!count) count = ReadInt32At(position + layout_.stimCountOffset, pgf);
  if (!count || *count < 0) return fail();
  // Only the count was tested: stimRead must cover byte 110, where the leak holding voltage ends
  // (102 + 8), or these values would be missing.
  stim.name = *f.Text(kStimNameOffset, kStimNameSize);
  stim.sampleInterval = *f.F64(kStimSampleInterval);
  stim.stimInterval = *f.F64(kStimInterval);
  stim.leakCount = *f.I32(kStimLeakCount);
  stim.leakHold = *f.F64(kStimLeakHold);
  stim.segmentCount = *count;
  return static_cast<long long>(layout_.stimStep);
}

long long PulseTreeReader::ReadStimSegment(std::uint64_t position, PulseSegment& segment, BinaryFile& pgf) {
  std::vector<unsigned char> bytes;
  if (!ReadBlock(pgf, position, layout_.segmentRead, bytes)) {
    if (IsClassFamily(layout_.family)) {
      // Drops the leading "Pulse" of the class name: Pulse865 is reported as StimSegV865.
      std::string shortName = layout_.className.substr(layout_.className.rfind("Pulse") == 0 ? 5 : 0);
      MessageBoxText("could not read StimSegV" + shortName, "ERROR IN READING pgf FILE in " + layout_.className);
    } else if (layout_.family == PulseFamily::kPulsed) {
      MessageBoxText("could not read StimSegV78", "ERROR IN READING PUL FILE");
    }
    return -1;
  }
  // segmentRead must cover 50 bytes, up to the end of the duration increment (42 + 8).
  FieldReader f(bytes.data(), bytes.size(), swap_ != 0);
  segment.segmentClass = *f.U8(kSegClass);
  segment.atHolding = *f.U8(kSegAtHolding);
  segment.voltage = *f.F64(kSegVoltage);
  segment.duration = *f.F64(kSegDuration);
  segment.voltageFactor = *f.F64(kSegVoltageFactor);
  segment.voltageIncrement = *f.F64(kSegVoltageIncrement);
  segment.durationFactor = *f.F64(kSegDurationFactor);
  segment.durationIncrement = *f.F64(kSegDurationIncrement);
  return static_cast<long long>(layout_.segmentStep);
}

long long PulseTreeReader::ReadSeriesRecord(std::uint64_t position, PulseSeriesRecord& series, BinaryFile& pul) {
  if (!ReadBlock(pul, position, layout_.seriesRead, series.bytes)) return -1;
  FieldReader f(series.bytes.data(), series.bytes.size(), swap_ != 0);
  series.filter = *f.F64(kSeriesFilter);
  series.holdingVoltage = *f.F64(kSeriesHolding);
  series.timer = *f.F64(kSeriesTimer);
  // Mac records keep the mode in one byte. Reading 16 bits there would mix in the byte behind it.
  series.recordingMode = layout_.modeIsByte ? static_cast<std::int16_t>(*f.U8(kSeriesMode)) : *f.I16(kSeriesMode);
  series.comment = *f.Text(kSeriesComment, kSeriesCommentSize);
  series.sweepCount = layout_.sweepCountIs16 ? *f.I16(layout_.sweepCountOffset) : *f.I32(layout_.sweepCountOffset);
  // A negative count would make the sweep loop skip silently and misplace the records after it.
  // Zero passes here; BuildPulseRecording refuses such a series later.
  if (series.sweepCount < 0) return -1;
  return static_cast<long long>(layout_.seriesStep);
}

long long PulseTreeReader::ReadSweepRecord(std::uint64_t position, PulseSweepRecord& sweep, BinaryFile& pul) {
  if (!ReadBlock(pul, position, layout_.sweepRead, sweep.bytes)) return -1;
  FieldReader f(sweep.bytes.data(), sweep.bytes.size(), swap_ != 0);
  sweep.time = *f.F64(kSweepTime);
  // Kept as stored, even below 1: whether such a number is corrected or refused is decided when
  // the recording is built.
  sweep.stimulation = *f.I32(kSweepStim);
  sweep.numAveraged = *f.I32(kSweepAveraged);
  sweep.secondTrace = *f.U8(kSweepSecond);
  if (layout_.sweepLabel) sweep.label = *f.Text(kSweepLabel, kSweepLabelSize);
  sweep.points = *f.I32(kSweepPoints);
  // Stored as 32 unsigned bits, so positions from 2 GB up to 4 GB do not turn negative. For Mac
  // files ReadEntries overwrites it with a running position.
  sweep.dataPosition = *f.U32(kSweepData);
  sweep.scale = *f.F64(kSweepScale);
  // ReadSweepData turns the count into an unsigned byte length, where a negative value would
  // become huge.
  if (sweep.points < 0) return -1;
  return static_cast<long long>(layout_.sweepStep);
}

// --- the version check ---

int PulseTreeReader::CheckVersion(const std::string& datPath, int* swap) {
  // Returns 1 when the .pul version text is one of the layout's, else 0. It leaves its findings in
  // swap_ and root_ but fills no tables.
  BinaryFile pul, pgf;
  if (!OpenCompanions(datPath, pul, pgf, false)) return 0;
  std::vector<unsigned char> root;
  if (!ReadBlock(pgf, kPgfRootPosition, 8, root)) {
    MessageBoxText("could not read stim root", "ERROR IN READING PGF FILE");
    return 0;
  }
  // The word is read as little-endian and compared both ways. Bytes 08 00 give 8 at once; bytes 00
  // 08 give 2048, which reversed is 8 and so means swapped order.
  const std::int16_t stored = LoadLE<std::int16_t>(root.data());
  const std::int16_t exchanged = ReverseBytes(stored);
  if (layout_.family == PulseFamily::kV807) {
    // An unswapped 8 rules this layout out, while 7 in either order or a swapped 8 goes on to the
    // text comparison.
    if (stored == 8) return 0;
    swap_ = exchanged == 7 || exchanged == 8 ? 1 : 0;
  } else {
    // Version 7 stimulus files belong to the Mac reader.
    swap_ = 0;
    // Any word other than 7 or 8, in both orders, goes on unswapped and leaves the decision to the
    // version text.
    if (stored == 7) return 0;
    if (stored != 8) {
      if (exchanged == 7) {
        swap_ = 1;
        return 0;
      }
      if (exchanged == 8) swap_ = 1;
    }
  }
  if (ReadRoot(root_, pul) < 0) return 0;
  // Written as soon as the root is read, even if the text then does not match; the order counts
  // only together with a result of 1.
  if (swap) *swap = swap_;
  return std::find(layout_.versionTexts.begin(), layout_.versionTexts.end(), root_.versionText) !=
                 layout_.versionTexts.end()
             ? 1
             : 0;
}

// --- the trees ---

bool PulseTreeReader::CheckMagic(BinaryFile& pgf) {
  char magic[4] = {};
  pgf.Seek(0);
  const bool complete = pgf.Read(magic, 4) == 4;
  // The magic is one 32-bit word, so its letters show the byte order: "Tree" in big-endian files,
  // "eerT" in little-endian ones. A wrong swap_ is thus caught here before any record is read.
  const bool bigEndian = layout_.family == PulseFamily::kMac || swap_ != 0;
  if (bigEndian) {
    if (!complete) {
      MessageBoxText("could not read Magic number", "ERROR IN READING PGF FILE");
      return false;
    }
    if (std::memcmp(magic, "Tree", 4) != 0) {
      MessageBoxText("wrong Magic number", "ERROR IN READING PGF FILE");
      return false;
    }
    return true;
  }
  if (!complete || std::memcmp(magic, "eerT", 4) != 0) {
    MessageBoxText("wrong Magic number in PC file", "ERROR IN READING PGF FILE");
    return false;
  }
  return true;
}

bool PulseTreeReader::ReadStimulationTree(BinaryFile& pgf) {
  const std::string inClass = IsClassFamily(layout_.family) ? " in " + layout_.className : "";
  std::vector<unsigned char> root;
  std::int32_t count = -1;
  // The count follows the 16-bit version word, hence the 2. If the block cannot be read, count
  // stays -1 and shares the refusal of a negative number.
  if (ReadBlock(pgf, kPgfRootPosition, 8, root)) count = LoadOrder<std::int32_t>(root.data() + 2, SwapsStimCount());
  if (count < 0) {
    MessageBoxText("could not read stim root", "ERROR IN READING PGF FILE");
    return false;
  }
  // Each stimulation is followed directly by its segments, then by the next stimulation. With
  // 380-byte records and 3 segments, the next one begins 380 + 3 * segmentStep further on, so a
  // wrong step misreads all that follows.
  std::uint64_t position = kFirstStimPosition;
  for (std::int32_t k = 0; k < count; ++k) {
    PulseStimulation stim;
    if (ReadStimulation(position, stim, pgf) < 0) {
      MessageBoxText("could not read stim record", "ERROR IN READING PGF FILE" + inClass);
      return false;
    }
    position += layout_.stimStep;
    // Taken before the segments are added: if the first stimulation has 3 segments, the second
    // starts at index 3.
    stim.firstSegment = static_cast<int>(segments_.size());
    for (std::int32_t j = 0; j < stim.segmentCount; ++j) {
      PulseSegment segment;
      if (ReadStimSegment(position, segment, pgf) < 0) {
        MessageBoxText("could not read stim segment" + inClass, "ERROR IN READING PGF FILE");
        if (layout_.family == PulseFamily::kPulsed) {
          MessageBoxIntAsDouble(j, "i");
          MessageBoxIntAsDouble(stim.segmentCount, "stim.Nchild");
        }
        return false;
      }
      position += layout_.segmentStep;
      segments_.push_back(segment);
    }
    stims_.push_back(std::move(stim));
  }
  return true;
}

// Walks groups, their series and the sweeps of each series in file order. Groups are not kept, so
// series of all groups form one list.
bool PulseTreeReader::ReadPulseTree(BinaryFile& pul) {
  const std::string inClass = IsClassFamily(layout_.family) ? " in " + layout_.className : "";
  auto seriesFailed = [&] {
    MessageBoxText("could not read series ", "ERROR IN READING PUL FILE" + inClass);
    return false;
  };
  std::uint64_t position = kFirstGroupPosition;
  for (std::int32_t g = 0; g < root_.groupCount; ++g) {
    // Of the group record only the number of its series is read; kGroupStep then leads to the
    // first of them.
    std::optional<std::int32_t> seriesInGroup = ReadInt32At(position + kGroupCountOffset, pul);
    if (!seriesInGroup || *seriesInGroup < 0) return seriesFailed();
    position += kGroupStep;
    for (std::int32_t s = 0; s < *seriesInGroup; ++s) {
      PulseSeriesRecord series;
      if (ReadSeriesRecord(position, series, pul) < 0) return seriesFailed();
      position += layout_.seriesStep;
      // The index runs on across series and groups: after series of 5 and 3 sweeps the next starts
      // at 8. ReadEntries and CheckSweepPoints rely on these rising starts to find the series of a
      // sweep.
      series.firstSweep = static_cast<int>(sweeps_.size());
      for (std::int32_t w = 0; w < series.sweepCount; ++w) {
        PulseSweepRecord sweep;
        if (ReadSweepRecord(position, sweep, pul) < 0) {
          std::string caption = "ERROR IN READING PUL FILE";
          if (IsClassFamily(layout_.family)) caption = "ERROR IN READING sweep in " + layout_.className;
          if (layout_.family == PulseFamily::kPulsed) caption = "ERROR IN READING PUL A FILE";
          MessageBoxText("could not read sweep ", caption);
          if (layout_.sweepBoxes) {
            MessageBoxInt(w, "sweep");
            MessageBoxInt(g, "group");
            MessageBoxInt(s, "series");
          }
          return false;
        }
        position += layout_.sweepStep;
        sweeps_.push_back(std::move(sweep));
      }
      series_.push_back(std::move(series));
    }
  }
  return true;
}

// The tables grow record by record in one walk over each file, so that a
// count read from the file never sizes an allocation by itself: every
// counted record has to be in the file before it is kept.
int PulseTreeReader::ReadTrees(const std::string& datPath, int swap, int useSecondTrace) {
  // Cleared first, so that a read that fails early does not leave the tables of a previous file
  // behind.
  ClearTables();
  swap_ = swap;
  BinaryFile pul, pgf;
  const bool report = !IsClassFamily(layout_.family);
  if (!OpenCompanions(datPath, pul, pgf, report)) return 0;
  // BuildPulseRecording adds this size to the budget of the read.
  companionBytes_ = pul.GetLength() + pgf.GetLength();
  if (!CheckMagic(pgf)) return 0;
  if (ReadRoot(root_, pul) < 0) return 0;
  // No groups at all is accepted and gives empty series and sweep tables; only a negative count is
  // refused.
  if (root_.groupCount < 0) {
    MessageBoxText("could not read Root", "ERROR IN READING PUL FILE");
    return 0;
  }
  // Has to stand between the root and the trees: the root supplies the version text, and both
  // walks use the steps chosen by it.
  if (layout_.family == PulseFamily::kPulsed) layout_ = PulseTreeLayout::Pulsed(root_.versionText);
  if (!ReadStimulationTree(pgf) || !ReadPulseTree(pul)) {
    // A walk that broke off has already added records; a partial table must not pass for a whole
    // one.
    ClearTables();
    return 0;
  }
  return 1;
}

// --- samples ---

int PulseTreeReader::ReadSweepData(int i, std::vector<std::int16_t>& samples, std::vector<std::int16_t>* leak,
                                   int useSecondTrace, BinaryFile& dat) {
  // The one failure here without a message.
  if (i < 0 || i >= SweepCount()) return 0;
  const PulseSweepRecord& sweep = sweeps_[static_cast<std::size_t>(i)];
  const std::uint64_t bytes = 2 * static_cast<std::uint64_t>(sweep.points);
  const std::uint64_t base = sweep.dataPosition;
  // The leak trace lies between the first and the second trace.
  std::uint64_t start = base;
  // `leak` also tells that a leak trace is stored, so callers must pass it whenever the
  // stimulation has one, or the second trace is sought too early. With 1000 points at 5000, the
  // first trace is at 5000, the leak at 7000 and the second at 9000, or at 7000 without a leak.
  // The flags are compared bit by bit: 1 and 1 choose the second trace, 1 and 2 the first.
  // CheckSweepPoints uses the same test and must agree.
  if ((useSecondTrace & sweep.secondTrace) != 0) start = base + (leak ? 2 * bytes : bytes);
  const std::uint64_t length = dat.GetLength();
  auto readTrace = [&](std::uint64_t at, std::vector<std::int16_t>& out) {
    // Tested before the buffer is sized, so a point count larger than the file cannot cause a huge
    // allocation. Subtracting from the length avoids an overflow of at + bytes.
    if (at > length || bytes > length - at) return false;
    out.assign(static_cast<std::size_t>(sweep.points), 0);
    dat.Seek(at);
    if (dat.Read(out.data(), bytes) != bytes) return false;
    if (SwapsSamples()) ByteSwapShortArray(out.data(), static_cast<long long>(out.size()));
    return true;
  };
  if (!readTrace(start, samples)) {
    MessageBoxText("could not read entry", "ERROR IN READING " + layout_.sampleSuffix + " FILE");
    return 0;
  }
  if (!leak) return 1;
  // Counted from the base, not from `start`: the leak follows the first trace even when the second
  // one was read into `samples`.
  if (!readTrace(base + bytes, *leak)) {
    MessageBoxText("could not read P4 data of entry", "ERROR IN READING MAC FILE");
    return 0;
  }
  return 1;
}
