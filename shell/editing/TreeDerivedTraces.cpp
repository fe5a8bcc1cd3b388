// The tree pane's derived traces: the mean of a record range, derivatives
// and plain differences (all into the trace clipboard, the document left
// as it is), and the integral between the green cursors, also after a
// polynomial baseline between the red cursors has been subtracted.
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/recording/ListFileName.h"
#include "core/settings/VudSettings.h"
#include "core/util/ScopedRestore.h"
#include "editing/DerivedTraces.h"
#include "editing/EditRange.h"
#include "platform/Backend.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/MainFrame.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

// Takes the text for refusals in this unit; it calls the backend directly because it passes a
// fifth argument of true, which the MessageBoxText calls elsewhere do not show.
void SorryOnPane(const std::string& text) {
  platform::Current().MessageBox(text, "Sorry", platform::Buttons::OK, platform::Icon::None, true);
}

// The entries of the tree's selection; none for the root or nothing.
std::optional<EntryRange> Selection(Tree& tree) {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  // A failed GetSelection and the root both give no range, so callers need just one test before
  // they use range->first or range->series.
  if (!tree.GetSelection(index, isEntry, isSeries, isRoot) || isRoot) return std::nullopt;
  return SelectionRange(tree.GetDocument().recording, index, isEntry != 0, isSeries != 0);
}

// The records of first..last to average: those the list file marks when
// the user wants them, else all.
std::vector<std::int32_t> RecordsToAverage(const std::string& listPath, int entryCount, int first, int last) {
  // The flags are indexed by entry number within the whole recording, not relative to first, so
  // the vector needs entryCount elements.
  std::vector<std::int32_t> flags;
  // The stream is opened only to see whether the list file exists. The tests run from left to
  // right, so the question appears only when there is a file to read.
  if (!listPath.empty() && std::ifstream(listPath, std::ios::binary).is_open() &&
      AskYesNo("Calculate only from selected records? (else take all)", "Please confirm") == platform::IDYES) {
    // A list that was read is returned as it is, without being cut to first..last; MeanOfEntries
    // gets the range as separate arguments.
    if (ReadListFile(listPath, entryCount, flags) == ListFileRead::Read) return flags;
    MessageBoxText("Error reading old selection file", "Will not take old selection");
  }
  // The assign also clears whatever a failed read left in the vector. With 10 entries, first 3 and
  // last 5, the result is 0 0 0 1 1 1 0 0 0 0.
  flags.assign(static_cast<std::size_t>(entryCount), 0);
  // There is no bounds check here: the caller must already have made sure that first >= 0 and last
  // < entryCount.
  for (int e = first; e <= last; ++e) flags[static_cast<std::size_t>(e)] = 1;
  return flags;
}

}  // namespace

void Tree::OnCalculateMean() {
  CMainFrame& frame = GetMainFrame();
  frame.commandTitle = "Calculate mean";
  if (!ChooseRecordRange()) return;
  platform::WaitCursor wait;
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  const int first = frame.live.FirstRecord;
  const int last = frame.live.LastRecord;
  // This must come before RecordsToAverage, which uses both numbers as vector indexes.
  if (first < 0 || last >= rec.GetEntryCount()) return;
  const std::vector<std::int32_t> flags =
      RecordsToAverage(ListFileName(doc.GetPathName()), rec.GetEntryCount(), first, last);
  // An empty string means the mean is in the clipboard. After a refusal the paste reminder keeps
  // its former state.
  const std::string refusal = MeanOfEntries(frame.traceClipboard, rec, first, last, flags, frame.ClipboardContext());
  if (!refusal.empty()) {
    SorryOnPane(refusal);
    return;
  }
  SetPasteReminder(true);
}

