/*
 * Holds a series fit in memory and moves it to and from a versioned binary file. AllocPoints sizes
 * the per-point arrays and records that size in capacity, which lets later calls keep them.
 * ReadFromFile and WriteToFile follow one field order and the same version limits (7, 11, 16 and
 * 18), so a change to one needs its match in the other. The tree of a user function is rebuilt
 * from the stored text.
 */
#include "core/recording/SeriesFitRecord.h"

#include <algorithm>

#include "core/recording/FileFields.h"

void CopyParameterTable(const std::array<double, 128>& src, std::array<double, 128>& dst) { dst = src; }

// Kept arrays can be longer than pointCount: with capacity 50 and pointCount 30 the old values
// stay, and loops must stop at 30. A record that is not valid is sized anew whatever its capacity.
void SeriesFitRecord::AllocPoints() {
  if (valid && capacity >= pointCount) return;
  std::size_t n = pointCount > 0 ? static_cast<std::size_t>(pointCount) : 0;
  for (auto* v : {&x, &y, &fitX, &fitY}) v->assign(n, 0.0);
  includeFlags.assign(n, 0);
  highlightFlags.assign(n, 0);
  capacity = static_cast<std::int32_t>(n);
}

// Capacity must drop to 0 along with the arrays, or AllocPoints would take the empty arrays as
// large enough once valid is set again. Coefficients, function text and xTable stay.
void SeriesFitRecord::ClearHead() {
  valid = 0;
  pointCount = 0;
  capacity = 0;
  for (auto* v : {&x, &y, &fitX, &fitY}) *v = {};
  includeFlags = {};
  highlightFlags = {};
}

void SeriesFitRecord::SetUserFunction(const std::string& text) {
  functionText = text.empty() ? kDefaultFunction : text;
}

void SeriesFitRecord::SetUserFunction(const std::string& text, std::unique_ptr<ExprNode> tree) {
  SetUserFunction(text);
  // Passes functionText, not text, so an empty text arrives here as "1".
  userFunction.function.Assign(functionText, std::move(tree));
}

void SeriesFitRecord::FillXFromTable(bool useXTable, std::span<const double> mainFrameXTable) {
  if (!useXTable || pointCount <= 0) return;
  const auto n = static_cast<std::size_t>(pointCount);
  // The main frame's table is the one the user edits; the record's copy
  // (read with the file) serves only while the main frame has none.
  if (mainFrameXTable.empty()) {
    if (xTable.size() < n) xTable.resize(n, 0.0);
    return;
  }
  // Zeros go in first because the copy may stop short: 5 points and a table of 3 give three values
  // and two zeros.
  xTable.assign(n, 0.0);
  std::copy_n(mainFrameXTable.begin(), std::min(n, mainFrameXTable.size()), xTable.begin());
}

