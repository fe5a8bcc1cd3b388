// The child frame's capacity corrections and the capacity analyses it runs
// itself (Rs / Cm from the step response, the relative area of the slow
// component); the tree pane's analyses are routed to it (TreeCapacity.cpp).
// The corrections take the record range, ask their questions, and back the
// range up into the trace clipboard once their engine knows every result
// fits; a refusal leaves the samples and the clipboard as they were.
#include "shell/editing/CapacityCommands.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "editing/CapacitanceAnalysis.h"
#include "editing/CapacitySubtraction.h"
#include "editing/MagicCapacity.h"
#include "editing/SlowComponentFit.h"
#include "editing/StepResponse.h"
#include "editing/StepTemplateCorrection.h"
#include "fitting/ExpFitSlots.h"
#include "platform/InputQuery.h"
#include "platform/Keys.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/editing/DiagCapacity.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/IndexDiag.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace {

using platform::WaitCursor;
using namespace capacity_command;

constexpr FrameCommand kCommands[] = {
    {kCapacityCorrection, [](Splitt& f) { f.OnCapacityCorrection(); }},
    {kSeparatedSegmentsCorrection, [](Splitt& f) { f.OnSeparatedSegmentsCapacityCorrection(); }},
    {kMagicCapacity, [](Splitt& f) { f.OnMagicCapacityCorrection(); }},
    {kMagicCapacityAllSeries, [](Splitt& f) { f.OnMagicCapacityAllSeries(); }},
    {kMagicCapacitySingleTrace, [](Splitt& f) { f.OnMagicCapacitySingleTrace(); }},
    {kMagicCapacitySegment, [](Splitt& f) { f.OnMagicCapacitySpecifiedSegment(); }},
    {kSingleStepSubtraction, [](Splitt& f) { f.OnSingleStepCapacitySubtraction(); }},
    {kTrainSubtraction, [](Splitt& f) { f.OnTrainCapacitySubtraction(); }},
    {kRsCmFromStep, [](Splitt& f) { f.OnGetRsCmFromStep(); }},
    {kRelativeAreaSlowComponent, [](Splitt& f) { f.OnRelativeAreaSlowComponent(); }},
    {kCapacitance, [](Splitt& f) { f.GetTreeView()->OnCapacitance(); }},
    {kPulsePairAnalysis, [](Splitt& f) { f.GetTreeView()->OnPulsePairCapacityAnalysis(); }},
    {kBiphasicAnalysis, [](Splitt& f) { f.GetTreeView()->OnBiphasicCapacityAnalysis(); }},
};

// The record range of a command titled `title`; false when refused.
bool TakeRange(Splitt& frame, const char* title) {
  frame.GetMainFrame().commandTitle = title;
  return frame.GetRecordRange(1) != 0;
}

std::function<void()> RangeBackup(Splitt& frame, int first, int last, int series) {
  return [&frame, first, last, series] {
    frame.GetMainFrame().CopyEntriesToClipboard(first, last, series, frame.GetDoc()->recording, true);
  };
}

std::function<void()> RangeBackup(Splitt& frame) {
  return RangeBackup(frame, frame.firstRecord, frame.lastRecord, frame.rangeSeries);
}

// The samples of the range changed: closing asks to save, the tree shows
// the changed marks, the panes the new traces.
void RangeChanged(Splitt& frame, bool clearReminder) {
  frame.GetDoc()->SetModifiedFlag(true);
  frame.GetTreeView()->RefreshIcons();
  if (clearReminder) frame.GetTreeView()->SetPasteReminder(false);
  frame.GetTreeView()->ComputeSelectionResults();
  frame.RedrawPanes();
}

// IndexDiag on two cursor indices of an entry of `points` samples; false on Cancel.
bool AskIndexes(int& from, int& to, int points) {
  IndexDiag window;
  window.first = from;
  window.last = to;
  window.minimum = 0;
  window.maximum = points - 1;
  if (window.DoModal() != platform::IDOK) return false;
  from = window.first;
  to = window.last;
  return true;
}

