#include "fitting/FilteredExpModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/numerics/LinearSolvers.h"
#include "fitting/CurveValue.h"
#include "fitting/FitEnd.h"
#include "fitting/FilteredStartIndex.h"
#include "fitting/FitTimes.h"
#include "fitting/Simplex.h"
#include "platform/MessageBoxes.h"

namespace {

// Below exp(-700) an exponential adds nothing a sample can show, and the
// subnormal numbers beyond cost a hundred times a normal product.
constexpr double kNegligibleExponent = 700.0;
// On evenly spaced times the exponentials are products along runs this long
// between exact ones.
constexpr int kProductRun = 32;

// exp(-rate spacing k) for k < kProductRun, by products.
void RunPowers(double rate, double spacing, double* powers) {
  powers[0] = 1.0;
  const double step = std::exp(-rate * spacing);
  for (int k = 1; k < kProductRun; ++k) powers[k] = powers[k - 1] * step;
}

// The interior's sums (FilteredExpModel::InteriorResidual) run on the
// exponentials at the start of each run: exact every kRunsPerExact runs,
// between those the exact value times the exact decay since.
constexpr int kRunsPerExact = 32;
// Decays below this are taken as 0 (exp(-690.8)): nothing a sample shows.
constexpr double kSmallest = 1e-300;

// The model over the interior, offset + sum of amplitudes[j] decay_j(t),
// decay_j(t) = exp(-rates[j] (t - times[0])), against the samples: per lane
// of a run (independent sums that the compiler can vectorise, added up by
// the caller) the squares of the residual and, with `gradient`, the
// residual, and per component the residual times the decay and times the
// decay and t - times[0].
struct InteriorTerms {
  // From the exponentials' origin on; the interior is from..to-1.
  const std::int32_t* samples;
  const double* times;
  int from;
  int to;
  int components;
  double offset;
  const double* rates;
  bool gradient;
  // kProductRun lanes each: the squares, the residuals, the decays' sums
  // and the timed sums (per component).
  double* lanes;
  // Per component: exp(-rate spacing k) for k < kProductRun, the decay
  // over kProductRun m samples for m < kRunsPerExact, the amplitude; and
  // work for the exact decay and the decay at each run.
  double* powers;
  double* runPowers;
  double* amplitudes;
  double* exact;
  double* decays;
};

__attribute__((target_clones("avx512f", "avx2", "default"))) void SumInterior(const InteriorTerms& a) {
  constexpr auto kRun = static_cast<std::size_t>(kProductRun);
  const auto n = static_cast<std::size_t>(a.components);
  double* squares = a.lanes;
  double* residualSums = squares + kRun;
  double* decaySums = residualSums + kRun;
  double* timedSums = decaySums + kRun * n;
  double model[kProductRun], residual[kProductRun];
  for (int start = 0, m = 0; start < a.to; start += kProductRun, ++m) {
    const int k0 = std::max(a.from - start, 0), k1 = std::min(kProductRun, a.to - start);
    const int sub = m % kRunsPerExact;
    for (int k = k0; k < k1; ++k) model[k] = a.offset;
    for (std::size_t j = 0; j < n; ++j) {
      if (sub == 0) {
        const double e = a.rates[j] * (a.times[start] - a.times[0]);
        a.exact[j] = e > kNegligibleExponent ? 0.0 : std::exp(-e);
      }
      double v = a.exact[j] * a.runPowers[j * kRunsPerExact + static_cast<std::size_t>(sub)];
      if (v < kSmallest) v = 0.0;
      a.decays[j] = v;
      const double c = a.amplitudes[j] * v;
      const double* p = a.powers + j * kRun;
      if (c != 0.0)
        for (int k = k0; k < k1; ++k) model[k] += c * p[k];
    }
    const std::int32_t* y = a.samples + start;
    for (int k = k0; k < k1; ++k) {
      residual[k] = y[k] - model[k];
      squares[k] += residual[k] * residual[k];
    }
    if (!a.gradient) continue;
    for (int k = k0; k < k1; ++k) residualSums[k] += residual[k];
    const double* time = a.times + start;
    const double origin = a.times[0];
    for (std::size_t j = 0; j < n; ++j) {
      const double v = a.decays[j];
      if (v == 0.0) continue;
      const double* p = a.powers + j * kRun;
      double* es = decaySums + j * kRun;
      double* ts = timedSums + j * kRun;
      for (int k = k0; k < k1; ++k) {
        const double weighted = residual[k] * (v * p[k]);
        es[k] += weighted;
        ts[k] += weighted * (time[k] - origin);
      }
    }
  }
}

// Whether the m x m normal matrix (row by row) has a condition below
// `most`: the least pivot of its Cholesky factorisation, scaled to a unit
// diagonal, is the inverse of the condition to within a factor of m or so.
bool WellConditioned(const std::vector<long double>& normal, int m, double most) {
  std::vector<long double> a(normal.size());
  const auto at = [m](int i, int j) { return static_cast<std::size_t>(i * m + j); };
  for (int i = 0; i < m; ++i) {
    if (!(normal[at(i, i)] > 0.0L)) return false;
    for (int j = 0; j < m; ++j) a[at(i, j)] = normal[at(i, j)] / std::sqrt(normal[at(i, i)] * normal[at(j, j)]);
  }
  for (int k = 0; k < m; ++k) {
    long double pivot = a[at(k, k)];
    for (int p = 0; p < k; ++p) pivot -= a[at(k, p)] * a[at(k, p)];
    if (!(pivot * most > 1.0L)) return false;
    const long double root = std::sqrt(pivot);
    a[at(k, k)] = root;
    for (int i = k + 1; i < m; ++i) {
      long double v = a[at(i, k)];
      for (int p = 0; p < k; ++p) v -= a[at(i, p)] * a[at(k, p)];
      a[at(i, k)] = v / root;
    }
  }
  return true;
}

}  // namespace

