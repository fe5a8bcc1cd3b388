/*
 * Keeps the dwell lists, histograms and fits of a trace's current levels, answers questions about
 * them, and moves them to and from the analysis file. Loops over levels run to Levels(), which
 * stays inside the fixed arrays even when levelCount does not. SetCutEnds packs the two cut dwells
 * into one number, IsCut unpacks it, and CompleteDwells and CompleteDwellCount filter through
 * IsCut. ReadFromFile and WriteToFile must keep the same field order, with the counts ahead of the
 * arrays they size.
 */
#include "core/recording/DwellTimeRecord.h"

#include "core/recording/FileFields.h"

namespace {
// A negative count becomes 0; cast directly to size_t it would turn into a huge size.
std::size_t CountOf(std::int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }
}  // namespace

void DwellTimeRecord::AllocDwellTimes() {
  for (int i = 0; i < kMaxLevels; ++i) {
    // Levels at or above Levels() get an empty list, so dwells from an earlier, larger level count
    // do not linger.
    dwells[i].assign(i < Levels() ? CountOf(dwellCount[i]) : 0, 0);
  }
}

void DwellTimeRecord::AllocHistograms() {
  for (int i = 0; i < kMaxLevels; ++i) survivor[i].assign(CountOf(binCount[i]), 0.0);
}

void DwellTimeRecord::Free() {
  // The counts keep their values, so AllocDwellTimes can size the lists again afterwards.
  for (auto& d : dwells) d = {};
  FreeHistograms();
}

void DwellTimeRecord::FreeHistograms() {
  for (auto& h : survivor) h = {};
}

// With duplicate level values the lowest index wins.
int DwellTimeRecord::FindLevel(int value) const {
  if (!valid) return -1;
  for (int i = 0; i < Levels(); ++i) {
    if (levels[i] == value) return i;
  }
  return -1;
}

// Two base-16 digits, each a level plus 1: first level 2 and last level 0 give 3 + 16 * 1 = 19.
// The plus 1 keeps 0 free for "not known", and levels up to 9 give digits up to 10, which fit
// below 16. A level of -1 gives digit 0, which matches no level in IsCut.
void DwellTimeRecord::SetCutEnds(int firstLevel, int lastLevel) { cutEnds = (firstLevel + 1) + 16 * (lastLevel + 1); }

bool DwellTimeRecord::IsCut(int level, std::size_t index) const {
  if (level < 0 || level >= Levels() || cutEnds <= 0) return false;
  const auto& list = dwells[static_cast<std::size_t>(level)];
  // Undoes SetCutEnds: 19 gives 19 % 16 - 1 = 2 and 19 / 16 - 1 = 0.
  const int first = cutEnds % 16 - 1, last = cutEnds / 16 - 1;
  // index + 1 is compared rather than size() - 1, which would wrap around for an empty list. A
  // lone dwell can match both ends and is still one cut dwell.
  return (level == first && index == 0) || (level == last && index + 1 == list.size());
}

std::vector<std::int32_t> DwellTimeRecord::CompleteDwells(int level) const {
  std::vector<std::int32_t> complete;
  if (level < 0 || level >= Levels()) return complete;
  const auto& list = dwells[static_cast<std::size_t>(level)];
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!IsCut(level, i)) complete.push_back(list[i]);
  return complete;
}

// Gives the size of CompleteDwells without building the list. If a level holds both the first and
// the last dwell, 5 dwells count as 3.
int DwellTimeRecord::CompleteDwellCount(int level) const {
  if (level < 0 || level >= Levels()) return 0;
  const auto& list = dwells[static_cast<std::size_t>(level)];
  int count = 0;
  for (std::size_t i = 0; i < list.size(); ++i) count += IsCut(level, i) ? 0 : 1;
  return count;
}

bool DwellTimeRecord::GetLevelProbabilities(std::array<double, kMaxLevels>& out) const {
  if (!valid) return false;
  out.fill(0.0);
  double total = 0.0;
  for (int i = 0; i < Levels(); ++i) {
    // Cut dwells are included here, since their time was still spent in the level. Totals of 300
    // and 100 samples give shares of 0.75 and 0.25.
    for (std::int32_t t : dwells[i]) out[i] += t;
    total += out[i];
  }
  // No dwell time at all gives no shares rather than 0/0.
  for (int i = 0; i < Levels(); ++i) out[i] = total != 0.0 ? out[i] / total : 0.0;
  return true;
}

