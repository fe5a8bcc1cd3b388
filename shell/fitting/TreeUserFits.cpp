// The tree pane's fit commands beside the plain exponentials: the
// conjugate-gradient exponential fit, the filtered exponentials, the RC fit
// of a range, the polynomial, and the user function fitted directly or
// through the filter (with the built-in Rs, Cm, Rm response as the other
// choice of the filtered dialog).
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "core/expression/FilteredFitDefault.h"
#include "core/expression/FunctionParser.h"
#include "core/settings/VudSettings.h"
#include "core/util/ScopedRestore.h"
#include "fitting/FitEnd.h"
#include "shell/fitting/DiagFitFiltered.h"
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
constexpr const char* kFilteredQuestion = "Fit all entries of the series with filtered exp?";

void SorryOnPane(const std::string& text) {
  platform::Current().MessageBox(text, "Sorry", platform::Buttons::OK, platform::Icon::None, true);
}

int Components(const VudSettings& live) { return std::clamp(live.NumberOfComponents, 1, 12); }

// "frequency" on the settings' filter frequency; its magnitude is kept.
bool AskFrequency(VudSettings& live) {
  double frequency = live.RCFilterFrequency;
  if (InputQuery().AskDouble(frequency, "frequency") != platform::IDOK) return false;
  live.RCFilterFrequency = std::fabs(frequency);
  return true;
}

// The entries of the selection: the entry, or every entry of the series
// (after `question` when given and the series holds more than one). False,
// after "No entry or series selected" when nothing is, or on No.
bool SelectedEntries(Tree& tree, const char* question, int& first, int& last) {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  tree.GetSelection(index, isEntry, isSeries, isRoot);
  const Recording& rec = tree.GetDocument().recording;
  if (!isEntry && !isSeries) {
    SorryOnPane("No entry or series selected");
    return false;
  }
  first = last = index;
  if (isSeries) {
    if (index < 0 || index >= rec.GetSeriesCount()) return false;
    const Series& series = rec.GetSeries(index);
    first = series.firstEntry;
    last = series.firstEntry + series.entryCount - 1;
    if (question && series.entryCount > 1 && AskYesNo(question, "Please confirm") != platform::IDYES) return false;
  }
  return first >= 0 && last >= first && last < rec.GetEntryCount();
}

// Voltages (mV) of the relevant segment k and of the one before it (k
// itself for k = 0) as applied to the entry; 0 for a series without segments.
std::array<double, 2> StepVoltages(const Recording& rec, int entry, int relevantSegment) {
  const int series = rec.FindSeriesOfEntry(entry);
  if (rec.GetSeries(series).GetSegmentCount() == 0) return {0.0, 0.0};
  const int k = std::max(relevantSegment, 0);
  const double at = rec.GetXValue(entry, -1, series, {k, true});
  const double before = k - 1 >= 0 ? rec.GetXValue(entry, -1, series, {k - 1, true}) : at;
  return {before, at};
}

// Keeps A[] and its fit flags for the built-in function's fits and gives
// them back however the command ends.
struct ParameterArrayRestore {
  explicit ParameterArrayRestore(VudSettings& live) : a(live.A), flags(live.AFit) {}
  ScopedRestore<std::array<double, 128>> a;
  ScopedRestore<std::array<int, 128>> flags;
};

// Whether the user stopped the fit of entry e: a stop ends the command
// there, the later entries are not fitted.
bool StoppedByUser(const CVudDoc& doc, int e) {
  return doc.recording.GetFitCurve(e).warning == FitEndWarning(FitEnd::Stopped);
}

}  // namespace

void Tree::OnFitExpsCgDescent() {
  const int n = Components(GetMainFrame().live);
  tree_fit::RunPerEntryCommand(*this, kExponentialsQuestion, {},
                               [n](CVudDoc& doc, int e, int c[5]) { return doc.FitExpsCgDescent(e, c, n); });
}

void Tree::OnFilteredExp() {
  VudSettings& live = GetMainFrame().live;
  const int n = Components(live);
  bool fromArray = false;
  tree_fit::RunPerEntryCommand(
      *this, kFilteredQuestion,
      [this, &live, &fromArray] {
        if (!AskFrequency(live)) return false;
        // The run takes the cursor indexes of its first entry.
        int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
        GetSelection(index, isEntry, isSeries, isRoot);
        const CVudDoc& doc = GetDocument();
        const int first = isSeries ? doc.recording.GetSeries(index).firstEntry : index;
        int cursors[5];
        doc.CursorIndexes(first, cursors);
        fromArray = AskYesNo(doc.FilteredStartQuestion(first, cursors), "Please confirm") == platform::IDYES;
        return true;
      },
      [n, &live, &fromArray](CVudDoc& doc, int e, int c[5]) {
        return doc.FitFilteredExponentials(e, c, n, live.RCFilterFrequency, fromArray ? 1 : 0);
      });
}

