// Small recordings that the document and clipboard tests build themselves.
#pragma once

#include <numeric>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "core/util/BinaryFile.h"
#include "support/TempDir.h"

namespace fixture {

// One channel; series s holds seriesSizes[s] entries of `points` samples
// that tell entry and sample apart, odd entries with a leak trace, entry 1
// with baseline points, every series with two segments and a scale that
// equals its entries' scale.
inline Recording MakeRecording(const std::vector<int>& seriesSizes, int points = 20) {
  Recording r;
  const int total = std::accumulate(seriesSizes.begin(), seriesSizes.end(), 0);
  r.AllocTables(total, static_cast<int>(seriesSizes.size()));
  r.header.SetHeaderText("fixture");
  int e = 0;
  for (int s = 0; s < static_cast<int>(seriesSizes.size()); ++s) {
    Series& ser = r.GetSeries(s);
    ser.firstEntry = e;
    ser.entryCount = seriesSizes[static_cast<std::size_t>(s)];
    ser.SampleTime = 1e-4 * (s + 1);
    ser.Gain = 1e-12 * (s + 1);
    ser.VHold = -0.07;
    ser.SetComment("series " + std::to_string(s));
    ser.itemText.text = "S" + std::to_string(s);
    StimSegment a, b;
    a.V = -0.08;
    a.T = 0.001;
    a.DV = 0.01;
    b.V = 0.02 * s;
    b.T = 0.0005;
    b.DT = 0.0001;
    b.voltageSource = 10;
    ser.segments = {a, b};
    for (int k = 0; k < ser.entryCount; ++k, ++e) {
      Entry& entry = r.GetEntry(e);
      std::vector<std::int32_t> samples(static_cast<std::size_t>(points));
      for (int i = 0; i < points; ++i) samples[static_cast<std::size_t>(i)] = (e + 1) * 1000 + i * (s + 1) - 7 * (i % 3);
      entry.SetChannelData(0, samples);
      entry.SetChannelScale(0, ser.Gain);
      entry.time = 0.5 * e;
      entry.itemText.text = "E" + std::to_string(e);
      if (e % 2) {
        std::vector<std::int32_t> leak(static_cast<std::size_t>(points), -3 * e);
        entry.SetChannelLeak(0, leak);
      }
      if (e == 1) {
        entry.baselinePoints.AddPoint(2, 11);
        entry.baselinePoints.AddPoint(9, -4);
        entry.baselineMarker = Entry::kHasBaselinePoints;
      }
    }
  }
  return r;
}

// The analysis file the recording writes, as bytes.
inline std::string FileBytes(Recording recording) {
  TempDir dir;
  const std::string path = dir.File("r.dat");
  BinaryFile f;
  if (!f.Open(path, BinaryFile::Mode::Create)) return {};
  recording.WriteToFile(f);
  f.Close();
  return TempDir::Read(path);
}

inline void WriteFile(Recording recording, const std::string& path) {
  BinaryFile f;
  if (!f.Open(path, BinaryFile::Mode::Create)) return;
  recording.WriteToFile(f);
  f.Close();
}

}  // namespace fixture
