// Lorentzian fits of spectra: the telegraph current against its closed
// form, the binning, the filters, the sorting and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/numerics/RandomNumbers.h"
#include "core/recording/SpectrumRecord.h"
#include "noise/LorentzFit.h"
#include "noise/Spectrum.h"
#include "noise/NoiseFixture.h"

namespace {

// Records of a two-state channel (100 units open, 1 pA per unit; opening
// and closing rates 0.3 and 0.7 times 2 pi 100 Hz) with 20 units of white
// noise, drawn with the program's own random numbers: each record starts
// with a quiet stretch (noise only) for the background spectrum.
struct NoisyChannel {
  static constexpr double kDt = 1e-4, kAmplitude = 100.0, kFc = 100.0, kNoise = 20.0;
  static constexpr int kQuiet = 1 << 14, kActive = 1 << 16, kRecords = 8, F = 1 << 12;
  Recording rec;
  double a = 0.3 * 2 * std::numbers::pi * kFc, b = 0.7 * 2 * std::numbers::pi * kFc;

  explicit NoisyChannel(bool background) {
    SeedMersenneTwister(606);
    std::vector<std::vector<std::int32_t>> records;
    for (int r = 0; r < kRecords; ++r) {
      std::vector<std::int32_t> x = noisetest::NoisyTelegraph(kQuiet, kAmplitude, a, b, kDt, kNoise, true);
      const std::vector<std::int32_t> active = noisetest::NoisyTelegraph(kActive, kAmplitude, a, b, kDt, kNoise);
      x.insert(x.end(), active.begin(), active.end());
      records.push_back(std::move(x));
    }
    rec = noisetest::MakeSeries(records, 1e-12, kDt);
    rec.AllocSpectrumArrays(0, F);
    Series& series = rec.GetSeries(0);
    const std::vector<std::int32_t> all(kRecords, 1);
    AverageSpectrum(series.spectrumArray1, F, rec, 0, 0, kRecords - 1, all, kQuiet, kQuiet + kActive - 1, false);
    series.spectrumValue = 0.5 / kDt;
    series.spectrumValue2 = 0;
    if (background)
      series.spectrumValue2 =
          AverageSpectrum(series.spectrumArray2, F, rec, 0, 0, kRecords - 1, all, 0, kQuiet - 1, true).segments;
  }
  double Corner() const { return (a + b) / (2 * std::numbers::pi); }
  // The record's components fitted from automatic start values.
  void Fit(SpectrumRecord& record, int iterations, LorentzFit& fit) {
    LorentzRunOptions options;
    options.iterations = iterations;
    double best = 0;
    ASSERT_EQ(FitLorentzians(record, rec.GetSeries(0), 1.0, options, fit, best), LorentzOutcome::Fitted);
    EXPECT_EQ(fit.End(), FitEnd::Converged);
  }
};

TEST(LorentzFit, TelegraphCornerWithABackgroundSpectrum) {
  NoisyChannel channel(true);
  SpectrumRecord record;
  record.Components() = 1;
  // Sampled every 0.1 ms, the channel's spectrum lies above the Lorentzian
  // toward the Nyquist frequency (2.5 times at 5 kHz): the fit takes the
  // spectrum up to ten times the corner.
  record.WholeRange() = 0;
  record.FirstFrequency() = 0.0;
  record.LastFrequency() = 10 * NoisyChannel::kFc;
  LorentzFit fit;
  channel.Fit(record, 3000, fit);
  // The plateau 4 A^2 a b / (a + b)^3 and the corner (a + b) / 2 pi.
  const double a = channel.a, b = channel.b, A = NoisyChannel::kAmplitude;
  EXPECT_NEAR(record.fitParameters[0], 4 * A * A * a * b / std::pow(a + b, 3), 0.05 * 13.37);
  EXPECT_NEAR(record.fitParameters[1], channel.Corner(), 0.03 * NoisyChannel::kFc);
}

// Without a background the white noise needs a component of its own: its
// corner goes above the Nyquist frequency and it is named white noise.
TEST(LorentzFit, TelegraphCornerBesideWhiteNoise) {
  NoisyChannel channel(false);
  SpectrumRecord record;
  record.Components() = 2;
  LorentzFit fit;
  channel.Fit(record, 5000, fit);
  EXPECT_NEAR(record.fitParameters[1], channel.Corner(), 0.03 * NoisyChannel::kFc);
  EXPECT_EQ(LorentzComponentNote(record.fitParameters.data(), 2, 0, 5000.0), "");
  EXPECT_EQ(LorentzComponentNote(record.fitParameters.data(), 2, 1, 5000.0), "white noise");
}

// Automatic start values: the corners in the middles of n equal stretches
// of the log frequency axis, each level twice the density there over n.
TEST(LorentzFit, AutomaticCornersStartApart) {
  std::vector<double> x, y;
  for (int b = 0; b <= 30; ++b) {
    x.push_back(std::pow(10.0, b / 10.0));  // 1 Hz .. 1 kHz
    y.push_back(100.0 / (1 + b));
  }
  const int flags[6] = {1, 1, 1, 1, 1, 1};
  double p[6] = {};
  LorentzFit fit;
  ASSERT_EQ(fit.Prepare(31, 3, x.data(), y.data(), false, false, 0, flags, 1000, 4, p, 0.2, 5000),
            LorentzFit::Setup::Ready);
  const double corners[3] = {std::pow(10.0, 0.5), std::pow(10.0, 1.5), std::pow(10.0, 2.5)};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(p[2 * i + 1], corners[i], 1e-9 * corners[i]);
    // The bin nearest the corner: b = 5, 15, 25.
    EXPECT_DOUBLE_EQ(p[2 * i], 2.0 * 100.0 / (1 + 10 * i + 5) / 3);
  }
}

TEST(LorentzFit, ComponentNotes) {
  const double p[6] = {1.0, 100.0, 2.0, 100.5, 3.0, 6000.0};
  EXPECT_EQ(LorentzComponentNote(p, 3, 0, 5000.0), "");
  EXPECT_EQ(LorentzComponentNote(p, 3, 1, 5000.0), "the same as component 1");
  EXPECT_EQ(LorentzComponentNote(p, 3, 2, 5000.0), "white noise");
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
