#include "fitting/ProductSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/numerics/GoldenSection.h"
#include "core/numerics/LinearSolvers.h"

namespace {

// The second factor's relative amplitudes of the grid: rising (cB < 0, to
// below zero where the factor changes sign) and falling, on a rough log
// scale. The large ones carry a transient many times the steady level
// (a capacitive one on a small current).
constexpr double kGridCB[] = {-1e4, -3000, -1000, -300, -100, -30, -10, -5,  -3,  -2,  -1.5, -1.2,
                              -1,   -0.85, -0.7,  -0.5, -0.35, -0.2, -0.1, 0.1, 0.2, 0.35, 0.5, 0.7,
                              1,    1.5,   2,     3,    5,     10,   30,   100, 300, 1000, 3000, 1e4};
constexpr int kGridCBCount = static_cast<int>(std::size(kGridCB));
// The same reaching on to where the constant factor's level is all but 0
// beside the other terms (a growth met at the window's end): for the few
// starts from one exponential.
// Its 0 is the single exponential itself, which the starts then never
// score above.
constexpr double kWideCB[] = {-1e12, -1e10, -1e8, -1e6, -1e5, -1e4, -3000, -1000, -300, -100, -30, -10, -5, -3,
                              -2,    -1.5,  -1.2, -1,   -0.85, -0.7, -0.5, -0.35, -0.2, -0.1, 0.0, 0.1, 0.2,
                              0.35,  0.5,   0.7,  1,    1.5,   2,    3,    5,     10,   30,   100,  300,
                              1000,  3000,  1e4,  1e5,  1e6,   1e8,  1e10, 1e12};
constexpr int kWideCBCount = static_cast<int>(std::size(kWideCB));
// The best starts of the grid kept for the picks: the picks pass over
// the neighbours of those before them, at most 27 cells each.
constexpr std::size_t kKeptStarts = 256;
// Golden sections of each lowest cB of a pair of rates: the bracket
// shrinks to 3e-3 of its width, into the basin the finish takes down.
constexpr int kGoldenSteps = 12;
// The fastest time constant of the grid, in samples, and how far the
// slowest reaches beyond the window; the growing factors, in windows per
// e-fold, each twice the last (two growing factors, one falling most of
// the way to 0 over the window, hold a basin narrower than four times
// apart). One more node, kBriefTau, stands for a factor that acts on the
// first point alone (the steps take it on towards 0).
constexpr double kFastestTau = 0.5;
constexpr double kBriefTau = 0.1;
constexpr double kSlowestBeyond = 4.0;
constexpr double kGrowthWindows[] = {1.0 / 128, 1.0 / 64, 1.0 / 32, 1.0 / 16, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0};
// exp(-t/tau) at the first fitted time t stays well inside the doubles
// (with its square in the normal matrix): e^-100 = 4e-44.
constexpr double kLargestExponent = 100.0;
// A growth's exp(t/tau) at the last fitted time, likewise: the sums of the
// normal matrices hold the fourth power of two growths (e^600 = 4e260).
constexpr double kLargestGrowth = 150.0;
// The growths, in e-folds over the window, whose relaxed pairs are crossed
// too (RelaxedPair).
constexpr double kCrossedGrowth = 16.0;
// A 2 x 2 normal matrix this close to singular (relative to its diagonal)
// gives no usable score.
constexpr double kSingularDeterminant = 1e-12;
// Starts from the best single exponential, the other factor on the grid.
constexpr int kOneExponentialStarts = 2;
// The cross term's rate of the start where a decay and a growth meet, at
// least and at most this part of their rate.
constexpr double kMatchedLeastApart = 1e-6;
constexpr double kMatchedMostApart = 0.5;

// Sums over the fitted points of exp(-r t) and y exp(-r t): closed forms
// and Horner's scheme on evenly spaced times (FitTimes), point by point
// otherwise.
class ExponentialSums {
 public:
  ExponentialSums(const FitTimes& times, const std::vector<double>& y) : times_(times), y_(y) {}
  double Sum(double rate) const {
    if (times_.Even()) return times_.ExponentialSum(rate);
    double s = 0.0;
    for (int i = 0; i < times_.Count(); ++i) s += std::exp(-rate * times_[i]);
    return s;
  }
  double Weighted(double rate) const {
    if (times_.Even()) return times_.WeightedSum(rate, y_.data());
    double s = 0.0;
    for (int i = 0; i < times_.Count(); ++i) s += y_[static_cast<std::size_t>(i)] * std::exp(-rate * times_[i]);
    return s;
  }

 private:
  const FitTimes& times_;
  const std::vector<double>& y_;
};

// What the residual of one pair of rates needs, for any cB: with
// u = 1 + cB eB and v = eA u, the normal matrix of (u, v) and the data's
// products with them are quadratic in cB over these sums.
struct PairSums {
  double n, sB, sBB, sA, sAB, sABB, sAA, sAAB, sAABB;
  double wY, wA, wB, wAB;

  // wA, wB: the data's sums with exp(-rA t) and exp(-rB t); sumY theirs;
  // wAB with exp(-(rA + rB) t) where known (not a number: formed here).
  static PairSums Of(const ExponentialSums& sums, int count, double sumY, double rA, double wA, double rB, double wB,
                     double wAB = std::numeric_limits<double>::quiet_NaN()) {
    PairSums p{};
    p.n = count;
    p.sB = sums.Sum(rB);
    p.sBB = sums.Sum(2 * rB);
    p.sA = sums.Sum(rA);
    p.sAB = sums.Sum(rA + rB);
    p.sABB = sums.Sum(rA + 2 * rB);
    p.sAA = sums.Sum(2 * rA);
    p.sAAB = sums.Sum(2 * rA + rB);
    p.sAABB = sums.Sum(2 * rA + 2 * rB);
    p.wY = sumY;
    p.wA = wA;
    p.wB = wB;
    p.wAB = std::isnan(wAB) ? sums.Weighted(rA + rB) : wAB;
    return p;
  }

