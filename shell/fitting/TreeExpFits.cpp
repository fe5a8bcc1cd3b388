// The tree pane's exponential-fit commands. Two shapes: per-entry commands
// fit the selected entry or, after a question, every entry of the selected
// series; range commands fit the record range the child frame asked for.
// Both take the five cursor indices from the first entry of the run, show
// the STOP button while they work, mark the document modified and redraw.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "core/settings/VudSettings.h"
#include "fitting/ProductExpFit.h"
#include "platform/Backend.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/tree/Tree.h"
#include "shell/fitting/TreeFitRuns.h"
#include "shell/document/VudDoc.h"

namespace {

constexpr const char* kExponentialsQuestion = "Fit all entries of the series with exponentials?";
constexpr const char* kCloseExpsQuestion = "Fit all entries of the series with two close exponentials?";

using tree_fit::EntryFit;
using tree_fit::Prepare;
using tree_fit::RangeFit;

void SorryOnPane(const std::string& text) {
  platform::Current().MessageBox(text, "Sorry", platform::Buttons::OK, platform::Icon::None, true);
}

// The settings' number of components, within what the spin control offers.
int Components(const VudSettings& live) { return std::clamp(live.NumberOfComponents, 1, 12); }

// The main frame's time constant to fix (ms), asked for; the command goes on
// whichever button closed the question, but not with a time constant that
// no exponential has.
bool AskTimeConstantToFix(CMainFrame& frame) {
  InputQuery().AskDouble(frame.scaleHundred, "Time constant to fix in milliseconds");
  if (std::isfinite(frame.scaleHundred) && frame.scaleHundred > 0.0) return true;
  MessageBoxText("The time constant to fix must be a positive number of milliseconds.", "Sorry");
  return false;
}

// The entry holds every sample of the span the cursor indices describe.
bool HoldsSpan(const Recording& rec, int entry, const int cursorIndex[5], int channel) {
  const int points = rec.GetEntry(entry).GetNumPoints(channel);
  return std::max({cursorIndex[2], cursorIndex[3], cursorIndex[4]}) < points &&
         std::min({cursorIndex[2], cursorIndex[3], cursorIndex[4]}) >= 0;
}

int ComponentsOf(Tree& tree) { return Components(tree.GetMainFrame().live); }

// The product fits leave their results in the parameter array: one settings
// undo step, once the run is over, takes the array back to what it held.
class UndoableParameters {
 public:
  explicit UndoableParameters(CMainFrame& frame) : frame_(frame), before_(frame.live.A) {}
  ~UndoableParameters() {
    if (frame_.live.A != before_) frame_.PushSettingsUndo();
  }
  UndoableParameters(const UndoableParameters&) = delete;
  UndoableParameters& operator=(const UndoableParameters&) = delete;

 private:
  CMainFrame& frame_;
  const decltype(VudSettings::A) before_;
};

Prepare AskingTimeConstant(Tree& tree) {
  return [&tree] { return AskTimeConstantToFix(tree.GetMainFrame()); };
}

}  // namespace

namespace tree_fit {

void RunPerEntryCommand(Tree& tree, const char* question, const Prepare& prepare, const EntryFit& fit) {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  tree.GetSelection(index, isEntry, isSeries, isRoot);
  if (!isEntry && !isSeries) {
    SorryOnPane("No entry or series selected");
    return;
  }
  CVudDoc& doc = tree.GetDocument();
  const Recording& rec = doc.recording;
  int first = index, last = index;
  if (isSeries) {
    if (index < 0 || index >= rec.GetSeriesCount()) return;
    const Series& series = rec.GetSeries(index);
    first = series.firstEntry;
    last = series.firstEntry + series.entryCount - 1;
    if (series.entryCount > 1 && AskYesNo(question, "Please confirm") != platform::IDYES) return;
  }
  if (first < 0 || last < first || last >= rec.GetEntryCount()) return;
  CMainFrame& frame = tree.GetMainFrame();
  int cursorIndex[5];
  doc.CursorIndexes(first, cursorIndex);
  if (prepare && !prepare()) return;

  StopButtonGuard stop(&frame);
  const int channel = frame.live.GetChannel();
  int skipped = 0;
  bool fitted = false;
  for (int e = first; e <= last; ++e) {
    // The run shares the first entry's indices; a shorter entry is left as it is.
    if (!HoldsSpan(rec, e, cursorIndex, channel)) {
      ++skipped;
      continue;
    }
    fitted = fit(doc, e, cursorIndex) || fitted;
  }
  if (skipped > 0)
    MessageBoxText(std::to_string(skipped) + (skipped == 1 ? " entry was" : " entries were") +
                       " too short for the fit span of the first entry and not fitted.",
                   "Sorry");
  if (fitted) doc.SetModifiedFlag();
  doc.UpdateViews(nullptr);
}

void RunRangeCommand(Tree& tree, const Prepare& prepare, const RangeFit& fit) {
  tree.StoreSelection();
  CMainFrame& frame = tree.GetMainFrame();
  CVudDoc& doc = tree.GetDocument();
  const int first = frame.live.FirstRecord;
  const int last = frame.live.LastRecord;
  if (first < 0 || last < first || last >= doc.recording.GetEntryCount()) return;
  int cursorIndex[5];
  doc.CursorIndexes(first, cursorIndex);
  StopButtonGuard stop(&frame);
  if (prepare && !prepare()) return;
  if (fit(doc, first, last, cursorIndex, Components(frame.live))) doc.SetModifiedFlag();
  doc.UpdateViews(nullptr);
}

}  // namespace tree_fit

