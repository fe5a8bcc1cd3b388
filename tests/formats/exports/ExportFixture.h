// Small recordings and helpers of the export and import tests: a series of
// entries with chosen lengths and samples, a selection over it, the bytes
// of a written file, an independent reader (Debian's numpy or neo) run as a
// separate program, and a German locale for the texts that must not see it.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "formats/exports/ExportFile.h"
#include "formats/exports/StopPoll.h"
#include "formats/exports/TraceSelection.h"
#include "support/TempDir.h"

namespace exports_test {

// One series whose entry e has lengths[e] samples sample(e, i); entries
// listed in `leaky` carry the leak trace leak(e, i).
struct SeriesLayout {
  std::vector<int> lengths;
  std::function<std::int32_t(int e, int i)> sample = [](int e, int i) { return (e + 1) * 1000 + 7 * i - 3 * (i % 5); };
  std::vector<int> leaky;
  std::function<std::int32_t(int e, int i)> leak = [](int e, int i) { return -2 * e - i % 4; };
  double scale = 3.0517578125e-13;  // A per unit
  double sampleTime = 1e-4;         // s
  double holding = -0.07;           // V
  std::vector<StimSegment> segments;
};

inline Recording MakeSeries(const SeriesLayout& layout) {
  Recording r;
  const int n = static_cast<int>(layout.lengths.size());
  r.AllocTables(n, 1);
  r.header.SetHeaderText("export fixture: a comment longer than seventy-seven characters, to see where it is cut");
  Series& series = r.GetSeries(0);
  series.firstEntry = 0;
  series.entryCount = n;
  series.SampleTime = layout.sampleTime;
  series.VHold = layout.holding;
  series.Gain = layout.scale;
  series.segments = layout.segments;
  for (int e = 0; e < n; ++e) {
    std::vector<std::int32_t> samples(static_cast<std::size_t>(layout.lengths[static_cast<std::size_t>(e)]));
    for (int i = 0; i < static_cast<int>(samples.size()); ++i) samples[static_cast<std::size_t>(i)] = layout.sample(e, i);
    Entry& entry = r.GetEntry(e);
    entry.SetChannelData(0, samples);
    entry.SetChannelScale(0, layout.scale);
    if (std::find(layout.leaky.begin(), layout.leaky.end(), e) == layout.leaky.end()) continue;
    std::vector<std::int32_t> leak(samples.size());
    for (int i = 0; i < static_cast<int>(leak.size()); ++i) leak[static_cast<std::size_t>(i)] = layout.leak(e, i);
    entry.SetChannelLeak(0, leak);
  }
  return r;
}

inline TraceSelection SelectAll(const Recording& r, bool addLeak = false) {
  TraceSelection s;
  s.recording = &r;
  s.series = 0;
  s.first = 0;
  s.last = r.GetEntryCount() - 1;
  s.addLeak = addLeak;
  return s;
}

// Runs `write` into a new file of `path` and returns its bytes.
inline std::string WriteToBytes(const std::string& path, const std::function<ExportEnd(ExportFile&)>& write) {
  const ExportFileResult result = WriteExportFile(path, write);
  EXPECT_TRUE(result.Kept()) << result.message;
  return TempDir::Read(path);
}

// --- independent readers ---

inline bool PythonHas(const std::string& module) {
  return std::system(("/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1").c_str()) == 0;
}

#define VUD_REQUIRE_PYTHON(module)                                                                        \
  do {                                                                                                     \
    if (!exports_test::PythonHas(module))                                                                  \
      GTEST_SKIP() << "python3-" << (module) << " is not installed (scripts/install-deps installs it)";    \
  } while (0)

// The output of a Python script run on the arguments.
inline std::string RunPython(const TempDir& dir, const std::string& script, const std::string& arguments) {
  const std::string file = dir.Write("reader.py", script);
  const std::string command = "/usr/bin/python3 " + file + " " + arguments + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  if (!pipe) return output;
  char buffer[65536];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  return output;
}

// Numbers printed by a reader, one token each.
inline std::vector<double> Numbers(const std::string& text) {
  std::vector<double> values;
  std::size_t i = 0;
  while (i < text.size()) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str() + i, &end);
    if (end == text.c_str() + i) {
      ++i;
      continue;
    }
    values.push_back(v);
    i = static_cast<std::size_t>(end - text.c_str());
  }
  return values;
}

// A German locale (decimal comma) for the scope; Active() false when it is
// not installed.
class GermanLocale {
 public:
  GermanLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr || std::setlocale(LC_ALL, "de_DE.utf8") != nullptr;
  }
  ~GermanLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool Active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

// A poll that reports STOP after `values` polls, and counts them.
struct StopAfter {
  explicit StopAfter(int values) : limit(values) {}
  StopPoll Poll() {
    return StopPoll(&flag, [this] { flag = ++polls > limit ? 1 : 0; }, 1);
  }
  std::atomic<int> flag{0};
  int polls = 0;
  int limit;
};

}  // namespace exports_test