FilteredExpModel::FilteredExpModel(int n, int N, double baseline, int t0s, int maxShift, const double* t,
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
  if (n < 1 || N < 1 || !t || !data) return;
  point_.assign(static_cast<std::size_t>(2 * n + 2), 0.0);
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
  reach_ = FilterReachOf(filter_, fc_);
  // The recursive filter reaches back without end.
  shortCut_ = evenTimes_ && filter_.kind != 2 && reach_.before >= 0 && reach_.after >= 0 &&
              reach_.before < N && reach_.after < N;
  interiorFrom_ = interiorTo_ = N;
  stride_ = N;
  columnZeros_.assign(static_cast<std::size_t>(2 * n + 1), 0);
  if (shortCut_ && N >= kLeastUnstoredWindow) {
    for (int i = 0; i < 3; ++i) evenOffsets_[static_cast<std::size_t>(i)] = t[i] - t[0];
    for (int i = 0; i < N; ++i) sampleTotal_ += data[i];
  }
  valid_ = true;
}

double FilteredExpModel::Objective(const double* x) {
  if (!valid_) return kInvalidValue;
  // Each evaluation filters the window: a long one answers the user.
  Interrupted();
  const std::optional<int> start = TruncatedIndex(x[StartSlot()]);
  if (!start) return kInvalidValue;
  const int s = *start;
  if (std::abs(static_cast<long long>(s) - t0s_) > maxShift_ || s >= N_ || s < 0) return kInvalidValue;
  for (int j = 0; j < n_; ++j)
    if (x[j] < 0.0) return kInvalidValue;
  // The point just evaluated again (its value asked twice, its model
  // arrays as they are).
  if (std::equal(x, x + Dimension(), lastPoint_.begin(), lastPoint_.end())) return lastValue_;
  if (model_) filtered_.resize(static_cast<std::size_t>(N_));
  ++*passes_;

  // The model is filtered as it is, not as the integers it is stored in: a
  // fast component seen through a narrow filter may need an amplitude
  // beyond the integer range, and a clamped model would score a point far
  // from the one the settling steps (on the same unrounded model) judged.
  // Ahead of the window the filter sees the model's first value: the
  // baseline for a start after the first sample; for a start on it, the
  // response, which began at or before the window (which shows no step).
  // A filter of finite reach filters it a block at a time (each output
  // from the same inputs as over the whole window), so that no array spans
  // the window.
  const bool finite = filter_.kind != 2 && reach_.before >= 0 && reach_.after >= 0 && reach_.before < N_ &&
                      reach_.after < N_;
  const int block = finite ? std::max(kObjectiveBlock, 8 * (reach_.before + reach_.after)) : N_;
  double value = 0.0;
  for (int lo = 0; lo < N_; lo += block) {
    const int hi = std::min(lo + block, N_);
    const int from = finite ? std::max(lo - reach_.before, 0) : 0;
    const int to = finite ? std::min(hi + reach_.after, N_) : N_;
    ModelRange(x, s, from, to, sum_);
    decay_.resize(sum_.size());
    FilterDoublesAfterLevel(filter_, fc_, sum_[0], sum_.data(), decay_.data(), to - from);
    for (int i = lo; i < hi; ++i) {
      const double f = decay_[static_cast<std::size_t>(i - from)];
      if (model_) {
        model_[i] = ClampedCurveValue(sum_[static_cast<std::size_t>(i - from)]);
        filtered_[static_cast<std::size_t>(i)] = ClampedCurveValue(std::round(f));
      }
      const double d = data_[i] - f;
      value += d * d;
    }
  }
  lastPoint_.assign(x, x + Dimension());
  lastValue_ = std::isfinite(value) && Resolved(x, value) ? value : kInvalidValue;
  return lastValue_;
}

void FilteredExpModel::ModelRange(const double* x, int s, int from, int to, std::vector<double>& out) {
  const auto length = static_cast<std::size_t>(to - from);
  out.assign(length, x[n_]);
  std::fill_n(out.begin(), std::clamp(s - from, 0, to - from), baseline_);
  const int first = std::max(s, from);
  if (first >= to) return;
  rangeDecay_.resize(length);
  for (int j = 0; j < n_; ++j) {
    DecayRange(s, x[j], first, to, rangeDecay_.data());
    const double a = x[n_ + 1 + j];
    for (int i = first; i < to; ++i)
      out[static_cast<std::size_t>(i - from)] += a * rangeDecay_[static_cast<std::size_t>(i - first)];
  }
}

