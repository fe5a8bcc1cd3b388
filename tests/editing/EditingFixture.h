// Small recordings for the editing engines: series of equal entries whose
// samples a function gives, one channel, the same scale everywhere.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "core/recording/Recording.h"
#include "editing/TraceClipboard.h"

namespace editing_fixture {

// The clipboard and windows of a command run with no other recording open.
inline const TraceClipboard::Context kContext{};

// Expected samples, written as a list.
inline std::vector<std::int32_t> Values(std::initializer_list<std::int32_t> v) { return v; }

// Sample i of entry e.
using SampleFunction = std::function<std::int32_t(int e, int i)>;

// `entries[s]` entries of `points` samples in series s; each series has one
// segment of -80 mV for 100 ms and the tree text "S<s>".
inline Recording Uniform(const std::vector<int>& entries, int points, const SampleFunction& value,
                         double scale = 1e-12) {
  Recording r;
  int total = 0;
  for (int n : entries) total += n;
  r.AllocTables(total, static_cast<int>(entries.size()));
  int e = 0;
  for (int s = 0; s < static_cast<int>(entries.size()); ++s) {
    Series& ser = r.GetSeries(s);
    ser.firstEntry = e;
    ser.entryCount = entries[static_cast<std::size_t>(s)];
    ser.Gain = scale;
    ser.SampleTime = 1e-4;
    ser.itemText.text = "S" + std::to_string(s);
    StimSegment segment;
    segment.V = -0.08;
    segment.T = 0.1;
    ser.segments = {segment};
    for (int k = 0; k < ser.entryCount; ++k, ++e) {
      std::vector<std::int32_t> samples(static_cast<std::size_t>(points));
      for (int i = 0; i < points; ++i) samples[static_cast<std::size_t>(i)] = value(e, i);
      Entry& entry = r.GetEntry(e);
      entry.SetChannelData(0, samples);
      entry.SetChannelScale(0, scale);
      entry.itemText.text = "E" + std::to_string(e);
    }
  }
  return r;
}

inline std::vector<std::int32_t> Samples(const Entry& entry, int channel = 0) {
  const auto s = entry.ChannelSamples(channel);
  return {s.begin(), s.end()};
}

inline std::vector<std::int32_t> Leak(const Entry& entry, int channel = 0) {
  const auto s = entry.ChannelLeak(channel);
  return {s.begin(), s.end()};
}

// The largest distance between two readings, in steps of `step`.
inline double StepsApart(const std::vector<double>& got, const std::vector<double>& want, double step) {
  EXPECT_EQ(got.size(), want.size());
  double most = 0.0;
  for (std::size_t i = 0; i < got.size() && i < want.size(); ++i)
    most = std::max(most, std::fabs(got[i] - want[i]) / step);
  return most;
}

}  // namespace editing_fixture
