// Small dense linear algebra of the analyses: inverses and determinants
// through ALGLIB, the least-squares polynomial, tridiagonal systems, the
// Gauss-Seidel solver for occupancy probabilities, least squares by
// Householder reflections, a Gram-Schmidt step, and
// three tiny helpers.
// Matrices are arrays of n row pointers, rows of n elements, indexed from 0.
#pragma once

#include <complex>
#include <vector>

// ALGLIB's code for a singular matrix, passed on by the inverses and the fit.
constexpr int kSingularMatrix = -3;
// The size or the entries were rejected (by our checks or by ALGLIB).
constexpr int kMatrixRejected = -1;

// Inverts a (left unchanged) into result. Returns ALGLIB's info code: 1 on
// success, negative when the matrix is singular (the result then holds zeros)
// or n < 1. The determinant (when asked for) is 0 unless the inverse succeeded.
int InvertMatrix(double** a, double** result, int n, double* determinant);
int InvertComplexMatrix(std::complex<double>** a, std::complex<double>** result, int n,
                        std::complex<double>* determinant);

// Least-squares polynomial of degree m-1 through n points by the normal
// equations: coef[i] multiplies x^i. Returns 1 on success, kMatrixRejected
// (coef untouched) when m < 1, m > 100 or n < m, and kSingularMatrix (coef
// untouched) when the points cannot determine the polynomial.
int PolynomialFit(int m, int n, const double* x, const double* y, double* coef);

// Solves the tridiagonal system with diagonal b[0..n-1], sub-diagonal
// a[1..n-1], super-diagonal c[0..n-2] and right side r into u. Returns false
// after an alert when n < 1 or a zero pivot stops the elimination (u then
// holds the values computed so far).
bool tridiag(const double* a, const double* b, const double* c, const double* r, double* u, int n);
// The same with the caller's work vector gam of n doubles.
bool tridiagWork(const double* a, const double* b, const double* c, const double* r, double* u, int n,
                 double* gam);

enum class GaussSeidelResult {
  Converged,     // the residual fell below the tolerance, or all sweeps ran with no tolerance given
  BadInput,      // n < 1 or a zero diagonal element; p untouched
  NotConverged,  // the sweeps ran out with the residual still at or above the tolerance
  ZeroSum,       // every probability went to 0 or below: no probability vector satisfies A p = b
};

// Iterates A p = b (b null: 0) for a probability vector p (non-negative, sum 1),
// starting from the uniform vector, for at most maxSweeps + 1 sweeps.
GaussSeidelResult GaussSeidelProbabilities(int n, double** a, const double* b, double* p, int maxSweeps,
                                           double tolerance);

// Solves a x = b for the m x m matrix a (row by row; destroyed) by
// elimination with partial pivoting, in extended precision, for normal
// equations whose condition squares the data's; b receives x. False when a
// pivot's size is not above leastPivot (0: when it vanishes).
bool SolveLinearExtended(std::vector<long double>& a, std::vector<long double>& b, int m,
                         long double leastPivot = 0.0L);
// The same on arrays of m x m and m values (no allocation, for small
// systems solved many times).
bool SolveLinearExtended(long double* a, long double* b, int m, long double leastPivot = 0.0L);

// Least squares of the n x m matrix a (column-major, n >= m) against y by
// Householder reflections, never forming the normal equations, whose
// condition is the square of the matrix's; c receives the m coefficients.
// a and y are overwritten: y's last n - m values hold the residual's
// components orthogonal to a's columns, its first m those along the
// reflected columns; a's upper triangle holds the triangular factor R but
// its diagonal, which goes to *diagonal where given. False when a column
// depends (to rounding) on the ones before it.
bool HouseholderLeastSquares(int n, int m, std::vector<double>& a, std::vector<double>& y, std::vector<double>& c,
                             std::vector<double>* diagonal = nullptr);

// The sum of a[i] b[i] over i < n in four running sums, which break the
// chain of dependent additions; the order of the additions is fixed, so
// every run gives the same bits.
double SumOfProducts(const double* a, const double* b, int n);

// Takes off v[0..n-1] its parts along the orthonormal vectors q[0..count-1]
// (each of n values), adding the part along q[j] to along[j]: Gram-Schmidt
// twice, since once leaves too much of nearly parallel vectors. Returns the
// length of what is left of v.
double OrthogonaliseAgainst(double* v, int n, const double* const* q, int count, double* along);

// True when every a[i] b[i] >= 0 (true for n <= 0).
bool SameSigns(const double* a, const double* b, int n);

// The smallest index i >= start with width < i + 2.
int LogBinEnd(int start, double width);
