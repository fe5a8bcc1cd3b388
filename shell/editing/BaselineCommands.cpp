// The child frame's baseline commands of the Leak Subtraction menu: the
// mean between the red cursors subtracted (also with cursors that travel
// along an envelope protocol), one envelope sweep's stretch subtracted from
// the others, the holding current given back to P/n-subtracted traces, and
// the Gaussian-fitted baseline of the amplitude histogram.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "editing/BaselineSubtraction.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/IndexDiag.h"
#include "shell/editing/LeakCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace {

using platform::WaitCursor;
using namespace leak_command;

// Each command identifier is paired with a captureless lambda that calls its Splitt handler, and
// BaselineCommands hands out the table. The handlers take a record range, measure every entry in
// it first, and only then change samples. Three of them work out one offset per entry and let
// OffsetEntries apply it, while the envelope subtraction and the Gaussian fit pass the range to
// their own routines.
constexpr FrameCommand kCommands[] = {
    {kSubtractBaseline, [](Splitt& f) { f.OnSubtractBaseline(); }},
    {kSubtractBaselineEnvelope, [](Splitt& f) { f.OnSubtractBaselineEnvelope(); }},
    {kSubtractOneOfEnvelope, [](Splitt& f) { f.OnSubtractOneOfEnvelope(); }},
    {kAdjustIHold, [](Splitt& f) { f.OnAdjustIHold(); }},
    {kFitGaussiansSubtractBaseline,
     [](Splitt& f) {
       // The view is looked up when the callback runs, and without a main view the subtraction is
       // skipped.
       f.OnFitGaussiansSubtractBaseline([&f](int series, int first, int last) {
         if (CVudView* view = f.GetMainView()) view->SubtractGaussianBaseline(series, first, last);
       });
     }},
};

// The mean of the entry between the red cursors in sample units of the series.
double RedCursorMean(CVudDoc& doc, const VudSettings& live, int series, int entry) {
  const double scale = doc.recording.GetSeriesScale(series, live.GetChannel());
  return doc.MeanBetweenPositions(entry, live.Cursor[0], live.Cursor[1], nullptr) / scale;
}

}  // namespace

FrameCommandList BaselineCommands() { return kCommands; }

// Takes its range as arguments instead of from GetRecordRange, so it checks the bounds itself and
// returns silently when they are off. A refusal from OffsetEntries ends it before the document is
// marked as modified.
void Splitt::SubtractBaselineRange(int series, int first, int last) {
  Recording& rec = document_.recording;
  if (series < 0 || series >= rec.GetSeriesCount() || first < 0 || last < first || last >= rec.GetEntryCount()) return;
  WaitCursor wait;
  VudSettings& live = mainFrame_.live;
  std::vector<double> baselines;
  // All means are taken before any sample changes, and the vector is indexed by e - first, so
  // every entry needs exactly one value.
  for (int e = first; e <= last; ++e) baselines.push_back(RedCursorMean(document_, live, series, e));
  const std::string refusal = OffsetEntries(
      rec, first, last, [&](int e) { return -baselines[static_cast<std::size_t>(e - first)]; }, live.GetChannel(),
      [&] { mainFrame_.CopyEntriesToClipboard(first, last, series, rec, true); });
  if (!refusal.empty()) {
    Sorry(refusal);
    return;
  }
  document_.SetModifiedFlag(true);
  tree_->SetPasteReminder(false);
  // The series fit's points (an IV, say) were measured on the old samples.
  view_->RemeasureSeriesFit(series, first, last);
  RedrawPanes();
  tree_->OnSelectionChanged(false, true);
}

// GetRecordRange leaves its answer in rangeSeries, firstRecord and lastRecord, which are valid
// only after it returns nonzero.
void Splitt::OnSubtractBaseline() {
  mainFrame_.commandTitle = "Subtract baseline";
  if (!GetRecordRange(1)) return;
  SubtractBaselineRange(rangeSeries, firstRecord, lastRecord);
}

void Splitt::OnSubtractBaselineEnvelope() {
  mainFrame_.commandTitle = "Subtract baseline for an envelope type of recordings";
  if (!GetRecordRange(1)) return;
  VudSettings& live = mainFrame_.live;
  // Each entry's baseline is measured where its segment has moved the
  // cursors to; the cursors are back in place before anything changes.
  const std::array<double, 5> cursors = live.Cursor;
  std::vector<double> baselines;
  for (int e = firstRecord; e <= lastRecord; ++e) {
    baselines.push_back(RedCursorMean(document_, live, rangeSeries, e));
    double shift = 0.0;
    document_.GetEntrySegmentShift(e, &shift);
    // The shifts add up and act on the next entry, so the first one is measured at the unmoved
    // cursors. With a red cursor at 0.10 and a shift of 0.01 per entry, the means are taken at
    // 0.10, 0.11 and 0.12.
    for (double& c : live.Cursor) c += shift;
  }
  live.Cursor = cursors;
  Recording& rec = document_.recording;
  const int first = firstRecord, last = lastRecord, series = rangeSeries;
  const std::string refusal = OffsetEntries(
      rec, first, last, [&](int e) { return -baselines[static_cast<std::size_t>(e - first)]; }, live.GetChannel(),
      [&] { mainFrame_.CopyEntriesToClipboard(first, last, series, rec, true); });
  EndRangeEdit(refusal);
}

