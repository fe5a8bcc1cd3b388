#include "fitting/FitTimes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Two doubles at once: steps the compiler does not put in the vector unit
// on its own (several running values), each lane the same operations in
// the same order as the scalar code, so the same numbers.
typedef double Lanes __attribute__((vector_size(2 * sizeof(double))));

}  // namespace

void ExpSeriesStartRates(int count, int nFit, double* rates, int shift) {
  // nFit/5 in floating point: a short window still starts at a finite rate.
  double tau = nFit / 5.0;
  for (int s = 0; s < shift; ++s) tau /= 5.0;
  for (int i = 0; i < count; ++i, tau /= 5.0) rates[i] = 1.0 / tau;
}

void ExpSpreadStartRates(int count, int nFit, double firstTime, double* rates) {
  // Two samples resolve a time constant; exp(-t/tau) stays well inside
  // the doubles at the first fitted time t, with its square in the normal
  // matrix (e^-100 = 4e-44).
  constexpr double kFastestStart = 2.0;
  constexpr double kLargestExponent = 100.0;
  if (count < 1) return;
  const double fastest = std::max(kFastestStart, std::fabs(firstTime) / kLargestExponent);
  const double slowest = std::max(nFit / 5.0, 2.0 * fastest);
  const double divisor = count > 1 ? std::pow(slowest / fastest, 1.0 / (count - 1)) : 1.0;
  double tau = slowest;
  for (int i = 0; i < count; ++i, tau /= divisor) rates[i] = 1.0 / tau;
}

FitTimes::FitTimes(const double* t, int first, int count, double origin)
    : t_(t && count > 0 ? t + first : nullptr), origin_(origin), count_(t && count > 0 ? count : 0) {
  if (count_ < 2) return;
  spacing_ = t_[1] - t_[0];
  even_ = std::isfinite(spacing_);
  for (int i = 2; even_ && i < count_; ++i) even_ = t_[i] == t_[0] + i * spacing_;
}

FitTimes FitTimes::Even(const double* t, int first, int count) {
  FitTimes times(nullptr, 0, 0);
  if (!t || count < 2) return FitTimes(t, first, count);
  times.t_ = t + first;
  times.count_ = count;
  times.spacing_ = times.t_[1] - times.t_[0];
  times.even_ = std::isfinite(times.spacing_);
  return times;
}

void FitTimes::Exponential(double rate, int from, int count, double* out) const {
  const double* t = t_ + from;
  if (!even_) {
    for (int i = 0; i < count; ++i) {
      if (tick_ && (from + i) % kTickPoints == 0) tick_();
      out[i] = std::exp(-rate * (t[i] - origin_));
    }
    return;
  }
  const double step = std::exp(-rate * spacing_);
  // Two runs side by side in the vector unit, each its own products.
  const Lanes steps = {step, step};
  int start = 0;
  for (; start + 2 * kRun <= count; start += 2 * kRun) {
    if (tick_ && (from + start) % kTickPoints == 0) tick_();
    Lanes v = {std::exp(-rate * (t[start] - origin_)), std::exp(-rate * (t[start + kRun] - origin_))};
    out[start] = v[0];
    out[start + kRun] = v[1];
    for (int i = start + 1; i < start + kRun; ++i) {
      v *= steps;
      out[i] = v[0];
      out[i + kRun] = v[1];
    }
  }
  for (; start < count; start += kRun) {
    if (tick_ && (from + start) % kTickPoints == 0) tick_();
    const int end = start + kRun < count ? start + kRun : count;
    double v = std::exp(-rate * (t[start] - origin_));
    out[start] = v;
    for (int i = start + 1; i < end; ++i) out[i] = v *= step;
  }
}

double FitTimes::ExponentialSum(double rate) const {
  // exp(-rate t0) (1 - q^count) / (1 - q) with q = exp(-rate spacing),
  // written with expm1 so that a slow rate (q near 1) keeps its digits.
  const double step = -rate * spacing_;
  const double series = step == 0.0 ? count_ : std::expm1(step * count_) / std::expm1(step);
  return std::exp(-rate * (t_[0] - origin_)) * series;
}

