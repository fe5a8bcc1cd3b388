// Opening a 200 MB gap-free ABF 1.x file through the load path (detection,
// then the built-in reader), with the file in the page cache: what a user
// waits for when a long recording opens.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/recording/Recording.h"
#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "formats/Dispatch.h"
#include "formats/abf/AbfHeader.h"
#include "core/settings/VudSettings.h"

namespace {

constexpr std::size_t kHeaderBytes = 6144;
constexpr std::size_t kSamples = 100u * 1000 * 1000;  // 200 MB of 16-bit samples

// Writes the file once per channel count; removed at exit.
const std::string& GapFreeFile(int channels) {
  static std::string paths[3];
  std::string& path = paths[channels];
  if (!path.empty()) return path;
  char name[] = "/tmp/vud_bench_abfXXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) std::abort();
  close(fd);
  path = name;

  std::vector<unsigned char> header(kHeaderBytes, 0);
  auto put = [&](std::size_t at, auto v) { StoreLE(header.data() + at, v); };
  std::memcpy(header.data(), "ABF ", 4);
  put(abf::kFileVersion, 1.83f);
  put(abf::kOperationMode, std::int16_t{abf::kGapFree});
  put(abf::kActualAcqLength, static_cast<std::int32_t>(kSamples));
  put(abf::kFileType, std::int16_t{1});
  put(abf::kDataSectionPtr, static_cast<std::int32_t>(kHeaderBytes / 512));
  put(abf::kADCNumChannels, static_cast<std::int16_t>(channels));
  put(abf::kADCSampleInterval, 10.0f / static_cast<float>(channels));
  put(abf::kNumSamplesPerEpisode, std::int32_t{8192});
  put(abf::kADCRange, 10.0f);
  put(abf::kADCResolution, std::int32_t{32768});
  for (int i = 0; i < 16; ++i) {
    put(abf::kADCSamplingSeq + 2 * static_cast<std::size_t>(i), static_cast<std::int16_t>(i < channels ? i : -1));
    put(abf::kInstrumentScaleFactor + 4 * static_cast<std::size_t>(i), 0.0005f);
    put(abf::kADCProgrammableGain + 4 * static_cast<std::size_t>(i), 1.0f);
    std::memcpy(header.data() + abf::kADCUnits + 8 * static_cast<std::size_t>(i), "pA      ", 8);
  }
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Create)) std::abort();
  file.Write(header.data(), header.size());
  std::vector<std::int16_t> block(1 << 20);
  for (std::size_t done = 0; done < kSamples; done += block.size()) {
    const std::size_t n = std::min(block.size(), kSamples - done);
    for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<std::int16_t>((done + i) * 7 % 20001 - 10000);
    file.Write(block.data(), 2 * n);
  }
  file.Close();
  std::atexit([] {
    for (const std::string& p : paths)
      if (!p.empty()) std::remove(p.c_str());
  });
  return path;
}

void BM_OpenGapFreeAbf(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const std::string& path = GapFreeFile(channels);
  VudSettings settings;
  settings.UseAbfLibrary = 0;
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
BENCHMARK(BM_OpenGapFreeAbf)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