void Splitt::OnSubtractOneOfEnvelope() {
  mainFrame_.commandTitle = "Leak subtraction- Subtract 1 of envelope";
  if (!GetRecordRange(1)) return;
  Recording& rec = document_.recording;
  const int first = firstRecord, last = lastRecord, series = rangeSeries;
  // The question counts entries from 1 while the code counts from 0, so an answer of 5 becomes b =
  // 4.
  int answer = first + 1;
  InputQuery query;
  if (query.AskInt(answer, "subtract which entry") != platform::IDOK) return;
  const int b = answer - 1;
  const Series& ser = rec.GetSeries(series);
  // The chosen entry may lie outside the record range, but it must belong to the same series.
  if (b < ser.firstEntry || b >= ser.firstEntry + ser.entryCount || b >= rec.GetEntryCount()) {
    Sorry("not from this series");
    return;
  }
  const VudSettings& live = mainFrame_.live;
  const int channel = live.GetChannel();
  IndexDiag dialog;
  // The stretch is proposed from the third and fourth cursors, converted to sample indexes of
  // entry b, and limited to that entry's length.
  dialog.first = document_.PositionToIndex(b, series, live.Cursor[2]);
  dialog.last = document_.PositionToIndex(b, series, live.Cursor[3]);
  dialog.minimum = 0;
  dialog.maximum = rec.GetEntry(b).GetNumPoints(channel) - 1;
  if (dialog.DoModal() != platform::IDOK) return;
  // The two indexes may be entered in either order.
  const int i1 = std::min(dialog.first, dialog.last);
  const int i2 = std::max(dialog.first, dialog.last);
  int increment = 0;
  document_.GetSegmentIncrement(nullptr, &increment);
  const std::string refusal = SubtractOneOfEnvelope(
      rec, first, last, b, i1, i2, increment, channel,
      [&] { mainFrame_.CopyEntriesToClipboard(first, last, series, rec, true); });
  EndRangeEdit(refusal);
}

// Measures each entry's mean between the red cursors with leak subtraction on and then off, and
// adds the difference back. If the recorded mean is -50 and the subtracted one -2, the offset is
// -48.
void Splitt::OnAdjustIHold() {
  mainFrame_.commandTitle = "Adjust IHold to not p/4 subtracted value";
  if (!GetRecordRange(1)) return;
  Recording& rec = document_.recording;
  VudSettings& live = mainFrame_.live;
  const int first = firstRecord, last = lastRecord, series = rangeSeries;
  const int channel = live.GetChannel();
  const int leakSwitch = live.LeakSubtract;
  std::vector<double> holding;
  for (int e = first; e <= last; ++e) {
    if (!rec.GetEntry(e).HasLeak(channel)) {
      // An entry without a leak trace still gets a zero, which leaves it unchanged and keeps the
      // vector in step with e - first.
      holding.push_back(0.0);
      continue;
    }
    live.LeakSubtract = 1;
    const double subtracted = RedCursorMean(document_, live, series, e);
    live.LeakSubtract = 0;
    const double recorded = RedCursorMean(document_, live, series, e);
    holding.push_back(recorded - subtracted);
  }
  // The user's own leak setting is put back before OffsetEntries runs.
  live.LeakSubtract = leakSwitch;
  const std::string refusal = OffsetEntries(
      rec, first, last, [&](int e) { return holding[static_cast<std::size_t>(e - first)]; }, channel,
      [&] { mainFrame_.CopyEntriesToClipboard(first, last, series, rec, true); });
  EndRangeEdit(refusal);
}

void Splitt::OnFitGaussiansSubtractBaseline(const std::function<void(int, int, int)>& subtractGaussianBaseline) {
  if (!GetRecordRange(1)) return;
  Recording& rec = document_.recording;
  // The copy must come before the callback, because it has to hold the samples as they were before
  // the subtraction.
  mainFrame_.CopyEntriesToClipboard(firstRecord, lastRecord, rangeSeries, rec, true);
  subtractGaussianBaseline(rangeSeries, firstRecord, lastRecord);
  document_.SetModifiedFlag(true);
  tree_->SetPasteReminder(false);
  RedrawPanes();
}
