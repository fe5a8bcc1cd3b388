#include "formats/heka/PulseDocumentReaders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "platform/MessageBoxes.h"
#include "formats/ReaderSupport.h"
#include "formats/heka/PulseTreeReader.h"
#include "core/settings/VudSettings.h"

namespace {

std::vector<std::int32_t> Widen(const std::vector<std::int16_t>& values) {
  return std::vector<std::int32_t>(values.begin(), values.end());
}

// Stepped segments: an increment above 0.01 mV or 0.0001 ms counts.
std::int16_t SegmentType(const PulseSegment& segment) {
  std::int16_t type = static_cast<std::int16_t>(segment.segmentClass + 1);
  if (std::fabs(segment.voltageIncrement) * 1000.0 > 0.01) type = 1;
  if (std::fabs(segment.durationIncrement) * 1000.0 > 0.0001) type = 2;
  return type;
}

// The stimulation a sweep names, a number below 1 read as 1; null when the
// file has no such stimulation.
const PulseStimulation* NamedStimulation(const PulseTreeReader& tree, std::int64_t number) {
  const auto& stims = tree.Stimulations();
  number = std::max<std::int64_t>(number, 1);
  if (number > static_cast<std::int64_t>(stims.size())) return nullptr;
  return &stims[static_cast<std::size_t>(number - 1)];
}

// The segments a series takes from its stimulation: the count's low 16 bits
// as a signed number, none for a negative one.
int SegmentCountOf(const PulseStimulation& stim) {
  return std::max<int>(static_cast<std::int16_t>(stim.segmentCount & 0xFFFF), 0);
}

// The sweep's stimulation, counted from 1; null after the message when the
// file names none that exists. A number below 1 is replaced by 1 (unless
// the rule refuses it) and the sweep counted in `belowOne`.
const PulseStimulation* SweepStimulation(PulseTreeReader& tree, int k, int series, const PulseBuildOptions& options,
                                         SweepNotice& belowOne) {
  PulseSweepRecord& sweep = tree.SweepAt(k);
  if (sweep.stimulation < 1 && options.stimRule == PulseBuildOptions::StimRule::kCorrect) {
    belowOne.Add(series);
    sweep.stimulation = 1;
  }
  const PulseStimulation* stim = sweep.stimulation < 1 ? nullptr : NamedStimulation(tree, sweep.stimulation);
  if (!stim) MessageBoxText("stimulation number out of range", "ERROR IN READING PUL FILE");
  return stim;
}

bool ReadEntries(PulseTreeReader& tree, ReadRequest& request, const PulseBuildOptions& options,
                 SweepNotice& belowOne) {
  Recording& rec = request.recording;
  std::uint64_t running = 0;
  std::vector<std::int16_t> samples, leak;
  int series = 0;
  for (int k = 0; k < tree.SweepCount(); ++k) {
    // The series hold the sweeps one after the other.
    while (series + 1 < tree.SeriesCount() && k >= tree.SeriesTable()[static_cast<std::size_t>(series) + 1].firstSweep)
      ++series;
    const PulseStimulation* stim = SweepStimulation(tree, k, series, options, belowOne);
    if (!stim) return false;
    PulseSweepRecord& sweep = tree.SweepAt(k);
    const bool hasLeak = stim->leakCount != 0;
    if (options.runningPositions) {
      sweep.dataPosition = running;
      const std::uint64_t traces = 1 + (hasLeak ? 1 : 0) + (sweep.secondTrace ? 1 : 0);
      running += traces * 2 * static_cast<std::uint64_t>(sweep.points);
    }
    Entry& entry = rec.GetEntry(k);
    entry.AllocChannels(1);
    entry.time = sweep.time;
    if (tree.Layout().sweepLabel) {
      entry.itemText.text = sweep.label;
      if (!sweep.label.empty()) entry.itemText.useDefault = 0;
    }
    if (!tree.ReadSweepData(k, samples, hasLeak ? &leak : nullptr, options.useSecondTrace, request.file))
      return false;
    try {
      entry.SetChannelData(0, Widen(samples));
      if (hasLeak) entry.SetChannelLeak(0, Widen(leak));
    } catch (const std::bad_alloc&) {
      MessageBoxInt(1, "ERROR IN ALLOC");
      return false;
    }
  }
  return true;
}

// The class of a segment that runs from the level before it to its own.
constexpr std::uint8_t kRampClass = 1;

// Ramp segments are added to `shapes`.
void BuildSeries(const PulseTreeReader& tree, Recording& rec, const PulseBuildOptions& options,
                 std::vector<ShapeAsStep>& shapes) {
  for (int s = 0; s < tree.SeriesCount(); ++s) {
    const PulseSeriesRecord& record = tree.SeriesTable()[static_cast<std::size_t>(s)];
    const PulseSweepRecord& first = tree.Sweeps()[static_cast<std::size_t>(record.firstSweep)];
    // The sweep loop has checked (and corrected) the number.
    const PulseStimulation& stim = tree.Stimulations()[static_cast<std::size_t>(first.stimulation - 1)];
    Series& series = rec.GetSeries(s);
    series.seriesFlag = 0;
    series.noisePresent = 0;
    series.spectrumPresent = 0;
    series.VHold = record.holdingVoltage;
    if (record.recordingMode == 0 || record.recordingMode == 1) series.VHold = -series.VHold;
    series.Filter = record.filter;
    series.SetComment(record.comment);
    series.entryCount = record.sweepCount;
    series.firstEntry = record.firstSweep;
    for (int e = record.firstSweep; e < record.firstSweep + record.sweepCount; ++e) rec.GetEntry(e).timer = record.timer;
    series.NumAveraged = first.numAveraged;
    if (options.seriesItemText) {
      series.itemText.useDefault = 0;
      series.itemText.countUp = 1;
      series.itemText.text = stim.name;
    }
    series.SampleTime = stim.sampleInterval;
    series.StimInterval = stim.stimInterval;
    series.Gain = first.scale;
    series.seriesWord = static_cast<std::int16_t>(stim.leakCount & 0xFFFF);
    series.P4Hold = stim.leakHold;
    rec.AllocStimSegments(s, SegmentCountOf(stim));
    for (int j = 0; j < series.GetSegmentCount(); ++j) {
      const PulseSegment& from = tree.Segments()[static_cast<std::size_t>(stim.firstSegment + j)];
      StimSegment& to = series.segments[static_cast<std::size_t>(j)];
      to.V = from.atHolding ? series.VHold : from.voltage;
      to.T = from.duration;
      to.DV = from.voltageIncrement;
      to.DT = from.durationIncrement;
      to.FV = from.voltageFactor;
      to.FT = from.durationFactor;
      to.type = SegmentType(from);
      to.voltageSource = from.atHolding ? 10 : 0;
      to.reserved = {};
      if (from.segmentClass == kRampClass) shapes.push_back({s, j, "", "a ramp", true});
    }
    series.amplifierValue1 = 0;
    series.amplifierValues = {};
    series.amplifierValue6 = 0;
  }
}

// The samples and leak values the sweeps will hold. Sweeps may point at one
// stored trace; each pays for its own.
long long SamplesOf(const PulseTreeReader& tree) {
  long long samples = 0;
  for (const PulseSweepRecord& sweep : tree.Sweeps()) {
    const PulseStimulation* stim = NamedStimulation(tree, sweep.stimulation);
    const bool leak = stim && stim->leakCount != 0;
    samples += (leak ? 2 : 1) * std::max<long long>(sweep.points, 0);
  }
  return samples;
}

// The segments the series will hold: series that name one stimulation each
// get a copy of its segments.
long long SegmentsOf(const PulseTreeReader& tree) {
  long long segments = 0;
  for (const PulseSeriesRecord& series : tree.SeriesTable()) {
    const PulseStimulation* stim =
        NamedStimulation(tree, tree.Sweeps()[static_cast<std::size_t>(series.firstSweep)].stimulation);
    if (stim) segments += SegmentCountOf(*stim);
  }
  return segments;
}

// The sweeps' point counts against where the samples of the next sweep
// begin. A Pulse sweep keeps its traces one after the other from one
// position, so a count too large misplaces its leak and second trace as
// well: such a sweep refuses the file, naming it (`reason`). Sweeps of no
// point are counted in `empty`. Mac sweeps lie where their counts put them,
// one after the other, and cannot overlap. False when the file is refused.
bool CheckSweepPoints(const PulseTreeReader& tree, const PulseBuildOptions& options, SweepNotice& empty,
                      std::string& reason) {
  std::vector<std::uint64_t> starts;
  for (const PulseSweepRecord& sweep : tree.Sweeps()) starts.push_back(sweep.dataPosition);
  std::sort(starts.begin(), starts.end());
  bool anySample = false;
  int series = 0;
  for (int k = 0; k < tree.SweepCount(); ++k) {
    while (series + 1 < tree.SeriesCount() && k >= tree.SeriesTable()[static_cast<std::size_t>(series) + 1].firstSweep)
      ++series;
    const PulseSweepRecord& sweep = tree.Sweeps()[static_cast<std::size_t>(k)];
    if (sweep.points == 0) empty.Add(series);
    anySample = anySample || sweep.points > 0;
    const PulseStimulation* stim = NamedStimulation(tree, sweep.stimulation);
    const auto next = std::upper_bound(starts.begin(), starts.end(), sweep.dataPosition);
    if (options.runningPositions || !stim || next == starts.end()) continue;
    // The traces read: the first, the leak and (when it is read) the second, 16 bits a sample.
    const std::uint64_t traces =
        1 + (stim->leakCount != 0 ? 1 : 0) + ((options.useSecondTrace & sweep.secondTrace) != 0 ? 1 : 0);
    const std::uint64_t room = (*next - sweep.dataPosition) / (2 * traces);
    if (static_cast<std::uint64_t>(sweep.points) > room) {
      reason = "sweep " + std::to_string(k + 1) + " states " + std::to_string(sweep.points) + " points, but only " +
               std::to_string(room) + " lie before the next sweep";
      return false;
    }
  }
  if (!anySample && tree.SweepCount() > 0) {
    reason = "none of its sweeps holds a sample";
    return false;
  }
  return true;
}

int ReadWithTree(PulseTreeReader& tree, ReadRequest& request, PulseBuildOptions options) {
  if (!tree.ReadTrees(request.path, SwapBytesFlag() ? 1 : 0, options.useSecondTrace)) return -1;
  return BuildPulseRecording(tree, request, options);
}

PulseBuildOptions Pulse8Options(const ReadRequest& request) {
  PulseBuildOptions options;
  options.useSecondTrace = request.settings.UseSecondTrace;
  return options;
}

}  // namespace