LoopFit::Prompt FilteredExpModel::PromptFor(int i) const {
  if (i < n_) return {"tau", true};
  if (i == n_) return {"offset", false};
  if (i < StartSlot()) return {"amplitude", false};
  return {"t0", false};
}

void FilteredExpModel::FilterWork(double* out, int lo, int hi, int from) {
  const int length = workLength_;
  FilterDoublesAfterLevel(filter_, fc_, work_[0], work_.data(), work_.data() + length, length);
  std::copy_n(work_.begin() + length + (lo - from), hi - lo, out);
}

bool FilteredExpModel::Settles(int s) const { return shortCut_ && s + 4 * (reach_.before + reach_.after + 2) < N_; }

int FilteredExpModel::ZeroHead(int columns) const {
  int head = std::min(stepZeros_, rateZeros_);
  if (columns > n_ + 1) head = std::min(head, derivativeZeros_);
  // Only the stored points ahead of the interior.
  return std::clamp(head, 0, interiorFrom_);
}

void FilteredExpModel::FillStepColumns(int s) {
  interiorFrom_ = interiorTo_ = N_;
  stepZeros_ = 0;
  // A new baseline column: the residual ahead of the columns is to be formed again.
  headZeros_ = -1;
  // The same level and the same lead ahead of the window as the
  // objective's model; the filter is linear, so the model's filtered value
  // is the sum of these columns times its parameters.
  const double level = baseline_;
  if (Settles(s)) {
    // Away from the step both columns are the constant the filter sees
    // there; only the filter's reach around it is filtered, and in a long
    // window the interior is left to the sums and not stored.
    const int lo = std::max(s - reach_.after, 0), hi = s + reach_.before + 1;
    if (N_ >= kLeastUnstoredWindow) {
      interiorFrom_ = hi;
      interiorTo_ = N_ - reach_.after;
    }
    Layout();
    const int constantFrom = interiorFrom_ < interiorTo_ ? interiorTo_ : hi;
    double* step = Column(0);
    std::fill_n(step, lo, 0.0);
    stepZeros_ = lo;
    std::fill(step + Slot(constantFrom), step + stride_, 1.0);
    FilterRegion([s](int i) { return i < s ? 0.0 : 1.0; }, step + lo, lo, hi);
    std::fill_n(fixed_.begin(), lo, level);
    std::fill(fixed_.begin() + static_cast<std::ptrdiff_t>(Slot(constantFrom)), fixed_.end(), 0.0);
    FilterRegion([s, level](int i) { return i < s ? level : 0.0; }, fixed_.data() + lo, lo, hi);
    if (interiorFrom_ < interiorTo_) {
      // The samples' sum over the interior: all but the stored points.
      long long stored = 0;
      for (int i = 0; i < interiorFrom_; ++i) stored += data_[i];
      for (int i = interiorTo_; i < N_; ++i) stored += data_[i];
      interiorSampleSum_ = sampleTotal_ - stored;
    }
    return;
  }
  Layout();
  const auto points = static_cast<std::size_t>(N_);
  input_.resize(points);
  for (int i = 0; i < N_; ++i) input_[static_cast<std::size_t>(i)] = i < s ? 0.0 : 1.0;
  FilterDoublesAfterLevel(filter_, fc_, input_[0], input_.data(), Column(0), N_);
  Interrupted();
  for (int i = 0; i < N_; ++i) input_[static_cast<std::size_t>(i)] = i < s ? level : 0.0;
  FilterDoublesAfterLevel(filter_, fc_, input_[0], input_.data(), fixed_.data(), N_);
}

void FilteredExpModel::Layout() {
  const std::size_t stride = static_cast<std::size_t>(N_ - (interiorTo_ - interiorFrom_));
  // Laid out afresh, no column is known to hold its zeros.
  if (stride != stride_) columnZeros_.assign(static_cast<std::size_t>(2 * n_ + 1), 0);
  headZeros_ = -1;
  stride_ = stride;
  columns_.resize(static_cast<std::size_t>(2 * n_ + 1) * stride_);
  fixed_.resize(stride_);
  residual_.resize(stride_);
}

const double* FilteredExpModel::SamplesAsDoubles() {
  if (!samples_) samples_ = std::make_shared<std::vector<double>>(data_, data_ + N_);
  return samples_->data();
}

void FilteredExpModel::ShareWith(FilteredExpModel& other) {
  passes_ = other.passes_;
  if (other.N_ != N_ || other.data_ != data_ || !shortCut_ || N_ < kLeastUnstoredWindow) return;
  other.SamplesAsDoubles();
  samples_ = other.samples_;
}

