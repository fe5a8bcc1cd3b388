// Removal of line-frequency pick-up: the sine fit of Remove Freq, the
// recursive notch filter, the automatic one-sine fits and the fit with N
// support points, on generated traces with known sines.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "NoiseFixture.h"
#include "core/numerics/FastFourierTransform.h"
#include "core/settings/VudSettings.h"
#include "noise/LineFrequency.h"
#include "noise/LineFrequencyAuto.h"

namespace {

using noisetest::MakeSeries;
constexpr double kPi = std::numbers::pi;
constexpr double kDt = 1e-4;

double SD(const std::vector<double>& v) {
  double mean = 0.0, squares = 0.0;
  for (double x : v) mean += x;
  mean /= static_cast<double>(v.size());
  for (double x : v) squares += (x - mean) * (x - mean);
  return std::sqrt(squares / static_cast<double>(v.size()));
}

// trace[i] = trunc(offset(i) + noise + amplitude(i) sin(2 pi f i dt + phase)).
template <class Offset, class Amplitude>
std::vector<std::int32_t> Trace(int n, double sd, double f, double phase, Offset&& offset, Amplitude&& amplitude,
                                std::vector<double>* noise = nullptr, unsigned seed = 3, double dt = kDt) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, sd);
  std::vector<std::int32_t> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double g = gauss(rng);
    if (noise) noise->push_back(g);
    x[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
        std::trunc(offset(i) + g + amplitude(i) * std::sin(2 * kPi * f * i * dt + phase)));
  }
  return x;
}

double TotalVariation(const std::vector<std::int32_t>& x) {
  double v = 0.0;
  for (std::size_t i = 1; i < x.size(); ++i) v += std::fabs(static_cast<double>(x[i]) - x[i - 1]);
  return v;
}

TEST(RemoveFreqTest, WhiteNoisePlusSineLeavesTheNoise) {
  const double sigma = 10.0;
  std::vector<double> noise;
  std::vector<std::int32_t> x = Trace(10000, sigma, 50.0, 1.0, [](int) { return 300.0; },
                                      [&](int) { return 20 * sigma; }, &noise);
  RemoveFreqOptions options;
  options.startAmplitude = 150.0;
  options.frequency = 50.0;
  options.maxIter = 200;
  std::vector<double> work;
  int bests = 0;
  const RemoveFreqFit fit = FitRemoveFreqSine(x.data(), static_cast<int>(x.size()), kDt, options, work,
                                              [&](double, const SineWave&) { ++bests; }, [] { return false; });
  EXPECT_FALSE(fit.stopped);
  EXPECT_GT(bests, 1);
  EXPECT_NEAR(fit.best.amplitude, 200.0, 1.0);
  EXPECT_EQ(fit.best.frequency, 50.0) << "the frequency stage was off";
  SubtractSineFromSamples(x, fit.best, kDt, work);
  std::vector<double> residual(x.begin(), x.end());
  EXPECT_NEAR(SD(residual), SD(noise), 0.01 * SD(noise));
}

TEST(RemoveFreqTest, TheFrequencyStageStartsAtTheSecondFrequencyAndMustBeatTheFirst) {
  // A 50.4 Hz sine over 1 s: the first stage, held at 50 Hz, cannot fit it.
  const std::vector<std::int32_t> x = Trace(10000, 5.0, 50.4, 0.5, [](int) { return 0.0; },
                                            [](int) { return 200.0; });
  RemoveFreqOptions options;
  options.startAmplitude = 150.0;
  options.frequency = 50.0;
  options.fitFrequency = true;
  options.maxIter = 150;
  std::vector<double> work;
  auto fit = [&] {
    return FitRemoveFreqSine(x.data(), static_cast<int>(x.size()), kDt, options, work,
                             [](double, const SineWave&) {}, [] { return false; });
  };
  // From 50.4 Hz the second stage finds the sine and beats the first.
  options.secondFrequency = 50.4;
  RemoveFreqFit found = fit();
  EXPECT_LT(found.value, 0.01 * found.firstStageValue);
  EXPECT_NEAR(found.best.frequency, 50.4, 0.001);
  EXPECT_NEAR(found.best.amplitude, 200.0, 1.0);
  // From 500 Hz none of its points comes near: the first stage's best at
  // the frequency to remove stays.
  options.secondFrequency = 500.0;
  const RemoveFreqFit kept = fit();
  EXPECT_EQ(kept.best.frequency, 50.0);
  EXPECT_EQ(kept.value, kept.firstStageValue);
  EXPECT_EQ(kept.firstStageValue, found.firstStageValue);
}

