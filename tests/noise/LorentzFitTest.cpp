// Lorentzian fits of spectra: the telegraph current against its closed
// form, the binning, the filters, the sorting and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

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

// Two Lorentzians (telegraph currents of corners 50 and 800 Hz, 60 and 100
// units) plus white noise (SD 20 units), sampled at 40 kHz. Three
// components: the third corner runs away beyond the spectrum, and the fit
// takes that component as the white noise and says it converged.
TEST(LorentzFit, ThirdComponentRunningBeyondTheSpectrumIsWhiteNoise) {
  constexpr double kDt = 2.5e-5, kNoise = 20.0, kPi = std::numbers::pi;
  constexpr int kRecords = 8, kPoints = 1 << 16, F = 1 << 13;
  const double corners[2] = {50.0, 800.0}, amplitudes[2] = {60.0, 100.0};
  SeedMersenneTwister(2024);
  std::vector<std::vector<std::int32_t>> records;
  for (int r = 0; r < kRecords; ++r) {
    std::vector<std::int32_t> x =
        noisetest::NoisyTelegraph(kPoints, amplitudes[0], 0.3 * 2 * kPi * corners[0], 0.7 * 2 * kPi * corners[0], kDt, kNoise);
    const std::vector<std::int32_t> fast =
        noisetest::NoisyTelegraph(kPoints, amplitudes[1], 0.3 * 2 * kPi * corners[1], 0.7 * 2 * kPi * corners[1], kDt, 0.0);
    for (int i = 0; i < kPoints; ++i) x[static_cast<std::size_t>(i)] += fast[static_cast<std::size_t>(i)];
    records.push_back(std::move(x));
  }
  Recording rec = noisetest::MakeSeries(records, 1e-12, kDt);
  rec.AllocSpectrumArrays(0, F);
  Series& series = rec.GetSeries(0);
  const std::vector<std::int32_t> all(kRecords, 1);
  AverageSpectrum(series.spectrumArray1, F, rec, 0, 0, kRecords - 1, all, 0, kPoints - 1, false);
  series.spectrumValue = 0.5 / kDt;
  series.spectrumValue2 = 0;

  SpectrumRecord record;
  record.Components() = 3;
  LorentzRunOptions options;  // 1000 iterations, as the dialog offers
  LorentzFit fit;
  double best = 0;
  ASSERT_EQ(FitLorentzians(record, series, 1.0, options, fit, best), LorentzOutcome::Fitted);
  EXPECT_EQ(fit.End(), FitEnd::Converged);
  EXPECT_EQ(fit.WhiteNoiseComponents().size(), 1u);
  const double* p = record.fitParameters.data();
  EXPECT_NEAR(p[1], corners[0], 0.1 * corners[0]);
  EXPECT_NEAR(p[3], corners[1], 0.1 * corners[1]);
  EXPECT_EQ(LorentzComponentNote(p, 3, 2, series.spectrumValue), "white noise");
  // Its level is the white noise's density, 2 SD^2 dt (one-sided).
  EXPECT_NEAR(p[4], 2 * kNoise * kNoise * kDt, 0.2 * 2 * kNoise * kNoise * kDt);
  EXPECT_EQ(LorentzModelNote(p, 3, series.spectrumValue, false), "");
  // Two components have none to spare for the white noise, and say so.
  EXPECT_NE(LorentzModelNote(p, 2, series.spectrumValue, false).find("no constant term"), std::string::npos);
  EXPECT_EQ(LorentzModelNote(p, 2, series.spectrumValue, true), "") << "a background took the white noise";
}

// splitmix64 from seed 0, the draws as doubles in [0, 1): the scatter of
// the spectra below, as tests/data/noise/lorentz_reference.py draws it.
std::vector<double> Draws(int count) {
  std::uint64_t state = 0;
  std::vector<double> u;
  for (int k = 0; k < count; ++k) {
    std::uint64_t z = state += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    u.push_back(static_cast<double>(z >> 11) * 0x1p-53);
  }
  return u;
}

// Spectra of one, two and three Lorentzians and white noise (4096 points
// to 5 kHz, each density off by up to 30 % as an averaged periodogram
// scatters), fitted with one component more for the white noise from
// automatic starts, log fit, at the default 1000 iterations: each reaches
// the least-squares optimum that scipy's least_squares finds from a grid
// of starts (tests/data/noise/lorentz_reference.py), and says it converged.
TEST(LorentzFit, ReachesTheOptimumWithinItsDefaultIterations) {
  constexpr int F = 4096;
  constexpr double kNyquist = 5000.0, kDt = 1e-4;
  struct Component {
    double level, corner;
  };
  struct Case {
    const char* name;
    int n;
    std::vector<Component> components;
    double white;
    double optimum;  // the reference's sum of squares
  } cases[] = {
      {"one Lorentzian", 2, {{0.05, 80.0}}, 0.002, 2.575518293046e+00},
      {"two Lorentzians", 3, {{0.1, 30.0}, {0.01, 600.0}}, 0.0005, 2.568814839633e+00},
      {"three Lorentzians", 4, {{0.2, 10.0}, {0.02, 150.0}, {0.004, 1500.0}}, 0.0002, 2.536637080921e+00},
  };
  const std::vector<double> u = Draws(F);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recording rec = noisetest::MakeSeries({{0}}, 1e-12, kDt);
    rec.AllocSpectrumArrays(0, F);
    Series& series = rec.GetSeries(0);
    series.spectrumValue = kNyquist;
    series.spectrumValue2 = 0;
    for (int k = 0; k < F; ++k) {
      const double f = (k + 1) * (kNyquist / F);
      double d = 0.0;
      for (const Component& l : c.components) {
        const double r = f / l.corner;
        d += l.level / (1 + r * r);
      }
      d += c.white;
      series.spectrumArray1[static_cast<std::size_t>(k)] = d * (1 + 0.6 * (u[static_cast<std::size_t>(k)] - 0.5)) / kDt;
    }
    SpectrumRecord record;
    record.Components() = c.n;
    LorentzRunOptions options;
    LorentzFit fit;
    double best = 0;
    ASSERT_EQ(FitLorentzians(record, series, 1.0, options, fit, best), LorentzOutcome::Fitted);
    EXPECT_EQ(fit.End(), FitEnd::Converged);
    EXPECT_LE(best, c.optimum * (1 + 1e-6)) << best / c.optimum << " times the optimum";
    EXPECT_GE(best, c.optimum * (1 - 1e-6)) << "below the reference: the model or the bins differ";
  }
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
  std::int32_t flags[7] = {1, 0, 0, 1, 1, 1, 0};
  SortComponentsByFrequency(p, flags, 3);
  EXPECT_EQ(std::vector<double>(p, p + 7), (std::vector<double>{2, 10, 3, 50, 1, 300, 9}));
  // A fixed corner stays fixed: the flags move with their components.
  EXPECT_EQ(std::vector<std::int32_t>(flags, flags + 7), (std::vector<std::int32_t>{0, 1, 1, 1, 1, 0, 0}));
}

