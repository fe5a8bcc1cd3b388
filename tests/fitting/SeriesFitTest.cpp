// The series-fit engine: points from the per-entry results, the keep
// questions, the three models, the copies into the settings, and the
// points' flags, texts and pastes.
#include "fitting/SeriesFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "core/recording/SeriesFitRecord.h"
#include "core/settings/VudSettings.h"
#include "fitting/SeriesFitPoints.h"

namespace {

// The Boltzmann curve written as a user function.
constexpr const char* kBoltzmannText = "A[0]*((1-A[1])/(1+EXP((X-A[2])/A[3]))+A[1])";

// One series of `n` entries whose first segment steps from -100 mV by
// 10 mV; entry e's results hold slot s = 1000 s + e.
Recording MakeRecording(int n) {
  // The parameter count slot is left as AllocTables made it, since a value such as 1000 s + e
  // there would not be a count.
  Recording r;
  r.AllocTables(n, 1);
  Series& ser = r.GetSeries(0);
  ser.firstEntry = 0;
  ser.entryCount = n;
  StimSegment step;
  step.V = -0.1;
  step.DV = 0.01;
  step.T = 0.01;
  // Two equal segments make 1 the last valid segment index, which the clamping check relies on,
  // and give the same voltages whichever of the two is chosen.
  ser.segments = {step, step};
  for (int e = 0; e < n; ++e)
    for (int s = 0; s < EntryResults::kSlotCount; ++s)
      if (s != EntryResults::kParameterCountSlot) r.GetResults(e)[s] = 1000.0 * s + e;
  return r;
}

// Holds the settings, the record and the recording across several Fit calls in one test, so a test
// can change one setting and see what the next fit makes of the state left by the one before. The
// default range is entries 0 to 4 of series 0, five points, with x taken from the voltages of
// segment 0.
class SeriesFitEngineTest : public ::testing::Test {
 protected:
  SeriesFitEngineTest() {
    settings.FirstRecord = 0;
    settings.LastRecord = 4;
    settings.SeriesOfRange = 0;
    settings.RelevantSegment = 0;
    settings.SegmentVoltageAxis = 1;
  }
  // Builds the request from the current settings and runs the engine on the shared record. With
  // refit false the points are built anew from the recording unless a keep question is answered
  // Yes; with refit true the points already in the record are fitted and nothing is asked.
  SeriesFitOutcome Fit(bool refit = false) {
    SeriesFitRequest request;
    request.refit = refit;
    request.first = settings.FirstRecord;
    request.last = settings.LastRecord;
    request.series = settings.SeriesOfRange;
    request.mainXTable = xTable;
    // Logs the question and takes the next scripted answer off the front. Once the answers have
    // run out the reply is No, so a test that sets none gets its points rebuilt.
    request.keepPoints = [this](const std::string& question) {
      questions.push_back(question);
      const bool yes = !answers.empty() && answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return yes;
    };
    // Counts polls down: 0 stops at the first poll, 2 lets two polls pass and stops at the third.
    // After the stop the counter is -1, so later polls do not stop again; a negative start value
    // never stops.
    request.stop = [this] { return stopAfter >= 0 && stopAfter-- == 0; };
    return RunSeriesFit(record, recording, settings, request);
  }
  // Points (x, y) with the Boltzmann curve of p at x = -100 .. 40 step 10.
  void BoltzmannPoints(const double* p) {
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 15; ++i) {
      const double x = -100.0 + 10.0 * i;
      points.emplace_back(x, BoltzmannFit::Value(x, p));
    }
    SetPastedPoints(record, points);
    // Clears the pasted mark, so these count as ordinary points. Callers must then fit with refit
    // true, because a plain Fit would replace them by points from the recording.
    record.pasted = 0;
  }

  // Six entries, one more than the default range uses, so 5 is the last valid entry and 6 the
  // first one outside.
  Recording recording = MakeRecording(6);
  SeriesFitRecord record;
  VudSettings settings;
  std::vector<double> xTable;
  std::vector<std::string> questions;
  std::vector<bool> answers;
  int stopAfter = -1;
};

