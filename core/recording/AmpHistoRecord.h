// The amplitude histogram of a series and its Gaussian (or beta) fit.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/util/BinaryFile.h"

struct FileReadError;

class AmpHistoRecord {
 public:
  std::int32_t valid = 0;
  double value1 = 0.0;  // histogram range
  double value2 = 0.0;
  std::int32_t value3 = 0;  // components the pane's drag handles serve
  std::int32_t componentCount = 0;
  std::int32_t firstRecord = 0;
  std::int32_t lastRecord = 0;
  std::int32_t binCount = 0;
  std::int32_t maximum = 0;                 // largest bin count
  std::vector<double> binValues;            // binCount values
  std::vector<std::int32_t> binCounts;      // binCount values
  std::array<double, 100> fitParameters{};  // mean, sigma, area per component
  std::int32_t equidistant = 0;
  double binWidth = 0.0;
  std::array<double, 10> fitValues{};
  std::int32_t fitFlag1 = 0;
  double threshold = 0.0001;
  double fitValue = 0.0;
  std::int32_t fitFlag2 = 0;
  std::int32_t fitValue2 = 0;
  std::array<std::uint8_t, 372> fitBlock{};
  std::int32_t betaMode = 0;
  double betaValue = 0.0;
  std::vector<std::int32_t> thirdBins;  // binCount values (beta form)

  void Reset() { *this = AmpHistoRecord(); }
  // Sizes the three bin arrays for binCount (zeroed); a count of 0 or less resets.
  void AllocBins();
  // Forgets the arrays: not valid, no bins.
  void ClearHead();

  bool ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error = nullptr);
  void WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const;

  // Defined in AmpHistoRecord.cpp: the copies and the comparison of a record this
  // size are compiled there once, not in every file that copies one.
  AmpHistoRecord();
  AmpHistoRecord(const AmpHistoRecord&);
  AmpHistoRecord(AmpHistoRecord&&) noexcept;
  AmpHistoRecord& operator=(const AmpHistoRecord&);
  AmpHistoRecord& operator=(AmpHistoRecord&&) noexcept;
  ~AmpHistoRecord();
  bool operator==(const AmpHistoRecord&) const;
};
