// What the analysis pane shows of the last fit, through the commands as the
// user gives them: the lines of that fit's own results (its initial value
// only where it has one, its own parameters), and the values read off the
// fit from its parameters rather than from its curve's integers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/util/NumberText.h"
#include "fitting/CurveValue.h"
#include "platform/scripted/RecordingCanvas.h"
#include "shell/EditingFrameFixture.h"
#include "shell/ExpFitFixture.h"
#include "shell/fitting/ExpFitCommands.h"
#include "shell/fitting/UserFitCommands.h"
#include "shell/view/VudView.h"

namespace {

using expfit::kInterval;
using expfit::kScale;

constexpr int kPoints = 400;
// What the page adds to a figure read at the blue cursor (95), 7 samples
// before the fitted points (102..399).
const std::string kSevenBefore = "  (the model extrapolated 7 samples before the fitted range)";
// A step at sample 100 from 0 to a decay of 20 samples onto 100, with a
// little noise, in sample units of 1 pA: the integers of a curve lie up
// to a whole pA from the model they hold.
double Response(int i) {
  if (i < 100) return (i * 7919 % 13) - 6;
  return 100.0 + 2000.0 * std::exp(-(i - 100) / 20.0) + (i * 7919 % 13) - 6;
}

class FitPaneTest : public ::testing::Test, public EditingFrame {
 protected:
  FitPaneTest() : FitPaneTest(expfit::MakeRecording({{Response}}, kPoints)) {}
  explicit FitPaneTest(Recording recording) {
    Open(std::move(recording));
    Live().AllowKeyboardInput = 0;
    Live().OffsetXLeft = Live().OffsetXRight = 0.0;
    // Red 10..80 (the baseline), green 102..399, blue 95.
    const int cursors[5] = {10, 80, 102, 399, 95};
    for (int c = 0; c < 5; ++c) Live().Cursor[static_cast<std::size_t>(c)] = expfit::Position(cursors[c], kPoints);
    Live().NumberOfComponents = 1;
    SelectEntry(0);
  }

  // The lines of the pane's general page for the selected entry.
  std::vector<std::string> PaneLines() {
    CVudView& view = *splitt->GetMainView();
    ui.Screen().Attach(view, {900, 700});
    view.OnViewGeneral();
    platform::RecordingCanvas canvas(900, 700);
    view.OnPaint(canvas);
    std::vector<std::string> lines;
    for (const platform::CanvasOp* op : canvas.OpsOf(platform::CanvasOp::Kind::Text))
      if (op->points[0].x == 5) lines.push_back(op->text);
    return lines;
  }
  static bool Starts(const std::string& line, const std::string& with) { return line.rfind(with, 0) == 0; }
  static int Count(const std::vector<std::string>& lines, const std::string& with) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return Starts(l, with); }));
  }
  static std::string Line(const std::vector<std::string>& lines, const std::string& with) {
    for (const std::string& l : lines)
      if (Starts(l, with)) return l;
    return {};
  }
  EntryResults& Slots() { return doc.recording.GetResults(0); }

  void FilteredExp() {
    Answer("2000");                    // "frequency"
    ui.AnswerMessage(platform::IDNO);  // "Use array for start values"
    ASSERT_TRUE(Command(user_fit_command::kFilteredExp));
  }
};

