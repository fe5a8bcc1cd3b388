/*
 * Fits several traces at once by moving a single parameter vector through the interactive loop.
 * The constructor lays out that vector from the caller's start values, and Objective turns a
 * candidate vector into filtered model curves and a summed squared error. Run writes the vector
 * left by the loop back to the caller's arrays, and SubtractTransient then reads the same vector
 * to alter the data. Objective and FilteredTransient share the two work buffers, so filtered
 * values must be used before the next trace is computed.
 */
#include "fitting/MultiTraceFilteredExpFit.h"

#include <algorithm>
#include <cmath>

#include "core/numerics/FilterDispatch.h"
#include "editing/SampleValue.h"
#include "fitting/CurveValue.h"
#include "fitting/FilteredStartIndex.h"
#include "fitting/Simplex.h"
#include "platform/MessageBoxes.h"

MultiTraceFilteredExpFit::MultiTraceFilteredExpFit(int n, int N, int K, int t0Fixed, int t0Max, int t0,
                                                   const double* t, std::int32_t* const* data,
                                                   std::int32_t* const* curves, const double* deltaV, double* taus,
                                                   double* const* coef, const double* baselines,
                                                   const double* rStart, const double* tauCStart, double fc,
                                                   FitLoopIo& io)
    : n_(n),
      N_(N),
      K_(K),
      t0Fixed_(t0Fixed != 0),
      t0Max_(t0Max),
      t0_(t0),
      t_(t),
      data_(data),
      curves_(curves),
      deltaV_(deltaV),
      taus_(taus),
      coef_(coef),
      baselines_(baselines),
      fc_(fc),
      io_(io),
      step_(LoopStepSize(io)) {
  // Every early return leaves valid_ false; Dimension then gives 0, Objective kInvalidValue and
  // Run 0.0 without touching the caller's arrays.
  if (K > kMaxTraces) {
    AlertBox("Too many traces. Only MAXNTRACESINFILTEREDEXP allowed");
    return;
  }
  // Counted in long long so that a large K or n cannot overflow before the limit is tested. For n
  // = 2, K = 3 and a free start this is 2 + 9 + 2 + 1 = 14.
  const long long count = n + static_cast<long long>(K) * (n + 1) + 2 + (t0Fixed_ ? 0 : 1);
  if (count > Simplex::kMaxParameters) {
    AlertBox(kTooManyFilteredParams);
    return;
  }
  if (n < 1 || N < 1 || K < 1 || !t || !data || !curves || !taus || !coef || !rStart || !tauCStart) return;
  parameters_ = static_cast<int>(count);
  // The slot after the last trace block: with n = 2 and K = 3 the blocks begin at 2, 5 and 8, R is
  // at 11, tauC at 12 and the start at 13.
  rSlot_ = BlockOf(K);
  tauCSlot_ = rSlot_ + 1;
  startSlot_ = tauCSlot_ + 1;
  // The start has a slot even when it is fixed; parameters_ then leaves it out, so it lies past
  // the fitted dimension.
  point_.assign(static_cast<std::size_t>(startSlot_ + 1), 0.0);
  // The search works on rates: a time constant of 4 samples enters as 0.25.
  for (int i = 0; i < n; ++i) point_[static_cast<std::size_t>(i)] = 1.0 / taus[i];
  for (int k = 0; k < K; ++k)
    std::copy(coef[k], coef[k] + n + 1, point_.begin() + BlockOf(k));
  point_[static_cast<std::size_t>(rSlot_)] = *rStart;
  point_[static_cast<std::size_t>(tauCSlot_)] = *tauCStart;
  point_[static_cast<std::size_t>(startSlot_)] = t0;
  input_.assign(static_cast<std::size_t>(N), 0.0);
  filtered_.assign(static_cast<std::size_t>(N), 0.0);
  valid_ = true;
}

int MultiTraceFilteredExpFit::StartIndexOf(const double* x) const {
  if (t0Fixed_) return t0_;
  // A slot value without a usable index becomes -1, which the range checks in Objective and
  // SubtractTransient refuse.
  return TruncatedIndex(x[startSlot_]).value_or(-1);
}

