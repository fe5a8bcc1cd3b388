// The linear algebra under the Markov workspace: eigen-decomposition of a
// real non-symmetric matrix (ALGLIB's rmatrixevd) packed into real slots,
// the null space of a matrix by full-pivot elimination, and the matrix
// exponential by Padé approximation with scaling and squaring. Matrices are
// arrays of n row pointers, indexed from 0.
#pragma once

// Eigenvalues of the n x n matrix a (left unchanged) in n slots. A real
// eigenvalue fills one slot (realSlots[i] = 1). A complex pair a ± ib fills
// two neighbouring slots with a and b (realSlots 0 for both), b being the
// imaginary part of the member whose vector is stored, so the pair's values
// are a + ib and a - ib.
// With vectors: row i of `right` (and `left`) is eigenvector i scaled to
// length 1; a pair stores the real part of its complex vector in row i and
// the imaginary part in row i+1, the complex vector having length 1.
// False when rmatrixevd did not converge (after the alert "ERROR IN
// alglib::rmatrixevd"); what it returned is kept, the rest is zero.
bool EigenDecompose(bool wantRight, bool wantLeft, const double* const* a, int n, double* slots, double** right,
                    double** left, unsigned char* realSlots);
bool EigenValues(const double* const* a, int n, double* slots, unsigned char* realSlots);
bool EigenSystem(const double* const* a, int n, double* slots, double** right, double** left,
                 unsigned char* realSlots);

// m unit vectors spanning the null space of the n x n matrix M (destroyed),
// as rows 0..m-1 of V (V needs n rows of n). Eliminates n - m pivots, each
// the largest remaining entry; false, with V cleared, when a pivot is zero
// (relative to the largest entry of M): M then has fewer than m null
// directions, or is not of rank n - m.
bool NullSpace(int n, int m, double** M, double** V);

// exp(q t) of the n x n matrix q into result (n rows of n): diagonal Padé
// approximant of degree 6 after scaling q t below 1/2 in the infinity norm,
// then squared back. False (result unchanged) when a step fails, which
// happens only for matrices with infinite or NaN entries.
bool MatrixExponential(const double* const* q, double t, int n, double** result);
