// The document's exponential fit routines: spans, result slots, limits,
// the leak rule, shared time constants, envelope walks, close exponentials
// and products, on generated traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "core/util/BinaryFile.h"
#include "fitting/MultiExpFit.h"
#include "fitting/PoorMinimum.h"
#include "formats/Dispatch.h"
#include "platform/Profile.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/ExpFitFixture.h"
#include "shell/document/VudDoc.h"
#include "shell/frame/MainFrame.h"
#include "support/TestData.h"

using namespace expfit;

namespace {

class ExpFitDocTest : public ::testing::Test {
 protected:
  ExpFitDocTest() {
    platform::CurrentProfile().FromText("");
    frame = std::make_unique<CMainFrame>();
    live().AllowKeyboardInput = 1;
  }
  VudSettings& live() { return frame->live; }
  EntryResults& Slots(int e) { return doc.recording.GetResults(e); }
  const FitCurve& Curve(int e) { return doc.recording.GetFitCurve(e); }
  std::vector<std::int32_t> StoredSamples(int e) {
    auto s = doc.recording.GetEntry(e).ChannelSamples(0);
    return {s.begin(), s.end()};
  }
  void Indexes(int entry, int c[5]) { doc.CursorIndexes(entry, c); }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  std::unique_ptr<CMainFrame> frame;
  CVudDoc doc;
};

}  // namespace

// The residual of Fit Exponential on a noisy two-exponential trace against
// scipy.optimize.least_squares on the same samples (tests/data/expfits/
// two_exp_reference.py, run once with Debian's python3-scipy 1.10.1).
TEST_F(ExpFitDocTest, NoisyTwoExponentialsAgainstScipy) {
  constexpr double kScipyResidual = 13444511.842111185;
  constexpr double kScipyTau1 = 30.839408105488502;  // samples
  constexpr double kScipyTau2 = 259.1165632772499;
  const int points = 1000;
  Noise noise;
  std::vector<double> trace(points);
  for (int i = 0; i < points; ++i)
    trace[static_cast<std::size_t>(i)] =
        std::trunc(-300.0 + 4000.0 * std::exp(-i / 30.0) + 2000.0 * std::exp(-i / 250.0)) + noise.Next();
  doc.recording = MakeRecording({{[&](int i) { return trace[static_cast<std::size_t>(i)]; }}}, points);
  ASSERT_EQ(StoredSamples(0)[0], 5625);
  ASSERT_EQ(StoredSamples(0)[4], 5102);
  SetCursors(live(), points, 0, points - 1, 500);
  int c[5];
  Indexes(0, c);
  ASSERT_TRUE(doc.FitExponential(0, c, 2));
  EXPECT_LE(doc.lastFitError, 1.001 * kScipyResidual);
  EXPECT_GE(doc.lastFitError, 0.999999 * kScipyResidual);
  EXPECT_NEAR(Slots(0)[14] / kInterval, kScipyTau1, 0.01 * kScipyTau1);
  EXPECT_NEAR(Slots(0)[15] / kInterval, kScipyTau2, 0.01 * kScipyTau2);
}

// The fit stops once its rates have converged; the limit, 500 n rounds
// times (n + 1) / 2 for n > 1, ends one that does not, and the entry's
// page says so under its numbers. The loop's rounds are counted by its key
// polls, one per round. (Four components on two exponentials end where two
// of them do nothing useful: a result of that shape is descended to again
// from other starts, and its page says it may be a poor minimum.)
TEST_F(ExpFitDocTest, IterationLimitsGrowWithTheComponents) {
  const std::pair<int, int> limits[] = {{1, 500}, {2, 1000}, {3, 3000}, {4, 4000}, {5, 7500}, {12, 36000}};
  for (const auto& [n, limit] : limits) EXPECT_EQ(ExpFitIterationLimit(n), limit) << n;
  const int points = 60;
  doc.recording = MakeRecording({{Exponentials(10, {{3000, 20}, {1000, 5}})}}, points);
  SetCursors(live(), points, 0, points - 1, 0);
  for (const int n : {1, 2, 4}) {
    int c[5];
    Indexes(0, c);
    const int before = ui.Polls();
    ASSERT_TRUE(doc.FitExponential(0, c, n)) << n;
    const int rounds = ui.Polls() - before;
    const std::string& warning = Curve(0).warning;
    const int descents = n < 4 ? 1 : MultiExpFit::kMostStarts;
    if (rounds <= descents * ExpFitIterationLimit(n)) {
      if (n < 4) EXPECT_EQ(warning, "") << n << " converged in " << rounds << " rounds";
      else EXPECT_EQ(warning.find("iteration limit"), std::string::npos) << n << ": " << warning;
    } else {
      EXPECT_EQ(warning, "Not converged: stopped at the iteration limit (" + std::to_string(ExpFitIterationLimit(n)) + ")") << n;
    }
    EXPECT_LE(rounds, descents * (ExpFitIterationLimit(n) + 1)) << n;
  }
}