// Without increments: "no step" refuses; with more than one entry the mean
// may be the template; the factor is shown. False when refused.
bool AskFixedFactor(const StepRatio& ratio, int first, int last, bool& useMean) {
  useMean = false;
  if (ratio.increments) return true;
  if (std::fabs(ratio.Off(0)) <= kNoStepVolts) {
    Sorry("no step");
    return false;
  }
  if (first != last)
    useMean = AskYesNo("Use the mean for capacity correction?", "Please confirm") == platform::IDYES;
  MessageBoxDouble(-(ratio.On(0) / ratio.Off(0)), "factor used for capacity correction");
  return true;
}

void RunStepTemplate(Splitt& frame, const StepRatio& ratio, bool useMean, const TemplateWalk& walk) {
  StepTemplateResult result;
  {
    WaitCursor wait;
    result = CorrectWithStepTemplate(frame.GetDoc()->recording, frame.firstRecord, frame.lastRecord,
                                     frame.rangeSeries, frame.GetMainFrame().live.GetChannel(), ratio, useMean, walk,
                                     RangeBackup(frame));
  }
  if (!result.refusal.empty()) return Sorry(result.refusal);
  if (!result.changed) return;
  if (ratio.increments) MessageBoxText(result.factors, "Factors used in the capacity correction");
  RangeChanged(frame, true);
}

}  // namespace

FrameCommandList CapacityCommands() { return kCommands; }

// --- step templates ---

void Splitt::OnCapacityCorrection() {
  if (!TakeRange(*this, "Capacity correction")) return;
  const Series& series = document_.recording.GetSeries(rangeSeries);
  int index[5];
  document_.CursorIndexes(firstRecord, index);
  const int points = document_.recording.GetEntry(firstRecord).GetNumPoints(mainFrame_.live.GetChannel());
  int from = index[2], to = index[3];
  if (!AskIndexes(from, to, points)) return;
  const int a = std::min(from, to), b = std::max(from, to);
  const int e = index[4] > b ? index[4] : points;
  if (series.GetSegmentCount() == 0) return Sorry("This series has no stimulus segments.");
  const StepRatio ratio = CapacityCorrectionRatio(series, mainFrame_.live.RelevantSegment);
  bool useMean = false;
  if (!AskFixedFactor(ratio, firstRecord, lastRecord, useMean)) return;
  RunStepTemplate(*this, ratio, useMean, {a, b, b, e, TemplateLength(b, e)});
}

void Splitt::OnSeparatedSegmentsCapacityCorrection() {
  if (!TakeRange(*this, "Subtract capacity")) return;
  const Series& series = document_.recording.GetSeries(rangeSeries);
  const int count = series.GetSegmentCount();
  if (count < 2) Sorry(kLessThanTwoSegmentsMessage);
  // Cancel keeps the value proposed.
  InputQuery query;
  int d = mainFrame_.live.RelevantSegment;
  query.AskInt(d, "Data segment");
  if (d < 0) return Sorry("Data segment <0");
  if (d >= count) return Sorry("Data segment too large");
  int k = d < count - 1 ? d + 1 : d - 1;
  query.AskInt(k, "Leak segment");
  if (k < 0) return Sorry("leak segment <0");
  if (k >= count) return Sorry("Leak segment too large");
  if (k == d) return Sorry("Data segment = Leak segment");

  int index[5];
  document_.CursorIndexes(firstRecord, index);
  const int points = document_.recording.GetEntry(firstRecord).GetNumPoints(mainFrame_.live.GetChannel());
  int from = index[2], to = index[3];
  if (!AskIndexes(from, to, points)) return;
  int p = index[0], q = index[1];
  if (!AskIndexes(p, q, points)) return;
  if (q < p) std::swap(p, q);
  const StepRatio ratio = SeparatedSegmentsRatio(series, d, k);
  bool useMean = false;
  if (!AskFixedFactor(ratio, firstRecord, lastRecord, useMean)) return;
  RunStepTemplate(*this, ratio, useMean, {from, to, p - 1, q, TemplateLength(p, q)});
}

