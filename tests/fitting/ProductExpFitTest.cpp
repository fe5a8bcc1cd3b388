// The product of two exponentials reaches the least-squares optimum of its
// model, free and with the first time constant fixed, and says it has
// converged there; a fit cut short says it has not.
#include "fitting/ProductExpFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "core/settings/VudSettings.h"
#include "core/util/BinaryFile.h"
#include "fitting/MultiExpFit.h"
#include "formats/Dispatch.h"
#include "platform/System.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/ExpFitFixture.h"
#include "shell/fitting/PlatformFitLoopIo.h"
#include "support/TestData.h"

namespace {

// The optimum of one product fit: the sum of squares, the time constants
// in samples with the relative amplitude of each one's factor (d with tauA,
// cB with tauB), and c0.
struct Optimum {
  double value;
  double tauA, d;
  double tauB, cB;
  double c0;
};

class ProductExpFitTest : public ::testing::Test {
 protected:
  ProductExpFitTest() { settings.AllowKeyboardInput = 0; }

  struct Result {
    double value = 0.0;
    double taus[2] = {};
    double coef[3] = {};
    std::string notes;
  };

  Result Fit(const std::vector<std::int32_t>& y, double fixedTau, int maxIter) {
    const int n = static_cast<int>(y.size());
    std::vector<double> t(y.size());
    std::iota(t.begin(), t.end(), 0.0);
    std::vector<std::int32_t> curve(y.size());
    Result r;
    ProductExpFit fit(fixedTau != 0.0, fixedTau, n, n, t.data(), y.data(), curve.data(), r.taus, r.coef, io);
    r.value = fit.Run(maxIter);
    r.notes = fit.EndWarning() + fit.PoorMinimumNoteOf();
    return r;
  }

  // The sum of squares of the plain fit of one exponential on y.
  double FitOfOne(const std::vector<std::int32_t>& y) {
    const int n = static_cast<int>(y.size());
    std::vector<double> t(y.size());
    std::iota(t.begin(), t.end(), 0.0);
    std::vector<std::int32_t> curve(y.size());
    double rate[1] = {}, coef[2] = {};
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {curve.data()};
    double* coefs[] = {coef};
    const double weight = 1.0;
    MultiExpFit one(1, n, n, 1, 1, t.data(), data, curves, rate, coefs, &weight, io);
    return one.Run(ExpFitIterationLimit(1));
  }

  // The fit against the optimum: the value within 1e-6, each factor's time
  // constant and relative amplitude within 1e-4 (the two factors of the
  // free product may come out in either order), c0 within 1e-5.
  static void ExpectOptimum(const Result& r, const Optimum& o) {
    EXPECT_NEAR(r.value, o.value, 1e-6 * o.value);
    EXPECT_EQ(r.notes, "") << "at the optimum";
    const bool swapped = std::fabs(r.taus[0] - o.tauA) > std::fabs(r.taus[0] - o.tauB);
    const double tauA = swapped ? r.taus[1] : r.taus[0], tauB = swapped ? r.taus[0] : r.taus[1];
    const double d = swapped ? r.coef[2] : r.coef[1], cB = swapped ? r.coef[1] : r.coef[2];
    const double c0 = r.coef[0];
    EXPECT_NEAR(tauA, o.tauA, 1e-4 * o.tauA);
    EXPECT_NEAR(tauB, o.tauB, 1e-4 * o.tauB);
    EXPECT_NEAR(d, o.d, 1e-4 * std::fabs(o.d));
    EXPECT_NEAR(cB, o.cB, 1e-4 * std::fabs(o.cB));
    EXPECT_NEAR(c0, o.c0, 1e-5 * std::fabs(o.c0));
  }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  VudSettings settings;
  FitLoopIo io = PlatformFitLoopIo(settings);
};

// A fast decay times a second factor that crosses zero, fitted with the
// fast time constant fixed: the optimum (tauB 46, cB -1.66) lies far from
// the start the fit had alone (tauB at the fixed 7.1, cB -0.5).
std::vector<std::int32_t> CrossingProduct() {
  expfit::Noise noise;
  std::vector<std::int32_t> y(2000);
  for (int i = 0; i < 2000; ++i) {
    const double clean = -1780 * (1 + 3.5 * std::exp(-i / 7.1)) * (1 - 1.66 * std::exp(-i / 46.0));
    y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::trunc(clean)) + noise.Next() / 4;
  }
  return y;
}

}  // namespace

