#include "fitting/MultiExpFits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "core/numerics/GoldenSection.h"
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

// The rows of rates that have met (FillBasis): row k of a group the
// divided difference of exp(-r t) over its first k + 1 rates, summed as the
// series about their mean c,
//   exp(-c t) sum_j (-t)^(k+j) / (k+j)! h_j(r_0 - c, ..., r_k - c)
// (h_j the complete homogeneous symmetric polynomials), whose terms fall as
// (spread t)^j / j!: to the doubles' digits whatever the spread.
class MetRows {
 public:
  MetRows(const double* x, const std::vector<int>& group) : h_(group.size()) {
    for (const int j : group) centre_ += x[j];
    centre_ /= static_cast<double>(group.size());
    // h_j(x_0..x_k) = h_j(x_0..x_{k-1}) + x_k h_{j-1}(x_0..x_k).
    for (std::size_t k = 0; k < group.size(); ++k) {
      const double d = x[group[k]] - centre_;
      h_[k][0] = 1.0;
      for (std::size_t j = 1; j < kTerms; ++j) h_[k][j] = (k ? h_[k - 1][j] : 0.0) + d * h_[k][j - 1];
    }
  }
  double Centre() const { return centre_; }
  // Row k >= 1 at time t, expCentre = exp(-c t).
  double At(std::size_t k, double t, double expCentre) const {
    if (expCentre == 0.0) return 0.0;
    // (-t)^k / k!, then each term's factor; by reciprocals, as a division
    // per term made these rows most of a fit's time where rates met.
    double power = 1.0;
    for (std::size_t l = 1; l <= k; ++l) power *= -t * Reciprocal(l);
    double sum = power * h_[k][0];
    for (std::size_t j = 1; j < kTerms; ++j) {
      power *= -t * Reciprocal(k + j);
      const double term = power * h_[k][j];
      sum += term;
      if (std::fabs(term) <= 1e-18 * std::fabs(sum) && j > 2) break;
    }
    return expCentre * sum;
  }

 private:
  static constexpr std::size_t kTerms = 48;
  static constexpr std::size_t kReciprocals = 128;
  static double Reciprocal(std::size_t i) {
    static constexpr std::array<double, kReciprocals> table = [] {
      std::array<double, kReciprocals> r{};
      for (std::size_t i = 1; i < kReciprocals; ++i) r[i] = 1.0 / static_cast<double>(i);
      return r;
    }();
    return i < kReciprocals ? table[i] : 1.0 / static_cast<double>(i);
  }
  double centre_ = 0.0;
  std::vector<std::array<double, kTerms>> h_;
};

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
    : allTimes_(t),
      allPoints_(N),
      layout_(layout),
      nb_(basisCount),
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
  solver_ = std::make_unique<NormalEquations>(nb_, nFit_);
  ExpSeriesStartRates(rates, nFit_, point_.data());
}

void SharedRateExpFit::StartFrom(const double* rates) {
  if (!valid_) return;
  std::copy(rates, rates + Dimension(), point_.begin());
  seriesStart_ = false;
}

void SharedRateExpFit::Descend(int maxIter) { RunFitLoop(*this, point_.data(), maxIter, step_, io_); }

std::string SharedRateExpFit::PoorMinimumNoteOf(int k) {
  if (!valid_ || k < 0 || k >= traces_.count) return {};
  const int n = ComponentCount();
  std::vector<double> amplitudes(static_cast<std::size_t>(n));
  // After Output: the offset first, then the amplitudes.
  for (int j = 0; j < n; ++j) amplitudes[static_cast<std::size_t>(j)] = traces_.coefOut[k][j + 1];
  const FewerFits fewer = Fewer();
  return PoorMinimumNote(ratesOut_, amplitudes.data(), n, times_[0], times_[nFit_ - 1], Lower(), &fewer);
}

FewerFits SharedRateExpFit::Fewer() {
  FewerFits fewer;
  fewer.value = value_;
  fewer.fewest = FewestComponents();
  if (valid_ && !useCommon_) fewer.valueWith = [this](int k) { return ValueWith(k); };
  return fewer;
}

