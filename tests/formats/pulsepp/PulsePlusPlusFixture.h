// Pulse++ files written by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/util/ByteOrder.h"

namespace pulspptest {

struct SegmentSpec {
  double durationMs;
  std::int8_t kind;
  std::int16_t first, second;
};

// A Pulse++ file from its layout: big-endian header of 5120 bytes, then the
// sweeps. Sample i of sweep s is s * 100 + i - 2, except that sweep 0 starts
// with the bytes FF FE and 00 01.
struct PulseFile {
  std::int32_t sweeps = 3;
  std::int8_t channel = 1;
  double scale = 1000.0;
  double intervalMs = 0.1;
  double channelGain = 10.0;
  std::int32_t points = 4;
  std::vector<SegmentSpec> segments = {{25.0, 0, -80, 10}, {5.0, 1, -40, 20}, {10.0, 0, -80, 0}};
  std::int32_t segmentCount = -1;  // -1: segments.size()
  int storedSweeps = -1;           // -1: all of them

  std::string Bytes() const {
    std::string f(5120, '\0');
    auto put = [&f](std::size_t at, auto v) { StoreLE(&f[at], ReverseBytes(v)); };
    put(74, sweeps);
    f[78] = static_cast<char>(channel);
    put(80, scale);
    put(168, intervalMs);
    for (int c = 0; c < 4; ++c) put(184 + 8 * static_cast<std::size_t>(c), c == channel ? channelGain : 99.0);
    put(288, points);
    put(312, segmentCount >= 0 ? segmentCount : static_cast<std::int32_t>(segments.size()));
    for (std::size_t k = 0; k < segments.size(); ++k) {
      const std::size_t block = 512 + 72 * k;
      put(block, segments[k].durationMs);
      for (int c = 0; c < 4; ++c) {
        const std::size_t sub = block + 12 * static_cast<std::size_t>(c);
        f[sub + 26] = static_cast<char>(c == channel ? segments[k].kind : 7);
        put(sub + 28, static_cast<std::int16_t>(c == channel ? segments[k].first : 1));
        put(sub + 30, static_cast<std::int16_t>(c == channel ? segments[k].second : 1));
      }
    }
    for (int s = 0; s < (storedSweeps >= 0 ? storedSweeps : sweeps); ++s)
      for (int i = 0; i < points; ++i) {
        std::int16_t v = static_cast<std::int16_t>(s * 100 + i - 2);
        if (s == 0 && i == 1) v = 1;
        char b[2];
        StoreLE(b, ReverseBytes(v));
        f.append(b, 2);
      }
    return f;
  }
};

}  // namespace pulspptest
