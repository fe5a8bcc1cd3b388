// The search of the Gaussian fit of an amplitude histogram
// (AmpHistoGaussSearch.h): the start read off the histogram, the grid of
// equally spaced starts, the descents and the moves of single components.
#include "fitting/AmpHistoGaussSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

#include "core/numerics/SmallCholesky.h"

namespace {

constexpr std::size_t Z(int i) { return static_cast<std::size_t>(i); }

// Starts of the grid taken to the bottom of their basins.
constexpr int kFinishedGridStarts = 4;
// Positions of the grid along the bins (first mean and spacing each), and
// the widths of its ladder: sigma from one grid step up by sqrt(2) to a
// quarter of the range.
constexpr int kGridPositions = 100;
constexpr double kSigmaFactor = std::numbers::sqrt2;
// A Gaussian is taken as 0 beyond this many sigmas.
constexpr double kKernelSigmas = 8.0;
// Gauss-Newton steps of one descent.
constexpr int kDescentSteps = 200;

// The sum of squares of a parameter vector of the model, as a problem of
// damped Gauss-Newton steps: the residuals are the counts less the sum (or,
// in the log fit, the log10 of their ratio), the columns the derivatives of
// the sum by the parameters.
class GaussProblem : public GaussNewtonProblem {
 public:
  GaussProblem(const AmpHistoGaussModel& model, bool logFit)
      : model_(model), x_(model.X()), counts_(model.Counts()), logFit_(logFit) {}

  int Parameters() const override { return model_.ParameterCount(); }

  bool Linearise(const double* v, GaussNewtonSystem& system) override {
    const int m = Parameters();
    const int bins = static_cast<int>(x_.size());
    system.Reset(m);
    system.value = TrialValue(v);
    if (!(system.value < kUnusable)) return false;
    std::array<double, AmpHistoGaussModel::kMaxParameters> t{};
    model_.TripletsOf(v, t.data());
    columns_.resize(Z(m * kBlock));
    residual_.resize(Z(kBlock));
    std::array<const double*, AmpHistoGaussModel::kMaxParameters> pointers{};
    for (int p = 0; p < m; ++p) pointers[Z(p)] = column(p);
    for (int first = 0; first < bins; first += kBlock) {
      model_.PassEventsAt(first);
      const int count = std::min(kBlock, bins - first);
      std::fill(columns_.begin(), columns_.end(), 0.0);
      for (int i = 0; i < count; ++i) Row(t.data(), first + i, i);
      system.AddColumns(pointers.data(), nullptr, count, residual_.data());
    }
    return true;
  }

  double TrialValue(const double* v) override {
    const double value = model_.Objective(v, logFit_);
    return std::isfinite(value) ? value : kUnusable;
  }

  // Means stay within the bins: a step that would take one out stops at
  // the edge. No sigma grows wider than the bins: a component of next to
  // no weight, whose sigma the sum hardly depends on, would otherwise take
  // steps without bound.
  void Confine(const double*, double* trial) const override {
    const double lo = model_.XMin(), hi = model_.XMax();
    const int n = model_.Components();
    const bool equal = model_.EqualSpacing();
    for (int k = 0; k < n; ++k) {
      double& sigma = trial[equal ? 2 + 2 * k : 3 * k + 1];
      sigma = std::clamp(sigma, -(hi - lo), hi - lo);
    }
    if (!equal) {
      for (int k = 0; k < n; ++k) trial[3 * k] = std::clamp(trial[3 * k], lo, hi);
      return;
    }
    trial[1] = std::clamp(trial[1], lo, hi);
    const double last = std::clamp(trial[1] + (n - 1) * trial[0], lo, hi);
    trial[0] = (last - trial[1]) / (n - 1);
  }

  double Rounding(double value) override { return 1e-13 * value; }

 private:
  static constexpr double kUnusable = 1e200;
  // Bins whose columns are formed at a time.
  static constexpr int kBlock = 256;
  double* column(int p) { return columns_.data() + Z(p) * kBlock; }

