// The variance-mean analysis of a series and its fit.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/util/BinaryFile.h"

struct FileReadError;

// The defaults a reset takes from the live settings (BackgroundNoise,
// SingleChannelCurrent, NumberOfChannels, NoiseLeak and the open-channel
// number); the values here are the settings' own defaults.
struct VarMeanDefaults {
  double background = 0.0;
  double singleChannelCurrent = 1.0;
  double numberOfChannels = 100.0;
  double leak = 0.0;
  double openChannels = 0.0;
};

class VarMeanRecord {
 public:
  std::int32_t valid = 0;
  std::int32_t pointCount = 0;
  std::vector<double> means;  // pointCount values each
  std::vector<double> variances;
  std::vector<double> values3;
  std::vector<double> values4;
  double background = 0.0;  // background variance
  std::int32_t series = 0;
  double singleChannelCurrent = 1.0;  // i
  double numberOfChannels = 100.0;    // N
  double leak = 0.0;
  double openChannels = 0.0;
  std::array<std::uint8_t, 392> fitBlock{};

  explicit VarMeanRecord(const VarMeanDefaults& defaults) { Reset(defaults); }

  void Reset(const VarMeanDefaults& defaults = {});
  // Sizes the four arrays for pointCount (zeroed); 0 or less empties them.
  void AllocPoints();
  void ClearHead();

  bool ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error = nullptr);
  void WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const;

  // Defined in VarMeanRecord.cpp: the copies and the comparison of a record this
  // size are compiled there once, not in every file that copies one.
  VarMeanRecord();
  VarMeanRecord(const VarMeanRecord&);
  VarMeanRecord(VarMeanRecord&&) noexcept;
  VarMeanRecord& operator=(const VarMeanRecord&);
  VarMeanRecord& operator=(VarMeanRecord&&) noexcept;
  ~VarMeanRecord();
  bool operator==(const VarMeanRecord&) const;
};
