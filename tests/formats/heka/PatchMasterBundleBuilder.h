// Writes small PatchMaster bundles for the tests: a 256-byte header, the
// data part from byte 256 (trace positions count from the bundle's start),
// then the pulse tree and the stimulus tree.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/util/ByteOrder.h"

namespace pmtest {

// Values are held as doubles and cast to `format` only when SampleBytes writes them. The two
// overrides change what the trace record claims, while the samples themselves are still written in
// full at their natural place.
struct Trace {
  int format = 0;  // 0 int16, 1 int32, 2 float32, 3 float64
  double scaler = 1e-12;
  std::string unit = "A";      // the record's unit text (8 bytes)
  std::vector<double> values;  // stored numbers
  int averageCount = 1;
  std::optional<std::int64_t> pointsOverride;    // the record's point count
  std::optional<std::int64_t> positionOverride;  // the record's data position
};

struct Sweep {
  int stimulation = 1;  // 1-based
  double time = 0.0;
  std::vector<Trace> traces;
};

struct Series {
  std::vector<Sweep> sweeps;
};

struct Group {
  std::vector<Series> series;
};

struct Segment {
  int incrementMode = 0;
  double voltage = 0, voltageFactor = 1, voltageIncrement = 0, duration = 0.01, durationFactor = 1;
  int segmentClass = 0;  // 0 constant, 1 ramp, 2 continuous, 3 sine, 4 square, 5 chirp
};

struct Stimulation {
  std::string name = "stim";
  double sampleInterval = 1e-4;
  double sweepInterval = 1.0;
  int leakSweeps = 0;
  std::vector<std::vector<Segment>> channels{{Segment{}}};
};

struct Bundle {
  // The explicit length 8 keeps the zero bytes; without it the string would end after "DAT2".
  std::string signature{"DAT2\0\0\0\0", 8};
  std::vector<Group> groups;
  std::vector<Stimulation> stimulations{Stimulation{}};
  bool bigEndianTrees = false;
  bool bigEndianData = false;  // endian byte 0: header numbers and samples big-endian
  // Any negative value means no override, so a negative count can only be put in afterwards,
  // through the "itemCount" mark.
  int itemCountOverride = -1;
  std::optional<int> pgfLevelsOverride;
  bool withPgfItem = true;
  // Offsets of fields the corruption tests change, filled by Build.
  std::map<std::string, std::vector<std::size_t>> marks;
};

// Appends fixed-width numbers in one byte order. Records are first appended as zeros and then
// patched through PutAt, so every field left unset reads as zero.
class Writer {
 public:
  explicit Writer(bool big) : big_(big) {}
  std::string bytes;

  template <typename T>
  void Put(T v) {
    if (big_) v = ReverseBytes(v);
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    bytes.append(b, sizeof(T));
  }
  // Overwrites without growing the buffer: the bytes from `offset` to `offset + sizeof(T)` must
  // already have been appended, usually by Record.
  template <typename T>
  void PutAt(std::size_t offset, T v) {
    if (big_) v = ReverseBytes(v);
    std::memcpy(&bytes[offset], &v, sizeof(T));
  }
  void Record(std::size_t size) { bytes.append(size, '\0'); }