  // Row i of the block: the derivatives of the sum at bin `bin` by every
  // parameter, and the residual there.
  void Row(const double* t, int bin, int i) {
    const int n = model_.Components();
    const bool equal = model_.EqualSpacing();
    double g = 0.0;
    for (int k = 0; k < n; ++k) {
      const double mean = t[3 * k], sigma = t[3 * k + 1], w = t[3 * k + 2];
      const double z = (x_[Z(bin)] - mean) / sigma;
      const double e = std::exp(-0.5 * z * z);
      g += std::fabs(w) * e;
      const double byMean = std::fabs(w) * e * z / sigma;
      const double bySigma = byMean * z;
      const double byHeight = (w < 0 ? -1.0 : 1.0) * e;
      if (equal) {
        column(0)[i] += k * byMean;
        column(1)[i] += byMean;
        column(2 + 2 * k)[i] = bySigma;
        column(3 + 2 * k)[i] = byHeight;
      } else {
        column(3 * k)[i] = byMean;
        column(3 * k + 1)[i] = bySigma;
        column(3 * k + 2)[i] = byHeight;
      }
    }
    const int c = counts_[Z(bin)];
    if (!logFit_) {
      residual_[Z(i)] = c - g;
      return;
    }
    // d log10(g) = dg / (g ln 10)
    const double factor = 1.0 / (g * std::numbers::ln10);
    for (int p = 0; p < model_.ParameterCount(); ++p) column(p)[i] *= factor;
    residual_[Z(i)] = std::log10((c == 0 ? AmpHistoGaussModel::kEmptyBinCount : c) / g);
  }

  const AmpHistoGaussModel& model_;
  const std::vector<double>& x_;
  const std::vector<int>& counts_;
  bool logFit_;
  std::vector<double> columns_;
  std::vector<double> residual_;
};

struct GridPoint {
  double value = 0.0;
  int first = 0;    // bin of the first mean
  int spacing = 0;  // bins between the means
  double sigma = 0.0;
};

// sigma per half width at half maximum of a Gaussian: sqrt(2 ln 2).
constexpr double kHalfWidthPerSigma = 1.1774100225154747;
// A peak closer than this many sigmas to a component found before lies on
// that component's flank.
constexpr double kFlankSigmas = 1.5;

// counts averaged over 2h + 1 bins (fewer at the ends). The sums of whole
// counts come from running sums, exact as the bin-by-bin sums are: the
// cost stays that of one pass however wide the window.
std::vector<double> Smoothed(const std::vector<int>& counts, int h) {
  const int n = static_cast<int>(counts.size());
  std::vector<std::int64_t> before(counts.size() + 1, 0);
  for (int i = 0; i < n; ++i) before[Z(i + 1)] = before[Z(i)] + counts[Z(i)];
  std::vector<double> out(counts.size());
  for (int i = 0; i < n; ++i) {
    const int from = std::max(0, i - h), to = std::min(n - 1, i + h);
    const double sum = static_cast<double>(before[Z(to + 1)] - before[Z(from)]);
    out[Z(i)] = sum / (to - from + 1);
  }
  return out;
}

// Bins on either side over which the counts are averaged before the peaks
// are sought: at least 1 and a 200th of the bins, and at least half of
// Scott's bin width for the counts' spread and number (3.49 SD N^(-1/3)),
// so that a histogram of few counts in many bins (or of samples on a
// coarser grid than the bins, every other bin empty) shows its levels and
// not single bins.
int SmoothingHalfWidth(const std::vector<int>& counts, const std::vector<double>& x, double spacing) {
  double n = 0.0, sum = 0.0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    n += std::max(counts[i], 0);
    sum += std::max(counts[i], 0) * x[i];
  }
  int h = std::max(1, static_cast<int>(counts.size()) / 200);
  if (!(n > 1) || !(spacing > 0)) return h;
  const double mean = sum / n;
  double squares = 0.0;
  for (std::size_t i = 0; i < counts.size(); ++i) squares += std::max(counts[i], 0) * (x[i] - mean) * (x[i] - mean);
  const double scott = 3.49 * std::sqrt(squares / n) * std::cbrt(1.0 / n);
  const double half = scott / spacing / 2;
  if (half < counts.size()) h = std::max(h, static_cast<int>(half));
  return h;
}

