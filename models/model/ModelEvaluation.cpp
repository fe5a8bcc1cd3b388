// The model's expressions turned into numbers at one voltage: variables,
// state currents and sigmas, the equilibrium inside each group, the rates
// between groups (handed to the workspace) and the transition charges.
#include <cmath>

#include "models/model/Model.h"
#include "platform/MessageBoxes.h"

namespace {

// Charges are counted in elementary charges from the slope of ln k over one
// volt of the rate expression's x, scaled by 25 (about kT/e in mV).
constexpr double kChargeSlopeFactor = 25.0;
// 1.60218e-19 C times 1e12: gating currents in pA for rates in 1/s.
constexpr double kGatingCurrentFactor = Model::kElementaryCharge * 1e12;

}  // namespace

// Brings the whole model to V, in an order the steps depend on: variables first, because the other
// expressions read them, then state currents and sigmas, then the fractions inside each group,
// which weight the rates between groups. Loaded occupancies are dropped, so LoadOccupancies has to
// follow each call before GetStateAtTime works. With a single group the workspace is not used.
bool Model::SetVoltage(double V, bool withEquilibrium) {
  voltage_ = V;
  occupanciesLoaded_ = 0;
  complexEigenvalues_ = false;
  if (!IsReady()) return false;
  EvaluateVariables(V);
  EvaluateStates(V);
  for (int g = 0; g < nGroups_; ++g) EvaluateGroupEquilibrium(g, V);
  if (nGroups_ > 1) {
    markov_.InitMarkov(nGroups_);
    double** R = markov_.RateMatrix();
    markov_.ZeroMatrix(R);
    for (int i = 0; i < nGroups_; ++i)
      for (int j = 0; j < nGroups_; ++j)
        if (i != j) R[i][j] = GroupRate(V, i, j);
    // Derivatives passes false because it reads only the matrix filled above; equilibrium and
    // occupancies need the rates handed over here.
    if (withEquilibrium) markov_.SetRates(R);
  }
  // Relies on voltage_ being set already, since RateCharge evaluates at voltage_ and at voltage_ +
  // 1.
  ComputeChargeMatrices();
  // The charges evaluate the variables at other voltages.
  EvaluateVariables(V);
  EvaluateStates(V);
  evaluated_ = 1;
  return true;
}

// Filled in ascending order, so a variable sees the values at V of those before it, while later
// ones still hold their previous values. V is passed undivided, unlike for states and rates.
void Model::EvaluateVariables(double V) {
  for (int i = 0; i < nVariables_; ++i)
    W_[static_cast<std::size_t>(i)] = variables_[static_cast<std::size_t>(i)].Evaluate(V, Tables(nullptr, nullptr));
}

void Model::EvaluateStates(double V) {
  // With stateVoltageScale 25, a voltage of -50 reaches the expressions as x = -2.
  const double x = V / stateVoltageScale;
  const ExprTables t = Tables(nullptr, nullptr);
  for (int i = 0; i < nStates_; ++i) {
    ModelState& s = states_[static_cast<std::size_t>(i)];
    s.currentValue = s.current.Evaluate(x, t);
    s.sigmaValue = s.sigma.Evaluate(x, t);
  }
}

// Missing and inactive transitions both count as rate 0. The expression reads the variables as
// last evaluated, so the caller must have evaluated them at the same V.
double Model::StateRate(int from, int to, double V) const {
  const ModelRate* r = Rate(from, to);
  if (!r || !r->active) return 0.0;
  return r->rate.Evaluate(V / rateVoltageScale, Tables(nullptr, nullptr));
}