TEST(SeriesFitYChoice, SlotOfEachChoice) {
  struct Case {
    int quantity, index, slot;
  };
  // The index matters for quantity 7, which gives slot 44 + index for 0 to 60: 5 gives 49 and 60
  // gives 104. An index outside that, 61 or -1, falls back to 44. Quantities outside the list, 17
  // and -3, fall back to slot 1.
  const Case cases[] = {{0, 0, 1},    {1, 0, 3},    {2, 0, 4},    {3, 0, 12},  {4, 0, 14},   {5, 0, 15},
                        {6, 0, 1},    {7, 5, 49},   {7, 60, 104}, {7, 61, 44}, {7, -1, 44},  {8, 0, 2},
                        {9, 0, 5},    {10, 0, 6},   {11, 0, 7},   {12, 0, 8},  {13, 0, 11},  {14, 0, 105},
                        {15, 0, 106}, {16, 0, 108}, {17, 0, 1},   {-3, 0, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(SeriesFitResultSlot(c.quantity, c.index), c.slot) << c.quantity << " / " << c.index;
}

TEST_F(SeriesFitEngineTest, PointsFromSegmentVoltagesAndResults) {
  settings.SeriesFitQuantity = 2;  // integral, slot 4
  settings.InvertYData = 1;
  settings.LastRecord = 3;
  Fit();
  ASSERT_TRUE(record.valid);
  ASSERT_EQ(record.pointCount, 4);
  for (int i = 0; i < 4; ++i) {
    // Segment voltages are in volts and x is in mV: entry 2 has -0.1 + 2 * 0.01 = -0.08 V, so x =
    // -80. The conversion can round, hence the tolerance, while the y values are whole numbers and
    // compare exactly.
    EXPECT_NEAR(record.x[i], -100.0 + 10.0 * i, 1e-9);
    EXPECT_EQ(record.y[i], -(4000.0 + i));
  }
  EXPECT_EQ(record.xIsVoltage, 1);
  EXPECT_EQ(record.firstEntry, 0);
  EXPECT_EQ(record.lastEntry, 3);

  settings.RelevantSegment = 7;  // clamped to the last segment, 1
  Fit();
  EXPECT_EQ(record.relevantSegment, 1);
  settings.RelevantSegment = -1;  // entry numbers
  Fit();
  EXPECT_EQ(record.relevantSegment, -1);
  EXPECT_EQ(record.xIsVoltage, 0);
  // Entry numbers on the x axis count from 1, so the point at index 2 has x = 3.
  EXPECT_EQ(record.x[2], 3.0);
}

TEST_F(SeriesFitEngineTest, ExternalXTableShorterThanThePoints) {
  settings.UseXTable = 1;
  xTable = {5.0, 6.0};
  Fit();
  ASSERT_EQ(record.pointCount, 5);
  EXPECT_EQ(record.x[0], 5.0);
  EXPECT_EQ(record.x[1], 6.0);
  // Points beyond the end of the table get x = 0; they are neither dropped nor given their segment
  // voltage.
  EXPECT_EQ(record.x[4], 0.0);
}

// The record keeps a copy of the external table; an edit of the main
// frame's table must reach the next fit all the same, also once that copy
// holds a value for every point. A record read from a file keeps its own
// copy while the main frame has no table.
TEST_F(SeriesFitEngineTest, EditedExternalXTableGivesTheNextFitsX) {
  settings.UseXTable = 1;
  settings.SeriesFitFunction = 0;
  settings.PolyComponents = 2;
  settings.SeriesFitQuantity = 2;  // integral, slot 4: 4000 + e
  xTable = {1.0, 2.0, 3.0, 4.0, 5.0};
  Fit();
  ASSERT_EQ(record.pointCount, 5);
  // x runs 1 to 5 while y runs 4000 to 4004, so the slope is 1.
  EXPECT_NEAR(record.coefficients[1], 1.0, 1e-9);
  // The sixth value has no point and must be ignored.
  xTable = {10.0, 20.0, 30.0, 40.0, 50.0, 60.0};
  Fit();
  EXPECT_EQ(std::vector<double>(record.x.begin(), record.x.begin() + 5), (std::vector<double>{10, 20, 30, 40, 50}));
  EXPECT_NEAR(record.coefficients[1], 0.1, 1e-12) << "slope over the edited x";
  // With x = 10 (e + 1), e = x / 10 - 1, so y = 4000 + e becomes 3999 + 0.1 x.
  EXPECT_NEAR(record.coefficients[0], 4000.0 - 1.0, 1e-9);
  // A shorter table must replace the longer one completely: the places after the first become 0
  // and do not keep 20 to 50 from the fit before.
  xTable = {7.0};
  Fit();
  EXPECT_EQ(std::vector<double>(record.x.begin(), record.x.begin() + 5), (std::vector<double>{7, 0, 0, 0, 0}));

  xTable.clear();
  // With the main table empty the record's own copy supplies x, padded with zeros in the same way.
  record.xTable = {-3.0, -2.0, -1.0};
  Fit();
  EXPECT_EQ(std::vector<double>(record.x.begin(), record.x.begin() + 5), (std::vector<double>{-3, -2, -1, 0, 0}));
}

TEST_F(SeriesFitEngineTest, RangeOutsideTheRecordingIsRefusedBeforeThePointsChange) {
  Fit();
  const SeriesFitRecord before = record;
  struct Case {
    int first, last, series;
  };
  // In turn: last entry past the six of the recording, negative first entry, first after last, and
  // a series index in a recording with one series.
  for (const Case c : {Case{0, 6, 0}, Case{-1, 2, 0}, Case{3, 2, 0}, Case{0, 2, 1}}) {
    settings.FirstRecord = c.first;
    settings.LastRecord = c.last;
    settings.SeriesOfRange = c.series;
    const SeriesFitOutcome out = Fit();
    EXPECT_EQ(out.caption, "Sorry");
    EXPECT_NE(out.message.find("record range"), std::string::npos) << out.message;
    EXPECT_FALSE(out.showPage);
    // Compares the whole record, so a refusal that came after the points or the range had been
    // written would show here.
    EXPECT_TRUE(record == before);
  }
}

TEST_F(SeriesFitEngineTest, KeepQuestions) {
  Fit();
  const double pastedY = 77.0;
  // The recording gives 1000 for this point, so 77 tells kept points from rebuilt ones.
  record.y[0] = pastedY;
  record.pasted = 1;
  record.rsCorrected = 1;

  Fit(true);
  EXPECT_TRUE(questions.empty()) << "a refit asks nothing";
  EXPECT_EQ(record.y[0], pastedY);

  // No to the pasted values, Yes to the corrected ones. The No clears its own mark but does not
  // rebuild at once; the second question is still asked, and its Yes saves the points.
  answers = {false, true};
  Fit();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0], "Values have been pasted; Keep these ?");
  EXPECT_EQ(questions[1], "Values have been corrected for series resistance; Keep these ?");
  EXPECT_EQ(record.pasted, 0);
  EXPECT_EQ(record.rsCorrected, 1);
  EXPECT_EQ(record.y[0], pastedY) << "Yes to the second keeps the points";

  questions.clear();
  // The pasted mark is already gone, so one question is left, and its No clears the last mark and
  // rebuilds the points.
  answers = {false};
  Fit();
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(record.rsCorrected, 0);
  EXPECT_EQ(record.y[0], 1000.0) << "rebuilt";
}