  // The residual sum of squares yy - r' N^-1 r at cB; the amplitudes'
  // ratio d = c1 / c0 into *d. Infinite where the matrix is near singular.
  double Residual(double cB, double yy, double* d) const {
    const double n11 = n + 2 * cB * sB + cB * cB * sBB;
    const double n12 = sA + 2 * cB * sAB + cB * cB * sABB;
    const double n22 = sAA + 2 * cB * sAAB + cB * cB * sAABB;
    const double r1 = wY + cB * wB;
    const double r2 = wA + cB * wAB;
    const double det = n11 * n22 - n12 * n12;
    if (!(det > kSingularDeterminant * n11 * n22)) return std::numeric_limits<double>::infinity();
    const double c0 = (n22 * r1 - n12 * r2) / det;
    const double c1 = (n11 * r2 - n12 * r1) / det;
    *d = c1 / c0;
    const double value = yy - (c0 * r1 + c1 * r2);
    return std::isfinite(value) ? value : std::numeric_limits<double>::infinity();
  }
};


// Every cB of the grid for one pair of rates (rB the second factor's),
// each lowest one (lower than its neighbours) taken to the bottom of its
// bracket by golden sections: the residual is one rational function of
// cB. A factor that acts on a few points wants its cB to the digit; and a
// factor rising towards a nearby rate of the other can hold a basin of
// its own, narrow in the rate, beside a lower score of the other sign.
// For a growth the grid's cB is the second factor's relative size at the
// last time, where it is largest (it would otherwise swamp the first).
void ScanCB(const PairSums& p, double rB, double last, double yy, double* values, double* cBs,
            const double* grid = kGridCB, int count = kGridCBCount) {
  const double unit = rB < 0.0 ? std::exp(rB * last) : 1.0;
  for (int k = 0; k < count; ++k) {
    double d = 0.0;
    cBs[k] = grid[k] * unit;
    values[k] = p.Residual(cBs[k], yy, &d);
  }
  const auto above = [&](int k, int j) { return j < 0 || j >= count || !(values[j] < values[k]); };
  for (int k = 0; k < count; ++k) {
    if (!std::isfinite(values[k]) || !above(k, k - 1) || !above(k, k + 1)) continue;
    double d = 0.0;
    const numerics::GoldenMinimum best = numerics::GoldenSection(
        [&](double cB) { return p.Residual(cB, yy, &d); }, grid[std::max(k - 1, 0)] * unit,
        grid[std::min(k + 1, count - 1)] * unit, kGoldenSteps);
    if (std::isfinite(best.value) && best.value < values[k]) {
      values[k] = best.value;
      cBs[k] = best.x;
    }
  }
}

// A linear fit of four columns from its normal equations (a, 4 x 4 row by
// row; b the data's products; yy the data's sum of squares), scaled by
// their diagonal and solved in long double: the coefficients, and the
// residual sum of squares (infinite where the equations give none).
struct FourColumnFit {
  static constexpr int kColumns = 4;
  double residual = std::numeric_limits<double>::infinity();
  double c[kColumns] = {};

  static FourColumnFit Of(std::vector<long double> a, std::vector<long double> b, long double yy) {
    FourColumnFit out;
    long double scale[kColumns];
    for (int j = 0; j < kColumns; ++j) {
      const long double d = a[static_cast<std::size_t>(j * kColumns + j)];
      if (!(d > 0.0L) || !std::isfinite(static_cast<double>(d))) return out;
      scale[j] = 1.0L / std::sqrt(d);
    }
    for (int j = 0; j < kColumns; ++j) {
      for (int k = 0; k < kColumns; ++k) a[static_cast<std::size_t>(j * kColumns + k)] *= scale[j] * scale[k];
      b[static_cast<std::size_t>(j)] *= scale[j];
    }
    const std::vector<long double> right = b;
    if (!SolveLinearExtended(a, b, kColumns, kSingularDeterminant)) return out;
    long double explained = 0.0L;
    for (int j = 0; j < kColumns; ++j) {
      explained += b[static_cast<std::size_t>(j)] * right[static_cast<std::size_t>(j)];
      out.c[j] = static_cast<double>(b[static_cast<std::size_t>(j)] * scale[j]);
    }
    out.residual = static_cast<double>(yy - explained);
    return out;
  }
};

// The product's relaxation at a pair of rates: the offset, exp(-rA t),
// exp(-rB t) and exp(-(rA + rB) t) with free amplitudes (c in that order),
// from the pair's sums.
FourColumnFit RelaxedFit(const PairSums& p, double yy) {
  return FourColumnFit::Of({p.n, p.sA, p.sB, p.sAB,
                            p.sA, p.sAA, p.sAB, p.sAAB,
                            p.sB, p.sAB, p.sBB, p.sABB,
                            p.sAB, p.sAAB, p.sABB, p.sAABB},
                           {p.wY, p.wA, p.wB, p.wAB}, yy);
}

// The decay rate of `rates` (the grid's) at which `residual` is lowest,
// then golden sections in its logarithm between the grid's neighbours
// (`steps` of them); 0 where none gives a residual.
template <typename Residual>
double BestDecayRate(const std::vector<double>& rates, double perDecade, int steps, const Residual& residual) {
  double bestRate = 0.0, best = std::numeric_limits<double>::infinity();
  for (const double r : rates) {
    if (!(r > 0.0) || r == 1.0 / kBriefTau) continue;
    const double value = residual(r);
    if (value < best) {
      best = value;
      bestRate = r;
    }
  }
  if (!std::isfinite(best)) return 0.0;
  const double width = std::log(std::pow(10.0, 1.0 / perDecade));
  const numerics::GoldenMinimum refined = numerics::GoldenSection(
      [&](double logRate) { return residual(std::exp(logRate)); }, std::log(bestRate) - width,
      std::log(bestRate) + width, steps);
  return std::isfinite(refined.value) && refined.value < best ? std::exp(refined.x) : bestRate;
}
}  // namespace

