// Trace exports and imports: 10^7 values written as ASCII columns and as
// doubles (export code 9) into a new export file, and 10^6 numbers of a
// single column read from a text (clipboard) or a file's bytes, the first
// also turned into a recording.
// The writers poll a STOP flag per value, as they do under a shown STOP
// window, so the figures include that poll.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "core/util/NumberText.h"
#include "formats/ascii/AsciiColumnImport.h"
#include "formats/exports/AsciiTraceWriters.h"
#include "formats/exports/BinaryTraceWriter.h"
#include "formats/exports/ExportFile.h"
#include "platform/System.h"

namespace {

constexpr int kEntries = 10;
constexpr int kPoints = 1000000;  // 10^7 values in all

const Recording& Traces() {
  static const Recording recording = [] {
    Recording r;
    r.AllocTables(kEntries, 1);
    Series& s = r.GetSeries(0);
    s.firstEntry = 0;
    s.entryCount = kEntries;
    s.SampleTime = 1e-5;
    s.Gain = 3.0517578125e-13;
    for (int e = 0; e < kEntries; ++e) {
      std::vector<std::int32_t> samples(kPoints);
      for (int i = 0; i < kPoints; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<std::int32_t>((i * 7919LL + e * 104729LL) % 65536 - 32768);
      r.GetEntry(e).SetChannelData(0, std::move(samples));
      r.GetEntry(e).SetChannelScale(0, s.Gain);
    }
    return r;
  }();
  return recording;
}

TraceSelection All() {
  TraceSelection selection;
  selection.recording = &Traces();
  selection.series = 0;
  selection.first = 0;
  selection.last = kEntries - 1;
  return selection;
}

// A poll as a shown STOP window makes it: the flag every value, events
// (none here) every few thousand.
StopPoll ShownStopWindow() { return StopPoll(&platform::StopFlag(), [] {}, 4096); }

// In memory (/dev/shm) where there is such a folder, so that the figure is
// the writer's and not the disk's of the moment.
std::string Target() {
  const std::string folder = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : platform::TempFolder();
  return folder + "/vud-bench-export.dat";
}

void BM_AsciiColumnsExport(benchmark::State& state) {
  const TraceSelection selection = All();
  AsciiColumnsOptions options;
  options.timeColumn = false;
  for (auto _ : state) {
    StopPoll stop = ShownStopWindow();
    const ExportFileResult result = WriteExportFile(Target(), [&](ExportFile& file) {
      TextTarget target(file);
      return WriteAsciiColumns(selection, options, target, stop);
    });
    if (!result.Kept()) state.SkipWithError(result.message.c_str());
  }
  std::remove(Target().c_str());
  state.SetItemsProcessed(state.iterations() * kEntries * kPoints);
}
BENCHMARK(BM_AsciiColumnsExport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BinaryDoubleExport(benchmark::State& state) {
  const TraceSelection selection = All();
  for (auto _ : state) {
    StopPoll stop = ShownStopWindow();
    const ExportFileResult result = WriteExportFile(Target(), [&](ExportFile& file) {
      return WriteBinaryTraces(selection, kBinaryDoubleA, SixteenBitGrid{}, file, stop);
    });
    if (!result.Kept()) state.SkipWithError(result.message.c_str());
  }
  std::remove(Target().c_str());
  state.SetItemsProcessed(state.iterations() * kEntries * kPoints);
}
BENCHMARK(BM_BinaryDoubleExport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SingleColumnImport(benchmark::State& state) {
  constexpr int kNumbers = 1000000;
  std::string text;
  char buf[kSignificantTextRoom];
  for (int i = 0; i < kNumbers; ++i) {
    text.append(buf, FormatSignificant(std::sin(0.001 * i) * 1e-9, 10, buf));
    text += "\r\n";
  }
  for (auto _ : state) {
    const bool comma = HasComma(text);
    std::vector<double> values;
    if (!ReadNumbers(text, comma, CountNumbers(text, comma), values)) state.SkipWithError("short read");
    Recording r = BuildImportRecording({values}, 10000.0, kSingleColumnFullScale).recording;
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * kNumbers);
}
BENCHMARK(BM_SingleColumnImport)->Unit(benchmark::kMillisecond);

void BM_SingleColumnFileImport(benchmark::State& state) {
  constexpr int kNumbers = 1000000;
  std::string bytes;
  char buf[kSignificantTextRoom];
  for (int i = 0; i < kNumbers; ++i) {
    bytes.append(buf, FormatSignificant(std::cos(0.001 * i) * 1e-9, 10, buf));
    bytes += "\r\n";
  }
  for (auto _ : state) {
    ByteCursor file(bytes);
    std::vector<double> values;
    if (!ReadNumbers(file, false, CountNumbers(file, false), values)) state.SkipWithError("short read");
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * kNumbers);
}
BENCHMARK(BM_SingleColumnFileImport)->Unit(benchmark::kMillisecond);

}  // namespace
