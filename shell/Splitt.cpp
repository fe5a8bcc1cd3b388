/*
 * Builds the three panes of a child frame, registers them with the document, and serves the
 * handlers that start from a record range. GetRecordRange turns the selection or the dialog's
 * answer into firstRecord, lastRecord and rangeSeries and mirrors them in the live settings.
 * Commands go to the document first and then to the panes. RedrawPanes is the shared last step
 * once data or settings have changed.
 */
#include "shell/Splitt.h"

#include <algorithm>
#include <initializer_list>

#include "core/util/MessageBoxes.h"
#include "platform/Frames.h"
#include "shell/MainFrame.h"
#include "shell/Traces.h"
#include "shell/Tree.h"
#include "shell/VudDoc.h"
#include "shell/VudView.h"

Splitt::Splitt(CVudDoc& document, CMainFrame& mainFrame)
    : document_(document),
      mainFrame_(mainFrame),
      tree_(std::make_unique<Tree>(*this)),
      view_(std::make_unique<CVudView>(*this)),
      traces_(std::make_unique<Traces>(*this)) {
  // The document's view list order is what every pane lookup relies on.
  document_.AddView(tree_.get());
  document_.AddView(view_.get());
  document_.AddView(traces_.get());
}

// The views leave the list while the panes still exist; the unique_ptr members are destroyed after
// this body, so the document never keeps a pointer to a dead pane.
Splitt::~Splitt() {
  document_.RemoveView(traces_.get());
  document_.RemoveView(view_.get());
  document_.RemoveView(tree_.get());
}

Tree* Splitt::GetTreeView() { return tree_.get(); }
CVudView* Splitt::GetMainView() { return view_.get(); }
Traces* Splitt::GetLowerView() { return traces_.get(); }

// Null when the host is not an MDI child, so callers must test the result.
platform::MdiChild* Splitt::GetChildWindow() { return dynamic_cast<platform::MdiChild*>(Host()); }

void Splitt::OnCreate() {
  platform::MdiChild* child = GetChildWindow();
  if (!child) return;
  platform::Splitter& outer = child->CreateSplitter(1, 2);
  outer.SetPane(0, 0, *tree_, {160, 50});
  // The right-hand cell of the one-row, two-column splitter is divided again into two rows,
  // analysis above traces.
  platform::Splitter& inner = outer.SplitCell(0, 1, 2, 1);
  inner.SetPane(0, 0, *view_, {0, 100});
  inner.SetPane(1, 0, *traces_, {100, 100});
  inner.SetRowInfo(0, 100, 10);
  inner.RecalcLayout();
}

int Splitt::GetRecordRange(int ask) {
  CVudDoc& doc = document_;
  VudSettings& live = mainFrame_.live;
  // A selection is required even when the range is asked for.
  if (!doc.entrySelected && !doc.seriesSelected) {
    MessageBoxText("no entry or series selected", "Sorry");
    return 0;
  }
  const Recording& rec = doc.recording;
  if (ask) {
    if (doc.AskRecordRange() == 0) return 0;
    firstRecord = live.FirstRecord;
    lastRecord = live.LastRecord;
    rangeSeries = rec.FindSeriesOfEntry(firstRecord);
    live.SeriesOfRange = rangeSeries;
    // The range includes both ends: 5 to 5 is one trace, while 5 to 4 gives 0 and is refused. The
    // members and live already hold the refused range by then, so callers must test the return
    // value.
    if (lastRecord - firstRecord + 1 < 1) {
      MessageBoxText("Less than 1 trace", "Sorry");
      return 0;
    }
    return 1;
  }
  if (doc.seriesSelected) {
    if (doc.selectedIndex < 0 || doc.selectedIndex >= rec.GetSeriesCount()) return 0;
    rangeSeries = doc.selectedIndex;
    firstRecord = rec.GetSeries(rangeSeries).firstEntry;
    // Both ends count: a series starting at entry 10 with 4 entries ends at 13.
    lastRecord = firstRecord + rec.GetSeries(rangeSeries).entryCount - 1;
  } else {
    if (doc.selectedIndex < 0 || doc.selectedIndex >= rec.GetEntryCount()) return 0;
    firstRecord = lastRecord = doc.selectedIndex;
    rangeSeries = rec.FindSeriesOfEntry(firstRecord);
  }
  live.FirstRecord = firstRecord;
  live.LastRecord = lastRecord;
  live.SeriesOfRange = rangeSeries;
  return 1;
}

void Splitt::RedrawPanes() {
  tree_->RefreshComponentControls();
  // The flag goes up before the repaint request, so the next paint works from new data and not
  // from the cached picture.
  traces_->SetRecompute();
  traces_->Invalidate();
  view_->Invalidate();
}

bool Splitt::OnCommand(int id) {
  if (document_.OnCommand(id)) return true;
  // The first pane that claims the id also decides the result; later panes are not tried even if
  // its handler returns false.
  for (Pane* pane : std::initializer_list<Pane*>{tree_.get(), view_.get(), traces_.get()})
    if (pane->HandlesFrameCommand(id)) return pane->HandleFrameCommand(id);
  return false;
}

bool Splitt::OnClose() {
  // Unsaved edits are always offered for saving, also when only entries
  // changed.
  for (int e = 0; e < document_.recording.GetEntryCount(); ++e)
    if (document_.recording.GetEntry(e).changed) {
      // One changed entry is enough, and the flag must be set before SaveModified looks at the
      // document.
      document_.SetModifiedFlag(true);
      break;
    }
  return document_.SaveModified();
}

void Splitt::OnDestroy() {}