std::vector<double> ProductSearch::GridRates() const {
  const double first = times_[0], last = times_[times_.Count() - 1];
  const double fastest = std::max(kFastestTau, std::fabs(first) / kLargestExponent);
  const double slowest = std::max(kSlowestBeyond * (last - first + 1.0), 4.0 * fastest);
  const int decays = 1 + static_cast<int>(std::ceil(kGridPerDecade * std::log10(slowest / fastest)));
  std::vector<double> rates;
  if (std::fabs(first) / kBriefTau < kLargestExponent) rates.push_back(1.0 / kBriefTau);
  for (int i = 0; i < decays; ++i)
    rates.push_back(1.0 / (fastest * std::pow(slowest / fastest, static_cast<double>(i) / (decays - 1))));
  // Growing factors, e-folds over a 128th of the window to four windows.
  for (const double windows : kGrowthWindows) {
    const double rate = -1.0 / (windows * (last - first + 1.0));
    if (-rate * std::fabs(last) < kLargestGrowth) rates.push_back(rate);
  }
  return rates;
}

std::vector<ProductSearch::Start> ProductSearch::OneExponentialStarts(const Single* single) const {
  std::vector<Start> starts;
  const int n = times_.Count();
  if (n < 4) return starts;
  const double first = times_[0], last = times_[n - 1];
  const ExponentialSums sums(times_, y_);
  double sumY = 0.0;
  for (const double v : y_) sumY += v;
  const auto usable = [&](double r) {
    return std::isfinite(r) && r != 0.0 && (r > 0.0 ? r * std::fabs(first) : -r * std::fabs(last)) < kLargestExponent;
  };
  // The grid's rates and the data's sums with them, as the grid scored
  // them.
  const std::vector<double>& grid = gridRates_;
  const std::vector<double>& gridWeighted = gridWeighted_;
  if (grid.empty() || grid.size() != gridWeighted.size()) return starts;
  // The residual of one exponential and the offset at rate r (wr the
  // data's sum with exp(-r t)).
  const auto residual = [&](double r, double wr) {
    const double sr = sums.Sum(r);
    const double grr = sums.Sum(2 * r) - sr * sr / n, centred = wr - sr * sumY / n;
    if (!(grr > 0.0)) return std::numeric_limits<double>::infinity();
    const double value = yy_ - sumY * sumY / n - centred * centred / grr;
    return std::isfinite(value) ? value : std::numeric_limits<double>::infinity();
  };
  double best = std::numeric_limits<double>::infinity(), rate = 0.0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double r = grid[i];
    const double value = usable(r) ? residual(r, gridWeighted[i]) : std::numeric_limits<double>::infinity();
    if (value < best) {
      best = value;
      rate = r;
    }
  }
  if (!std::isfinite(best)) return starts;
  // To the bottom of its bracket between the grid's neighbours: golden
  // sections in the logarithm of the rate, whose sign it keeps.
  {
    constexpr int kSteps = 16;
    const auto at = [&](double logRate) {
      const double r = std::copysign(std::exp(logRate), rate);
      return usable(r) ? residual(r, sums.Weighted(r)) : std::numeric_limits<double>::infinity();
    };
    const double width = std::log(std::pow(10.0, 1.0 / kGridPerDecade));
    const numerics::GoldenMinimum refined =
        numerics::GoldenSection(at, std::log(std::fabs(rate)) - width, std::log(std::fabs(rate)) + width, kSteps);
    if (refined.value < best) rate = std::copysign(std::exp(refined.x), rate);
  }
  // That rate as one factor's, the other's at every node of the grid (the
  // free product's factors can trade places, so the first is the one);
  // with the first time constant fixed, as the second factor's.
  const double wRate = sums.Weighted(rate);
  const std::size_t kept = rates_ == 1 ? 1 : static_cast<std::size_t>(kOneExponentialStarts);
  const auto add = [&](const Start& s) {
    starts.push_back(s);
    std::sort(starts.begin(), starts.end(), [](const Start& x, const Start& y) { return x.value < y.value; });
    if (starts.size() > kept) starts.pop_back();
  };
  const auto scan = [&](double rA, double wA, double rB, double wB) {
    if (!usable(rA) || !usable(rB) || !usable(rA + rB)) return;
    const PairSums p = PairSums::Of(sums, n, sumY, rA, wA, rB, wB);
    double values[kWideCBCount];
    double cBs[kWideCBCount];
    ScanCB(p, rB, last, yy_, values, cBs, kWideCB, kWideCBCount);
    const int lowest = static_cast<int>(std::min_element(values, values + kWideCBCount) - values);
    if (!std::isfinite(values[lowest])) return;
    Start s;
    s.value = values[lowest];
    if (rates_ == 1) {
      s.point[0] = rB;
      s.point[1] = cBs[lowest];
    } else {
      s.point[0] = rA;
      s.point[1] = rB;
      s.point[2] = cBs[lowest];
    }
    add(s);
  };
  // The plain fit's rate too, where it lies beyond the refinement's
  // bracket: its own search may end in another basin (a growth on the last
  // points) than the grid's best.
  std::vector<double> rates = {rate};
  const double bracket = std::log(std::pow(10.0, 1.0 / kGridPerDecade));
  if (single && usable(single->rate) &&
      !(single->rate * rate > 0.0 && std::fabs(std::log(single->rate / rate)) < bracket))
    rates.push_back(single->rate);
  for (const double r : rates) {
    const double wr = r == rate ? wRate : sums.Weighted(r);
    if (rates_ == 1) {
      if (std::isfinite(fixedRate_)) scan(fixedRate_, sums.Weighted(fixedRate_), r, wr);
    } else {
      for (std::size_t i = 0; i < grid.size(); ++i)
        if (grid[i] != r) scan(r, wr, grid[i], gridWeighted[i]);
    }
  }
  return starts;
}

