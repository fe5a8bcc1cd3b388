// A drawing surface in the manner of a device context: the current pen,
// brush, font and text colour are selected into it and the primitives draw
// with them. The Qt backend paints into an image; the recording canvas keeps
// every primitive so that a test can check what a page drew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using Color = std::uint32_t;  // 0x00BBGGRR, as the original program's colour values

constexpr Color RGB(int r, int g, int b) {
  return static_cast<Color>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(Color c) { return c & 0xFF; }
constexpr int GetGValue(Color c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(Color c) { return (c >> 16) & 0xFF; }

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int cx = 0;
  int cy = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const Rect&) const = default;
};

enum class PenStyle { Solid, Dash, Dot, Null };

struct Pen {
  Color color = RGB(0, 0, 0);
  int width = 1;
  PenStyle style = PenStyle::Solid;
  bool operator==(const Pen&) const = default;
};

struct Brush {
  Color color = RGB(255, 255, 255);
  bool hollow = false;  // the null brush: shapes are not filled
  bool operator==(const Brush&) const = default;
};

struct Font {
  std::string face = "Arial";
  int height = 14;       // character height in pixels
  int weight = 400;      // 400 normal, 700 bold
  int escapement = 0;    // rotation in tenths of a degree, counter-clockwise
  bool operator==(const Font&) const = default;
};

// Raster operations of the pen: plain drawing, XOR with the pen colour (the
// rubber bands, drawn twice to erase), and inversion of the destination.
enum class RasterOp { CopyPen, XorPen, Not };

enum class BackgroundMode { Transparent, Opaque };

// Text alignment of TextOut relative to its reference point.
enum TextAlign : int {
  TA_LEFT = 0,
  TA_TOP = 0,
  TA_RIGHT = 2,
  TA_CENTER = 6,
  TA_BOTTOM = 8,
  TA_BASELINE = 24,
};

class Canvas;

// An off-screen picture; the trace pane caches its drawing in one.
class Bitmap {
 public:
  virtual ~Bitmap() = default;
  virtual Size GetSize() const = 0;
  // A canvas that draws into this bitmap; valid while the bitmap lives.
  virtual Canvas& GetCanvas() = 0;
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual void SelectPen(const Pen& pen) = 0;
  virtual void SelectBrush(const Brush& brush) = 0;
  virtual void SelectFont(const Font& font) = 0;
  virtual void SetTextColor(Color color) = 0;
  virtual void SetBkColor(Color color) = 0;
  virtual void SetBkMode(BackgroundMode mode) = 0;
  virtual void SetTextAlign(int align) = 0;
  virtual void SetROP2(RasterOp op) = 0;

  virtual void MoveTo(int x, int y) = 0;
  virtual void LineTo(int x, int y) = 0;
  virtual void Polyline(const Point* points, int count) = 0;
  virtual void Rectangle(const Rect& r) = 0;            // outline with the pen, filled with the brush
  virtual void FillRect(const Rect& r, Color color) = 0;  // filled, no outline
  virtual void Ellipse(const Rect& r) = 0;
  virtual void Polygon(const Point* points, int count) = 0;
  virtual void SetPixel(int x, int y, Color color) = 0;
  virtual void TextOut(int x, int y, const std::string& text) = 0;
  virtual Size GetTextExtent(const std::string& text) = 0;
  virtual int GetAverageCharWidth() = 0;
  // Character height of the current font (ascent plus descent).
  virtual int GetTextHeight() = 0;

  virtual Size GetSize() const = 0;
  // Copies a bitmap to (x, y) on this canvas.
  virtual void DrawBitmap(int x, int y, const Bitmap& bitmap) = 0;
  // A bitmap of the given size that this canvas can show with DrawBitmap.
  virtual std::unique_ptr<Bitmap> CreateCompatibleBitmap(int width, int height) = 0;
  // Nothing is drawn outside r (as well) from now on. A window clips its
  // drawing to itself; a part of a printed page needs this.
  virtual void IntersectClipRect(const Rect& r) {}

  // Convenience on top of the primitives.
  void Line(int x0, int y0, int x1, int y1) {
    MoveTo(x0, y0);
    LineTo(x1, y1);
  }
  void Polyline(const std::vector<Point>& points) { Polyline(points.data(), static_cast<int>(points.size())); }
};

}  // namespace platform