// Needs the results of EvaluateStates at the same V, because the group's current and sigma are
// averages of the members' values.
void Model::EvaluateGroupEquilibrium(int g, double V) {
  FastEquilibriumGroup& group = groups_[static_cast<std::size_t>(g)];
  const int m = group.memberCount;
  if (m == 1) {
    const ModelState& s = states_[static_cast<std::size_t>(group.members[0])];
    group.fractions[0] = 1.0;
    group.current = s.currentValue;
    group.sigma = s.sigmaValue;
    return;
  }
  // A local workspace is used so that markov_, which holds the rates between groups, is not
  // disturbed.
  Markov inner;
  inner.InitMarkov(m);
  double** R = inner.RateMatrix();
  inner.ZeroMatrix(R);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j)
      if (i != j)
        R[i][j] = StateRate(group.members[static_cast<std::size_t>(i)], group.members[static_cast<std::size_t>(j)], V);
  inner.SetRates(R);
  inner.GetEquilibrium(group.fractions.data());
  // Averages weighted by the fractions: fractions 0.25 and 0.75 with currents 0 and 4 give 3.
  group.current = group.sigma = 0.0;
  for (int i = 0; i < m; ++i) {
    const ModelState& s = states_[static_cast<std::size_t>(group.members[static_cast<std::size_t>(i)])];
    group.current += group.fractions[static_cast<std::size_t>(i)] * s.currentValue;
    group.sigma += group.fractions[static_cast<std::size_t>(i)] * s.sigmaValue;
  }
}

// The rate out of each member of gi, summed over the members of gj, is weighted by that member's
// fraction. Fractions 0.25 and 0.75 with rates 8 and 4 give 2 + 3 = 5. The fractions must already
// belong to V.
double Model::GroupRate(double V, int gi, int gj) const {
  const FastEquilibriumGroup& a = groups_[static_cast<std::size_t>(gi)];
  const FastEquilibriumGroup& b = groups_[static_cast<std::size_t>(gj)];
  double total = 0.0;
  for (int s = 0; s < a.memberCount; ++s) {
    double out = 0.0;
    for (int t = 0; t < b.memberCount; ++t)
      out += StateRate(a.members[static_cast<std::size_t>(s)], b.members[static_cast<std::size_t>(t)], V);
    total += a.fractions[static_cast<std::size_t>(s)] * out;
  }
  return total;
}

double Model::RateAt(double V, int from, int to) {
  if (nStates_ < 2 || !IsReady() || !IsState(from) || !IsState(to) || from == to) return 0.0;
  // The query moves the model itself to V and drops loaded occupancies; the other methods here
  // that call SetVoltage do the same.
  SetVoltage(V, true);
  return StateRate(from, to, V);
}

double Model::GroupRateAt(double V, int fromGroup, int toGroup) {
  if (!IsReady() || fromGroup == toGroup || fromGroup < 0 || toGroup < 0 || fromGroup >= nGroups_ ||
      toGroup >= nGroups_)
    return 0.0;
  SetVoltage(V, true);
  return GroupRate(V, fromGroup, toGroup);
}

double Model::GroupCurrentAt(double V, int group) {
  if (!IsReady() || !evaluated_ || group < 0 || group >= nGroups_) return 0.0;
  SetVoltage(V, true);
  return groups_[static_cast<std::size_t>(group)].current;
}

double Model::GroupSigma(int group) const {
  if (!IsReady() || !evaluated_ || group < 0 || group >= nGroups_) return 0.0;
  return groups_[static_cast<std::size_t>(group)].sigma;
}

double Model::StateCurrentAt(double V, int state) {
  if (!IsReady() || !evaluated_ || !IsState(state)) return 0.0;
  SetVoltage(V, true);
  return states_[static_cast<std::size_t>(state)].currentValue;
}

double Model::StateSigmaAt(double V, int state, bool reevaluate) {
  if (!IsReady() || !evaluated_ || !IsState(state)) return 0.0;
  if (reevaluate) {
    SetVoltage(V, true);
    return states_[static_cast<std::size_t>(state)].sigmaValue;
  }
  // Without reevaluation the model stays at its voltage and keeps its loaded occupancies; only x
  // follows V, while the variables keep their last values.
  return states_[static_cast<std::size_t>(state)].sigma.Evaluate(V / stateVoltageScale, Tables(nullptr, nullptr));
}