void FilteredExpModel::StoreInterior() {
  // The step column and the baseline's over the whole window: the stored
  // points where they lie, the interior's constants between.
  const auto points = static_cast<std::size_t>(N_);
  const auto head = static_cast<std::size_t>(interiorFrom_);
  const std::size_t tail = stride_ - head;
  std::vector<double> step(points, 1.0), fixed(points, 0.0);
  std::copy_n(Column(0), head, step.begin());
  std::copy_n(Column(0) + head, tail, step.end() - static_cast<std::ptrdiff_t>(tail));
  std::copy_n(fixed_.begin(), head, fixed.begin());
  std::copy_n(fixed_.begin() + static_cast<std::ptrdiff_t>(head), tail, fixed.end() - static_cast<std::ptrdiff_t>(tail));
  interiorFrom_ = interiorTo_ = N_;
  Layout();
  std::copy(step.begin(), step.end(), Column(0));
  fixed_ = std::move(fixed);
}

bool FilteredExpModel::FillRateColumns(int s, const double* rates, bool derivatives) {
  if (std::any_of(rates, rates + n_, [](double r) { return std::isnan(r); })) return false;
  // A growth has no value the filter settles on: its columns are stored
  // over the whole window, and so the step's.
  if (interiorFrom_ < interiorTo_ && std::any_of(rates, rates + n_, [](double r) { return r < 0.0; }))
    StoreInterior();
  ++*passes_;
  heads_.resize(static_cast<std::size_t>(n_));
  headDerivatives_.resize(static_cast<std::size_t>(n_));
  interiorRates_.assign(rates, rates + n_);
  // FilterRegion leaves the filtered exponential and its derivative 0 ahead
  // of the filter's reach of the start.
  rateZeros_ = std::max(s - reach_.after, 0);
  derivativeZeros_ = derivatives ? rateZeros_ : 0;
  for (int j = 0; j < n_; ++j) {
    double* column = Column(1 + j);
    double* derivative = Column(1 + n_ + j);
    // Each column is a pass of the filter over the window.
    Interrupted();
    if (Settles(s) && rates[j] >= 0.0) {
      // A filter of finite reach turns an exponential into the same
      // exponential times a constant once it sees only the exponential:
      // from i0 on (up to the window's end, where the filter holds the last
      // sample) each filtered value is the one at i0 times the decay since,
      // and (t - t_s) exp(...) gives the decay times a straight line. Only
      // the filter's reach at both ends is filtered.
      const int i0 = s + reach_.before;
      const int q = N_ - reach_.after;
      const double rate = rates[j];
      // The exponential where the filter sees it, and the same times
      // (t - t_s).
      const auto exponential = [&](int i) {
        if (i < s) return 0.0;
        const double e = rate * (t_[i] - t_[s]);
        return e > kNegligibleExponent ? 0.0 : std::exp(-e);
      };
      const auto line = [&](int i) { return i < s ? 0.0 : exponential(i) * (t_[i] - t_[s]); };
      // Both ends of the window, filtered from the input laid there; ahead
      // of the filter's reach of the start the column is 0 (written only
      // where it does not hold 0 already).
      const int zeros = std::clamp(s - reach_.after, 0, i0 + 1);
      const auto filterEnds = [&](const auto& input, double* out, int p) {
        int& zeroed = columnZeros_[static_cast<std::size_t>(p)];
        if (zeroed < zeros) std::fill(out + zeroed, out + zeros, 0.0);
        zeroed = zeros;
        FilterRegion(input, out + zeros, zeros, i0 + 1);
        FilterRegion(input, out + Slot(q), q, N_, s);
      };
      filterEnds(exponential, column, 1 + j);
      const double head = column[i0];
      heads_[static_cast<std::size_t>(j)] = head;
      // Where the interior is stored: the value at i0 times the decay.
      const bool stored = !(interiorFrom_ < interiorTo_);
      if (stored) {
        decay_.resize(static_cast<std::size_t>(N_));
        Decay(i0, rate, decay_.data());
        for (int i = i0 + 1; i < q; ++i) column[i] = decay_[static_cast<std::size_t>(i)] * head;
      }
      if (!derivatives) continue;
      filterEnds(line, derivative, 1 + n_ + j);
      const double headDerivative = derivative[i0];
      headDerivatives_[static_cast<std::size_t>(j)] = headDerivative;
      for (int i = i0 + 1; stored && i < q; ++i)
        derivative[i] = decay_[static_cast<std::size_t>(i)] * (headDerivative + (t_[i] - t_[i0]) * head);
      continue;
    }
    rateZeros_ = derivativeZeros_ = 0;
    columnZeros_[static_cast<std::size_t>(1 + j)] = columnZeros_[static_cast<std::size_t>(1 + n_ + j)] = 0;
    input_.resize(static_cast<std::size_t>(N_));
    std::fill_n(input_.begin(), s, 0.0);
    Decay(s, rates[j], input_.data());
    FilterDoublesAfterLevel(filter_, fc_, input_[0], input_.data(), column, N_);
    if (!derivatives) continue;
    for (int i = s; i < N_; ++i) input_[static_cast<std::size_t>(i)] *= t_[i] - t_[s];
    Interrupted();
    FilterDoublesAfterLevel(filter_, fc_, input_[0], input_.data(), derivative, N_);
  }
  return true;
}