int BuildPulseRecording(PulseTreeReader& tree, ReadRequest& request, const PulseBuildOptions& options) {
  // A series names its first sweep for its stimulus; one without sweeps
  // names none, and its entries would be another series'.
  for (const PulseSeriesRecord& series : tree.SeriesTable()) {
    if (series.sweepCount < 1) {
      MessageBoxText("series without sweeps", "ERROR IN READING PUL FILE");
      return -1;
    }
  }
  Recording& rec = request.recording;
  std::memcpy(rec.header.headerText.data(), tree.Root().rootText.data(), tree.Root().rootText.size());
  request.budget.AddFile(tree.CompanionBytes());
  SweepNotice empty("Point count 0", "its entry holds no samples", "their entries hold no samples");
  if (!CheckSweepPoints(tree, options, empty, request.reason)) return -1;
  if (!ChargeRecording(request, tree.SweepCount(), 1, tree.SeriesCount(), SegmentsOf(tree), SamplesOf(tree)))
    return -1;
  rec.AllocTables(tree.SweepCount(), tree.SeriesCount());
  SweepNotice belowOne("Stimulation number < 1", "stimulation 1 was used for it", "stimulation 1 was used for them");
  if (!ReadEntries(tree, request, options, belowOne)) return -1;
  BuildSeries(tree, rec, options, request.shapesAsSteps);
  rec.ApplySeriesScales();
  belowOne.Show();
  empty.Show();
  return 1;
}

