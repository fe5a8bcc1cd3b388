/*
 * Panes look up their document and main frame through the child frame at each call, keeping no
 * pointers of their own.
 */
#include "shell/frame/Pane.h"

#include <algorithm>
#include <cmath>

#include "shell/frame/Splitt.h"

int PanePixel(double value) {
  constexpr double kLimit = 1.0e6;
  // std::clamp would pass NaN through unchanged, so this test must precede the cast.
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

Pane::Pane(Splitt& frame) : frame_(frame) {}

CVudDoc& Pane::GetDocument() { return *frame_.GetDoc(); }

CMainFrame& Pane::GetMainFrame() { return frame_.GetMainFrame(); }
