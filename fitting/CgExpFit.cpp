#include "fitting/CgExpFit.h"

#include <algorithm>
#include <cmath>

CgExpFit::CgExpFit(int n, int nFit, int N, int nTraces, const double* t, const std::int32_t* const* data,
                   std::int32_t* const* curves, double* ratesOut, double* const* coefOut, const double* weights,
                   FitLoopIo& io)
    : MultiExpFit(n, nFit, N, 1, nTraces, t, data, curves, ratesOut, coefOut, weights, io) {
  if (!valid_) return;
  const int dimension = Dimension();
  unit_.assign(point_.begin(), point_.begin() + dimension);
  rates_.assign(static_cast<std::size_t>(dimension), 0.0);
  valid_ = minimiser_.Setup(dimension, &CgExpFit::Value, nullptr, this);
}

const double* CgExpFit::Rates(const double* scaled) {
  for (std::size_t i = 0; i < rates_.size(); ++i) rates_[i] = scaled[i] * unit_[i];
  return rates_.data();
}

void CgExpFit::Value(double* f, const double* x, void* fit) {
  auto* self = static_cast<CgExpFit*>(fit);
  ++self->evaluations_;
  const double value = self->Objective(self->Rates(x));
  self->lowest_ = std::min(self->lowest_, value);
  *f = value >= kNegativeRateValue ? value : value / self->scale_;
}

bool CgExpFit::Admissible(const double* x) const {
  return unbounded_ || std::none_of(x, x + Dimension(), [](double r) { return r < 0.0; });
}

void CgExpFit::Confine(const double* x, double* trial) const {
  if (unbounded_) return;
  for (int p = 0; p < Dimension(); ++p)
    if (trial[p] < 0.1 * x[p]) trial[p] = 0.1 * x[p];
}

double CgExpFit::Objective(const double* x) {
  if (!Admissible(x)) return kNegativeRateValue;
  return MultiExpFit::Objective(x);
}

FitEnd CgExpFit::EndOf(int status) {
  switch (status) {
    case ConjugateGradientMinimiser::kConverged:
      return FitEnd::Converged;
    case ConjugateGradientMinimiser::kTooManyIterations:
      return FitEnd::IterationLimit;
    case ConjugateGradientMinimiser::kStopped:
      return FitEnd::Stopped;
    default:
      return FitEnd::Stalled;
  }
}