TEST_F(ProductExpFitTest, FixedTimeConstantFarFromTheStart) {
  // tests/data/expfits/product_reference.py (scipy 1.10.1).
  const Optimum optimum{1642492.97938, 7.1, 3.481212134, 46.02176269, -1.661052269, -1779.706592};
  const std::vector<std::int32_t> y = CrossingProduct();
  ASSERT_EQ(y[0], 5268);
  const Result r = Fit(y, 7.1, 250);
  EXPECT_EQ(r.taus[0], 7.1) << "the fixed time constant goes out as it came in";
  ExpectOptimum(r, optimum);
}

// Cut short at one or two steps the fit says so, with the limit it
// reached, unless its point is already stationary: then it is at the
// optimum.
TEST_F(ProductExpFitTest, CutShortSaysNotConverged) {
  const std::vector<std::int32_t> y = CrossingProduct();
  for (const int limit : {1, 2}) {
    const Result r = Fit(y, 7.1, limit);
    if (r.notes.empty()) {
      EXPECT_LT(r.value, (1 + 1e-6) * 1642492.97938) << limit;
      continue;
    }
    EXPECT_EQ(r.notes.rfind("Not converged: stopped at the iteration limit (" + std::to_string(limit) + ")", 0), 0u)
        << r.notes;
    EXPECT_GT(r.value, 1642492.97938);
  }
}

// Recorded transients, entry 1 of each recording as Vud reads it. The
// optima: tests/data/expfits/product_reference.py (scipy 1.10.1) on the
// samples of the window, written one per line from Vud's reader.
TEST_F(ProductExpFitTest, RecordedTransientsReachTheOptimum) {
  struct Case {
    const char* file;
    int first, last;
    double fixedTau;  // samples; 0 free
    Optimum optimum;
  };
  const Case cases[] = {
      // 0.355 ms fixed: the fit ended 37 % above the optimum, silently.
      {"abf1/05210017_vc_abf1.abf", 2043, 4000, 7.1,
       {1.24653273433e16, 7.1, 3.467494771, 46.2302732, -1.661069261, -100064520.3}},
      {"abf1/05210017_vc_abf1.abf", 2043, 4000, 0.0,
       {1.16138077755e16, 49.63373139, -1.552083659, 10.30837489, 4.07761172, -100138660.0}},
      // 64.7 samples fixed: 315 times above the optimum.
      {"abf1/130618-1-12.abf", 40015, 45000, 64.7,
       {1.37139021374e16, 64.7, 0.1998191487, 647.3943999, -3.583511817, -92497958.01}},
      {"abf1/130618-1-12.abf", 40015, 45000, 0.0,
       {1.36528001192e16, 649.9301305, -3.566661684, 74.6824137, 0.1988866948, -92552996.82}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.fixedTau != 0.0 ? " fixed" : " free"));
    if (!std::filesystem::exists(TestDataPath(c.file))) GTEST_SKIP() << "shared test recording " << c.file << " not present";
    Recording recording;
    BinaryFile file;
    const std::string path = TestDataPath(c.file);
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Read));
    ASSERT_TRUE(ReadRecordingFile(file, path, settings, recording).ok);
    const std::int32_t* samples = recording.GetEntry(0).GetData(0);
    const std::vector<std::int32_t> y(samples + c.first, samples + c.last + 1);
    ExpectOptimum(Fit(y, c.fixedTau, c.fixedTau != 0.0 ? 250 : 350), c.optimum);
  }
}