bool ProductSearch::SquaredUsable(double rate) const {
  const int n = times_.Count();
  if (n < 1 || !std::isfinite(rate)) return false;
  if (rate >= 0.0) return 2.0 * rate * std::fabs(times_[0]) < kLargestExponent;
  return -rate * std::fabs(times_[n - 1]) < kLargestGrowth;
}

std::vector<ProductSearch::Start> ProductSearch::RelaxedStarts() const {
  std::vector<Start> starts;
  const int n = times_.Count();
  const bool fixed = rates_ == 1;
  if (n < 6 || gridRates_.size() != gridWeighted_.size() || (fixed && !SquaredUsable(fixedRate_))) return starts;
  double sumY = 0.0;
  for (const double v : y_) sumY += v;
  const ExponentialSums sums(times_, y_);
  const auto fitAt = [&](double a, double b, double wa, double wb, double wab) {
    return RelaxedFit(PairSums::Of(sums, n, sumY, a, wa, b, wb, wab), yy_);
  };
  std::vector<RelaxedPair> pairs = gridRelaxed_;
  std::sort(pairs.begin(), pairs.end(),
            [](const RelaxedPair& x, const RelaxedPair& y) { return x.residual < y.residual; });
  // The best pair's basin can be the relaxation's own (rates met, whose
  // amplitudes cancel), which no product reaches: the next pairs that lie
  // apart from it are refined too; of the crossed pairs, apart from the
  // others (they score where the others do not), fewer.
  constexpr std::size_t kPairs = 3;
  constexpr std::size_t kCrossedPairs = 2;
  // Rates within a few per cent: the finish takes them on.
  constexpr int kRounds = 1;
  constexpr int kSteps = 8;
  // Golden sections over the wider of the grid's spacings (growths a
  // factor of 2 apart) either side of each rate.
  const double width = std::log(2.0);
  std::vector<RelaxedPair> picked;
  std::size_t crossedPicked = 0;
  for (const RelaxedPair& pair : pairs) {
    const std::size_t plainPicked = picked.size() - crossedPicked;
    if (plainPicked >= kPairs && crossedPicked >= kCrossedPairs) break;
    if (pair.crossed ? crossedPicked >= kCrossedPairs : plainPicked >= kPairs) continue;
    const auto near = [&](const RelaxedPair& p) {
      const auto apart = [](std::size_t u, std::size_t v) { return u > v ? u - v : v - u; };
      return p.crossed == pair.crossed && apart(p.i, pair.i) <= 1 && apart(p.j, pair.j) <= 1;
    };
    if (std::any_of(picked.begin(), picked.end(), near)) continue;
    picked.push_back(pair);
    if (pair.crossed) ++crossedPicked;
    // The rates refined, each in turn: the factors' (a crossed pair's the
    // cross term's and rB), the data's sums with the three exponentials
    // (rA, rB, rA + rB), and the relaxed fit there.
    double rates[2] = {fixed ? fixedRate_ : gridRates_[pair.i], gridRates_[pair.j]};
    const auto factors = [&](const double* r, double* out) {
      out[0] = pair.crossed ? r[0] - r[1] : r[0];
      out[1] = r[1];
      out[2] = out[0] + out[1];
    };
    double three[3] = {};
    factors(rates, three);
    double weighted[3] = {pair.crossed ? sums.Weighted(three[0])
                          : fixed      ? sums.Weighted(fixedRate_)
                                       : gridWeighted_[pair.i],
                          gridWeighted_[pair.j], pair.crossed ? gridWeighted_[pair.i] : sums.Weighted(three[2])};
    // The data's sums with the exponentials of `r` (factors) that differ
    // from `three`'s, in one pass where the times are even.
    const auto weightedAt = [&](const double* r, double* w) {
      double changed[3] = {};
      int at[3] = {}, count = 0;
      for (int c = 0; c < 3; ++c) {
        w[c] = weighted[c];
        if (r[c] != three[c]) {
          changed[count] = r[c];
          at[count++] = c;
        }
      }
      double out[3] = {};
      if (times_.Even()) {
        times_.WeightedSums(changed, count, y_.data(), out);
      } else {
        for (int c = 0; c < count; ++c) out[c] = sums.Weighted(changed[c]);
      }
      for (int c = 0; c < count; ++c) w[at[c]] = out[c];
    };
    FourColumnFit fit = fitAt(three[0], three[1], weighted[0], weighted[1], weighted[2]);
    for (int round = 0; round < kRounds; ++round)
      for (int k = fixed ? 1 : 0; k < 2; ++k) {
        const double sign = rates[k] < 0.0 ? -1.0 : 1.0;
        const auto at = [&](double logRate) {
          double r[2] = {rates[0], rates[1]}, f[3] = {}, w[3] = {};
          r[k] = sign * std::exp(logRate);
          factors(r, f);
          if (!SquaredUsable(f[0]) || !SquaredUsable(f[1]) || !SquaredUsable(f[2]))
            return std::numeric_limits<double>::infinity();
          weightedAt(f, w);
          return fitAt(f[0], f[1], w[0], w[1], w[2]).residual;
        };
        const double centre = std::log(std::fabs(rates[k]));
        const numerics::GoldenMinimum refined = numerics::GoldenSection(at, centre - width, centre + width, kSteps);
        if (!(refined.value < fit.residual)) continue;
        rates[k] = sign * std::exp(refined.x);
        double f[3] = {}, w[3] = {};
        factors(rates, f);
        weightedAt(f, w);
        std::copy(f, f + 3, three);
        std::copy(w, w + 3, weighted);
        fit = fitAt(three[0], three[1], weighted[0], weighted[1], weighted[2]);
      }
    rates[0] = three[0];
    rates[1] = three[1];
    if (!std::isfinite(fit.residual)) continue;
    // The product expanded: c0 + c0 d exp(-rA t) + c0 cB exp(-rB t) +
    // c0 d cB exp(-(rA + rB) t). With the first time constant fixed the
    // factors keep their places, and cB is read either way.
    for (int k = 0; k < 2 && fixed; ++k) {
      Start start;
      start.point[0] = rates[1];
      start.point[1] = k == 0 ? fit.c[3] / fit.c[1] : fit.c[2] / fit.c[0];
      start.floor = fit.residual;
      if (std::isfinite(start.point[1])) starts.push_back(start);
    }
    for (int k = 0; k < 2 && !fixed; ++k) {
      Start start;
      start.point[0] = rates[k];
      start.point[1] = rates[1 - k];
      start.point[2] = fit.c[3] / fit.c[1 + k];
      start.floor = fit.residual;
      if (std::isfinite(start.point[2])) starts.push_back(start);
    }
  }
  return starts;
}

