// The interactive sine mode of the trace pane: the entry is shown with a
// sine subtracted (drawn by DrawTrace), keys change the sine, Esc ends the
// mode and may subtract the sine from the stored samples.
#include <cmath>

#include "editing/SampleValue.h"
#include "noise/LineFrequency.h"
#include "platform/Backend.h"
#include "platform/MessageBoxes.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"

namespace {

constexpr double kAmplitudeFactor = 1.1;
constexpr double kFineFrequencyStep = 0.001;   // Hz
constexpr double kCoarseFrequencyStep = 10.0;  // Hz
// G never takes the frequency to 0 or below.
constexpr double kLowestCoarseFrequency = 0.001;
constexpr double kPhaseStep = 0.1;  // rad

}  // namespace

double Traces::SineValueAt(long long i) const {
  return SineWave{sineAmplitude, sinePhase, sineFrequency}.At(i, sineSampleInterval);
}

WorkingSine Traces::GetWorkingSine() const { return {{sineAmplitude, sinePhase, sineFrequency}, sineSampleInterval}; }

void Traces::SetWorkingSine(const WorkingSine& working) {
  sineAmplitude = working.sine.amplitude;
  sineAmplitudeSet = true;
  sinePhase = working.sine.phase;
  sineFrequency = working.sine.frequency;
  sineSampleInterval = working.dt;
}

void Traces::StartSineMode() {
  const VudSettings& live = Live();
  sineFrequency = live.LineFrequency;
  if (live.FirstRecord != live.LastRecord) return;
  const Recording& rec = GetDocument().recording;
  if (live.SeriesOfRange < 0 || live.SeriesOfRange >= rec.GetSeriesCount()) return;
  sineMode = 1;
  sineSampleInterval = rec.GetSeries(live.SeriesOfRange).SampleTime;
  if (!sineAmplitudeSet && live.FirstRecord >= 0 && live.FirstRecord < rec.GetEntryCount()) {
    sineAmplitude = TraceScaledSineAmplitude(rec.GetEntry(live.FirstRecord).ChannelSamples(live.GetChannel()));
    sineAmplitudeSet = true;
  }
  Refresh();
}

void Traces::EndSineMode() {
  if (!sineMode) return;
  CVudDoc& doc = GetDocument();
  if (!doc.entrySelected || doc.seriesSelected) return;
  sineMode = 0;
  Recording& rec = doc.recording;
  const int e = doc.selectedIndex;
  if (AskYesNo("Do Subtract the sine wave?", "Please confirm") == platform::IDYES && e >= 0 &&
      e < rec.GetEntryCount()) {
    GetMainFrame().CopyEntryToClipboard(e, rec.FindSeriesOfEntry(e), rec, true);
    auto samples = rec.GetEntry(e).ChannelSamples(Live().GetChannel());
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = ToSample(static_cast<long double>(samples[i]) - std::trunc(SineValueAt(static_cast<long long>(i))));
    GetFrame().EndSampleEdit({});
  }
  Refresh();
}

// Every step does nothing while the mode is off.
void Traces::SineAmplitudeUp() {
  if (!sineMode) return;
  sineAmplitude *= kAmplitudeFactor;
  Refresh();
}

void Traces::SineAmplitudeDown() {
  if (!sineMode) return;
  sineAmplitude /= kAmplitudeFactor;
  Refresh();
}

void Traces::SineFrequencyUpFine() {
  if (!sineMode) return;
  sineFrequency += kFineFrequencyStep;
  Refresh();
}

void Traces::SineFrequencyDownFine() {
  if (!sineMode) return;
  sineFrequency -= kFineFrequencyStep;
  Refresh();
}

void Traces::SineFrequencyUpCoarse() {
  if (!sineMode) return;
  sineFrequency += kCoarseFrequencyStep;
  Refresh();
}

void Traces::SineFrequencyDownCoarse() {
  if (!sineMode) return;
  sineFrequency -= kCoarseFrequencyStep;
  if (sineFrequency <= 0) sineFrequency = kLowestCoarseFrequency;
  Refresh();
}

void Traces::SinePhaseUp() {
  if (!sineMode) return;
  sinePhase += kPhaseStep;
  Refresh();
}

void Traces::SinePhaseDown() {
  if (!sineMode) return;
  sinePhase -= kPhaseStep;
  Refresh();
}
