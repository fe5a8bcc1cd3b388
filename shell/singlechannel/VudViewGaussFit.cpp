// The fits of the amplitude histogram in the analysis pane (Gaussians and
// the beta distribution), the parameter copies, and the commands that move
// a fitted level of the traces to zero.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/settings/VudSettings.h"
#include "fitting/FitLoop.h"
#include "platform/Backend.h"
#include "platform/InputQuery.h"
#include "platform/Keys.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/view/VudView.h"
#include "singlechannel/AmpHistogram.h"
#include "shell/singlechannel/SingleChannelDialogs.h"
#include "shell/fitting/PlatformFitLoopIo.h"

namespace {

// Runs the gaussian and beta fits of a series' amplitude histogram and uses a fitted level to
// shift trace entries to zero. RunAmpHistoAnalysis is the centre: it finds the series, can rebuild
// the histogram, fits it and leaves the result in the series' record, the live settings and the
// pane's end note. The parameter copies and the subtracting commands read that record afterwards,
// so a fit has to come first. Gaussian k has three stored values from index 3k, and the first of
// them is the level that gets subtracted. The ampHistoRestart flag carries over between calls and
// turns the next gaussian fit into a mere placing of start values.
constexpr const char* kNotFitted = "you have first to fit the amplitude histogram";
// The first fit after a new histogram or another number of gaussians.
constexpr const char* kStartValuesOnly = "Start values placed: Fit again to fit from them";
// Shown at most once per command, after its loop over the entries, however many of them were
// refused.
constexpr const char* kDoesNotFit = "The shifted samples would not fit in 32 bits; the entry is left as it was";

}  // namespace