// Twelve components on a 39200-sample step response of three exponentials
// with noise, between the green cursors: the fit runs to the noise floor
// (the residual of the generating model, summed here) and stores its
// curve and time constants. It used to return at once with every
// coefficient 0, the start time constants and the data's own sum of
// squares, as converged.
TEST_F(ExpFitDocTest, TwelveComponentsOnALongTraceFitDownToTheNoise) {
  const int points = 39200;
  const auto model = [](int i) {
    return -300.0 + 4000.0 * std::exp(-i / 30.0) + 2000.0 * std::exp(-i / 400.0) + 1500.0 * std::exp(-i / 5000.0);
  };
  Noise noise;
  std::vector<double> trace(points);
  double floor = 0.0;
  for (int i = 0; i < points; ++i) {
    trace[static_cast<std::size_t>(i)] = std::trunc(model(i)) + noise.Next();
    floor += (trace[static_cast<std::size_t>(i)] - model(i)) * (trace[static_cast<std::size_t>(i)] - model(i));
  }
  doc.recording = MakeRecording({{[&](int i) { return trace[static_cast<std::size_t>(i)]; }}}, points);
  SetCursors(live(), points, 0, points - 1, 0);
  int c[5];
  Indexes(0, c);
  ASSERT_TRUE(doc.FitExponential(0, c, 12));
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  EXPECT_LT(doc.lastFitError, 1.002 * floor);
  EXPECT_GT(doc.lastFitError, 0.999 * floor);
  ASSERT_EQ(Curve(0).present, 1);
  ASSERT_EQ(Curve(0).Count(), points);
  // On the model to well within the noise (uniform on -200..200), but for
  // the first samples, whose noise the fastest components take up.
  EXPECT_NEAR(Curve(0).values[0], model(0), 200);
  for (int i = 100; i < points; i += 997) EXPECT_NEAR(Curve(0).values[static_cast<std::size_t>(i)], model(i), 30) << i;
  // So many components on three may stall short of convergence, and then
  // say so under the result; where some of them do nothing useful (equal
  // time constants, cancelling amplitudes), the result says that too, and
  // how many components the data hold.
  const std::string& warning = Curve(0).warning;
  const std::string poor = ": the fit may have found a poor minimum";
  const bool stalled = warning.rfind("Not converged: no further descent", 0) == 0;
  // With more components than the global search combines, the result
  // need not be the optimum: the signs are named without what they mean.
  const bool degenerate = (warning.size() > poor.size() && warning.substr(warning.size() - poor.size()) == poor) ||
                          warning.find(" are within 1 % of each other") != std::string::npos ||
                          warning.find(" cancel") != std::string::npos ||
                          warning.find(" is shorter than one sample") != std::string::npos ||
                          warning.find(" is negative") != std::string::npos;
  if (!warning.empty()) EXPECT_TRUE(stalled || degenerate) << warning;
  EXPECT_NEAR(Slots(0)[44], -300 * kScale, 10 * kScale);
  int distinct = 0;
  for (int k = 0; k < 12; ++k) {
    EXPECT_TRUE(std::isfinite(Slots(0)[14 + k])) << k;
    if (k > 0 && Slots(0)[14 + k] != Slots(0)[13 + k]) ++distinct;
  }
  EXPECT_GT(distinct, 5);
}

// The blue cursor decides where the curve starts and ends; slot 3 is the
// fitted value at the curve's first sample.
TEST_F(ExpFitDocTest, BlueCursorGivesTheSpan) {
  const int points = 200;
  const Samples model = Exponentials(100, {{30000, 40}});
  doc.recording = MakeRecording({{model}}, points);
  struct Case {
    int blue;
    int start, count;
  };
  const Case cases[] = {{20, 20, 130}, {100, 50, 100}, {180, 50, 131}};
  for (const Case& k : cases) {
    SetCursors(live(), points, 50, 149, k.blue);
    int c[5];
    Indexes(0, c);
    ASSERT_TRUE(doc.FitExponential(0, c, 1));
    EXPECT_EQ(Curve(0).present, 1);
    EXPECT_EQ(Curve(0).start, k.start) << k.blue;
    EXPECT_EQ(Curve(0).Count(), k.count) << k.blue;
    EXPECT_NEAR(Slots(0)[3], model(k.start) * kScale, 2 * kScale) << k.blue;
    EXPECT_NEAR(Curve(0).values.front(), model(k.start), 2) << k.blue;
    EXPECT_NEAR(Curve(0).values.back(), model(k.start + k.count - 1), 2) << k.blue;
    EXPECT_NEAR(Slots(0)[14], 40 * kInterval, 0.01 * 40 * kInterval);
    // The stored peak of the curve is the model's first value, as slot 3,
    // not the integer the curve holds there.
    EXPECT_DOUBLE_EQ(Slots(0)[5], Slots(0)[3]);
    EXPECT_NEAR(Slots(0)[5], Curve(0).values.front() * kScale, kScale);
    EXPECT_DOUBLE_EQ(Slots(0)[9], k.start * kInterval);
  }
}