double SharedRateExpFit::ValueWith(int k) {
  for (const auto& [count, value] : valuesWith_)
    if (count == k) return value;
  double value = std::numeric_limits<double>::quiet_NaN();
  const auto traceCount = static_cast<std::size_t>(traces_.count);
  // Its curves and coefficients are its own: this fit's stay as they are.
  std::vector<std::vector<std::int32_t>> curves(traceCount, std::vector<std::int32_t>(static_cast<std::size_t>(allPoints_)));
  std::vector<std::vector<double>> coefficients(traceCount, std::vector<double>(static_cast<std::size_t>(k) + 2, 0.0));
  std::vector<std::int32_t*> curveRows;
  std::vector<double*> coefficientRows;
  for (std::size_t j = 0; j < traceCount; ++j) {
    curveRows.push_back(curves[j].data());
    coefficientRows.push_back(coefficients[j].data());
  }
  std::vector<double> rates(static_cast<std::size_t>(k) + 1, 0.0);
  Traces traces = traces_;
  traces.curves = curveRows.data();
  traces.coefOut = coefficientRows.data();
  const std::unique_ptr<SharedRateExpFit> fit = k >= FewestComponents() ? WithComponents(k, traces, rates.data()) : nullptr;
  if (fit && fit->valid_) {
    const double v = fit->Run(ExpFitIterationLimit(k));
    if (fit->End() != FitEnd::Stopped && fit->End() != FitEnd::Unevaluable) value = v;
  }
  valuesWith_.emplace_back(k, value);
  return value;
}

std::unique_ptr<SharedRateExpFit> SharedRateExpFit::OneComponentLess(const Traces& traces, double* ratesOut) const {
  const int k = ComponentCount() - 1;
  if (k < FewestComponents()) return nullptr;
  std::unique_ptr<SharedRateExpFit> fewer = WithComponents(k, traces, ratesOut);
  if (!fewer || fewer->Dimension() == 0) return nullptr;
  return fewer;
}

LowerValue SharedRateExpFit::Lower() const {
  // A fit that did not converge saw lower values on its way down (and
  // around its end point, where its convergence was judged).
  if (End() != FitEnd::Converged) return LowerValue::Unknown;
  if (lowerSeen_) return LowerValue::Seen;
  // Only the search over every combination of the free components speaks
  // for the optimum.
  return searched_ && SearchKind().free <= ExpGridSearch::kMostFree ? LowerValue::NotSeen : LowerValue::Unknown;
}

void SharedRateExpFit::Saw(double value, const double* x, bool fromSums) {
  // Points beyond the fit's bounds are not its values.
  if (unbounded_) return;
  if (!fromSums) {
    lowest_ = std::min(lowest_, value);
  } else if (value < lowestFromSums_) {
    lowestFromSums_ = value;
    lowestFromSumsPoint_.assign(x, x + Dimension());
  }
}

