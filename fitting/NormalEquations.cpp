#include "fitting/NormalEquations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Σ b(l) (y(l) - w common(l)).
double DotData(const double* b, const std::int32_t* y, int n, double w, const double* common) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int l = 0;
  if (common == nullptr) {
    for (; l + 4 <= n; l += 4) {
      s0 += b[l] * y[l];
      s1 += b[l + 1] * y[l + 1];
      s2 += b[l + 2] * y[l + 2];
      s3 += b[l + 3] * y[l + 3];
    }
    for (; l < n; ++l) s0 += b[l] * y[l];
  } else {
    for (; l < n; ++l) s0 += b[l] * (y[l] - w * common[l]);
  }
  return (s0 + s1) + (s2 + s3);
}

std::int32_t CurveValue(double fit) {
  // NaN fails the comparison and is stored as 0 too.
  return std::fabs(fit) < NormalEquations::kCurveLimit ? static_cast<std::int32_t>(fit) : 0;
}

}  // namespace

NormalEquations::NormalEquations(int nb, int np)
    : nb_(nb), np_(np), valid_(nb >= 1 && nb <= kMaxBasis && np >= 1) {}

bool NormalEquations::Solve(const double* const* basis, const std::int32_t* y, std::int32_t* curve, double* coef,
                            double w, int wantCurve, double* chi2, int useCommon, const double* common) {
  PrepareMatrix(basis);
  return SolvePrepared(basis, y, curve, coef, w, wantCurve, chi2, useCommon, common);
}

void NormalEquations::PrepareMatrix(const double* const* basis) { Prepare(basis, nullptr); }

void NormalEquations::PrepareMatrixOverRows(double* const* basis) { Prepare(basis, basis); }

void NormalEquations::Prepare(const double* const* basis, double* const* into) {
  prepared_ = false;
  rowsLent_ = false;
  orthogonalInRows_ = into != nullptr;
  if (!valid_) return;
  for (int k = 0; k < nb_; ++k)
    for (int j = k; j < nb_; ++j) matrix_[k][j] = 0.0;
  // Block by block, so that the basis is read from memory once, not once
  // per pair of functions.
  for (int l0 = 0; l0 < np_; l0 += kBlock) {
    const int count = np_ - l0 < kBlock ? np_ - l0 : kBlock;
    for (int k = 0; k < nb_; ++k)
      for (int j = k; j < nb_; ++j) matrix_[k][j] += SumOfProducts(basis[k] + l0, basis[j] + l0, count);
    Tick(l0);
  }
  for (int k = 0; k < nb_; ++k)
    for (int j = k + 1; j < nb_; ++j) matrix_[j][k] = matrix_[k][j];
  Invert();
  orthogonal_ = false;
  if (allowOrthogonal_ && !singular_ && ScaledCondition() > kOrthogonalCondition) {
    orthogonal_ = Orthogonalise(basis, into);
    singular_ = !orthogonal_;
    rowsLent_ = into != nullptr;
  }
  prepared_ = true;
}

void NormalEquations::Tick(int point) const {
  if (tick_ && point % kTickPoints == 0 && point > 0) tick_();
}

void NormalEquations::ReleaseRows() {
  std::vector<double>().swap(orthogonalRows_);
  orthogonal_ = false;
  prepared_ = false;
  rowsLent_ = false;
}

void NormalEquations::ReturnRows() {
  // The orthogonalised rows are gone: only FitValues of coefficients
  // already formed remains, until the basis is prepared again.
  if (rowsLent_) prepared_ = false;
  rowsLent_ = false;
}

