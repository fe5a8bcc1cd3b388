// Fits of the gating cell: the sum of squared differences between recorded
// and simulated families, minimised by the simplex over the flagged values.
#include <algorithm>

#include "fitting/Simplex.h"
#include "models/gating/GatingCell.h"
#include "models/markov/ModelFitParameters.h"
#include "models/model/Model.h"
#include "platform/MessageBoxes.h"

// Matrices smaller than the counts promise give 0, which is also the score of a perfect fit, so
// the fits check that matrices are present before they start.
double GatingCell::SumOfSquares(const GatingDataSet& set) const {
  const int points = set.pointCount;
  const std::size_t cells = static_cast<std::size_t>(std::max(set.traceCount, 0)) * static_cast<std::size_t>(std::max(points, 0));
  if (set.data.size() < cells || set.fit.size() < cells) return 0.0;
  double sum = 0.0;
  // Samples before firstCompared are skipped in every trace. With 500 points and firstCompared 10,
  // samples 10 to 498 count, 489 per trace.
  for (int i = 0; i < set.traceCount; ++i) {
    const std::size_t row = static_cast<std::size_t>(i) * static_cast<std::size_t>(points);
    // The last point of a trace is not compared.
    for (int j = std::max(set.firstCompared, 0); j <= points - 2; ++j) {
      const double d = set.data[row + static_cast<std::size_t>(j)] - set.fit[row + static_cast<std::size_t>(j)];
      sum += d * d;
    }
  }
  return sum;
}

// A zTotal below zAlpha would make zBeta negative. The huge score turns the simplex away from such
// a point without simulating it.
double GatingCell::ObjectiveSet() {
  if (zTotal < zAlpha) return kBad;
  SimulateSet();
  return SumOfSquares(dataSet);
}

// The simulation must run first because it fills the fit rows that are compared. The two sums are
// added without weights, so the family with more points or larger currents has more influence.
double GatingCell::ObjectiveBoth(Model* model) {
  SimulateIVAndTail(model);
  return SumOfSquares(ivSet) + SumOfSquares(tailSet);
}

double GatingCell::ObjectiveIVAndTail() {
  if (zTotal < zAlpha) return kBad;
  return ObjectiveBoth(nullptr);
}

// No check of zTotal is needed here, because FreeParameters does not release zAlpha or zTotal when
// a model is given.
double GatingCell::ObjectiveMarkov(Model& model) { return ObjectiveBoth(&model); }

// The result points straight into the cell and the model, so writing a trial value changes the
// next simulation. Both must stay in place while the pointers are in use.
std::vector<double*> GatingCell::FreeParameters(bool combined, Model* model) {
  std::vector<double*> free;
  auto take = [&free](int flag, double& value) {
    if (flag) free.push_back(&value);
  };
  auto cellOf = [&take](GatingDataSet& set) {
    take(set.fitRs, set.rs);
    take(set.fitRm, set.rm);
    take(set.fitCm, set.cm);
  };
  if (combined) {
    // Each family has its own Rs, Rm and Cm, up to six free values, while qMax and the kinetic
    // values are shared.
    cellOf(ivSet);
    cellOf(tailSet);
  } else {
    cellOf(dataSet);
  }
  take(fitQMax, qMax);
  if (model) {
    for (int i = 0; i < Model::kMaxParameters; ++i)
      take(model->fitFlags[static_cast<std::size_t>(i)], model->A[static_cast<std::size_t>(i)]);
    return free;
  }
  take(fitAlpha0, alpha0);
  take(fitZAlpha, zAlpha);
  take(fitBeta0, beta0);
  take(fitZTotal, zTotal);
  // The plain two-state scheme has no pre-equilibrium, so freeing zK and k there would only add
  // directions that leave the sum unchanged.
  if (variant > 0) {
    take(fitZK, zK);
    take(fitK, k);
  }
  return free;
}