 private:
  bool big_;
};

// Record sizes by level: root, group, series, sweep, trace. The field offsets in PulseTree must
// stay inside these sizes.
inline const std::vector<std::int32_t> kPulSizes{640, 144, 1408, 288, 424};
// Record sizes by level: root, stimulation, channel, segment.
inline const std::vector<std::int32_t> kPgfSizes{584, 280, 400, 80};

inline int Width(int format) { return format == 0 ? 2 : format == 3 ? 8 : 4; }

// The integer casts drop the fraction (1.9 is stored as 1), and values must fit the target type.
// Any format other than 0, 1 or 2 is written as float64.
inline std::string SampleBytes(const Trace& t, bool big) {
  Writer w(big);
  for (double v : t.values) {
    switch (t.format) {
      case 0: w.Put(static_cast<std::int16_t>(v)); break;
      case 1: w.Put(static_cast<std::int32_t>(v)); break;
      case 2: w.Put(static_cast<float>(v)); break;
      default: w.Put(v); break;
    }
  }
  return w.bytes;
}

// The override replaces only the declared level count; all the sizes still follow. The head thus
// keeps its length, 8 + 4 * 5 = 28 bytes for the pulse tree and 24 for the stimulus tree.
inline void TreeHead(Writer& w, const std::vector<std::int32_t>& sizes, bool big, std::optional<int> levelsOverride) {
  w.bytes += big ? "Tree" : "eerT";
  w.Put<std::int32_t>(levelsOverride.value_or(static_cast<std::int32_t>(sizes.size())));
  for (std::int32_t s : sizes) w.Put(s);
}

// Pulse tree; `positions` holds each trace's absolute data position in order.
inline std::string PulseTree(Bundle& b, const std::vector<std::int64_t>& positions) {
  Writer w(b.bigEndianTrees);
  TreeHead(w, kPulSizes, b.bigEndianTrees, std::nullopt);
  // Notes the offset before writing, so the mark points at the count itself. Offsets are relative
  // to the tree's start until Build shifts them.
  auto count = [&](std::size_t n, const char* mark) {
    b.marks[mark].push_back(w.bytes.size());
    w.Put<std::int32_t>(static_cast<std::int32_t>(n));
  };
  // Every node is its record, then its child count, then its children, depth first. The group
  // count therefore lies at 28 + 640 = 668 in the tree.
  w.Record(kPulSizes[0]);
  count(b.groups.size(), "groupCount");
  // Runs on across sweeps, series and groups, so this walk must visit the traces in the same order
  // as the one in Build that filled `positions`.
  std::size_t t = 0;
  for (const Group& g : b.groups) {
    w.Record(kPulSizes[1]);
    count(g.series.size(), "seriesCount");
    for (const Series& s : g.series) {
      w.Record(kPulSizes[2]);
      count(s.sweeps.size(), "sweepCount");
      for (const Sweep& sw : s.sweeps) {
        std::size_t at = w.bytes.size();
        w.Record(kPulSizes[3]);
        w.PutAt<std::int32_t>(at + 40, sw.stimulation);
        w.PutAt<double>(at + 48, sw.time);
        b.marks["stimulationNumber"].push_back(at + 40);
        count(sw.traces.size(), "traceCount");
        for (const Trace& tr : sw.traces) {
          at = w.bytes.size();
          w.Record(kPulSizes[4]);
          const std::int64_t points = tr.pointsOverride.value_or(std::int64_t(tr.values.size()));
          w.PutAt<std::int32_t>(at + 40, static_cast<std::int32_t>(positions[t++]));
          w.PutAt<std::int32_t>(at + 44, static_cast<std::int32_t>(points));
          w.PutAt<std::int32_t>(at + 52, tr.averageCount);
          w.bytes[at + 70] = static_cast<char>(tr.format);
          w.PutAt<double>(at + 72, tr.scaler);
          // A unit of 8 bytes fills the field with no closing zero; a shorter one is followed by
          // the record's zeros.
          std::memcpy(&w.bytes[at + 96], tr.unit.data(), std::min<std::size_t>(tr.unit.size(), 8));
          b.marks["dataPosition"].push_back(at + 40);
          b.marks["points"].push_back(at + 44);
          b.marks["format"].push_back(at + 70);
          // Traces are leaves, yet still carry a child count.
          w.Put<std::int32_t>(0);
        }
      }
    }
  }
  return w.bytes;
}

inline std::string StimulusTree(const Bundle& b, bool big, std::optional<int> levelsOverride) {
  Writer w(big);
  TreeHead(w, kPgfSizes, big, levelsOverride);
  w.Record(kPgfSizes[0]);
  w.Put<std::int32_t>(static_cast<std::int32_t>(b.stimulations.size()));
  for (const Stimulation& st : b.stimulations) {
    std::size_t at = w.bytes.size();
    w.Record(kPgfSizes[1]);
    // Copying at most 31 bytes leaves the byte at 35 zero, so a long name is cut but still
    // terminated.
    std::memcpy(&w.bytes[at + 4], st.name.data(), std::min<std::size_t>(st.name.size(), 31));
    w.PutAt<double>(at + 112, st.sampleInterval);
    w.PutAt<double>(at + 120, st.sweepInterval);
    w.PutAt<std::int32_t>(at + 148, st.leakSweeps);
    w.Put<std::int32_t>(static_cast<std::int32_t>(st.channels.size()));
    for (const auto& channel : st.channels) {
      w.Record(kPgfSizes[2]);
      w.Put<std::int32_t>(static_cast<std::int32_t>(channel.size()));
      for (const Segment& s : channel) {
        // Reuses `at`, which is fine only because the stimulation's own fields are already
        // patched.
        at = w.bytes.size();
        w.Record(kPgfSizes[3]);
        w.bytes[at + 4] = static_cast<char>(s.segmentClass);
        w.bytes[at + 6] = static_cast<char>(s.incrementMode);
        w.PutAt<double>(at + 8, s.voltage);
        w.PutAt<double>(at + 20, s.voltageFactor);
        w.PutAt<double>(at + 28, s.voltageIncrement);
        w.PutAt<double>(at + 36, s.duration);
        w.PutAt<double>(at + 48, s.durationFactor);
        w.Put<std::int32_t>(0);
      }
    }
  }
  return w.bytes;
}

// Works in order of dependency: samples first, since trace records need their positions, then the
// trees, then the header, which needs the lengths of all parts. The bundle is not const because
// its marks are refilled, and clearing them first lets one bundle be built repeatedly.
inline std::string Build(Bundle& b) {
  b.marks.clear();
  constexpr std::size_t kHeader = 256;
  std::string data;
  std::vector<std::int64_t> positions;
  for (const Group& g : b.groups)
    for (const Series& s : g.series)
      for (const Sweep& sw : s.sweeps)
        for (const Trace& tr : sw.traces) {
          // With 8 int16 values per trace the first lies at 256, the second at 272. An override
          // doesn't move the traces after it.
          const std::int64_t natural = static_cast<std::int64_t>(kHeader + data.size());
          positions.push_back(tr.positionOverride.value_or(natural));
          data += SampleBytes(tr, b.bigEndianData);
        }
  // Keeps the data part from being empty when no trace has values; the pulse tree then starts at
  // 258.
  if (data.empty()) data.assign(2, '\0');
  const std::string pul = PulseTree(b, positions);
  const std::string pgf = StimulusTree(b, b.bigEndianTrees, b.pgfLevelsOverride);

  Writer h(b.bigEndianData);
  h.bytes = b.signature;
  h.bytes.resize(8, '\0');
  // 13 is the length of the text, so the field is 32 bytes and the item count lands at 8 + 32 + 8
  // = 48. A different text needs a different number here.
  h.bytes += std::string("v2x90.3, test").append(32 - 13, '\0');
  h.Put<double>(0.0);
  const int items = b.withPgfItem ? 3 : 2;
  h.Put<std::int32_t>(b.itemCountOverride >= 0 ? b.itemCountOverride : items);
  h.bytes += static_cast<char>(b.bigEndianData ? 0 : 1);
  // Fills up to byte 64, where the items begin, 16 bytes each: 64, 80 and 96.
  h.bytes.append(11, '\0');
  auto item = [&](std::size_t start, std::size_t length, const char* ext) {
    h.Put<std::int32_t>(static_cast<std::int32_t>(start));
    h.Put<std::int32_t>(static_cast<std::int32_t>(length));
    std::string e(ext);
    e.resize(8, '\0');
    h.bytes += e;
  };
  const std::size_t pulStart = kHeader + data.size();
  const std::size_t pgfStart = pulStart + pul.size();
  b.marks["itemCount"].push_back(48);
  item(kHeader, data.size(), ".dat");
  b.marks["pulItem"].push_back(h.bytes.size());
  item(pulStart, pul.size(), ".pul");
  // Without the item the stimulus tree is still appended to the bundle, just not listed in the
  // header.
  if (b.withPgfItem) item(pgfStart, pgf.size(), ".pgf");
  h.bytes.resize(kHeader, '\0');
  // Turns the pulse tree's relative marks into file offsets. "itemCount" and "pulItem" are left
  // out because they are absolute already.
  for (const std::string key : {"groupCount", "seriesCount", "sweepCount", "traceCount", "stimulationNumber",
                                "dataPosition", "points", "format"})
    for (std::size_t& at : b.marks[key]) at += pulStart;
  // The level count follows the four magic bytes.
  b.marks["pulLevels"].push_back(pulStart + 4);
  b.marks["pgfLevels"].push_back(pgfStart + 4);
  return h.bytes + data + pul + pgf;
}

// A tree file of its own (as a split .pgf part).
inline std::string StimulusTreeFile(const Bundle& b) { return StimulusTree(b, b.bigEndianTrees, std::nullopt); }

// One group, one series per entry of `sweepsPerSeries`, each sweep one int16
// trace of `points` values (sweep k's values start at 100 k).
inline Bundle Simple(std::vector<int> sweepsPerSeries, int points = 8) {
  Bundle b;
  b.groups.resize(1);
  // Counts sweeps across all series: {2, 3} gives starting values 0 and 100, then 200, 300 and
  // 400, with times 0 to 40.
  int k = 0;
  for (int n : sweepsPerSeries) {
    Series s;
    for (int i = 0; i < n; ++i, ++k) {
      Sweep sw;
      sw.time = 10.0 * k;
      Trace t;
      for (int j = 0; j < points; ++j) t.values.push_back(100 * k + j);
      sw.traces.push_back(t);
      s.sweeps.push_back(sw);
    }
    b.groups[0].series.push_back(s);
  }
  return b;
}

// The built bytes with the little-endian int32 at `at` replaced.
inline std::string WithInt(std::string bytes, std::size_t at, std::int32_t value) {
  // Needs `at + 4` to lie within the bytes. The string is taken by value, so the caller's bundle
  // stays intact for the next change.
  std::memcpy(&bytes[at], &value, 4);
  return bytes;
}

}  // namespace pmtest