// Four components on sctrace_cluster.abf 5958..7958: the optimum has the
// four time constants met (their amplitudes huge and cancelling), and the
// curve before the fitted points, from the blue cursor 50 samples ahead,
// and the value at its start were formed from those amplitudes and rounded
// into noise in the window. They follow the fit's model now. Reference: the
// limit of the four met, c + (a0 + a1 s + a2 s^2 + a3 s^3) exp(-s),
// s = t/tau, fitted with numpy (tau 116.346 samples by scipy), at samples
// 5908, 5957 and 5958.
TEST_F(ExpFitDocTest, MetTimeConstantsKeepTheCurveBeforeTheFit) {
  VUD_REQUIRE_TESTDATA("abf1/sctrace_cluster.abf");
  const std::string path = TestDataPath("abf1/sctrace_cluster.abf");
  BinaryFile file;
  ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Read));
  ASSERT_TRUE(ReadRecordingFile(file, path, VudSettings(), doc.recording).ok);
  const int points = doc.recording.GetEntry(0).GetNumPoints(0);
  SetCursors(live(), points, 5958, 7958, 5908);
  int c[5];
  Indexes(0, c);
  ASSERT_TRUE(doc.FitExponential(0, c, 4));
  ASSERT_EQ(Curve(0).start, 5908);
  const struct {
    int sample;
    double model;
  } before[] = {{5908, 812985863.0181048}, {5957, 210458151.82311344}, {5958, 207500827.99850535}};
  for (const auto& b : before)
    EXPECT_NEAR(Curve(0).values[static_cast<std::size_t>(b.sample - 5908)], b.model, 1e-6 * b.model) << b.sample;
  const double scale = doc.recording.GetSeriesScale(0, 0);
  EXPECT_NEAR(Slots(0)[3], 812985863.0181048 * scale, 1e-6 * 812985863.0181048 * std::fabs(scale));
  // One component fits 1.157 times worse (the optimum of one by
  // shared/fitaudit/fitref.py, 3.837831527e19, against 3.318450886e19):
  // the note says what the optimum holds and does not send the user to it.
  EXPECT_NE(Curve(0).warning.find(": the optimum here holds four equal time constants (terms up to t^3 exp(-t/tau)); "
                                  "a fit of 1 component leaves 1.16 times this sum of squares"),
            std::string::npos)
      << Curve(0).warning;
}

// An odd component of the result is named under its numbers, by its place
// on the page (after sorting). Here the trace holds a growing exponential,
// so the least-squares optimum itself has a negative time constant: the
// note says so and does not send the user to refit (it used to call it a
// poor minimum); the common fit of the entry says the same, the
// close-exponential fit (whose time constants are close by design)
// nothing about closeness.
TEST_F(ExpFitDocTest, AnOddComponentIsNamedUnderItsNumbers) {
  const int points = 600;
  doc.recording = MakeRecording({{[](int i) { return 30.0 + 3000.0 * std::exp(-i / 20.0) + 200.0 * std::exp(i / 1500.0); }}},
                                points);
  SetCursors(live(), points, 0, points - 1, 0);
  int c[5];
  Indexes(0, c);
  ASSERT_TRUE(doc.FitExponential(0, c, 2));
  EXPECT_NEAR(Slots(0)[14], -1500 * kInterval, 15 * kInterval);
  EXPECT_NEAR(Slots(0)[15], 20 * kInterval, 0.2 * kInterval);
  const std::string growing = " is negative: the least-squares optimum holds a growing component here";
  EXPECT_EQ(Curve(0).warning, "tau 1" + growing);
  Indexes(0, c);
  ASSERT_TRUE(doc.FitCommonExponentials(0, 0, c, 2));
  // Unsorted: the negative one where the engine left it.
  const int negative = Slots(0)[14] < 0 ? 1 : 2;
  EXPECT_LT(Slots(0)[13 + negative], 0.0);
  EXPECT_EQ(Curve(0).warning, "tau " + std::to_string(negative) + growing);
  doc.recording = MakeRecording({{Exponentials(80, {{6000, 50}, {4000, 50.2}})}}, points);
  Indexes(0, c);
  ASSERT_TRUE(doc.FitTwoCloseExps(0, c));
  EXPECT_EQ(Curve(0).warning, "");
}

// Time constants fitted slow to fast are stored ascending with their
// amplitudes; with the first one fixed the order stays.
TEST_F(ExpFitDocTest, TimeConstantsSortedUnlessOneIsFixed) {
  const int points = 1000;
  doc.recording = MakeRecording({{Exponentials(50, {{3000, 10}, {2000, 50}, {1000, 200}})}}, points);
  SetCursors(live(), points, 0, points - 1, 0);
  int c[5];
  Indexes(0, c);
  ASSERT_TRUE(doc.FitExponential(0, c, 3));
  const double taus[] = {0.001, 0.005, 0.02};
  const double amplitudes[] = {3000e-12, 2000e-12, 1000e-12};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Slots(0)[14 + i], taus[i], 0.02 * taus[i]) << i;
    EXPECT_NEAR(Slots(0)[45 + i], amplitudes[i], 0.03 * amplitudes[i]) << i;
  }
  EXPECT_NEAR(Slots(0)[44], 50e-12, 3e-12);
  EXPECT_EQ(Slots(0)[17], 0.0);

  frame->scaleHundred = 20.0;
  Indexes(0, c);
  ASSERT_TRUE(doc.FitMultiExponential(true, 0, c, 3));
  EXPECT_DOUBLE_EQ(Slots(0)[14], 0.02);
  EXPECT_NEAR(Slots(0)[45], 1000e-12, 30e-12);
  // The free ones in the engine's order, slow first.
  EXPECT_NEAR(Slots(0)[15], 0.005, 0.0001);
  EXPECT_NEAR(Slots(0)[16], 0.001, 0.00002);
  EXPECT_TRUE(std::isfinite(doc.lastFitError));
}