TEST_F(SeriesFitEngineTest, PolynomialCopiesDegreePlusTwoValues) {
  settings.SeriesFitFunction = 0;
  settings.PolyComponents = 3;
  // Markers around the end of the copy. Three components mean degree 2, and degree + 2 = 4 values
  // are copied, so the 42 just behind the fitted coefficients goes along while the fifth setting
  // must stay -1.
  record.coefficients[3] = 42.0;
  settings.SeriesFitValues[4] = -1.0;
  const SeriesFitOutcome out = Fit();
  EXPECT_TRUE(out.showPage);
  EXPECT_EQ(record.fitType, 0);
  EXPECT_EQ(record.polyDegree, 2);
  // y = 1000 + e over x = -100 + 10 e: a line through the points.
  EXPECT_NEAR(record.coefficients[0], 1010.0, 1e-6);
  EXPECT_NEAR(record.coefficients[1], 0.1, 1e-9);
  EXPECT_NEAR(record.coefficients[2], 0.0, 1e-9);
  EXPECT_EQ(settings.SeriesFitValues[3], 42.0) << "the fourth value is what slot 3 holds";
  EXPECT_EQ(settings.SeriesFitValues[4], -1.0) << "only four values";
  // 1010 + 0.1 * (-60) = 1004, which is also the y of entry 4, measured at -60 mV.
  EXPECT_NEAR(EvaluateSeriesFit(record, settings.Variables, -60.0), 1004.0, 1e-6);
}

