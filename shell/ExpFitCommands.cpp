// The exponential-fit commands of the child frame's menus. Per-entry
// commands and the product conversion run in the tree pane (which becomes
// the active pane first); range commands first ask for the record range
// with their caption; Clear fit is the frame's own.
//
// A fit keeps the user interface alive (the STOP button, the fit keys), so
// a second fit command could arrive while one runs; it is ignored.
#include "shell/ExpFitCommands.h"

#include "platform/Frames.h"
#include "shell/FrameCommands.h"
#include "shell/MainFrame.h"
#include "shell/Splitt.h"
#include "shell/Tree.h"
#include "shell/VudDoc.h"

namespace {

// One fit at a time, in the one user-interface thread.
bool& FitRunning() {
  static bool running = false;
  return running;
}

class FitScope {
 public:
  FitScope() { FitRunning() = true; }
  ~FitScope() { FitRunning() = false; }
  FitScope(const FitScope&) = delete;
  FitScope& operator=(const FitScope&) = delete;
};

Tree& ActiveTree(Splitt& frame) {
  Tree& tree = *frame.GetTreeView();
  if (platform::MdiChild* child = frame.GetChildWindow()) child->SetActivePane(tree);
  return tree;
}

template <void (Tree::*Method)()>
void InTree(Splitt& frame) {
  if (FitRunning()) return;
  FitScope scope;
  (ActiveTree(frame).*Method)();
}

// The record range, asked for under the command's caption, then the tree
// pane's method on it.
template <void (Tree::*Method)()>
void OnRange(Splitt& frame, const char* caption) {
  if (FitRunning()) return;
  FitScope scope;
  frame.GetMainFrame().commandTitle = caption;
  if (!frame.GetRecordRange(1)) return;
  (ActiveTree(frame).*Method)();
}

void ClearFit(Splitt& frame) {
  if (FitRunning()) return;
  CVudDoc& doc = *frame.GetDoc();
  if (!doc.entrySelected && !doc.seriesSelected) return;
  doc.ClearSelectedFitCurves();
  doc.SetModifiedFlag();
  doc.UpdateViews(nullptr);
}

using namespace exp_fit_command;

constexpr FrameCommand kExpFitCommands[] = {
    {kFitExponential, InTree<&Tree::OnFitExponential>},
    {kFitExpsFixOne, InTree<&Tree::OnFitExpsFixOne>},
    {kFitExpsZeroSlope, InTree<&Tree::OnFitExpsZeroInitialDerivative>},
    {kFitTwoCloseExps, InTree<&Tree::OnFitTwoCloseExps>},
    {kFitProductTwoExps, InTree<&Tree::OnFitProductTwoExps>},
    {kProductTwoExpsFixOne, InTree<&Tree::FitProduct2ExpsFixOne>},
    {kSpecialProductTwoExp, InTree<&Tree::OnSpecialProductTwoExp>},
    {kConvertProductParams, InTree<&Tree::OnConvertProductParams>},
    {kClearFit, ClearFit},
    {kFitCommonExps,
     [](Splitt& f) { OnRange<&Tree::OnFitCommonExps>(f, "Fit exponentials with common tau(s)"); }},
    {kFitCommonExpsZeroSlope,
     [](Splitt& f) {
       OnRange<&Tree::OnFitCommonExpsZeroInitialDerivative>(
           f, "Fit exponentials with common tau(s) and initial derivative = 0");
     }},
    {kCommonExpsOneFixed,
     [](Splitt& f) { OnRange<&Tree::OnCommonExpsOneFixed>(f, "Fit common exps with one tau fixed"); }},
    {kFitEnvelope, [](Splitt& f) { OnRange<&Tree::OnFitEnvelope>(f, "Fit Envelope"); }},
    {kFitEnvelopeFreeTaus, [](Splitt& f) { OnRange<&Tree::OnFitEnvelopeFreeTaus>(f, "Fit envelope (free taus)"); }},
    {kEnvelopeZeroSlope, [](Splitt& f) { OnRange<&Tree::OnEnvelopeZeroInitialDerivative>(f, "Envelope with di00"); }},
    {kCloseExpsEnvelopeFixed,
     [](Splitt& f) {
       OnRange<&Tree::OnFitCloseExpsEnvelopeFixedTau>(f, "Fit 2 close exps (envelope) with fixed tau");
     }},
    {kCloseExpsEnvelopeFree,
     [](Splitt& f) { OnRange<&Tree::OnFitCloseExpsEnvelopeFreeTau>(f, "Fit 2 close exps (envelope); free tau"); }},
    {kFitTwoCommonCloseExps,
     [](Splitt& f) { OnRange<&Tree::OnFitTwoCommonCloseExps>(f, "Fit 2 common close exps"); }},
};

}  // namespace

FrameCommandList ExpFitCommands() { return kExpFitCommands; }