// With the leak switch off every fit sees samples plus leak; the stored
// samples stay exactly as they were.
TEST_F(ExpFitDocTest, LeakSwitchOffFitsSamplesPlusLeakAndKeepsTheSamples) {
  const int points = 300;
  const Samples clean = Exponentials(200, {{5000, 30}});
  const Samples clean2 = Exponentials(200, {{2500, 30}});
  auto leakOf = [](int i) { return 7 * i - 400; };
  doc.recording = MakeRecording({{[&](int i) { return clean(i) - leakOf(i); },
                                  [&](int i) { return clean2(i) - leakOf(i); }}},
                                points);
  for (int e = 0; e < 2; ++e) {
    std::vector<std::int32_t> leak(points);
    for (int i = 0; i < points; ++i) leak[static_cast<std::size_t>(i)] = leakOf(i);
    doc.recording.GetEntry(e).SetChannelLeak(0, leak);
  }
  live().LeakSubtract = 0;
  SetCursors(live(), points, 10, 290, 0);
  const auto before0 = StoredSamples(0), before1 = StoredSamples(1);
  struct Case {
    const char* name;
    std::function<bool()> fit;
    double tau;  // samples, slot 14
  };
  const Case cases[] = {
      {"single", [&] { int c[5]; Indexes(0, c); return doc.FitExponential(0, c, 1); }, 30},
      {"common", [&] { int c[5]; Indexes(0, c); return doc.FitCommonExponentials(0, 1, c, 1); }, 30},
      {"envelope", [&] { return doc.FitEnvelopeCommonTaus(0, 1, 1); }, 30},
      // One exponential is no pair of close ones: only the curve is checked.
      {"close", [&] { int c[5]; Indexes(0, c); return doc.FitTwoCloseExps(0, c); }, -1},
      {"product", [&] { int c[5]; Indexes(0, c); return doc.FitProductTwoExps(0, c, false); }, -1},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(k.fit()) << k.name;
    EXPECT_EQ(StoredSamples(0), before0) << k.name;
    EXPECT_EQ(StoredSamples(1), before1) << k.name;
    // The curve follows samples plus leak, the clean exponential.
    const FitCurve& curve = Curve(0);
    for (int i = 20; i < curve.Count(); i += 40)
      EXPECT_NEAR(curve.values[static_cast<std::size_t>(i)], clean(curve.start + i), 25) << k.name << " " << i;
    if (k.tau > 0) EXPECT_NEAR(Slots(0)[14], k.tau * kInterval, 0.1 * k.tau * kInterval) << k.name;
  }
}

// A range of one entry gives the single fit's time constants and amplitudes,
// only unsorted.
TEST_F(ExpFitDocTest, CommonFitOfOneEntryIsTheSingleFitUnsorted) {
  const int points = 500;
  doc.recording = MakeRecording({{Exponentials(0, {{3000, 15}, {1000, 120}})}}, points);
  SetCursors(live(), points, 5, 450, 480);
  int c[5];
  Indexes(0, c);
  ASSERT_TRUE(doc.FitExponential(0, c, 2));
  const EntryResults single = Slots(0);
  const FitCurve singleCurve = Curve(0);
  Indexes(0, c);
  ASSERT_TRUE(doc.FitCommonExponentials(0, 0, c, 2));
  const EntryResults& common = Slots(0);
  EXPECT_EQ(Curve(0), singleCurve);
  EXPECT_EQ(common[44], single[44]);
  std::multiset<std::pair<double, double>> a{{single[14], single[45]}, {single[15], single[46]}};
  std::multiset<std::pair<double, double>> b{{common[14], common[45]}, {common[15], common[46]}};
  EXPECT_EQ(a, b);
  // The common fit leaves the engine's order, slow first.
  EXPECT_GT(common[14], common[15]);
  EXPECT_LT(single[14], single[15]);
}

