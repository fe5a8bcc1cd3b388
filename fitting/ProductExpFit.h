// The product of two exponential factors, as when an activation is
// multiplied by a decay, fitted to one trace:
//   y(t) = c0 (1 + d exp(-rA t)) (1 + cB exp(-rB t)),  d = c1 / c0.
// The simplex varies [rA, rB, cB], or [rB, cB] with the first time constant
// fixed; c0 and c1 are linear (NormalEquations on the basis u, exp(-rA t) u
// with u = 1 + cB exp(-rB t)). Run is the fit loop with the keys s, r and i
// ("tau" for each rate varied, then "coeff" for cB).
//
// Start: tauA = nFit/2 and tauB = nFit/4 in samples, or with the fixed time
// constant x rates 1/x for both; cB = -0.5. That start often lies in the
// basin of a poor minimum (the free factor settling beside the fixed one),
// so Run also scores starts with the free time constants on the scales
// of the exponential fits' series and cB = -0.5 and 0.5, and descends from
// the lowest (MultiStart.h). The last nFit of the N points are fitted;
// after Run the curve holds the model also before them, and
// tausOut = [1/rA, 1/rB], coefOut = [c0, d, cB].
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fitting/FitLoop.h"
#include "fitting/FitTimes.h"
#include "fitting/MultiStart.h"
#include "fitting/NormalEquations.h"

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
  // The start point: [rA, rB, cB] or [rB, cB].
  const double* Point() const { return point_; }
  // After Run: the signs of a poor minimum in the result (PoorMinimumNote,
  // tau 1 the first factor's), empty when there are none.
  const std::string& PoorMinimumNoteOf() const { return note_; }
  int Descents() const { return descents_; }

  // The series scales of the free time constants among the starts, and the
  // most descents of one Run.
  static constexpr int kScales = 3;
  static constexpr int kMostStarts = 3;

 private:
  std::vector<StartPoint> Starts() const;
  // The signs of the result at x, just evaluated.
  std::string NoteAt(const double* x) const;
  bool Suspect(const double* x) const;

  // The leading curve points, before the fitted ones, from the model.
  void ExtendCurve(double rateA, double rateB);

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
  double step_;
  double point_[3] = {};
  std::vector<double> basis_;
  const double* rows_[2] = {};
  NormalEquations solver_;
  std::string note_;
  int descents_ = 0;
};

// Product parameters stored in an entry's results (amp in slot 44, d 45,
// e 46, tauA 14, tauB 15) read as a sum of two exponentials with constant 0:
// the term of the factor with the larger relative amplitude (the second on
// a tie) and the cross term of the expanded product. Slot 14 takes the
// kept factor's time constant, 15 the cross term's 1/(1/tauA + 1/tauB),
// 44 becomes 0, 45 amp * kept, 46 other * amp * kept. Nothing else changes.
void ConvertProductParameters(EntryResults& results);
