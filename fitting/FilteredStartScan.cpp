#include "fitting/FilteredStartScan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <utility>

#include "core/numerics/FastFourierTransform.h"
#include "core/numerics/SmallCholesky.h"
#include "fitting/FitTimes.h"
#include "fitting/TauGrid.h"

namespace {

// Zeros ahead of a column's input, so that a filter that starts from the
// mean of its first samples (the Bessel filter) starts at rest.
constexpr int kRestLead = 16;
// Local minima of the score closer than this many samples count once;
// each brings the starts this far beside it.
constexpr int kMinimaApart = 3;
constexpr int kBeside = 1;
// A Cholesky pivot below this part of its diagonal entry: the columns are
// (numerically) dependent and the set is not scored there.
constexpr long double kDependentPart = 1e-14L;

constexpr double kNoScore = std::numeric_limits<double>::infinity();

// The points of a column kept as filtered, at least: past them the filter
// has settled on the exponential (a gain times it), whose sums are closed
// forms and running sums. The column is kept at least this many periods
// of the corner and this many times the filter's reach.
constexpr int kHeadPoints = 1 << 12;
constexpr double kHeadPeriods = 64.0;
constexpr int kHeadReaches = 8;
// An exponential below this at the end of the head is taken as 0 beyond
// it (its gain cannot be read there).
constexpr double kTailUnderflow = 1e-250;

// Grid points per component count; the combinations of n of them are the
// rate sets (24, 120, 165 and 70 sets). Neighbouring time constants lie a
// factor of 1.5 to 4 apart over a window of a few thousand samples.
int GridSize(int components) {
  switch (components) {
    case 1: return 24;
    case 2: return 16;
    case 3: return 11;
    case 4: return 8;
    default: return 0;
  }
}

std::size_t Index(int i) { return static_cast<std::size_t>(i); }

// Every (s, rate set) scored from the products of the set's columns with
// each other (gram) and with the samples (right): the sum of squares left
// by the linear least-squares offset and amplitudes.
class SetScorer {
 public:
  // columns: the step (0) and one per distinct rate (1..), sets as lists of
  // those column numbers.
  SetScorer(int columns, std::vector<std::vector<int>> sets) : columns_(columns), sets_(std::move(sets)) {
    std::size_t widest = 0;
    for (const auto& set : sets_) widest = std::max(widest, set.size() + 1);
    x_.resize(widest);
    picked_.resize(widest);
  }
  std::size_t Sets() const { return sets_.size(); }

  // values[k] receives the score of set k (kNoScore where its columns are
  // dependent here). gram is columns x columns (the upper triangle read),
  // right the columns' products with the samples, zz the samples' own sum
  // of squares.
  void Score(const long double* gram, const double* right, long double zz, std::vector<double>& values) {
    values.resize(sets_.size());
    for (std::size_t k = 0; k < sets_.size(); ++k) values[k] = ScoreOne(gram, right, zz, sets_[k]);
  }

 private:
  double ScoreOne(const long double* gram, const double* right, long double zz, const std::vector<int>& set) {
    const int m = static_cast<int>(set.size()) + 1;
    if (m > Factor::kMost) return kNoScore;
    picked_[0] = 0;
    for (int j = 1; j < m; ++j) picked_[Index(j)] = set[Index(j - 1)];
    const auto g = [&](int p, int q) {
      const int a = std::min(picked_[Index(p)], picked_[Index(q)]);
      const int b = std::max(picked_[Index(p)], picked_[Index(q)]);
      return gram[Index(a) * Index(columns_) + Index(b)];
    };
    // The set's gram matrix factored level by level, and the forward
    // solution of the right-hand side: the score is zz - y'y.
    long double explained = 0.0L;
    for (int p = 0; p < m; ++p) {
      for (int q = 0; q < p; ++q) row_[Index(q)] = g(q, p);
      if (!factor_.SetLevel(p, row_.data(), g(p, p), kDependentPart)) return kNoScore;
      x_[Index(p)] = factor_.Forward(p, right[picked_[Index(p)]], x_.data());
      explained += x_[Index(p)] * x_[Index(p)];
    }
    const long double left = zz - explained;
    return left > 0.0L ? static_cast<double>(left) : 0.0;
  }