// With askUser the tree selection decides the series and a dialog offers the settings; without it
// the series follows from `entry` and no dialog opens, which lets the loops further down call this
// once per entry. If both fits are asked for, the gaussian checks still apply but the beta fit is
// the one that runs.
bool CVudView::RunAmpHistoAnalysis(bool askUser, int entry, bool construct, bool fitGaussians, bool fitBeta,
                                   bool drawPage) {
  if (construct && !ConstructAmpHisto(askUser, entry)) return false;
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = Live();
  int series = 0;
  if (askUser) {
    int root = 0, isSeries = 0, isEntry = 0, index = 0;
    if (!GetTreeSelection(&root, &isSeries, &isEntry, &index)) {
      Sorry("nothing selected");
      return false;
    }
    if (!isSeries && !isEntry) {
      Sorry("No entry and no series selected");
      return false;
    }
    series = isSeries ? index : rec.FindSeriesOfEntry(index);
  } else {
    if (entry < 0 || entry >= rec.GetEntryCount()) return false;
    series = rec.FindSeriesOfEntry(entry);
  }
  if (series < 0 || series >= rec.GetSeriesCount()) return false;
  AmpHistoRecord& r = rec.GetSeries(series).ampHisto;
  // Set before either fit because FitBetaDistribution takes its histogram from this pointer, not
  // from an argument.
  ampHisto = &r;
  if (!r.valid) {
    Sorry("You have to construct first the amplitude histogram!");
    return false;
  }
  if (!fitGaussians && !fitBeta) {
    SetPage(kAmplitudeHistogram);
    return true;
  }
  if (fitGaussians && askUser) {
    AmpHistoDiag dialog;
    dialog.settings = live;
    dialog.logFit = r.fitFlag2;
    // Without an earlier fit there are no fitted values to start from, so the dialog opens on mode
    // 0.
    if (!r.fitFlag1) dialog.settings.GaussStartMode = 0;
    if (dialog.DoModal() != platform::IDOK) return false;
    live = dialog.settings;
    r.fitFlag2 = dialog.logFit;
  }
  const int n = live.NumberOfComponents;
  if (fitGaussians) {
    if (n < 1) {
      Sorry("less than 1 gaussian");
      return false;
    }
    if (n > kMaxGaussians) {
      Sorry("Too many gaussians");
      return false;
    }
    // This has to compare before componentCount is overwritten below. Going from 2 fitted
    // gaussians to 3 sets the flag, so the next run places starts for 3 instead of iterating from
    // values that belong to 2.
    if (!ampHistoRestart && n != r.componentCount) ampHistoRestart = true;
  }
  r.componentCount = std::clamp(n, 0, kRecordComponents);
  // The sign of the setting is dropped: a width of -0.5 is recorded as 0.5.
  r.binWidth = std::fabs(live.AmpHistoBinWidth);
  // A single bin cannot be fitted. Zeroing the count makes commands that test binCount, such as
  // SubtractLevelCommand, treat the series as having no histogram.
  if (r.binCount < 2) {
    r.binCount = 0;
    Sorry("Nata=1");
    return false;
  }
  if (fitBeta) {
    ampHistoRestart = false;
    FitBetaDistribution();
    return true;
  }
  // Three gaussians, for example, need at least 6 bins.
  if (r.binCount < 2 * n) {
    Sorry("The histogram has fewer than 2 bins per gaussian");
    return false;
  }
  // In mode 2 the user's parameter array supplies the start, three values per gaussian: for n = 2
  // that is A[0] to A[5]. They go into the record because the fit reads its start from there.
  if (live.GaussStartMode == 2)
    std::copy(live.A.begin(), live.A.begin() + 3 * n, r.fitParameters.begin());
  // Kept in a local because the flag is cleared just below, while the end note still has to know
  // which kind of run this was. A placing run gets 1 iteration, any other run MaxIter.
  const bool placeOnly = ampHistoRestart;
  const int maxIterations = placeOnly ? 1 : live.MaxIter;
  ampHistoRestart = false;
  r.equidistant = live.EquidistantMeans;
  // The pane may repaint while the fit lets the window take its events, and
  // a repaint makes a fit object of its own: this one joins the pane when
  // it is done.
  const std::vector<double> centres = BinCentres(r);
  std::unique_ptr<AmpHistoGaussFit> fit;
  {
    platform::WaitCursor wait;
    // Optional so that the guard can last to the end of the block yet exist only for a run the
    // user started. FitAndSubtractLevel holds its own guard around its whole loop.
    std::optional<StopButtonGuard> stop;
    if (askUser) stop.emplace(&GetMainFrame());
    // One stop check for the start read off the histogram and the fit.
    const auto check = std::make_shared<FitStopCheck>(live);
    FitLoopIo io = LiveFitLoopIo(live, check);
    ShowFitProgress(io, "     ");
    fit = std::make_unique<AmpHistoGaussFit>(r.binCount, n, centres.data(), r.binCounts.data(),
                                             live.GaussStartMode != 0, r.equidistant, r.fitParameters.data(),
                                             live.StepSize, [&check] { return check->Stopped(); });
    FitEnd end = FitEnd::Converged;
    doc.lastFitError = fit->Run(maxIterations, r.fitFlag2 != 0, io, r.fitParameters.data(), &end);
    // A first fit only places the start; stopped while it read that off
    // the histogram, it places the best of the grid's points it had scored.
    if (placeOnly && check->StopSeen()) end = FitEnd::Stopped;
    // The note carries its series so that it can be matched to the one on display. A placing run
    // that was not stopped tells the user to fit again; otherwise the text depends on how the fit
    // ended.
    gaussFitEnd = {series, placeOnly && end != FitEnd::Stopped ? kStartValuesOnly : FitEndWarning(end, maxIterations)};
  }
  gaussFit = std::move(fit);
  r.fitFlag1 = 1;
  // The record now holds fitted values, so the next fit starts from them instead of reading a
  // start off the histogram. Modes 1 and 2 stay as chosen.
  if (live.GaussStartMode == 0) live.GaussStartMode = 1;
  std::copy(r.fitParameters.begin(), r.fitParameters.begin() + 3 * n, live.SeriesFitValues.begin());
  if (live.GaussParamsToArray) CopyGaussiansToParamArray();
  r.value3 = n;
  doc.SetModifiedFlag();
  SetPage(kAmplitudeHistogram);
  // Paints at once instead of waiting for the message loop, so a caller looping over entries shows
  // each fit as it is made.
  if (drawPage) UpdateWindow();
  return true;
}