// Power gain of the analogue low-pass with the 4-pole Bessel prototype of
// the filter design's table (phase-normalised, corner 1), at f/fc = ratio:
// prod |p|^2 / |j ratio - p|^2 over the poles and their conjugates.
double BesselFourPoleGain(double ratio) {
  const std::complex<double> poles[2] = {{-0.9047588, -0.2709187}, {-0.6572112, -0.8301614}};
  double gain = 1.0;
  for (const auto& p : poles)
    for (const auto& q : {p, std::conj(p)}) gain *= std::norm(q) / std::norm(std::complex<double>(0, ratio) - q);
  return gain;
}

// The filter is evaluated at f/fc with fc in Hz. Closed forms: Butterworth
// 1 / (1 + r^(2n)); Bessel of order 2 phase-normalised, theta = s^2 + 3s + 3
// at s = j sqrt(3) r: 9 / ((3 - 3 r^2)^2 + 27 r^2), a third at fc; order 4
// against the product over the design's poles.
TEST(LorentzFit, FilterGainAtTheRatioToTheCorner) {
  const double x[] = {1, 2}, y[] = {1, 1};
  const int flags[2] = {1, 1};
  double p[2] = {1, 1};
  for (const double r : {0.1, 0.5, 1.0, 2.0, 5.0}) {
    SCOPED_TRACE(r);
    LorentzFit butterworth, bessel2, bessel4;
    ASSERT_EQ(butterworth.Prepare(2, 1, x, y, true, false, LorentzFit::kButterworth, flags, 5000, 4, p, 0.2),
              LorentzFit::Setup::Ready);
    ASSERT_EQ(bessel2.Prepare(2, 1, x, y, true, false, LorentzFit::kBessel, flags, 5000, 2, p, 0.2),
              LorentzFit::Setup::Ready);
    ASSERT_EQ(bessel4.Prepare(2, 1, x, y, true, false, LorentzFit::kBessel, flags, 5000, 4, p, 0.2),
              LorentzFit::Setup::Ready);
    EXPECT_NEAR(butterworth.FilterGain(r), 1.0 / (1.0 + std::pow(r, 8)), 1e-15);
    const double third = 3 - 3 * r * r;
    EXPECT_NEAR(bessel2.FilterGain(r), 9.0 / (third * third + 27 * r * r), 1e-14);
    EXPECT_NEAR(bessel4.FilterGain(r), BesselFourPoleGain(r), 2e-6 * BesselFourPoleGain(r));
    // The model's filter term at f = r x 5 kHz.
    EXPECT_NEAR(butterworth.Model(r * 5000, p) * (1 + std::pow(r * 5000, 2)), butterworth.FilterGain(r), 1e-12);
  }
}

// A 500 Hz Lorentzian (S = 1) seen through a 4-pole filter at 5 kHz, fitted
// with that filter entered as 5000 Hz, comes back as itself.
TEST(LorentzFit, LorentzianThroughTheRecordingFilterFitsBack) {
  for (const int kind : {LorentzFit::kButterworth, LorentzFit::kBessel}) {
    SCOPED_TRACE(kind);
    std::vector<double> x, y;
    for (int b = 0; b <= 60; ++b) {
      const double f = 10.0 * std::pow(10.0, b / 20.0);  // 10 Hz .. 10 kHz
      const double r = f / 5000.0;
      const double filter = kind == LorentzFit::kButterworth ? 1.0 / (1.0 + std::pow(r, 8)) : BesselFourPoleGain(r);
      x.push_back(f);
      y.push_back(filter / (1.0 + (f / 500.0) * (f / 500.0)));
    }
    const int flags[2] = {1, 1};
    double p[2] = {};
    LorentzFit fit;
    ASSERT_EQ(fit.Prepare(61, 1, x.data(), y.data(), false, false, kind, flags, 5000, 4, p, 0.2, 25000),
              LorentzFit::Setup::Ready);
    fit.Run(3000, true);
    EXPECT_EQ(fit.End(), FitEnd::Converged);
    EXPECT_NEAR(p[0], 1.0, 0.01);
    EXPECT_NEAR(p[1], 500.0, 5.0);
  }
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
