// "Hidden Markov/Idealize" and "Hidden Markov/Fit" through the recording
// window, with the dialog answered by the script.
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/VudViewFixture.h"
#include "shell/models/HMIdealizeDiag.h"
#include "core/util/NumberText.h"
#include "models/markov/HiddenMarkov.h"
#include "models/model/Model.h"
#include "platform/System.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/FrameCommands.h"

namespace {

using platform::DialogAction;
using Diag = HMIdealizeDiag;

constexpr int kIdealize = 33109;
constexpr int kFit = 33110;

class HiddenMarkovCommandsTest : public viewtest::ViewTest {
 protected:
  // Three entries of 40 samples at 0.1 pA per unit: closed (0) for 10,
  // open (-20) for 20, closed again; a two-state model of 0 and -2 pA.
  void SetUp() override {
    ViewTest::SetUp();
    Recording& rec = doc.recording;
    rec.AllocTables(3, 1);
    Series& ser = rec.GetSeries(0);
    ser.firstEntry = 0;
    ser.entryCount = 3;
    ser.Gain = 1e-13;
    ser.SampleTime = 1e-4;
    ser.VHold = -0.06;
    for (int e = 0; e < 3; ++e) {
      std::vector<std::int32_t> v(40, 1);
      for (int i = 10; i < 30; ++i) v[static_cast<std::size_t>(i)] = -20 + (i % 3);
      rec.GetEntry(e).SetChannelData(0, v);
      rec.GetEntry(e).SetChannelScale(0, 1e-13);
    }
    model.AddState(MakeState("0", "0.4"));
    model.AddState(MakeState("-2", "0.4"));
    model.SetRate(0, 1, "A[0]", 0, 1);
    model.SetRate(1, 0, "A[1]", 0, 1);
    model.A[0] = 50.0;
    model.A[1] = 80.0;
    mainFrame.kineticModel = &model;
    Place();
  }
  static ModelState MakeState(const std::string& current, const std::string& sigma) {
    ModelState s;
    s.current.SetTextUnparsed(current);
    s.sigma.SetTextUnparsed(sigma);
    return s;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back(m.text);
    return texts;
  }
  Model model;
};

TEST_F(HiddenMarkovCommandsTest, SelectionAndModelAreCheckedFirst) {
  EXPECT_TRUE(splitt.HandlesCommand(kIdealize));
  EXPECT_TRUE(splitt.HandlesCommand(kFit));
  splitt.OnCommand(kIdealize);
  doc.rootSelected = 1;
  splitt.OnCommand(kFit);
  doc.rootSelected = 0;
  SelectSeries(0);
  Model empty;
  mainFrame.kineticModel = &empty;
  splitt.OnCommand(kIdealize);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"nothing selected", "no series or entry selected", "Model is not ready: it has 0 states; it needs at least 2, joined by rates (draw them, or parse a model text)."}));
  for (const auto& m : ui.Messages()) EXPECT_EQ(m.caption, "Sorry");
  EXPECT_TRUE(ui.Dialogs().empty());
}

TEST_F(HiddenMarkovCommandsTest, IdealizeWritesTheDecodedLevelsIntoTheFitCurves) {
  SelectSeries(0);
  ui.AnswerDialogOk({DialogAction::Text(Diag::kFrom, "3"), DialogAction::Text(Diag::kTo, "2")});
  splitt.OnCommand(kIdealize);
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  const auto& dialog = ui.Dialogs()[0];
  EXPECT_EQ(dialog.caption, "Hidden Markov Idealization");
  EXPECT_FALSE(dialog.finalStates.at(Diag::kMaxIterations).enabled);
  EXPECT_EQ(std::stod(dialog.finalStates.at(Diag::kVoltage).text), -60.0) << "the series' holding voltage in mV";
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  // "to" before "from": the single entry "from".
  EXPECT_EQ(doc.recording.GetFitCurve(0).present, 0);
  EXPECT_EQ(doc.recording.GetFitCurve(1).present, 0);
  const FitCurve& curve = doc.recording.GetFitCurve(2);
  ASSERT_EQ(curve.present, kFitCurveIdealised);
  ASSERT_EQ(curve.Count(), 40);
  std::vector<std::int32_t> expected(40, 0);
  for (int i = 10; i < 30; ++i) expected[static_cast<std::size_t>(i)] = -20;
  EXPECT_EQ(curve.values, expected);
  EXPECT_EQ(mainFrame.live.FirstRecord, 2);
  EXPECT_EQ(mainFrame.live.LastRecord, 2);

  // The entry's page shows the idealisation, not the fields of an earlier
  // exponential fit that its result slots still hold.
  doc.recording.GetResults(2)[5] = -3e-12;
  doc.recording.GetResults(2)[14] = 0.002;
  SelectEntry(2);
  View().OnViewGeneral();
  std::vector<std::string> lines;
  const platform::RecordingCanvas canvas = Paint();
  for (const platform::CanvasOp* op : canvas.OpsOf(platform::CanvasOp::Kind::Text))
    if (op->points[0].x == 5) lines.push_back(op->text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "idealised trace: 40 points from sample 0; levels (A) -2.e-012 0.");
}

