#include "formats/axograph/AxographReader.h"

#include "core/recording/Recording.h"
#include "platform/MessageBoxes.h"
#include "formats/ChannelUnit.h"
#include "formats/Dispatch.h"
#include "formats/axograph/AxographFile.h"

bool IsAxographFileType(BinaryFile& file) {
  file.Seek(0);
  if (AxographFile::IsAxographFile(file)) return true;
  file.Seek(0);
  return AxographFile::IsOldAxographFile(file);
}

int ReadAxographFile(ReadRequest& request) {
  BinaryFile& file = request.file;
  Recording& recording = request.recording;
  file.Seek(0);
  AxographFile axograph;
  if (!axograph.ReadFile(file)) {
    AlertBox("could not read axograph file");
    return -1;
  }
  const int traces = axograph.traceCount;
  recording.AllocTables(traces, 1);
  SetRecordingUnit(recording, axograph.traceUnit);
  Series& series = recording.GetSeries(0);
  series.VHold = 0.0;
  // Times are ms unless the time column says seconds.
  series.SampleTime = axograph.timeInSeconds ? axograph.sampleInterval : axograph.sampleInterval / 1000.0;
  series.Gain = axograph.gain * 1e-12;
  series.firstEntry = 0;
  series.entryCount = traces;
  series.NumAveraged = 1;
  series.channelCount = 1;
  recording.AllocStimSegments(0, 0);
  for (int i = 0; i < traces; ++i) {
    Entry& entry = recording.GetEntry(i);
    entry.AllocChannels(1);
    entry.SetChannelHasLeak(0, 0);
    std::vector<std::int32_t> samples;
    if (!axograph.GetTraceAsInts(i, samples)) {
      AlertBox("could not read entry ERROR IN READING A AXOGRAPH FILE");
      return -1;
    }
    entry.SetChannelData(0, std::move(samples));
    recording.AllocEntryData(i);
  }
  recording.ApplySeriesScales();
  return 1;
}
