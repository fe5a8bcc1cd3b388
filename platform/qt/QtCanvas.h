// The Qt canvas: device-context drawing with a QPainter on an image or any
// other paint device. Antialiasing is off, so lines land on the same pixels
// as the original program's (a line leaves out its last pixel, XOR drawn
// twice restores the picture).
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <memory>

#include "platform/Canvas.h"

namespace platform {

class QtCanvas : public Canvas {
 public:
  // Paints on `device` (not owned) for the life of the canvas; inside a
  // widget's paintEvent, make the canvas there.
  explicit QtCanvas(QPaintDevice* device);
  ~QtCanvas() override;
  QtCanvas(const QtCanvas&) = delete;
  QtCanvas& operator=(const QtCanvas&) = delete;

  QPainter& Painter() { return painter_; }

  void SelectPen(const Pen& pen) override { pen_ = pen; }
  void SelectBrush(const Brush& brush) override { brush_ = brush; }
  void SelectFont(const Font& font) override;
  void SetTextColor(Color color) override { textColor_ = color; }
  void SetBkColor(Color color) override { bkColor_ = color; }
  void SetBkMode(BackgroundMode mode) override { bkMode_ = mode; }
  void SetTextAlign(int align) override { align_ = align; }
  void SetROP2(RasterOp op) override { rop_ = op; }

  void MoveTo(int x, int y) override { position_ = {x, y}; }
  void LineTo(int x, int y) override;
  void Polyline(const Point* points, int count) override;
  void Rectangle(const Rect& r) override;
  void FillRect(const Rect& r, Color color) override;
  void Ellipse(const Rect& r) override;
  void Polygon(const Point* points, int count) override;
  void SetPixel(int x, int y, Color color) override;
  void TextOut(int x, int y, const std::string& text) override;
  Size GetTextExtent(const std::string& text) override;
  int GetAverageCharWidth() override;
  int GetTextHeight() override;

  Size GetSize() const override;
  void DrawBitmap(int x, int y, const Bitmap& bitmap) override;
  void IntersectClipRect(const Rect& r) override;
  std::unique_ptr<Bitmap> CreateCompatibleBitmap(int width, int height) override;

  using Canvas::Polyline;

 protected:
  // Horizontal text that would run past x = right is drawn narrower so
  // that it ends there (0: no limit). A page has no window edge to hide
  // the rest of a long line behind.
  void FitTextTo(int right) { fitRight_ = right; }

 private:
  // Pen, brush and raster operation of the shapes; plain copying for fills,
  // pixels, text and bitmaps, which the raster operation does not touch.
  void UseShapeTools(bool withBrush);
  void UseCopyMode();

  QPaintDevice* device_;
  QPainter painter_;
  Pen pen_;
  Brush brush_;
  QFont font_;
  int escapement_ = 0;
  Color textColor_ = RGB(0, 0, 0);
  Color bkColor_ = RGB(255, 255, 255);
  BackgroundMode bkMode_ = BackgroundMode::Opaque;
  int align_ = TA_LEFT | TA_TOP;
  RasterOp rop_ = RasterOp::CopyPen;
  QPoint position_;
  int fitRight_ = 0;
};

// An off-screen picture in an RGB32 image, with a canvas of its own.
class QtBitmap : public Bitmap {
 public:
  QtBitmap(int width, int height);
  Size GetSize() const override { return {image_.width(), image_.height()}; }
  Canvas& GetCanvas() override { return *canvas_; }
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
  std::unique_ptr<QtCanvas> canvas_;  // paints on image_, so made after it
};

QColor ToQColor(Color color);

}  // namespace platform
