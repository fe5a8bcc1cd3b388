// Hand edits of the selected entry's idealised trace in the trace pane: the
// left button drags a transition, the right button opens the "Pick" menu on
// the event under the mouse. Every edit first leaves an undo copy in the
// trace clipboard.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/MessageBoxes.h"
#include "resources/CommandTable.h"
#include "shell/singlechannel/DiagCreateEvent.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/document/VudDoc.h"

using platform::Canvas;

namespace {

// Pixels around the click within which a transition is picked.
constexpr int kPickReach = 2;

// Saturates instead of wrapping: 64-bit sample distances can exceed an int, and both limits lie
// inside the int range, so the cast keeps its value.
int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, -2000000000LL, 2000000000LL)); }

}  // namespace

// Gives an entry only if its fit curve is present and not empty, otherwise -1. The edits below
// start with this call, so they may index the curve afterwards.
int Traces::PickEntry() {
  const int e = BaselinePointEntry();
  if (e < 0) return -1;
  const FitCurve& curve = GetDocument().recording.GetFitCurve(e);
  return curve.present && curve.Count() > 0 ? e : -1;
}

// Inverse of CurvePixel, counted from the curve's own start. With ax = 2, bx = 10, first visible
// sample 100 and start 40, pixel 31 gives trunc(10.5 + 100) - 40 = 70. The result can be negative
// or past the end, so callers test or clamp it. A zero ax is replaced by 1 to avoid dividing by
// zero, and the clamp comes before the cast because an out-of-range double has no defined integer
// value.
long long Traces::CurveIndexAt(int e, int x) {
  const CVudDoc& doc = GetDocument();
  const double perSample = ax != 0.0 ? ax : 1.0;
  const double index = std::trunc((x - bx) / perSample + doc.firstVisibleSample);
  return static_cast<long long>(std::clamp(index, -4e9, 4e9)) - doc.recording.GetFitCurve(e).start;
}

// The start is widened to double before k is added, so the sum cannot overflow an int.
int Traces::CurvePixel(int e, int k) {
  const CVudDoc& doc = GetDocument();
  const double i = static_cast<double>(doc.recording.GetFitCurve(e).start) + k - doc.firstVisibleSample;
  return PanePixel(i * ax) + bx;
}

void Traces::PickEdited() {
  GetDocument().SetModifiedFlag(true);
  GetFrame().RedrawPanes();
}

// Must run before the curve changes, which is why the edits pass it on as a callback. It leaves
// two copies: the clipboard entry, whose samples in the live channel become the curve's values,
// and pickUndoValues, from which UndoPick restores.
void Traces::MakeUndoCopy(int entry) {
  CMainFrame& mainFrame = GetMainFrame();
  Recording& rec = GetDocument().recording;
  mainFrame.CopyEntriesToClipboard(entry, entry, rec.FindSeriesOfEntry(entry), rec, false);
  Recording& copy = mainFrame.traceClipboard.recording;
  const FitCurve& curve = rec.GetFitCurve(entry);
  if (copy.GetEntryCount() > 0) {
    Entry& first = copy.GetEntry(0);
    const int channel = Live().GetChannel();
    // The copied entry may hold fewer points than the curve; it is lengthened first so that the
    // copy below stays within its buffer.
    if (first.GetNumPoints(channel) < curve.Count()) first.SetNumPoints(channel, curve.Count());
    std::copy(curve.values.begin(), curve.values.end(), first.GetData(channel));
  }
  pickUndoValues = curve.values;
  pick.undoEntry = entry;
  pick.undoAvailable = 1;
  pick.dragEdited = 0;
  mainFrame.traceClipboard.pasteReminder = 0;
}

