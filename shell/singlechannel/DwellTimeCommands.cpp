// The menu commands of dwell times, level editing, the binomial fit and the
// running open probability: the child frame takes the record range where a
// command needs one and hands the command to the pane that owns it.
#include <cmath>

#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"
#include "singlechannel/DwellTimes.h"

namespace {

// Menu command ids.
constexpr int kConstructDwellTimes = 34082;  // "&Analysis/C&onstruct Dwell Times" (O)
constexpr int kFitDwellTimeHisto = 34083;    // "&Analysis/Fit &Dwell Time Histo" (Q)
constexpr int kDwellTimeSettings = 34057;    // "&Settings/&Dwell Time Settings" (W)
constexpr int kExportDwellTimeHisto = 32946;  // "&File/Export Analysis/ExportDwellTimeHisto"
constexpr int kExportDwellTimeList = 33047;   // "&File/Export Analysis/Dwell time list"
constexpr int kChangeLevels = 34147;          // "Eve&n More Analysis/Change one or more level"
constexpr int kUniteLevels = 34148;           // "Eve&n More Analysis/Unite Levels (from idealization)"
constexpr int kRemoveEvents = 34149;          // "Eve&n More Analysis/Remove events not connected with baseline"
constexpr int kExtractOneLevel = 34150;       // "Eve&n More Analysis/ExtractOneLevel"
constexpr int kFitBinomial = 34084;           // "&Analysis/Fit &Binomial Distribution"
constexpr int kRunningAveragePopen = 34122;   // "&MoreAnalysis/rarely used/RunningAveragePopen"

template <void (CVudView::*Command)()>
void ViewCommand(Splitt& frame) {
  if (CVudView* view = frame.GetMainView()) (view->*Command)();
}

constexpr FrameCommand kDwellTimeCommands[] = {
    {kConstructDwellTimes, [](Splitt& frame) { frame.ConstructDwellTimes(); }},
    {kFitDwellTimeHisto, ViewCommand<&CVudView::FitDwellTimeHisto>},
    {kDwellTimeSettings,
     [](Splitt& frame) {
       if (CVudView* view = frame.GetMainView()) view->DwellTimeSettings();
     }},
    {kExportDwellTimeHisto, ViewCommand<&CVudView::ExportDwellTimeHisto>},
    {kExportDwellTimeList, ViewCommand<&CVudView::ExportDwellTimeList>},
    {kChangeLevels, ViewCommand<&CVudView::ChangeLevels>},
    {kUniteLevels, ViewCommand<&CVudView::UniteLevels>},
    {kRemoveEvents, ViewCommand<&CVudView::RemoveEventsNotConnectedWithBaseline>},
    {kExtractOneLevel, [](Splitt& frame) { frame.OnExtractOneLevel(); }},
    {kFitBinomial, ViewCommand<&CVudView::FitBinomialDistribution>},
    {kRunningAveragePopen,
     [](Splitt& frame) {
       if (Tree* tree = frame.GetTreeView()) tree->RunningAveragePopen();
       frame.RedrawPanes();
     }},
};

}  // namespace

void Splitt::ConstructDwellTimes() {
  CMainFrame& mainFrame = GetMainFrame();
  mainFrame.commandTitle = "Construct dwell-times";
  if (!GetRecordRange(1)) return;
  VudSettings& live = mainFrame.live;
  Recording& rec = GetDoc()->recording;
  const double dt = rec.GetSeries(rangeSeries).SampleTime;
  const double minDwell = dt > 0 ? std::trunc(live.MinDwellTime / 1000.0 / dt) : 0.0;
  InputQuery query;
  double binWidth = live.DwellHistoBinWidth;
  if (query.AskPositive(binWidth, "bin width in ms") != platform::IDOK) return;
  live.DwellHistoBinWidth = binWidth;
  {
    platform::WaitCursor wait;
    std::string message;
    const int samples = static_cast<int>(std::clamp(minDwell, -2e9, 2e9));
    if (::ConstructDwellTimes(rec, firstRecord, lastRecord, samples, live.MinDwellTime, live.GetChannel(), message))
      GetDoc()->SetModifiedFlag(true);
    else
      MessageBoxText(message, "Sorry");
  }
  if (CVudView* view = GetMainView()) view->BuildDwellTimeHistograms(rangeSeries);
  RedrawPanes();
}

void Splitt::OnExtractOneLevel() {
  GetMainFrame().commandTitle = "Extract only one level";
  if (!GetRecordRange(1)) return;
  if (CVudView* view = GetMainView()) view->ExtractOneLevel();
}

FrameCommandList DwellTimeCommands() { return kDwellTimeCommands; }