TEST_F(SeriesFitEngineTest, PolynomialSizesOutsideTheCoefficients) {
  settings.SeriesFitFunction = 0;
  // Zero components would be degree -1.
  settings.PolyComponents = 0;
  SeriesFitOutcome out = Fit();
  EXPECT_EQ(out.message, "Degree of poly less than 0.");
  EXPECT_EQ(out.caption, "Sorry");
  EXPECT_FALSE(out.showPage);
  // 100 is refused for its size, whereas the 99 used further down passes that check and is refused
  // for having too few points.
  settings.PolyComponents = 100;
  out = Fit();
  EXPECT_EQ(out.caption, "Sorry");
  EXPECT_FALSE(out.showPage);
  // Fewer points than coefficients, or points that cannot determine them
  // (five at two voltages for a parabola): refused, and the coefficients of the
  // fit before are no longer shown as a fit of these points.
  settings.PolyComponents = 2;
  out = Fit();
  ASSERT_TRUE(out.showPage);
  // A fit has just succeeded and filled these values, so -1 shows whether a refused fit copies
  // anything over them.
  settings.SeriesFitValues.fill(-1.0);
  struct Refused {
    int components;
    bool sameX;
    const char* text;
  };
  const Refused refusals[] = {
      {99, false, "The polynomial was not fitted: 5 points cannot determine 99 coefficients."},
      {3, true, "The polynomial was not fitted: the points cannot determine its 3 coefficients (singular matrix)."},
  };
  for (const Refused& r : refusals) {
    settings.PolyComponents = r.components;
    settings.UseXTable = r.sameX ? 1 : 0;
    // Five points at two different x values: a line could be fitted, but three coefficients need
    // at least three different x values, so the matrix is singular although there are enough
    // points.
    xTable = {-60.0, -60.0, -60.0, -40.0, -40.0};
    out = Fit();
    EXPECT_EQ(out.message, r.text);
    EXPECT_EQ(out.caption, "Sorry");
    EXPECT_FALSE(out.showPage);
    EXPECT_EQ(record.fitType, SeriesFitRecord::kNoFit);
    EXPECT_EQ(settings.SeriesFitValues[0], -1.0) << "nothing copied";
    // Without a fit the evaluation gives 0 and does not fall back on the coefficients of the
    // earlier line.
    EXPECT_EQ(EvaluateSeriesFit(record, settings.Variables, -60.0), 0.0);
  }
}

TEST_F(SeriesFitEngineTest, AllPointsExcluded) {
  settings.SeriesFitFunction = 0;
  settings.PolyComponents = 2;
  Fit();
  SetAllExcluded(record, true);
  // The refit keeps the exclusion flags, so no point is left to fit.
  const SeriesFitOutcome none = Fit(true);
  EXPECT_EQ(none.message, "The polynomial was not fitted: 0 points cannot determine 2 coefficients.");
  EXPECT_EQ(record.fitType, SeriesFitRecord::kNoFit) << "no line of other points is shown";
  settings.SeriesFitFunction = 0;

  settings.SeriesFitFunction = 2;
  settings.UserFunction = "A[0]+A[1]*X";
  settings.A[0] = 3.0;
  settings.A[1] = 4.0;
  settings.AFit[0] = settings.AFit[1] = 1;
  settings.MaxIter = 50;
  // Unlike the polynomial, the user function fit goes through without points: the sum of squares
  // over nothing is 0 for any parameters, so no step can improve on the start values.
  const SeriesFitOutcome out = Fit(true);
  EXPECT_TRUE(out.hasResidual);
  EXPECT_EQ(out.residual, 0.0);
  EXPECT_EQ(record.parameterTable[0], 3.0) << "the start values are the best";
  EXPECT_EQ(record.parameterTable[1], 4.0);
}

