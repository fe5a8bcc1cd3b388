#include "fitting/FilteredExpFit.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/settings/VudSettings.h"
#include "editing/SampleValue.h"
#include "fitting/DampedGaussNewton.h"
#include "fitting/CurveValue.h"
#include "fitting/FitTimes.h"
#include "fitting/MultiExpFits.h"
#include "fitting/NormalEquations.h"
#include "fitting/PoorMinimum.h"
#include "fitting/Simplex.h"
#include "platform/MessageBoxes.h"

namespace {

constexpr const char* kTooManyParams = "Too many params in fit filtered";

// The damped Gauss-Newton steps: the damping they start with and the
// largest they try before they take the point as the lowest there is, and
// the relative fall a step must bring.
constexpr double kFirstDamping = 1e-3;
constexpr double kMostDamping = 1e12;
constexpr double kSettledFall = 1e-12;

double StepOf(const FitLoopIo& io) { return io.settings ? std::fabs(io.settings->StepSize) : 0.2; }

// The integer part of a start-index parameter; none for a value that no
// sample index can be.
std::optional<int> TruncatedIndex(double x) {
  if (!(std::fabs(x) < 2e9)) return std::nullopt;
  return static_cast<int>(x);
}

double SquaredDifferences(const std::int32_t* a, const std::int32_t* b, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = static_cast<double>(static_cast<long long>(a[i]) - b[i]);
    sum += d * d;
  }
  return sum;
}

}  // namespace

// --- FilteredExpFit ---

FilteredExpFit::FilteredExpFit(int n, int N, double baseline, int t0s, int maxShift, const double* t,
                               const std::int32_t* data, std::int32_t* model, double* ratesOut, double* coefOut,
                               int startFromArray, const double* a, double scale, double dt, double fc,
                               const DigitalFilterSettings& filter, FitLoopIo& io)
    : n_(n),
      N_(N),
      baseline_(baseline),
      t0s_(t0s),
      maxShift_(maxShift),
      t_(t),
      data_(data),
      model_(model),
      ratesOut_(ratesOut),
      coefOut_(coefOut),
      fc_(fc),
      filter_(filter),
      io_(io),
      step_(StepOf(io)) {
  if (2 * n + 2 > Simplex::kMaxParameters) {
    AlertBox(kTooManyParams);
    return;
  }
  if (n < 1 || N < 1 || !t || !data || !model) return;
  point_.assign(static_cast<std::size_t>(2 * n + 2), 0.0);
  filtered_.assign(static_cast<std::size_t>(N), 0);
  fromArray_ = startFromArray && a;
  if (fromArray_) {
    point_[static_cast<std::size_t>(n)] = a[2] / scale;
    for (int i = 0; i < n; ++i) {
      point_[static_cast<std::size_t>(i)] = 1.0 / (a[4 + 2 * i] / dt);
      point_[static_cast<std::size_t>(n + 1 + i)] = a[3 + 2 * i] / scale;
    }
  } else {
    ExpSeriesStartRates(n, N, point_.data());
    point_[static_cast<std::size_t>(n)] = data[N - 1];
    const int from = std::clamp(t0s, 0, N - 1);
    const auto [lowest, highest] = std::minmax_element(data + from, data + N);
    const double amplitude = std::llabs(*highest) >= std::llabs(*lowest) ? *highest : *lowest;
    for (int i = 0; i < n; ++i) point_[static_cast<std::size_t>(n + 1 + i)] = amplitude;
  }
  point_[static_cast<std::size_t>(StartSlot())] = t0s;
  valid_ = true;
}

