// The document's further fits on generated traces: the conjugate-gradient
// exponential fit against scipy, the user function against Fit Exponential,
// the built-in Rs, Cm, Rm response, the polynomial, the filtered
// exponentials and the RC fit, with their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "shell/ExpFitFixture.h"
#include "core/expression/FilteredFitDefault.h"
#include "core/numerics/FilterDispatch.h"
#include "core/numerics/GaussianFilter.h"
#include "platform/Profile.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/document/VudDoc.h"

using namespace expfit;

namespace {

class UserFitDocTest : public ::testing::Test {
 protected:
  UserFitDocTest() {
    platform::CurrentProfile().FromText("");
    frame = std::make_unique<CMainFrame>();
    live().AllowKeyboardInput = 0;
  }
  VudSettings& live() { return frame->live; }
  EntryResults& Slots(int e) { return doc.recording.GetResults(e); }
  const FitCurve& Curve(int e) { return doc.recording.GetFitCurve(e); }
  std::vector<std::int32_t> StoredSamples(int e) {
    auto s = doc.recording.GetEntry(e).ChannelSamples(0);
    return {s.begin(), s.end()};
  }
  // The cursor positions of sample indices c0..c4 (no zoom).
  void Cursors(int points, std::array<int, 5> c) {
    live().OffsetXLeft = live().OffsetXRight = 0.0;
    for (std::size_t i = 0; i < 5; ++i) live().Cursor[i] = Position(c[i], points);
  }
  std::array<int, 5> Indexes(int entry) {
    std::array<int, 5> c{};
    doc.CursorIndexes(entry, c.data());
    return c;
  }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  std::unique_ptr<CMainFrame> frame;
  CVudDoc doc;
};

}  // namespace

// The residual of cg_descent on the noisy two-exponential trace of the
// exponential fit's scipy test: scipy.optimize.least_squares on the same
// samples (tests/data/expfits/two_exp_reference.py, run once with Debian's
// python3-scipy 1.10.1) gives 13444511.842111185.
TEST_F(UserFitDocTest, CgDescentComesWithinAThousandthOfScipy) {
  constexpr double kScipyResidual = 13444511.842111185;
  const int points = 1000;
  Noise noise;
  std::vector<double> trace(points);
  for (int i = 0; i < points; ++i)
    trace[static_cast<std::size_t>(i)] =
        std::trunc(-300.0 + 4000.0 * std::exp(-i / 30.0) + 2000.0 * std::exp(-i / 250.0)) + noise.Next();
  doc.recording = MakeRecording({{[&](int i) { return trace[static_cast<std::size_t>(i)]; }}}, points);
  SetCursors(live(), points, 0, points - 1, 500);
  auto c = Indexes(0);
  ASSERT_TRUE(doc.FitExpsCgDescent(0, c.data(), 2));
  EXPECT_LE(doc.lastFitError, 1.001 * kScipyResidual);
  EXPECT_GE(doc.lastFitError, 0.999999 * kScipyResidual);
  const double taus[] = {Slots(0)[14] / kInterval, Slots(0)[15] / kInterval};
  EXPECT_NEAR(std::min(taus[0], taus[1]), 30.84, 0.5);
  EXPECT_NEAR(std::max(taus[0], taus[1]), 259.1, 5);
}

// n = 1 zeroes every other time-constant and coefficient slot; a blue cursor
// after the fit start moves to it, so the curve is the fit window.
TEST_F(UserFitDocTest, CgDescentSlotsAndSpan) {
  const int points = 300;
  doc.recording = MakeRecording({{Exponentials(100, {{3000, 30}})}}, points);
  for (int i = 14; i < 74; ++i) Slots(0)[i] = 7.0;
  SetCursors(live(), points, 20, 250, 270);
  auto c = Indexes(0);
  ASSERT_TRUE(doc.FitExpsCgDescent(0, c.data(), 1));
  EXPECT_NEAR(Slots(0)[14], 30 * kInterval, 0.005 * 30 * kInterval);
  EXPECT_NEAR(Slots(0)[44], 100 * kScale, 2 * kScale);
  EXPECT_NEAR(Slots(0)[45], 3000 * kScale * std::exp(-20 / 30.0), 5 * kScale);
  for (int i = 15; i < 44; ++i) EXPECT_EQ(Slots(0)[i], 0.0) << i;
  for (int i = 46; i < 74; ++i) EXPECT_EQ(Slots(0)[i], 0.0) << i;
  EXPECT_EQ(Curve(0).start, 20);
  EXPECT_EQ(Curve(0).Count(), 231);
  EXPECT_NEAR(Slots(0)[3], (100 + 3000 * std::exp(-20 / 30.0)) * kScale, 2 * kScale);
}

