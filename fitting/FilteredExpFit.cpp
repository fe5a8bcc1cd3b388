#include "fitting/FilteredExpFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/numerics/GoldenSection.h"
#include "core/numerics/LinearSolvers.h"
#include "core/settings/VudSettings.h"
#include "editing/SampleValue.h"
#include "fitting/CurveValue.h"
#include "fitting/DampedGaussNewton.h"
#include "fitting/FilteredStartIndex.h"
#include "fitting/FilteredStartScan.h"
#include "fitting/FitEnd.h"
#include "fitting/FitTimes.h"
#include "fitting/MultiExpFit.h"
#include "fitting/NormalEquations.h"
#include "fitting/PoorMinimum.h"
#include "fitting/Simplex.h"
#include "fitting/TauGrid.h"
#include "platform/MessageBoxes.h"

namespace {

// The damped Gauss-Newton steps: the damping they start with and the
// largest they try before they take the point as the lowest there is, and
// the relative fall a step must bring.
constexpr double kFirstDamping = 1e-3;
constexpr double kMostDamping = 1e12;
constexpr double kSettledFall = 1e-12;
// What the sum of squares of integer samples may be uncertain by, per
// point, below the relative tolerance of the convergence rule.
constexpr double kStationaryFloorPerPoint = 1e-9;

// Below exp(-700) an exponential adds nothing a sample can show, and the
// subnormal numbers beyond cost a hundred times a normal product.
constexpr double kNegligibleExponent = 700.0;
// On evenly spaced times the exponentials are products along runs this long
// between exact ones.
constexpr int kProductRun = 32;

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
      step_(LoopStepSize(io)) {
  if (2 * n + 2 > Simplex::kMaxParameters) {
    AlertBox(kTooManyFilteredParams);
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
  evenTimes_ = N > 1;
  for (int i = 1; evenTimes_ && i < N; ++i) evenTimes_ = t[i] == t[0] + i * (t[1] - t[0]) && t[1] > t[0];
  valid_ = true;
}

double FilteredExpFit::Objective(const double* x) {
  if (!valid_) return kInvalidValue;
  // Each evaluation filters the window: a long one answers the user.
  Interrupted();
  const std::optional<int> start = TruncatedIndex(x[StartSlot()]);
  if (!start) return kInvalidValue;
  const int s = *start;
  if (std::abs(static_cast<long long>(s) - t0s_) > maxShift_ || s >= N_ || s < 0) return kInvalidValue;
  for (int j = 0; j < n_; ++j)
    if (x[j] < 0.0) return kInvalidValue;

  const std::int32_t level = ClampedCurveValue(baseline_);
  for (int i = 0; i < s; ++i) model_[i] = level;
  sum_.assign(static_cast<std::size_t>(N_), x[n_]);
  decay_.resize(static_cast<std::size_t>(N_));
  for (int j = 0; j < n_; ++j) {
    Decay(s, x[j], decay_.data());
    const double a = x[n_ + 1 + j];
    for (int i = s; i < N_; ++i) sum_[static_cast<std::size_t>(i)] += a * decay_[static_cast<std::size_t>(i)];
  }
  for (int i = s; i < N_; ++i) model_[i] = ClampedCurveValue(sum_[static_cast<std::size_t>(i)]);
  // Ahead of the window the filter sees the model's first value: the
  // baseline for a start after the first sample; for a start on it, the
  // response, which began at or before the window (which shows no step).
  FilterIntsAfterLevel(filter_, fc_, model_[0], model_, filtered_.data(), N_);
  return SquaredDifferences(filtered_.data(), data_, N_);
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
  for (int shift = 0; shift < kScales && !Interrupted(); ++shift) {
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

std::string FilteredExpFit::NoteOf(const double* rates, const double* amplitudes, double start, LowerValue lower,
                                   double value) {
  const int s = TruncatedIndex(start).value_or(t0s_);
  if (s < 0 || s >= N_) return {};
  FewerFits fewer;
  fewer.value = value;
  fewer.valueWith = [this](int k) { return ValueWith(k); };
  // The exponentials start at the start index.
  return PoorMinimumNote(rates, amplitudes, n_, 0.0, t_[N_ - 1] - t_[s], lower, &fewer);
}

double FilteredExpFit::ValueWith(int k) {
  for (const auto& [count, value] : valuesWith_)
    if (count == k) return value;
  double value = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::int32_t> model(static_cast<std::size_t>(N_));
  std::vector<double> rates(static_cast<std::size_t>(k)), coef(static_cast<std::size_t>(k) + 1);
  FilteredExpFit fewer(k, N_, baseline_, t0s_, maxShift_, t_, data_, model.data(), rates.data(), coef.data(), 0,
                       nullptr, 1.0, 1.0, fc_, filter_, io_);
  if (k >= 1 && fewer.Valid()) {
    int start = 0;
    const double v = fewer.Run(maxIter_, &start);
    if (fewer.End() != FitEnd::Stopped && fewer.End() != FitEnd::Unevaluable) value = v;
  }
  valuesWith_.emplace_back(k, value);
  return value;
}

void FilteredExpFit::FillStepColumns(int s) {
  const auto points = static_cast<std::size_t>(N_);
  columns_.resize(static_cast<std::size_t>(2 * n_ + 1) * points);
  fixed_.resize(points);
  input_.resize(points);
  // The same level and the same lead ahead of the window as the
  // objective's model; the filter is linear, so the model's filtered value
  // is the sum of these columns times its parameters.
  const double level = ClampedCurveValue(baseline_);
  for (int i = 0; i < N_; ++i) input_[static_cast<std::size_t>(i)] = i < s ? 0.0 : 1.0;
  FilterDoublesAfterLevel(filter_, fc_, input_[0], input_.data(), columns_.data(), N_);
  Interrupted();
  for (int i = 0; i < N_; ++i) input_[static_cast<std::size_t>(i)] = i < s ? level : 0.0;
  FilterDoublesAfterLevel(filter_, fc_, input_[0], input_.data(), fixed_.data(), N_);
}

bool FilteredExpFit::FillRateColumns(int s, const double* rates, bool derivatives) {
  const auto points = static_cast<std::size_t>(N_);
  std::fill_n(input_.begin(), s, 0.0);
  for (int j = 0; j < n_; ++j) {
    if (std::isnan(rates[j])) return false;
    // Each column is a pass of the filter over the window.
    Interrupted();
    Decay(s, rates[j], input_.data());
    FilterDoublesAfterLevel(filter_, fc_, input_[0], input_.data(), columns_.data() + (1 + j) * points, N_);
    if (!derivatives) continue;
    for (int i = s; i < N_; ++i) input_[static_cast<std::size_t>(i)] *= t_[i] - t_[s];
    Interrupted();
    FilterDoublesAfterLevel(filter_, fc_, input_[0], input_.data(), columns_.data() + (1 + n_ + j) * points, N_);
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

void FilteredExpFit::Decay(int s, double rate, double* out) const {
  if (!evenTimes_ || N_ < 2) {
    for (int i = s; i < N_; ++i) {
      const double x = rate * (t_[i] - t_[s]);
      out[i] = x > kNegligibleExponent ? 0.0 : std::exp(-x);
    }
    return;
  }
  const double step = std::exp(-rate * (t_[1] - t_[0]));
  for (int start = s; start < N_; start += kProductRun) {
    const double x = rate * (t_[start] - t_[s]);
    if (x > kNegligibleExponent) {
      std::fill(out + start, out + N_, 0.0);
      return;
    }
    double v = std::exp(-x);
    out[start] = v;
    const int end = std::min(start + kProductRun, N_);
    for (int i = start + 1; i < end; ++i) out[i] = v *= step;
  }
}

// The offset, amplitudes and rates of a filtered fit at one start index as
// the damped solver sees them: p = 0 the offset, 1..n the amplitudes,
// n+1..2n the rates.
class FilteredExpFit::IndexProblem : public GaussNewtonProblem {
 public:
  // With logRates the rates are stepped as their logarithms.
  IndexProblem(FilteredExpFit& fit, int s, const std::vector<double>& x, bool logRates = false)
      : fit_(fit), s_(s), x_(x), logRates_(logRates) {}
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
  bool Linearise(const double* y, GaussNewtonSystem& system) override {
    const int n = fit_.n_;
    const int m = Parameters();
    system.Reset(m);
    if (!fit_.FillRateColumns(s_, Point(y).data(), true)) return false;
    system.value = fit_.ColumnsValue(x_.data());
    if (!(system.value < kInvalidValue)) return false;
    // The model's derivative by the offset and by an amplitude is its
    // column; by rate j it is -a_j times the filtered (t - t_s) exp(...).
    // Sums in double: the steps need the system to a few digits only.
    const int points = fit_.N_;
    const auto column = [&](int p) { return fit_.columns_.data() + static_cast<std::size_t>(p) * points; };
    // By the logarithm of a rate, the rate times that.
    const auto factor = [&](int p) { return p > n ? -y[p - n] * (logRates_ ? x_[Slot(p)] : 1.0) : 1.0; };
    for (int p = 0; p < m; ++p) {
      for (int q = p; q < m; ++q)
        system.normal[static_cast<std::size_t>(p * m + q)] = factor(p) * factor(q) * SumOfProducts(column(p), column(q), points);
      system.right[static_cast<std::size_t>(p)] = factor(p) * SumOfProducts(column(p), fit_.residual_.data(), points);
    }
    return true;
  }
  double TrialValue(const double* y) override {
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
  FilteredExpFit& fit_;
  int s_;
  std::vector<double> x_;
  bool logRates_;
};

void FilteredExpFit::SettleAtIndex(int s, std::vector<double>& x, double* value, int maxSteps, bool answerStop,
                                   bool polish) {
  if (TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]) != s) x[static_cast<std::size_t>(StartSlot())] = s + 0.5;
  FillStepColumns(s);
  IndexProblem problem(*this, s, x);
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
  if (polish && current < kInvalidValue) PolishGaussNewton(problem, y.data(), current);
  x = problem.Point(y.data());
  // A rate of many e-folds a sample (a decay below a sample, seen through
  // the filter) moves the model by its logarithm: stepped in the rate it
  // crawls, a step at a time.
  const bool allPositive = std::all_of(x.begin(), x.begin() + n_, [](double r) { return r > 0.0; });
  if (polish && current < kInvalidValue && allPositive) {
    IndexProblem logProblem(*this, s, x, true);
    std::vector<double> z = logProblem.ParametersOf(x);
    double logValue = current;
    PolishGaussNewton(logProblem, z.data(), logValue);
    if (logValue < current) {
      x = logProblem.Point(z.data());
      current = logValue;
    }
  }
  *value = current;
  if (current < lowest_) lowest_ = current;
}

bool FilteredExpFit::SettleAndWalk(std::vector<double>& x, double* value, bool polish) {
  const int start = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]).value_or(t0s_);
  SettleAtIndex(start, x, value, kMostSettleSteps, true, polish);
  // The start index: a side that gives a lower value is followed while it does.
  for (int direction : {-1, 1}) {
    bool moved = false;
    for (int s = start + direction; InRange(s); s += direction) {
      if (Interrupted()) return false;
      std::vector<double> y = x;
      double v = kInvalidValue;
      SettleAtIndex(s, y, &v, kMostSettleSteps, true, polish);
      if (!(v < *value)) break;
      x = std::move(y);
      *value = v;
      moved = true;
    }
    if (moved) break;
  }
  return !Interrupted();
}

bool FilteredExpFit::Stationary(const std::vector<double>& x, bool besideChecked) {
  const std::optional<int> start = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]);
  if (!start || !InRange(*start)) return false;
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
  if (!AtStationaryPoint(value, predicted, gained, kStationaryFloorPerPoint * N_) &&
      !(gained <= 0.0 && RatesResolved(s, x))) return false;
  if (besideChecked) return true;
  // A start index beside it, with its own best offset, amplitudes and rates.
  for (int side : {s - 1, s + 1}) {
    if (!InRange(side)) continue;
    std::vector<double> z = x;
    double v = kInvalidValue;
    SettleAtIndex(side, z, &v, kMostSettleSteps, false);
    if (v < value - kStationaryTolerance * value) return false;
  }
  return true;
}

bool FilteredExpFit::RatesResolved(int s, const std::vector<double>& x) {
  std::vector<double> rates(x.begin(), x.begin() + n_), scales(static_cast<std::size_t>(n_));
  std::vector<double> point = x;
  const auto objective = [&](const double* r) {
    std::copy(r, r + n_, point.begin());
    if (std::any_of(point.begin(), point.begin() + n_, [](double v) { return !(v >= 0.0); })) return kInvalidValue;
    return LinearPartsAt(s, point) ? ColumnsValue(point.data()) : kInvalidValue;
  };
  const double value = objective(rates.data());
  if (!(value < kInvalidValue)) return false;
  // A rate near 0 still changes the model by its e-folds over the window.
  for (int j = 0; j < n_; ++j)
    scales[static_cast<std::size_t>(j)] = std::max(std::fabs(rates[static_cast<std::size_t>(j)]), 1.0 / N_);
  return ResolvedWithin(objective, rates.data(), n_, value, scales.data(), kStationaryFloorPerPoint * N_);
}

bool FilteredExpFit::TryMet(std::vector<double>& x, double* value) {
  const std::optional<int> start = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]);
  if (n_ < 2 || !start || !InRange(*start)) return false;
  const int s = *start;
  constexpr double kGathered = 0.5;
  // The met pair's rates lie this far apart (relative): their columns stay
  // apart to far more digits than the extended solve of LinearPartsAt loses.
  constexpr double kTrialSpread = 1e-3;
  constexpr int kGoldenSteps = 40;
  bool lower = false;
  for (int i = 0; i < n_; ++i) {
    for (int j = i + 1; j < n_; ++j) {
      const double ri = x[static_cast<std::size_t>(i)], rj = x[static_cast<std::size_t>(j)];
      if (!(ri > 0.0 && rj > 0.0) || std::fabs(ri - rj) > kGathered * std::max(ri, rj)) continue;
      std::vector<double> trial = x;
      const auto at = [&](double logRate) {
        const double r = std::exp(logRate);
        trial[static_cast<std::size_t>(i)] = r * (1.0 - kTrialSpread);
        trial[static_cast<std::size_t>(j)] = r * (1.0 + kTrialSpread);
        return LinearPartsAt(s, trial) ? UnroundedValue(trial) : kInvalidValue;
      };
      const double a = std::log(std::min(ri, rj)) - kGathered, b = std::log(std::max(ri, rj)) + kGathered;
      const numerics::GoldenMinimum met = numerics::GoldenSection(at, a, b, kGoldenSteps);
      double trialValue = at(met.x);
      if (!(trialValue < kInvalidValue)) continue;
      // The other parameters follow, and the pair may part again.
      std::vector<double> settled = trial;
      double settledValue = kInvalidValue;
      SettleAtIndex(s, settled, &settledValue, kMostSettleSteps, false);
      if (settledValue < trialValue) {
        trial = std::move(settled);
        trialValue = settledValue;
      }
      if (trialValue < *value * (1.0 - kLowerPart)) {
        x = std::move(trial);
        *value = trialValue;
        lower = true;
      }
    }
  }
  return lower;
}

