// "&MoreAnalysis/pH Gradients": Construct and Fit through the recording
// window with scripted dialog answers, and page 13 of the analysis pane.
#include <gtest/gtest.h>

#include <cmath>

#include "shell/VudViewFixture.h"
#include "shell/models/DiagConstructpHGradients.h"
#include "shell/frame/FrameCommands.h"

namespace {

using platform::CanvasOp;
using platform::DialogAction;
using Diag = DiagConstructpHGradients;

constexpr int kConstruct = 34117;
constexpr int kFit = 34118;

// The tests drive Construct and Fit through the window, or fill the model by hand to test the
// drawing alone. Construct averages nothing by itself here that a test relies on beyond constant
// periods: it turns the taken series into profiles inside the recording's header, and Fit then
// works on those profiles, so it needs a construction first.
class PhCommandsTest : public viewtest::ViewTest {
 protected:
  // `series` one-entry series of a train of 2 pulses (0.1 s off, 0.1 s on,
  // then 0.2 s) sampled every 10 ms: 4 periods of 20 samples. Series s
  // reads 100 + s mV, and 106 + s in its second period.
  void MakeTrain(int series, int points = 80) {
    Recording& rec = doc.recording;
    rec.AllocTables(series, series);
    for (int s = 0; s < series; ++s) {
      Series& ser = rec.GetSeries(s);
      ser.firstEntry = s;
      ser.entryCount = 1;
      ser.SampleTime = 0.01;
      ser.Gain = 1e-3;
      ser.itemText.text = s == 2 ? "" : "Electrode " + std::to_string(s + 1);
      for (double t : {0.1, 0.1, 0.1, 0.1, 0.2}) {
        StimSegment seg;
        seg.T = t;
        ser.segments.push_back(seg);
      }
      std::vector<std::int32_t> v(static_cast<std::size_t>(points), 100 + s);
      // The second bound keeps the write inside the vector when a test asks for fewer than 40
      // points.
      for (int i = 20; i < 40 && i < points; ++i) v[static_cast<std::size_t>(i)] = 106 + s;
      rec.GetEntry(s).SetChannelData(0, v);
      rec.GetEntry(s).SetChannelScale(0, 1e-3);
    }
  }
  // A reference into the recording's header, so it shows the result of the latest command; a test
  // that needs an earlier state copies it.
  PhGradientModel& Model() { return doc.recording.header.phModel; }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back(m.text);
    return texts;
  }
};

TEST_F(PhCommandsTest, TheCommandsAreTheFramesOwn) {
  ASSERT_NE(FindFrameCommand(kConstruct), nullptr);
  ASSERT_NE(FindFrameCommand(kFit), nullptr);
  EXPECT_TRUE(splitt.HandlesCommand(kConstruct));
  EXPECT_TRUE(splitt.HandlesCommand(kFit));
}

