#include "fitting/FilteredExpSettling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/numerics/GoldenSection.h"
#include "core/numerics/LinearSolvers.h"
#include "fitting/DampedGaussNewton.h"
#include "fitting/FilteredStartIndex.h"
#include "fitting/FitEnd.h"
#include "fitting/SharedRateExpFit.h"

namespace {

// The damped Gauss-Newton steps: the damping they start with and the
// largest they try before they take the point as the lowest there is, and
// the relative fall a step must bring.
constexpr double kFirstDamping = 1e-3;
constexpr double kMostDamping = 1e12;
constexpr double kSettledFall = 1e-12;

}  // namespace

// The offset, amplitudes and rates of a filtered fit at one start index as
// the damped solver sees them: p = 0 the offset, 1..n the amplitudes,
// n+1..2n the rates.
class FilteredExpSettling::IndexProblem : public GaussNewtonProblem {
 public:
  // With logRates the rates are stepped as their logarithms.
  IndexProblem(FilteredExpSettling& fit, int s, const std::vector<double>& x, bool logRates = false)
      : fit_(fit), s_(s), x_(x), logRates_(logRates) {}
  // The rates of these components stay where they are.
  void HoldRates(const std::vector<int>& components) { held_ = components; }
  int Parameters() const override { return 2 * fit_.n_ + 1; }
  // Slot of parameter p in the fit's point.
  std::size_t Slot(int p) const {
    const int n = fit_.n_;
    return static_cast<std::size_t>(p <= n ? n + p : p - n - 1);
  }
  const std::vector<double>& Point(const double* y) {
    for (int p = 0; p < Parameters(); ++p) x_[Slot(p)] = logRates_ && p > fit_.n_ ? std::exp(y[p]) : y[p];
    return x_;
  }
  // The problem's parameters of the fit's point x.
  std::vector<double> ParametersOf(const std::vector<double>& x) const {
    std::vector<double> y(static_cast<std::size_t>(Parameters()));
    for (int p = 0; p < Parameters(); ++p) {
      const double v = x[Slot(p)];
      y[static_cast<std::size_t>(p)] = logRates_ && p > fit_.n_ ? std::log(v) : v;
    }
    return y;
  }
  // Once the user stopped the fit, no step is formed or tried: the steps
  // end where they are.
  bool Linearise(const double* y, GaussNewtonSystem& system) override {
    const int n = fit_.n_;
    const int m = Parameters();
    system.Reset(m);
    if (fit_.stopped_ || !fit_.FillRateColumns(s_, Point(y).data(), true)) return false;
    // The model's derivative by the offset and by an amplitude is its
    // column; by rate j it is -a_j times the filtered (t - t_s) exp(...).
    // Sums in double: the steps need the system to a few digits only.
    system.value = fit_.ColumnsValue(x_.data(), system.right.data());
    if (!(system.value < kInvalidValue)) return false;
    fit_.ColumnGram(m, false, system.normal.data());
    // By the logarithm of a rate, the rate times that.
    const auto factor = [&](int p) { return p > n ? -y[p - n] * (logRates_ ? x_[Slot(p)] : 1.0) : 1.0; };
    for (int p = 0; p < m; ++p) {
      for (int q = p; q < m; ++q) system.normal[static_cast<std::size_t>(p * m + q)] *= factor(p) * factor(q);
      system.right[static_cast<std::size_t>(p)] *= factor(p);
    }
    for (const int j : held_) system.Hold(n + 1 + j);
    return true;
  }
  double TrialValue(const double* y) override {
    if (fit_.stopped_) return kInvalidValue;
    return fit_.FillRateColumns(s_, Point(y).data(), false) ? fit_.ColumnsValue(x_.data()) : kInvalidValue;
  }
  // A rate approaches 0 (a slope, with a growing amplitude) but does not
  // pass it.
  void Confine(const double* y, double* trial) const override {
    if (logRates_) return;
    for (int p = fit_.n_ + 1; p < Parameters(); ++p)
      if (trial[p] < 0.0) trial[p] = y[p] / 4.0;
  }

 private:
  FilteredExpSettling& fit_;
  int s_;
  std::vector<double> x_;
  bool logRates_;
  std::vector<int> held_;
};

