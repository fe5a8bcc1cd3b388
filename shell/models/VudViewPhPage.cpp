// Page 13: the measured pH of every profile as circles over the time of
// the pulse protocol and, once the model is fitted, the simulated curves.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/util/NumberText.h"
#include "models/ph/PhGradients.h"
#include "platform/UiHelpers.h"
#include "shell/view/VudView.h"

using platform::Canvas;
using platform::Point;

namespace {

// The vertical range when every measured value is the same, in pH.
constexpr double kFlatRange = 1.0;

// A pixel coordinate of a value that may be far off the page (or no
// number): kept within what a line can be drawn to.
int ClampedPixel(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(value, -1e6, 1e6));
}

}  // namespace

void CVudView::DrawPhGradients(Canvas& dc) {
  const PhGradientModel& model = GetDocument().recording.header.phModel;
  if (!model.present) {
    dc.TextOut(100, 100, "NOT PRESENT");
    return;
  }
  if (model.profiles.empty() || model.profileCount < 1) {
    dc.TextOut(100, 100, "NCURVES < 1");
    return;
  }
  dc.SelectPen(colourPens[0]);
  const platform::Rect client = ClientArea(dc);
  const int W = client.right, H = client.bottom;
  double total = (model.offDuration + model.onDuration) * model.pulseCount + model.tailDuration;
  if (!(total > 0.0) || !std::isfinite(total)) total = 1.0;
  const int points = std::max(model.pointsPerProfile, 1);
  const double spacing = total / points;
  double ymin = 1e300, ymax = -1e300;
  for (const PhProfile& p : model.profiles)
    for (double v : p.measured)
      if (std::isfinite(v)) {
        ymin = std::min(ymin, v);
        ymax = std::max(ymax, v);
      }
  if (ymin > ymax) ymin = ymax = model.initialPh;
  if (ymax == ymin) {
    ymin -= kFlatRange / 2;
    ymax += kFlatRange / 2;
  }
  const double xScale = (W - 100) / total;
  const double yScale = (H - 80) / (ymax - ymin);
  auto X = [&](std::size_t j) { return ClampedPixel(std::trunc(j * spacing * xScale)) + 50; };
  auto Y = [&](double v) { return H - ClampedPixel(std::trunc((v - ymin) * yScale)) - 40; };

  const Point frame[] = {{50, 40}, {W - 50, 40}, {W - 50, H - 40}, {50, H - 40}, {50, 40}};
  dc.Polyline(frame, 5);
  dc.TextOut(25, H - 20, "0 s");
  dc.TextOut(W - 50, H - 20, ShortNumberText(total, 6) + " s");
  dc.TextOut(12, H - 40, ShortNumberText(ymin, 6));
  dc.TextOut(12, 40, ShortNumberText(ymax, 6));

  for (std::size_t p = 0; p < model.profiles.size(); ++p) {
    const PhProfile& profile = model.profiles[p];
    dc.SelectPen(colourPens[p % colourPens.size()]);
    for (std::size_t j = 0; j < profile.measured.size(); ++j) DrawMarker(0, X(j), Y(profile.measured[j]), 2, dc);
    if (!model.fitted) continue;
    // A simulated pH that is no number (no protons left in a shell) breaks the curve.
    std::vector<Point> curve;
    for (std::size_t j = 0; j <= profile.simulated.size(); ++j) {
      if (j < profile.simulated.size() && std::isfinite(profile.simulated[j])) {
        curve.push_back({X(j), Y(profile.simulated[j])});
        continue;
      }
      if (!curve.empty()) dc.Polyline(curve);
      curve.clear();
    }
  }
  dc.TextOut(10, 10, phFitProgress.empty() ? PhParameterLine(model) : phFitProgress);
}
