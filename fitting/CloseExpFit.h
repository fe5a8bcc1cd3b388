// Two exponentials whose time constants are too close to be separated
// directly, fitted to one or more traces with shared rates. The simplex
// varies one common rate r; the model c0 + (c1 + c2 t + c3 t^2) exp(-r t),
// the second-order expansion of A1 exp(-r t) + A2 exp(-(r+d) t) for small d,
// is linear in c0..c3 (NormalEquations). Run is the fit loop (keys s, r, i
// with "tau" for the rate). After it each trace's coefficients become two
// exponentials:
//   d = -2 c3 / c2,  A2 = c2^2 / (2 c3),  A1 = c1 - A2
// and the second rate is r plus the mean d of the traces. A trace with
// c2 = 0 or c3 = 0 has no such conversion: it keeps its fit (A1 = c1,
// A2 = 0) and counts with d = 0. With Convert2CloseExps set in the
// settings, the offset and both amplitudes are then refitted exactly on
// the two rates (unless the rates came out equal), and so are the curves.
//
// The last nFit of the N points are fitted. After Run: ratesOut = [r, r +
// mean d]; coefOut[k] = [offset, A1, A2, c3]; the curves hold the model at
// the fit points.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fitting/FitLoop.h"
#include "fitting/FitTimes.h"
#include "fitting/NormalEquations.h"

class CloseExpFit : public LoopFit {
 public:
  CloseExpFit(int nFit, int N, int nTraces, const double* t, const std::int32_t* const* data,
              std::int32_t* const* curves, double* ratesOut, double* const* coefOut, FitLoopIo& io);

  // The objective at the best point, before the conversion; 0 when refused.
  // When no rate tried could be evaluated (End() Unevaluable) nothing is
  // converted or written to ratesOut, and it returns
  // NormalEquations::kUnusableValue.
  double Run(int maxIter);

  int Dimension() const override { return valid_ ? 1 : 0; }
  double Objective(const double* x) override;
  bool Valid() const { return valid_; }

 private:
  void Convert();
  void Refit();

  bool valid_ = false;
  int nFit_;
  int first_;
  int nTraces_;
  FitTimes times_;
  const std::int32_t* const* data_;
  std::int32_t* const* curves_;
  double* ratesOut_;
  double* const* coefOut_;
  FitLoopIo& io_;
  double step_;
  double rate_ = 0.0;
  std::vector<double> basis_;
  const double* rows_[4] = {};
  std::unique_ptr<NormalEquations> solver_;
};