// A0 exp(-x/A1) + A2 of the user function is Fit Exponential's model: the
// same trace gives the same numbers (x in s from the curve start), and the
// same residual in A^2.
TEST_F(UserFitDocTest, UserFunctionAgreesWithFitExponential) {
  const int points = 400;
  Noise noise(99);
  std::vector<double> trace(points);
  for (int i = 0; i < points; ++i)
    trace[static_cast<std::size_t>(i)] = std::trunc(150.0 + 3000.0 * std::exp(-i / 40.0)) + noise.Next();
  doc.recording = MakeRecording({{[&](int i) { return trace[static_cast<std::size_t>(i)]; }}}, points);
  SetCursors(live(), points, 30, 380, 30);
  auto c = Indexes(0);
  ASSERT_TRUE(doc.FitExponential(0, c.data(), 1));
  const double tau = Slots(0)[14], offset = Slots(0)[44], amplitude = Slots(0)[45];
  const double expResidual = doc.lastFitError;
  const FitCurve expCurve = Curve(0);

  live().UserFunction = "A[0]*EXP(-X/A[1])+A[2]";
  live().A[0] = 2e-9;
  live().A[1] = 5e-3;
  // The simplex's steps are relative: a start value of 0 would stay 0.
  live().A[2] = 50 * kScale;
  live().AFit.fill(0);
  live().AFit[0] = live().AFit[1] = live().AFit[2] = 1;
  live().MaxIter = 3000;
  live().StepSize = 0.3;
  c = Indexes(0);
  ASSERT_TRUE(doc.FitUserFunction(0, c.data(), 1, 0, 0, nullptr));
  EXPECT_NEAR(live().A[0], amplitude, 1e-4 * std::fabs(amplitude));
  EXPECT_NEAR(live().A[1], tau, 1e-4 * tau);
  EXPECT_NEAR(live().A[2], offset, 1e-3 * std::fabs(offset));
  // The curve is the fit window: the same residual, in A^2.
  EXPECT_NEAR(doc.lastFitError, expResidual * kScale * kScale, 2e-3 * expResidual * kScale * kScale);
  EXPECT_EQ(Slots(0).parameterCount, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Slots(0)[44 + i], live().A[static_cast<std::size_t>(i)]);
  ASSERT_EQ(Curve(0).start, expCurve.start);
  ASSERT_EQ(Curve(0).Count(), expCurve.Count());
  for (int i = 0; i < Curve(0).Count(); i += 37) EXPECT_NEAR(Curve(0).values[i], expCurve.values[i], 1) << i;
  EXPECT_NEAR(Slots(0)[3], expCurve.values[0] * kScale, 1.5 * kScale);
}

// An unflagged parameter keeps its value and is still reported.
TEST_F(UserFitDocTest, UnflaggedParameterIsReported) {
  const int points = 100;
  doc.recording = MakeRecording({{Exponentials(0, {{1000, 20}})}}, points);
  SetCursors(live(), points, 0, 99, 0);
  live().UserFunction = "A[0]*EXP(-X/A[1])";
  live().A[0] = 8e-10;
  live().A[1] = 3e-3;
  live().AFit.fill(0);
  live().AFit[0] = 1;
  auto c = Indexes(0);
  ASSERT_TRUE(doc.FitUserFunction(0, c.data(), 1, 0, 0, nullptr));
  EXPECT_EQ(live().A[1], 3e-3);
  EXPECT_EQ(Slots(0)[45], 3e-3);
  EXPECT_EQ(Slots(0).parameterCount, 2);
}