bool Model::CalcInitialProbabilities(double V, double* p) {
  if (nStates_ < 2 || !IsReady() || !evaluated_) return false;
  const double x = V / stateVoltageScale;
  const ExprTables t = Tables(nullptr, nullptr);
  double sum = 0.0;
  for (int i = 0; i < nStates_; ++i) {
    // Negative results count as 0, and so does NaN, because max returns its first argument when
    // the comparison fails. Values 1, 3 and -2 become 1, 3 and 0, then 0.25, 0.75 and 0 after the
    // division.
    p[i] = std::max(0.0, states_[static_cast<std::size_t>(i)].initialProbability.Evaluate(x, t));
    sum += p[i];
  }
  // Refuses a sum that cannot be divided by; p then holds the undivided values.
  if (std::fabs(sum) < 1e-300 || !std::isfinite(sum)) {
    AlertBox("Initial popen = 0 ");
    return false;
  }
  for (int i = 0; i < nStates_; ++i) p[i] /= sum;
  return true;
}

double Model::EvaluateWithModel(const ExprNode* tree, double x, const double* p, const double* const* R) const {
  if (!tree) return 0.0;
  if (!IsReady()) {
    ReportError("NOT READY");
    return 0.0;
  }
  return tree->Evaluate(x, Tables(p, R));
}

// Without the automatic switch the expression's value is returned as it is, with no charge factor.
// Otherwise each state adds its occupancy times the sum of charge times rate over its exits: p =
// 1, charge 2 and rate 1000 per second give 2000 * 1.60218e-7, about 3.2e-4 pA.
double Model::GatingCurrent(double V, const double* p, const double* const* R) {
  if (!autoGatingCurrent) return EvaluateWithModel(gating_.Tree(), V, p, R);
  double total = 0.0;
  for (int i = 0; i < nStates_; ++i) {
    double flow = 0.0;
    for (int j = 0; j < nStates_; ++j)
      if (j != i) flow += Charge(i, j) * R[i][j];
    total += p[i] * flow;
  }
  return total * kGatingCurrentFactor;
}

// The rates between states at V (active transitions only), which the
// gating current needs whatever the groups are.
const double* const* Model::StateRates(double V) {
  // The returned rows belong to stateRates_, so the next call overwrites them.
  stateRates_.Resize(nStates_, nStates_);
  for (int i = 0; i < nStates_; ++i)
    for (int j = 0; j < nStates_; ++j) stateRates_[i][j] = i == j ? 0.0 : StateRate(i, j, V);
  return stateRates_.RowPointers();
}

// Takes one value per state but keeps only group sums. Members at 0.1 and 0.3 load as 0.4, and
// with fractions of 0.5 each they come back as 0.2 and 0.2.
bool Model::LoadOccupancies(const double* p) {
  if (!evaluated_) return false;
  occupanciesLoaded_ = 1;
  if (nGroups_ == 1) return true;
  std::vector<double> sums(static_cast<std::size_t>(nGroups_), 0.0);
  for (int g = 0; g < nGroups_; ++g) {
    const FastEquilibriumGroup& group = groups_[static_cast<std::size_t>(g)];
    for (int m = 0; m < group.memberCount; ++m) sums[static_cast<std::size_t>(g)] += p[group.members[static_cast<std::size_t>(m)]];
  }
  markov_.SetInitialOccupancies(sums.data());
  if (markov_.HasComplexEigenvalues()) complexEigenvalues_ = true;
  return true;
}

// P is indexed by group, not by state, and needs nGroups_ rows and columns.
bool Model::GroupProbabilitiesAt(double t, double** P) {
  if (!evaluated_) return false;
  if (nGroups_ == 1) {
    P[0][0] = 1.0;
    return true;
  }
  markov_.GetTransitionMatrix(t, P);
  return true;
}

