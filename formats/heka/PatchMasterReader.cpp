#include "formats/heka/PatchMasterReader.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "core/settings/VudSettings.h"
#include "platform/MessageBoxes.h"
#include "formats/ChannelUnit.h"
#include "formats/ReaderSupport.h"
#include "formats/heka/PatchMasterFile.h"

namespace {

struct SeriesPlan {
  int first = 0;        // the sweep number of its first entry
  int count = 0;        // its entries
  int stimulation = 0;  // the stimulation of its first sweep, from 0
};

// The traces of one entry as they lie in the data part.
struct EntryTraces {
  int channels = 1;
  PatchMasterTraceSlice data;
  PatchMasterTraceSlice leak;  // count 0: none
  PatchMasterTraceSlice second;
  // The sweep's traces that hold a channel: all but the leak trace (trace 1
  // when its stimulation has leak sweeps).
  std::vector<int> channelTraces;
  int dataTrace = 0;  // the trace of channel 0
};

// The segments a series takes from channel 0 of its stimulation.
int SegmentCountOf(const PatchMasterFile& pm, const SeriesPlan& plan) {
  return std::clamp(pm.SegmentCount(plan.stimulation), 0, Recording::kMaxStimSegments);
}

// One scale for one channel of a whole series, so that its entries share the
// series' Gain: the traces' own scaler when they are all integers with that
// scaler (the samples are then copied exactly), else a unit that puts the
// largest magnitude near 2^30. A trace whose scaler (TrDataScaler) is not a
// finite number, NaN or infinite, makes the channel's scale that number, for
// which the load path refuses the file naming the series.
class ChannelUnit {
 public:
  void Add(const PatchMasterTraceSlice& slice) {
    if (first_) {
      scaler_ = slice.scaler;
      first_ = false;
    }
    if (!slice.IsInteger() || slice.scaler != scaler_) exact_ = false;
    if (!std::isfinite(slice.scaler) && std::isfinite(unusable_)) unusable_ = slice.scaler;
    maxAbs_ = std::max(maxAbs_, slice.MaxAbsValue());
  }
  double Unit() const {
    if (!std::isfinite(unusable_)) return unusable_;
    if (exact_ && !first_) return scaler_;
    if (maxAbs_ > 0) return maxAbs_ / 1073741824.0;
    return scaler_ != 0 ? scaler_ : 1.0;
  }