TEST(RemoveFreqTest, WithoutIterationsTheStartSineIsSubtracted) {
  std::vector<std::int32_t> x(200, 1000);
  RemoveFreqOptions options;
  options.startAmplitude = 37.0;
  options.frequency = 60.0;
  options.maxIter = 0;
  std::vector<double> work;
  const RemoveFreqFit fit = FitRemoveFreqSine(x.data(), 200, kDt, options, work,
                                              [](double, const SineWave&) { FAIL() << "no evaluation"; },
                                              [] { return false; });
  EXPECT_EQ(fit.firstStageValue, 1e200);
  EXPECT_EQ(fit.best.amplitude, 37.0);
  EXPECT_EQ(fit.best.phase, kPi / 2);
  EXPECT_EQ(fit.best.frequency, 60.0);
}

TEST(RemoveFreqTest, TheResidualIsTruncatedNotTheSine) {
  // Sine value 2.7 at sample 0 and -2.7 at sample 2 of a 4-point period.
  std::vector<std::int32_t> x{0, 0, 0, 0};
  std::vector<double> work;
  SubtractSineFromSamples(x, {2.7, kPi / 2, 2500.0}, kDt, work);
  EXPECT_EQ(x[0], -2) << "trunc(-2.7)";
  EXPECT_EQ(x[2], 2);
  // Beyond 32 bits the sample saturates.
  std::vector<std::int32_t> big{INT32_MIN};
  SubtractSineFromSamples(big, {1e3, kPi / 2, 50.0}, kDt, work);
  EXPECT_EQ(big[0], INT32_MIN);
}

// Noise of SD 100 units on an offset of 20,000, alone or with 300 units of
// 50 Hz pick-up: 4567 samples at 10 kHz, 22.8 cycles, so that a sine over
// the record has a mean of its own and could cancel part of the offset.
std::vector<std::int32_t> OnOffset(unsigned seed, double pickUp, std::vector<double>* noise = nullptr) {
  return Trace(4567, 100.0, 50.0, 0.9, [](int) { return 20000.0; }, [pickUp](int) { return pickUp; }, noise, seed);
}

double Variance(std::span<const std::int32_t> x) {
  return VarianceOf(static_cast<int>(x.size()), [&x](int i) { return static_cast<double>(x[static_cast<std::size_t>(i)]); });
}

// Remove Freq from the command's default start (A = the mean / 20), with
// and without the frequency stage: on noise alone the fitted sine does not
// raise the variance and the stored trace gains none; a pick-up goes down
// to the noise.
TEST(RemoveFreqTest, OnAnOffsetNoiseGainsNothingAndPickUpGoesDownToTheNoise) {
  for (const bool fitFrequency : {false, true})
    for (const unsigned seed : {1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << "fit frequency " << fitFrequency << " seed " << seed);
      RemoveFreqOptions options;
      options.startAmplitude = 1000.0;
      options.fitFrequency = fitFrequency;
      std::vector<double> work;
      auto fit = [&](const std::vector<std::int32_t>& x) {
        return FitRemoveFreqSine(x.data(), static_cast<int>(x.size()), kDt, options, work,
                                 [](double, const SineWave&) {}, [] { return false; })
            .best;
      };
      std::vector<std::int32_t> x = OnOffset(seed, 0.0);
      const double before = Variance(x);
      const SineWave onNoise = fit(x);
      EXPECT_LE(VarianceOf(static_cast<int>(x.size()), [&](int i) { return x[static_cast<std::size_t>(i)] - onNoise.At(i, kDt); }),
                before);
      SubtractSineIfVarianceFalls(x, onNoise, kDt, work);
      EXPECT_LE(Variance(x), before);

      std::vector<double> noise;
      std::vector<std::int32_t> y = OnOffset(seed, 300.0, &noise);
      EXPECT_TRUE(SubtractSineIfVarianceFalls(y, fit(y), kDt, work));
      EXPECT_LT(std::sqrt(Variance(y)) / SD(noise), 1.01);
    }
}

