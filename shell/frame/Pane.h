// What the three panes of a child frame share: the frame that holds them and
// the document they show, and their place in the document's view list.
#pragma once

#include "platform/Window.h"
#include "shell/document/VudDoc.h"

namespace platform {
class Canvas;
struct PrintJob;
}  // namespace platform

class Splitt;
class CMainFrame;

// A pane coordinate from a computed one: truncated toward zero and held
// within a million pixels of the origin, far beyond any pane, so that a wild
// sample, gain or zoom can neither overflow the integer nor, as NaN, make the
// conversion undefined (NaN gives 0).
int PanePixel(double value);

class Pane : public platform::Window, public CVudDoc::View {
 public:
  explicit Pane(Splitt& frame);
  Splitt& GetFrame() { return frame_; }
  CVudDoc& GetDocument();
  CMainFrame& GetMainFrame();

  // Commands of the child frame's menus that this pane carries out (the
  // frame forwards them whichever pane is active): whether the pane knows
  // the id, and running it (true when handled).
  virtual bool HandlesFrameCommand(int id) const { return false; }
  virtual bool HandleFrameCommand(int id) { return false; }

  // Printing, in the order the print commands call them: OnPreparePrinting
  // says what a page is (its extent and count; false: the pane prints
  // nothing), OnBeginPrinting runs once the printer is chosen, OnPrint
  // draws each page on the printer canvas, and OnEndPrinting ends every
  // prepared job, also one whose dialog was cancelled.
  virtual bool OnPreparePrinting(platform::PrintJob& job) { return false; }
  virtual void OnBeginPrinting() {}
  virtual void OnPrint(platform::Canvas& printer, int page) {}
  virtual void OnEndPrinting() {}

 private:
  Splitt& frame_;
};
