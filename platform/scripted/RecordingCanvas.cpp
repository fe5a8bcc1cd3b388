/*
 * Records each drawing call as a CanvasOp in call order instead of producing pixels. The Select
 * and Set calls only change the current state, and Make copies that state into the next op, so
 * later changes leave recorded ops as they were. The query methods then search the list by kind or
 * text. Text measurements come from the font height alone, which makes them the same on every
 * machine.
 */
#include "platform/scripted/RecordingCanvas.h"

namespace platform {

// The background colour and mode are not copied, so ops do not show them. The colour starts as the
// text colour; FillRect and SetPixel overwrite it with their own.
CanvasOp RecordingCanvas::Make(CanvasOp::Kind kind) const {
  CanvasOp op;
  op.kind = kind;
  op.pen = pen_;
  op.brush = brush_;
  op.font = font_;
  op.color = textColor_;
  op.rop = rop_;
  op.align = align_;
  return op;
}

int RecordingCanvas::Count(CanvasOp::Kind kind) const {
  int n = 0;
  for (const auto& op : ops_) n += op.kind == kind;
  return n;
}

// The pointers refer into ops_, so recording another op or calling Clear can leave them dangling.
std::vector<const CanvasOp*> RecordingCanvas::OpsOf(CanvasOp::Kind kind) const {
  std::vector<const CanvasOp*> result;
  for (const auto& op : ops_)
    if (op.kind == kind) result.push_back(&op);
  return result;
}

std::vector<std::string> RecordingCanvas::Texts() const {
  std::vector<std::string> texts;
  for (const auto& op : ops_)
    if (op.kind == CanvasOp::Kind::Text) texts.push_back(op.text);
  return texts;
}

// The fragment must lie within one op: "Total" and "5" drawn separately do not match "Total 5". An
// empty fragment matches as soon as there is a text op.
bool RecordingCanvas::HasText(const std::string& fragment) const {
  for (const auto& op : ops_)
    if (op.kind == CanvasOp::Kind::Text && op.text.find(fragment) != std::string::npos) return true;
  return false;
}

void RecordingCanvas::MoveTo(int x, int y) {
  CanvasOp op = Make(CanvasOp::Kind::MoveTo);
  op.points = {{x, y}};
  ops_.push_back(std::move(op));
  position_ = {x, y};
}

void RecordingCanvas::LineTo(int x, int y) {
  CanvasOp op = Make(CanvasOp::Kind::LineTo);
  // Holds both ends. After MoveTo(10, 10), LineTo(50, 10) records (10, 10) and (50, 10), and the
  // next line starts at (50, 10).
  op.points = {position_, {x, y}};
  ops_.push_back(std::move(op));
  position_ = {x, y};
}

void RecordingCanvas::Polyline(const Point* points, int count) {
  CanvasOp op = Make(CanvasOp::Kind::Polyline);
  // A zero or negative count still records an op, with no points. The current position does not
  // move.
  op.points.assign(points, points + (count > 0 ? count : 0));
  ops_.push_back(std::move(op));
}

void RecordingCanvas::Rectangle(const Rect& r) {
  CanvasOp op = Make(CanvasOp::Kind::Rectangle);
  op.rect = r;
  ops_.push_back(std::move(op));
}

void RecordingCanvas::FillRect(const Rect& r, Color color) {
  CanvasOp op = Make(CanvasOp::Kind::FillRect);
  op.rect = r;
  op.color = color;
  ops_.push_back(std::move(op));
}

void RecordingCanvas::Ellipse(const Rect& r) {
  CanvasOp op = Make(CanvasOp::Kind::Ellipse);
  op.rect = r;
  ops_.push_back(std::move(op));
}

void RecordingCanvas::Polygon(const Point* points, int count) {
  CanvasOp op = Make(CanvasOp::Kind::Polygon);
  op.points.assign(points, points + (count > 0 ? count : 0));
  ops_.push_back(std::move(op));
}

void RecordingCanvas::SetPixel(int x, int y, Color color) {
  CanvasOp op = Make(CanvasOp::Kind::Pixel);
  op.points = {{x, y}};
  op.color = color;
  ops_.push_back(std::move(op));
}

void RecordingCanvas::TextOut(int x, int y, const std::string& text) {
  CanvasOp op = Make(CanvasOp::Kind::Text);
  // The point is stored as given; alignment is kept in the op and not applied to it.
  op.points = {{x, y}};
  op.text = text;
  ops_.push_back(std::move(op));
}

Size RecordingCanvas::GetTextExtent(const std::string& text) {
  // Counts bytes, so a two-byte UTF-8 character is measured twice. At font height 12, "abcd" is 4
  // * 6 = 24 wide and 12 high.
  return {static_cast<int>(text.size()) * CharWidth(), font_.height};
}

void RecordingCanvas::DrawBitmap(int x, int y, const Bitmap& bitmap) {
  CanvasOp op = Make(CanvasOp::Kind::Bitmap);
  op.points = {{x, y}};
  Size s = bitmap.GetSize();
  // A 32 by 16 bitmap at (5, 7) gives {5, 7, 37, 23}. The bitmap's own recorded ops are not copied
  // into this op.
  op.rect = {x, y, x + s.cx, y + s.cy};
  ops_.push_back(std::move(op));
}

std::unique_ptr<Bitmap> RecordingCanvas::CreateCompatibleBitmap(int width, int height) {
  // The new bitmap starts with an empty list and default pen, brush and font, not with those of
  // this canvas.
  return std::make_unique<RecordingBitmap>(width, height);
}

}  // namespace platform
