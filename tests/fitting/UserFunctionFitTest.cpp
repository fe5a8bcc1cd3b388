// The user-function fit engine: its refusals, which parameters it varies,
// the start index's penalty, the filters, and the kinetic model's current
// as w[0] fitted back to the rates that made it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/expression/FunctionParser.h"
#include "core/settings/VudSettings.h"
#include "fitting/UserFunctionFit.h"
#include "models/model/Model.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/fitting/PlatformFitLoopIo.h"

namespace {

constexpr double kDt = 1e-4;

class UserFunctionFitTest : public ::testing::Test {
 protected:
  UserFunctionFitTest() { settings.AllowKeyboardInput = 1; }

  // An unfiltered setup of N points of y = f(i), all fitted.
  UserFunctionFitSetup Setup(const std::string& text, int n, const std::function<double(int)>& f) {
    tree = FunctionParser().Parse(text);
    UserFunctionFitSetup s;
    s.tree = tree.get();
    s.N = s.nFit = n;
    s.dt = kDt;
    for (int i = 0; i < n; ++i) s.y.push_back(f(i));
    return s;
  }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  VudSettings settings;
  FitLoopIo io = PlatformFitLoopIo(settings);
  std::unique_ptr<ExprNode> tree;
};

}  // namespace

TEST_F(UserFunctionFitTest, Refusals) {
  settings.AFit.fill(1);
  struct Case {
    std::string text;
    std::string refusal;
  };
  const Case cases[] = {
      {"A[0]*EXP(-X/A[1]", "Function not valid"},        // does not parse: no tree
      {"A[48]+A[0]", ""},                                 // 49 free parameters: the simplex's limit
      {"A[49]+A[0]", "Too many params"},                  // 50
      {"A[200]", "Function not valid: "},                 // outside the parameter array
      {"P[0]*A[0]", "Function not valid: "},              // no occupancies here
  };
  for (const Case& c : cases) {
    UserFunctionFit fit(settings, Setup(c.text, 20, [](int) { return 1.0; }), io);
    EXPECT_EQ(fit.Refusal().substr(0, c.refusal.size()), c.refusal) << c.text;
    EXPECT_EQ(fit.Refusal().empty(), c.refusal.empty()) << c.text << ": " << fit.Refusal();
  }
  // The kinetic model must be ready.
  Model model;
  UserFunctionFitSetup s = Setup("W[0]", 20, [](int) { return 1.0; });
  s.model = &model;
  EXPECT_EQ(UserFunctionFit(settings, s, io).Refusal(), "Model not ready");
}

// Only flagged parameters of A[0..m] are varied; an unflagged one keeps
// its value. Without any the fit makes no rounds, only the last evaluation.
TEST_F(UserFunctionFitTest, FlaggedParametersOnly) {
  settings.A[0] = 800;
  settings.A[1] = 25 * kDt;
  settings.A[2] = 30;
  settings.AFit[0] = 1;
  settings.AFit[2] = 1;
  settings.AFit[3] = 1;  // beyond the highest index used
  auto truth = [](int i) { return 1000 * std::exp(-i / 25.0) + 50; };
  UserFunctionFit fit(settings, Setup("A[0]*EXP(-X/A[1])+A[2]", 200, truth), io);
  EXPECT_EQ(fit.HighestParameter(), 2);
  EXPECT_EQ(fit.Dimension(), 2);
  const double value = fit.Run(2000);
  EXPECT_NEAR(settings.A[0], 1000, 1e-3);
  EXPECT_EQ(settings.A[1], 25 * kDt);
  EXPECT_NEAR(settings.A[2], 50, 1e-3);
  EXPECT_LT(value, 1e-6);
  EXPECT_NEAR(fit.Curve()[10], truth(10), 1e-3);

  settings.AFit.fill(0);
  settings.A[0] = 1;
  ui.ClearRecords();
  const int polls = ui.Polls();
  UserFunctionFit fixed(settings, Setup("A[0]*EXP(-X/A[1])+A[2]", 200, truth), io);
  EXPECT_EQ(fixed.Dimension(), 0);
  fixed.Run(2000);
  EXPECT_EQ(ui.Polls(), polls) << "no rounds, so no key polls";
  EXPECT_EQ(settings.A[0], 1);
  EXPECT_NEAR(fixed.Curve()[0], 1 + 50, 1e-9);
}

// Filtered, with the start index fitted: a start of 1 or more within the
// allowed move is evaluated, anything else is refused by its value.
TEST_F(UserFunctionFitTest, FittedStartIndexPenalty) {
  settings.AFit.fill(0);
  settings.A[0] = 100;
  UserFunctionFitSetup s = Setup("A[0]", 50, [](int) { return 0.0; });
  s.filtered = true;
  s.fitStart = true;
  s.t0s = 3;
  s.maxMove = 4;
  s.nFit = 40;
  s.frequency = 1000;
  UserFunctionFit fit(settings, s, io);
  ASSERT_EQ(fit.Dimension(), 1);
  struct Case {
    double start;
    bool invalid;
  };
  const Case cases[] = {{3, false}, {1.0, false}, {0.999, true}, {0.5, true}, {7, false}, {7.5, true}, {50, true}};
  for (const Case& c : cases)
    EXPECT_EQ(fit.Objective(&c.start) == UserFunctionFit::kInvalidValue, c.invalid) << c.start;
  // A blue cursor on the curve start cannot be fitted at all.
  s.t0s = 0;
  EXPECT_FALSE(UserFunctionFit(settings, s, io).Refusal().empty());
}