// On false the record may be partly filled, so the caller must not use it as a loaded one.
bool DwellTimeRecord::ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error) {
  using namespace filefields;
  if (!Read(file, position, valid)) return false;
  // An invalid record consists of its flag alone, as WriteToFile leaves it.
  if (!valid) return true;
  bool ok = Read(file, position, firstEntry) && Read(file, position, lastEntry) && Read(file, position, levelCount);
  if (!ok) return false;
  // This has to come before the loops below, which use the count as the bound for arrays of ten.
  if (levelCount < 0 || levelCount > kMaxLevels) {
    if (error) error->Fail("number of dwell-time levels outside 0..10", kLoadErrorCaption);
    return false;
  }
  const int n = levelCount;
  ok = Read(file, position, minDwell) && Read(file, position, cutEnds) && Read(file, position, scale) &&
       Read(file, position, sampleInterval);
  // The per-level values are stored field by field, not level by level. Testing ok in the loop
  // condition stops at the first failed read.
  for (int i = 0; ok && i < n; ++i) ok = Read(file, position, dwellCount[i]);
  for (int i = 0; ok && i < n; ++i) ok = Read(file, position, longDwellCount[i]);
  for (int i = 0; ok && i < n; ++i) ok = ReadSample(file, position, version, levels[i]);
  for (int i = 0; ok && i < n; ++i) ok = Read(file, position, fitted[i]);
  for (int i = 0; ok && i < n; ++i) ok = Read(file, position, expCount[i]);
  if (!ok) return false;
  for (int i = 0; i < n; ++i) {
    // Checks the count against the bytes left, 4 per dwell, and reports a bad one through error;
    // ReadInts alone would only return false.
    if (!CheckCount(file, position, dwellCount[i], 4, "number of dwell times", error)) return false;
    if (!ReadInts(file, position, dwells[i], dwellCount[i])) return false;
    // The file holds a pair for each of the eight components, whatever expCount says.
    for (int j = 0; j < kMaxComponents; ++j) {
      if (!Read(file, position, taus[i][j]) || !Read(file, position, amplitudes[i][j])) return false;
    }
  }
  ok = Read(file, position, minLogValue) && Read(file, position, minDwellMs) && Read(file, position, binWidthMs) &&
       Read(file, position, binWidth) && ReadArray(file, position, binCount);
  if (!ok) return false;
  for (int i = 0; i < n; ++i) {
    const std::int32_t bins = binCount[i];
    // WriteToFile stores nothing for a level without bins, so nothing may be read here either.
    if (bins <= 0) continue;
    if (!CheckCount(file, position, bins, 8, "number of dwell-time histogram bins", error)) return false;
    if (!ReadDoubles(file, position, survivor[i], bins)) return false;
  }
  return true;
}

void DwellTimeRecord::WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const {
  using namespace filefields;
  Write(file, position, valid);
  if (!valid) return;
  // The limited count is what goes into the file, since ReadFromFile rejects one outside 0..10.
  const int n = Levels();
  Write(file, position, firstEntry);
  Write(file, position, lastEntry);
  Write<std::int32_t>(file, position, n);
  Write(file, position, minDwell);
  Write(file, position, cutEnds);
  Write(file, position, scale);
  Write(file, position, sampleInterval);
  // A negative count is stored as 0, because CheckCount refuses negative ones on reading.
  for (int i = 0; i < n; ++i) Write<std::int32_t>(file, position, static_cast<std::int32_t>(CountOf(dwellCount[i])));
  for (int i = 0; i < n; ++i) Write(file, position, longDwellCount[i]);
  for (int i = 0; i < n; ++i) WriteSample(file, position, version, levels[i]);
  for (int i = 0; i < n; ++i) Write(file, position, fitted[i]);
  for (int i = 0; i < n; ++i) Write(file, position, expCount[i]);
  for (int i = 0; i < n; ++i) {
    // Writes exactly as many dwells as the count stored above. WriteInts pads a shorter list with
    // zeros and cuts a longer one, so the fields after it stay in place.
    WriteInts(file, position, dwells[i], static_cast<long long>(CountOf(dwellCount[i])));
    for (int j = 0; j < kMaxComponents; ++j) {
      Write(file, position, taus[i][j]);
      Write(file, position, amplitudes[i][j]);
    }
  }
  Write(file, position, minLogValue);
  Write(file, position, minDwellMs);
  Write(file, position, binWidthMs);
  Write(file, position, binWidth);
  WriteArray(file, position, binCount);
  for (int i = 0; i < n; ++i) {
    if (binCount[i] > 0) WriteDoubles(file, position, survivor[i], binCount[i]);
  }
}

DwellTimeRecord::DwellTimeRecord() = default;
DwellTimeRecord::DwellTimeRecord(const DwellTimeRecord&) = default;
DwellTimeRecord::DwellTimeRecord(DwellTimeRecord&&) noexcept = default;
DwellTimeRecord& DwellTimeRecord::operator=(const DwellTimeRecord&) = default;
DwellTimeRecord& DwellTimeRecord::operator=(DwellTimeRecord&&) noexcept = default;
DwellTimeRecord::~DwellTimeRecord() = default;
bool DwellTimeRecord::operator==(const DwellTimeRecord&) const = default;