 private:
  bool first_ = true;
  bool exact_ = true;
  double scaler_ = 1.0;
  double unusable_ = 0.0;
  double maxAbs_ = 0.0;
};

// The stimulation sweep k names, counted from 0: a number below 1 is read
// as 1, and the sweep counted in `belowOne` when one is given. -1 after the
// message when the sweep is not there.
int StimulationOfEntry(const PatchMasterFile& pm, int k, int series, SweepNotice* belowOne) {
  PatchMasterSweepRecord sweep;
  PatchMasterTraceRecord trace;
  if (!pm.GetSweepByIndex(k, sweep, trace, 0)) {
    AlertBox("could not get sweep");
    return -1;
  }
  const int number = sweep.StimulationNumber();
  if (number >= 1) return number - 1;
  if (belowOne) belowOne->Add(series);
  return 0;
}

// What a segment of a class other than a constant level was; empty for a
// constant one (and for a class this reader does not know).
std::string SegmentShape(int segmentClass) {
  switch (segmentClass) {
    case PatchMasterSegmentRecord::kRamp: return "a ramp";
    case PatchMasterSegmentRecord::kSine: return "a sine wave";
    case PatchMasterSegmentRecord::kSquare: return "a square wave";
    case PatchMasterSegmentRecord::kChirp: return "a chirp wave";
    default: return "";
  }
}

// The plan's first sweep and its stimulation were found when the plan was
// made. Segments that were not constant levels are added to `shapes`.
void FillSeries(const PatchMasterFile& pm, const SeriesPlan& plan, int s, Series& series,
                std::vector<ShapeAsStep>& shapes) {
  PatchMasterSweepRecord sweep;
  PatchMasterTraceRecord trace;
  pm.GetSweepByIndex(plan.first, sweep, trace, 0);
  PatchMasterStimulationRecord stimulation;
  pm.GetStimulation(plan.stimulation, stimulation);

  series.firstEntry = plan.first;
  series.entryCount = plan.count;
  series.NumAveraged = trace.AverageCount();
  series.itemText.useDefault = 0;
  series.itemText.countUp = 1;
  series.itemText.text = stimulation.Name();
  series.SampleTime = stimulation.SampleInterval();
  series.StimInterval = stimulation.SweepInterval();
  series.Gain = trace.DataScaler();
  series.seriesWord = static_cast<std::int16_t>(stimulation.LeakSweepCount() & 0xFFFF);
  series.seriesFlag = 0;
  series.noisePresent = 0;
  series.spectrumPresent = 0;
  series.amplifierValue1 = 0;
  series.amplifierValues = {};
  series.amplifierValue6 = 0;

  series.segments.assign(static_cast<std::size_t>(SegmentCountOf(pm, plan)), StimSegment::Allocated());
  for (std::size_t j = 0; j < series.segments.size(); ++j) {
    PatchMasterSegmentRecord record;
    if (!pm.GetStimSegment(plan.stimulation, 0, static_cast<int>(j), record)) continue;
    StimSegment& seg = series.segments[j];
    seg.V = record.Voltage();
    seg.T = record.Duration();
    seg.DV = record.VoltageIncrement();
    seg.DT = 0;
    seg.FV = record.VoltageFactor();
    seg.FT = record.DurationFactor();
    seg.voltageSource = 0;
    // Mode 1 steps the voltage down from the last sweep's value.
    if (record.VoltageIncrementMode() == 1) {
      seg.V += (plan.count - 1) * seg.DV;
      seg.DV = -seg.DV;
    }
    const std::string shape = SegmentShape(record.Class());
    if (!shape.empty())
      shapes.push_back({s, static_cast<int>(j), "", shape, record.Class() == PatchMasterSegmentRecord::kRamp});
  }
}

bool LocateEntryTraces(const PatchMasterFile& pm, int k, int series, EntryTraces& traces, SweepNotice& belowOne) {
  traces.channels = pm.HasSecondTrace(k) ? 2 : 1;
  PatchMasterStimulationRecord stimulation;
  const int index = StimulationOfEntry(pm, k, series, &belowOne);
  if (index < 0 || !pm.GetStimulation(index, stimulation)) return false;
  const bool leak = stimulation.LeakSweepCount() != 0;
  for (int t = 0; t < pm.TraceCount(k); ++t)
    if (!(leak && t == 1)) traces.channelTraces.push_back(t);
  if (!pm.ReadSweepSamples(k, traces.data, &traces.leak, false)) return false;
  if (traces.channels == 2 && !pm.ReadSweepSamples(k, traces.second, nullptr, true)) return false;
  return true;
}

// The traces of every entry of the series, each checked against the data
// part, before the recording sizes anything. `chosen` (0-based) counts the
// traces that hold a channel: 0 takes the first two channels as they are
// recorded (with the first one's leak trace); a later one becomes the only
// channel of every entry when every sweep of the series has it, and the
// series keeps the first two otherwise.
bool LocateSeriesTraces(const PatchMasterFile& pm, const SeriesPlan& plan, int series, int chosen,
                        std::vector<EntryTraces>& traces, SweepNotice& belowOne, int& failedSweep) {
  traces.assign(static_cast<std::size_t>(plan.count), EntryTraces{});
  for (int i = 0; i < plan.count; ++i) {
    failedSweep = plan.first + i;
    if (!LocateEntryTraces(pm, plan.first + i, series, traces[static_cast<std::size_t>(i)], belowOne)) return false;
  }
  const bool everyOne = std::all_of(traces.begin(), traces.end(), [chosen](const EntryTraces& t) {
    return chosen < static_cast<int>(t.channelTraces.size());
  });
  if (chosen < 1 || !everyOne) return true;
  for (int i = 0; i < plan.count; ++i) {
    EntryTraces& t = traces[static_cast<std::size_t>(i)];
    t.channels = 1;
    t.leak = t.second = PatchMasterTraceSlice{};
    t.dataTrace = t.channelTraces[static_cast<std::size_t>(chosen)];
    failedSweep = plan.first + i;
    if (!pm.ReadTraceSamples(plan.first + i, t.dataTrace, t.data)) return false;
  }
  return true;
}

// Says once, when the file is opened, that its sweeps hold traces that were
// not loaded, and how to load them.
void NoteTracesLeftOut(const std::vector<std::vector<EntryTraces>>& traces) {
  std::size_t most = 0;
  bool leftOut = false;
  for (const auto& series : traces)
    for (const EntryTraces& t : series) {
      most = std::max(most, t.channelTraces.size());
      leftOut = leftOut || t.channelTraces.size() > static_cast<std::size_t>(t.channels);
    }
  if (!leftOut) return;
  MessageBoxText("The sweeps of this file hold up to " + std::to_string(most) +
                     " traces, more than are loaded. \"Channel read from ABF files\" in the General Settings "
                     "chooses the trace to load (1: the first two).",
                 "Alert");
}

// Traces whose stated point count the data part does not bear out, said
// once for the file each: those cut where the next trace begins or the data
// part ends, and those that state no point at all.
class TracePointNotices {
 public:
  // Sweep `sweep` (counted over the file) has a trace cut to `kept` of its
  // `stated` points. Once per sweep, with its first trace cut.
  void Cut(int series, int sweep, long long kept, long long stated) {
    if (cutSeries_.empty()) first_ = {sweep, kept, stated};
    cutSeries_.push_back(series);
  }
  // A sweep with a trace of no point. Once per sweep.
  void Empty(int series) { empty_.Add(series); }

