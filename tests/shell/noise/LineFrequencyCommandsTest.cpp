// "&MoreAnalysis/50 Hz" as the user runs it: Remove Freq, the recursive
// filter and the automatic removals with their dialog, on generated traces
// with a known 50 Hz sine; every question answered by the script.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "shell/NoiseAppFixture.h"
#include "shell/noise/LineFreqDiag.h"
#include "noise/LineFrequency.h"

namespace {

using noiseapp::DialogAction;

constexpr int kRemoveFreq = 34109, kRecursiveFilter = 34110, kRemoveFreqAuto = 34112, kBoundedVariation1 = 34113,
              kBoundedVariationN = 34114;
constexpr double kDt = 1e-4;
constexpr double kPi = std::numbers::pi;

struct Generated {
  std::vector<std::int32_t> samples;
  std::vector<double> noise;
};

// offset(i) + Gaussian noise + amplitude sin(2 pi 50 i dt + phase), truncated.
template <class Offset>
Generated Trace(int n, double sd, double amplitude, double phase, Offset&& offset, unsigned seed, double dt = kDt) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, sd);
  Generated g;
  for (int i = 0; i < n; ++i) {
    g.noise.push_back(gauss(rng));
    g.samples.push_back(static_cast<std::int32_t>(
        std::trunc(offset(i) + g.noise.back() + amplitude * std::sin(2 * kPi * 50.0 * i * dt + phase))));
  }
  return g;
}

// One series (scale 1 pA per unit, 0.1 ms unless given) holding the traces.
Recording SeriesOf(const std::vector<std::vector<std::int32_t>>& traces, double dt = kDt, double scale = 1e-12) {
  Recording r;
  const int n = static_cast<int>(traces.size());
  r.AllocTables(n, 1);
  r.header.SetHeaderText("line");
  Series& s = r.GetSeries(0);
  s.firstEntry = 0;
  s.entryCount = n;
  s.SampleTime = dt;
  s.Gain = scale;
  for (int e = 0; e < n; ++e) {
    r.GetEntry(e).SetChannelData(0, traces[static_cast<std::size_t>(e)]);
    r.GetEntry(e).SetChannelScale(0, scale);
  }
  return r;
}

double SD(const std::vector<double>& v) {
  double mean = 0.0, squares = 0.0;
  for (double x : v) mean += x;
  mean /= static_cast<double>(v.size());
  for (double x : v) squares += (x - mean) * (x - mean);
  return std::sqrt(squares / static_cast<double>(v.size()));
}

class LineFrequencyCommandsTest : public noiseapp::NoiseAppTest {
 protected:
  // Three entries of white noise (SD 10) plus a sine of amplitude 200.
  void OpenNoisySines() {
    for (unsigned e = 0; e < 3; ++e)
      generated.push_back(Trace(6000, 10.0, 200.0, 0.4 + e, [](int) { return 500.0; }, 11 + e));
    Open(SeriesOf({generated[0].samples, generated[1].samples, generated[2].samples}));
  }
  void AnswerRemoveFreq(const char* maxIter) {
    AnswerWholeSeries();
    Answer({"50", "50"});
    ui.AnswerMessage(platform::IDNO);  // Fit frequency
    Answer({maxIter, "160"});          // MaxIter, A (pA): 160 units
  }
  const Recording& Clipboard() { return Main().traceClipboard.recording; }

  std::vector<Generated> generated;
};

TEST_F(LineFrequencyCommandsTest, RemoveFreqLeavesTheNoise) {
  OpenNoisySines();
  AnswerRemoveFreq("200");
  Run(kRemoveFreq);
  EXPECT_EQ(ui.UnscriptedCount(), 0) << ui.MessageLog();
  for (int e = 0; e < 3; ++e) {
    const std::vector<std::int32_t> x = Samples(e);
    const std::vector<double> residual(x.begin(), x.end());
    const double sd = SD(generated[static_cast<std::size_t>(e)].noise);
    EXPECT_NEAR(SD(residual), sd, 0.01 * sd) << e;
  }
  ASSERT_EQ(Clipboard().GetEntryCount(), 3);
  EXPECT_EQ(Clipboard().GetEntry(2).GetData(0)[7], generated[2].samples[7]) << "the undo copy";
  EXPECT_EQ(Main().traceClipboard.pasteReminder, 0);
  EXPECT_TRUE(Doc().IsModified());
  EXPECT_GT(Doc().lastFitError, 0.0);
  EXPECT_EQ(Live().LineRemovalCount, 200);
  ASSERT_FALSE(ui.MainWindowTexts().empty());
  EXPECT_EQ(ui.MainWindowTexts().back().text.rfind("entry 3 SD ", 0), 0u) << ui.MainWindowTexts().back().text;
}

