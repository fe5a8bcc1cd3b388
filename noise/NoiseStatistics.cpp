/*
 * Scores channel models against counts of current levels, and derives those counts, the slice
 * boundaries and the slice statistics from recorded samples. The histogram functions scale samples
 * to levels and count them; the NegLogLik functions take such counts and sum the log probability
 * of each occupied level. The difference models first fill the caller's table with the
 * probabilities of single levels and then combine pairs of its entries, so the table must be
 * filled before a difference is looked up. Functions that read samples check the range first and
 * return false, an empty list or zeros when it does not fit the records.
 */
#include "noise/NoiseStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numerics/SpecialFunctions.h"
#include "core/recording/Recording.h"

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
// Terms of the pf/ps sum below e^-50 do not change a probability.
constexpr double kNegligibleLogTerm = -50.0;

// Both bounds are strict so that ln p and ln(1 - p) stay finite; NaN fails the comparisons too.
bool IsProbability(double p) { return p > 0.0 && p < 1.0; }
bool ValidChannels(int N) { return N >= 1 && N <= kMaxNoiseChannels; }

// ln sum exp(terms) without overflow or underflow of the largest term.
class LogSum {
 public:
  // The sum is kept relative to the largest term so far, so a new maximum rescales it and adds
  // itself as 1. The first term meets sum 0 and simply gives 1. Terms of -infinity and NaN are
  // skipped; with nothing added, Value returns -infinity.
  void Add(double term) {
    if (!(term > kMinusInfinity)) return;
    if (term <= max_) {
      sum_ += std::exp(term - max_);
      return;
    }
    sum_ = sum_ * std::exp(max_ - term) + 1.0;
    max_ = term;
  }
  double Value() const { return sum_ > 0.0 ? max_ + std::log(sum_) : kMinusInfinity; }

 private:
  double max_ = kMinusInfinity;
  double sum_ = 0.0;
};

// The counts array must hold kmax - kmin + 1 entries. Empty levels are skipped not just for speed:
// 0 times a log probability of -infinity would be NaN and spoil the sum. An occupied level that
// the model cannot reach makes the score +infinity.
double NegLogLik(int kmin, int kmax, const int* counts, auto&& lnProb) {
  double sum = 0.0;
  for (int k = kmin; k <= kmax; ++k) {
    const int c = counts[k - kmin];
    if (c > 0) sum -= c * lnProb(k);
  }
  return sum;
}

// Only |k| matters, since a difference and its negative are equally likely. For top = 2 and k = -1
// the pairs are T[1] + T[0] and T[2] + T[1]. The size check keeps a table filled for fewer levels
// from being read past its end.
double LnProbDifference(const std::vector<double>& table, int top, int k) {
  const int d = std::abs(k);
  if (d > top || top >= static_cast<int>(table.size())) return kMinusInfinity;
  LogSum sum;
  for (int j = d; j <= top; ++j) sum.Add(table[static_cast<std::size_t>(j)] + table[static_cast<std::size_t>(j - d)]);
  return sum.Value();
}

// The scale (pA per sample unit) and sample interval of the series of record first.
struct SeriesUnits {
  double u = 0.0;
  double dt = 0.0;
};

// The factor 1e12 takes the series scale to pA. A record that belongs to no series gives zeros for
// both units.
SeriesUnits UnitsOf(const Recording& rec, int channel, int first) {
  const int s = rec.FindSeriesOfEntry(first);
  if (s < 0 || s >= rec.GetSeriesCount()) return {};
  return {rec.GetSeriesScale(s, channel) * 1e12, rec.GetSeries(s).SampleTime};
}

const std::int32_t* Samples(const Recording& rec, int channel, int e) { return rec.GetEntry(e).GetData(channel); }

// The nearest level to h, for |h| within the histogram limit.
int LevelOf(double h) { return static_cast<int>(std::lround(h)); }

// NaN fails this comparison as well, so a level that is not a number is refused together with
// those that are too large.
bool WithinLevelLimit(double h) { return std::fabs(h) < static_cast<double>(kMaxHistogramLevels); }

void SizeCounts(LevelCounts& out) {
  out.counts.assign(static_cast<std::size_t>(out.kmax - out.kmin + 1), 0);
}

}  // namespace

// --- likelihoods ---