// The rates alone at one start index, the offset and amplitudes solved at
// every point (variable projection), the rates stepped as their
// logarithms. Where two rates nearly meet, the amplitudes grow as the
// inverse of their distance and cancel; the steps of all parameters
// together then cross a valley that bends with that inverse, where the
// linearised model holds over no useful step. Solved at every point, the
// amplitudes follow the bend, and the rates' valley is nearly straight.
class FilteredExpSettling::RatesProblem : public GaussNewtonProblem {
 public:
  // The rates of x must all lie above 0.
  RatesProblem(FilteredExpSettling& fit, int s, const std::vector<double>& x) : fit_(fit), s_(s), x_(x) {}
  void HoldRates(const std::vector<int>& components) { held_ = components; }
  int Parameters() const override { return fit_.n_; }
  std::vector<double> ParametersOf(const std::vector<double>& x) const {
    std::vector<double> y(static_cast<std::size_t>(fit_.n_));
    for (int j = 0; j < fit_.n_; ++j) y[static_cast<std::size_t>(j)] = std::log(x[static_cast<std::size_t>(j)]);
    return y;
  }
  // The fit's point at y, its offset and amplitudes solved; false where they
  // have no solution.
  bool PointAt(const double* y, std::vector<double>& x) {
    SetRates(y);
    if (!fit_.FillRateColumns(s_, x_.data(), false) || !fit_.SolveLinearParts(s_, x_)) return false;
    x = x_;
    return true;
  }
  bool Linearise(const double* y, GaussNewtonSystem& system) override {
    const int n = fit_.n_;
    const int k = n + 1;
    const int m = 2 * n + 1;
    SetRates(y);
    system.Reset(n);
    if (fit_.stopped_ || !fit_.FillRateColumns(s_, x_.data(), true) || !fit_.SolveLinearParts(s_, x_)) return false;
    std::vector<long double> right(static_cast<std::size_t>(m)), gram(static_cast<std::size_t>(m * m));
    const double value = fit_.ColumnsValue(x_.data(), right.data());
    if (!(value < kInvalidValue)) return false;
    if (fit_.InteriorPoints() == 0 && LineariseReflected(system)) {
      system.value = value;
      return true;
    }
    system.Reset(n);
    system.value = value;
    fit_.ColumnGram(m, true, gram.data());
    const auto g = [&](int p, int q) -> long double& { return gram[static_cast<std::size_t>(p * m + q)]; };
    // The t exp columns less their projection onto the linear basis: the
    // Schur complement of the basis in the Gram matrix.
    std::vector<long double> basis(static_cast<std::size_t>(k * k)), cross(static_cast<std::size_t>(k));
    std::vector<long double> projected(static_cast<std::size_t>(k * n));
    for (int j = 0; j < n; ++j) {
      for (int p = 0; p < k; ++p) {
        cross[static_cast<std::size_t>(p)] = g(p, k + j);
        for (int q = 0; q < k; ++q) basis[static_cast<std::size_t>(p * k + q)] = g(p, q);
      }
      if (!SolveLinearExtended(basis, cross, k)) return false;
      for (int p = 0; p < k; ++p) projected[static_cast<std::size_t>(p * n + j)] = cross[static_cast<std::size_t>(p)];
    }
    // By the logarithm of rate j the model moves by -a_j r_j times its t exp
    // column.
    const auto factor = [&](int j) {
      return -x_[static_cast<std::size_t>(n + 1 + j)] * x_[static_cast<std::size_t>(j)];
    };
    for (int j = 0; j < n; ++j) {
      for (int l = j; l < n; ++l) {
        long double schur = g(k + j, k + l);
        for (int p = 0; p < k; ++p) schur -= g(k + j, p) * projected[static_cast<std::size_t>(p * n + l)];
        system.normal[static_cast<std::size_t>(j * n + l)] = schur * factor(j) * factor(l);
      }
      system.right[static_cast<std::size_t>(j)] = right[static_cast<std::size_t>(k + j)] * factor(j);
    }
    for (const int j : held_) system.Hold(j);
    return true;
  }
  double TrialValue(const double* y) override {
    SetRates(y);
    if (fit_.stopped_ || !fit_.FillRateColumns(s_, x_.data(), false) || !fit_.SolveLinearParts(s_, x_))
      return kInvalidValue;
    return fit_.ColumnsValue(x_.data());
  }

