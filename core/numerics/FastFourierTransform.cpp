#include "core/numerics/FastFourierTransform.h"

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "core/numerics/SimdLevel.h"
#include "core/numerics/VectorTypes.h"

// The transform works on split real and imaginary arrays, where the radix-4
// butterflies vectorise without shuffles. Up to kFourStepFromLog - 1 points
// it runs directly on the whole sequence; larger sequences are split into
// N1 x N2 (four-step method), so that every sub-transform stays in cache and
// the whole sequence is read and written only twice. Twiddle factors come
// from tables computed once per size, which is more accurate than a
// trigonometric recurrence. The inner transform uses e^(-2 pi i/n); the other
// sign is its complex conjugate, applied when the data is loaded and stored.

namespace {

constexpr int kFourStepFromLog = 13;
constexpr int kMaxLog = 30;
// Columns or rows transformed together in the four-step passes: 8 complex
// values are two cache lines of each row that is read or written.
constexpr int kBatch = 8;
// Up to 2^21 points (32 MB) the scratch of the four-step method is kept between calls.
constexpr size_t kKeptBetweenDoubles = size_t{2} << 21;

struct KernelPlan {
  int log = 0;
  std::vector<double> re, im;      // twiddles of all stages, in the order the stages use them
  std::vector<uint32_t> bitrev;    // output position r holds coefficient bitrev[r]
};

struct FftPlan {
  int log = 0;
  bool fourStep = false;
  KernelPlan first;   // the whole transform, or the column transforms of length N1
  KernelPlan second;  // the row transforms of length N2
  // e^(-2 pi i e / N) = high[e >> lowBits] * low[e & lowMask], for the twiddles between the steps.
  int lowBits = 0;
  std::vector<double> lowRe, lowIm, highRe, highIm;
};

// Scratch and plans of this thread: the only numerics state of the transform.
struct FftWorkspace {
  std::array<std::unique_ptr<FftPlan>, kMaxLog + 1> plans;
  std::vector<double> split;    // kBatch sequences of split real and imaginary parts
  std::vector<double> between;  // the interleaved N1 x N2 matrix between the two steps
};

FftWorkspace& Workspace() {
  thread_local FftWorkspace workspace;
  return workspace;
}

// e^(-2 pi i e / n), with e reduced to 0..n-1.
void Twiddle(uint64_t e, uint64_t n, double& re, double& im) {
  const double angle = 2.0 * std::numbers::pi * static_cast<double>(e % n) / static_cast<double>(n);
  re = std::cos(angle);
  im = -std::sin(angle);
}

void BuildKernel(KernelPlan& plan, int log) {
  plan.log = log;
  const uint32_t n = 1u << log;
  auto push = [&plan](uint64_t e, uint64_t span) {
    double re, im;
    Twiddle(e, span, re, im);
    plan.re.push_back(re);
    plan.im.push_back(im);
  };
  uint32_t span = n;
  if (log % 2 == 1) {
    for (uint32_t j = 0; j < n / 2; ++j) push(j, n);
    span = n / 2;
  }
  for (; span >= 16; span /= 4) {
    const uint32_t h = span / 4;
    for (uint32_t r = 1; r <= 3; ++r)
      for (uint32_t j = 0; j < h; ++j) push(static_cast<uint64_t>(r) * j, span);
  }
  plan.bitrev.resize(n);
  for (uint32_t r = 0; r < n; ++r) {
    uint32_t reversed = 0;
    for (int b = 0; b < log; ++b) reversed |= ((r >> b) & 1u) << (log - 1 - b);
    plan.bitrev[r] = reversed;
  }
}

FftPlan& PlanFor(int log) {
  auto& slot = Workspace().plans[log];
  if (slot) return *slot;
  auto plan = std::make_unique<FftPlan>();
  plan->log = log;
  plan->fourStep = log >= kFourStepFromLog;
  if (!plan->fourStep) {
    BuildKernel(plan->first, log);
  } else {
    const int log1 = log / 2;
    BuildKernel(plan->first, log1);
    BuildKernel(plan->second, log - log1);
    plan->lowBits = (log + 1) / 2;
    const uint64_t n = uint64_t{1} << log;
    const uint64_t lowCount = uint64_t{1} << plan->lowBits;
    const uint64_t highCount = uint64_t{1} << (log - plan->lowBits);
    for (uint64_t e = 0; e < lowCount; ++e) {
      double re, im;
      Twiddle(e, n, re, im);
      plan->lowRe.push_back(re);
      plan->lowIm.push_back(im);
    }
    for (uint64_t e = 0; e < highCount; ++e) {
      double re, im;
      Twiddle(e << plan->lowBits, n, re, im);
      plan->highRe.push_back(re);
      plan->highIm.push_back(im);
    }
  }
  slot = std::move(plan);
  return *slot;
}

template <int W>
[[gnu::always_inline]] inline void Radix2Stage(double* re, double* im, int h, const double* wr, const double* wi) {
  using V = typename numerics::VectorTypes<W>::Double;
  for (int j = 0; j < h; j += W) {
    V ar, ai, br, bi, tr, ti;
    std::memcpy(&ar, re + j, sizeof ar);
    std::memcpy(&ai, im + j, sizeof ai);
    std::memcpy(&br, re + j + h, sizeof br);
    std::memcpy(&bi, im + j + h, sizeof bi);
    std::memcpy(&tr, wr + j, sizeof tr);
    std::memcpy(&ti, wi + j, sizeof ti);
    const V sr = ar + br, si = ai + bi, dr = ar - br, di = ai - bi;
    const V yr = dr * tr - di * ti, yi = dr * ti + di * tr;
    std::memcpy(re + j, &sr, sizeof sr);
    std::memcpy(im + j, &si, sizeof si);
    std::memcpy(re + j + h, &yr, sizeof yr);
    std::memcpy(im + j + h, &yi, sizeof yi);
  }
}

// One radix-4 decimation-in-frequency stage over blocks of 4h values. The
// second and third outputs swap places, so that the stages together leave the
// coefficients in bit-reversed order.
template <int W>
[[gnu::always_inline]] inline void Radix4Stage(double* re, double* im, int n, int h, const double* wr,
                                               const double* wi) {
  using V = typename numerics::VectorTypes<W>::Double;
  for (int s = 0; s < n; s += 4 * h) {
    double* r0 = re + s;
    double* i0 = im + s;
    for (int j = 0; j < h; j += W) {
      V ar, ai, br, bi, cr, ci, dr, di;
      std::memcpy(&ar, r0 + j, sizeof ar);
      std::memcpy(&ai, i0 + j, sizeof ai);
      std::memcpy(&br, r0 + j + h, sizeof br);
      std::memcpy(&bi, i0 + j + h, sizeof bi);
      std::memcpy(&cr, r0 + j + 2 * h, sizeof cr);
      std::memcpy(&ci, i0 + j + 2 * h, sizeof ci);
      std::memcpy(&dr, r0 + j + 3 * h, sizeof dr);
      std::memcpy(&di, i0 + j + 3 * h, sizeof di);
      const V t0r = ar + cr, t0i = ai + ci, t1r = ar - cr, t1i = ai - ci;
      const V t2r = br + dr, t2i = bi + di;
      // -i (b - d)
      const V t3r = bi - di, t3i = dr - br;
      const V y0r = t0r + t2r, y0i = t0i + t2i;
      const V u2r = t0r - t2r, u2i = t0i - t2i;
      const V u1r = t1r + t3r, u1i = t1i + t3i;
      const V u3r = t1r - t3r, u3i = t1i - t3i;
      V w1r, w1i, w2r, w2i, w3r, w3i;
      std::memcpy(&w1r, wr + j, sizeof w1r);
      std::memcpy(&w1i, wi + j, sizeof w1i);
      std::memcpy(&w2r, wr + h + j, sizeof w2r);
      std::memcpy(&w2i, wi + h + j, sizeof w2i);
      std::memcpy(&w3r, wr + 2 * h + j, sizeof w3r);
      std::memcpy(&w3i, wi + 2 * h + j, sizeof w3i);
      const V y1r = u1r * w1r - u1i * w1i, y1i = u1r * w1i + u1i * w1r;
      const V y2r = u2r * w2r - u2i * w2i, y2i = u2r * w2i + u2i * w2r;
      const V y3r = u3r * w3r - u3i * w3i, y3i = u3r * w3i + u3i * w3r;
      std::memcpy(r0 + j, &y0r, sizeof y0r);
      std::memcpy(i0 + j, &y0i, sizeof y0i);
      std::memcpy(r0 + j + h, &y2r, sizeof y2r);
      std::memcpy(i0 + j + h, &y2i, sizeof y2i);
      std::memcpy(r0 + j + 2 * h, &y1r, sizeof y1r);
      std::memcpy(i0 + j + 2 * h, &y1i, sizeof y1i);
      std::memcpy(r0 + j + 3 * h, &y3r, sizeof y3r);
      std::memcpy(i0 + j + 3 * h, &y3i, sizeof y3i);
    }
  }
}

// The last radix-4 stage, whose twiddles are all 1: four-point transforms of
// neighbouring values.
[[gnu::always_inline]] inline void LastStage(double* re, double* im, int n) {
  for (int s = 0; s < n; s += 4) {
    const double ar = re[s], ai = im[s], br = re[s + 1], bi = im[s + 1];
    const double cr = re[s + 2], ci = im[s + 2], dr = re[s + 3], di = im[s + 3];
    const double t0r = ar + cr, t0i = ai + ci, t1r = ar - cr, t1i = ai - ci;
    const double t2r = br + dr, t2i = bi + di, t3r = bi - di, t3i = dr - br;
    re[s] = t0r + t2r;
    im[s] = t0i + t2i;
    re[s + 1] = t0r - t2r;
    im[s + 1] = t0i - t2i;
    re[s + 2] = t1r + t3r;
    im[s + 2] = t1i + t3i;
    re[s + 3] = t1r - t3r;
    im[s + 3] = t1i - t3i;
  }
}

// In-place transform of split data; coefficient bitrev[r] ends at position r.
template <int W>
[[gnu::always_inline]] inline void Kernel(double* re, double* im, const KernelPlan& plan) {
  const int n = 1 << plan.log;
  if (n < 2) return;
  const double* wr = plan.re.data();
  const double* wi = plan.im.data();
  int span = n;
  if (plan.log % 2 == 1) {
    const int h = n / 2;
    if (h >= W)
      Radix2Stage<W>(re, im, h, wr, wi);
    else
      Radix2Stage<1>(re, im, h, wr, wi);
    wr += h;
    wi += h;
    span = h;
  }
  for (; span >= 16; span /= 4) {
    const int h = span / 4;
    if (h >= W)
      Radix4Stage<W>(re, im, n, h, wr, wi);
    else
      Radix4Stage<4>(re, im, n, h, wr, wi);
    wr += 3 * h;
    wi += 3 * h;
  }
  if (span == 4) LastStage(re, im, n);
}

template <int W>
[[gnu::always_inline]] inline void TransformDirect(double* values, const FftPlan& plan, bool conjugate,
                                                   double* split) {
  const int n = 1 << plan.log;
  double* re = split;
  double* im = split + n;
  const double s = conjugate ? -1.0 : 1.0;
  for (int k = 0; k < n; ++k) {
    re[k] = values[2 * k];
    im[k] = s * values[2 * k + 1];
  }
  Kernel<W>(re, im, plan.first);
  const uint32_t* rev = plan.first.bitrev.data();
  for (int r = 0; r < n; ++r) {
    values[2 * rev[r]] = re[r];
    values[2 * rev[r] + 1] = s * im[r];
  }
}

// values[N2 n1 + n2] -> columns over n1 -> twiddle e^(-2 pi i n2 k1 / N) ->
// between[N2 k1 + n2] -> rows over n2 -> values[k1 + N1 k2].
template <int W>
[[gnu::always_inline]] inline void TransformFourStep(double* values, const FftPlan& plan, bool conjugate,
                                                     double* split, double* between) {
  const int n1 = 1 << plan.first.log;
  const int n2 = 1 << plan.second.log;
  const double s = conjugate ? -1.0 : 1.0;
  const uint32_t* rev1 = plan.first.bitrev.data();
  const uint32_t* rev2 = plan.second.bitrev.data();
  const uint64_t lowMask = (uint64_t{1} << plan.lowBits) - 1;

  for (int c = 0; c < n2; c += kBatch) {
    double* re = split;
    double* im = split + kBatch * n1;
    for (int k = 0; k < n1; ++k) {
      const double* row = values + 2 * (static_cast<size_t>(n2) * k + c);
      for (int b = 0; b < kBatch; ++b) {
        re[b * n1 + k] = row[2 * b];
        im[b * n1 + k] = s * row[2 * b + 1];
      }
    }
    for (int b = 0; b < kBatch; ++b) Kernel<W>(re + b * n1, im + b * n1, plan.first);
    for (int r = 0; r < n1; ++r) {
      const uint64_t k1 = rev1[r];
      double* dst = between + 2 * (static_cast<size_t>(n2) * k1 + c);
      for (int b = 0; b < kBatch; ++b) {
        const uint64_t e = (c + b) * k1;
        const double hr = plan.highRe[e >> plan.lowBits], hi = plan.highIm[e >> plan.lowBits];
        const double lr = plan.lowRe[e & lowMask], li = plan.lowIm[e & lowMask];
        const double wr = hr * lr - hi * li, wi = hr * li + hi * lr;
        const double xr = re[b * n1 + r], xi = im[b * n1 + r];
        dst[2 * b] = xr * wr - xi * wi;
        dst[2 * b + 1] = xr * wi + xi * wr;
      }
    }
  }

  for (int k1 = 0; k1 < n1; k1 += kBatch) {
    double* re = split;
    double* im = split + kBatch * n2;
    for (int b = 0; b < kBatch; ++b) {
      const double* row = between + 2 * static_cast<size_t>(n2) * (k1 + b);
      for (int k = 0; k < n2; ++k) {
        re[b * n2 + k] = row[2 * k];
        im[b * n2 + k] = row[2 * k + 1];
      }
    }
    for (int b = 0; b < kBatch; ++b) Kernel<W>(re + b * n2, im + b * n2, plan.second);
    for (int r = 0; r < n2; ++r) {
      double* dst = values + 2 * (k1 + static_cast<size_t>(n1) * rev2[r]);
      for (int b = 0; b < kBatch; ++b) {
        dst[2 * b] = re[b * n2 + r];
        dst[2 * b + 1] = s * im[b * n2 + r];
      }
    }
  }
}

template <int W>
[[gnu::always_inline]] inline void Transform(double* values, const FftPlan& plan, bool conjugate, double* split,
                                             double* between) {
  if (plan.fourStep)
    TransformFourStep<W>(values, plan, conjugate, split, between);
  else
    TransformDirect<W>(values, plan, conjugate, split);
}

void TransformBase(double* values, const FftPlan& plan, bool conjugate, double* split, double* between) {
  Transform<2>(values, plan, conjugate, split, between);
}

__attribute__((target("avx2"))) void TransformAvx2(double* values, const FftPlan& plan, bool conjugate,
                                                   double* split, double* between) {
  Transform<4>(values, plan, conjugate, split, between);
}

__attribute__((target("avx512f"))) void TransformAvx512(double* values, const FftPlan& plan, bool conjugate,
                                                        double* split, double* between) {
  Transform<8>(values, plan, conjugate, split, between);
}

int Log2IfPowerOfTwo(uint64_t n) {
  if (n == 0 || (n & (n - 1)) != 0) return -1;
  int log = 0;
  while ((uint64_t{1} << log) < n) ++log;
  return log;
}

// The sum of the definition with tables of cos and sin, for short sequences:
// out_k = sum over j of x_j e^(sign i t), t = 2 pi (j k mod n) / n.
void PlainDft(int n, int sign, const double* inRe, const double* inIm, double* outRe, double* outIm) {
  std::vector<double> c(n), s(n);
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * std::numbers::pi * i / n;
    c[i] = std::cos(t);
    s[i] = -sign * std::sin(t);
  }
  for (int k = 0; k < n; ++k) {
    double re = 0.0, im = 0.0;
    for (int j = 0; j < n; ++j) {
      const int t = static_cast<int>((static_cast<long long>(j) * k) % n);
      re += inRe[j] * c[t] + inIm[j] * s[t];
      im += inIm[j] * c[t] - inRe[j] * s[t];
    }
    outRe[k] = re;
    outIm[k] = im;
  }
}