// Ranges where the optimum lies outside the grid the fits used to score: a
// second factor many times the steady level (cB -49.9), and one growing
// faster than a quarter of the window per e-fold (its cB scored at the end
// of the window, where the growth is largest). They ended 22 and 1.04
// times above the optimum without a note. The optima: tools/vud-fitaudit against the independent reference
// of the audit (numpy/scipy least_squares by variable projection from a
// grid of starts and signed-rate polishing) on the samples as Vud reads
// them.
TEST_F(ProductExpFitTest, OptimaBeyondTheOldGridAreReachedAndNamed) {
  struct Case {
    const char* file;
    int entry, first, last;
    double fixedTau;  // samples; 0 free
    double optimum;
    std::string note;
  };
  const Case cases[] = {
      {"abf2/18702001-step.abf", 0, 4319, 6000, 2.0, 3.0259827684455485e15, ""},
      // tauA 7.7 fixed: the optimum's second factor (tauB 6.558, cB -52.32)
      // rises in a basin narrow in tauB, between two nodes of the grid, where
      // the best cB of the grid's signs is the other one; it ended 1.021
      // times above, silently. The optimum: scipy least_squares (trf) by
      // variable projection over (rB, cB), from 60 x 9 starts on the samples
      // as Vud reads them.
      {"abf2/18702001-step.abf", 0, 4319, 6000, 7.7, 3.0561897098501e15, ""},
      {"abf2/171116sh_0011.abf", 6, 7072, 7600, 52.9, 6.341420902731086e14,
       "tau 2 is negative: the least-squares optimum holds a growing component here"},
      // The free product's optimum has its second factor on the first point
      // alone (one exponential of 6.717 samples with that point free),
      // which the grid's coarse time constants scored poorly: it ended 1.024
      // times above, silently.
      {"abf2/18702001-step.abf", 0, 4319, 6000, 0.0, 2.9813467196550755e15,
       "tau 2 is shorter than one sample: it fits only the first points of the range, so the fit should start later"},
      // One factor carries the decay alone (tauA 10.94, d -440) and the
      // other a small fast correction (tauB 2.38, cB -0.06): with tauA
      // between two nodes of the grid that basin scored below a few hundred
      // others, and the fit ended in a growing one 1.0055 times above,
      // naming its growth as the optimum's. The optimum: the audit's
      // reference (tools/vud-fitaudit: scipy least_squares by variable
      // projection from a grid of starts).
      {"axograph/AxoGraph_X_File.axgx", 0, 121, 399, 0.0, 30905706.805969376, ""},
      // A decay (15.85) whose factor's constant is all but 0 beside a growth
      // met at the window's end (tauB -17.2): cB lies far beyond the grid's.
      // It ended 1.0039 times above, likewise naming a growth.
      {"abf2/2018_12_15_0000.abf", 0, 1040, 1600, 0.0, 1.535196241402199e17,
       "tau 1 is negative: the least-squares optimum holds a growing component here"},
      // Two decays met in rate (tauA 9.893, tauB 8.631, cB -0.3056, d
      // 0.3893: their terms all but cancel at the start), which no pair of
      // the grid's nodes scored near the basins of the best: it ended
      // 1.00061 times above, silently. The optimum: the audit's reference.
      {"abf2/model_vc_step.abf", 3, 4200, 6200, 0.0, 2.390257269481915e15, ""},
      // A decay and a growth a few percent apart in rate (51.84 and -51.20
      // samples), the constant factor's level all but 0: the start where
      // they meet scored above the grid's picks, and the fit ended 1.0029
      // times above, naming its own growth as the optimum's. The optimum:
      // the audit's reference.
      {"abf1/File_axon_2.abf", 0, 27468, 28968, 0.0, 8.6114366030015e17,
       "tau 1 is negative: the least-squares optimum holds a growing component here"},
      // tauA fixed at 30.1: a growth of 12.89 samples whose cB (1.153e-4)
      // lies far below the grid's: it ended 1.49 times above, naming its
      // own growth as the optimum's, and then at the limit without offset
      // (cB run out, the second factor's 1 lost), 1.0083 times above,
      // until the relaxation's starts found the finite cB. The optimum: the
      // audit's reference (fitref.py prodfix) polished from the fit's point.
      {"axograph/AxoGraph_X_File.axgx", 4, 146, 446, 30.1, 1541261910.6705952,
       "tau 2 is negative: the least-squares optimum holds a growing component here"},
      // The same limit reached, where the steps are rounding's: it said
      // "Not converged: no further descent" there, 3.1421281841e16. Below it
      // lies a growth of 3.498 samples at a finite cB (-1.0018e-20), 60
      // e-folds over the window, faster than the search's growths then
      // reached: 1.7 % lower. The optimum: scipy least_squares (lm) by
      // variable projection over (rB, cB counted at the window's end) from
      // the fit's point, on the samples as Vud reads them.
      {"abf2/myokit_abf-v2.abf", 3, 305, 515, 21.1, 3.0895455324440856e16,
       "tau 2 is negative: the least-squares optimum holds a growing component here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.first) + (c.fixedTau != 0.0 ? " fixed" : " free"));
    if (!std::filesystem::exists(TestDataPath(c.file))) GTEST_SKIP() << "shared test recording " << c.file << " not present";
    Recording recording;
    BinaryFile file;
    const std::string path = TestDataPath(c.file);
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Read));
    ASSERT_TRUE(ReadRecordingFile(file, path, settings, recording).ok);
    const std::int32_t* samples = recording.GetEntry(c.entry).GetData(0);
    const std::vector<std::int32_t> y(samples + c.first, samples + c.last + 1);
    const Result r = Fit(y, c.fixedTau, c.fixedTau != 0.0 ? 250 : 350);
    EXPECT_GE(r.value, (1 - 1e-9) * c.optimum);
    EXPECT_LT(r.value, (1 + 1e-6) * c.optimum);
    EXPECT_EQ(r.notes, c.note);
  }
}