// Where the blue cursor lies before the fitted points, it only moves the
// time origin of a sum of exponentials: each amplitude a at the first
// fitted point becomes a exp(t0/tau) at the cursor t0 samples before it.
// The fits end at the same sum of squares and time constants with the
// cursor on the left green one and 2000 samples before it. (The trace: a
// decay of 3, 20 and 150 samples from the left green cursor with the
// fixture's noise. Fitted in times from the blue cursor, the fit of 3 used
// to stall at 14 times the sum of squares, the fast component's column
// exp(-t/3) at t of 2000 samples and more all but vanished from the doubles.)
TEST_F(ExpFitDocTest, TheBlueCursorBeforeTheFitOnlyMovesTheAmplitudes) {
  const int before = 2000, fitted = 1000, points = before + fitted;
  const Samples model = Exponentials(0, {{50000, 3}, {20000, 20}, {10000, 150}});
  Noise noise;
  doc.recording = MakeRecording({{[&](int i) { return i < before ? 0.0 : model(i - before) + noise.Next(); }}}, points);
  frame->scaleHundred = 2.0;  // ms: 20 samples fixed
  const struct {
    const char* what;
    std::function<bool(int c[5])> fit;
  } commands[] = {
      {"plain", [&](int c[5]) { return doc.FitExponential(0, c, 3); }},
      {"first time constant fixed", [&](int c[5]) { return doc.FitMultiExponential(true, 0, c, 3); }},
      {"common", [&](int c[5]) { return doc.FitCommonExponentials(0, 0, c, 3); }},
      {"conjugate gradient", [&](int c[5]) { return doc.FitExpsCgDescent(0, c, 3); }},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.what);
    const auto run = [&](int blue) {
      SetCursors(live(), points, before, points - 1, blue);
      int c[5];
      Indexes(0, c);
      EXPECT_TRUE(command.fit(c));
      return std::make_tuple(doc.lastFitError, Slots(0), Curve(0));
    };
    const auto [atGreen, green, greenCurve] = run(before);
    const auto [atBlue, blue, blueCurve] = run(0);
    ASSERT_EQ(blueCurve.Count(), points);
    EXPECT_NEAR(atBlue, atGreen, 1e-9 * atGreen);
    EXPECT_NEAR(blue[44], green[44], 1e-9 * std::fabs(green[44]));
    double atStart = blue[44];
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(blue[14 + j], green[14 + j], 1e-9 * green[14 + j]) << j;
      const double moved = green[45 + j] * std::exp(before * kInterval / green[14 + j]);
      EXPECT_NEAR(blue[45 + j], moved, 1e-9 * std::fabs(moved)) << j;
      atStart += blue[45 + j];
    }
    EXPECT_NEAR(blue[3], atStart, 1e-9 * std::fabs(atStart));
    // The same model on the fitted points.
    EXPECT_TRUE(std::equal(greenCurve.values.begin(), greenCurve.values.end(), blueCurve.values.begin() + before));
  }
}

// Every entry of the range shows the shared time constants and its own
// constant and amplitudes.
TEST_F(ExpFitDocTest, CommonFitSharesTimeConstants) {
  const int points = 400;
  doc.recording = MakeRecording(
      {{Exponentials(100, {{4000, 25}}), Exponentials(-50, {{-2000, 25}}), Exponentials(0, {{1000, 25}})}}, points);
  SetCursors(live(), points, 0, points - 1, 0);
  int c[5];
  Indexes(0, c);
  ASSERT_TRUE(doc.FitCommonExponentials(0, 2, c, 1));
  const double amplitudes[] = {4000, -2000, 1000};
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(Slots(e)[14], Slots(0)[14]);
    EXPECT_NEAR(Slots(e)[14], 25 * kInterval, 0.2 * kInterval);
    EXPECT_NEAR(Slots(e)[45], amplitudes[e] * kScale, 5 * kScale) << e;
    EXPECT_EQ(Curve(e).present, 1);
  }
  // A series without stimulus segments gives every trace weight 0; nothing else changes.
  EXPECT_EQ(doc.recording.GetSeries(0).GetSegmentCount(), 0);
}

// A range whose later entry is too short for the first entry's span is
// refused before anything changes.
TEST_F(ExpFitDocTest, SharedFitsRefuseAShortEntry) {
  doc.recording = MakeRecording({{Exponentials(0, {{1000, 20}}), Exponentials(0, {{1000, 20}})}}, 200);
  std::vector<std::int32_t> shorter(120, 5);
  doc.recording.GetEntry(1).SetChannelData(0, shorter);
  doc.recording.GetFitCurve(0) = FitCurve{1, 3, {1, 2, 3}};
  doc.recording.GetResults(0)[14] = 99.0;
  SetCursors(live(), 200, 10, 150, 0);
  const auto cursors = live().Cursor;
  struct Case {
    const char* name;
    std::function<bool()> fit;
  };
  const Case cases[] = {
      {"common", [&] { int c[5]; Indexes(0, c); return doc.FitCommonExponentials(0, 1, c, 1); }},
      {"zero slope", [&] { int c[5]; Indexes(0, c); return doc.FitExpsZeroInitialDerivative(0, 1, c, 2); }},
      {"one fixed", [&] { int c[5]; Indexes(0, c); return doc.FitCommonExpsOneFixed(0, 1, c, 2); }},
      {"close", [&] { int c[5]; Indexes(0, c); return doc.FitTwoCommonCloseExps(0, 1, c); }},
      {"envelope", [&] { return doc.FitEnvelopeCommonTaus(0, 1, 1); }},
      {"close envelope", [&] { return doc.FitCloseExpsEnvelopeCommonTau(0, 1); }},
  };
  for (const Case& k : cases) {
    ui.ClearRecords();
    EXPECT_FALSE(k.fit()) << k.name;
    ASSERT_EQ(ui.Messages().size(), 1u) << k.name;
    EXPECT_EQ(ui.Messages()[0].text, "Entry 2 is too short for the fit span of the first entry. Nothing was fitted.");
    EXPECT_EQ(Curve(0), (FitCurve{1, 3, {1, 2, 3}})) << k.name;
    EXPECT_EQ(Curve(1).present, 0) << k.name;
    EXPECT_EQ(Slots(0)[14], 99.0) << k.name;
    EXPECT_EQ(live().Cursor, cursors) << k.name;
  }
}

