// The state diagram: texts, state boxes, transition arrows with their rate
// labels, the ready indicator, and the voltage view with widths by rate.
#include <algorithm>
#include <cmath>

#include "shell/models/EditStates.h"
#include "models/model/Model.h"
#include "platform/Backend.h"
#include "platform/MessageBoxes.h"
#include "platform/WindowFactory.h"

using platform::Canvas;
using platform::Point;
using platform::Rect;

namespace {

const platform::Pen kRedPen{platform::RGB(255, 0, 0), 1};
const platform::Pen kBluePen{platform::RGB(0, 0, 255), 1};
const platform::Pen kBlackPen{platform::RGB(0, 0, 0), 1};
const platform::Brush kWhiteBrush{platform::RGB(255, 255, 255)};
const platform::Brush kRedBrush{platform::RGB(255, 0, 0)};
const platform::Brush kGreenBrush{platform::RGB(0, 255, 0)};
// Upper limit shared by DrawRateWidths, which scales the fastest rate to it, and DrawArrow, which
// takes a wide pen only up to it.
constexpr int kWidestPen = 15;
// The editor's font is a fixed-pitch one.
constexpr const char* kFixedFace = "Monospace";

// Side codes of a box: right, top, left, bottom.
enum Side { kRight = 0, kTop = 1, kLeft = 2, kBottom = 3 };

// End 1 or 2 of the 20-pixel segment in the middle of a side of the box
// around centre c.
Point SideEnd(Point c, int side, bool endOne) {
  // The two directions of a pair use opposite ends, so their arrows run side by side instead of on
  // one line. Around {100, 100}, the right side gives {125, 110} for end 1 and {125, 90} for end
  // 2. The 25 is written out here while DrawState sizes the box by kHalfBox, so a new box size
  // touches both.
  switch (side) {
    case kRight: return {c.x + 25, endOne ? c.y + 10 : c.y - 10};
    case kTop: return {endOne ? c.x - 10 : c.x + 10, c.y - 25};
    case kLeft: return {c.x - 25, endOne ? c.y + 10 : c.y - 10};
    default: return {endOne ? c.x - 10 : c.x + 10, c.y + 25};
  }
}

std::string IndexText(int i) { return std::to_string(i); }

}  // namespace

// Model positions are fractions of the view with y growing upwards, while pixels grow downwards.
// With a view of 400 by 300, (0.25, 0.75) becomes (100, 75). The result rests on the size last
// stored by TakeClientSize; ToRelative is the way back.
Point EditStates::ToPixel(double x, double y) const {
  return {static_cast<int>(width_ * x), static_cast<int>((1.0 - y) * height_)};
}

void EditStates::TakeClientSize() {
  const Rect client = GetClientRect();
  width_ = client.right;
  height_ = client.bottom;
}

// Callers subtract a pixel or two from a measured height, so the height is held at 1 or more.
platform::Font EditStates::EditorFont(int height) {
  platform::Font font;
  font.face = kFixedFace;
  font.height = std::max(1, height);
  font.weight = 400;
  return font;
}

// Controls and client size come first, because the positions of all boxes and arrows depend on
// width_ and height_. OnPaint uses this both for the plain diagram and, with drawTransitions_ off,
// as the base of the voltage view.
void EditStates::OnDraw(Canvas& dc) {
  LayoutControls();
  TakeClientSize();
  dc.SelectPen(kBlackPen);
  dc.SelectBrush(kWhiteBrush);
  // Two pixels smaller than the canvas's own font.
  dc.SelectFont(platform::Font{});
  font_ = EditorFont(dc.GetTextHeight() - 2);
  dc.SelectFont(font_);
  const int h = dc.GetTextHeight();
  DrawTextLines(dc, h);
  for (int i = 0; i < model_.NStates(); ++i) DrawState(i, dc);
  if (drawTransitions_) {
    const int n = model_.NStates();
    // All arrows are drawn before the first label, so that no later arrow runs across a text.
    // Every ordered pair is tried; DrawTransition returns quietly where there is no rate.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i != j) DrawTransition(i, j, false, 1, dc);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i != j) DrawTransition(i, j, true, 1, dc);
  }
  dc.SelectBrush(model_.IsReady() ? kGreenBrush : kRedBrush);
  dc.Ellipse({1, 1, 10, 10});
  // The white brush has to come back after the indicator: DrawRateWidths draws its state boxes
  // next without choosing a brush, and they would otherwise be filled green or red.
  dc.SelectBrush(kWhiteBrush);
  dc.SelectFont(platform::Font{});
}

