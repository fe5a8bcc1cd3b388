#include "fitting/FilteredExpModel.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/numerics/LinearSolvers.h"
#include "fitting/CurveValue.h"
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
  reach_ = FilterReachOf(filter_, fc_);
  // The recursive filter reaches back without end.
  shortCut_ = evenTimes_ && filter_.kind != 2 && reach_.before >= 0 && reach_.after >= 0 &&
              reach_.before < N && reach_.after < N;
  work_.resize(static_cast<std::size_t>(N));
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

  // The model is filtered as it is, not as the integers it is stored in: a
  // fast component seen through a narrow filter may need an amplitude
  // beyond the integer range, and a clamped model would score a point far
  // from the one the settling steps (on the same unrounded model) judged.
  const double level = ClampedCurveValue(baseline_);
  sum_.assign(static_cast<std::size_t>(N_), x[n_]);
  decay_.resize(static_cast<std::size_t>(N_));
  std::fill_n(sum_.begin(), s, level);
  for (int j = 0; j < n_; ++j) {
    Decay(s, x[j], decay_.data());
    const double a = x[n_ + 1 + j];
    for (int i = s; i < N_; ++i) sum_[static_cast<std::size_t>(i)] += a * decay_[static_cast<std::size_t>(i)];
  }
  // Ahead of the window the filter sees the model's first value: the
  // baseline for a start after the first sample; for a start on it, the
  // response, which began at or before the window (which shows no step).
  FilterDoublesAfterLevel(filter_, fc_, sum_[0], sum_.data(), decay_.data(), N_);
  double value = 0.0;
  for (int i = 0; i < N_; ++i) {
    const double f = decay_[static_cast<std::size_t>(i)];
    model_[i] = ClampedCurveValue(sum_[static_cast<std::size_t>(i)]);
    filtered_[static_cast<std::size_t>(i)] = ClampedCurveValue(std::round(f));
    const double d = data_[i] - f;
    value += d * d;
  }
  return std::isfinite(value) ? value : kInvalidValue;
}

LoopFit::Prompt FilteredExpModel::PromptFor(int i) const {
  if (i < n_) return {"tau", true};
  if (i == n_) return {"offset", false};
  if (i < StartSlot()) return {"amplitude", false};
  return {"t0", false};
}

void FilteredExpModel::FilterRegion(const double* in, double* out, int lo, int hi) {
  const int from = std::max(lo - reach_.before, 0);
  const int to = std::min(hi + reach_.after, N_);
  FilterDoublesAfterLevel(filter_, fc_, in[from], in + from, work_.data(), to - from);
  std::copy(work_.begin() + (lo - from), work_.begin() + (hi - from), out + lo);
}

bool FilteredExpModel::Settles(int s) const { return shortCut_ && s + 4 * (reach_.before + reach_.after + 2) < N_; }

void FilteredExpModel::FillStepColumns(int s) {
  const auto points = static_cast<std::size_t>(N_);
  columns_.resize(static_cast<std::size_t>(2 * n_ + 1) * points);
  fixed_.resize(points);
  input_.resize(points);
  // The same level and the same lead ahead of the window as the
  // objective's model; the filter is linear, so the model's filtered value
  // is the sum of these columns times its parameters.
  const double level = ClampedCurveValue(baseline_);
  for (int i = 0; i < N_; ++i) input_[static_cast<std::size_t>(i)] = i < s ? 0.0 : 1.0;
  if (Settles(s)) {
    // Away from the step both columns are the constant the filter sees
    // there; only the filter's reach around it is filtered.
    const int lo = std::max(s - reach_.after, 0), hi = s + reach_.before + 1;
    std::fill_n(columns_.begin(), lo, input_[0]);
    std::fill(columns_.begin() + hi, columns_.begin() + N_, 1.0);
    FilterRegion(input_.data(), columns_.data(), lo, hi);
    for (int i = 0; i < N_; ++i) input_[static_cast<std::size_t>(i)] = i < s ? level : 0.0;
    std::fill_n(fixed_.begin(), lo, input_[0]);
    std::fill(fixed_.begin() + hi, fixed_.end(), 0.0);
    FilterRegion(input_.data(), fixed_.data(), lo, hi);
    return;
  }
  FilterDoublesAfterLevel(filter_, fc_, input_[0], input_.data(), columns_.data(), N_);
  Interrupted();
  for (int i = 0; i < N_; ++i) input_[static_cast<std::size_t>(i)] = i < s ? level : 0.0;
  FilterDoublesAfterLevel(filter_, fc_, input_[0], input_.data(), fixed_.data(), N_);
}

