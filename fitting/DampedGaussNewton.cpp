#include "fitting/DampedGaussNewton.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/numerics/LinearSolvers.h"

namespace {

// A parameter whose change by its scale (GaussNewtonProblem::Scale) moves
// the sum of squares by less than this part of it: the model does not
// depend on it there.
constexpr double kFlatPart = 1e-16;

// The damping after the undamped step fails, and its growth from trial to
// trial; a step taken at damping lambda lets the next start at lambda / 4.
constexpr double kFirstRaisedDamping = 1e-3;
// A scaled system of this condition or less keeps eight digits of its
// step from sums rounded in their sixteenth: its settled point needs no
// trial.
constexpr long double kTrustedCondition = 1e8L;
constexpr double kDampingGrowth = 4.0;

std::size_t At(int p, int q, int m) { return static_cast<std::size_t>(p) * static_cast<std::size_t>(m) + q; }

bool Finite(long double v) { return std::isfinite(static_cast<double>(v)); }

// Symmetrises the system and scales it to a unit diagonal; a parameter
// with no diagonal (the model does not depend on it) gets scale 0 and a
// row of its own, so that its step is 0.
bool ScaleSystem(GaussNewtonSystem& s, std::vector<long double>& scale) {
  const int m = s.m;
  scale.assign(static_cast<std::size_t>(m), 0.0L);
  for (int p = 0; p < m; ++p) {
    const long double d = s.normal[At(p, p, m)];
    if (!Finite(d) || !Finite(s.right[static_cast<std::size_t>(p)])) return false;
    if (d > 0) scale[static_cast<std::size_t>(p)] = 1.0L / std::sqrt(d);
  }
  bool any = false;
  for (int p = 0; p < m; ++p) {
    const long double sp = scale[static_cast<std::size_t>(p)];
    any = any || sp > 0;
    for (int q = p; q < m; ++q) {
      const long double v = s.normal[At(p, q, m)] * sp * scale[static_cast<std::size_t>(q)];
      if (!Finite(v)) return false;
      s.normal[At(p, q, m)] = s.normal[At(q, p, m)] = v;
    }
    if (!(sp > 0)) s.normal[At(p, p, m)] = 1.0L;
    s.right[static_cast<std::size_t>(p)] *= sp;
  }
  return any;
}

// The step of the scaled system with `damping` on its diagonal, in scaled
// parameters.
bool SolveScaled(const GaussNewtonSystem& s, double damping, std::vector<long double>& step) {
  std::vector<long double> a = s.normal;
  step = s.right;
  for (int p = 0; p < s.m; ++p) a[At(p, p, s.m)] += damping;
  if (!SolveLinearExtended(a, step, s.m)) return false;
  return std::all_of(step.begin(), step.end(), Finite);
}

// The 1-norm condition of the scaled system's matrix: by how much its
// solve magnifies the rounding of the sums it was formed from. Infinite
// where it has no inverse.
long double ScaledCondition(const GaussNewtonSystem& s) {
  const int m = s.m;
  long double norm = 0.0L, inverseNorm = 0.0L;
  std::vector<long double> a, column;
  for (int q = 0; q < m; ++q) {
    long double sum = 0.0L;
    for (int p = 0; p < m; ++p) sum += std::fabs(s.normal[At(p, q, m)]);
    norm = std::max(norm, sum);
    a = s.normal;
    column.assign(static_cast<std::size_t>(m), 0.0L);
    column[static_cast<std::size_t>(q)] = 1.0L;
    if (!SolveLinearExtended(a, column, m)) return std::numeric_limits<long double>::infinity();
    sum = 0.0L;
    for (const long double v : column) sum += std::fabs(v);
    inverseNorm = std::max(inverseNorm, sum);
  }
  return norm * inverseNorm;
}

}  // namespace

void GaussNewtonSystem::Reset(int parameters) {
  m = parameters;
  normal.assign(static_cast<std::size_t>(m) * static_cast<std::size_t>(m), 0.0L);
  right.assign(static_cast<std::size_t>(m), 0.0L);
  value = 0.0;
}

void GaussNewtonSystem::Hold(int p) {
  for (int q = 0; q < m; ++q) normal[At(p, q, m)] = normal[At(q, p, m)] = 0.0L;
  right[static_cast<std::size_t>(p)] = 0.0L;
}

void GaussNewtonSystem::AddColumns(const double* const* columns, const double* factors, int points,
                                   const double* residual) {
  for (int p = 0; p < m; ++p) {
    const double* cp = columns[p];
    const long double fp = factors ? factors[p] : 1.0;
    for (int q = p; q < m; ++q) {
      const double* cq = columns[q];
      long double sum = 0.0L;
      for (int i = 0; i < points; ++i) sum += static_cast<long double>(cp[i]) * cq[i];
      normal[At(p, q, m)] += fp * (factors ? factors[q] : 1.0) * sum;
    }
    long double sum = 0.0L;
    for (int i = 0; i < points; ++i) sum += static_cast<long double>(cp[i]) * residual[i];
    right[static_cast<std::size_t>(p)] += fp * sum;
  }
}