// Refusals come before anything changes.
TEST_F(UserFitDocTest, UserFunctionRefusalsChangeNothing) {
  const int points = 100;
  doc.recording = MakeRecording({{Exponentials(0, {{1000, 20}})}}, points);
  FitCurve& curve = doc.recording.GetFitCurve(0);
  curve.present = 1;
  curve.start = 3;
  curve.values = {1, 2, 3};
  Slots(0)[44] = 5;
  live().UserFunction = "A[0]*EXP(-X/A[1])";
  live().AFit.fill(0);
  live().AFit[0] = 1;
  live().UseMarkov = 0;
  struct Case {
    std::array<int, 5> cursors;
    int filtered;
    const char* text;
  };
  const Case cases[] = {
      // Cursor 0 right of cursor 2 in the filtered mode.
      {{50, 60, 40, 90, 55}, 1, "The fit window does not lie inside the curve of the cursors. Nothing was fitted."},
      // The blue cursor left of the curve start.
      {{40, 45, 50, 90, 30}, 1, "The start of the response (blue cursor) lies outside the fitted curve."},
  };
  for (const Case& k : cases) {
    ui.ClearRecords();
    Cursors(points, k.cursors);
    auto c = Indexes(0);
    EXPECT_FALSE(doc.FitUserFunction(0, c.data(), 1, 0, k.filtered, nullptr));
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, k.text);
  }
  live().UserFunction = "A[0]*EXP(-X/A[1]";
  ui.ClearRecords();
  auto c = Indexes(0);
  EXPECT_FALSE(doc.FitUserFunction(0, c.data(), 1, 0, 0, nullptr));
  EXPECT_EQ(ui.MessageLog(), "[Sorry] Function not valid\n");
  live().UserFunction = "A[0]";
  live().UseMarkov = 1;  // no application, so no model
  ui.ClearRecords();
  EXPECT_FALSE(doc.FitUserFunction(0, c.data(), 1, 0, 0, nullptr));
  EXPECT_EQ(ui.MessageLog(), "[Sorry] Model not ready\n");
  EXPECT_EQ(Curve(0).values, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(Slots(0)[44], 5);
}

// A step response made with the built-in Rs, Cm, Rm expression and the
// digital filter gives back Rs, Cm and Rm; the blue cursor stays within the
// window.
TEST_F(UserFitDocTest, BuiltInRsCmRmResponseGivesBackItsParameters) {
  const int points = 400, step = 50;
  const double dt = 1e-5, frequency = 20000;
  const double truth[6] = {5, 20, 500, -80, -60, 0};  // MOhm, pF, MOhm, mV, mV, mV
  const ExprNode* tree = DefaultFilteredFitFunction().Tree();
  ASSERT_NE(tree, nullptr);
  ExprTables tables;
  tables.a = std::span<const double>(truth, 6);
  const double holding = (truth[3] - truth[5]) * 1e-9 / (truth[0] + truth[2]);
  std::vector<double> model(points), filtered(points);
  for (int i = 0; i < points; ++i)
    model[static_cast<std::size_t>(i)] = i < step ? holding : tree->Evaluate((i - step) * dt, tables);
  FilterDoubles(DigitalFilterSettings{}, dt * frequency, model.data(), filtered.data(), points);
  doc.recording = MakeRecording({{[&](int i) { return filtered[static_cast<std::size_t>(i)] / kScale; }}}, points);
  doc.recording.GetSeries(0).SampleTime = dt;

  live().RCFilterFrequency = frequency;
  live().FilteredFitFilterType = 0;
  live().FitTimeZero = 0;
  live().MoveBlueCursor = 1;
  live().MaxIter = 4000;
  live().A = {};
  live().A[0] = 4;
  live().A[1] = 25;
  live().A[2] = 400;
  live().A[3] = truth[3];
  live().A[4] = truth[4];
  live().AFit.fill(0);
  live().AFit[0] = live().AFit[1] = live().AFit[2] = 1;
  // Red cursors before the step, the fit from 55 on, the response at 50.
  Cursors(points, {0, 30, 55, points - 1, step});
  auto c = Indexes(0);
  ASSERT_TRUE(doc.FitUserFunction(0, c.data(), 1, 1, 1, tree));
  EXPECT_NEAR(live().A[0], truth[0], 0.01 * truth[0]);
  EXPECT_NEAR(live().A[1], truth[1], 0.01 * truth[1]);
  EXPECT_NEAR(live().A[2], truth[2], 0.03 * truth[2]);
  EXPECT_EQ(Curve(0).start, 0);
  EXPECT_EQ(Curve(0).Count(), points);
  EXPECT_NEAR(live().Cursor[4], step / (points - 1.0), 1e-12);

  // A zoom that hides the response puts the blue cursor at the window's edge.
  live().OffsetXLeft = 0.5;
  live().Cursor = {0.0, 0.01, 0.02, 0.9, 0.01};
  auto z = Indexes(0);
  z[0] = 0;
  z[1] = 30;
  z[2] = 55;
  z[4] = step;
  live().AFit.fill(0);
  ASSERT_TRUE(doc.FitUserFunction(0, z.data(), 1, 1, 1, tree));
  EXPECT_EQ(live().Cursor[4], 0.0);
}

