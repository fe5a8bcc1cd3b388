// "Spectrum" with its background and "Fit Lorentzians" as the user runs
// them on records of a two-state channel, and what page 6 then shows.
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "shell/NoiseAppFixture.h"
#include "noise/NoiseFixture.h"
#include "core/numerics/RandomNumbers.h"
#include "shell/noise/NoiseDialogs.h"
#include "platform/scripted/RecordingCanvas.h"
#include "shell/view/VudView.h"

namespace {

using noiseapp::DialogAction;
using platform::CanvasOp;

constexpr int kSpectrum = 34075, kLorentz = 34076;
constexpr int kRecords = 4, kQuiet = 1 << 13, kActive = 1 << 15;
constexpr double kDt = 1e-4, kCorner = 100.0;

// Each record: a quiet stretch (20 units of noise, 1 pA per unit), then a
// channel of 100 units opening and closing at 0.3 and 0.7 times 2 pi 100 Hz
// on the same noise, drawn with the program's own random numbers.
Recording MakeChannelRecords() {
  SeedMersenneTwister(77);
  const double a = 0.3 * 2 * std::numbers::pi * kCorner, b = 0.7 * 2 * std::numbers::pi * kCorner;
  std::vector<std::vector<std::int32_t>> records;
  for (int e = 0; e < kRecords; ++e) {
    std::vector<std::int32_t> x = noisetest::NoisyTelegraph(kQuiet, 100.0, a, b, kDt, 20.0, true);
    const std::vector<std::int32_t> active = noisetest::NoisyTelegraph(kActive, 100.0, a, b, kDt, 20.0);
    x.insert(x.end(), active.begin(), active.end());
    records.push_back(std::move(x));
  }
  return noisetest::MakeSeries(records, 1e-12, kDt);
}

class LorentzFitCommandsTest : public noiseapp::NoiseAppTest {
 protected:
  void SetUp() override {
    Open(MakeChannelRecords());
    // Red cursors on the quiet stretch, green ones on the channel.
    const double quiet = static_cast<double>(kQuiet) / (kQuiet + kActive);
    Live().Cursor = {0.0, quiet - 0.001, quiet + 0.001, 0.999, 0.5};
  }
  void Spectrum(bool background) {
    AnswerWholeSeries();
    ui.AnswerDialogOk({DialogAction::Text(DiagSpectrum::kPointsId, "4096"),
                       DialogAction::Check(DiagSpectrum::kFirstOptionId, background)});
    Run(kSpectrum);
  }
  void FitLorentzians(const std::string& components, const std::string& iterations = "5000") {
    ui.AnswerDialogOk({DialogAction::Text(LorentzDiag::kComponentsId, components),
                       DialogAction::Check(LorentzDiag::kAutomaticId, true),
                       DialogAction::Text(LorentzDiag::kIterationsId, iterations)});
    Run(kLorentz);
  }
  SpectrumRecord& Fit() { return Rec().GetSeries(0).spectrumFit; }
  platform::RecordingCanvas Page() {
    platform::RecordingCanvas canvas(800, 500);
    Child().GetMainView()->OnDraw(canvas);
    return canvas;
  }
};

TEST_F(LorentzFitCommandsTest, WithABackgroundSpectrumThePageShowsTheFit) {
  Spectrum(true);
  ui.ClearRecords();
  FitLorentzians("1");
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  SpectrumRecord& fit = Fit();
  ASSERT_EQ(fit.valid, 1);
  EXPECT_EQ(Live().ViewType, CVudView::kLorentzFit);
  const platform::RecordingCanvas page = Page();
  int markers = 0;
  for (const CanvasOp* op : page.OpsOf(CanvasOp::Kind::Ellipse)) markers += op->pen.color == platform::RGB(255, 0, 0);
  EXPECT_EQ(markers, fit.pointCount) << "every bin";
  const auto curves = page.OpsOf(CanvasOp::Kind::Polyline);
  ASSERT_FALSE(curves.empty());
  EXPECT_EQ(static_cast<int>(curves.back()->points.size()), fit.LastFitBin() - fit.FirstFitBin() + 1);
  const std::string values = Child().GetMainView()->FitText()->GetText();
  EXPECT_NE(values.find("\r\n"), std::string::npos) << values;
  // Over the whole range the sampled channel's excess near Nyquist pulls
  // the corner up a little; the engine's tests check it closely.
  EXPECT_NEAR(fit.fitParameters[1], kCorner, 0.2 * kCorner);
}

// Records whose first stretch (the background's) is twice as noisy as the
// rest, where no channel opens: nothing lies above the background.
class NoisyBackgroundTest : public LorentzFitCommandsTest {
 protected:
  void SetUp() override {
    SeedMersenneTwister(78);
    std::vector<std::vector<std::int32_t>> records;
    for (int e = 0; e < kRecords; ++e) {
      std::vector<std::int32_t> x = noisetest::NoisyTelegraph(kQuiet, 0.0, 1.0, 1.0, kDt, 40.0, true);
      const std::vector<std::int32_t> quiet = noisetest::NoisyTelegraph(kActive, 0.0, 1.0, 1.0, kDt, 20.0, true);
      x.insert(x.end(), quiet.begin(), quiet.end());
      records.push_back(std::move(x));
    }
    Open(noisetest::MakeSeries(records, 1e-12, kDt));
    const double noisy = static_cast<double>(kQuiet) / (kQuiet + kActive);
    Live().Cursor = {0.0, noisy - 0.001, noisy + 0.001, 0.999, 0.5};
  }
};

// The fit says so instead of drawing an empty page.
TEST_F(NoisyBackgroundTest, NothingAboveTheBackgroundIsSaid) {
  Spectrum(true);
  ui.ClearRecords();
  FitLorentzians("1");
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "[Sorry] The spectrum lies at or below the background spectrum at every frequency: nothing "
                         "to fit"});
  EXPECT_EQ(Fit().valid, 0);
}