// A sine that would add noise is not subtracted, and the message names the
// entries so left.
TEST(RemoveFreqTest, ASineThatRaisesTheVarianceIsNotSubtracted) {
  const std::vector<std::int32_t> original = OnOffset(4, 0.0);
  std::vector<std::int32_t> x = original;
  std::vector<double> work;
  EXPECT_FALSE(SubtractSineIfVarianceFalls(x, {1000.0, kPi / 2, 50.0}, kDt, work));
  EXPECT_EQ(x, original);
  EXPECT_EQ(NoSineLowersVarianceMessage({0}), "No sine that lowers the variance was found for entry 1: it was left as it was.");
  EXPECT_EQ(NoSineLowersVarianceMessage({1, 3}),
            "No sine that lowers the variance was found for entries 2, 4: they were left as they were.");
  EXPECT_EQ(NoSineLowersVarianceMessage({}), "");
}

// The notch is scipy's second-order notch of the same centre and -3 dB
// width: b, a = scipy.signal.iirnotch(50, 50 / 50, fs=10000) and
// |freqz(b, a, [0, 25, 100, 200, 1000, 4000], fs=10000)|, computed once
// with scipy 1.10. A pass over long sines at those frequencies keeps
// their amplitude times that gain.
TEST(RecursiveFilterTest, IsScipysNotchWithUnitGainAwayFromIt) {
  const LineFilterCoefficients c = MakeLineFilter(50.0, 50.0, kDt);
  const double b0 = 0.98453370859689671, b1 = -1.9680958012876038, a2 = 0.96906741719379341;
  EXPECT_NEAR(c.a0, b0, 1e-14);
  EXPECT_NEAR(c.a1, b1, 1e-14);
  EXPECT_NEAR(c.a2, b0, 1e-14);
  EXPECT_NEAR(c.b1, -b1, 1e-14) << "a1 = b1";
  EXPECT_NEAR(c.b2, -a2, 1e-14);
  struct Gain {
    double hz, scipy;
  };
  for (const Gain& g : {Gain{0.0, 1.0}, Gain{25.0, 0.832013441}, Gain{100.0, 0.832092417}, Gain{200.0, 0.966308800},
                        Gain{1000.0, 0.998827233}, Gain{4000.0, 0.999986966}}) {
    SCOPED_TRACE(g.hz);
    // 2 s of a sine of 10^6 units (a constant for 0 Hz); the second second,
    // long after the filter's 6 ms transient, measured in quadrature.
    std::vector<std::int32_t> x(20000);
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = static_cast<std::int32_t>(std::lround(1e6 * std::cos(2 * kPi * g.hz * static_cast<double>(i) * kDt)));
    ApplyLineFilter(x, c);
    double re = 0.0, im = 0.0;
    for (std::size_t i = 10000; i < x.size(); ++i) {
      const double phase = 2 * kPi * g.hz * static_cast<double>(i) * kDt;
      re += x[i] * std::cos(phase);
      im += x[i] * std::sin(phase);
    }
    const double amplitude = std::hypot(re, im) / (g.hz == 0.0 ? 10000 : 5000) / 1e6;
    EXPECT_NEAR(amplitude, g.scipy, 2e-5);
  }
}

TEST(RecursiveFilterTest, RemovesTheMidFrequencyAndKeepsShortEntries) {
  std::vector<std::int32_t> x = Trace(20000, 0.0, 50.0, 0.0, [](int) { return 0.0; }, [](int) { return 1000.0; });
  ApplyLineFilter(x, MakeLineFilter(50.0, 10.0, kDt));
  // The transient decays with the poles' radius, sqrt(2g - 1) = 0.9969 per
  // sample: gone after 5000 samples.
  for (std::size_t k = 5000; k < x.size(); ++k) ASSERT_LT(std::abs(x[k]), 10) << k;
  std::vector<std::int32_t> two{5, 7};
  ApplyLineFilter(two, MakeLineFilter(50.0, 10.0, kDt));
  EXPECT_EQ(two, (std::vector<std::int32_t>{5, 7}));
}

TEST(RecursiveFilterTest, AnUnstableFilterSaturates) {
  // BW dt = 0.7: R = -1.1, a pole outside the unit circle.
  std::vector<std::int32_t> x(2000, 1000000);
  x[1] = -1000000;
  ApplyLineFilter(x, MakeLineFilter(50.0, 7000.0, kDt));
  EXPECT_TRUE(x.back() == INT32_MAX || x.back() == INT32_MIN || x.back() == 0) << x.back();
}

// Keys and progress of the automatic fits.
class ScriptIo : public LineFitIo {
 public:
  int PollKeys() override {
    ++polls;
    if (abortAtPoll > 0 && polls == abortAtPoll) return 's';
    return 0;
  }
  void Progress(const std::string& text) override { lines.push_back(text); }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<std::string> lines;
  int polls = 0;
  int abortAtPoll = 0;
};