double SharedRateExpFit::Run(int maxIter) {
  if (!valid_) return 0.0;
  lowest_ = lowestFromSums_ = lowestPointValue_ = NormalEquations::kUnusableValue;
  lowestFromSumsPoint_.clear();
  lowestPoint_.clear();
  lowerSeen_ = false;
  valuesWith_.clear();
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
    // A start of the search whose rates have gathered lies in the flat
    // valley towards them met, where the steps cannot settle and the
    // simplex crawls along it for thousands of passes over the data: they
    // are tried met first (as the fit's end tries them), a few dozen.
    if (searched_) {
      double value = AdmissibleObjective(point_.data());
      if (value < NormalEquations::kUnusableValue) TryMet(point_, value);
    }
    Descend(maxIter);
    point = point_;
  };
  // Evaluated directly: the signs are read from the coefficients it leaves.
  steps.value = [this](const double* x) { return AdmissibleObjective(x); };
  // The search's contenders are all descended from; a caller's start or
  // the series alone once.
  steps.suspect = [this](const double*) { return searched_; };
  steps.sameValue = kSameMinimum;
  const MultiStartResult kept = DescendFromStarts(*this, starts_, kMostStarts, steps, NormalEquations::kUnusableValue);
  descents_ = kept.descents;
  point_ = kept.point;
  if (lowestFromSums_ < std::min(lowest_, kept.value * (1.0 - kLowerPart)) && !lowestFromSumsPoint_.empty()) {
    StartPoint seen = lowestFromSumsPoint_;
    AdmissibleObjective(seen.data());
  }
  // The fit keeps the lowest point it evaluated: the descents can leave a
  // lower trial behind (rates that meet, where the simplex and the steps
  // crawl).
  double keptValue = kept.value;
  if (lowestPointValue_ < keptValue * (1.0 - kLowerPart) && lowestPoint_.size() == point_.size()) {
    point_ = lowestPoint_;
    keptValue = lowestPointValue_;
    if (End() == FitEnd::Converged) SetEnd(FitEnd::Stalled, Limit());
  }
  // A descent that stopped a few steps short of the minimum would be
  // judged there, and its notes would speak of a point a little above it:
  // the steps of the polish finish it first. (One that converged is
  // stationary by the rule already.)
  PolishResult polished;
  if ((End() == FitEnd::Stalled || End() == FitEnd::IterationLimit) && keptValue < NormalEquations::kUnusableValue) {
    double value = keptValue;
    polished = Polish(point_.data(), value);
    if (value < NormalEquations::kUnusableValue) keptValue = value;
  }
  // Rates that gather towards one another lie in a valley so flat that the
  // steps stop along it, short of where the rates meet: the fit tries the
  // gathered rates met and keeps that where it is lower.
  if (keptValue < NormalEquations::kUnusableValue) {
    double value = keptValue;
    if (TryMet(point_, value)) {
      keptValue = value;
      polished = Polish(point_.data(), value);
      if (value < NormalEquations::kUnusableValue) keptValue = value;
      if (End() == FitEnd::Converged || End() == FitEnd::IterationLimit) SetEnd(FitEnd::Stalled, Limit());
    }
  }
  // Decays far slower than the window lie in a valley that falls towards
  // a polynomial (two or more such rates tend to t, t^2, ...), so flat in
  // the steps' own scale that they stop along it: the fit tries them
  // further out.
  if (keptValue < NormalEquations::kUnusableValue) {
    double value = keptValue;
    const bool moved = TrySlower(point_, value);
    if (value < NormalEquations::kUnusableValue) keptValue = value;
    if (moved && (End() == FitEnd::Converged || End() == FitEnd::IterationLimit)) SetEnd(FitEnd::Stalled, Limit());
    // The orthogonal solve tells falls that the normal equations rounded
    // away: a descent that stopped for want of one is finished again.
    if (solver_->OrthogonalAllowed() && End() != FitEnd::Converged && keptValue < NormalEquations::kUnusableValue) {
      value = keptValue;
      polished = Polish(point_.data(), value);
      if (value < NormalEquations::kUnusableValue) keptValue = value;
    }
  }
  // The descent kept says how it ended; the point decides (a simplex that
  // stalls on a limit of the model, rates that have met, may be at the
  // optimum all the same). Its trial step, where lower, is kept. Where
  // the step promises a fall that the polish could not bring, the value's
  // own finite differences judge (ResolvedAt).
  if (End() == FitEnd::Stalled || End() == FitEnd::IterationLimit) {
    SetEnd(EndAt(point_.data(), End()), Limit());
    if (End() == FitEnd::Converged && endTrialValue_ < keptValue) point_.assign(endTrial_.begin(), endTrial_.end());
    else if (End() != FitEnd::Converged && polished.end != GaussNewtonEnd::NoStep &&
             polished.recentFall <= kUnresolvedTolerance && ResolvedAt(point_.data(), keptValue))
      SetEnd(FitEnd::Converged, Limit());
  }
  writeCurves_ = true;
  const double value = Objective(point_.data());
  if (End() == FitEnd::Unevaluable || !(value < NormalEquations::kUnusableValue)) {
    SetEnd(FitEnd::Unevaluable, 0);
    return NormalEquations::kUnusableValue;
  }
  Output();
  // A value the fit saw below its result's, beyond what rounding and the
  // sums' fewer digits leave uncertain, means the result is not the lowest
  // point it found.
  lowerSeen_ = lowest_ < value * (1.0 - kLowerPart);
  value_ = value;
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
  // The residual from sums carries the sums' rounding magnified by the
  // matrix's condition (rates that nearly meet, a slow one beside the
  // offset): where that could reach a part kTrustedPart of the residual,
  // the direct sum decides. More components than the search builds on are
  // ill-conditioned almost everywhere and have no single minimum to find:
  // the simplex ranks their trials from sums, as it must to be affordable.
  constexpr double kTrustedPart = 1e-6;
  constexpr double kRoundingUnits = 256.0;
  double uncertainty = 0.0;
  if (ComponentCount() <= kMostBuilt) {
    double allSquares = 0.0;
    for (const double v : squares_) allSquares += v;
    uncertainty = kRoundingUnits * std::numeric_limits<double>::epsilon() * solver_->ScaledCondition() * allSquares;
  }
  double total = 0.0;
  std::array<double, NormalEquations::kMaxBasis> r{};
  for (int k = 0; k < traces_.count; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    // The offset's row sums the centred data: 0. The others in one go.
    std::array<double, NormalEquations::kMaxBasis> others{}, sums{};
    int count = 0;
    for (int j = 0; j < nb_; ++j)
      if (j != offsetRow_) others[static_cast<std::size_t>(count++)] = rates[static_cast<std::size_t>(j)];
    times_.WeightedSums(others.data(), count, centred_[kk].data(), sums.data());
    count = 0;
    for (int j = 0; j < nb_; ++j)
      r[static_cast<std::size_t>(j)] = j == offsetRow_ ? 0.0 : sums[static_cast<std::size_t>(count++)];
    double chi2 = 0.0;
    double* coef = traces_.coefOut[k];
    if (!solver_->SolveFromSums(r.data(), squares_[kk], coef, &chi2) || !(chi2 >= kFairPart * squares_[kk]))
      return false;
    coef[offsetRow_] += means_[kk];
    total += chi2;
  }
  *value = total;
  if (!std::isfinite(total) || !(uncertainty <= kTrustedPart * total)) return false;
  Saw(total, x, true);
  sumsPoint_.assign(x, x + Dimension());
  sumsValue_ = total;
  return true;
}