// Without a background the second component takes the white noise: the
// page names it so instead of showing a corner above the Nyquist frequency.
// A fit stopped by its iteration limit (which bounds its Gauss-Newton
// steps as well as its simplex rounds: a limit of 0 takes no step and one
// round) says so under the page's heading.
TEST_F(LorentzFitCommandsTest, WhiteNoiseAndAnUnfinishedFitAreNamedOnThePage) {
  Spectrum(false);
  ui.ClearRecords();
  FitLorentzians("2");
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  const std::vector<std::string> texts = Page().Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "white noise"), texts.end());
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "f "), 1) << "one corner shown, the other is white noise";
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("Not converged"); }), 0);
  EXPECT_GT(Fit().fitParameters[3], 5000.0);

  FitLorentzians("2", "0");
  const std::vector<std::string> unfinished = Page().Texts();
  EXPECT_NE(std::find(unfinished.begin(), unfinished.end(), "Not converged: stopped at the iteration limit"),
            unfinished.end());
}

// The fit answers STOP: pressed halfway through (by the polls of the same
// fit run to its end), it ends at the next pass of the window's events,
// keeps its best point (no worse than its start, the fit of no round) and
// page 6 says it was stopped. Its progress named STOP and s while it ran.
TEST_F(LorentzFitCommandsTest, FitAnswersStopAndSaysHowToStopIt) {
  Spectrum(false);
  FitLorentzians("2", "0");
  const double start = Doc().lastFitError;
  Main().live.ShowStopButton = 1;
  int polls = 0;
  for (const bool stop : {false, true}) {
    ui.ClearRecords();
    const int before = ui.Polls();
    if (stop) ui.PressStopAtPoll(polls / 2);
    FitLorentzians("2");
    EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
    const std::vector<std::string> page = Page().Texts();
    const bool said = std::find(page.begin(), page.end(), "Not converged: stopped by the user") != page.end();
    EXPECT_EQ(said, stop);
    if (!stop) {
      polls = ui.Polls() - before;
      ASSERT_GT(polls, 10) << "a fit long enough to stop halfway";
      continue;
    }
    EXPECT_LE(ui.Polls() - before, polls / 2 + 1) << "ended at the stop";
    EXPECT_LT(Doc().lastFitError, start) << "the best point so far";
    bool named = false;
    for (const auto& t : ui.MainWindowTexts()) named = named || t.text.ends_with("(STOP or s ends the fit)");
    EXPECT_TRUE(named);
  }
}

// The dialog tells the user, beside the number of components, that white
// noise needs a Lorentzian of its own.
TEST(LorentzDiagText, SaysThatAnExtraLorentzianServesAsTheWhiteNoise) {
  LorentzDiag dialog;
  std::string statics;
  for (const platform::ControlDesc& c : dialog.Controls())
    if (c.kind == platform::ControlKind::Static) statics += c.label + "|";
  EXPECT_NE(statics.find("The model has no constant term: white noise takes one\nLorentzian more, whose corner runs "
                         "beyond the\nspectrum (shown as \"white noise\")."),
            std::string::npos)
      << statics;
}

}  // namespace
