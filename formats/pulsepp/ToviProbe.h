// The header of a Pulse++ file: big-endian, 5120 bytes, then the sweeps
// one after the other.
#pragma once

#include <cstdint>

#include "core/util/BinaryFile.h"

struct ToviHeaderValues {
  int channel = 0;           // signed byte at 78
  std::int32_t sweeps = 0;   // at 74
  std::int32_t points = 0;   // per sweep, at 288
  double sampleIntervalMs = 1.0;  // at 168
  double scaleFactor = 1.0;       // at 80
  double channelScale = 1.0;      // at 184 + 8 x channel
};

// Reads the header from byte 0. False without a message when the file is
// not longer than the header; true only for at least one sweep of at least
// one point, a channel of 0 or more and a positive sample interval.
bool ReadToviHeader(BinaryFile& file, ToviHeaderValues* values = nullptr);
