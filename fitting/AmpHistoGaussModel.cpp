/*
 * Holds the histogram's bins and scores a parameter vector against them. Objective expands the
 * vector into triplets through TripletsOf, rejects means outside the bins, then sums squared
 * deviations of SumOfGaussians from the counts. VectorOf goes the other way, from triplets to a
 * vector.
 */
#include "fitting/AmpHistoGaussModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

AmpHistoGaussModel::AmpHistoGaussModel(int nBins, int n, const double* x, const int* counts, bool equalSpacing)
    : nBins_(nBins), n_(n), equalSpacing_(equalSpacing && n >= 3) {
  // Three components need at least 6 bins; on refusal the bins stay empty and the parameter count
  // 0.
  if (n < 1 || n > kMaxComponents || nBins < 2 * n) return;
  counts_.assign(counts, counts + nBins);
  x_.assign(x, x + nBins);
  const auto [lo, hi] = std::minmax_element(x_.begin(), x_.end());
  xMin_ = *lo;
  xMax_ = *hi;
  parameterCount_ = equalSpacing_ ? 2 * n + 2 : 3 * n;
  valid_ = true;
}

double AmpHistoGaussModel::SumOfGaussians(double x, const double* t, int n) {
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    const double z = (x - t[3 * k]) / t[3 * k + 1];
    sum += std::fabs(t[3 * k + 2]) * std::exp(-0.5 * z * z);
  }
  return sum;
}

void AmpHistoGaussModel::TripletsOf(const double* v, double* t) const {
  if (!equalSpacing_) {
    std::copy(v, v + 3 * n_, t);
    return;
  }
  for (int k = 0; k < n_; ++k) {
    // Spacing 2 and first mean 1 give means 1, 3, 5.
    t[3 * k] = v[1] + k * v[0];
    t[3 * k + 1] = v[2 + 2 * k];
    t[3 * k + 2] = v[3 + 2 * k];
  }
}

void AmpHistoGaussModel::VectorOf(const double* triplets, double* vector) const {
  if (!equalSpacing_) {
    std::copy(triplets, triplets + 3 * n_, vector);
    return;
  }
  // Later means are dropped: 1, 3, 6 comes back from TripletsOf as 1, 3, 5.
  vector[0] = triplets[3] - triplets[0];
  vector[1] = triplets[0];
  for (int k = 0; k < n_; ++k) {
    vector[2 + 2 * k] = triplets[3 * k + 1];
    vector[3 + 2 * k] = triplets[3 * k + 2];
  }
}

double AmpHistoGaussModel::Objective(const double* v, bool logFit) const {
  Vector t{};
  TripletsOf(v, t.data());
  for (int k = 0; k < n_; ++k)
    if (t[static_cast<std::size_t>(3 * k)] < xMin_ || t[static_cast<std::size_t>(3 * k)] > xMax_)
      return kOutsidePenalty;
  double sum = 0.0;
  const int bins = static_cast<int>(x_.size());
  for (int i = 0; i < bins; ++i) {
    PassEventsAt(i);
    const double g = SumOfGaussians(x_[static_cast<std::size_t>(i)], t.data(), n_);
    const int count = counts_[static_cast<std::size_t>(i)];
    double d = 0.0;
    // A curve of 1 over an empty bin gives log10(1e10) = 10, adding 100 to the sum.
    if (logFit) d = std::log10(g / (count == 0 ? kEmptyBinCount : count));
    else d = g - count;
    sum += d * d;
  }
  return sum;
}

void AmpHistoGaussModel::SortByMean(double* t, int n) {
  for (int i = 0; i + 1 < n;) {
    if (t[3 * (i + 1)] < t[3 * i]) {
      for (int k = 0; k < 3; ++k) std::swap(t[3 * i + k], t[3 * (i + 1) + k]);
      // Starting over lets the smaller mean keep moving left past earlier triplets.
      i = 0;
    } else {
      ++i;
    }
  }
}