bool FilteredExpModel::FillRateColumns(int s, const double* rates, bool derivatives) {
  const auto points = static_cast<std::size_t>(N_);
  std::fill_n(input_.begin(), s, 0.0);
  for (int j = 0; j < n_; ++j) {
    if (std::isnan(rates[j])) return false;
    double* column = columns_.data() + (1 + j) * points;
    double* derivative = columns_.data() + (1 + n_ + j) * points;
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
      const int headEnd = std::min(i0 + 1 + reach_.after, N_);
      const int tailFrom = std::max(q - reach_.before, s);
      // The exponential where the filter sees it: at the head and the tail.
      const auto exponential = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
          const double e = rates[j] * (t_[i] - t_[s]);
          input_[static_cast<std::size_t>(i)] = e > kNegligibleExponent ? 0.0 : std::exp(-e);
        }
      };
      const auto line = [&](int from, int to) {
        for (int i = from; i < to; ++i) input_[static_cast<std::size_t>(i)] *= t_[i] - t_[s];
      };
      exponential(s, headEnd);
      exponential(tailFrom, N_);
      FilterRegion(input_.data(), column, 0, i0 + 1);
      const double head = column[i0];
      if (!derivatives) {
        Decay(i0, rates[j], column);
        for (int i = i0 + 1; i < q; ++i) column[i] *= head;
        column[i0] = head;
        FilterRegion(input_.data(), column, q, N_);
        continue;
      }
      FilterRegion(input_.data(), column, q, N_);
      line(s, headEnd);
      line(tailFrom, N_);
      FilterRegion(input_.data(), derivative, 0, i0 + 1);
      FilterRegion(input_.data(), derivative, q, N_);
      const double headDerivative = derivative[i0];
      decay_.resize(points);
      Decay(i0, rates[j], decay_.data());
      for (int i = i0 + 1; i < q; ++i) {
        const double d = decay_[static_cast<std::size_t>(i)];
        column[i] = head * d;
        derivative[i] = d * (headDerivative + (t_[i] - t_[i0]) * head);
      }
      continue;
    }
    Decay(s, rates[j], input_.data());
    FilterDoublesAfterLevel(filter_, fc_, input_[0], input_.data(), column, N_);
    if (!derivatives) continue;
    for (int i = s; i < N_; ++i) input_[static_cast<std::size_t>(i)] *= t_[i] - t_[s];
    Interrupted();
    FilterDoublesAfterLevel(filter_, fc_, input_[0], input_.data(), derivative, N_);
  }
  return true;
}

void FilteredExpModel::ForEachBlock(const std::function<void(int from, int length)>& block) const {
  for (int from = 0; from < N_; from += kBlock) block(from, std::min(kBlock, N_ - from));
}

double FilteredExpModel::ColumnsValue(const double* x) {
  const auto points = static_cast<std::size_t>(N_);
  residual_.resize(points);
  double sum = 0.0;
  // A block at a time, so that the columns are read once while it stays in
  // the cache.
  ForEachBlock([&](int from, int length) {
    double* r = residual_.data() + from;
    std::copy_n(fixed_.data() + from, length, r);
    for (int p = 0; p <= n_; ++p) {
      const double c = x[n_ + p];
      const double* column = columns_.data() + static_cast<std::size_t>(p) * points + from;
      for (int i = 0; i < length; ++i) r[i] += c * column[i];
    }
    double blockSum = 0.0;
    for (int i = 0; i < length; ++i) {
      r[i] = data_[from + i] - r[i];
      blockSum += r[i] * r[i];
    }
    sum += blockSum;
  });
  return std::isfinite(sum) ? sum : kInvalidValue;
}

void FilteredExpModel::Decay(int s, double rate, double* out) const {
  if (!evenTimes_ || N_ < 2) {
    for (int i = s; i < N_; ++i) {
      const double x = rate * (t_[i] - t_[s]);
      out[i] = x > kNegligibleExponent ? 0.0 : std::exp(-x);
    }
    return;
  }
  // The decay over k samples, k < kProductRun: each run multiplies its
  // exact first value by these, independently of each other.
  double powers[kProductRun];
  powers[0] = 1.0;
  const double step = std::exp(-rate * (t_[1] - t_[0]));
  for (int k = 1; k < kProductRun; ++k) powers[k] = powers[k - 1] * step;
  for (int start = s; start < N_; start += kProductRun) {
    const double x = rate * (t_[start] - t_[s]);
    if (x > kNegligibleExponent) {
      std::fill(out + start, out + N_, 0.0);
      return;
    }
    const double v = std::exp(-x);
    const int end = std::min(start + kProductRun, N_);
    for (int i = start; i < end; ++i) out[i] = v * powers[i - start];
  }
}

bool FilteredExpModel::Interrupted(const std::string& progress) {
  if (stopped_) return true;
  if (!progress.empty()) ShowFitProgress(io_, progress);
  stopped_ = FitStopChecked(io_) || (io_.stopPressed && io_.stopPressed()) || (io_.pollKey && io_.pollKey() == 's');
  return stopped_;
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
  const int m = n_ + 1;
  const auto points = static_cast<std::size_t>(N_);
  // The normal equations in extended precision (their condition squares the
  // columns'), solved by elimination with pivoting: near rates that meet,
  // the pivots' order decides the last digits that the settling steps
  // follow.
  std::vector<long double> normal(static_cast<std::size_t>(m * m)), right(static_cast<std::size_t>(m));
  if (!extended) {
    residual_.resize(points);
    for (std::size_t i = 0; i < points; ++i) residual_[i] = data_[i] - fixed_[i];
    std::vector<double> sums(static_cast<std::size_t>(m * m + m), 0.0);
    ForEachBlock([&](int from, int length) {
      for (int p = 0; p < m; ++p) {
        const double* cp = columns_.data() + static_cast<std::size_t>(p) * points + from;
        sums[static_cast<std::size_t>(m * m + p)] += SumOfProducts(cp, residual_.data() + from, length);
        for (int q = 0; q <= p; ++q)
          sums[static_cast<std::size_t>(p * m + q)] +=
              SumOfProducts(cp, columns_.data() + static_cast<std::size_t>(q) * points + from, length);
      }
    });
    for (int p = 0; p < m; ++p) {
      right[static_cast<std::size_t>(p)] = sums[static_cast<std::size_t>(m * m + p)];
      for (int q = 0; q <= p; ++q)
        normal[static_cast<std::size_t>(p * m + q)] = normal[static_cast<std::size_t>(q * m + p)] =
            sums[static_cast<std::size_t>(p * m + q)];
    }
  }
  for (int p = 0; extended && p < m; ++p) {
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