TEST_F(UserFitDocTest, PolynomialOfTheSettingsComponents) {
  const int points = 200;
  // 1000 + 20 k - 0.5 k^2 + 0.001 k^3 in the sample k from the span's middle.
  auto cubic = [](double k) { return 1000 + 20 * k - 0.5 * k * k + 0.001 * k * k * k; };
  const int start = 40, length = 101;  // middle at 90
  doc.recording = MakeRecording({{[&](int i) { return std::round(cubic(i - (start + length / 2))); }}}, points);
  SetCursors(live(), points, start, start + length - 1, start);
  live().NumberOfComponents = 4;
  ASSERT_TRUE(doc.FitPolynomial(0));
  EXPECT_NEAR(Slots(0)[44], 1000 * kScale, 0.5 * kScale);
  EXPECT_NEAR(Slots(0)[45], 20 / kInterval * kScale, 1e-3 * 20 / kInterval * kScale);
  EXPECT_NEAR(Slots(0)[46], -0.5 / kInterval / kInterval * kScale, 1e-3 * 0.5 / kInterval / kInterval * kScale);
  EXPECT_NEAR(Slots(0)[47], 0.001 / std::pow(kInterval, 3) * kScale, 1e-2 * 0.001 / std::pow(kInterval, 3) * kScale);
  EXPECT_EQ(Slots(0)[48], length);
  EXPECT_EQ(Curve(0).start, start);
  EXPECT_EQ(Curve(0).Count(), length);
  EXPECT_NEAR(Slots(0)[3], cubic(-50) * kScale, 1.5 * kScale);
  for (int i = 0; i < length; i += 10) EXPECT_NEAR(Curve(0).values[i], cubic(i - 50), 1.0) << i;

  // 30 coefficients put the span length into slot 74; 31 or 0 fit nothing.
  live().NumberOfComponents = 30;
  ASSERT_TRUE(doc.FitPolynomial(0));
  EXPECT_EQ(Slots(0)[74], length);
  for (int m : {0, 31}) {
    live().NumberOfComponents = m;
    Slots(0)[44] = 9;
    EXPECT_FALSE(doc.FitPolynomial(0));
    EXPECT_EQ(Slots(0)[44], 9);
  }
}

