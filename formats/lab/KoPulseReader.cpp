/*
 * Turns a KoPulse file into the request's recording in two stages: the file is read completely
 * into a lab::KoFile, then FillRecording converts it series by series. CountKept runs before the
 * tables are allocated, since their sizes must match what the fill loop later stores. The
 * recording stays untouched until the read has succeeded and at least one sweep is known to hold
 * points. Voltages and times of the stimulation are divided by 1000 on the way.
 */
#include "formats/lab/KoPulseReader.h"

#include <algorithm>
#include <new>

#include "core/recording/Recording.h"
#include "platform/MessageBoxes.h"
#include "formats/ReaderSupport.h"
#include "formats/lab/KoFile.h"
#include "core/settings/VudSettings.h"

namespace {

using lab::KoSeries;
using lab::KoStimSegment;
using lab::KoStimulation;

// The one test behind counting, searching and filling. If the places that use it disagreed, the
// entry index would no longer fit the allocated tables.
bool HasPoints(const lab::Sweep& sweep) { return sweep.points >= 1; }

// The series of the sweeps of `k` that hold points (`first`: the first of them).
void FillSeries(const KoSeries& k, const lab::Sweep& first, int firstEntry, int entryCount, int scaleChannel,
                Series& series) {
  const KoStimulation& stim = k.stimulation;
  // From mV to V: -70 becomes -0.07. It is set before the segments are built because those at the
  // holding potential copy it.
  series.VHold = k.HoldingPotential() / 1000.0;
  series.Filter = k.FilterValue();
  series.StimInterval = stim.value2;
  series.SampleTime = stim.SampleInterval / 1000.0;
  series.Gain = k.scales[static_cast<std::size_t>(scaleChannel)];
  series.SetComment(k.label);
  series.firstEntry = firstEntry;
  series.entryCount = entryCount;
  series.channelCount = k.channelCount;
  series.NumAveraged = k.numberAveraged;
  // Decides in FillRecording whether the entries get leak traces.
  series.seriesWord = stim.leakCount > 0 ? 1 : 0;
  series.P4Hold = stim.value5;
  series.seriesFlag = 0;
  series.noisePresent = 0;
  series.spectrumPresent = 0;
  series.amplifierValue1 = -static_cast<double>(k.amplifierValue);
  series.amplifierValues = {};
  series.amplifierValue6 = 0;
  series.SetMembraneCapacitance(static_cast<float>(first.MembraneCapacitance()));
  series.itemText.useDefault = 0;
  series.itemText.countUp = 1;
  // A stimulation "IV" with the label "cell 3" gives "IV: cell 3"; without a label the name stands
  // alone.
  series.itemText.text = stim.name + (k.label.empty() ? "" : ": " + k.label);

  series.segments.clear();
  for (const KoStimSegment& s : stim.segments) {
    StimSegment seg;
    // With useHolding set, the segment's own voltage is ignored; VHold is already in V and must
    // not be divided again.
    seg.V = s.useHolding ? series.VHold : s.voltage / 1000.0;
    seg.T = s.duration / 1000.0;
    seg.DV = s.voltageIncrement / 1000.0;
    seg.DT = s.durationIncrement / 1000.0;
    seg.FV = s.voltageFactor;
    seg.FT = s.durationFactor;
    // Types 4 and 5 both become 3; other types keep their number.
    seg.type = static_cast<std::int16_t>(s.type == 4 || s.type == 5 ? 3 : s.type);
    seg.voltageSource = 0;
    series.segments.push_back(seg);
  }
}

// Widens before negating, because -32768 turns into 32768, which 16 bits cannot hold.
std::vector<std::int32_t> Widen(const std::vector<std::int16_t>& values, bool negate) {
  std::vector<std::int32_t> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = negate ? -std::int32_t{values[i]} : values[i];
  return out;
}

// What the recording will hold: the sweeps with points, and the series that
// keep one.
struct KeptSweeps {
  int entries = 0;
  int series = 0;
};

KeptSweeps CountKept(const lab::KoFile& ko) {
  KeptSweeps kept;
  for (const KoSeries& k : ko.series) {
    const auto n = std::count_if(k.sweeps.begin(), k.sweeps.end(), HasPoints);
    kept.entries += static_cast<int>(n);
    kept.series += n > 0 ? 1 : 0;
  }
  return kept;
}

// One series per KoSeries, one entry per sweep, numbered over the whole
// file. Sweeps without points are left out, each counted in `empty`, and so
// is a series left without sweeps.
void FillRecording(const lab::KoFile& ko, const VudSettings& settings, Recording& recording, SweepNotice& empty) {
  const KeptSweeps kept = CountKept(ko);
  recording.AllocTables(kept.entries, kept.series);
  int s = 0;
  int e = 0;
  bool haveFirstTime = false;
  lab::SystemTime firstTime;
  for (int fileSeries = 0; fileSeries < ko.series.Count(); ++fileSeries) {
    const KoSeries& k = ko.series[fileSeries];
    // Times count from the file's first sweep.
    if (!haveFirstTime && !k.sweeps.IsEmpty()) {
      // This sweep may itself be left out for want of points. Entry times still count from it, so
      // the first entry's time need not be 0.
      firstTime = k.sweeps[0].time;
      haveFirstTime = true;
    }
    // Runs before the series can be skipped, so that the sweeps of a series left out entirely are
    // counted as well.
    for (const lab::Sweep& sweep : k.sweeps)
      if (!HasPoints(sweep)) empty.Add(fileSeries);
    const auto first = std::find_if(k.sweeps.begin(), k.sweeps.end(), HasPoints);
    if (first == k.sweeps.end()) continue;
    int scaleChannel = settings.KoChannel1;
    // A setting that names no channel of this series falls back to channel 0: 3 in a two-channel
    // series gives 0.
    if (scaleChannel < 0 || scaleChannel >= k.channelCount) scaleChannel = 0;
    // `s` advances only for series that are kept: if file series 0 has no points, file series 1
    // becomes recording series 0.
    Series& series = recording.GetSeries(s++);
    const auto count = std::count_if(first, k.sweeps.end(), HasPoints);
    // `e` is still the index of this series' first entry here; the loop below advances it.
    FillSeries(k, *first, e, static_cast<int>(count), scaleChannel, series);
    // Polarity codes 0 and 1 mark amplifiers whose output is stored inverted.
    const bool negate = k.polarity < 2;
    const bool leak = series.seriesWord != 0;
    for (const lab::Sweep& sweep : k.sweeps) {
      if (!HasPoints(sweep)) continue;
      Entry& entry = recording.GetEntry(e++);
      if (k.gapFreeFlag == 1) {
        entry.itemText.useDefault = 0;
        entry.itemText.countUp = 1;
        entry.itemText.text = sweep.label;
      }
      entry.AllocChannels(k.channelCount);
      entry.mark = 0;
      entry.timer = 0;
      entry.time = lab::SecondsBetweenTimes(firstTime, sweep.time);
      for (int c = 0; c < k.channelCount; ++c) {
        const auto ch = static_cast<std::size_t>(c);
        entry.SetChannelScale(c, k.scales[ch]);
        entry.SetChannelData(c, Widen(sweep.data[ch], negate));
        // The stimulation's leakCount decides, not the sweep's own leakPresent flag. A sweep
        // without leak samples in a leak series gets an empty leak trace.
        if (!leak) continue;
        entry.SetChannelLeak(c, ch < sweep.leak.size() ? Widen(sweep.leak[ch], negate) : std::vector<std::int32_t>{});
      }
    }
  }
}

}  // namespace

int ReadKoPulseFile(ReadRequest& request) {
  lab::KoFile ko;
  int version = 0;
  request.file.Seek(0);
  if (!ko.ReadFromFile(request.file, version, request.budget)) return -1;
  // Checked before the recording is touched.
  if (CountKept(ko).entries == 0) {
    request.reason = "none of its sweeps holds data points";
    return -1;
  }

  Recording& recording = request.recording;
  SweepNotice empty("Data points < 1", "it was left out", "they were left out");
  try {
    FillRecording(ko, request.settings, recording, empty);
  } catch (const std::bad_alloc&) {
    // Memory can run out halfway through the fill, so the entries built so far are discarded.
    recording.Clear();
    AlertBox("ERROR IN ALLOCATING A SWEEP READING A KOPULSE  FILE");
    return -1;
  }
  // The recording holds its own widened copies, so the lab's records can go before the notice is
  // shown.
  ko.Release();
  empty.Show();
  return 1;
}