bool FilteredExpFit::TryVanishedAsMetPair(std::vector<double>& x, double* value) {
  const std::optional<int> start = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]);
  if (n_ < 2 || N_ < 2 || !start || !InRange(*start)) return false;
  const double spacing = std::fabs(t_[1] - t_[0]);
  const auto vanished = [&](double rate) { return rate * spacing > SharedRateExpFit::kVanishedFolds; };
  int out = 0;
  while (out < n_ && !vanished(x[static_cast<std::size_t>(out)])) ++out;
  if (out == n_ || !(spacing > 0.0)) return false;
  std::vector<double> best = x;
  double bestValue = *value;
  for (int q = 0; q < n_ && !stopped_; ++q) {
    const double other = x[static_cast<std::size_t>(q)];
    if (q == out || !(other > 0.0) || vanished(other)) continue;
    std::vector<double> pairs{other};
    for (const double tau : SharedRateExpFit::kMetPairTaus) pairs.push_back(1.0 / (tau * spacing));
    for (const double r : pairs) {
      std::vector<double> trial = x;
      trial[static_cast<std::size_t>(q)] = r;
      trial[static_cast<std::size_t>(out)] = SharedRateExpFit::kMetSplit * r;
      if (!LinearPartsAt(*start, trial)) continue;
      double trialValue = UnroundedValue(trial);
      if (!(trialValue < kInvalidValue)) continue;
      TryMet(trial, &trialValue);
      if (!SettleAndWalk(trial, &trialValue)) break;
      if (trialValue < bestValue * (1.0 - kLowerPart)) {
        best = std::move(trial);
        bestValue = trialValue;
      }
    }
  }
  if (!(bestValue < *value * (1.0 - kLowerPart))) return false;
  x = std::move(best);
  *value = bestValue;
  return true;
}