 private:
  // The system by reflections of the columns themselves where every point
  // of the window is stored (the columns and residual of the point just
  // solved): the step, the departures from it (StoreDepartureBasis) and the
  // derivatives by the rates' logarithms. Reflected past the first, the
  // derivatives are those less their projection onto the linear basis, and
  // the residual's parts along them give the fall they promise, without the
  // squared condition of the Gram matrix's Schur complement. False where
  // they depend on each other to rounding.
  bool LineariseReflected(GaussNewtonSystem& system) {
    const int n = fit_.n_;
    const int k = n + 1;
    std::vector<int> active;
    for (int j = 0; j < n; ++j)
      if (x_[static_cast<std::size_t>(n + 1 + j)] != 0.0 && std::find(held_.begin(), held_.end(), j) == held_.end())
        active.push_back(j);
    const int d = static_cast<int>(active.size());
    const auto points = static_cast<std::size_t>(fit_.N_);
    fit_.StoreDepartureBasis(s_, x_.data(), d);
    // Each derivative scaled to a unit length (the amplitudes set their
    // sizes, which the reflections' test of dependence would compare).
    std::vector<double> scales(static_cast<std::size_t>(d));
    for (int a = 0; a < d; ++a) {
      const int j = active[static_cast<std::size_t>(a)];
      const double* derivative = fit_.Column(1 + n + j);
      double* column = fit_.reflected_.data() + static_cast<std::size_t>(k + a) * points;
      const double length = std::sqrt(SumOfProducts(derivative, derivative, fit_.N_));
      if (!(length > 0.0) || !std::isfinite(length)) return false;
      for (std::size_t i = 0; i < points; ++i) column[i] = derivative[i] / length;
      scales[static_cast<std::size_t>(a)] = -x_[static_cast<std::size_t>(n + 1 + j)] * x_[static_cast<std::size_t>(j)] * length;
    }
    fit_.reflectedRight_.assign(fit_.residual_.begin(), fit_.residual_.begin() + fit_.N_);
    std::vector<double> c, diagonal;
    if (!HouseholderLeastSquares(fit_.N_, k + d, fit_.reflected_, fit_.reflectedRight_, c, &diagonal)) return false;
    // R of the derivatives' block (rows and columns k..k+d-1), each column
    // scaled back to its derivative's size.
    const auto r = [&](int row, int column) {
      if (row > column) return 0.0;
      const double scale = scales[static_cast<std::size_t>(column - k)];
      if (row == column) return diagonal[static_cast<std::size_t>(row)] * scale;
      return fit_.reflected_[static_cast<std::size_t>(column) * points + static_cast<std::size_t>(row)] * scale;
    };
    system.Reset(n);
    for (int a = 0; a < d; ++a) {
      const auto ja = static_cast<std::size_t>(active[static_cast<std::size_t>(a)]);
      long double along = 0.0L;
      for (int row = k; row <= k + a; ++row)
        along += static_cast<long double>(r(row, k + a)) * fit_.reflectedRight_[static_cast<std::size_t>(row)];
      system.right[ja] = along;
      for (int b = a; b < d; ++b) {
        const auto jb = static_cast<std::size_t>(active[static_cast<std::size_t>(b)]);
        long double product = 0.0L;
        for (int row = k; row <= k + a; ++row) product += static_cast<long double>(r(row, k + a)) * r(row, k + b);
        system.normal[std::min(ja, jb) * static_cast<std::size_t>(n) + std::max(ja, jb)] = product;
      }
    }
    for (int j = 0; j < n; ++j)
      if (std::find(active.begin(), active.end(), j) == active.end()) system.Hold(j);
    return true;
  }

  void SetRates(const double* y) {
    for (int j = 0; j < fit_.n_; ++j) x_[static_cast<std::size_t>(j)] = std::exp(y[j]);
  }
  FilteredExpSettling& fit_;
  int s_;
  std::vector<double> x_;
  std::vector<int> held_;
};

