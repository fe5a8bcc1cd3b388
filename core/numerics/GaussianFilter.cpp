#include "core/numerics/GaussianFilter.h"

// Every vector path must round exactly like the scalar one: no fused multiply-add.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/numerics/SampleConversion.h"
#include "core/numerics/SimdLevel.h"
#include "core/numerics/VectorTypes.h"

namespace {

// Up to this half width the filter runs on fixed buffers: it filters whole
// traces on every redraw and must not touch the heap there.
constexpr int kFixedHalfWidth = 1000;
// Outputs formed per pass over the sliding window of converted inputs.
constexpr int kBlock = 1024;
// Below this standard deviation (in samples) the kernel is the three-tap
// second-order approximation of a Gaussian.
constexpr double kNarrowSigma = 0.61;

double SigmaOf(double fc) { return 0.1325 / fc; }

int HalfWidthOf(double sigma, int limit) {
  if (sigma < kNarrowSigma) return 1;
  const double wide = 4.0 * sigma;
  const int cap = std::max(limit, 1) - 1;
  return wide >= cap ? cap : static_cast<int>(wide);
}

// Weights w[0..m] that sum, as w[0] + 2 (w[1] + ... + w[m]), to 1.
void FillWeights(double sigma, int m, double* w) {
  if (sigma < kNarrowSigma) {
    w[1] = sigma * sigma / 2.0;
    w[0] = 1.0 - 2.0 * w[1];
    return;
  }
  w[0] = 1.0;
  double side = 0.0;
  for (int k = 1; k <= m; ++k) {
    w[k] = std::exp(-static_cast<double>(k) * k / (2.0 * sigma * sigma));
    side += w[k];
  }
  const double total = 1.0 + 2.0 * side;
  for (int k = 0; k <= m; ++k) w[k] /= total;
}

// Converts inputs first..first+count-1 into dst, with zeros outside 0..n-1.
template <typename Sample>
[[gnu::always_inline]] inline void LoadWindow(double* dst, const Sample* in, long long n, long long first,
                                              int count) {
  int p = 0;
  for (; p < count && first + p < 0; ++p) dst[p] = 0.0;
  const long long stop = std::min<long long>(count, n - first);
  for (; p < stop; ++p) dst[p] = static_cast<double>(in[first + p]);
  for (; p < count; ++p) dst[p] = 0.0;
}

// Forms `count` outputs; centre points at the window value of output 0.
// Every output is accumulated as w0 x[j], then + w[k] (x[j-k] + x[j+k]) for
// k = 1..m in that order, lane by lane, so all vector widths agree bit for bit.
template <int W, bool Causal, typename Sample>
[[gnu::always_inline]] inline void FilterBlock(const double* w, int m, const double* centre, Sample* out,
                                               int count) {
  using V = typename numerics::VectorTypes<W>::Double;
  using IV = typename numerics::VectorTypes<W>::Int;
  constexpr int U = 4;  // independent accumulators hide the latency of the adds
  int i = 0;
  for (; i + U * W <= count; i += U * W) {
    const double* c = centre + i;
    V acc[U];
    const V w0 = V{} + w[0];
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
      V x;
      std::memcpy(&x, c + u * W, sizeof x);
      acc[u] = w0 * x;
    }
    for (int k = 1; k <= m; ++k) {
      const V wk = V{} + w[k];
#pragma GCC unroll 8
      for (int u = 0; u < U; ++u) {
        V left;
        std::memcpy(&left, c + u * W - k, sizeof left);
        if constexpr (Causal) {
          acc[u] = acc[u] + wk * left;
        } else {
          V right;
          std::memcpy(&right, c + u * W + k, sizeof right);
          acc[u] = acc[u] + wk * (left + right);
        }
      }
    }
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
      if constexpr (std::is_same_v<Sample, double>) {
        std::memcpy(out + i + u * W, &acc[u], sizeof acc[u]);
      } else {
        // numerics::TruncateToSample, lane by lane.
        const V lo = V{} + -2147483648.0;
        const V hi = V{} + 2147483647.0;
        const V shift = V{} + numerics::kRoundingShift;
        V a = acc[u] < lo ? lo : acc[u];
        a = a > hi ? hi : a;
        const V nearest = (a + shift) - shift;
        const V offset = a - nearest;
        const V distance = offset < 0.0 ? -offset : offset;
        const V magnitude = a < 0.0 ? -a : a;
        const V tolerance = 1e-9 + 1e-12 * magnitude;
        a = distance <= tolerance ? nearest : a;
        const IV r = __builtin_convertvector(a, IV);
        std::memcpy(out + i + u * W, &r, sizeof r);
      }
    }
  }
  for (; i < count; ++i) {
    const double* c = centre + i;
    double acc = w[0] * c[0];
    for (int k = 1; k <= m; ++k) acc = Causal ? acc + w[k] * c[-k] : acc + w[k] * (c[-k] + c[k]);
    out[i] = numerics::FromDouble<Sample>(acc);
  }
}

