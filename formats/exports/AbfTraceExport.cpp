#include "formats/exports/AbfTraceExport.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/recording/Recording.h"
#include "formats/abf/AbfStimulus.h"
#include "formats/abf/AbfWriter.h"
#include "formats/exports/SixteenBitSamples.h"

namespace {

// The segments of the first exported entry, with their levels and lengths
// as applied to it, as the epochs of the episodes.
// A reader puts the first epoch after the holding period of the episode
// (AbfHoldingSamples), and returns to the holding level after the last: so
// each epoch is cut where its segment begins and ends in the exported
// samples, what lies before the holding period ends is that period, and a
// last segment at the holding level is the return to it.
void PlaceEpochs(const TraceSelection& selection, int episodeLength, WriteAbf& abf) {
  const Recording& r = *selection.recording;
  const Series& series = r.GetSeries(selection.series);
  const std::vector<SegmentSpan> spans = r.GetSegmentSpans(selection.first);
  const long long offset = selection.green ? selection.green->first : 0;
  const long long hold = AbfHoldingSamples(episodeLength, 1);
  const double dt = series.SampleTime;
  const auto atHolding = [&series](const StimSegment& s) {
    return std::fabs(s.V - series.VHold) < 1e-9 && std::fabs(s.DV) < 1e-12;
  };
  // Duration increments of segments that left no epoch still move the later ones.
  double increments = 0.0, skipped = 0.0;
  abf.epochs = 0;
  for (std::size_t k = 0; k < spans.size() && abf.epochs < WriteAbf::kMaxEpochs; ++k) {
    const StimSegment& segment = series.segments[k];
    const bool last = k + 1 == spans.size();
    if (last && atHolding(segment)) break;
    const long long from = std::max(spans[k].first - offset, hold);
    // The last segment lasts to the end of the trace.
    const long long to = last ? episodeLength : std::min<long long>(spans[k].End() - offset, episodeLength);
    if (to <= from) {
      skipped += segment.DT;
      continue;
    }
    const auto i = static_cast<std::size_t>(abf.epochs++);
    abf.epochLevel[i] = r.GetSegmentVoltage(static_cast<int>(k), selection.first);
    abf.epochLevelIncrement[i] = segment.DV;
    abf.epochDuration[i] = static_cast<double>(to - from) * dt;
    abf.epochDurationIncrement[i] = last ? -increments : segment.DT + skipped;
    increments += abf.epochDurationIncrement[i];
    skipped = 0.0;
  }
}

}  // namespace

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
  PlaceEpochs(selection, plan.episodeLength, abf);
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
