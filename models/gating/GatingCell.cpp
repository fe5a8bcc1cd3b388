// Simulation of the gating cell: the membrane potential and the gating
// charge (or the model's group occupancies) integrated over each test pulse.
#include "models/gating/GatingCell.h"

#include <algorithm>
#include <cmath>

#include "models/model/Model.h"
#include "platform/Keys.h"

GatingCell::GatingCell() : pollKey([] { return PollKey(); }) {}

GatingCell::~GatingCell() = default;

// The integrator and the work arrays are not copied. Prepare gives the integrator this cell's
// address, so a copied one would call back into the source cell; Prepare sets it up again for each
// trace.
GatingCell::GatingCell(const GatingCell& other)
    : GatingCellSettings(other),
      ivSet(other.ivSet),
      tailSet(other.tailSet),
      pollKey(other.pollKey) {
  CopyParameters(other);
}

GatingCell& GatingCell::operator=(const GatingCell& other) {
  if (this == &other) return *this;
  static_cast<GatingCellSettings&>(*this) = other;
  ivSet = other.ivSet;
  tailSet = other.tailSet;
  pollKey = other.pollKey;
  CopyParameters(other);
  return *this;
}

// Both copy operations depend on this list: a parameter declared in GatingCell and missing here
// would keep its old value after an assignment.
void GatingCell::CopyParameters(const GatingCell& from) {
  dataSet.CopyScalars(from.dataSet);
  qMax = from.qMax;
  fitQMax = from.fitQMax;
  alpha0 = from.alpha0;
  zAlpha = from.zAlpha;
  beta0 = from.beta0;
  zTotal = from.zTotal;
  fitAlpha0 = from.fitAlpha0;
  fitZAlpha = from.fitZAlpha;
  fitBeta0 = from.fitBeta0;
  fitZTotal = from.fitZTotal;
  maxIterations = from.maxIterations;
  stepSize = from.stepSize;
  testDuration = from.testDuration;
  testVoltage = from.testVoltage;
  zBeta = from.zBeta;
  zK = from.zK;
  k = from.k;
  kFraction = from.kFraction;
  kBackward = from.kBackward;
  fitZK = from.fitZK;
  fitK = from.fitK;
  useK = from.useK;
  variant = from.variant;
  bestSD = from.bestSD;
  freeCount = from.freeCount;
}

void GatingCell::CopyIVAndTailScalars(const GatingCell& from) {
  ivSet.CopyScalars(from.ivSet);
  tailSet.CopyScalars(from.tailSet);
}

// At V = 0 the rates are alpha0 and beta0 and K equals k. With K = 3, kKBeforeForward leaves 3/4
// of alpha and kKAfterBackward 1/4 of beta; other variants use the plain rates. zBeta is derived
// in Prepare, so it is current only after that has run.
void GatingCell::RateFactors(double V, double& alpha, double& beta) const {
  alpha = alpha0 * std::exp(zAlpha * V / kThermalVoltage);
  beta = beta0 * std::exp(-zBeta * V / kThermalVoltage);
  const double K = k * std::exp(zK * V / kThermalVoltage);
  if (variant == kKBeforeForward) alpha *= K / (1.0 + K);
  else if (variant == kKAfterBackward) beta /= 1.0 + K;
}

double GatingCell::SteadyCharge(double V) const {
  double alpha = 0, beta = 0;
  RateFactors(V, alpha, beta);
  return qMax * alpha / (alpha + beta);
}

void GatingCell::TwoStateDerivatives(double, const double* y, double* dydx, void* user) {
  const GatingCell& cell = *static_cast<const GatingCell*>(user);
  double alpha = 0, beta = 0;
  cell.RateFactors(y[0], alpha, beta);
  // The charge comes first, because its derivative is the gating current that the membrane
  // equation below subtracts.
  dydx[1] = alpha * cell.qMax - (alpha + beta) * y[1];
  dydx[0] = cell.d_.cIn - cell.d_.cLeak * y[0] - cell.d_.cQ * dydx[1];
}

// The model's gating current is in pA per transporter; the membrane takes
// amperes, so qMax transporters of charge z behave as a two-state cell of
// qMax * z elementary charges.
void GatingCell::MarkovDerivatives(double t, const double* y, double* dydx, void* user) {
  GatingCell& cell = *static_cast<GatingCell*>(user);
  Model& model = *cell.model_;
  const double V = y[0];
  model.Derivatives(t, y + 1, dydx + 1, V);
  const double gating = model.GatingCurrentOfGroups(V, y + 1) * 1e-12;
  dydx[0] = cell.d_.cIn - cell.d_.cLeak * V - cell.d_.cQ * cell.qMax * gating;
}