void FilteredExpModel::ForEachStoredRange(const std::function<void(int from, int to)>& range) const {
  if (interiorFrom_ > 0) range(0, interiorFrom_);
  if (interiorTo_ < N_) range(interiorTo_, N_);
}

void FilteredExpModel::ForEachBlock(const std::function<void(int from, int length)>& block) const {
  ForEachStoredRange([&](int lo, int hi) {
    for (int from = lo; from < hi; from += kBlock) block(from, std::min(kBlock, hi - from));
  });
}

void FilteredExpModel::HeadResidual(int zeros) {
  headZeros_ = zeros;
  headSums_.clear();
  ForEachBlock([&](int from, int length) {
    const int head = std::clamp(zeros - from, 0, length);
    double* r = residual_.data() + Slot(from);
    const double* fixed = fixed_.data() + Slot(from);
    double blockSum = 0.0;
    for (int i = 0; i < head; ++i) {
      r[i] = data_[from + i] - fixed[i];
      blockSum += r[i] * r[i];
    }
    headSums_.push_back(blockSum);
  });
}

double FilteredExpModel::ColumnsValue(const double* x, long double* right) {
  const int products = right ? 2 * n_ + 1 : 0;
  std::fill_n(right, products, 0.0L);
  double sum = 0.0;
  // Ahead of the columns' zeros the residual is the samples less the
  // baseline, and every product with a column 0: adding those changes no
  // bit, so they are left out (in fours, SumOfProducts' lanes).
  const bool finite = std::all_of(x + n_, x + 2 * n_ + 1, [](double c) { return std::isfinite(c); });
  const int zeros = finite ? ZeroHead(std::max(products, n_ + 1)) : 0;
  // A block at a time, so that the columns are read once while it stays in
  // the cache.
  // There the residual and the block's sum of its squares so far are those
  // of the baseline alone, kept from the last time (HeadResidual).
  if (zeros != headZeros_) HeadResidual(zeros);
  std::size_t block = 0;
  ForEachBlock([&](int from, int length) {
    const std::size_t at = Slot(from);
    double* r = residual_.data() + at;
    const int head = std::clamp(zeros - from, 0, length);
    const int skip = head / 4 * 4;
    std::copy_n(fixed_.data() + at + head, length - head, r + head);
    for (int p = 0; p <= n_; ++p) {
      const double c = x[n_ + p];
      const double* column = Column(p) + at;
      for (int i = head; i < length; ++i) r[i] += c * column[i];
    }
    double blockSum = head > 0 ? headSums_[block] : 0.0;
    ++block;
    for (int i = head; i < length; ++i) {
      r[i] = data_[from + i] - r[i];
      blockSum += r[i] * r[i];
    }
    sum += blockSum;
    for (int p = 0; p < products; ++p) right[p] += SumOfProducts(Column(p) + at + skip, r + skip, length - skip);
  });
  if (interiorFrom_ < interiorTo_) sum += InteriorResidual(x, right);
  return std::isfinite(sum) && Resolved(x, sum) ? sum : kInvalidValue;
}

double FilteredExpModel::InteriorResidual(const double* x, long double* right) {
  const int origin = interiorFrom_ - 1;
  const auto n = static_cast<std::size_t>(n_);
  constexpr auto kRun = static_cast<std::size_t>(kProductRun);
  InteriorTerms terms;
  terms.samples = data_ + origin;
  terms.times = t_ + origin;
  terms.from = 1;
  terms.to = interiorTo_ - origin;
  terms.components = n_;
  terms.offset = x[n_];
  terms.rates = interiorRates_.data();
  terms.gradient = right != nullptr;
  runWork_.assign(kRun * (4 * n + 2) + kRunsPerExact * n + 3 * n, 0.0);
  terms.lanes = runWork_.data();
  terms.powers = terms.lanes + kRun * (2 * n + 2);
  terms.runPowers = terms.powers + kRun * n;
  terms.amplitudes = terms.runPowers + kRunsPerExact * n;
  terms.exact = terms.amplitudes + n;
  terms.decays = terms.exact + n;
  const double spacing = t_[1] - t_[0];
  for (std::size_t j = 0; j < n; ++j) {
    const double rate = interiorRates_[j];
    double* powers = terms.powers + j * kRun;
    RunPowers(rate, spacing, powers);
    // Subnormal numbers cost a hundred times a normal product.
    for (std::size_t k = 0; k < kRun; ++k)
      if (powers[k] < kSmallest) powers[k] = 0.0;
    for (int m = 0; m < kRunsPerExact; ++m)
      terms.runPowers[j * kRunsPerExact + static_cast<std::size_t>(m)] = std::exp(-rate * spacing * kProductRun * m);
    terms.amplitudes[j] = x[n_ + 1 + static_cast<int>(j)] * heads_[j];
  }
  SumInterior(terms);
  const auto lanes = [&](std::size_t at) {
    double total = 0.0;
    for (std::size_t k = 0; k < kRun; ++k) total += terms.lanes[at * kRun + k];
    return total;
  };
  if (right) {
    // The exponential columns are heads_ times the decay; the t exp columns
    // headDerivatives_ times the decay plus heads_ times t times the decay.
    right[0] += lanes(1);
    for (std::size_t j = 0; j < n; ++j) {
      const double e = lanes(2 + j), timed = lanes(2 + n + j);
      right[1 + j] += heads_[j] * e;
      right[1 + n + j] += headDerivatives_[j] * e + heads_[j] * timed;
    }
  }
  return lanes(0);
}