// One entry: a step of -200 units, noise of SD 2 and a 50 Hz sine of
// amplitude 50 at phase 2.8, sampled at 1 kHz; scale 1 pA per unit. (At
// 10 kHz the sine moves less per sample than the noise, and the total
// variation pins its amplitude only to a few units.)
class AutoRemovalTest : public ::testing::Test {
 protected:
  static constexpr double kAutoDt = 1e-3;
  void SetUp() override {
    original = Trace(4000, 2.0, 50.0, kPhase, [](int i) { return i < 2000 ? 0.0 : -200.0; },
                     [](int) { return 50.0; }, nullptr, 3, kAutoDt);
    rec = MakeSeries({original, original}, 1e-12, kAutoDt);
    settings.LineFitFrequency = 0;
    settings.LineFitAmplitude = 1.2 * 50 * 1e-12;  // 20 % off
    working.sine = {100.0, 0.0, 50.0};
  }
  WorkingSine Fit(LineRemovalMethod method, int last = 0) {
    WorkingSine w = working;
    EXPECT_TRUE(RemoveLineFrequencyAuto(rec, 0, {0, last, false, 0}, method, settings, w, io).finished);
    return w;
  }
  static constexpr double kPhase = 2.8;
  std::vector<std::int32_t> original;
  Recording rec;
  VudSettings settings;
  WorkingSine working;
  ScriptIo io;
};

TEST_F(AutoRemovalTest, VariationAndSquaresChangeFindTheSine) {
  const WorkingSine variation = Fit(LineRemovalMethod::Variation);
  EXPECT_NEAR(variation.sine.amplitude, 50.0, 1.0);
  EXPECT_NEAR(variation.sine.phase, kPhase, 0.01);
  EXPECT_EQ(variation.sine.frequency, 50.0);
  EXPECT_EQ(variation.dt, kAutoDt);
  EXPECT_DOUBLE_EQ(settings.LineFitAmplitude, variation.sine.amplitude * 1e-12) << "the next run starts from it";
  // The stored samples lost trunc(sine).
  const auto stored = rec.GetEntry(0).ChannelSamples(0);
  for (int i : {0, 17, 3999})
    EXPECT_EQ(stored[static_cast<std::size_t>(i)],
              original[static_cast<std::size_t>(i)] - static_cast<std::int32_t>(std::trunc(variation.sine.At(i, kAutoDt))));
  EXPECT_GT(io.Count("phi. entry 1round 0iter 0SD "), 0);
  EXPECT_GT(io.Count("amp. entry 1round "), 0);
  EXPECT_EQ(io.Count("Freq. entry "), 0);

  settings.LineFitAmplitude = 1.2 * 50 * 1e-12;
  rec.GetEntry(0).SetChannelData(0, original);
  const WorkingSine squares = Fit(LineRemovalMethod::SquaresChange);
  EXPECT_LT(std::fabs(squares.sine.amplitude - 50.0), std::fabs(variation.sine.amplitude - 50.0));
  EXPECT_LT(std::fabs(squares.sine.phase - kPhase), 0.01);
}

