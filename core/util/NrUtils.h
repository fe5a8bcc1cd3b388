// Offset-indexed vectors, matrices and tensors: the valid indices start at
// whatever lower bound the caller names (most callers use 1). All elements
// of one object lie in one contiguous block with one spare element in front.
#pragma once

#include <complex>
#include <stdexcept>
#include <string>

// Thrown by nrerror after its message; the numerical routines never end the process.
class NumericalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reports a fatal error of a numerical routine (the text on standard error,
// and to the reporter when one is set) and throws NumericalError.
[[noreturn]] void nrerror(const std::string& text);

// The numerical routines sit below the user interface; the platform layer
// sets a reporter that shows the box captioned "Error in nrutils".
using NumericalErrorReporter = void (*)(const std::string& text);
void SetNumericalErrorReporter(NumericalErrorReporter reporter);

using dcomplex = std::complex<double>;

double* dvector(long nl, long nh);
void free_dvector(double* v, long nl, long nh);
double** dmatrix(long nrl, long nrh, long ncl, long nch);
void free_dmatrix(double** m, long nrl, long nrh, long ncl, long nch);
dcomplex** cmatrix(long nrl, long nrh, long ncl, long nch);
void free_cmatrix(dcomplex** m, long nrl, long nrh, long ncl, long nch);
int** imatrix(long nrl, long nrh, long ncl, long nch);
void free_imatrix(int** m, long nrl, long nrh, long ncl, long nch);
double*** f3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh);
void free_f3tensor(double*** t, long nrl, long nrh, long ncl, long nch, long ndl, long ndh);