int ReadPulse861File(ReadRequest& request) {
  Pulse86 tree;
  return ReadWithTree(tree, request, Pulse8Options(request));
}

int ReadPulse865File(ReadRequest& request) {
  Pulse865 tree;
  return ReadWithTree(tree, request, Pulse8Options(request));
}

int ReadPulse874File(ReadRequest& request) {
  Pulse874 tree;
  return ReadWithTree(tree, request, Pulse8Options(request));
}

int ReadPulseV807File(ReadRequest& request) {
  PulseK0123M tree;
  PulseBuildOptions options = Pulse8Options(request);
  options.useSecondTrace = request.settings.UseSecondTrace ? 1 : 0;
  return ReadWithTree(tree, request, options);
}

int ReadPulse870File(ReadRequest& request) {
  Pulse870 tree;
  return ReadWithTree(tree, request, Pulse8Options(request));
}

int ReadPulse880File(ReadRequest& request) {
  Pulse78Qel tree;
  return ReadWithTree(tree, request, Pulse8Options(request));
}

int ReadMacFile(ReadRequest& request) {
  MacPulseTree tree;
  PulseBuildOptions options;
  options.stimRule = PulseBuildOptions::StimRule::kRefuse;
  options.seriesItemText = false;
  options.runningPositions = true;
  options.useSecondTrace = request.settings.UseSecondTrace;
  return ReadWithTree(tree, request, options);
}

int ReadPulsed78File(ReadRequest& request) {
  Pulsed78Tree tree;
  return ReadWithTree(tree, request, Pulse8Options(request));
}
