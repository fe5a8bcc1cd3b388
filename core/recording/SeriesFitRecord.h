// The series fit: one value per entry (x from the stimulus, y from a
// per-entry result) and the polynomial, Boltzmann or user function fitted
// through the points.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/expression/ParsedFunction.h"
#include "core/util/BinaryFile.h"

struct FileReadError;

// Copies the 16 x 8 doubles of a parameter table.
void CopyParameterTable(const std::array<double, 128>& src, std::array<double, 128>& dst);

// The parsed user function the record owns. The tree is rebuilt from the
// record's text, so two records compare by their texts alone.
struct SeriesFitFunctionTree {
  ParsedFunction function;
  bool operator==(const SeriesFitFunctionTree&) const { return true; }
};

class SeriesFitRecord {
 public:
  static constexpr std::int32_t kNoFit = -100;
  static constexpr std::int32_t kPolynomialFit = 0;
  static constexpr std::int32_t kBoltzmannFit = 1;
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
  std::int32_t polyDegree = 0;
  // RelevantSegment when the points were built (-1 entry number, -2 time).
  std::int32_t relevantSegment = 0;
  std::int32_t fitType = kNoFit;
  // Polynomial c0, c1, ...; Boltzmann A, c, Vhalf, k; or the free
  // parameters of the user function, packed.
  std::array<double, 100> coefficients{};
  // The largest A index the user function and the variables use (-1: none).
  std::int32_t maxParameterIndex = 0;
  // A[0..127] of the user function.
  std::array<double, 128> parameterTable{};
  SeriesFitFunctionTree userFunction;
  // The user function (without its terminating NUL; the file counts it).
  std::string functionText;
  // The y values were corrected for the series resistance.
  std::int32_t rsCorrected = 0;
  // The x values are segment voltages (mV).
  std::int32_t xIsVoltage = 0;
  // Holding voltage and reversal potential (mV) of that correction.
  double rsVoltage = 0.0;
  double rsReversal = 0.0;
  double seriesResistance = 0.0;  // ohm
  std::int32_t takeRsIntoAccount = 0;  // the user function sees x - y x 1000 x Rs
  std::int32_t pasted = 0;
  std::int32_t fittedRsUsed = 0;  // the correction used each entry's fitted Rs
  std::array<std::uint8_t, 356> fitBlock{};
  // The included points, packed for the fit.
  std::vector<double> fitX;
  std::vector<double> fitY;
  std::vector<double> xTable;
  std::int32_t capacity = 0;
  // How the last fit ended when it did not converge (the line shown with
  // its parameters); empty otherwise. Not part of the file.
  std::string fitWarning;

  void Reset() { *this = SeriesFitRecord(); }
  // Keeps the arrays when the record is valid and has room for pointCount;
  // otherwise sizes all six (zeroed) for pointCount, which becomes the capacity.
  void AllocPoints();
  void ClearHead();
  // Stores the text; an empty text is stored as "1".
  void SetUserFunction(const std::string& text);
  // Stores the text (as SetUserFunction) and takes over its parsed tree,
  // freeing the one it replaces.
  void SetUserFunction(const std::string& text, std::unique_ptr<ExprNode> tree);
  // The file's text length: characters plus the NUL, 0 without text.
  std::int32_t FunctionTextLength() const {
    return functionText.empty() ? 0 : static_cast<std::int32_t>(functionText.size() + 1);
  }
  // With the settings' x-table switch on: one x per point from the main
  // frame's x table as it stands (0 beyond it), or, while that table is
  // empty, from the record's own copy (0 beyond it).
  void FillXFromTable(bool useXTable, std::span<const double> mainFrameXTable);

  bool ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error = nullptr);
  void WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const;

  // Defined in SeriesFitRecord.cpp: the copies and the comparison of a record this
  // size are compiled there once, not in every file that copies one.
  SeriesFitRecord();
  SeriesFitRecord(const SeriesFitRecord&);
  SeriesFitRecord(SeriesFitRecord&&) noexcept;
  SeriesFitRecord& operator=(const SeriesFitRecord&);
  SeriesFitRecord& operator=(SeriesFitRecord&&) noexcept;
  ~SeriesFitRecord();
  bool operator==(const SeriesFitRecord&) const;
};