void SharedRateExpFit::MakeBasis() {
  if (!basis_.empty()) return;
  basis_.assign(static_cast<std::size_t>(nb_) * nFit_, 0.0);
  for (int j = 0; j < nb_; ++j) rows_.push_back(basis_.data() + static_cast<std::size_t>(j) * nFit_);
  // The offset is the exponential of rate 0.
  std::fill_n(basis_.begin() + static_cast<std::ptrdiff_t>(offsetRow_) * nFit_, nFit_, 1.0);
}

double SharedRateExpFit::DirectObjective(const double* x) {
  sumsPoint_.clear();
  if (!valid_) return NormalEquations::kUnusableValue;
  MakeBasis();
  if (!FillBasis(x)) return NormalEquations::kUnusableValue;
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
  if (!std::isfinite(sum)) return NormalEquations::kUnusableValue;
  Saw(sum, x, false);
  if (sum < lowestPointValue_ && !unbounded_) {
    lowestPointValue_ = sum;
    lowestPoint_.assign(x, x + Dimension());
  }
  return sum;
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
  // Made only here: most fits never take one.
  common_.resize(static_cast<std::size_t>(nFit_));
  for (int i = 0; i < nFit_; ++i) common_[static_cast<std::size_t>(i)] = g[static_cast<std::size_t>(i)] / weightSquares;
  useCommon_ = true;
  centred_.clear();
  sumsPoint_.clear();
  // Values of the fit without the common trace are of another objective.
  lowest_ = lowestFromSums_ = lowestPointValue_ = NormalEquations::kUnusableValue;
  lowestFromSumsPoint_.clear();
  lowestPoint_.clear();
}

// --- MultiExpFit ---

MultiExpFit::MultiExpFit(int n, int nFit, int N, int layout, int nTraces, const double* t,
                         const std::int32_t* const* data, std::int32_t* const* curves, double* ratesOut,
                         double* const* coefOut, const double* weights, FitLoopIo& io)
    : SharedRateExpFit(n + 1, n, n, nFit, N, layout, t, {nTraces, data, curves, coefOut, weights}, ratesOut, io),
      n_(std::max(n, 0)) {}

std::unique_ptr<SharedRateExpFit> MultiExpFit::WithComponents(int k, const Traces& traces, double* ratesOut) const {
  return std::make_unique<MultiExpFit>(k, nFit_, allPoints_, layout_, traces.count, allTimes_, traces.data,
                                       traces.curves, ratesOut, traces.coefOut, traces.weights, io_);
}

std::vector<std::vector<int>> MultiExpFit::Gathered(const double* x, double within) const {
  // More components than the search builds on meet almost everywhere and
  // have no single minimum to find: their trials are ranked from sums, as
  // they must be to be affordable.
  if (n_ > kMostBuilt) return {};
  std::vector<int> order(static_cast<std::size_t>(n_));
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [x](int a, int b) { return x[a] < x[b]; });
  std::vector<std::vector<int>> groups;
  std::vector<int> group;
  for (const int j : order) {
    if (!group.empty()) {
      const double r = x[j], previous = x[group.back()];
      if (!(r * previous > 0.0 && std::fabs(r - previous) <= within * std::max(std::fabs(r), std::fabs(previous)))) {
        if (group.size() > 1) groups.push_back(group);
        group.clear();
      }
    }
    group.push_back(j);
  }
  if (group.size() > 1) groups.push_back(group);
  return groups;
}