  using Factor = numerics::SmallCholesky<long double, 32>;
  int columns_;
  std::vector<std::vector<int>> sets_;
  Factor factor_;
  std::array<long double, Factor::kMost> row_{};
  std::vector<long double> x_;
  std::vector<int> picked_;
};

// The distinct rates of the sets, and each set as column numbers (the
// step is column 0).
void ColumnsOfSets(const std::vector<std::vector<double>>& rateSets, std::vector<double>& rates,
                   std::vector<std::vector<int>>& sets) {
  for (const auto& rateSet : rateSets) {
    std::vector<int> set;
    for (double rate : rateSet) {
      auto found = std::find(rates.begin(), rates.end(), rate);
      if (found == rates.end()) found = rates.insert(rates.end(), rate);
      set.push_back(1 + static_cast<int>(found - rates.begin()));
    }
    sets.push_back(std::move(set));
  }
}

// The products with the samples, for every start at once: right[s] =
// sum over i of z[i] column[i - s + ahead], column holding the response to
// a step at 0 from `ahead` samples before it on.
class Correlator {
 public:
  // z: count samples (a part of the window, the rest counted as 0).
  Correlator(const double* z, std::size_t count, int columnLength) {
    n_ = 1;
    while (n_ < count + static_cast<std::size_t>(columnLength)) n_ *= 2;
    zf_.assign(2 * n_, 0.0);
    for (std::size_t i = 0; i < count; ++i) zf_[2 * i] = z[i];
    numerics::ComplexFft(zf_.data(), n_, -1);
    work_.resize(2 * n_);
  }
  // out[s - first] for s = first..last; `ahead` counts the part's first
  // sample too (the column's first value meets sample s - ahead).
  void Correlate(const std::vector<double>& column, int ahead, int first, int last, double* out) {
    std::fill(work_.begin(), work_.end(), 0.0);
    for (std::size_t k = 0; k < column.size(); ++k) work_[2 * k] = column[k];
    numerics::ComplexFft(work_.data(), n_, -1);
    // Z times the conjugate of C: the correlation's transform.
    for (std::size_t f = 0; f < n_; ++f) {
      const double zr = zf_[2 * f], zi = zf_[2 * f + 1];
      const double cr = work_[2 * f], ci = work_[2 * f + 1];
      work_[2 * f] = zr * cr + zi * ci;
      work_[2 * f + 1] = zi * cr - zr * ci;
    }
    numerics::ComplexFft(work_.data(), n_, 1);
    const long long size = static_cast<long long>(n_);
    for (int s = first; s <= last; ++s) {
      const long long lag = ((static_cast<long long>(s) - ahead) % size + size) % size;
      out[s - first] = work_[2 * static_cast<std::size_t>(lag)] / static_cast<double>(n_);
    }
  }

 private:
  std::size_t n_ = 1;
  std::vector<double> zf_;
  std::vector<double> work_;
};

// The points past the step that the scan keeps of each filtered column:
// the whole window where it is short.
int HeadPoints(const FilteredStartScan& scan, const FilterReach& reach) {
  double points = kHeadPoints;
  if (scan.fc > 0.0) points = std::max(points, kHeadPeriods / scan.fc);
  // The recursive filter reads every earlier sample; its settling is the
  // corner's periods above.
  if (reach.before != std::numeric_limits<int>::max())
    points = std::max(points, kHeadReaches * (static_cast<double>(reach.before) + reach.after));
  return points < scan.points ? static_cast<int>(points) : scan.points;
}

// A filtered column of the scan: kept as filtered over its head, and past
// it gain * exp(-rate * u), u counted from the step (the filter has settled
// on the exponential; the step's column holds its level).
struct ScanColumn {
  std::vector<double> head;
  // head[0] holds u = -lead.
  int lead = 0;
  double rate = 0.0;
  double gain = 0.0;

