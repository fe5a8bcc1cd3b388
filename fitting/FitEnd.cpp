#include "fitting/FitEnd.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The relative step of the finite differences: the fourth root of the
// double's precision, where the rounding of a second difference and its
// truncation error are about equal.
constexpr double kRelativeStep = 1e-4;
// Principal curvatures below this fraction of the largest are taken at
// this fraction: a direction the objective hardly bends along is not
// allowed to hide a slope along it.
constexpr double kFlatCurvature = 1e-10;

bool Usable(double value) { return std::isfinite(value) && value < kUnusableNeighbour; }

// Eigenvalues and eigenvectors of the symmetric n x n matrix a (row-major,
// destroyed) by cyclic Jacobi rotations: column k of v belongs to value[k].
void SymmetricEigen(std::vector<double>& a, int n, std::vector<double>& value, std::vector<double>& v) {
  v.assign(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) v[i * n + i] = 1.0;
  auto at = [&a, n](int i, int j) -> double& { return a[static_cast<std::size_t>(i) * n + j]; };
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0, diagonal = 0.0;
    for (int i = 0; i < n; ++i) {
      diagonal += at(i, i) * at(i, i);
      for (int j = i + 1; j < n; ++j) off += at(i, j) * at(i, j);
    }
    if (off <= 1e-30 * diagonal || off == 0.0) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        if (at(p, q) == 0.0) continue;
        const double theta = (at(q, q) - at(p, p)) / (2.0 * at(p, q));
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double kp = at(k, p), kq = at(k, q);
          at(k, p) = c * kp - s * kq;
          at(k, q) = s * kp + c * kq;
        }
        for (int k = 0; k < n; ++k) {
          const double pk = at(p, k), qk = at(q, k);
          at(p, k) = c * pk - s * qk;
          at(q, k) = s * pk + c * qk;
        }
        for (int k = 0; k < n; ++k) {
          const double kp = v[k * n + p], kq = v[k * n + q];
          v[k * n + p] = c * kp - s * kq;
          v[k * n + q] = s * kp + c * kq;
        }
      }
  }
  value.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) value[i] = at(i, i);
}

}  // namespace

std::string FitEndWarning(FitEnd end, int limit) {
  switch (end) {
    case FitEnd::Converged:
      return {};
    case FitEnd::IterationLimit:
      return limit > 0 ? "Not converged: stopped at the iteration limit (" + std::to_string(limit) + ")"
                       : "Not converged: stopped at the iteration limit";
    case FitEnd::Stalled:
      return "Not converged: no further descent";
    case FitEnd::Stopped:
      return "Not converged: stopped by the user";
    case FitEnd::Unevaluable:
      return "Not converged: no trial point could be evaluated";
  }
  return {};
}

std::string FitStopHint(bool stopButton, bool keyS, bool escape) {
  std::vector<std::string> ways;
  if (stopButton) ways.emplace_back("STOP");
  if (keyS) ways.emplace_back("s");
  if (escape) ways.emplace_back("Esc");
  if (ways.empty()) return {};
  std::string text = ways.front();
  for (std::size_t i = 1; i < ways.size(); ++i) text += (i + 1 == ways.size() ? " or " : ", ") + ways[i];
  return "(" + text + " ends the fit)";
}

std::string FitProgressText(const std::string& progress, const std::string& hint) {
  return hint.empty() ? progress : progress + "   " + hint;
}

bool AtStationaryPoint(double value, double predictedDecrease, double lastStepDecrease, double floor) {
  const double allowed = kStationaryTolerance * std::fabs(value) + std::max(floor, 0.0);
  // Written so that a NaN fails. A negative promised fall beyond the
  // tolerance (g' (J'J)^-1 g cannot be negative) means the solve lost its
  // digits: it tells no end.
  return predictedDecrease <= allowed && predictedDecrease >= -allowed && !(lastStepDecrease > allowed);
}

FitEnd EndAtPoint(FitEnd reported, bool stationary) {
  if (reported == FitEnd::Converged || reported == FitEnd::Unevaluable) return reported;
  return stationary ? FitEnd::Converged : reported;
}

Stationarity MeasureStationarity(const ObjectiveFunction& objective, const double* x, int n, double value) {
  return MeasureStationarity(objective, x, n, value, nullptr);
}

bool ResolvedWithin(const ObjectiveFunction& objective, const double* x, int n, double value, const double* scales,
                    double floor) {
  const Stationarity s = MeasureStationarity(objective, x, n, value, scales);
  const double allowed = kUnresolvedTolerance * std::fabs(value) + std::max(floor, 0.0);
  return s.measured && !s.flat && s.predicted <= allowed && !(s.gained > allowed);
}

double MeasuredRounding(const ObjectiveFunction& objective, const double* x, int n, double value,
                        const double* scales) {
  if (n <= 0 || !Usable(value)) return 0.0;
  std::vector<double> point(x, x + n);
  double rounding = 0.0;
  // All parameters one way, then every other one the other way.
  for (int pattern = 0; pattern < 2; ++pattern) {
    for (int i = 0; i < n; ++i) {
      const double scale = scales ? std::fabs(scales[i]) : x[i] != 0.0 ? std::fabs(x[i]) : 1.0;
      const double sign = pattern == 1 && i % 2 == 1 ? -1.0 : 1.0;
      point[static_cast<std::size_t>(i)] = x[i] + sign * kRoundingProbe * scale;
    }
    const double probed = objective(point.data());
    if (!Usable(probed)) return 0.0;
    rounding = std::max(rounding, std::fabs(probed - value));
  }
  return rounding;
}

