// A canvas that records its primitives instead of drawing them, with simple
// fixed text metrics, so a test can check what a page drew.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Canvas.h"

namespace platform {

struct CanvasOp {
  enum class Kind { MoveTo, LineTo, Polyline, Rectangle, FillRect, Ellipse, Polygon, Pixel, Text, Bitmap };
  Kind kind = Kind::MoveTo;
  std::vector<Point> points;  // MoveTo/LineTo: one point; Polyline/Polygon: all; Text/Bitmap: the position
  Rect rect{};
  std::string text;
  Pen pen;
  Brush brush;
  Font font;
  Color color = 0;  // text colour, fill colour or pixel colour
  RasterOp rop = RasterOp::CopyPen;
  int align = 0;

  bool operator==(const CanvasOp&) const = default;
};

class RecordingCanvas : public Canvas {
 public:
  explicit RecordingCanvas(int width = 800, int height = 600) : size_{width, height} {}

  const std::vector<CanvasOp>& Ops() const { return ops_; }
  void Clear() { ops_.clear(); }
  int Count(CanvasOp::Kind kind) const;
  std::vector<std::string> Texts() const;
  // True when some text op contains the fragment.
  bool HasText(const std::string& fragment) const;
  std::vector<const CanvasOp*> OpsOf(CanvasOp::Kind kind) const;
  void SetSize(int width, int height) { size_ = {width, height}; }
  // Fixed metrics: every character is font height / 2 wide (at least 1).
  int CharWidth() const { return font_.height / 2 > 0 ? font_.height / 2 : 1; }

  void SelectPen(const Pen& pen) override { pen_ = pen; }
  void SelectBrush(const Brush& brush) override { brush_ = brush; }
  void SelectFont(const Font& font) override { font_ = font; }
  void SetTextColor(Color color) override { textColor_ = color; }
  void SetBkColor(Color color) override { bkColor_ = color; }
  void SetBkMode(BackgroundMode mode) override { bkMode_ = mode; }
  void SetTextAlign(int align) override { align_ = align; }
  void SetROP2(RasterOp op) override { rop_ = op; }

  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Polyline(const Point* points, int count) override;
  void Rectangle(const Rect& r) override;
  void FillRect(const Rect& r, Color color) override;
  void Ellipse(const Rect& r) override;
  void Polygon(const Point* points, int count) override;
  void SetPixel(int x, int y, Color color) override;
  void TextOut(int x, int y, const std::string& text) override;
  Size GetTextExtent(const std::string& text) override;
  int GetAverageCharWidth() override { return CharWidth(); }
  int GetTextHeight() override { return font_.height; }
  Size GetSize() const override { return size_; }
  void DrawBitmap(int x, int y, const Bitmap& bitmap) override;
  std::unique_ptr<Bitmap> CreateCompatibleBitmap(int width, int height) override;

  const Pen& CurrentPen() const { return pen_; }
  const Font& CurrentFont() const { return font_; }
  Point CurrentPosition() const { return position_; }

 private:
  CanvasOp Make(CanvasOp::Kind kind) const;
  std::vector<CanvasOp> ops_;
  Size size_;
  Pen pen_;
  Brush brush_;
  Font font_;
  Color textColor_ = 0;
  Color bkColor_ = RGB(255, 255, 255);
  BackgroundMode bkMode_ = BackgroundMode::Opaque;
  int align_ = 0;
  RasterOp rop_ = RasterOp::CopyPen;
  Point position_;
};

// A bitmap whose canvas records too; drawing it on another canvas records a Bitmap op.
class RecordingBitmap : public Bitmap {
 public:
  RecordingBitmap(int width, int height) : canvas_(width, height) {}
  Size GetSize() const override { return canvas_.GetSize(); }
  Canvas& GetCanvas() override { return canvas_; }
  RecordingCanvas& Recorder() { return canvas_; }
  const RecordingCanvas& Recorder() const { return canvas_; }

 private:
  RecordingCanvas canvas_;
};

}  // namespace platform
