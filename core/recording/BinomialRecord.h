// The binomial fit of the open-channel counts of a series.
#pragma once

#include <cstdint>
#include <vector>

#include "core/util/BinaryFile.h"

struct FileReadError;

class BinomialRecord {
 public:
  std::int32_t valid = 0;  // the data arrays exist
  std::int32_t seriesIndex = 0;
  // 0 independent binomial, 1 two open probabilities, 2 slow-fast gate
  std::int32_t model = 0;
  double p = 0.5;  // p, p1 or pfast
  std::int32_t fitP = 1;
  double p2 = 0.5;  // p2 or pslow
  std::int32_t fitP2 = 1;
  double nChannels = 1.0;  // N, real-valued
  std::int32_t fitN = 0;
  double nChannels2 = 1.0;  // channels with p2
  std::int32_t fitN2 = 0;
  double sumOfSquares = 0.0;
  std::int32_t count = 0;
  std::vector<std::int32_t> x;  // open channels of point i; count values each
  std::vector<double> data;     // measured percentage
  std::vector<double> fit;      // model percentage

  void Reset() { *this = BinomialRecord(); }
  // Sizes the three arrays for count (zeroed); 0 or less empties them.
  void AllocData();
  void FreeData();
  void ClearHead();

  bool ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error = nullptr);
  void WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const;

  // Defined in BinomialRecord.cpp: the copies and the comparison of a record this
  // size are compiled there once, not in every file that copies one.
  BinomialRecord();
  BinomialRecord(const BinomialRecord&);
  BinomialRecord(BinomialRecord&&) noexcept;
  BinomialRecord& operator=(const BinomialRecord&);
  BinomialRecord& operator=(BinomialRecord&&) noexcept;
  ~BinomialRecord();
  bool operator==(const BinomialRecord&) const;
};
