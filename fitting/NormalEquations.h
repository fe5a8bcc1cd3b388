// Linear least squares for the amplitudes of a model that is a sum of known
// basis functions. The exponential fits let the simplex vary only their
// rates; for every trial the amplitudes and the offset come from one solve
// here, and its residual sum of squares is the objective.
//
//   NormalEquations solver(nb, np);         // once per fit
//   solver.Solve(basis, y, curve, coef, w, 1, &chi2, useCommon, common);
//
// basis holds nb rows of np doubles. The model may carry a fixed term
// w * common[l] (the common trace of the multi-trace fits): it is taken off
// the data before the solve and added to the fitted curve. Everything is
// in double precision: the residual of a fit whose data follow the model
// closely is many orders below the data's sum of squares, and a normal
// matrix rounded any coarser would hide the minimum under its own error.
//
// A fit value of 2.14e9 or more in magnitude, or one that is not a number,
// is stored as 0 in the integer curve while chi2 uses the true value. A
// singular matrix gives coefficients 0 and a finite chi2 (Singular() tells
// it); an objective that cannot be computed (an overflowing basis) is
// reported as kUnusableValue, so the simplex treats such a point as a bad
// vertex.
//
// A normal matrix squares the condition of the basis: where rates run out
// far beyond the window, its solve loses the digits that tell the
// functions apart, and the residual rises above the model's own. A caller
// that walks such rates out (AllowOrthogonal) has PrepareMatrix also
// orthogonalise a basis whose scaled normal matrix is that ill-conditioned
// (kOrthogonalCondition; Gram-Schmidt, twice), and the coefficients come
// from that instead, at a few times the cost of a solve.
//
// Solving allocates nothing: the work arrays live in the object, made once
// (the orthogonal rows on the first basis that needs them).
// With several traces on one basis, PrepareMatrix once and SolvePrepared
// per trace give the same numbers as Solve per trace.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/numerics/LinearSolvers.h"


class NormalEquations {
 public:
  static constexpr int kMaxBasis = 30;
  // Fit values of this magnitude or more do not fit the integer curve.
  static constexpr double kCurveLimit = 2.14e9;
  // The objective of a point whose model cannot be evaluated.
  static constexpr double kUnusableValue = 1e300;
  // wantCurve: chi2 without writing the curve (a fit's trials need only
  // the residual; the curve belongs to the best point).
  static constexpr int kResidualOnly = 2;
  // Points summed together: the basis rows of a block stay in the cache
  // while every product of the block is formed.
  static constexpr int kBlock = 256;
  // Called every kTickPoints points of a pass over the points, and
  // between the rows of the orthogonal solve (a fit lets the window take
  // its events through it).
  void SetTick(std::function<void()> tick) { tick_ = std::move(tick); }
  static constexpr int kTickPoints = 1 << 16;
  // Frees the rows of the orthogonal solve (as large as the basis) until
  // the next PrepareMatrix: the matrix must be prepared again before a
  // solve.
  void ReleaseRows();
  // The scaled condition (ScaledCondition) beyond which the coefficients
  // come from the orthogonalised basis.
  static constexpr double kOrthogonalCondition = 1e10;

  // nb outside 1..kMaxBasis or np < 1 gives a solver that refuses every
  // solve (Valid() false).
  NormalEquations(int nb, int np);

  bool Valid() const { return valid_; }
  int BasisCount() const { return nb_; }
  int PointCount() const { return np_; }

  // Solves for coef[0..nb-1] on data y[0..np-1]; with wantCurve also writes
  // curve[0..np-1] and *chi2 (only *chi2 with kResidualOnly). False (coef set to 0, *chi2 to
  // kUnusableValue, curve untouched) for a refused solver.
  bool Solve(const double* const* basis, const std::int32_t* y, std::int32_t* curve, double* coef, double w,
             int wantCurve, double* chi2, int useCommon, const double* common);

  // The two halves of Solve: the normal matrix and its inverse from the
  // basis alone, then the coefficients, curve and chi2 of one trace.
  void PrepareMatrix(const double* const* basis);
  bool SolvePrepared(const double* const* basis, const std::int32_t* y, std::int32_t* curve, double* coef,
                     double w, int wantCurve, double* chi2, int useCommon, const double* common);