bool GaussNewtonStepOf(GaussNewtonSystem& system, double* step, double* predicted) {
  std::vector<long double> scale;
  if (system.m < 1 || !ScaleSystem(system, scale)) return false;
  std::vector<long double> scaled;
  if (!SolveScaled(system, 0.0, scaled)) return false;
  // The fall of the linearised sum of squares along the step: the step
  // times the half gradient, in the scaled parameters.
  long double fall = 0.0L;
  for (int p = 0; p < system.m; ++p) {
    step[p] = static_cast<double>(scaled[static_cast<std::size_t>(p)] * scale[static_cast<std::size_t>(p)]);
    if (!std::isfinite(step[p])) return false;
    fall += scaled[static_cast<std::size_t>(p)] * system.right[static_cast<std::size_t>(p)];
  }
  *predicted = static_cast<double>(fall);
  return true;
}

namespace {

// Whether the unscaled system at x has a parameter the model does not
// depend on: a plateau, where the value stops falling without a minimum.
bool FlatAt(const GaussNewtonProblem& problem, const GaussNewtonSystem& s, const double* x) {
  for (int p = 0; p < s.m; ++p) {
    const long double d = s.normal[At(p, p, s.m)];
    const long double scale = problem.Scale(p, x);
    if (!(d * scale * scale > kFlatPart * s.value)) return true;
  }
  return false;
}

}  // namespace

GaussNewtonEnd DampedGaussNewton(GaussNewtonProblem& problem, double* x, double& value,
                                 const GaussNewtonOptions& options) {
  const int m = problem.Parameters();
  if (m < 1) return GaussNewtonEnd::NoStep;
  GaussNewtonSystem system;
  std::vector<long double> scale, scaled;
  std::vector<double> trial(static_cast<std::size_t>(m));
  double damping = options.firstDamping;
  for (int s = 0; s < options.maxSteps; ++s) {
    // Stopped, before the first system too: each is a pass over the points.
    if (options.interrupted && options.interrupted()) return GaussNewtonEnd::Falling;
    // No system past the first step: the steps cannot go on, which says
    // nothing of a minimum.
    if (!problem.Linearise(x, system)) return s > 0 ? GaussNewtonEnd::Blocked : GaussNewtonEnd::NoStep;
    const bool flat = FlatAt(problem, system, x);
    const GaussNewtonEnd settled = flat ? GaussNewtonEnd::Flat : GaussNewtonEnd::Settled;
    const GaussNewtonEnd blocked = flat ? GaussNewtonEnd::Flat : GaussNewtonEnd::Blocked;
    if (!ScaleSystem(system, scale)) return s > 0 ? blocked : GaussNewtonEnd::NoStep;
    const double at = system.value;
    value = at;
    const double needed = std::max(options.fall * at, problem.Rounding(at));
    // Where even the linearised model promises less, the value has
    // stopped falling (the gradient vanishes there).
    const bool undamped = SolveScaled(system, 0.0, scaled);
    if (undamped) {
      long double fall = 0.0L;
      for (int p = 0; p < m; ++p) fall += scaled[static_cast<std::size_t>(p)] * system.right[static_cast<std::size_t>(p)];
      if (!(static_cast<double>(fall) > needed)) {
        if (!options.trySettled || flat) return settled;
        // A fall promised below -needed, which g' (J'J)^-1 g cannot be, is
        // the solve's lost digits: no sign of a stationary point. A system
        // that kept the digits of its step promises what the step brings.
        if (static_cast<double>(fall) < -needed) return GaussNewtonEnd::Risen;
        if (ScaledCondition(system) <= kTrustedCondition) return settled;
        for (int p = 0; p < m; ++p)
          trial[static_cast<std::size_t>(p)] =
              x[p] + static_cast<double>(scaled[static_cast<std::size_t>(p)] * scale[static_cast<std::size_t>(p)]);
        problem.Confine(x, trial.data());
        const double v = problem.TrialValue(trial.data());
        return std::isfinite(v) && v > at + problem.Rounding(at) ? GaussNewtonEnd::Risen : settled;
      }
    }
    bool fell = false;
    double lambda = damping;
    for (int k = 0; k < options.mostTrials && !fell && lambda <= options.mostDamping; ++k) {
      const bool solved = lambda == 0.0 ? undamped : SolveScaled(system, lambda, scaled);
      if (solved) {
        for (int p = 0; p < m; ++p)
          trial[static_cast<std::size_t>(p)] =
              x[p] + static_cast<double>(scaled[static_cast<std::size_t>(p)] * scale[static_cast<std::size_t>(p)]);
        problem.Confine(x, trial.data());
        const double v = problem.TrialValue(trial.data());
        if (std::isfinite(v) && v < at - needed) {
          std::copy(trial.begin(), trial.end(), x);
          value = v;
          fell = true;
          break;
        }
      }
      lambda = lambda == 0.0 ? kFirstRaisedDamping : lambda * kDampingGrowth;
    }
    if (!fell) return blocked;
    damping = lambda <= kFirstRaisedDamping ? options.firstDamping : lambda / kDampingGrowth;
  }
  return GaussNewtonEnd::Falling;
}