  void Show() const {
    if (!cutSeries_.empty()) {
      // The first sweep shows how much was cut; the count says how often.
      const std::string done = "they were cut there (sweep " + std::to_string(first_.sweep + 1) + ": " +
                               std::to_string(first_.kept) + " of " + std::to_string(first_.stated) + " points)";
      SweepNotice cut("Traces that state more points than lie before the next trace or the end of the data", done,
                      done);
      for (int series : cutSeries_) cut.Add(series);
      cut.Show();
    }
    empty_.Show();
  }

 private:
  SweepNotice empty_{"Traces of point count 0", "its entry holds no samples for them",
                     "their entries hold no samples for them"};
  std::vector<int> cutSeries_;  // the series of every cut sweep, in file order
  struct {
    int sweep = 0;
    long long kept = 0, stated = 0;
  } first_;
};

// Counts the series' sweeps whose traces state no point, or more points
// than the data part holds for them before the next trace.
void NoteTracePoints(const SeriesPlan& plan, int series, const std::vector<EntryTraces>& traces,
                     TracePointNotices& notices) {
  for (int i = 0; i < plan.count; ++i) {
    const EntryTraces& t = traces[static_cast<std::size_t>(i)];
    std::vector<const PatchMasterTraceSlice*> loaded{&t.data};
    if (t.leak.bytes) loaded.push_back(&t.leak);
    if (t.channels == 2) loaded.push_back(&t.second);
    const auto cut = std::find_if(loaded.begin(), loaded.end(),
                                  [](const PatchMasterTraceSlice* slice) { return slice->count < slice->stated; });
    if (cut != loaded.end()) notices.Cut(series, plan.first + i, (*cut)->count, (*cut)->stated);
    if (std::any_of(loaded.begin(), loaded.end(), [](const PatchMasterTraceSlice* slice) { return slice->stated == 0; }))
      notices.Empty(series);
  }
}

void FillEntries(const PatchMasterFile& pm, const SeriesPlan& plan, const std::vector<EntryTraces>& traces,
                 Recording& recording, Series& series, NonFiniteSamples& nonFinite) {
  ChannelUnit unit0, unit1;
  for (const EntryTraces& t : traces) {
    unit0.Add(t.data);
    if (t.leak.bytes) unit0.Add(t.leak);
    if (t.channels == 2) unit1.Add(t.second);
  }
  const double scale0 = unit0.Unit();
  const double scale1 = unit1.Unit();
  series.Gain = scale0;
  series.channelCount = traces.empty() ? 1 : traces.front().channels;

  for (int i = 0; i < plan.count; ++i) {
    const EntryTraces& t = traces[static_cast<std::size_t>(i)];
    const int k = plan.first + i;
    Entry& entry = recording.GetEntry(k);
    PatchMasterSweepRecord sweep;
    PatchMasterTraceRecord trace;
    pm.GetSweepByIndex(k, sweep, trace, 0);
    entry.AllocChannels(t.channels);
    entry.time = sweep.Time();
    entry.SetChannelData(0, t.data.ToSamples(scale0, nonFinite));
    entry.SetChannelScale(0, scale0);
    if (t.leak.bytes) entry.SetChannelLeak(0, t.leak.ToSamples(scale0, nonFinite));
    if (t.channels == 2) {
      entry.SetChannelData(1, t.second.ToSamples(scale1, nonFinite));
      entry.SetChannelScale(1, scale1);
    }
  }
}

}  // namespace

