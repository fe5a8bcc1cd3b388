#include "fitting/AmpHistoGaussFit.h"

#include <algorithm>
#include <cmath>
#include <utility>

AmpHistoGaussFit::AmpHistoGaussFit(int nBins, int n, const double* x, const int* counts, int useGiven,
                                   int equalSpacing, const double* startTriplets, double step)
    : nBins_(nBins), n_(n), step_(std::fabs(step)), useGiven_(useGiven != 0), equalSpacing_(equalSpacing != 0 && n >= 3) {
  if (n < 1 || n > kMaxComponents || nBins < 2 * n) return;
  counts_.assign(counts, counts + nBins);
  x_.assign(x, x + nBins);
  const auto [lo, hi] = std::minmax_element(x_.begin(), x_.end());
  xMin_ = *lo;
  xMax_ = *hi;
  if (useGiven_ && startTriplets) {
    given_.assign(startTriplets, startTriplets + 3 * n);
    std::copy(given_.begin(), given_.end(), params_.begin());
  } else {
    DefaultStart();
  }
  if (equalSpacing_) {
    const std::array<double, kMaxParameters> t = params_;
    params_.fill(0.0);
    params_[0] = t[3] - t[0];
    params_[1] = t[0];
    for (int i = 0; i < n; ++i) {
      params_[static_cast<std::size_t>(2 + 2 * i)] = t[static_cast<std::size_t>(3 * i + 1)];
      params_[static_cast<std::size_t>(3 + 2 * i)] = t[static_cast<std::size_t>(3 * i + 2)];
    }
    parameterCount_ = 2 * n + 2;
  } else {
    parameterCount_ = 3 * n;
  }
  simplex_.Init(step_, params_.data(), parameterCount_);
  startCopy_ = params_;
  setUp_ = true;
}

void AmpHistoGaussFit::DefaultStart() {
  // The first bin of the largest count is the peak.
  const int peak = static_cast<int>(std::max_element(counts_.begin(), counts_.end()) - counts_.begin());
  const double range = x_.back() - x_.front();
  const double sigma = range / 20.0;
  const double amplitude = counts_[static_cast<std::size_t>(peak)] / 2 + 1;
  params_[0] = x_[static_cast<std::size_t>(peak)];
  const double e = x_.front() + range / 10.0;
  const double d = n_ > 1 ? range / (n_ - 1) : 0.0;
  for (int i = 0; i < n_; ++i) {
    if (i > 0) params_[static_cast<std::size_t>(3 * i)] = e + (i - 1) * d;
    params_[static_cast<std::size_t>(3 * i + 1)] = sigma;
    params_[static_cast<std::size_t>(3 * i + 2)] = amplitude;
  }
  SortByMean(params_.data(), n_);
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