TEST_F(HiddenMarkovCommandsTest, BetweenCursorsAndConcatenation) {
  SelectSeries(0);
  // Green cursors at samples 7 and 31 of 40 (fractions of 39).
  mainFrame.live.Cursor[2] = 7.0 / 39 + 1e-9;
  mainFrame.live.Cursor[3] = 31.0 / 39 + 1e-9;
  ui.AnswerDialogOk({DialogAction::Check(Diag::kAllEntries, true), DialogAction::Check(Diag::kBetweenGreenCursors, true),
                     DialogAction::Check(Diag::kWholeTrace, false)});
  splitt.OnCommand(kIdealize);
  EXPECT_EQ(mainFrame.live.IdealizeGreenOnly, 1);
  for (int e = 0; e < 3; ++e) {
    const FitCurve& curve = doc.recording.GetFitCurve(e);
    ASSERT_EQ(curve.present, kFitCurveIdealised);
    EXPECT_EQ(curve.start, 7);
    ASSERT_EQ(curve.Count(), 25);
    EXPECT_EQ(curve.values[2], 0);
    EXPECT_EQ(curve.values[5], -20);
  }
  // The fourth cursor before the third: every entry is skipped.
  std::swap(mainFrame.live.Cursor[2], mainFrame.live.Cursor[3]);
  ui.AnswerDialogOk({DialogAction::Check(Diag::kAllEntries, true)});
  splitt.OnCommand(kIdealize);
  for (int e = 0; e < 3; ++e) EXPECT_EQ(doc.recording.GetFitCurve(e).present, 0);

  // Concatenated whole traces decode as one.
  mainFrame.live.IdealizeGreenOnly = 0;
  ui.AnswerDialogOk({DialogAction::Check(Diag::kAllEntries, true), DialogAction::Check(Diag::kConcatenate, true)});
  splitt.OnCommand(kIdealize);
  EXPECT_EQ(mainFrame.live.ConcatenateEntries, 1);
  for (int e = 0; e < 3; ++e) {
    const FitCurve& curve = doc.recording.GetFitCurve(e);
    ASSERT_EQ(curve.Count(), 40);
    EXPECT_EQ(curve.values[0], 0);
    EXPECT_EQ(curve.values[15], -20);
  }
}

TEST_F(HiddenMarkovCommandsTest, FitRunsUntilEscAndNeedsFlaggedParameters) {
  SelectEntry(1);
  ui.AnswerDialogOk();
  splitt.OnCommand(kFit);
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Hidden Markov Fit");
  EXPECT_TRUE(ui.Dialogs()[0].finalStates.at(Diag::kMaxIterations).enabled);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0], "The hidden-Markov fit has no parameter to fit: no parameter A[i] of the model is marked "
                        "\"Fit?\". Mark the parameters the fit may change in the model window's Edit / Array and "
                        "start the fit again.");

  ui.ClearRecords();
  model.fitFlags[0] = model.fitFlags[1] = 1;
  ui.HoldKey(platform::VK_ESCAPE, true);
  ui.AnswerDialogOk({DialogAction::Text(Diag::kStepSize, "0.3")});
  splitt.OnCommand(kFit);
  ui.HoldKey(platform::VK_ESCAPE, false);
  EXPECT_EQ(mainFrame.live.StepSize, 0.3);
  EXPECT_EQ(model.A[0], 50.0) << "stopped before the first step";
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].caption, "Hidden Markov Fit");
  EXPECT_NE(ui.Messages()[0].text.find("after 0 iterations (1 passes over the data).\nNot converged: stopped by the user"),
            std::string::npos)
      << ui.Messages()[0].text;
  ASSERT_FALSE(ui.MainWindowTexts().empty());
  EXPECT_EQ(ui.MainWindowTexts()[0].text.rfind("Hidden Markov fit: first pass over the data", 0), 0u);
}