// --- magic capacity correction ---

bool Splitt::MagicCapacityCorrection(int first, int last, int series, bool copyFirst) {
  std::string refusal;
  {
    WaitCursor wait;
    refusal = ::MagicCapacityCorrection(document_.recording, first, last, series, mainFrame_.live.GetChannel(),
                                        copyFirst ? RangeBackup(*this, first, last, series) : std::function<void()>{});
  }
  if (!refusal.empty()) {
    Sorry(refusal);
    return false;
  }
  document_.SetModifiedFlag(true);
  tree_->RefreshIcons();
  if (copyFirst) tree_->SetPasteReminder(false);
  tree_->ComputeSelectionResults();
  return true;
}

void Splitt::OnMagicCapacityCorrection() {
  if (!TakeRange(*this, "Magic capacity subtraction")) return;
  MagicCapacityCorrection(firstRecord, lastRecord, rangeSeries, true);
  RedrawPanes();
}

void Splitt::OnMagicCapacityAllSeries() {
  if (AskYesNo("Really magic capacity subtraction all series? Cannot be undone!", "Please confirm") !=
      platform::IDYES)
    return;
  const Recording& rec = document_.recording;
  for (int s = 0; s < rec.GetSeriesCount(); ++s) {
    const Series& series = rec.GetSeries(s);
    if (series.entryCount < 1 || series.firstEntry < 0 || series.firstEntry + series.entryCount > rec.GetEntryCount())
      continue;
    firstRecord = series.firstEntry;
    lastRecord = series.firstEntry + series.entryCount - 1;
    rangeSeries = s;
    MagicCapacityCorrection(firstRecord, lastRecord, s, false);
  }
  RedrawPanes();
}

void Splitt::OnMagicCapacitySingleTrace() {
  if (!TakeRange(*this, "Magic capacity subtraction using a single entry")) return;
  Recording& rec = document_.recording;
  const int channel = mainFrame_.live.GetChannel();
  const std::string refusal = SingleTraceRefusal(rec, firstRecord, lastRecord, rangeSeries, channel);
  if (!refusal.empty()) return Sorry(refusal);
  int h = firstRecord + 1;
  if (InputQuery().AskInt(h, "Entry to use", firstRecord + 1, lastRecord + 1) != platform::IDOK) return;
  --h;
  std::string result;
  {
    WaitCursor wait;
    result = MagicCapacitySingleTrace(rec, firstRecord, lastRecord, rangeSeries, h, channel, RangeBackup(*this));
  }
  if (!result.empty()) return Sorry(result);
  RangeChanged(*this, true);
}

void Splitt::OnMagicCapacitySpecifiedSegment() {
  if (!TakeRange(*this, "Magic capacity subtraction with specified segment")) return;
  VudSettings& live = mainFrame_.live;
  int s = live.MagicCapacitySegment;
  if (InputQuery().AskInt(s, "Segment for magic capacity subtraction") != platform::IDOK) return;
  live.MagicCapacitySegment = s;
  const int count = document_.recording.GetSeries(rangeSeries).GetSegmentCount();
  if (s <= 0 || count < 2) return;
  if (s >= count) return AlertBox("segment too large");
  std::string refusal;
  {
    WaitCursor wait;
    refusal = MagicCapacitySpecifiedSegment(document_.recording, firstRecord, lastRecord, rangeSeries, s,
                                            live.GetChannel(), RangeBackup(*this));
  }
  if (!refusal.empty()) return Sorry(refusal);
  RangeChanged(*this, true);
}

// --- single step and train ---

void Splitt::OnSingleStepCapacitySubtraction() {
  if (!TakeRange(*this, "Use a single step for capacity subtraction")) return;
  int leakSeries = mainFrame_.singleStepLeakSeries;
  if (InputQuery().AskInt(leakSeries, "Leak Series - Choose correct relevant segment") != platform::IDOK) return;
  mainFrame_.singleStepLeakSeries = leakSeries;
  std::string refusal;
  {
    WaitCursor wait;
    const VudSettings& live = mainFrame_.live;
    refusal = SubtractSingleStep(document_.recording, firstRecord, lastRecord, leakSeries, live.RelevantSegment,
                                 live.GetChannel(), RangeBackup(*this));
  }
  if (!refusal.empty()) return Sorry(refusal);
  RangeChanged(*this, true);
}

