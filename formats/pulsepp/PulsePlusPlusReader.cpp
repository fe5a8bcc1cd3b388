#include "formats/pulsepp/PulsePlusPlusReader.h"

#include <algorithm>
#include <cmath>

#include "core/recording/Recording.h"
#include "core/util/ByteOrder.h"
#include "platform/MessageBoxes.h"
#include "formats/Dispatch.h"
#include "formats/pulsepp/Tovi.h"

bool IsPulsePlusPlusFile(BinaryFile& file) {
  tovi reader;
  return reader.ReadHeader(file);
}

int ReadPulsePlusPlusFile(ReadRequest& request) {
  BinaryFile& file = request.file;
  Recording& recording = request.recording;
  tovi reader;
  if (!reader.ReadHeader(file)) {
    AlertBox("could not read header of pulse ++ file");
    return -1;
  }
  const int sweeps = reader.GetSweepCount();
  const int points = reader.GetSamplesPerSweep();
  // The sweep count is checked against the file before any entry exists:
  // a count the file cannot hold fails as the first missing sweep would.
  const std::uint64_t sweepBytes = 2 * static_cast<std::uint64_t>(points);
  if (static_cast<std::uint64_t>(sweeps) > (file.GetLength() - tovi::kHeaderSize) / sweepBytes) {
    AlertBox("could not read sweep in tovi::LoadSweep");
    AlertBox("could not read entry ERROR IN READING Pulse++ FILE");
    return -1;
  }

  const int segments = std::min(reader.GetSegmentCount() & 0xffff, Recording::kMaxStimSegments);
  if (!ChargeRecording(request, sweeps, 1, 1, segments, static_cast<long long>(sweeps) * points)) return -1;
  recording.AllocTables(sweeps, 1);
  Series& series = recording.GetSeries(0);
  series.VHold = 0.0;
  series.Filter = 0.0;
  series.StimInterval = 0.0;
  series.SampleTime = reader.GetSampleInterval() / 1000.0;
  // A channel gain of 0 would make every value infinite; it is taken as 1.
  const double channelGain = reader.GetChannelGain();
  series.Gain = reader.GetScaleFactor() * 1e-12 / (std::isfinite(channelGain) && channelGain != 0.0 ? channelGain : 1.0);
  series.firstEntry = 0;
  series.entryCount = sweeps;
  series.channelCount = 1;
  series.spare = 0;
  series.NumAveraged = 1;
  series.seriesWord = 0;
  series.P4Hold = 0.0;
  recording.AllocStimSegments(0, segments);
  for (int j = 0; j < series.GetSegmentCount(); ++j) {
    StimSegment& seg = series.segments[static_cast<std::size_t>(j)];
    reader.GetSegment(reader.GetChannel(), j, seg.type, seg.V, seg.T, seg.DV, seg.DT);
    seg.FV = 1.0;
    seg.FT = 1.0;
    seg.voltageSource = 0.0;
    seg.reserved = {};
    // The header gives a ramp two values whose roles are not known here, so
    // its levels are not told beyond the step it becomes.
    if (reader.GetSegmentKind(reader.GetChannel(), j) == 1) request.shapesAsSteps.push_back({0, j, "", "a ramp"});
  }

  std::vector<std::int16_t> buffer(static_cast<std::size_t>(points));
  for (int i = 0; i < sweeps; ++i) {
    Entry& entry = recording.GetEntry(i);
    entry.AllocChannels(1);
    entry.mark = 0;
    entry.timer = 0.0;
    entry.time = 0.0;
    entry.SetChannelHasLeak(0, 0);
    if (!reader.LoadSweep(i, file, buffer.data())) {
      AlertBox("could not read entry ERROR IN READING Pulse++ FILE");
      return -1;
    }
    ByteSwapShortArray(buffer.data(), points);
    entry.SetChannelData(0, std::vector<std::int32_t>(buffer.begin(), buffer.end()));
    recording.AllocEntryData(i);
  }
  recording.ApplySeriesScales();
  return 1;
}