void Tree::OnDifferentiate() {
  const std::optional<EntryRange> range = Selection(*this);
  if (!range) return;
  platform::WaitCursor wait;
  CMainFrame& frame = GetMainFrame();
  Recording& rec = GetDocument().recording;
  // The derivative is computed in place on this clipboard copy, so the copy has to come first and
  // the document's samples stay as they are.
  frame.CopyEntriesToClipboard(range->first, range->last, range->series, rec, false);
  DifferentiateClipboard(frame.traceClipboard.recording, rec.GetSeries(range->series).SampleTime,
                         frame.live.GetChannel());
  SetPasteReminder(true);
}

// Works on the whole series even when one entry is selected, since only range->series is used.
// With entry 7 selected in a series of entries 5 to 9, all of 5 to 9 are checked and copied.
void Tree::OnSimpleDifferentiate() {
  const std::optional<EntryRange> range = Selection(*this);
  if (!range) return;
  platform::WaitCursor wait;
  CMainFrame& frame = GetMainFrame();
  Recording& rec = GetDocument().recording;
  const Series& series = rec.GetSeries(range->series);
  // The differences are measured before anything is copied, so a refusal leaves the clipboard
  // untouched. They need 64 bits: 2147483647 - (-2147483648) is 4294967295, about twice INT32_MAX.
  const long long largest = LargestDifferenceOfEntries(rec, series.firstEntry, series.firstEntry + series.entryCount - 1,
                                                       frame.live.GetChannel());
  if (largest > INT32_MAX) {
    SorryOnPane("Simple Differentiate: series " + std::to_string(range->series + 1) + " has differences of up to " +
                std::to_string(largest) +
                " units, which a 32-bit sample cannot hold; nothing was changed. Differentiate stores them on a coarser "
                "scale.");
    return;
  }
  frame.CopySeriesToClipboard(range->series, rec, true);
  DifferenceClipboardTraces(frame.traceClipboard.recording, frame.live.GetChannel());
  RefreshIcons();
  SetPasteReminder(true);
}

void Tree::OnIntegrate() {
  const std::optional<EntryRange> range = Selection(*this);
  if (!range) {
    SorryOnPane("No entry or series selected");
    return;
  }
  CVudDoc& doc = GetDocument();
  int cursorIndex[5];
  // The cursor indexes are taken once, from the first entry, and used for every entry of the
  // range; OnSubtractPolyAndIntegrate takes them anew for each entry.
  doc.CursorIndexes(range->first, cursorIndex);
  for (int e = range->first; e <= range->last; ++e) doc.IntegrateRange(e, cursorIndex);
  doc.SetModifiedFlag();
}

void Tree::OnSubtractPolyAndIntegrate() {
  const std::optional<EntryRange> range = Selection(*this);
  if (!range) {
    SorryOnPane("No entry or series selected");
    return;
  }
  CMainFrame& frame = GetMainFrame();
  CVudDoc& doc = GetDocument();
  // The copy is made before the baseline is subtracted, so the clipboard keeps the samples as they
  // were before this command.
  frame.CopyEntriesToClipboard(range->first, range->last, range->series, doc.recording, true);
  {
    // The polynomial is fitted between the red cursors.
    VudSettings& live = frame.live;
    // The guard puts the cursors back at the end of this block, so that the integration below uses
    // the green ones again. With cursors 10, 20, 50, 80 the fit sees 10, 20, 10, 20.
    ScopedRestore restore(live.Cursor);
    live.Cursor[2] = live.Cursor[0];
    live.Cursor[3] = live.Cursor[1];
    // An entry whose fit fails keeps its samples unchanged, but the next loop still integrates it.
    for (int e = range->first; e <= range->last; ++e)
      if (doc.FitPolynomial(e)) doc.SubtractFitCurve(e);
  }
  for (int e = range->first; e <= range->last; ++e) {
    int cursorIndex[5];
    doc.CursorIndexes(e, cursorIndex);
    doc.IntegrateRange(e, cursorIndex);
  }
  doc.SetModifiedFlag();
  RefreshIcons();
  SetPasteReminder(false);
  doc.UpdateViews(nullptr);
}