void Splitt::OnTrainCapacitySubtraction() {
  if (!TakeRange(*this, "Subtract capacitance in train")) return;
  const int unit = RepeatUnit(document_.recording.GetSeries(rangeSeries));
  if (unit == 0) return Sorry("No repeat found");
  MessageBoxIntAsDouble(unit, "NSegsInRepeatUnit");
  InputQuery query;
  int data = 1;
  if (query.AskInt(data, "Data segment", 0, unit - 1) != platform::IDOK) return;
  int leak = unit - 1;
  if (query.AskInt(leak, "leak segment", 0, unit - 1) != platform::IDOK) return;
  if (leak == data) return Sorry("The leak segment must differ from the data segment.");
  std::string refusal;
  {
    WaitCursor wait;
    refusal = SubtractInTrain(document_.recording, firstRecord, lastRecord, rangeSeries, unit, data, leak,
                              mainFrame_.live.GetChannel(), RangeBackup(*this));
  }
  if (!refusal.empty()) return Sorry(refusal);
  RangeChanged(*this, false);
}

// --- Rs, Cm and Rm from the step response ---

namespace {

// Where the one-exponential fit leaves its time constant (s), constant and
// amplitude (physical units).
constexpr int kFitTauSlot = exp_fit_slots::kFirstTauSlot;
constexpr int kFitConstantSlot = exp_fit_slots::kFirstCoefficientSlot;
constexpr int kFitAmplitudeSlot = exp_fit_slots::kFirstCoefficientSlot + 1;

// Where the response to the step is looked for: the first sample of the
// step, or the blue or left green cursor when it lies later.
struct ResponseStart {
  int sample = 0;
  std::string cursor;
};

ResponseStart StartOfResponse(const int index[5], const StepSite& site) {
  if (std::min(index[2], index[4]) <= site.firstSample) return {site.firstSample, "first sample of the step"};
  return index[4] <= index[2] ? ResponseStart{index[4], "blue cursor"} : ResponseStart{index[2], "left green cursor"};
}

// The step of entry j with the cursor indexes `index`, and its response
// between the cursors: the message of a "Sorry" box when there is none.
std::string RsCmStepRefusal(CVudDoc& doc, int channel, int j, const int index[5], StepSite& site) {
  if (std::string refusal = FindStepSite(doc.recording, j, index[3], site); !refusal.empty()) return refusal;
  const Recording& rec = doc.recording;
  const std::int32_t* samples = doc.GetAnalysisSamples(j, 0);
  if (!samples) return {};
  double variance = 0.0;
  const double steady = doc.MeanBetween(j, index[0], index[1], &variance);
  const ResponseStart start = StartOfResponse(index, site);
  return NoStepResponseRefusal({samples, static_cast<std::size_t>(rec.GetEntry(j).GetNumPoints(channel))},
                               rec.GetEntry(j).GetScale(channel), start.sample, steady,
                               std::sqrt(std::max(variance, 0.0)), site.dV, start.cursor);
}

}  // namespace