void CgExpFit::Descend(int) {
  FitLoopIo& io = io_;
  // Where the best fit wants a rate at 0 (an exponential slower than the
  // window: a slope), the descent creeps towards it, each iteration a
  // little lower, up to its iteration limit: it is ended once kCreep
  // iterations together have lowered the objective by less than kGain.
  bool crept = false;
  int iteration = 0;
  double before = 0.0;
  const double work = static_cast<double>(nFit_) * traces_.count;
  const auto stop = [&] {
    if (io.stopPressed && io.stopPressed()) return true;
    if (static_cast<double>(evaluations_) * work > kMostWork) return crept = true;
    if (iteration++ % kCreep == 0) {
      const double now = lowest_;
      crept = iteration > 1 && !(now < before - kGain * std::fabs(now));
      before = now;
    }
    return crept;
  };
  const int n = Dimension();
  // The start rates are the first units.
  unit_.assign(point_.begin(), point_.begin() + n);
  double last = Objective(point_.data());
  const StartPoint start = point_;
  const double startValue = AdmissibleObjective(start.data());
  // A start that the global search took to a minimum (or to rates that
  // have met there) leaves the minimiser only to creep around it, at many
  // passes over the data and never lower; the direct steps first finish
  // what the search's steps from sums left. Not so beside a rate run out
  // to a slope: the steps judge the others with that rate held, and the
  // minimiser still finds a little lower with it free. A fit of fewer
  // components run inside another (whose value only bounds that fit's)
  // takes the steps' end there too: the minimiser's creep towards the
  // slope gains parts in 10^9 at the cost of thousands of passes.
  const double window = std::fabs(times_[nFit_ - 1] - times_[0]);
  const bool slope = std::any_of(start.begin(), start.begin() + n, [&](double r) { return r * window < kSlowStart; });
  if (searched_ && (!slope || inner_) && startValue < NormalEquations::kUnusableValue) {
    StartPoint x = start;
    double value = startValue;
    GaussNewtonDescent(x.data(), value, kSettleSteps);
    if (!(value <= startValue)) x = start;
    if (EndAt(x.data(), FitEnd::Stalled) == FitEnd::Converged) {
      point_ = x;
      SetEnd(FitEnd::Converged, 0);
      return;
    }
  }
  FitEnd end = FitEnd::Stalled;
  // A fit of fewer components run inside another leaves the rest to the
  // steps below and to the limits its fit tries after its descent.
  for (int attempt = 0; attempt <= kRestarts && !(inner_ && searched_); ++attempt) {
    // The minimiser sees the objective relative to its value at the start
    // of the attempt, so that its gradient tolerance is a relative one.
    scale_ = std::isfinite(last) && last > 0.0 && last < kNegativeRateValue ? last : 1.0;
    std::vector<double> scaled(static_cast<std::size_t>(n), 1.0);
    double f = 0.0;
    lowest_ = last;
    iteration = 0;
    minimiser_.Minimise(scaled.data(), &f, stop);
    std::copy_n(Rates(scaled.data()), n, point_.begin());
    const double value = Objective(point_.data());
    end = crept ? FitEnd::Stalled : EndOf(minimiser_.Status());
    if (end != FitEnd::Stalled || crept) break;
    // A line search that failed ends the descent wherever it was: start it
    // again from there, in units of the rates reached, while that gains.
    const bool gained = value < last - kGain * std::fabs(value);
    last = std::min(last, value);
    if (!gained) {
      // A new start lowers the objective no more: the minimum as far as the
      // descent can resolve it, when the relative gradient is small there.
      if (attempt > 0 && minimiser_.GradientNorm() <= kFlatGradient) end = FitEnd::Converged;
      break;
    }
    for (int i = 0; i < n; ++i)
      if (point_[static_cast<std::size_t>(i)] != 0.0) unit_[static_cast<std::size_t>(i)] = point_[static_cast<std::size_t>(i)];
  }
  // The minimiser ends on its own tests (a line search that fails, a
  // gradient of its numerical precision), which say nothing about whether
  // the point is a minimum: damped Gauss-Newton steps take the point the
  // last way down where they can, and the point itself decides how the
  // descent ended.
  endJudged_ = false;
  if (end == FitEnd::Stalled || end == FitEnd::Converged) {
    double value = AdmissibleObjective(point_.data());
    if (value < NormalEquations::kUnusableValue) {
      const Descent descent = GaussNewtonDescent(point_.data(), value, kSettleSteps, Steps::Direct, {}, !inner_);
      endJudged_ = descent == Descent::Settled;
      end = endJudged_ ? FitEnd::Converged : FitEnd::Stalled;
    }
  }
  // A descent that ends above its start (the line searches along a valley
  // that the bound at 0 cuts) leaves the start, which the global search
  // has taken to the bottom of its basin already.
  if (startValue < NormalEquations::kUnusableValue && !(AdmissibleObjective(point_.data()) <= startValue)) {
    point_ = start;
    end = FitEnd::Stalled;
    endJudged_ = false;
  }
  // The minimiser's own iteration limit is not the caller's maxIter. Its
  // own convergence (a gradient of its precision) is judged at the point
  // too.
  if (end == FitEnd::Converged && endJudged_) SetEnd(end, 0);
  else SetEnd(end == FitEnd::Unevaluable ? end : EndAt(point_.data(), end == FitEnd::Converged ? FitEnd::Stalled : end), 0);
}

ExpGridSearch::Kind CgExpFit::SearchKind() const {
  ExpGridSearch::Kind kind = MultiExpFit::SearchKind();
  kind.growing = false;
  return kind;
}

std::unique_ptr<SharedRateExpFit> CgExpFit::Make(int k, const Window& window, const Traces& traces,
                                                 double* ratesOut) const {
  return std::make_unique<CgExpFit>(k, window.nFit, window.N, traces.count, window.t, traces.data, traces.curves,
                                    ratesOut, traces.coefOut, traces.weights, io_);
}