  // The points past the step that the head holds.
  int HeadEnd() const { return static_cast<int>(head.size()) - lead; }
  double At(int u) const {
    if (u < HeadEnd()) return head[Index(u + lead)];
    return gain == 0.0 ? 0.0 : gain * std::exp(-rate * u);
  }
  // Reads the gain from the head's last point.
  void SettleTail() {
    const int last = HeadEnd() - 1;
    const double decay = std::exp(-rate * last);
    gain = decay > kTailUnderflow ? head[Index(last + lead)] / decay : 0.0;
  }
};

// Sum over u = from..to of exp(-rho u), in closed form.
long double GeometricSum(long double rho, int from, int to) {
  if (to < from) return 0.0L;
  const long double count = static_cast<long double>(to) - from + 1;
  if (rho == 0.0L) return count;
  return std::exp(-rho * from) * (std::expm1(-rho * count) / std::expm1(-rho));
}

// The products of two columns over u = from..to.
long double ColumnProducts(const ScanColumn& p, const ScanColumn& q, int from, int to) {
  long double g = 0.0L;
  const int headEnd = std::min(p.HeadEnd(), q.HeadEnd());
  for (int u = from; u <= std::min(to, headEnd - 1); ++u)
    g += static_cast<long double>(p.head[Index(u + p.lead)]) * q.head[Index(u + q.lead)];
  if (to >= headEnd && p.gain != 0.0 && q.gain != 0.0)
    g += static_cast<long double>(p.gain) * q.gain *
         GeometricSum(static_cast<long double>(p.rate) + q.rate, std::max(from, headEnd), to);
  return g;
}

// tails[j - lo] = sum over i = j..N-1 of z[i] exp(-rate (i - j)), for
// j = lo..hi (0 at and past N): the samples' products with a settled tail.
std::vector<long double> TailSums(const std::vector<double>& z, double rate, int lo, int hi) {
  const int N = static_cast<int>(z.size());
  std::vector<long double> tails(Index(std::max(hi - lo + 1, 0)), 0.0L);
  const long double q = std::exp(-static_cast<long double>(rate));
  long double t = 0.0L;
  for (int j = N - 1; j >= lo; --j) {
    t = z[Index(j)] + q * t;
    if (j <= hi) tails[Index(j - lo)] = t;
  }
  return tails;
}

}  // namespace

std::vector<std::vector<double>> FilteredScanRateSets(int components, int points) {
  std::vector<std::vector<double>> sets;
  if (components < 1 || points < 1) return sets;
  const int k = GridSize(components);
  if (k == 0) {
    for (int shift = 0; shift < 3; ++shift) {
      std::vector<double> rates(Index(components));
      ExpSeriesStartRates(components, points, rates.data(), shift);
      sets.push_back(std::move(rates));
    }
    return sets;
  }
  // The filtered fit's time constants (samples): far beyond the window a
  // component is a slope.
  std::vector<double> grid;
  for (const double tau :
       tau_grid::Spanning(tau_grid::kFilteredShortest, tau_grid::kFilteredLongestPerPoint * points, k))
    grid.push_back(1.0 / tau);
  // The combinations in lexicographic order of their grid indexes.
  std::vector<int> pick(Index(components));
  std::iota(pick.begin(), pick.end(), 0);
  for (;;) {
    std::vector<double> rates;
    for (int i : pick) rates.push_back(grid[Index(i)]);
    sets.push_back(std::move(rates));
    int j = components - 1;
    while (j >= 0 && pick[Index(j)] == k - components + j) --j;
    if (j < 0) break;
    ++pick[Index(j)];
    for (int q = j + 1; q < components; ++q) pick[Index(q)] = pick[Index(q - 1)] + 1;
  }
  return sets;
}