bool FilteredExpFit::SettleAtMinimum(double* best, double& bestValue) {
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

bool FilteredExpFit::ReachMinimum(double* best, double& bestValue, const std::function<bool()>& interrupted) {
  if (interrupted()) return false;
  return SettleAtMinimum(best, bestValue);
}

bool FilteredExpFit::Interrupted(const std::string& progress) {
  if (stopped_) return true;
  if (!progress.empty()) ShowFitProgress(io_, progress);
  stopped_ = FitStopChecked(io_) || (io_.stopPressed && io_.stopPressed()) || (io_.pollKey && io_.pollKey() == 's');
  return stopped_;
}

double FilteredExpFit::UnroundedValue(const std::vector<double>& x) {
  Interrupted();
  const std::optional<int> s = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]);
  if (!s || *s < 0 || *s >= N_) return kInvalidValue;
  FillStepColumns(*s);
  if (!FillRateColumns(*s, x.data(), false)) return kInvalidValue;
  return ColumnsValue(x.data());
}

bool FilteredExpFit::LinearPartsAt(int s, std::vector<double>& x) {
  Interrupted();
  FillStepColumns(s);
  if (!FillRateColumns(s, x.data(), false)) return false;
  const int m = n_ + 1;
  const auto points = static_cast<std::size_t>(N_);
  // The normal equations in extended precision (their condition squares the
  // columns'), solved by elimination with pivoting: near rates that meet,
  // the pivots' order decides the last digits that the settling steps
  // follow.
  std::vector<long double> normal(static_cast<std::size_t>(m * m)), right(static_cast<std::size_t>(m));
  for (int p = 0; p < m; ++p) {
    Interrupted();
    const double* cp = columns_.data() + static_cast<std::size_t>(p) * points;
    long double r = 0.0L;
    for (std::size_t i = 0; i < points; ++i) r += static_cast<long double>(cp[i]) * (data_[i] - fixed_[i]);
    right[static_cast<std::size_t>(p)] = r;
    for (int q = 0; q <= p; ++q) {
      const double* cq = columns_.data() + static_cast<std::size_t>(q) * points;
      long double g = 0.0L;
      for (std::size_t i = 0; i < points; ++i) g += static_cast<long double>(cp[i]) * cq[i];
      normal[static_cast<std::size_t>(p * m + q)] = normal[static_cast<std::size_t>(q * m + p)] = g;
    }
  }
  if (!SolveLinearExtended(normal, right, m)) return false;
  for (int p = 0; p < m; ++p) {
    const double c = static_cast<double>(right[static_cast<std::size_t>(p)]);
    if (!std::isfinite(c)) return false;
    x[static_cast<std::size_t>(n_ + p)] = c;
  }
  x[static_cast<std::size_t>(StartSlot())] = s + 0.5;
  return true;
}