// Without rounds the start sine is the result: subtracted when it lowers
// the measure (it is the pick-up), refused when it would add pick-up of its
// own, and then the trace, the settings and the pane's sine stay as they
// were.
TEST_F(AutoRemovalTest, NoRoundsTryTheStartSineOnly) {
  settings.LineFitRounds = 0;
  settings.LineFitPhase = kPhase;
  settings.LineFitAmplitude = 50e-12;
  WorkingSine w = working;
  const LineRemovalRun kept = RemoveLineFrequencyAuto(rec, 0, {0, 0}, LineRemovalMethod::Variation, settings, w, io);
  EXPECT_TRUE(kept.finished);
  EXPECT_TRUE(kept.unchanged.empty());
  EXPECT_TRUE(io.lines.empty());
  const SineWave start{50.0, kPhase, 50.0};
  EXPECT_EQ(w.sine.amplitude, start.amplitude);
  const auto stored = rec.GetEntry(0).ChannelSamples(0);
  for (int i : {0, 5, 1234})
    EXPECT_EQ(stored[static_cast<std::size_t>(i)],
              original[static_cast<std::size_t>(i)] - static_cast<std::int32_t>(std::trunc(start.At(i, kAutoDt))));

  rec.GetEntry(0).SetChannelData(0, original);
  settings.LineFitPhase = 1.0;
  settings.LineFrequency = 60.0;
  for (LineRemovalMethod method : {LineRemovalMethod::Variation, LineRemovalMethod::SquaresChange}) {
    w = working;
    const LineRemovalRun refused = RemoveLineFrequencyAuto(rec, 0, {0, 0, true, 1}, method, settings, w, io);
    EXPECT_TRUE(refused.finished);
    EXPECT_EQ(refused.unchanged, std::vector<int>{0});
    for (int e : {0, 1})
      EXPECT_EQ(std::vector<std::int32_t>(rec.GetEntry(e).ChannelSamples(0).begin(),
                                          rec.GetEntry(e).ChannelSamples(0).end()),
                original)
          << "nor the paired entry " << e;
    EXPECT_EQ(settings.LineFitAmplitude, 50e-12);
    EXPECT_EQ(settings.LineFrequency, 60.0);
    EXPECT_EQ(w.sine.phase, working.sine.phase) << "the pane's sine as it was";
  }
  EXPECT_EQ(NoBetterFitMessage({0}), "No fit better than the trace itself was found for entry 1: it was left as it "
                                     "was, and so were the line-frequency settings.");
  EXPECT_EQ(NoBetterFitMessage({2, 4}), "No fit better than the trace itself was found for entries 3, 5: they were "
                                        "left as they were, and so were the line-frequency settings.");
  EXPECT_EQ(NoBetterFitMessage({}), "");
}

TEST_F(AutoRemovalTest, TheFrequencyIsFittedFromTheSecondRoundOn) {
  settings.LineFitFrequency = 1;
  settings.LineFitRounds = 1;
  settings.LineFitIterations = 10;
  Fit(LineRemovalMethod::SquaresChange);
  EXPECT_EQ(io.Count("Freq. entry "), 0);
  io.lines.clear();
  settings.LineFitRounds = 2;
  rec.GetEntry(0).SetChannelData(0, original);
  Fit(LineRemovalMethod::SquaresChange);
  for (const std::string& line : io.lines)
    if (line.rfind("Freq. entry ", 0) == 0) EXPECT_NE(line.find("round 1iter"), std::string::npos) << line;
}

TEST_F(AutoRemovalTest, SAbortsBeforeTheNextEntry) {
  settings.LineFitRounds = 1;
  settings.LineFitIterations = 5;
  // Entry 0 polls twice per iteration of the phase stage (three times with
  // the second poll), once more per stage start and at the round's end.
  io.abortAtPoll = 1000000;
  WorkingSine w = working;
  ASSERT_TRUE(RemoveLineFrequencyAuto(rec, 0, {0, 0, false, 0}, LineRemovalMethod::Variation, settings, w, io).finished);
  const int perEntry = io.polls;
  rec.GetEntry(0).SetChannelData(0, original);
  io.polls = 0;
  io.abortAtPoll = perEntry + 1;
  EXPECT_FALSE(RemoveLineFrequencyAuto(rec, 0, {0, 1, false, 0}, LineRemovalMethod::Variation, settings, w, io).finished);
  EXPECT_NE(std::vector<std::int32_t>(rec.GetEntry(0).ChannelSamples(0).begin(), rec.GetEntry(0).ChannelSamples(0).end()),
            original)
      << "the first entry was finished";
  EXPECT_EQ(std::vector<std::int32_t>(rec.GetEntry(1).ChannelSamples(0).begin(), rec.GetEntry(1).ChannelSamples(0).end()),
            original)
      << "the second was not";
}

TEST_F(AutoRemovalTest, PairedEntryChangesWithTheSameSine) {
  settings.LineFitRounds = 1;
  WorkingSine w = working;
  ASSERT_TRUE(RemoveLineFrequencyAuto(rec, 0, {0, 0, true, 1}, LineRemovalMethod::Variation, settings, w, io).finished);
  EXPECT_EQ(std::vector<std::int32_t>(rec.GetEntry(0).ChannelSamples(0).begin(), rec.GetEntry(0).ChannelSamples(0).end()),
            std::vector<std::int32_t>(rec.GetEntry(1).ChannelSamples(0).begin(), rec.GetEntry(1).ChannelSamples(0).end()));
}

TEST(AutoRemovalSeriesTest, EachSeriesStartsFromItsOwnScaleAndSampleInterval) {
  // Entries 0-1 in a series of 1 pA per unit at 0.1 ms, entries 2-3 in one
  // of 2 pA per unit at 0.2 ms. Without rounds the start sine is subtracted:
  // 40 pA is 40 units in the first series and 20 in the second.
  Recording rec;
  rec.AllocTables(4, 2);
  const double scales[2] = {1e-12, 2e-12}, dts[2] = {1e-4, 2e-4};
  for (int s = 0; s < 2; ++s) {
    Series& series = rec.GetSeries(s);
    series.firstEntry = 2 * s;
    series.entryCount = 2;
    series.SampleTime = dts[s];
    series.Gain = scales[s];
    // Each trace carries the start sine, so that subtracting it is kept.
    const SineWave start{40.0 / (s + 1), 0.3, 50.0};
    std::vector<std::int32_t> x(300);
    for (int i = 0; i < 300; ++i)
      x[static_cast<std::size_t>(i)] = 1000 + static_cast<std::int32_t>(std::lround(start.At(i, dts[s])));
    for (int e = 2 * s; e < 2 * s + 2; ++e) {
      rec.GetEntry(e).SetChannelData(0, x);
      rec.GetEntry(e).SetChannelScale(0, scales[s]);
    }
  }
  VudSettings settings;
  settings.LineFitRounds = 0;
  settings.LineFitAmplitude = 40e-12;
  settings.LineFitPhase = 0.3;
  settings.LineFrequency = 50.0;
  WorkingSine working;
  ScriptIo io;
  ASSERT_TRUE(RemoveLineFrequencyAuto(rec, 0, {0, 3}, LineRemovalMethod::SquaresChange, settings, working, io).finished);
  for (int e = 0; e < 4; ++e) {
    const int s = e / 2;
    const SineWave start{40.0 / (s + 1), 0.3, 50.0};
    const auto stored = rec.GetEntry(e).ChannelSamples(0);
    for (int i : {0, 37, 299})
      EXPECT_EQ(stored[static_cast<std::size_t>(i)],
                1000 + std::lround(start.At(i, dts[s])) - static_cast<std::int32_t>(std::trunc(start.At(i, dts[s]))))
          << e << " " << i;
  }
  EXPECT_EQ(working.dt, 2e-4);
  EXPECT_EQ(working.sine.amplitude, 20.0);
}

// Ctrl+5 from the settings' defaults (100 units at phase 3.14, 10 rounds of
// 50 iterations), with and without the frequency stage, on the traces of
// Remove Freq's test: noise alone keeps or lowers its variance, and a trace
// left unchanged is named; a pick-up goes down to the noise.
TEST(AutoRemovalOffsetTest, SquaresChangeNeverAddsNoise) {
  for (const int fitFrequency : {0, 1})
    for (const unsigned seed : {1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << "fit frequency " << fitFrequency << " seed " << seed);
      VudSettings settings;
      settings.LineFitFrequency = fitFrequency;
      WorkingSine working;
      ScriptIo io;
      const std::vector<std::int32_t> x = OnOffset(seed, 0.0);
      Recording noiseOnly = MakeSeries({x}, 1e-12, kDt);
      const LineRemovalRun run =
          RemoveLineFrequencyAuto(noiseOnly, 0, {0, 0}, LineRemovalMethod::SquaresChange, settings, working, io);
      ASSERT_TRUE(run.finished);
      const auto after = noiseOnly.GetEntry(0).ChannelSamples(0);
      if (run.unchanged.empty()) {
        EXPECT_LT(Variance(after), Variance(x));
      } else {
        EXPECT_EQ(run.unchanged, std::vector<int>{0});
        EXPECT_EQ(std::vector<std::int32_t>(after.begin(), after.end()), x);
      }

      settings = VudSettings();
      settings.LineFitFrequency = fitFrequency;
      std::vector<double> noise;
      Recording pickUp = MakeSeries({OnOffset(seed, 300.0, &noise)}, 1e-12, kDt);
      const LineRemovalRun removed =
          RemoveLineFrequencyAuto(pickUp, 0, {0, 0}, LineRemovalMethod::SquaresChange, settings, working, io);
      ASSERT_TRUE(removed.finished);
      EXPECT_TRUE(removed.unchanged.empty());
      EXPECT_LT(std::sqrt(Variance(pickUp.GetEntry(0).ChannelSamples(0))) / SD(noise), 1.01);
    }
}

TEST(SupportPointTest, EqualPairsGiveTheSingleSine) {
  const SineWave sine{40.0, 0.7, 50.0};
  for (int N : {2, 3, 7}) {
    SupportSines support;
    for (int k = 0; k < N; ++k) {
      support.pairs.insert(support.pairs.end(), {sine.phase, sine.amplitude});
      support.frequencies.push_back(sine.frequency);
    }
    for (int i = 0; i < 1000; ++i) ASSERT_NEAR(InterpolatedSineAt(i, 1000, support, kDt), sine.At(i, kDt), 1e-9) << i;
  }
}

TEST(SupportPointTest, TwoPointsBlendByPositionAndContinueBeyondTheEntry) {
  SupportSines support{{kPi / 2, 10.0, kPi / 2, 30.0}, {0.0, 0.0}};
  // Constant sines 10 and 30 (frequency 0): a straight line from 10 to 30.
  EXPECT_DOUBLE_EQ(InterpolatedSineAt(0, 100, support, kDt), 10.0);
  EXPECT_DOUBLE_EQ(InterpolatedSineAt(50, 100, support, kDt), 20.0);
  SineWave used;
  EXPECT_DOUBLE_EQ(InterpolatedSineAt(99, 100, support, kDt, &used), 29.8);
  EXPECT_EQ(used.amplitude, 30.0);
  // A longer paired entry keeps the last support point's sine.
  EXPECT_DOUBLE_EQ(InterpolatedSineAt(100, 100, support, kDt), 30.0);
  EXPECT_DOUBLE_EQ(InterpolatedSineAt(150, 100, support, kDt), 30.0);
}

TEST(SupportPointTest, DriftingAmplitudeIsBetterRemovedWithTwoPoints) {
  auto drifting = [] {
    return Trace(4000, 1.0, 50.0, 2.0, [](int) { return 0.0; }, [](int i) { return 20.0 + 60.0 * i / 4000; });
  };
  VudSettings settings;
  settings.LineFitFrequency = 0;
  settings.LineFitPhase = 2.0;
  settings.LineFitAmplitude = 50e-12;
  ScriptIo io;
  WorkingSine working;

  Recording one = MakeSeries({drifting()}, 1e-12, kDt);
  ASSERT_TRUE(RemoveLineFrequencyAuto(one, 0, {0, 0}, LineRemovalMethod::Variation, settings, working, io).finished);
  const auto a = one.GetEntry(0).ChannelSamples(0);

  settings.LineFitAmplitude = 50e-12;
  settings.SupportPoints = 2;
  Recording two = MakeSeries({drifting()}, 1e-12, kDt);
  ASSERT_TRUE(RemoveLineFrequencyAuto(two, 0, {0, 0}, LineRemovalMethod::VariationN, settings, working, io).finished);
  const auto b = two.GetEntry(0).ChannelSamples(0);
  EXPECT_LT(TotalVariation({b.begin(), b.end()}), TotalVariation({a.begin(), a.end()}));
  // The one sine first, then the support points improving on it.
  EXPECT_GT(io.Count("phi. entry 1round 0iter 0SD "), 0);
  EXPECT_GT(io.Count("entry 1round "), 0);
}

TEST(SupportPointTest, NoRoundsSubtractTheStartCorrection) {
  const SineWave start{25.0, 0.5, 50.0};
  std::vector<std::int32_t> carrying(500);
  for (int i = 0; i < 500; ++i)
    carrying[static_cast<std::size_t>(i)] = 100 + static_cast<std::int32_t>(std::lround(start.At(i, kDt)));
  Recording rec = MakeSeries({carrying}, 1e-12, kDt);
  VudSettings settings;
  settings.LineFitRounds = 0;
  settings.SupportPoints = 3;
  settings.LineFitPhase = 0.5;
  settings.LineFitAmplitude = 25e-12;
  settings.LineFrequency = 50.0;
  ScriptIo io;
  WorkingSine working;
  const LineRemovalRun run = RemoveLineFrequencyAuto(rec, 0, {0, 0}, LineRemovalMethod::VariationN, settings, working, io);
  ASSERT_TRUE(run.finished);
  ASSERT_TRUE(run.unchanged.empty());
  const auto stored = rec.GetEntry(0).ChannelSamples(0);
  for (int i = 0; i < 500; ++i) ASSERT_NEAR(stored[static_cast<std::size_t>(i)], 100, 1.0) << i;
  EXPECT_EQ(working.sine.amplitude, 25.0) << "the last support point used";
}

// --- every method on one record of known truth ---