// A field potential's decay after its stimulus, where the optimum's two
// factors both grow (tauA -745, tauB -4311 samples: between the grid's
// growths four times apart) and the second falls most of the way to 0:
// the fit ended 1.055 times above it, silently. The optimum:
// scipy least_squares (trf) by variable projection over (rA, rB, cB) from
// the reference's time constants and 60 values of cB, on the samples as
// Vud reads them.
TEST_F(ProductExpFitTest, BothFactorsGrowingReachTheOptimum) {
  const char* relative = "heka_dat/patchview_test_singleFP.dat";
  if (!std::filesystem::exists(TestDataPath(relative))) GTEST_SKIP() << "shared test recording " << relative << " not present";
  constexpr double kOptimum = 1020152.8667606816;
  Recording recording;
  BinaryFile file;
  const std::string path = TestDataPath(relative);
  ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Read));
  ASSERT_TRUE(ReadRecordingFile(file, path, settings, recording).ok);
  const std::int32_t* samples = recording.GetEntry(0).GetData(0);
  const std::vector<std::int32_t> y(samples + 17501, samples + 19500 + 1);
  const Result r = Fit(y, 0.0, 350);
  EXPECT_GE(r.value, (1 - 1e-9) * kOptimum);
  EXPECT_LT(r.value, (1 + 1e-6) * kOptimum);
  EXPECT_EQ(r.notes, "tau 1 is negative; tau 2 is negative: the least-squares optimum holds growing components here");
}