double MultiTraceFilteredExpFit::Objective(const double* x) {
  if (!valid_) return kInvalidValue;
  const int s = StartIndexOf(x);
  // t0Max bounds how far a fitted start may move; a fixed start only has
  // to lie inside the traces.
  if (s < 0 || s >= N_ || (!t0Fixed_ && s > t0Max_)) return kInvalidValue;
  const double R = x[rSlot_];
  const double tauC = x[tauCSlot_];
  double value = 0.0;
  for (int k = 0; k < K_; ++k) {
    const double* block = x + BlockOf(k);
    const double transient = deltaV_[k] / R;
    for (int i = 0; i < s; ++i) input_[static_cast<std::size_t>(i)] = baselines_[k];
    for (int i = s; i < N_; ++i) {
      // Time runs from the start sample, so each exponential is 1 there: offset 10, transient 50
      // and one amplitude 20 give 80 at i = s.
      const double d = t_[i] - t_[s];
      double y = block[0] + transient * std::exp(-d / tauC);
      // The offset takes block[0], so amplitude j sits one place after rate j.
      for (int j = 0; j < n_; ++j) y += block[1 + j] * std::exp(-x[j] * d);
      input_[static_cast<std::size_t>(i)] = y;
    }
    // The non-causal Gaussian of the default width; the baseline lies ahead of a start on the first sample.
    FilterDoublesAfterLevel(DigitalFilterSettings{}, fc_, baselines_[k], input_.data(), filtered_.data(), N_);
    for (int i = 0; i < N_; ++i) {
      const double f = filtered_[static_cast<std::size_t>(i)];
      // The error uses the unclamped filtered value; clamping affects only the displayed curve.
      const double d = f - data_[k][i];
      value += d * d;
      curves_[k][i] = ClampedCurveValue(f);
    }
  }
  // A zero R or tauC makes the model undefined; such a point is no candidate.
  return std::isfinite(value) ? value : kInvalidValue;
}

LoopFit::Prompt MultiTraceFilteredExpFit::PromptFor(int i) const {
  if (i < n_) return {"tau", true};
  if (i == rSlot_) return {"R", false};
  if (i == tauCSlot_) return {"tau C", false};
  if (i == startSlot_) return {"t0", false};
  // What remains are the trace blocks, offsets and amplitudes alike.
  return {"coefficient", false};
}

double MultiTraceFilteredExpFit::Run(int maxIter, double* rOut, double* tauCOut, int* t0Out) {
  if (!valid_) return 0.0;
  FitLoopOptions options;
  options.editKeys = false;
  options.restartKey = true;
  // The loop works in point_ itself, which is why the copies below and a later SubtractTransient
  // can read the result from there.
  const double value = RunFitLoop(*this, point_.data(), maxIter, step_, io_, options).value;
  for (int i = 0; i < n_; ++i) taus_[i] = point_[static_cast<std::size_t>(i)];
  for (int k = 0; k < K_; ++k)
    std::copy(point_.begin() + BlockOf(k), point_.begin() + BlockOf(k) + n_ + 1, coef_[k]);
  if (rOut) *rOut = point_[static_cast<std::size_t>(rSlot_)];
  if (tauCOut) *tauCOut = point_[static_cast<std::size_t>(tauCSlot_)];
  // Goes through StartIndexOf so that a fixed start reports t0_ and a fitted one the same index
  // Objective used.
  if (t0Out) *t0Out = StartIndexOf(point_.data());
  return value;
}

// Computes the transient alone; filtering is linear, so its filtered share can be taken from the
// data without rebuilding the rest of the model.
void MultiTraceFilteredExpFit::FilteredTransient(int k, int s, const double* x) {
  const double transient = deltaV_[k] / x[rSlot_];
  const double tauC = x[tauCSlot_];
  // Before the step there is no transient: the trace's level stays in the data.
  for (int i = 0; i < s; ++i) input_[static_cast<std::size_t>(i)] = 0.0;
  for (int i = s; i < N_; ++i) input_[static_cast<std::size_t>(i)] = transient * std::exp(-(t_[i] - t_[s]) / tauC);
  // The level ahead of the first sample is 0 here, not the baseline, to match the zeros before the
  // step.
  FilterDoublesAfterLevel(DigitalFilterSettings{}, fc_, 0.0, input_.data(), filtered_.data(), N_);
}

// Changes the data in place, so each further call would subtract the transient again.
void MultiTraceFilteredExpFit::SubtractTransient() {
  if (!valid_) return;
  const int s = StartIndexOf(point_.data());
  if (s < 0 || s >= N_) return;
  for (int k = 0; k < K_; ++k) {
    FilteredTransient(k, s, point_.data());
    for (int i = s; i < N_; ++i)
      data_[k][i] = ToSample(static_cast<long double>(data_[k][i]) - filtered_[static_cast<std::size_t>(i)]);
  }
}
