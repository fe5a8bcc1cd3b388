#include "fitting/ZeroSlopeExpFit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/numerics/GoldenSection.h"
#include "fitting/MultiExpFit.h"
#include "fitting/TauGrid.h"
#include "platform/MessageBoxes.h"

namespace {

int ZeroSlopeBasisCount(int n) {
  if (n >= 2) return n;
  AlertBox("More than 2 exps needed");
  return 0;
}

}  // namespace

// Always the last nFit points (layout 1). The slope is zero at the
// caller's time 0: the fit works in the caller's times.
ZeroSlopeExpFit::ZeroSlopeExpFit(int n, int nFit, int N, int nTraces, const double* t,
                                 const std::int32_t* const* data, std::int32_t* const* curves, double* ratesOut,
                                 double* const* coefOut, const double* weights, FitLoopIo& io)
    : SharedRateExpFit(ZeroSlopeBasisCount(n), n - 1, n, nFit, N, 1, t, {nTraces, data, curves, coefOut, weights},
                       ratesOut, io, TimeOrigin::Caller),
      n_(std::max(n, 0)) {
}

std::unique_ptr<SharedRateExpFit> ZeroSlopeExpFit::Make(int k, const Window& window, const Traces& traces,
                                                        double* ratesOut) const {
  if (k < FewestComponents()) return nullptr;
  return std::make_unique<ZeroSlopeExpFit>(k, window.nFit, window.N, traces.count, window.t, traces.data,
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

std::vector<std::pair<StartPoint, double>> ZeroSlopeExpFit::MetBottoms(const std::vector<int>& group, double sign,
                                                                      const StartPoint& base) {
  std::vector<std::pair<StartPoint, double>> bottomsAt;
  const double spacing = std::fabs(times_[1] - times_[0]);
  const double window = std::fabs(times_[nFit_ - 1] - times_[0]);
  // The pair's trial rates lie this far apart (relative); the scan's nodes.
  constexpr double kTrialSpread = 1e-3;
  constexpr double kScanPerDecade = 5.0;
  constexpr int kGoldenSteps = 30;
  constexpr int kBottoms = 3;
  constexpr double kMostFolds = 200.0;
  StartPoint trial = base;
  const auto at = [&](double logRate) {
    if (Interrupted()) return NormalEquations::kUnusableValue;
    const double r = sign * std::exp(logRate);
    const double middle = (static_cast<double>(group.size()) - 1.0) / 2.0;
    for (std::size_t k = 0; k < group.size(); ++k)
      trial[static_cast<std::size_t>(group[k])] = r * (1.0 + kTrialSpread * (static_cast<double>(k) - middle));
    return AdmissibleObjective(trial.data());
  };
  // Decays from a quarter of a sample to far beyond the window; growths
  // up to kMostFolds e-folds over it (a growth at the window's end that
  // the grid's 20 e-folds do not reach).
  const double fastest = sign > 0.0 ? 1.0 / (tau_grid::kFastest * spacing) : kMostFolds / window;
  const double step = std::log(10.0) / kScanPerDecade;
  std::vector<std::pair<double, double>> profile;  // log rate, value
  for (double logRate = std::log(fastest); logRate >= std::log(1.0 / (tau_grid::kBeyond * window)); logRate -= step)
    profile.emplace_back(logRate, at(logRate));
  // The bottoms of the profile, lowest first: each its own basin.
  std::vector<std::size_t> bottoms;
  for (std::size_t i = 0; i < profile.size(); ++i) {
    const double v = profile[i].second;
    if (!(v < NormalEquations::kUnusableValue)) continue;
    if ((i > 0 && !(v <= profile[i - 1].second)) || (i + 1 < profile.size() && !(v <= profile[i + 1].second)))
      continue;
    bottoms.push_back(i);
  }
  std::sort(bottoms.begin(), bottoms.end(),
            [&](std::size_t p, std::size_t q) { return profile[p].second < profile[q].second; });
  for (std::size_t k = 0; k < bottoms.size() && static_cast<int>(k) < kBottoms; ++k) {
    // Each bottom from the point the pair was found at (a descent moves
    // the other rates).
    trial = base;
    const double centre = profile[bottoms[k]].first;
    const numerics::GoldenMinimum m = numerics::GoldenSection(at, centre - step, centre + step, kGoldenSteps);
    const double trialValue = at(m.value < profile[bottoms[k]].second ? m.x : centre);
    if (trialValue < NormalEquations::kUnusableValue) bottomsAt.emplace_back(trial, trialValue);
  }
  return bottomsAt;
}

bool ZeroSlopeExpFit::TryMet(StartPoint& x, double& value) {
  if (!valid_ || nFit_ < 2 || !(value < NormalEquations::kUnusableValue)) return false;
  const double spacing = std::fabs(times_[1] - times_[0]);
  const double window = std::fabs(times_[nFit_ - 1] - times_[0]);
  if (!(spacing > 0.0) || !(window > 0.0)) return false;
  // A long window is scanned on its bin means (SharedRateSearch::Condense),
  // which rank the pair's common rates as the samples do at a fraction of
  // their passes, and its bottoms taken down there; only the lowest of
  // those, valued on the samples, is taken down on the samples.
  ZeroSlopeExpFit* condensed = nullptr;
  if (nFit_ > kLongWindow && times_.Even() && !useCommon_) {
    if (!condensed_) condensed_ = Condense();
    if (condensed_) condensed = dynamic_cast<ZeroSlopeExpFit*>(condensed_->fit.get());
  }
  bool lower = false;
  const auto scanGroup = [&](const std::vector<int>& group, double sign) {
    StartPoint others = x;
    for (const int p : group) others[static_cast<std::size_t>(p)] = 0.0;
    const auto scanned = std::find_if(metScans_.begin(), metScans_.end(), [&](const MetScan& s) {
      return s.group == group && s.sign == sign && s.others == others;
    });
    MetScan scan{group, sign, others, {}};
    if (scanned != metScans_.end()) {
      scan.reached = scanned->reached;
    } else if (condensed) {
      std::vector<std::pair<StartPoint, double>> bottoms = condensed->MetBottoms(group, sign, x);
      Finish best{NormalEquations::kUnusableValue, {}};
      for (auto& [trial, trialValue] : bottoms) {
        if (Interrupted()) break;
        condensed->GaussNewtonDescent(trial.data(), trialValue, kSettleSteps, Steps::Direct);
        const double mine = AdmissibleObjective(trial.data());
        if (mine < best.value) best = {mine, trial};
      }
      if (best.value < NormalEquations::kUnusableValue && !Interrupted()) {
        GaussNewtonDescent(best.point.data(), best.value, kSettleSteps, Steps::Direct);
        scan.reached.emplace_back(best.point, best.value);
      }
    } else {
      // Each bottom into its basin, the lowest of them to its end.
      Finish best{NormalEquations::kUnusableValue, {}};
      for (auto& [trial, trialValue] : MetBottoms(group, sign, x)) {
        if (Interrupted()) break;
        GaussNewtonDescent(trial.data(), trialValue, kSettleSteps, Steps::Basin);
        if (trialValue < best.value) best = {trialValue, std::move(trial)};
      }
      if (best.value < NormalEquations::kUnusableValue && !Interrupted()) {
        GaussNewtonDescent(best.point.data(), best.value, kSettleSteps, Steps::Direct);
        scan.reached.emplace_back(best.point, best.value);
      }
    }
    for (const auto& [point, v] : scan.reached)
      if (v < value * (1.0 - kSameMinimum)) {
        x = point;
        value = v;
        lower = true;
      }
    if (scanned == metScans_.end() && !Interrupted()) metScans_.push_back(std::move(scan));
  };
  for (int a = 0; a < n_; ++a)
    for (int b = a + 1; b < n_; ++b) {
      const double ra = x[static_cast<std::size_t>(a)], rb = x[static_cast<std::size_t>(b)];
      if (!(ra * rb > 0.0) || std::fabs(ra - rb) > kMet * std::max(std::fabs(ra), std::fabs(rb))) continue;
      scanGroup({a, b}, ra > 0.0 ? 1.0 : -1.0);
    }
  // Three or more rates of one sign gathered (each within kGathered of the
  // next): their valley falls towards all of them met, (a + b t + ...)
  // exp(-r t) with zero slope, whose best common rate can lie far from
  // where they gathered; all of them are scanned met together too.
  constexpr double kGathered = 0.1;
  if (n_ >= 3) {
    std::vector<int> order(static_cast<std::size_t>(n_));
    for (int p = 0; p < n_; ++p) order[static_cast<std::size_t>(p)] = p;
    std::sort(order.begin(), order.end(), [&](int p, int q) { return x[static_cast<std::size_t>(p)] < x[static_cast<std::size_t>(q)]; });
    bool gathered = true;
    for (int k = 1; k < n_ && gathered; ++k) {
      const double lo = x[static_cast<std::size_t>(order[static_cast<std::size_t>(k - 1)])];
      const double hi = x[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
      gathered = lo * hi > 0.0 && std::fabs(hi - lo) <= kGathered * std::max(std::fabs(lo), std::fabs(hi));
    }
    // In the order of the rates, the fastest (whose amplitude the others
    // give) spread last.
    if (gathered && !Interrupted()) scanGroup(order, x[0] > 0.0 ? 1.0 : -1.0);
  }
  if (lower) AdmissibleObjective(x.data());
  return lower;
}

bool ZeroSlopeExpFit::TryFirstPoints(StartPoint& x, double& value) {
  if (!valid_ || !searched_ || nFit_ < 2 || !(value < NormalEquations::kUnusableValue)) return false;
  const double spacing = std::fabs(times_[1] - times_[0]);
  if (!(spacing > 0.0)) return false;
  constexpr double kScanPerDecade = 5.0;
  constexpr int kGoldenSteps = 25;
  constexpr int kRounds = 4;
  // Run out, the rate is brought back over time constants from a quarter
  // of a sample to a few samples.
  constexpr double kSlowestTried = 4.0;
  const double step = std::log(10.0) / kScanPerDecade;
  // Rate p alone to the bottom of its profile (within a step of where it
  // is, or of the lowest node of the scan of a rate run out): true where
  // that lies below value.
  const auto profile = [&](int p) {
    const double rate = x[static_cast<std::size_t>(p)];
    if (rate == 0.0) return false;
    const double sign = rate > 0.0 ? 1.0 : -1.0;
    StartPoint trial = x;
    const auto at = [&](double logRate) {
      if (Interrupted()) return NormalEquations::kUnusableValue;
      trial[static_cast<std::size_t>(p)] = sign * std::exp(logRate);
      return AdmissibleObjective(trial.data());
    };
    double centre = std::log(std::fabs(rate));
    double centreValue = value;
    if (VanishedRate(rate)) {
      // The scan values its nodes from the sums (a rate run out is left
      // there at nearly every fit's end, and a pass over the samples per
      // node cost a tenth of the whole fit); the node it takes is valued
      // on the samples before anything is built on it.
      const auto quickAt = [&](double logRate) {
        if (Interrupted()) return NormalEquations::kUnusableValue;
        trial[static_cast<std::size_t>(p)] = sign * std::exp(logRate);
        return QuickObjective(trial.data());
      };
      centreValue = NormalEquations::kUnusableValue;
      for (double logRate = std::log(1.0 / (tau_grid::kFastest * spacing));
           logRate >= std::log(1.0 / (kSlowestTried * spacing)); logRate -= step) {
        const double v = quickAt(logRate);
        if (v < centreValue) {
          centre = logRate;
          centreValue = v;
        }
      }
      if (!(centreValue < value)) return false;
      centreValue = at(centre);
      if (!(centreValue < value)) return false;
    }
    const numerics::GoldenMinimum m = numerics::GoldenSection(at, centre - step, centre + step, kGoldenSteps);
    const double trialValue = at(m.value < centreValue ? m.x : centre);
    if (!(trialValue < value * (1.0 - kSameMinimum))) return false;
    x = trial;
    value = trialValue;
    return true;
  };
  bool lower = false;
  for (int p = 0; p < n_ && !Interrupted(); ++p)
    if (x[static_cast<std::size_t>(p)] * spacing > 1.0 && profile(p)) lower = true;
  if (!lower) return false;
  Descent descent = GaussNewtonDescent(x.data(), value, kSettleSteps, Steps::Direct);
  // Where the steps are blocked there too, the rates are profiled in turn,
  // a few rounds while that lowers the value.
  for (int round = 0; round < kRounds && descent == Descent::Blocked && !Interrupted(); ++round) {
    bool moved = false;
    for (int p = 0; p < n_ && !Interrupted(); ++p) moved = profile(p) || moved;
    if (!moved) break;
    descent = GaussNewtonDescent(x.data(), value, kSettleSteps, Steps::Direct);
  }
  AdmissibleObjective(x.data());
  return true;
}

void ZeroSlopeExpFit::ComputeCommonTrace(const double* best) {
  metScans_.clear();
  SharedRateExpFit::ComputeCommonTrace(best);
}

void ZeroSlopeExpFit::ReleasePasses() {
  SharedRateExpFit::ReleasePasses();
  std::vector<double>().swap(lastExponential_);
}

bool ZeroSlopeExpFit::FillBasis(const double* x) {
  const double last = x[n_ - 1];
  if (!AllFinite(x, n_) || last == 0.0) return false;
  lastExponential_.resize(static_cast<std::size_t>(nFit_));
  // Every basis function but the offset has zero slope at t = 0: the last
  // exponential is mixed into each of the others.
  times_.Exponential(last, lastExponential_.data());
  for (int j = 0; j < n_ - 1; ++j) {
    double* row = Row(j);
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

bool ZeroSlopeExpFit::RowMixing(const double* x, Mixing& mixing) const {
  const int n = n_;
  const double last = x[n - 1];
  if (!valid_ || !AllFinite(x, n) || last == 0.0) return false;
  for (int j = 0; j < n - 1; ++j)
    if (std::fabs(x[j] - last) <= kMet * std::fabs(last)) return false;
  // The exponentials: the n rates, then the offset's rate 0.
  const int e = n + 1;
  mixing.count = e;
  mixing.offset = n;
  for (int q = 0; q < n; ++q) {
    mixing.rates[static_cast<std::size_t>(q)] = x[q];
    mixing.rateOf[static_cast<std::size_t>(q)] = q;
  }
  mixing.rates[static_cast<std::size_t>(n)] = 0.0;
  const auto at = [e](int j, int q) { return static_cast<std::size_t>(j * e + q); };
  mixing.mix.assign(static_cast<std::size_t>(n * e), 0.0);
  mixing.slope.assign(static_cast<std::size_t>(n * n * e), 0.0);
  for (int j = 0; j < n - 1; ++j) {
    mixing.mix[at(j, j)] = 1.0;
    mixing.mix[at(j, n - 1)] = -x[j] / last;
    // By r_j: -1 / r_N; by r_N: r_j / r_N^2.
    mixing.slope[static_cast<std::size_t>(j * n) * e + at(j, n - 1)] = -1.0 / last;
    mixing.slope[static_cast<std::size_t>((n - 1) * n) * e + at(j, n - 1)] = x[j] / (last * last);
  }
  mixing.mix[at(n - 1, n)] = 1.0;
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