std::vector<ProductSearch::Start> ProductSearch::SingleStarts(const Single& single) const {
  std::vector<Start> starts;
  const double cB = single.amplitude / single.offset;
  if (!std::isfinite(single.rate) || !std::isfinite(cB)) return starts;
  Start s;
  if (rates_ == 1) {
    s.point[0] = single.rate;
    s.point[1] = cB;
    starts.push_back(s);
    return starts;
  }
  // The first factor's rate where the sums score it lowest, cB held: d is
  // linear, so every rate scores at or below the single exponential.
  const int n = times_.Count();
  const double first = n > 0 ? times_[0] : 0.0, last = n > 0 ? times_[n - 1] : 0.0;
  const auto usable = [&](double r) {
    return std::isfinite(r) && r != 0.0 && (r > 0.0 ? r * std::fabs(first) : -r * std::fabs(last)) < kLargestExponent;
  };
  double rateA = 2.0 / nFit_;
  if (n >= 4 && usable(single.rate) && gridRates_.size() == gridWeighted_.size()) {
    const ExponentialSums sums(times_, y_);
    double sumY = 0.0;
    for (const double v : y_) sumY += v;
    const double wB = sums.Weighted(single.rate);
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < gridRates_.size(); ++i) {
      const double rA = gridRates_[i];
      if (rA == single.rate || !usable(rA) || !usable(rA + single.rate)) continue;
      double d = 0.0;
      const double value = PairSums::Of(sums, n, sumY, rA, gridWeighted_[i], single.rate, wB).Residual(cB, yy_, &d);
      if (value < best) {
        best = value;
        rateA = rA;
      }
    }
  }
  s.point[0] = rateA;
  s.point[1] = single.rate;
  s.point[2] = cB;
  starts.push_back(s);
  return starts;
}

std::vector<ProductSearch::Start> ProductSearch::ScoreGrid() {
  std::vector<Start> scored;
  if (times_.Count() < 1) return scored;
  const double last = times_[times_.Count() - 1];
  gridRates_ = GridRates();
  const std::vector<double>& rates = gridRates_;
  const int count = static_cast<int>(rates.size());
  gridWeighted_.resize(rates.size());
  std::vector<double>& weighted = gridWeighted_;
  const ExponentialSums sums(times_, y_);
  for (int i = 0; i < count; ++i) weighted[static_cast<std::size_t>(i)] = sums.Weighted(rates[static_cast<std::size_t>(i)]);
  double sumY = 0.0;
  for (const double v : y_) sumY += v;
  // Only the best kKeptStarts are kept (a heap, highest on top): the picks
  // come from among them, and every start of the grid kept would be
  // fresh memory for each fit, which costs more than the scoring.
  int counted = 0;
  const auto higher = [](const Start& a, const Start& b) { return a.value < b.value; };
  scored.reserve(kKeptStarts + 1);

  // Every cB of the grid for the rates rA, rB (grid indexes iA, iB; -1 for
  // the fixed rate).
  gridRelaxed_.clear();
  const double window = times_[times_.Count() - 1] - times_[0] + 1.0;
  const auto score = [&](double rA, double wA, int iA, double rB, double wB, int iB) {
    const PairSums p = PairSums::Of(sums, times_.Count(), sumY, rA, wA, rB, wB);
    // A decay with a growth: the relaxation's value from the same sums
    // (RelaxedStarts).
    const bool relaxed = (rates_ == 1 || (rA > 0.0) != (rB > 0.0)) && rA != 1.0 / kBriefTau && rB != 1.0 / kBriefTau;
    if (relaxed && SquaredUsable(rA) && SquaredUsable(rB) && SquaredUsable(rA + rB)) {
      const double residual = RelaxedFit(p, yy_).residual;
      if (std::isfinite(residual))
        gridRelaxed_.push_back({residual, static_cast<std::size_t>(std::max(iA, 0)), static_cast<std::size_t>(iB)});
    }
    // The crossed pair: the decay's rate the cross term's, the growth's
    // rB; only for the fast growths, whose sum with a decay no pair of the
    // grid's nodes resolves.
    if (relaxed && rates_ == 2) {
      const bool firstDecays = rA > 0.0;
      const double decay = firstDecays ? rA : rB, growth = firstDecays ? rB : rA;
      const double fast = decay - growth;
      if (-growth * window >= kCrossedGrowth && SquaredUsable(fast) && SquaredUsable(growth)) {
        const double wDecay = firstDecays ? wA : wB, wGrowth = firstDecays ? wB : wA;
        const PairSums crossed = PairSums::Of(sums, times_.Count(), sumY, fast, sums.Weighted(fast), growth, wGrowth,
                                              wDecay);
        const double residual = RelaxedFit(crossed, yy_).residual;
        if (std::isfinite(residual))
          gridRelaxed_.push_back({residual, static_cast<std::size_t>(firstDecays ? iA : iB),
                                  static_cast<std::size_t>(firstDecays ? iB : iA), true});
      }
    }
    double values[kGridCBCount];
    double cBs[kGridCBCount];
    ScanCB(p, rB, last, yy_, values, cBs);
    for (int k = 0; k < kGridCBCount; ++k) {
      if (!std::isfinite(values[k])) continue;
      const double cB = cBs[k];
      Start s;
      s.value = values[k];
      s.cell[0] = iA;
      s.cell[1] = iB;
      s.cell[2] = k;
      if (rates_ == 1) {
        s.point[0] = rB;
        s.point[1] = cB;
      } else {
        s.point[0] = rA;
        s.point[1] = rB;
        s.point[2] = cB;
      }
      ++counted;
      if (scored.size() == kKeptStarts && !(s.value < scored.front().value)) continue;
      scored.push_back(s);
      std::push_heap(scored.begin(), scored.end(), higher);
      if (scored.size() > kKeptStarts) {
        std::pop_heap(scored.begin(), scored.end(), higher);
        scored.pop_back();
      }
    }
  };
  if (rates_ == 1) {
    if (!std::isfinite(fixedRate_)) return scored;
    const double wA = sums.Weighted(fixedRate_);
    for (int j = 0; j < count && !UserStopped(); ++j)
      score(fixedRate_, wA, -1, rates[static_cast<std::size_t>(j)], weighted[static_cast<std::size_t>(j)], j);
  } else {
    // The factors can trade places: the first takes the slower time
    // constant (or both the same), as in the start of the series.
    // A pair's sums are passes over the points: a long window answers the
    // user between them, and a stop ends the grid with what it scored.
    for (int i = 0; i < count && !UserStopped(); ++i)
      for (int j = i; j < count; ++j)
        score(rates[static_cast<std::size_t>(j)], weighted[static_cast<std::size_t>(j)], j,
              rates[static_cast<std::size_t>(i)], weighted[static_cast<std::size_t>(i)], i);
  }
  scored_ = counted;
  return scored;
}

