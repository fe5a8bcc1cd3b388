/*
 * Turns device-context style drawing calls into QPainter calls on one paint device. The selected
 * pen, brush, font, colours and raster operation are only remembered; a drawing call applies what
 * it needs just before it paints. Shapes go through UseShapeTools, while fills, pixels, text and
 * bitmaps go through UseCopyMode. Both change the same painter, so a drawing method must call its
 * own one first and not rely on what the last call left. QtBitmap pairs an image with a canvas
 * that paints on it.
 */
#include "platform/qt/QtCanvas.h"

#include <QFontMetrics>
#include <QPolygon>
#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

// Puts the corners in order, so that a rectangle given from right to left still draws: left 10 and
// right 4 become x 4 and width 6.
QRect Normalized(const Rect& r) {
  return QRect(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
               QSize(std::abs(r.Width()), std::abs(r.Height())));
}

QPolygon ToPolygon(const Point* points, int count) {
  // A negative count gives an empty polygon instead of a negative size.
  QPolygon polygon(std::max(count, 0));
  for (int i = 0; i < count; ++i) polygon[i] = QPoint(points[i].x, points[i].y);
  return polygon;
}

QPainter::CompositionMode ModeOf(RasterOp op) {
  switch (op) {
    case RasterOp::CopyPen: return QPainter::CompositionMode_SourceOver;
    case RasterOp::XorPen: return QPainter::RasterOp_SourceXorDestination;
    case RasterOp::Not: return QPainter::RasterOp_NotDestination;
  }
  return QPainter::CompositionMode_SourceOver;
}

}  // namespace

