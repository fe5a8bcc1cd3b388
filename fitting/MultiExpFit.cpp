#include "fitting/MultiExpFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/numerics/GoldenSection.h"
#include "fitting/TauGrid.h"

namespace {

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

}  // namespace

MultiExpFit::MultiExpFit(int n, int nFit, int N, int layout, int nTraces, const double* t,
                         const std::int32_t* const* data, std::int32_t* const* curves, double* ratesOut,
                         double* const* coefOut, const double* weights, FitLoopIo& io)
    : SharedRateExpFit(n + 1, n, n, nFit, N, layout, t, {nTraces, data, curves, coefOut, weights}, ratesOut, io),
      n_(std::max(n, 0)) {}

std::unique_ptr<SharedRateExpFit> MultiExpFit::Make(int k, const Window& window, const Traces& traces,
                                                    double* ratesOut) const {
  return std::make_unique<MultiExpFit>(k, window.nFit, window.N, window.layout, traces.count, window.t, traces.data,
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

void MultiExpFit::ReleasePasses() {
  SharedRateExpFit::ReleasePasses();
  met_.clear();
  metPoint_.clear();
  std::vector<double>().swap(metExponential_);
}

bool MultiExpFit::FillBasis(const double* x) {
  if (!AllFinite(x, n_)) return false;
  for (int j = 0; j < n_; ++j) times_.Exponential(x[j], Row(j));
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
  // The derivatives form the plain exponentials again where they need
  // them (ModelDerivative), a block at a time, rather than keep a window
  // of each.
  const auto n = static_cast<std::size_t>(nFit_);
  for (const std::vector<int>& group : met_) {
    // Rates equal to the last digit are one exponential: the amplitudes of
    // the two would be infinite (Amplitudes), and the point is refused as
    // a singular basis would be.
    for (std::size_t k = 1; k < group.size(); ++k)
      if (!(x[group[k]] != x[group[k - 1]])) return false;
    const MetRows rows(x, group);
    // The exponential of the group's common rate a stretch at a time (a
    // row of it would be as long as the window); each point sums a series,
    // and a long window's rows let the window take its events on the way.
    std::vector<double>& e = metExponential_;
    e.resize(std::min(n, static_cast<std::size_t>(FitTimes::kTickPoints)));
    for (std::size_t i0 = 0; i0 < n; i0 += FitTimes::kTickPoints) {
      const std::size_t end = std::min(n, i0 + FitTimes::kTickPoints);
      times_.Exponential(rows.Centre(), static_cast<int>(i0), static_cast<int>(end - i0), e.data());
      for (std::size_t k = 1; k < group.size(); ++k) {
        double* row = Row(group[k]);
        for (std::size_t i = i0; i < end; ++i) row[i] = rows.At(k, times_[static_cast<int>(i)], e[i - i0]);
      }
      Interrupted();
    }
    for (std::size_t k = 1; k < group.size(); ++k)
      if (!AllFinite(Row(group[k]), nFit_)) return false;
  }
  return true;
}

bool MultiExpFit::HasMetModel() const { return !outputGroups_.empty(); }

double MultiExpFit::MetModelAt(int k, double time) const {
  // The offset first, then the amplitudes (Output), and the coefficients
  // of the rows of each group, all of the fit's own times.
  const double* coef = traces_.coefOut[k];
  const double t = time - origin_;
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
    if (!grouped[static_cast<std::size_t>(j)]) y += FittedAmplitude(k, j) * std::exp(-point_[static_cast<std::size_t>(j)] * t);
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
  // The scan of a group's common rate over the search's grid of decays.
  constexpr double kScanPerDecade = 5.0;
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
      // Stopped, the section runs out at once.
      if (Interrupted()) return NormalEquations::kUnusableValue;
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
      for (double logRate = std::log(1.0 / (tau_grid::kFastest * spacing));
           logRate >= std::log(1.0 / (tau_grid::kBeyond * window));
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
    if (DescendAndKeep(trial, trialValue, x, value)) lower = true;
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
  ForgetDirectPoint();
  const std::vector<double> seen = lowestPoint_;
  lowest_ = lowestPointValue_ = NormalEquations::kUnusableValue;
  lowestPoint_.clear();
  if (seen.size() == x.size()) AdmissibleObjective(seen.data());
  value = AdmissibleObjective(x.data());
  if (!(value < NormalEquations::kUnusableValue)) return false;
  bool lower = false;
  for (int trialCount = 0; trialCount < kMostTrials && !slow.empty() && !Interrupted(); ++trialCount) {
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
  // The plain exponential of rate p, formed here a block at a time (its
  // row holds a divided difference): blocks that start on a run of the
  // exponentials give the numbers of the whole row.
  std::array<double, NormalEquations::kBlock> e;
  for (int from = first; from < first + count; from += NormalEquations::kBlock) {
    const int part = std::min(NormalEquations::kBlock, first + count - from);
    times_.Exponential(x[p], from, part, e.data());
    for (int i = 0; i < part; ++i) column[from - first + i] = -c * times_[from + i] * e[static_cast<std::size_t>(i)];
  }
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
