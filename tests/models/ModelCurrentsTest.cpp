/*
 * Compares the currents, occupancies and simulated runs of Model with results reached another way:
 * Padé exponentials, closed two-state forms and balance fractions. A test builds a small model,
 * sets a voltage and then asks for a steady state, a relaxation, a driven trace or a random run.
 * The deterministic results are held close to rounding error, while the random runs use a fixed
 * seed and are judged by dwell statistics and charge bookkeeping. The scripted backend collects
 * the messages that the argument checks read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "ModelTestSupport.h"
#include "models/model/Model.h"
#include "platform/scripted/ScriptedBackend.h"

using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

// Elementary charge in coulombs; a flow of charges per second times this and 1e12 is a current in
// pA.
constexpr double kCharge = 1.60218e-19;

class ModelCurrentsTest : public ::testing::Test {
 protected:
  // CH82 (Colquhoun & Hawkes) at 100 nM agonist, states AR*, A2R*, AR, A2R, R;
  // rates in 1/s; the open states AR* and A2R* carry -1 pA.
  void BuildCh82() {
    const char* currents[5] = {"-1", "-1", "0", "0", "0"};
    for (const char* c : currents) m.AddState(MakeState(c));
    for (const RateSpec& r : Ch82Rates()) ASSERT_TRUE(m.SetRate(r.from, r.to, r.text, 0, 1));
    ASSERT_TRUE(m.IsReady());
    ASSERT_TRUE(m.SetVoltage(0.0, true));
  }
  // The one list feeds both the model and the reference matrix, so the two cannot drift apart. The
  // texts go through the model's own parser, "2/3" included.
  static std::vector<RateSpec> Ch82Rates() {
    return {{0, 1, "50"},    {0, 2, "3000"}, {1, 0, "2/3"},     {1, 3, "500"},   {2, 0, "15"},
            {2, 3, "50"},    {2, 4, "2000"}, {3, 1, "15000"},   {3, 2, "4000"},  {4, 2, "10"}};
  }
  static Matrix Ch82Matrix() {
    Matrix r(5, std::vector<double>(5, 0.0));
    // std::stod stops at the first character that is no number and would read "2/3" as 2, hence
    // the special case. Another rate written as an expression needs its own case here.
    for (const RateSpec& s : Ch82Rates())
      r[static_cast<std::size_t>(s.from)][static_cast<std::size_t>(s.to)] =
          s.text == "2/3" ? 2.0 / 3.0 : std::stod(s.text);
    return r;
  }

  // Two states, a = 0 -> 1, b = 1 -> 0, currents 0 and 1.
  void BuildTwoStates(const std::string& a, const std::string& b) {
    // The current equals the state number, so the mean current is the open probability and a
    // single-channel sample can be compared with a state index.
    m.AddState(MakeState("0", "C"));
    m.AddState(MakeState("1", "O"));
    m.SetRate(0, 1, a, 0, 1);
    m.SetRate(1, 0, b, 0, 1);
  }

  // The order matters: guard refers to ui, and members are destroyed in reverse, so m goes first,
  // then the guard, then the backend.
  ScriptedBackend ui;
  ScopedBackend guard{ui};
  Model m;
};

TEST_F(ModelCurrentsTest, Ch82SteadyStateAndTransitionsMatchIndependentForms) {
  BuildCh82();
  double current = 0, p[5];
  ASSERT_TRUE(m.GetSteadyState(current, p, nullptr));
  // Detailed balance around the one cycle gives these exact fractions.
  const double expected[5] = {2, 150, 400, 5, 80000};
  // The weights balance pair by pair, for example 2 * 3000 = 400 * 15 between states 0 and 2, and
  // 150 * 500 = 5 * 15000 between 1 and 3. The tolerance is relative, so the small fraction
  // 2/80557 is checked as strictly as the large one.
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(p[i], expected[i] / 80557, 1e-10 * expected[i] / 80557) << i;
  EXPECT_NEAR(current, -152.0 / 80557, 1e-15);

  const Matrix q = Generator(Ch82Matrix());
  RowMatrix<double> P(5, 5);
  for (double t : {1e-4, 1e-3, 1e-2}) {
    ASSERT_TRUE(m.GroupProbabilitiesAt(t, P.RowPointers()));
    const Matrix e = PadeExp(q, t);
    for (int u = 0; u < 5; ++u)
      for (int v = 0; v < 5; ++v)
        EXPECT_NEAR(P[u][v], e[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)], 1e-10)
            << "t=" << t << " P[" << u << "][" << v << "]";
  }
  // scipy.linalg.expm(Q * 1e-3)[0], computed once as a second reference.
  ASSERT_TRUE(m.GroupProbabilitiesAt(1e-3, P.RowPointers()));
  // The reference digits stop at eight decimals, which sets the tolerance.
  EXPECT_NEAR(P[0][0], 0.04890547, 1e-8);
  EXPECT_NEAR(P[0][4], 0.67537532, 1e-8);

  // The relaxation from AR*.
  const double start[5] = {1, 0, 0, 0, 0};
  // One load serves all three times: t counts from the loaded start and not from the previous
  // call. Starting in state 0 makes row 0 of the exponential the expected distribution.
  ASSERT_TRUE(m.LoadOccupancies(start));
  for (double t : {1e-4, 1e-3, 1e-2}) {
    ASSERT_TRUE(m.GetStateAtTime(t, current, p));
    const Matrix e = PadeExp(q, t);
    for (int v = 0; v < 5; ++v) EXPECT_NEAR(p[v], e[0][static_cast<std::size_t>(v)], 1e-10) << t;
    EXPECT_NEAR(current, -(p[0] + p[1]), 1e-15);
  }
  // A chain in detailed balance has real eigenvalues, so no oscillating terms may appear.
  EXPECT_FALSE(m.HasComplexEigenvalues());
}

TEST_F(ModelCurrentsTest, CurrentTraceFollowsTheRelaxationAndRestartsAtAVoltageChange) {
  // a and b depend on the voltage: a = 100 + 1000 x, b = 300.
  BuildTwoStates("100+1000*x", "300");
  ASSERT_TRUE(m.SetVoltage(0.0, true));
  const double dt = 1e-4;
  const int n = 60;
  std::vector<double> V(n, 0.0), I(n);
  // The step raises a from 100 to 100 + 1000 * 0.2 = 300, which moves the open equilibrium from
  // 0.25 to 0.5.
  for (int i = 30; i < n; ++i) V[static_cast<std::size_t>(i)] = 0.2;
  const double p0[2] = {1, 0};
  double p[2];
  ASSERT_TRUE(m.CalcCurrentTrace(n, V.data(), dt, p0, p, I.data()));
  // p_open(t) from p_open(0) under rates a, b: equilibrium plus the decaying difference.
  auto open = [](double from, double a, double b, double t) {
    const double eq = a / (a + b);
    return eq + (from - eq) * std::exp(-(a + b) * t);
  };
  // Sample i is the current at the end of its interval: I[0] belongs to dt, not to time 0.
  for (int i = 0; i < 30; ++i)
    EXPECT_NEAR(I[static_cast<std::size_t>(i)], open(0.0, 100, 300, (i + 1) * dt), 1e-13) << i;
  const double reached = open(0.0, 100, 300, 30 * dt);
  // The occupancies carry over the step, and the clock restarts there: sample 30 lies (30 - 29) *
  // dt = one interval into the new voltage.
  for (int i = 30; i < n; ++i)
    EXPECT_NEAR(I[static_cast<std::size_t>(i)], open(reached, 300, 300, (i - 29) * dt), 1e-13) << i;
  EXPECT_NEAR(p[1], I[n - 1], 1e-15);
  EXPECT_NEAR(p[0] + p[1], 1.0, 1e-14);
}

// The gating current needs the rates between states, also when fast groups
// make the workspace's chain smaller than the state count.
TEST_F(ModelCurrentsTest, GatingCurrentUsesTheRatesBetweenStates) {
  // The fourth field marks the pair 0, 1 as fast, so states 0 and 1 merge into one group and state
  // 2 forms the other.
  BuildModel(m, 3, {{0, 1, "1000", 1}, {1, 0, "3000", 1}, {1, 2, "100*exp(x/25)"}, {2, 1, "50"}});
  m.useChannelCurrent = 0;
  m.useGatingCurrent = 1;
  ASSERT_TRUE(m.SetGatingCurrentFunction("AUTO"));
  ASSERT_EQ(m.NGroups(), 2);
  ASSERT_TRUE(m.SetVoltage(0.0, true));
  // The forward rate grows e-fold per 25 units of x and the reverse rate is constant, which AUTO
  // turns into one charge.
  EXPECT_NEAR(m.Charge(1, 2), 1.0, 1e-9);
  const double start[3] = {1, 0, 0};
  ASSERT_TRUE(m.LoadOccupancies(start));
  double current = 0, p[3];
  ASSERT_TRUE(m.GetStateAtTime(2e-3, current, p));
  EXPECT_NEAR(p[0] / p[1], 3.0, 1e-12) << "the fast pair is in equilibrium";
  // Both slow directions count, occupancy times rate times charge. The fast pair adds nothing,
  // since its rates do not depend on x.
  const double expected = kCharge * 1e12 * (p[1] * 100 * m.Charge(1, 2) + p[2] * 50 * m.Charge(2, 1));
  // Without this bound, two zero currents would pass the relative comparison below.
  EXPECT_GT(expected, 1e-9);
  EXPECT_NEAR(current, expected, 1e-12 * expected);

  double gating = -1;
  ASSERT_TRUE(m.GetSteadyState(current, p, &gating));
  EXPECT_NEAR(gating, 0.0, 1e-20) << "no net charge moves at equilibrium";
  EXPECT_EQ(current, gating);
}

TEST_F(ModelCurrentsTest, SimulatedDwellsFollowTheRates) {
  const double a = 100, b = 300;
  BuildTwoStates("100", "300");
  ASSERT_TRUE(m.SetVoltage(0.0, true));
  m.simulationSeed = 12345;
  const double dt = 1e-3;
  const int n = 700000;  // 700 s: about 1.05e5 dwells
  std::vector<double> trace(n);
  std::vector<int> states(n);
  std::vector<SimulationEvent> events;
  const double start[2] = {1, 0};
  // Three voltages go with two durations: the third segment takes the remaining 700 - 200 - 250 =
  // 250 s. The voltages are equal, so the boundaries must leave no mark on the dwells.
  const double voltages[3] = {0, 0, 0};
  const double durations[2] = {200.0, 250.0};  // the segment boundaries cut dwells
  ASSERT_TRUE(m.SimulateTrace(dt, n, 1, true, start, voltages, durations, trace.data(), true, &events, states.data()));
  // A cycle lasts 1/100 + 1/300 s on average, so 700 s hold about 52500 cycles of two dwells.
  ASSERT_GT(events.size(), 100000u);

  double total = 0, sum[2] = {0, 0};
  int count[2] = {0, 0};
  for (std::size_t e = 0; e < events.size(); ++e) {
    total += events[e].dwell;
    if (e + 1 == events.size()) continue;  // the last dwell is cut by the end
    sum[events[e].state] += events[e].dwell;
    ++count[events[e].state];
    // A dwell that spans a segment boundary must come out as one event; two events in the same
    // state would show that it was split.
    if (e > 0) EXPECT_NE(events[e].state, events[e - 1].state);
  }
  EXPECT_NEAR(total, n * dt, 1e-6);
  // The mean of about 52500 exponential dwells scatters by 1/sqrt(52500), or 0.44 percent, so 2
  // percent leaves more than four standard errors.
  EXPECT_NEAR(sum[0] / count[0], 1 / a, 0.02 / a);
  EXPECT_NEAR(sum[1] / count[1], 1 / b, 0.02 / b);
  EXPECT_EQ(events[0].state, 0) << "starts where the start distribution says";

  // The state trace is the state of the dwell that covers each sample time.
  std::size_t e = 0;
  double end = events[0].dwell;
  int mismatches = 0;
  for (int i = 0; i < n; ++i) {
    const double t = i * dt;
    while (t > end && e + 1 < events.size()) end += events[++e].dwell;
    // The dwell ends are running sums, so a sample this close to one may fall on either side.
    if (std::fabs(t - end) < 1e-9) continue;  // on a boundary: rounding decides
    if (states[static_cast<std::size_t>(i)] != events[e].state) ++mismatches;
    if (trace[static_cast<std::size_t>(i)] != states[static_cast<std::size_t>(i)]) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);

  // The same seed gives the same run.
  std::vector<double> again(n);
  // The seed is not set again, so a run must start from simulationSeed itself. Leaving out the
  // events and states must not change the random draws either.
  ASSERT_TRUE(m.SimulateTrace(dt, n, 1, true, start, voltages, durations, again.data(), false, nullptr, nullptr));
  EXPECT_TRUE(again == trace);
}

TEST_F(ModelCurrentsTest, GroupJumpsCarryTheChargeOfTheirStateTransitions) {
  BuildModel(m, 3, {{0, 1, "1000", 1}, {1, 0, "3000", 1}, {1, 2, "100*exp(x/25)"}, {2, 1, "50"}});
  m.useChannelCurrent = 0;
  m.useGatingCurrent = 1;
  ASSERT_TRUE(m.SetGatingCurrentFunction("AUTO"));
  ASSERT_TRUE(m.SetVoltage(0.0, true));
  m.simulationSeed = 7;
  const double dt = 1e-4;
  const int n = 20000;
  std::vector<double> trace(n);
  std::vector<SimulationEvent> events;
  // The start distribution has one entry per group, not per state: two here for three states. The
  // event states below are group numbers too.
  const double start[2] = {1, 0};
  ASSERT_TRUE(m.SimulateTraceAtVoltage(dt, n, 1, false, start, 0.0, 0.5, trace.data(), true, &events, nullptr));
  int net = 0;
  // Event 0 is the starting dwell and no jump, so the count begins at 1.
  for (std::size_t e = 1; e < events.size(); ++e) net += events[e].state == 1 ? 1 : -1;
  // A run without jumps would match zero charge with zero net and prove nothing.
  ASSERT_GT(events.size(), 20u);
  // Every jump from group 0 to group 1 moves one elementary charge, every
  // jump back minus one; the pulses carry exactly that.
  const double charge = std::accumulate(trace.begin(), trace.end(), 0.0) * dt * 1e-12 / kCharge;
  EXPECT_NEAR(charge, net, 1e-9);
}

TEST_F(ModelCurrentsTest, SimulationArgumentsAreChecked) {
  BuildTwoStates("1", "1");
  ASSERT_TRUE(m.SetVoltage(0.0, true));
  double trace[4];
  const double start[2] = {1, 0};
  // One argument is wrong per call, so the three messages identify the checks in call order.
  EXPECT_FALSE(m.SimulateTraceAtVoltage(1e-60, 4, 1, true, start, 0, 0, trace, false, nullptr, nullptr));
  EXPECT_FALSE(m.SimulateTraceAtVoltage(1e-3, 0, 1, true, start, 0, 0, trace, false, nullptr, nullptr));
  EXPECT_FALSE(m.SimulateTraceAtVoltage(1e-3, 4, 0, true, start, 0, 0, trace, false, nullptr, nullptr));
  ASSERT_EQ(ui.Messages().size(), 3u);
  EXPECT_EQ(ui.Messages()[0].text, "Sample time too small; <1e-50");
  EXPECT_EQ(ui.Messages()[1].text, "NPoints<1");
  EXPECT_EQ(ui.Messages()[2].text, "NChannels<1");

  Model big;
  std::vector<RateSpec> chain;
  // The chain of 51 states is accepted as a model and takes a voltage; the refusal comes from the
  // simulation alone.
  for (int i = 0; i < 50; ++i) chain.push_back({i, i + 1, "1"});
  BuildModel(big, 51, chain);
  ASSERT_TRUE(big.IsReady());
  ASSERT_TRUE(big.SetVoltage(0.0, true));
  std::vector<double> bigStart(51, 0.0);
  bigStart[0] = 1;
  EXPECT_FALSE(big.SimulateTraceAtVoltage(1e-3, 4, 1, true, bigStart.data(), 0, 0, trace, false, nullptr, nullptr));
  EXPECT_EQ(ui.Messages().back().text, "too  many states");
}

}  // namespace