std::vector<ProductSearch::Start> ProductSearch::PickStarts(const std::vector<Start>& scored) const {
  std::vector<std::pair<double, std::size_t>> order(scored.size());
  for (std::size_t i = 0; i < scored.size(); ++i) order[i] = {scored[i].value, i};
  std::sort(order.begin(), order.end());
  const auto neighbours = [](const Start& a, const Start& b) {
    if (a.cell[2] < 0 || b.cell[2] < 0) return false;
    for (int c = 0; c < 3; ++c)
      if (std::abs(a.cell[c] - b.cell[c]) > 1) return false;
    return true;
  };
  std::vector<Start> picked;
  for (const auto& [value, i] : order) {
    const Start& s = scored[i];
    if (static_cast<int>(picked.size()) >= kFinishes) break;
    if (std::none_of(picked.begin(), picked.end(), [&](const Start& p) { return neighbours(p, s); }))
      picked.push_back(s);
  }
  // With the first time constant fixed the grid is a plane of rB and cB,
  // and a basin at a finite cB can lie behind the limit cB -> +-inf (the
  // product without its offset), whose cells all score below it: every
  // start that no better kept one neighbours is finished too, which costs
  // a few two-parameter descents.
  if (rates_ == 1) {
    for (const auto& [value, i] : order) {
      const Start& s = scored[i];
      const bool lowest = std::none_of(scored.begin(), scored.end(), [&](const Start& o) {
        return o.value < s.value && neighbours(o, s);
      });
      const bool taken = std::any_of(picked.begin(), picked.end(), [&](const Start& p) {
        return p.cell[0] == s.cell[0] && p.cell[1] == s.cell[1] && p.cell[2] == s.cell[2];
      });
      if (lowest && !taken) picked.push_back(s);
    }
    return picked;
  }
  // The free product's picks may all share their rates and differ in cB
  // alone: the best start whose rates lie apart from every pick's is
  // finished too.
  const auto sameRates = [](const Start& a, const Start& b) {
    return a.cell[2] >= 0 && b.cell[2] >= 0 && std::abs(a.cell[0] - b.cell[0]) <= 1 &&
           std::abs(a.cell[1] - b.cell[1]) <= 1;
  };
  // The best grid start that `suits`, added to the picks.
  const auto pickBest = [&](const auto& suits) {
    for (const auto& [value, i] : order) {
      const Start& s = scored[i];
      if (s.cell[2] >= 0 && suits(s)) {
        picked.push_back(s);
        return;
      }
    }
  };
  const std::vector<Start> picks = picked;
  pickBest([&](const Start& s) {
    return std::none_of(picks.begin(), picks.end(), [&](const Start& p) { return sameRates(p, s); });
  });
  // A range that ends on an edge gives growing factors the grid's best
  // scores, all of one shape, while the optimum can hold two decays
  // between the nodes (1.2 % lower on an event's decay): the best start of
  // two decays is finished too where no pick is one.
  const auto decays = [](const Start& a) { return a.point[0] > 0.0 && a.point[1] > 0.0; };
  if (std::none_of(picked.begin(), picked.end(), decays)) pickBest(decays);
  return picked;
}