void FilteredExpSettling::SettleAtIndex(int s, std::vector<double>& x, double* value, int maxSteps, bool answerStop,
                                   bool polish, const std::vector<int>& heldRates) {
  if (TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]) != s) x[static_cast<std::size_t>(StartSlot())] = s + 0.5;
  FillStepColumns(s);
  IndexProblem problem(*this, s, x);
  problem.HoldRates(heldRates);
  const int m = problem.Parameters();
  std::vector<double> y(static_cast<std::size_t>(m));
  for (int p = 0; p < m; ++p) y[static_cast<std::size_t>(p)] = x[problem.Slot(p)];
  GaussNewtonOptions options;
  options.maxSteps = maxSteps;
  options.fall = kSettledFall;
  options.firstDamping = kFirstDamping;
  options.mostDamping = kMostDamping;
  if (answerStop) options.interrupted = [this] { return Interrupted(); };
  double current = kInvalidValue;
  DampedGaussNewton(problem, y.data(), current, options);
  // Damping that grew in a narrow valley stops the steps short of its
  // bottom; undamped steps, halved until they lower the value, reach it.
  // A stopped fit is not polished further.
  if (answerStop && Interrupted()) polish = false;
  if (polish && current < kInvalidValue) PolishGaussNewton(problem, y.data(), current);
  x = problem.Point(y.data());
  // A rate of many e-folds a sample (a decay below a sample, seen through
  // the filter) moves the model by its logarithm: stepped in the rate it
  // crawls, a step at a time.
  const bool allPositive = std::all_of(x.begin(), x.begin() + n_, [](double r) { return r > 0.0; });
  if (polish && current < kInvalidValue && allPositive) {
    IndexProblem logProblem(*this, s, x, true);
    logProblem.HoldRates(heldRates);
    std::vector<double> z = logProblem.ParametersOf(x);
    double logValue = current;
    PolishGaussNewton(logProblem, z.data(), logValue);
    if (logValue < current) {
      x = logProblem.Point(z.data());
      current = logValue;
    }
    PolishRates(s, x, &current, heldRates);
  }
  *value = current;
  if (current < lowest_) {
    lowest_ = current;
    lowestPoint_ = x;
  }
}

bool FilteredExpSettling::PolishRates(int s, std::vector<double>& x, double* value, const std::vector<int>& heldRates) {
  if (!(*value < kInvalidValue) || !NoneRunOut(s, x) || Interrupted()) return false;
  RatesProblem reduced(*this, s, x);
  reduced.HoldRates(heldRates);
  std::vector<double> y = reduced.ParametersOf(x);
  double reducedValue = *value;
  PolishGaussNewton(reduced, y.data(), reducedValue);
  std::vector<double> projected;
  if (!(reducedValue < *value) || !reduced.PointAt(y.data(), projected)) return false;
  const double v = ColumnsValue(projected.data());
  if (!(v < *value)) return false;
  x = std::move(projected);
  *value = v;
  if (v < lowest_) {
    lowest_ = v;
    lowestPoint_ = x;
  }
  return true;
}

std::vector<int> FilteredExpSettling::RunOutOf(int s, const std::vector<double>& x) const {
  // Rates of fewer e-folds over the window run out towards a slope, where
  // the steps of FollowTowardsSlope lead.
  constexpr double kRunOutFolds = 0.1;
  const double span = std::fabs(t_[N_ - 1] - t_[s]);
  std::vector<int> runOut;
  for (int j = 0; j < n_; ++j)
    if (!(x[static_cast<std::size_t>(j)] * span > kRunOutFolds)) runOut.push_back(j);
  return runOut;
}

bool FilteredExpSettling::NoneRunOut(int s, const std::vector<double>& x) const {
  return std::all_of(x.begin(), x.begin() + n_, [](double r) { return r > 0.0; }) && RunOutOf(s, x).empty();
}

bool FilteredExpSettling::SettleAndWalk(std::vector<double>& x, double* value, bool polish) {
  int at = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]).value_or(t0s_);
  SettleAtIndex(at, x, value, kMostSettleSteps, true, polish);
  // The start index: a side whose settled point lies lower is followed while
  // it does. Ahead of each settling the rates are carried along that side
  // with only the offset and amplitudes solved afresh, for as long as that
  // alone lowers the value: a long way costs a few linear solves, and a
  // settling only where it ends.
  for (int direction : {-1, 1}) {
    bool moved = false;
    while (InRange(at + direction)) {
      if (Interrupted()) return false;
      std::vector<double> y = x;
      double v = *value;
      int s = at;
      // The stride doubles while it lowers the value and halves where it
      // does not, down to a single sample.
      for (int stride = 1; stride >= 1 && InRange(s + stride * direction) && !Interrupted();) {
        std::vector<double> z = y;
        const double w = LinearPartsAt(s + stride * direction, z, false) ? ColumnsValue(z.data()) : kInvalidValue;
        if (w < v) {
          y = std::move(z);
          v = w;
          s += stride * direction;
          stride *= 2;
        } else {
          stride /= 2;
        }
      }
      if (s == at) s = at + direction;
      SettleAtIndex(s, y, &v, kMostSettleSteps, true, polish);
      if (!(v < *value) && s != at + direction) {
        y = x;
        s = at + direction;
        SettleAtIndex(s, y, &v, kMostSettleSteps, true, polish);
      }
      if (!(v < *value)) break;
      x = std::move(y);
      *value = v;
      at = s;
      moved = true;
    }
    if (moved) break;
  }
  return !Interrupted();
}