TEST_F(SeriesFitEngineTest, BoltzmannWithoutStartValuesIsRefused) {
  settings.SeriesFitFunction = 1;
  // Slot 1 is the one the default quantity reads, so y is 0 at every point and offers nothing to
  // derive start values from.
  for (int e = 0; e < 6; ++e) recording.GetResults(e)[1] = 0.0;
  const SeriesFitOutcome out = Fit();
  EXPECT_EQ(out.caption, "Sorry");
  EXPECT_NE(out.message.find("all y values are 0"), std::string::npos) << out.message;
  EXPECT_FALSE(out.showPage);
  EXPECT_FALSE(out.hasResidual);
}

TEST_F(SeriesFitEngineTest, BoltzmannAndTheSameCurveAsUserFunctionAgree) {
  // In the order of A[0] to A[3]. The curve runs from A[0] * A[1] = -1e-10 at very negative x to
  // A[0] = -1e-9 at positive x; at x = -40 it is -1e-9 * (0.9 / 2 + 0.1) = -5.5e-10. The negative
  // A[3] makes it grow in size with x.
  const double truth[4] = {-1e-9, 0.1, -40.0, -8.0};
  BoltzmannPoints(truth);
  settings.SeriesFitFunction = 1;
  settings.MaxIter = 3000;
  settings.StepSize = 0.2;
  SeriesFitOutcome out = Fit(true);
  ASSERT_TRUE(out.showPage);
  ASSERT_TRUE(out.hasResidual);
  EXPECT_EQ(out.warning, "");
  EXPECT_EQ(record.fitType, 1);
  const auto boltzmann = record.coefficients;
  // The tolerance is relative because the parameters differ by more than ten orders of magnitude;
  // one absolute bound could not suit both -1e-9 and -40.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(boltzmann[i], truth[i], 1e-3 * std::fabs(truth[i])) << i;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(settings.SeriesFitValues[i], record.coefficients[i]) << "five values";
  EXPECT_EQ(out.boltzmann.Params()[2], boltzmann[2]);

  settings.SeriesFitFunction = 2;
  settings.UserFunction = kBoltzmannText;
  // The user function fit starts from the values in A, so these must be set; they lie near the
  // solution but off it in all four parameters, so the fit has to move each one.
  const double start[4] = {-0.9e-9, 0.12, -45.0, -6.0};
  for (int i = 0; i < 4; ++i) {
    settings.A[i] = start[i];
    settings.AFit[i] = 1;
  }
  settings.MaxIter = 6000;
  out = Fit(true);
  ASSERT_TRUE(out.hasResidual);
  EXPECT_EQ(out.warning, "");
  EXPECT_EQ(record.fitWarning, "");
  EXPECT_EQ(out.freeParameters, 4);
  EXPECT_EQ(record.maxParameterIndex, 3);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(record.parameterTable[i], boltzmann[i], 1e-3 * std::fabs(boltzmann[i])) << i;
    EXPECT_EQ(settings.A[i], record.parameterTable[i]) << "the fitted table goes back into A";
  }
  for (double x : {-90.0, -40.0, 10.0})
    EXPECT_NEAR(EvaluateSeriesFit(record, settings.Variables, x), BoltzmannFit::Value(x, boltzmann.data()), 1e-12);

  // Stopped short, both fits say so, and the record keeps it for the page.
  settings.MaxIter = 20;
  // The limit of 20 applies to both models, and the page reads the warning from the record, so the
  // outcome and the record must carry the same text.
  for (int function : {1, 2}) {
    settings.SeriesFitFunction = function;
    out = Fit(true);
    EXPECT_EQ(out.warning, "Not converged: stopped at the iteration limit (20)") << function;
    EXPECT_EQ(record.fitWarning, out.warning) << function;
  }
}

