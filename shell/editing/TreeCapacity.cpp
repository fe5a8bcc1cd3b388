// The tree pane's capacity analyses: the sine-wave capacitance analysis
// and the capacitances from the charges of pulse pairs and of a biphasic
// protocol. Each works on the selected entry, or on every entry of the
// selected series, stores its results in the entries' result blocks and
// marks the document modified; the segment-pair analyses of a series then
// run the series fit of the capacitances across it.
#include <optional>
#include <string>
#include <vector>

#include "editing/CapacitanceAnalysis.h"
#include "editing/EditRange.h"
#include "editing/SegmentPairCapacity.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/editing/DiagCapacity.h"
#include "shell/frame/MainFrame.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace {

struct Selected {
  EntryRange range;
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
};

// The selected entry alone, or the selected series' entries; none (after
// `message` in a "Sorry" box) otherwise.
std::optional<Selected> SelectedEntries(Tree& tree, const char* message) {
  Selected s;
  tree.GetSelection(s.index, s.isEntry, s.isSeries, s.isRoot);
  const std::optional<EntryRange> range =
      SelectionRange(tree.GetDocument().recording, s.index, s.isEntry != 0, s.isSeries != 0);
  if (!range) {
    MessageBoxText(message, "Sorry");
    return std::nullopt;
  }
  s.range = *range;
  return s;
}

void Show(const AnalysisMessages& messages) {
  for (const AnalysisMessage& m : messages) MessageBoxText(m.text, m.caption);
}

// The series fit's y choice "Capacitance" (result slot 11).
constexpr int kCapacitanceChoice = 13;

// After a segment-pair analysis: one entry shows its capacitance in the
// unit given, several are fitted across the range by the series fit; the
// document keeps what was stored.
void Finish(Tree& tree, const Selected& s, const SegmentPairRun& run, double unit, const char* caption) {
  Show(run.messages);
  CVudDoc& doc = tree.GetDocument();
  if (run.stored > 0) doc.SetModifiedFlag(true);
  if (run.stored != s.range.Count()) return;
  if (s.range.Count() == 1) MessageBoxDouble(run.lastCm * unit, caption);
  doc.UpdateViews(nullptr);
  CVudView* view = tree.GetMainView();
  if (s.range.Count() == 1 || !view) return;
  VudSettings& live = tree.GetMainFrame().live;
  live.FirstRecord = s.range.first;
  live.LastRecord = s.range.last;
  live.SeriesOfRange = s.range.series;
  live.SeriesFitQuantity = kCapacitanceChoice;
  view->SeriesFit(false);
}

}  // namespace

void Tree::OnCapacitance() {
  const std::optional<Selected> s = SelectedEntries(*this, "No entry or series selected");
  if (!s) return;
  CVudDoc& doc = GetDocument();
  VudSettings& live = Live();
  const int r = live.RelevantSegment;
  if (r > doc.recording.GetSeries(s->range.series).GetSegmentCount() - 1) return MessageBoxText("Rel seg too large", "Sorry");
  if (r < 0) return MessageBoxText("Rel seg <0", "Sorry");
  DiagCapacityAnalysis window;
  if (!EditSettings(window, live)) return;
  const SineSettings sine{r, live.CyclesToSkip, live.OffsetPhi, live.RsCmCompensation != 0, live.CapacityRs,
                          live.CapacityCm};
  int alerts = 0, leftOut = 0, analysed = 0;
  std::vector<int> impossible;
  {
    platform::WaitCursor wait;
    analysed = AnalyzeSineCapacitance(doc.recording, s->range.first, s->range.last, s->range.series,
                                      live.GetChannel(), sine, &alerts, &leftOut, &impossible);
  }
  for (int k = 0; k < alerts; ++k) AlertBox(kNoPointsToAnalyzeMessage);
  if (leftOut > 0) AlertBox(SineEntriesLeftOutMessage(leftOut, s->range.Count()));
  if (!impossible.empty()) AlertBox(SineImpossibleEntriesMessage(doc.recording, impossible, r));
  if (analysed > 0) doc.SetModifiedFlag(true);
  doc.UpdateViews(nullptr);
}

void Tree::OnPulsePairCapacityAnalysis() {
  platform::WaitCursor wait;
  const std::optional<Selected> s = SelectedEntries(*this, "Nothing selected");
  if (!s) return;
  SaveExpandState(s->index, s->isEntry, s->isSeries, s->isRoot);
  CVudDoc& doc = GetDocument();
  const VudSettings& live = Live();
  const int g1 = doc.PositionToIndex(s->range.first, s->range.series, live.Cursor[2]);
  const int g2 = doc.PositionToIndex(s->range.first, s->range.series, live.Cursor[3]);
  const SegmentPairRun run =
      PulsePairCapacity(doc.recording, s->range.first, s->range.last, s->range.series, live.GetChannel(), g1, g2);
  Finish(*this, *s, run, 1e9, "MeanCap in nF");
}

void Tree::OnBiphasicCapacityAnalysis() {
  platform::WaitCursor wait;
  if (AskYesNo("Analysis is done on segments (2,3) and (5,6)", "Please confirm") != platform::IDYES) return;
  const std::optional<Selected> s = SelectedEntries(*this, "Nothing selected");
  if (!s) return;
  SaveExpandState(s->index, s->isEntry, s->isSeries, s->isRoot);
  CVudDoc& doc = GetDocument();
  const SegmentPairRun run =
      BiphasicCapacity(doc.recording, s->range.first, s->range.last, s->range.series, Live().GetChannel());
  Finish(*this, *s, run, 1e12, "MeanCap in pF");
}