std::vector<StartPoint> FilteredExpFit::ScannedStarts() {
  FilteredStartScan scan;
  scan.data = data_;
  scan.points = N_;
  scan.level = ClampedCurveValue(baseline_);
  scan.firstStart = std::max(t0s_ - maxShift_, 0);
  scan.lastStart = std::min(t0s_ + maxShift_, N_ - 1);
  scan.components = n_;
  scan.filter = filter_;
  scan.fc = fc_;
  std::vector<StartPoint> starts;
  const int range = scan.lastStart - scan.firstStart + 1;
  Interrupted("scoring " + std::to_string(range) + " starts");
  for (const ScoredStart& scored :
       ScoreFilteredStarts(scan, kScannedMinima, kSetsPerMinimum, [this] { return Interrupted(); })) {
    StartPoint x(point_.size());
    std::copy(scored.rates.begin(), scored.rates.end(), x.begin());
    if (LinearPartsAt(scored.start, x)) starts.push_back(std::move(x));
  }
  return starts;
}

std::vector<StartPoint> FilteredExpFit::SearchStarts(const std::vector<StartPoint>& candidates) {
  // Each start taken by a few damped steps towards the bottom of its basin
  // at its start index: the start index moves the fast components'
  // amplitudes by orders of magnitude, so starts are compared only once
  // each is near its best offset, amplitudes and rates there.
  std::vector<std::pair<double, StartPoint>> settled;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    if (Interrupted("start " + std::to_string(k + 1) + " of " + std::to_string(candidates.size()))) break;
    std::vector<double> x = candidates[k];
    const int s = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]).value_or(t0s_);
    if (!InRange(s)) continue;
    double value = kInvalidValue;
    SettleAtIndex(s, x, &value, kFirstSettleSteps);
    if (value < kInvalidValue) settled.emplace_back(value, std::move(x));
  }
  const auto lower = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(settled.begin(), settled.end(), lower);
  // The lowest settled fully and followed along the start index.
  for (std::size_t k = 0; k < settled.size() && k < static_cast<std::size_t>(kWalkedStarts) && !stopped_; ++k)
    SettleAndWalk(settled[k].second, &settled[k].first);
  std::stable_sort(settled.begin(), settled.end(), lower);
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
  // STOP here ends the whole fit, not only this start.
  quiet.stopPressed = [this] { return Interrupted(); };
  quiet.stopCheck = quiet.stopPressed;
  if (Interrupted()) return std::nullopt;
  MultiExpFit fit(n_, fitted, points, 1, 1, t.data(), data, curves, rates.data(), coefs, &weight, quiet);
  if (!fit.Valid() || !(fit.Run(ExpFitIterationLimit(n_)) < NormalEquations::kUnusableValue)) return std::nullopt;
  StartPoint start(point_.size());
  for (int j = 0; j < n_; ++j) start[static_cast<std::size_t>(j)] = std::max(rates[static_cast<std::size_t>(j)], 0.0);
  std::copy(coef.begin(), coef.end(), start.begin() + n_);
  start[static_cast<std::size_t>(StartSlot())] = s + 0.5;
  return start;
}

