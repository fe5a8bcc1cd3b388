#include "fitting/ProductExpFit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numerics/GoldenSection.h"
#include "core/numerics/LinearSolvers.h"
#include "core/recording/EntryResults.h"
#include "core/settings/VudSettings.h"
#include "fitting/CurveValue.h"
#include "fitting/MultiExpFit.h"
#include "fitting/PoorMinimum.h"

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
constexpr double kWideCB[] = {-1e12, -1e10, -1e8, -1e6, -1e5, -1e4, -3000, -1000, -300, -100, -30, -10, -5, -3,
                              -2,    -1.5,  -1.2, -1,   -0.85, -0.7, -0.5, -0.35, -0.2, -0.1, 0.1, 0.2,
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
constexpr double kGrowthWindows[] = {1.0 / 64, 1.0 / 32, 1.0 / 16, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0};
// exp(-t/tau) at the first fitted time t stays well inside the doubles
// (with its square in the normal matrix): e^-100 = 4e-44.
constexpr double kLargestExponent = 100.0;
// A 2 x 2 normal matrix this close to singular (relative to its diagonal)
// gives no usable score.
constexpr double kSingularDeterminant = 1e-12;

// The finishing steps show their count every kShownSteps.
constexpr int kShownSteps = 8;
// A later finish whose value has come down to this close (relative) above
// an earlier one's has joined its minimum, or one no lower than it by what
// matters.
constexpr double kJoined = 1e-6;
// The steps go on until the fall they promise is below this fraction of the
// value (or its rounding): well inside the convergence rule of FitEnd.h,
// so that the parameters, not only the value, are at the minimum.
constexpr double kFinishFall = 1e-12;
// A finish whose value stays above that of an earlier one while its steps
// promise less than this fraction of the difference is in a higher basin.
constexpr double kHopeless = 0.01;
// The grid's scores come from sums, whose rounding leaves them uncertain by
// far less than this fraction of a sum of squares.
constexpr double kGridScoreMargin = 1e-9;
// Starts from the best single exponential, the other factor on the grid;
// each is finished where it lies less than kSeedAbove (relative) above the
// lowest minimum the others reached (a basin beside theirs can hold a
// lower one).
constexpr int kOneExponentialStarts = 2;
constexpr double kSeedAbove = 1e-3;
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

  // wA, wB: the data's sums with exp(-rA t) and exp(-rB t); sumY theirs.
  static PairSums Of(const ExponentialSums& sums, int count, double sumY, double rA, double wA, double rB, double wB) {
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
    p.wAB = sums.Weighted(rA + rB);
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
}  // namespace

ProductExpFit::ProductExpFit(int fixedRate, double fixedTau, int nFit, int N, const double* t,
                             const std::int32_t* data, std::int32_t* curve, double* tausOut, double* coefOut,
                             FitLoopIo& io)
    : rates_(fixedRate ? 1 : 2),
      nFit_(nFit),
      N_(N),
      t_(t),
      times_(t, N - nFit, nFit >= 1 && N >= nFit ? nFit : 0),
      data_(data),
      curve_(curve),
      tausOut_(tausOut),
      coefOut_(coefOut),
      io_(io),
      solver_(2, nFit) {
  valid_ = nFit >= 1 && N >= nFit && t != nullptr && data != nullptr && curve != nullptr;
  if (!valid_) return;
  // Written before every read: no need to clear them.
  basis_ = std::make_unique_for_overwrite<double[]>(2 * static_cast<std::size_t>(nFit));
  work_ = std::make_unique_for_overwrite<double[]>((3 + static_cast<std::size_t>(rates_ + 1)) * nFit);
  rows_[0] = basis_.get();
  rows_[1] = basis_.get() + nFit;
  y_.assign(data + (N - nFit), data + N);
  for (const double v : y_) yy_ += v * v;
  if (fixedRate) {
    fixedTau_ = fixedTau;
    if (fixedTau != 0.0) fixedRate_ = 1.0 / fixedTau;
    point_[0] = fixedRate_;
    point_[1] = -0.5;
  } else {
    point_[0] = 2.0 / nFit;
    point_[1] = 4.0 / nFit;
    point_[2] = -0.5;
  }
}

double ProductExpFit::Objective(const double* x) { return Evaluate(x, true); }

double ProductExpFit::Evaluate(const double* x, bool outputs) {
  if (!valid_) return NormalEquations::kUnusableValue;
  const double rateA = RateA(x);
  const double rateB = x[rates_ - 1];
  const double cB = x[rates_];
  if (!std::isfinite(rateA) || !std::isfinite(rateB) || !std::isfinite(cB)) return NormalEquations::kUnusableValue;
  double* u = basis_.get();
  double* eu = basis_.get() + nFit_;
  // The factors' exponentials stay in the work arrays, where Linearise
  // takes them after its own evaluation.
  double* eA = work_.get();
  double* eB = eA + nFit_;
  // A fixed first time constant's exponentials are formed once.
  if (rates_ == 2 || !fixedExponentials_) times_.Exponential(rateA, eA);
  fixedExponentials_ = rates_ == 1;
  times_.Exponential(rateB, eB);
  for (int i = 0; i < nFit_; ++i) {
    u[i] = 1.0 + cB * eB[i];
    eu[i] = eA[i] * u[i];
  }
  double c[2] = {};
  double chi2 = 0.0;
  const int first = N_ - nFit_;
  solver_.Solve(rows_, data_ + first, curve_ + first, c, 0.0, outputs ? 1 : NormalEquations::kResidualOnly, &chi2,
                0, nullptr);
  evaluated_ = false;
  // A factor that vanishes at every fitted point: nothing to fit.
  if (solver_.Singular()) return NormalEquations::kUnusableValue;
  evaluated_ = true;
  std::copy(x, x + Dimension(), evaluatedAt_);
  evaluatedValue_ = chi2;
  evaluatedC_[0] = c[0];
  evaluatedC_[1] = c[1];
  if (!outputs) return chi2;
  coefOut_[0] = c[0];
  coefOut_[1] = c[1] / c[0];
  coefOut_[2] = cB;
  return chi2;
}

std::vector<double> ProductExpFit::GridRates() const {
  const double first = times_[0], last = times_[times_.Count() - 1];
  const double fastest = std::max(kFastestTau, std::fabs(first) / kLargestExponent);
  const double slowest = std::max(kSlowestBeyond * (last - first + 1.0), 4.0 * fastest);
  const int decays = 1 + static_cast<int>(std::ceil(kGridPerDecade * std::log10(slowest / fastest)));
  std::vector<double> rates;
  if (std::fabs(first) / kBriefTau < kLargestExponent) rates.push_back(1.0 / kBriefTau);
  for (int i = 0; i < decays; ++i)
    rates.push_back(1.0 / (fastest * std::pow(slowest / fastest, static_cast<double>(i) / (decays - 1))));
  // Growing factors, e-folds over a 64th of the window to four windows.
  for (const double windows : kGrowthWindows) {
    const double rate = -1.0 / (windows * (last - first + 1.0));
    if (-rate * std::fabs(last) < kLargestExponent) rates.push_back(rate);
  }
  return rates;
}

std::vector<ProductExpFit::Start> ProductExpFit::OneExponentialStarts() const {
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
  if (rates_ == 1) {
    if (std::isfinite(fixedRate_)) scan(fixedRate_, sums.Weighted(fixedRate_), rate, wRate);
  } else {
    for (std::size_t i = 0; i < grid.size(); ++i)
      if (grid[i] != rate) scan(rate, wRate, grid[i], gridWeighted[i]);
  }
  return starts;
}

std::vector<ProductExpFit::Start> ProductExpFit::ScoreGrid() {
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
  const auto score = [&](double rA, double wA, int iA, double rB, double wB, int iB) {
    const PairSums p = PairSums::Of(sums, times_.Count(), sumY, rA, wA, rB, wB);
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

std::vector<ProductExpFit::Start> ProductExpFit::PickStarts(const std::vector<Start>& scored) const {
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

class ProductExpFit::Steps : public GaussNewtonProblem {
 public:
  explicit Steps(ProductExpFit& fit) : fit_(fit) {}
  int Parameters() const override { return fit_.Dimension(); }
  bool Linearise(const double* x, GaussNewtonSystem& system) override { return fit_.Linearise(x, system); }
  double TrialValue(const double* x) override { return fit_.Evaluate(x, false); }
  double Rounding(double value) override { return fit_.Rounding(value); }
  // A rate near 0 still changes the model by its e-folds over the window,
  // and cB near 0 by its own size against the factor's 1.
  double Scale(int p, const double* x) const override {
    return std::max(std::fabs(x[p]), p < fit_.rates_ ? fit_.SlowestRate() : 1.0);
  }

 private:
  ProductExpFit& fit_;
};

bool ProductExpFit::Linearise(const double* x, GaussNewtonSystem& system) {
  const int m = Dimension();
  // The descent ends where it last linearised, and the finish then judges
  // that point; a later finish checks its hope where its next steps start.
  if (linearised_ && std::equal(x, x + m, linearisedAt_)) {
    system = linearisedSystem_;
    return true;
  }
  // A step's descent linearises where its accepted trial was just
  // evaluated: the basis, exponentials and amplitudes are still at hand.
  const bool known = evaluated_ && std::equal(x, x + m, evaluatedAt_);
  const double value = known ? evaluatedValue_ : Evaluate(x, false);
  if (!(value < NormalEquations::kUnusableValue)) return false;
  const double cB = x[rates_];
  const double c0 = evaluatedC_[0], c1 = evaluatedC_[1];
  const auto n = static_cast<std::size_t>(nFit_);
  double* eA = work_.get();
  double* eB = eA + n;
  double* residual = eB + n;
  double* columns = residual + n;
  const double* u = rows_[0];
  const double* v = rows_[1];
  // The model's derivatives with the amplitudes held: by rA, rB and cB.
  for (std::size_t i = 0; i < n; ++i) {
    const double t = times_[static_cast<int>(i)];
    const double first = c0 + c1 * eA[i];
    residual[i] = y_[i] - (c0 * u[i] + c1 * v[i]);
    double* column = columns + i;
    if (rates_ == 2) {
      *column = -t * c1 * eA[i] * u[i];
      column += n;
    }
    *column = -t * cB * eB[i] * first;
    column[n] = eB[i] * first;
  }
  // Each column less its projection onto the basis (u, v): the columns of
  // the reduced problem, in which the amplitudes follow every step.
  for (int p = 0; p < m; ++p) {
    double* column = columns + static_cast<std::size_t>(p) * n;
    const double bu = SumOfProducts(u, column, nFit_), bv = SumOfProducts(v, column, nFit_);
    const double ku = solver_.Inverse(0, 0) * bu + solver_.Inverse(0, 1) * bv;
    const double kv = solver_.Inverse(1, 0) * bu + solver_.Inverse(1, 1) * bv;
    for (std::size_t i = 0; i < n; ++i) column[i] -= ku * u[i] + kv * v[i];
  }
  system.Reset(m);
  for (int p = 0; p < m; ++p) {
    const double* a = columns + static_cast<std::size_t>(p) * n;
    system.right[static_cast<std::size_t>(p)] = SumOfProducts(a, residual, nFit_);
    for (int q = p; q < m; ++q)
      system.normal[static_cast<std::size_t>(p * m + q)] = SumOfProducts(a, columns + static_cast<std::size_t>(q) * n, nFit_);
  }
  system.value = value;
  linearised_ = true;
  std::copy(x, x + m, linearisedAt_);
  linearisedSystem_ = system;
  return true;
}

double ProductExpFit::SlowestRate() const {
  const double span = times_.Count() > 1 ? std::fabs(times_[times_.Count() - 1] - times_[0]) : 0.0;
  return span > 0.0 ? 1.0 / span : 1.0;
}

double ProductExpFit::Rounding(double value) const {
  // Each residual carries a few units of rounding of the data's size.
  constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  return 8.0 * kEpsilon * std::sqrt(std::fabs(value) * yy_) + 16.0 * kEpsilon * std::fabs(value);
}

bool ProductExpFit::UserStopped() {
  if (!userStopped_)
    userStopped_ = FitStopChecked(io_) || (io_.stopPressed && io_.stopPressed()) || (io_.pollKey && io_.pollKey() == 's');
  return userStopped_;
}

bool ProductExpFit::Finish(double* x, double& value, int maxSteps, double lowest) {
  Steps steps(*this);
  GaussNewtonOptions options;
  options.fall = kFinishFall;
  options.maxSteps = maxSteps;
  const bool later = lowest < NormalEquations::kUnusableValue;
  bool stopped = false;
  GaussNewtonSystem system;
  double step[3] = {};
  double predicted = 0.0;
  // A later finish is left on its way once its value has come down to the
  // earlier minimum's, or where it stays above it while its steps promise
  // little: from its start on, and after every step (the system a check
  // forms serves the step that follows).
  const auto leave = [&] {
    if (!later) return false;
    if (std::fabs(value - lowest) <= kJoined * lowest) return true;
    return value > lowest && Linearise(x, system) && GaussNewtonStepOf(system, step, &predicted) &&
           predicted < kHopeless * (value - lowest);
  };
  if (leave()) return false;
  int taken = 0;
  bool left = false;
  options.interrupted = [&] {
    ++taken;
    if (io_.showText && taken % kShownSteps == 0) io_.showText(kFitLoopTextX, kFitLoopTextY, std::to_string(taken));
    stopped = UserStopped();
    left = !stopped && leave();
    return stopped || left;
  };
  const GaussNewtonEnd descent = DampedGaussNewton(steps, x, value, options);
  if (left) return false;
  // A finish a few steps short of the minimum would be judged there: the
  // polish takes it the last way down first (one that settled is
  // stationary already).
  PolishResult polished;
  if (!stopped && descent != GaussNewtonEnd::Settled && value < NormalEquations::kUnusableValue)
    polished = PolishGaussNewton(steps, x, value);
  // The end by the rule: the fall the Gauss-Newton step from the point
  // promises, and what that step, tried, gains; or, where the polish could
  // not resolve the point, the value's own finite differences
  // (ResolvedWithin, FitEnd.h).
  FitEnd end = stopped ? FitEnd::Stopped : descent == GaussNewtonEnd::Falling ? FitEnd::IterationLimit : FitEnd::Stalled;
  if (Linearise(x, system)) {
    value = system.value;
    if (GaussNewtonStepOf(system, step, &predicted)) {
      double trial[3] = {};
      for (int p = 0; p < Dimension(); ++p) trial[p] = x[p] + step[p];
      const double trialValue = Evaluate(trial, false);
      const double gained = trialValue < NormalEquations::kUnusableValue ? value - trialValue : 0.0;
      end = EndAtPoint(end, AtStationaryPoint(value, predicted, gained, Rounding(value)));
    }
  }
  if (end != FitEnd::Converged && !stopped && polished.end != GaussNewtonEnd::NoStep &&
      polished.recentFall <= kUnresolvedTolerance) {
    // The rule for a point the steps cannot resolve: the rates in their
    // e-folds over the window where they are slower, cB against the
    // factor's 1.
    double scales[3] = {};
    for (int p = 0; p < Dimension(); ++p) scales[p] = std::max(std::fabs(x[p]), p < rates_ ? SlowestRate() : 1.0);
    if (ResolvedWithin([this](const double* point) { return Evaluate(point, false); }, x, Dimension(), value, scales,
                       Rounding(value)))
      end = FitEnd::Converged;
  }
  SetEnd(end, maxSteps);
  return true;
}

std::string ProductExpFit::NoteAt(const double* x, LowerValue lower, double value) {
  // The first-order terms of the expanded product: c0 d exp(-rA t) and
  // c0 cB exp(-rB t).
  const double rates[2] = {RateA(x), x[rates_ - 1]};
  const double amplitudes[2] = {coefOut_[0] * coefOut_[1], coefOut_[0] * coefOut_[2]};
  // Fewer components than the product's two: the plain fit of one, which
  // is the product with a factor of 1 (its curve and coefficients its own).
  FewerFits fewer;
  fewer.value = value;
  fewer.valueWith = [this](int k) {
    std::vector<std::int32_t> curve(static_cast<std::size_t>(N_));
    double rate[2] = {}, coef[3] = {};
    const std::int32_t* data[] = {data_};
    std::int32_t* curves[] = {curve.data()};
    double* coefs[] = {coef};
    const double weight = 1.0;
    MultiExpFit fit(k, nFit_, N_, 1, 1, t_, data, curves, rate, coefs, &weight, io_);
    const double v = fit.Run(ExpFitIterationLimit(k));
    return fit.End() == FitEnd::Stopped || fit.End() == FitEnd::Unevaluable ? std::numeric_limits<double>::quiet_NaN()
                                                                             : v;
  };
  return PoorMinimumNote(rates, amplitudes, 2, times_[0], times_[times_.Count() - 1], lower, &fewer);
}

bool ProductExpFit::FirstPointStart(Start& start) const {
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

bool ProductExpFit::MatchedStart(Start& start) const {
  const int n = times_.Count();
  if (rates_ != 2 || n < 6 || gridRates_.empty()) return false;
  const double first = times_[0], last = times_[n - 1];
  if (!(last > first)) return false;
  const double edge = std::max(std::fabs(first), std::fabs(last));
  // The linear fit at rate r of the columns 1, t, exp(-r t) and exp(r t):
  // its normal equations from sums (closed forms and one pass over the
  // data for each exponential where the times are even), scaled by their
  // diagonal and solved in long double.
  constexpr int kColumns = 4;
  struct Linear {
    double residual = std::numeric_limits<double>::infinity();
    double c[kColumns] = {};
  };
  long double st = 0.0L, stt = 0.0L, sy = 0.0L, sty = 0.0L, syy = 0.0L;
  for (int i = 0; i < n; ++i) {
    const long double t = times_[i], y = y_[static_cast<std::size_t>(i)];
    st += t;
    stt += t * t;
    sy += y;
    sty += t * y;
    syy += y * y;
  }
  const auto timeSum = [&](double rate) {
    if (times_.Even()) return times_.TimeExponentialSum(rate, 1);
    double v = 0.0;
    for (int i = 0; i < n; ++i) v += times_[i] * std::exp(-rate * times_[i]);
    return v;
  };
  const ExponentialSums sums(times_, y_);
  const auto fitAt = [&](double r) {
    Linear out;
    if (!(r > 0.0) || r * edge >= kLargestExponent) return out;
    const long double sd = sums.Sum(r), sg = sums.Sum(-r), td = timeSum(r), tg = timeSum(-r);
    std::vector<long double> a = {static_cast<long double>(n), st, sd, sg,
                                  st, stt, td, tg,
                                  sd, td, sums.Sum(2.0 * r), static_cast<long double>(n),
                                  sg, tg, static_cast<long double>(n), sums.Sum(-2.0 * r)};
    std::vector<long double> b = {sy, sty, sums.Weighted(r), sums.Weighted(-r)};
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
    out.residual = static_cast<double>(syy - explained);
    return out;
  };
  // The best decay of the grid, then golden sections between its
  // neighbours.
  double bestRate = 0.0, best = std::numeric_limits<double>::infinity();
  for (const double r : gridRates_) {
    if (!(r > 0.0) || r == 1.0 / kBriefTau) continue;
    const double value = fitAt(r).residual;
    if (value < best) {
      best = value;
      bestRate = r;
    }
  }
  if (!std::isfinite(best)) return false;
  constexpr int kSteps = 20;
  const double width = std::log(std::pow(10.0, 1.0 / kGridPerDecade));
  const numerics::GoldenMinimum refined = numerics::GoldenSection(
      [&](double logRate) { return fitAt(std::exp(logRate)).residual; }, std::log(bestRate) - width,
      std::log(bestRate) + width, kSteps);
  const double r = std::isfinite(refined.value) && refined.value < best ? std::exp(refined.x) : bestRate;
  const Linear fit = fitAt(r);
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
  const double c0 = 0.5 * (offset - std::copysign(std::sqrt(disc), offset));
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

double ProductExpFit::Run(int maxIter) {
  if (!valid_) return 0.0;
  descents_ = 0;
  if (io_.showText) io_.showText(kFitLoopTextX, kFitLoopTextY, "     ");
  std::vector<Start> scored = ScoreGrid();
  // The start of the series, valued directly, competes with the grid.
  Start series;
  std::copy(point_, point_ + Dimension(), series.point);
  series.value = Objective(series.point);
  if (series.value < NormalEquations::kUnusableValue) scored.push_back(series);
  std::vector<Start> starts = PickStarts(scored);
  // The grid's coarse time constants score a factor on the first point
  // alone poorly beside the product's other shapes: that start, scored at
  // its own time constant, is finished too where it scores below a start
  // the grid picked.
  Start firstPoint;
  if (FirstPointStart(firstPoint)) {
    firstPoint.value = Objective(firstPoint.point);
    const bool among = std::any_of(starts.begin(), starts.end(), [&](const Start& s) { return firstPoint.value < s.value; });
    if (firstPoint.value < NormalEquations::kUnusableValue && (among || starts.empty())) {
      starts.push_back(firstPoint);
      scored.push_back(firstPoint);
    }
  }
  // The grid's coarse rates miss a basin where one factor carries most
  // of the trace alone (its rate between the grid's nodes costs more than
  // another shape fits): one factor at the rate of the best single
  // exponential, refined, and the other on the grid. Such a start is
  // finished last, where it scores below every start the grid picked and
  // all but below the minima the others reached (kSeedAbove).
  const auto lowestPick = std::min_element(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.value < b.value; });
  const double picked = lowestPick == starts.end() ? NormalEquations::kUnusableValue : lowestPick->value;
  for (Start& one : OneExponentialStarts()) {
    one.value = Objective(one.point);
    if (!(one.value < NormalEquations::kUnusableValue)) continue;
    one.onlyBelowKept = true;
    if (one.value < picked) starts.push_back(one);
    scored.push_back(one);
  }
  Start matched;
  if (MatchedStart(matched)) {
    matched.value = Objective(matched.point);
    if (matched.value < NormalEquations::kUnusableValue) {
      matched.onlyBelowKept = true;
      if (matched.value < picked) starts.push_back(matched);
      scored.push_back(matched);
    }
  }
  const Start* lowestStart = nullptr;
  for (const Start& s : scored)
    if (!lowestStart || s.value < lowestStart->value) lowestStart = &s;

  double best = NormalEquations::kUnusableValue;
  double kept[3] = {};
  FitEnd keptEnd = FitEnd::Unevaluable;
  for (const Start& start : starts) {
    double x[3] = {};
    std::copy(start.point, start.point + Dimension(), x);
    double value = Objective(x);
    if (!(value < NormalEquations::kUnusableValue) || (start.onlyBelowKept && !(value < best * (1.0 + kSeedAbove))))
      continue;
    bool finished = Finish(x, value, maxIter, best);
    ++descents_;
    // A finish left on its way (joining an earlier one's minimum, or in a
    // higher basin) is no result, unless it came below the kept one: then
    // it is finished in its turn, so that the lowest value seen is kept.
    if (!finished && value < best) finished = Finish(x, value, maxIter, NormalEquations::kUnusableValue);
    if (!finished) continue;
    if (value < best) {
      best = value;
      std::copy(x, x + Dimension(), kept);
      keptEnd = End();
    }
    if (End() == FitEnd::Stopped) break;
  }
  SetEnd(keptEnd, maxIter);
  if (keptEnd == FitEnd::Unevaluable) return NormalEquations::kUnusableValue;
  std::copy(kept, kept + Dimension(), point_);
  // A start the grid scored below the result (beyond what the sums can
  // tell apart) is a lower value seen, the finishes all having ended
  // higher; a score from sums may owe a low value to rounding where the
  // grid's rates nearly meet, so it counts once the start, valued
  // directly, is lower too.
  double lowestSeen = lowestStart ? lowestStart->value : NormalEquations::kUnusableValue;
  if (lowestStart && lowestSeen < best - kGridScoreMargin * best) {
    Start confirm = *lowestStart;
    lowestSeen = Objective(confirm.point);
  }
  // The factors can trade places (d with cB): the first takes the slower
  // rate, whichever start the kept point came from.
  if (rates_ == 2 && point_[0] > point_[1] && Objective(point_) < NormalEquations::kUnusableValue &&
      std::isfinite(coefOut_[1])) {
    const double d = coefOut_[1];
    std::swap(point_[0], point_[1]);
    point_[2] = d;
  }
  // The outputs of the kept point.
  const double value = Objective(point_);
  const LowerValue lower = keptEnd != FitEnd::Converged                  ? LowerValue::Unknown
                           : lowestSeen < value - kGridScoreMargin * value ? LowerValue::Seen
                                                                         : LowerValue::NotSeen;
  note_ = NoteAt(point_, lower, value);
  const double rateA = RateA(point_);
  const double rateB = point_[rates_ - 1];
  ExtendCurve(rateA, rateB);
  // The fixed time constant goes out as it came in.
  tausOut_[0] = rates_ == 1 ? fixedTau_ : 1.0 / rateA;
  tausOut_[1] = 1.0 / rateB;
  return value;
}

void ProductExpFit::ExtendCurve(double rateA, double rateB) {
  if (N_ == nFit_) return;
  const double c0 = coefOut_[0], d = coefOut_[1], cB = coefOut_[2];
  // Up to and including the first fitted point.
  for (int i = 0; i <= N_ - nFit_; ++i)
    curve_[i] = ClampedCurveValue(c0 * (1.0 + d * std::exp(-rateA * t_[i])) * (1.0 + cB * std::exp(-rateB * t_[i])));
}

void ConvertProductParameters(EntryResults& r) {
  const double amp = r[44], d = r[45], e = r[46], tauA = r[14], tauB = r[15];
  const bool keepFirst = std::fabs(e) < std::fabs(d);
  const double kept = keepFirst ? d : e;
  const double other = keepFirst ? e : d;
  r[14] = keepFirst ? tauA : tauB;
  r[15] = 1.0 / (1.0 / tauA + 1.0 / tauB);
  r[44] = 0.0;
  r[45] = amp * kept;
  r[46] = other * amp * kept;
}

