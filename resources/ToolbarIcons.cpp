// The toolbar pictures, drawn with the canvas primitives at 16 x 15 pixels:
// small shapes for the file, clipboard and display commands, a page with a
// letter for the analysis pages, and little plots for the analyses.
#include <string>
#include <vector>

#include "resources/CommandTable.h"

namespace resources {

namespace {

using platform::Brush;
using platform::Canvas;
using platform::Color;
using platform::Pen;
using platform::Point;
using platform::Rect;
using platform::RGB;

// Only Decay follows kWidth; the other drawings use literal coordinates for this 16 x 15 area, so
// a new size here would not scale them.
constexpr int kWidth = 16;
constexpr int kHeight = 15;

constexpr Color kInk = RGB(0, 0, 0);
constexpr Color kPaper = RGB(255, 255, 255);
constexpr Color kBlue = RGB(0, 0, 160);
constexpr Color kRed = RGB(192, 0, 0);
constexpr Color kGreen = RGB(0, 128, 0);
constexpr Color kYellow = RGB(240, 200, 40);
constexpr Color kGrey = RGB(128, 128, 128);

// The pen stays selected after the call, so whatever is drawn next uses it until another helper
// replaces it.
void Pencil(Canvas& c, Color color, int width = 1) { c.SelectPen(Pen{color, width, platform::PenStyle::Solid}); }

void Fill(Canvas& c, Color color) { c.SelectBrush(Brush{color, false}); }

void Box(Canvas& c, const Rect& r, Color line, Color fill) {
  Pencil(c, line);
  Fill(c, fill);
  c.Rectangle(r);
}

void Lines(Canvas& c, std::vector<Point> points, Color color, int width = 1) {
  Pencil(c, color, width);
  c.Polyline(points);
}

// x is the middle of the text and y its top, because of the alignment set here, so 8 centres a
// letter in the 16-pixel picture. The transparent background lets the box drawn before show
// between the strokes.
void Letters(Canvas& c, const std::string& text, int x, int y, Color color, int height = 9) {
  platform::Font font;
  font.face = "Sans";
  font.height = height;
  font.weight = 700;
  c.SelectFont(font);
  c.SetBkMode(platform::BackgroundMode::Transparent);
  c.SetTextColor(color);
  c.SetTextAlign(platform::TA_CENTER | platform::TA_TOP);
  c.TextOut(x, y, text);
}

// The down arrow is the up arrow mirrored about row 7: tips at 1 and 13, head bases at 6 and 8,
// shaft ends at 13 and 1. The head reaches four columns to each side of x, so in Exchange the
// heads at 5 and 11 share columns 7 to 9 but stay apart in rows.
void Arrow(Canvas& c, bool up, int x, Color color) {
  const int tip = up ? 1 : 13;
  const int base = up ? 6 : 8;
  Pencil(c, color);
  Fill(c, color);
  const Point head[] = {{x, tip}, {x - 4, base}, {x + 4, base}};
  c.Polygon(head, 3);
  Lines(c, {{x, base}, {x, up ? 13 : 1}}, color, 2);
}

// Samples of a decaying exponential over the picture's width.
std::vector<Point> Decay(int top, int bottom, int halfWidth) {
  std::vector<Point> points;
  // The level is an integer that halves after each column divisible by halfWidth, which must not
  // be 0. Decay(1, 13, 3) gives y = 1 for x from 1 to 3, then 7, 10 and 12 for three columns each,
  // and 13 from x = 13 on, where halving 1 has left 0.
  int level = bottom - top;
  for (int x = 1; x < kWidth - 1; ++x) {
    points.push_back({x, bottom - level});
    if (x % halfWidth == 0) level /= 2;
  }
  return points;
}

void Page(Canvas& c, const char* letters) {
  Box(c, {2, 0, 14, 15}, kInk, kPaper);
  Letters(c, letters, 8, 3, kBlue);
}

// Shapes are painted in order, so a later one covers an earlier one. letters must not be null for
// Page and Settings, which turn it into a std::string; the other glyphs ignore it.
void Draw(Canvas& c, Glyph glyph, const char* letters) {
  switch (glyph) {
    case Glyph::Open:
      Box(c, {1, 4, 15, 13}, kInk, kYellow);
      Box(c, {1, 2, 7, 5}, kInk, kYellow);
      break;
    case Glyph::SaveAs:
      Box(c, {1, 1, 15, 14}, kInk, kBlue);
      Box(c, {4, 1, 12, 6}, kInk, kPaper);
      Box(c, {4, 9, 12, 14}, kInk, kGrey);
      break;
    case Glyph::New:
      Box(c, {3, 0, 13, 15}, kInk, kPaper);
      Lines(c, {{10, 0}, {13, 3}}, kInk);
      break;
    case Glyph::Cut:
      Lines(c, {{4, 1}, {10, 9}}, kInk);
      Lines(c, {{12, 1}, {6, 9}}, kInk);
      Pencil(c, kInk);
      Fill(c, kPaper);
      c.Ellipse({2, 9, 7, 14});
      c.Ellipse({9, 9, 14, 14});
      break;
    case Glyph::Copy:
      Box(c, {1, 1, 10, 11}, kInk, kPaper);
      Box(c, {6, 4, 15, 14}, kInk, kPaper);
      break;
    case Glyph::Paste:
      Box(c, {2, 2, 14, 15}, kInk, kYellow);
      Box(c, {5, 0, 11, 4}, kInk, kGrey);
      Box(c, {6, 6, 13, 14}, kInk, kPaper);
      break;
    case Glyph::Exchange:
      Arrow(c, true, 5, kBlue);
      Arrow(c, false, 11, kRed);
      break;
    case Glyph::Page: Page(c, letters); break;
    case Glyph::Settings:
      Box(c, {1, 1, 15, 14}, kInk, kGrey);
      Letters(c, letters, 8, 3, kPaper);
      break;
    case Glyph::SeriesFit: {
      Lines(c, {{1, 13}, {5, 10}, {9, 5}, {15, 2}}, kRed);
      // Lines left the red pen selected; the sample marks take blue for outline and fill.
      Pencil(c, kBlue);
      Fill(c, kBlue);
      for (const Point& p : {Point{2, 11}, Point{6, 10}, Point{9, 4}, Point{13, 3}}) c.Rectangle({p.x - 1, p.y - 1, p.x + 2, p.y + 2});
      break;
    }
    case Glyph::Redo:
      Lines(c, {{1, 13}, {5, 10}, {9, 5}, {15, 2}}, kRed);
      Lines(c, {{2, 2}, {2, 7}, {7, 7}}, kBlue, 2);
      break;
    case Glyph::Exponential: Lines(c, Decay(1, 13, 3), kRed, 2); break;
    case Glyph::CommonExponentials:
      Lines(c, Decay(1, 13, 3), kRed);
      Lines(c, Decay(5, 13, 2), kBlue);
      break;
    case Glyph::Histogram:
    case Glyph::HistogramFit: {
      const int heights[] = {2, 6, 11, 7, 3, 5, 9, 4};
      Pencil(c, kInk);
      Fill(c, kGrey);
      // Bars start two columns apart and stand on the common bottom 15: for i = 2 the height 11
      // gives {5, 3, 7, 15}.
      for (int i = 0; i < 7; ++i) c.Rectangle({1 + 2 * i, 14 - heights[i], 3 + 2 * i, 15});
      if (glyph == Glyph::HistogramFit) Lines(c, {{0, 13}, {3, 8}, {6, 2}, {9, 7}, {12, 5}, {15, 12}}, kRed, 2);
      break;
    }
    case Glyph::Noise: Lines(c, {{0, 7}, {2, 3}, {4, 10}, {6, 5}, {8, 12}, {10, 2}, {12, 9}, {14, 6}, {15, 8}}, kBlue); break;
    case Glyph::Parabola:
      Lines(c, {{1, 14}, {3, 8}, {5, 4}, {8, 2}, {11, 4}, {13, 8}, {15, 14}}, kRed, 2);
      break;
    case Glyph::Spectrum: Lines(c, {{1, 1}, {3, 3}, {5, 2}, {7, 6}, {9, 5}, {11, 10}, {13, 9}, {15, 14}}, kBlue); break;
    case Glyph::Lorentz: Lines(c, {{1, 2}, {6, 2}, {9, 4}, {11, 8}, {13, 12}, {15, 14}}, kRed, 2); break;
    case Glyph::Scale:
      Arrow(c, true, 5, kBlue);
      Letters(c, "x", 12, 3, kInk);
      break;
    case Glyph::GainUp:
      Lines(c, {{2, 7}, {13, 7}}, kGreen, 3);
      Lines(c, {{7, 2}, {7, 13}}, kGreen, 3);
      break;
    case Glyph::GainDown: Lines(c, {{2, 7}, {13, 7}}, kRed, 3); break;
    case Glyph::AutoScale:
      Box(c, {0, 0, 16, 15}, kInk, kPaper);
      Letters(c, "A", 8, 3, kBlue);
      break;
    case Glyph::ShiftUp: Arrow(c, true, 8, kBlue); break;
    case Glyph::ShiftDown: Arrow(c, false, 8, kBlue); break;
    case Glyph::FullView:
      Box(c, {0, 0, 16, 15}, kInk, kPaper);
      Letters(c, "1:1", 8, 3, kInk, 8);
      break;
    case Glyph::Undo:
      Lines(c, {{4, 4}, {11, 4}, {14, 7}, {14, 10}, {11, 13}, {6, 13}}, kBlue, 2);
      // Lines left a pen of width 2 selected; the arrowhead's outline goes back to width 1.
      Pencil(c, kBlue);
      Fill(c, kBlue);
      {
        const Point head[] = {{1, 4}, {5, 1}, {5, 7}};
        c.Polygon(head, 3);
      }
      break;
    case Glyph::LoadSettings:
      Box(c, {1, 4, 15, 13}, kInk, kYellow);
      Letters(c, "S", 8, 4, kInk);
      break;
    case Glyph::SaveSettings:
      Box(c, {1, 1, 15, 14}, kInk, kBlue);
      Letters(c, "S", 8, 3, kPaper);
      break;
  }
}

}  // namespace

platform::Picture ToolbarPicture(const ToolbarRow& row) {
  platform::Picture picture;
  picture.size = {kWidth, kHeight};
  const Glyph glyph = row.glyph;
  // A std::string must not be built from a null pointer, so a row without letters gets an empty
  // one.
  const std::string letters = row.letters ? row.letters : "";
  // The function runs when the picture is drawn, so it holds copies of glyph and letters and does
  // not depend on row still existing.
  picture.draw = [glyph, letters](Canvas& canvas) { Draw(canvas, glyph, letters.c_str()); };
  return picture;
}

}  // namespace resources