bool NormalEquations::Orthogonalise(const double* const* basis, double* const* into) {
  const auto np = static_cast<std::size_t>(np_);
  if (!into) orthogonalRows_.resize(static_cast<std::size_t>(nb_) * np);
  for (int k = 0; k < nb_; ++k)
    for (int j = 0; j < nb_; ++j) triangle_[k][j] = 0.0;
  const double* rows[kMaxBasis];
  for (int k = 0; k < nb_; ++k) {
    // Row k is read before it is written over: the rows before it hold
    // their orthogonalised values already.
    double* v = into ? into[k] : orthogonalRows_.data() + static_cast<std::size_t>(k) * np;
    rows[k] = v;
    orthogonalRow_[k] = v;
    if (v != basis[k]) std::copy(basis[k], basis[k] + np_, v);
    if (tick_) tick_();
    const double before = std::sqrt(SumOfProducts(v, v, np_));
    double along[kMaxBasis] = {};
    const double norm = OrthogonaliseAgainst(v, np_, rows, k, along);
    for (int j = 0; j < k; ++j) triangle_[j][k] = along[j];
    // A row with less of its own than this takes coefficients so large
    // and cancelling that the fit values' rounding passes for a fall of the
    // residual: such a basis is refused as singular.
    constexpr double kOwnPart = 1e-9;
    if (!(norm > kOwnPart * before) || !std::isfinite(norm)) return false;
    triangle_[k][k] = norm;
    for (int l = 0; l < np_; ++l) v[l] /= norm;
  }
  return true;
}

bool NormalEquations::OrthogonalCoefficients(const std::int32_t* y, double w, const double* common,
                                             double* coef) const {
  double d[kMaxBasis] = {};
  for (int k = 0; k < nb_; ++k) {
    if (tick_) tick_();
    d[k] = DotData(orthogonalRow_[k], y, np_, w, common);
  }
  bool finite = true;
  for (int k = nb_ - 1; k >= 0; --k) {
    double c = d[k];
    for (int j = k + 1; j < nb_; ++j) c -= triangle_[k][j] * coef[j];
    coef[k] = c / triangle_[k][k];
    finite = finite && std::isfinite(coef[k]);
  }
  return finite;
}

bool NormalEquations::SolvePrepared(const double* const* basis, const std::int32_t* y, std::int32_t* curve,
                                    double* coef, double w, int wantCurve, double* chi2, int useCommon,
                                    const double* common) {
  if (!PreparedCoefficients(basis, y, coef, w, useCommon, common)) {
    if (wantCurve && chi2) *chi2 = kUnusableValue;
    return false;
  }
  if (wantCurve) FitValues(basis, y, curve, coef, w, wantCurve, chi2, useCommon, common);
  return true;
}

bool NormalEquations::PreparedCoefficients(const double* const* basis, const std::int32_t* y, double* coef, double w,
                                           int useCommon, const double* common) {
  const double* u = useCommon ? common : nullptr;
  // Orthogonalised rows made over the caller's basis and handed back are
  // no longer there to solve with.
  if (!prepared_ || (orthogonal_ && orthogonalInRows_ && !rowsLent_)) {
    for (int k = 0; k < nb_; ++k) coef[k] = 0.0;
    return false;
  }
  if (orthogonal_) {
    if (!OrthogonalCoefficients(y, w, u, coef))
      for (int k = 0; k < nb_; ++k) coef[k] = 0.0;
  } else {
    double r[kMaxBasis] = {};
    for (int l0 = 0; l0 < np_; l0 += kBlock) {
      const int count = np_ - l0 < kBlock ? np_ - l0 : kBlock;
      for (int k = 0; k < nb_; ++k) r[k] += DotData(basis[k] + l0, y + l0, count, w, u ? u + l0 : nullptr);
      Tick(l0);
    }
    if (!Coefficients(r, coef))
      for (int k = 0; k < nb_; ++k) coef[k] = 0.0;
  }
  return true;
}

