// "&MoreAnalysis/Amp Histo": Fit Model and the several-series fits of the
// analysis pane, on histogram records the test fills.
#include <gtest/gtest.h>

#include "shell/VudViewFixture.h"
#include "shell/models/HistogramFitDialogs.h"
#include "singlechannel/AmpHistogram.h"
#include "models/model/Model.h"

namespace {

using platform::DialogAction;
namespace hc = histogram_fit_controls;
using Several = DiagSimulateSeveralFilteredAmpHistos;


// Three series with one entry each, so entry s belongs to series s. Series 0 and 2 get a ready
// histogram; series 1 has none, which the refusal tests rely on and the constructed-histogram test
// fills in.
class AmpHistoModelCommandsTest : public viewtest::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    Recording& rec = doc.recording;
    rec.AllocTables(3, 3);
    for (int s = 0; s < 3; ++s) {
      rec.GetSeries(s).firstEntry = s;
      rec.GetSeries(s).entryCount = 1;
      rec.GetEntry(s).SetChannelData(0, std::vector<std::int32_t>(10, 0));
    }
    // Series 0 and 2 hold histograms of 0.5 pA bins from -3 pA.
    for (int s : {0, 2}) {
      AmpHistoRecord& r = rec.GetSeries(s).ampHisto;
      r.valid = 1;
      r.value1 = -3.0;
      r.binCount = 8;
      r.binWidth = 0.5;
      r.AllocBins();
      // Bins 2 and 6 carry the peaks: -3 + 2 * 0.5 = -2 and -3 + 6 * 0.5 = 0, the currents of the
      // open and closed states. The counts add up to 100.
      r.binCounts = {0, 0, 30, 5, 0, 5, 60, 0};
      r.threshold = 1e-4;
      r.betaValue = 0.0;
    }
    ModelState closed, open;
    closed.current.SetTextUnparsed("0");
    closed.sigma.SetTextUnparsed("0.2");
    open.current.SetTextUnparsed("-2");
    open.sigma.SetTextUnparsed("0.2");
    model.AddState(closed);
    model.AddState(open);
    model.SetRate(0, 1, "A[0]", 0, 1);
    model.SetRate(1, 0, "A[1]", 0, 1);
    // Opening at 100 and closing at 200 leaves the channel open 100 / 300 = 1/3 of the time, close
    // to the 35 of 100 counts around the open peak.
    model.A[0] = 100.0;
    model.A[1] = 200.0;
    // A fixed seed makes the simulated counts repeat from run to run.
    model.simulationSeed = 5u;
    // The frame holds a plain pointer to the fixture's model, so a fit that changes rates changes
    // this object, and the tests read the result from it.
    mainFrame.kineticModel = &model;
    mainFrame.live.MaxIter = 3;
    Place();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back(m.text);
    return texts;
  }
  AmpHistoRecord& Record(int s) { return doc.recording.GetSeries(s).ampHisto; }
  Model model;
};

TEST_F(AmpHistoModelCommandsTest, FitModelNeedsAModelAndAHistogram) {
  // "Fit Model", "Simulate several series", "Sim several series - assume same # of points".
  for (int id : {33113, 33120, 33121}) EXPECT_TRUE(splitt.HandlesCommand(id)) << id;
  Model empty;
  // Points the frame at a local model without states. The fixture's model must be put back before
  // the next call, or the missing histogram would not be the reason for refusal.
  mainFrame.kineticModel = &empty;
  SelectSeries(0);
  View().FitModelToAmpHisto();
  mainFrame.kineticModel = &model;
  SelectSeries(1);
  View().FitModelToAmpHisto();
  // A single filled bin is too little to fit. This check needs a dialog answered with OK first,
  // unlike the two refusals above.
  Record(2).binCounts = {0, 0, 1, 0, 0, 0, 0, 0};
  SelectSeries(2);
  ui.AnswerDialogOk();
  View().FitModelToAmpHisto();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Model is not ready: it has 0 states; it needs at least 2, joined by rates (draw them, or parse a model text).", "Histogram not present", "less than 2 points"}));
  EXPECT_EQ(Record(2).betaMode, 0);
}

