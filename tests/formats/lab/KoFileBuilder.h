// Writes lab acquisition files ("KoPulse") for the tests, field by field in
// file order, and remembers where the counts lie so that tests can corrupt
// them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/recording/GapFreeParams.h"
#include "formats/lab/KoTime.h"

namespace kotest {

// Describes a small, loadable acquisition file as plain structs whose defaults tests override one
// at a time, then serialises it. Build walks the tree from file to series to sweeps and
// stimulation, handing one Writer and the File down, so bytes and marks grow together. Nothing
// here checks that counts, channels and data agree: a test may set them apart on purpose, and
// otherwise has to keep them in step itself. The version decides which optional blocks are
// written.
struct Segment {
  std::int32_t type = 0;
  std::int32_t useHolding = 0;
  double voltage = -80, duration = 10, voltageFactor = 1, voltageIncrement = 0, durationFactor = 1,
         durationIncrement = 0;
  // Written as it stands, not derived from table, so a length can be declared with no values
  // behind it. Below version 3 the table itself is not written.
  std::int32_t tableLength = 0;
  std::vector<double> table;  // written only when not empty
};

struct Stimulation {
  std::optional<std::int32_t> numberOfSegments;  // none: the segment count
  std::vector<Segment> segments{Segment{}};
  std::string name = "IV";
  double sampleInterval = 0.1;  // ms
  double value1 = 3.0, value2 = 0.5;
  std::int32_t numberSweeps = 1, numberRepeats = 1;
  double repeatWait = 0;
  std::int32_t leakCount = 0;
  double value5 = -0.12;
};

struct Sweep {
  // Initialised as year, month, day of week, day, hour, minute, second, milliseconds: here half
  // past ten.
  lab::SystemTime time{2020, 5, 2, 14, 10, 30, 0, 0};
  std::string label;
  // Changes only the declared width; PutSweep writes 16-bit samples whatever it says.
  std::int32_t bytesPerPoint = 2;
  std::optional<std::int32_t> points;  // none: the length of the first channel
  double membraneCapacitance = 0;
  std::vector<std::vector<std::int16_t>> data{{1, 2, 3}};
  // Needs an entry for each channel in data, because PutSweep indexes it by the data channel.
  std::vector<std::vector<std::int16_t>> leak;  // written with leak present when not empty
  std::int32_t gapFreeFlag = 0;                 // below version 2
  std::vector<GapFreeParams> gapFree;
};

struct Series {
  std::int32_t gapFreeFlag = 0;  // from version 2 on
  std::vector<GapFreeParams> gapFree;
  std::int32_t channels = 1;
  std::vector<Sweep> sweeps{Sweep{}};
  bool hasStimulation = true;
  Stimulation stimulation;
  std::array<double, 10> values{2000, 0, -70};  // filter, -, holding potential (mV)
  std::array<double, 16> scales{1e-12, 1e-3, 2e-12, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::int32_t numberAveraged = 1;
  std::int32_t polarity = 2;
  std::string label;
  std::int32_t amplifierValue = 0;
};

struct File {
  std::int32_t version = 3;
  std::optional<std::int32_t> seriesCount;
  std::vector<Series> series{Series{}};
  bool complete = true;  // false: the last trailer value is missing
  // Byte offsets by field name in writing order, so [0] is the first occurrence in the file.
  std::map<std::string, std::vector<std::size_t>> marks;
};

class Writer {
 public:
  std::string bytes;
  // Appends the object's own bytes, so the argument's type fixes the field width; integer literals
  // therefore name their type.
  template <typename T>
  void Put(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    bytes.append(b, sizeof(T));
  }
  // A 32-bit length, then the characters without a terminator: "IV" takes 6 bytes.
  void Text(const std::string& text) {
    Put<std::int32_t>(static_cast<std::int32_t>(text.size()));
    bytes += text;
  }
  // Nine 16-bit words in the file's order, not the struct's. The fifth is a constant zero, cast so
  // that the braced list has one element type.
  void Time(const lab::SystemTime& t) {
    for (std::uint16_t v : {t.day, t.dayOfWeek, t.hour, t.milliseconds, std::uint16_t(0), t.minute, t.month,
                            t.second, t.year})
      Put(v);
  }
  // Must come right before the field's Put, since it records the current end of the bytes.
  void Mark(File& f, const char* name) { f.marks[name].push_back(bytes.size()); }
  // Writes no count; the callers put it first.
  void GapFree(const std::vector<GapFreeParams>& list) {
    for (const GapFreeParams& p : list) {
      Put(p.a);
      Put(p.b);
      Put(p.c);
      Text(p.text);
      Put(p.d);
      for (double v : p.values) Put(v);
    }
  }
};

inline void PutStimulation(Writer& w, File& f, const Stimulation& s, int version) {
  w.Mark(f, "numberOfSegments");
  w.Put<std::int32_t>(s.numberOfSegments.value_or(static_cast<std::int32_t>(s.segments.size())));
  for (const Segment& seg : s.segments) {
    w.Put(seg.type);
    w.Put(seg.useHolding);
    for (double v : {seg.voltage, seg.duration, seg.voltageFactor, seg.voltageIncrement, seg.durationFactor,
                     seg.durationIncrement})
      w.Put(v);
    w.Mark(f, "tableLength");
    w.Put(seg.tableLength);
    for (int i = 0; i < 4; ++i) w.Put<std::int32_t>(0);
    if (version > 2)
      for (double v : seg.table) w.Put(v);
  }
  w.Mark(f, "stimName");
  w.Text(s.name);
  w.Mark(f, "sampleInterval");
  w.Put(s.sampleInterval);
  w.Put(s.value1);
  w.Put(s.value2);
  w.Mark(f, "numberSweeps");
  w.Put(s.numberSweeps);
  w.Put(s.numberRepeats);
  w.Put(s.repeatWait);
  w.Text("NIL");
  w.Put(0.0);
  w.Put(s.leakCount);
  w.Put(0.25);
  w.Put(s.value5);
  w.Put<std::int32_t>(0);
  w.Put<std::int32_t>(0);
  w.Put(0.0);
  for (int i = 0; i < 13; ++i) w.Put<std::int32_t>(0);
  for (int i = 0; i < 16; ++i) {
    w.Put<std::int32_t>(i);
    w.Put<std::uint8_t>(65);
    w.Put<std::uint8_t>(0);
  }
  w.Put(0.0);
  for (int i = 0; i < 3; ++i) w.Put<std::int32_t>(0);
}

// Without the gap-free block and with an empty label, the part before the samples takes 190 bytes;
// sixteen channels of one sample add 32, giving 222.
inline void PutSweep(Writer& w, File& f, const Sweep& s, int version) {
  if (version < 2) {
    w.Put(s.gapFreeFlag);
    if (s.gapFreeFlag == 1) {
      w.Mark(f, "gapFreeCount");
      w.Put<std::int32_t>(static_cast<std::int32_t>(s.gapFree.size()));
      w.GapFree(s.gapFree);
    }
  }
  w.Time(s.time);
  w.Put<std::int32_t>(0);
  w.Put<std::int32_t>(0);
  w.Put<std::int32_t>(1);
  w.Put<std::int32_t>(s.leak.empty() ? 0 : 1);
  w.Mark(f, "sweepLabel");
  w.Text(s.label);
  w.Mark(f, "points");
  w.Put<std::int32_t>(s.points.value_or(static_cast<std::int32_t>(s.data.empty() ? 0 : s.data[0].size())));
  w.Mark(f, "bytesPerPoint");
  w.Put(s.bytesPerPoint);
  w.Put(s.membraneCapacitance);
  for (int i = 0; i < 6; ++i) w.Put(0.0);
  w.Put<std::int32_t>(0);
  w.Put<std::int32_t>(0);
  w.Put(0.0);
  for (int i = 0; i < 18; ++i) w.Put<std::int32_t>(0);
  // A channel's leak trace, when there is one, directly follows that channel's samples, before the
  // next channel.
  for (std::size_t c = 0; c < s.data.size(); ++c) {
    for (std::int16_t v : s.data[c]) w.Put(v);
    if (!s.leak.empty())
      for (std::int16_t v : s.leak[c]) w.Put(v);
  }
}

// The stimulation follows the sweeps, so a reader meets the samples before the leak count and
// interval that apply to them.
inline void PutSeries(Writer& w, File& f, const Series& s, int version) {
  if (version > 1) {
    w.Put(s.gapFreeFlag);
    if (s.gapFreeFlag == 1) {
      w.Mark(f, "gapFreeCount");
      w.Put<std::int32_t>(static_cast<std::int32_t>(s.gapFree.size()));
      w.GapFree(s.gapFree);
    }
  }
  w.Mark(f, "channels");
  w.Put(s.channels);
  w.Mark(f, "sweepCount");
  w.Put<std::int32_t>(static_cast<std::int32_t>(s.sweeps.size()));
  for (const Sweep& sweep : s.sweeps) PutSweep(w, f, sweep, version);
  w.Put<std::int32_t>(s.hasStimulation ? 1 : 0);
  if (s.hasStimulation) PutStimulation(w, f, s.stimulation, version);
  w.Time(lab::SystemTime{2020, 5, 2, 14, 10, 0, 0, 0});
  for (double v : s.values) w.Put(v);
  for (int i = 0; i < 32; ++i) w.Put<std::uint8_t>(static_cast<std::uint8_t>(i));
  for (double v : s.scales) w.Put(v);
  w.Put(s.numberAveraged);
  w.Put(s.polarity);
  w.Mark(f, "seriesLabel");
  w.Text(s.label);
  w.Put(s.amplifierValue);
  for (int i = 0; i < 19; ++i) w.Put<std::int32_t>(0);
}

inline std::string Build(File& f) {
  // Building the same File again must not keep offsets from the last run.
  f.marks.clear();
  Writer w;
  w.bytes = "KoPulse";
  w.Mark(f, "version");
  w.Put(f.version);
  w.Put<std::int32_t>(2);
  w.Mark(f, "seriesCount");
  w.Put<std::int32_t>(f.seriesCount.value_or(static_cast<std::int32_t>(f.series.size())));
  for (const Series& s : f.series) PutSeries(w, f, s, f.version);
  w.Time(lab::SystemTime{2020, 5, 2, 14, 10, 0, 0, 0});
  w.Mark(f, "text1");
  w.Text("first text");
  w.Text("second text");
  for (int i = 0; i < 100; ++i) w.Put<std::int32_t>(i);
  // One byte less is enough: the last 4-byte trailer value can no longer be read whole.
  if (!f.complete) w.bytes.resize(w.bytes.size() - 1);
  return w.bytes;
}

// Seed 7 gives 7, 8, 3.5 and "gap 7". Setting values[99] rather than values[0] makes a comparison
// reach far into the array.
inline GapFreeParams SomeGapFreeParams(int seed) {
  GapFreeParams p;
  p.a = seed;
  p.b = seed + 1;
  p.c = 0.5 * seed;
  p.text = "gap " + std::to_string(seed);
  p.values[99] = seed;
  return p;
}

}  // namespace kotest