double FilteredExpFit::Objective(const double* x) {
  if (!valid_) return kInvalidValue;
  const std::optional<int> start = TruncatedIndex(x[StartSlot()]);
  if (!start) return kInvalidValue;
  const int s = *start;
  if (std::abs(static_cast<long long>(s) - t0s_) > maxShift_ || s >= N_ || s < 0) return kInvalidValue;
  for (int j = 0; j < n_; ++j)
    if (x[j] < 0.0) return kInvalidValue;

  const std::int32_t level = ClampedCurveValue(baseline_);
  for (int i = 0; i < s; ++i) model_[i] = level;
  const double offset = x[n_];
  for (int i = s; i < N_; ++i) {
    const double d = t_[i] - t_[s];
    double y = offset;
    for (int j = 0; j < n_; ++j) y += x[n_ + 1 + j] * std::exp(-x[j] * d);
    model_[i] = ClampedCurveValue(y);
  }
  // A start on the first sample still has the baseline ahead of it.
  FilterIntsAfterLevel(filter_, fc_, level, model_, filtered_.data(), N_);
  const double value = SquaredDifferences(filtered_.data(), data_, N_);
  lowest_ = std::min(lowest_, value);
  return value;
}

LoopFit::Prompt FilteredExpFit::PromptFor(int i) const {
  if (i < n_) return {"tau", true};
  if (i == n_) return {"offset", false};
  if (i < StartSlot()) return {"amplitude", false};
  return {"t0", false};
}

std::vector<StartPoint> FilteredExpFit::Starts() {
  std::vector<StartPoint> starts{point_};
  if (fromArray_) return starts;
  // The series of rates on further scales, each with the offset and the
  // amplitudes that fit the samples after the start index best without
  // the filter (the start above sets every amplitude to the extreme of the
  // samples, which the descent has to undo first).
  const int s = std::clamp(t0s_, 0, N_ - 1);
  const int points = N_ - s;
  if (points < n_ + 1) return starts;
  std::vector<double> basis(static_cast<std::size_t>(n_ + 1) * points);
  std::vector<const double*> rows;
  for (int j = 0; j <= n_; ++j) rows.push_back(basis.data() + static_cast<std::size_t>(j) * points);
  std::fill_n(basis.begin() + static_cast<std::ptrdiff_t>(n_) * points, points, 1.0);
  NormalEquations solver(n_ + 1, points);
  std::vector<double> coef(static_cast<std::size_t>(n_ + 1));
  for (int shift = 0; shift < kScales; ++shift) {
    StartPoint start = point_;
    ExpSeriesStartRates(n_, N_, start.data(), shift);
    for (int j = 0; j < n_; ++j)
      for (int i = 0; i < points; ++i)
        basis[static_cast<std::size_t>(j) * points + i] = std::exp(-start[static_cast<std::size_t>(j)] * (t_[s + i] - t_[s]));
    double chi2 = 0.0;
    if (!solver.Solve(rows.data(), data_ + s, nullptr, coef.data(), 0.0, NormalEquations::kResidualOnly, &chi2, 0,
                      nullptr) ||
        solver.Singular())
      continue;
    start[static_cast<std::size_t>(n_)] = coef[static_cast<std::size_t>(n_)];
    std::copy_n(coef.begin(), n_, start.begin() + n_ + 1);
    starts.push_back(std::move(start));
  }
  return starts;
}

std::string FilteredExpFit::NoteOf(const double* rates, const double* amplitudes, double start, LowerValue lower) const {
  const int s = TruncatedIndex(start).value_or(t0s_);
  if (s < 0 || s >= N_) return {};
  // The exponentials start at the start index.
  return PoorMinimumNote(rates, amplitudes, n_, 0.0, t_[N_ - 1] - t_[s], lower);
}

void FilteredExpFit::FillStepColumns(int s) {
  const auto points = static_cast<std::size_t>(N_);
  columns_.resize(static_cast<std::size_t>(2 * n_ + 1) * points);
  fixed_.resize(points);
  input_.resize(points);
  // The same level as the objective's model; the filter is linear, so the
  // model's filtered value is the sum of these columns times its parameters.
  const double level = ClampedCurveValue(baseline_);
  for (int i = 0; i < N_; ++i) input_[static_cast<std::size_t>(i)] = i < s ? 0.0 : 1.0;
  FilterDoublesAfterLevel(filter_, fc_, 0.0, input_.data(), columns_.data(), N_);
  for (int i = 0; i < N_; ++i) input_[static_cast<std::size_t>(i)] = i < s ? level : 0.0;
  FilterDoublesAfterLevel(filter_, fc_, level, input_.data(), fixed_.data(), N_);
}