void FilteredExpModel::ColumnGram(int m, bool extended, long double* gram) {
  const auto at = [m](int p, int q) { return static_cast<std::size_t>(p * m + q); };
  std::fill_n(gram, m * m, 0.0L);
  // Products ahead of the columns' zeros are 0 and add no bit (ColumnsValue).
  const int zeros = ZeroHead(m);
  if (extended) {
    ForEachStoredRange([&](int from, int to) {
      const int skip = std::clamp(zeros - from, 0, to - from);
      const std::size_t first = Slot(from) + static_cast<std::size_t>(skip);
      const int length = to - from - skip;
      for (int p = 0; p < m; ++p) {
        // All of a long window may be stored.
        Interrupted();
        for (int q = 0; q <= p; ++q) {
          const double *cp = Column(p) + first, *cq = Column(q) + first;
          long double g = 0.0L;
          for (int i = 0; i < length; ++i) g += static_cast<long double>(cp[i]) * cq[i];
          gram[at(p, q)] += g;
        }
      }
    });
  } else {
    // A block of points at a time, so that the columns are read once while
    // it stays in the cache.
    ForEachBlock([&](int from, int length) {
      const int skip = std::clamp(zeros - from, 0, length) / 4 * 4;
      const std::size_t first = Slot(from) + static_cast<std::size_t>(skip);
      for (int p = 0; p < m; ++p)
        for (int q = 0; q <= p; ++q)
          gram[at(p, q)] += SumOfProducts(Column(p) + first, Column(q) + first, length - skip);
    });
  }
  for (int p = 0; p < m; ++p)
    for (int q = p + 1; q < m; ++q) gram[at(p, q)] = gram[at(q, p)];
  AddInteriorGram(m, gram);
}

void FilteredExpModel::AddInteriorGram(int m, long double* gram) {
  if (!(interiorFrom_ < interiorTo_)) return;
  const auto at = [m](int p, int q) { return static_cast<std::size_t>(p * m + q); };
  // The interior in closed forms: sums of t^k exp(-r t) over its points, t
  // from the exponentials' origin, at each rate and each sum of two.
  const FitTimes times = FitTimes::Even(evenOffsets_.data(), 1, interiorTo_ - interiorFrom_);
  const bool timed = m > n_ + 1;
  const auto sum = [&](double rate, int power) {
    return power == 0 ? times.ExponentialSum(rate) : times.TimeExponentialSum(rate, power);
  };
  const auto h = [&](int j) { return heads_[static_cast<std::size_t>(j)]; };
  const auto d = [&](int j) { return headDerivatives_[static_cast<std::size_t>(j)]; };
  const auto r = [&](int j) { return interiorRates_[static_cast<std::size_t>(j)]; };
  const auto add = [&](int p, int q, double v) {
    gram[at(p, q)] += v;
    if (p != q) gram[at(q, p)] += v;
  };
  add(0, 0, interiorTo_ - interiorFrom_);
  for (int j = 0; j < n_; ++j) {
    const double s0 = sum(r(j), 0);
    add(1 + j, 0, h(j) * s0);
    if (timed) add(1 + n_ + j, 0, d(j) * s0 + h(j) * sum(r(j), 1));
    for (int l = 0; l <= j; ++l) {
      const double rate = r(j) + r(l);
      const double p0 = sum(rate, 0);
      add(1 + j, 1 + l, h(j) * h(l) * p0);
      if (!timed) continue;
      const double p1 = sum(rate, 1), p2 = sum(rate, 2);
      add(1 + n_ + j, 1 + l, h(l) * (d(j) * p0 + h(j) * p1));
      if (l != j) add(1 + n_ + l, 1 + j, h(j) * (d(l) * p0 + h(l) * p1));
      add(1 + n_ + j, 1 + n_ + l, d(j) * d(l) * p0 + (d(j) * h(l) + h(j) * d(l)) * p1 + h(j) * h(l) * p2);
    }
  }
}

void FilteredExpModel::Decay(int s, double rate, double* out) const { DecayRange(s, rate, s, N_, out + s); }

void FilteredExpModel::DecayRange(int s, double rate, int from, int to, double* out) const {
  if (!evenTimes_ || N_ < 2) {
    for (int i = from; i < to; ++i) {
      const double x = rate * (t_[i] - t_[s]);
      out[i - from] = x > kNegligibleExponent ? 0.0 : std::exp(-x);
    }
    return;
  }
  // The decay over k samples, k < kProductRun: each run multiplies its
  // exact first value by these, independently of each other. The runs
  // start at s, wherever the range does.
  double powers[kProductRun];
  RunPowers(rate, t_[1] - t_[0], powers);
  for (int start = s + (from - s) / kProductRun * kProductRun; start < to; start += kProductRun) {
    const int lo = std::max(start, from);
    const double x = rate * (t_[start] - t_[s]);
    if (x > kNegligibleExponent) {
      std::fill(out + (lo - from), out + (to - from), 0.0);
      return;
    }
    const double v = std::exp(-x);
    const int end = std::min(start + kProductRun, to);
    for (int i = lo; i < end; ++i) out[i - from] = v * powers[i - start];
  }
}