// Slides a window of kBlock + 2m converted inputs along the trace. Each block
// of outputs is written only after every input it needs has been read, and
// later loads start past the last written index, so out may equal in.
template <int W, bool Causal, typename Sample>
[[gnu::always_inline]] inline void RunFilter(const double* w, int m, const Sample* in, Sample* out, int n,
                                             double* window) {
  const int keep = 2 * m;
  LoadWindow(window, in, n, -static_cast<long long>(m), kBlock + keep);
  for (long long base = 0; base < n; base += kBlock) {
    const int count = static_cast<int>(std::min<long long>(kBlock, n - base));
    FilterBlock<W, Causal>(w, m, window + m, out + base, count);
    if (base + kBlock >= n) break;
    std::memmove(window, window + kBlock, sizeof(double) * keep);
    LoadWindow(window + keep, in, n, base + kBlock + m, kBlock);
  }
}

template <bool Causal, typename Sample>
void RunBase(const double* w, int m, const Sample* in, Sample* out, int n, double* window) {
  RunFilter<2, Causal>(w, m, in, out, n, window);
}

template <bool Causal, typename Sample>
__attribute__((target("avx2"))) void RunAvx2(const double* w, int m, const Sample* in, Sample* out, int n,
                                             double* window) {
  RunFilter<4, Causal>(w, m, in, out, n, window);
}

template <bool Causal, typename Sample>
__attribute__((target("avx512f"))) void RunAvx512(const double* w, int m, const Sample* in, Sample* out, int n,
                                                  double* window) {
  RunFilter<8, Causal>(w, m, in, out, n, window);
}

template <bool Causal, typename Sample>
void Run(const double* w, int m, const Sample* in, Sample* out, int n, double* window) {
  switch (numerics::CurrentSimdLevel()) {
    case numerics::SimdLevel::Avx512: return RunAvx512<Causal>(w, m, in, out, n, window);
    case numerics::SimdLevel::Avx2: return RunAvx2<Causal>(w, m, in, out, n, window);
    case numerics::SimdLevel::Base: return RunBase<Causal>(w, m, in, out, n, window);
  }
}

template <typename Sample>
int Gaussian(bool causal, double fc, const Sample* in, Sample* out, int n, int* weightCount, int limit,
             double* weights, bool widthOnly) {
  // fc <= 0 (or NaN) would ask for an infinitely wide kernel: leave the trace as it is.
  const bool pass = !(fc > 0.0);
  const double sigma = pass ? 0.0 : SigmaOf(fc);
  const int m = pass ? 0 : HalfWidthOf(sigma, limit);
  if (widthOnly) return m;

  std::array<double, kFixedHalfWidth + 2> fixedWeights;
  std::vector<double> heapWeights;
  double* w = fixedWeights.data();
  if (m > kFixedHalfWidth) {
    heapWeights.resize(static_cast<size_t>(m) + 1);
    w = heapWeights.data();
  }
  if (pass)
    w[0] = 1.0;
  else
    FillWeights(sigma, m, w);
  if (causal)
    for (int k = 1; k <= m; ++k) w[k] *= 2.0;
  if (weightCount) *weightCount = m + 1;
  if (weights) std::copy(w, w + m + 1, weights);
  if (n <= 0) return m;

  std::array<double, kBlock + 2 * kFixedHalfWidth> fixedWindow;
  std::vector<double> heapWindow;
  double* window = fixedWindow.data();
  if (m > kFixedHalfWidth) {
    heapWindow.resize(static_cast<size_t>(kBlock) + 2 * static_cast<size_t>(m));
    window = heapWindow.data();
  }
  if (causal)
    Run<true>(w, m, in, out, n, window);
  else
    Run<false>(w, m, in, out, n, window);
  return m;
}

}  // namespace

int GaussianFilter(bool causal, double fc, const double* in, double* out, int n, int* weightCount, int limit,
                   double* weights, bool widthOnly) {
  return Gaussian(causal, fc, in, out, n, weightCount, limit, weights, widthOnly);
}

int GaussianFilterInt(bool causal, double fc, const int32_t* in, int32_t* out, int n, int* weightCount,
                      int limit, double* weights, bool widthOnly) {
  return Gaussian(causal, fc, in, out, n, weightCount, limit, weights, widthOnly);
}

int GaussianFilterDefault(double fc, const double* in, double* out, int n, bool widthOnly) {
  return GaussianFilter(false, fc, in, out, n, nullptr, 1000, nullptr, widthOnly);
}

int GaussianFilterArray(double fc, const double* in, double* out, int n, int* weightCount, int limit,
                        double* weights, bool widthOnly) {
  return GaussianFilter(false, fc, in, out, n, weightCount, limit, weights, widthOnly);
}

void GaussianSmoothTable(double sigma, double first, double last, const double* in, double* out, int n) {
  if (n <= 0) return;
  // The kernel's sigma in samples is sigma divided by the table step.
  const double fc = std::fabs((last - first) / n * 0.1325 / sigma);
  GaussianFilterDefault(fc, in, out, n, false);
}