// The disabled filter types 3 and 4 act as type 0; Bessel and RC differ.
TEST_F(UserFunctionFitTest, FilterTypesThreeAndFourActAsGauss) {
  settings.AFit.fill(0);
  settings.A[0] = 1000;
  auto value = [&](int type) {
    UserFunctionFitSetup s = Setup("A[0]", 100, [](int) { return 0.0; });
    s.filtered = true;
    s.t0s = 30;
    s.nFit = 80;
    s.frequency = 500;  // 0.05 cycles per sample
    s.filterType = type;
    UserFunctionFit fit(settings, s, io);
    fit.Run(1);
    return fit.Curve()[32];
  };
  const double gauss = value(0);
  EXPECT_GT(gauss, 0.0);
  EXPECT_LT(gauss, 1000.0);
  EXPECT_EQ(value(3), gauss);
  EXPECT_EQ(value(4), gauss);
  EXPECT_NE(value(1), gauss);
  EXPECT_NE(value(2), gauss);
  // RC: 1 - (1 - a)^3 of the step three samples in, a = 1 / (tau + 1).
  const double tau = 1.0 / (2 * std::numbers::pi * 0.05);
  const double a = 1.0 / (tau + 1.0);
  EXPECT_NEAR(value(2), 1000 * (1 - std::pow(1 - a, 3)), 1e-9);
}

// A two-state model C <-> O (rates A[0] exp(V/25) and A[1] exp(-V/25), V in
// mV) as w[0]: the current it predicts after a step from -80 to +20 mV,
// written in closed form, fitted back to its rates from every kind of
// start: the steady state at the holding voltage, the initial-probability
// expressions, and the stored start values (normalised; all 0 acts as the
// expressions).
TEST_F(UserFunctionFitTest, TwoStateModelFitsItsOwnTrace) {
  const double trueOn = 200, trueOff = 100;
  auto rates = [&](double v) { return std::pair{trueOn * std::exp(v / 25), trueOff * std::exp(-v / 25)}; };
  auto equilibrium = [&](double v) {
    const auto [a, b] = rates(v);
    return a / (a + b);
  };
  const auto [a20, b20] = rates(20);
  const int before = 100, n = 400;
  struct Case {
    int start;
    std::array<double, 2> stored;  // closed, open
    double openAtStart;            // < 0: the steady state at -80 mV
  };
  const Case cases[] = {{0, {0, 0}, -1}, {2, {0, 0}, 0.0}, {1, {1, 3}, 0.75}, {1, {0, 0}, 0.0}};
  for (const Case& c : cases) {
    const int start = c.start;
    SCOPED_TRACE(start);
    Model model;
    ModelState closed, open;
    closed.current.SetTextUnparsed("0");
    closed.initialProbability.SetTextUnparsed("1");
    open.current.SetTextUnparsed("1");
    open.initialProbability.SetTextUnparsed("0");
    model.AddState(closed);
    model.AddState(open);
    model.SetRate(0, 1, "A[0]*exp(x/25)", 0, 1);
    model.SetRate(1, 0, "A[1]*exp(-x/25)", 0, 1);
    ASSERT_TRUE(model.IsReady());
    model.A[0] = 150;
    model.A[1] = 70;
    model.fitFlags[0] = model.fitFlags[1] = 1;
    model.initialProbabilityValues[0] = c.stored[0];
    model.initialProbabilityValues[1] = c.stored[1];

    const double p0 = c.openAtStart < 0 ? equilibrium(-80) : c.openAtStart;
    auto truth = [&](int i) { return equilibrium(20) + (p0 - equilibrium(20)) * std::exp(-(a20 + b20) * (i + 1) * kDt); };
    settings.AFit.fill(0);
    UserFunctionFitSetup s = Setup("W[0]", n, truth);
    s.model = &model;
    s.startProbabilities = start;
    s.holdingVoltage = -80;
    s.sweepVoltages.assign(before, -80.0);
    s.sweepVoltages.resize(before + n, 20.0);
    s.curveStart = before;
    UserFunctionFit fit(settings, s, io);
    ASSERT_EQ(fit.Refusal(), "");
    EXPECT_EQ(fit.Dimension(), 2);
    const double value = fit.Run(3000);
    EXPECT_NEAR(model.A[0], trueOn, 1e-3 * trueOn);
    EXPECT_NEAR(model.A[1], trueOff, 1e-3 * trueOff);
    EXPECT_LT(value, 1e-8);
  }
}