bool FilteredExpModel::Interrupted(const std::string& progress) {
  if (stopped_) return true;
  if (!progress.empty()) ShowFitProgress(io_, progress);
  stopped_ = FitStopChecked(io_) || (io_.stopPressed && io_.stopPressed()) || (io_.pollKey && io_.pollKey() == 's');
  return stopped_;
}

double FilteredExpModel::RoundingOf(const double* x, double value) const {
  double size = std::fabs(baseline_) + std::fabs(x[n_]);
  for (int j = 0; j < n_; ++j) size += std::fabs(x[n_ + 1 + j]);
  return 2.0 * std::numeric_limits<double>::epsilon() * size * std::sqrt(std::max(value, 0.0));
}

bool FilteredExpModel::Resolved(const double* x, double value) const {
  return RoundingOf(x, value) <= kUnresolvedTolerance * value + kFloorPerPoint * N_;
}

double FilteredExpModel::UnroundedValue(const std::vector<double>& x) {
  Interrupted();
  const std::optional<int> s = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]);
  if (!s || *s < 0 || *s >= N_) return kInvalidValue;
  FillStepColumns(*s);
  if (!FillRateColumns(*s, x.data(), false)) return kInvalidValue;
  return ColumnsValue(x.data());
}

bool FilteredExpModel::LinearPartsAt(int s, std::vector<double>& x, bool extended) {
  Interrupted();
  FillStepColumns(s);
  if (!FillRateColumns(s, x.data(), false)) return false;
  return SolveLinearParts(s, x, extended);
}

bool FilteredExpModel::SolveStoredLinearParts(int s, std::vector<double>& x) {
  // The offset and amplitudes by orthogonal reflections of the columns
  // themselves: the normal equations square a condition that rates which
  // run out towards a slope, or nearly meet, take past what even extended
  // sums hold (their solutions then miss the least squares by percents, and
  // differently for rates a part in a million apart). The columns are
  // taken relative to the step, 1 - exp(-r (t - t_s)) filtered: a slow
  // rate's column then holds its departure from the step to full
  // precision, where exp(...) itself keeps only the digits the departure
  // leaves.
  const int m = n_ + 1;
  const auto points = static_cast<std::size_t>(N_);
  StoreDepartureBasis(s, x.data(), 0);
  reflectedRight_.assign(residual_.begin(), residual_.begin() + N_);
  std::vector<double> c;
  if (!HouseholderLeastSquares(N_, m, reflected_, reflectedRight_, c)) return false;
  const std::vector<double>& y = reflectedRight_;
  // offset + sum a_j exp(...) = (c_0 + sum c_j) - sum c_j (1 - exp(...)).
  long double offset = c[0];
  for (int j = 0; j < n_; ++j) offset += c[static_cast<std::size_t>(1 + j)];
  x[static_cast<std::size_t>(n_)] = static_cast<double>(offset);
  for (int j = 0; j < n_; ++j) x[static_cast<std::size_t>(n_ + 1 + j)] = -c[static_cast<std::size_t>(1 + j)];
  for (int p = 0; p < m; ++p)
    if (!std::isfinite(x[static_cast<std::size_t>(n_ + p)])) return false;
  // The residual's part orthogonal to the columns.
  double value = 0.0;
  for (std::size_t i = static_cast<std::size_t>(m); i < points; ++i) value += y[i] * y[i];
  if (!Resolved(x.data(), value)) return false;
  x[static_cast<std::size_t>(StartSlot())] = s + 0.5;
  return true;
}

void FilteredExpModel::StoreDepartureBasis(int s, const double* rates, int extra) {
  const auto points = static_cast<std::size_t>(N_);
  reflected_.resize(static_cast<std::size_t>(n_ + 1 + extra) * points);
  double* a = reflected_.data();
  std::copy_n(Column(0), N_, a);
  // Only a rate of few e-folds over the window departs from the step by
  // less than the digits the exponential keeps.
  constexpr double kFewFolds = 1.0;
  const double span = std::fabs(t_[N_ - 1] - t_[s]);
  for (int j = 0; j < n_; ++j) {
    double* departure = a + static_cast<std::size_t>(1 + j) * points;
    if (std::fabs(rates[j]) * span < kFewFolds) {
      FillDepartureColumn(s, rates[j], departure);
    } else {
      const double* column = Column(1 + j);
      for (std::size_t i = 0; i < points; ++i) departure[i] = a[i] - column[i];
    }
  }
}