bool FilteredExpFit::FillRateColumns(int s, const double* rates, bool derivatives) {
  const auto points = static_cast<std::size_t>(N_);
  std::fill_n(input_.begin(), s, 0.0);
  for (int j = 0; j < n_; ++j) {
    if (std::isnan(rates[j])) return false;
    for (int i = s; i < N_; ++i) input_[static_cast<std::size_t>(i)] = std::exp(-rates[j] * (t_[i] - t_[s]));
    FilterDoublesAfterLevel(filter_, fc_, 0.0, input_.data(), columns_.data() + (1 + j) * points, N_);
    if (!derivatives) continue;
    for (int i = s; i < N_; ++i) input_[static_cast<std::size_t>(i)] *= t_[i] - t_[s];
    FilterDoublesAfterLevel(filter_, fc_, 0.0, input_.data(), columns_.data() + (1 + n_ + j) * points, N_);
  }
  return true;
}

double FilteredExpFit::ColumnsValue(const double* x) {
  const auto points = static_cast<std::size_t>(N_);
  residual_.assign(fixed_.begin(), fixed_.end());
  for (int p = 0; p <= n_; ++p) {
    const double c = x[n_ + p];
    const double* column = columns_.data() + static_cast<std::size_t>(p) * points;
    for (std::size_t i = 0; i < points; ++i) residual_[i] += c * column[i];
  }
  double sum = 0.0;
  for (std::size_t i = 0; i < points; ++i) {
    residual_[i] = data_[i] - residual_[i];
    sum += residual_[i] * residual_[i];
  }
  return std::isfinite(sum) ? sum : kInvalidValue;
}

// The offset, amplitudes and rates of a filtered fit at one start index as
// the damped solver sees them: p = 0 the offset, 1..n the amplitudes,
// n+1..2n the rates.
class FilteredExpFit::IndexProblem : public GaussNewtonProblem {
 public:
  IndexProblem(FilteredExpFit& fit, int s, const std::vector<double>& x) : fit_(fit), s_(s), x_(x) {}
  int Parameters() const override { return 2 * fit_.n_ + 1; }
  // Slot of parameter p in the fit's point.
  std::size_t Slot(int p) const {
    const int n = fit_.n_;
    return static_cast<std::size_t>(p <= n ? n + p : p - n - 1);
  }
  const std::vector<double>& Point(const double* y) {
    for (int p = 0; p < Parameters(); ++p) x_[Slot(p)] = y[p];
    return x_;
  }
  bool Linearise(const double* y, GaussNewtonSystem& system) override {
    const int n = fit_.n_;
    const int m = Parameters();
    system.Reset(m);
    if (!fit_.FillRateColumns(s_, Point(y).data(), true)) return false;
    system.value = fit_.ColumnsValue(x_.data());
    if (!(system.value < kInvalidValue)) return false;
    // The model's derivative by the offset and by an amplitude is its
    // column; by rate j it is -a_j times the filtered (t - t_s) exp(...).
    std::vector<const double*> columns(static_cast<std::size_t>(m));
    std::vector<double> factors(static_cast<std::size_t>(m), 1.0);
    for (int p = 0; p < m; ++p) {
      columns[static_cast<std::size_t>(p)] = fit_.columns_.data() + static_cast<std::size_t>(p) * fit_.N_;
      if (p > n) factors[static_cast<std::size_t>(p)] = -y[p - n];
    }
    system.AddColumns(columns.data(), factors.data(), fit_.N_, fit_.residual_.data());
    return true;
  }
  double TrialValue(const double* y) override {
    return fit_.FillRateColumns(s_, Point(y).data(), false) ? fit_.ColumnsValue(x_.data()) : kInvalidValue;
  }
  // A rate approaches 0 (a slope, with a growing amplitude) but does not
  // pass it.
  void Confine(const double* y, double* trial) const override {
    for (int p = fit_.n_ + 1; p < Parameters(); ++p)
      if (trial[p] < 0.0) trial[p] = y[p] / 4.0;
  }