  // PrepareMatrix for a caller that can make its basis again: where the
  // basis is orthogonalised, that is done over the basis rows themselves,
  // not into rows of the solver's own, so that a long window does not hold
  // the basis twice. RowsLent() then says so; PreparedCoefficients gives
  // each trace's coefficients, and once the caller has made the basis
  // again (the same values) it says ReturnRows() and forms each trace's
  // curve and chi2 from those coefficients with FitValues. The numbers are
  // those of PrepareMatrix and SolvePrepared.
  void PrepareMatrixOverRows(double* const* basis);
  bool RowsLent() const { return rowsLent_ && orthogonalInRows_; }
  bool PreparedCoefficients(const double* const* basis, const std::int32_t* y, double* coef, double w, int useCommon,
                            const double* common);
  void ReturnRows();
  // A trace's fit values of given coefficients: its curve (unless
  // kResidualOnly) and chi2, as SolvePrepared forms them.
  void FitValues(const double* const* basis, const std::int32_t* y, std::int32_t* curve, const double* coef,
                 double w, int wantCurve, double* chi2, int useCommon, const double* common) const;

  // The same from sums the caller has formed otherwise: the normal matrix
  // (nb x nb, row by row) in place of PrepareMatrix; then the right-hand
  // side r[0..nb-1] = basis times data and yy = the data's sum of squares
  // give the coefficients and the residual yy - 2 c.r + c.N.c. That
  // difference loses the digits of yy that the residual does not have, so
  // the caller uses it only where the residual is a fair part of yy.
  void SetMatrix(const double* normal);
  bool SolveFromSums(const double* r, double yy, double* coef, double* chi2) const;

  // The matrix of the last PrepareMatrix or SetMatrix could not be
  // inverted: its coefficients are 0 whatever the data, so its chi2 says
  // nothing of the basis. A fit takes such a trial as one it cannot
  // evaluate.
  bool Singular() const { return singular_; }
  // Whether PrepareMatrix may orthogonalise an ill-conditioned basis.
  void AllowOrthogonal(bool allow) { allowOrthogonal_ = allow; }
  bool OrthogonalAllowed() const { return allowOrthogonal_; }

  // The condition number (in the 1-norm) of the normal matrix of the last
  // PrepareMatrix or SetMatrix scaled to a unit diagonal: by how much its
  // solve may magnify the rounding of its sums, whatever the sizes of the
  // basis functions. Infinite for a singular matrix.
  double ScaledCondition() const;

  // The inverse of the normal matrix of the last PrepareMatrix, row i
  // column j.
  double Inverse(int i, int j) const { return inverse_[i][j]; }

  // What the last PrepareMatrix left (its matrix and inverse, and whether
  // the coefficients come from the orthogonalised rows), kept aside, and
  // set again after other matrices (SetMatrix) while those rows are as
  // it left them (no PrepareMatrix or ReleaseRows since): a solve of the
  // same basis then needs no pass to prepare it.
  struct Preparation {
    std::vector<double> matrix, inverse;
    bool singular = false;
    bool orthogonal = false;
  };
  void KeepPreparation(Preparation& kept) const;
  void ResumePreparation(const Preparation& kept);

 private:
  // LU inversion with partial pivoting of matrix_ into inverse_; a zero
  // pivot (singular matrix) leaves inverse_ all zeros and sets singular_.
  void Invert();
  // coef = inverse * r; false when a coefficient is not finite.
  bool Coefficients(const double* r, double* coef) const;
  // The basis orthogonalised into orthogonal_ (nb rows of np) and the
  // triangle triangle_ with basis = triangle^T orthogonal; false where a
  // row has nothing left of its own (singular).
  bool Orthogonalise(const double* const* basis, double* const* into);
  // The coefficients on y from the orthogonalised basis.
  bool OrthogonalCoefficients(const std::int32_t* y, double w, const double* common, double* coef) const;

  int nb_ = 0;
  int np_ = 0;
  bool valid_ = false;
  bool prepared_ = false;
  bool singular_ = false;
  double matrix_[kMaxBasis][kMaxBasis] = {};
  double inverse_[kMaxBasis][kMaxBasis] = {};
  bool allowOrthogonal_ = false;
  bool orthogonal_ = false;
  std::vector<double> orthogonalRows_;
  // Where the orthogonalised rows are: orthogonalRows_, or the caller's
  // basis rows (PrepareMatrixOverRows), until it makes them again.
  const double* orthogonalRow_[kMaxBasis] = {};
  bool orthogonalInRows_ = false;
  bool rowsLent_ = false;
  void Prepare(const double* const* basis, double* const* into);
  std::function<void()> tick_;
  // tick_ where a pass has reached `point`, a multiple of kTickPoints.
  void Tick(int point) const;
  double triangle_[kMaxBasis][kMaxBasis] = {};
};