using tree_fit::RunPerEntryCommand;
using tree_fit::RunRangeCommand;

// --- per entry ---

void Tree::OnFitExponential() {
  const int n = ComponentsOf(*this);
  RunPerEntryCommand(*this, kExponentialsQuestion, {},
                     [n](CVudDoc& doc, int e, int c[5]) { return doc.FitExponential(e, c, n); });
}

void Tree::OnFitExpsFixOne() {
  const int n = ComponentsOf(*this);
  RunPerEntryCommand(*this, kExponentialsQuestion, AskingTimeConstant(*this),
                     [n](CVudDoc& doc, int e, int c[5]) { return doc.FitMultiExponential(true, e, c, n); });
}

void Tree::OnFitExpsZeroInitialDerivative() {
  const int n = ComponentsOf(*this);
  RunPerEntryCommand(*this, kExponentialsQuestion, {},
                     [n](CVudDoc& doc, int e, int c[5]) { return doc.FitExpsZeroInitialDerivative(e, e, c, n); });
}

void Tree::OnFitTwoCloseExps() {
  RunPerEntryCommand(*this, kCloseExpsQuestion, {},
                     [](CVudDoc& doc, int e, int c[5]) { return doc.FitTwoCloseExps(e, c); });
}

void Tree::OnFitProductTwoExps() {
  const UndoableParameters undoable(GetMainFrame());
  RunPerEntryCommand(*this, kExponentialsQuestion, {},
                     [](CVudDoc& doc, int e, int c[5]) { return doc.FitProductTwoExps(e, c, false); });
}

void Tree::FitProduct2ExpsFixOne() {
  const UndoableParameters undoable(GetMainFrame());
  RunPerEntryCommand(*this, kExponentialsQuestion, AskingTimeConstant(*this),
                     [](CVudDoc& doc, int e, int c[5]) { return doc.FitProductTwoExps(e, c, true); });
}

// --- record ranges ---

void Tree::OnFitCommonExps() {
  RunRangeCommand(*this, {}, [](CVudDoc& doc, int first, int last, int c[5], int n) {
    return doc.FitCommonExponentials(first, last, c, n);
  });
}

void Tree::OnFitCommonExpsZeroInitialDerivative() {
  RunRangeCommand(*this, {}, [](CVudDoc& doc, int first, int last, int c[5], int n) {
    return doc.FitExpsZeroInitialDerivative(first, last, c, n);
  });
}

void Tree::OnCommonExpsOneFixed() {
  RunRangeCommand(*this, AskingTimeConstant(*this), [](CVudDoc& doc, int first, int last, int c[5], int n) {
    return doc.FitCommonExpsOneFixed(first, last, c, n);
  });
}

void Tree::OnFitEnvelope() {
  RunRangeCommand(*this, {}, [](CVudDoc& doc, int first, int last, int*, int n) {
    return doc.FitEnvelopeCommonTaus(first, last, n);
  });
}

void Tree::OnEnvelopeZeroInitialDerivative() {
  RunRangeCommand(*this, {}, [](CVudDoc& doc, int first, int last, int*, int n) {
    return doc.FitEnvelopeZeroInitialDerivative(first, last, n);
  });
}

void Tree::OnFitEnvelopeFreeTaus() {
  RunRangeCommand(*this, {}, [](CVudDoc& doc, int first, int last, int*, int n) {
    return doc.FitEnvelopeFreeTaus(first, last, n);
  });
}

void Tree::OnFitCloseExpsEnvelopeFixedTau() {
  RunRangeCommand(*this, {}, [](CVudDoc& doc, int first, int last, int*, int) {
    return doc.FitCloseExpsEnvelopeCommonTau(first, last);
  });
}

void Tree::OnFitCloseExpsEnvelopeFreeTau() {
  RunRangeCommand(*this, {}, [](CVudDoc& doc, int first, int last, int*, int) {
    return doc.FitCloseExpsEnvelopeFreeTau(first, last);
  });
}

void Tree::OnFitTwoCommonCloseExps() {
  RunRangeCommand(*this, {}, [](CVudDoc& doc, int first, int last, int c[5], int) {
    return doc.FitTwoCommonCloseExps(first, last, c);
  });
}

// --- products ---

void Tree::OnSpecialProductTwoExp() {
  CMainFrame& frame = GetMainFrame();
  frame.commandTitle = "Special product of two exps";
  if (!ChooseRecordRange()) return;
  RunRangeCommand(*this, {}, [](CVudDoc& doc, int first, int last, int c[5], int) {
    return doc.FitSpecialProduct(first, last, c);
  });
}

void Tree::OnConvertProductParams() {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  GetSelection(index, isEntry, isSeries, isRoot);
  CVudDoc& doc = GetDocument();
  int first = index, last = index;
  if (isSeries) {
    GetMainFrame().commandTitle = "Convert product params";
    if (!doc.AskRecordRange()) return;
    first = GetMainFrame().live.FirstRecord;
    last = GetMainFrame().live.LastRecord;
  } else if (!isEntry) {
    SorryOnPane("No entry or series selected");
    return;
  }
  if (first < 0 || last < first || last >= doc.recording.GetEntryCount()) return;
  for (int e = first; e <= last; ++e) {
    ConvertProductParameters(doc.recording.GetResults(e));
    // The slots now hold a sum of two exponentials, and are shown as one.
    FitCurve& curve = doc.recording.GetFitCurve(e);
    if (curve.present == kFitCurveProduct) curve.present = kFitCurveFitted;
  }
  doc.SetModifiedFlag();
  doc.UpdateViews(nullptr);
}