// The start amplitude is offered in pA, as the traces show the current:
// the amplitude of the line the first entry holds at the frequency to
// remove (a 1.2 pA line in 0.15 pA of noise on a baseline of -3 pA, 0.005
// pA per unit; not a share of the baseline). The progress line reads in pA
// too: the SD left (the noise) and the sine's amplitude.
TEST_F(LineFrequencyCommandsTest, RemoveFreqStartsFromTheLineAndReportsInPicoampere) {
  constexpr double kPerUnit = 0.005;  // pA
  for (unsigned e = 0; e < 2; ++e)
    generated.push_back(
        Trace(6000, 0.15 / kPerUnit, 1.2 / kPerUnit, 0.4 + e, [](int) { return -3.0 / kPerUnit; }, 21 + e));
  Open(SeriesOf({generated[0].samples, generated[1].samples}, kDt, kPerUnit * 1e-12));
  AnswerWholeSeries();
  Answer({"50", "50"});
  ui.AnswerMessage(platform::IDNO);
  Answer({"100"});
  ui.AnswerDialogOk();
  Run(kRemoveFreq);
  const platform::ShownDialog& asked = ui.Dialogs().back();
  EXPECT_EQ(asked.finalStates.at(IODiag::kPromptId).text, "start amplitude A (pA)");
  EXPECT_NEAR(std::stod(asked.finalStates.at(IODiag::kValueId).text), 1.2, 0.02);
  ASSERT_FALSE(ui.MainWindowTexts().empty());
  const std::string progress = ui.MainWindowTexts().back().text;
  ASSERT_EQ(progress.rfind("entry 2 SD ", 0), 0u) << progress;
  const double sd = std::stod(progress.substr(11));
  EXPECT_NEAR(sd, SD(generated[1].noise) * kPerUnit, 0.01) << progress;
  const std::size_t amplitude = progress.find(" pA     amplitude ");
  ASSERT_NE(amplitude, std::string::npos) << progress;
  EXPECT_NEAR(std::stod(progress.substr(amplitude + 18)), 1.2, 0.02) << progress;
  EXPECT_NE(progress.find(" Hz"), std::string::npos) << progress;
}

TEST_F(LineFrequencyCommandsTest, RemoveFreqWithoutIterationsSubtractsTheStartSine) {
  OpenNoisySines();
  AnswerRemoveFreq("0");
  Run(kRemoveFreq);
  EXPECT_EQ(Doc().lastFitError, 1e200);
  const SineWave start{160.0, kPi / 2, 50.0};
  const std::vector<std::int32_t> x = Samples(1);
  for (int i : {0, 3, 77, 5999})
    EXPECT_EQ(x[static_cast<std::size_t>(i)],
              static_cast<std::int32_t>(std::trunc(generated[1].samples[static_cast<std::size_t>(i)] - start.At(i, kDt))));
  EXPECT_TRUE(ui.MainWindowTexts().empty()) << "no evaluation, no progress line";
  // Entry 1's pick-up lies 1.17 rad from the start sine, which would leave
  // a larger sine behind: that entry stays as it was, and the command says so.
  EXPECT_EQ(Samples(0), generated[0].samples);
  EXPECT_NE(Samples(2), generated[2].samples);
  EXPECT_EQ(Texts().back(), "[Sorry] No sine that lowers the variance was found for entry 1: it was left as it was.");
}

TEST_F(LineFrequencyCommandsTest, StopKeepsEarlierEntriesCorrectedAndLaterOnesAsTheyWere) {
  OpenNoisySines();
  Live().ShowStopButton = 1;
  AnswerRemoveFreq("40");
  ui.PressStopAtPoll(60);  // during the second entry's 40 evaluations
  Run(kRemoveFreq);
  EXPECT_NE(Samples(0), generated[0].samples);
  EXPECT_EQ(Samples(1), generated[1].samples);
  EXPECT_EQ(Samples(2), generated[2].samples);
  EXPECT_EQ(Clipboard().GetEntryCount(), 3);
  EXPECT_FALSE(ui.StopWindowVisible());
}