// Free products whose optimum holds a growing factor that the search's
// grid of starts did not reach, so that the fit ended above the product
// with its first time constant fixed (whose model the free one holds):
// - an event's decay where a fast decay (tauA 5.303) times a fast growth
//   (tauB -5.680, e-folding 105 times over the window) leaves a slow
//   cross term (79.9 samples) and an offset all but 0: growths that fast
//   were off the grid, and no pair of its nodes came near the cross term's
//   rate. The free fit ended at 73508869.86 (tauA 79.76, tauB 4.929), above
//   the product with tauA fixed at 4 samples (73088803.17);
// - a decay and a growth met in rate (11.08 beside -11.08 samples), the
//   constant factor's level all but 0: the start for that limit lost the
//   level to rounding and was dropped; it ended 0.18 % above, silently.
// The optima: tests/data/expfits/product_growth_reference.py (scipy 1.10.1)
// on the samples of the window as Vud reads them.
TEST_F(ProductExpFitTest, GrowingFactorsOffTheGridAreReached) {
  struct Case {
    const char* file;
    int entry, first, last;
    double optimum;
    // A tauA (samples) whose fixed product the free one must not end above.
    double fixedTau;
  };
  const Case cases[] = {
      {"axograph/AxoGraph_X_File.axgx", 3, 402, 999, 73063165.1406, 4.0},
      {"abf2/2018_12_09_pCLAMP11_0001.abf", 5, 535, 1030, 1.16899960193e17, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.first));
    if (!std::filesystem::exists(TestDataPath(c.file))) GTEST_SKIP() << "shared test recording " << c.file << " not present";
    Recording recording;
    BinaryFile file;
    const std::string path = TestDataPath(c.file);
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Read));
    ASSERT_TRUE(ReadRecordingFile(file, path, settings, recording).ok);
    const std::int32_t* samples = recording.GetEntry(c.entry).GetData(0);
    const std::vector<std::int32_t> y(samples + c.first, samples + c.last + 1);
    const Result r = Fit(y, 0.0, 350);
    EXPECT_GE(r.value, (1 - 1e-9) * c.optimum);
    EXPECT_LT(r.value, (1 + 1e-6) * c.optimum);
    // Reached by the search: the note may call it the optimum.
    EXPECT_EQ(r.notes, "tau 1 is negative: the least-squares optimum holds a growing component here");
    if (c.fixedTau != 0.0) EXPECT_LE(r.value, Fit(y, c.fixedTau, 250).value);
  }
}

namespace {

// A generated trace: the shape truncated to integers plus the fixture's
// noise times `scale`.
std::vector<std::int32_t> Generated(int n, double (*shape)(double), double scale) {
  expfit::Noise noise;
  std::vector<std::int32_t> y(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::trunc(shape(i))) +
                                     static_cast<std::int32_t>(std::trunc(noise.Next() * scale));
  return y;
}

// A decay whose range ends as the next transient rises (over its last dozen
// points), as when the range's end is placed on the next step.
double DecayIntoARise(double i) { return 200 - 5000 * std::exp(-i / 187.5) - 500 * 5000 * std::exp((i - 1499) / 12.0); }
// A fast decay, a plateau, and a transient that rises and falls on the
// last seven points (a capacitive transient of the next step).
double PlateauThenTransient(double i) {
  const double rise = i >= 1493 ? (i - 1493) / 4.0 * std::exp(1 - (i - 1493) / 4.0) : 0.0;
  return -1.1e8 - 3.6e8 * std::exp(-i / 10.0) + 6 * 1.8e8 * rise;
}
// One exponential, and one with a small fast second factor: the product's
// optimum lies near the single exponential.
double OneDecay(double i) { return 1000 + 3000 * std::exp(-i / 200.0); }
double SmallSecondFactor(double i) { return OneDecay(i) * (1 + 0.02 * std::exp(-i / 30.0)); }
// A decay times a factor that grows over the window: the free product's
// optimum holds the growing factor.
double GrowingFactor(double i) { return -2000 * (1 - 3.5 * std::exp(-i / 150.0)) * (1 + 0.05 * std::exp(i / 800.0)); }

}  // namespace

