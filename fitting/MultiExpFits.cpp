#include "fitting/MultiExpFits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "core/numerics/LinearSolvers.h"
#include "core/settings/VudSettings.h"
#include "fitting/MultiStart.h"
#include "fitting/PoorMinimum.h"
#include "platform/MessageBoxes.h"

namespace {

// Layout 2 fits the first nFit points, every other layout the last nFit.
int FirstFitPoint(int layout, int nFit, int N) { return layout == 2 ? 0 : N - nFit; }

bool Usable(int basisCount, int nFit, int N, int nTraces, const double* t) {
  return basisCount >= 1 && basisCount <= NormalEquations::kMaxBasis && nFit >= 1 && N >= nFit && nTraces >= 1 &&
         t != nullptr;
}

bool AllFinite(const double* x, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

// [c0..c(n-1), offset] -> [offset, c0..c(n-1)].
void OffsetFirst(double* coef, int n) { std::rotate(coef, coef + n, coef + n + 1); }

}  // namespace

int ExpFitIterationLimit(int n) { return n > 1 ? 500 * n * ((n + 1) / 2) : 500; }

SharedRateExpFit::SharedRateExpFit(int basisCount, int offsetRow, int rates, int nFit, int N, int layout,
                                   const double* t, const Traces& traces, double* ratesOut, FitLoopIo& io)
    : nb_(basisCount),
      offsetRow_(offsetRow),
      nFit_(nFit),
      first_(FirstFitPoint(layout, nFit, N)),
      times_(t, first_, Usable(basisCount, nFit, N, traces.count, t) ? nFit : 0),
      traces_(traces),
      ratesOut_(ratesOut),
      io_(io),
      step_(io.settings ? std::fabs(io.settings->StepSize) : 0.2) {
  point_.assign(static_cast<std::size_t>(std::max(rates, 1)), 0.0);
  valid_ = Usable(basisCount, nFit, N, traces.count, t);
  if (!valid_) return;
  basis_.assign(static_cast<std::size_t>(nb_) * nFit_, 0.0);
  for (int j = 0; j < nb_; ++j) rows_.push_back(basis_.data() + static_cast<std::size_t>(j) * nFit_);
  // The offset is the exponential of rate 0.
  std::fill_n(basis_.begin() + static_cast<std::ptrdiff_t>(offsetRow) * nFit_, nFit_, 1.0);
  solver_ = std::make_unique<NormalEquations>(nb_, nFit_);
  common_.assign(static_cast<std::size_t>(nFit_), 0.0);
  ExpSeriesStartRates(rates, nFit_, point_.data());
}

void SharedRateExpFit::StartFrom(const double* rates) {
  if (!valid_) return;
  std::copy(rates, rates + Dimension(), point_.begin());
  seriesStart_ = false;
}

void SharedRateExpFit::ChooseStarts() {
  starts_.clear();
  const int m = Dimension();
  if (!valid_ || m == 0) return;
  if (!seriesStart_) {
    starts_.push_back(point_);
    return;
  }
  seriesStart_ = false;
  // Only the residuals are needed; the curves belong to the fit's end.
  const bool writeCurves = writeCurves_;
  writeCurves_ = false;
  // The series as it stands or, where that cannot be evaluated, the spread
  // (which the loop's restarts may move where nothing can be).
  StartPoint standing(static_cast<std::size_t>(m));
  ExpSeriesStartRates(m, nFit_, standing.data());
  if (!(QuickObjective(standing.data()) < NormalEquations::kUnusableValue))
    ExpSpreadStartRates(m, nFit_, times_[0], standing.data());
  if (ComponentCount() > kFewComponents) {
    // Many components on a few are degenerate wherever they end, and
    // other starts lead them to other degenerate ends, no better.
    starts_.push_back(standing);
  } else {
    starts_ = RankedStarts();
    // Where the best of them leads to a poor minimum, the next descent
    // starts from where the fit used to start alone, so that it ends no
    // worse than from there.
    if (QuickObjective(standing.data()) < NormalEquations::kUnusableValue) PutSecond(starts_, standing);
  }
  writeCurves_ = writeCurves;
  point_ = starts_.front();
}

std::vector<StartPoint> SharedRateExpFit::RankedStarts() {
  const int m = Dimension();
  std::vector<StartPoint> candidates;
  StartPoint rates(static_cast<std::size_t>(m));
  const auto add = [&] {
    if (std::find(candidates.begin(), candidates.end(), rates) == candidates.end()) candidates.push_back(rates);
  };
  for (int shift = 0; shift < kSeriesScales; ++shift) {
    ExpSeriesStartRates(m, nFit_, rates.data(), shift);
    add();
  }
  ExpSpreadStartRates(m, nFit_, times_[0], rates.data());
  add();
  // Each start is first taken by Gauss-Newton steps towards the bottom of
  // its basin (most of the way where the steps run out): the minima of
  // different starts differ by a few per cent where the starts themselves
  // differ by more, so the starts are compared there. A start whose steps
  // bring it beside one taken before is on its way to the same minimum and
  // is left out.
  const auto beside = [&](const StartPoint& x, const StartPoint& y) {
    for (int p = 0; p < m; ++p) {
      const double a = x[static_cast<std::size_t>(p)], b = y[static_cast<std::size_t>(p)];
      if (!(std::fabs(a - b) <= kSameStart * std::max(std::fabs(a), std::fabs(b)))) return false;
    }
    return true;
  };
  std::vector<StartPoint> taken;
  for (StartPoint& start : candidates) {
    double value = QuickObjective(start.data());
    bool same = false;
    for (int s = 0; s < kPolishSteps && !same && value < NormalEquations::kUnusableValue; ++s) {
      if (GaussNewtonDescent(start.data(), value, 1, true) != Descent::Falling) break;
      same = std::any_of(taken.begin(), taken.end(), [&](const StartPoint& t) { return beside(start, t); });
    }
    if (!same) taken.push_back(start);
  }
  // When none can be evaluated, the spread (the last).
  return RankStarts(taken, [this](const double* x) { return QuickObjective(x); }, NormalEquations::kUnusableValue,
                    taken.size() - 1);
}

void SharedRateExpFit::Descend(int maxIter) { RunFitLoop(*this, point_.data(), maxIter, step_, io_); }

bool SharedRateExpFit::Suspect(const double* x) const {
  const int n = ComponentCount();
  std::vector<double> rates(static_cast<std::size_t>(n)), amplitudes(static_cast<std::size_t>(n));
  for (int k = 0; k < traces_.count; ++k) {
    Components(x, k, rates.data(), amplitudes.data());
    if (!PoorMinimumNote(rates.data(), amplitudes.data(), n, times_[0], times_[nFit_ - 1]).empty()) return true;
  }
  return false;
}

std::string SharedRateExpFit::PoorMinimumNoteOf(int k) const {
  if (!valid_ || k < 0 || k >= traces_.count) return {};
  const int n = ComponentCount();
  std::vector<double> amplitudes(static_cast<std::size_t>(n));
  // After Output: the offset first, then the amplitudes.
  for (int j = 0; j < n; ++j) amplitudes[static_cast<std::size_t>(j)] = traces_.coefOut[k][j + 1];
  return PoorMinimumNote(ratesOut_, amplitudes.data(), n, times_[0], times_[nFit_ - 1]);
}

double SharedRateExpFit::Run(int maxIter) {
  if (!valid_) return 0.0;
  ChooseStarts();
  descents_ = 0;
  if (Dimension() == 0) {
    // Nothing to vary: the loop's one evaluation fills the curves.
    const double value = RunFitLoop(*this, point_.data(), maxIter, step_, io_).value;
    if (End() == FitEnd::Unevaluable) return NormalEquations::kUnusableValue;
    Output();
    return value;
  }
  writeCurves_ = false;
  MultiStartSteps steps;
  steps.descend = [&](StartPoint& point) {
    point_ = point;
    Descend(maxIter);
    point = point_;
  };
  // Evaluated directly: the signs are read from the coefficients it leaves.
  steps.value = [this](const double* x) { return AdmissibleObjective(x); };
  steps.suspect = [this](const double* x) { return Suspect(x); };
  const MultiStartResult kept = DescendFromStarts(*this, starts_, kMostStarts, steps, NormalEquations::kUnusableValue);
  descents_ = kept.descents;
  point_ = kept.point;
  writeCurves_ = true;
  const double value = Objective(point_.data());
  if (End() == FitEnd::Unevaluable || !(value < NormalEquations::kUnusableValue)) {
    SetEnd(FitEnd::Unevaluable, 0);
    return NormalEquations::kUnusableValue;
  }
  Output();
  return value;
}

double SharedRateExpFit::Objective(const double* x) {
  ++evaluations_;
  double value = 0.0;
  if (!writeCurves_ && SumsObjective(x, &value)) return value;
  return DirectObjective(x);
}

void SharedRateExpFit::CentreData() {
  centred_.assign(static_cast<std::size_t>(traces_.count), std::vector<double>(static_cast<std::size_t>(nFit_)));
  means_.assign(static_cast<std::size_t>(traces_.count), 0.0);
  squares_.assign(static_cast<std::size_t>(traces_.count), 0.0);
  for (int k = 0; k < traces_.count; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const std::int32_t* y = traces_.data[k] + first_;
    const double w = traces_.weights ? traces_.weights[k] : 0.0;
    std::vector<double>& c = centred_[kk];
    double sum = 0.0;
    for (int i = 0; i < nFit_; ++i) {
      const auto ii = static_cast<std::size_t>(i);
      c[ii] = useCommon_ ? y[i] - w * common_[ii] : y[i];
      sum += c[ii];
    }
    const double mean = sum / nFit_;
    double squares = 0.0;
    for (double& v : c) {
      v -= mean;
      squares += v * v;
    }
    means_[kk] = mean;
    squares_[kk] = squares;
  }
}

bool SharedRateExpFit::SumsObjective(const double* x, double* value) {
  // The residual from sums keeps about 16 - log10(yy / chi2) digits: it is
  // used where the residual is at least this part of the centred data's
  // sum of squares (noisy traces), the direct sum elsewhere.
  constexpr double kFairPart = 1e-4;
  std::array<double, NormalEquations::kMaxBasis> rates{};
  sumsRefused_ = false;
  sumsPoint_.clear();
  if (!valid_ || !times_.Even() || !RowRates(x, rates.data())) return false;
  std::array<double, NormalEquations::kMaxBasis * NormalEquations::kMaxBasis> normal{};
  for (int j = 0; j < nb_; ++j)
    for (int k = j; k < nb_; ++k) {
      const double sum = times_.ExponentialSum(rates[static_cast<std::size_t>(j)] + rates[static_cast<std::size_t>(k)]);
      sumsRefused_ = !std::isfinite(sum);
      if (sumsRefused_) return false;
      normal[static_cast<std::size_t>(j * nb_ + k)] = sum;
      normal[static_cast<std::size_t>(k * nb_ + j)] = sum;
    }
  solver_->SetMatrix(normal.data());
  if (solver_->Singular()) return false;
  if (centred_.empty()) CentreData();
  double total = 0.0;
  std::array<double, NormalEquations::kMaxBasis> r{};
  for (int k = 0; k < traces_.count; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    for (int j = 0; j < nb_; ++j) r[static_cast<std::size_t>(j)] = times_.WeightedSum(rates[static_cast<std::size_t>(j)], centred_[kk].data());
    double chi2 = 0.0;
    double* coef = traces_.coefOut[k];
    if (!solver_->SolveFromSums(r.data(), squares_[kk], coef, &chi2) || !(chi2 >= kFairPart * squares_[kk]))
      return false;
    coef[offsetRow_] += means_[kk];
    total += chi2;
  }
  *value = total;
  if (!std::isfinite(total)) return false;
  sumsPoint_.assign(x, x + Dimension());
  sumsValue_ = total;
  return true;
}

double SharedRateExpFit::DirectObjective(const double* x) {
  sumsPoint_.clear();
  if (!valid_ || !FillBasis(x)) return NormalEquations::kUnusableValue;
  solver_->PrepareMatrix(rows_.data());
  // Rates whose exponentials vanish, or equal another's, at every fitted
  // point: no amplitudes fit them, and the data's own sum of squares would
  // pass for a value.
  if (solver_->Singular()) return NormalEquations::kUnusableValue;
  double sum = 0.0;
  for (int k = 0; k < traces_.count; ++k) {
    double chi2 = 0.0;
    const double w = traces_.weights ? traces_.weights[k] : 0.0;
    solver_->SolvePrepared(rows_.data(), traces_.data[k] + first_, traces_.curves[k] + first_, traces_.coefOut[k],
                           w, writeCurves_ ? 1 : NormalEquations::kResidualOnly, &chi2, useCommon_ ? 1 : 0,
                           common_.data());
    sum += chi2;
  }
  return std::isfinite(sum) ? sum : NormalEquations::kUnusableValue;
}


bool SharedRateExpFit::HasDerivatives() const {
  for (int p = 0; p < Dimension(); ++p)
    if (RateRow(p) < 0) return false;
  return true;
}

void SharedRateExpFit::ModelDerivative(int k, int p, const double* x, double* column) const {
  const int row = RateRow(p);
  const double c = traces_.coefOut[k][row];
  const double* basis = rows_[static_cast<std::size_t>(row)];
  for (int i = 0; i < nFit_; ++i) column[i] = -c * times_[i] * basis[i];
}

bool SharedRateExpFit::Linearise(const double* x, GaussNewtonSystem& system) {
  const int m = Dimension();
  system.Reset(m);
  system.value = DirectObjective(x);
  if (m < 1 || !(system.value < NormalEquations::kUnusableValue)) return false;
  // With the linear parameters at their optimum the residual is orthogonal
  // to the basis, and the Gauss-Newton step of all parameters gives the
  // rates the least-squares step along the derivatives of the model by the
  // rates, each less its projection onto the basis (the part the linear
  // parameters take up).
  // Kept between calls: fresh pages for every step cost more than the step.
  std::vector<double>& columns = gaussNewtonColumns_;
  std::vector<double>& residual = gaussNewtonResidual_;
  columns.resize(static_cast<std::size_t>(m) * nFit_);
  residual.resize(static_cast<std::size_t>(nFit_));
  std::array<const double*, Simplex::kMaxParameters> pointers{};
  for (int p = 0; p < m; ++p) pointers[static_cast<std::size_t>(p)] = columns.data() + static_cast<std::size_t>(p) * nFit_;
  for (int k = 0; k < traces_.count; ++k) {
    const std::int32_t* y = traces_.data[k] + first_;
    const double w = traces_.weights ? traces_.weights[k] : 0.0;
    for (int i = 0; i < nFit_; ++i)
      residual[static_cast<std::size_t>(i)] = y[i] - (useCommon_ ? w * common_[static_cast<std::size_t>(i)] : 0.0) - Model(k, i);
    for (int p = 0; p < m; ++p) {
      double* column = columns.data() + static_cast<std::size_t>(p) * nFit_;
      ModelDerivative(k, p, x, column);
      std::array<double, NormalEquations::kMaxBasis> dots{};
      for (int j = 0; j < nb_; ++j)
        for (int i = 0; i < nFit_; ++i) dots[static_cast<std::size_t>(j)] += rows_[static_cast<std::size_t>(j)][i] * column[i];
      for (int j = 0; j < nb_; ++j) {
        double u = 0.0;
        for (int l = 0; l < nb_; ++l) u += solver_->Inverse(j, l) * dots[static_cast<std::size_t>(l)];
        for (int i = 0; i < nFit_; ++i) column[i] -= u * rows_[static_cast<std::size_t>(j)][i];
      }
    }
    system.AddColumns(pointers.data(), nullptr, nFit_, residual.data());
  }
  return true;
}

bool SharedRateExpFit::SumsLinearise(const double* x, GaussNewtonSystem& system) {
  const int m = Dimension();
  std::array<double, NormalEquations::kMaxBasis> rates{};
  if (m < 1 || !valid_ || !times_.Even() || !RowRates(x, rates.data())) return false;
  for (int p = 0; p < m; ++p)
    if (RateRow(p) < 0) return false;
  system.Reset(m);
  // The coefficients of x, and the inverse of the basis's normal matrix
  // (left by the last evaluation when that was of x).
  sumsImprecise_ = false;
  if (std::equal(x, x + m, sumsPoint_.begin(), sumsPoint_.end())) {
    system.value = sumsValue_;
  } else if (!SumsObjective(x, &system.value)) {
    sumsImprecise_ = !sumsRefused_;
    return false;
  }
  const auto at = [](int i, int j, int n) { return static_cast<std::size_t>(i * n + j); };
  // Sums over the points of t exp(-(r_j + r_k) t) and t^2 exp(-(r_j + r_k) t).
  std::array<double, NormalEquations::kMaxBasis * NormalEquations::kMaxBasis> t1{}, t2{};
  for (int j = 0; j < nb_; ++j)
    for (int k = j; k < nb_; ++k) {
      const double r = rates[static_cast<std::size_t>(j)] + rates[static_cast<std::size_t>(k)];
      t1[at(j, k, nb_)] = t1[at(k, j, nb_)] = times_.TimeExponentialSum(r, 1);
      t2[at(j, k, nb_)] = t2[at(k, j, nb_)] = times_.TimeExponentialSum(r, 2);
    }
  std::vector<long double>& normal = system.normal;
  std::vector<long double>& right = system.right;
  std::array<double, NormalEquations::kMaxBasis * NormalEquations::kMaxBasis> cross{};
  for (int k = 0; k < traces_.count; ++k) {
    // The coefficients of the centred data, which the sums were formed on.
    std::array<double, NormalEquations::kMaxBasis> c{};
    std::copy(traces_.coefOut[k], traces_.coefOut[k] + nb_, c.begin());
    c[static_cast<std::size_t>(offsetRow_)] -= means_[static_cast<std::size_t>(k)];
    // The derivative of the model by rate p is -c_p t exp(-r_p t): its
    // products with the basis, with itself and with the residual.
    for (int p = 0; p < m; ++p) {
      const int row = RateRow(p);
      const double cp = c[static_cast<std::size_t>(row)];
      for (int j = 0; j < nb_; ++j) cross[at(j, p, m)] = -cp * t1[at(j, row, nb_)];
      double model = 0.0;
      for (int j = 0; j < nb_; ++j) model += c[static_cast<std::size_t>(j)] * t1[at(j, row, nb_)];
      const double data = times_.TimeWeightedSum(rates[static_cast<std::size_t>(row)], centred_[static_cast<std::size_t>(k)].data());
      right[static_cast<std::size_t>(p)] += -cp * (data - model);
      for (int q = p; q < m; ++q) {
        const int rowQ = RateRow(q);
        normal[at(p, q, m)] += cp * c[static_cast<std::size_t>(rowQ)] * t2[at(row, rowQ, nb_)];
      }
    }
    // Less the part the linear parameters take up.
    for (int p = 0; p < m; ++p)
      for (int q = p; q < m; ++q) {
        long double projected = 0.0L;
        for (int j = 0; j < nb_; ++j)
          for (int l = 0; l < nb_; ++l)
            projected += static_cast<long double>(cross[at(j, p, m)]) * solver_->Inverse(j, l) * cross[at(l, q, m)];
        normal[at(p, q, m)] -= projected;
      }
  }
  for (long double v : right)
    if (!std::isfinite(static_cast<double>(v))) return false;
  return true;
}

double SharedRateExpFit::RoundingOfValue(double value) {
  if (dataSquares_ < 0.0) {
    dataSquares_ = 0.0;
    for (int k = 0; k < traces_.count; ++k)
      for (int i = 0; i < nFit_; ++i) {
        const double v = traces_.data[k][first_ + i];
        dataSquares_ += v * v;
      }
  }
  // Each residual d carries about 2 eps |y| of rounding from the model
  // and the data it is the difference of; its square twice that times |d|.
  return 4.0 * std::numeric_limits<double>::epsilon() * std::sqrt(std::max(value, 0.0) * dataSquares_);
}

double SharedRateExpFit::AdmissibleObjective(const double* x) {
  return Admissible(x) ? DirectObjective(x) : NormalEquations::kUnusableValue;
}

double SharedRateExpFit::QuickObjective(const double* x) {
  if (!Admissible(x)) return NormalEquations::kUnusableValue;
  double value = 0.0;
  if (SumsObjective(x, &value)) return value;
  // A point whose sums overflow has no value directly either.
  return sumsRefused_ ? NormalEquations::kUnusableValue : DirectObjective(x);
}

namespace {

// The rates of a shared-rate fit as the damped solver sees them.
class SharedRateProblem : public GaussNewtonProblem {
 public:
  using Linearisation = std::function<bool(const double*, GaussNewtonSystem&)>;
  using Value = std::function<double(const double*)>;
  using Confinement = std::function<void(const double*, double*)>;
  using Uncertainty = std::function<double(double)>;
  SharedRateProblem(int m, Linearisation linearise, Value trial, Confinement confine, Uncertainty rounding)
      : m_(m),
        linearise_(std::move(linearise)),
        trial_(std::move(trial)),
        confine_(std::move(confine)),
        rounding_(std::move(rounding)) {}
  int Parameters() const override { return m_; }
  bool Linearise(const double* x, GaussNewtonSystem& system) override { return linearise_(x, system); }
  double TrialValue(const double* x) override { return trial_(x); }
  void Confine(const double* x, double* trial) const override { confine_(x, trial); }
  double Rounding(double value) override { return rounding_(value); }

