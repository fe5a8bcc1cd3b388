#include "core/numerics/SimpleFilters.h"

#include <algorithm>
#include <vector>

#include "core/numerics/FastFourierTransform.h"
#include "core/numerics/SampleConversion.h"

void RcFilter(double x, const double* in, double* out, int n) {
  if (n <= 0) return;
  const double a = 1.0 / (x + 1.0);
  out[0] = in[0];
  for (int i = 1; i < n; ++i) out[i] = a * in[i] + (1.0 - a) * out[i - 1];
}

void DftLowPassFilter(double fc, const int32_t* in, int32_t* out, int n) {
  if (n < 2 || !(fc > 0.0) || !(fc < 1.0)) return;
  const int kc = static_cast<int>(fc * n);
  if (kc < 1) {
    // Not one coefficient lies below the corner: the attenuation 1/(1 + (k/kc)^4) is undefined.
    std::copy(in, in + n, out);
    return;
  }
  std::vector<double> re(n), im(n, 0.0), fre(n), fim(n);
  for (int i = 0; i < n; ++i) re[i] = in[i];
  const double mean = MeanOfDoubles(re.data(), n);
  for (double& v : re) v -= mean;
  Dft(n, 0, re.data(), im.data(), fre.data(), fim.data());
  // Every index, the upper half included, is attenuated as if it were a
  // frequency k/n: together with the inverse's division by n/2 and the real
  // part taken below this is the low-pass H(k) + H(n-k).
  for (int k = 0; k < n; ++k) {
    const double q = static_cast<double>(k) / kc;
    const double gain = 1.0 / (1.0 + q * q * q * q);
    fre[k] *= gain;
    fim[k] *= gain;
  }
  Dft(n, 1, fre.data(), fim.data(), re.data(), im.data());
  for (int i = 0; i < n; ++i) out[i] = numerics::ToSample(mean + re[i]);
}

double MeanOfDoubles(const double* values, int n) {
  if (n <= 0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += values[i];
  return sum / n;
}

