// "&MoreAnalysis/50 Hz": removal of line-frequency pick-up. Remove Freq and
// the recursive filter run here on the record range; the interactive sine
// mode and the automatic removals run in the trace pane, whose keys
// (Esc, A, F, G, P and their Shift forms) arrive here first.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/recording/ShownUnit.h"
#include "core/util/NumberText.h"
#include "noise/LineFrequency.h"
#include "platform/Backend.h"
#include "platform/Frames.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

constexpr int kRemoveFreq = 34109;          // "&MoreAnalysis/50 Hz/&Remove Freq"
constexpr int kRecursiveFilter = 34110;     // "&MoreAnalysis/50 Hz/recursive filter"
constexpr int kInteractively = 34111;       // "&MoreAnalysis/50 Hz/Remove &Line Freq interactively"
constexpr int kRemoveFreqAuto = 34112;      // "... Alternative remove freq auto\tCtrl+5"
constexpr int kBoundedVariation1 = 34113;   // "... Bounded Variation 1 point\tB"
constexpr int kBoundedVariationN = 34114;   // "... Bounded Variation (N points)\tShift+B"
// The keys of the sine mode (no menu items).
constexpr int kEndSineMode = 34217;          // Esc
constexpr int kSineAmplitudeUp = 34218;      // Shift+A
constexpr int kSineFrequencyDownFine = 34219;  // F
constexpr int kSineFrequencyUpFine = 34220;    // Shift+F
constexpr int kSineFrequencyDownCoarse = 34221;  // G
constexpr int kSineFrequencyUpCoarse = 34222;    // Shift+G
constexpr int kSinePhaseDown = 34223;        // P
constexpr int kSinePhaseUp = 34224;          // Shift+P

// Remove Freq's progress line over the main window; the blanks erase the last one.
const std::string kBlankProgress(243, ' ');

bool Ok(int answer) { return answer == platform::IDOK; }

// A frequency (Hz) asked for; false on Cancel or for a value <= 0.
bool AskFrequency(double& value, const std::string& prompt) {
  InputQuery query;
  return Ok(query.AskPositive(value, prompt));
}

std::string Number10(double v) { return ShortNumberText(v, 10); }

// The fit's best so far in the unit the traces are shown in: the SD left
// after the sine (from the residual sum of squares of `count` samples) and
// the sine's amplitude, then its phase (in units of pi) and frequency.
void ShowRemoveFreqProgress(int entry, int count, double value, const SineWave& sine, double perSample,
                            const std::string& unit) {
  const std::string gap = "     ";
  const double sd = count > 0 ? std::sqrt(std::max(value, 0.0) / count) * perSample : 0.0;
  platform::Current().ShowMainWindowText(5, 2, kBlankProgress);
  platform::Current().ShowMainWindowText(
      5, 2,
      "entry " + std::to_string(entry + 1) + " SD " + ShortNumberText(sd, 5) + " " + unit + gap + "amplitude " +
          ShortNumberText(std::fabs(sine.amplitude) * perSample, 5) + " " + unit + gap + "phase " +
          Number10(sine.phase / std::numbers::pi) + " pi" + gap + Number10(sine.frequency) + " Hz" + gap);
}

// The trace pane becomes the frame's active view and takes the step.
void SineKey(Splitt& frame, void (Traces::*step)()) {
  Traces* traces = frame.GetLowerView();
  if (!traces) return;
  if (platform::MdiChild* child = frame.GetChildWindow()) child->SetActivePane(*traces);
  (traces->*step)();
}

