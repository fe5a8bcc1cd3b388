// The menu commands of the amplitude histogram, its fits and the
// idealisation: the analysis pane owns them; the level commands take the
// record range first.
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/view/VudView.h"
#include "shell/singlechannel/SingleChannelDialogs.h"

namespace {

// Menu command ids.
constexpr int kConstruct = 34079;         // "&Analysis/Construct &Ampl. histogram\tShift+H"
constexpr int kFit = 34080;               // "&Analysis/Fit Ampl. &histogram\tCtrl+M"
constexpr int kIdealize = 34081;          // "&Analysis/&Idealize\tCtrl+I"
constexpr int kBeta = 34090;              // "&Analysis/Rarely Used/Beta Distribution"
constexpr int kPutAreas = 32903;          // "&MoreAnalysis/Put areas in param array"
constexpr int kRough = 34115;             // "&MoreAnalysis/Rough Idealization"
constexpr int kDiscardBaseline = 34116;   // "&MoreAnalysis/Amp Histo/Discard baseline"
constexpr int kTreatTrace = 34145;        // "Eve&n More Analysis/Treat trace as amplitude histogram"
constexpr int kBurst = 34146;             // "Eve&n More Analysis/Burst Idealize"
constexpr int kSubtractLevel = 34153;     // "Eve&n More Analysis/rarely used/Subtract &level\tL"
constexpr int kFitAndSubtract = 34154;    // "Eve&n More Analysis/rarely used/Fit &Histo AND Subtract Level\tH"
constexpr int kExport = 32965;            // "&File/Export Analysis/Amplitude Histogram"
constexpr int kCopyBeta = 32971;          // "&Edit/rarely used/Copy beta params in array"
constexpr int kBetaHelp = 32968;          // "&Help/Parameters of &beta function fit"

template <void (CVudView::*Command)()>
void OnView(Splitt& frame) {
  if (CVudView* view = frame.GetMainView()) (view->*Command)();
}

// The level commands work on the record range asked for under `title`.
template <void (CVudView::*Command)()>
void OnRange(Splitt& frame, const char* title) {
  frame.GetMainFrame().commandTitle = title;
  if (!frame.GetRecordRange(1)) return;
  if (CVudView* view = frame.GetMainView()) (view->*Command)();
}

constexpr FrameCommand kSingleChannelCommands[] = {
    {kConstruct,
     [](Splitt& frame) {
       if (CVudView* view = frame.GetMainView()) {
         view->ConstructAmpHisto(true, 0);
         view->SetPage(CVudView::kAmplitudeHistogram);
       }
     }},
    {kFit,
     [](Splitt& frame) {
       if (CVudView* view = frame.GetMainView()) view->RunAmpHistoAnalysis(true, 0, false, true, false, false);
     }},
    {kBeta,
     [](Splitt& frame) {
       if (CVudView* view = frame.GetMainView()) view->RunAmpHistoAnalysis(true, 0, false, false, true, false);
     }},
    {kIdealize, OnView<&CVudView::Idealize>},
    {kPutAreas, OnView<&CVudView::PutAreasInParamArray>},
    {kRough, OnView<&CVudView::RoughIdealize>},
    {kDiscardBaseline,
     [](Splitt& frame) {
       CVudView* view = frame.GetMainView();
       if (!view || !view->DiscardBaseline()) return;
       frame.GetMainFrame().traceClipboard.pasteReminder = 1;
       if (Traces* traces = frame.GetLowerView()) traces->Refresh();
     }},
    {kTreatTrace, OnView<&CVudView::TreatTraceAsAmpHisto>},
    {kBurst, OnView<&CVudView::BurstIdealize>},
    {kSubtractLevel, [](Splitt& frame) { OnRange<&CVudView::SubtractLevelCommand>(frame, "Subtract level"); }},
    {kFitAndSubtract,
     [](Splitt& frame) { OnRange<&CVudView::FitAndSubtractLevel>(frame, "Fit histogram and subtract level"); }},
    {kExport, OnView<&CVudView::ExportAmpHisto>},
    {kCopyBeta, OnView<&CVudView::CopyBetaParamsToArray>},
    {kBetaHelp,
     [](Splitt&) {
       DiagHellpBeta dialog;
       dialog.DoModal();
     }},
};

}  // namespace

FrameCommandList SingleChannelCommands() { return kSingleChannelCommands; }