TEST_F(PhCommandsTest, ConstructTakesTheChosenSeries) {
  MakeTrain(3);
  Place();
  // The second series is left out on purpose, to show that the profiles are packed: profile 1
  // comes from series index 2.
  ui.AnswerDialogOk({DialogAction::Check(Diag::TakeId(0), true), DialogAction::Text(Diag::DistanceId(0), "25"),
                     DialogAction::Check(Diag::TakeId(2), true), DialogAction::Text(Diag::DistanceId(2), "75")});
  ASSERT_TRUE(splitt.OnCommand(kConstruct));
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  const auto& dialog = ui.Dialogs()[0];
  EXPECT_EQ(dialog.caption, "Construct pH Gradients");
  EXPECT_FALSE(dialog.finalStates.at(Diag::TakeId(3)).enabled) << "no fourth series";
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();

  EXPECT_EQ(doc.recording.GetSeries(0).phTake, 1);
  EXPECT_EQ(doc.recording.GetSeries(1).phTake, 0);
  EXPECT_EQ(doc.recording.GetSeries(2).phDistance, 75.0);
  ASSERT_EQ(Model().present, 1);
  ASSERT_EQ(Model().profileCount, 2);
  EXPECT_EQ(Model().pointsPerProfile, 4);
  EXPECT_EQ(Model().profiles[1].distance, 75.0);
  // Samples 20 to 39 are the second period, hence index 1. A step of 6 mV is 6 / 60 = 0.1 pH
  // units, and the tolerance covers the rounding of the conversion.
  EXPECT_NEAR(Model().profiles[0].measured[1], 7.2, 1e-12) << "6 mV at 60 mV per pH";
  // A successful construction also brings its page to the front.
  EXPECT_EQ(View().GetPage(), CVudView::kPhGradients);
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(PhCommandsTest, RowsAreNamedAfterTheSeries) {
  MakeTrain(3);
  PhGradientModel model;
  // Built directly on a local model without a command, since only the labels of the rows are
  // examined.
  Diag dialog(model, doc.recording, false);
  EXPECT_EQ(dialog.FindControl(Diag::TakeId(0))->label, "Take: Electrode 1");
  // The label falls back to the series number counted from one, so index 2 gives Series 3. A row
  // beyond the last series has the bare word.
  EXPECT_EQ(dialog.FindControl(Diag::TakeId(2))->label, "Take: Series 3") << "no name text";
  EXPECT_EQ(dialog.FindControl(Diag::TakeId(3))->label, "Take");
}

TEST_F(PhCommandsTest, CancelAndFailedConstructionsChangeNothing) {
  MakeTrain(3);
  // The flag is set in the recording and not in the dialog, so the plain OK below constructs from
  // the one series that was already taken.
  doc.recording.GetSeries(1).phTake = 1;
  doc.recording.GetSeries(1).phDistance = 40.0;
  Place();
  ui.AnswerDialogOk();
  splitt.OnCommand(kConstruct);
  // A copy of the whole model. Each refused command below is compared with it, so a change to any
  // field covered by the comparison is caught.
  const PhGradientModel built = Model();
  ASSERT_EQ(built.present, 1);

  // Cancel: model, Take flags and distances as they were.
  ui.AnswerDialog({DialogAction::Check(Diag::TakeId(0), true), DialogAction::Text(Diag::DistanceId(1), "90"),
                   DialogAction::Text(Diag::kInitialPh, "6.5"), DialogAction::Press(platform::IDCANCEL)});
  splitt.OnCommand(kConstruct);
  EXPECT_EQ(Model(), built);
  EXPECT_EQ(doc.recording.GetSeries(0).phTake, 0);
  EXPECT_EQ(doc.recording.GetSeries(1).phDistance, 40.0);

  // Series of unequal lengths: the alert, and the old profiles stay.
  doc.recording.GetEntry(2).SetChannelData(0, std::vector<std::int32_t>(81, 100));
  ui.AnswerDialogOk({DialogAction::Check(Diag::TakeId(2), true), DialogAction::Text(Diag::kInitialPh, "6.5")});
  splitt.OnCommand(kConstruct);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Series with not equal number of points detected"});
  // The initial pH of 6.5 typed in the same dialog is not kept either: a failed construction
  // leaves the parameters as well as the profiles.
  EXPECT_EQ(Model(), built);

  // A field that is no number keeps the dialog open; closing it changes nothing.
  ui.ClearRecords();
  ui.AnswerDialog({DialogAction::Text(Diag::kDr, "fine"), DialogAction::Press(platform::IDOK)});
  splitt.OnCommand(kConstruct);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Please enter a number."});
  EXPECT_EQ(Model(), built);
}

// Out of its physical range a parameter keeps the dialog open: nothing is
// taken, constructed or fitted.
TEST_F(PhCommandsTest, TheDialogRefusesParametersOutsideTheirRange) {
  MakeTrain(2);
  Place();
  ui.AnswerDialogOk({DialogAction::Check(Diag::TakeId(0), true)});
  splitt.OnCommand(kConstruct);
  const PhGradientModel built = Model();
  ASSERT_EQ(built.present, 1);

  ui.ClearRecords();
  // The fit flag is ticked along with the bad value, so the comparison below also shows that a
  // refused dialog keeps no flag.
  ui.AnswerDialog({DialogAction::Text(Diag::ParameterId(2), "-5e-10"), DialogAction::Check(Diag::FitId(2), true),
                   DialogAction::Press(platform::IDOK)});
  splitt.OnCommand(kFit);
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text, "D (buffer) must be a positive number");
  EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
  EXPECT_EQ(Model(), built);
  EXPECT_EQ(Model().fitted, 0);

  ui.ClearRecords();
  // Take is ticked before the bad radius is entered. The check has to come before anything is
  // stored, or the series would stay marked as taken.
  ui.AnswerDialog({DialogAction::Check(Diag::TakeId(1), true), DialogAction::Text(Diag::ParameterId(0), "-0.0005"),
                   DialogAction::Press(platform::IDOK)});
  splitt.OnCommand(kConstruct);
  EXPECT_EQ(Messages(), std::vector<std::string>{"r0 (oocyte radius) must be a positive number"});
  EXPECT_EQ(Model(), built);
  EXPECT_EQ(doc.recording.GetSeries(1).phTake, 0) << "the series as they were";
}