// The initial value is the last fit's, or none: a filtered fit has none
// and empties the line (it kept a zero-slope fit's 2.93e-10 under filtered
// fits whose components added up to 460 pA, and a product's through two
// filtered fits). Where a fit has one, it and IMax come from the fit's
// parameters: the product's from amp (1 + d e^(-t/tauA)) (1 + e e^(-t/tauB))
// over the curve, not from its integers.
TEST_F(FitPaneTest, TheInitialValueIsTheLastFitsOwnOrNone) {
  // The unfiltered model is the curve: its peak is the response's start.
  Live().LeakSubtract = 0;
  enum class Fit { ZeroSlope, Filtered, Product };
  const struct {
    const char* what;
    Fit fit;
    int components;
  } steps[] = {{"zero slope", Fit::ZeroSlope, 2},
               {"filtered after zero slope", Fit::Filtered, 1},
               {"product", Fit::Product, 1},
               {"filtered after the product", Fit::Filtered, 1},
               {"filtered again", Fit::Filtered, 1}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    Live().NumberOfComponents = step.components;
    ui.ClearRecords();
    switch (step.fit) {
      case Fit::ZeroSlope: ASSERT_TRUE(Command(exp_fit_command::kFitExpsZeroSlope)); break;
      case Fit::Filtered: FilteredExp(); break;
      case Fit::Product: ASSERT_TRUE(Command(exp_fit_command::kFitProductTwoExps)); break;
    }
    ASSERT_TRUE(doc.recording.GetFitCurve(0).present);
    const EntryResults& r = Slots();
    const std::vector<std::string> lines = PaneLines();
    ASSERT_EQ(Count(lines, "IMax "), 1);
    if (step.fit == Fit::Filtered) {
      EXPECT_EQ(Count(lines, "initial value"), 0);
      EXPECT_EQ(r[3], 0.0);
      // The offset plus the amplitude of its decay, at the response's start.
      EXPECT_NEAR(r[5], r[44] + r[45], 1e-9 * std::fabs(r[5]));
      continue;
    }
    ASSERT_EQ(Count(lines, "initial value"), 1);
    // Read at the blue cursor, 7 samples before the fitted points.
    EXPECT_EQ(Line(lines, "initial value"), "initial value " + SignificantText(r[3], 8) + kSevenBefore);
    // The model of the parameters at each point of the curve (times from
    // its start, in samples).
    const auto model = [&](int i) {
      const double t = i * kInterval;
      if (step.fit == Fit::Product)
        return r[44] * (1 + r[45] * std::exp(-t / r[14])) * (1 + r[46] * std::exp(-t / r[15]));
      // The zero-slope fit's second component may run out below a sample.
      return r[44] + r[45] * std::exp(-t / r[14]) + (r[46] == 0.0 ? 0.0 : r[46] * std::exp(-t / r[15]));
    };
    EXPECT_NEAR(r[3], model(0), 1e-9 * std::fabs(model(0)));
    const int count = doc.recording.GetFitCurve(0).Count();
    double peak = 0.0;
    for (int i = 0; i < count; ++i)
      if (std::fabs(model(i)) > std::fabs(peak)) peak = model(i);
    EXPECT_NEAR(r[5], peak, 1e-9 * std::fabs(peak));
    EXPECT_EQ(Line(lines, "IMax ").rfind("IMax " + SignificantText(r[5], 8) + "    TMax ", 0), 0u);
  }
}

// A fit of the user's function or a polynomial shows its own parameters,
// not the time constants an earlier exponential fit left in the slots; the
// polynomial's initial value is the polynomial at the curve's start.
TEST_F(FitPaneTest, FitsOfParametersShowTheirOwn) {
  ASSERT_TRUE(Command(exp_fit_command::kFitExponential));
  ASSERT_GT(Slots()[14], 0.0);
  ASSERT_EQ(Count(PaneLines(), "tau "), 1);

  Live().UserFunction = "A[0]*EXP(-X/A[1])+A[2]";
  Live().A[0] = 2e-9;
  Live().A[1] = 2e-3;
  Live().A[2] = 50 * kScale;
  Live().AFit.fill(0);
  Live().AFit[0] = Live().AFit[1] = Live().AFit[2] = 1;
  Live().FirstRecord = Live().LastRecord = 0;
  ui.AnswerDialogOk();
  ASSERT_TRUE(Command(user_fit_command::kFitWithUserFunction));
  std::vector<std::string> lines = PaneLines();
  EXPECT_EQ(Count(lines, "tau "), 0);
  EXPECT_EQ(Slots()[14], 0.0) << "no time constant of the exponential fit is left";
  EXPECT_EQ(Line(lines, "A[0] "), "A[0] " + SignificantText(Slots()[44], 8) + "  A[1] " +
                                      SignificantText(Slots()[45], 8) + "  A[2] " + SignificantText(Slots()[46], 8));
  EXPECT_EQ(Count(lines, "initial value "), 1);

  Live().NumberOfComponents = 3;
  ASSERT_TRUE(Command(user_fit_command::kFitPolynomial));
  lines = PaneLines();
  EXPECT_EQ(Count(lines, "tau "), 0);
  EXPECT_EQ(Count(lines, "A["), 0);
  EXPECT_EQ(Count(lines, "c[k] t^k summed"), 1);
  EXPECT_EQ(Line(lines, "c[0] "), "c[0] " + SignificantText(Slots()[44], 8) + "  c[1] " +
                                      SignificantText(Slots()[45], 8) + "  c[2] " + SignificantText(Slots()[46], 8));
  // The curve from the blue cursor (95) to the right green one, t in s from
  // its middle: its first point at t = -(305 / 2) samples, truncated.
  const int length = 399 - 95 + 1;
  const double t0 = -(length / 2) * kInterval;
  const double start = Slots()[44] + Slots()[45] * t0 + Slots()[46] * t0 * t0;
  EXPECT_NEAR(Slots()[3], start, 1e-9 * std::fabs(start));
  EXPECT_EQ(Line(lines, "initial value"), "initial value " + SignificantText(Slots()[3], 8) + kSevenBefore);
}

