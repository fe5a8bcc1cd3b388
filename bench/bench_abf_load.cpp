// Opening a gap-free recording of 10^8 16-bit samples (200 MB) through the
// load path, with the file in the page cache: what a user waits for when a
// long recording opens. Each file is read by the built-in ABF 1.x reader
// ("Use abfio.dll" off) and by our ABF library (the default), so that both
// figures come from the same run; the ABF 2 file, which only the library
// reads, has the same samples as the ABF 1.83 one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/recording/Recording.h"
#include "core/settings/VudSettings.h"
#include "core/util/BinaryFile.h"
#include "formats/Dispatch.h"
#include "tools/make-large-abf/LargeAbf.h"

namespace {

constexpr std::uint64_t kSamples = 100'000'000;

enum Format { kAbf1 = 1, kAbf2 = 2 };

// Written once per layout into /tmp and removed at exit.
const std::string& GapFreeFile(Format format, int channels) {
  static std::map<int, std::string> paths;
  std::string& path = paths[10 * format + channels];
  if (!path.empty()) return path;
  char name[] = "/tmp/vud_bench_abfXXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) std::abort();
  close(fd);
  path = name;
  large_abf::Layout layout;
  layout.samples = kSamples;
  layout.channels = channels;
  layout.abf2 = format == kAbf2;
  if (!large_abf::Write(path, layout)) std::abort();
  if (paths.size() == 1)
    std::atexit([] {
      for (const auto& [key, p] : paths) std::remove(p.c_str());
    });
  return path;
}

// Arguments: format (1 ABF 1.83, 2 ABF 2), channels, reader (0 built-in, 1 our library).
void BM_OpenGapFreeAbf(benchmark::State& state) {
  const auto format = static_cast<Format>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  const std::string& path = GapFreeFile(format, channels);
  VudSettings settings;
  settings.UseAbfLibrary = static_cast<int>(state.range(2));
  settings.AbfChannel = channels;
  std::size_t points = 0;
  for (auto _ : state) {
    BinaryFile file;
    if (!file.Open(path, BinaryFile::Mode::Read)) std::abort();
    Recording recording;
    LoadResult result = ReadRecordingFile(file, path, settings, recording);
    if (!result.ok) state.SkipWithError("the file did not load");
    points = static_cast<std::size_t>(recording.GetEntry(0).GetChannelNumPoints(0));
    benchmark::DoNotOptimize(recording.GetEntry(0).GetChannelData(0));
  }
  // Samples taken from the file, all channels.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSamples));
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_OpenGapFreeAbf)
    ->ArgNames({"format", "channels", "library"})
    ->Args({kAbf1, 1, 0})
    ->Args({kAbf1, 1, 1})
    ->Args({kAbf2, 1, 1})
    ->Args({kAbf1, 2, 0})
    ->Args({kAbf1, 2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    // On a machine shared with other work the fastest repetition is the
    // steadiest figure of a reader's own cost.
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace
