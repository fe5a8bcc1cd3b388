// Simulated single-channel records of known truth, drawn with the program's
// own random numbers, through the chain a user runs: the amplitude
// histogram and its Gaussian fit from automatic start values, idealisation
// with the fitted levels, the dwell times and their fit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SingleChannelFixture.h"
#include "core/numerics/RandomNumbers.h"
#include "core/recording/DwellTimeRecord.h"
#include "core/settings/VudSettings.h"
#include "fitting/AmpHistoGaussFit.h"
#include "fitting/FitLoop.h"
#include "singlechannel/AmpHistogram.h"
#include "singlechannel/DwellTimeFit.h"
#include "singlechannel/DwellTimes.h"
#include "singlechannel/Idealization.h"

namespace {

using singlechannel_test::QuietIo;
using singlechannel_test::TwoExponentialStart;

constexpr double kScale = 1e-15;  // A per sample unit: 0.001 pA
constexpr double kDt = 1e-4;      // s
constexpr double kBin = 0.1;      // pA

// A dwell of whole samples: an exponential dwell of time constant tau
// (samples) ends within sample ceil(t).
int WholeSampleDwell(double tau) {
  return std::max(1, static_cast<int>(std::ceil(-tau * std::log(PositiveUniformRandom()))));
}

// A closed dwell from the mixture of time constants taus with shares amps.
int MixtureDwell(const std::vector<double>& taus, const std::vector<double>& amps) {
  double pick = UniformRandom();
  std::size_t k = 0;
  while (k + 1 < amps.size() && pick > amps[k]) pick -= amps[k++];
  return WholeSampleDwell(taus[k]);
}

std::int32_t Sample(double pA, double noisePA) {
  return static_cast<std::int32_t>(std::lround((pA + noisePA * GaussRandom()) * 1e-12 / kScale));
}

// The amplitude histogram of entry 0 in bins of kBin pA, and the fit of n
// Gaussians from the automatic start values in one run, as the user's
// Fit does; the components land in the record.
AmpHistoRecord HistogramFit(const Recording& rec, int n, FitEnd& end) {
  AmpHistoRecord record;
  AmpHistoOptions o;
  o.binWidth = kBin;
  EXPECT_EQ(ConstructAmpHistogram(rec, 0, 0, 0, o, record).outcome, AmpHistoOutcome::kBuilt);
  const std::vector<double> centres = BinCentres(record);
  AmpHistoGaussFit fit(record.binCount, n, centres.data(), record.binCounts.data(), 0, 0, nullptr, 0.2);
  VudSettings settings;
  FitLoopIo io = QuietIo(settings);
  fit.Run(5000, false, io, record.fitParameters.data(), &end);
  record.componentCount = n;
  record.fitFlag1 = 1;
  return record;
}

// Means within a tenth of a bin of the levels, areas within one percentage
// point of the shares of samples at each level, and no component that is
// no level.
void ExpectLevels(const AmpHistoRecord& r, const std::vector<double>& levels, const std::vector<double>& shares) {
  const int n = static_cast<int>(levels.size());
  for (int k = 0; k < n; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(r.fitParameters[static_cast<std::size_t>(3 * k)], levels[static_cast<std::size_t>(k)], kBin / 10);
    EXPECT_NEAR(ComponentArea(r, n, k), 100 * shares[static_cast<std::size_t>(k)], 1.0);
    EXPECT_EQ(GaussComponentNote(r, k), "");
  }
}

// One channel between 0 pA (closed) and -5 pA (open) with 0.5 pA of noise:
// closed dwells from two exponentials (0.5 ms 60 %, 5 ms 40 %), open dwells
// from one (2 ms), 20,000 of each. The shares of time come from the
// simulation itself.
struct TwoLevelRecord {
  Recording rec;
  double openShare = 0.0;
  std::vector<int> closedDwells;
};

TwoLevelRecord MakeTwoLevelRecord() {
  SeedMersenneTwister(4201);
  TwoLevelRecord t;
  std::vector<std::int32_t> samples;
  long long open = 0;
  for (int d = 0; d < 20000; ++d) {
    const int closed = MixtureDwell({5.0, 50.0}, {0.6, 0.4});
    t.closedDwells.push_back(closed);
    for (int i = 0; i < closed; ++i) samples.push_back(Sample(0.0, 0.5));
    const int opened = WholeSampleDwell(20.0);
    open += opened;
    for (int i = 0; i < opened; ++i) samples.push_back(Sample(-5.0, 0.5));
  }
  t.openShare = static_cast<double>(open) / static_cast<double>(samples.size());
  t.rec = singlechannel_test::MakeTraces({samples}, kScale);
  return t;
}

TEST(TelegraphRecord, TwoLevelsThenIdealizedDwellsGiveBothTimeConstants) {
  TwoLevelRecord t = MakeTwoLevelRecord();
  FitEnd end = FitEnd::IterationLimit;
  AmpHistoRecord histogram = HistogramFit(t.rec, 2, end);
  EXPECT_EQ(end, FitEnd::Converged);
  ExpectLevels(histogram, {-5.0, 0.0}, {t.openShare, 1.0 - t.openShare});

  // Idealisation with the fitted levels gives back the simulated dwells.
  IdealizeOptions o;
  o.levels = {histogram.fitParameters.data(), 2, kScale, 0};
  o.minPoints = 1;
  ASSERT_EQ(IdealizeEntries(t.rec, {0, 0, 0}, o), 1);
  std::string message;
  ASSERT_TRUE(ConstructDwellTimes(t.rec, 0, 0, 1, 0.1, 0, message)) << message;
  const DwellTimeRecord& dwells = t.rec.GetSeries(0).dwellTimes;
  ASSERT_EQ(dwells.Levels(), 2);
  // Levels descend: the closed level (0 pA) is the first.
  const std::vector<std::int32_t>& closed = dwells.dwells[0];
  ASSERT_EQ(closed.size(), t.closedDwells.size());
  EXPECT_TRUE(std::equal(closed.begin(), closed.end(), t.closedDwells.begin()));

  DwellTimeFitParams p = TwoExponentialStart(1.0, 10.0);
  const DwellFitOutcome fit = DwellTimeFit(p, kDt, static_cast<int>(closed.size()), closed.data(), 1,
                                           static_cast<int>(t.rec.GetEntry(0).GetNumPoints(0)), 1000, 0.2);
  ASSERT_EQ(fit.refusal, "");
  EXPECT_EQ(fit.end, FitEnd::Converged);
  EXPECT_NEAR(p.taus[0], 0.5, 0.05 * 0.5);
  EXPECT_NEAR(p.taus[1], 5.0, 0.05 * 5.0);
  EXPECT_NEAR(p.amplitudes[0], 0.6, 0.05 * 0.6);
}

// Two independent channels, each open a third of the time (dwells of 1.5
// and 3 ms): three levels 0, -4 and -8 pA with 0.4 pA of noise.
TEST(TelegraphRecord, ThreeLevelsFromAutomaticStartValues) {
  SeedMersenneTwister(4202);
  std::vector<std::int32_t> samples;
  std::vector<long long> atLevel(3, 0);
  int left[2] = {0, 0};
  bool open[2] = {false, false};
  for (int i = 0; i < 200000; ++i) {
    int opened = 0;
    for (int c = 0; c < 2; ++c) {
      if (--left[c] <= 0) {
        open[c] = !open[c];
        left[c] = WholeSampleDwell(open[c] ? 15.0 : 30.0);
      }
      opened += open[c];
    }
    ++atLevel[static_cast<std::size_t>(opened)];
    samples.push_back(Sample(-4.0 * opened, 0.4));
  }
  const Recording rec = singlechannel_test::MakeTraces({samples}, kScale);
  FitEnd end = FitEnd::IterationLimit;
  const AmpHistoRecord histogram = HistogramFit(rec, 3, end);
  EXPECT_EQ(end, FitEnd::Converged);
  const double total = 200000.0;
  ExpectLevels(histogram, {-8.0, -4.0, 0.0}, {atLevel[2] / total, atLevel[1] / total, atLevel[0] / total});
}

}  // namespace