bool Traces::PickTransition(int x, int) {
  const int e = PickEntry();
  if (e < 0) return false;
  const CVudDoc& doc = GetDocument();
  const Entry& entry = doc.recording.GetEntry(e);
  const FitCurve& curve = doc.recording.GetFitCurve(e);
  // Two positions of one click: sample counts from the entry's start, k from the curve's. Both
  // must be in range, as the curve may begin later or end earlier than the entry.
  const long long sample = CurveIndexAt(e, x) + curve.start;
  const long long k = sample - curve.start;
  if (sample < 0 || sample >= entry.GetNumPoints(Live().GetChannel()) || k < 0 || k >= curve.Count()) return false;
  const int right = GetClientRect().right;
  // The reach is fixed in pixels, so its width in samples follows the zoom: at ax = 0.5, two
  // pixels are four samples to either side.
  const long long lower = std::max<long long>(CurveIndexAt(e, std::max(x - kPickReach, bx)), 0);
  const long long upper = CurveIndexAt(e, std::min(x + kPickReach, right));
  const long long firstShown = doc.firstVisibleSample - curve.start;
  const long long lastShown = CurveIndexAt(e, right);
  if (!::PickTransition(curve.values, static_cast<int>(k), ClampToInt(lower), ClampToInt(upper),
                        ClampToInt(firstShown), ClampToInt(lastShown), pick))
    return false;
  // Set only once a transition was found; MoveTransition clears it when the drag ends.
  transitionDrag = true;
  return true;
}

void Traces::DrawTransitionMarker(int x, Canvas& dc) {
  const int e = PickEntry();
  if (e < 0) return;
  // std::clamp needs its upper limit not below the lower one, hence the inner max: with bounds 10
  // and 8 the marker stays at 10.
  const long long d = std::clamp<long long>(CurveIndexAt(e, x), pick.leftBound, std::max(pick.leftBound, pick.rightBound));
  const int px = CurvePixel(e, static_cast<int>(d));
  dc.SetROP2(platform::RasterOp::CopyPen);
  dc.SelectPen(bluePen);
  dc.MoveTo(px, PanePixel(pick.leftLevel * ay) + by);
  dc.LineTo(px, PanePixel(pick.rightLevel * ay) + by);
  dc.SelectPen(platform::Pen{});
  Invalidate(false);
}

void Traces::MoveTransition(int x) {
  transitionDrag = false;
  const int e = PickEntry();
  // The curve can be gone by the time the button is released; the drag is then dropped without an
  // edit.
  if (e < 0) {
    pick.dragging = 0;
    Refresh();
    return;
  }
  // The same clamping as in DrawTransitionMarker, so the transition lands where the marker stood
  // for this x.
  const long long d = std::clamp<long long>(CurveIndexAt(e, x), pick.leftBound, std::max(pick.leftBound, pick.rightBound));
  DropTransition(GetDocument().recording.GetFitCurve(e).values, static_cast<int>(d), pick, [&] { MakeUndoCopy(e); });
  pick.undoEntry = e;
  // Has to follow DropTransition, because the MakeUndoCopy handed to it sets this flag back to 0.
  pick.dragEdited = 1;
  PickEdited();
}

void Traces::ShowPickMenu(int x, int y) {
  const int e = PickEntry();
  if (e < 0) return;
  const CVudDoc& doc = GetDocument();
  const FitCurve& curve = doc.recording.GetFitCurve(e);
  const long long k = CurveIndexAt(e, x);
  const long long sample = k + curve.start;
  if (sample < 0 || sample >= doc.recording.GetEntry(e).GetNumPoints(Live().GetChannel()) || k < 0 ||
      k >= curve.Count())
    return;
  PickMenuItems items;
  if (!PreparePickMenu(curve.values, static_cast<int>(k), pick, items)) return;
  using namespace pick_command;
  Splitt& frame = GetFrame();
  platform::Menu menu = resources::LoadPopupMenu(kPickMenu, [&frame](int id) { return frame.HandlesCommand(id); });
  menu.Enable(kMoveUp1, items.moveUp1);
  menu.Enable(kMoveDown1, items.moveDown1);
  menu.Enable(kMoveUp2, items.moveUp2);
  menu.Enable(kMoveDown2, items.moveDown2);
  menu.Enable(kCreateEvent, items.createEvent);
  // True if the saved stretch overlaps the visible samples. With start 100 and saved bounds 50 and
  // 80 it covers 150 to 180: a view from 160 to 400 shows it, one from 200 does not. A dragged
  // edit can be undone without this test.
  const bool shown = static_cast<long long>(curve.start) + pick.savedRight > doc.firstVisibleSample &&
                     static_cast<long long>(curve.start) + pick.savedLeft < doc.lastVisibleSample;
  menu.Enable(kUndo, e == pick.undoEntry && pick.undoAvailable && (pick.dragEdited || shown));
  const int chosen = TrackPopup(std::move(menu), x, y);
  if (chosen != 0) frame.OnCommand(chosen);
}