std::vector<StartPoint> FilteredExpFit::Candidates() {
  std::vector<StartPoint> candidates = Starts();
  if (!fromArray_)
    if (std::optional<StartPoint> unfiltered = UnfilteredStart()) candidates.push_back(std::move(*unfiltered));
  if (!Interrupted("scoring starts")) {
    std::vector<StartPoint> scanned = ScannedStarts();
    candidates.insert(candidates.end(), scanned.begin(), scanned.end());
  }
  if (!Interrupted("building on one component fewer")) {
    std::vector<StartPoint> built = FewerPlusOne();
    candidates.insert(candidates.end(), built.begin(), built.end());
  }
  return candidates;
}

std::vector<StartPoint> FilteredExpFit::FewerPlusOne() {
  std::vector<StartPoint> starts;
  if (fromArray_ || n_ < 2 || fewerDepth_ >= kMostFewerDepth) return starts;
  std::vector<std::int32_t> model(static_cast<std::size_t>(N_));
  std::vector<double> rates(static_cast<std::size_t>(n_ - 1)), coef(static_cast<std::size_t>(n_));
  FitLoopIo quiet;
  quiet.settings = io_.settings;
  // STOP here ends the whole fit, not only this start.
  quiet.stopPressed = [this] { return Interrupted(); };
  quiet.stopCheck = quiet.stopPressed;
  FilteredExpFit fewer(n_ - 1, N_, baseline_, t0s_, maxShift_, t_, data_, model.data(), rates.data(), coef.data(), 0,
                       nullptr, 1.0, 1.0, fc_, filter_, quiet);
  if (!fewer.Valid()) return starts;
  fewer.fewerDepth_ = fewerDepth_ + 1;
  // Its search alone (settled and followed along the start index) brings it
  // near its optimum; the judgement of its end point would cost more than
  // the whole search here.
  const std::vector<StartPoint> searched = fewer.SearchStarts(fewer.Candidates());
  if (searched.empty() || stopped_) return starts;
  const StartPoint& best = searched.front();
  std::copy(best.begin(), best.begin() + (n_ - 1), rates.begin());
  const int start = TruncatedIndex(best[static_cast<std::size_t>(fewer.StartSlot())]).value_or(t0s_);
  // The new time constant at the nodes of a coarse grid, from below a
  // sample to beyond the window; the start index where the fewer start
  // and beside it (one more component can move the start by a sample or two).
  constexpr double kTauStep = 3.3;
  std::vector<std::pair<double, StartPoint>> scored;
  for (int s = start - kFewerBeside; s <= start + kFewerBeside; ++s) {
    if (!InRange(s)) continue;
    for (const double tau :
         tau_grid::Rising(tau_grid::kFilteredShortest, tau_grid::kFilteredLongestPerPoint * N_, kTauStep)) {
      StartPoint x(point_.size());
      std::copy(rates.begin(), rates.end(), x.begin());
      x[static_cast<std::size_t>(n_ - 1)] = 1.0 / tau;
      if (!LinearPartsAt(s, x)) continue;
      const double value = ColumnsValue(x.data());
      if (value < kInvalidValue) scored.emplace_back(value, std::move(x));
    }
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t k = 0; k < scored.size() && k < static_cast<std::size_t>(kFewerPlusOneStarts); ++k)
    starts.push_back(std::move(scored[k].second));
  return starts;
}