TEST_F(LineFrequencyCommandsTest, RemoveFreqRefusesBadAnswersBeforeAnyChange) {
  OpenNoisySines();
  AnswerWholeSeries();
  Answer({"0"});
  Run(kRemoveFreq);
  AnswerWholeSeries();
  Answer({"60", "55"});
  ui.AnswerMessage(platform::IDYES);
  Answer({"-1"});
  Run(kRemoveFreq);
  EXPECT_EQ(Live().LineFilterFrequency, 60.0) << "both frequencies passed";
  EXPECT_EQ(Live().LineFilterBandwidth, 55.0);
  EXPECT_EQ(Live().LineRemovalCount, 200) << "MaxIter did not";
  EXPECT_EQ(Samples(0), generated[0].samples);
  EXPECT_EQ(Clipboard().GetEntryCount(), 0);
}

TEST_F(LineFrequencyCommandsTest, RecursiveFilterPassesOverTheRange) {
  OpenNoisySines();
  AnswerWholeSeries();
  Answer({"50", "10", "2"});
  Run(kRecursiveFilter);
  const LineFilterCoefficients c = MakeLineFilter(50.0, 10.0, kDt);
  for (int e = 0; e < 3; ++e) {
    std::vector<std::int32_t> expected = generated[static_cast<std::size_t>(e)].samples;
    ApplyLineFilter(expected, c);
    ApplyLineFilter(expected, c);
    EXPECT_EQ(Samples(e), expected) << e;
  }
  EXPECT_EQ(Live().LineFilterBandwidth, 10.0);
  EXPECT_EQ(Clipboard().GetEntryCount(), 3);

  // A mid frequency or a bandwidth from half the sampling rate on makes no
  // notch: refused before the settings or the samples change.
  const std::vector<std::int32_t> before = Samples(0);
  AnswerWholeSeries();
  Answer({"5000", "10"});
  Run(kRecursiveFilter);
  EXPECT_EQ(Texts().back(), "[Sorry] The mid frequency must lie below half the sampling frequency (5000 Hz)");
  AnswerWholeSeries();
  Answer({"60", "6000"});
  Run(kRecursiveFilter);
  EXPECT_EQ(Texts().back(), "[Sorry] The bandwidth must lie below half the sampling frequency (5000 Hz)");
  EXPECT_EQ(Samples(0), before);
  EXPECT_EQ(Live().LineFilterFrequency, 50.0);
  EXPECT_EQ(Live().LineFilterBandwidth, 10.0);
}

// --- the automatic removals ---

// A step of -200 units, noise of SD 2 and a sine of amplitude 50 at phase
// 2.8, sampled at 1 kHz (so that the sine moves more per sample than the
// noise and the total variation pins it down).
constexpr double kStepDt = 1e-3;
std::vector<std::int32_t> StepWithSine(unsigned seed) {
  return Trace(4000, 2.0, 50.0, 2.8, [](int i) { return i < 2000 ? 0.0 : -200.0; }, seed, kStepDt).samples;
}

class AutoRemovalCommandsTest : public LineFrequencyCommandsTest {
 protected:
  void OpenSteps(int entries) {
    for (int e = 0; e < entries; ++e) traces.push_back(StepWithSine(20 + static_cast<unsigned>(e)));
    Open(SeriesOf(traces, kStepDt));
    Live().LineFitFrequency = 0;
    Live().LineFitAmplitude = 60e-12;  // 20 % off
    Live().LineFitRounds = 3;
  }
  // The dialog confirmed with these changes.
  void AnswerDialog(std::vector<DialogAction> actions = {}) { ui.AnswerDialogOk(std::move(actions)); }
  std::vector<std::vector<std::int32_t>> traces;
};

