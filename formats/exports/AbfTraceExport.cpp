#include "formats/exports/AbfTraceExport.h"

#include <algorithm>
#include <vector>

#include "core/recording/Recording.h"
#include "formats/abf/AbfWriter.h"
#include "formats/exports/SixteenBitSamples.h"

bool PlanAbfExport(const TraceSelection& selection, AbfExportPlan& plan, std::string& refusal) {
  plan = AbfExportPlan{};
  plan.episodeLength = selection.green ? selection.green->Count() : selection.Longest();
  if (plan.episodeLength < 1) {
    refusal = selection.green ? "There are no samples between the green cursors. Nothing was exported."
                              : "The entries hold no samples. Nothing was exported.";
    return false;
  }
  plan.grid = SixteenBitGridOf(selection);
  return true;
}

ExportEnd WriteAbfTraces(const TraceSelection& selection, const AbfExportPlan& plan, ExportFile& out, StopPoll& stop) {
  const Series& series = selection.recording->GetSeries(selection.series);
  WriteAbf abf;
  abf.mode = 0;
  abf.holding = series.VHold;
  abf.interval = series.SampleTime;
  abf.channelScale[0] = selection.Scale() * plan.grid.Step();
  abf.channelBaseUnit[0] = selection.recording->header.GetUnitText() == "V" ? 'V' : 'A';
  abf.channels = 1;
  abf.episodes = selection.EntryCount();
  abf.samplesPerEpisode = plan.episodeLength;
  abf.adcResolution = 1;
  abf.epochs = std::min(series.GetSegmentCount(), WriteAbf::kMaxEpochs);
  for (int i = 0; i < abf.epochs; ++i) {
    const StimSegment& segment = series.segments[static_cast<std::size_t>(i)];
    const auto k = static_cast<std::size_t>(i);
    abf.epochLevel[k] = segment.V;
    abf.epochLevelIncrement[k] = segment.DV;
    abf.epochDuration[k] = segment.T;
    abf.epochDurationIncrement[k] = segment.DT;
  }
  BinaryFile& file = out.File();
  if (!abf.WriteHeader(file)) return ExportEnd::Refused;

  std::vector<std::int16_t> episode(static_cast<std::size_t>(plan.episodeLength));
  for (int e = selection.first; e <= selection.last; ++e) {
    const TraceView trace = selection.View(e, true);
    const IndexRange range = selection.EntryRange(e);
    int count = 0;
    for (int k = range.first; k <= range.last && count < plan.episodeLength; ++k) {
      if (stop.Pressed()) return ExportEnd::Stopped;
      episode[static_cast<std::size_t>(count++)] = plan.grid.Narrow(trace.At(k));
    }
    const std::int16_t* channels[] = {episode.data()};
    abf.WriteData(file, e - selection.first, channels, count);
  }
  return ExportEnd::Complete;
}