// Any length through a power-of-two convolution (Bluestein): with
// c_j = e^(sign pi i j^2 / n), X_k = c_k sum_j (x_j c_j) conj(c_(k-j)).
void ChirpDft(int n, int sign, const double* inRe, const double* inIm, double* outRe, double* outIm) {
  size_t m = 1;
  while (m < 2 * static_cast<size_t>(n) - 1) m *= 2;
  std::vector<std::complex<double>> chirp(n), a(m), b(m);
  for (int j = 0; j < n; ++j) {
    // j^2 mod 2n keeps the angle small and exact.
    const uint64_t q = (static_cast<uint64_t>(j) * j) % (2 * static_cast<uint64_t>(n));
    const double angle = sign * std::numbers::pi * static_cast<double>(q) / n;
    chirp[j] = {std::cos(angle), std::sin(angle)};
  }
  for (int j = 0; j < n; ++j) a[j] = std::complex<double>(inRe[j], inIm[j]) * chirp[j];
  b[0] = std::conj(chirp[0]);
  for (int j = 1; j < n; ++j) b[j] = b[m - j] = std::conj(chirp[j]);
  numerics::ComplexFft(reinterpret_cast<double*>(a.data()), m, -1);
  numerics::ComplexFft(reinterpret_cast<double*>(b.data()), m, -1);
  for (size_t i = 0; i < m; ++i) a[i] *= b[i];
  numerics::ComplexFft(reinterpret_cast<double*>(a.data()), m, +1);
  const double scale = 1.0 / static_cast<double>(m);
  for (int k = 0; k < n; ++k) {
    const std::complex<double> x = a[k] * scale * chirp[k];
    outRe[k] = x.real();
    outIm[k] = x.imag();
  }
}

}  // namespace