// Starts one line down, and counts the gating line even when it is empty, so the functions keep
// their place. With h = 12 and two functions, the gating line is at 12, the functions at 24 and
// 36, and the variables begin at 60 after a blank line. Without functions they begin at 24.
void EditStates::DrawTextLines(Canvas& dc, int h) {
  int y = h;
  std::string gating;
  model_.GetGatingCurrentFunction(gating);
  dc.TextOut(2, y, gating.empty() ? "" : "Transporter/gating current function: " + gating);
  y += h;
  std::string text;
  for (int i = 0; i < model_.NFunctions(); ++i, y += h) {
    model_.GetFunction(i, text);
    dc.TextOut(2, y, "FUNC[" + IndexText(i) + "]= " + text);
  }
  if (model_.NFunctions() > 0) y += h;
  for (int i = 0; i < model_.NVariables(); ++i, y += h) {
    model_.GetVariable(i, text);
    dc.TextOut(2, y, "Variable w[" + IndexText(i) + "]= " + text);
  }
}

// The box uses the pen and brush the caller has selected. The lines i= and s= show the expressions
// as text, not computed values. A state that cannot be read is left out without a message.
void EditStates::DrawState(int index, Canvas& dc) {
  ModelState state;
  if (!model_.GetState(index, state)) return;
  const Point c = ToPixel(state.x, state.y);
  dc.Rectangle({c.x - kHalfBox, c.y - kHalfBox, c.x + kHalfBox, c.y + kHalfBox});
  const int line = dc.GetTextHeight();
  const int x = c.x - 23;
  dc.TextOut(x, c.y - 24, state.label + "; #" + IndexText(index));
  dc.TextOut(x, c.y - 24 + line, "i=" + state.current.Text());
  dc.TextOut(x, c.y - 24 + 2 * line, "s=" + state.sigma.Text());
}

// Draws either the arrow or the label of one direction, so both passes of OnDraw get the same end
// points from the same calculation. A missing rate is normal here and ends the call silently; a
// missing state is reported.
void EditStates::DrawTransition(int a, int b, bool label, int width, Canvas& dc) {
  ModelState sa, sb;
  if (!model_.GetState(a, sa) || !model_.GetState(b, sb)) {
    AlertBox("Could not get state");
    return;
  }
  std::string text;
  int fast = 0, active = 1;
  if (!model_.GetRate(a, b, text, fast, active)) return;
  const double dx = std::fabs(sb.x - sa.x);
  const double dy = std::fabs(sb.y - sa.y);
  int sideA = 0, sideB = 0;
  // Boxes further apart across than up are joined by their left and right sides, others, ties
  // included, by top and bottom. From (0.2, 0.5) to (0.8, 0.6), dx is 0.6 and dy 0.1, so the arrow
  // leaves the right side and enters the left. The comparison uses fractions of the view, not
  // pixels, and a larger y is higher up.
  if (dy < dx) {
    sideA = sa.x <= sb.x ? kRight : kLeft;
    sideB = sa.x <= sb.x ? kLeft : kRight;
  } else {
    sideA = sa.y <= sb.y ? kTop : kBottom;
    sideB = sa.y <= sb.y ? kBottom : kTop;
  }
  // For a pair side by side, 0 to 1 runs 10 pixels above the centres and 1 to 0 runs 10 pixels
  // below them.
  const bool endOne = b < a;
  const Point from = SideEnd(ToPixel(sa.x, sa.y), sideA, endOne);
  const Point to = SideEnd(ToPixel(sb.x, sb.y), sideB, endOne);
  if (label) DrawLabel(text, from.x, from.y, to.x, to.y, a <= b, dc);
  else DrawArrow(from.x, from.y, to.x, to.y, fast, active, dc, width);
}

// From width 2 up to kWidestPen the line is black whatever the flags say. Otherwise the flags
// choose a one-pixel pen, and inactive (blue) wins over fast equilibrium (red). A width below 1
// draws nothing.
void EditStates::DrawArrow(int x1, int y1, int x2, int y2, int fastEquilibrium, int active, Canvas& dc, int width) {
  if (width < 1) return;
  if (width >= 2 && width <= kWidestPen) dc.SelectPen({platform::RGB(0, 0, 0), width});
  else if (active == 0) dc.SelectPen(kBluePen);
  else if (fastEquilibrium == 1) dc.SelectPen(kRedPen);
  else dc.SelectPen(kBlackPen);
  dc.Line(x1, y1, x2, y2);
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double length = std::sqrt(dx * dx + dy * dy);
  // The arrow head divides by the length, so a line without length stops here.
  if (length < 0.1) return;
  // The backward direction turned by +-45 degrees, 20 pixels long.
  const double v = 20.0 / length;
  // The squares of c and s add up to 1 (0.499849 + 0.500151), so turning keeps the 20 pixels. For
  // an arrow from (0, 0) to (100, 0), v is 0.2 and the two strokes end at (85, 14) and (85, -14).
  const double c = 0.707;
  const double s = std::sqrt(0.500151);
  dc.Line(x2, y2, static_cast<int>(x2 - v * (c * dx + s * dy)), static_cast<int>(y2 + v * (s * dx - c * dy)));
  dc.Line(x2, y2, static_cast<int>(x2 + v * (s * dy - c * dx)), static_cast<int>(y2 - v * (s * dx + c * dy)));
}

