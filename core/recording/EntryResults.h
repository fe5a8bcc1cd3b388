// The 125 result slots of one entry: cursor measurements and the results of
// fits and capacity analyses. All are doubles except slot 13, the 16-bit
// count of stored fit parameters, which is kept apart.
#pragma once

#include <array>
#include <cstdint>

#include "core/util/BinaryFile.h"

class EntryResults {
 public:
  static constexpr int kSlotCount = 125;
  static constexpr int kParameterCountSlot = 13;

  std::array<double, kSlotCount> slots{};  // slot 13 unused: see parameterCount
  std::int16_t parameterCount = 0;         // slot 13

  double& operator[](int i) { return slots.at(static_cast<std::size_t>(i)); }
  double operator[](int i) const { return slots.at(static_cast<std::size_t>(i)); }

  // Block of the analysis file; which slots a version stores is fixed there.
  static std::uint64_t FileSize(int version);
  bool ReadFromFile(BinaryFile& file, std::uint64_t& position, int version);
  void WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const;

  bool operator==(const EntryResults&) const = default;
};
