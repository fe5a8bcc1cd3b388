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
//      64th of the window to four windows per e-fold, cB from -10^4 to
//      10^4 (both signs),
//      each by one linear solve formed from sums (a few passes over the
//      data per pair of rates, whatever the number of cB values), and the
//      start above (tauA = nFit/2 and tauB = nFit/4 samples, or both at the
//      fixed time constant; cB = -0.5) with them;
//   2. it finishes the best kFinishes starts that lie apart on the grid
//      (and, for the free product, the best whose rates lie apart from
//      theirs) with damped Gauss-Newton steps on the reduced problem
//      (variable projection), and keeps the lowest sum of squares.
// The steps end where the point is stationary (FitEnd.h), at maxIter
// steps, or when the user presses STOP or 's' (polled between steps). The
// last nFit of the N points are fitted; after Run the curve holds the
// model also before them, and tausOut = [1/rA, 1/rB], coefOut = [c0, d, cB].
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fitting/DampedGaussNewton.h"
#include "fitting/FitLoop.h"
#include "fitting/FitTimes.h"
#include "fitting/NormalEquations.h"
#include "fitting/PoorMinimum.h"

class EntryResults;

class ProductExpFit : public LoopFit {
 public:
  ProductExpFit(int fixedRate, double fixedTau, int nFit, int N, const double* t, const std::int32_t* data,
                std::int32_t* curve, double* tausOut, double* coefOut, FitLoopIo& io);

  // The objective at the best point; 0 when refused. When no point tried
  // could be evaluated (End() Unevaluable) nothing is written to tausOut
  // or the leading curve points, and it returns
  // NormalEquations::kUnusableValue.
  double Run(int maxIter);

  int Dimension() const override { return valid_ ? rates_ + 1 : 0; }
  double Objective(const double* x) override;
  Prompt PromptFor(int i) const override { return i < rates_ ? Prompt{"tau", true} : Prompt{"coeff", false}; }
  bool Valid() const { return valid_; }
  // The start point, [rA, rB, cB] with tauA = nFit/2 and tauB = nFit/4
  // samples, or [rB, cB] with tauB at the fixed time constant; cB = -0.5.
  // After Run, the point kept.
  const double* Point() const { return point_; }
  // After Run: the odd components of the result (PoorMinimumNote, tau 1
  // the first factor's), empty when there are none. A poor minimum only
  // where a start scored lower than the result.
  const std::string& PoorMinimumNoteOf() const { return note_; }
  // The starts finished by the last Run, and the grid starts it scored.
  int Descents() const { return descents_; }
  int ScoredStarts() const { return scored_; }

  // Starts finished by one Run.
  static constexpr int kFinishes = 3;
  // Time constants per decade of the grid.
  static constexpr int kGridPerDecade = 4;

 private:
  struct Start {
    double value = 0.0;
    double point[3] = {};
    // Grid indexes of tauA, tauB and cB (-1: not from the grid).
    int cell[3] = {-1, -1, -1};
    // Finished only where it lies below the lowest minimum reached, or
    // all but.
    bool onlyBelowKept = false;
  };
  // The fit as DampedGaussNewton sees it.
  class Steps;

  // The rates of the grid: decays on a log scale, the factor on the first
  // point, growths.
  std::vector<double> GridRates() const;
  // The best starts of the grid (at most a few hundred, in no order).
  std::vector<Start> ScoreGrid();
  // The best starts with one factor at the rate of the best single
  // exponential with an offset (refined between the grid's nodes), the
  // other factor's rate on the grid, cB scanned as on the grid; with the
  // first time constant fixed, the second factor at that rate. Lowest
  // first; not from the grid (cells -1). After ScoreGrid.
  std::vector<Start> OneExponentialStarts() const;
  // The best starts that are not neighbours on the grid, lowest first.
  std::vector<Start> PickStarts(const std::vector<Start>& scored) const;
  // The reduced Gauss-Newton system at x: the normal matrix and right-hand
  // side of the model's derivatives by the parameters less their
  // projection onto the amplitudes' basis (variable projection), and the
  // sum of squares.
  bool Linearise(const double* x, GaussNewtonSystem& system);
  // Damped Gauss-Newton steps (DampedGaussNewton) from x (value its
  // objective); x and value receive the lowest point. Sets End() by the
  // rule of FitEnd.h. A later finish (`lowest` an earlier one's value)
  // that joins the earlier minimum, or stays above it while its steps
  // promise little, is left on its way: false. Run finishes one that was
  // left below the earlier minimum in its turn, and keeps the lower.
  bool Finish(double* x, double& value, int maxSteps, double lowest);
  // The objective at x; with `outputs` the coefficients and the curve of
  // the fitted points too (a trial needs only the residual).
  double Evaluate(const double* x, bool outputs);
  // What rounding leaves uncertain in a sum of squares `value`.
  double Rounding(double value) const;
  // STOP, or the key s while the keyboard is on (and the io's stop check,
  // which lets the window take its events): once true, true for the run.
  bool UserStopped();
  bool userStopped_ = false;

  // The signs of the result at x, just evaluated (PoorMinimumNote), a
  // claim of one component checked by the plain fit of one (value the
  // result's).
  std::string NoteAt(const double* x, LowerValue lower, double value);
  // The leading curve points, before the fitted ones, from the model.
  void ExtendCurve(double rateA, double rateB);
  double RateA(const double* x) const { return rates_ == 1 ? fixedRate_ : x[0]; }
  // The rate of one e-fold over the fitted times.
  double SlowestRate() const;

  bool valid_ = false;
  int rates_;
  double fixedTau_ = 0.0;
  double fixedRate_ = 0.0;
  int nFit_;
  int N_;
  const double* t_;
  FitTimes times_;
  const std::int32_t* data_;
  std::int32_t* curve_;
  double* tausOut_;
  double* coefOut_;
  FitLoopIo& io_;
  double point_[3] = {};
  std::unique_ptr<double[]> basis_;
  const double* rows_[2] = {};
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
  std::string note_;
  // The grid's rates and the data's sums with them (ScoreGrid).
  std::vector<double> gridRates_, gridWeighted_;
  int descents_ = 0;
  int scored_ = 0;
  // The start at the limit where the second factor acts on the first
  // point alone: one exponential fitted to the others (its rate from a
  // fine scan), the first point met by cB. False where there is none.
  bool FirstPointStart(Start& start) const;
  // The free product's limit where one factor's decay and the other's
  // growth meet in rate: a decay, a growth of the same rate, the offset and
  // a slope (the cross term all but constant), which no pair of the grid's
  // nodes comes near. That linear fit at the best rate (golden sections in
  // its logarithm about the single exponential's), expanded into the
  // product's parameters. False where it has none.
  bool MatchedStart(Start& start) const;
};

// Product parameters stored in an entry's results (amp in slot 44, d 45,
// e 46, tauA 14, tauB 15) read as a sum of two exponentials with constant 0:
// the term of the factor with the larger relative amplitude (the second on
// a tie) and the cross term of the expanded product. Slot 14 takes the
// kept factor's time constant, 15 the cross term's 1/(1/tauA + 1/tauB),
// 44 becomes 0, 45 amp * kept, 46 other * amp * kept. Nothing else changes.
void ConvertProductParameters(EntryResults& results);
