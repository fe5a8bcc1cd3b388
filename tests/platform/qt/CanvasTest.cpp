// The Qt canvas paints the pixels the original program's drawing code
// expects: lines without their last pixel, rectangles inside their right and
// bottom edges, XOR that undoes itself, text placed by its alignment.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <functional>
#include <vector>

#include "QtTestApp.h"
#include "platform/qt/QtCanvas.h"

using namespace platform;

namespace {

// These are Qt pixel values in the order alpha, red, green, blue. The alpha is FF because an RGB32
// image reads back as opaque, so they can be compared directly with pixel().
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;

QImage WhiteImage(int width = 32, int height = 24) {
  // The application must exist before a canvas uses fonts, and each test here gets its image from
  // this function, so starting it here covers them.
  vudtest::TestApp();
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// The smallest rectangle holding every pixel that differs from `background`.
QRect PaintedBounds(const QImage& image, QRgb background = kWhite) {
  // Starts as a null rectangle, so the first differing pixel becomes the bounds and later ones
  // widen them. If nothing was painted the result stays empty.
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != background) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

// Both ends are included, so a span from 3 up to but not including 13 is written as 3 to 12.
bool Inside(int v, int low, int high) { return v >= low && v <= high; }

struct ShapeCase {
  const char* name;
  std::function<void(Canvas&)> draw;
  std::function<QRgb(int x, int y)> expected;  // colour of every pixel afterwards
};

}  // namespace

TEST(QtCanvas, ShapesLeaveExactlyTheExpectedPixels) {
  const Pen black{RGB(0, 0, 0), 1, PenStyle::Solid};
  // The rectangle cases share {3, 4, 13, 10}, which covers columns 3 to 12 and rows 4 to 9.
  // Without a pen the fill ends one pixel earlier on both sides, at column 11 and row 8, whereas
  // FillRect reaches 12 and 9.
  const std::vector<ShapeCase> cases = {
      {"polyline leaves out its last point",
       [&](Canvas& c) {
         c.SelectPen(black);
         // The corner (15, 5) is painted, since only the end of the whole line is left out: the
         // second segment stops at (15, 11).
         c.Polyline({{5, 5}, {15, 5}, {15, 12}});
       },
       [](int x, int y) { return (y == 5 && Inside(x, 5, 15)) || (x == 15 && Inside(y, 5, 11)) ? kBlack : kWhite; }},
      {"LineTo draws from the current position and moves it",
       [&](Canvas& c) {
         c.SelectPen(black);
         c.MoveTo(2, 2);
         c.LineTo(10, 2);
         // Each LineTo leaves out its own end, so the first stops at (9, 2). The corner (10, 2) is
         // still black because the second line starts there.
         c.LineTo(10, 8);
       },
       [](int x, int y) { return (y == 2 && Inside(x, 2, 9)) || (x == 10 && Inside(y, 2, 7)) ? kBlack : kWhite; }},
      {"hollow rectangle outlines inside its right and bottom edges",
       [&](Canvas& c) {
         c.SelectPen(black);
         // The second value makes the brush hollow. Its red must not appear, so the inside stays
         // white.
         c.SelectBrush({RGB(255, 0, 0), true});
         c.Rectangle({3, 4, 13, 10});
       },
       [](int x, int y) {
         const bool frame = (Inside(x, 3, 12) && (y == 4 || y == 9)) || (Inside(y, 4, 9) && (x == 3 || x == 12));
         return frame ? kBlack : kWhite;
       }},
      {"filled rectangle: outline of the pen, inside of the brush",
       [&](Canvas& c) {
         c.SelectPen(black);
         c.SelectBrush({RGB(255, 0, 0), false});
         c.Rectangle({3, 4, 13, 10});
       },
       [](int x, int y) {
         if (!Inside(x, 3, 12) || !Inside(y, 4, 9)) return kWhite;
         return x == 3 || x == 12 || y == 4 || y == 9 ? kBlack : kRed;
       }},
      {"rectangle without pen fills one pixel short of right and bottom",
       [&](Canvas& c) {
         c.SelectPen({RGB(0, 0, 0), 1, PenStyle::Null});
         c.SelectBrush({RGB(0, 0, 255), false});
         c.Rectangle({3, 4, 13, 10});
       },
       [](int x, int y) { return Inside(x, 3, 11) && Inside(y, 4, 8) ? kBlue : kWhite; }},
      {"FillRect covers left to right - 1, ignoring the raster operation",
       [&](Canvas& c) {
         // XOR with red would turn the white background cyan. Plain red shows that the operation
         // is ignored.
         c.SetROP2(RasterOp::XorPen);
         c.FillRect({3, 4, 13, 10}, RGB(255, 0, 0));
       },
       [](int x, int y) { return Inside(x, 3, 12) && Inside(y, 4, 9) ? kRed : kWhite; }},
      {"SetPixel sets one pixel",
       [&](Canvas& c) { c.SetPixel(7, 9, RGB(0, 0, 255)); },
       [](int x, int y) { return x == 7 && y == 9 ? kBlue : kWhite; }},
      {"a bitmap is copied at its position",
       [&](Canvas& c) {
         // The bitmap is 4 by 3 pixels, so at (6, 7) it covers columns 6 to 9 and rows 7 to 9.
         auto bitmap = c.CreateCompatibleBitmap(4, 3);
         bitmap->GetCanvas().FillRect({0, 0, 4, 3}, RGB(0, 0, 255));
         c.DrawBitmap(6, 7, *bitmap);
       },
       [](int x, int y) { return Inside(x, 6, 9) && Inside(y, 7, 9) ? kBlue : kWhite; }},
  };

  for (const ShapeCase& shape : cases) {
    SCOPED_TRACE(shape.name);
    QImage image = WhiteImage();
    {
      // The image outlives the canvas that points to it, and the canvas is gone before the pixels
      // are read.
      QtCanvas canvas(&image);
      shape.draw(canvas);
    }
    // Counts each wrong pixel but describes only the first five, so a shape that is entirely
    // misplaced does not flood the output.
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != shape.expected(x, y) && ++wrong <= 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << image.pixel(x, y) << ", expected "
                        << shape.expected(x, y);
    EXPECT_EQ(wrong, 0);
  }
}

TEST(QtCanvas, InvertingRasterOperationsUndoThemselves) {
  struct Case {
    RasterOp op;
    std::function<QRgb(QRgb)> once;  // what one drawing makes of a pixel on the line
  };
  const std::vector<Case> cases = {
      {RasterOp::XorPen, [](QRgb p) { return p ^ 0x00FF0000; }},  // pen RGB(255, 0, 0)
      {RasterOp::Not, [](QRgb p) { return p ^ 0x00FFFFFF; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    QImage original = WhiteImage();
    // The colour varies with the position, so an operation that paints a fixed colour cannot pass
    // for an inversion. The largest values, 31 * 7 = 217 and 23 * 9 = 207, stay below 256.
    for (int y = 0; y < original.height(); ++y)
      for (int x = 0; x < original.width(); ++x) original.setPixel(x, y, qRgb(x * 7, y * 9, 128));
    QImage image = original;
    // A closed outline: its first vertex is reached twice but must change once.
    const std::vector<Point> outline = {{4, 4}, {20, 4}, {20, 15}, {4, 15}, {4, 4}};
    QtCanvas canvas(&image);
    canvas.SelectPen({RGB(255, 0, 0), 1, PenStyle::Solid});
    canvas.SetROP2(c.op);

    canvas.Polyline(outline);
    int changed = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != original.pixel(x, y)) {
          ++changed;
          EXPECT_EQ(image.pixel(x, y), c.once(original.pixel(x, y))) << x << ", " << y;
        }
    // The outline is 16 wide and 11 high, which gives 54 pixels. If the closing vertex were
    // inverted twice it would look untouched, and the count would be 53.
    EXPECT_EQ(changed, 2 * 16 + 2 * 11);  // the outline's pixels, each once
    EXPECT_EQ(image.pixel(4, 4), c.once(original.pixel(4, 4)));

    // Applying the same XOR twice restores the value, so the second drawing must give back the
    // whole image.
    canvas.Polyline(outline);
    EXPECT_EQ(image, original);
  }
}

TEST(QtCanvas, TextIsPlacedByItsAlignmentAndExtent) {
  if (QFontDatabase::families().isEmpty()) GTEST_SKIP() << "no fonts installed";
  struct Case {
    int align;
    QPoint (*origin)(QPoint at, QSize extent);  // top-left corner of the text box
  };
  // The point is (60, 30). Right and bottom alignment puts the corner of the box at 60 - width and
  // 30 - height; centring moves it left by half the width, rounded down.
  const std::vector<Case> cases = {
      {TA_LEFT | TA_TOP, [](QPoint at, QSize) { return at; }},
      {TA_RIGHT | TA_BOTTOM, [](QPoint at, QSize e) { return at - QPoint(e.width(), e.height()); }},
      {TA_CENTER | TA_TOP, [](QPoint at, QSize e) { return at - QPoint(e.width() / 2, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    QImage image = WhiteImage(120, 60);
    QtCanvas canvas(&image);
    canvas.SelectFont({"DejaVu Sans", 16, 400, 0});
    canvas.SetBkMode(BackgroundMode::Opaque);
    canvas.SetBkColor(RGB(255, 255, 0));
    canvas.SetTextAlign(c.align);
    const QPoint at(60, 30);
    canvas.TextOut(at.x(), at.y(), "mV");
    const Size extent = canvas.GetTextExtent("mV");
    ASSERT_GT(extent.cx, 0);
    EXPECT_EQ(extent.cy, canvas.GetTextHeight());
    // The opaque background fills exactly the text's box.
    const QSize size(extent.cx, extent.cy);
    // The yellow background makes the otherwise invisible box measurable, so this checks the
    // position and the reported extent together.
    EXPECT_EQ(PaintedBounds(image), QRect(c.origin(at, size), size));
  }
}

TEST(QtCanvas, RotatedTextRunsUpwardFromItsReferencePoint) {
  if (QFontDatabase::families().isEmpty()) GTEST_SKIP() << "no fonts installed";
  auto draw = [](int escapement) {
    QImage image = WhiteImage(120, 120);
    QtCanvas canvas(&image);
    canvas.SelectFont({"DejaVu Sans", 14, 700, escapement});
    canvas.SetBkMode(BackgroundMode::Transparent);
    canvas.SetTextAlign(TA_LEFT | TA_BASELINE);
    canvas.TextOut(50, 100, "Current");
    EXPECT_GT(canvas.GetAverageCharWidth(), 0);
    return PaintedBounds(image);
  };
  const QRect level = draw(0);
  // The escapement is in tenths of a degree, so 900 is a quarter turn counter-clockwise.
  const QRect upright = draw(900);
  ASSERT_FALSE(level.isEmpty());
  ASSERT_FALSE(upright.isEmpty());
  EXPECT_GT(level.width(), level.height());
  EXPECT_GT(upright.height(), upright.width());
  EXPECT_LE(upright.bottom(), 100);  // counter-clockwise: the text rises from (50, 100)
  // Turned this way, the letters stand to the left of the baseline at x = 50. The word has no
  // descenders, so two pixels are enough slack on the right.
  EXPECT_LE(upright.right(), 50 + 2);
}