void EditStates::DrawLabel(const std::string& text, int x1, int y1, int x2, int y2, bool forward, Canvas& dc) {
  // Equal end points would make the length zero, which is a divisor further down.
  if (text.empty() || (x1 == x2 && y1 == y2)) return;
  const Point mid{(x1 + x2) / 2, (y1 + y2) / 2};
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double length = std::sqrt(dx * dx + dy * dy);
  // Along the arrow, in tenths of a degree counter-clockwise.
  int angle = 0;
  // The arc tangent ignores which way the arrow points, so the text of both directions reads the
  // same way up. Negative angles are moved into the range up to 3600: a line falling to the right
  // at 45 degrees gives about 3150, a rising one about 450.
  if (dx == 0.0) {
    angle = 900;
  } else if (dy != 0.0) {
    double a = std::atan(-dy / dx) * 1800.0 / std::acos(-1.0);
    if (a < 0) a += 3600.0;
    angle = static_cast<int>(a);
  }
  // One pixel smaller than the diagram's font, running along the arrow.
  platform::Font font = EditorFont(font_.height - 1);
  font.escapement = angle;
  dc.SelectFont(font);
  // 10 pixels off the arrow, across it, and a little along it.
  double nx = 0.0, ny = 1.0;
  // (1, -dx/dy) is perpendicular to (dx, dy); a horizontal arrow has no such quotient and keeps
  // (0, 1). For dx = 30 and dy = 40, the vector is (1, -0.75) with norm 1.25, so ux = 8 and uy =
  // -6.
  if (dy != 0.0) {
    nx = 1.0;
    ny = -dx / dy;
  }
  const double norm = std::sqrt(nx * nx + ny * ny);
  const double ux = 10.0 * nx / norm;
  const double uy = 10.0 * ny / norm;
  const int f = dc.GetAverageCharWidth() / 4;
  const int x = static_cast<int>(mid.x - ux + f * dx / length);
  int y = static_cast<int>(mid.y - uy + f * dy / length);
  // For two states at one height, the backward arrow lies 20 pixels below the forward one; this
  // extra 10 puts the two labels 30 pixels apart.
  if (!forward) y += 10;
  dc.TextOut(x, y, text);
  dc.SelectFont(font_);
}

// Draws the arrows at the current voltage, the slowest with width 1 and the fastest with
// kWidestPen. While the model is not ready it leaves the diagram without arrows.
void EditStates::DrawRateWidths(Canvas& dc) {
  if (!model_.IsReady()) return;
  dc.SelectFont(font_);
  for (int i = 0; i < model_.NStates(); ++i) DrawState(i, dc);
  const int n = model_.NStates();
  std::vector<double> rates(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
  double largest = 0.0, smallest = 1e300;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double r = std::fabs(model_.RateAt(voltage, i, j));
      // A rate that is no finite number gets no width.
      if (!std::isfinite(r)) continue;
      rates[static_cast<std::size_t>(i * n + j)] = r;
      largest = std::max(largest, r);
      if (r > 0.0) smallest = std::min(smallest, r);
    }
  // Rates of one magnitude all get width 1.
  const double span = std::log(largest) - std::log(smallest);
  // The scale is logarithmic because rates may differ by many powers of ten. With no positive rate
  // at all, the log of zero makes span minus infinity, the scale becomes 0 and the loop below
  // skips every pair.
  const double scale = span > 0.0 ? (kWidestPen - 1) / span : 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double r = rates[static_cast<std::size_t>(i * n + j)];
      if (i == j || !(r > 0.0)) continue;
      // With rates from 1 to 10000, a rate of 100 lies half way on the log scale and gets about
      // 0.5 * 14 + 1 = 8.
      const double w = std::clamp((std::log(r) - std::log(smallest)) * scale + 1.0, 1.0, double{kWidestPen});
      DrawTransition(i, j, false, static_cast<int>(w), dc);
    }
  dc.SelectFont(platform::Font{});
}

// ---------------------------------------------------------------- controls and voltage

