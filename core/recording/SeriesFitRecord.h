// The series fit: one value per entry (x from the stimulus, y from a
// per-entry result) and the polynomial, Boltzmann or user function fitted
// through the points.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/util/BinaryFile.h"

struct FileReadError;

// Copies the 16 x 8 doubles of a parameter table.
void CopyParameterTable(const std::array<double, 128>& src, std::array<double, 128>& dst);

class SeriesFitRecord {
 public:
  static constexpr std::int32_t kNoFit = -100;
  static constexpr std::int32_t kUserFunctionFit = 2;
  // The function a user fit falls back on.
  static inline const std::string kDefaultFunction = "1";

  std::int32_t valid = 0;
  std::int32_t firstEntry = 0;
  std::int32_t lastEntry = 0;
  // Per-point arrays, `capacity` long; the first pointCount values are used.
  std::vector<double> x;
  std::vector<double> y;
  std::vector<std::int32_t> includeFlags;  // nonzero: the point is left out of the fit
  std::vector<std::int32_t> highlightFlags;
  std::int32_t pointCount = 0;
  std::int32_t value1 = 0;
  std::int32_t value2 = 0;
  std::int32_t fitType = kNoFit;
  std::array<double, 100> parameters{};
  std::int32_t parameterCount = 0;
  std::array<double, 128> parameterTable{};
  // The user function (without its terminating NUL; the file counts it).
  std::string functionText;
  std::int32_t value3 = 0;
  std::int32_t value4 = 0;
  double value5 = 0.0;
  double value6 = 0.0;
  double seriesResistance = 0.0;
  std::int32_t rsCorrection = 0;  // x corrected: x - y x 1000 x Rs
  std::int32_t pasted = 0;
  std::int32_t rsFitted = 0;  // the correction used each entry's fitted Rs
  std::array<std::uint8_t, 356> fitBlock{};
  std::vector<double> values7;
  std::vector<double> values8;
  std::vector<double> xTable;
  std::int32_t capacity = 0;

  void Reset() { *this = SeriesFitRecord(); }
  // Keeps the arrays when the record is valid and has room for pointCount;
  // otherwise sizes all six (zeroed) for pointCount, which becomes the capacity.
  void AllocPoints();
  void ClearHead();
  // Stores the text; an empty text is stored as "1".
  void SetUserFunction(const std::string& text);
  // The file's text length: characters plus the NUL, 0 without text.
  std::int32_t FunctionTextLength() const {
    return functionText.empty() ? 0 : static_cast<std::int32_t>(functionText.size() + 1);
  }
  // With the settings' x-table switch on and fewer x-table values than
  // points, takes one x per point from the main frame's x table (0 beyond it).
  void FillXFromTable(bool useXTable, std::span<const double> mainFrameXTable);

  bool ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error = nullptr);
  void WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const;

  bool operator==(const SeriesFitRecord&) const = default;
};
