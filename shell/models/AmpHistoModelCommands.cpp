// "&MoreAnalysis/Amp Histo": Fit Model fits the kinetic model to the
// amplitude histogram of the current series by simulation; the two
// several-series commands fit the histograms of the series the user takes,
// each filtered at its own frequency. The simulated histograms stay in the
// records and page 3 draws them.
//
// Fields of a series' amplitude-histogram record as these commands use
// them: value1 the lower edge of bin 0 (pA), binCounts the measured counts,
// threshold the sample interval (s), fitFlag2 the log fit, fitValue2 the
// "Take" flag, betaMode "holds a simulated histogram", betaValue the
// frequency (Hz) the data were filtered at, thirdBins the simulated counts.
#include <string>
#include <vector>

#include "shell/models/HistogramFitDialogs.h"
#include "models/markov/HistogramModelFit.h"
#include "models/model/Model.h"
#include "platform/Clipboard.h"
#include "platform/Keys.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace {

constexpr int kFitModel = 33113;               // "&MoreAnalysis/Amp Histo/Fit Model"
constexpr int kSimulateSeveral = 33120;        // "&MoreAnalysis/Amp Histo/Simulate several series"
constexpr int kSimulateSeveralSame = 33121;    // "... /Sim several series - assume same # of points"
constexpr int kMaxRows = DiagSimulateSeveralFilteredAmpHistos::kRows;

bool HasHistogram(const AmpHistoRecord& r) { return r.valid != 0 && r.binCount > 0; }

HistogramTarget TargetOf(const AmpHistoRecord& r) {
  HistogramTarget t;
  t.min = r.value1;
  t.binWidth = r.binWidth;
  t.counts = r.binCounts;
  t.counts.resize(static_cast<std::size_t>(std::max(r.binCount, 0)), 0);
  t.sampleInterval = r.threshold;
  t.filterFrequency = r.betaValue;
  t.logFit = r.fitFlag2 != 0;
  return t;
}

void StoreSimulation(const HistogramTarget& t, AmpHistoRecord& r) {
  r.thirdBins = t.simulatedCurve;
  r.thirdBins.resize(static_cast<std::size_t>(std::max(r.binCount, 0)), 0);
  r.betaMode = 1;
}

bool ModelReady(const CMainFrame& frame) {
  if (frame.kineticModel && frame.kineticModel->IsReady()) return true;
  MessageBoxText(NotReadyText(frame.kineticModel), "Sorry");
  return false;
}

HistogramSimulation SimulationOf(const VudSettings& s) {
  return {s.SimulationChannels, s.FoldEventsToSimulate, s.SimulationVoltage};
}

HistogramModelFit::Hooks FitHooks(bool withProgress) {
  HistogramModelFit::Hooks hooks;
  hooks.pollKey = [] { return PollKey(); };
  if (withProgress) hooks.progress = [](const std::string& text) { CopyTextToClipboard(text); };
  return hooks;
}

std::string SeriesName(const Recording& rec, int s) {
  const std::string& text = rec.GetSeries(s).itemText.text;
  return text.empty() ? "Series " + std::to_string(s + 1) : text;
}

}  // namespace

void CVudView::FitModelToAmpHisto() {
  CMainFrame& frame = GetMainFrame();
  CVudDoc& doc = GetDocument();
  if (!ModelReady(frame)) return;
  const int s = SelectedSeries();
  if (s < 0 || !HasHistogram(doc.recording.GetSeries(s).ampHisto)) {
    MessageBoxText("Histogram not present", "Sorry");
    return;
  }
  AmpHistoRecord& record = doc.recording.GetSeries(s).ampHisto;
  DiagSimulateAmpHist dialog(frame.live, record.fitFlag2 != 0);
  if (dialog.DoModal() != platform::IDOK) return;
  frame.live = dialog.settings;
  record.fitFlag2 = dialog.logFit ? 1 : 0;
  record.betaValue = frame.live.SimulationFilterFrequency;
  HistogramTarget target = TargetOf(record);
  HistogramModelFit fit(*frame.kineticModel, SimulationOf(frame.live));
  double best = 0.0;
  {
    platform::WaitCursor wait;
    BeginPolling();
    if (!fit.FitOne(target, frame.live.MaxIter, frame.live.StepSize, FitHooks(false), best)) return;
  }
  StoreSimulation(target, record);
  doc.lastFitError = best;
  doc.SetModifiedFlag();
  OnViewAmplitudeHistogram();
}

