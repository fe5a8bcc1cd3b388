// Model fits to amplitude histograms on generated histograms: binning
// edges, the residual with and without logarithms, the cycle rules of the
// several-series fit, and a fit that moves a rate toward the truth.
#include <gtest/gtest.h>

#include <cmath>

#include "ModelTestSupport.h"
#include "shell/models/HistogramFitDialogs.h"
#include "models/markov/HistogramModelFit.h"
#include "models/model/Model.h"
#include "platform/scripted/ScriptedBackend.h"

using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

class HistogramModelFitTest : public ::testing::Test {
 protected:
  // Closed 0 pA, open -2 pA; rates A[0] (closed to open) and A[1].
  void BuildModel(const char* sigma, double a0, double a1) {
    m.AddState(MakeState("0", "C", 0.5, 0.5, sigma));
    m.AddState(MakeState("-2", "O", 0.5, 0.5, sigma));
    m.SetRate(0, 1, "A[0]", 0, 1);
    m.SetRate(1, 0, "A[1]", 0, 1);
    m.A[0] = a0;
    m.A[1] = a1;
    m.simulationSeed = 7u;
    ASSERT_TRUE(m.IsReady());
  }
  // Bins of 0.5 pA from -3 pA: bin 2 holds -2 pA, bin 6 holds 0 pA.
  static HistogramTarget Target(std::vector<std::int32_t> counts, double min = -3.0) {
    HistogramTarget t;
    t.min = min;
    t.binWidth = 0.5;
    t.counts = std::move(counts);
    t.sampleInterval = 1e-4;
    return t;
  }

  ScriptedBackend ui;
  ScopedBackend guard{ui};
  Model m;
};

TEST_F(HistogramModelFitTest, ResidualOfAClosedChannel) {
  // Practically never open: every simulated sample is exactly 0 pA.
  BuildModel("0", 1e-9, 1000.0);
  HistogramModelFit fit(m, {1, 3, 0.0});
  HistogramTarget t = Target({0, 0, 1, 0, 0, 0, 99, 0});
  EXPECT_DOUBLE_EQ(fit.SimulatedHistogramResidual(t, 0.0, 0.01, 0.0, 100), 1.0 + 1.0);
  EXPECT_EQ(t.simulatedCurve, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 100, 0}));
  // Log fit: bins without counts on both sides add log10(1e-10 / 1e-10) = 0.
  t.logFit = true;
  EXPECT_NEAR(fit.SimulatedHistogramResidual(t, 0.0, 0.01, 0.0, 100), std::pow(std::log10(100.0 / 99.0), 2) + 100.0, 1e-12);
  // A value exactly at the lower edge of bin 0 is not counted.
  HistogramTarget edge = Target({0, 0, 0, 0}, 0.0);
  fit.SimulatedHistogramResidual(edge, 0.0, 0.01, 0.0, 100);
  EXPECT_EQ(edge.simulatedCurve, (std::vector<std::int32_t>{0, 0, 0, 0}));
  // Fewer than one repetition counts as one.
  HistogramModelFit none(m, {1, 0, 0.0});
  HistogramTarget again = Target({0, 0, 1, 0, 0, 0, 99, 0});
  EXPECT_DOUBLE_EQ(none.SimulatedHistogramResidual(again, 0.0, 0.01, 0.0, 100), 2.0);
}

TEST_F(HistogramModelFitTest, TooFewCountsAreRefused) {
  BuildModel("0.3", 100.0, 200.0);
  HistogramModelFit fit(m, {1, 1, 0.0});
  HistogramTarget t = Target({0, 0, 1, 0});
  double best = 0;
  EXPECT_FALSE(fit.FitOne(t, 10, 0.2, {}, best));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "less than 2 points");
}