// Without a key the fit runs to the maximum under the STOP window and says
// where it ended: the log-likelihood (the engine's at the fitted values),
// the iterations, the parameters and the rates.
TEST_F(HiddenMarkovCommandsTest, FitReportsWhereItEnded) {
  ASSERT_TRUE(model.ChangeLabel(0, "C"));
  ASSERT_TRUE(model.ChangeLabel(1, "O"));
  mainFrame.live.ShowStopButton = 1;
  model.fitFlags[0] = model.fitFlags[1] = 1;
  SelectSeries(0);
  ui.AnswerDialogOk({DialogAction::Check(Diag::kAllEntries, true)});
  splitt.OnCommand(kFit);
  EXPECT_EQ(ui.StopWindowShows(), 1);
  EXPECT_FALSE(ui.StopWindowVisible());
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  const std::string& text = ui.Messages()[0].text;
  EXPECT_EQ(ui.Messages()[0].caption, "Hidden Markov Fit");

  HiddenMarkov check;
  std::vector<int> counts(3, 40);
  std::vector<const std::int32_t*> data;
  for (int e = 0; e < 3; ++e) data.push_back(doc.recording.GetEntry(e).GetData(0));
  const std::vector<double> voltages(3, -60.0), gains(3, 1e-13);
  ASSERT_TRUE(check.SetData(&model, 3, voltages.data(), counts.data(), data.data(), gains.data(), 1e-4));
  double logL = 0.0;
  ASSERT_TRUE(check.TotalLogLikelihood(logL, false));
  const HiddenMarkov::FitReport& report = mainFrame.hiddenMarkov.LastFit();
  EXPECT_EQ(report.end, FitEnd::Converged);
  const std::string expected = "Log-likelihood " + SignificantText(logL, 10) + " (currents in pA) after " +
                               std::to_string(report.iterations) + " iterations (" +
                               std::to_string(report.evaluations) +
                               " passes over the data).\nConverged at the maximum of the likelihood.\n\nFitted "
                               "parameters:\nA[0] = " +
                               SignificantText(model.A[0], 6) + "\nA[1] = " + SignificantText(model.A[1], 6) +
                               "\n\nRates at -60. mV (1/s):\n0 (C) -> 1 (O): " + SignificantText(model.A[0], 6) +
                               "\n1 (O) -> 0 (C): " + SignificantText(model.A[1], 6);
  EXPECT_EQ(text, expected);
}

// Between green cursors that stand the wrong way round no entry has a
// sample to fit: the fit says what is missing and what to do, once, and
// leaves the parameters; a fit with samples says nothing of the kind.
TEST_F(HiddenMarkovCommandsTest, AFitWithoutSamplesSaysWhatIsMissing) {
  model.fitFlags[0] = model.fitFlags[1] = 1;
  SelectSeries(0);
  mainFrame.live.Cursor[2] = 31.0 / 39;
  mainFrame.live.Cursor[3] = 7.0 / 39;
  ui.AnswerDialogOk({DialogAction::Check(Diag::kAllEntries, true),
                     DialogAction::Check(Diag::kBetweenGreenCursors, true),
                     DialogAction::Check(Diag::kWholeTrace, false)});
  splitt.OnCommand(kFit);
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "The hidden-Markov fit has no traces to fit: the entries chosen hold no samples of the "
                         "channel (or none between the cursors). Choose entries with data in the Hidden Markov Fit "
                         "dialog and start the fit again."});
  EXPECT_EQ(model.A[0], 50.0);

  ui.ClearRecords();
  std::swap(mainFrame.live.Cursor[2], mainFrame.live.Cursor[3]);
  ui.AnswerDialogOk({DialogAction::Check(Diag::kAllEntries, true),
                     DialogAction::Check(Diag::kBetweenGreenCursors, true),
                     DialogAction::Check(Diag::kWholeTrace, false)});
  splitt.OnCommand(kFit);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0].find("has no traces"), std::string::npos) << Texts()[0];
}

