// The series-fit commands of the child frame's menus and of the series-fit
// page's menus. The page's menu items act on the analysis pane, whichever
// pane is active.
#include "shell/fitting/SeriesFitCommands.h"

#include "platform/MessageBoxes.h"
#include "shell/fitting/DiagSeri.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace {

using namespace series_fit_command;

// The id is a template argument, so each instance takes just the frame, as the table's handlers
// do.
template <int Id>
void OnPageMenu(Splitt& frame) {
  frame.GetMainView()->OnSeriesFitMenuCommand(Id);
}

// In the kHC4 entry the inner lambda reads f.rangeSeries when RunHC4 calls it, after the range
// question, and so passes the value held then.
constexpr FrameCommand kSeriesFitCommands[] = {
    {kSeriesFit, [](Splitt& f) { f.OnSeriesFit(); }},
    {kRedoSeriesFit, [](Splitt& f) { f.OnRedoSeriesFit(); }},
    {kSeriesFitSettings, [](Splitt& f) { f.OnSeriesFitSettings(); }},
    {kCopyUserFunction, [](Splitt& f) { f.OnCopyUserFunctionFromSeriesFit(); }},
    {kCorrectSeriesFitForRs, [](Splitt& f) { f.OnCorrectSeriesFitForRs(); }},
    {kHC4, [](Splitt& f) { f.RunHC4([&f](int a, int b) { f.SubtractBaselineRange(f.rangeSeries, a, b); }); }},
    {kCopyX, OnPageMenu<kCopyX>},
    {kCopyY, OnPageMenu<kCopyY>},
    {kCopyXY, OnPageMenu<kCopyXY>},
    {kExcludePoint, OnPageMenu<kExcludePoint>},
    {kIncludePoint, OnPageMenu<kIncludePoint>},
    {kExcludeLeft, OnPageMenu<kExcludeLeft>},
    {kExcludeRight, OnPageMenu<kExcludeRight>},
    {kExcludeAllPoints, OnPageMenu<kExcludeAllPoints>},
    {kIncludeLeft, OnPageMenu<kIncludeLeft>},
    {kIncludeRight, OnPageMenu<kIncludeRight>},
    {kIncludeAllPoints, OnPageMenu<kIncludeAllPoints>},
    {kExcludeSpan, OnPageMenu<kExcludeSpan>},
    {kIncludeSpan, OnPageMenu<kIncludeSpan>},
    {kToggleHighlight, OnPageMenu<kToggleHighlight>},
    {kCopyAllPoints, OnPageMenu<kCopyAllPoints>},
    {kCorrectForRs, OnPageMenu<kCorrectForRs>},
    {kPastePoints, OnPageMenu<kPastePoints>},
    {kCopyYValues, OnPageMenu<kCopyYValues>},
    {kIncludeAllInSeriesFit, OnPageMenu<kIncludeAllInSeriesFit>},
    {kExcludeAllFromSeriesFit, OnPageMenu<kExcludeAllFromSeriesFit>},
    {kCopyFitLine, OnPageMenu<kCopyFitLine>},
    {kCopyFitPoints, OnPageMenu<kCopyFitPoints>},
    {kCopyFitParams, OnPageMenu<kCopyFitParams>},
    {kRectIncludeOnlyInside, OnPageMenu<kRectIncludeOnlyInside>},
    {kRectIncludeOnlyXBand, OnPageMenu<kRectIncludeOnlyXBand>},
    {kRectExcludeInside, OnPageMenu<kRectExcludeInside>},
    {kRectExcludeXBand, OnPageMenu<kRectExcludeXBand>},
    {kRectCancel, OnPageMenu<kRectCancel>},
};

}  // namespace

FrameCommandList SeriesFitCommands() { return kSeriesFitCommands; }

void Splitt::OnSeriesFit() {
  mainFrame_.commandTitle = "Series Fit";
  CVudView& view = *GetMainView();
  // Comes before seriesFit is dereferenced, here and in OnRedoSeriesFit.
  view.SetSeriesRecordPointers();
  const SeriesFitRecord& fit = *view.seriesFit;
  // A fit of a single point does not preset the range. A valid one over entries 12 to 20 sets
  // FirstRecord to 12 and LastRecord to 20 before the dialog opens.
  if (fit.valid && fit.pointCount > 1) {
    // The range dialog offers the present fit's range.
    mainFrame_.live.FirstRecord = fit.firstEntry;
    mainFrame_.live.LastRecord = fit.lastEntry;
    document_.entryMarked = 0;
  }
  if (!GetRecordRange(1)) return;
  // The argument is the one SeriesFitOfView calls refit; a fit on a newly asked range passes
  // false.
  view.SeriesFit(false);
}

void Splitt::OnRedoSeriesFit() {
  CVudView& view = *GetMainView();
  view.SetSeriesRecordPointers();
  // Only validity counts here, so a fit with one point is redone although OnSeriesFit would not
  // offer its range.
  if (!view.seriesFit->valid) {
    AlertBox(" no series fit present");
    return;
  }
  view.RedoSeriesFit();
}

void Splitt::OnSeriesFitSettings() {
  // The panes are redrawn only when the settings dialog's call reports true.
  if (RunSeriesFitSettings(mainFrame_)) RedrawPanes();
}

void Splitt::OnCopyUserFunctionFromSeriesFit() { GetMainView()->CopyUserFunctionToSettings(); }

void Splitt::OnCorrectSeriesFitForRs() { GetMainView()->CorrectSeriesFitForRs(); }

Splitt::SeriesFitCalls Splitt::SeriesFitOfView() {
  CVudView* view = GetMainView();
  // Both functions capture the view's pointer, not the frame, so they must not be called once that
  // view is gone.
  return {[view](bool refit) { view->SeriesFit(refit); }, [view](double x) { return view->EvaluateSeriesFit(x); }};
}

// Runs the whole chain on one range: the baseline callback, the series fit, its correction, then
// the copy. The order matters, since the fit has to see the subtracted data and the correction
// needs a fit to work on. A cancelled range question returns before the callback, so nothing has
// been subtracted.
void Splitt::RunHC4(const std::function<void(int first, int last)>& subtractBaseline) {
  mainFrame_.commandTitle = "hC4";
  if (!GetRecordRange(1)) return;
  // These are the frame's own members, not the live.FirstRecord and live.LastRecord that
  // OnSeriesFit presets.
  subtractBaseline(firstRecord, lastRecord);
  CVudView& view = *GetMainView();
  view.SeriesFit(false);
  view.CorrectSeriesFitForRs();
  // Goes through the same handler as the page's menu item, so the copy follows the same path as
  // when the user picks it.
  view.OnSeriesFitMenuCommand(kCopyYValues);
}