void FilteredExpModel::FillDepartureColumn(int s, double rate, double* out) {
  const auto departure = [&](int i) { return i < s ? 0.0 : -std::expm1(-rate * (t_[i] - t_[s])); };
  if (!Settles(s) || !(rate >= 0.0)) {
    input_.resize(static_cast<std::size_t>(N_));
    for (int i = 0; i < N_; ++i) input_[static_cast<std::size_t>(i)] = departure(i);
    FilterDoublesAfterLevel(filter_, fc_, input_[0], input_.data(), out, N_);
    return;
  }
  // As FillRateColumns: past the filter's reach of the step the filtered
  // exponential is its value at i0 times the decay since, so the departure
  // is the one at i0 plus what is left of the exponential times the
  // departure since.
  const int i0 = s + reach_.before;
  const int q = N_ - reach_.after;
  FilterRegion(departure, out, 0, i0 + 1, s);
  FilterRegion(departure, out + q, q, N_, s);
  const double head = out[i0];
  // 1 - exp(-rate (t - t_i0)) along runs of kProductRun samples from exact
  // values: the departure at a run's first sample plus what is left there
  // times the departure since.
  double since[kProductRun];
  const double spacing = t_[1] - t_[0];
  for (int k = 0; k < kProductRun; ++k) since[k] = -std::expm1(-rate * spacing * k);
  for (int start = i0 + 1; start < q; start += kProductRun) {
    const double x0 = rate * (t_[start] - t_[i0]);
    const double left = x0 > kNegligibleExponent ? 0.0 : std::exp(-x0);
    const double first = -std::expm1(-x0);
    const int end = std::min(start + kProductRun, q);
    for (int i = start; i < end; ++i) out[i] = head + (1.0 - head) * (first + left * since[i - start]);
  }
}

bool FilteredExpModel::SolveLinearParts(int s, std::vector<double>& x, bool extended) {
  const int m = n_ + 1;
  // The normal equations in extended precision (their condition squares the
  // columns'), solved by elimination with pivoting: near rates that meet,
  // the pivots' order decides the last digits that the settling steps
  // follow.
  std::vector<long double> normal(static_cast<std::size_t>(m * m)), right(static_cast<std::size_t>(m));
  ForEachStoredRange([&](int from, int to) {
    for (int i = from; i < to; ++i) residual_[Slot(i)] = data_[i] - fixed_[Slot(i)];
  });
  if (!extended) {
    std::vector<double> sums(static_cast<std::size_t>(m * m + m), 0.0);
    ForEachBlock([&](int from, int length) {
      const std::size_t first = Slot(from);
      for (int p = 0; p < m; ++p) {
        const double* cp = Column(p) + first;
        sums[static_cast<std::size_t>(m * m + p)] += SumOfProducts(cp, residual_.data() + first, length);
        for (int q = 0; q <= p; ++q)
          sums[static_cast<std::size_t>(p * m + q)] += SumOfProducts(cp, Column(q) + first, length);
      }
    });
    for (int p = 0; p < m; ++p) {
      right[static_cast<std::size_t>(p)] = sums[static_cast<std::size_t>(m * m + p)];
      for (int q = 0; q <= p; ++q)
        normal[static_cast<std::size_t>(p * m + q)] = normal[static_cast<std::size_t>(q * m + p)] =
            sums[static_cast<std::size_t>(p * m + q)];
    }
    AddInteriorGram(m, normal.data());
  } else {
    ColumnGram(m, true, normal.data());
    ForEachStoredRange([&](int from, int to) {
      const std::size_t first = Slot(from);
      const int length = to - from;
      for (int p = 0; p < m; ++p) {
        const double* cp = Column(p) + first;
        const double* residual = residual_.data() + first;
        long double r = 0.0L;
        for (int i = 0; i < length; ++i) r += static_cast<long double>(cp[i]) * residual[i];
        right[static_cast<std::size_t>(p)] += r;
      }
    });
  }
  if (interiorFrom_ < interiorTo_) {
    // The interior: the samples' sum, and their sums weighted by the decays.
    const int length = interiorTo_ - interiorFrom_;
    right[0] += static_cast<long double>(interiorSampleSum_);
    std::vector<double> weighted(static_cast<std::size_t>(n_));
    FitTimes::Even(evenOffsets_.data(), 1, length)
        .WeightedSums(interiorRates_.data(), n_, SamplesAsDoubles() + interiorFrom_, weighted.data());
    for (int j = 0; j < n_; ++j)
      right[static_cast<std::size_t>(1 + j)] +=
          static_cast<long double>(heads_[static_cast<std::size_t>(j)]) * weighted[static_cast<std::size_t>(j)];
  }
  // Where every point is stored, columns that the normal equations cannot
  // tell apart go to the reflections (SolveStoredLinearParts).
  if (!(interiorFrom_ < interiorTo_) && !WellConditioned(normal, m, extended ? kExtendedCondition : kDoubleCondition))
    return SolveStoredLinearParts(s, x);
  if (!SolveLinearExtended(normal, right, m)) return false;
  for (int p = 0; p < m; ++p) {
    const double c = static_cast<double>(right[static_cast<std::size_t>(p)]);
    if (!std::isfinite(c)) return false;
    x[static_cast<std::size_t>(n_ + p)] = c;
  }
  x[static_cast<std::size_t>(StartSlot())] = s + 0.5;
  return true;
}
