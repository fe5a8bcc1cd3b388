// The menu commands of the result tables and exports: the results table,
// the noise and spectrum exports and the envelope ramps of the File menu,
// the parameter-array commands, and the clipboard exports of the analysis
// pane's and the tree pane's context menus.
#include <array>

#include "core/util/NumberText.h"
#include "platform/Clipboard.h"
#include "platform/Frames.h"
#include "platform/WaitCursor.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace result_command {
inline constexpr int kWriteAnalysisResults = 32793;   // "&File/&Write Analysis Results\tCtrl+W"
inline constexpr int kExportVarMean = 32894;          // "&File/Export Analysis/Export Var Mean"
inline constexpr int kExportSpectrum = 32889;         // "&File/Export Analysis/Export Spectrum"
inline constexpr int kExportLorentzFit = 33020;       // "&File/Export Analysis/Export Lorentz Fit"
inline constexpr int kExportEnvelopeRamps = 32915;    // "&File/Export Envelope Ramps (pA)"
inline constexpr int kCopyLastSumOfSquares = 33222;   // "&Help/Copy last sum of least squares to clipboard"
inline constexpr int kPutCoeffsInParamsArray = 32911; // "&MoreAnalysis/Put coeffs in params array\tCtrl+Y"
inline constexpr int kPutTausAndCoeffs = 32935;       // ".../rarely used/Put &taus and coeffs in array\tT"
inline constexpr int kPutCoeffsInArray = 32958;       // ".../rarely used/Put coeffs in array"
inline constexpr int kCopyCoefficients = 33203;       // "&Settings/Copy coefficients into parameter array"
inline constexpr int kClearArray = 32966;             // "Eve&n More Analysis/Clear Array"
inline constexpr int kTableScalings = 33058;          // "&Settings/Export/Table scalings"
// The analysis pane's general menu (184).
inline constexpr int kViewExportToClipboard = 33073;
inline constexpr int kViewExportFitToClipboard = 33196;
// The tree pane's right-click menu (207).
inline constexpr int kTreeExportToClipboard = 33160;
inline constexpr int kTreeExportFitToClipboard = 33195;
inline constexpr int kTreeExportRampSegment = 33261;
inline constexpr int kTreeExportMean = 33263;
}  // namespace result_command

namespace {

// The tree pane's commands act on what it shows selected, so it becomes
// the active pane first.
Tree& ActiveTree(Splitt& frame) {
  Tree& tree = *frame.GetTreeView();
  if (platform::MdiChild* child = frame.GetChildWindow()) child->SetActivePane(tree);
  return tree;
}

template <void (Tree::*Method)()>
void OnTree(Splitt& frame) {
  (ActiveTree(frame).*Method)();
}

template <void (CVudView::*Method)()>
void OnView(Splitt& frame) {
  (frame.GetMainView()->*Method)();
}

// The right-click menu's clipboard exports take the caret item into the
// document's selection first.
template <void (CVudView::*Method)()>
void OnViewForTreeItem(Splitt& frame) {
  {
    platform::WaitCursor wait;
    frame.GetTreeView()->OnSelectionChanged(false, false);
  }
  (frame.GetMainView()->*Method)();
}

void ExportRampSegmentForTreeItem(Splitt& frame) {
  if (frame.GetTreeView()->OnSelectionChanged(false, false)) frame.GetMainView()->ExportRampSegmentToClipboard();
}

using namespace result_command;

constexpr std::array kCommands{
    FrameCommand{kWriteAnalysisResults, OnTree<&Tree::WriteAnalysisResults>},
    FrameCommand{kExportVarMean, OnTree<&Tree::ExportVarMean>},
    FrameCommand{kExportSpectrum, OnTree<&Tree::ExportSpectrum>},
    FrameCommand{kExportLorentzFit, OnTree<&Tree::ExportLorentzFit>},
    FrameCommand{kExportEnvelopeRamps, [](Splitt& f) { f.OnExportEnvelopeRamps(); }},
    FrameCommand{kCopyLastSumOfSquares, [](Splitt& f) { f.CopyLastSumOfSquares(); }},
    FrameCommand{kPutCoeffsInParamsArray, OnTree<&Tree::PutCoeffsInParamsArray>},
    FrameCommand{kPutTausAndCoeffs, OnTree<&Tree::PutTausAndCoeffsInArray>},
    FrameCommand{kPutCoeffsInArray, OnTree<&Tree::PutCoeffsInArray>},
    FrameCommand{kCopyCoefficients, OnTree<&Tree::CopyCoefficientsToParamArray>},
    FrameCommand{kClearArray, [](Splitt& f) { f.ClearArray(); }},
    FrameCommand{kTableScalings, [](Splitt& f) { f.GetMainView()->EditTableScalings(false); }},
    FrameCommand{kViewExportToClipboard, OnView<&CVudView::OnExportToClipboard>},
    FrameCommand{kViewExportFitToClipboard, OnView<&CVudView::OnExportFitToClipboard>},
    FrameCommand{kTreeExportToClipboard, OnViewForTreeItem<&CVudView::OnExportToClipboard>},
    FrameCommand{kTreeExportFitToClipboard, OnViewForTreeItem<&CVudView::OnExportFitToClipboard>},
    FrameCommand{kTreeExportRampSegment, ExportRampSegmentForTreeItem},
    FrameCommand{kTreeExportMean, OnTree<&Tree::ExportMeanToClipboard>},
};

}  // namespace

FrameCommandList ResultCommands() { return kCommands; }

void Splitt::OnExportEnvelopeRamps() {
  mainFrame_.commandTitle = "Export envelope ramps";
  if (!GetRecordRange(1)) return;
  ActiveTree(*this).ExportEnvelopeRamps(1);
}

void Splitt::CopyLastSumOfSquares() { CopyTextToClipboard(SignificantText(document_.lastFitError, 6)); }

void Splitt::ClearArray() { mainFrame_.live.A.fill(0.0); }
