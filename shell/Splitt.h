// The child frame of one opened recording: a tree pane on the left, the
// analysis pane top right and the trace pane bottom right. It finds the panes
// for the command handlers, takes the record range most analyses begin with,
// and redraws the panes after display and settings changes. Almost every
// menu, toolbar and accelerator command reaches its handler here after the
// active pane has declined it.
#pragma once

#include <memory>

#include "platform/Window.h"

class CMainFrame;
class CVudDoc;
class Tree;
class CVudView;
class Traces;

namespace platform {
class MdiChild;
class Splitter;
}  // namespace platform

class Splitt : public platform::Window {
 public:
  Splitt(CVudDoc& document, CMainFrame& mainFrame);
  ~Splitt() override;

  // The three panes, in the document's view order: tree, analysis, trace.
  Tree* GetTreeView();
  CVudView* GetMainView();
  Traces* GetLowerView();
  CVudDoc* GetDoc() { return &document_; }
  CMainFrame& GetMainFrame() { return mainFrame_; }
  platform::MdiChild* GetChildWindow();

  // 1 when a record range was set (asked for when ask is nonzero), else 0.
  int GetRecordRange(int ask);
  // The common redraw after a display or settings change.
  void RedrawPanes();

  // Sampling frequency (Hz) the ASCII imports propose.
  double samplingFrequency = 1000.0;
  int firstRecord = 0;
  int lastRecord = 0;
  int rangeSeries = 0;

  // --- window ---
  void OnCreate() override;
  bool OnCommand(int id) override;
  bool OnClose() override;
  void OnDestroy() override;

 private:
  CVudDoc& document_;
  CMainFrame& mainFrame_;
  std::unique_ptr<Tree> tree_;
  std::unique_ptr<CVudView> view_;
  std::unique_ptr<Traces> traces_;
};