TEST_F(AutoRemovalCommandsTest, BoundedVariationOfOneEntry) {
  OpenSteps(2);
  SelectInTree(2);  // entry 1
  Live().LineFitRounds = 10;
  AnswerDialog();
  Run(kBoundedVariation1);
  EXPECT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(LineFreqDiag::kFromId).text, "2");
  EXPECT_NEAR(Pane().sineAmplitude, 50.0, 1.0);
  EXPECT_NEAR(Pane().sinePhase, 2.8, 0.01);
  EXPECT_EQ(Samples(0), traces[0]) << "only the selected entry";
  EXPECT_NE(Samples(1), traces[1]);
  ASSERT_EQ(Clipboard().GetEntryCount(), 1) << "one entry is copied as that entry";
  EXPECT_EQ(Clipboard().GetEntry(0).GetData(0)[5], traces[1][5]);
  EXPECT_NEAR(Live().LineFitAmplitude, Pane().sineAmplitude * 1e-12, 1e-20);

  // The selected entry is measured again on its corrected samples.
  const std::vector<std::int32_t> corrected = Samples(1);
  const int from = Doc().PositionToIndex(1, 0, Live().Cursor[2]);
  const int to = Doc().PositionToIndex(1, 0, Live().Cursor[3]);
  const double count = to - from + 1;
  double mean = 0.0, variance = 0.0;
  for (int i = from; i <= to; ++i) mean += corrected[static_cast<std::size_t>(i)] / count;
  for (int i = from; i <= to; ++i) variance += std::pow(corrected[static_cast<std::size_t>(i)] - mean, 2) / count;
  const double scale = Doc().recording.GetSeriesScale(0, 0);
  EXPECT_NEAR(Doc().recording.GetResults(1)[2], variance * scale * scale, 1e-9 * variance * scale * scale);
  EXPECT_LT(variance, 20.0) << "the sine of amplitude 50 is gone";
}

TEST_F(AutoRemovalCommandsTest, TwoEntriesCopyTheWholeSeries) {
  OpenSteps(3);
  SelectInTree(0);  // series 0
  AnswerDialog({DialogAction::Text(LineFreqDiag::kFromId, "1"), DialogAction::Text(LineFreqDiag::kToId, "2")});
  Run(kRemoveFreqAuto);
  EXPECT_EQ(Clipboard().GetEntryCount(), 3) << "the whole series, although the range is part of it";
  EXPECT_NE(Samples(1), traces[1]);
  EXPECT_EQ(Samples(2), traces[2]);
  EXPECT_EQ(Live().FirstRecord, 0);
  EXPECT_EQ(Live().LastRecord, 1);
}

TEST_F(AutoRemovalCommandsTest, AdditionalApplicationUpToTheLastEntry) {
  OpenSteps(4);
  SelectInTree(1);  // entry 0
  Live().LineFitRounds = 1;
  // Range 1..2 paired with 3..4: ends on the last entry.
  AnswerDialog({DialogAction::Text(LineFreqDiag::kToId, "2"), DialogAction::Check(LineFreqDiag::kApplyAlsoId, true),
                DialogAction::Text(LineFreqDiag::kApplyFromId, "3")});
  Run(kBoundedVariation1);
  EXPECT_TRUE(Texts().empty()) << ui.MessageLog();
  for (int e = 0; e < 4; ++e) EXPECT_NE(Samples(e), traces[static_cast<std::size_t>(e)]) << e;
  ASSERT_EQ(Clipboard().GetEntryCount(), 4) << "the series holds the range and the paired entries";
  for (int e = 0; e < 4; ++e)
    EXPECT_EQ(Clipboard().GetEntry(e).GetData(0)[11], traces[static_cast<std::size_t>(e)][11]) << "undo copy of " << e;

  // One entry further is refused; the range itself is still done (on its
  // pick-up once more).
  for (int e : {0, 1}) Rec().GetEntry(e).SetChannelData(0, traces[static_cast<std::size_t>(e)]);
  const std::vector<std::int32_t> third = Samples(3);
  AnswerDialog({DialogAction::Text(LineFreqDiag::kFromId, "1"), DialogAction::Text(LineFreqDiag::kToId, "2"),
                DialogAction::Check(LineFreqDiag::kApplyAlsoId, true),
                DialogAction::Text(LineFreqDiag::kApplyFromId, "4")});
  Run(kBoundedVariation1);
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "[Sorry] Bad first record for additional application: Will not do additional application"});
  EXPECT_EQ(Samples(3), third);
  for (int e : {0, 1}) EXPECT_NE(Samples(e), traces[static_cast<std::size_t>(e)]) << e;
  EXPECT_EQ(Clipboard().GetEntryCount(), 4);
}

// A trace without pick-up: no sine lowers its variation, so B leaves it,
// and the settings, as they were and says so.
TEST_F(AutoRemovalCommandsTest, NoBetterFitLeavesTraceAndSettings) {
  traces.push_back(Trace(4000, 0.0, 0.0, 0.0, [](int i) { return i < 2000 ? 0.0 : -200.0; }, 7, kStepDt).samples);
  Open(SeriesOf(traces, kStepDt));
  Live().LineFitAmplitude = 60e-12;
  SelectInTree(1);
  AnswerDialog();
  Run(kBoundedVariation1);
  EXPECT_EQ(Texts(), std::vector<std::string>{"[Sorry] No fit better than the trace itself was found for entry 1: it "
                                              "was left as it was, and so were the line-frequency settings."});
  EXPECT_EQ(Samples(0), traces[0]);
  EXPECT_EQ(Live().LineFitAmplitude, 60e-12);
  EXPECT_EQ(Live().LineFrequency, 50.0);
  EXPECT_FALSE(Doc().IsModified());
}