double FilteredExpFit::Run(int maxIter, int* t0Out) {
  if (!valid_) return 0.0;
  lowest_ = kInvalidValue;
  stopped_ = false;
  judged_.clear();
  valuesWith_.clear();
  maxIter_ = maxIter;
  if (io_.showText) io_.showText(kFitLoopTextX, kFitLoopTextY, "     ");
  std::vector<StartPoint> candidates = Candidates();
  std::vector<StartPoint> starts = SearchStarts(candidates);
  // Where no start settles anywhere, the loop starts as it used to.
  if (starts.empty()) {
    starts = RankStarts(candidates, [this](const double* x) { return Objective(x); }, kInvalidValue);
    if (starts.size() > 1 && Objective(candidates.front().data()) < kInvalidValue) PutSecond(starts, candidates.front());
  }
  if (stopped_) {
    // Stopped in the search: the lowest point it has. The user wants the
    // fit to end now, not the passes over the window that would judge it.
    point_ = starts.front();
    descents_ = 0;
    SetEnd(FitEnd::Stopped, maxIter);
  } else {
    MultiStartSteps steps;
    steps.descend = [&](StartPoint& point) {
      RunFitLoop(*this, point.data(), maxIter, step_, io_);
      const FitEnd reported = End();
      if (reported == FitEnd::Unevaluable) return;
      // Where the simplex ran out of rounds (or stalled) the steps may still
      // reach the minimum it was heading for; a stopped run stays where the
      // user stopped it. Whatever ended it, the end point is judged.
      if (reported != FitEnd::Stopped && reported != FitEnd::Converged) {
        double value = Objective(point.data());
        SettleAtMinimum(point.data(), value);
      }
      // A point the loop's last settling judged stationary needs no second look.
      const bool stationary = (reported == FitEnd::Converged && point == judged_) || Stationary(point, false);
      SetEnd(stationary                        ? FitEnd::Converged
             : reported == FitEnd::Converged ? FitEnd::Stalled
                                             : reported,
             Limit());
    };
    steps.value = [this](const double* x) { return Objective(x); };
    steps.suspect = [this](const double* x) {
      const int s = TruncatedIndex(x[StartSlot()]).value_or(t0s_);
      return s >= 0 && s < N_ && HasOddComponent(x, x + n_ + 1, n_, 0.0, t_[N_ - 1] - t_[s]);
    };
    const MultiStartResult kept = DescendFromStarts(*this, starts, kMostStarts, steps, kInvalidValue);
    descents_ = kept.descents;
    point_ = kept.point;
    // Each round settles the others at the pair's last common rate, and the
    // common rate then moves with them.
    constexpr int kMetRounds = 8;
    double unrounded = UnroundedValue(point_);
    bool met = unrounded < kInvalidValue && TryVanishedAsMetPair(point_, &unrounded);
    for (int round = 0; round < kMetRounds && unrounded < kInvalidValue && TryMet(point_, &unrounded); ++round)
      met = true;
    if (met) SetEnd(Stationary(point_, false) ? FitEnd::Converged : FitEnd::Stalled, Limit());
  }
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
  const LowerValue lower = End() != FitEnd::Converged                            ? LowerValue::Unknown
                           : lowest_ < UnroundedValue(point_) * (1.0 - kLowerPart) ? LowerValue::Seen
                                                                                : LowerValue::NotSeen;
  note_ = NoteOf(rates.data(), amplitudes.data(), point_[static_cast<std::size_t>(StartSlot())], lower, value);
  if (ratesOut_) std::copy(rates.begin(), rates.end(), ratesOut_);
  if (coefOut_) {
    coefOut_[0] = point_[static_cast<std::size_t>(n_)];
    std::copy(amplitudes.begin(), amplitudes.end(), coefOut_ + 1);
  }
  if (t0Out) *t0Out = TruncatedIndex(point_[static_cast<std::size_t>(StartSlot())]).value_or(t0s_);
  return value;
}