TEST_F(SeriesFitEngineTest, UserFunctionFailures) {
  Fit();
  const SeriesFitRecord before = record;
  settings.SeriesFitFunction = 2;
  settings.UserFunction = "A[0]*(";
  SeriesFitOutcome out = Fit();
  EXPECT_EQ(out.message, "Function not valid");
  EXPECT_EQ(out.caption, "Sorry");
  // A text that does not parse leaves the earlier fit and its points untouched.
  EXPECT_TRUE(record == before);

  // More free parameters than the simplex holds.
  std::string sum = "A[0]";
  // Builds A[0]+A[1]+...+A[49], so that the 50 parameters marked free below also occur in the
  // function.
  for (int i = 1; i < 50; ++i) sum += "+A[" + std::to_string(i) + "]";
  settings.UserFunction = sum;
  for (int i = 0; i < 50; ++i) settings.AFit[static_cast<std::size_t>(i)] = 1;
  out = Fit(true);
  EXPECT_EQ(out.caption, "Sorry");
  EXPECT_NE(out.message.find("50 free parameters"), std::string::npos) << out.message;
  EXPECT_FALSE(out.showPage);

  // No free parameter: skipped, residual 0.
  settings.AFit.fill(0);
  settings.UserFunction = "A[0]";
  out = Fit(true);
  EXPECT_TRUE(out.showPage);
  // A constant cannot pass through five different y values, so 0 here stands for a fit that was
  // skipped, not for a perfect match.
  EXPECT_EQ(out.residual, 0.0);
  EXPECT_EQ(out.freeParameters, 0);
}

TEST_F(SeriesFitEngineTest, UserFunctionStopEndsAtTheBestPoint) {
  settings.SeriesFitFunction = 2;
  settings.UserFunction = "A[0]";
  settings.A[0] = 1000.0;
  settings.AFit[0] = 1;
  // High enough that the stop request, not the iteration limit, ends the fit.
  settings.MaxIter = 100000;
  stopAfter = 0;  // the first poll
  const SeriesFitOutcome out = Fit();
  EXPECT_EQ(record.parameterTable[0], 1000.0);
  // Points y = 1000 + e, e = 0..4: residual of the start point.
  EXPECT_DOUBLE_EQ(out.residual, 0.0 + 1 + 4 + 9 + 16);
}

TEST_F(SeriesFitEngineTest, SeriesResistanceTakenIntoAccount) {
  settings.SeriesFitFunction = 2;
  // One free parameter that the fit leaves at 0 (no step is taken).
  settings.UserFunction = "X+A[0]";
  settings.A[0] = 0.0;
  settings.AFit[0] = 1;
  settings.MaxIter = 0;
  settings.TakeRsIntoAccount = 1;
  settings.SeriesResistance = 1e7;
  // The x values are deliberately out of order, so that a curve in entry order can be told from
  // one sorted by x.
  std::vector<std::pair<double, double>> points{{-20.0, 1e-9}, {-60.0, -2e-9}, {-40.0, 0.0}};
  SetPastedPoints(record, points);
  const SeriesFitOutcome out = Fit(true);
  ASSERT_TRUE(out.showPage);
  SeriesUserFunction f(record, settings.Variables);
  // The measured current shifts x by the voltage drop: 1e7 ohm * 1e-9 A = 0.01 V = 10 mV, so -20
  // becomes -30. At has no measured y to correct with and uses x as it is.
  EXPECT_DOUBLE_EQ(f(-20.0, 1e-9), -30.0);
  EXPECT_DOUBLE_EQ(f.At(-20.0), -20.0);
  // Residuals of the measured points: (x - 1e10 y - y)^2.
  double expected = 0.0;
  // 1e10 is the resistance of 1e7 times 1000 for V to mV. The three shifted x values are -30, -40
  // and -40, so the sum is close to 900 + 1600 + 1600 = 4100.
  for (const auto& [x, y] : points) expected += std::pow(x - 1e10 * y - y, 2);
  EXPECT_NEAR(out.residual, expected, 1e-9 * expected);
  // The curve joins the points in entry order.
  const std::vector<CurvePoint> curve = BuildSeriesFitCurve(record, settings.Variables);
  ASSERT_EQ(curve.size(), 3u);
  EXPECT_EQ(curve[0].x, -20.0);
  EXPECT_EQ(curve[1].x, -60.0);
  // -60 - 1e10 * (-2e-9) = -60 + 20 = -40: a negative current shifts x upwards.
  EXPECT_DOUBLE_EQ(curve[1].y, -40.0);
  EXPECT_EQ(curve[2].x, -40.0);
  settings.TakeRsIntoAccount = 0;
  Fit(true);
  // Without the correction the curve depends on x alone and is drawn as 201 samples, however few
  // points there are.
  EXPECT_EQ(BuildSeriesFitCurve(record, settings.Variables).size(), 201u);
}

