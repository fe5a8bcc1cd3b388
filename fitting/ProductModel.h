// The model the product fit (ProductExpFit.h) varies: two exponential
// factors on one trace,
//   y(t) = c0 (1 + d exp(-rA t)) (1 + cB exp(-rB t)),  d = c1 / c0,
// over the parameters [rA, rB, cB], or [rB, cB] with the first time
// constant fixed. c0 and c1 are linear, solved at every point
// (NormalEquations on the basis u, exp(-rA t) u with u = 1 + cB exp(-rB t)),
// so the objective is the residual sum of squares of the best amplitudes;
// Linearise gives the reduced Gauss-Newton system of the same problem
// (variable projection) for the finish's steps.
//
// The last nFit of the N points are fitted. The layers above it: the
// global search for starts (ProductSearch.h) and the fit (ProductExpFit.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "fitting/DampedGaussNewton.h"
#include "fitting/FitLoop.h"
#include "fitting/FitTimes.h"
#include "fitting/NormalEquations.h"

class ProductModel : public LoopFit {
public:
  int Dimension() const override { return valid_ ? rates_ + 1 : 0; }
  double Objective(const double *x) override;
  Prompt PromptFor(int i) const override {
    return i < rates_ ? Prompt{"tau", true} : Prompt{"coeff", false};
  }
  bool Valid() const { return valid_; }
  // The start point, [rA, rB, cB] with tauA = nFit/2 and tauB = nFit/4
  // samples, or [rB, cB] with tauB at the fixed time constant; cB = -0.5.
  // After Run, the point kept.
  const double *Point() const { return point_; }

protected:
  ProductModel(int fixedRate, double fixedTau, int nFit, int N, const double *t,
               const std::int32_t *data, std::int32_t *curve, double *tausOut,
               double *coefOut, FitLoopIo &io);

  // The reduced Gauss-Newton system at x: the normal matrix and right-hand
  // side of the model's derivatives by the parameters less their
  // projection onto the amplitudes' basis (variable projection), and the
  // sum of squares.
  bool Linearise(const double *x, GaussNewtonSystem &system);
  // The objective at x; with `outputs` the coefficients and the curve of
  // the fitted points too (a trial needs only the residual).
  double Evaluate(const double *x, bool outputs);
  // What rounding leaves uncertain in a sum of squares `value`.
  double Rounding(double value) const;
  // STOP, or the key s while the keyboard is on (and the io's stop check,
  // which lets the window take its events): once true, true for the run.
  bool UserStopped();
  bool userStopped_ = false;

  double RateA(const double *x) const {
    return rates_ == 1 ? fixedRate_ : x[0];
  }
  // The rate of one e-fold over the fitted times.
  double SlowestRate() const;
  // The second factor's cB at x: x holds it at the reference time
  // (SetReference), cB exp(-rB reference), 0 being the model's own.
  double ModelCB(const double *x) const {
    return reference_ == 0.0 ? x[rates_] : x[rates_] * std::exp(x[rates_ - 1] * reference_);
  }
  void SetReference(double reference) {
    reference_ = reference;
    evaluated_ = linearised_ = false;
  }
  double reference_ = 0.0;

  bool valid_ = false;
  int rates_;
  double fixedTau_ = 0.0;
  double fixedRate_ = 0.0;
  int nFit_;
  int N_;
  const double *t_;
  FitTimes times_;
  const std::int32_t *data_;
  std::int32_t *curve_;
  double *tausOut_;
  double *coefOut_;
  FitLoopIo &io_;
  double point_[3] = {};
  std::unique_ptr<double[]> basis_;
  const double *rows_[2] = {};
  NormalEquations solver_;
  // The fitted data as doubles and their sum of squares.
  std::vector<double> y_;
  double yy_ = 0.0;
  // Work arrays of Linearise: the exponentials, the columns, the residual.
  std::unique_ptr<double[]> work_;
  // The last point Evaluate valued (its basis, exponentials and
  // amplitudes stay in the arrays until the next), with its value and
  // amplitudes.
  bool evaluated_ = false;
  bool fixedExponentials_ = false;
  double evaluatedAt_[3] = {};
  double evaluatedValue_ = 0.0;
  double evaluatedC_[2] = {};
  // The last system Linearise formed, unscaled, and its point.
  bool linearised_ = false;
  double linearisedAt_[3] = {};
  GaussNewtonSystem linearisedSystem_;
};
