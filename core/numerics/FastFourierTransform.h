// Fourier transforms of complex sequences: the in-place power-of-two
// transform used under every spectrum, and the transform of any length used
// by the frequency-domain low-pass.
#pragma once

#include <cstddef>

// In-place transform of nn complex values stored as data[1..2nn] (real and
// imaginary parts alternately, from index 1): data[j] = sum over k of
// data[k] e^(isign 2 pi i j k / nn), unscaled in both directions. Returns
// false, leaving the data alone, when nn is not a power of two.
bool FastFourierTransform(double* data, int nn, int isign);

// Transform of n values held as separate real and imaginary parts, indexed
// from 0. Direction 0: sum of x_j e^(-2 pi i j k / n); direction 1: sum of
// x_j e^(+2 pi i j k / n) divided by n/2 (the frequency-domain low-pass counts
// on that factor). Nothing when n < 2. The outputs must not be the inputs.
void Dft(int n, int direction, const double* inRe, const double* inIm, double* outRe, double* outIm);

namespace numerics {

// The transform behind both: `values` holds n complex values interleaved
// from index 0, n a power of two; sign -1 or +1 is the sign of the exponent.
void ComplexFft(double* values, std::size_t n, int sign);

}  // namespace numerics
