// One segment of a series' pulse protocol. Values in V and s; the per-entry
// increments and factors step the segment from one entry to the next.
#pragma once

#include <array>
#include <cstdint>

#include "core/util/BinaryFile.h"

struct StimSegment {
  // Type whose factors are ignored: its increments are linear.
  static constexpr std::int16_t kLinearType = 3;

  double V = 0.0;   // voltage, V
  double T = 0.0;   // duration, s
  double DV = 0.0;  // voltage increment per entry, V
  double DT = 0.0;  // duration increment per entry, s
  double FV = 1.0;  // voltage factor per entry
  double FT = 1.0;  // duration factor per entry
  std::int16_t type = 0;
  double voltageSource = 0.0;  // above 1: the voltage is the series' holding voltage
  std::array<double, 3> reserved{};

  // A segment as a freshly sized segment table holds it: 1 ms long.
  static StimSegment Allocated() {
    StimSegment s;
    s.T = 0.001;
    return s;
  }

  // 82 bytes in the analysis file from version 2 on, 66 before (no factors).
  static int FileSize(int version) { return version >= 2 ? 82 : 66; }
  bool ReadFromFile(BinaryFile& file, std::uint64_t& position, int version);
  void WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const;

  bool operator==(const StimSegment&) const = default;
};
