/*
 * Pairs each picture id with a size and a drawing function, so looking a picture up draws nothing
 * by itself. The icon functions fill their whole square first and then draw on top. Square and
 * Spiral take their colours as arguments, which is how the changed and unchanged variants share
 * one shape.
 */
#include "shell/tree/TreePictures.h"

#include <array>

namespace tree_pictures {

namespace {

using platform::Canvas;
using platform::Color;
using platform::Point;
using platform::Rect;
using platform::RGB;

constexpr int kIconSize = 13;
constexpr Color kBlack = RGB(0, 0, 0);
constexpr Color kWhite = RGB(255, 255, 255);

void Frame(Canvas& dc, Color background) {
  dc.FillRect({0, 0, kIconSize, kIconSize}, background);
}

void Square(Canvas& dc, Color background, Color square) {
  Frame(dc, background);
  // Leaves a border of 3 pixels on each side of the 13.
  dc.FillRect({3, 3, 10, 10}, square);
}

// A square spiral from the middle outwards, its turns in the given colours.
void Spiral(Canvas& dc, const std::array<Color, 3>& colors) {
  Frame(dc, kBlack);
  const std::array<Point, 10> points = {
      Point{6, 6}, Point{8, 6}, Point{8, 8}, Point{4, 8}, Point{4, 4}, Point{10, 4}, Point{10, 10}, Point{2, 10},
      Point{2, 2}, Point{11, 2}};
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    dc.SelectPen({colors[i / 3], 1});
    dc.Line(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
  }
}

void Root(Canvas& dc) {
  Frame(dc, kWhite);
  dc.SelectPen({kBlack, 1});
  dc.SelectBrush({RGB(0, 0, 255)});
  dc.Ellipse({1, 4, 12, 9});
}

void DataToPaste(Canvas& dc) {
  dc.FillRect({0, 0, 38, 48}, RGB(255, 0, 0));
  dc.SetBkMode(platform::BackgroundMode::Transparent);
  dc.SetTextColor(kBlack);
  platform::Font font;
  font.height = 12;
  font.weight = 700;
  dc.SelectFont(font);
  // With centred text the x of 19 below is the middle of the 38 pixels, so each word is centred
  // whatever its length.
  dc.SetTextAlign(platform::TA_CENTER | platform::TA_TOP);
  dc.TextOut(19, 4, "Data");
  dc.TextOut(19, 18, "to");
  dc.TextOut(19, 32, "paste");
}

}  // namespace

platform::Picture ResourcePicture(int id) {
  const platform::Size icon{kIconSize, kIconSize};
  switch (id) {
    case kRootIcon: return {icon, Root};
    case kSeriesAllChangedIcon: return {icon, [](Canvas& dc) { Square(dc, RGB(0, 255, 255), RGB(255, 0, 0)); }};
    case kSeriesIcon: return {icon, [](Canvas& dc) { Square(dc, kBlack, RGB(255, 255, 0)); }};
    case kEntryIcon: return {icon, [](Canvas& dc) { Spiral(dc, {RGB(0, 255, 255), kWhite, RGB(0, 255, 255)}); }};
    case kChangedEntryIcon:
      return {icon, [](Canvas& dc) { Spiral(dc, {RGB(255, 255, 0), RGB(255, 0, 0), kWhite}); }};
    case kDataToPasteBitmap: return {{38, 48}, DataToPaste};
    default: return {};
  }
}

}  // namespace tree_pictures