bool SeriesFitRecord::ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error) {
  using namespace filefields;
  if (!Read(file, position, valid)) return false;
  // An invalid record is stored as its flag alone, so nothing more is read and the other fields
  // keep what they held.
  if (!valid) return true;
  bool ok = Read(file, position, pointCount) && Read(file, position, firstEntry) && Read(file, position, lastEntry) &&
            Read(file, position, polyDegree) && Read(file, position, relevantSegment) && Read(file, position, fitType) &&
            ReadArray(file, position, coefficients);
  if (!ok) return false;
  // The 16 bytes per point are the x and y doubles, which are stored in every version. The check
  // comes before the count sizes an array.
  if (!CheckCount(file, position, pointCount, 16, "number of series-fit points", error)) return false;
  const auto n = static_cast<std::size_t>(pointCount);
  if (!ReadDoubles(file, position, x, pointCount) || !ReadDoubles(file, position, y, pointCount)) return false;
  if (version >= 11) {
    if (!ReadInts(file, position, includeFlags, pointCount)) return false;
  } else {
    includeFlags.assign(n, 0);
  }
  if (version >= 16) {
    if (!ReadInts(file, position, highlightFlags, pointCount)) return false;
  } else {
    highlightFlags.assign(n, 0);
  }
  fitX.assign(n, 0.0);
  fitY.assign(n, 0.0);
  // Matches the arrays just filled, so AllocPoints keeps them for up to this many points.
  capacity = pointCount;

  std::int32_t textLength = 0;
  if (!Read(file, position, maxParameterIndex) || !ReadArray(file, position, parameterTable) ||
      !Read(file, position, textLength)) {
    return false;
  }
  functionText.clear();
  if (textLength >= 1) {
    if (!CheckCount(file, position, textLength, 1, "length of the series-fit function", error)) return false;
    // The stored length counts the NUL: "1" takes 2 bytes, and the cut at the first NUL leaves one
    // character. Without a NUL the whole text is kept.
    std::string raw(static_cast<std::size_t>(textLength), '\0');
    if (!ReadAtPosition(file, position, raw.size(), raw.data())) return false;
    functionText = raw.substr(0, raw.find('\0'));
  }
  if (functionText.empty() && fitType == kUserFunctionFit) functionText = kDefaultFunction;
  // The curve of a stored user-function fit is drawn from the text's tree.
  if (fitType == kUserFunctionFit) userFunction.function.SetText(functionText);
  else userFunction.function.Clear();

  if (version >= 7) {
    ok = Read(file, position, rsCorrected) && Read(file, position, xIsVoltage) && Read(file, position, rsVoltage) &&
         Read(file, position, rsReversal) && Read(file, position, seriesResistance) && Read(file, position, takeRsIntoAccount) &&
         Read(file, position, pasted) && Read(file, position, fittedRsUsed) && ReadArray(file, position, fitBlock);
    if (!ok) return false;
  }
  if (version >= 18) {
    // The table has its own count, which can differ from pointCount.
    std::int32_t m = 0;
    if (!Read(file, position, m)) return false;
    if (!CheckCount(file, position, m, 8, "number of x-table values", error)) return false;
    if (!ReadDoubles(file, position, xTable, m)) return false;
  }
  return true;
}

void SeriesFitRecord::WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const {
  using namespace filefields;
  Write(file, position, valid);
  if (!valid) return;
  // A negative count is written as 0. Since n, not capacity, is passed for the arrays, spare room
  // is not stored.
  const std::int32_t n = pointCount > 0 ? pointCount : 0;
  Write(file, position, n);
  Write(file, position, firstEntry);
  Write(file, position, lastEntry);
  Write(file, position, polyDegree);
  Write(file, position, relevantSegment);
  Write(file, position, fitType);
  WriteArray(file, position, coefficients);
  WriteDoubles(file, position, x, n);
  WriteDoubles(file, position, y, n);
  if (version >= 11) WriteInts(file, position, includeFlags, n);
  if (version >= 16) WriteInts(file, position, highlightFlags, n);
  Write(file, position, maxParameterIndex);
  WriteArray(file, position, parameterTable);
  const std::int32_t length = FunctionTextLength();
  Write(file, position, length);
  // c_str() supplies the terminating NUL that length includes.
  if (length > 0) WriteAtPosition(file, position, static_cast<std::uint64_t>(length), functionText.c_str());
  if (version >= 7) {
    Write(file, position, rsCorrected);
    Write(file, position, xIsVoltage);
    Write(file, position, rsVoltage);
    Write(file, position, rsReversal);
    Write(file, position, seriesResistance);
    Write(file, position, takeRsIntoAccount);
    Write(file, position, pasted);
    Write(file, position, fittedRsUsed);
    WriteArray(file, position, fitBlock);
  }
  if (version >= 18) {
    Write<std::int32_t>(file, position, static_cast<std::int32_t>(xTable.size()));
    WriteDoubles(file, position, xTable, static_cast<long long>(xTable.size()));
  }
}

SeriesFitRecord::SeriesFitRecord() = default;
SeriesFitRecord::SeriesFitRecord(const SeriesFitRecord&) = default;
// The source hands over its arrays but keeps its plain numbers, valid and capacity among them, so
// Reset it before using it again.
SeriesFitRecord::SeriesFitRecord(SeriesFitRecord&&) noexcept = default;
SeriesFitRecord& SeriesFitRecord::operator=(const SeriesFitRecord&) = default;
SeriesFitRecord& SeriesFitRecord::operator=(SeriesFitRecord&&) noexcept = default;
SeriesFitRecord::~SeriesFitRecord() = default;
// Also compares capacity and fitWarning, which are not stored, so a record read back can differ
// from the one written.
bool SeriesFitRecord::operator==(const SeriesFitRecord&) const = default;