constexpr FrameCommand kLineFrequencyCommands[] = {
    {kRemoveFreq, [](Splitt& frame) { frame.OnRemoveFreq(); }},
    {kRecursiveFilter, [](Splitt& frame) { frame.OnRecursiveLineFilter(); }},
    {kInteractively, [](Splitt& frame) { frame.OnRemoveLineFreqInteractively(); }},
    {kRemoveFreqAuto, [](Splitt& frame) { frame.OnRemoveFreqAuto(); }},
    {kBoundedVariation1, [](Splitt& frame) { frame.OnBoundedVariation1(); }},
    {kBoundedVariationN, [](Splitt& frame) { frame.OnBoundedVariationN(); }},
    {kEndSineMode, [](Splitt& frame) { SineKey(frame, &Traces::EndSineMode); }},
    {kSineAmplitudeUp, [](Splitt& frame) { SineKey(frame, &Traces::SineAmplitudeUp); }},
    {kSineFrequencyDownFine, [](Splitt& frame) { SineKey(frame, &Traces::SineFrequencyDownFine); }},
    {kSineFrequencyUpFine, [](Splitt& frame) { SineKey(frame, &Traces::SineFrequencyUpFine); }},
    {kSineFrequencyDownCoarse, [](Splitt& frame) { SineKey(frame, &Traces::SineFrequencyDownCoarse); }},
    {kSineFrequencyUpCoarse, [](Splitt& frame) { SineKey(frame, &Traces::SineFrequencyUpCoarse); }},
    {kSinePhaseDown, [](Splitt& frame) { SineKey(frame, &Traces::SinePhaseDown); }},
    {kSinePhaseUp, [](Splitt& frame) { SineKey(frame, &Traces::SinePhaseUp); }},
};

}  // namespace

void Splitt::OnRemoveFreq() {
  mainFrame_.commandTitle = "Remove (line) frequency";
  if (!GetRecordRange(1)) return;
  VudSettings& live = mainFrame_.live;
  Recording& rec = document_.recording;
  const int first = firstRecord, last = lastRecord, s = rangeSeries;
  if (first < 0 || last >= rec.GetEntryCount() || s < 0 || s >= rec.GetSeriesCount()) return;
  RemoveFreqOptions options;
  options.frequency = live.LineFilterFrequency;
  options.secondFrequency = live.LineFilterBandwidth;
  if (!AskFrequency(options.frequency, "frequency to remove")) return;
  if (!AskFrequency(options.secondFrequency, "frequency to calculate PowerSpec")) return;
  live.LineFilterFrequency = options.frequency;
  live.LineFilterBandwidth = options.secondFrequency;
  options.fitFrequency = AskYesNo("Fit frequency", "Please confirm") == platform::IDYES;
  InputQuery query;
  options.maxIter = live.LineRemovalCount;
  if (!Ok(query.AskInt(options.maxIter, "MaxIter", 0))) return;
  live.LineRemovalCount = options.maxIter;

  const int channel = live.GetChannel();
  const double scale = rec.GetSeriesScale(s, channel);
  const double dt = rec.GetSeries(s).SampleTime;
  // The start amplitude in the unit the traces are shown in: that of the
  // line the first entry holds at the frequency to remove.
  const ShownUnit unit = ShownUnitOf(rec.UnitOfSeries(s));
  const double perSample = std::fabs(scale) * unit.perUnit;
  double A = LineAmplitude(rec.GetEntry(first).ChannelSamples(channel), dt, options.frequency) * perSample;
  if (!Ok(query.AskDouble(A, "start amplitude A (" + unit.name + ")"))) return;
  options.startAmplitude = scale != 0 ? std::fabs(A / unit.perUnit / scale) : 0.0;

  platform::WaitCursor wait;
  StopButtonGuard stop(&mainFrame_);
  mainFrame_.CopyEntriesToClipboard(first, last, s, rec, true);
  std::vector<double> work;
  std::vector<int> unchanged;
  for (int e = first; e <= last; ++e) {
    const auto samples = rec.GetEntry(e).ChannelSamples(channel);
    const RemoveFreqFit fit = FitRemoveFreqSine(
        samples.data(), static_cast<int>(samples.size()), dt, options, work,
        [&, e, n = static_cast<int>(samples.size())](double value, const SineWave& sine) {
          ShowRemoveFreqProgress(e, n, value, sine, perSample, unit.name);
        },
        [this] { return mainFrame_.StopPressed() != 0; });
    // STOP: the entries before stay corrected, this one and the rest as they were.
    if (fit.stopped) return;
    document_.lastFitError = fit.firstStageValue;
    // A sine that would leave more noise than it takes is not subtracted.
    if (SubtractSineIfVarianceFalls(samples, fit.best, dt, work)) {
      document_.SetModifiedFlag();
    } else {
      unchanged.push_back(e);
    }
  }
  EndRangeEdit({});
  if (!unchanged.empty()) MessageBoxText(NoSineLowersVarianceMessage(unchanged), "Sorry");
}

