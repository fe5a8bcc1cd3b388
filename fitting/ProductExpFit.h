// The product of two exponential factors, as when an activation is
// multiplied by a decay, fitted to one trace:
//   y(t) = c0 (1 + d exp(-rA t)) (1 + cB exp(-rB t)),  d = c1 / c0.
// The parameters varied are [rA, rB, cB], or [rB, cB] with the first time
// constant fixed; c0 and c1 are linear, solved at every point
// (NormalEquations on the basis u, exp(-rA t) u with u = 1 + cB exp(-rB t)),
// so the objective is the residual sum of squares of the best amplitudes.
//
// That objective has many minima (the two factors can trade places, the
// second can rise or fall, a free time constant can settle beside the
// fixed one), so Run does not descend from one start:
//   1. it scores a grid of starts: the free time constants on a log scale
//      from below a sample to beyond the window, growing ones from a
//      128th of the window to four windows per e-fold, cB from -10^4 to
//      10^4 (both signs),
//      each by one linear solve formed from sums (a few passes over the
//      data per pair of rates, whatever the number of cB values), and the
//      start above (tauA = nFit/2 and tauB = nFit/4 samples, or both at the
//      fixed time constant; cB = -0.5) with them;
//   2. it finishes the best kFinishes starts that lie apart on the grid
//      (and, for the free product, the best whose rates lie apart from
//      theirs) with damped Gauss-Newton steps on the reduced problem
//      (variable projection), and keeps the lowest sum of squares;
//   3. it finishes the optimum of the plain fit of one exponential on the
//      same points (run before the grid), which the product holds with
//      one factor of 1, whatever it scores, and any start it valued below
//      every finish: the result is never above a point it has seen, nor
//      above the fit of one.
// The steps end where the point is stationary (FitEnd.h), at maxIter
// steps, or when the user presses STOP or 's' (polled between steps). The
// last nFit of the N points are fitted; after Run the curve holds the
// model also before them, and tausOut = [1/rA, 1/rB], coefOut = [c0, d, cB].
// The layers below: the model and its objective (ProductModel.h) and the
// search for starts (ProductSearch.h).
#pragma once

#include <cstdint>
#include <string>

#include "fitting/PoorMinimum.h"
#include "fitting/ProductSearch.h"

class EntryResults;

class ProductExpFit : public ProductSearch {
 public:
  ProductExpFit(int fixedRate, double fixedTau, int nFit, int N, const double* t, const std::int32_t* data,
                std::int32_t* curve, double* tausOut, double* coefOut, FitLoopIo& io);

  // The objective at the best point; 0 when refused. When no point tried
  // could be evaluated (End() Unevaluable) nothing is written to tausOut
  // or the leading curve points, and it returns
  // NormalEquations::kUnusableValue.
  double Run(int maxIter);

  // After Run: the odd components of the result (PoorMinimumNote, tau 1
  // the first factor's), empty when there are none. A poor minimum only
  // where a start scored lower than the result.
  const std::string& PoorMinimumNoteOf() const { return note_; }
  // The starts finished by the last Run.
  int Descents() const { return descents_; }

 private:
  // The fit as DampedGaussNewton sees it.
  class Steps;

  // Damped Gauss-Newton steps (DampedGaussNewton) from x (value its
  // objective); x and value receive the lowest point. Sets End() by the
  // rule of FitEnd.h. A later finish (`lowest` an earlier one's value)
  // that joins the earlier minimum, or stays above it while its steps
  // promise little, is left on its way: false. Run finishes one that was
  // left below the earlier minimum in its turn, and keeps the lower.
  bool Finish(double* x, double& value, int maxSteps, double lowest);
  // Whether the second factor's 1 is below the rounding of its
  // exponential term at every fitted point (cB run out towards the limit
  // without offset).
  bool OneLost(const double* x) const;
  // The plain fit of one exponential and an offset on the fitted points:
  // false where it was stopped or had no result.
  bool FitSingle(Single& single);
  // The signs of the result at x, just evaluated (PoorMinimumNote), a
  // claim of one component checked by the plain fit of one (value the
  // result's).
  std::string NoteAt(const double* x, LowerValue lower, double value);
  // The leading curve points, before the fitted ones, from the model.
  void ExtendCurve(double rateA, double rateB);

  std::string note_;
  int descents_ = 0;
  // The last Run's plain fit of one: whether it had a result, and its sum
  // of squares.
  bool haveSingle_ = false;
  double singleValue_ = 0.0;
};

// Product parameters stored in an entry's results (amp in slot 44, d 45,
// e 46, tauA 14, tauB 15) read as a sum of two exponentials with constant 0:
// the term of the factor with the larger relative amplitude (the second on
// a tie) and the cross term of the expanded product. Slot 14 takes the
// kept factor's time constant, 15 the cross term's 1/(1/tauA + 1/tauB),
// 44 becomes 0, 45 amp * kept, 46 other * amp * kept. Nothing else changes.
void ConvertProductParameters(EntryResults& results);
