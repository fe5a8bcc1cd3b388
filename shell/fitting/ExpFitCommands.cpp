// The exponential-fit commands of the child frame's menus. Per-entry
// commands and the product conversion run in the tree pane; range commands
// first ask for the record range with their caption (FitCommandShapes.h);
// Clear fit is the frame's own.
#include "shell/fitting/ExpFitCommands.h"

#include "shell/fitting/FitCommandShapes.h"
#include "shell/frame/FrameCommands.h"
#include "shell/document/VudDoc.h"

namespace {

using namespace fit_command;

// Does nothing while a fit is running or when neither an entry nor a series is selected. The
// curves are removed before the views are updated, so the redraw no longer finds them.
void ClearFit(Splitt& frame) {
  if (FitRunning()) return;
  CVudDoc& doc = *frame.GetDoc();
  if (!doc.entrySelected && !doc.seriesSelected) return;
  doc.ClearSelectedFitCurves();
  doc.SetModifiedFlag();
  doc.UpdateViews(nullptr);
}

using namespace exp_fit_command;

// Maps each command id to its handler. InTree entries name a tree method that needs nothing more;
// the lambdas exist to supply the caption under which OnRange asks for the records. A new range
// command therefore needs its id, its Tree method and a caption, while ClearFit is entered
// directly because it works on the frame and its document.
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
       // The method is a template argument and the caption an ordinary one, so the two must be
       // kept matching by hand; the compiler cannot notice a caption that belongs to another fit.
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

// The table is a namespace-scope constant, so a list that merely refers to it stays valid for the
// whole run.
FrameCommandList ExpFitCommands() { return kExpFitCommands; }