// Fills the parameter array from the fit. For n = 2, A[0] to A[5] take the fit parameters, A[6]
// stays, A[7] is the area of gaussian 0, A[8] that of gaussian 1 and A[9] the distance from level
// 0 to level 1.
void CVudView::CopyGaussiansToParamArray() {
  SetSeriesRecordPointers();
  const AmpHistoRecord& r = *ampHisto;
  const int n = std::clamp(r.componentCount, 0, kRecordComponents);
  if (n <= 0) return;
  auto& a = Live().A;
  // The highest index wanted is 5n - 1, which can exceed the array for many gaussians; values
  // beyond its end are dropped.
  const auto put = [&a](int i, double v) {
    if (i >= 0 && i < static_cast<int>(a.size())) a[static_cast<std::size_t>(i)] = v;
  };
  for (int i = 0; i < 3 * n; ++i) put(i, r.fitParameters[static_cast<std::size_t>(i)]);
  // A[3n] is left as it is.
  put(3 * n + 1, ComponentArea(r, n, 0));
  for (int k = 1; k < n; ++k) {
    put(3 * n + 2 * k, ComponentArea(r, n, k));
    put(3 * n + 2 * k + 1, r.fitParameters[static_cast<std::size_t>(3 * k)] - r.fitParameters[static_cast<std::size_t>(3 * (k - 1))]);
  }
}

// A more compact layout than CopyGaussiansToParamArray, starting at A[0]. For n = 3, A[0] to A[2]
// are the areas, A[3] is 0, and A[4] and A[5] are the steps from level 0 to 1 and from 1 to 2.
void CVudView::PutAreasInParamArray() {
  SetSeriesRecordPointers();
  const AmpHistoRecord& r = *ampHisto;
  if (r.binCount <= 0) return;
  const int n = std::clamp(r.componentCount, 0, kRecordComponents);
  auto& a = Live().A;
  for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i)] = ComponentArea(r, n, i);
  a[static_cast<std::size_t>(n)] = 0.0;
  for (int i = 1; i < n; ++i)
    a[static_cast<std::size_t>(n + i)] = r.fitParameters[static_cast<std::size_t>(3 * i)] - r.fitParameters[static_cast<std::size_t>(3 * (i - 1))];
}

namespace {

// "level to subtract", preset with the last one; -1 on Cancel or a level
// the record does not have.
int AskLevel(int& last, int components) {
  int level = last;
  if (InputQuery().AskInt(level, "level to subtract") != platform::IDOK) return -1;
  if (level < 0 || level >= components) return -1;
  // Reached only for a valid answer, so a cancelled or out-of-range one does not change the next
  // preset.
  last = level;
  return level;
}

}  // namespace

// Returns false if the shifted samples would not fit. The caller must have checked `series` and
// `level`, since both are used as indexes here.
bool CVudView::SubtractLevel(int entry, int series, int level) {
  Recording& rec = GetDocument().recording;
  const AmpHistoRecord& r = rec.GetSeries(series).ampHisto;
  const int channel = Live().GetChannel();
  return SubtractLevelFromEntry(rec, entry, channel, r.fitParameters[static_cast<std::size_t>(3 * level)],
                                rec.GetSeriesScale(series, channel));
}

// Shifts the whole stored range by one level from the fit already in the record;
// FitAndSubtractLevel instead fits each entry anew.
void CVudView::SubtractLevelCommand() {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = Live();
  const int series = live.SeriesOfRange;
  if (series < 0 || series >= rec.GetSeriesCount()) return;
  const AmpHistoRecord& r = rec.GetSeries(series).ampHisto;
  if (r.binCount <= 0) return Sorry("you have first to construct the amplitude histogram");
  if (!r.fitFlag1) return Sorry(kNotFitted);
  if (r.componentCount < 1) return Sorry("number of gaussians <1");
  const int level = AskLevel(lastSubtractedLevel, std::min(r.componentCount, kRecordComponents));
  if (level < 0) return;
  CMainFrame& main = GetMainFrame();
  // The copy must precede the loop, which changes the samples in place.
  main.CopyEntriesToClipboard(live.FirstRecord, live.LastRecord, series, rec, true);
  main.traceClipboard.pasteReminder = 0;
  bool refused = false;
  for (int e = live.FirstRecord; e <= live.LastRecord; ++e)
    if (!SubtractLevel(e, series, level)) refused = true;
  if (refused) Sorry(kDoesNotFit);
  doc.SetModifiedFlag();
  doc.UpdateViews(nullptr);
}