// Each channel of a series takes the scale of its own traces (the voltage
// channel beside a current channel has a scaler of its own) and each channel
// the point count of its own trace, cut where the next trace begins or the
// data part ends; such cuts and traces of no point are said once. Every
// sweep is located and checked before the recording is sized.
int ReadPatchMasterFile(ReadRequest& request) {
  PatchMasterFile pm;
  if (!pm.Load(request.file, &request.budget, &request.reason)) return -1;

  std::vector<SeriesPlan> plans;
  for (int s = 0; s < pm.SeriesCount(); ++s) {
    PatchMasterSeriesRecord record;
    SeriesPlan plan;
    if (!pm.GetSeriesByIndex(s, record, plan.count, plan.first)) {
      AlertBox("could not get series");
      return -1;
    }
    plans.push_back(plan);
  }
  int entryCount = pm.SweepCount();
  if (request.omitLastTrace && entryCount > 0) {
    --entryCount;
    for (SeriesPlan& plan : plans)
      if (plan.first <= entryCount && entryCount < plan.first + plan.count) --plan.count;
  }
  // A series without sweeps holds no entry; the recording keeps none.
  std::erase_if(plans, [](const SeriesPlan& plan) { return plan.count <= 0; });
  if (plans.empty()) {
    AlertBox("no data");
    return -1;
  }

  // Each series takes its protocol from the stimulation of its first sweep.
  long long segments = 0;
  for (SeriesPlan& plan : plans) {
    PatchMasterStimulationRecord stimulation;
    plan.stimulation = StimulationOfEntry(pm, plan.first, 0, nullptr);
    if (plan.stimulation < 0 || !pm.GetStimulation(plan.stimulation, stimulation)) return -1;
    segments += SegmentCountOf(pm, plan);
  }

  // The data part is held whole; entries, series and their segments are
  // charged before the traces are located.
  if (!Charge(request, pm.datPart.length, 1) || !ChargeSeries(request, static_cast<long long>(plans.size())) ||
      !ChargeSegments(request, segments) || !ChargeEntries(request, entryCount, 2) ||
      !Charge(request, entryCount, sizeof(EntryTraces)))
    return -1;

  // "Channel read from ABF files" chooses the trace as it chooses an ABF channel.
  const int chosen = request.settings.AbfChannel - 1;
  SweepNotice belowOne("Stimulation number < 1", "stimulation 1 was used for it", "stimulation 1 was used for them");
  std::vector<std::vector<EntryTraces>> traces(plans.size());
  for (std::size_t s = 0; s < plans.size(); ++s) {
    int failedSweep = -1;
    if (!LocateSeriesTraces(pm, plans[s], static_cast<int>(s), chosen, traces[s], belowOne, failedSweep)) {
      // Only data short of the last sweep, which an acquisition may have left
      // unfinished, go away without it, and only where sweeps remain.
      request.lastTraceAtFault = pm.TraceOutsideData() && failedSweep == pm.SweepCount() - 1 &&
                                 pm.SweepCount() > 1 && !request.omitLastTrace;
      return -1;
    }
  }
  TracePointNotices points;
  for (std::size_t s = 0; s < plans.size(); ++s) NoteTracePoints(plans[s], static_cast<int>(s), traces[s], points);
  // Sweeps may point at one stored trace; each pays for its own samples.
  long long samples = 0;
  for (const auto& series : traces)
    for (const EntryTraces& t : series) samples += std::int64_t{t.data.count} + t.leak.count + t.second.count;
  if (samples == 0) {
    request.reason = "none of its traces holds a sample";
    return -1;
  }
  if (!ChargeSamples(request, samples)) return -1;

  Recording& recording = request.recording;
  NonFiniteSamples nonFinite;
  try {
    recording.AllocTables(entryCount, static_cast<int>(plans.size()));
    for (std::size_t s = 0; s < plans.size(); ++s) {
      Series& series = recording.GetSeries(static_cast<int>(s));
      FillSeries(pm, plans[s], static_cast<int>(s), series, request.shapesAsSteps);
      FillEntries(pm, plans[s], traces[s], recording, series, nonFinite);
    }
    // The recording has one unit text: that of the first channel as recorded first.
    PatchMasterSweepRecord sweep;
    PatchMasterTraceRecord trace;
    if (pm.GetSweepByIndex(plans.front().first, sweep, trace, traces.front().front().dataTrace))
      SetRecordingUnit(recording, trace.YUnit());
  } catch (const std::bad_alloc&) {
    recording.Clear();
    MessageBoxIntOwned(1, "ERROR IN ALLOC");
    return -1;
  }
  belowOne.Show();
  points.Show();
  if (const std::string notice = nonFinite.Notice(QuotedFileName(request.path)); !notice.empty()) AlertBox(notice);
  NoteTracesLeftOut(traces);
  return 1;
}
