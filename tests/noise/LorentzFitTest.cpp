// Lorentzian fits of spectra: the telegraph current against its closed
// form, the binning, the filters, the sorting and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "core/recording/SpectrumRecord.h"
#include "noise/LorentzFit.h"
#include "noise/Spectrum.h"
#include "noise/NoiseFixture.h"

namespace {

TEST(LorentzFit, TelegraphCurrentGivesItsPlateauAndCorner) {
  // Amplitude 100 units at 1 pA per unit, dt = 0.1 ms (Nyquist 5 kHz);
  // a + b = 2π·fc with fc = 100 Hz, a fiftieth of the Nyquist frequency.
  constexpr double kDt = 1e-4, kAmplitude = 100.0, kFc = 100.0;
  const double sum = 2 * std::numbers::pi * kFc;
  const double a = 0.3 * sum, b = 0.7 * sum;
  std::mt19937 rng(99);
  Recording rec = noisetest::MakeSeries({noisetest::Telegraph(rng, 1 << 20, kAmplitude, a, b, kDt)}, 1e-12, kDt);
  constexpr int F = 1 << 12;
  rec.AllocSpectrumArrays(0, F);
  Series& series = rec.GetSeries(0);
  const SpectrumAverage avg =
      AverageSpectrum(series.spectrumArray1, F, rec, 0, 0, 0, {1}, 0, (1 << 20) - 1, false);
  ASSERT_EQ(avg.segments, 128);
  series.spectrumValue = 0.5 / kDt;
  series.spectrumValue2 = 0;

  SpectrumRecord record;
  record.Components() = 1;
  record.WholeRange() = 0;
  record.FirstFrequency() = series.spectrumValue / F;
  record.LastFrequency() = 10 * kFc;
  LorentzRunOptions options;
  options.iterations = 3000;
  LorentzFit fit;
  double best = 0;
  ASSERT_EQ(FitLorentzians(record, series, 1.0, options, fit, best), LorentzOutcome::Fitted);
  const double S0 = 4 * kAmplitude * kAmplitude * a * b / std::pow(a + b, 3);
  EXPECT_NEAR(record.fitParameters[0], S0, 0.05 * S0);
  EXPECT_NEAR(record.fitParameters[1], kFc, 0.05 * kFc);
  EXPECT_LT(best, 1e300);
  EXPECT_GT(record.fitCurve[static_cast<std::size_t>(record.FirstFitBin())], 0.0);
}

TEST(LorentzFit, ButterworthGainIsHalfAtTheCorner) {
  const double x[] = {1, 2}, y[] = {1, 1};
  const int flags[3] = {1, 1, 1};
  for (int order = 1; order <= 10; ++order) {
    double p[3] = {1, 1, 0};
    LorentzFit fit;
    ASSERT_EQ(fit.Prepare(2, 1, x, y, true, false, LorentzFit::kButterworth, flags, 1000, order, p, 0.2),
              LorentzFit::Setup::Ready);
    EXPECT_DOUBLE_EQ(fit.FilterGain(1.0), 0.5) << order;
    LorentzFit bessel;
    bessel.Prepare(2, 1, x, y, true, false, LorentzFit::kBessel, flags, 1000, order, p, 0.2);
    EXPECT_DOUBLE_EQ(bessel.FilterGain(0.0), 1.0);
    EXPECT_LT(bessel.FilterGain(2.0), bessel.FilterGain(1.0));
  }
}

TEST(LorentzFit, BinsHoldOnePointUpToAboutFiftyDf) {
  Recording rec = noisetest::MakeSeries({{0}}, 1e-12, 0.001);
  constexpr int F = 200;
  rec.AllocSpectrumArrays(0, F);
  Series& s = rec.GetSeries(0);
  s.spectrumValue = F * 1.0;  // df = 1 Hz
  for (int k = 0; k < F; ++k) s.spectrumArray1[static_cast<std::size_t>(k)] = 1000.0 + k;
  const int m = CountSpectrumBins(F, 1.0, 0.02);
  std::vector<double> x(static_cast<std::size_t>(m)), y(x.size());
  BinSpectrum(s, 1.0, 0.02, m, x.data(), y.data());
  // ln((j+1)/j) > 0.02 for j < 50: bins of one point.
  for (int b = 0; b < 49; ++b) EXPECT_DOUBLE_EQ(x[static_cast<std::size_t>(b)], b + 1.0) << b;
  EXPECT_DOUBLE_EQ(x[49], 50.5) << "the first bin of two points";
  EXPECT_DOUBLE_EQ(y[0], 1000.0 * 0.001);
  EXPECT_DOUBLE_EQ(y[49], (1049.0 + 1050.0) / 2 * 0.001);
}

TEST(LorentzFit, NonPositiveBinsTakeTheSmallestPositiveDensity) {
  Recording rec = noisetest::MakeSeries({{0}}, 1e-12, 0.001);
  rec.AllocSpectrumArrays(0, 4);
  Series& s = rec.GetSeries(0);
  s.spectrumValue = 4.0;
  s.spectrumArray1 = {5, 3, 2, 9};
  s.spectrumArray2 = {1, 4, 1, 1};
  s.spectrumValue2 = 1;
  const int m = CountSpectrumBins(4, 1.0, 0.02);
  ASSERT_EQ(m, 3);
  std::vector<double> x(3), y(3);
  const double smallest = BinSpectrum(s, 1.0, 0.02, m, x.data(), y.data());
  EXPECT_EQ(y, (std::vector<double>{0.004, 0.0, 0.001}));
  FillZeroDensities(y.data(), m, smallest);
  EXPECT_EQ(y, (std::vector<double>{0.004, 0.001, 0.001}));
}

TEST(LorentzFit, ComponentsLeaveSortedByFrequency) {
  double p[7] = {1, 300, 2, 10, 3, 50, 9};
  SortComponentsByFrequency(p, 3);
  EXPECT_EQ(std::vector<double>(p, p + 7), (std::vector<double>{2, 10, 3, 50, 1, 300, 9}));
}

TEST(LorentzFit, UnpreparedFitsRefuse) {
  const double x[] = {1, 2, 3}, y[] = {3, 2, 1};
  const int flags[5] = {1, 1, 1, 1, 1};
  struct Case {
    int points, n, order;
    LorentzFit::Setup setup;
  } cases[] = {
      {3, 1, 1000, LorentzFit::Setup::OrderTooLarge},
      {3, 0, 4, LorentzFit::Setup::NoComponents},
      {3, 2, 4, LorentzFit::Setup::TooFewPoints},
  };
  for (const Case& c : cases) {
    double p[5] = {7, 8, 9, 10, 11};
    LorentzFit fit;
    EXPECT_EQ(fit.Prepare(c.points, c.n, x, y, false, false, LorentzFit::kBessel, flags, 1000, c.order, p, 0.2), c.setup);
    EXPECT_FALSE(fit.Prepared());
    EXPECT_EQ(fit.Run(100, true), 0.0);
    EXPECT_EQ(p[0], 7.0) << "nothing fitted";
  }
}

TEST(LorentzFit, KeysStopAndRestart) {
  const double x[] = {1, 2, 4, 8}, y[] = {10, 8, 5, 2};
  const int flags[3] = {1, 1, 1};
  // The loop asks for s, i and r once each per round.
  struct Case {
    int keyAtPoll;
    int key;
    int polls;
  } cases[] = {
      {0, 0, 3 * 6},    // iterations + 1 rounds
      {1, 's', 3},      // s ends after the first round
      {3, 'r', 3 * 6},  // r restarts the count from the best point
      {15, 'r', 3 * 10},
  };
  for (const Case& c : cases) {
    double p[3] = {10, 3, 0};
    LorentzFit fit;
    ASSERT_EQ(fit.Prepare(4, 1, x, y, true, false, 0, flags, 1, 4, p, 0.2), LorentzFit::Setup::Ready);
    int polls = 0;
    LorentzFit::Control control;
    control.pollKey = [&] { return ++polls == c.keyAtPoll ? c.key : 0; };
    const double best = fit.Run(5, true, control);
    EXPECT_EQ(polls, c.polls) << c.keyAtPoll;
    EXPECT_DOUBLE_EQ(best, fit.SumOfSquares()) << "the best point is left in the parameters";
  }
}

}  // namespace