 private:
  FilteredExpFit& fit_;
  int s_;
  std::vector<double> x_;
};

bool FilteredExpFit::SettleAtIndex(int s, std::vector<double>& x, double* value) {
  if (TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]) != s) x[static_cast<std::size_t>(StartSlot())] = s + 0.5;
  FillStepColumns(s);
  IndexProblem problem(*this, s, x);
  const int m = problem.Parameters();
  std::vector<double> y(static_cast<std::size_t>(m));
  for (int p = 0; p < m; ++p) y[static_cast<std::size_t>(p)] = x[problem.Slot(p)];
  GaussNewtonOptions options;
  options.maxSteps = kMostSettleSteps;
  options.fall = kSettledFall;
  options.firstDamping = kFirstDamping;
  options.mostDamping = kMostDamping;
  double current = kInvalidValue;
  const GaussNewtonEnd end = DampedGaussNewton(problem, y.data(), current, options);
  x = problem.Point(y.data());
  *value = Objective(x.data());
  return end != GaussNewtonEnd::Falling;
}

bool FilteredExpFit::SettleAtMinimum(double* best, double& bestValue) {
  const int dimension = Dimension();
  const int start = TruncatedIndex(best[StartSlot()]).value_or(t0s_);
  const auto inRange = [this](int s) { return std::abs(s - t0s_) <= maxShift_ && s >= 0 && s < N_; };
  std::vector<double> kept(best, best + dimension);
  double keptValue = bestValue;
  bool settled = true;
  {
    std::vector<double> x = kept;
    double value = kInvalidValue;
    const bool xSettled = SettleAtIndex(start, x, &value);
    if (value < keptValue) {
      kept = std::move(x);
      keptValue = value;
      settled = xSettled;
    }
  }
  // The start index: a side that gives a lower value is followed while it does.
  for (int direction : {-1, 1}) {
    bool moved = false;
    for (int s = start + direction; inRange(s); s += direction) {
      std::vector<double> x = kept;
      double value = kInvalidValue;
      const bool xSettled = SettleAtIndex(s, x, &value);
      if (!(value < keptValue)) break;
      kept = std::move(x);
      keptValue = value;
      settled = xSettled;
      moved = true;
    }
    if (moved) break;
  }
  std::copy(kept.begin(), kept.end(), best);
  bestValue = keptValue;
  return settled;
}

std::optional<StartPoint> FilteredExpFit::UnfilteredStart() {
  // The samples the filter has left alone: from a filter's reach past the
  // start index on (the recursive filter reaches back without end; its
  // rise lasts about a period of its corner).
  const int s = std::clamp(t0s_, 0, N_ - 1);
  const int reach = FilterReachOf(filter_, fc_).before;
  const int lead = fc_ > 0.0 ? std::min(reach, static_cast<int>(std::ceil(1.0 / fc_))) : 0;
  const int points = N_ - s;
  const int fitted = points - std::max(lead, 0);
  if (fitted < 2 * n_ + 2) return std::nullopt;
  std::vector<double> t(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i) t[static_cast<std::size_t>(i)] = t_[s + i] - t_[s];
  std::vector<std::int32_t> curve(static_cast<std::size_t>(points));
  const std::int32_t* data[] = {data_ + s};
  std::int32_t* curves[] = {curve.data()};
  std::vector<double> rates(static_cast<std::size_t>(n_)), coef(static_cast<std::size_t>(n_ + 1));
  double* coefs[] = {coef.data()};
  const double weight = 1.0;
  FitLoopIo quiet;
  quiet.settings = io_.settings;
  quiet.stopPressed = io_.stopPressed;
  MultiExpFit fit(n_, fitted, points, 1, 1, t.data(), data, curves, rates.data(), coefs, &weight, quiet);
  if (!fit.Valid() || !(fit.Run(ExpFitIterationLimit(n_)) < NormalEquations::kUnusableValue)) return std::nullopt;
  StartPoint start(point_.size());
  for (int j = 0; j < n_; ++j) start[static_cast<std::size_t>(j)] = std::max(rates[static_cast<std::size_t>(j)], 0.0);
  std::copy(coef.begin(), coef.end(), start.begin() + n_);
  start[static_cast<std::size_t>(StartSlot())] = s + 0.5;
  return start;
}