bool FilteredExpSettling::Stationary(const std::vector<double>& x, bool besideChecked) {
  // A judgement the user stopped judges nothing.
  const std::optional<int> start = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]);
  if (!start || !InRange(*start) || Interrupted()) return false;
  const int s = *start;
  FillStepColumns(s);
  IndexProblem problem(*this, s, x);
  const int m = problem.Parameters();
  std::vector<double> y(static_cast<std::size_t>(m)), step(static_cast<std::size_t>(m)), trial(y.size());
  for (int p = 0; p < m; ++p) y[static_cast<std::size_t>(p)] = x[problem.Slot(p)];
  GaussNewtonSystem system;
  double predicted = 0.0;
  if (!problem.Linearise(y.data(), system)) return false;
  const double value = system.value;
  if (!GaussNewtonStepOf(system, step.data(), &predicted)) return false;
  for (int p = 0; p < m; ++p) trial[static_cast<std::size_t>(p)] = y[static_cast<std::size_t>(p)] + step[static_cast<std::size_t>(p)];
  problem.Confine(y.data(), trial.data());
  const double trialValue = problem.TrialValue(trial.data());
  const double gained = trialValue < kInvalidValue ? value - trialValue : 0.0;
  // A flat valley is judged by the sum of squares: where the step promises
  // no more than kUnresolvedTolerance of it (and brings no more), the
  // linearised model puts the valley's bottom within that part, wherever
  // along the valley the rates are.
  const double floor = kFloorPerPoint * N_;
  const double within = kUnresolvedTolerance * value + floor;
  // The linearised model judges the point only where it holds: a fall it
  // promises below 0 is a solve that lost its digits, and a step that rises
  // beyond the tolerance left the model's reach (a valley bending with
  // amplitudes that cancel), unless both lie within what rounding leaves
  // uncertain in the value (amplitudes that cancel, large against the
  // samples). Either way the finite differences of the value decide.
  // Where rates nearly meet, the steps of the rates alone (the offset and
  // amplitudes solved at every point) hold where those of all parameters
  // do not.
  const double rounding = ValueRounding(x, value);
  const bool linearHolds = predicted >= -std::max(within, rounding) && gained >= -std::max(within, rounding);
  const bool judged = linearHolds && (AtStationaryPoint(value, predicted, gained, floor) ||
                                      (predicted <= within && gained <= within));
  const bool positive = std::all_of(x.begin(), x.begin() + n_, [](double r) { return r > 0.0; });
  if (!judged && !(positive && (RatesStationary(s, x, value) || RatesSettled(s, x, value))) &&
      !(gained <= 0.0 && !Interrupted() && RatesResolved(s, x)))
    return false;
  if (Interrupted() || PartsLower(s, x, value - within)) return false;
  // Deep in a valley towards a slope the linearised model no longer tells
  // what is left to its end: a step down the valley does.
  const std::vector<int> runOut = RunOutRates(s, y, step);
  if (!runOut.empty() && FallDownValley(s, x, value, runOut, nullptr) > within) return false;
  if (besideChecked) return true;
  // A start index beside it, with its own best offset, amplitudes and rates.
  for (int side : {s - 1, s + 1}) {
    if (!InRange(side)) continue;
    if (Interrupted()) return false;
    std::vector<double> z = x;
    double v = kInvalidValue;
    SettleAtIndex(side, z, &v, kMostSettleSteps);
    if (stopped_ || v < value - kStationaryTolerance * value) return false;
  }
  return true;
}