TEST_F(AmpHistoModelCommandsTest, FitModelLeavesTheSimulatedHistogramAndTheDialogValues) {
  // An entry is selected here, not a series; the result still lands in the histogram of series 0,
  // which owns entry 0.
  SelectEntry(0);
  ui.AnswerDialogOk({DialogAction::Text(hc::kFilterFrequency, "3000"), DialogAction::Check(hc::kLogFit, true),
                     DialogAction::Text(hc::kFold, "2")});
  View().FitModelToAmpHisto();
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Simulate Amplitude Histogram");
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  const AmpHistoRecord& r = Record(0);
  EXPECT_EQ(r.betaMode, 1) << "simulated";
  EXPECT_EQ(r.fitFlag2, 1) << "log fit";
  EXPECT_EQ(r.betaValue, 3000.0);
  EXPECT_EQ(mainFrame.live.FoldEventsToSimulate, 2);
  // The simulated counts are kept beside the measured ones, one for each of the 8 bins.
  ASSERT_EQ(r.thirdBins.size(), 8u);
  long long simulated = 0;
  for (std::int32_t c : r.thirdBins) simulated += c;
  EXPECT_GT(simulated, 80) << "about the 100 measured counts";
  EXPECT_GT(doc.lastFitError, 0.0);
  EXPECT_EQ(View().GetPage(), CVudView::kAmplitudeHistogram);
}

TEST_F(AmpHistoModelCommandsTest, SeveralSeriesTakeTheCheckedHistograms) {
  SelectSeries(0);
  mainFrame.live.MaxIter = 1;  // one cycle, no Esc needed
  // Nothing taken: the message, and no fit.
  ui.AnswerDialogOk();
  View().SimulateSeveralAmpHistos();
  EXPECT_EQ(Texts(), std::vector<std::string>{"no series selected"});
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  // TakeId counts series from 0, so 1 is the series a user knows as the second.
  EXPECT_FALSE(ui.Dialogs()[0].finalStates.at(Several::TakeId(1)).enabled) << "series 2 has no histogram";

  // Drops the earlier message and dialog, so the checks below see just the second command.
  ui.ClearRecords();
  Record(0).binCounts = {0, 0, 0, 0, 0, 0, 1, 0};  // one count: loses its take flag
  ui.AnswerDialogOk({DialogAction::Check(Several::TakeId(0), true), DialogAction::Check(Several::TakeId(2), true),
                     DialogAction::Text(Several::FrequencyId(2), "2500"), DialogAction::Check(hc::kLogFit, true)});
  View().SimulateSeveralAmpHistosSamePoints();
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  // fitValue2 is the take flag. Series 0 was checked in the dialog but loses it without a message,
  // while series 2 is still fitted.
  EXPECT_EQ(Record(0).fitValue2, 0);
  EXPECT_EQ(Record(0).betaMode, 0);
  EXPECT_EQ(Record(2).fitValue2, 1);
  EXPECT_EQ(Record(2).betaValue, 2500.0);
  EXPECT_EQ(Record(2).fitFlag2, 1);
  EXPECT_EQ(Record(2).betaMode, 1);
  // The fit also leaves its results as text on the clipboard.
  const auto clip = ui.GetClipboardText();
  ASSERT_TRUE(clip.has_value());
  EXPECT_NE(clip->find("BestSD "), std::string::npos) << *clip;
}

}  // namespace

