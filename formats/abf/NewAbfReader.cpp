#include "formats/abf/NewAbfReader.h"

#include <cmath>

#include "core/recording/Recording.h"
#include "platform/MessageBoxes.h"
#include "formats/ChannelUnit.h"
#include "formats/Dispatch.h"
#include "formats/abf/AbfHeader.h"
#include "formats/abf/AbfLibrary.h"
#include "formats/abf/NewAbf.h"
#include "core/settings/VudSettings.h"

namespace {

// Floats become integers of this magnitude at most, so that 32-bit samples
// keep about nine digits of the library's values.
constexpr double kIntegerRange = 535000000.0;

// The chosen channel of every episode, in the channel's units; gap-free
// files give one trace of all chunks one after the other.
bool ReadTraces(NewAbf& abf, int channel, bool gapFree, std::vector<std::vector<float>>& traces) {
  std::vector<float> buffer;
  if (gapFree) {
    std::vector<float>& all = traces[0];
    all.reserve(static_cast<std::size_t>(abf.GetAcquisitionLength() / std::max(1, abf.GetChannelCount())));
    for (int l = 0; l < abf.GetEpisodeCount(); ++l) {
      if (!abf.ReadChannel(l, channel, buffer)) return false;
      all.insert(all.end(), buffer.begin(), buffer.end());
    }
    return true;
  }
  for (std::size_t j = 0; j < traces.size(); ++j)
    if (!abf.ReadChannel(static_cast<int>(j), channel, traces[j])) return false;
  return true;
}

}  // namespace

int ReadNewAbfFile(ReadRequest& request) {
  const VudSettings& settings = request.settings;
  Recording& recording = request.recording;
  if (!EnsureAbfDll(true)) return -1;
  NewAbf abf(true);
  if (!abf.Open(request.path)) {
    if (abf.GetLastError() == abflib::kAbfBadSynchArray) AlertBox(kAbfSynchArrayMessage);
    return -1;
  }

  // "Channel read from ABF files" counts the sampled channels in increasing
  // order of their ADC numbers, as the built-in reader does.
  int index = settings.AbfChannel - 1;
  if (index < 0 || index >= abf.GetChannelCount()) index = 0;
  int channel = abf.GetChannelNumber(index);
  if (channel < 0) channel = abf.GetChannelNumber(0);
  if (channel < 0) return -1;
  const bool gapFree = abf.GetOperationMode() == 3;

  double prefix = 1.0;
  const double scale = abf.GetScaledChannelScale(channel, &prefix) * settings.Clampex55Gain;
  const int entries = gapFree ? 1 : abf.GetEpisodeCount();
  if (entries < 1) return -1;

  std::vector<std::vector<float>> traces(static_cast<std::size_t>(entries));
  if (!ReadTraces(abf, channel, gapFree, traces)) return -1;

  recording.header.SetHeaderText(abf.GetComment(56));
  SetRecordingUnit(recording, abf.GetChannelUnit(channel));
  recording.AllocTables(entries, 1);
  Series& series = recording.GetSeries(0);
  series.VHold = abf.GetHoldingLevel();
  series.SampleTime = abf.GetSampleInterval();
  series.Gain = scale;
  series.firstEntry = 0;
  series.entryCount = entries;
  series.channelCount = 1;
  series.NumAveraged = 1;
  const int segments = std::max(1, abf.GetEpochCount());
  recording.AllocStimSegments(0, segments);
  for (int i = 0; i < segments; ++i) {
    double level = 0.0, duration = 0.0, levelIncrement = 0.0, durationIncrement = 0.0;
    abf.GetEpoch(i, &level, &duration, &levelIncrement, &durationIncrement);
    StimSegment& seg = series.segments[static_cast<std::size_t>(i)];
    seg.V = level * 0.001;
    seg.T = duration * series.SampleTime;
    seg.DV = levelIncrement * 0.001;
    seg.DT = durationIncrement * series.SampleTime;
    seg.FV = 1.0;
    seg.FT = 1.0;
    seg.type = 0;
  }

  double largest = 0.0;
  for (const auto& trace : traces)
    for (float v : trace)
      if (std::isfinite(v)) largest = std::max(largest, std::fabs(static_cast<double>(v)));
  // The settings' gain factor scales every ABF file alike, whichever reader opens it.
  const double factor = largest > 0.0 ? kIntegerRange / largest : 0.0;
  if (largest > 0.0) series.Gain = prefix / factor * settings.Clampex55Gain;

  for (int j = 0; j < entries; ++j) {
    std::vector<float>& trace = traces[static_cast<std::size_t>(j)];
    std::vector<std::int32_t> samples(trace.size(), 0);
    if (largest > 0.0)
      for (std::size_t i = 0; i < trace.size(); ++i)
        if (std::isfinite(trace[i])) samples[i] = static_cast<std::int32_t>(std::trunc(trace[i] * factor));
    std::vector<float>().swap(trace);
    Entry& entry = recording.GetEntry(j);
    entry.AllocChannels(1);
    entry.SetChannelHasLeak(0, 0);
    entry.SetChannelData(0, std::move(samples));
    recording.AllocEntryData(j);
  }
  recording.ApplySeriesScales();
  abf.Close();
  return 1;
}
