#include "fitting/FitTimes.h"

#include <cmath>

namespace {

// Points between two exact exponentials on evenly spaced times.
constexpr int kRun = 16;

}  // namespace

FitTimes::FitTimes(const double* t, int first, int count)
    : t_(t && count > 0 ? t + first : nullptr), count_(t && count > 0 ? count : 0) {
  if (count_ < 2) return;
  spacing_ = t_[1] - t_[0];
  even_ = std::isfinite(spacing_);
  for (int i = 2; even_ && i < count_; ++i) even_ = t_[i] == t_[0] + i * spacing_;
}

void FitTimes::Exponential(double rate, double* out) const {
  if (!even_) {
    for (int i = 0; i < count_; ++i) out[i] = std::exp(-rate * t_[i]);
    return;
  }
  const double step = std::exp(-rate * spacing_);
  for (int start = 0; start < count_; start += kRun) {
    const int end = start + kRun < count_ ? start + kRun : count_;
    double v = std::exp(-rate * t_[start]);
    out[start] = v;
    for (int i = start + 1; i < end; ++i) out[i] = v *= step;
  }
}