void Splitt::OnGetRsCmFromStep() {
  Recording& rec = document_.recording;
  // A protocol without a step is refused before any question is asked;
  // the range may still lie in another series, so it is checked again.
  const auto stepless = [&rec](int s) { return s >= 0 && rec.GetSeries(s).GetSegmentCount() < 2; };
  if (stepless(document_.SelectedSeries())) return Sorry(kLessThanTwoSegmentsMessage);
  if (!TakeRange(*this, "Rs / Cm")) return;
  if (stepless(rangeSeries)) return Sorry(kLessThanTwoSegmentsMessage);
  // So are cursors that do not lie after a step of the first entry and
  // around its response.
  {
    int index[5];
    document_.CursorIndexes(firstRecord, index);
    StepSite site;
    if (const std::string refusal = RsCmStepRefusal(document_, mainFrame_.live.GetChannel(), firstRecord, index, site);
        !refusal.empty())
      return Sorry(refusal);
  }
  DiagGetRsCm window;
  if (!EditSettings(window, mainFrame_.live)) return;

  const VudSettings& live = mainFrame_.live;
  const int channel = live.GetChannel();
  const double dt = rec.GetSeries(rangeSeries).SampleTime;
  bool stored = false;
  bool completed = true;
  std::vector<int> beforePeak;  // entries (from 1) whose fit starts on the rising edge
  std::vector<int> impossibleIn;  // entries (from 1) whose Rs, Cm or Rm is not possible
  std::string single;           // the result of a range of one entry
  {
    WaitCursor wait;
    BeginPolling();
    for (int j = firstRecord; j <= lastRecord; ++j) {
      int index[5];
      document_.CursorIndexes(j, index);
      StepSite site;
      const std::string refusal = RsCmStepRefusal(document_, channel, j, index, site);
      if (!refusal.empty()) {
        Sorry(refusal);
        completed = false;
        break;
      }
      const double i0 = document_.MeanBetween(j, site.baselineFirst, site.baselineLast, nullptr);
      const double steady = document_.MeanBetween(j, index[0], index[1], nullptr);
      const int points = rec.GetEntry(j).GetNumPoints(channel);
      const std::int32_t* samples = document_.GetAnalysisSamples(j, 0);
      const double charge = samples ? StepCharge({samples, static_cast<std::size_t>(points)},
                                                 rec.GetEntry(j).GetScale(channel), dt, site, i0,
                                                 std::max(index[1], index[3]), steady)
                                    : 0.0;
      const int peak =
          samples ? TransientPeak({samples, static_cast<std::size_t>(points)}, site.firstSample, index[3], site.dV)
                  : -1;
      const bool fitBeforePeak = index[2] < peak;
      // The fit reads the samples into the same work array: the charge is
      // taken first.
      if (!document_.FitExponential(j, index, 1)) {
        completed = false;
        break;
      }
      EntryResults& results = rec.GetResults(j);
      const FittedExponential fit{results[kFitConstantSlot], results[kFitAmplitudeSlot], results[kFitTauSlot],
                                  rec.GetFitCurve(j).start * dt};
      const CellCircuit cell =
          CircuitFromStep(live.RsCmMethod, site.dV, i0, steady - i0, charge, fit.tau, fit.At(site.time));
      StepCircuitSources sources;
      sources.method = live.RsCmMethod;
      sources.dV = site.dV;
      sources.i0 = i0;
      sources.steady = steady;
      sources.charge = charge;
      sources.tau = fit.tau;
      sources.fitStart = fit.At(site.time);
      sources.stepSample = site.firstSample;
      sources.chargeLast = std::max(index[1], index[3]);
      sources.beforeFirst = site.baselineFirst;
      sources.beforeLast = site.baselineLast;
      sources.redFirst = index[0];
      sources.redLast = index[1];
      sources.greenFirst = index[2];
      sources.greenLast = index[3];
      const std::string impossible = ImpossibleCircuitNote(cell, sources);
      if (firstRecord == lastRecord)
        single = StepCircuitText(cell.Rs, cell.Cm, cell.Rm) +
                 (impossible.empty() ? std::string() : "\n" + impossible) +
                 (fitBeforePeak ? "\n" + FitBeforePeakNote(peak) : std::string());
      else if (fitBeforePeak)
        beforePeak.push_back(j + 1);
      if (!impossible.empty()) {
        impossibleIn.push_back(j + 1);
        // The pane shows it above the figures.
        std::string& warning = rec.GetFitCurve(j).warning;
        warning = warning.empty() ? impossible : warning + "; " + impossible;
      }
      results[kCapacitanceSlot] = cell.Cm;
      results[kSeriesResistanceSlot] = cell.Rs;
      results[kMembraneResistanceSlot] = cell.Rm;
      // The pane shows the fit with the circuit it gave.
      rec.GetFitCurve(j).present = kFitCurveStepResponse;
      stored = true;
    }
  }
  if (stored) document_.SetModifiedFlag(true);
  // The panes show the new fit before the box about it.
  if (completed) document_.UpdateViews(nullptr);
  else if (stored) RedrawPanes();
  if (!single.empty()) MessageBoxText(single, "Step capacity analysis");
  if (!beforePeak.empty()) MessageBoxText(FitBeforePeakNote(beforePeak), "Step capacity analysis");
  if (firstRecord != lastRecord && !impossibleIn.empty())
    MessageBoxText(ImpossibleCircuitEntriesNote(impossibleIn), "Step capacity analysis");
}

