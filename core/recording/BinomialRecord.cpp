/*
 * Stores a head of single fields and three parallel arrays in the analysis file and reads them
 * back. WriteToFile and ReadFromFile go through the same fields in the same order, so a change to
 * one needs the same change in the other. The valid flag leads the block and, when zero, is all of
 * it.
 */
#include "core/recording/BinomialRecord.h"

#include "core/recording/FileFields.h"

void BinomialRecord::AllocData() {
  std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  x.assign(n, 0);
  data.assign(n, 0.0);
  fit.assign(n, 0.0);
}

// Leaves count as it was; ClearHead also zeroes it.
void BinomialRecord::FreeData() {
  x = {};
  data = {};
  fit = {};
}

void BinomialRecord::ClearHead() {
  valid = 0;
  count = 0;
  FreeData();
}

bool BinomialRecord::ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error) {
  using namespace filefields;
  if (!Read(file, position, valid)) return false;
  if (!valid) return true;
  bool ok = Read(file, position, seriesIndex) && Read(file, position, model) && Read(file, position, p) &&
            Read(file, position, fitP) && Read(file, position, p2) && Read(file, position, fitP2) &&
            Read(file, position, nChannels) && Read(file, position, fitN) && Read(file, position, nChannels2) &&
            Read(file, position, fitN2) && Read(file, position, sumOfSquares) && Read(file, position, count);
  if (!ok) return false;
  // Has to pass before AllocData, which sizes three arrays from count.
  if (!CheckCount(file, position, count, 20, "number of binomial points", error)) return false;
  AllocData();
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!Read(file, position, x[i]) || !Read(file, position, data[i]) ||
        !Read(file, position, fit[i])) {
      return false;
    }
  }
  return true;
}

void BinomialRecord::WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const {
  using namespace filefields;
  Write(file, position, valid);
  if (!valid) return;
  Write(file, position, seriesIndex);
  Write(file, position, model);
  Write(file, position, p);
  Write(file, position, fitP);
  Write(file, position, p2);
  Write(file, position, fitP2);
  Write(file, position, nChannels);
  Write(file, position, fitN);
  Write(file, position, nChannels2);
  Write(file, position, fitN2);
  Write(file, position, sumOfSquares);
  // A negative count goes out as 0, and arrays shorter than count are padded to keep the rows
  // complete: with count 3 and two fit values, the third row gets fit 0.0.
  const std::int32_t n = count > 0 ? count : 0;
  Write(file, position, n);
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    Write(file, position, i < x.size() ? x[i] : 0);
    Write(file, position, i < data.size() ? data[i] : 0.0);
    Write(file, position, i < fit.size() ? fit[i] : 0.0);
  }
}

// Defaulted, so copying, moving and comparing go member by member and take in a new field unaided;
// the file methods name their fields one by one and do not.
BinomialRecord::BinomialRecord() = default;
BinomialRecord::BinomialRecord(const BinomialRecord&) = default;
BinomialRecord::BinomialRecord(BinomialRecord&&) noexcept = default;
BinomialRecord& BinomialRecord::operator=(const BinomialRecord&) = default;
BinomialRecord& BinomialRecord::operator=(BinomialRecord&&) noexcept = default;
BinomialRecord::~BinomialRecord() = default;
bool BinomialRecord::operator==(const BinomialRecord&) const = default;