std::vector<std::vector<int>> MultiExpFit::MetGroups(const double* x) const { return Gathered(x, kMet); }

bool MultiExpFit::FillBasis(const double* x) {
  if (!AllFinite(x, n_)) return false;
  for (int j = 0; j < n_; ++j) times_.Exponential(x[j], basis_.data() + static_cast<std::size_t>(j) * nFit_);
  met_ = MetGroups(x);
  metPoint_.assign(x, x + n_);
  if (met_.empty()) return true;
  // Rates that have met give exponentials that differ in their last
  // digits: the solve would take the differences of huge amplitudes that
  // cancel, and lose the digits that tell the rates apart (a descent then
  // finds values below the model's in the rounding). Their rows are made
  // their divided differences instead, the same span, each row of the size
  // of its content: row k of a group the divided difference of exp(-r t)
  // over its first k + 1 rates, summed as the series about their mean c,
  //   exp(-c t) sum_j (-t)^(k+j) / (k+j)! h_j(r_0 - c, ..., r_k - c)
  // (h_j the complete homogeneous symmetric polynomials), whose terms fall
  // as (spread t)^j / j!, to the doubles' digits whatever the spread.
  // The plain exponentials are kept for the derivatives.
  const auto n = static_cast<std::size_t>(nFit_);
  plain_.assign(basis_.begin(), basis_.begin() + static_cast<std::ptrdiff_t>(n * static_cast<std::size_t>(n_)));
  for (const std::vector<int>& group : met_) {
    // Rates equal to the last digit are one exponential: the amplitudes of
    // the two would be infinite (Amplitudes), and the point is refused as
    // a singular basis would be.
    for (std::size_t k = 1; k < group.size(); ++k)
      if (!(x[group[k]] != x[group[k - 1]])) return false;
    const MetRows rows(x, group);
    std::vector<double> e(n);
    times_.Exponential(rows.Centre(), e.data());
    for (std::size_t k = 1; k < group.size(); ++k) {
      double* row = basis_.data() + static_cast<std::size_t>(group[k]) * n;
      for (std::size_t i = 0; i < n; ++i) row[i] = rows.At(k, times_[static_cast<int>(i)], e[i]);
      if (!AllFinite(row, nFit_)) return false;
    }
  }
  return true;
}

bool MultiExpFit::HasMetModel() const { return !outputGroups_.empty(); }

double MultiExpFit::MetModelAt(int k, double t) const {
  // The offset first, then the amplitudes (Output), and the coefficients
  // of the rows of each group.
  const double* coef = traces_.coefOut[k];
  const std::vector<double>& rows = outputRows_[static_cast<std::size_t>(k)];
  double y = coef[0];
  std::vector<bool> grouped(static_cast<std::size_t>(n_), false);
  for (const std::vector<int>& group : outputGroups_) {
    const MetRows met(point_.data(), group);
    const double e = std::exp(-met.Centre() * t);
    for (std::size_t j = 0; j < group.size(); ++j) {
      const auto g = static_cast<std::size_t>(group[j]);
      grouped[g] = true;
      y += rows[g] * (j == 0 ? std::exp(-point_[g] * t) : met.At(j, t, e));
    }
  }
  for (int j = 0; j < n_; ++j)
    if (!grouped[static_cast<std::size_t>(j)]) y += coef[j + 1] * std::exp(-point_[static_cast<std::size_t>(j)] * t);
  return y;
}