namespace {

// The whole path: a histogram constructed from a simulated record, then
// Fit Model from half the true opening rate.
TEST_F(AmpHistoModelCommandsTest, FitModelToAConstructedHistogram) {
  constexpr int kPoints = 20000;
  model.simulationSeed = 11u;
  ASSERT_TRUE(model.SetVoltage(0.0, true));
  // The equilibrium shares of the closed and open states, 200 / 300 and 100 / 300, so the trace
  // has no settling phase at its start.
  const double start[2] = {2.0 / 3.0, 1.0 / 3.0};
  std::vector<double> trace(kPoints);
  ASSERT_TRUE(model.SimulateTraceAtVoltage(1e-4, kPoints, 1, true, start, 0.0, 0.0, trace.data(), false, nullptr,
                                           nullptr));
  std::vector<std::int32_t> samples(kPoints);
  // Samples are whole steps of 0.1 pA: an open level of -2 pA becomes -20, and -20 * 1e-13 A gives
  // -2e-12 A again. The factor 10 and the two scales of 1e-13 below must change together.
  for (int i = 0; i < kPoints; ++i) samples[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround(trace[static_cast<std::size_t>(i)] * 10.0));
  Recording& rec = doc.recording;
  rec.GetEntry(1).SetChannelData(0, samples);
  rec.GetEntry(1).SetChannelScale(0, 1e-13);
  rec.GetSeries(1).Gain = 1e-13;
  rec.GetSeries(1).SampleTime = 1e-4;
  AmpHistoOptions options;
  options.binWidth = 0.25;
  ASSERT_EQ(ConstructAmpHistogram(rec, 1, 1, 1, options, Record(1)).outcome, AmpHistoOutcome::kBuilt);

  // A different seed from the trace's, so the fit cannot match simply by replaying the same random
  // sequence.
  model.simulationSeed = 22u;
  // Marks A[0] as the parameter to fit; A[1] is not flagged here and starts at its true value.
  model.fitFlags[0] = 1;
  model.A[0] = 50.0;
  mainFrame.live.MaxIter = 30;
  SelectSeries(1);
  ui.AnswerDialogOk({DialogAction::Text(hc::kFilterFrequency, "0"), DialogAction::Text(hc::kFold, "1")});
  // Goes through the command id of Fit Model, so the splitter's routing to the view is covered
  // too.
  splitt.OnCommand(33113);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  EXPECT_EQ(Record(1).betaMode, 1);
  // Accepts 75 to 125. The start of 50 lies outside, so a fit that never moved would fail.
  EXPECT_LT(std::fabs(model.A[0] - 100.0), 25.0) << model.A[0];
  long long measured = 0, simulated = 0;
  for (int i = 0; i < Record(1).binCount; ++i) {
    measured += Record(1).binCounts[static_cast<std::size_t>(i)];
    simulated += Record(1).thirdBins[static_cast<std::size_t>(i)];
  }
  // The simulated total must match the measured one within 1 percent, for example 200 counts in
  // 20000.
  EXPECT_NEAR(static_cast<double>(simulated), static_cast<double>(measured), 0.01 * measured);
}

}  // namespace

namespace {

// A channel count below 1 is said once, and nothing is fitted or stored.
TEST_F(AmpHistoModelCommandsTest, NoChannelsIsOneMessageAndNoFit) {
  SelectSeries(0);
  ui.AnswerDialogOk({DialogAction::Text(hc::kChannels, "0")});
  View().FitModelToAmpHisto();
  EXPECT_EQ(Texts(), std::vector<std::string>{"NChannels<1"});
  EXPECT_EQ(Record(0).betaMode, 0);
  ui.ClearRecords();
  // This time the bad count comes from the live settings, not from a dialog field. Series 0 is
  // checked so that the command gets past its "no series selected" message.
  mainFrame.live.SimulationChannels = -2;
  ui.AnswerDialogOk({DialogAction::Check(Several::TakeId(0), true)});
  View().SimulateSeveralAmpHistosSamePoints();
  EXPECT_EQ(Texts(), std::vector<std::string>{"NChannels<1"});
  EXPECT_EQ(Record(0).betaMode, 0);
  EXPECT_EQ(model.A[0], 100.0) << "the model is as it was";
}

}  // namespace
