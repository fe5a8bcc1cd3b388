// The overview strip in the top right corner of the trace pane: the whole
// trace of the selection with the zoomed part on a green band. The strip
// keeps what was drawn in a bitmap of its own, which its paints show.
#pragma once

#include <memory>

#include "platform/Canvas.h"
#include "platform/Window.h"

class Traces;

class OverviewTrace : public platform::Window {
 public:
  static constexpr platform::Color kGreen = platform::RGB(0, 200, 40);

  // Places the strip as a visible child of the pane (which must be placed).
  OverviewTrace(Traces& parent, const platform::Rect& rect);
  ~OverviewTrace() override;

  // Starts a new picture (made compatible with `dc`, the pane's canvas):
  // the background, the mapping of the current series and the green band of
  // the zoom window.
  void DrawFrame(platform::Canvas& dc);
  // The whole trace of entry e of series s on the picture.
  void DrawTrace(int e, int s);

  void OnPaint(platform::Canvas& canvas) override;

  const platform::Bitmap* Picture() const { return picture_.get(); }
  const platform::Rect& CreationRect() const { return rect_; }
  int xOffset = 0;
  int yOffset = 0;
  double xScale = 1.0;
  double yScale = 1.0;

 private:
  Traces& parent_;
  platform::Rect rect_;
  std::unique_ptr<platform::Bitmap> picture_;
};