// --- points, texts, pastes ---

SeriesFitRecord Points(const std::vector<double>& x, const std::vector<int>& highlighted = {}) {
  // Makes a record with y = x / 10 for the given x values and sets the highlight flag of the
  // listed point indices, which must lie within x.
  SeriesFitRecord r;
  std::vector<std::pair<double, double>> points;
  for (double v : x) points.emplace_back(v, v / 10);
  SetPastedPoints(r, points);
  for (int i : highlighted) r.highlightFlags[static_cast<std::size_t>(i)] = 1;
  return r;
}

TEST(SeriesFitPointFlags, SidesSpansAndRectangles) {
  struct Case {
    const char* what;
    std::vector<double> x;
    std::vector<int> highlighted;
    std::function<void(SeriesFitRecord&)> command;
    std::vector<std::int32_t> excluded;
  };
  // Unsorted and with -80 twice, so that a selection by x differs from one by index. Side commands
  // go by x and take in the point itself: at index 1 both -80 points are excluded. Spans go by
  // index, from the first to the last highlight around the point.
  const std::vector<double> x{-40, -80, -60, -80, -20};
  // Maps x to pixels 60, 20, 40, 20, 80. The band from 45 to 15 is given right to left and still
  // catches 20, 40 and 20. The y pixel is 0, outside 500 to 600, so a point is caught there just
  // when y is ignored.
  auto pixel = [](double v) { return static_cast<int>(v) + 100; };
  auto y0 = [](double) { return 0; };
  const Case cases[] = {
      {"left of the smallest x", x, {}, [](SeriesFitRecord& r) { SetExcludedBySide(r, 1, true, true); }, {0, 1, 0, 1, 0}},
      {"right of -60", x, {}, [](SeriesFitRecord& r) { SetExcludedBySide(r, 2, false, true); }, {1, 0, 1, 0, 1}},
      {"span, one highlight on one side", x, {1}, [](SeriesFitRecord& r) { SetExcludedBetweenHighlighted(r, 3, true); },
       {0, 0, 0, 0, 0}},
      {"span between two highlights", x, {1, 3}, [](SeriesFitRecord& r) { SetExcludedBetweenHighlighted(r, 2, true); },
       {0, 1, 1, 1, 0}},
      {"span reaches the last highlight after the point", x, {0, 2, 4},
       [](SeriesFitRecord& r) { SetExcludedBetweenHighlighted(r, 1, true); }, {1, 1, 1, 1, 1}},
      {"include only within an empty rectangle", x, {},
       [&](SeriesFitRecord& r) { MarkPointsInRectangle(r, {500, 500, 600, 600}, pixel, y0, true, true); }, {1, 1, 1, 1, 1}},
      {"x band, any y", x, {},
       [&](SeriesFitRecord& r) { MarkPointsInRectangle(r, {45, 500, 15, 600}, pixel, y0, false, false); }, {0, 1, 1, 1, 0}},
      {"include only the x band", x, {},
       [&](SeriesFitRecord& r) { MarkPointsInRectangle(r, {45, 500, 15, 600}, pixel, y0, false, true); }, {1, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SeriesFitRecord r = Points(c.x, c.highlighted);
    c.command(r);
    // Despite its name, a 1 in includeFlags marks an excluded point.
    EXPECT_EQ(r.includeFlags, c.excluded) << c.what;
  }
}

TEST(SeriesFitPaste, LinesOfPoints) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<double, double>> points;
  };
  // A line gives a point when both of its cells are finite numbers, separated by blanks or a tab.
  // Headers, unit rows and cells such as x3, nan or 1e400, which is beyond the range of a double,
  // cost just their own line and reading goes on; an empty line ends it.
  const Case cases[] = {
      {"two points and a trailing CR LF", "-60 1.2e-10\r\n-40 2.5e-10\r\n", {{-60, 1.2e-10}, {-40, 2.5e-10}}},
      {"a header of two words is skipped", "Volt Current\n-60\t1\n", {{-60, 1}}},
      {"a header and a units row between points", "Voltage Current\r\n-60 1\r\nmV pA\r\n-40 2\r\n(mV)\t5\r\n-20 x3",
       {{-60, 1}, {-40, 2}}},
      {"a cell that overflows or is nan", "-60 nan\r\n1e400 2\r\n-40 2", {{-40, 2}}},
      {"a line of one number is skipped", "-60 1\r\n5\r\n-40 2", {{-60, 1}, {-40, 2}}},
      {"an empty line ends the paste", "-60 1\r\n\r\n-40 2\r\n", {{-60, 1}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSeriesFitPoints(c.text), c.points) << c.what;
}

TEST(SeriesFitTexts, ClipboardLines) {
  SeriesFitRecord r = Points({-60, -40, -20});
  const std::string all = SeriesFitPointsClipboardText(r);
  // Whole numbers keep their decimal point, and CR LF stands between lines but not after the last
  // one.
  EXPECT_EQ(all, "-60.\t-6.\r\n-40.\t-4.\r\n-20.\t-2.");
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2);
  EXPECT_EQ(SeriesFitYValuesText(r), "-6.\r\n-4.\r\n-2.");
  // Uses the x of the points with y from the given function, so the stored y values do not appear.
  EXPECT_EQ(SeriesFitFitPointsText(r, [](double x) { return 2 * x; }), "-60.\t-120.\r\n-40.\t-80.\r\n-20.\t-40.");
  EXPECT_EQ(SeriesFitYValuesText(SeriesFitRecord{}), "");
}

TEST(SeriesFitBoltzmannFile, NameAndText) {
  EXPECT_EQ(BoltzmannFileName("cell.dat"), "cell-BOLTZ.dat");
  // The dot in the directory name is not an extension, so the suffix goes to the end; with several
  // dots in the file name, the last one counts.
  EXPECT_EQ(BoltzmannFileName("/data/run.2/cell"), "/data/run.2/cell-BOLTZ");
  EXPECT_EQ(BoltzmannFileName("/data/a.b/cell.x.dat"), "/data/a.b/cell.x-BOLTZ.dat");
  SeriesFitRecord r;
  r.fitType = SeriesFitRecord::kPolynomialFit;
  // Coefficients of another model are not written as Boltzmann parameters; the text stays empty.
  EXPECT_EQ(BoltzmannFileText(r), "");
  r.fitType = SeriesFitRecord::kBoltzmannFit;
  r.coefficients[0] = -1.5e-9;
  r.coefficients[1] = 0.1;
  r.coefficients[2] = -40.25;
  r.coefficients[3] = 8.0;
  // The exponent has three digits, and two blanks precede the CR LF that ends every line, the last
  // included, unlike the clipboard texts.
  EXPECT_EQ(BoltzmannFileText(r), "-1.5e-009  \r\n0.1  \r\n-40.25  \r\n8.  \r\n");
}

}  // namespace