TEST_F(PhCommandsTest, OnlyTwentyOneSeriesCanBeTaken) {
  // Two series more than the dialog has rows. Index 20 is the last row, so series 21 and 22 cannot
  // be chosen.
  MakeTrain(23);
  Place();
  ui.AnswerDialogOk({DialogAction::Check(Diag::TakeId(20), true)});
  splitt.OnCommand(kConstruct);
  EXPECT_EQ(doc.recording.GetSeries(20).phTake, 1);
  EXPECT_EQ(doc.recording.GetSeries(21).phTake, 0);
  EXPECT_EQ(Model().profileCount, 1);
}

TEST_F(PhCommandsTest, FitNeedsAConstructionAndRunsInFitMode) {
  MakeTrain(2);
  Place();
  // No answer is queued, because the command must stop at the message before it opens a dialog.
  splitt.OnCommand(kFit);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Please coonstruct first the gradients"});
  EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
  EXPECT_TRUE(ui.Dialogs().empty());

  ui.AnswerDialogOk({DialogAction::Check(Diag::TakeId(0), true), DialogAction::Check(Diag::TakeId(1), true),
                     DialogAction::Text(Diag::DistanceId(1), "30")});
  splitt.OnCommand(kConstruct);
  ui.ClearRecords();
  // Leaves the page that Construct had shown, so the page check after the fit proves that Fit
  // switches to it by itself.
  View().SetPage(CVudView::kGeneral);
  // A small grid; no parameter flagged: one simulation.
  ui.AnswerDialogOk({DialogAction::Text(Diag::kRmax, "0.0008"), DialogAction::Text(Diag::kDr, "5e-6"),
                     DialogAction::Text(Diag::kDt, "0.01"), DialogAction::Check(Diag::FitId(6), false)});
  splitt.OnCommand(kFit);
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_FALSE(ui.Dialogs()[0].finalStates.at(Diag::TakeId(0)).enabled) << "fit mode";
  EXPECT_FALSE(ui.Dialogs()[0].finalStates.at(Diag::DistanceId(1)).enabled);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  // Set after a single simulation too, not only after parameters were varied; the page draws the
  // simulated curves on the strength of it.
  EXPECT_EQ(Model().fitted, 1);
  EXPECT_EQ(Model().dr, 5e-6);
  EXPECT_EQ(View().GetPage(), CVudView::kPhGradients);
  EXPECT_LT(Model().profiles[0].simulated.back(), 7.3);
  const platform::RecordingCanvas canvas = Paint();
  EXPECT_EQ(canvas.Count(CanvasOp::Kind::Polyline), 1 + 2) << "the frame and two simulated curves";
}

// ---------------------------------------------------------------- page 13

TEST_F(PhCommandsTest, PageWithoutProfiles) {
  Place();
  View().SetPage(CVudView::kPhGradients);
  EXPECT_TRUE(Paint().HasText("NOT PRESENT"));
  // Two different states: a model that is not present, and one that is present but holds no
  // profile. Each has its own text.
  Model().present = 1;
  Model().profileCount = 0;
  Model().profiles.clear();
  EXPECT_TRUE(Paint().HasText("NCURVES < 1"));
}

