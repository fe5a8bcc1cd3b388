// Deterministic currents of the model: the steady state at the evaluated
// voltage, the state at a time after loaded occupancies, and the response
// to a sequence of voltages.
#include <vector>

#include "models/model/Model.h"

// Each member state gets its group's occupancy times its fraction.
void Model::OccupanciesFromGroups(const double* groupOccupancies, double* p) const {
  for (int g = 0; g < nGroups_; ++g) {
    const FastEquilibriumGroup& group = groups_[static_cast<std::size_t>(g)];
    for (int m = 0; m < group.memberCount; ++m)
      p[group.members[static_cast<std::size_t>(m)]] =
          groupOccupancies[g] * group.fractions[static_cast<std::size_t>(m)];
  }
}

// The total current for these occupancies, with the switches and the divisor.
double Model::CurrentOf(const double* groupOccupancies, const double* p, double* gatingPart) {
  double current = 0.0;
  double gating = 0.0;
  if (useChannelCurrent)
    for (int g = 0; g < nGroups_; ++g) current += groupOccupancies[g] * groups_[static_cast<std::size_t>(g)].current;
  if (useGatingCurrent) {
    gating = GatingCurrent(voltage_, p, StateRates(voltage_));
    current += gating;
  }
  if (currentScale != 0.0) {
    current /= currentScale;
    gating /= currentScale;
  }
  if (gatingPart) *gatingPart = gating;
  return current;
}

bool Model::GetSteadyState(double& current, double* p, double* gatingPart) {
  current = 0.0;
  if (gatingPart) *gatingPart = 0.0;
  if (!evaluated_) return false;
  std::vector<double> groupOccupancies(static_cast<std::size_t>(nGroups_), 1.0);
  if (nGroups_ > 1) markov_.GetEquilibrium(groupOccupancies.data());
  OccupanciesFromGroups(groupOccupancies.data(), p);
  current = CurrentOf(groupOccupancies.data(), p, gatingPart);
  return true;
}

bool Model::GetStateAtTime(double t, double& current, double* p) {
  if (!evaluated_ || !occupanciesLoaded_) return false;
  std::vector<double> groupOccupancies(static_cast<std::size_t>(nGroups_), 1.0);
  if (nGroups_ > 1) markov_.GetOccupancies(t, groupOccupancies.data());
  OccupanciesFromGroups(groupOccupancies.data(), p);
  current = CurrentOf(groupOccupancies.data(), p, nullptr);
  return true;
}

bool Model::CalcCurrentTrace(int nPoints, const double* voltages, double dt, const double* p0, double* p,
                             double* currents) {
  if (nStates_ < 2 || !IsReady() || !evaluated_) return false;
  std::copy(p0, p0 + nStates_, p);
  double previous = -1e300;
  int since = 0;  // samples since the last voltage change
  for (int i = 0; i < nPoints; ++i) {
    if (voltages[i] != previous) {
      if (!SetVoltage(voltages[i], true)) return false;
      LoadOccupancies(p);
      since = 0;
      previous = voltages[i];
    }
    ++since;
    // The first sample after a change lies one interval after it.
    GetStateAtTime(since * dt, currents[i], p);
  }
  return true;
}
