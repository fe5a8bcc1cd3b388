// How the fit commands of the child frame's menus reach the tree pane:
// per-entry commands run in the tree pane (which becomes the active pane
// first), range commands first ask for the record range under their
// caption.
//
// A fit keeps the user interface alive (the STOP button, the fit keys), so
// a second fit command could arrive while one runs; it is ignored.
#pragma once

#include "platform/Frames.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"

namespace fit_command {

// One fit at a time, in the one user-interface thread.
inline bool& FitRunning() {
  static bool running = false;
  return running;
}

class FitScope {
 public:
  FitScope() { FitRunning() = true; }
  ~FitScope() { FitRunning() = false; }
  FitScope(const FitScope&) = delete;
  FitScope& operator=(const FitScope&) = delete;
};

inline Tree& ActiveTree(Splitt& frame) {
  Tree& tree = *frame.GetTreeView();
  if (platform::MdiChild* child = frame.GetChildWindow()) child->SetActivePane(tree);
  return tree;
}

template <void (Tree::*Method)()>
void InTree(Splitt& frame) {
  if (FitRunning()) return;
  FitScope scope;
  (ActiveTree(frame).*Method)();
}

// The record range, asked for under the command's caption, then the tree
// pane's method on it.
template <void (Tree::*Method)()>
void OnRange(Splitt& frame, const char* caption) {
  if (FitRunning()) return;
  FitScope scope;
  frame.GetMainFrame().commandTitle = caption;
  if (!frame.GetRecordRange(1)) return;
  (ActiveTree(frame).*Method)();
}

}  // namespace fit_command