std::vector<StartPoint> FilteredExpFit::SettledStarts(const std::vector<StartPoint>& candidates) {
  // Each start at each allowed start index, taken by the damped steps to
  // the bottom of its basin there: the start index moves the fast
  // components' amplitudes by orders of magnitude, so starts are compared
  // only once each has its best offset, amplitudes and rates there.
  std::vector<std::pair<double, StartPoint>> settled;
  for (const StartPoint& candidate : candidates)
    for (int s = std::max(t0s_ - maxShift_, 0); s <= std::min(t0s_ + maxShift_, N_ - 1); ++s) {
      std::vector<double> x = candidate;
      double value = kInvalidValue;
      SettleAtIndex(s, x, &value);
      if (value < kInvalidValue) settled.emplace_back(value, std::move(x));
    }
  std::stable_sort(settled.begin(), settled.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<StartPoint> starts;
  double last = 0.0;
  for (auto& [value, x] : settled) {
    // Those that settled on one taken before add nothing.
    if (!starts.empty() && value <= (1.0 + kSameValue) * last) continue;
    last = value;
    starts.push_back(std::move(x));
  }
  return starts;
}

double FilteredExpFit::Run(int maxIter, int* t0Out) {
  if (!valid_) return 0.0;
  lowest_ = kInvalidValue;
  std::vector<StartPoint> candidates = Starts();
  if (!fromArray_)
    if (std::optional<StartPoint> unfiltered = UnfilteredStart()) candidates.push_back(std::move(*unfiltered));
  std::vector<StartPoint> starts = SettledStarts(candidates);
  // Where no start settles anywhere, the loop starts as it used to.
  if (starts.empty()) {
    starts = RankStarts(candidates, [this](const double* x) { return Objective(x); }, kInvalidValue);
    if (starts.size() > 1 && Objective(candidates.front().data()) < kInvalidValue) PutSecond(starts, candidates.front());
  }
  MultiStartSteps steps;
  steps.descend = [&](StartPoint& point) {
    RunFitLoop(*this, point.data(), maxIter, step_, io_);
    if (End() != FitEnd::IterationLimit) return;
    // Where the simplex ran out of rounds the steps may still reach the
    // minimum it was heading for.
    double value = Objective(point.data());
    if (SettleAtMinimum(point.data(), value)) SetEnd(FitEnd::Converged, Limit());
  };
  steps.value = [this](const double* x) { return Objective(x); };
  steps.suspect = [this](const double* x) { return !NoteOf(x, x + n_ + 1, x[StartSlot()]).empty(); };
  const MultiStartResult kept = DescendFromStarts(*this, starts, kMostStarts, steps, kInvalidValue);
  descents_ = kept.descents;
  point_ = kept.point;
  // The model arrays of the kept point.
  const double value = Objective(point_.data());
  std::vector<double> rates(point_.begin(), point_.begin() + n_);
  std::vector<double> amplitudes(point_.begin() + n_ + 1, point_.begin() + StartSlot());
  // Fastest first; an exchange restarts the scan.
  for (int i = 0; i + 1 < n_;) {
    if (rates[static_cast<std::size_t>(i)] < rates[static_cast<std::size_t>(i + 1)]) {
      std::swap(rates[static_cast<std::size_t>(i)], rates[static_cast<std::size_t>(i + 1)]);
      std::swap(amplitudes[static_cast<std::size_t>(i)], amplitudes[static_cast<std::size_t>(i + 1)]);
      i = 0;
    } else {
      ++i;
    }
  }
  // Only a lower value seen elsewhere makes an odd component a sign of a
  // poor minimum.
  const LowerValue lower = End() != FitEnd::Converged             ? LowerValue::Unknown
                           : lowest_ < value * (1.0 - kLowerPart) ? LowerValue::Seen
                                                                 : LowerValue::NotSeen;
  note_ = NoteOf(rates.data(), amplitudes.data(), point_[static_cast<std::size_t>(StartSlot())], lower);
  if (ratesOut_) std::copy(rates.begin(), rates.end(), ratesOut_);
  if (coefOut_) {
    coefOut_[0] = point_[static_cast<std::size_t>(n_)];
    std::copy(amplitudes.begin(), amplitudes.end(), coefOut_ + 1);
  }
  if (t0Out) *t0Out = TruncatedIndex(point_[static_cast<std::size_t>(StartSlot())]).value_or(t0s_);
  return value;
}

// --- MultiTraceFilteredExpFit ---

MultiTraceFilteredExpFit::MultiTraceFilteredExpFit(int n, int N, int K, int t0Fixed, int t0Max, int t0,
                                                   const double* t, std::int32_t* const* data,
                                                   std::int32_t* const* curves, const double* deltaV, double* taus,
                                                   double* const* coef, const double* baselines,
                                                   const double* rStart, const double* tauCStart, double fc,
                                                   FitLoopIo& io)
    : n_(n),
      N_(N),
      K_(K),
      t0Fixed_(t0Fixed != 0),
      t0Max_(t0Max),
      t0_(t0),
      t_(t),
      data_(data),
      curves_(curves),
      deltaV_(deltaV),
      taus_(taus),
      coef_(coef),
      baselines_(baselines),
      fc_(fc),
      io_(io),
      step_(StepOf(io)) {
  if (K > kMaxTraces) {
    AlertBox("Too many traces. Only MAXNTRACESINFILTEREDEXP allowed");
    return;
  }
  const long long count = n + static_cast<long long>(K) * (n + 1) + 2 + (t0Fixed_ ? 0 : 1);
  if (count > Simplex::kMaxParameters) {
    AlertBox(kTooManyParams);
    return;
  }
  if (n < 1 || N < 1 || K < 1 || !t || !data || !curves || !taus || !coef || !rStart || !tauCStart) return;
  parameters_ = static_cast<int>(count);
  rSlot_ = BlockOf(K);
  tauCSlot_ = rSlot_ + 1;
  startSlot_ = tauCSlot_ + 1;
  point_.assign(static_cast<std::size_t>(startSlot_ + 1), 0.0);
  for (int i = 0; i < n; ++i) point_[static_cast<std::size_t>(i)] = 1.0 / taus[i];
  for (int k = 0; k < K; ++k)
    std::copy(coef[k], coef[k] + n + 1, point_.begin() + BlockOf(k));
  point_[static_cast<std::size_t>(rSlot_)] = *rStart;
  point_[static_cast<std::size_t>(tauCSlot_)] = *tauCStart;
  point_[static_cast<std::size_t>(startSlot_)] = t0;
  input_.assign(static_cast<std::size_t>(N), 0.0);
  filtered_.assign(static_cast<std::size_t>(N), 0.0);
  valid_ = true;
}

int MultiTraceFilteredExpFit::StartIndexOf(const double* x) const {
  if (t0Fixed_) return t0_;
  return TruncatedIndex(x[startSlot_]).value_or(-1);
}

double MultiTraceFilteredExpFit::Objective(const double* x) {
  if (!valid_) return kInvalidValue;
  const int s = StartIndexOf(x);
  // t0Max bounds how far a fitted start may move; a fixed start only has
  // to lie inside the traces.
  if (s < 0 || s >= N_ || (!t0Fixed_ && s > t0Max_)) return kInvalidValue;
  const double R = x[rSlot_];
  const double tauC = x[tauCSlot_];
  double value = 0.0;
  for (int k = 0; k < K_; ++k) {
    const double* block = x + BlockOf(k);
    const double transient = deltaV_[k] / R;
    for (int i = 0; i < s; ++i) input_[static_cast<std::size_t>(i)] = baselines_[k];
    for (int i = s; i < N_; ++i) {
      const double d = t_[i] - t_[s];
      double y = block[0] + transient * std::exp(-d / tauC);
      for (int j = 0; j < n_; ++j) y += block[1 + j] * std::exp(-x[j] * d);
      input_[static_cast<std::size_t>(i)] = y;
    }
    // The non-causal Gaussian of the default width; the baseline lies ahead of a start on the first sample.
    FilterDoublesAfterLevel(DigitalFilterSettings{}, fc_, baselines_[k], input_.data(), filtered_.data(), N_);
    for (int i = 0; i < N_; ++i) {
      const double f = filtered_[static_cast<std::size_t>(i)];
      const double d = f - data_[k][i];
      value += d * d;
      curves_[k][i] = ClampedCurveValue(f);
    }
  }
  // A zero R or tauC makes the model undefined; such a point is no candidate.
  return std::isfinite(value) ? value : kInvalidValue;
}

LoopFit::Prompt MultiTraceFilteredExpFit::PromptFor(int i) const {
  if (i < n_) return {"tau", true};
  if (i == rSlot_) return {"R", false};
  if (i == tauCSlot_) return {"tau C", false};
  if (i == startSlot_) return {"t0", false};
  return {"coefficient", false};
}

double MultiTraceFilteredExpFit::Run(int maxIter, double* rOut, double* tauCOut, int* t0Out) {
  if (!valid_) return 0.0;
  FitLoopOptions options;
  options.editKeys = false;
  options.restartKey = true;
  const double value = RunFitLoop(*this, point_.data(), maxIter, step_, io_, options).value;
  for (int i = 0; i < n_; ++i) taus_[i] = point_[static_cast<std::size_t>(i)];
  for (int k = 0; k < K_; ++k)
    std::copy(point_.begin() + BlockOf(k), point_.begin() + BlockOf(k) + n_ + 1, coef_[k]);
  if (rOut) *rOut = point_[static_cast<std::size_t>(rSlot_)];
  if (tauCOut) *tauCOut = point_[static_cast<std::size_t>(tauCSlot_)];
  if (t0Out) *t0Out = StartIndexOf(point_.data());
  return value;
}

void MultiTraceFilteredExpFit::FilteredTransient(int k, int s, const double* x) {
  const double transient = deltaV_[k] / x[rSlot_];
  const double tauC = x[tauCSlot_];
  // Before the step there is no transient: the trace's level stays in the data.
  for (int i = 0; i < s; ++i) input_[static_cast<std::size_t>(i)] = 0.0;
  for (int i = s; i < N_; ++i) input_[static_cast<std::size_t>(i)] = transient * std::exp(-(t_[i] - t_[s]) / tauC);
  FilterDoublesAfterLevel(DigitalFilterSettings{}, fc_, 0.0, input_.data(), filtered_.data(), N_);
}

void MultiTraceFilteredExpFit::SubtractTransient() {
  if (!valid_) return;
  const int s = StartIndexOf(point_.data());
  if (s < 0 || s >= N_) return;
  for (int k = 0; k < K_; ++k) {
    FilteredTransient(k, s, point_.data());
    for (int i = s; i < N_; ++i)
      data_[k][i] = ToSample(static_cast<long double>(data_[k][i]) - filtered_[static_cast<std::size_t>(i)]);
  }
}