// Zero slope needs two exponentials: one gives the message and no fit.
TEST_F(ExpFitDocTest, ZeroSlopeWithOneExponentialStoresNoFit) {
  doc.recording = MakeRecording({{Exponentials(0, {{1000, 20}})}}, 100);
  doc.recording.GetFitCurve(0) = FitCurve{1, 0, {1, 2, 3}};
  doc.recording.GetResults(0)[14] = 7.0;
  SetCursors(live(), 100, 10, 90, 0);
  int c[5];
  Indexes(0, c);
  EXPECT_FALSE(doc.FitExpsZeroInitialDerivative(0, 0, c, 1));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "More than 2 exps needed");
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
  EXPECT_EQ(Curve(0).present, 0);
  EXPECT_EQ(Slots(0)[14], 7.0);
}

// The zero-slope fit reaches back to the blue cursor: the fitted sum has
// zero slope there.
TEST_F(ExpFitDocTest, ZeroSlopeAtTheCurveStart) {
  const int points = 400;
  // Zero slope at sample 20: a1/t1 + a2/t2 = 0 for the exponentials of i - 20.
  const double t1 = 10, t2 = 80, a1 = -2000, a2 = -a1 * t2 / t1;
  doc.recording = MakeRecording(
      {{[&](int i) { return 300 + a1 * std::exp(-(i - 20) / t1) + a2 * std::exp(-(i - 20) / t2); }}}, points);
  SetCursors(live(), points, 40, 399, 20);
  int c[5];
  Indexes(0, c);
  ASSERT_TRUE(doc.FitExpsZeroInitialDerivative(0, 0, c, 2));
  EXPECT_EQ(Curve(0).start, 20);
  EXPECT_NEAR(Slots(0)[14], t2 * kInterval, 0.01 * t2 * kInterval);
  EXPECT_NEAR(Slots(0)[15], t1 * kInterval, 0.01 * t1 * kInterval);
  EXPECT_NEAR(Slots(0)[46], a1 * kScale, 0.01 * std::fabs(a1) * kScale);
  const auto& v = Curve(0).values;
  auto model = [&](int i) { return 300 + a1 * std::exp(-(i - 20) / t1) + a2 * std::exp(-(i - 20) / t2); };
  EXPECT_NEAR(v[0], model(20), 3.0);
  EXPECT_NEAR(v[1] - v[0], model(21) - model(20), 2.0);
}

namespace {

// Entries whose event starts `increment` samples later each time: the
// relevant segment (1) grows by increment * interval.
std::vector<Samples> DelayedEvents(int count, int start, int increment, const std::vector<double>& amplitudes,
                                   double tau) {
  std::vector<Samples> entries;
  for (int k = 0; k < count; ++k) {
    const int s = start + k * increment;
    const double a = amplitudes[static_cast<std::size_t>(k)];
    entries.push_back([s, a, tau](int i) { return i < s ? 50.0 : 50.0 + a * std::exp(-(i - s) / tau); });
  }
  return entries;
}

std::vector<StimSegment> GrowingSegment(int start, int increment) {
  StimSegment a, b, c;
  a.T = start * kInterval;
  b.T = 0.001;
  b.DT = increment * kInterval;
  c.T = 0.01;
  return {a, b, c};
}

}  // namespace

TEST_F(ExpFitDocTest, EnvelopeFollowsTheGrowingSegment) {
  const int points = 600, start = 100, increment = 40;
  doc.recording =
      MakeRecording({DelayedEvents(3, start, increment, {3000, 2000, 1000}, 30)}, points, GrowingSegment(start, increment));
  live().RelevantSegment = 1;
  doc.firstVisibleSample = 0;
  doc.lastVisibleSample = points - 1;
  SetCursors(live(), points, start + 3, start + 250, start);
  const auto cursors = live().Cursor;

  ASSERT_TRUE(doc.FitEnvelopeCommonTaus(0, 2, 1));
  EXPECT_EQ(live().Cursor, cursors);
  const double amplitudes[] = {3000, 2000, 1000};
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(Curve(e).start, start + e * increment) << e;
    EXPECT_EQ(Curve(e).Count(), 251) << e;
    EXPECT_EQ(Slots(e)[14], Slots(0)[14]);
    EXPECT_NEAR(Slots(e)[14], 30 * kInterval, 0.01 * 30 * kInterval) << e;
    EXPECT_NEAR(Slots(e)[45], amplitudes[e] * kScale, 0.01 * amplitudes[e] * kScale) << e;
  }

  ASSERT_TRUE(doc.FitEnvelopeFreeTaus(0, 2, 1));
  EXPECT_EQ(live().Cursor, cursors);
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(Curve(e).start, start + e * increment) << e;
    EXPECT_NEAR(Slots(e)[14], 30 * kInterval, 0.01 * 30 * kInterval) << e;
  }

  ASSERT_TRUE(doc.FitCloseExpsEnvelopeFreeTau(0, 2));
  EXPECT_EQ(live().Cursor, cursors);
  EXPECT_EQ(Curve(2).start, start + 2 * increment);

  // One exponential cannot have zero slope: message, no fit, cursors back.
  EXPECT_FALSE(doc.FitEnvelopeZeroInitialDerivative(0, 2, 1));
  EXPECT_EQ(live().Cursor, cursors);
  EXPECT_EQ(Curve(0).present, 0);
  EXPECT_EQ(ui.Messages().back().text, "More than 2 exps needed");
}

