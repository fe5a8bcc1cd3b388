/*
 * Exercises a model in memory: when it is ready, how fast links gather states into groups, and
 * what its expressions, rates, currents and charges evaluate to. Edits settle readiness and the
 * groups, SetVoltage then evaluates the expressions, and queries such as GetSteadyState or
 * GetVariableValue read the results, so the tests call them in that order. Expressions refer to
 * the voltage as x, to parameters as A[i] and to variables as w[i]. Problems reach the user as
 * messages, which the scripted backend records for the checks.
 */
#include "models/model/Model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ModelTestSupport.h"
#include "core/expression/FunctionParser.h"
#include "platform/scripted/ScriptedBackend.h"

using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

class ModelTest : public ::testing::Test {
 protected:
  ScriptedBackend ui;
  ScopedBackend guard{ui};
  // Declared last, so it is destroyed before the backend. The fixture is built anew for each test,
  // which therefore starts with an empty model.
  Model m;
};

TEST_F(ModelTest, ReadinessAndGroupsFollowTheContent) {
  const struct {
    const char* name;
    int states;
    // A rate is given as from, to, expression, fast flag and active flag. The last two may be left
    // out, which makes the rate slow and active.
    std::vector<RateSpec> rates;
    bool ready;
    std::vector<std::vector<int>> groups;
  } cases[] = {
      {"one state is never ready", 1, {}, false, {}},
      {"an inactive link does not connect", 2, {{0, 1, "5", 0, 0}}, false, {}},
      {"one active direction connects", 2, {{0, 1, "5"}}, true, {{0}, {1}}},
      {"no fast links: one group per state", 3, {{0, 1, "1"}, {1, 2, "1"}, {2, 1, "1"}}, true, {{0}, {1}, {2}}},
      {"a one-way fast link joins", 2, {{1, 0, "5", 1}}, true, {{0, 1}}},
      {"fast 0-1, slow 1-2, fast 2-0", 3, {{0, 1, "1", 1}, {1, 2, "1"}, {2, 0, "1", 1}}, true, {{0, 1, 2}}},
      {"an inactive fast link does not join", 3, {{0, 1, "1", 1, 0}, {1, 0, "1"}, {1, 2, "1"}}, true,
       {{0}, {1}, {2}}},
      {"groups in order of their lowest state", 4, {{0, 2, "1", 1}, {2, 1, "1"}, {1, 3, "1", 1}}, true,
       {{0, 2}, {1, 3}}},
  };
  // Fast links join states in either direction and through one another: with 0-1 and 2-0 fast, all
  // three states form one group although 1-2 is slow. A fast link that is inactive joins nothing.
  for (const auto& c : cases) {
    Model model;
    BuildModel(model, c.states, c.rates);
    EXPECT_EQ(model.IsReady(), c.ready) << c.name;
    ASSERT_EQ(model.NGroups(), static_cast<int>(c.groups.size())) << c.name;
    for (int g = 0; g < model.NGroups(); ++g) {
      const FastEquilibriumGroup& group = model.Group(g);
      // Only the first memberCount entries belong to the group.
      std::vector<int> members(group.members.begin(), group.members.begin() + group.memberCount);
      EXPECT_EQ(members, c.groups[static_cast<std::size_t>(g)]) << c.name << " group " << g;
    }
  }
  // Being unready is no error while a model is being built, so none of these cases may raise a
  // message.
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

// Commands that need a ready model say what keeps it from being ready.
TEST_F(ModelTest, WhatKeepsAModelFromBeingReadyIsNamed) {
  // The reasons go from coarse to fine: too few states, states without an active rate, parts that
  // state 0 cannot reach, then rates with undefined variables. With 0-1 and 2-3 linked, no state
  // is loose, yet the second pair is cut off.
  const struct {
    const char* name;
    int states;
    std::vector<RateSpec> rates;
    const char* reason;
  } cases[] = {
      {"no states", 0, {}, "it has 0 states; it needs at least 2, joined by rates (draw them, or parse a model text)"},
      {"one state", 1, {}, "it has 1 state; it needs at least 2, joined by rates (draw them, or parse a model text)"},
      {"an inactive link", 2, {{0, 1, "5", 0, 0}}, "no active rate joins state 1 to another state"},
      {"two loose states", 4, {{0, 1, "5"}}, "no active rate joins state 2, 3 to another state"},
      {"a pair apart from state 0", 4, {{0, 1, "5"}, {2, 3, "1"}},
       "not every state can be reached from state 0 through active rates"},
      {"a rate with an undefined variable", 2, {{0, 1, "w[3]"}, {1, 0, "1"}},
       "the rate from state 0 to state 1 uses a variable that is not defined (or not defined before it)"},
      {"ready", 2, {{0, 1, "5"}}, ""},
  };
  for (const auto& c : cases) {
    Model model;
    BuildModel(model, c.states, c.rates);
    EXPECT_EQ(model.NotReadyReason(), c.reason) << c.name;
    // The reason is empty exactly when the model is ready, so the two answers must agree in each
    // case.
    EXPECT_EQ(model.IsReady(), std::string(c.reason).empty()) << c.name;
  }
  EXPECT_EQ(NotReadyText(nullptr), "Model is not ready: there is no model.");
}

// The initial probabilities of the states must sum to 1 within 1e-9.
TEST(InitialProbabilities, MustSumToOne) {
  const double two[] = {1.0, 1.0};
  EXPECT_EQ(InitialProbabilityRefusal(two, 2), "The initial probabilities of states 0 to 1 must sum to 1; they sum to 2 (1 + 1).");
  const double one[] = {0.3};
  EXPECT_EQ(InitialProbabilityRefusal(one, 1), "The initial probabilities of state 0 must sum to 1; they sum to 0.3 (0.3).");
  // The sum is off by 5e-10, within the tolerance; the next one is off by 2e-9 and is refused.
  const double close[] = {0.5, 0.5 + 5e-10, 0.0};
  EXPECT_EQ(InitialProbabilityRefusal(close, 3), "");
  const double off[] = {0.5, 0.5 + 2e-9};
  EXPECT_NE(InitialProbabilityRefusal(off, 2), "");
  EXPECT_EQ(InitialProbabilityRefusal(two, 0), "") << "no states, nothing to sum";
}

TEST_F(ModelTest, AVariableMayUseOnlyEarlierVariables) {
  BuildModel(m, 2, {{0, 1, "w[0]"}, {1, 0, "1"}});
  // This becomes w[0] and refers to w[1], which does not exist yet. It is stored all the same,
  // with a message.
  ASSERT_TRUE(m.AddVariable("w[1]*2"));
  EXPECT_EQ(ui.Messages().back().text, "Check variables only failed");
  ASSERT_TRUE(m.AddVariable("3"));
  // w[1] now exists, but it comes after the variable that uses it, so the model stays unready.
  EXPECT_FALSE(m.IsReady());
  ASSERT_TRUE(m.ChangeVariable(0, "3"));
  ASSERT_TRUE(m.ChangeVariable(1, "w[0]*2"));
  EXPECT_TRUE(m.IsReady());
  // Evaluates the variables in order, w[0] = 3 and then w[1] = 3 * 2, so that the value can be
  // read below.
  ASSERT_TRUE(m.SetVoltage(0.0, true));
  double w1 = 0;
  ASSERT_TRUE(m.GetVariableValue(1, w1));
  EXPECT_EQ(w1, 6.0);
  EXPECT_EQ(m.RateAt(0.0, 0, 1), 3.0);
}

TEST_F(ModelTest, BadFunctionAndGatingExpressionsAreNamed) {
  BuildModel(m, 2, {{0, 1, "1"}, {1, 0, "1"}});
  // A function with an undefined variable is kept and reported, and it blocks readiness until its
  // text is changed.
  ASSERT_TRUE(m.AddFunction("w[5]"));
  EXPECT_EQ(ui.Messages().back().text, "Function uses bad variable");
  EXPECT_FALSE(m.IsReady());
  ASSERT_TRUE(m.ChangeFunction(0, "x*2"));
  EXPECT_TRUE(m.IsReady());
  ASSERT_TRUE(m.SetGatingCurrentFunction("w[0]"));
  EXPECT_EQ(ui.Messages().back().text, "TRANSPORTER-GATING Current Function uses bad variable");
  EXPECT_FALSE(m.IsReady());
}

TEST_F(ModelTest, UndefinedFunctionsAndOccupanciesEvaluateAsZero) {
  // The last three terms count as 0, which leaves 5. Unlike an undefined variable, a missing
  // function does not keep the model from being ready.
  BuildModel(m, 2, {{0, 1, "5+FUNC[3](x)+p[1]+r[0][1]"}, {1, 0, "1"}});
  ASSERT_TRUE(m.IsReady());
  EXPECT_EQ(m.RateAt(0.02, 0, 1), 5.0);
}

TEST_F(ModelTest, FastPairEquilibriumAndGroupValues) {
  // The first text is the current and the fifth argument is sigma.
  m.AddState(MakeState("2", "C", 0.5, 0.5, "0.4"));
  m.AddState(MakeState("-6", "O", 0.5, 0.5, "0.8"));
  m.SetRate(0, 1, "1", 1, 1);
  m.SetRate(1, 0, "3", 1, 1);
  ASSERT_EQ(m.NGroups(), 1);
  ASSERT_TRUE(m.SetVoltage(0.0, true));
  // In equilibrium the flows cancel, f0 * 1 = f1 * 3, so the fractions are 3/4 and 1/4. The group
  // current is then 1.5 - 1.5 = 0, and sigma is 0.3 + 0.2 = 0.5, where averaging squares would
  // give about 0.53.
  EXPECT_NEAR(m.Group(0).fractions[0], 0.75, 1e-15);
  EXPECT_NEAR(m.Group(0).fractions[1], 0.25, 1e-15);
  EXPECT_NEAR(m.Group(0).current, 0.75 * 2 - 0.25 * 6, 1e-15);
  EXPECT_NEAR(m.GroupSigma(0), 0.75 * 0.4 + 0.25 * 0.8, 1e-15) << "sigmas are averaged, not their squares";

  // One group: no workspace; the transition matrix is 1, the occupancies load at once.
  RowMatrix<double> P(1, 1);
  ASSERT_TRUE(m.GroupProbabilitiesAt(0.1, P.RowPointers()));
  EXPECT_EQ(P[0][0], 1.0);
  const double p0[2] = {1, 0};
  EXPECT_TRUE(m.LoadOccupancies(p0));
  EXPECT_EQ(m.Workspace().NStates(), 0);
  double current = 0, p[2];
  // The steady state is given per state, not per group, so p needs two entries even with a single
  // group.
  ASSERT_TRUE(m.GetSteadyState(current, p, nullptr));
  EXPECT_NEAR(p[0], 0.75, 1e-15);
  EXPECT_NEAR(current, 0.0, 1e-15);
  m.currentScale = 2;
  m.useChannelCurrent = 1;
  m.Changecurrent(0, "4");
  // The changed current text has to be evaluated again before it counts; the result is (3 - 1.5) /
  // 2 = 0.75.
  m.SetVoltage(0.0, true);
  ASSERT_TRUE(m.GetSteadyState(current, p, nullptr));
  EXPECT_NEAR(current, (0.75 * 4 - 0.25 * 6) / 2, 1e-15);
  // With the channel current off, the result is 0 while the occupancies are still computed.
  m.useChannelCurrent = 0;
  ASSERT_TRUE(m.GetSteadyState(current, p, nullptr));
  EXPECT_EQ(current, 0.0);
}

TEST_F(ModelTest, WithoutFastLinksTheGroupsAreTheStates) {
  BuildModel(m, 3, {{0, 1, "10*exp(x/0.025)"}, {1, 0, "20"}, {1, 2, "30"}, {2, 1, "40+x"}});
  m.rateVoltageScale = 2.0;
  const double V = 0.01;
  ASSERT_TRUE(m.SetVoltage(V, true));
  double** R = m.Workspace().RateMatrix();
  // Rows are the state left and columns the state entered. Rates see the voltage divided by
  // rateVoltageScale: x = 0.005, so this one is 10 * exp(0.2), about 12.2.
  EXPECT_NEAR(R[0][1], 10 * std::exp(V / 2 / 0.025), 1e-12);
  EXPECT_EQ(R[0][2], 0.0);
  EXPECT_EQ(R[1][0], 20.0);
  EXPECT_NEAR(R[2][1], 40 + V / 2, 1e-12);
  for (int g = 0; g < 3; ++g) EXPECT_EQ(m.Group(g).current, g);
  EXPECT_NEAR(m.GroupRateAt(V, 0, 1), m.RateAt(V, 0, 1), 1e-12);
  // The diagonal and a state outside the model both give a rate of 0.
  EXPECT_EQ(m.RateAt(V, 0, 0), 0.0);
  EXPECT_EQ(m.RateAt(V, 0, 5), 0.0);

  // The master equation over the groups.
  const double p[3] = {0.5, 0.3, 0.2};
  double dpdt[3];
  m.Derivatives(0.0, p, dpdt, V);
  // Inflow minus outflow: 0.3 * 20 - 0.5 * 12.2 is about -0.107. What leaves one group enters
  // another, so the three derivatives sum to 0.
  EXPECT_NEAR(dpdt[0], 0.3 * R[1][0] - 0.5 * R[0][1], 1e-9);
  EXPECT_NEAR(dpdt[2], 0.3 * R[1][2] - 0.2 * R[2][1], 1e-9);
  EXPECT_NEAR(dpdt[0] + dpdt[1] + dpdt[2], 0.0, 1e-9);
}

TEST_F(ModelTest, TransitionChargesFromTheRateSlopes) {
  BuildModel(m, 3, {{0, 1, "exp(x/25)"}, {1, 0, "1"}, {1, 2, "x-100"}, {2, 1, "2"}});
  m.useGatingCurrent = 1;
  ASSERT_TRUE(m.SetGatingCurrentFunction("AUTO"));
  ASSERT_TRUE(m.SetVoltage(0.0, true));
  double fraction = -1;
  // The logarithm of the forward rate rises by 1/25 per unit of x and the return rate is constant.
  // The charge is therefore 1, and the forward rate accounts for all of it. Seen from the other
  // side it changes sign.
  EXPECT_NEAR(m.TransitionCharge(0, 1, fraction), 1.0, 1e-12);
  EXPECT_NEAR(fraction, 1.0, 1e-12);
  EXPECT_NEAR(m.Charge(0, 1), 1.0, 1e-12);
  EXPECT_NEAR(m.Charge(1, 0), -1.0, 1e-12);
  EXPECT_EQ(m.Charge(1, 1), 0.0);
  // A rate at or below 0 contributes no slope.
  EXPECT_EQ(m.TransitionCharge(1, 2, fraction), 0.0);
  EXPECT_EQ(fraction, 0.0);
  EXPECT_EQ(m.TransitionCharge(0, 2, fraction), 0.0) << "no transition";
}

TEST_F(ModelTest, InitialProbabilities) {
  // The last text is the weight of the state for the initial probabilities.
  m.AddState(MakeState("0", "C", 0.5, 0.5, "0", "3"));
  m.AddState(MakeState("1", "O", 0.5, 0.5, "0", "x-1"));
  m.SetRate(0, 1, "1", 0, 1);
  double p[2];
  EXPECT_FALSE(m.CalcInitialProbabilities(0.0, p)) << "not evaluated";
  ASSERT_TRUE(m.SetVoltage(0.0, true));
  ASSERT_TRUE(m.CalcInitialProbabilities(0.0, p));
  EXPECT_EQ(p[0], 1.0) << "negative weights count as 0";
  EXPECT_EQ(p[1], 0.0);
  // The weights are evaluated at the voltage passed in: 3 and 2 - 1 = 1, which normalize to 0.75
  // and 0.25.
  ASSERT_TRUE(m.CalcInitialProbabilities(2.0, p));
  EXPECT_EQ(p[0], 0.75);

  // Both weights now count as 0, so there is no sum to divide by and the call fails. The single
  // message shows that the earlier refusal was silent.
  ASSERT_TRUE(m.ChangeInitProb(0, "0"));
  EXPECT_FALSE(m.CalcInitialProbabilities(0.0, p));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Initial popen = 0 ");
}

TEST_F(ModelTest, FreeParametersStopAtTheHighestUsedParameter) {
  BuildModel(m, 2, {{0, 1, "A[2]"}, {1, 0, "A[0]*exp(x/A[4])"}});
  // The result is one past the highest index in use: A[4] gives 5.
  EXPECT_EQ(m.HighestParameterIndex(), 5);
  m.fitFlags[0] = m.fitFlags[4] = 1;
  m.fitFlags[7] = 1;  // above every parameter in use
  EXPECT_EQ(m.NumberOfFreeParameters(), 2);
  m.A[0] = 1.5;
  m.A[4] = 25;
  double p[2];
  // Free parameters are packed in index order, so p[0] is A[0] and p[1] is A[4]. SetFreeParameters
  // unpacks them the same way.
  m.GetFreeParameters(p, 2);
  EXPECT_EQ(p[0], 1.5);
  EXPECT_EQ(p[1], 25);
  const double q[2] = {2.5, 30};
  m.SetFreeParameters(q, 2);
  EXPECT_EQ(m.A[0], 2.5);
  EXPECT_EQ(m.A[4], 30);
  EXPECT_EQ(m.A[7], 0.0);

  // The gating expression counts only while it is used.
  m.SetGatingCurrentFunction("A[9]*p[0]");
  EXPECT_EQ(m.HighestParameterIndex(), 5);
  m.SetUseGatingCurrent(1);
  EXPECT_EQ(m.HighestParameterIndex(), 10);
  // With A[9] in use the range reaches past index 7, so the flag set there counts now.
  EXPECT_EQ(m.NumberOfFreeParameters(), 3);
}

TEST_F(ModelTest, EvaluatingAnUnreadyModelSaysSo) {
  m.AddState(MakeState("0"));
  FunctionParser parser;
  auto tree = parser.Parse("x+1");
  // The tree is parsed apart from the model and stays owned by the test. With one state the model
  // is unready, so the result is 0 and a message is shown.
  EXPECT_EQ(m.EvaluateWithModel(tree.get(), 1.0, nullptr, nullptr), 0.0);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "NOT READY");
  EXPECT_FALSE(m.SetVoltage(0.0, true));
  EXPECT_EQ(m.RateAt(0.0, 0, 1), 0.0);
}

TEST_F(ModelTest, ACopyOwnsItsTrees) {
  BuildModel(m, 2, {{0, 1, "A[1]+x"}, {1, 0, "2"}});
  m.AddVariable("x*3");
  auto copy = std::make_unique<Model>(m);
  m.Clear();  // frees the original's trees (AddressSanitizer watches the copy)
  ASSERT_TRUE(copy->IsReady());
  // Set after copying and clearing, so the result 1 + 4 = 5 shows that the copy evaluates its own
  // tree with its own parameters.
  copy->A[1] = 1;
  EXPECT_EQ(copy->RateAt(4.0, 0, 1), 5.0);
  ModelState state;
  ASSERT_TRUE(copy->GetState(1, state));
  EXPECT_EQ(state.current.Text(), "1");
  EXPECT_FALSE(state.current.HasTree()) << "copies of a state carry no trees";
}

}  // namespace