void NormalEquations::FitValues(const double* const* basis, const std::int32_t* y, std::int32_t* curve,
                                const double* coef, double w, int wantCurve, double* chi2, int useCommon,
                                const double* common) const {
  const double* u = useCommon ? common : nullptr;
  const bool writeCurve = wantCurve != kResidualOnly;

  // The fit values of a block of points, one basis function at a time, so
  // that the loops run over contiguous rows.
  double fit[kBlock];
  double s[4] = {};
  for (int l0 = 0; l0 < np_; l0 += kBlock) {
    const int count = np_ - l0 < kBlock ? np_ - l0 : kBlock;
    for (int i = 0; i < count; ++i) fit[i] = u ? w * u[l0 + i] : 0.0;
    for (int k = 0; k < nb_; ++k) {
      const double c = coef[k];
      const double* b = basis[k] + l0;
      for (int i = 0; i < count; ++i) fit[i] += c * b[i];
    }
    if (writeCurve)
      for (int i = 0; i < count; ++i) curve[l0 + i] = CurveValue(fit[i]);
    int i = 0;
    for (; i + 4 <= count; i += 4)
      for (int q = 0; q < 4; ++q) {
        const double d = fit[i + q] - y[l0 + i + q];
        s[q] += d * d;
      }
    for (; i < count; ++i) {
      const double d = fit[i] - y[l0 + i];
      s[0] += d * d;
    }
    Tick(l0);
  }
  const double sum = (s[0] + s[1]) + (s[2] + s[3]);
  if (chi2) *chi2 = std::isfinite(sum) ? sum : kUnusableValue;
}

void NormalEquations::KeepPreparation(Preparation& kept) const {
  const auto nb = static_cast<std::size_t>(nb_);
  kept.matrix.resize(nb * nb);
  kept.inverse.resize(nb * nb);
  for (int k = 0; k < nb_; ++k)
    for (int j = 0; j < nb_; ++j) {
      kept.matrix[static_cast<std::size_t>(k) * nb + static_cast<std::size_t>(j)] = matrix_[k][j];
      kept.inverse[static_cast<std::size_t>(k) * nb + static_cast<std::size_t>(j)] = inverse_[k][j];
    }
  kept.singular = singular_;
  kept.orthogonal = orthogonal_;
}

void NormalEquations::ResumePreparation(const Preparation& kept) {
  const auto nb = static_cast<std::size_t>(nb_);
  if (!valid_ || kept.matrix.size() != nb * nb) return;
  for (int k = 0; k < nb_; ++k)
    for (int j = 0; j < nb_; ++j) {
      matrix_[k][j] = kept.matrix[static_cast<std::size_t>(k) * nb + static_cast<std::size_t>(j)];
      inverse_[k][j] = kept.inverse[static_cast<std::size_t>(k) * nb + static_cast<std::size_t>(j)];
    }
  singular_ = kept.singular;
  orthogonal_ = kept.orthogonal;
  prepared_ = true;
}

void NormalEquations::SetMatrix(const double* normal) {
  prepared_ = false;
  orthogonal_ = false;
  if (!valid_) return;
  for (int k = 0; k < nb_; ++k)
    for (int j = 0; j < nb_; ++j) matrix_[k][j] = normal[k * nb_ + j];
  Invert();
  prepared_ = true;
}

bool NormalEquations::SolveFromSums(const double* r, double yy, double* coef, double* chi2) const {
  if (!prepared_ || !Coefficients(r, coef)) return false;
  double cr = 0.0, cnc = 0.0;
  for (int k = 0; k < nb_; ++k) {
    cr += coef[k] * r[k];
    double row = 0.0;
    for (int j = 0; j < nb_; ++j) row += matrix_[k][j] * coef[j];
    cnc += coef[k] * row;
  }
  *chi2 = yy - 2.0 * cr + cnc;
  return std::isfinite(*chi2);
}