// The product's model holds one exponential and an offset (a factor of
// 1), so its fit never ends above the plain fit of one on the same points.
// On the first five cases the fits with a fixed time constant ended 1.0066
// to 1.16 times above it, and the free fit on the first 9.4 times above
// the point it reaches now; where a reference optimum is given, the fit
// reaches it.
TEST_F(ProductExpFitTest, NeverAboveThePlainFitOfOne) {
  struct Case {
    const char* name;
    double (*shape)(double);
    int n;
    double scale;
    double fixedTau;  // samples; 0 free
    // The least-squares optimum of the product, 0 where not checked: the
    // independent reference of the audit (tools/vud-fitaudit; numpy/scipy
    // least_squares by variable projection from a grid of starts, polished
    // in signed rates) on the same samples, generated with numpy.
    double optimum;
  };
  const Case cases[] = {
      {"decay into a rise", DecayIntoARise, 1500, 1.0, 0.0, 0.0},
      {"decay into a rise", DecayIntoARise, 1500, 1.0, 150.0, 0.0},
      {"decay into a rise", DecayIntoARise, 1500, 1.0, 2.0, 0.0},
      {"plateau then transient", PlateauThenTransient, 1500, 3e6, 150.0, 0.0},
      {"plateau then transient", PlateauThenTransient, 1500, 3e6, 2.0, 0.0},
      {"one decay", OneDecay, 1000, 1.0, 0.0, 0.0},
      {"one decay", OneDecay, 1000, 1.0, 100.0, 13458435.682955073},
      {"small second factor", SmallSecondFactor, 1000, 1.0, 0.0, 0.0},
      {"small second factor", SmallSecondFactor, 1000, 1.0, 100.0, 0.0},
      // The optimum: tauA 150.48, tauB -770.98 samples (the growth), cB
      // 0.0447.
      {"growing factor", GrowingFactor, 2000, 1.0, 0.0, 26863894.322242033},
      {"growing factor", GrowingFactor, 2000, 1.0, 200.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.fixedTau != 0.0 ? " fixed " + std::to_string(c.fixedTau) : " free"));
    const std::vector<std::int32_t> y = Generated(c.n, c.shape, c.scale);
    const Result r = Fit(y, c.fixedTau, c.fixedTau != 0.0 ? 250 : 350);
    EXPECT_LE(r.value, (1 + 1e-6) * FitOfOne(y));
    if (c.optimum != 0.0) {
      EXPECT_GE(r.value, (1 - 1e-9) * c.optimum);
      EXPECT_LT(r.value, (1 + 1e-6) * c.optimum);
    }
  }
}

// STOP at stop checks inside the plain fit of one exponential that the
// product runs first (the fit of fewer it holds): the product ends stopped
// at a point no higher than the one that fit had reached (which the
// product holds with a factor of 1), both factors of its own.
TEST_F(ProductExpFitTest, AStopInsideTheFitOfOneKeepsThePointItReached) {
  struct Lowered {
    ~Lowered() { platform::StopFlag() = 0; }
  } lowered;
  const int n = 1000;
  const std::vector<std::int32_t> y = Generated(n, SmallSecondFactor, 1.0);
  std::vector<double> t(y.size());
  std::iota(t.begin(), t.end(), 0.0);
  int checks = 0, stopAt = 0;
  io.stopCheck = [&] {
    if (++checks == stopAt) platform::StopFlag() = 1;
    return platform::StopFlag().load() != 0;
  };
  io.stopPressed = [] { return platform::StopFlag().load() != 0; };
  // The plain fit of one alone, stopped at check `at` (0: never): its value
  // and how many checks it asked.
  const auto single = [&](int at) {
    platform::StopFlag() = 0;
    checks = 0;
    stopAt = at;
    return FitOfOne(y);
  };
  single(0);
  const int singleChecks = checks;
  ASSERT_GT(singleChecks, 20);
  for (const int at : {2, singleChecks / 8, singleChecks / 2, singleChecks - 2}) {
    SCOPED_TRACE("stopped at check " + std::to_string(at));
    const double reached = single(at);
    platform::StopFlag() = 0;
    checks = 0;
    stopAt = at;
    std::vector<std::int32_t> curve(y.size());
    double taus[2] = {}, coef[3] = {};
    ProductExpFit fit(0, 0.0, n, n, t.data(), y.data(), curve.data(), taus, coef, io);
    const double value = fit.Run(350);
    EXPECT_EQ(fit.End(), FitEnd::Stopped);
    EXPECT_LE(value, reached * (1 + 1e-9));
    for (int j = 0; j < 2; ++j) EXPECT_TRUE(std::isfinite(taus[j]) && taus[j] != 0.0) << j;
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(coef[j]) && coef[j] != 0.0) << j;
  }
}