// Where `values` first falls below half its height at `peak`, walking one
// way: the distance in x (interpolated), or -1 when it never does.
double HalfWidth(const std::vector<double>& values, const std::vector<double>& x, int peak, int direction) {
  const double half = values[static_cast<std::size_t>(peak)] / 2;
  for (int i = peak + direction; i >= 0 && i < static_cast<int>(values.size()); i += direction) {
    const double v = values[static_cast<std::size_t>(i)];
    if (v >= half) continue;
    const double before = values[static_cast<std::size_t>(i - direction)];
    const double f = before > v ? (before - half) / (before - v) : 0.0;
    const double xi = x[static_cast<std::size_t>(i)], xb = x[static_cast<std::size_t>(i - direction)];
    return std::fabs(xb + f * (xi - xb) - x[static_cast<std::size_t>(peak)]);
  }
  return -1.0;
}

}  // namespace

AmpHistoGaussSearch::AmpHistoGaussSearch(const AmpHistoGaussModel& model)
    : model_(model),
      x_(model.X()),
      counts_(model.Counts()),
      nBins_(model.Bins()),
      n_(model.Components()),
      parameterCount_(model.ParameterCount()),
      equalSpacing_(model.EqualSpacing()) {}

const AmpHistoGaussSearch::Vector& AmpHistoGaussSearch::PeakStart() const {
  if (!peakStartRead_ && model_.Valid()) ReadPeakStart(peakStart_.data());
  peakStartRead_ = true;
  return peakStart_;
}

void AmpHistoGaussSearch::ReadPeakStart(double* start) const {
  // The components are peeled off the histogram one by one: the highest
  // peak of what is left, its width from where it falls to half, its
  // Gaussian taken away. Levels the peaks do not give (the histogram ran
  // out of counts) sit at the quantiles of the counts.
  const std::size_t bins = x_.size();
  const double spacing = bins > 1 ? std::fabs(x_[1] - x_[0]) : 1.0;
  const int half = SmoothingHalfWidth(counts_, x_, spacing);
  model_.PassEventsAt(0);
  std::vector<double> left = Smoothed(counts_, half);
  model_.PassEventsAt(0);
  const double widest = (model_.XMax() - model_.XMin()) / 2;
  // Where a next peak may lie: not on the flank of one taken already, where
  // what is left of a peak that is not quite Gaussian would be found (each
  // component clears its flanks here as it is placed).
  std::vector<double> search = left;
  int placed = 0;
  while (placed < n_) {
    model_.PassEventsAt(0);
    const auto top = std::max_element(search.begin(), search.end());
    if (!(*top > 0.5)) break;
    const int peak = static_cast<int>(top - search.begin());
    const double l = HalfWidth(left, x_, peak, -1), r = HalfWidth(left, x_, peak, 1);
    const double halfWidth = l > 0 && r > 0 ? (l + r) / 2 : std::max(l, r);
    const double sigma = std::clamp(halfWidth > 0 ? halfWidth / kHalfWidthPerSigma : widest, spacing / 2, widest);
    const double height = left[static_cast<std::size_t>(peak)];
    double* t = start + 3 * placed;
    t[0] = x_[static_cast<std::size_t>(peak)];
    t[1] = sigma;
    t[2] = height;
    for (std::size_t i = 0; i < bins; ++i) {
      model_.PassEventsAt(static_cast<int>(i));
      const double z = (x_[i] - t[0]) / sigma;
      left[i] = std::max(0.0, left[i] - height * std::exp(-0.5 * z * z));
      search[i] = std::fabs(x_[i] - t[0]) < kFlankSigmas * t[1] ? 0.0 : std::min(search[i], left[i]);
    }
    ++placed;
  }
  if (placed < n_) QuantileStart(placed, start);
  AmpHistoGaussModel::SortByMean(start, n_);
}

void AmpHistoGaussSearch::QuantileStart(int from, double* start) const {
  double total = 0.0;
  for (int c : counts_) total += std::max(c, 0);
  const double sigma = (model_.XMax() - model_.XMin()) / (4.0 * n_);
  std::size_t bin = 0;
  double below = 0.0;
  for (int k = from; k < n_; ++k) {
    // The quantile (k + 1/2) / n of the counts (the middle of the bins
    // without counts at all).
    const double wanted = total * (k + 0.5) / n_;
    while (bin + 1 < x_.size() && below + std::max(counts_[bin], 0) < wanted) below += std::max(counts_[bin++], 0);
    double* t = start + 3 * k;
    t[0] = total > 0 ? x_[bin] : model_.XMin() + (model_.XMax() - model_.XMin()) * (k + 0.5) / n_;
    t[1] = sigma;
    t[2] = std::max(1.0, static_cast<double>(counts_[bin]));
  }
}

