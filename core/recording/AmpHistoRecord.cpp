/*
 * Sizes, clears, loads and saves the amplitude histogram of a series. ReadFromFile and WriteToFile
 * walk the same fields in the same order under the same version conditions, moving the caller's
 * position along, so a field changed in one must change in the other. The flag `valid` comes first
 * and, when 0, is the whole block.
 */
#include "core/recording/AmpHistoRecord.h"

#include "core/recording/FileFields.h"

// binCount has to be set before the call. A count of 0 or less resets the whole record, the fit
// included, and not just the bins.
void AmpHistoRecord::AllocBins() {
  if (binCount <= 0) {
    Reset();
    return;
  }
  std::size_t n = static_cast<std::size_t>(binCount);
  binValues.assign(n, 0.0);
  binCounts.assign(n, 0);
  thirdBins.assign(n, 0);
}

// The fit fields and the range keep their values, unlike after Reset.
void AmpHistoRecord::ClearHead() {
  valid = 0;
  binCount = 0;
  binValues = {};
  binCounts = {};
  thirdBins = {};
}

// After a false return the record may be partly filled, so the caller should discard it.
bool AmpHistoRecord::ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error) {
  using namespace filefields;
  if (!Read(file, position, valid)) return false;
  if (!valid) return true;
  bool ok = Read(file, position, value1) && Read(file, position, value2) && Read(file, position, value3) &&
            Read(file, position, componentCount) && Read(file, position, firstRecord) &&
            Read(file, position, lastRecord) && Read(file, position, binCount) && Read(file, position, maximum);
  if (!ok) return false;
  // A bin takes 12 bytes here, a double and a 32-bit count, so 100 bins need 1200 bytes. The check
  // stands before the arrays are read by this count.
  if (!CheckCount(file, position, binCount, 12, "number of histogram bins", error)) return false;
  ok = ReadDoubles(file, position, binValues, binCount) && ReadInts(file, position, binCounts, binCount) &&
       ReadArray(file, position, fitParameters) && Read(file, position, equidistant) &&
       Read(file, position, binWidth) && ReadArray(file, position, fitValues);
  if (!ok) return false;
  if (version >= 7) {
    ok = Read(file, position, fitFlag1) && Read(file, position, threshold) && Read(file, position, fitValue) &&
         Read(file, position, fitFlag2) && Read(file, position, fitValue2) && ReadArray(file, position, fitBlock);
    if (!ok) return false;
    // A threshold that is zero, negative or vanishingly small is replaced as it is read.
    if (threshold < 1e-18) threshold = 0.001;
  } else {
    fitFlag1 = 1;
  }
  if (version >= 12) {
    ok = Read(file, position, betaMode) && Read(file, position, betaValue) &&
         ReadInts(file, position, thirdBins, binCount);
    if (!ok) return false;
  } else {
    // Older files lack the third array; zeros keep it as long as the other two.
    thirdBins.assign(binValues.size(), 0);
  }
  return true;
}

void AmpHistoRecord::WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const {
  using namespace filefields;
  Write(file, position, valid);
  if (!valid) return;
  // A negative count is written as 0, and n then governs all three arrays, so the stored count
  // matches what follows it.
  const std::int32_t n = binCount > 0 ? binCount : 0;
  Write(file, position, value1);
  Write(file, position, value2);
  Write(file, position, value3);
  Write(file, position, componentCount);
  Write(file, position, firstRecord);
  Write(file, position, lastRecord);
  Write(file, position, n);
  Write(file, position, maximum);
  WriteDoubles(file, position, binValues, n);
  WriteInts(file, position, binCounts, n);
  WriteArray(file, position, fitParameters);
  Write(file, position, equidistant);
  Write(file, position, binWidth);
  WriteArray(file, position, fitValues);
  if (version >= 7) {
    Write(file, position, fitFlag1);
    Write(file, position, threshold);
    Write(file, position, fitValue);
    Write(file, position, fitFlag2);
    Write(file, position, fitValue2);
    WriteArray(file, position, fitBlock);
  }
  if (version >= 12) {
    Write(file, position, betaMode);
    Write(file, position, betaValue);
    WriteInts(file, position, thirdBins, n);
  }
}

AmpHistoRecord::AmpHistoRecord() = default;
AmpHistoRecord::AmpHistoRecord(const AmpHistoRecord&) = default;
AmpHistoRecord::AmpHistoRecord(AmpHistoRecord&&) noexcept = default;
AmpHistoRecord& AmpHistoRecord::operator=(const AmpHistoRecord&) = default;
AmpHistoRecord& AmpHistoRecord::operator=(AmpHistoRecord&&) noexcept = default;
AmpHistoRecord::~AmpHistoRecord() = default;
bool AmpHistoRecord::operator==(const AmpHistoRecord&) const = default;
