// Recordings with a pulse protocol for the capacity corrections and
// analyses: one series of equal entries, one channel.
#pragma once

#include <cstdint>
#include <cmath>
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

// A whole-cell recording of known truth: Rs in series with Rm parallel to
// Cm, clamped by eight segments of 10 ms, alternately -80 and -70 mV from
// a holding level of -80 mV, sampled every num/den s. Times are worked out
// in integers, so that whether a sample lies at or after a step is exact.
struct RcCell {
  double Rs = 8e6, Cm = 25e-12, Rm = 800e6;
  long long num = 3, den = 200000;  // 15 us
  static constexpr int kSegments = 8;
  static constexpr double kHold = -0.08;

  double Dt() const { return static_cast<double>(num) / static_cast<double>(den); }
  double Tau() const { return Rs * Rm * Cm / (Rs + Rm); }
  static double Level(int k) { return k % 2 ? -0.07 : -0.08; }
  // The first sample at or after k x 10 ms.
  long long FirstSampleOf(int k) const { return (k * den + 100 * num - 1) / (100 * num); }
  int Points() const { return static_cast<int>(FirstSampleOf(kSegments)); }
  // The clamp current (A) at sample i: the steady current of its level
  // plus the decaying transient of every step before it.
  double Current(long long i) const {
    int k = 0;
    while (k + 1 < kSegments && FirstSampleOf(k + 1) <= i) ++k;
    double current = Level(k) / (Rs + Rm);
    for (int j = 1; j <= k; ++j) {
      const double since = static_cast<double>(i * 100 * num - j * den) / static_cast<double>(100 * den);
      const double dV = Level(j) - Level(j - 1);
      if (Cm > 0.0) current += dV * (1.0 / Rs - 1.0 / (Rs + Rm)) * std::exp(-since / Tau());
    }
    return current;
  }
  // One entry of the cell's current in samples of `scale` A, rounded.
  Recording Record(double scale) const {
    std::vector<Seg> segments;
    for (int k = 0; k < kSegments; ++k) segments.push_back({Level(k), 0.01});
    return Protocol(segments, Dt(), 1, Points(), [&](int, int i) { return std::round(Current(i) / scale); }, kHold,
                    scale);
  }
};

inline std::vector<std::int32_t> Samples(const Recording& r, int e) {
  const auto s = r.GetEntry(e).ChannelSamples(0);
  return {s.begin(), s.end()};
}

}  // namespace protocol_fixture