// Two close exponentials: slots 14 and 15 in the engine's order, the
// quadratic term in slot 47, nothing beyond.
TEST_F(ExpFitDocTest, TwoCloseExponentialsFillTheirSlots) {
  const int points = 300;
  doc.recording = MakeRecording({{Exponentials(40, {{6000, 50}, {4000, 46}})}}, points);
  for (int i = 16; i < 74; ++i) Slots(0)[i] = 5.0;
  SetCursors(live(), points, 0, 199, 250);
  int c[5];
  Indexes(0, c);
  ASSERT_TRUE(doc.FitTwoCloseExps(0, c));
  EXPECT_EQ(Curve(0).start, 0);
  EXPECT_EQ(Curve(0).Count(), 200);
  EXPECT_GT(Slots(0)[14], 44 * kInterval);
  EXPECT_LT(Slots(0)[15], 53 * kInterval);
  EXPECT_NEAR(Slots(0)[45] + Slots(0)[46], 10000 * kScale, 50 * kScale);
  EXPECT_NE(Slots(0)[47], 0.0);
  EXPECT_LT(std::fabs(Slots(0)[47]), 1.0);
  for (int i = 16; i < 44; ++i) EXPECT_EQ(Slots(0)[i], 0.0) << i;
  for (int i = 48; i < 74; ++i) EXPECT_EQ(Slots(0)[i], 0.0) << i;
}

TEST_F(ExpFitDocTest, ProductOfTwoExponentials) {
  const int points = 500;
  auto model = [](int i) { return 1000.0 * (1 + 3.0 * std::exp(-i / 120.0)) * (1 - std::exp(-i / 15.0)); };
  doc.recording = MakeRecording({{model}}, points);
  SetCursors(live(), points, 10, 499, 0);
  live().A.fill(7.0);
  int c[5];
  Indexes(0, c);
  ASSERT_TRUE(doc.FitProductTwoExps(0, c, false));
  EXPECT_EQ(Curve(0).start, 0);
  EXPECT_EQ(Curve(0).Count(), 500);
  EXPECT_NEAR(Slots(0)[14], 120 * kInterval, 0.01 * 120 * kInterval);
  EXPECT_NEAR(Slots(0)[15], 15 * kInterval, 0.01 * 15 * kInterval);
  EXPECT_NEAR(Slots(0)[44], 1000 * kScale, 5 * kScale);
  EXPECT_NEAR(Slots(0)[45], 3.0, 0.02);
  EXPECT_NEAR(Slots(0)[46], -1.0, 0.01);
  // The initial value and the peak are the model's, from the parameters
  // (times in samples from the curve's start), not its integer curve.
  const auto product = [&](int i) {
    return Slots(0)[44] * (1 + Slots(0)[45] * std::exp(-i * kInterval / Slots(0)[14])) *
           (1 + Slots(0)[46] * std::exp(-i * kInterval / Slots(0)[15]));
  };
  EXPECT_NEAR(Slots(0)[3], product(0), 1e-9 * std::fabs(Slots(0)[44]));
  double peak = 0.0;
  for (int i = 0; i < 500; ++i)
    if (std::fabs(product(i)) > std::fabs(peak)) peak = product(i);
  EXPECT_NEAR(Slots(0)[5], peak, 1e-9 * std::fabs(peak));
  // The pane reads the slots as a product; the parameter array holds tauA,
  // tauB, amp, d and e, as "Put taus and coeffs in array" would for two
  // components; the rest of it stays.
  EXPECT_EQ(Curve(0).present, kFitCurveProduct);
  const int order[] = {14, 15, 44, 45, 46};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(live().A[static_cast<std::size_t>(i)], Slots(0)[order[i]]) << i;
  EXPECT_EQ(live().A[5], 7.0);

  frame->scaleHundred = 12.0;
  Indexes(0, c);
  ASSERT_TRUE(doc.FitProductTwoExps(0, c, true));
  EXPECT_DOUBLE_EQ(Slots(0)[14], 0.012);
  EXPECT_DOUBLE_EQ(live().A[0], 0.012);
  EXPECT_EQ(live().A[1], Slots(0)[15]);
  EXPECT_EQ(live().A[4], Slots(0)[46]);
}