// The free function of the same name works on the values; the document is marked and redrawn only
// when it returns true. ShiftEvent and ResizeEvent follow the same pattern.
void Traces::MoveEvent(std::int32_t target) {
  const int e = PickEntry();
  if (e < 0) return;
  pick.undoEntry = e;
  if (::MoveEvent(GetDocument().recording.GetFitCurve(e).values, target, pick, [&] { MakeUndoCopy(e); })) PickEdited();
}

void Traces::ShiftEvent(int direction) {
  const int e = PickEntry();
  if (e < 0) return;
  if (::ShiftEvent(GetDocument().recording.GetFitCurve(e).values, direction, pick, [&] { MakeUndoCopy(e); }))
    PickEdited();
}

void Traces::ResizeEvent(int direction) {
  const int e = PickEntry();
  if (e < 0) return;
  if (::ResizeEvent(GetDocument().recording.GetFitCurve(e).values, direction, pick, [&] { MakeUndoCopy(e); }))
    PickEdited();
}

void Traces::CreateEvent() {
  const int e = PickEntry();
  if (e < 0) return;
  Recording& rec = GetDocument().recording;
  std::vector<std::int32_t>& values = rec.GetFitCurve(e).values;
  CurveValues levels;
  std::string error;
  if (!DistinctLevels(values, levels, error)) {
    MessageBoxText(error, "Sorry");
    return;
  }
  const int series = rec.FindSeriesOfEntry(e);
  const double scale = rec.GetSeriesScale(series, Live().GetChannel());
  const double dt = rec.GetSeries(series).SampleTime;
  const int proposedSamples = ProposedEventLength(values, pick);
  // Written as a negation so that a NaN sample time is refused too; dt is a divisor below.
  if (proposedSamples <= 0 || !(dt > 0)) return;
  std::vector<double> pA;
  // Converted from ampere to pA in the order of levels, so the index chosen in the dialog also
  // selects the raw value.
  for (std::int32_t v : levels) pA.push_back(v * scale * 1e12);
  DiagCreateEvent dialog(pA);
  dialog.duration = proposedSamples * dt * 1000.0;
  // Preselects the level offered by the pick, or -1 when the curve does not contain it.
  const auto offered = std::find(levels.begin(), levels.end(), pick.createLevel);
  dialog.proposed = offered != levels.end() ? static_cast<int>(offered - levels.begin()) : -1;
  if (dialog.DoModal() != platform::IDOK || dialog.chosen < 0) return;
  // Back from milliseconds to whole samples, dropping sign and fraction: at dt = 0.0001 s, 5.05 ms
  // gives 50. The clamp below turns 0.04 ms, which truncates to 0, into one sample.
  const double samples = std::fabs(std::trunc(dialog.duration / (dt * 1000.0)));
  const int width = static_cast<int>(std::clamp(samples, 1.0, 2e9));
  if (::CreateEvent(values, levels[static_cast<std::size_t>(dialog.chosen)], width, pick, [&] { MakeUndoCopy(e); }))
    PickEdited();
}

void Traces::UndoPick() {
  const int e = PickEntry();
  if (e < 0 || e != pick.undoEntry) return;
  FitCurve& curve = GetDocument().recording.GetFitCurve(e);
  // A curve whose length has changed since the copy no longer matches it and is left alone.
  if (pickUndoValues.size() != curve.values.size()) return;
  curve.values = pickUndoValues;
  // One step only: the menu does not offer the undo again until MakeUndoCopy has run once more.
  pick.undoAvailable = 0;
  PickEdited();
}