void Tree::OnFitRcFilteredCommonExps() {
  VudSettings& live = GetMainFrame().live;
  tree_fit::RunRangeCommand(*this, [&live] { return AskFrequency(live); },
                            [&live](CVudDoc& doc, int first, int last, int c[5], int n) {
                              return doc.FitRcFilteredCommonExps(first, last, c, n, live.RCFilterFrequency);
                            });
}

void Tree::OnFitPolynomial() {
  int first = 0, last = -1;
  if (!SelectedEntries(*this, nullptr, first, last)) return;
  CVudDoc& doc = GetDocument();
  bool fitted = false;
  for (int e = first; e <= last; ++e) fitted = doc.FitPolynomial(e) || fitted;
  if (fitted) doc.SetModifiedFlag();
  doc.UpdateViews(nullptr);
}

void Tree::OnFitTraceWithUserFunction() {
  StoreSelection();
  CMainFrame& frame = GetMainFrame();
  CVudDoc& doc = GetDocument();
  const int first = frame.live.FirstRecord;
  const int last = frame.live.LastRecord;
  if (first < 0 || last < first || last >= doc.recording.GetEntryCount()) return;
  if (!FunctionParser().Parse(frame.live.UserFunction)) {
    SorryOnPane("Function not valid");
    return;
  }
  frame.RememberUserFunction();
  int cursorIndex[5];
  doc.CursorIndexes(first, cursorIndex);
  StopButtonGuard stop(&frame);
  bool fitted = false;
  const int n = Components(frame.live);
  for (int e = first; e <= last; ++e) {
    fitted = doc.FitUserFunction(e, cursorIndex, n, 0, 0, nullptr) || fitted;
    if (StoppedByUser(doc, e)) break;
  }
  if (fitted) doc.SetModifiedFlag();
  doc.UpdateViews(nullptr);
}

void Tree::OnFitFilteredUserDefined() {
  int first = 0, last = -1;
  if (!SelectedEntries(*this, kFilteredQuestion, first, last)) return;
  CMainFrame& frame = GetMainFrame();
  VudSettings& live = frame.live;
  CVudDoc& doc = GetDocument();
  int cursorIndex[5];
  doc.CursorIndexes(first, cursorIndex);
  const std::array<double, 2> step = StepVoltages(doc.recording, first, live.RelevantSegment);
  live.FilteredFitDeltaV = step[1] - step[0];

  DiagFitFiltered dialog;
  dialog.settings = live;
  for (int i = 0; i < frame.GetUserFunctionCount(); ++i) dialog.history.push_back(frame.GetUserFunction(i));
  if (dialog.DoModal() != platform::IDOK) return;
  live = dialog.settings;

  std::unique_ptr<ExprNode> parsed;
  const ExprNode* tree = nullptr;
  std::unique_ptr<ParameterArrayRestore> restore;
  if (live.FilteredFitFunction == 0) {
    parsed = FunctionParser().Parse(live.UserFunction);
    if (!parsed) {
      AlertBox("Function not valid");
      return;
    }
    frame.RememberUserFunction();
    tree = parsed.get();
  } else if (live.FilteredFitFunction == 1) {
    restore = std::make_unique<ParameterArrayRestore>(live);
    live.AFit.fill(0);
    live.A[0] = live.FilteredFitRs;
    live.A[1] = live.FilteredFitCm;
    live.A[2] = live.FilteredFitRm;
    live.A[3] = step[0];
    live.A[4] = step[1];
    live.A[5] = live.FilteredFitELeak;
    live.AFit[0] = live.FitRs;
    live.AFit[1] = live.FitCm;
    live.AFit[2] = live.FitRm;
    live.AFit[5] = live.FitELeak;
    tree = DefaultFilteredFitFunction().Tree();
    if (!tree) {
      AlertBox("RsCmRm Function not valid");
      return;
    }
  } else {
    AlertBox("Invalid selection");
    return;
  }

  bool fitted = false;
  const int n = Components(live);
  for (int e = first; e <= last; ++e) {
    fitted = doc.FitUserFunction(e, cursorIndex, n, 1, 1, tree) || fitted;
    if (StoppedByUser(doc, e)) break;
  }
  if (restore) {
    live.FilteredFitRs = live.A[0];
    live.FilteredFitCm = live.A[1];
    live.FilteredFitRm = live.A[2];
    live.FilteredFitELeak = live.A[5];
  }
  if (fitted) doc.SetModifiedFlag();
  doc.UpdateViews(nullptr);
}