QColor ToQColor(Color color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

QtCanvas::QtCanvas(QPaintDevice* device) : device_(device) {
  painter_.begin(device_);
  painter_.setRenderHint(QPainter::Antialiasing, false);
  SelectFont(Font{});
}

QtCanvas::~QtCanvas() {
  if (painter_.isActive()) painter_.end();
}

void QtCanvas::SelectFont(const Font& font) {
  font_ = QFont(QString::fromStdString(font.face));
  // The sign of the height is dropped, so -12 and 12 both give 12 pixels; 0 leaves QFont's default
  // size.
  if (font.height != 0) font_.setPixelSize(std::abs(font.height));
  const int weight = font.weight <= 0 ? 400 : std::clamp(font.weight, 1, 1000);
  font_.setWeight(static_cast<QFont::Weight>(weight));
  escapement_ = font.escapement;
}

void QtCanvas::UseShapeTools(bool withBrush) {
  QPen pen(Qt::NoPen);
  if (pen_.style != PenStyle::Null) {
    pen = QPen(ToQColor(pen_.color), std::max(1, pen_.width));
    if (pen_.width <= 1) {
      // A flat cap leaves out the last pixel of a line, as the original
      // program's lines do; XOR polylines then touch each vertex once.
      pen.setCapStyle(Qt::FlatCap);
      // Dash lengths are counted in pen widths, and the width is 1 here, so these are pixels.
      if (pen_.style == PenStyle::Dash) pen.setDashPattern({18, 6});
      if (pen_.style == PenStyle::Dot) pen.setDashPattern({3, 3});
    } else {
      // Wide pens are always solid, with round ends.
      pen.setCapStyle(Qt::RoundCap);
      pen.setJoinStyle(Qt::RoundJoin);
    }
  }
  painter_.setPen(pen);
  painter_.setBrush(withBrush && !brush_.hollow ? QBrush(ToQColor(brush_.color)) : QBrush(Qt::NoBrush));
  painter_.setCompositionMode(ModeOf(rop_));
}

void QtCanvas::UseCopyMode() { painter_.setCompositionMode(QPainter::CompositionMode_SourceOver); }

void QtCanvas::LineTo(int x, int y) {
  UseShapeTools(false);
  painter_.drawLine(position_, QPoint(x, y));
  position_ = QPoint(x, y);
}

void QtCanvas::Polyline(const Point* points, int count) {
  if (count < 2) return;
  UseShapeTools(false);
  painter_.drawPolyline(ToPolygon(points, count));
}

void QtCanvas::Rectangle(const Rect& r) {
  const QRect area = Normalized(r);
  if (area.width() < 1 || area.height() < 1) return;
  // The outline runs along the inside of the rectangle; the fill covers what
  // it encloses, so that XOR touches no pixel twice.
  const bool outline = pen_.style != PenStyle::Null;
  if (!brush_.hollow) {
    UseShapeTools(true);
    painter_.setPen(Qt::NoPen);
    // For a 10 by 10 area at 0, 0 the outline takes pixels 0 to 9 and the fill inside it 1 to 8.
    painter_.drawRect(outline ? area.adjusted(1, 1, -1, -1) : area.adjusted(0, 0, -1, -1));
  }
  if (outline) {
    UseShapeTools(false);
    painter_.drawRect(area.adjusted(0, 0, -1, -1));
  }
}

void QtCanvas::FillRect(const Rect& r, Color color) {
  UseCopyMode();
  painter_.fillRect(Normalized(r), ToQColor(color));
}

void QtCanvas::Ellipse(const Rect& r) {
  const QRect area = Normalized(r);
  if (area.width() < 1 || area.height() < 1) return;
  UseShapeTools(true);
  painter_.drawEllipse(area.adjusted(0, 0, -1, -1));
}

void QtCanvas::Polygon(const Point* points, int count) {
  if (count < 2) return;
  UseShapeTools(true);
  painter_.drawPolygon(ToPolygon(points, count), Qt::OddEvenFill);
}

void QtCanvas::SetPixel(int x, int y, Color color) {
  UseCopyMode();
  painter_.fillRect(QRect(x, y, 1, 1), ToQColor(color));
}

void QtCanvas::TextOut(int x, int y, const std::string& text) {
  const QString line = QString::fromStdString(text);
  const QFontMetrics metrics(font_, device_);
  const int width = metrics.horizontalAdvance(line);
  // The reference point, in the text's own (possibly rotated) frame.
  int dx = 0;
  // Centre is compared as a whole mask and before right, so that a flag value sharing a bit with
  // TA_RIGHT is not taken for right alignment.
  if ((align_ & TA_CENTER) == TA_CENTER) dx = -width / 2;
  else if (align_ & TA_RIGHT) dx = -width;
  int baseline = metrics.ascent();
  if ((align_ & TA_BASELINE) == TA_BASELINE) baseline = 0;
  else if (align_ & TA_BOTTOM) baseline = -metrics.descent();

  UseCopyMode();
  painter_.save();
  painter_.translate(x, y);
  // The escapement is in tenths of a degree: 900 turns the text by 90.
  if (escapement_ != 0) painter_.rotate(-escapement_ / 10.0);  // counter-clockwise on screen
  // Only unrotated text that starts left of the limit and ends past it is squeezed. With x + dx =
  // 100, width 200 and a limit of 250 the scale is 0.75. The shift to the left edge comes before
  // the scale, so that edge stays put, and dx is then used up.
  if (fitRight_ > 0 && escapement_ == 0 && width > 0 && x + dx < fitRight_ && x + dx + width > fitRight_) {
    painter_.translate(dx, 0);
    painter_.scale(static_cast<double>(fitRight_ - x - dx) / width, 1.0);
    dx = 0;
  }
  painter_.setFont(font_);
  if (bkMode_ == BackgroundMode::Opaque)
    painter_.fillRect(QRect(dx, baseline - metrics.ascent(), width, metrics.height()), ToQColor(bkColor_));
  painter_.setPen(ToQColor(textColor_));
  painter_.drawText(QPoint(dx, baseline), line);
  // Drops the shift, turn and scale together with the font and pen set for this text.
  painter_.restore();
}

Size QtCanvas::GetTextExtent(const std::string& text) {
  const QFontMetrics metrics(font_, device_);
  return {metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
}

int QtCanvas::GetAverageCharWidth() { return QFontMetrics(font_, device_).averageCharWidth(); }

int QtCanvas::GetTextHeight() { return QFontMetrics(font_, device_).height(); }

Size QtCanvas::GetSize() const { return {device_->width(), device_->height()}; }

void QtCanvas::DrawBitmap(int x, int y, const Bitmap& bitmap) {
  const auto* picture = dynamic_cast<const QtBitmap*>(&bitmap);
  if (!picture) return;
  UseCopyMode();
  painter_.drawImage(QPoint(x, y), picture->Image());
}

void QtCanvas::IntersectClipRect(const Rect& r) {
  // The first clip has nothing to intersect with and is set as it is; later ones can only narrow
  // it.
  painter_.setClipRect(Normalized(r), painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

std::unique_ptr<Bitmap> QtCanvas::CreateCompatibleBitmap(int width, int height) {
  return std::make_unique<QtBitmap>(width, height);
}

// At least 1 by 1, since a painter cannot begin on an empty image. The fill is needed because a
// new QImage holds undefined pixels.
QtBitmap::QtBitmap(int width, int height)
    : image_(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32) {
  image_.fill(Qt::white);
  canvas_ = std::make_unique<QtCanvas>(&image_);
}

}  // namespace platform