// The filtered exponential fit of one entry: the voltage step and onset of
// the relevant segment, the parameter array it leaves, its restart from
// that array one sample earlier, and its refusals.
TEST_F(UserFitDocTest, FilteredExponentialsAndTheParameterArray) {
  const int points = 300, onset = 100;
  StimSegment a, b;
  a.V = -0.08;
  a.T = onset * kInterval;
  b.V = -0.02;
  b.T = 0.02;
  std::vector<std::int32_t> model(points), data(points);
  for (int i = 0; i < points; ++i)
    model[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(i < onset + 3 ? 0 : 300 + 4000 * std::exp(-(i - onset - 3) / 15.0));
  FilterInts(DigitalFilterSettings{}, 0.1, model.data(), data.data(), points);
  doc.recording = MakeRecording({{[&](int i) { return data[static_cast<std::size_t>(i)]; }}}, points, {a, b});
  live().RelevantSegment = 1;
  live().MaxIter = 3000;
  live().LeakSubtract = 1;
  Cursors(points, {60, 80, onset, 280, onset + 8});
  auto c = Indexes(0);
  ASSERT_TRUE(doc.FitFilteredExponentials(0, c.data(), 1, 0.1 / kInterval, 0));
  EXPECT_NEAR(Slots(0)[14], 15 * kInterval, 0.01 * 15 * kInterval);
  EXPECT_NEAR(Slots(0)[44], 300 * kScale, 5 * kScale);
  EXPECT_NEAR(Slots(0)[45], 4000 * kScale, 40 * kScale);
  // Start relative to the onset, the step, then offset, amplitude, tau.
  const auto& A = live().A;
  EXPECT_EQ(A[0], 3);
  EXPECT_NEAR(A[1], 0.06, 1e-12);
  EXPECT_EQ(A[2], Slots(0)[44]);
  EXPECT_EQ(A[3], Slots(0)[45]);
  EXPECT_EQ(A[4], Slots(0)[14]);
  EXPECT_EQ(Curve(0).start, 60);
  EXPECT_EQ(Curve(0).Count(), 221);
  // The curve is the filtered model while leak subtraction is on.
  EXPECT_NEAR(Curve(0).values[onset + 3 - 60], data[onset + 3], 30);

  // From the array, the start may not move (cursor 4 on cursor 2): one
  // sample before the previous fitted start.
  Cursors(points, {60, 80, onset, 280, onset});
  c = Indexes(0);
  ASSERT_TRUE(doc.FitFilteredExponentials(0, c.data(), 1, 0.1 / kInterval, 1));
  EXPECT_EQ(A[0], 2);

  // Refusals: a start from the array outside the window, or no time
  // constant to start from; nothing changes.
  const EntryResults before = Slots(0);
  live().A[0] = 500;
  ui.ClearRecords();
  EXPECT_FALSE(doc.FitFilteredExponentials(0, c.data(), 1, 0.1 / kInterval, 1));
  live().A[0] = 3;
  live().A[4] = 0;
  EXPECT_FALSE(doc.FitFilteredExponentials(0, c.data(), 1, 0.1 / kInterval, 1));
  EXPECT_EQ(ui.Messages().size(), 2u) << ui.MessageLog();
  EXPECT_EQ(Slots(0), before);
}

// Without stimulus segments the step and the onset are 0.
TEST_F(UserFitDocTest, FilteredExponentialsWithoutSegments) {
  const int points = 200;
  doc.recording = MakeRecording({{[](int i) { return i < 50 ? 0.0 : 2000 * std::exp(-(i - 50) / 10.0); }}}, points);
  live().RelevantSegment = 3;
  Cursors(points, {20, 30, 50, 190, 50});
  auto c = Indexes(0);
  ASSERT_TRUE(doc.FitFilteredExponentials(0, c.data(), 1, 1000, 0));
  EXPECT_EQ(live().A[1], 0.0);
  EXPECT_EQ(live().A[0], 50);
}

// Two entries, steps of 20 and 40 mV, one shared exponential and the
// transient through Rs = 10 MOhm into Cm = 20 pF: A[0] and A[1] come back;
// No to "Subtract RC" keeps the samples, Yes copies the entries into the
// trace clipboard and subtracts the transient.
TEST_F(UserFitDocTest, RcFitGivesBackRsAndCm) {
  const int points = 200, step = 20;
  const double dt = 1e-5, frequency = 20000;
  StimSegment a, b;
  a.V = -0.08;
  a.T = step * dt;
  b.V = -0.06;
  b.DV = 0.02;
  b.T = 0.01;
  const double R = 10e6 * kScale, tauRC = 10.0 * 20.0 / 1e6 / dt, tau = 60;
  const double deltaV[] = {0.02, 0.04};
  std::vector<std::vector<double>> data(2, std::vector<double>(points));
  for (int k = 0; k < 2; ++k) {
    std::vector<double> x(points);
    for (int i = 0; i < points; ++i)
      x[static_cast<std::size_t>(i)] =
          i < step ? 0.0 : 100 * (k + 1) - 500 * (k + 1) * std::exp(-(i - step) / tau) + deltaV[k] / R * std::exp(-(i - step) / tauRC);
    GaussianFilterDefault(dt * frequency, x.data(), data[static_cast<std::size_t>(k)].data(), points, false);
  }
  doc.recording = MakeRecording({{[&](int i) { return data[0][static_cast<std::size_t>(i)]; },
                                  [&](int i) { return data[1][static_cast<std::size_t>(i)]; }}},
                                points, {a, b});
  doc.recording.GetSeries(0).SampleTime = dt;
  live().RelevantSegment = 1;
  live().MaxIter = 6000;
  Cursors(points, {0, 10, step, points - 1, step + 5});
  auto c = Indexes(0);

  // Refusals first: no earlier fit, then A[0] = 0, then a start outside.
  ui.ClearRecords();
  live().A[0] = 8;
  live().A[1] = 25;
  live().A[2] = 0;
  EXPECT_FALSE(doc.FitRcFilteredCommonExps(0, 1, c.data(), 1, frequency));
  Slots(0)[14] = 50 * dt;
  for (int e = 0; e < 2; ++e) {
    Slots(e)[44] = 100 * (e + 1) * kScale;
    Slots(e)[45] = -450 * (e + 1) * kScale;
  }
  live().A[0] = 0;
  EXPECT_FALSE(doc.FitRcFilteredCommonExps(0, 1, c.data(), 1, frequency));
  live().A[0] = 8;
  live().A[2] = points - step;  // the start is fixed (blue right of green) but outside the span
  EXPECT_FALSE(doc.FitRcFilteredCommonExps(0, 1, c.data(), 1, frequency));
  EXPECT_EQ(ui.Messages().size(), 3u) << ui.MessageLog();
  EXPECT_FALSE(Curve(0).present);

  live().A[2] = 0;
  const auto before = StoredSamples(1);
  ui.ClearRecords();
  ui.AnswerMessage(platform::IDNO);
  ASSERT_TRUE(doc.FitRcFilteredCommonExps(0, 1, c.data(), 1, frequency));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Subtract RC");
  EXPECT_EQ(ui.Messages()[0].caption, "Please confirm");
  EXPECT_FALSE(ui.Messages()[0].owned);
  EXPECT_NEAR(live().A[0], 10, 0.2);
  EXPECT_NEAR(live().A[1], 20, 0.4);
  EXPECT_EQ(live().A[2], 0);
  EXPECT_NEAR(Slots(0)[14], tau * dt, 0.02 * tau * dt);
  EXPECT_EQ(StoredSamples(1), before);
  EXPECT_TRUE(Curve(1).present);

  ui.AnswerMessage(platform::IDYES);
  ASSERT_TRUE(doc.FitRcFilteredCommonExps(0, 1, c.data(), 1, frequency));
  EXPECT_EQ(frame->traceClipboard.EntryCount(), 2);
  EXPECT_EQ(frame->traceClipboard.recording.GetEntry(1).ChannelSamples(0)[step + 5], before[step + 5]);
  const auto after = StoredSamples(1);
  for (int i = 0; i < step - 5; ++i) EXPECT_EQ(after[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)]);
  for (int i = step + 8; i < points; i += 23)
    EXPECT_NEAR(after[static_cast<std::size_t>(i)], 200 - 1000 * std::exp(-(i - step) / tau), 20) << i;
}