TEST_F(AutoRemovalCommandsTest, RangeChecksOfTheDialog) {
  OpenSteps(2);
  SelectInTree(0);
  struct Case {
    const char* from;
    const char* to;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"2", "1", {"[Sorry] From > to"}},
      {"0", "1", {"[Sorry]  'from' bad", "[from] -1", "[firstred] 0"}},
      {"1", "3", {"[Sorry]  'to'  bad"}},
  };
  for (const Case& c : cases) {
    ui.ClearRecords();
    AnswerDialog({DialogAction::Text(LineFreqDiag::kFromId, c.from), DialogAction::Text(LineFreqDiag::kToId, c.to)});
    Run(kBoundedVariation1);
    EXPECT_EQ(Texts(), c.texts) << c.from << " " << c.to;
  }
  EXPECT_EQ(Samples(0), traces[0]);
  EXPECT_EQ(Clipboard().GetEntryCount(), 0);
  // The root: no entry and no series.
  SelectInTree(-99999);
  Run(kRemoveFreqAuto);
  EXPECT_EQ(Texts(), std::vector<std::string>{"[Sorry] No entry and no series selected"});
}

TEST_F(AutoRemovalCommandsTest, WithLeakSubtractionOffTheFitSeesTheLeak) {
  // The stored samples hold the step and noise, the leak trace the sine.
  const Generated plain = Trace(4000, 2.0, 0.0, 0.0, [](int i) { return i < 2000 ? 0.0 : -200.0; }, 5);
  const Generated sine = Trace(4000, 0.0, 50.0, 2.8, [](int) { return 0.0; }, 6);
  Recording rec = SeriesOf({plain.samples});
  rec.GetEntry(0).SetChannelLeak(0, sine.samples);
  Open(std::move(rec));
  Live().LeakSubtract = 0;
  Live().LineFitFrequency = 0;
  Live().LineFitAmplitude = 40e-12;
  SelectInTree(1);
  AnswerDialog();
  Run(kRemoveFreqAuto);
  EXPECT_NEAR(Pane().sineAmplitude, 50.0, 1.0);
  const std::vector<std::int32_t> x = Samples(0);
  for (int i : {0, 100, 2500})
    EXPECT_EQ(x[static_cast<std::size_t>(i)],
              plain.samples[static_cast<std::size_t>(i)] -
                  static_cast<std::int32_t>(std::trunc(Pane().SineValueAt(i))))
        << "the stored samples change";
  EXPECT_EQ(Rec().GetEntry(0).ChannelLeak(0)[100], sine.samples[100]) << "the leak trace does not";
}

// Two series of two entries each, with the pick-up that a run without
// rounds subtracts as its start sine.
class SeveralSeriesRemovalTest : public AutoRemovalCommandsTest {
 protected:
  void SetUp() override {
    AutoRemovalCommandsTest::SetUp();
    Recording rec;
    rec.AllocTables(4, 2);
    rec.header.SetHeaderText("two series");
    for (int s = 0; s < 2; ++s) {
      Series& series = rec.GetSeries(s);
      series.firstEntry = 2 * s;
      series.entryCount = 2;
      series.SampleTime = kStepDt;
      series.Gain = 1e-12;
      for (int e = 2 * s; e < 2 * s + 2; ++e) {
        traces.push_back(StepWithSine(40 + static_cast<unsigned>(e)));
        rec.GetEntry(e).SetChannelData(0, traces.back());
        rec.GetEntry(e).SetChannelScale(0, 1e-12);
      }
    }
    Open(std::move(rec));
    Live().LineFitRounds = 0;
    Live().LineFitPhase = 2.8;
    Live().LineFitAmplitude = 50e-12;
  }
  static constexpr const char* kCannotUndo =
      "[Please confirm] Really remove the line frequency from entries of several series? Cannot be undone!!";
};