bool MultiExpFit::TryMet(StartPoint& x, double& value) {
  if (!HasDerivatives()) return false;
  // Rates each within kGathered of the next, of one sign.
  constexpr double kGathered = 0.2;
  // The met rates of a trial lie this far apart (relative), well inside
  // kMet, where their rows are divided differences (FillBasis).
  constexpr double kTrialSpread = 1e-3;
  constexpr int kGoldenSteps = 40;
  // Rates each shorter than a sample barely shape the model beyond its
  // first points: their valley is so flat that the steps stop with them
  // further apart, and such groups are gathered within kWideGathered.
  // (Rates far slower than the window are not: met there, they can hold a
  // fit away from an optimum that spreads them.)
  constexpr double kWideGathered = 0.5;
  const double spacing = nFit_ > 1 ? std::fabs(times_[1] - times_[0]) : 0.0;
  const double window = nFit_ > 1 ? std::fabs(times_[nFit_ - 1] - times_[0]) : 0.0;
  // The scan of a group's common rate: from a quarter of a sample to far
  // beyond the window.
  constexpr double kScanPerDecade = 5.0;
  constexpr double kFastestScanned = 4.0;
  constexpr double kSlowestScanned = 30.0;
  std::vector<std::vector<int>> groups = Gathered(x.data(), kGathered);
  for (const std::vector<int>& g : Gathered(x.data(), kWideGathered)) {
    const bool brief =
        std::all_of(g.begin(), g.end(), [&](int j) { return x[static_cast<std::size_t>(j)] * spacing > 1.0; });
    if (brief && std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
  }
  bool lower = false;
  for (const std::vector<int>& g : groups) {
    const double m = static_cast<double>(g.size());
    StartPoint trial = x;
    const auto at = [&](double logRate) {
      const double centre = std::copysign(std::exp(logRate), x[static_cast<std::size_t>(g.front())]);
      for (std::size_t j = 0; j < g.size(); ++j)
        trial[static_cast<std::size_t>(g[j])] = centre * (1.0 + kTrialSpread * (static_cast<double>(j) - (m - 1.0) / 2.0));
      return AdmissibleObjective(trial.data());
    };
    // The common rate between the group's ends, by golden sections.
    double a = std::log(std::fabs(x[static_cast<std::size_t>(g.front())]));
    double b = std::log(std::fabs(x[static_cast<std::size_t>(g.back())]));
    if (a > b) std::swap(a, b);
    numerics::GoldenMinimum common = numerics::GoldenSection(at, a - kGathered, b + kGathered, kGoldenSteps);
    // A group of three or more met (a polynomial times one exponential)
    // can hold another, lower basin far from where it gathered: its common
    // rate is also scanned over the whole range of decays, and the lowest
    // node taken to the bottom of its bracket.
    if (g.size() >= 3 && window > 0.0 && spacing > 0.0) {
      const double step = std::log(10.0) / kScanPerDecade;
      double bestLog = 0.0, bestValue = NormalEquations::kUnusableValue;
      for (double logRate = std::log(kFastestScanned / spacing); logRate >= std::log(1.0 / (kSlowestScanned * window));
           logRate -= step) {
        const double v = at(logRate);
        if (v < bestValue) {
          bestValue = v;
          bestLog = logRate;
        }
      }
      if (bestValue < NormalEquations::kUnusableValue) {
        const numerics::GoldenMinimum far = numerics::GoldenSection(at, bestLog - step, bestLog + step, kGoldenSteps);
        if (far.value < common.value) common = far;
      }
    }
    double trialValue = at(common.x);
    if (!(trialValue < NormalEquations::kUnusableValue)) continue;
    // The other rates follow, and the met ones may part again.
    GaussNewtonDescent(trial.data(), trialValue, kSettleSteps, Steps::Direct);
    if (trialValue < value * (1.0 - kSameMinimum)) {
      x = trial;
      value = trialValue;
      lower = true;
    }
  }
  if (lower) AdmissibleObjective(x.data());
  return lower;
}

bool MultiExpFit::TrySlower(StartPoint& x, double& value) {
  if (!HasDerivatives() || nFit_ < 2) return false;
  const double window = std::fabs(times_[nFit_ - 1] - times_[0]);
  // Each trial halves the slow rates (a walk of at most 2^12 in rate); the
  // value at the limit differs from the trial's by about its e-folds.
  constexpr double kFurther = 0.5;
  constexpr int kMostTrials = 12;
  const auto slowOf = [&](const StartPoint& at) {
    std::vector<int> slow;
    for (int p = 0; p < n_; ++p) {
      const double rate = at[static_cast<std::size_t>(p)];
      if (rate > 0.0 && rate * window < kRunOutFolds) slow.push_back(p);
    }
    return slow;
  };
  std::vector<int> slow = slowOf(x);
  if (slow.empty() || window <= 0.0) return false;
  // Out there the plain exponentials are all but one another: the solves
  // orthogonalise them from here to the end of the fit. The values seen so
  // far came from the normal equations, whose rounding here reaches the
  // falls the walk and the fit's judgement look for: the point and the
  // lowest one seen are valued again.
  solver_->AllowOrthogonal(true);
  const std::vector<double> seen = lowestPoint_;
  lowest_ = lowestPointValue_ = NormalEquations::kUnusableValue;
  lowestPoint_.clear();
  if (seen.size() == x.size()) AdmissibleObjective(seen.data());
  value = AdmissibleObjective(x.data());
  if (!(value < NormalEquations::kUnusableValue)) return false;
  bool lower = false;
  for (int trialCount = 0; trialCount < kMostTrials && !slow.empty(); ++trialCount) {
    StartPoint trial = x;
    for (const int p : slow) trial[static_cast<std::size_t>(p)] *= kFurther;
    double trialValue = AdmissibleObjective(trial.data());
    if (!(trialValue < NormalEquations::kUnusableValue)) break;
    GaussNewtonDescent(trial.data(), trialValue, kSettleSteps, Steps::Direct);
    if (!(trialValue < value * (1.0 - kSameMinimum))) break;
    x = trial;
    value = trialValue;
    lower = true;
    slow = slowOf(x);
  }
  AdmissibleObjective(x.data());
  return lower;
}

std::vector<std::vector<int>> MultiExpFit::GroupsAt(const double* x) const {
  if (static_cast<int>(metPoint_.size()) == n_ && std::equal(x, x + n_, metPoint_.begin())) return met_;
  return MetGroups(x);
}

void MultiExpFit::Amplitudes(const double* x, const double* coef, double* amplitudes) const {
  std::copy(coef, coef + n_, amplitudes);
  // The rows of rates that met are divided differences: row k of a group
  // is the sum over j <= k of exp(-r_j t) / prod_{l <= k, l != j} (r_j - r_l).
  for (const std::vector<int>& group : GroupsAt(x)) {
    const std::size_t m = group.size();
    for (std::size_t j = 0; j < m; ++j) {
      double a = 0.0;
      for (std::size_t k = j; k < m; ++k) {
        double product = 1.0;
        for (std::size_t l = 0; l <= k; ++l)
          if (l != j) product *= x[group[j]] - x[group[l]];
        a += coef[group[k]] / product;
      }
      amplitudes[group[j]] = a;
    }
  }
}

void MultiExpFit::ModelDerivative(int k, int p, const double* x, int first, int count, double* column) const {
  // Rates that have met are evaluated directly (RowRates), so the last
  // FillBasis was of x.
  if (GroupsAt(x).empty()) {
    SharedRateExpFit::ModelDerivative(k, p, x, first, count, column);
    return;
  }
  std::vector<double> amplitudes(static_cast<std::size_t>(n_));
  Amplitudes(x, traces_.coefOut[k], amplitudes.data());
  const double c = amplitudes[static_cast<std::size_t>(p)];
  const double* e = plain_.data() + static_cast<std::size_t>(p) * static_cast<std::size_t>(nFit_) + first;
  for (int i = 0; i < count; ++i) column[i] = -c * times_[first + i] * e[i];
}

bool MultiExpFit::RowRates(const double* x, double* rates) const {
  // Rates that have met make their rows divided differences (FillBasis),
  // which the sums do not know.
  if (!AllFinite(x, n_) || !MetGroups(x).empty()) return false;
  std::copy(x, x + n_, rates);
  rates[n_] = 0.0;
  return true;
}

void MultiExpFit::Components(const double* x, int k, double* rates, double* amplitudes) const {
  std::copy(x, x + n_, rates);
  Amplitudes(x, traces_.coefOut[k], amplitudes);
}

void MultiExpFit::Output() {
  for (int j = 0; j < n_; ++j) ratesOut_[j] = point_[static_cast<std::size_t>(j)];
  std::vector<double> amplitudes(static_cast<std::size_t>(n_));
  // Where rates have met, their amplitudes are huge and cancel: the model
  // beyond the fitted points is formed from the rows' own coefficients.
  outputGroups_ = GroupsAt(point_.data());
  outputRows_.clear();
  for (int k = 0; k < traces_.count && !outputGroups_.empty(); ++k)
    outputRows_.emplace_back(traces_.coefOut[k], traces_.coefOut[k] + n_);
  for (int k = 0; k < traces_.count; ++k) {
    Amplitudes(point_.data(), traces_.coefOut[k], amplitudes.data());
    std::copy(amplitudes.begin(), amplitudes.end(), traces_.coefOut[k]);
    OffsetFirst(traces_.coefOut[k], n_);
  }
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

std::unique_ptr<SharedRateExpFit> FixedTauExpFit::WithComponents(int k, const Traces& traces, double* ratesOut) const {
  ratesOut[0] = 1.0 / fixedRate_;
  return std::make_unique<FixedTauExpFit>(k, nFit_, allPoints_, layout_, traces.count, allTimes_, traces.data,
                                          traces.curves, ratesOut, traces.coefOut, traces.weights, io_);
}

ExpGridSearch::Kind FixedTauExpFit::SearchKind() const {
  ExpGridSearch::Kind kind;
  kind.free = n_ - 1;
  kind.held = {fixedRate_};
  return kind;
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
}

std::unique_ptr<SharedRateExpFit> ZeroSlopeExpFit::WithComponents(int k, const Traces& traces, double* ratesOut) const {
  if (k < FewestComponents()) return nullptr;
  return std::make_unique<ZeroSlopeExpFit>(k, nFit_, allPoints_, traces.count, allTimes_, traces.data,
                                           traces.curves, ratesOut, traces.coefOut, traces.weights, io_);
}

std::unique_ptr<SharedRateExpFit> ZeroSlopeExpFit::BaseOneComponentLess(const Traces& traces, double* ratesOut) const {
  if (n_ < 2) return nullptr;
  return std::make_unique<MultiExpFit>(n_ - 1, nFit_, allPoints_, 1, traces.count, allTimes_, traces.data,
                                       traces.curves, ratesOut, traces.coefOut, traces.weights, io_);
}

ExpGridSearch::Kind ZeroSlopeExpFit::SearchKind() const {
  ExpGridSearch::Kind kind;
  kind.free = n_;
  kind.zeroSlope = true;
  return kind;
}

StartPoint ZeroSlopeExpFit::StartOf(const std::vector<double>& rates) const {
  StartPoint x = rates;
  const auto fastest = std::max_element(x.begin(), x.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
  if (fastest != x.end()) std::iter_swap(fastest, x.end() - 1);
  return x;
}

bool ZeroSlopeExpFit::FillBasis(const double* x) {
  const double last = x[n_ - 1];
  if (!AllFinite(x, n_) || last == 0.0) return false;
  lastExponential_.resize(static_cast<std::size_t>(nFit_));
  // Every basis function but the offset has zero slope at t = 0: the last
  // exponential is mixed into each of the others.
  times_.Exponential(last, lastExponential_.data());
  for (int j = 0; j < n_ - 1; ++j) {
    double* row = basis_.data() + static_cast<std::size_t>(j) * nFit_;
    const double mix = x[j] / last;
    const double apart = x[j] - last;
    if (std::fabs(apart) <= kMet * std::fabs(last)) {
      // Rates that nearly meet: the difference of the two exponentials
      // would be rounding's to the last digits (and would fit the data's
      // noise by its amplitude alone), so it is formed as
      // exp(-r_N t) (expm1(-(r_j - r_N) t) - (r_j - r_N) / r_N).
      const double lead = -apart / last;
      for (int i = 0; i < nFit_; ++i)
        row[i] = lastExponential_[static_cast<std::size_t>(i)] * (std::expm1(-apart * times_[i]) + lead);
      continue;
    }
    times_.Exponential(x[j], row);
    for (int i = 0; i < nFit_; ++i) row[i] -= mix * lastExponential_[static_cast<std::size_t>(i)];
  }
  return true;
}

void ZeroSlopeExpFit::ModelDerivative(int k, int p, const double* x, int first, int count, double* column) const {
  // basis_j = exp(-r_j t) - (r_j / r_N) exp(-r_N t) for j < n - 1, with
  // r_N = x[n - 1]: by r_j it is -t exp(-r_j t) - exp(-r_N t) / r_N, by
  // r_N it is (r_j / r_N) (1 / r_N + t) exp(-r_N t).
  const double* coef = traces_.coefOut[k];
  const double last = x[n_ - 1];
  const double* e = lastExponential_.data() + first;
  if (p < n_ - 1) {
    const double* row = rows_[static_cast<std::size_t>(p)] + first;
    const double mix = x[p] / last;
    for (int i = 0; i < count; ++i) {
      const double own = row[i] + mix * e[i];
      column[i] = coef[p] * (-times_[first + i] * own - e[i] / last);
    }
    return;
  }
  double sum = 0.0;
  for (int j = 0; j < n_ - 1; ++j) sum += coef[j] * x[j] / last;
  for (int i = 0; i < count; ++i) column[i] = sum * (1.0 / last + times_[first + i]) * e[i];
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