// --- relative area of the slow component ---

namespace {

// A[0..7] of the fit (Ar last), stored from slot 44 on.
constexpr int kSlowComponentSlots = SlowComponentFit::kAr + 1;

}  // namespace

void Splitt::OnRelativeAreaSlowComponent() {
  if (!TakeRange(*this, "Relative Area Slow Component")) return;
  DiagAreaSlowComponent window;
  if (!EditSettings(window, mainFrame_.live)) return;
  VudSettings& live = mainFrame_.live;
  Recording& rec = document_.recording;
  const int first = live.FirstRecord, last = live.LastRecord, series = live.SeriesOfRange;
  const int channel = live.GetChannel();
  int index[5];
  document_.CursorIndexes(first, index);
  const int fitted = index[3] - index[2] + 1;
  const int start = std::min(index[4], index[2]);
  const int n = index[3] - start + 1;
  if (fitted < 1 || start < 0) return Sorry("There are no points to fit between the green cursors.");
  for (int e = first; e <= last; ++e) {
    if (static_cast<long long>(start) + n <= rec.GetEntry(e).GetNumPoints(channel)) continue;
    return Sorry("Entry " + std::to_string(e + 1) + " is too short for the fit span of the first entry. Nothing was fitted.");
  }
  const double dt = rec.GetSeries(series).SampleTime;
  const double scale = rec.GetSeriesScale(series, channel);
  {
    WaitCursor wait;
    BeginPolling();
    for (int e = first; e <= last; ++e) {
      document_.ClearFitCurves(e, e);
      rec.AllocFitCurve(e, n);
      FitCurve& curve = rec.GetFitCurve(e);
      curve.start = start;
      const std::int32_t* samples = document_.GetAnalysisSamples(e, start);
      const std::vector<std::int32_t> data(samples, samples + n);
      SlowComponentFit fit;
      fit.Init(live.A.data(), live.SlowComponentAutoInit != 0, live.AFit.data(), dt, scale, live.StepSize,
               live.SlowComponentExponent);
      fit.Fit(data.data(), curve.values.data(), n, n - fitted, live.MaxIter, live.A.data(),
              [] { return PollKey() == 's'; });
      curve.present = kFitCurveParameters;
      curve.warning = FitEndWarning(fit.End(), live.MaxIter);
      // The curve as the fitted parameters give it, in physical units like
      // every fit's values: its first value is the initial value.
      std::vector<double> model(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) model[static_cast<std::size_t>(i)] = fit.ModelAt(i) * scale;
      EntryResults& results = rec.GetResults(e);
      // The time constants and coefficients of an earlier fit are none of this one's.
      for (int i = exp_fit_slots::kFirstTauSlot;
           i < exp_fit_slots::kFirstCoefficientSlot + exp_fit_slots::kCoefficientSlots; ++i)
        results[i] = 0.0;
      results[3] = model.front();
      for (int i = 0; i < kSlowComponentSlots; ++i) results[44 + i] = live.A[static_cast<std::size_t>(i)];
      results.parameterCount = kSlowComponentSlots;
      document_.StoreFitResults(e, model);
      if (PollKey() == 's') break;
    }
  }
  document_.SetModifiedFlag(true);
  document_.UpdateViews(nullptr);
}