// A user function on 200000 samples lets the window take its events inside
// each evaluation (the scripted clock passes a tenth of a second every ten
// questions, and an evaluation asks one per 4096 samples): STOP pressed at
// the second pass, within the first evaluation, ends the fit in its first
// round. The start is its best point: it is kept, the curve drawn from it,
// and the entry's curve says the fit was stopped.
TEST_F(UserFitDocTest, LongUserFunctionAnswersStopWithinItsFirstEvaluation) {
  const int points = 200000;
  doc.recording = MakeRecording({{Exponentials(0, {{1000, 20000}})}}, points);
  SetCursors(live(), points, 0, points - 1, 0);
  live().UserFunction = "A[0]*EXP(-X/A[1])";
  live().A[0] = 8e-10;
  live().A[1] = 3e-3;
  live().AFit.fill(0);
  live().AFit[0] = live().AFit[1] = 1;
  live().ShowStopButton = 1;
  const StopButtonGuard stop(frame.get());
  const int before = ui.Polls();
  ui.PressStopAtPoll(2);
  auto c = Indexes(0);
  ASSERT_TRUE(doc.FitUserFunction(0, c.data(), 1, 0, 0, nullptr));
  EXPECT_EQ(Curve(0).warning, "Not converged: stopped by the user");
  // Only the start was evaluated: the stop came within the first round.
  EXPECT_EQ(live().A[0], 8e-10);
  EXPECT_EQ(live().A[1], 3e-3);
  // The first evaluation and the curve's, about five passes each.
  EXPECT_LE(ui.Polls() - before, 20);
  bool named = false;
  for (const auto& t : ui.MainWindowTexts()) named = named || t.text.ends_with("(STOP ends the fit)");
  EXPECT_TRUE(named) << "the keyboard is off in these tests";
}
