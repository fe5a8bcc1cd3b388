// Acquisition parameters of one gap-free entry of the lab acquisition
// format. The entry that has them owns them; their values are carried along
// and not interpreted.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/util/BinaryFile.h"

struct FileReadError;

class GapFreeParams {
 public:
  std::int32_t a = 0;
  std::int32_t b = 0;
  double c = 0.0;
  std::string text;
  double d = 1.0;
  std::array<double, 100> values{};

  // The block at the file's current position: a, b, c, the counted text, d
  // and the 100 values. The reader fails on a short read of any field and on
  // a text longer than the bytes left.
  bool ReadFromFile(BinaryFile& file, FileReadError* error = nullptr);
  void WriteToFile(BinaryFile& file) const;

  bool operator==(const GapFreeParams&) const = default;
};