bool FilteredExpSettling::RatesStationary(int s, const std::vector<double>& x, double value) {
  if (Interrupted()) return false;
  RatesProblem problem(*this, s, x);
  // Rates that run out towards a slope are judged down their valley
  // (FallDownValley), which has no bottom above a rate of 0.
  problem.HoldRates(RunOutOf(s, x));
  const std::vector<double> y = problem.ParametersOf(x);
  GaussNewtonSystem system;
  std::vector<double> step(y.size()), trial(y.size());
  double predicted = 0.0;
  if (!problem.Linearise(y.data(), system) || !GaussNewtonStepOf(system, step.data(), &predicted)) return false;
  const double floor = kFloorPerPoint * N_;
  const double within = kUnresolvedTolerance * value + floor;
  // The offset and amplitudes of x are their best within the tolerance.
  if (value - system.value > within) return false;
  for (std::size_t p = 0; p < y.size(); ++p) trial[p] = y[p] + step[p];
  const double trialValue = problem.TrialValue(trial.data());
  const double gained = trialValue < kInvalidValue ? system.value - trialValue : 0.0;
  const double rounding = ValueRounding(x, value);
  return predicted >= -std::max(within, rounding) && gained >= -std::max(within, rounding) &&
         (AtStationaryPoint(system.value, predicted, gained, floor) || (predicted <= within && gained <= within));
}

bool FilteredExpSettling::RatesSettled(int s, const std::vector<double>& x, double value) {
  if (Interrupted()) return false;
  RatesProblem problem(*this, s, x);
  problem.HoldRates(RunOutOf(s, x));
  std::vector<double> y = problem.ParametersOf(x);
  double reached = value;
  PolishOptions options;
  options.maxSteps = kJudgingSteps;
  const PolishResult polished = PolishGaussNewton(problem, y.data(), reached, options);
  const double within = kUnresolvedTolerance * value + kFloorPerPoint * N_;
  return !stopped_ && (polished.end == GaussNewtonEnd::Settled || polished.end == GaussNewtonEnd::Blocked) &&
         value - reached <= within;
}

bool FilteredExpSettling::PartsLower(int s, const std::vector<double>& x, double below) {
  // Within this part the notes call two rates equal; the spreads they are
  // parted by, each side of a mean that the valley's bend moves (its best,
  // within kMeanReach of the pair's in the logarithm).
  constexpr double kClose = 0.01;
  constexpr double kSpreads[] = {3e-3, 1e-2, 3e-2};
  constexpr double kMeanReach = 0.02;
  constexpr int kGoldenSteps = 24;
  for (int i = 0; i < n_; ++i)
    for (int j = i + 1; j < n_; ++j) {
      const double ri = x[static_cast<std::size_t>(i)], rj = x[static_cast<std::size_t>(j)];
      if (!(ri > 0.0 && rj > 0.0) || std::fabs(ri - rj) > kClose * std::max(ri, rj)) continue;
      const double mean = std::log(0.5 * (ri + rj));
      for (const double spread : kSpreads) {
        std::vector<double> parted = x;
        const auto at = [&](double logMean) {
          if (Interrupted()) return kInvalidValue;
          parted[static_cast<std::size_t>(i)] = std::exp(logMean) * (1.0 - spread);
          parted[static_cast<std::size_t>(j)] = std::exp(logMean) * (1.0 + spread);
          return LinearPartsAt(s, parted) ? ColumnsValue(parted.data()) : kInvalidValue;
        };
        if (numerics::GoldenSection(at, mean - kMeanReach, mean + kMeanReach, kGoldenSteps).value < below) return true;
        if (stopped_) return false;
      }
    }
  return false;
}

double FilteredExpSettling::ValueRounding(const std::vector<double>& x, double value) const {
  // At most: the residuals all of the rounding's sign, sqrt(N) times the
  // sum over random signs, and twice that for the sums' own rounding.
  return 2.0 * std::sqrt(static_cast<double>(N_)) * RoundingOf(x.data(), value);
}

