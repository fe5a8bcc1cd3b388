// The binomial fit of the open-channel counts of a series.
#pragma once

#include <cstdint>
#include <vector>

#include "core/util/BinaryFile.h"

struct FileReadError;

class BinomialRecord {
 public:
  std::int32_t valid = 0;
  std::int32_t series = 0;
  // 0 independent binomial, 1 two open probabilities, 2 slow-fast gate
  std::int32_t model = 0;
  double p = 0.5;
  std::int32_t flag1 = 1;
  double p2 = 0.5;
  std::int32_t flag2 = 1;
  double N = 1.0;
  std::int32_t flag3 = 0;
  double N2 = 1.0;
  std::int32_t flag4 = 0;
  double SD = 0.0;
  std::int32_t pointCount = 0;
  std::vector<std::int32_t> openChannels;  // pointCount values each
  std::vector<double> counts;
  std::vector<double> fitted;

  void Reset() { *this = BinomialRecord(); }
  // Sizes the three arrays for pointCount (zeroed); 0 or less empties them.
  void AllocData();
  void FreeData();
  void ClearHead();

  bool ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error = nullptr);
  void WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const;

  bool operator==(const BinomialRecord&) const = default;
};