void CVudView::FitAndSubtractLevel() {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = Live();
  // With the flag set, the first entry's run would only place start values, and the level
  // subtracted would not be a fitted one.
  if (ampHistoRestart) return Sorry(kNotFitted);
  const int series = live.SeriesOfRange;
  if (series < 0 || series >= rec.GetSeriesCount()) return;
  const int components = rec.GetSeries(series).ampHisto.componentCount;
  if (components <= 0) return;
  const int level = AskLevel(lastSubtractedLevel, std::min(components, kRecordComponents));
  if (level < 0) return;
  CMainFrame& main = GetMainFrame();
  // Local copies keep the loop's bounds fixed whatever the runs inside it do to the live settings.
  const int first = live.FirstRecord, last = live.LastRecord;
  main.CopyEntriesToClipboard(first, last, series, rec, true);
  main.traceClipboard.pasteReminder = 0;
  StopButtonGuard stop(&main);
  const auto stopNow = [&main] { return main.PollKeys() == 's' || main.StopPressed(); };
  bool refused = false;
  for (int e = first; e <= last; ++e) {
    if (stopNow()) break;
    const bool fitted = RunAmpHistoAnalysis(false, e, true, true, false, false);
    // The user who stopped this entry's fit stopped the command: the entry
    // keeps its level, the later ones are left as they are.
    const bool stoppedFit = gaussFitEnd.text == FitEndWarning(FitEnd::Stopped);
    // Asked again after the fit, so a stop that arrives meanwhile leaves this entry unshifted.
    // Entries already done stay shifted.
    if (stoppedFit || stopNow()) break;
    const AmpHistoRecord& r = rec.GetSeries(series).ampHisto;
    // The fit of this entry has just replaced the record, so the chosen level is checked against
    // it before use.
    if (fitted && r.fitFlag1 && level < r.componentCount && !SubtractLevel(e, series, level)) refused = true;
  }
  if (refused) Sorry(kDoesNotFit);
  doc.SetModifiedFlag();
  doc.UpdateViews(nullptr);
}

// The entries must belong to `series`: the analysis files its result under the series it finds for
// the entry, while the level is read from the one passed in. No level is asked for, as
// BaselineComponent picks it per entry, and an entry without one is skipped.
void CVudView::SubtractGaussianBaseline(int series, int first, int last) {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  if (series < 0 || series >= rec.GetSeriesCount()) return;
  const int channel = Live().GetChannel();
  bool refused = false;
  BeginPolling();
  for (int e = first; e <= last && e < rec.GetEntryCount(); ++e) {
    RunAmpHistoAnalysis(false, e, true, true, false, true);
    const AmpHistoRecord& r = rec.GetSeries(series).ampHisto;
    if (!r.valid || !r.fitFlag1) continue;
    const int k = BaselineComponent(r, r.componentCount);
    if (k < 0) continue;
    if (!SubtractBaselineFromEntry(rec, e, channel, r.fitParameters[static_cast<std::size_t>(3 * k)],
                                   rec.GetSeriesScale(series, channel)))
      refused = true;
  }
  if (refused) Sorry(kDoesNotFit);
  doc.SetModifiedFlag();
  Invalidate(true);
}

void CVudView::FitBetaDistribution() {
  VudSettings& live = Live();
  // Refused before any work, so the document is not marked as modified and the page does not
  // change.
  if (!BetaLevelsDiffer(live))
    return Sorry("i open (a[4]) and i closed (a[5]) are equal: the beta distribution needs two different levels");
  {
    platform::WaitCursor wait;
    StopButtonGuard stop(&GetMainFrame());
    FitLoopIo io = LiveFitLoopIo(live);
    // Work tables of its own: page 9 may repaint while the fit polls its keys.
    BetaWork work;
    GetDocument().lastFitError = ::FitBetaDistribution(*ampHisto, live, io, work);
  }
  GetDocument().SetModifiedFlag();
  SetPage(kBetaFit);
}