 private:
  int m_;
  Linearisation linearise_;
  Value trial_;
  Confinement confine_;
  Uncertainty rounding_;
};

}  // namespace

SharedRateExpFit::Descent SharedRateExpFit::GaussNewtonDescent(double* x, double& value, int maxSteps, bool fast) {
  const int m = Dimension();
  if (!valid_ || m < 1 || !HasDerivatives()) return Descent::NoStep;
  SharedRateProblem problem(
      m,
      [this, fast](const double* point, GaussNewtonSystem& system) {
        // The direct system where the sums lack the digits; a point whose
        // sums overflow has no step that would help.
        if (fast && SumsLinearise(point, system)) return true;
        if (fast && !sumsImprecise_) return false;
        return Linearise(point, system);
      },
      [this, fast](const double* point) { return fast ? QuickObjective(point) : AdmissibleObjective(point); },
      [this](const double* from, double* trial) { Confine(from, trial); },
      [this](double v) { return RoundingOfValue(v); });
  GaussNewtonOptions options;
  options.maxSteps = maxSteps;
  // Fast: only into the basin, which the descent then finishes.
  options.fall = fast ? 1e-6 : 1e-10;
  options.mostTrials = fast ? 7 : 16;
  switch (DampedGaussNewton(problem, x, value, options)) {
    case GaussNewtonEnd::Settled: return Descent::Settled;
    case GaussNewtonEnd::Falling: return Descent::Falling;
    case GaussNewtonEnd::NoStep: return Descent::NoStep;
  }
  return Descent::NoStep;
}

bool SharedRateExpFit::SettleAtMinimum(double* best, double& bestValue) {
  constexpr int kSteps = 50;
  return GaussNewtonDescent(best, bestValue, kSteps) != Descent::Falling;
}

double SharedRateExpFit::Model(int k, int i) const {
  const double* coef = traces_.coefOut[k];
  double model = 0.0;
  for (int j = 0; j < nb_; ++j) model += coef[j] * rows_[static_cast<std::size_t>(j)][i];
  return model;
}

void SharedRateExpFit::ComputeCommonTrace(const double* best) {
  if (!valid_) return;
  // The model needs the basis rows of the best point.
  DirectObjective(best);
  std::vector<double> g(static_cast<std::size_t>(nFit_), 0.0);
  double weightSquares = 0.0;
  for (int k = 0; k < traces_.count; ++k) {
    const double w = traces_.weights ? traces_.weights[k] : 0.0;
    if (std::fabs(w) <= 1e-30) continue;
    weightSquares += w * w;
    const std::int32_t* y = traces_.data[k] + first_;
    for (int i = 0; i < nFit_; ++i) g[static_cast<std::size_t>(i)] += w * (y[i] - Model(k, i));
  }
  if (weightSquares <= 0.0) return;
  for (int i = 0; i < nFit_; ++i) common_[static_cast<std::size_t>(i)] = g[static_cast<std::size_t>(i)] / weightSquares;
  useCommon_ = true;
  centred_.clear();
  sumsPoint_.clear();
}

// --- MultiExpFit ---

MultiExpFit::MultiExpFit(int n, int nFit, int N, int layout, int nTraces, const double* t,
                         const std::int32_t* const* data, std::int32_t* const* curves, double* ratesOut,
                         double* const* coefOut, const double* weights, FitLoopIo& io)
    : SharedRateExpFit(n + 1, n, n, nFit, N, layout, t, {nTraces, data, curves, coefOut, weights}, ratesOut, io),
      n_(std::max(n, 0)) {}

bool MultiExpFit::FillBasis(const double* x) {
  if (!AllFinite(x, n_)) return false;
  for (int j = 0; j < n_; ++j) times_.Exponential(x[j], basis_.data() + static_cast<std::size_t>(j) * nFit_);
  return true;
}

bool MultiExpFit::RowRates(const double* x, double* rates) const {
  if (!AllFinite(x, n_)) return false;
  std::copy(x, x + n_, rates);
  rates[n_] = 0.0;
  return true;
}

void MultiExpFit::Components(const double* x, int k, double* rates, double* amplitudes) const {
  std::copy(x, x + n_, rates);
  std::copy(traces_.coefOut[k], traces_.coefOut[k] + n_, amplitudes);
}

void MultiExpFit::Output() {
  for (int j = 0; j < n_; ++j) ratesOut_[j] = point_[static_cast<std::size_t>(j)];
  for (int k = 0; k < traces_.count; ++k) OffsetFirst(traces_.coefOut[k], n_);
}

// --- FixedTauExpFit ---

FixedTauExpFit::FixedTauExpFit(int n, int nFit, int N, int layout, int nTraces, const double* t,
                               const std::int32_t* const* data, std::int32_t* const* curves, double* ratesOut,
                               double* const* coefOut, const double* weights, FitLoopIo& io)
    : SharedRateExpFit(n + 1, n, n - 1, nFit, N, layout, t, {nTraces, data, curves, coefOut, weights}, ratesOut,
                       io),
      n_(std::max(n, 0)) {
  if (valid_) fixedRate_ = 1.0 / ratesOut[0];
}

bool FixedTauExpFit::FillBasis(const double* x) {
  if (!std::isfinite(fixedRate_) || !AllFinite(x, n_ - 1)) return false;
  times_.Exponential(fixedRate_, basis_.data());
  for (int j = 1; j < n_; ++j) times_.Exponential(x[j - 1], basis_.data() + static_cast<std::size_t>(j) * nFit_);
  return true;
}

bool FixedTauExpFit::RowRates(const double* x, double* rates) const {
  if (!std::isfinite(fixedRate_) || !AllFinite(x, n_ - 1)) return false;
  rates[0] = fixedRate_;
  std::copy(x, x + n_ - 1, rates + 1);
  rates[n_] = 0.0;
  return true;
}

void FixedTauExpFit::Components(const double* x, int k, double* rates, double* amplitudes) const {
  rates[0] = fixedRate_;
  std::copy(x, x + n_ - 1, rates + 1);
  std::copy(traces_.coefOut[k], traces_.coefOut[k] + n_, amplitudes);
}

void FixedTauExpFit::Output() {
  ratesOut_[0] = fixedRate_;
  for (int j = 1; j < n_; ++j) ratesOut_[j] = point_[static_cast<std::size_t>(j - 1)];
  for (int k = 0; k < traces_.count; ++k) OffsetFirst(traces_.coefOut[k], n_);
}

// --- ZeroSlopeExpFit ---

namespace {

int ZeroSlopeBasisCount(int n) {
  if (n >= 2) return n;
  AlertBox("More than 2 exps needed");
  return 0;
}

}  // namespace

// Always the last nFit points (layout 1).
ZeroSlopeExpFit::ZeroSlopeExpFit(int n, int nFit, int N, int nTraces, const double* t,
                                 const std::int32_t* const* data, std::int32_t* const* curves, double* ratesOut,
                                 double* const* coefOut, const double* weights, FitLoopIo& io)
    : SharedRateExpFit(ZeroSlopeBasisCount(n), n - 1, n, nFit, N, 1, t, {nTraces, data, curves, coefOut, weights},
                       ratesOut, io),
      n_(std::max(n, 0)) {
  if (valid_) lastExponential_.assign(static_cast<std::size_t>(nFit_), 0.0);
}

bool ZeroSlopeExpFit::FillBasis(const double* x) {
  const double last = x[n_ - 1];
  if (!AllFinite(x, n_) || last == 0.0) return false;
  // Every basis function but the offset has zero slope at t = 0: the last
  // exponential is mixed into each of the others.
  times_.Exponential(last, lastExponential_.data());
  for (int j = 0; j < n_ - 1; ++j) {
    double* row = basis_.data() + static_cast<std::size_t>(j) * nFit_;
    times_.Exponential(x[j], row);
    const double mix = x[j] / last;
    for (int i = 0; i < nFit_; ++i) row[i] -= mix * lastExponential_[static_cast<std::size_t>(i)];
  }
  return true;
}

void ZeroSlopeExpFit::Components(const double* x, int k, double* rates, double* amplitudes) const {
  std::copy(x, x + n_, rates);
  const double* coef = traces_.coefOut[k];
  const double last = x[n_ - 1];
  amplitudes[n_ - 1] = 0.0;
  for (int j = 0; j < n_ - 1; ++j) {
    amplitudes[j] = coef[j];
    amplitudes[n_ - 1] -= coef[j] * x[j] / last;
  }
}

void ZeroSlopeExpFit::Output() {
  for (int j = 0; j < n_; ++j) ratesOut_[j] = point_[static_cast<std::size_t>(j)];
  const double last = point_[static_cast<std::size_t>(n_ - 1)];
  for (int k = 0; k < traces_.count; ++k) {
    double* coef = traces_.coefOut[k];
    double lastAmplitude = 0.0;
    for (int j = 0; j < n_ - 1; ++j) lastAmplitude -= coef[j] * point_[static_cast<std::size_t>(j)] / last;
    OffsetFirst(coef, n_ - 1);
    coef[n_] = lastAmplitude;
  }
}
