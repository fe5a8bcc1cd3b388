// The gating current of a cell whose channels are integrated over the
// model's groups: the charges belong to the transitions between states.
#include <vector>

#include "models/model/Model.h"

double Model::GatingCurrentOfGroups(double V, const double* groupOccupancies) {
  if (!evaluated_ || nStates_ < 1) return 0.0;
  std::vector<double> p(static_cast<std::size_t>(nStates_), 0.0);
  OccupanciesFromGroups(groupOccupancies, p.data());
  return GatingCurrent(V, p.data(), StateRates(V));
}