// A figure read off the curve outside the fitted points is the model
// extrapolated, which the page says with how far: a plain fit of 1 on
// 200..399, the decay run out there, with the blue cursor at 20 (its
// initial value 180 samples before the fitted points), a fit of 2 on
// 102..300 drawn on to the blue cursor at 399 (its final value 99 samples
// after them), and a fit of 1 on 102..399 with the blue cursor inside
// (nothing to say). The fit of 3 on 200..399 with the blue cursor at 20
// holds two components shorter than a sample, too large to hold 180
// samples back: its amplitudes and initial value are given at the first
// fitted point (nothing extrapolated). IMax and IMin lie where the model of
// the stored parameters is largest and smallest over the curve from there;
// IMin and the final value, which the page shows nowhere else, get a line
// only where they are extrapolated.
TEST_F(FitPaneTest, FiguresOutsideTheFittedRangeSaySo) {
  Live().LeakSubtract = 0;
  const struct {
    int c2, c3, c4, components;
  } cases[] = {{200, 399, 20, 1}, {200, 399, 20, 3}, {102, 300, 399, 2}, {102, 399, 200, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "green " << c.c2 << ".." << c.c3 << ", blue " << c.c4);
    const int cursors[5] = {10, 80, c.c2, c.c3, c.c4};
    for (int k = 0; k < 5; ++k) Live().Cursor[static_cast<std::size_t>(k)] = expfit::Position(cursors[k], kPoints);
    Live().NumberOfComponents = c.components;
    ASSERT_TRUE(Command(exp_fit_command::kFitExponential));
    const EntryResults& r = Slots();
    const int start = std::min(c.c2, c.c4) + doc.recording.GetFitCurve(0).initialAt, end = std::max(c.c3, c.c4);
    // The model of the stored parameters at entry sample i.
    const auto model = [&](int i) {
      double y = r[44];
      for (int j = 0; j < c.components; ++j) y += r[45 + j] * std::exp(-(i - start) * kInterval / r[14 + j]);
      return y;
    };
    int peak = start, lowest = start;
    for (int i = start; i <= end; ++i) {
      if (std::fabs(model(i)) > std::fabs(model(peak))) peak = i;
      if (model(i) < model(lowest)) lowest = i;
    }
    const auto note = [&](int i) -> std::string {
      if (i < c.c2) return "  (the model extrapolated " + std::to_string(c.c2 - i) + " samples before the fitted range)";
      if (i > c.c3) return "  (the model extrapolated " + std::to_string(i - c.c3) + " samples after the fitted range)";
      return "";
    };
    const std::vector<std::string> lines = PaneLines();
    EXPECT_EQ(Line(lines, "IMax "), "IMax " + SignificantText(r[5], 8) + "    TMax " + SignificantText(r[9], 8) + note(peak));
    EXPECT_EQ(Line(lines, "initial value"), "initial value " + SignificantText(r[3], 8) + note(start));
    EXPECT_EQ(Line(lines, "IMin "), note(lowest).empty() ? "" : "IMin " + SignificantText(r[7], 8) + note(lowest));
    EXPECT_EQ(Line(lines, "final value "), note(end).empty() ? "" : "final value " + SignificantText(r[108], 8) + note(end));
  }
}

// A decay of 2 and 40 samples from sample 2000 on, with the same noise.
constexpr int kFarBefore = 2000;
double FarFastDecay(int i) {
  if (i < kFarBefore) return 0.0;
  const int t = i - kFarBefore;
  return 100.0 + 20000.0 * std::exp(-t / 2.0) + 5000.0 * std::exp(-t / 40.0) + (i * 7919 % 13) - 6;
}

