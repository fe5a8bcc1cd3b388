// Recordings with a pulse protocol for the capacity corrections and
// analyses: one series of equal entries, one channel.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/recording/Recording.h"

namespace protocol_fixture {

// A segment: level (V), duration (s), voltage increment per entry (V).
struct Seg {
  double V = 0.0;
  double T = 0.0;
  double DV = 0.0;
};

// `entries` entries of `points` samples, sample i of entry e = value(e, i);
// holding level `hold`, sample interval dt, scale everywhere.
inline Recording Protocol(const std::vector<Seg>& segments, double dt, int entries, int points,
                          const std::function<double(int e, int i)>& value, double hold = -0.08,
                          double scale = 1e-12) {
  Recording r;
  r.AllocTables(entries, 1);
  Series& ser = r.GetSeries(0);
  ser.firstEntry = 0;
  ser.entryCount = entries;
  ser.SampleTime = dt;
  ser.VHold = hold;
  ser.Gain = scale;
  for (const Seg& s : segments) {
    StimSegment seg;
    seg.V = s.V;
    seg.T = s.T;
    seg.DV = s.DV;
    ser.segments.push_back(seg);
  }
  for (int e = 0; e < entries; ++e) {
    std::vector<std::int32_t> samples(static_cast<std::size_t>(points));
    for (int i = 0; i < points; ++i) samples[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(value(e, i));
    r.GetEntry(e).SetChannelData(0, samples);
    r.GetEntry(e).SetChannelScale(0, scale);
  }
  return r;
}

inline std::vector<std::int32_t> Samples(const Recording& r, int e) {
  const auto s = r.GetEntry(e).ChannelSamples(0);
  return {s.begin(), s.end()};
}

}  // namespace protocol_fixture
