// The user's baseline points of one entry, sorted by sample index, and the
// piecewise-linear baseline through them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/util/BinaryFile.h"

struct FileReadError;

struct BaselinePoint {
  std::int32_t index = 0;  // sample index
  std::int32_t value = 0;  // sample units
  bool operator==(const BaselinePoint&) const = default;
};

class BaselinePoints {
 public:
  std::int32_t valid = 0;
  std::vector<BaselinePoint> items;  // the count is items.size()

  int Count() const { return static_cast<int>(items.size()); }
  // Items the list has room for before it grows (2 x count + 7 at a time).
  int Capacity() const { return capacity_; }

  // The list stays sorted by index; a point goes after those of its index.
  void AddPoint(int index, int value);
  // The points, in the order AddPoint would put them one by one; in time
  // linear in the two lists when both are sorted.
  void AddPoints(std::span<const BaselinePoint> points);
  // 1 when point i existed and was removed, else 0.
  int DeletePoint(int i);
  // By sample index; points of equal index keep their order.
  void Sort();
  // The baseline at samples 0 .. values.size()-1; nothing for an empty list.
  void Interpolate(std::span<std::int32_t> values) const;
  // Rebuilds `other` from this list (or only marks it invalid when this one is).
  void CopyTo(BaselinePoints& other) const;
  // Forgets the points: not valid, no items.
  void Clear();

  // Block of the analysis file: valid, and when valid the count and the points.
  bool ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error = nullptr);
  void WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const;

  // Two lists are equal by their points; the spare room plays no part.
  bool operator==(const BaselinePoints& other) const { return valid == other.valid && items == other.items; }

 private:
  int capacity_ = 0;
};
