// Recordings of known exponential traces for the tests of the exponential
// fit routines and commands.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/recording/Recording.h"
#include "core/settings/VudSettings.h"

namespace expfit {

// Sample interval (s) and scale (A per sample unit) of every series.
inline constexpr double kInterval = 1e-4;
inline constexpr double kScale = 1e-12;

// Sample i of an entry, in sample units.
using Samples = std::function<double(int i)>;

// Series s holds one entry per function of series[s], each of `points`
// samples (truncated toward zero), with the given segments.
inline Recording MakeRecording(const std::vector<std::vector<Samples>>& series, int points,
                               const std::vector<StimSegment>& segments = {}) {
  Recording r;
  int total = 0;
  for (const auto& s : series) total += static_cast<int>(s.size());
  r.AllocTables(total, static_cast<int>(series.size()));
  int e = 0;
  for (std::size_t s = 0; s < series.size(); ++s) {
    Series& ser = r.GetSeries(static_cast<int>(s));
    ser.firstEntry = e;
    ser.entryCount = static_cast<int>(series[s].size());
    ser.SampleTime = kInterval;
    ser.Gain = kScale;
    ser.segments = segments;
    for (const Samples& f : series[s]) {
      std::vector<std::int32_t> samples(static_cast<std::size_t>(points));
      for (int i = 0; i < points; ++i) samples[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::trunc(f(i)));
      Entry& entry = r.GetEntry(e++);
      entry.SetChannelData(0, samples);
      entry.SetChannelScale(0, kScale);
    }
  }
  return r;
}

// offset + sum of amplitude exp(-i / tau), tau in samples.
inline Samples Exponentials(double offset, std::vector<std::pair<double, double>> amplitudeTau) {
  return [offset, amplitudeTau](int i) {
    double y = offset;
    for (const auto& [a, tau] : amplitudeTau) y += a * std::exp(-i / tau);
    return y;
  };
}

// The cursor position whose index in an entry of `points` samples (no
// zoom) is `index`.
inline double Position(int index, int points) { return (index + 0.5) / (points - 1); }

inline void SetCursors(VudSettings& s, int points, int c2, int c3, int c4) {
  s.OffsetXLeft = s.OffsetXRight = 0.0;
  s.Cursor = {Position(0, points), Position(1, points), Position(c2, points), Position(c3, points),
              Position(c4, points)};
}

// Uniform integers -200..200 from a linear congruential generator;
// tests/data/expfits/two_exp_reference.py writes the same one.
class Noise {
 public:
  explicit Noise(std::uint64_t seed = 12345) : state_(seed) {}
  int Next() {
    state_ = (state_ * 1103515245u + 12345u) % 2147483648u;
    return static_cast<int>((state_ >> 8) % 401) - 200;
  }

 private:
  std::uint64_t state_;
};

}  // namespace expfit
