// What the three panes of a child frame share: the frame that holds them and
// the document they show, and their place in the document's view list.
#pragma once

#include "platform/Window.h"
#include "shell/VudDoc.h"

class Splitt;
class CMainFrame;

class Pane : public platform::Window, public CVudDoc::View {
 public:
  explicit Pane(Splitt& frame);
  Splitt& GetFrame() { return frame_; }
  CVudDoc& GetDocument();
  CMainFrame& GetMainFrame();

 private:
  Splitt& frame_;
};