void AmpHistoGaussSearch::AutomaticStart(double* v, const std::function<bool()>& interrupted) const {
  // The lower of the start on the peaks and the best of the grid: with
  // equal spacing the peaks give only the first two means.
  model_.VectorOf(PeakStart().data(), v);
  const auto grid = GridStarts(1, interrupted);
  if (grid.empty()) return;
  Vector g{};
  model_.VectorOf(grid.front().data(), g.data());
  if (model_.Objective(g.data(), false) < model_.Objective(v, false)) std::copy(g.begin(), g.begin() + parameterCount_, v);
}

std::vector<AmpHistoGaussSearch::Vector> AmpHistoGaussSearch::GridStarts(int most,
                                                                         const std::function<bool()>& interrupted) const {
  std::vector<Vector> starts;
  const int bins = nBins_;
  if (bins < 2 || n_ < 1) return starts;
  const double h = std::fabs(x_[1] - x_[0]);
  if (!(h > 0)) return starts;
  const int step = std::max(1, bins / kGridPositions);
  double yy = 0.0;
  for (int c : counts_) yy += static_cast<double>(c) * c;

  std::vector<GridPoint> points;
  std::vector<double> gram(Z(n_ * n_)), r(Z(n_)), w(Z(n_));
  // The heights of the Gaussians at each grid point, none negative.
  numerics::NonNegativeLeastSquares<AmpHistoGaussModel::kMaxComponents> heights;
  // The counts times the kernel centred on each position of the grid.
  std::vector<double> across(Z(bins / step + 1));
  // Interrupted, the grid goes on with the points it has scored.
  bool stopped = false;
  const auto stop = [&] { return stopped = stopped || (interrupted && interrupted()); };
  for (double sigmaBins = std::max(1.0, step / 2.0); sigmaBins <= std::max(1.0, bins / 4.0) && !stopped;
       sigmaBins *= kSigmaFactor) {
    const int reach = static_cast<int>(std::min<double>(bins, std::ceil(kKernelSigmas * sigmaBins)));
    for (int a = 0; a < bins && !stop(); a += step) {
      double sum = 0.0;
      for (int i = std::max(0, a - reach); i <= std::min(bins - 1, a + reach); ++i) {
        model_.PassEventsAt(i);
        const double z = (i - a) / sigmaBins;
        sum += counts_[Z(i)] * std::exp(-0.5 * z * z);
      }
      across[Z(a / step)] = sum;
    }
    if (stopped) break;
    // The kernels' products, as if none were cut by the ends of the bins:
    // sum_j K(j) K(j + L) = sqrt(pi) sigma exp(-(L / 2 sigma)^2) (in bins),
    // exact to 1e-8 from a sigma of one bin on.
    const auto overlap = [sigmaBins](int lag) {
      const double z = lag / (2.0 * sigmaBins);
      return std::sqrt(std::numbers::pi) * sigmaBins * std::exp(-z * z);
    };
    const int widest = n_ > 1 ? (bins - 1) / (n_ - 1) : 0;
    for (int d = n_ > 1 ? step : 0; d <= widest && !stop(); d += step) {
      for (int a = 0; a + (n_ - 1) * d < bins; a += step) {
        for (int j = 0; j < n_; ++j) {
          r[Z(j)] = across[Z((a + j * d) / step)];
          for (int k = 0; k < n_; ++k) gram[Z(j * n_ + k)] = overlap((j - k) * d);
        }
        points.push_back({heights.Solve(gram.data(), r.data(), n_, yy, w.data()), a, d, sigmaBins});
      }
      if (n_ == 1) break;
    }
  }
  std::sort(points.begin(), points.end(), [](const GridPoint& p, const GridPoint& q) { return p.value < q.value; });
  // The lowest few of different basins: neighbours on the grid (another
  // width on the same means, a step aside) describe the same one.
  std::vector<GridPoint> kept;
  for (const GridPoint& p : points) {
    if (static_cast<int>(kept.size()) >= most) break;
    const bool near = std::any_of(kept.begin(), kept.end(), [&](const GridPoint& q) {
      return std::abs(p.first - q.first) <= 2 * step && std::abs(p.spacing - q.spacing) <= 2 * step;
    });
    if (!near) kept.push_back(p);
  }
  std::vector<double> e(Z(n_));
  for (const GridPoint& p : kept) {
    if (stop()) break;
    // The heights again, from the kernels as the ends of the bins cut them.
    std::fill(r.begin(), r.end(), 0.0);
    std::fill(gram.begin(), gram.end(), 0.0);
    for (int i = 0; i < bins; ++i) {
      model_.PassEventsAt(i);
      for (int j = 0; j < n_; ++j) {
        const double z = (i - (p.first + j * p.spacing)) / p.sigma;
        e[Z(j)] = std::exp(-0.5 * z * z);
        r[Z(j)] += counts_[Z(i)] * e[Z(j)];
      }
      for (int j = 0; j < n_; ++j)
        for (int k = 0; k < n_; ++k) gram[Z(j * n_ + k)] += e[Z(j)] * e[Z(k)];
    }
    heights.Solve(gram.data(), r.data(), n_, yy, w.data());
    Vector t{};
    for (int j = 0; j < n_; ++j) {
      t[Z(3 * j)] = x_[Z(p.first + j * p.spacing)];
      t[Z(3 * j + 1)] = p.sigma * h;
      t[Z(3 * j + 2)] = w[Z(j)];
    }
    starts.push_back(t);
  }
  return starts;
}