bool ProductSearch::FirstPointStart(Start& start) const {
  const int n = times_.Count();
  if (rates_ != 2 || n < 4) return false;
  const double first = times_[0], last = times_[n - 1];
  if (!(std::fabs(first) / kBriefTau < kLargestExponent)) return false;
  // The decays of the grid, kFinePerDecade to a decade: one exponential
  // and the offset on the points after the first, from the sums over all
  // points less the first point's terms.
  constexpr int kFinePerDecade = 24;
  const double fastest = std::max(kFastestTau, std::fabs(first) / kLargestExponent);
  const double slowest = std::max(kSlowestBeyond * (last - first + 1.0), 4.0 * fastest);
  const int count = 1 + static_cast<int>(std::ceil(kFinePerDecade * std::log10(slowest / fastest)));
  double sy = 0.0, syy = 0.0;
  for (int i = 1; i < n; ++i) {
    sy += y_[static_cast<std::size_t>(i)];
    syy += y_[static_cast<std::size_t>(i)] * y_[static_cast<std::size_t>(i)];
  }
  const double m = n - 1;
  const ExponentialSums sums(times_, y_);
  double bestResidual = std::numeric_limits<double>::infinity(), bestRate = 0.0, c0 = 0.0, c1 = 0.0;
  for (int k = 0; k < count; ++k) {
    const double rate = 1.0 / (fastest * std::pow(slowest / fastest, static_cast<double>(k) / (count - 1)));
    const double e0 = std::exp(-rate * first);
    const double se = sums.Sum(rate) - e0, see = sums.Sum(2.0 * rate) - e0 * e0;
    const double sey = sums.Weighted(rate) - e0 * y_[0];
    const double det = m * see - se * se;
    if (!(std::fabs(det) > kSingularDeterminant * m * see)) continue;
    const double a = (see * sy - se * sey) / det, b = (m * sey - se * sy) / det;
    // The residual sum of squares the two coefficients leave.
    const double residual = syy - a * sy - b * sey;
    if (residual < bestResidual) {
      bestResidual = residual;
      bestRate = rate;
      c0 = a;
      c1 = b;
    }
  }
  const double firstModel = c0 + c1 * std::exp(-bestRate * first);
  if (!(bestRate > 0.0) || !(firstModel != 0.0)) return false;
  start.point[0] = bestRate;
  start.point[1] = 1.0 / kBriefTau;
  start.point[2] = y_[0] / (firstModel * std::exp(-first / kBriefTau)) - 1.0 / std::exp(-first / kBriefTau);
  return std::isfinite(start.point[2]);
}

bool ProductSearch::MatchedStart(Start& start) const {
  const int n = times_.Count();
  if (rates_ != 2 || n < 6 || gridRates_.empty()) return false;
  const double first = times_[0], last = times_[n - 1];
  if (!(last > first)) return false;
  const double edge = std::max(std::fabs(first), std::fabs(last));
  // The linear fit at rate r of the columns 1, t, exp(-r t) and exp(r t):
  // its normal equations from sums (closed forms and one pass over the
  // data for each exponential where the times are even).
  long double st = 0.0L, stt = 0.0L, sy = 0.0L, sty = 0.0L, syy = 0.0L;
  for (int i = 0; i < n; ++i) {
    const long double t = times_[i], y = y_[static_cast<std::size_t>(i)];
    st += t;
    stt += t * t;
    sy += y;
    sty += t * y;
    syy += y * y;
  }
  const auto timeSum = [&](double rate) { return TimeSum(rate, 1); };
  const ExponentialSums sums(times_, y_);
  const auto fitAt = [&](double r) {
    if (!(r > 0.0) || r * edge >= kLargestExponent) return FourColumnFit{};
    const long double sd = sums.Sum(r), sg = sums.Sum(-r), td = timeSum(r), tg = timeSum(-r);
    return FourColumnFit::Of({static_cast<long double>(n), st, sd, sg,
                              st, stt, td, tg,
                              sd, td, sums.Sum(2.0 * r), static_cast<long double>(n),
                              sg, tg, static_cast<long double>(n), sums.Sum(-2.0 * r)},
                             {sy, sty, sums.Weighted(r), sums.Weighted(-r)}, syy);
  };
  // The best decay of the grid, then golden sections between its
  // neighbours.
  constexpr int kSteps = 20;
  const double r = BestDecayRate(gridRates_, kGridPerDecade, kSteps, [&](double rate) { return fitAt(rate).residual; });
  if (!(r > 0.0)) return false;
  const FourColumnFit fit = fitAt(r);
  if (!std::isfinite(fit.residual)) return false;
  // The product expanded: c0 + c0 d exp(-r t) + c0 cB exp((r - delta) t)
  // + X exp(-delta t), X = c0 d cB, whose last term is X - X delta t over
  // the window: c0 + X the offset, -X delta the slope, c0 d and c0 cB the
  // amplitudes of the decay and the growth.
  const double offset = fit.c[0], slope = fit.c[1];
  const double a0 = fit.c[2], g0 = fit.c[3];
  const double disc = offset * offset - 4.0 * a0 * g0;
  if (!(disc >= 0.0) || !std::isfinite(a0) || !std::isfinite(g0)) return false;
  // The root of c0 of smaller size: the constant factor's level all but 0.
  // It is the product of the roots over the larger, which the difference
  // of two all but equal numbers would lose (the growth's amplitude a
  // millionth of the decay's, and the root 0 in rounding).
  const double larger = 0.5 * (offset + std::copysign(std::sqrt(disc), offset));
  const double c0 = larger != 0.0 ? a0 * g0 / larger : 0.0;
  const double X = offset - c0;
  if (!(c0 != 0.0) || !(X != 0.0)) return false;
  double delta = -slope / X;
  if (!(std::fabs(delta) < kMatchedMostApart * r)) return false;
  if (std::fabs(delta) < kMatchedLeastApart * r) delta = std::copysign(kMatchedLeastApart * r, delta == 0.0 ? 1.0 : delta);
  start.point[0] = r;
  start.point[1] = delta - r;
  start.point[2] = g0 / c0;
  return std::isfinite(start.point[2]);
}

double ProductSearch::TimeSum(double rate, int power) const {
  if (times_.Even()) return times_.TimeExponentialSum(rate, power);
  double v = 0.0;
  for (int i = 0; i < times_.Count(); ++i) v += std::pow(times_[i], power) * std::exp(-rate * times_[i]);
  return v;
}

double ProductSearch::TimeWeighted(double rate) const {
  if (times_.Even()) return times_.TimeWeightedSum(rate, y_.data());
  double v = 0.0;
  for (int i = 0; i < times_.Count(); ++i) v += times_[i] * y_[static_cast<std::size_t>(i)] * std::exp(-rate * times_[i]);
  return v;
}