std::vector<ScoredStart> ScoreFilteredStarts(const FilteredStartScan& scan, int most, int setsPerStart,
                                             const std::function<bool()>& interrupted) {
  const int N = scan.points;
  if (!scan.data || N < 1 || most < 1 || setsPerStart < 1 || scan.firstStart < 0 || scan.lastStart >= N ||
      scan.firstStart > scan.lastStart)
    return {};
  const std::vector<std::vector<double>> rateSets = FilteredScanRateSets(scan.components, N);
  std::vector<double> rates;
  std::vector<std::vector<int>> sets;
  ColumnsOfSets(rateSets, rates, sets);
  const int columns = 1 + static_cast<int>(rates.size());
  SetScorer scorer(columns, sets);

  std::vector<double> z(Index(N));
  long double zz = 0.0L;
  for (int i = 0; i < N; ++i) {
    z[Index(i)] = scan.data[i] - scan.level;
    zz += static_cast<long double>(z[Index(i)]) * z[Index(i)];
  }
  const int count = scan.lastStart - scan.firstStart + 1;
  std::vector<double> profile(Index(count), kNoScore);
  std::vector<double> values;
  std::vector<long double> gram(Index(columns) * Index(columns));
  std::vector<double> right(Index(columns));
  const auto keepBest = [&](int s) {
    scorer.Score(gram.data(), right.data(), zz, values);
    const auto best = std::min_element(values.begin(), values.end());
    if (best == values.end() || !(*best < kNoScore)) return;
    profile[Index(s - scan.firstStart)] = *best;
  };

  // Long passes over the window: the user is asked between them.
  const auto ask = [&] { return interrupted && interrupted(); };
  const auto rateOf = [&](int c) { return c == 0 ? 0.0 : rates[Index(c - 1)]; };

  // On a long window the columns are kept as filtered only over their
  // head; past it each is a settled exponential, so that the scan's memory
  // does not grow with the window.
  const FilterReach reach = FilterReachOf(scan.filter, scan.fc);
  const int ahead = std::clamp(reach.after, 0, N);
  const int headPoints = HeadPoints(scan, reach);
  const bool settled = headPoints < N;
  // The samples' products with each column's settled tail, for the starts
  // (tails[c][s - firstStart]): sums over the samples from s + headPoints on.
  std::vector<std::vector<long double>> tails(Index(columns));
  const auto tailRight = [&](const ScanColumn& column, int c, int s) {
    if (!settled || column.gain == 0.0 || s + headPoints > N - 1) return 0.0L;
    return static_cast<long double>(column.gain) * std::exp(-static_cast<long double>(column.rate) * headPoints) *
           tails[Index(c)][Index(s - scan.firstStart)];
  };
  if (settled) {
    for (int c = 0; c < columns && !ask(); ++c)
      tails[Index(c)] =
          TailSums(z, rateOf(c), scan.firstStart + headPoints, std::min(scan.lastStart + headPoints, N - 1));
    if (ask()) return {};
  }

  // The columns of a start on the first sample, over the window.
  std::vector<ScanColumn> firstColumns;
  const auto firstSums = [&] {
    for (int p = 0; p < columns; ++p) {
      ask();
      const ScanColumn& cp = firstColumns[Index(p)];
      long double r = 0.0L;
      for (int i = 0; i < cp.HeadEnd(); ++i) r += static_cast<long double>(cp.head[Index(i)]) * z[Index(i)];
      right[Index(p)] = static_cast<double>(r + tailRight(cp, p, 0));
      for (int q = p; q < columns; ++q)
        gram[Index(p) * Index(columns) + Index(q)] = ColumnProducts(cp, firstColumns[Index(q)], 0, N - 1);
    }
  };

  // A start on the first sample: the filter holds the model's first value
  // ahead of the window; the columns are the filtered ones (the offset) and
  // exponentials, each with its first value ahead.
  if (scan.firstStart == 0) {
    // Filtered with what the filter reads past the head.
    const int filtered = settled ? std::min(N, headPoints + ahead) : N;
    std::vector<double> input(Index(filtered)), output(Index(filtered));
    firstColumns.resize(Index(columns));
    for (int c = 0; c < columns; ++c) {
      ask();
      for (int i = 0; i < filtered; ++i) input[Index(i)] = c == 0 ? 1.0 : std::exp(-rates[Index(c - 1)] * i);
      FilterDoublesAfterLevel(scan.filter, scan.fc, 1.0, input.data(), output.data(), filtered);
      ScanColumn& column = firstColumns[Index(c)];
      column.head.assign(output.begin(), output.begin() + headPoints);
      column.rate = rateOf(c);
      if (settled) column.SettleTail();
    }
    firstSums();
    keepBest(0);
  }

  // Starts after the first sample: the columns of a step at 0, from the
  // filter's reach ahead of it on, moved by s.
  const int first = std::max(scan.firstStart, 1);
  std::vector<ScanColumn> shifted;
  std::vector<std::vector<double>> rightOf;  // [column][s - first]
  // The products of the moved columns over the window, i = 0..N-1, that
  // is u = i - s from max(-s, -ahead) to N-1-s.
  const auto shiftedSums = [&](int s) {
    for (int p = 0; p < columns; ++p)
      for (int q = p; q < columns; ++q) {
        if (q == p) ask();
        gram[Index(p) * Index(columns) + Index(q)] =
            ColumnProducts(shifted[Index(p)], shifted[Index(q)], std::max(-s, -ahead), N - 1 - s);
      }
  };
  if (first <= scan.lastStart) {
    const int lead = kRestLead + 2 * ahead;
    const int length = headPoints + ahead;
    const int total = lead + length;
    std::vector<double> input(Index(total)), output(Index(total));
    // The samples the heads meet at the starts (all of them where the
    // columns are whole).
    const int base = settled ? std::max(0, first - ahead) : 0;
    const int end = settled ? std::min(N, scan.lastStart + headPoints) : N;
    Correlator correlator(z.data() + base, Index(end - base), length);
    shifted.resize(Index(columns));
    rightOf.assign(Index(columns), std::vector<double>(Index(scan.lastStart - first + 1)));
    for (int c = 0; c < columns && !ask(); ++c) {
      // input index k holds time k - lead.
      for (int k = 0; k < total; ++k) {
        const int u = k - lead;
        input[Index(k)] = u < 0 ? 0.0 : c == 0 ? 1.0 : std::exp(-rates[Index(c - 1)] * u);
      }
      FilterDoubles(scan.filter, scan.fc, input.data(), output.data(), total);
      ScanColumn& column = shifted[Index(c)];
      column.head.assign(output.begin() + (lead - ahead), output.begin() + (lead - ahead) + length);
      column.lead = ahead;
      column.rate = rateOf(c);
      correlator.Correlate(column.head, ahead + base, first, scan.lastStart, rightOf[Index(c)].data());
      if (settled) {
        column.SettleTail();
        for (int s = first; s <= scan.lastStart; ++s) {
          double& r = rightOf[Index(c)][Index(s - first)];
          r = static_cast<double>(r + tailRight(column, c, s));
        }
      }
    }
    // Stopped while the columns were formed: nothing to score them with.
    if (ask()) return {};
    // Running sums while s falls from the last start.
    const int last = scan.lastStart;
    shiftedSums(last);
    std::vector<double> entering(Index(columns)), leaving(Index(columns));
    for (int s = last; s >= first; --s) {
      if (s < last) {
        for (int c = 0; c < columns; ++c) {
          entering[Index(c)] = shifted[Index(c)].At(N - 1 - s);
          if (s + 1 <= ahead) leaving[Index(c)] = shifted[Index(c)].At(-(s + 1));
        }
        for (int p = 0; p < columns; ++p)
          for (int q = p; q < columns; ++q) {
            long double& g = gram[Index(p) * Index(columns) + Index(q)];
            g += static_cast<long double>(entering[Index(p)]) * entering[Index(q)];
            if (s + 1 <= ahead) g -= static_cast<long double>(leaving[Index(p)]) * leaving[Index(q)];
          }
      }
      for (int c = 0; c < columns; ++c) right[Index(c)] = rightOf[Index(c)][Index(s - first)];
      keepBest(s);
      if (ask()) break;
    }
  }

  // The lowest local minima of the profile, apart from each other.
  std::vector<int> minima;
  for (int k = 0; k < count; ++k) {
    const double v = profile[Index(k)];
    if (!(v < kNoScore)) continue;
    if (k > 0 && profile[Index(k - 1)] < v) continue;
    if (k + 1 < count && profile[Index(k + 1)] < v) continue;
    minima.push_back(k);
  }
  std::stable_sort(minima.begin(), minima.end(),
                   [&](int a, int b) { return profile[Index(a)] < profile[Index(b)]; });
  std::vector<int> taken;
  for (int k : minima) {
    if (static_cast<int>(taken.size()) >= most) break;
    if (std::any_of(taken.begin(), taken.end(), [k](int t) { return std::abs(t - k) < kMinimaApart; })) continue;
    taken.push_back(k);
  }
  // The best rate sets at each and at the starts beside it, scored again
  // there: the grid's best start can lie a sample off the fit's, whose
  // rates the grid shows less well.
  std::vector<ScoredStart> starts;
  for (int k : taken)
    for (int s = scan.firstStart + k - kBeside; s <= scan.firstStart + k + kBeside; ++s) {
      if (s < scan.firstStart || s > scan.lastStart || !(profile[Index(s - scan.firstStart)] < kNoScore)) continue;
      if (s == 0) {
        firstSums();
      } else {
        shiftedSums(s);
        for (int c = 0; c < columns; ++c) right[Index(c)] = rightOf[Index(c)][Index(s - first)];
      }
      scorer.Score(gram.data(), right.data(), zz, values);
      std::vector<int> order(values.size());
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return values[Index(a)] < values[Index(b)]; });
      for (int j = 0; j < setsPerStart && j < static_cast<int>(order.size()); ++j) {
        const int set = order[Index(j)];
        if (!(values[Index(set)] < kNoScore)) break;
        starts.push_back({s, rateSets[Index(set)], values[Index(set)]});
      }
    }
  return starts;
}