namespace {

// The points (from the first) whose weight q^i is at least 1e-300: those
// after them add nothing a double holds beside the first ones, and cost a
// fast rate's sums most of their time.
int WeightedPoints(double q, int count) {
  constexpr double kLogSmallest = -690.7755278982137;  // log(1e-300)
  if (!(q < 1.0)) return count;
  const double last = kLogSmallest / std::log(q);
  return last < count ? static_cast<int>(last) + 1 : count;
}

// Independent Horner chains of a weighted sum: chain c takes the points
// c, c + kChains, c + 2 kChains, ... and is joined with q^c at the end.
constexpr int kChains = 8;

struct ChainPowers {
  // q^0 .. q^kChains, by products.
  double q[kChains + 1];
  explicit ChainPowers(double base) {
    q[0] = 1.0;
    for (int c = 1; c <= kChains; ++c) q[c] = q[c - 1] * base;
  }
};

// The chains before Horner's scheme runs back over the whole blocks of
// kChains points: the points of the last, partial block, each in its chain.
void StartChains(const double* y, int n, double* chain) {
  const int whole = n / kChains * kChains;
  for (int c = 0; c < kChains; ++c) chain[c] = 0.0;
  for (int i = n - 1; i >= whole; --i) chain[i - whole] = y[i];
}

double JoinChains(const ChainPowers& powers, const double* chain) {
  double sum = 0.0;
  for (int c = kChains - 1; c >= 0; --c) sum += powers.q[c] * chain[c];
  return sum;
}

// Calls block(i) for the blocks i = first, first - step, ... 0 of a pass
// run back over the points, and the tick between stretches of
// kTickPoints points: no call inside a stretch, so that the chains stay
// in registers.
template <int Step, typename Block>
void BackOverBlocks(int first, const std::function<void()>& tick, Block&& block) {
  for (int end = first; end >= 0;) {
    if (tick) tick();
    const int stop = std::max(end - FitTimes::kTickPoints, -Step);
    for (int i = end; i > stop; i -= Step) block(i);
    end = stop;
  }
}

// The sum over the n points of y[i] q^i.
double HornerSum(const double* y, int n, const ChainPowers& powers, const std::function<void()>& tick) {
  double chain[kChains];
  StartChains(y, n, chain);
  const double stride = powers.q[kChains];
  BackOverBlocks<kChains>(n / kChains * kChains - kChains, tick, [&](int i) {
    for (int c = 0; c < kChains; ++c) chain[c] = chain[c] * stride + y[i + c];
  });
  return JoinChains(powers, chain);
}

// The same for two rates at once, each by its own chains: the same
// operations for each rate as alone, while the two rates' chains keep the
// multiplier and the adder busy together.
void HornerSumPair(const double* y, int n, const ChainPowers& p, const ChainPowers& q, double* sums,
                   const std::function<void()>& tick) {
  double a[kChains], b[kChains];
  StartChains(y, n, a);
  StartChains(y, n, b);
  const double strideA = p.q[kChains], strideB = q.q[kChains];
  BackOverBlocks<kChains>(n / kChains * kChains - kChains, tick, [&](int i) {
    for (int c = 0; c < kChains; ++c) {
      const double v = y[i + c];
      a[c] = a[c] * strideA + v;
      b[c] = b[c] * strideB + v;
    }
  });
  sums[0] = JoinChains(p, a);
  sums[1] = JoinChains(q, b);
}

}  // namespace

double FitTimes::WeightedSum(double rate, const double* y) const {
  double sum = 0.0;
  WeightedSums(&rate, 1, y, &sum);
  return sum;
}

