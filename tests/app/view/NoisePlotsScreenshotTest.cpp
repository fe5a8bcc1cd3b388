// The noise and spectrum plots on the Qt backend, offscreen, on generated
// data: the trace pane's noise and spectrum modes and the analysis pane's
// variance-mean page (5) and Lorentzian page (6), each saved as a picture
// and checked for curves and texts inside the pane.
#include <gtest/gtest.h>

#include <random>

// The program's headers before Qt's: Qt's "slots" keyword would clash with
// the results block's member of that name.
#include "noise/LorentzFit.h"
#include "noise/NoiseTraces.h"
#include "noise/Spectrum.h"
#include "noise/VarianceMean.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

#include "PaneScreenshot.h"

namespace {

constexpr int kRecords = 40, kPoints = 2048;

using namespace screenshot;

// Series 0: binomial channels (10 units each, 100 of them) opening along
// the record; series 1: records of 20 two-state channels of 20 units.
Recording MakeRecording() {
  Recording r;
  r.AllocTables(2 * kRecords, 2);
  r.header.SetHeaderText("noise");
  std::mt19937 rng(17);
  for (int s = 0; s < 2; ++s) {
    Series& series = r.GetSeries(s);
    series.firstEntry = s * kRecords;
    series.entryCount = kRecords;
    series.SampleTime = 1e-4;
    series.Gain = 1e-12;
  }
  std::uniform_real_distribution<double> u(0, 1);
  for (int e = 0; e < 2 * kRecords; ++e) {
    std::vector<std::int32_t> x(kPoints);
    std::vector<int> open(20, 0);
    for (int j = 0; j < kPoints; ++j) {
      if (e < kRecords) {
        std::binomial_distribution<int> b(100, 0.8 * std::sin(3.14159 * j / kPoints));
        x[static_cast<std::size_t>(j)] = 10 * b(rng);
      } else {
        int sum = 0;
        for (int& o : open) {
          o = o ? u(rng) >= 0.02 : u(rng) < 0.01;
          sum += o;
        }
        x[static_cast<std::size_t>(j)] = 20 * sum;
      }
    }
    r.GetEntry(e).SetChannelData(0, x);
    r.GetEntry(e).SetChannelScale(0, 1e-12);
  }
  // The results the commands leave, made by the engines.
  PrepareNoiseArrays(r, 0, kPoints, 0, kRecords - 1);
  ComputeNoiseTraces(r, 0, 0, kRecords - 1, std::vector<std::int32_t>(2 * kRecords, 1), {0, true, false, false, 0, 0});
  ComputeVarianceMeanPoints(r, 0, {0, 20, 0, kPoints - 1, 0}, 25, false);
  VarMeanRecord& vm = r.GetSeries(0).varMean;
  LoadVarMeanPoints(vm, r.GetSeries(0), 0, 1.0, 0.0);
  FitVarianceMean(vm, {});

  Series& spectral = r.GetSeries(1);
  r.AllocSpectrumArrays(1, 256);
  std::vector<std::int32_t> flags(2 * kRecords, 0);
  std::fill(flags.begin() + kRecords, flags.end(), 1);
  AverageSpectrum(spectral.spectrumArray1, 256, r, 0, kRecords, 2 * kRecords - 1, flags, 0, kPoints - 1, false);
  AverageSpectrum(spectral.spectrumArray2, 256, r, 0, kRecords, 2 * kRecords - 1, flags, 0, 511, true);
  for (double& b : spectral.spectrumArray2) b *= 0.05;
  spectral.spectrumValue = 5000;
  spectral.spectrumValue2 = 1;
  spectral.spectrumParams = {kRecords, 2 * kRecords - 1};
  SpectrumRecord& fit = spectral.spectrumFit;
  fit.valid = 1;
  fit.Components() = 1;
  fit.SeriesIndex() = 1;
  fit.FirstEntry() = kRecords;
  fit.LastEntry() = 2 * kRecords - 1;
  LorentzFit lorentz;
  double best = 0;
  FitLorentzians(fit, spectral, 1.0, {}, lorentz, best);
  return r;
}

class NoisePlotsScreenshotTest : public PaneScreenshotTest {
 protected:
  void SetUp() override {
    Open(MakeRecording(), "noise.dat");
    Select(0);
  }
  void Select(int s) { SelectSeries(s); }
};

TEST_F(NoisePlotsScreenshotTest, NoiseModeShowsMeanAndVariance) {
  Traces& traces = *splitt_->GetLowerView();
  traces.OnLowerWindowNoise();
  const QImage image = Shoot(traces, "noise-mode.png");
  std::string who;
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "the page at rest: " << who;
  ASSERT_GT(image.width(), 300);
  // The variance (blue) rises and falls over the whole width, in the lower
  // part of the pane where H/1.2 puts its zero.
  const QRect plot(0, 0, image.width(), image.height());
  EXPECT_GT(Count(image, plot, Blue), image.width() / 2);
  EXPECT_GT(Count(image, QRect(0, 0, image.width() / 3, image.height()), Blue), 50);
  EXPECT_GT(Count(image, plot, Dark), image.width() / 2) << "the mean curve";
}

TEST_F(NoisePlotsScreenshotTest, SpectrumModeShowsSpectrumBackgroundAndDifference) {
  Select(1);
  Traces& traces = *splitt_->GetLowerView();
  traces.OnLowerWindowSpectrum();
  const QImage image = Shoot(traces, "spectrum-mode.png");
  std::string who;
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "the page at rest: " << who;
  EXPECT_GT(Count(image, QRect(100, 50, 300, 20), Dark), 50) << "the legend";
  EXPECT_GT(Count(image, QRect(0, 0, image.width(), image.height()), Blue), image.width() / 4);
  EXPECT_GT(Count(image, QRect(0, 0, image.width(), image.height()), Red), image.width() / 4);
}

TEST_F(NoisePlotsScreenshotTest, VarianceMeanPage) {
  TallAnalysisPane();
  CVudView& view = *splitt_->GetMainView();
  view.OnViewVarMean();
  const QImage image = Shoot(view, "page5-varmean.png");
  std::string who;
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "the page at rest: " << who;
  EXPECT_GT(Count(image, QRect(100, 5, 200, 16), Dark), 30) << "series line";
  // The values column right of the plot: i, N, open ch. n., leak, pmax, MinVar.
  EXPECT_GT(Count(image, QRect(image.width() - 125, 20, 125, 200), Dark), 100);
  EXPECT_GT(Count(image, QRect(25, 20, image.width() - 150, image.height() - 50), Red), 100) << "the points";
}

TEST_F(NoisePlotsScreenshotTest, LorentzianPage) {
  Select(1);
  TallAnalysisPane();
  CVudView& view = *splitt_->GetMainView();
  view.OnViewLorentzFit();
  const QImage image = Shoot(view, "page6-lorentz.png");
  std::string who;
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "the page at rest: " << who;
  EXPECT_GT(Count(image, QRect(100, 5, 250, 16), Dark), 30) << "series and entries";
  EXPECT_GT(Count(image, QRect(25, 20, image.width() - 150, image.height() - 50), Red), 100) << "the bins";
  ASSERT_NE(view.FitText(), nullptr);
  EXPECT_TRUE(view.FitText()->IsVisible());
  EXPECT_NE(view.FitText()->GetText().find('\n'), std::string::npos) << "one value per line";
}

}  // namespace