namespace numerics {

void ComplexFft(double* values, std::size_t n, int sign) {
  const int log = Log2IfPowerOfTwo(n);
  if (log < 1 || log > kMaxLog) return;
  const FftPlan& plan = PlanFor(log);
  FftWorkspace& ws = Workspace();
  const size_t longest = plan.fourStep ? std::max(size_t{1} << plan.first.log, size_t{1} << plan.second.log) : n;
  const size_t splitSize = 2 * longest * (plan.fourStep ? kBatch : 1);
  if (ws.split.size() < splitSize) ws.split.resize(splitSize);
  if (plan.fourStep && ws.between.size() < 2 * n) ws.between.resize(2 * n);
  double* between = ws.between.data();
  const bool conjugate = sign > 0;
  switch (CurrentSimdLevel()) {
    case SimdLevel::Avx512: TransformAvx512(values, plan, conjugate, ws.split.data(), between); break;
    case SimdLevel::Avx2: TransformAvx2(values, plan, conjugate, ws.split.data(), between); break;
    case SimdLevel::Base: TransformBase(values, plan, conjugate, ws.split.data(), between); break;
  }
  // The matrix between the steps stays for the next spectrum, unless it is huge.
  if (ws.between.size() > kKeptBetweenDoubles) {
    ws.between.clear();
    ws.between.shrink_to_fit();
  }
}

}  // namespace numerics

