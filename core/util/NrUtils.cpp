/*
 * Allocates vectors, matrices and tensors from raw operator new blocks and shifts the pointers so
 * that the caller's own lower bounds index them. Matrix and f3tensor add tables of row pointers
 * over one data block. The free functions undo the same shifts, so they need the lower bounds
 * given at allocation. A failed allocation goes through nrerror, which tells the reporter, prints
 * to standard error and throws.
 */
#include "core/util/NrUtils.h"

#include <cstdint>
#include <cstdio>
#include <new>

namespace {

// Element count of an allocation; a size that does not fit asks for the
// largest possible block, so that the heap refuses it instead of handing
// out a short one.
std::size_t Count(long long n, std::size_t elementSize) {
  // An empty or negative range still asks for one element, so the size is never zero.
  if (n <= 0) return 1;
  const unsigned long long max = SIZE_MAX / elementSize;
  return static_cast<unsigned long long>(n) > max ? static_cast<std::size_t>(max) : static_cast<std::size_t>(n);
}

template <typename T>
T* Allocate(long long n, const char* failure) {
  const std::size_t count = Count(n, sizeof(T));
  T* p = static_cast<T*>(::operator new(count * sizeof(T), std::nothrow));
  // nrerror does not return, so callers get a non-null block or an exception.
  if (!p) nrerror(failure);
  return p;
}

template <typename T>
T** Matrix(long nrl, long nrh, long ncl, long nch, bool zero) {
  const long long nrow = static_cast<long long>(nrh) - nrl + 1;
  const long long ncol = static_cast<long long>(nch) - ncl + 1;
  T** rows = Allocate<T*>(nrow + 1, "allocation failure 1 in matrix()");
  T* data = nullptr;
  try {
    // nrow and ncol are long long, so this product is not cut to the width of a smaller long. The
    // extra element is the spare one in front.
    data = Allocate<T>(nrow * ncol + 1, "allocation failure 2 in matrix()");
  } catch (...) {
    ::operator delete(rows);
    // The row table is not yet owned by the caller, so it is released here before the error
    // travels on.
    throw;
  }
  // Only cmatrix asks for this; the elements of dmatrix and imatrix start with indeterminate
  // values, so callers must write before they read.
  if (zero)
    for (long long i = 0; i < nrow * ncol + 1; ++i) new (data + i) T();
  rows += 1 - nrl;
  // Each row pointer is shifted back by the lower column bound. With ncl = 1 and three columns,
  // row nrl holds data[1] to data[3] and the next row starts at data[4].
  rows[nrl] = data + 1 - ncl;
  for (long i = nrl + 1; i <= nrh; ++i) rows[i] = rows[i - 1] + ncol;
  return rows;
}

// Undoes the shifts of Matrix. The data block must go first, because its address is read out of
// the row table.
template <typename T>
void FreeMatrix(T** m, long nrl, long ncl) {
  if (!m) return;
  ::operator delete(m[nrl] + ncl - 1);
  ::operator delete(m + nrl - 1);
}

}  // namespace

namespace {
NumericalErrorReporter gReporter = nullptr;
}  // namespace

// The pointer is a plain global shared by all callers; null switches the reporter off.
void SetNumericalErrorReporter(NumericalErrorReporter reporter) { gReporter = reporter; }

void nrerror(const std::string& text) {
  if (gReporter) gReporter(text);
  std::fprintf(stderr, "Numerical Recipes run-time error...\n%s\n", text.c_str());
  throw NumericalError(text);
}

double* dvector(long nl, long nh) {
  // For 1 to 5 this allocates six elements and returns the block itself, v[0] being the spare; for
  // 0 to 4 the pointer moves up by one.
  double* v = Allocate<double>(static_cast<long long>(nh) - nl + 2, "allocation failure in dvector()");
  return v + 1 - nl;
}

void free_dvector(double* v, long nl, long) {
  if (v) ::operator delete(v + nl - 1);
}

double** dmatrix(long nrl, long nrh, long ncl, long nch) { return Matrix<double>(nrl, nrh, ncl, nch, false); }
void free_dmatrix(double** m, long nrl, long, long ncl, long) { FreeMatrix(m, nrl, ncl); }

dcomplex** cmatrix(long nrl, long nrh, long ncl, long nch) { return Matrix<dcomplex>(nrl, nrh, ncl, nch, true); }
void free_cmatrix(dcomplex** m, long nrl, long, long ncl, long) { FreeMatrix(m, nrl, ncl); }

int** imatrix(long nrl, long nrh, long ncl, long nch) { return Matrix<int>(nrl, nrh, ncl, nch, false); }
void free_imatrix(int** m, long nrl, long, long ncl, long) { FreeMatrix(m, nrl, ncl); }

// Three blocks: row pointers, column pointers and data. For 2 x 3 x 4 with bounds from 1, t[2][1]
// lies ncol * ndep = 12 elements after t[1][1].
double*** f3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh) {
  const long long nrow = static_cast<long long>(nrh) - nrl + 1;
  const long long ncol = static_cast<long long>(nch) - ncl + 1;
  const long long ndep = static_cast<long long>(ndh) - ndl + 1;
  double*** t = Allocate<double**>(nrow + 1, "allocation failure 1 in f3tensor()");
  double** cols = nullptr;
  // Both start as null so that the handler can delete them whichever allocation failed.
  double* data = nullptr;
  try {
    cols = Allocate<double*>(nrow * ncol + 1, "allocation failure 2 in f3tensor()");
    data = Allocate<double>(nrow * ncol * ndep + 1, "allocation failure 3 in f3tensor()");
  } catch (...) {
    ::operator delete(cols);
    ::operator delete(t);
    throw;
  }
  t += 1 - nrl;
  t[nrl] = cols + 1 - ncl;
  t[nrl][ncl] = data + 1 - ndl;
  for (long j = ncl + 1; j <= nch; ++j) t[nrl][j] = t[nrl][j - 1] + ndep;
  for (long i = nrl + 1; i <= nrh; ++i) {
    t[i] = t[i - 1] + ncol;
    t[i][ncl] = t[i - 1][ncl] + ncol * ndep;
    for (long j = ncl + 1; j <= nch; ++j) t[i][j] = t[i][j - 1] + ndep;
  }
  return t;
}

// Freed from the data outwards, since each block's address is found through the one that is freed
// after it.
void free_f3tensor(double*** t, long nrl, long, long ncl, long, long ndl, long) {
  if (!t) return;
  ::operator delete(t[nrl][ncl] + ndl - 1);
  ::operator delete(t[nrl] + ncl - 1);
  ::operator delete(t + nrl - 1);
}