// Call it with testVoltage already set, since cIn is derived from it here. A null model selects
// the two-state cell with potential and charge as its state; otherwise the state is the potential
// followed by one occupancy per group.
bool GatingCell::Prepare(double vHold, Model* model) {
  const int points = dataSet.pointCount;
  if (points < 1) return false;
  zBeta = zTotal - zAlpha;
  d_.gs = 1.0 / (dataSet.rs * dataSet.cm * 1e-6);
  d_.gm = 1.0 / (dataSet.rm * dataSet.cm * 1e-6);
  d_.cIn = d_.gs * testVoltage;
  d_.cLeak = d_.gs + d_.gm;
  d_.cQ = 1.0 / (dataSet.cm * 1e-15);
  const std::size_t room = static_cast<std::size_t>(points) + (model ? 100u : 0u);
  // The four arrays grow together and never shrink, so the size of one stands for all, and entries
  // past pointCount can be left from a longer run.
  if (current_.size() < room) {
    time_.resize(room);
    potential_.resize(room);
    current_.resize(room);
    leak_.resize(room);
  }
  const double dt = dataSet.dt;
  // The resting potential of the divider formed by rs and rm: vHold = -100 with rm = 95 and rs = 5
  // gives -95.
  const double v0 = vHold * dataSet.rm / (dataSet.rm + dataSet.rs);
  model_ = model;
  if (!model) {
    integrator_.Setup(2, nullptr, nullptr, nullptr, dt / 10, 1e-7, dt / 10, 0.0, TwoStateDerivatives, this);
    state_ = {v0, SteadyCharge(v0)};
    return true;
  }
  const int groups = model->NGroups();
  if (!model->IsReady() || groups < 1 || groups > kMaxGroups) return false;
  integrator_.Setup(groups + 1, nullptr, nullptr, nullptr, dt / 10, 1e-7, dt / 10, 0.0, MarkovDerivatives, this);
  if (!model->SetVoltage(v0, true)) return false;
  std::vector<double> p(static_cast<std::size_t>(model->NStates()), 0.0);
  double current = 0.0;
  model->GetSteadyState(current, p.data(), nullptr);
  // The integration runs over the groups: each starts with the sum of its members.
  state_.assign(static_cast<std::size_t>(groups) + 1, 0.0);
  state_[0] = v0;
  for (int g = 0; g < groups; ++g) {
    const FastEquilibriumGroup& group = model->Group(g);
    for (int m = 0; m < group.memberCount; ++m)
      state_[static_cast<std::size_t>(g) + 1] += p[static_cast<std::size_t>(group.members[static_cast<std::size_t>(m)])];
  }
  return true;
}

// Each sample is stored before its step, so sample 0 is the resting state at time 0. The current
// is the one through the series resistance, and odeint advances state_ in place.
bool GatingCell::SimulateTrace(Model* model) {
  if (!Prepare(dataSet.vHold, model)) return false;
  const double dt = dataSet.dt;
  time_[0] = 0.0;
  for (int j = 0; j < dataSet.pointCount; ++j) {
    const std::size_t u = static_cast<std::size_t>(j);
    potential_[u] = state_[0];
    current_[u] = (testVoltage - state_[0]) / 1e9 / dataSet.rs;
    integrator_.odeint(state_.data(), time_[u], time_[u] + dt, nullptr, nullptr);
    if (u + 1 < time_.size()) time_[u + 1] = time_[u] + dt;
  }
  return true;
}

void GatingCell::SimulateRows(GatingDataSet& target, Model* model) {
  const int points = dataSet.pointCount;
  if (points < 1 || dataSet.traceCount < 1 ||
      target.fit.size() < static_cast<std::size_t>(dataSet.traceCount) * static_cast<std::size_t>(points))
    return;
  const bool leak = dataSet.leakSubtraction != 0;
  if (leak) {
    testVoltage = dataSet.vTestLeak;
    const double vHold = dataSet.vHold;
    // SimulateTrace takes its holding potential from dataSet, so the leak value is swapped in for
    // one trace and put back before the test pulses.
    dataSet.vHold = dataSet.vHoldLeak;
    SimulateTrace(model);
    dataSet.vHold = vHold;
    // Kept apart because the next SimulateTrace overwrites current_.
    std::copy_n(current_.begin(), points, leak_.begin());
  }
  for (int i = 0; i < dataSet.traceCount; ++i) {
    testVoltage = dataSet.firstVTest + i * dataSet.deltaV;
    SimulateTrace(model);
    double* row = target.fit.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(points);
    // Scales the leak trace to the size of the test step: a step from -80 to 20 against a leak
    // step from -120 to -100 gives 100 / 20 = 5.
    const double factor = (testVoltage - dataSet.vHold) / (dataSet.vTestLeak - dataSet.vHoldLeak);
    for (int j = 0; j < points; ++j) {
      const std::size_t u = static_cast<std::size_t>(j);
      row[j] = leak ? current_[u] - factor * leak_[u] : current_[u];
    }
  }
}

bool GatingCell::SimulateSet(Model* model) {
  if (dataSet.pointCount < 1 || dataSet.traceCount < 1) return false;
  SimulateRows(dataSet, model);
  return true;
}

bool GatingCell::SimulateIVAndTail(Model* model) {
  for (GatingDataSet* set : {&ivSet, &tailSet}) {
    if (!set->HasMatrices()) return false;
    // SimulateRows takes pulses and sizes from dataSet and only the output rows from its target,
    // so each set's scalars go in first. Afterwards dataSet holds those of the last set simulated.
    dataSet.CopyScalars(*set);
    SimulateRows(*set, model);
  }
  return true;
}
