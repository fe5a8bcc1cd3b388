// The tree pane: the series and entries of the recording, the selection every command starts from, and its control panel.
#pragma once

#include "shell/Pane.h"

class Tree : public Pane {
 public:
  explicit Tree(Splitt& frame);
  ~Tree() override;

  void OnUpdate(CVudDoc& doc, CVudDoc::View* sender) override;
  void OnPaint(platform::Canvas& canvas) override;

  // Shows the live number of components and filter frequency in the control panel.
  void RefreshComponentControls();
};
