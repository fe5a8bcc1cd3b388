#include "fitting/AmpHistoGaussFit.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

AmpHistoGaussFit::AmpHistoGaussFit(int nBins, int n, const double* x, const int* counts, int useGiven,
                                   int equalSpacing, const double* startTriplets, double step)
    : nBins_(nBins), n_(n), step_(std::fabs(step)), useGiven_(useGiven != 0), equalSpacing_(equalSpacing != 0 && n >= 3) {
  if (n < 1 || n > kMaxComponents || nBins < 2 * n) return;
  counts_.assign(counts, counts + nBins);
  x_.assign(x, x + nBins);
  const auto [lo, hi] = std::minmax_element(x_.begin(), x_.end());
  xMin_ = *lo;
  xMax_ = *hi;
  parameterCount_ = equalSpacing_ ? 2 * n + 2 : 3 * n;
  PeakStart(peakStart_.data());
  if (useGiven_ && startTriplets) {
    given_.assign(startTriplets, startTriplets + 3 * n);
    VectorOf(given_.data(), params_.data());
  } else {
    AutomaticStart(params_.data());
  }
  simplex_.Init(step_, params_.data(), parameterCount_);
  startCopy_ = params_;
  setUp_ = true;
}

void AmpHistoGaussFit::AutomaticStart(double* v) const {
  // The lower of the start on the peaks and the best of the grid: with
  // equal spacing the peaks give only the first two means.
  VectorOf(peakStart_.data(), v);
  const auto grid = GridStarts(1);
  if (grid.empty()) return;
  std::array<double, kMaxParameters> g{};
  VectorOf(grid.front().data(), g.data());
  if (Objective(g.data(), false) < Objective(v, false)) std::copy(g.begin(), g.begin() + parameterCount_, v);
}

namespace {

// sigma per half width at half maximum of a Gaussian: sqrt(2 ln 2).
constexpr double kHalfWidthPerSigma = 1.1774100225154747;
// A peak closer than this many sigmas to a component found before lies on
// that component's flank.
constexpr double kFlankSigmas = 1.5;

// counts averaged over 2h + 1 bins (fewer at the ends).
std::vector<double> Smoothed(const std::vector<int>& counts, int h) {
  const int n = static_cast<int>(counts.size());
  std::vector<double> out(counts.size());
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    int used = 0;
    for (int j = std::max(0, i - h); j <= std::min(n - 1, i + h); ++j, ++used) sum += counts[static_cast<std::size_t>(j)];
    out[static_cast<std::size_t>(i)] = sum / used;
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

void AmpHistoGaussFit::PeakStart(double* start) const {
  // The components are peeled off the histogram one by one: the highest
  // peak of what is left, its width from where it falls to half, its
  // Gaussian taken away. Levels the peaks do not give (the histogram ran
  // out of counts) sit at the quantiles of the counts.
  const std::size_t bins = x_.size();
  const double spacing = bins > 1 ? std::fabs(x_[1] - x_[0]) : 1.0;
  std::vector<double> left = Smoothed(counts_, SmoothingHalfWidth(counts_, x_, spacing));
  const double widest = (xMax_ - xMin_) / 2;
  // Where a next peak may lie: not on the flank of one taken already, where
  // what is left of a peak that is not quite Gaussian would be found.
  std::vector<double> search = left;
  int placed = 0;
  while (placed < n_) {
    const auto top = std::max_element(search.begin(), search.end());
    if (!(*top > 0.5)) break;
    const int peak = static_cast<int>(top - search.begin());
    bool flank = false;
    for (int k = 0; k < placed; ++k) {
      const double* t = start + 3 * k;
      flank = flank || std::fabs(x_[static_cast<std::size_t>(peak)] - t[0]) < kFlankSigmas * t[1];
    }
    if (flank) {
      *top = 0.0;
      continue;
    }
    const double l = HalfWidth(left, x_, peak, -1), r = HalfWidth(left, x_, peak, 1);
    const double halfWidth = l > 0 && r > 0 ? (l + r) / 2 : std::max(l, r);
    const double sigma = std::clamp(halfWidth > 0 ? halfWidth / kHalfWidthPerSigma : widest, spacing / 2, widest);
    const double height = left[static_cast<std::size_t>(peak)];
    double* t = start + 3 * placed;
    t[0] = x_[static_cast<std::size_t>(peak)];
    t[1] = sigma;
    t[2] = height;
    for (std::size_t i = 0; i < bins; ++i) {
      const double z = (x_[i] - t[0]) / sigma;
      left[i] = std::max(0.0, left[i] - height * std::exp(-0.5 * z * z));
      search[i] = std::min(search[i], left[i]);
    }
    ++placed;
  }
  if (placed < n_) QuantileStart(placed, start);
  SortByMean(start, n_);
}

void AmpHistoGaussFit::QuantileStart(int from, double* start) const {
  double total = 0.0;
  for (int c : counts_) total += std::max(c, 0);
  const double sigma = (xMax_ - xMin_) / (4.0 * n_);
  std::size_t bin = 0;
  double below = 0.0;
  for (int k = from; k < n_; ++k) {
    // The quantile (k + 1/2) / n of the counts (the middle of the bins
    // without counts at all).
    const double wanted = total * (k + 0.5) / n_;
    while (bin + 1 < x_.size() && below + std::max(counts_[bin], 0) < wanted) below += std::max(counts_[bin++], 0);
    double* t = start + 3 * k;
    t[0] = total > 0 ? x_[bin] : xMin_ + (xMax_ - xMin_) * (k + 0.5) / n_;
    t[1] = sigma;
    t[2] = std::max(1.0, static_cast<double>(counts_[bin]));
  }
}

void AmpHistoGaussFit::SortByMean(double* t, int n) {
  for (int i = 0; i + 1 < n;) {
    if (t[3 * (i + 1)] < t[3 * i]) {
      for (int k = 0; k < 3; ++k) std::swap(t[3 * i + k], t[3 * (i + 1) + k]);
      i = 0;
    } else {
      ++i;
    }
  }
}
