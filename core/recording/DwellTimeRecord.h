// Dwell times of an idealised trace, per current level (at most ten), with
// their histograms and exponential fits.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/util/BinaryFile.h"

struct FileReadError;

class DwellTimeRecord {
 public:
  static constexpr int kMaxLevels = 10;
  static constexpr int kMaxComponents = 8;
  using LevelInts = std::array<std::int32_t, kMaxLevels>;
  using LevelFits = std::array<std::array<double, kMaxComponents>, kMaxLevels>;

  std::int32_t valid = 0;
  std::int32_t value1 = 0;
  std::int32_t value2 = 0;
  std::int32_t levelCount = 0;  // 0 .. 10
  LevelInts eventCounts{};      // dwell times of each level
  LevelInts valuesPerLevel{};
  LevelInts levelValues{};  // sample units
  LevelInts counts2{};
  LevelInts counts3{};
  std::array<std::vector<std::int32_t>, kMaxLevels> dwellTimes;  // samples; eventCounts[i] each
  LevelFits timeConstants{};                                     // samples
  LevelFits amplitudes{};
  std::int32_t value3 = 0;
  std::int32_t value4 = 0;
  double amplitudeScale = 0.0;  // A per sample unit
  double sampleInterval = 0.0;  // s
  double minimum = 0.0001;
  double value7 = 0.1;
  double value8 = 0.1;
  double value9 = 0.0;
  LevelInts histogramBinCounts{};
  std::array<std::vector<double>, kMaxLevels> histograms;  // histogramBinCounts[i] each

  void Reset() { *this = DwellTimeRecord(); }
  // Sizes the dwell-time arrays of the levels for their event counts (zeroed).
  void AllocDwellTimes();
  // Sizes the histograms of the levels for their bin counts (zeroed).
  void AllocHistograms();
  void Free();
  void FreeHistograms();

  // The level whose level value is `value`, -1 when none or not valid.
  int FindLevel(int value) const;
  // Each level's share of the summed dwell time; false when not valid.
  bool GetLevelProbabilities(std::array<double, kMaxLevels>& out) const;

  bool ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error = nullptr);
  void WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const;

  bool operator==(const DwellTimeRecord&) const = default;

 private:
  int Levels() const { return levelCount < 0 ? 0 : (levelCount > kMaxLevels ? kMaxLevels : levelCount); }
};
