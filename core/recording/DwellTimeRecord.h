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
  std::int32_t firstEntry = 0;  // 0-based range the dwells come from
  std::int32_t lastEntry = 0;
  std::int32_t levelCount = 0;  // 0 .. 10
  LevelInts dwellCount{};       // dwells of each level
  LevelInts longDwellCount{};   // of them at least minDwell samples long
  LevelInts levels{};           // sample units, descending
  LevelInts fitted{};           // 1 once the level's dwells were fitted
  LevelInts expCount{};         // exponentials of the level's fit
  std::array<std::vector<std::int32_t>, kMaxLevels> dwells;  // samples; dwellCount[i] each, in order
  LevelFits taus{};                                          // samples
  LevelFits amplitudes{};
  std::int32_t minDwell = 0;  // samples
  // The dwells cut by the ends of the range (SetCutEnds); 0 when the record
  // does not say which (built by an earlier version).
  std::int32_t cutEnds = 0;
  double scale = 0.0;           // A per sample unit
  double sampleInterval = 0.0;  // s
  double minLogValue = 0.0001;  // smallest value of the log-scale plots
  double minDwellMs = 0.1;
  double binWidthMs = 0.1;
  double binWidth = 0.0;  // samples, may be fractional
  LevelInts binCount{};
  // Per level binCount[i] values: the fraction of dwells longer than
  // minDwell + j * binWidth samples.
  std::array<std::vector<double>, kMaxLevels> survivor;

  void Reset() { *this = DwellTimeRecord(); }
  // Sizes the dwell arrays of the levels for their dwell counts (zeroed).
  void AllocDwellTimes();
  // Sizes the distributions of the levels for their bin counts (zeroed).
  void AllocHistograms();
  void Free();
  void FreeHistograms();

  // levelCount limited to 0 .. kMaxLevels: the levels the arrays hold.
  int Levels() const { return levelCount < 0 ? 0 : (levelCount > kMaxLevels ? kMaxLevels : levelCount); }
  // The level whose value is `value`, -1 when none or not valid.
  int FindLevel(int value) const;
  // The first dwell of the range (the first of its level's list) and its
  // last (the last of its level's list) are cut by the range's ends: the
  // channel was in that level before the first sample and may stay after
  // the last, so their lengths are no dwell times. They count in the
  // levels' shares of time, but not as dwells of known length. Kept in
  // cutEnds as (first level + 1) + 16 (last level + 1).
  void SetCutEnds(int firstLevel, int lastLevel);
  // Whether dwell `index` of `level` is one of the two.
  bool IsCut(int level, std::size_t index) const;
  // The dwells of a level whose lengths are known: all but the cut ones.
  std::vector<std::int32_t> CompleteDwells(int level) const;
  // How many they are: what the histograms, the list and the fits use.
  int CompleteDwellCount(int level) const;
  // Each level's share of the summed dwell time; false when not valid.
  bool GetLevelProbabilities(std::array<double, kMaxLevels>& out) const;

  bool ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error = nullptr);
  void WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const;

  // Defined in DwellTimeRecord.cpp: the copies and the comparison of a record this
  // size are compiled there once, not in every file that copies one.
  DwellTimeRecord();
  DwellTimeRecord(const DwellTimeRecord&);
  DwellTimeRecord(DwellTimeRecord&&) noexcept;
  DwellTimeRecord& operator=(const DwellTimeRecord&);
  DwellTimeRecord& operator=(DwellTimeRecord&&) noexcept;
  ~DwellTimeRecord();
  bool operator==(const DwellTimeRecord&) const;
};
