// The child frame's commands of the further fits: the tree pane runs the
// fits (TreeUserFits.cpp); Erev is the frame's own.
#include "shell/fitting/UserFitCommands.h"

#include <string>

#include "core/settings/VudSettings.h"
#include "fitting/ReversalPotential.h"
#include "platform/Backend.h"
#include "platform/WaitCursor.h"
#include "shell/fitting/FitCommandShapes.h"
#include "shell/frame/FrameCommands.h"
#include "shell/document/VudDoc.h"

namespace {

using namespace fit_command;
using namespace user_fit_command;

// Erev's slot in the entry's results.
constexpr int kReversalSlot = 105;

void SorryOnFrame(const std::string& text) {
  platform::Current().MessageBox(text, "Sorry", platform::Buttons::OK, platform::Icon::None, true);
}

// Each row pairs a menu id with a captureless callable, so the table can be built at compile time;
// the OnRange rows also pass a title text, and Erev's goes straight to the frame.
constexpr FrameCommand kCommands[] = {
    {kFitExpsCgDescent, InTree<&Tree::OnFitExpsCgDescent>},
    {kFilteredExp, InTree<&Tree::OnFilteredExp>},
    {kFitPolynomial, InTree<&Tree::OnFitPolynomial>},
    {kFitFilteredUserDefined, InTree<&Tree::OnFitFilteredUserDefined>},
    {kFitWithUserFunction,
     [](Splitt& f) { OnRange<&Tree::OnFitTraceWithUserFunction>(f, "Fit trace with user-function"); }},
    {kFitRcFilteredCommonExps,
     [](Splitt& f) { OnRange<&Tree::OnFitRcFilteredCommonExps>(f, "Fit rc filtered with common exps"); }},
    {kErev, [](Splitt& f) { f.OnErev(); }},
};

}  // namespace

FrameCommandList UserFitCommands() { return kCommands; }

// Works on the chosen range of one series: every check returns before the first result is written,
// so a refused command leaves the entries' results alone.
void Splitt::OnErev() {
  mainFrame_.commandTitle = "Erev";
  if (!GetRecordRange(1)) return;
  Recording& rec = document_.recording;
  // Both ends are tested because the loop below indexes entries with them unchecked; with 10
  // entries, lastRecord may be at most 9.
  if (rangeSeries < 0 || rangeSeries >= rec.GetSeriesCount() || firstRecord < 0 || lastRecord >= rec.GetEntryCount())
    return;
  if (rec.GetSeries(rangeSeries).GetSegmentCount() < 2) {
    SorryOnFrame("Less then 2 segments");
    return;
  }
  platform::WaitCursor wait;
  // Read once, so all entries of the run use the same channel.
  const int channel = mainFrame_.live.GetChannel();
  for (int e = firstRecord; e <= lastRecord; ++e) {
    const ReversalEstimate estimate = ReversalPotentialOfEntry(rec, e, channel);
    // A message doesn't end the run: the estimate's value is still stored and the next entry
    // follows.
    if (!estimate.message.empty()) SorryOnFrame(estimate.message);
    rec.GetResults(e)[kReversalSlot] = estimate.value;
  }
  document_.SetModifiedFlag(true);
}
