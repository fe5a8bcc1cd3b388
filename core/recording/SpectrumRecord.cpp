/*
 * Holds a power spectrum with its fit curve and parameters, and moves them to and from a versioned
 * binary file. The three arrays share pointCount as their length, so set it before AllocPoints.
 * ReadFromFile and WriteToFile must keep the same field order and the same limit at version 7. The
 * fit reaches the stored fields through the header's accessors, so a field such as componentCount
 * also serves as the filter order.
 */
#include "core/recording/SpectrumRecord.h"

#include "core/recording/FileFields.h"

// Existing values are lost on each call, even when the size stays the same.
void SpectrumRecord::AllocPoints() {
  std::size_t n = pointCount > 0 ? static_cast<std::size_t>(pointCount) : 0;
  for (auto* v : {&frequencies, &powers, &fitCurve}) v->assign(n, 0.0);
}

// Drops the points but leaves the fit parameters, flags and ranges; Reset restores those as well.
void SpectrumRecord::ClearHead() {
  valid = 0;
  pointCount = 0;
  for (auto* v : {&frequencies, &powers, &fitCurve}) *v = {};
}

bool SpectrumRecord::ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error) {
  using namespace filefields;
  if (!Read(file, position, valid)) return false;
  // An invalid record consists of its flag alone, so the other fields keep their earlier values.
  if (!valid) return true;
  bool ok = Read(file, position, spectrumValue) && Read(file, position, pointCount) &&
            ReadArray(file, position, rangeValues) && ReadArray(file, position, fitRange) &&
            Read(file, position, value1) && Read(file, position, value2);
  if (!ok) return false;
  // The 24 bytes per point are one double for each of the three arrays.
  if (!CheckCount(file, position, pointCount, 24, "number of spectrum points", error)) return false;
  for (auto* v : {&frequencies, &powers, &fitCurve}) {
    if (!ReadDoubles(file, position, *v, pointCount)) return false;
  }
  if (!Read(file, position, fitValue) || !ReadArray(file, position, fitParameters)) return false;
  if (version >= 7) {
    // Versions 7 to 9 still store componentCount, so it has to be read to reach fitBlock, although
    // it is replaced below.
    ok = ReadArray(file, position, fitFlags) && Read(file, position, flag1) && Read(file, position, flag2) &&
         Read(file, position, upperFrequency) && Read(file, position, value3) && Read(file, position, value4) &&
         Read(file, position, componentCount) && ReadArray(file, position, fitBlock);
    if (!ok) return false;
  } else {
    // Older files lack these fields, and setting them here keeps values from an earlier use of the
    // record out. The flags and fitBlock are left as they were.
    upperFrequency = kDefaultUpperFrequency;
    value3 = 0;
    value4 = 0;
  }
  // Before version 10 the stored component count is not to be trusted.
  if (version < 10) componentCount = kDefaultComponents;
  return true;
}

void SpectrumRecord::WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const {
  using namespace filefields;
  Write(file, position, valid);
  if (!valid) return;
  const std::int32_t n = pointCount > 0 ? pointCount : 0;
  Write(file, position, spectrumValue);
  Write(file, position, n);
  WriteArray(file, position, rangeValues);
  WriteArray(file, position, fitRange);
  Write(file, position, value1);
  Write(file, position, value2);
  // The arrays follow one another whole, not point by point, in the order the reader expects.
  for (const auto* v : {&frequencies, &powers, &fitCurve}) WriteDoubles(file, position, *v, n);
  Write(file, position, fitValue);
  WriteArray(file, position, fitParameters);
  if (version >= 7) {
    WriteArray(file, position, fitFlags);
    Write(file, position, flag1);
    Write(file, position, flag2);
    Write(file, position, upperFrequency);
    Write(file, position, value3);
    Write(file, position, value4);
    Write(file, position, componentCount);
    WriteArray(file, position, fitBlock);
  }
}

SpectrumRecord::SpectrumRecord() = default;
SpectrumRecord::SpectrumRecord(const SpectrumRecord&) = default;
SpectrumRecord::SpectrumRecord(SpectrumRecord&&) noexcept = default;
SpectrumRecord& SpectrumRecord::operator=(const SpectrumRecord&) = default;
SpectrumRecord& SpectrumRecord::operator=(SpectrumRecord&&) noexcept = default;
SpectrumRecord::~SpectrumRecord() = default;
// Doubles are compared exactly, so a NaN in any of them makes a record unequal even to its own
// copy.
bool SpectrumRecord::operator==(const SpectrumRecord&) const = default;