// p and dpdt hold one value per group. When the model is not ready, dpdt is left unwritten.
void Model::Derivatives(double /*time*/, const double* p, double* dpdt, double V) {
  if (!SetVoltage(V, false)) return;
  if (nGroups_ < 2) {
    if (nGroups_ == 1) dpdt[0] = 0.0;
    return;
  }
  double** Q = markov_.RateMatrix();
  for (int i = 0; i < nGroups_; ++i) {
    double in = 0.0, out = 0.0;
    for (int j = 0; j < nGroups_; ++j) {
      if (j == i) continue;
      in += p[j] * Q[j][i];
      // Q[i][j] is the rate from i to j. With p = (1, 0) and Q[0][1] = 5 the derivatives are -5
      // and 5; what leaves one group enters another, so they sum to 0.
      out += Q[i][j];
    }
    dpdt[i] = in - p[i] * out;
  }
}

// ---------------------------------------------------------------- charges

double Model::Charge(int a, int b) const {
  if (a == b || !IsState(a) || !IsState(b)) return 0.0;
  // Only the lower triangle is read; the opposite direction carries the same charge with the sign
  // reversed.
  return b < a ? charge_[a][b] : -charge_[b][a];
}

double Model::RateValue(int a, int b, double V) {
  if (a == b || !IsState(a) || !IsState(b)) return 0.0;
  const ModelRate* r = Rate(a, b);
  if (!r || !r->active || !r->rate.HasTree()) return 0.0;
  // Leaves the variables at this V, which is why SetVoltage evaluates them again after the
  // charges.
  EvaluateVariables(V);
  // Undivided by rateVoltageScale, unlike every other rate evaluation.
  return r->rate.Evaluate(V, Tables(nullptr, nullptr));
}

double Model::RateCharge(int a, int b) {
  const double k0 = RateValue(a, b, voltage_);
  // Written as a negated comparison so that NaN is caught along with 0 and negative rates, whose
  // logarithm is of no use.
  if (!(k0 > 0.0)) return 0.0;
  const double k1 = RateValue(a, b, voltage_ + 1.0);
  if (!(k1 > 0.0)) return 0.0;
  // For a rate of exp(x / 25) the logarithm rises by 0.04 over the step, and 25 * 0.04 gives a
  // charge of 1.
  return kChargeSlopeFactor * (std::log(k1) - std::log(k0));
}

double Model::TransitionCharge(int a, int b, double& fraction) {
  fraction = 0.0;
  if (a == b || !IsState(a) || !IsState(b) || !AreConnected(a, b)) return 0.0;
  const double forward = RateCharge(a, b);
  // The two directions normally have slopes of opposite sign, so the difference adds their sizes:
  // 0.6 forward and -0.4 back give z = 1 and fraction 0.6.
  const double z = forward - RateCharge(b, a);
  if (std::fabs(z) > 1e-100) fraction = forward / z;
  return z;
}

void Model::ComputeChargeMatrices() {
  // With either switch off the matrices keep their former contents, so after switching on,
  // SetVoltage has to run before Charge is used.
  if (!useGatingCurrent || !autoGatingCurrent) return;
  for (int i = 0; i < nStates_; ++i) {
    charge_[i][i] = 0.0;
    fraction_[i][i] = 0.0;
    for (int j = 0; j < i; ++j) {
      double f = 0.0;
      const double z = TransitionCharge(i, j, f);
      charge_[i][j] = z;
      charge_[j][i] = -z;
      fraction_[i][j] = f;
      // The way back has the rest of the charge: for 0.6 and -0.4 it is -0.4 / -1 = 0.4, which is
      // 1 - 0.6. A charge of practically 0 has no such division, and both fractions are 0.
      fraction_[j][i] = std::fabs(z) > 1e-100 ? 1.0 - f : 0.0;
    }
  }
}
