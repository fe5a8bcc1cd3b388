// A power spectrum of a series and its Lorentzian fit.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/util/BinaryFile.h"

struct FileReadError;

class SpectrumRecord {
 public:
  static constexpr double kDefaultUpperFrequency = 5000.0;  // Hz
  static constexpr std::int32_t kDefaultComponents = 4;

  std::int32_t valid = 0;
  std::int32_t spectrumValue = 0;
  std::int32_t pointCount = 0;
  std::array<double, 2> rangeValues{};  // frequency range of the spectrum
  std::array<std::int32_t, 2> fitRange{};
  double upperFrequency = kDefaultUpperFrequency;
  std::int32_t value1 = 0;
  std::int32_t value2 = 0;
  std::vector<double> frequencies;  // pointCount values each
  std::vector<double> powers;
  std::vector<double> fitCurve;
  std::int32_t fitValue = 0;
  std::int32_t value3 = 0;
  std::int32_t value4 = 0;
  std::array<double, 100> fitParameters{};
  std::array<std::int32_t, 100> fitFlags = AllFree();  // 1 = free
  std::int32_t flag1 = 1;
  std::int32_t flag2 = 1;
  std::int32_t componentCount = kDefaultComponents;
  std::array<std::uint8_t, 372> fitBlock{};

  // The fields by their use in the Lorentzian fit (the stored names follow
  // the file layout).
  std::int32_t& Components() { return spectrumValue; }
  std::int32_t& BinCount() { return pointCount; }
  double& FirstFrequency() { return rangeValues[0]; }
  double& LastFrequency() { return rangeValues[1]; }
  std::int32_t& IncludeOneOverF() { return fitRange[0]; }
  std::int32_t& FilterKind() { return fitRange[1]; }  // 0 none, 1 Bessel, 2 Butterworth
  double& FilterFrequency() { return upperFrequency; }
  std::int32_t& FirstFitBin() { return value1; }
  std::int32_t& LastFitBin() { return value2; }
  std::int32_t& SeriesIndex() { return fitValue; }
  std::int32_t& FirstEntry() { return value3; }
  std::int32_t& LastEntry() { return value4; }
  std::int32_t& LogFit() { return flag1; }
  std::int32_t& WholeRange() { return flag2; }
  std::int32_t& FilterOrder() { return componentCount; }

  void Reset() { *this = SpectrumRecord(); }
  // Sizes the three arrays for pointCount (zeroed); 0 or less empties them.
  void AllocPoints();
  void ClearHead();

  bool ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error = nullptr);
  void WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const;

  // Defined in SpectrumRecord.cpp: the copies and the comparison of a record this
  // size are compiled there once, not in every file that copies one.
  SpectrumRecord();
  SpectrumRecord(const SpectrumRecord&);
  SpectrumRecord(SpectrumRecord&&) noexcept;
  SpectrumRecord& operator=(const SpectrumRecord&);
  SpectrumRecord& operator=(SpectrumRecord&&) noexcept;
  ~SpectrumRecord();
  bool operator==(const SpectrumRecord&) const;

 private:
  static std::array<std::int32_t, 100> AllFree() {
    std::array<std::int32_t, 100> a;
    a.fill(1);
    return a;
  }
};