// 50 pA, noise of 1 pA SD and a 5 pA tone at 1 kHz: the signal; 20 pA of
// 50 Hz pick-up on it; 8192 samples at 10 kHz, 0.01 pA per unit.
struct PickUp {
  static constexpr int kN = 8192;
  static constexpr double kUnit = 1e-14;
  std::vector<double> signal, sine;
  std::vector<std::int32_t> recorded;
  PickUp() {
    std::mt19937 rng(50);
    std::normal_distribution<double> noise(0.0, 100.0);
    for (int i = 0; i < kN; ++i) {
      signal.push_back(5000.0 + noise(rng) + 500.0 * std::sin(2 * kPi * 1000.0 * i * kDt + 0.4));
      sine.push_back(2000.0 * std::sin(2 * kPi * 50.0 * i * kDt + 1.0));
      recorded.push_back(static_cast<std::int32_t>(std::lround(signal.back() + sine.back())));
    }
  }
  // The power of x above 200 Hz, from its transform.
  static double PowerAbove200Hz(const std::vector<double>& x) {
    std::vector<double> c(2 * x.size(), 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) c[2 * i] = x[i];
    numerics::ComplexFft(c.data(), x.size(), -1);
    double power = 0.0;
    for (std::size_t k = 1; k <= x.size() / 2; ++k)
      if (static_cast<double>(k) / (static_cast<double>(x.size()) * kDt) > 200.0)
        power += c[2 * k] * c[2 * k] + c[2 * k + 1] * c[2 * k + 1];
    return power;
  }
  // Of a corrected record: the share of the pick-up's power it still holds
  // (with whatever else it lost of the signal), and the relative change of
  // the signal's power above 200 Hz.
  void Check(std::span<const std::int32_t> corrected) const {
    double left = 0.0, whole = 0.0;
    std::vector<double> x(corrected.begin(), corrected.end());
    for (int i = 0; i < kN; ++i) {
      const auto k = static_cast<std::size_t>(i);
      left += (x[k] - signal[k]) * (x[k] - signal[k]);
      whole += sine[k] * sine[k];
    }
    EXPECT_LT(left / whole, 0.02) << "at least 98 % of the pick-up removed";
    EXPECT_NEAR(PowerAbove200Hz(x) / PowerAbove200Hz(signal), 1.0, 0.01);
  }
};

// Remove Freq, the recursive filter (default bandwidth 50 Hz) and every
// automatic removal that reports success from the settings' defaults
// (100 pA, phase 3.14, 10 rounds of 50 iterations).
TEST(LineRemovalTruthTest, EveryMethodThatSucceedsRemovesThePickUpAndKeepsTheSignal) {
  const PickUp truth;
  {
    SCOPED_TRACE("Remove Freq");
    std::vector<std::int32_t> x = truth.recorded;
    RemoveFreqOptions options;
    options.startAmplitude = 5000.0 / 20;  // the command's default A
    std::vector<double> work;
    const RemoveFreqFit fit = FitRemoveFreqSine(x.data(), PickUp::kN, kDt, options, work,
                                                [](double, const SineWave&) {}, [] { return false; });
    SubtractSineFromSamples(x, fit.best, kDt, work);
    truth.Check(x);
  }
  {
    SCOPED_TRACE("recursive filter");
    std::vector<std::int32_t> x = truth.recorded;
    ApplyLineFilter(x, MakeLineFilter(50.0, 50.0, kDt));
    truth.Check(x);
  }
  struct Auto {
    const char* name;
    LineRemovalMethod method;
    int points;
  };
  for (const Auto& a : {Auto{"Ctrl+5", LineRemovalMethod::SquaresChange, 1},
                        Auto{"B", LineRemovalMethod::Variation, 1},
                        Auto{"Shift+B, 4 points", LineRemovalMethod::VariationN, 4}}) {
    SCOPED_TRACE(a.name);
    Recording rec = MakeSeries({truth.recorded}, PickUp::kUnit, kDt);
    VudSettings settings;
    settings.SupportPoints = a.points;
    WorkingSine working;
    ScriptIo io;
    const LineRemovalRun run = RemoveLineFrequencyAuto(rec, 0, {0, 0}, a.method, settings, working, io);
    ASSERT_TRUE(run.finished);
    ASSERT_TRUE(run.unchanged.empty()) << "on this record every one finds the pick-up";
    truth.Check(rec.GetEntry(0).ChannelSamples(0));
  }
}

}  // namespace