namespace {

// The dialog of the several-series fits; false on Cancel. The take flags
// and frequencies go straight into the records on OK.
bool AskSeveral(CMainFrame& frame, Recording& rec) {
  std::vector<DiagSimulateSeveralFilteredAmpHistos::Row> rows;
  for (int s = 0; s < rec.GetSeriesCount() && s < kMaxRows; ++s) {
    AmpHistoRecord& r = rec.GetSeries(s).ampHisto;
    DiagSimulateSeveralFilteredAmpHistos::Row row;
    row.name = SeriesName(rec, s);
    if (HasHistogram(r)) {
      row.take = &r.fitValue2;
      row.frequency = &r.betaValue;
      row.logFit = &r.fitFlag2;
    }
    rows.push_back(row);
  }
  DiagSimulateSeveralFilteredAmpHistos dialog(frame.live, std::move(rows));
  if (dialog.DoModal() != platform::IDOK) return false;
  frame.live = dialog.settings;
  return true;
}

// The taken series; one without bins or with fewer than `least` counts
// loses its take flag.
std::vector<int> TakenSeries(Recording& rec, long long least) {
  std::vector<int> taken;
  for (int s = 0; s < rec.GetSeriesCount() && s < kMaxRows; ++s) {
    AmpHistoRecord& r = rec.GetSeries(s).ampHisto;
    if (!r.valid || !r.fitValue2) continue;
    if (r.binCount < 1 || TargetOf(r).Total() < least) {
      r.fitValue2 = 0;
      continue;
    }
    taken.push_back(s);
  }
  return taken;
}

void RunSeveral(CVudView& view, bool samePoints) {
  CMainFrame& frame = view.GetMainFrame();
  CVudDoc& doc = view.GetDocument();
  Recording& rec = doc.recording;
  if (!ModelReady(frame) || !AskSeveral(frame, rec)) return;
  const std::vector<int> taken = TakenSeries(rec, 2);
  if (taken.empty()) {
    MessageBoxText("no series selected", "Sorry");
    return;
  }
  std::vector<HistogramTarget> targets;
  for (int s : taken) targets.push_back(TargetOf(rec.GetSeries(s).ampHisto));
  std::vector<HistogramTarget*> pointers;
  for (HistogramTarget& t : targets) pointers.push_back(&t);
  HistogramModelFit fit(*frame.kineticModel, SimulationOf(frame.live));
  double best = 0.0;
  bool fitted = false;
  {
    platform::WaitCursor wait;
    BeginPolling();
    fitted = samePoints ? fit.FitSeveralSamePoints(pointers, frame.live.MaxIter, frame.live.StepSize, FitHooks(true), best)
                        : fit.FitSeveral(pointers, frame.live.MaxIter, frame.live.StepSize, FitHooks(true), best);
  }
  if (!fitted) return;
  for (std::size_t k = 0; k < taken.size(); ++k) StoreSimulation(targets[k], rec.GetSeries(taken[k]).ampHisto);
  doc.lastFitError = best;
  doc.SetModifiedFlag();
  view.OnViewAmplitudeHistogram();
}

}  // namespace

void CVudView::SimulateSeveralAmpHistos() { RunSeveral(*this, false); }

void CVudView::SimulateSeveralAmpHistosSamePoints() { RunSeveral(*this, true); }

namespace {

constexpr FrameCommand kAmpHistoModelCommands[] = {
    {kFitModel, [](Splitt& frame) { frame.GetMainView()->FitModelToAmpHisto(); }},
    {kSimulateSeveral, [](Splitt& frame) { frame.GetMainView()->SimulateSeveralAmpHistos(); }},
    {kSimulateSeveralSame, [](Splitt& frame) { frame.GetMainView()->SimulateSeveralAmpHistosSamePoints(); }},
};

}  // namespace

FrameCommandList AmpHistoModelCommands() { return kAmpHistoModelCommands; }