void EditStates::CreateControls() {
  auto& windows = platform::Current().Windows();
  channelBox_ = windows.CreateButton(*this, kChannelCurrentId, {}, platform::ButtonKind::Check,
                                     "Use channel current");
  // The boxes write straight into the model; LayoutControls copies the model's values back into
  // them, so the model is what counts.
  channelBox_->onClick = [this] { model_.useChannelCurrent = channelBox_->GetCheck() ? 1 : 0; };
  gatingBox_ = windows.CreateButton(*this, kGatingCurrentId, {}, platform::ButtonKind::Check,
                                    "Use transporter/gating current");
  gatingBox_->onClick = [this] { model_.SetUseGatingCurrent(gatingBox_->GetCheck() ? 1 : 0); };
  slider_ = windows.CreateSlider(*this, kSliderId, {}, false);
  // The position is a percentage of the way from voltageAtLeft to voltageAtRight.
  slider_->SetRange(0, 100);
  slider_->SetPageSize(10);
  slider_->onScroll = [this](int code, int position) { OnSliderScroll(code, position); };
  // The three factory functions are optional. Without one its control stays null, which is why the
  // other methods test these pointers before use.
  if (factory_.realField)
    voltageField_ = factory_.realField(*this, kVoltageFieldId, voltage, -1e18, 1e18, "mV", {},
                                       [this] { OnVoltageFieldLeft(); });
  if (factory_.label) unitLabel_ = factory_.label(*this, kUnitLabelId, "V", {});
  if (factory_.textWindow) {
    textWindow_ = factory_.textWindow(*this, [this] { ParseTextWindow(); }, [this] { CloseTextWindow(); });
    textWindow_->Hide();
  }
  LayoutControls();
}

// The test of channelBox_ stands for the slider and the gating box too, which CreateControls makes
// along with it. Since OnDraw calls this, the controls follow changes of the model and the voltage
// at each drawing.
void EditStates::LayoutControls() {
  if (!channelBox_) return;
  channelBox_->SetCheck(model_.useChannelCurrent != 0);
  gatingBox_->SetCheck(model_.useGatingCurrent != 0);
  const Rect c = GetClientRect();
  const int R = c.right, T = c.top, B = c.bottom;
  channelBox_->MoveWindow({R - 220, T + 10, R, T + 30});
  gatingBox_->MoveWindow({R - 220, T + 25, R, T + 50});
  slider_->MoveWindow({R - 120, B - 25, R, B});
  if (voltageField_) voltageField_->Control().MoveWindow({R - 201, B - 25, R - 121, B});
  if (unitLabel_) unitLabel_->Control().MoveWindow({R - 222, B - 25, R - 202, B});
  UpdateSlider();
}

// The reverse of the calculation in OnSliderScroll. If the ends were -100 and 100, a voltage of 50
// would give position 75. The clamp also keeps the number within what an int can hold.
void EditStates::UpdateSlider() {
  if (!slider_) return;
  // Far voltages stay far: the slider clamps its position itself.
  const double position = std::clamp((voltage - voltageAtLeft) / (voltageAtRight - voltageAtLeft) * 100.0, -1e6, 1e6);
  slider_->SetPos(static_cast<int>(std::trunc(position)));
}

void EditStates::OnSliderScroll(int code, int position) {
  (void)code;
  // Each kind of scroll event is handled alike. With ends of -100 and 100, position 25 gives -50.
  voltage = voltageAtLeft + (position / 100.0) * (voltageAtRight - voltageAtLeft);
  if (voltageField_) voltageField_->SetReal(voltage);
  RedrawAtVoltage();
}

void EditStates::OnVoltageFieldLeft() {
  if (!voltageField_) return;
  voltage = voltageField_->GetReal();
  // The value is written back so that the field shows the number that was really taken.
  voltageField_->SetReal(voltage);
  UpdateSlider();
  RedrawAtVoltage();
}

// The flag must be set before the update, because the paint that follows reads it. It holds for
// one paint only, so the next ordinary repaint shows the plain diagram again.
void EditStates::RedrawAtVoltage() {
  voltageViewPending_ = true;
  Invalidate(true);
  UpdateWindow();
}

void EditStates::OnPaint(Canvas& canvas) {
  if (voltageViewPending_) {
    voltageViewPending_ = false;
    const Rect client = GetClientRect();
    canvas.FillRect(client, platform::RGB(255, 255, 255));
    // OnDraw must leave out its own arrows here, or they would lie among the ones DrawRateWidths
    // draws by rate. The flag is set back at once for later paints.
    drawTransitions_ = false;
    OnDraw(canvas);
    drawTransitions_ = true;
    DrawRateWidths(canvas);
    return;
  }
  OnDraw(canvas);
  // The drag leaves its trail of boxes until the state is put down.
  canvas.SelectPen(kBlackPen);
  canvas.SelectBrush(kWhiteBrush);
  for (const Rect& box : dragTrail_) canvas.Rectangle(box);
}