bool FilteredExpSettling::RatesResolved(int s, const std::vector<double>& x) {
  // A rate that has vanished by the sample after the start (a filtered
  // impulse there) is at its limit: the model no longer depends on it, and
  // the others are measured without it.
  const double spacing = N_ > 1 ? std::fabs(t_[1] - t_[0]) : 0.0;
  std::vector<int> measured;
  for (int j = 0; j < n_; ++j)
    if (!(x[static_cast<std::size_t>(j)] * spacing > SharedRateExpFit::kVanishedFolds)) measured.push_back(j);
  const int k = static_cast<int>(measured.size());
  if (k == 0) return false;
  std::vector<double> rates(static_cast<std::size_t>(k)), scales(rates.size());
  std::vector<double> point = x;
  const auto objective = [&](const double* r) {
    if (stopped_) return kInvalidValue;
    for (int i = 0; i < k; ++i) point[static_cast<std::size_t>(measured[static_cast<std::size_t>(i)])] = r[i];
    if (std::any_of(point.begin(), point.begin() + n_, [](double v) { return !(v >= 0.0); })) return kInvalidValue;
    return LinearPartsAt(s, point) ? ColumnsValue(point.data()) : kInvalidValue;
  };
  for (int i = 0; i < k; ++i)
    rates[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(measured[static_cast<std::size_t>(i)])];
  const double value = objective(rates.data());
  if (!(value < kInvalidValue)) return false;
  // A rate near 0 still changes the model by its e-folds over the window.
  for (int i = 0; i < k; ++i)
    scales[static_cast<std::size_t>(i)] = std::max(std::fabs(rates[static_cast<std::size_t>(i)]), 1.0 / N_);
  return ResolvedWithin(objective, rates.data(), k, value, scales.data(), kFloorPerPoint * N_);
}

std::vector<int> FilteredExpSettling::RunOutRates(int s, const std::vector<double>& y,
                                                  const std::vector<double>& step) {
  // A rate of fewer e-folds than this over the window draws a line there;
  // one of more than kSlowFolds that the step takes below 0 is a step
  // beyond the linearised model's reach, not a valley towards a slope.
  constexpr double kLineFolds = 0.1;
  constexpr double kSlowFolds = 3.0;
  const double span = std::fabs(t_[N_ - 1] - t_[s]);
  std::vector<int> runOut;
  for (int j = 0; j < n_; ++j) {
    const auto p = static_cast<std::size_t>(n_ + 1 + j);
    const double folds = y[p] * span;
    if (folds > 0.0 && (folds < kLineFolds || (y[p] + step[p] < 0.0 && folds < kSlowFolds))) runOut.push_back(j);
  }
  return runOut;
}

double FilteredExpSettling::FallDownValley(int s, const std::vector<double>& x, double value,
                                           const std::vector<int>& runOut, std::vector<double>* lower) {
  constexpr double kDown = 0.1;
  std::vector<double> z = x;
  for (const int j : runOut) z[static_cast<std::size_t>(j)] *= kDown;
  if (!LinearPartsAt(s, z)) return 0.0;
  double v = kInvalidValue;
  SettleAtIndex(s, z, &v, kMostSettleSteps, true, true, runOut);
  if (!(v < value)) return 0.0;
  if (lower) *lower = std::move(z);
  return value - v;
}

bool FilteredExpSettling::FollowTowardsSlope(std::vector<double>& x, double* value) {
  const std::optional<int> start = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]);
  if (!start || !InRange(*start) || !(*value < kInvalidValue)) return false;
  const int s = *start;
  FillStepColumns(s);
  IndexProblem problem(*this, s, x);
  const int m = problem.Parameters();
  std::vector<double> y(static_cast<std::size_t>(m)), step(y.size());
  for (int p = 0; p < m; ++p) y[static_cast<std::size_t>(p)] = x[problem.Slot(p)];
  GaussNewtonSystem system;
  double predicted = 0.0;
  if (!problem.Linearise(y.data(), system) || !GaussNewtonStepOf(system, step.data(), &predicted)) return false;
  const std::vector<int> runOut = RunOutRates(s, y, step);
  if (runOut.empty()) return false;
  std::vector<double> lowest = x;
  double lowestValue = *value;
  bool lower = DownTheValley(s, lowest, &lowestValue, runOut);
  // The slow rates that do not run out yet may lie in the same valley: the
  // slope of more of them (a polynomial of higher degree) can lie lower than
  // the bottom the others reach beside it.
  const std::vector<int> slow = SlowRates(s, x);
  if (slow.size() > runOut.size() && !Interrupted()) {
    std::vector<double> z = x;
    double v = *value;
    if (DownTheValley(s, z, &v, slow) && v < lowestValue) {
      lowest = std::move(z);
      lowestValue = v;
      lower = true;
    }
  }
  if (!lower) return false;
  x = std::move(lowest);
  *value = lowestValue;
  return true;
}