void FitTimes::WeightedSums(const double* rates, int count, const double* y, double* sums) const {
  const auto alone = [&](int r, const ChainPowers& powers, int n) {
    sums[r] = std::exp(-rates[r] * (t_[0] - origin_)) * HornerSum(y, n, powers, tick_);
  };
  // Rates whose weights last to the last point go in pairs.
  int pending = -1;
  ChainPowers pendingPowers(1.0);
  for (int r = 0; r < count; ++r) {
    const ChainPowers powers(std::exp(-rates[r] * spacing_));
    const int n = WeightedPoints(powers.q[1], count_);
    if (n < count_) {
      alone(r, powers, n);
    } else if (pending < 0) {
      pending = r;
      pendingPowers = powers;
    } else {
      double pair[2];
      HornerSumPair(y, n, pendingPowers, powers, pair, tick_);
      sums[pending] = std::exp(-rates[pending] * (t_[0] - origin_)) * pair[0];
      sums[r] = std::exp(-rates[r] * (t_[0] - origin_)) * pair[1];
      pending = -1;
    }
  }
  if (pending >= 0) alone(pending, pendingPowers, count_);
}

namespace {

// Sum over i = 0 .. n-1 of i^p, p = 0 .. 8 (Faulhaber's formula with the
// Bernoulli numbers B_1 = -1/2, ...).
long double PowerSum(int p, long double n) {
  static constexpr long double kBernoulli[] = {1.0L, -0.5L, 1.0L / 6, 0.0L, -1.0L / 30, 0.0L, 1.0L / 42, 0.0L, -1.0L / 30};
  long double sum = 0.0L, binomial = 1.0L, power = 1.0L;
  // n^(p+1-j) from j = p down.
  long double powers[10];
  for (int e = 0; e <= p + 1; ++e, power *= n) powers[e] = power;
  for (int j = 0; j <= p; ++j) {
    sum += binomial * kBernoulli[j] * powers[p + 1 - j];
    binomial = binomial * (p + 1 - j) / (j + 1);
  }
  return sum / (p + 1);
}

}  // namespace

double FitTimes::TimeExponentialSum(double rate, int power) const {
  // With x = -rate spacing, q = exp(x) and the point index i, the sums
  // s_k of i^k q^i over i < n have closed forms in q and q^n. Below
  // n |x| = 0.05, where those lose digits, they come from the series
  // s_k = sum over m of x^m / m! times the power sums of i^(k+m), whose
  // seventh term is below 1e-13 of the first.
  constexpr double kSlow = 0.05;
  constexpr int kTerms = 7;
  const double x = -rate * spacing_;
  const double n = count_;
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;
  if (!(std::fabs(x) * n >= kSlow)) {
    if (powerSums_[0] != n)
      for (int p = 0; p < kPowerSums; ++p) powerSums_[static_cast<std::size_t>(p)] = PowerSum(p, n);
    long double term = 1.0L;
    long double sums[3] = {};
    for (int m = 0; m < kTerms; ++m) {
      for (int k = 0; k <= power; ++k) sums[k] += term * powerSums_[static_cast<std::size_t>(k + m)];
      term *= static_cast<long double>(x) / (m + 1);
    }
    s0 = static_cast<double>(sums[0]);
    s1 = static_cast<double>(sums[1]);
    s2 = static_cast<double>(sums[2]);
  } else {
    // s_k is the k-th derivative by x of s0 = E(n x) / E(x), E = expm1,
    // whose numerators below cancel to a part (n |x|)^k of their largest
    // term.
    const double q = std::exp(x);
    const double qn = std::exp(x * n);
    const double e1 = std::expm1(x);
    const double en = std::expm1(x * n);
    s0 = en / e1;
    s1 = (n * qn * e1 - q * en) / (e1 * e1);
    if (power == 2)
      s2 = (n * n * qn * e1 * e1 - q * en * e1 - 2 * n * qn * e1 * q + 2 * q * q * en) / (e1 * e1 * e1);
  }
  const double t0 = t_[0] - origin_;
  const double scale = std::exp(-rate * t0);
  if (power == 1) return scale * (t0 * s0 + spacing_ * s1);
  return scale * (t0 * t0 * s0 + 2 * t0 * spacing_ * s1 + spacing_ * spacing_ * s2);
}

double FitTimes::TimeWeightedSum(double rate, const double* y) const {
  double once = 0.0;
  TimeWeightedSums(rate, y, &once, nullptr);
  return once;
}

