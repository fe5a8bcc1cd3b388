// The trace pane: the traces of the selection with cursors and scale bars, and the overview strip.
#pragma once

#include "shell/Pane.h"

class Traces : public Pane {
 public:
  explicit Traces(Splitt& frame);
  ~Traces() override;

  void OnUpdate(CVudDoc& doc, CVudDoc::View* sender) override;
  void OnPaint(platform::Canvas& canvas) override;
  void SetRecompute() override { recompute = true; }

  // The next paint recomputes the traces instead of restoring the cached picture.
  bool recompute = true;
};