TEST_F(PhCommandsTest, PageDrawsTheMeasuredPoints) {
  // The pixel positions below follow from this window size, so the two have to be changed
  // together.
  Place(800, 600);
  PhGradientModel& m = Model();
  m.present = 1;
  m.profileCount = 2;
  m.pointsPerProfile = 4;
  // Off and on make a period of 1 s; two of them and the tail of 2 s give the 4 s at the end of
  // the axis.
  m.offDuration = 0.5;
  m.onDuration = 0.5;
  m.pulseCount = 2;
  m.tailDuration = 2.0;  // 4 s: one point per second
  // The simulated values are zeros and the model is not fitted. They must not enter the range, or
  // the axis would start at 0 instead of 7.1.
  m.profiles = {PhProfile{10.0, {7.3, 7.1, 7.2, 7.3}, {0, 0, 0, 0}}, PhProfile{50.0, {7.3, 7.3, 7.2, 7.3}, {0, 0, 0, 0}}};
  View().SetPage(CVudView::kPhGradients);
  const platform::RecordingCanvas canvas = Paint();
  for (const char* text : {"0 s", "4 s", "7.1", "7.3"}) EXPECT_TRUE(canvas.HasText(text)) << text;
  EXPECT_TRUE(canvas.HasText("I= 1e-006 A; D = 5e-010"));
  // Points: x = 50 + j * 175 (700 pixels for 4 s), y = 560 - (v - 7.1) * 520 / 0.2.
  const auto circles = canvas.OpsOf(CanvasOp::Kind::Ellipse);
  ASSERT_EQ(circles.size(), 8u);
  // Second point of the first profile: x = 50 + 175 = 225, and the smallest value, 7.1, lies on
  // the bottom line at 560. The circle reaches 2 pixels to each side.
  EXPECT_EQ(circles[1]->rect, (platform::Rect{225 - 2, 560 - 2, 225 + 2, 560 + 2}));
  // The largest value, 7.3, gives y = 560 - 0.2 * 520 / 0.2 = 40, the top of the frame.
  EXPECT_EQ(circles[0]->rect, (platform::Rect{48, 38, 52, 42}));
  EXPECT_EQ(circles[0]->pen, View().colourPens[0]);
  // Circles are drawn profile by profile, four each, so number 4 is the first of the second
  // profile and takes the next pen.
  EXPECT_EQ(circles[4]->pen, View().colourPens[1]);
  EXPECT_EQ(canvas.Count(CanvasOp::Kind::Polyline), 1) << "not fitted: no curves";
}

TEST_F(PhCommandsTest, AFlatPageGetsAFixedRange) {
  Place(800, 600);
  PhGradientModel& m = Model();
  m.present = 1;
  m.profileCount = 1;
  m.pointsPerProfile = 2;
  // With all values equal the range would be zero and the scaling would divide by it. The page
  // takes 0.5 to either side instead: 7.3 gives 6.8 to 7.8.
  m.profiles = {PhProfile{10.0, {7.3, 7.3}, {7.3, 7.3}}};
  m.fitted = 1;
  View().SetPage(CVudView::kPhGradients);
  const platform::RecordingCanvas canvas = Paint();
  EXPECT_TRUE(canvas.HasText("6.8"));
  EXPECT_TRUE(canvas.HasText("7.8"));
  // The middle of the range, halfway down the frame.
  EXPECT_EQ(canvas.OpsOf(CanvasOp::Kind::Ellipse)[0]->rect.top, 300 - 2);
  EXPECT_EQ(canvas.Count(CanvasOp::Kind::Polyline), 1 + 1);

  // A simulated point that is no number breaks the curve in two.
  m.pointsPerProfile = 5;
  // The infinity at index 2 belongs to neither piece, which leaves points 0 and 1 for the first
  // curve and 3 and 4 for the second.
  m.profiles = {PhProfile{10.0, {7.3, 7.2, 7.1, 7.2, 7.3}, {7.3, 7.25, INFINITY, 7.2, 7.3}}};
  const platform::RecordingCanvas broken = Paint();
  const auto curves = broken.OpsOf(CanvasOp::Kind::Polyline);
  // Asserted, not just expected, because the next lines index into the list; the first polyline is
  // the frame.
  ASSERT_EQ(curves.size(), 1u + 2u);
  EXPECT_EQ(curves[1]->points.size(), 2u);
  EXPECT_EQ(curves[2]->points.size(), 2u);
}

}  // namespace
