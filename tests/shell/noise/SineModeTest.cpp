// The interactive sine mode as a table of key presses: each key's command
// id on the child frame, the sine members afterwards, the drawing and the
// Esc question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "shell/NoiseAppFixture.h"
#include "core/util/NumberText.h"
#include "platform/Frames.h"
#include "shell/frame/FrameCommands.h"

namespace {

// Presses the keys of the interactive sine mode by their command ids and checks the sine kept in
// the trace pane, the samples and the picture. Starting the mode on a single entry loads the
// frequency from the settings; the letter keys then change frequency, amplitude and phase, and Esc
// asks whether to subtract the sine and ends the mode. The fixture has already started the mode on
// entry 1 when a test begins, so tests of the behaviour outside it switch it off first.
constexpr int kStart = 34111;
constexpr int kEsc = 34217, kShiftA = 34218, kF = 34219, kShiftF = 34220, kG = 34221, kShiftG = 34222, kP = 34223,
              kShiftP = 34224;
constexpr int kA = child_command::kKeyA;

Recording TwoEntries() {
  Recording r;
  r.AllocTables(2, 1);
  r.header.SetHeaderText("sine");
  Series& s = r.GetSeries(0);
  s.firstEntry = 0;
  s.entryCount = 2;
  s.SampleTime = 2e-4;
  s.Gain = 1e-12;
  // A sawtooth of seven steps from -9 to 9, raised by 50 in the second entry, so entry 1 runs from
  // 41 to 59 and the two entries cannot be confused.
  for (int e = 0; e < 2; ++e) {
    std::vector<std::int32_t> x(400);
    for (int i = 0; i < 400; ++i) x[static_cast<std::size_t>(i)] = 50 * e + (i % 7) * 3 - 9;
    r.GetEntry(e).SetChannelData(0, x);
    r.GetEntry(e).SetChannelScale(0, 1e-12);
  }
  return r;
}

class SineModeTest : public noiseapp::NoiseAppTest {
 protected:
  void SetUp() override {
    Open(TwoEntries());
    // Set before the mode starts, because the start copies this value into the pane.
    Live().LineFrequency = 50.0;
    SelectEntry(1);
    Run(kStart);
  }
  Traces& T() { return Pane(); }
};

TEST_F(SineModeTest, StartsForOneEntryWithTheSettingsFrequency) {
  EXPECT_TRUE(T().LineFrequencyModeOn());
  EXPECT_EQ(T().sineFrequency, 50.0);
  EXPECT_EQ(T().sineSampleInterval, 2e-4);
  EXPECT_EQ(Main().commandTitle, "Remove line frequency interactively");
  // A series of two entries: the frequency is reset, the mode stays off.
  T().sineMode = 0;
  T().sineFrequency = 7.0;
  SelectSeries(0);
  Run(kStart);
  EXPECT_FALSE(T().LineFrequencyModeOn());
  EXPECT_EQ(T().sineFrequency, 50.0);
}

TEST_F(SineModeTest, KeyTable) {
  // Start values, the keys pressed in turn, and the values expected afterwards. The table shows
  // that g takes 10 Hz off but stops at 0.001, so 5 and 10 both end there, while f takes off 0.001
  // and may reach 0.
  struct Case {
    double frequency, amplitude, phase;
    std::vector<int> keys;
    double frequencyAfter, amplitudeAfter, phaseAfter;
  };
  const Case cases[] = {
      {5.0, 100, 0, {kG}, 0.001, 100, 0},
      {10.0, 100, 0, {kG}, 0.001, 100, 0},
      {25.0, 100, 0, {kG}, 15.0, 100, 0},
      {0.001, 100, 0, {kF}, 0.0, 100, 0},
      {50.0, 100, 0, {kShiftF, kShiftF}, 50.002, 100, 0},
      {50.0, 100, 0, {kShiftG}, 60.0, 100, 0},
      {50.0, 100, 1.0, {kP, kP, kShiftP}, 50.0, 100, 0.9},
      {50.0, 121, 0, {kA, kA}, 50.0, 100, 0},
      {50.0, 100, 0, {kA, kShiftA}, 50.0, 100, 0},
  };
  for (const Case& c : cases) {
    // All three members are set afresh, so no case depends on the one before.
    T().sineFrequency = c.frequency;
    T().sineAmplitude = c.amplitude;
    T().sinePhase = c.phase;
    for (int key : c.keys) Run(key);
    EXPECT_NEAR(T().sineFrequency, c.frequencyAfter, 1e-12) << c.frequency;
    EXPECT_NEAR(T().sineAmplitude, c.amplitudeAfter, 1e-12) << c.amplitude;
    EXPECT_NEAR(T().sinePhase, c.phaseAfter, 1e-12) << c.phase;
  }
  T().sineAmplitude = 100.0;
  // Each press multiplies by 1.1, so ten presses lead from 100 to about 259.4; adding 10 each time
  // would give 200.
  for (int i = 0; i < 10; ++i) Run(kShiftA);
  EXPECT_NEAR(T().sineAmplitude, 100.0 * std::pow(1.1, 10), 1e-9);
  EXPECT_EQ(Child().GetChildWindow()->ActivePane(), &T()) << "the keys activate the trace pane";
}

TEST_F(SineModeTest, KeysOutsideTheModeOnlyActivateThePane) {
  T().sineMode = 0;
  T().sineAmplitude = 100.0;
  T().sineFrequency = 50.0;
  // Another pane is made active first, otherwise the check that the keys activate the trace pane
  // would prove nothing.
  Child().GetChildWindow()->SetActivePane(*Child().GetTreeView());
  // The plain A key is left out of this list because it has a job of its own outside the mode,
  // tested at the end.
  for (int key : {kShiftA, kF, kShiftF, kG, kShiftG, kP, kShiftP, kEsc}) Run(key);
  EXPECT_EQ(T().sineAmplitude, 100.0);
  EXPECT_EQ(T().sineFrequency, 50.0);
  EXPECT_EQ(T().sinePhase, 0.0);
  EXPECT_EQ(Child().GetChildWindow()->ActivePane(), &T());
  EXPECT_TRUE(ui.Messages().empty());
  // A runs the auto scale.
  Live().DisplayGain = 1.0;
  Run(kA);
  EXPECT_NE(Live().DisplayGain, 1.0);
  EXPECT_EQ(T().sineAmplitude, 100.0);
}

TEST_F(SineModeTest, EscAnsweredNoChangesAndCopiesNothing) {
  const std::vector<std::int32_t> before = Samples(1);
  const int clipboard = Main().traceClipboard.recording.GetEntryCount();
  // Answering No still ends the mode; it only leaves the samples and the clipboard as they were.
  ui.AnswerMessage(platform::IDNO);
  Run(kEsc);
  EXPECT_FALSE(T().LineFrequencyModeOn());
  EXPECT_EQ(Samples(1), before);
  EXPECT_EQ(Main().traceClipboard.recording.GetEntryCount(), clipboard);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Do Subtract the sine wave?");
  EXPECT_EQ(ui.Messages()[0].icon, platform::Icon::Question);
}

TEST_F(SineModeTest, EscWithASeriesSelectedKeepsTheMode) {
  // There is no single entry to subtract from, so Esc asks nothing and the sine can still be used
  // once an entry is selected.
  SelectSeries(0);
  Run(kEsc);
  EXPECT_TRUE(T().LineFrequencyModeOn());
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(SineModeTest, EscAnsweredYesSubtractsTheTruncatedSine) {
  T().sineAmplitude = 30.0;
  T().sinePhase = 0.3;
  T().sineFrequency = 120.0;
  const std::vector<std::int32_t> before = Samples(1);
  ui.AnswerMessage(platform::IDYES);
  Run(kEsc);
  const std::vector<std::int32_t> after = Samples(1);
  for (std::size_t i = 0; i < before.size(); ++i)
    ASSERT_EQ(after[i], before[i] - static_cast<std::int32_t>(std::trunc(T().SineValueAt(static_cast<long long>(i)))))
        << i;
  ASSERT_EQ(Main().traceClipboard.recording.GetEntryCount(), 1);
  // The clipboard receives the samples as they were before the subtraction, so the user can get
  // the original trace back.
  EXPECT_EQ(Main().traceClipboard.recording.GetEntry(0).GetData(0)[3], before[3]);
  EXPECT_TRUE(Doc().IsModified());

  // A sine below one unit: trunc(-0.6) is 0, nothing changes.
  SelectEntry(0);
  Run(kStart);
  T().sineAmplitude = 0.6;
  // A phase of minus a quarter turn puts the lowest point of the sine at sample 0. Rounding
  // downwards would turn -0.6 into -1 and change the trace; cutting towards zero does not.
  T().sinePhase = -1.5707963267948966;
  EXPECT_NEAR(T().SineValueAt(0), -0.6, 1e-12);
  const std::vector<std::int32_t> first = Samples(0);
  ui.AnswerMessage(platform::IDYES);
  Run(kEsc);
  EXPECT_EQ(Samples(0), first);
}

TEST_F(SineModeTest, TheDrawingShowsTheChangeOfTheSumOfSquares) {
  Live().FilterCutoff = 0;
  T().sineAmplitude = 20.0;
  T().sinePhase = 0.5;
  platform::RecordingCanvas screen(600, 300);
  // The sine was changed directly in the members and not by keys, so the pane has to be told to
  // draw its picture anew.
  T().SetRecompute();
  T().OnPaint(screen);
  ASSERT_NE(T().CacheBitmap(), nullptr);
  // The texts are looked up in the pane's cached bitmap, where the trace is drawn, and not on the
  // screen canvas.
  const auto& picture = dynamic_cast<const platform::RecordingBitmap&>(*T().CacheBitmap()).Recorder();
  const int from = std::max(Doc().firstVisibleSample, 0);
  const int to = std::min(Doc().lastVisibleSample, 399);
  ASSERT_LT(from, to);
  const std::vector<std::int32_t> y = Samples(1);
  // Sums (y - s)² - y² over the visible samples, so a negative result means that the sine takes
  // power out. With y = 50 and s = 20 a sample adds 900 - 2500 = -1600. The terms are whole
  // numbers, which a double holds exactly here.
  double change = 0.0;
  for (int j = from; j <= to; ++j) {
    const double r = y[static_cast<std::size_t>(j)] - std::trunc(T().SineValueAt(j));
    change += r * r - static_cast<double>(y[static_cast<std::size_t>(j)]) * y[static_cast<std::size_t>(j)];
  }
  EXPECT_DOUBLE_EQ(T().sinePower, change);
  EXPECT_TRUE(picture.HasText(ShortNumberText(change, 5)));
  EXPECT_TRUE(picture.HasText("Esc, f, F, p, P, a, A; g, G, freq= 50"));

  // Both texts lie below the row of Set buttons (y 1 to 20), one under the other.
  int helpTop = -1, changeTop = -1, textHeight = 0;
  for (const platform::CanvasOp* op : picture.OpsOf(platform::CanvasOp::Kind::Text)) {
    if (op->text.rfind("Esc, f", 0) == 0) helpTop = op->points[0].y;
    if (op->text == ShortNumberText(change, 5)) changeTop = op->points[0].y;
    textHeight = std::max(textHeight, op->font.height);
  }
  EXPECT_GT(helpTop, 20);
  EXPECT_GE(changeTop, helpTop + textHeight);
}

// A pane whose sine no mode or automatic removal has set starts with a sine
// on the scale of the entry: sqrt(2) times the SD of its samples (summed
// here), the amplitude of a trace that is pure pick-up. A later start keeps
// the amplitude the user left.
TEST_F(SineModeTest, StartsWithASineOnTheScaleOfItsEntry) {
  const std::vector<std::int32_t> y = Samples(1);
  // The mean has to be complete before the second loop uses it. The sawtooth has a variance of
  // about 36, which gives an amplitude near 8.49; the offset of 50 plays no part.
  double mean = 0.0, variance = 0.0;
  for (std::int32_t v : y) mean += static_cast<double>(v) / static_cast<double>(y.size());
  for (std::int32_t v : y) variance += (v - mean) * (v - mean) / static_cast<double>(y.size());
  EXPECT_NEAR(T().sineAmplitude, std::sqrt(2.0 * variance), 1e-9);
  // The second start is on the other entry, where a fresh estimate would again give about 8.49, so
  // a 7 can only be the value left by the user.
  T().sineAmplitude = 7.0;
  ui.AnswerMessage(platform::IDNO);
  Run(kEsc);
  SelectEntry(0);
  Run(kStart);
  EXPECT_TRUE(T().LineFrequencyModeOn());
  EXPECT_EQ(T().sineAmplitude, 7.0);
}

}  // namespace
