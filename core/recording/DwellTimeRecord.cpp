#include "core/recording/DwellTimeRecord.h"

#include "core/recording/FileFields.h"

namespace {
std::size_t CountOf(std::int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }
}  // namespace

void DwellTimeRecord::AllocDwellTimes() {
  for (int i = 0; i < kMaxLevels; ++i) {
    dwellTimes[i].assign(i < Levels() ? CountOf(eventCounts[i]) : 0, 0);
  }
}

void DwellTimeRecord::AllocHistograms() {
  for (int i = 0; i < kMaxLevels; ++i) histograms[i].assign(CountOf(histogramBinCounts[i]), 0.0);
}

void DwellTimeRecord::Free() {
  for (auto& d : dwellTimes) d = {};
  FreeHistograms();
}

void DwellTimeRecord::FreeHistograms() {
  for (auto& h : histograms) h = {};
}

int DwellTimeRecord::FindLevel(int value) const {
  if (!valid) return -1;
  for (int i = 0; i < Levels(); ++i) {
    if (levelValues[i] == value) return i;
  }
  return -1;
}

bool DwellTimeRecord::GetLevelProbabilities(std::array<double, kMaxLevels>& out) const {
  if (!valid) return false;
  out.fill(0.0);
  double total = 0.0;
  for (int i = 0; i < Levels(); ++i) {
    for (std::int32_t t : dwellTimes[i]) out[i] += t;
    total += out[i];
  }
  // No dwell time at all gives no shares rather than 0/0.
  for (int i = 0; i < Levels(); ++i) out[i] = total != 0.0 ? out[i] / total : 0.0;
  return true;
}

bool DwellTimeRecord::ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error) {
  using namespace filefields;
  if (!Read(file, position, valid)) return false;
  if (!valid) return true;
  bool ok = Read(file, position, value1) && Read(file, position, value2) && Read(file, position, levelCount);
  if (!ok) return false;
  if (levelCount < 0 || levelCount > kMaxLevels) {
    if (error) error->Fail("number of dwell-time levels outside 0..10", kLoadErrorCaption);
    return false;
  }
  const int n = levelCount;
  ok = Read(file, position, value3) && Read(file, position, value4) && Read(file, position, amplitudeScale) &&
       Read(file, position, sampleInterval);
  for (int i = 0; ok && i < n; ++i) ok = Read(file, position, eventCounts[i]);
  for (int i = 0; ok && i < n; ++i) ok = Read(file, position, valuesPerLevel[i]);
  for (int i = 0; ok && i < n; ++i) ok = ReadSample(file, position, version, levelValues[i]);
  for (int i = 0; ok && i < n; ++i) ok = Read(file, position, counts2[i]);
  for (int i = 0; ok && i < n; ++i) ok = Read(file, position, counts3[i]);
  if (!ok) return false;
  for (int i = 0; i < n; ++i) {
    if (!CheckCount(file, position, eventCounts[i], 4, "number of dwell times", error)) return false;
    if (!ReadInts(file, position, dwellTimes[i], eventCounts[i])) return false;
    for (int j = 0; j < kMaxComponents; ++j) {
      if (!Read(file, position, timeConstants[i][j]) || !Read(file, position, amplitudes[i][j])) return false;
    }
  }
  ok = Read(file, position, minimum) && Read(file, position, value7) && Read(file, position, value8) &&
       Read(file, position, value9) && ReadArray(file, position, histogramBinCounts);
  if (!ok) return false;
  for (int i = 0; i < n; ++i) {
    const std::int32_t bins = histogramBinCounts[i];
    if (bins <= 0) continue;
    if (!CheckCount(file, position, bins, 8, "number of dwell-time histogram bins", error)) return false;
    if (!ReadDoubles(file, position, histograms[i], bins)) return false;
  }
  return true;
}

void DwellTimeRecord::WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const {
  using namespace filefields;
  Write(file, position, valid);
  if (!valid) return;
  const int n = Levels();
  Write(file, position, value1);
  Write(file, position, value2);
  Write<std::int32_t>(file, position, n);
  Write(file, position, value3);
  Write(file, position, value4);
  Write(file, position, amplitudeScale);
  Write(file, position, sampleInterval);
  for (int i = 0; i < n; ++i) Write<std::int32_t>(file, position, static_cast<std::int32_t>(CountOf(eventCounts[i])));
  for (int i = 0; i < n; ++i) Write(file, position, valuesPerLevel[i]);
  for (int i = 0; i < n; ++i) WriteSample(file, position, version, levelValues[i]);
  for (int i = 0; i < n; ++i) Write(file, position, counts2[i]);
  for (int i = 0; i < n; ++i) Write(file, position, counts3[i]);
  for (int i = 0; i < n; ++i) {
    WriteInts(file, position, dwellTimes[i], static_cast<long long>(CountOf(eventCounts[i])));
    for (int j = 0; j < kMaxComponents; ++j) {
      Write(file, position, timeConstants[i][j]);
      Write(file, position, amplitudes[i][j]);
    }
  }
  Write(file, position, minimum);
  Write(file, position, value7);
  Write(file, position, value8);
  Write(file, position, value9);
  WriteArray(file, position, histogramBinCounts);
  for (int i = 0; i < n; ++i) {
    if (histogramBinCounts[i] > 0) WriteDoubles(file, position, histograms[i], histogramBinCounts[i]);
  }
}