TEST_F(HistogramModelFitTest, SeveralSeriesEndAfterOneCycleBelowTwoIterations) {
  BuildModel("0.3", 100.0, 200.0);
  m.fitFlags[0] = 1;
  for (int maxIterations : {0, 1, 2}) {
    HistogramModelFit fit(m, {1, 1, 0.0});
    HistogramTarget a = Target({0, 0, 30, 10, 0, 10, 60, 0}), b = Target({0, 5, 40, 5, 0, 0, 50, 0});
    b.filterFrequency = 2000.0;
    std::vector<HistogramTarget*> targets{&a, &b};
    std::vector<std::string> lines;
    int polls = 0;
    HistogramModelFit::Hooks hooks;
    hooks.progress = [&lines](const std::string& text) { lines.push_back(text); };
    hooks.pollKey = [&polls] { return ++polls > 40 ? 27 : 0; };
    double best = 0;
    ASSERT_TRUE(fit.FitSeveral(targets, maxIterations, 0.2, hooks, best));
    if (maxIterations < 2) {
      EXPECT_EQ(lines.size(), static_cast<std::size_t>(maxIterations + 2)) << maxIterations;
    } else {
      EXPECT_EQ(polls, 41) << "runs until Esc";
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("0SD ", 0) == 0; }),
                (20 + maxIterations + 1) / (maxIterations + 2))
          << "a new cycle every maxIterations + 2 evaluations";
    }
    EXPECT_EQ(lines[0].rfind("0SD ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("; BestSD 1.e+300"), std::string::npos) << "no best before the first: " << lines[0];
    EXPECT_FALSE(a.simulatedCurve.empty());
    EXPECT_FALSE(b.simulatedCurve.empty());
  }
}

TEST_F(HistogramModelFitTest, FitModelFromHalfTheRateMovesTowardTheTruth) {
  BuildModel("0.3", 100.0, 200.0);
  // The measured histogram: one simulation of the true model, 20000 samples
  // filtered at 2 kHz, with a seed the fit does not use.
  HistogramTarget t = Target(std::vector<std::int32_t>(8, 0));
  t.binWidth = 0.25;
  t.counts.assign(16, 0);
  t.min = -3.0;
  t.filterFrequency = 2000.0;
  HistogramModelFit truth(m, {1, 1, 0.0});
  m.simulationSeed = 1234u;
  truth.SimulatedHistogramResidual(t, 0.0, 2.0, 2000.0 * 1e-4, 20000);
  t.counts = t.simulatedCurve;
  ASSERT_GT(t.Total(), 19000);

  m.simulationSeed = 99u;
  m.fitFlags[0] = 1;
  m.A[0] = 50.0;
  HistogramModelFit fit(m, {1, 2, 0.0});
  HistogramTarget start = t;
  const double startResidual = fit.SimulatedHistogramResidual(start, 0.0, 2.0, 2000.0 * 1e-4, static_cast<int>(t.Total()));
  double best = 0;
  ASSERT_TRUE(fit.FitOne(t, 40, 0.3, {}, best));
  EXPECT_LT(best, startResidual);
  EXPECT_LT(std::fabs(m.A[0] - 100.0), 0.5 * 50.0) << m.A[0];
  EXPECT_EQ(m.A[1], 200.0) << "not flagged";
}

}  // namespace

namespace {

TEST(HistogramFitDialogs, RowsBindToTheHistogramsAndTakeTheLogFitFlag) {
  ScriptedBackend ui;
  ScopedBackend guard{ui};
  using Diag = DiagSimulateSeveralFilteredAmpHistos;
  int take[2] = {0, 1}, log[2] = {1, 0};
  double frequency[2] = {1000.0, 2000.0};
  std::vector<Diag::Row> rows{{"first", &take[0], &frequency[0], &log[0]},
                              {"no histogram", nullptr, nullptr, nullptr},
                              {"third", &take[1], &frequency[1], &log[1]}};
  VudSettings settings;
  Diag dialog(settings, rows);
  ui.AnswerDialogOk({platform::DialogAction::Check(Diag::TakeId(0), true),
                     platform::DialogAction::Text(Diag::FrequencyId(2), "5000"),
                     platform::DialogAction::Text(histogram_fit_controls::kVoltage, "-40")});
  ASSERT_EQ(dialog.DoModal(), platform::IDOK);
  EXPECT_FALSE(ui.Dialogs()[0].finalStates.at(Diag::TakeId(1)).enabled);
  EXPECT_FALSE(ui.Dialogs()[0].finalStates.at(Diag::TakeId(3)).enabled) << "beyond the series";
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(Diag::NameId(2)).text, "third");
  EXPECT_EQ(take[0], 1);
  EXPECT_EQ(frequency[1], 5000.0);
  EXPECT_EQ(dialog.settings.SimulationVoltage, -40.0);
  // The first histogram's log-fit flag was shown; every taken one gets it.
  EXPECT_EQ(log[0], 1);
  EXPECT_EQ(log[1], 1);
}

}  // namespace