bool FastFourierTransform(double* data, int nn, int isign) {
  if (nn < 1 || Log2IfPowerOfTwo(static_cast<uint64_t>(nn)) < 0) return false;
  numerics::ComplexFft(data + 1, static_cast<size_t>(nn), isign >= 0 ? +1 : -1);
  return true;
}

void Dft(int n, int direction, const double* inRe, const double* inIm, double* outRe, double* outIm) {
  if (n < 2) return;
  const int sign = direction == 1 ? +1 : -1;
  if (n <= 64) {
    PlainDft(n, sign, inRe, inIm, outRe, outIm);
  } else if (Log2IfPowerOfTwo(static_cast<uint64_t>(n)) > 0) {
    std::vector<double> values(2 * static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      values[2 * k] = inRe[k];
      values[2 * k + 1] = inIm[k];
    }
    numerics::ComplexFft(values.data(), n, sign);
    for (int k = 0; k < n; ++k) {
      outRe[k] = values[2 * k];
      outIm[k] = values[2 * k + 1];
    }
  } else {
    ChirpDft(n, sign, inRe, inIm, outRe, outIm);
  }
  if (direction == 1) {
    // Divided by n/2, not n: the low-pass keeps only the real part of a
    // one-sided product and needs the factor 2 back.
    const double half = n / 2.0;
    for (int k = 0; k < n; ++k) {
      outRe[k] /= half;
      outIm[k] /= half;
    }
  }
}