double LnProbPfPs(int N, int k, double pf, double ps) {
  if (k < 0 || N < 0 || k > 2 * static_cast<long long>(N)) return kMinusInfinity;
  const double lnps = std::log(ps), lnqs = std::log(1.0 - ps);
  const double lnpf = std::log(pf), lnqf = std::log(1.0 - pf);
  auto L = [&](int m) {
    return LogBinomialFromTable(2 * m, k) + LogBinomialFromTable(N, m) + m * lnps + (N - m) * lnqs + k * lnpf +
           (2 * m - k) * lnqf;
  };
  // L is concave in m (both log binomial coefficients are), so the terms
  // above e^-50 form one run around the largest: find it by bisection on
  // the sign of L(m + 1) - L(m) and sum outwards. With many channels this
  // costs the width of the run instead of N terms per level.
  const int lowest = (k + 1) / 2;
  int a = lowest, b = N;
  while (a < b) {
    const int mid = a + (b - a) / 2;
    if (L(mid + 1) > L(mid)) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  double sum = 0.0;
  for (int m = a; m >= lowest; --m) {
    const double term = L(m);
    // The cut is absolute, not relative to the peak. If even the largest term is no more than
    // e^-50, both loops stop at once and the level counts as impossible. The negated comparison
    // also stops on NaN.
    if (!(term > kNegligibleLogTerm)) break;
    sum += std::exp(term);
  }
  for (int m = a + 1; m <= N; ++m) {
    const double term = L(m);
    if (!(term > kNegligibleLogTerm)) break;
    sum += std::exp(term);
  }
  return sum > 0.0 ? std::log(sum) : kMinusInfinity;
}

double NegLogLikPfPs(int N, double pf, double ps, int kmin, int kmax, const int* counts) {
  if (!ValidChannels(N) || !IsProbability(pf) || !IsProbability(ps)) return kImpossibleFit;
  return NegLogLik(kmin, kmax, counts, [&](int k) { return LnProbPfPs(N, k, pf, ps); });
}

double LnBinomialProb(int N, int k, double lnp, double lnq) {
  // Levels the model cannot reach have probability 0 (the coefficient
  // table would give them ln C = 0 and a "probability" above 1).
  if (k < 0 || k > N) return kMinusInfinity;
  return LogBinomialFromTable(N, k) + k * lnp + (N - k) * lnq;
}

double NegLogLikBinomial(int N, double p, int kmin, int kmax, const int* counts) {
  if (!ValidChannels(N) || !IsProbability(p)) return kImpossibleFit;
  const double lnp = std::log(p), lnq = std::log(1.0 - p);
  return NegLogLik(kmin, kmax, counts, [&](int k) { return LnBinomialProb(N, k, lnp, lnq); });
}

double NegLogLikBinomialDifference(int N, double p, int kmin, int kmax, const int* counts,
                                   std::vector<double>& table) {
  if (!ValidChannels(N) || !IsProbability(p)) return kImpossibleFit;
  const double lnp = std::log(p), lnq = std::log(1.0 - p);
  // Resizing the caller's vector lets repeated evaluations in a fit reuse its storage. Each entry
  // is computed once here, and each occupied difference then costs one pass over the table.
  table.resize(static_cast<std::size_t>(N) + 1);
  for (int j = 0; j <= N; ++j) table[static_cast<std::size_t>(j)] = LnBinomialProb(N, j, lnp, lnq);
  return NegLogLik(kmin, kmax, counts, [&](int k) { return LnProbBinomialDifference(table, N, k); });
}

double NegLogLikPfPsDifference(int N, double pf, double ps, int kmin, int kmax, const int* counts,
                               std::vector<double>& table) {
  if (!ValidChannels(N) || !IsProbability(pf) || !IsProbability(ps)) return kImpossibleFit;
  // One available channel can add two openings, so levels run to 2N and the table needs 2N + 1
  // entries; the lookup walks to the same top.
  table.resize(2 * static_cast<std::size_t>(N) + 1);
  for (int j = 0; j <= 2 * N; ++j) table[static_cast<std::size_t>(j)] = LnProbPfPs(N, j, pf, ps);
  return NegLogLik(kmin, kmax, counts, [&](int k) { return LnProbPfPsDifference(table, N, k); });
}

double LnProbBinomialDifference(const std::vector<double>& table, int N, int k) {
  return LnProbDifference(table, N, k);
}

double LnProbPfPsDifference(const std::vector<double>& table, int N, int k) {
  if (N < 0) return kMinusInfinity;
  return LnProbDifference(table, 2 * N, k);
}

// The quotient product / previous is the partner probability that goes with the old value. With
// product 0.4, a previous 0.8 gives 0.5 and is kept, while a previous 0.4 gives 1.0, too near the
// edge, so both start at sqrt(0.4), about 0.63.
double PfPsStartValue(double previous, double product, int flag) {
  if (flag != 0 && previous >= 0.03 && previous <= 0.97) {
    const double other = product / previous;
    if (other >= 0.03 && other <= 0.97) return previous;
  }
  return std::sqrt(product);
}

// --- histograms ---

bool ValidSliceRange(const Recording& rec, int channel, const SliceRange& range) {
  if (range.first < 0 || range.last < range.first || range.last >= rec.GetEntryCount()) return false;
  if (range.start < 0 || range.end < range.start) return false;
  // Each record is checked because lengths may differ; the shortest one limits the range.
  for (int e = range.first; e <= range.last; ++e)
    if (range.end >= rec.GetEntry(e).GetNumPoints(channel)) return false;
  return true;
}

bool LevelHistogram(const Recording& rec, int channel, double i, const SliceRange& range, double leak,
                    LevelCounts& out) {
  out = {};
  if (!ValidSliceRange(rec, channel, range) || i == 0.0 || !std::isfinite(i)) return false;
  const double u = UnitsOf(rec, channel, range.first).u;
  auto level = [&](std::int32_t x) { return (u * x - leak) / i; };
  // The first pass finds the extremes and the moments, the second counts, since the array cannot
  // be sized before the extremes are known. The moments use the unrounded levels, negative ones
  // included, so they differ from those of the counts.
  double lo = 0.0, hi = 0.0, sum = 0.0, squares = 0.0;
  bool any = false;
  for (int e = range.first; e <= range.last; ++e) {
    const std::int32_t* x = Samples(rec, channel, e);
    for (int j = range.start; j <= range.end; ++j) {
      const double h = level(x[j]);
      if (!WithinLevelLimit(h)) return false;
      lo = any ? std::min(lo, h) : h;
      hi = any ? std::max(hi, h) : h;
      any = true;
      sum += h;
      squares += h * h;
    }
  }
  out.kmin = std::max(0, LevelOf(lo));
  out.kmax = std::max(0, LevelOf(hi));
  if (out.kmax - out.kmin >= kMaxHistogramLevels) return false;
  SizeCounts(out);
  for (int e = range.first; e <= range.last; ++e) {
    const std::int32_t* x = Samples(rec, channel, e);
    // Rounding keeps order, so each index falls inside the array sized from lo and hi. Levels
    // -1.2, 0.4 and 2.6 give kmin 0, kmax 3 and counts 2, 0, 0, 1.
    for (int j = range.start; j <= range.end; ++j)
      ++out.counts[static_cast<std::size_t>(std::max(0, LevelOf(level(x[j]))) - out.kmin)];
  }
  const double n = static_cast<double>(range.Records()) * range.Points();
  out.mean = sum / n;
  out.variance = squares / n - out.mean * out.mean;
  return true;
}

bool DifferenceHistogram(const Recording& rec, int channel, double i, const SliceRange& range, double leak,
                         LevelCounts& out) {
  out = {};
  if (!ValidSliceRange(rec, channel, range) || range.Records() < 2 || i == 0.0 || !std::isfinite(i)) return false;
  const double u = UnitsOf(rec, channel, range.first).u;
  auto level = [&](int e, int j) { return (u * Samples(rec, channel, e)[j] - leak) / i; };
  double sum = 0.0, squares = 0.0, top = 0.0;
  // Points form the outer loop so that each sample meets the same point of the record before it.
  // Levels 1.2, 3.0 and 2.9 differ by 1.8 and 0.1, which are counted at 2 and 0.
  for (int j = range.start; j <= range.end; ++j) {
    double previous = level(range.first, j);
    if (!WithinLevelLimit(previous)) return false;
    sum += previous;
    for (int e = range.first + 1; e <= range.last; ++e) {
      const double h = level(e, j);
      const double d = std::fabs(h - previous);
      if (!WithinLevelLimit(h) || !WithinLevelLimit(d)) return false;
      top = std::max(top, d);
      sum += h;
      squares += d * d;
      previous = h;
    }
  }
  out.kmin = 0;
  out.kmax = LevelOf(top);
  SizeCounts(out);
  for (int j = range.start; j <= range.end; ++j)
    for (int e = range.first + 1; e <= range.last; ++e)
      ++out.counts[static_cast<std::size_t>(LevelOf(std::fabs(level(e, j) - level(e - 1, j))))];
  const double P = range.Points();
  out.mean = sum / (range.Records() * P);
  // The difference of two independent samples has twice the variance of one, hence the 2; R
  // records give R - 1 differences per point.
  out.variance = squares / (2.0 * (range.Records() - 1) * P);
  return true;
}

// --- slices ---

std::vector<int> FindSlices(const Recording& rec, int channel, int nSlices, int i1, int i2, int first, int last) {
  if (nSlices < 1 || !ValidSliceRange(rec, channel, {first, last, i1, i2})) return {};
  std::vector<double> a(static_cast<std::size_t>(i2 - i1 + 1), 0.0);
  for (int e = first; e <= last; ++e) {
    const std::int32_t* x = Samples(rec, channel, e);
    for (int i = i1; i <= i2; ++i) a[static_cast<std::size_t>(i - i1)] += x[i];
  }
  for (double& v : a) v /= last - first + 1;
  const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
  // Sample units suffice here, because the threshold comes from the same averaged trace and the
  // scale would cancel.
  const double t = (*hi - *lo) / nSlices;
  std::vector<int> boundaries{i1};
  double r = a.front();
  for (int i = i1 + 1; i <= i2; ++i) {
    const double v = a[static_cast<std::size_t>(i - i1)];
    // The comparison is with the mean at the last boundary, not at the previous point, so a slow
    // drift adds up until it cuts. Means 0, 1, 2, 3, 4 with nSlices = 2 give a threshold of 2 and
    // a cut at the fourth point. A flat trace is never cut, since the test is strict, and a trace
    // that rises and falls can give more than nSlices slices.
    if (std::fabs(v - r) > t) {
      boundaries.push_back(i);
      r = v;
    }
  }
  boundaries.push_back(i2);
  return boundaries;
}

namespace {

SliceStatistics StatisticsOf(const Recording& rec, int channel, const SliceRange& range, double leak,
                             bool differences) {
  SliceStatistics out;
  if (!ValidSliceRange(rec, channel, range)) return out;
  const SeriesUnits units = UnitsOf(rec, channel, range.first);
  const double R = range.Records(), P = range.Points();
  // The midpoint of the slice in ms: points 10..19 at 0.1 ms lie around 14.5, thus 1.45 ms. The
  // cast comes before the addition so that large indices cannot overflow int.
  out.time = units.dt * 1000.0 * (static_cast<double>(range.start) + range.end) / 2.0;
  double sum = 0.0, squares = 0.0;
  for (int j = range.start; j <= range.end; ++j) {
    double previous = 0.0;
    for (int e = range.first; e <= range.last; ++e) {
      const double y = units.u * Samples(rec, channel, e)[j] - leak;
      sum += y;
      if (!differences) {
        squares += y * y;
      } else if (e > range.first) {
        // The first record at each point has no predecessor and only enters the mean, so the
        // starting value of previous is never used.
        squares += (y - previous) * (y - previous);
      }
      previous = y;
    }
  }
  out.mean = sum / (R * P);
  if (!differences) {
    out.variance = squares / (R * P) - out.mean * out.mean;
  } else {
    out.variance = R > 1 ? squares / (2.0 * (R - 1) * P) : 0.0;
  }
  return out;
}

}  // namespace

SliceStatistics SliceMeanVariance(const Recording& rec, int channel, const SliceRange& range, double leak) {
  return StatisticsOf(rec, channel, range, leak, false);
}

SliceStatistics SliceMeanVarianceFromDifferences(const Recording& rec, int channel, const SliceRange& range,
                                                 double leak) {
  return StatisticsOf(rec, channel, range, leak, true);
}
