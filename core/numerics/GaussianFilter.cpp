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
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/numerics/SampleConversion.h"
#include "core/numerics/SimdLevel.h"
#include "core/numerics/VectorTypes.h"

namespace {

// Up to this half width the weights are a fixed buffer and the scratch never
// grows: the filter runs on whole traces on every redraw.
constexpr int kFixedHalfWidth = 1000;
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

// The levels the trace is taken to hold before its first and after its last
// sample: the first and last samples themselves, read before any output is
// written (the output may be the input). A recording's current did not start
// or stop with the trace; zeros there would pull both ends toward 0.
struct Edges {
  double before;
  double after;
};

// Converts inputs first..first+count-1 into dst, the edges standing in
// outside 0..n-1.
template <typename Sample>
[[gnu::always_inline]] inline void LoadWindow(double* dst, const Sample* in, long long n, long long first, int count,
                                              Edges edges) {
  int p = 0;
  for (; p < count && first + p < 0; ++p) dst[p] = edges.before;
  const long long stop = std::min<long long>(count, n - first);
  for (; p < stop; ++p) dst[p] = static_cast<double>(in[first + p]);
  for (; p < count; ++p) dst[p] = edges.after;
}

// Scratch of the filter, kept per thread so that redraws never touch the heap
// once it has grown to the kernels in use.
struct GaussianScratch {
  std::vector<double> window;
  std::vector<double> rows;
  std::vector<double> doubleResults;
  std::vector<int32_t> intResults;
};

GaussianScratch& Scratch() {
  thread_local GaussianScratch scratch;
  return scratch;
}

// The trace is filtered a chunk at a time. A chunk of W * B outputs is split
// into W runs of B consecutive outputs, one run per vector lane: row r of the
// transposed buffer holds, lane by lane, the input r - m places from the
// start of each run. Rows are aligned, and every tap of a group of U output
// rows needs only two new rows, the others passing from register to register.
// Each output is still accumulated as w0 x[j], then + w[k] (x[j-k] + x[j+k])
// for k = 1..m in that order, so all vector widths agree bit for bit.
template <int W, int U, bool Causal, typename Sample>
[[gnu::always_inline]] inline void FilterRows(const double* w, int m, const double* rows, int rowsPerLane,
                                              Sample* results) {
  using V = typename numerics::VectorTypes<W>::Double;
  using IV = typename numerics::VectorTypes<W>::Int;
  for (int j = 0; j < rowsPerLane; j += U) {
    const double* centre = rows + static_cast<size_t>(m + j) * W;
    // left[u] and right[u] hold rows j+u-k and j+u+k at tap k.
    V acc[U], left[U], right[U];
    const V w0 = w[0] - V{};  // a broadcast: x - 0.0 is x, where x + 0.0 is not for -0.0
#pragma GCC unroll 16
    for (int u = 0; u < U; ++u) {
      std::memcpy(&left[u], centre + u * W, sizeof(V));
      right[u] = left[u];
      acc[u] = w0 * left[u];
    }
    for (int k = 1; k <= m; ++k) {
      const V wk = w[k] - V{};
#pragma GCC unroll 16
      for (int u = U - 1; u > 0; --u) left[u] = left[u - 1];
      std::memcpy(&left[0], centre - static_cast<ptrdiff_t>(k) * W, sizeof(V));
      if constexpr (Causal) {
#pragma GCC unroll 16
        for (int u = 0; u < U; ++u) acc[u] = acc[u] + wk * left[u];
      } else {
#pragma GCC unroll 16
        for (int u = 0; u < U - 1; ++u) right[u] = right[u + 1];
        std::memcpy(&right[U - 1], centre + static_cast<ptrdiff_t>(U - 1 + k) * W, sizeof(V));
#pragma GCC unroll 16
        for (int u = 0; u < U; ++u) acc[u] = acc[u] + wk * (left[u] + right[u]);
      }
    }
#pragma GCC unroll 16
    for (int u = 0; u < U; ++u) {
      Sample* dst = results + static_cast<size_t>(j + u) * W;
      if constexpr (std::is_same_v<Sample, double>) {
        std::memcpy(dst, &acc[u], sizeof(V));
      } else {
        // numerics::ToSample, lane by lane.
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
        std::memcpy(dst, &r, sizeof r);
      }
    }
  }
}

// A linear window of W * B + 2m converted inputs slides along the trace. All
// inputs a chunk needs are read before its outputs are written, and later
// loads start past the last written index, so out may equal in.
template <int W, int U, bool Causal, typename Sample>
[[gnu::always_inline]] inline void RunFilter(const double* w, int m, const Sample* in, Sample* out, int n,
                                             int rowsPerLane, double* window, double* rows, Sample* results,
                                             Edges edges) {
  const int keep = 2 * m;
  const int chunk = W * rowsPerLane;
  const int rowCount = rowsPerLane + keep;
  LoadWindow(window, in, n, -static_cast<long long>(m), chunk + keep, edges);
  for (long long base = 0; base < n; base += chunk) {
    for (int l = 0; l < W; ++l) {
      const double* src = window + static_cast<size_t>(l) * rowsPerLane;
      for (int r = 0; r < rowCount; ++r) rows[static_cast<size_t>(r) * W + l] = src[r];
    }
    FilterRows<W, U, Causal>(w, m, rows, rowsPerLane, results);
    for (int l = 0; l < W; ++l) {
      const long long first = base + static_cast<long long>(l) * rowsPerLane;
      const int count = static_cast<int>(std::clamp<long long>(n - first, 0, rowsPerLane));
      for (int j = 0; j < count; ++j) out[first + j] = results[static_cast<size_t>(j) * W + l];
    }
    if (base + chunk >= n) break;
    std::memmove(window, window + chunk, sizeof(double) * keep);
    LoadWindow(window + keep, in, n, base + chunk + m, chunk, edges);
  }
}

template <typename Sample>
Sample* ResultsOf(GaussianScratch& scratch) {
  if constexpr (std::is_same_v<Sample, double>)
    return scratch.doubleResults.data();
  else
    return scratch.intResults.data();
}

// Sizes the scratch for W lanes and returns the rows per lane (a multiple of
// 16, at most 256, fewer for short traces).
template <typename Sample>
int PrepareScratch(GaussianScratch& scratch, int lanes, int m, int n) {
  constexpr int kMaxRowsPerLane = 256;
  constexpr int kRowMultiple = 16;
  const long long perLane = (static_cast<long long>(n) + lanes - 1) / lanes;
  const int rowsPerLane = static_cast<int>(
      std::min<long long>(kMaxRowsPerLane, (perLane + kRowMultiple - 1) / kRowMultiple * kRowMultiple));
  // Room for the largest fixed kernel from the first use on, so that later calls never reallocate.
  const size_t widest = static_cast<size_t>(std::max(m, kFixedHalfWidth));
  const size_t lanesMax = 8;
  const size_t windowSize = lanesMax * kMaxRowsPerLane + 2 * widest;
  // One extra row of slack lets the rows start on a 64-byte boundary.
  const size_t rowsSize = (kMaxRowsPerLane + 2 * widest + 1) * lanesMax;
  const size_t resultsSize = lanesMax * kMaxRowsPerLane;
  if (scratch.window.size() < windowSize) scratch.window.resize(windowSize);
  if (scratch.rows.size() < rowsSize) scratch.rows.resize(rowsSize);
  if constexpr (std::is_same_v<Sample, double>) {
    if (scratch.doubleResults.size() < resultsSize) scratch.doubleResults.resize(resultsSize);
  } else {
    if (scratch.intResults.size() < resultsSize) scratch.intResults.resize(resultsSize);
  }
  return rowsPerLane;
}

double* AlignedRows(GaussianScratch& scratch) {
  auto address = reinterpret_cast<uintptr_t>(scratch.rows.data());
  const uintptr_t aligned = (address + 63) & ~uintptr_t{63};
  return scratch.rows.data() + (aligned - address) / sizeof(double);
}

template <bool Causal, typename Sample>
void RunBase(const double* w, int m, const Sample* in, Sample* out, int n, Edges edges, GaussianScratch& s) {
  const int rowsPerLane = PrepareScratch<Sample>(s, 2, m, n);
  RunFilter<2, 4, Causal>(w, m, in, out, n, rowsPerLane, s.window.data(), AlignedRows(s), ResultsOf<Sample>(s),
                             edges);
}

template <bool Causal, typename Sample>
__attribute__((target("avx2"))) void RunAvx2(const double* w, int m, const Sample* in, Sample* out, int n,
                                             Edges edges, GaussianScratch& s) {
  const int rowsPerLane = PrepareScratch<Sample>(s, 4, m, n);
  RunFilter<4, 4, Causal>(w, m, in, out, n, rowsPerLane, s.window.data(), AlignedRows(s), ResultsOf<Sample>(s),
                             edges);
}

template <bool Causal, typename Sample>
__attribute__((target("avx512f"))) void RunAvx512(const double* w, int m, const Sample* in, Sample* out, int n,
                                                  Edges edges, GaussianScratch& s) {
  const int rowsPerLane = PrepareScratch<Sample>(s, 8, m, n);
  RunFilter<8, 8, Causal>(w, m, in, out, n, rowsPerLane, s.window.data(), AlignedRows(s), ResultsOf<Sample>(s),
                             edges);
}

template <bool Causal, typename Sample>
void Run(const double* w, int m, const Sample* in, Sample* out, int n) {
  // Kernels wider than the fixed size get scratch of their own, released on return.
  GaussianScratch own;
  GaussianScratch& s = m > kFixedHalfWidth ? own : Scratch();
  const Edges edges{static_cast<double>(in[0]), static_cast<double>(in[n - 1])};
  switch (numerics::CurrentSimdLevel()) {
    case numerics::SimdLevel::Avx512: return RunAvx512<Causal>(w, m, in, out, n, edges, s);
    case numerics::SimdLevel::Avx2: return RunAvx2<Causal>(w, m, in, out, n, edges, s);
    case numerics::SimdLevel::Base: return RunBase<Causal>(w, m, in, out, n, edges, s);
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

  if (causal)
    Run<true>(w, m, in, out, n);
  else
    Run<false>(w, m, in, out, n);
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