GaussNewtonEnd AmpHistoGaussSearch::Descend(double* v, double& value, bool logFit,
                                            const std::function<bool()>& interrupted) const {
  GaussProblem problem(model_, logFit);
  GaussNewtonOptions options;
  options.maxSteps = kDescentSteps;
  options.interrupted = interrupted;
  return DampedGaussNewton(problem, v, value, options);
}

bool AmpHistoGaussSearch::ReachOptimum(double* v, double& value, bool logFit, bool search,
                                       const std::function<bool()>& interrupted) const {
  std::vector<Vector> starts;
  Vector own{};
  std::copy(v, v + parameterCount_, own.begin());
  starts.push_back(own);
  if (search) {
    // The start from the peaks (when another was given) and the grid's.
    if (PeakStart()[1] != 0.0) {
      Vector peaks{};
      model_.VectorOf(PeakStart().data(), peaks.data());
      starts.push_back(peaks);
    }
    for (const auto& t : GridStarts(kFinishedGridStarts, interrupted)) {
      Vector grid{};
      model_.VectorOf(t.data(), grid.data());
      starts.push_back(grid);
    }
  }
  bool settled = false;
  bool first = true;
  const auto descend = [&](Vector& start) {
    double at = model_.Objective(start.data(), logFit);
    if (!(at < 1e200)) return;
    const GaussNewtonEnd end = Descend(start.data(), at, logFit, interrupted);
    at = model_.Objective(start.data(), logFit);
    if (first || at < value) {
      std::copy(start.begin(), start.begin() + parameterCount_, v);
      value = at;
      settled = end == GaussNewtonEnd::Settled;
      first = false;
    }
  };
  for (auto& start : starts) {
    if (interrupted && interrupted()) return false;
    descend(start);
  }
  if (!search || equalSpacing_ || first) return settled;
  // Free means may do better with one component moved to where the counts
  // stand highest above the sum: each in turn, narrow there, descends again.
  Vector best{};
  std::copy(v, v + parameterCount_, best.begin());
  int peak = 0;
  double excess = -1.0;
  for (int i = 0; i < nBins_; ++i) {
    model_.PassEventsAt(i);
    const double d = counts_[Z(i)] - AmpHistoGaussModel::SumOfGaussians(x_[Z(i)], best.data(), n_);
    if (d > excess) {
      excess = d;
      peak = i;
    }
  }
  if (!(excess > 0)) return settled;
  const double h = nBins_ > 1 ? std::fabs(x_[1] - x_[0]) : 1.0;
  for (int k = 0; k < n_; ++k) {
    if (interrupted && interrupted()) return false;
    Vector moved = best;
    moved[Z(3 * k)] = x_[Z(peak)];
    moved[Z(3 * k + 1)] = h / 2;
    moved[Z(3 * k + 2)] = excess;
    descend(moved);
  }
  return settled;
}
