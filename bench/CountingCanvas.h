// A canvas that only counts the primitives drawn on it, so that a pane's
// paint is timed as the pane's own work and not the window system's.
#pragma once

#include <memory>
#include <string>

#include "platform/Canvas.h"

namespace bench {

// Stands in for a window's canvas while a pane paints. Drawing calls add to one running total,
// calls, while pen, brush, font, colour and mode changes are accepted and dropped. Text measures
// come from fixed figures, so layout code gets the same answers on every machine. An off-screen
// bitmap made here holds a counting canvas of its own.
class CountingCanvas : public platform::Canvas {
 public:
  explicit CountingCanvas(int width, int height) : size_{width, height} {}
  long long calls = 0;

  void SelectPen(const platform::Pen&) override {}
  void SelectBrush(const platform::Brush&) override {}
  void SelectFont(const platform::Font&) override {}
  void SetTextColor(platform::Color) override {}
  void SetBkColor(platform::Color) override {}
  void SetBkMode(platform::BackgroundMode) override {}
  void SetTextAlign(int) override {}
  void SetROP2(platform::RasterOp) override {}
  void MoveTo(int, int) override { ++calls; }
  void LineTo(int, int) override { ++calls; }
  // Counts points, not calls: a line through 500 points adds 500, an empty one adds nothing, so
  // the total follows the amount of data drawn.
  void Polyline(const platform::Point*, int count) override { calls += count; }
  void Rectangle(const platform::Rect&) override { ++calls; }
  void FillRect(const platform::Rect&, platform::Color) override { ++calls; }
  void Ellipse(const platform::Rect&) override { ++calls; }
  void Polygon(const platform::Point*, int count) override { calls += count; }
  void SetPixel(int, int, platform::Color) override { ++calls; }
  void TextOut(int, int, const std::string&) override { ++calls; }
  // Seven units per byte of the string, not per character: "abc" measures 21 by 14. The 7 and 14
  // must agree with GetAverageCharWidth and GetTextHeight below.
  platform::Size GetTextExtent(const std::string& text) override { return {static_cast<int>(text.size()) * 7, 14}; }
  int GetAverageCharWidth() override { return 7; }
  int GetTextHeight() override { return 14; }
  platform::Size GetSize() const override { return size_; }
  void DrawBitmap(int, int, const platform::Bitmap&) override { ++calls; }
  std::unique_ptr<platform::Bitmap> CreateCompatibleBitmap(int width, int height) override;

 private:
  platform::Size size_;
};

class CountingBitmap : public platform::Bitmap {
 public:
  CountingBitmap(int width, int height) : canvas_(width, height) {}
  platform::Size GetSize() const override { return canvas_.GetSize(); }
  platform::Canvas& GetCanvas() override { return canvas_; }

 private:
  // Has its own calls total, so primitives drawn into the bitmap never reach the canvas that
  // created it; that one gains only 1 when DrawBitmap copies it.
  CountingCanvas canvas_;
};

// Defined down here because make_unique needs CountingBitmap complete, and that class in turn
// holds a CountingCanvas by value.
inline std::unique_ptr<platform::Bitmap> CountingCanvas::CreateCompatibleBitmap(int width, int height) {
  return std::make_unique<CountingBitmap>(width, height);
}

}  // namespace bench