PolishResult PolishGaussNewton(GaussNewtonProblem& problem, double* x, double& value, const PolishOptions& options) {
  PolishResult result;
  const int m = problem.Parameters();
  if (m < 1) return result;
  const auto um = static_cast<std::size_t>(m);
  std::vector<bool> held = options.held;
  held.resize(um, false);
  GaussNewtonSystem system, work;
  std::vector<double> step(um), trial(um);
  // The values at the start of each step taken, for the fall at the end.
  std::vector<double> values;
  const auto confined = [&](double part) {
    for (std::size_t p = 0; p < um; ++p) trial[p] = x[p] + part * step[p];
    problem.Confine(x, trial.data());
  };
  for (int s = 0; s <= options.maxSteps; ++s) {
    if (!problem.Linearise(x, system)) {
      result.end = s > 0 ? GaussNewtonEnd::Blocked : GaussNewtonEnd::NoStep;
      break;
    }
    value = system.value;
    if (s == options.maxSteps) {
      result.end = GaussNewtonEnd::Falling;
      break;
    }
    const double rounding = problem.Rounding(value);
    const double needed = std::max(options.fall * value, rounding);
    work = system;
    for (int p = 0; p < m; ++p)
      if (held[static_cast<std::size_t>(p)]) work.Hold(p);
    double predicted = 0.0;
    if (!GaussNewtonStepOf(work, step.data(), &predicted)) {
      result.end = s > 0 ? GaussNewtonEnd::Blocked : GaussNewtonEnd::NoStep;
      break;
    }
    if (!(predicted > needed)) {
      result.end = GaussNewtonEnd::Settled;
      break;
    }
    // The step as the bounds let it; where that gains nothing, the
    // parameters it took past them are held and the others step alone.
    confined(1.0);
    double tried = problem.TrialValue(trial.data());
    bool fell = std::isfinite(tried) && tried < value - rounding;
    if (!fell) {
      bool bound = false;
      work = system;
      for (int p = 0; p < m; ++p) {
        const auto up = static_cast<std::size_t>(p);
        if (!held[up] && trial[up] != x[p] + step[up]) bound = true;
        if (held[up] || trial[up] != x[p] + step[up]) work.Hold(p);
      }
      if (bound && !GaussNewtonStepOf(work, step.data(), &predicted)) {
        result.end = GaussNewtonEnd::Blocked;
        break;
      }
      double part = bound ? 1.0 : 0.5;
      for (int h = 0; h <= options.halvings && !fell; ++h, part *= 0.5) {
        confined(part);
        tried = problem.TrialValue(trial.data());
        fell = std::isfinite(tried) && tried < value - rounding;
      }
    }
    // Where no halving lowers the value, the curvature's direction is
    // rounding's (columns all but dependent): the damped steps turn towards
    // the gradient.
    if (!fell) {
      work = system;
      for (int p = 0; p < m; ++p)
        if (held[static_cast<std::size_t>(p)]) work.Hold(p);
      std::vector<long double> scale, scaled;
      if (ScaleSystem(work, scale)) {
        for (double lambda = kFirstRaisedDamping; !fell && lambda <= 1e12; lambda *= kDampingGrowth) {
          if (!SolveScaled(work, lambda, scaled)) continue;
          for (std::size_t p = 0; p < um; ++p) step[p] = static_cast<double>(scaled[p] * scale[p]);
          confined(1.0);
          tried = problem.TrialValue(trial.data());
          fell = std::isfinite(tried) && tried < value - rounding;
        }
      }
    }
    if (!fell) {
      result.end = GaussNewtonEnd::Blocked;
      break;
    }
    values.push_back(value);
    std::copy(trial.begin(), trial.end(), x);
    ++result.steps;
    // Steps that crawl (the last recentSteps together less than `fall`)
    // would take all the rest to bring what rounding hides.
    const auto recent = static_cast<std::size_t>(std::max(options.recentSteps, 1));
    if (values.size() >= recent && values[values.size() - recent] - tried <= options.fall * tried) {
      value = tried;
      result.end = GaussNewtonEnd::Blocked;
      break;
    }
  }
  if (!values.empty() && value > 0.0) {
    const std::size_t from = values.size() > static_cast<std::size_t>(std::max(options.recentSteps, 1))
                                 ? values.size() - static_cast<std::size_t>(std::max(options.recentSteps, 1))
                                 : 0;
    result.recentFall = (values[from] - value) / value;
  }
  return result;
}