bool ProductSearch::MetDecaysStart(Start& start) const {
  const int n = times_.Count();
  if (rates_ != 2 || n < 6 || gridRates_.empty()) return false;
  const double first = times_[0], last = times_[n - 1];
  if (!(last > first)) return false;
  long double sy = 0.0L, syy = 0.0L;
  for (const double v : y_) {
    sy += v;
    syy += static_cast<long double>(v) * v;
  }
  const ExponentialSums sums(times_, y_);
  // The columns 1, exp(-r t), t exp(-r t), exp(-2 r t).
  const auto fitAt = [&](double r) {
    if (!(r > 0.0) || 4.0 * r * std::fabs(first) >= kLargestExponent) return FourColumnFit{};
    const long double e1 = sums.Sum(r), t1 = TimeSum(r, 1), e2 = sums.Sum(2.0 * r), t2 = TimeSum(2.0 * r, 1);
    const long double tt2 = TimeSum(2.0 * r, 2), e3 = sums.Sum(3.0 * r), t3 = TimeSum(3.0 * r, 1), e4 = sums.Sum(4.0 * r);
    return FourColumnFit::Of({static_cast<long double>(n), e1, t1, e2,
                              e1, e2, t2, e3,
                              t1, t2, tt2, t3,
                              e2, e3, t3, e4},
                             {sy, sums.Weighted(r), TimeWeighted(r), sums.Weighted(2.0 * r)}, syy);
  };
  // Coarser than the matched start's: the finish takes the rate on.
  constexpr int kSteps = 8;
  const double r = BestDecayRate(gridRates_, kGridPerDecade, kSteps, [&](double rate) { return fitAt(rate).residual; });
  if (!(r > 0.0)) return false;
  const FourColumnFit fit = fitAt(r);
  if (!std::isfinite(fit.residual)) return false;
  // The product c0 (1 + d exp(-a t)) (1 + cB exp(-b t)), a and b = r +-
  // delta/2, expanded to first order in delta: c0 the offset, c0 (d + cB)
  // the amplitude of exp(-r t), c0 (cB - d) delta / 2 that of
  // t exp(-r t), c0 d cB that of exp(-2 r t); d and cB the roots of
  // z^2 - sum z + product (d, linear, follows).
  const double c0 = fit.c[0];
  if (!(c0 != 0.0)) return false;
  const double sum = fit.c[1] / c0, product = fit.c[3] / c0;
  const double disc = sum * sum - 4.0 * product;
  if (!(disc > 0.0)) return false;
  const double root = std::sqrt(disc);
  const double cB = 0.5 * (sum - root);
  double delta = -2.0 * fit.c[2] / (c0 * root);
  if (!std::isfinite(delta) || !(std::fabs(delta) < kMatchedMostApart * r)) return false;
  if (std::fabs(delta) < kMatchedLeastApart * r) delta = std::copysign(kMatchedLeastApart * r, delta == 0.0 ? 1.0 : delta);
  start.point[0] = r + 0.5 * delta;
  start.point[1] = r - 0.5 * delta;
  start.point[2] = cB;
  return std::isfinite(cB);
}

bool ProductSearch::WithoutOffsetStarts(Start& positive, Start& negative) const {
  const int n = times_.Count();
  if (rates_ != 1 || n < 4 || !std::isfinite(fixedRate_) || gridRates_.size() != gridWeighted_.size()) return false;
  const double first = times_[0], last = times_[n - 1];
  const auto usable = [&](double r) { return SquaredUsable(r); };
  const ExponentialSums sums(times_, y_);
  const double rA = fixedRate_;
  // The residual of exp(-r t) and exp(-(r + rA) t) without offset (wr the
  // data's sum with the first).
  const auto residual = [&](double r, double wr) {
    if (!usable(r) || !usable(r + rA)) return std::numeric_limits<double>::infinity();
    const double n11 = sums.Sum(2.0 * r), n12 = sums.Sum(2.0 * r + rA), n22 = sums.Sum(2.0 * r + 2.0 * rA);
    const double r1 = wr, r2 = sums.Weighted(r + rA);
    const double det = n11 * n22 - n12 * n12;
    if (!(det > kSingularDeterminant * n11 * n22)) return std::numeric_limits<double>::infinity();
    const double value = yy_ - ((n22 * r1 - n12 * r2) * r1 + (n11 * r2 - n12 * r1) * r2) / det;
    return std::isfinite(value) ? value : std::numeric_limits<double>::infinity();
  };
  double best = std::numeric_limits<double>::infinity(), rate = 0.0;
  for (std::size_t i = 0; i < gridRates_.size(); ++i) {
    const double value = residual(gridRates_[i], gridWeighted_[i]);
    if (value < best) {
      best = value;
      rate = gridRates_[i];
    }
  }
  if (!std::isfinite(best) || rate == 0.0) return false;
  constexpr int kSteps = 12;
  const double width = std::log(std::pow(10.0, 1.0 / kGridPerDecade));
  const numerics::GoldenMinimum refined = numerics::GoldenSection(
      [&](double logRate) {
        const double r = std::copysign(std::exp(logRate), rate);
        return residual(r, sums.Weighted(r));
      },
      std::log(std::fabs(rate)) - width, std::log(std::fabs(rate)) + width, kSteps);
  if (refined.value < best) rate = std::copysign(std::exp(refined.x), rate);
  // The factor's exponential at its smallest over the fitted points.
  constexpr double kLost = 1e6;
  const double smallest = std::exp(-rate * (rate > 0.0 ? last : first));
  const double cB = kLost / smallest;
  if (!std::isfinite(cB)) return false;
  positive.point[0] = negative.point[0] = rate;
  positive.point[1] = cB;
  negative.point[1] = -cB;
  return true;
}
