// The averaged power spectrum and its text file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "core/util/NumberText.h"
#include "noise/Spectrum.h"
#include "support/TempDir.h"
#include "noise/NoiseFixture.h"

namespace {

using noisetest::MakeSeries;

// 2/N |Σ (x_j − m) e^{2πi j (k+1)/N}|², k < N/2, the Nyquist term (which
// has no negative twin) 1/N |..|²: the definition, summed directly.
std::vector<double> DirectSpectrum(const std::vector<double>& x) {
  const int N = static_cast<int>(x.size());
  double m = 0;
  for (double v : x) m += v / N;
  std::vector<double> S(static_cast<std::size_t>(N / 2));
  for (int k = 0; k < N / 2; ++k) {
    std::complex<double> sum = 0;
    for (int j = 0; j < N; ++j) sum += (x[j] - m) * std::polar(1.0, 2 * std::numbers::pi * j * (k + 1) / N);
    S[static_cast<std::size_t>(k)] = (k == N / 2 - 1 ? 1.0 : 2.0) / N * std::norm(sum);
  }
  return S;
}

TEST(Spectrum, LengthsArePowersOfTwoUpTo2To19) {
  struct Case {
    int points;
    bool ok;
  } cases[] = {{1, false}, {2, true}, {3, false}, {1000, false}, {1024, true}, {524288, true}, {1048576, false}, {0, false}, {-4, false}};
  for (const Case& c : cases) EXPECT_EQ(IsSpectrumLength(c.points), c.ok) << c.points;
}

TEST(Spectrum, OneSegmentIsTheDirectTransform) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> u(-500, 500);
  std::vector<std::int32_t> x(40);
  for (auto& v : x) v = u(rng);
  const Recording rec = MakeSeries({x});
  std::vector<double> S;
  // Samples 5..20 form the one segment of 16.
  const SpectrumAverage a = AverageSpectrum(S, 8, rec, 0, 0, 0, {1}, 5, 20, false);
  ASSERT_EQ(a.segments, 1);
  const std::vector<double> expected = DirectSpectrum(std::vector<double>(x.begin() + 5, x.begin() + 21));
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(S[k], expected[k], 1e-9 * expected[0] + 1e-9) << k;
  // A reversed cursor pair is the same stretch.
  std::vector<double> reversed;
  AverageSpectrum(reversed, 8, rec, 0, 0, 0, {1}, 20, 5, false);
  EXPECT_EQ(reversed, S);
}

TEST(Spectrum, WhiteNoiseHasTwiceItsVarianceTimesDt) {
  constexpr double kSigma = 1000.0;
  std::mt19937 rng(2024);
  std::normal_distribution<double> g(0.0, kSigma);
  std::vector<std::vector<std::int32_t>> records;
  for (int r = 0; r < 20; ++r) {
    std::vector<std::int32_t> x(10240);
    for (auto& v : x) v = static_cast<std::int32_t>(std::lround(g(rng)));
    records.push_back(std::move(x));
  }
  const Recording rec = MakeSeries(records, 1e-12, 1e-4);
  std::vector<double> S;
  const SpectrumAverage a = AverageSpectrum(S, 512, rec, 0, 0, 19, std::vector<std::int32_t>(20, 1), 0, 10239, false);
  EXPECT_EQ(a.segments, 200);
  double mean = 0;
  for (double v : S) mean += v / 512;
  // Density c²·S·dt against 2σ²·dt, with c = 1 pA per unit.
  EXPECT_NEAR(mean * 1e-4, 2 * kSigma * kSigma * 1e-4, 0.02 * 2 * kSigma * kSigma * 1e-4);
  EXPECT_NEAR(a.variance, kSigma * kSigma, 0.02 * kSigma * kSigma);
}

// scipy.signal.welch(x, fs=1e4, window='boxcar', nperseg=32, noverlap=0,
// detrend='constant', scaling='density')[1][1:] for the 64 samples below
// (Debian python3-scipy 1.10.1): the densities of two segments, the last
// at the Nyquist frequency.
TEST(Spectrum, DensityIsWelchsOneSidedDensity) {
  const double welch[16] = {0.003776724775249575, 0.004617956469472967, 0.029048171335208414,
                            0.0007223665235168155, 0.0005035729256317401, 0.008221162628379618,
                            0.006392600208068523, 0.02098125, 0.005004169852106277, 0.012840958574079131,
                            0.026763109689952685, 0.002490133476483184, 0.0015116485490152018,
                            0.001594922328068285, 0.003550002664767592, 1.2920781250000002};
  std::vector<std::int32_t> x(64);
  for (int j = 0; j < 64; ++j) x[static_cast<std::size_t>(j)] = (j * j * 7 + j * 3) % 23 - 11 + (j % 2 ? -20 : 20);
  const Recording rec = MakeSeries({x}, 1e-12, 1e-4);
  std::vector<double> S;
  ASSERT_EQ(AverageSpectrum(S, 16, rec, 0, 0, 0, {1}, 0, 63, false).segments, 2);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(S[k] * 1e-4, welch[k], 1e-12) << k;
}