double NormalEquations::ScaledCondition() const {
  if (singular_ || !valid_) return std::numeric_limits<double>::infinity();
  double scale[kMaxBasis];
  for (int k = 0; k < nb_; ++k) {
    if (!(matrix_[k][k] > 0.0)) return std::numeric_limits<double>::infinity();
    scale[k] = std::sqrt(matrix_[k][k]);
  }
  double normMatrix = 0.0, normInverse = 0.0;
  for (int j = 0; j < nb_; ++j) {
    double a = 0.0, b = 0.0;
    for (int k = 0; k < nb_; ++k) {
      a += std::fabs(matrix_[k][j]) / (scale[k] * scale[j]);
      b += std::fabs(inverse_[k][j]) * scale[k] * scale[j];
    }
    normMatrix = std::max(normMatrix, a);
    normInverse = std::max(normInverse, b);
  }
  const double condition = normMatrix * normInverse;
  return std::isfinite(condition) ? condition : std::numeric_limits<double>::infinity();
}

bool NormalEquations::Coefficients(const double* r, double* coef) const {
  bool finite = true;
  for (int k = 0; k < nb_; ++k) {
    double c = 0.0;
    for (int j = 0; j < nb_; ++j) c += inverse_[k][j] * r[j];
    coef[k] = c;
    finite = finite && std::isfinite(c);
  }
  return finite;
}

void NormalEquations::Invert() {
  const int n = nb_;
  double lu[kMaxBasis][kMaxBasis];
  int pivot[kMaxBasis];
  // Where the diagonal spans many orders (a growing component: its row
  // holds e^(2 t/tau) at the window's end, 10^30 beside the others'),
  // pivoting on the unscaled matrix rounds the other rows away; such a
  // matrix is scaled to a unit diagonal before it is factored and the
  // inverse scaled back. Others are factored as they are, which the many
  // nearly equal rows of a fit of many components are used to.
  constexpr double kScaledSpan = 1e12;
  double scale[kMaxBasis];
  double least = std::numeric_limits<double>::infinity(), most = 0.0;
  for (int i = 0; i < n; ++i) {
    least = std::min(least, matrix_[i][i]);
    most = std::max(most, matrix_[i][i]);
  }
  const bool scaled = least > 0.0 && std::isfinite(most) && most > kScaledSpan * least;
  for (int i = 0; i < n; ++i) scale[i] = scaled ? 1.0 / std::sqrt(matrix_[i][i]) : 1.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      lu[i][j] = matrix_[i][j] * scale[i] * scale[j];
      inverse_[i][j] = 0.0;
    }
  // Fewer points than basis functions give a matrix of lower rank, which
  // rounding alone would let through.
  singular_ = np_ < n;
  if (singular_) return;
  // LU decomposition with partial pivoting, rows swapped in place.
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(lu[i][k]) > std::fabs(lu[p][k])) p = i;
    pivot[k] = p;
    // A zero or unusable pivot: the matrix is singular and the inverse
    // stays all zeros.
    if (lu[p][k] == 0.0 || !std::isfinite(lu[p][k])) {
      singular_ = true;
      return;
    }
    if (p != k)
      for (int j = 0; j < n; ++j) std::swap(lu[p][j], lu[k][j]);
    for (int i = k + 1; i < n; ++i) {
      const double f = lu[i][k] / lu[k][k];
      lu[i][k] = f;
      for (int j = k + 1; j < n; ++j) lu[i][j] -= f * lu[k][j];
    }
  }
  // Column c of the inverse solves L U x = P e_c.
  for (int c = 0; c < n; ++c) {
    double x[kMaxBasis] = {};
    x[c] = 1.0;
    for (int k = 0; k < n; ++k) std::swap(x[k], x[pivot[k]]);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) x[i] -= lu[i][j] * x[j];
    for (int i = n - 1; i >= 0; --i) {
      for (int j = i + 1; j < n; ++j) x[i] -= lu[i][j] * x[j];
      x[i] /= lu[i][i];
    }
    for (int i = 0; i < n; ++i) inverse_[i][c] = x[i] * scale[i] * scale[c];
  }
}