// The trace clipboard holds one series: a run over several says that it
// cannot be undone, and No leaves everything as it was.
TEST_F(SeveralSeriesRemovalTest, WholeFileSaysItCannotBeUndone) {
  SelectInTree(-1);  // series 2
  ui.AnswerMessage(platform::IDNO);
  AnswerDialog({DialogAction::Check(LineFreqDiag::kWholeFileId, true)});
  Run(kBoundedVariation1);
  EXPECT_EQ(Texts(), std::vector<std::string>{kCannotUndo});
  for (int e = 0; e < 4; ++e) EXPECT_EQ(Samples(e), traces[static_cast<std::size_t>(e)]) << e;
  EXPECT_EQ(Clipboard().GetEntryCount(), 0);
  EXPECT_FALSE(Doc().IsModified());

  ui.ClearRecords();
  ui.AnswerMessage(platform::IDYES);
  AnswerDialog({DialogAction::Check(LineFreqDiag::kWholeFileId, true)});
  Run(kBoundedVariation1);
  EXPECT_EQ(Texts(), std::vector<std::string>{kCannotUndo});
  for (int e = 0; e < 4; ++e) EXPECT_NE(Samples(e), traces[static_cast<std::size_t>(e)]) << e;
  EXPECT_EQ(Live().FirstRecord, 0);
  EXPECT_EQ(Live().LastRecord, 3);
  EXPECT_EQ(Clipboard().GetEntryCount(), 0) << "no copy that would seem to undo the run";
}

TEST_F(SeveralSeriesRemovalTest, PairedEntriesInAnotherSeriesCannotBeUndone) {
  SelectInTree(1);  // entry 1 of series 1, paired with entry 4 in series 2
  ui.AnswerMessage(platform::IDYES);
  AnswerDialog({DialogAction::Check(LineFreqDiag::kApplyAlsoId, true),
                DialogAction::Text(LineFreqDiag::kApplyFromId, "4")});
  Run(kBoundedVariation1);
  EXPECT_EQ(Texts(), std::vector<std::string>{kCannotUndo});
  EXPECT_NE(Samples(0), traces[0]);
  EXPECT_NE(Samples(3), traces[3]);
  EXPECT_EQ(Samples(1), traces[1]);
  EXPECT_EQ(Clipboard().GetEntryCount(), 0);
}

// Whole file over a recording of one series: that series is the undo copy.
TEST_F(AutoRemovalCommandsTest, WholeFileOfOneSeriesCopiesIt) {
  OpenSteps(3);
  Live().LineFitRounds = 1;
  SelectInTree(2);
  AnswerDialog({DialogAction::Check(LineFreqDiag::kWholeFileId, true)});
  Run(kBoundedVariation1);
  EXPECT_TRUE(Texts().empty()) << ui.MessageLog();
  ASSERT_EQ(Clipboard().GetEntryCount(), 3);
  for (int e = 0; e < 3; ++e) {
    EXPECT_NE(Samples(e), traces[static_cast<std::size_t>(e)]) << e;
    EXPECT_EQ(Clipboard().GetEntry(e).GetData(0)[3], traces[static_cast<std::size_t>(e)][3]) << e;
  }
}

TEST_F(AutoRemovalCommandsTest, SupportPointCounts) {
  OpenSteps(1);
  SelectInTree(1);
  struct Case {
    const char* n;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"1", {"[Sorry] Use bounded variation with one point if less than 2 stuetzpunkte are used!"}},
      {"1000", {"[Not more than this no. of Stuetzpunkte!] 999"}},
      {"25", {"[Not more than this no. of Stuetzpunkte!] 24"}},
  };
  for (const Case& c : cases) {
    ui.ClearRecords();
    AnswerDialog({DialogAction::Text(LineFreqDiag::kSupportPointsId, c.n)});
    Run(kBoundedVariationN);
    EXPECT_EQ(Texts(), c.texts) << c.n;
    EXPECT_EQ(Live().SupportPoints, std::atoi(c.n)) << "the dialog's settings were kept";
  }
  EXPECT_EQ(Samples(0), traces[0]);

  ui.ClearRecords();
  Live().LineFitRounds = 2;
  Live().LineFitIterations = 20;
  AnswerDialog({DialogAction::Text(LineFreqDiag::kSupportPointsId, "2")});
  Run(kBoundedVariationN);
  EXPECT_TRUE(Texts().empty());
  EXPECT_NE(Samples(0), traces[0]);
  EXPECT_EQ(Clipboard().GetEntryCount(), 1);
}

}  // namespace