bool FilteredExpSettling::DownTheValley(int s, std::vector<double>& x, double* value, const std::vector<int>& rates) {
  std::vector<double> lowest = x;
  double lowestValue = *value;
  bool lower = TenfoldDown(s, lowest, &lowestValue, rates);
  // Rates that run out far apart need amplitudes beyond what the sums
  // resolve on the way down; the slope they run to is the same wherever
  // they lie, so they also go down gathered below the fastest of them, an
  // octave apart.
  if (rates.size() > 1 && !Interrupted()) {
    std::vector<int> order = rates;
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return x[static_cast<std::size_t>(a)] > x[static_cast<std::size_t>(b)]; });
    std::vector<double> gathered = x;
    for (std::size_t i = 1; i < order.size(); ++i)
      gathered[static_cast<std::size_t>(order[i])] =
          x[static_cast<std::size_t>(order[0])] * std::ldexp(1.0, -static_cast<int>(i));
    double v = kInvalidValue;
    if (LinearPartsAt(s, gathered)) SettleAtIndex(s, gathered, &v, kMostSettleSteps, true, true, rates);
    if (v < kInvalidValue) {
      TenfoldDown(s, gathered, &v, rates);
      if (v < lowestValue) {
        lowest = std::move(gathered);
        lowestValue = v;
        lower = true;
      }
    }
  }
  if (!lower) return false;
  x = std::move(lowest);
  *value = lowestValue;
  return true;
}

bool FilteredExpSettling::TenfoldDown(int s, std::vector<double>& x, double* value, const std::vector<int>& rates) {
  // A tenfold lower rate takes about nine tenths of what is left to the
  // slope; the rounding of columns that differ from a line by less than
  // their digits ends the way down, and so does a fall that rounding could
  // make (the amplitudes grow tenfold a step).
  constexpr int kMostTries = 12;
  bool lower = false;
  for (int k = 0; k < kMostTries && !Interrupted(); ++k) {
    std::vector<double> z;
    const double fall = FallDownValley(s, x, *value, rates, &z);
    if (!(fall > kSettledFall * *value) || !(fall > RoundingOf(z.data(), *value - fall))) break;
    x = std::move(z);
    *value -= fall;
    lower = true;
  }
  if (!lower) return false;
  // Released, the rates settle where the rest lead them.
  std::vector<double> z = x;
  double v = kInvalidValue;
  SettleAtIndex(s, z, &v, kMostSettleSteps, true, true);
  if (v < *value) {
    x = std::move(z);
    *value = v;
  }
  return true;
}

std::vector<int> FilteredExpSettling::SlowRates(int s, const std::vector<double>& x) const {
  constexpr double kFewFolds = 1.0;
  const double span = std::fabs(t_[N_ - 1] - t_[s]);
  std::vector<int> slow;
  for (int j = 0; j < n_; ++j) {
    const double folds = x[static_cast<std::size_t>(j)] * span;
    if (folds > 0.0 && folds < kFewFolds) slow.push_back(j);
  }
  return slow;
}

bool FilteredExpSettling::SettleAtMinimum(double* best, double& bestValue) {
  std::vector<double> x(best, best + Dimension());
  double value = kInvalidValue;
  const bool walked = SettleAndWalk(x, &value, true);
  // A lower point replaces the loop's best; so does the bottom of the
  // unrounded objective where the rounded one tells the two apart by less
  // than its rounding moves either (the loop's simplex wanders there over
  // steps of the rounding, never at a stationary point).
  const std::vector<double> loopBest(best, best + Dimension());
  const double loopUnrounded = UnroundedValue(loopBest);
  const double settled = Objective(x.data());
  const double spread = std::fabs(bestValue - loopUnrounded) + std::fabs(settled - value);
  if (settled < bestValue || (value <= loopUnrounded && settled <= bestValue + spread)) {
    std::copy(x.begin(), x.end(), best);
    bestValue = Objective(best);
  }
  std::vector<double> kept(best, best + Dimension());
  // The walk has settled the start indexes beside its end and found them no lower.
  const bool stationary = Stationary(kept, walked && kept == x);
  if (stationary) judged_ = kept;
  return stationary;
}

bool FilteredExpSettling::ReachMinimum(double* best, double& bestValue, const std::function<bool()>& interrupted) {
  if (interrupted()) return false;
  return SettleAtMinimum(best, bestValue);
}