void Splitt::OnRecursiveLineFilter() {
  mainFrame_.commandTitle = "Remove line-freq. with a recursive filter";
  if (!GetRecordRange(1)) return;
  VudSettings& live = mainFrame_.live;
  Recording& rec = document_.recording;
  const int first = firstRecord, last = lastRecord, s = rangeSeries;
  if (first < 0 || last >= rec.GetEntryCount() || s < 0 || s >= rec.GetSeriesCount()) return;
  double f0 = live.LineFilterFrequency;
  double bandwidth = live.LineFilterBandwidth;
  if (!AskFrequency(f0, "mid freq of band to remove")) return;
  if (!AskFrequency(bandwidth, "bandwidth to remove (i Hz)")) return;
  const double dt = rec.GetSeries(s).SampleTime;
  if (const std::string refusal = LineFilterRefusal(f0, bandwidth, dt); !refusal.empty()) {
    MessageBoxText(refusal, "Sorry");
    return;
  }
  live.LineFilterFrequency = f0;
  live.LineFilterBandwidth = bandwidth;
  int passes = 1;
  InputQuery query;
  if (!Ok(query.AskInt(passes, "how often", 1))) return;

  const LineFilterCoefficients c = MakeLineFilter(f0, bandwidth, dt);
  platform::WaitCursor wait;
  mainFrame_.CopyEntriesToClipboard(first, last, s, rec, true);
  const int channel = live.GetChannel();
  for (int pass = 0; pass < passes; ++pass)
    for (int e = first; e <= last; ++e) ApplyLineFilter(rec.GetEntry(e).ChannelSamples(channel), c);
  EndRangeEdit({});
}

void Splitt::OnRemoveLineFreqInteractively() {
  mainFrame_.commandTitle = "Remove line frequency interactively";
  if (!GetRecordRange(0)) return;
  if (Traces* traces = GetLowerView()) traces->StartSineMode();
}

void Splitt::OnRemoveFreqAuto() { StartLineRemoval(LineRemovalMethod::SquaresChange); }
void Splitt::OnBoundedVariation1() { StartLineRemoval(LineRemovalMethod::Variation); }
void Splitt::OnBoundedVariationN() { StartLineRemoval(LineRemovalMethod::VariationN); }

void Splitt::StartLineRemoval(LineRemovalMethod method) {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  if (!tree_->GetSelection(index, isEntry, isSeries, isRoot)) {
    MessageBoxText("nothing selected", "Sorry");
    return;
  }
  if (!isEntry && !isSeries) {
    MessageBoxText("No entry and no series selected", "Sorry");
    return;
  }
  const Recording& rec = document_.recording;
  if (isSeries) {
    if (index < 0 || index >= rec.GetSeriesCount()) return;
    rangeSeries = index;
    firstRecord = rec.GetSeries(index).firstEntry;
    lastRecord = firstRecord + rec.GetSeries(index).entryCount - 1;
  } else {
    if (index < 0 || index >= rec.GetEntryCount()) return;
    firstRecord = lastRecord = index;
    rangeSeries = rec.FindSeriesOfEntry(index);
  }
  VudSettings& live = mainFrame_.live;
  live.FirstRecord = firstRecord;
  live.LastRecord = lastRecord;
  live.SeriesOfRange = rangeSeries;
  Traces* traces = GetLowerView();
  if (!traces) return;
  if (platform::MdiChild* child = GetChildWindow()) child->SetActivePane(*traces);
  if (method == LineRemovalMethod::VariationN) {
    traces->RemoveLineFreqBoundedVariationN();
  } else {
    traces->RemoveLineFreqAuto(method);
  }
}

FrameCommandList LineFrequencyCommands() { return kLineFrequencyCommands; }