bool GatingCell::RunSimplex(const std::vector<double*>& free, const std::function<double()>& objective) {
  const int n = static_cast<int>(free.size());
  if (!FitsInSimplex(n)) return false;
  freeCount = n;
  std::vector<double> params(free.size()), best(free.size());
  for (std::size_t i = 0; i < free.size(); ++i) params[i] = *free[i];
  best = params;
  auto write = [&free](const std::vector<double>& values) {
    for (std::size_t i = 0; i < free.size(); ++i) *free[i] = values[i];
  };
  // The starting values are scored first, so a trial is accepted only when it beats them, and a
  // fit that finds nothing better returns the start.
  bestSD = objective();
  integrator_.SetShowErrors(true, true);
  if (n > 0) {
    Simplex simplex;
    simplex.Init(stepSize, params.data(), n);
    for (int i = 0; i < maxIterations; ++i) {
      if (pollKey && pollKey() == 's') break;
      write(params);
      const double v = objective();
      // The point must be copied before Step, which takes its score and puts the next trial into
      // params.
      if (v < bestSD) {
        bestSD = v;
        best = params;
      }
      simplex.Step(params.data(), v);
    }
  }
  // The last trial is seldom the best one. The best values go back and are simulated once more, so
  // that the fit rows agree with the parameters left in the cell.
  write(best);
  objective();
  return true;
}

bool GatingCell::PerformFit(int kind, int traceCount, int pointCount, int firstCompared, double dt, double vHold,
                            double firstVTest, double deltaV, std::vector<double>& data, std::vector<double>& fit) {
  const std::size_t cells = static_cast<std::size_t>(std::max(traceCount, 0)) * static_cast<std::size_t>(std::max(pointCount, 0));
  if (data.empty() || data.size() < cells) {
    AlertBox("Data == 0 in GatingCell::PerformFit()");
    return false;
  }
  if (fit.empty() || fit.size() < cells) {
    AlertBox("Fit == 0 in GatingCell::PerformFit()");
    return false;
  }
  if (pointCount < 2) {
    AlertBox("NPointsPerTrace<2 in GatingCell::PerformFit()");
    return false;
  }
  // The working set borrows the matrices for the run; its hasArrays stays
  // 0, so they are never saved with the cell.
  dataSet.data.swap(data);
  dataSet.fit.swap(fit);
  dataSet.kind = kind;
  dataSet.traceCount = traceCount;
  dataSet.pointCount = pointCount;
  dataSet.firstCompared = firstCompared;
  dataSet.dt = dt;
  dataSet.vHold = vHold;
  dataSet.firstVTest = firstVTest;
  dataSet.deltaV = deltaV;
  // The pulse is made to span the whole trace, for example 500 points of 1e-5 s give 0.005 s. The
  // new duration stays in the cell after the fit.
  testDuration = dt * pointCount;
  const bool ok = RunSimplex(FreeParameters(false, nullptr), [this] { return ObjectiveSet(); });
  // Swapping back runs whether or not the simplex did. The caller gets its own vectors again, fit
  // now holding the last simulation, while the counts and voltages set above remain in the working
  // set.
  dataSet.data.swap(data);
  dataSet.fit.swap(fit);
  return ok;
}

bool GatingCell::FitIVAndTail() {
  if (!ivSet.HasMatrices() || !tailSet.HasMatrices()) {
    AlertBox("Not both IVand tail present  - no action");
    return false;
  }
  return RunSimplex(FreeParameters(true, nullptr), [this] { return ObjectiveIVAndTail(); });
}

bool GatingCell::FitMarkovIVAndTail(Model& model) {
  if (!ivSet.HasMatrices() || !tailSet.HasMatrices()) {
    AlertBox("Not both IVand tail present  - no action");
    return false;
  }
  return RunSimplex(FreeParameters(true, &model), [this, &model] { return ObjectiveMarkov(model); });
}