bool RisenStepResolved(const ObjectiveFunction& objective, const double* x, int n, double value,
                       const double* scales, double floor, double rise) {
  const double rounding = MeasuredRounding(objective, x, n, value, scales);
  if (rise <= std::max(floor, 0.0) + kRoundingRise * rounding) return true;
  return ResolvedWithin(objective, x, n, value, scales, std::max(floor, 0.0) + rounding);
}

Stationarity MeasureStationarity(const ObjectiveFunction& objective, const double* x, int n, double value,
                                 const double* scales) {
  Stationarity result;
  result.predicted = std::numeric_limits<double>::infinity();
  if (n <= 0) return {true, 0.0, 0.0};
  if (n > kMostMeasuredParameters || !Usable(value)) return result;
  const auto un = static_cast<std::size_t>(n);
  // Each parameter steps by a fixed fraction of itself (of 1 at 0); the
  // derivatives are taken per such step, which keeps them of one size.
  std::vector<double> h(un), point(x, x + n);
  for (int i = 0; i < n; ++i) {
    h[i] = scales ? kRelativeStep * std::fabs(scales[i]) : x[i] != 0.0 ? kRelativeStep * std::fabs(x[i]) : kRelativeStep;
    if (x[i] + h[i] == x[i]) return result;
  }
  auto at = [&](int i, double di, int j, double dj) {
    point[i] += di * h[i];
    if (j >= 0) point[j] += dj * h[j];
    const double f = objective(point.data());
    std::copy(x, x + n, point.begin());
    return f;
  };
  std::vector<double> plus(un), gradient(un), curvature(un * un);
  for (int i = 0; i < n; ++i) {
    plus[i] = at(i, 1.0, -1, 0.0);
    const double minus = at(i, -1.0, -1, 0.0);
    if (!Usable(plus[i]) || !Usable(minus)) return result;
    gradient[i] = (plus[i] - minus) / 2.0;
    constexpr double kFlatPart = 1e-16;
    if (!(std::fabs(plus[i] - value) > kFlatPart * std::fabs(value)) &&
        !(std::fabs(minus - value) > kFlatPart * std::fabs(value)))
      result.flat = true;
    curvature[i * un + i] = plus[i] + minus - 2.0 * value;
  }
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double both = at(i, 1.0, j, 1.0);
      if (!Usable(both)) return result;
      curvature[i * un + j] = curvature[j * un + i] = both - plus[i] - plus[j] + value;
    }

  std::vector<double> eigenvalue, vectors;
  SymmetricEigen(curvature, n, eigenvalue, vectors);
  double largest = 0.0;
  for (const double l : eigenvalue) largest = std::max(largest, std::fabs(l));
  // An objective that neither bends nor slopes around the point (a step
  // function on a plateau) tells nothing of a minimum.
  if (largest == 0.0) return result;
  const double least = std::max(kFlatCurvature * largest, std::numeric_limits<double>::min());
  // The Newton step in the principal directions, each taken with the
  // magnitude of its curvature.
  double predicted = 0.0;
  std::vector<double> step(un, 0.0);
  for (int k = 0; k < n; ++k) {
    double slope = 0.0;
    for (int i = 0; i < n; ++i) slope += vectors[i * un + k] * gradient[i];
    const double bend = std::max(std::fabs(eigenvalue[k]), least);
    predicted += slope * slope / (2.0 * bend);
    for (int i = 0; i < n; ++i) step[i] -= vectors[i * un + k] * slope / bend;
  }
  result.measured = true;
  result.predicted = predicted;
  for (int i = 0; i < n; ++i) point[i] = x[i] + step[i] * h[i];
  const double trial = objective(point.data());
  result.gained = Usable(trial) ? value - trial : 0.0;
  return result;
}

FitEnd JudgeFitEnd(FitEnd reported, const ObjectiveFunction& objective, const double* x, int n, double value,
                   double floor) {
  if (reported == FitEnd::Converged || reported == FitEnd::Unevaluable) return reported;
  const Stationarity s = MeasureStationarity(objective, x, n, value);
  return EndAtPoint(reported, s.measured && AtStationaryPoint(value, s.predicted, s.gained, floor));
}

FitEnd JudgeFitEndUnlessStopped(FitEnd reported, const ObjectiveFunction& objective, const double* x, int n,
                                double value, const std::function<bool()>& stopped, double floor) {
  if (!stopped) return JudgeFitEnd(reported, objective, x, n, value, floor);
  if (reported == FitEnd::Converged || reported == FitEnd::Unevaluable) return reported;
  if (stopped()) return FitEnd::Stopped;
  bool givenUp = false;
  const FitEnd end = JudgeFitEnd(
      reported,
      [&](const double* p) {
        // A value no neighbour may have ends the measurement at once.
        givenUp = givenUp || stopped();
        return givenUp ? std::numeric_limits<double>::infinity() : objective(p);
      },
      x, n, value, floor);
  return givenUp ? FitEnd::Stopped : end;
}