// The special product: each entry starts where the previous one ended,
// the results go into slots 44..48 and the parameter array.
TEST_F(ExpFitDocTest, SpecialProductOverARange) {
  const int points = 400;
  // A0 (1 - A1 exp(-t/A2))^2 (1 + A3 exp(-t/A4)), t in s from the curve start.
  const double a[5] = {2e-9, 1.0, 0.002, 1.5, 0.01};
  auto model = [a](int i) {
    const double t = i * kInterval;
    const double rise = 1 - a[1] * std::exp(-t / a[2]);
    return a[0] * rise * rise * (1 + a[3] * std::exp(-t / a[4])) / kScale;
  };
  doc.recording = MakeRecording({{model, model, model}}, points);
  live().A = {};
  live().A[0] = 1.0;
  live().A[1] = 1.0;
  live().A[2] = 0.0025;
  live().A[3] = 1.0;
  live().A[4] = 0.012;
  live().AFit = {};
  live().AFit[0] = 1;
  live().AFit[2] = live().AFit[3] = live().AFit[4] = 1;
  live().MaxIter = 600;
  live().StepSize = 0.2;
  SetCursors(live(), points, 0, 399, 0);
  int c[5];
  Indexes(0, c);
  ASSERT_TRUE(doc.FitSpecialProduct(0, 2, c));
  EXPECT_EQ(live().AFit[0], 1);
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(Slots(e).parameterCount, 5);
    EXPECT_EQ(Curve(e).present, kFitCurveSpecialProduct) << "the pane shows A0..A4";
    EXPECT_EQ(Curve(e).Count(), 400);
    // The model at the curve start, in amperes: (1 - A1)^2 = 0 there.
    EXPECT_NEAR(Slots(e)[3], 0.0, 1e-13);
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(live().A[static_cast<std::size_t>(i)], a[i], 0.01 * a[i]) << i;
    EXPECT_EQ(Slots(2)[44 + i], live().A[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_LT(doc.lastFitError, 1e-20);

  // 's' held: every entry is evaluated once at its start values.
  live().A[2] = 0.003;
  ui.HoldKey(platform::KeyCodeOfChar('s'), true);
  ASSERT_TRUE(doc.FitSpecialProduct(0, 2, c));
  ui.HoldKey(platform::KeyCodeOfChar('s'), false);
  EXPECT_EQ(live().A[2], 0.003);
  EXPECT_EQ(Slots(0)[46], 0.003);
  EXPECT_GT(doc.lastFitError, 1e-20);

  // A time constant of 0 is refused.
  live().A[4] = 0.0;
  EXPECT_FALSE(doc.FitSpecialProduct(0, 2, c));
  EXPECT_EQ(ui.Messages().back().caption, "Sorry");
}

// Every trace fit leaves with its curve the line the entry's page shows
// under its numbers: empty when it converged, "Not converged: ..." when it
// ended otherwise (here the user's 's', held from the first round; the
// special product and the product stop as the others do). A fit the user
// stopped says so, and names the odd components of the point it kept
// without a conclusion.
TEST_F(ExpFitDocTest, EveryTraceFitSaysWhenItDidNotConverge) {
  const int points = 300;
  doc.recording = MakeRecording({{Exponentials(40, {{6000, 50}, {3000, 8}}), Exponentials(40, {{3000, 50}, {1500, 8}})}}, points);
  SetCursors(live(), points, 0, points - 1, 0);
  // The special product starts from A[], which the products leave behind.
  const auto startValues = [this] {
    live().A = {};
    live().A[1] = 1.0;
    live().A[2] = 0.003;
    live().A[3] = 1.0;
    live().A[4] = 0.0005;
    live().AFit = {};
    live().AFit[2] = live().AFit[4] = 1;
  };
  struct Case {
    const char* name;
    std::function<bool(int c[5])> fit;
    bool converges;  // on this trace, without keys
    // What the converged fit says: nothing, but where its optimum is
    // degenerate: these traces start with a nonzero slope, which a zero
    // initial slope meets only with a component of vanishing time
    // constant, 0 at every fitted point: the data hold fewer components.
    std::string note = "";
  };
  const Case cases[] = {
      {"exponential", [&](int c[5]) { return doc.FitExponential(0, c, 2); }, true},
      {"fix one", [&](int c[5]) { return doc.FitMultiExponential(true, 0, c, 2); }, true},
      {"close", [&](int c[5]) { return doc.FitTwoCloseExps(0, c); }, true},
      {"common", [&](int c[5]) { return doc.FitCommonExponentials(0, 1, c, 2); }, true},
      {"zero slope", [&](int c[5]) { return doc.FitExpsZeroInitialDerivative(0, 1, c, 2); }, true,
       "tau 2 is 0 at every fitted point: the data hold fewer components here"},
      {"product", [&](int c[5]) { return doc.FitProductTwoExps(0, c, false); }, false},
      {"special product", [&](int c[5]) { return doc.FitSpecialProduct(0, 0, c); }, false},
  };
  for (const Case& k : cases) {
    int c[5];
    Indexes(0, c);
    startValues();
    ui.HoldKey(platform::KeyCodeOfChar('s'), true);
    ASSERT_TRUE(k.fit(c)) << k.name;
    ui.HoldKey(platform::KeyCodeOfChar('s'), false);
    // A stopped fit says so; the odd components of the point it kept are
    // named without a conclusion.
    const std::string stopped = Curve(0).warning;
    EXPECT_EQ(stopped.rfind("Not converged: stopped by the user", 0), 0u) << k.name << ": " << stopped;
    EXPECT_EQ(stopped.find(':', std::string("Not converged:").size()), std::string::npos) << k.name << ": " << stopped;
    if (!k.converges) continue;
    Indexes(0, c);
    startValues();
    ASSERT_TRUE(k.fit(c)) << k.name;
    EXPECT_EQ(Curve(0).warning, k.note) << k.name;
  }
  // The iteration limit of the fits that take it from the settings.
  live().MaxIter = 3;
  int c[5];
  Indexes(0, c);
  startValues();
  ASSERT_TRUE(doc.FitSpecialProduct(0, 1, c));
  EXPECT_EQ(Curve(0).warning, "Not converged: stopped at the iteration limit (3)");
  EXPECT_EQ(Curve(1).warning, "Not converged: stopped at the iteration limit (3)");
  // Clearing the fit clears its line.
  doc.ClearFitCurves(0, 1);
  EXPECT_EQ(Curve(0).warning, "");
}