// One-sided, the density summed over the bins (times df = 1/(N dt)) is the
// variance, wherever the power lies: all of it at the Nyquist frequency in a
// trace alternating ±100 pA, at 1/64 of the rate in a sine of 100 pA.
TEST(Spectrum, DensitySummedOverTheBinsIsTheVariance) {
  constexpr double kDt = 1e-4;
  std::vector<std::int32_t> alternating(128), sine(128);
  for (int j = 0; j < 128; ++j) {
    alternating[static_cast<std::size_t>(j)] = j % 2 ? -100 : 100;
    sine[static_cast<std::size_t>(j)] =
        static_cast<std::int32_t>(std::lround(1e6 * std::sin(2 * std::numbers::pi * j / 64)));
  }
  const struct {
    const char* name;
    std::vector<std::int32_t> x;
    double scale;  // A per sample unit
    double variance;  // pA²
  } cases[] = {{"alternating", alternating, 1e-12, 10000.0}, {"sine", sine, 1e-16, 5000.0}};
  for (const auto& c : cases) {
    const Recording rec = MakeSeries({c.x}, c.scale, kDt);
    const double pA = c.scale * 1e12;
    for (int F : {32, 64}) {
      std::vector<double> S;
      const SpectrumAverage a = AverageSpectrum(S, F, rec, 0, 0, 0, {1}, 0, 127, false);
      const double df = 1.0 / (2 * F * kDt);
      double sum = 0;
      for (double v : S) sum += v * pA * pA * kDt * df;
      EXPECT_NEAR(sum, c.variance, 1e-6 * c.variance) << c.name << " F " << F;
      EXPECT_NEAR(sum, a.variance * pA * pA, 1e-9 * c.variance) << c.name << " F " << F;
    }
  }
}

TEST(Spectrum, SegmentsPerStretch) {
  constexpr int F = 8, N = 16;
  std::vector<std::int32_t> ramp(64);
  for (int i = 0; i < 64; ++i) ramp[static_cast<std::size_t>(i)] = (i * 37) % 11;
  const Recording rec = MakeSeries({ramp, ramp, ramp});
  struct Case {
    int from, to;
    bool concatenate;
    std::vector<std::int32_t> flags;
    int segments;
  } cases[] = {
      {0, N - 1, false, {1, 0, 0}, 1},
      {0, 2 * N - 2, false, {1, 0, 0}, 1},
      {0, 2 * N - 1, false, {1, 1, 0}, 4},
      {0, 11, true, {1, 1, 0}, 1},   // 12 + 4 of 12: one segment
      {0, 11, false, {1, 1, 1}, 0},  // no stretch holds a segment
      {0, 11, true, {1, 1, 1}, 2},
  };
  for (const Case& c : cases) {
    std::vector<double> S;
    EXPECT_EQ(AverageSpectrum(S, F, rec, 0, 0, 2, c.flags, c.from, c.to, c.concatenate).segments, c.segments)
        << c.from << ".." << c.to << (c.concatenate ? " concatenated" : "");
  }
  // The concatenated segment: the first stretch and the first quarter of the second.
  std::vector<double> S;
  AverageSpectrum(S, F, rec, 0, 0, 2, {1, 1, 0}, 0, 11, true);
  std::vector<double> joined(ramp.begin(), ramp.begin() + 12);
  joined.insert(joined.end(), ramp.begin(), ramp.begin() + 4);
  const std::vector<double> expected = DirectSpectrum(joined);
  for (int k = 0; k < F; ++k) EXPECT_NEAR(S[k], expected[k], 1e-9) << k;

  // Two segments (transformed together) and three (the last alone): the
  // mean of their direct spectra.
  for (int records : {2, 3}) {
    std::vector<std::int32_t> flags(3, 0);
    std::fill(flags.begin(), flags.begin() + records, 1);
    AverageSpectrum(S, F, rec, 0, 0, 2, flags, 0, N - 1, false);
    for (int k = 0; k < F; ++k) {
      const double direct = DirectSpectrum(std::vector<double>(ramp.begin(), ramp.begin() + N))[k];
      EXPECT_NEAR(S[k], direct, 1e-9 * direct + 1e-9) << records << " segments, k " << k;
    }
  }
}

TEST(Spectrum, ConstantStretchGivesZeros) {
  const Recording rec = MakeSeries({std::vector<std::int32_t>(64, 123)});
  std::vector<double> S;
  const SpectrumAverage a = AverageSpectrum(S, 16, rec, 0, 0, 0, {1}, 0, 63, false);
  EXPECT_EQ(a.segments, 2);
  EXPECT_EQ(a.mean, 123.0);
  EXPECT_EQ(a.variance, 0.0);
  for (double v : S) EXPECT_EQ(v, 0.0);
}

// The file holds the spectrum's rows and nothing else: frequency, density
// and, with a background, its density.
TEST(Spectrum, TextFileColumns) {
  Recording rec = MakeSeries({{1, 2}}, 1e-12, 0.001);
  rec.AllocSpectrumArrays(0, 2);
  Series& s = rec.GetSeries(0);
  s.spectrumValue = 500.0;
  s.spectrumArray1 = {4.0, 8.0};
  s.spectrumArray2 = {1.0, 2.0};
  TempDir dir;
  s.spectrumValue2 = 0;
  ASSERT_EQ(WriteSpectrumText(dir.File("a.asc"), s, 2.0), 0);
  auto line = [](std::vector<double> values) {
    std::string text;
    for (double v : values) text += SignificantText(v, 10) + " ";
    return text + "\r\n";
  };
  // Densities S·c²·dt: 4·4·0.001 and 8·4·0.001; frequencies k·500/2.
  EXPECT_EQ(TempDir::Read(dir.File("a.asc")), line({250, 0.016}) + line({500, 0.032}));
  s.spectrumValue2 = 2;
  ASSERT_EQ(WriteSpectrumText(dir.File("b.asc"), s, 2.0), 0);
  EXPECT_EQ(TempDir::Read(dir.File("b.asc")), line({250, 0.016, 0.004}) + line({500, 0.032, 0.008}));
  EXPECT_EQ(WriteSpectrumText(dir.File("none/c.asc"), s, 2.0), ENOENT);
}

}  // namespace