namespace {

// The pass of TimedPowers: chain c forms the polynomial P_c(Q) = sum over
// m of y[Chains m + c] Q^m by Horner's scheme, with its derivative D_c
// and, where Second, half its second derivative E_c beside it. Every chain
// has the same degree (those without a point in the last, partial block
// lead with 0). Each step waits on a product and a sum of the step before:
// twice the chains of WeightedSum, half that with the third accumulator
// (the registers hold no more).

template <int Chains, bool Second>
void TimedChains(const double* y, int n, double stride, const std::function<void()>& tick, double* p, double* d,
                 double* e) {
  static_assert(Chains % 2 == 0);
  constexpr int kLanes = Chains / 2;
  const int whole = n / Chains * Chains;
  double last[Chains] = {};
  for (int i = n - 1; i >= whole; --i) last[i - whole] = y[i];
  Lanes a[kLanes], b[kLanes] = {}, f[kLanes] = {};
  std::memcpy(a, last, sizeof a);
  const Lanes s = {stride, stride};
  BackOverBlocks<Chains>(whole - Chains, tick, [&](int i) {
    for (int v = 0; v < kLanes; ++v) {
      Lanes value;
      std::memcpy(&value, y + i + 2 * v, sizeof value);
      if constexpr (Second) f[v] = f[v] * s + b[v];
      b[v] = b[v] * s + a[v];
      a[v] = a[v] * s + value;
    }
  });
  std::memcpy(p, a, sizeof a);
  std::memcpy(d, b, sizeof b);
  std::memcpy(e, f, sizeof f);
}

// The sums of y[i] q^i, i y[i] q^i and (Second) i^2 y[i] q^i over the n
// points. With i = K m + c, K = Chains, Q = q^K the chains' sums are those
// over c of q^c P_c, of q^c (K Q D_c + c P_c) and of
// q^c (K^2 (2 Q^2 E_c + Q D_c) + 2 K c Q D_c + c^2 P_c).
template <int Chains, bool Second>
void TimedPowers(const double* y, int n, double x, const std::function<void()>& tick, double* sums) {
  const double q = std::exp(x);
  double qs[Chains];
  qs[0] = 1.0;
  for (int c = 1; c < Chains; ++c) qs[c] = qs[c - 1] * q;
  // From exp itself: its rounding is raised to the power of the chains' degree.
  const double stride = std::exp(Chains * x);
  double p[Chains] = {}, d[Chains] = {}, e[Chains] = {};
  TimedChains<Chains, Second>(y, n, stride, tick, p, d, e);
  constexpr double K = Chains;
  double sum = 0.0, timed = 0.0, squared = 0.0;
  for (int c = Chains - 1; c >= 0; --c) {
    const double qd = stride * d[c];
    sum += qs[c] * p[c];
    timed += qs[c] * (K * qd + c * p[c]);
    if constexpr (Second) squared += qs[c] * (K * K * (2.0 * stride * stride * e[c] + qd) + 2.0 * K * c * qd + c * c * p[c]);
  }
  sums[0] = sum;
  sums[1] = timed;
  sums[2] = squared;
}

}  // namespace

void FitTimes::TimeWeightedSums(double rate, const double* y, double* once, double* twice) const {
  // t = t0 + i spacing: t y q^i and t^2 y q^i summed from the sums of
  // i^k y[i] q^i, k = 0, 1, 2.
  const double x = -rate * spacing_;
  const int n = WeightedPoints(std::exp(x), count_);
  double sums[3];
  if (twice) TimedPowers<8, true>(y, n, x, tick_, sums);
  else TimedPowers<16, false>(y, n, x, tick_, sums);
  const double t0 = t_[0] - origin_, h = spacing_;
  const double scale = std::exp(-rate * t0);
  *once = scale * (t0 * sums[0] + h * sums[1]);
  if (twice) *twice = scale * (t0 * t0 * sums[0] + 2.0 * t0 * h * sums[1] + h * h * sums[2]);
}