// An Esc pressed before the fit began (the one that closed an earlier
// dialog) and a STOP left pressed by an earlier command end nothing: the fit
// runs to its maximum. The same Esc held down while the fit runs stops it
// (FitRunsUntilEscAndNeedsFlaggedParameters).
TEST_F(HiddenMarkovCommandsTest, AKeyPressedBeforeTheFitEndsNothing) {
  mainFrame.live.ShowStopButton = 1;
  model.fitFlags[0] = model.fitFlags[1] = 1;
  SelectSeries(0);
  for (const bool stopLeftOn : {false, true}) {
    SCOPED_TRACE(stopLeftOn);
    ui.ClearRecords();
    model.A[0] = 50.0;
    model.A[1] = 80.0;
    ui.PressKey(platform::VK_ESCAPE);
    if (stopLeftOn) platform::StopFlag() = 1;
    ui.AnswerDialogOk({DialogAction::Check(Diag::kAllEntries, true)});
    splitt.OnCommand(kFit);
    ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
    EXPECT_NE(ui.Messages()[0].text.find("\nConverged at the maximum of the likelihood.\n"), std::string::npos)
        << ui.Messages()[0].text;
    EXPECT_EQ(ui.Messages()[0].text.find("stopped by the user"), std::string::npos);
    EXPECT_GT(mainFrame.hiddenMarkov.LastFit().iterations, 1);
    EXPECT_NE(model.A[0], 50.0);
  }
}

// Openings of -5 pA in +-0.5 pA of noise (0.1 pA per unit) in blocks of
// 40 samples, all but blocks 0, 4 and 8 (280 open samples). With the states at 0 and -5 pA the decoding gives
// the true level of every sample. With the open state at +5 pA the open
// samples lie far from every level, and the command says so. Typed in
// amperes (-5e-12, SD 5e-13) the levels are refused before any decoding,
// with the message the state editor gives.
TEST_F(HiddenMarkovCommandsTest, LevelsFarFromTheDataAreReportedAndLevelsInAmperesRefused) {
  std::vector<std::int32_t> data(400), truth(400);
  for (int i = 0; i < 400; ++i) {
    truth[static_cast<std::size_t>(i)] = (i / 40) % 4 ? -50 : 0;
    data[static_cast<std::size_t>(i)] = truth[static_cast<std::size_t>(i)] + (i * 7919) % 11 - 5;
  }
  doc.recording.GetEntry(0).SetChannelData(0, data);
  enum class Outcome { Decoded, FarFromLevels, Refused };
  struct Case {
    const char *open, *sigma;
    Outcome outcome;
  };
  for (const Case c : {Case{"-5", "0.5", Outcome::Decoded}, Case{"5", "0.5", Outcome::FarFromLevels},
                       Case{"-5e-12", "5e-13", Outcome::Refused}}) {
    SCOPED_TRACE(c.open);
    ui.ClearRecords();
    doc.ClearFitCurves(0, 2);
    ASSERT_TRUE(model.Changecurrent(1, c.open));
    ASSERT_TRUE(model.ChangeSigma(0, c.sigma));
    ASSERT_TRUE(model.ChangeSigma(1, c.sigma));
    SelectEntry(0);
    ui.AnswerDialogOk();
    splitt.OnCommand(kIdealize);
    const FitCurve& curve = doc.recording.GetFitCurve(0);
    if (c.outcome == Outcome::Refused) {
      EXPECT_EQ(curve.present, 0);
      EXPECT_EQ(Texts(), std::vector<std::string>{model.StateLevelFault(0)});
      EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
      EXPECT_EQ(Texts()[0].rfind("The noise SD of state 0 is 5e-013 pA (5e-025 A), far below", 0), 0u) << Texts()[0];
      continue;
    }
    ASSERT_EQ(curve.Count(), 400);
    if (c.outcome == Outcome::Decoded) {
      EXPECT_EQ(curve.values, truth);
      EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
      continue;
    }
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "280 of 400 samples lie more than 5 SD from the current of every state of the model, so "
                           "the idealisation cannot follow the data. The state editor reads currents and SDs in pA "
                           "(-5 for a current of -5 pA)."});
  }
}

}  // namespace