class FarBlueCursorPaneTest : public FitPaneTest {
 protected:
  FarBlueCursorPaneTest() : FitPaneTest(expfit::MakeRecording({{FarFastDecay}}, kFarBefore + 1000)) {}
};

// The blue cursor left of the fitted range only moves the time the page
// gives the amplitudes and the initial value at: the same fit as with the
// blue cursor on the left green one, each amplitude a there shown as
// a e^(d/tau) at d samples before, IMax the model's there. At 2000 samples
// before, the fast component's 20000 e^1000 is too large to hold: the page
// gives the amplitudes and the initial value at the first fitted point and
// IMax from there on, and says so; no figure is infinite, no number, or the
// clamped curve's (2.14e9 samples at the curve start), which is where the
// curve before the fit is held.
TEST_F(FarBlueCursorPaneTest, TheBlueCursorBeforeTheRangeMovesOnlyWhereTheAmplitudesAreGiven) {
  const int points = kFarBefore + 1000;
  Live().NumberOfComponents = 2;
  const auto fitWithBlueAt = [&](int blue) {
    const int cursors[5] = {10, 80, kFarBefore, points - 1, blue};
    for (int k = 0; k < 5; ++k) Live().Cursor[static_cast<std::size_t>(k)] = expfit::Position(cursors[k], points);
    EXPECT_TRUE(Command(exp_fit_command::kFitExponential));
    return std::make_pair(doc.lastFitError, Slots());
  };
  const auto [greenError, green] = fitWithBlueAt(kFarBefore);
  EXPECT_NEAR(green[14], 2 * kInterval, 0.01 * 2 * kInterval);
  EXPECT_NEAR(green[15], 40 * kInterval, 0.01 * 40 * kInterval);
  EXPECT_NEAR(green[45], 20000 * kScale, 0.01 * 20000 * kScale);
  EXPECT_NEAR(green[46], 5000 * kScale, 0.01 * 5000 * kScale);
  const std::string said =
      "the amplitudes at the start of the curve, 2000 samples before the fitted points, are too large to hold: the "
      "amplitudes and the initial value are given at the first fitted point, IMax and IMin from there on";
  const struct {
    int blue;
    int givenBefore;  // samples before the fitted points the amplitudes are given at
    std::string beforeNote;
  } cases[] = {
      {kFarBefore - 100, 100, "  (the model extrapolated 100 samples before the fitted range)"},
      {0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blue);
    const auto [error, r] = fitWithBlueAt(c.blue);
    EXPECT_NEAR(error, greenError, 1e-9 * greenError);
    for (int i = 0; i < EntryResults::kSlotCount; ++i)
      if (i != EntryResults::kParameterCountSlot) EXPECT_TRUE(std::isfinite(r[i])) << "slot " << i;
    EXPECT_NEAR(r[44], green[44], 1e-9 * std::fabs(green[44]));
    double initial = r[44];
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(r[14 + j], green[14 + j], 1e-9 * green[14 + j]) << j;
      const double moved = green[45 + j] * std::exp(c.givenBefore * kInterval / green[14 + j]);
      EXPECT_NEAR(r[45 + j], moved, 1e-9 * std::fabs(moved)) << j;
      initial += r[45 + j];
    }
    EXPECT_NEAR(r[3], initial, 1e-9 * std::fabs(initial));
    // The decay's largest value is where the amplitudes are given.
    EXPECT_NEAR(r[5], r[3], 1e-12 * std::fabs(r[3]));
    EXPECT_NEAR(r[9], (kFarBefore - c.givenBefore) * kInterval, 1e-9);
    const FitCurve& curve = doc.recording.GetFitCurve(0);
    ASSERT_EQ(curve.start, c.blue);
    EXPECT_EQ(curve.values.front(), kCurveValueClamp);
    EXPECT_EQ(curve.warning.find(said) != std::string::npos, c.givenBefore == 0) << curve.warning;
    const std::vector<std::string> lines = PaneLines();
    EXPECT_EQ(Line(lines, "tau "), "tau " + SignificantText(r[14], 8) + " coeff " + SignificantText(r[45], 8));
    EXPECT_EQ(Line(lines, "initial value"), "initial value " + SignificantText(r[3], 8) + c.beforeNote);
    EXPECT_EQ(Line(lines, "IMax "), "IMax " + SignificantText(r[5], 8) + "    TMax " + SignificantText(r[9], 8) + c.beforeNote);
  }
}

}  // namespace
