#include "core/numerics/FastFourierTransform.h"

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "core/numerics/SimdLevel.h"
#include "core/numerics/VectorTypes.h"

// The transform works on split real and imaginary arrays, where the radix-4
// butterflies vectorise without shuffles. Up to kFourStepFromLog - 1 points
// it runs directly on the whole sequence; larger sequences are split into
// N1 x N2 (four-step method), so that every sub-transform stays in cache and
// the whole sequence is read and written only twice. The four-step passes
// transform eight columns (or rows) side by side, one in each lane of an
// eight-double vector, so that every butterfly of every stage is a vector
// operation. Twiddle factors come from tables computed once per size, which
// is more accurate than a trigonometric recurrence. The inner transform uses
// e^(-2 pi i/n); the other sign is its complex conjugate, applied when the
// data is loaded and stored.

// The vectors of the transform are never passed between functions that are
// not inlined, so their calling convention does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr int kFourStepFromLog = 13;
constexpr int kMaxLog = 30;
// The four-step passes transform as many columns (or rows) side by side as
// a vector has lanes. The twiddles between the steps are composed from a
// table of eight columns' steps.
constexpr int kLaneTable = 8;
// Blocks of lanes up to this size are finished in the level-1 cache once
// the stages above them are done.
constexpr int kCacheBytes = 32 * 1024;
// Doubles of space after each block of lanes between the two steps.
constexpr size_t kBlockPad = 16;
// Sizes up to this run the rows' transforms before any of them is stored.
constexpr size_t kRowsFirstPoints = size_t{1} << 16;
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
  // e^(-2 pi i k1 b / N) for b = 0..7 at [8 k1 + b]: the twiddles of the
  // columns that follow a multiple of eight relative to it.
  std::vector<double> laneRe, laneIm;
};

// Scratch and plans of this thread: the only numerics state of the transform.
struct FftWorkspace {
  std::array<std::unique_ptr<FftPlan>, kMaxLog + 1> plans;
  std::vector<double> split;    // the direct transform's split parts, or one batch of lanes
  std::vector<double> between;  // the N1 x N2 matrix between the two steps, eight rows per block of lanes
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
    // Even logs need no radix-2 stage: 2^14 = 2^6 x 2^8 rather than 2^7 x 2^7.
    const int log1 = log / 2 - (log / 2) % 2;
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
    const uint64_t n1 = uint64_t{1} << log1;
    for (uint64_t k1 = 0; k1 < n1; ++k1)
      for (uint64_t b = 0; b < kLaneTable; ++b) {
        double re, im;
        Twiddle(k1 * b, n, re, im);
        plan->laneRe.push_back(re);
        plan->laneIm.push_back(im);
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

// ---- W sequences side by side, one in each lane of a vector ----

template <int W>
using Lanes = typename numerics::VectorTypes<W>::Double;

// One element of all W lanes: element k of a sequence of elements lies at
// [2 W k] (real parts of the lanes) and [2 W k + W] (imaginary parts).
template <int W>
struct Complex {
  Lanes<W> re, im;
};

template <int W>
[[gnu::always_inline]] inline Lanes<W> Load(const double* p) {
  Lanes<W> v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <int W>
[[gnu::always_inline]] inline void Store(double* p, Lanes<W> v) {
  std::memcpy(p, &v, sizeof v);
}

template <int W>
[[gnu::always_inline]] inline Complex<W> LoadElement(const double* p) {
  return {Load<W>(p), Load<W>(p + W)};
}

template <int W>
[[gnu::always_inline]] inline void StoreElement(double* p, const Complex<W>& x) {
  Store<W>(p, x.re);
  Store<W>(p + W, x.im);
}

template <int W>
[[gnu::always_inline]] inline Complex<W> Turn(const Complex<W>& x, double wr, double wi) {
  return {x.re * wr - x.im * wi, x.re * wi + x.im * wr};
}

template <int W>
[[gnu::always_inline]] inline Complex<W> Turn(const Complex<W>& x, const Complex<W>& w) {
  return {x.re * w.re - x.im * w.im, x.re * w.im + x.im * w.re};
}

// Shuffle indices as constants: Pick<W, Rule>::Apply(a, b) is
// __builtin_shufflevector(a, b, Rule(0), ..., Rule(W - 1)).
template <int W, typename Rule, std::size_t... I>
[[gnu::always_inline]] inline Lanes<W> PickWith(Lanes<W> a, Lanes<W> b, std::index_sequence<I...>) {
  return __builtin_shufflevector(a, b, Rule::At(I)...);
}

template <int W, typename Rule>
[[gnu::always_inline]] inline Lanes<W> Pick(Lanes<W> a, Lanes<W> b) {
  return PickWith<W, Rule>(a, b, std::make_index_sequence<W>());
}

template <int Offset>
struct EverySecond {
  static constexpr int At(int p) { return 2 * p + Offset; }
};
// (re0, im0, re1, im1, ...) from the first (Half 0) or second half of the lanes.
template <int W, int Half>
struct Alternate {
  static constexpr int At(int p) { return Half * W / 2 + p / 2 + (p % 2) * W; }
};
// One step of a transposition: blocks of K lanes of two vectors exchanged.
template <int W, int K, int High>
struct Exchange {
  static constexpr int At(int p) { return (p & K) == 0 ? p + High * K : W + p - (1 - High) * K; }
};

// W interleaved complex values (2 W doubles) as the lanes of one element,
// conjugated when s is -1, and back.
template <int W>
[[gnu::always_inline]] inline Complex<W> Deinterleave(const double* p, double s) {
  const Lanes<W> lo = Load<W>(p), hi = Load<W>(p + W);
  return {Pick<W, EverySecond<0>>(lo, hi), s * Pick<W, EverySecond<1>>(lo, hi)};
}

template <int W>
[[gnu::always_inline]] inline void Interleave(double* p, const Complex<W>& x, double s) {
  const Lanes<W> im = s * x.im;
  Store<W>(p, Pick<W, Alternate<W, 0>>(x.re, im));
  Store<W>(p + W, Pick<W, Alternate<W, 1>>(x.re, im));
}

// rows[t][b] -> rows[b][t] for a W x W block.
template <int W, int K = 1>
[[gnu::always_inline]] inline void Transpose(Lanes<W> (&r)[W]) {
  if constexpr (K < W) {
    for (int i = 0; i < W; ++i) {
      if ((i & K) != 0) continue;
      const Lanes<W> lo = Pick<W, Exchange<W, K, 0>>(r[i], r[i + K]);
      const Lanes<W> hi = Pick<W, Exchange<W, K, 1>>(r[i], r[i + K]);
      r[i] = lo;
      r[i + K] = hi;
    }
    Transpose<W, 2 * K>(r);
  }
}

// The four-point transform of a radix-4 decimation-in-frequency butterfly,
// before its twiddles; the second and third outputs change places (see
// Radix4Stage).
template <int W>
[[gnu::always_inline]] inline void Butterfly4(Complex<W>& a, Complex<W>& b, Complex<W>& c, Complex<W>& d) {
  const Lanes<W> t0r = a.re + c.re, t0i = a.im + c.im, t1r = a.re - c.re, t1i = a.im - c.im;
  const Lanes<W> t2r = b.re + d.re, t2i = b.im + d.im;
  // -i (b - d)
  const Lanes<W> t3r = b.im - d.im, t3i = d.re - b.re;
  a = {t0r + t2r, t0i + t2i};
  b = {t0r - t2r, t0i - t2i};
  c = {t1r + t3r, t1i + t3i};
  d = {t1r - t3r, t1i - t3i};
}

// The butterfly on elements j, j + h, j + 2h, j + 3h of a stage of span 4h
// with its twiddles (at wr[j], wr[h + j], wr[2h + j]).
template <int W>
[[gnu::always_inline]] inline void TurnedButterfly4(Complex<W>& a, Complex<W>& b, Complex<W>& c, Complex<W>& d,
                                                    int h, int j, const double* wr, const double* wi) {
  Butterfly4(a, b, c, d);
  b = Turn(b, wr[h + j], wi[h + j]);
  c = Turn(c, wr[j], wi[j]);
  d = Turn(d, wr[2 * h + j], wi[2 * h + j]);
}

// One radix-2 stage over the elements [0, 2h): the difference turned by twiddle j.
template <int W>
[[gnu::always_inline]] inline void LanesRadix2(double* x, int h, const double* wr, const double* wi) {
  for (int j = 0; j < h; ++j) {
    double* pa = x + 2 * W * j;
    double* pb = x + 2 * W * (j + h);
    const Complex<W> a = LoadElement<W>(pa), b = LoadElement<W>(pb);
    StoreElement<W>(pa, {a.re + b.re, a.im + b.im});
    StoreElement<W>(pb, Turn<W>({a.re - b.re, a.im - b.im}, wr[j], wi[j]));
  }
}

// One radix-4 stage over blocks of 4h elements of [0, n); the stage of span
// 4 has no twiddles.
template <int W>
[[gnu::always_inline]] inline void LanesRadix4(double* x, int n, int h, const double* wr, const double* wi) {
  for (int s = 0; s < n; s += 4 * h) {
    for (int j = 0; j < h; ++j) {
      double* p0 = x + 2 * W * (s + j);
      double* p1 = p0 + 2 * W * h;
      double* p2 = p1 + 2 * W * h;
      double* p3 = p2 + 2 * W * h;
      Complex<W> a = LoadElement<W>(p0), b = LoadElement<W>(p1), c = LoadElement<W>(p2), d = LoadElement<W>(p3);
      if (h == 1)
        Butterfly4(a, b, c, d);
      else
        TurnedButterfly4(a, b, c, d, h, j, wr, wi);
      StoreElement(p0, a);
      StoreElement(p1, b);
      StoreElement(p2, c);
      StoreElement(p3, d);
    }
  }
}

// The kernel's transform of all W lanes in place; coefficient bitrev[r] of
// each lane ends at element r. A caller that did the first stage (a radix-4
// one) while loading sets firstDone; one that does the last (span 4, no
// twiddles) while storing sets lastLeft. Stages on spans that fit the
// level-1 cache run block by block.
template <int W>
[[gnu::always_inline]] inline void LanesKernel(double* x, const KernelPlan& plan, bool firstDone, bool lastLeft) {
  constexpr int kCacheSpan = kCacheBytes / (16 * W);
  const int n = 1 << plan.log;
  if (n < 2) return;
  const double* wr = plan.re.data();
  const double* wi = plan.im.data();
  int span = n;
  if (plan.log % 2 == 1) {
    LanesRadix2<W>(x, n / 2, wr, wi);
    wr += n / 2;
    wi += n / 2;
    span = n / 2;
  } else if (firstDone) {
    wr += 3 * (n / 4);
    wi += 3 * (n / 4);
    span = n / 4;
  }
  const int smallest = lastLeft ? 16 : 4;
  for (; span >= smallest && span > kCacheSpan; span /= 4) {
    LanesRadix4<W>(x, n, span / 4, wr, wi);
    wr += 3 * (span / 4);
    wi += 3 * (span / 4);
  }
  if (span < smallest) return;
  for (int block = 0; block < n; block += span) {
    const double* bwr = wr;
    const double* bwi = wi;
    for (int s = span; s >= smallest; s /= 4) {
      LanesRadix4<W>(x + 2 * W * block, span, s / 4, bwr, bwi);
      bwr += 3 * (s / 4);
      bwi += 3 * (s / 4);
    }
  }
}

// values[N2 n1 + n2] -> columns over n1, W at a time -> twiddle
// e^(-2 pi i n2 k1 / N) -> between, block q = k1 / W holding element n2 of
// rows W q .. W q + W - 1 in its lanes -> rows over n2, W at a time (a
// block is already laid out as lanes) -> values[k1 + N1 k2]. The columns'
// first stage is done as they are loaded, the rows' last as they are
// stored. N1 is an even power of two, so the columns start with a radix-4
// stage.
template <int W>
[[gnu::always_inline]] inline void TransformFourStep(double* values, const FftPlan& plan, bool conjugate,
                                                     double* lanes, double* between) {
  const int n1 = 1 << plan.first.log;
  const int n2 = 1 << plan.second.log;
  const double s = conjugate ? -1.0 : 1.0;
  const uint32_t* rev1 = plan.first.bitrev.data();
  const uint32_t* rev2 = plan.second.bitrev.data();
  const uint64_t lowMask = (uint64_t{1} << plan.lowBits) - 1;
  const int h1 = n1 / 4;
  // Blocks of lanes a little apart, so that their elements of one index do
  // not all fall into one cache set.
  const size_t blockDoubles = 2 * W * static_cast<size_t>(n2) + kBlockPad;
  const double* w1r = plan.first.re.data();
  const double* w1i = plan.first.im.data();

  for (int c = 0; c < n2; c += W) {
    const size_t step = 2 * static_cast<size_t>(n2) * h1;
    for (int j = 0; j < h1; ++j) {
      const double* src = values + 2 * (static_cast<size_t>(n2) * j + c);
      Complex<W> a = Deinterleave<W>(src, s), b = Deinterleave<W>(src + step, s);
      Complex<W> cc = Deinterleave<W>(src + 2 * step, s), d = Deinterleave<W>(src + 3 * step, s);
      TurnedButterfly4(a, b, cc, d, h1, j, w1r, w1i);
      double* dst = lanes + 2 * W * j;
      StoreElement(dst, a);
      StoreElement(dst + 2 * W * h1, b);
      StoreElement(dst + 4 * W * h1, cc);
      StoreElement(dst + 6 * W * h1, d);
    }
    LanesKernel<W>(lanes, plan.first, true, false);
    // e^(-2 pi i k1 (c + b) / N) = e^(-2 pi i k1 c8 / N) e^(-2 pi i k1 (c - c8 + b) / N)
    // with c8 = c rounded down to a multiple of 8, the same on every path.
    const uint64_t c8 = static_cast<uint64_t>(c) / kLaneTable * kLaneTable;
    const int laneOffset = c - static_cast<int>(c8);
    for (int q = 0; q < n1 / W; ++q) {
      Lanes<W> re[W], im[W];
      for (int t = 0; t < W; ++t) {
        const uint64_t k1 = static_cast<uint64_t>(W) * q + t;
        const uint64_t e = k1 * c8;
        const double hr = plan.highRe[e >> plan.lowBits], hi = plan.highIm[e >> plan.lowBits];
        const double lr = plan.lowRe[e & lowMask], li = plan.lowIm[e & lowMask];
        const size_t at = kLaneTable * k1 + laneOffset;
        const Complex<W> w =
            Turn<W>({Load<W>(plan.laneRe.data() + at), Load<W>(plan.laneIm.data() + at)}, hr * lr - hi * li,
                    hr * li + hi * lr);
        const Complex<W> x = Turn(LoadElement<W>(lanes + 2 * W * rev1[k1]), w);
        re[t] = x.re;
        im[t] = x.im;
      }
      Transpose<W>(re);
      Transpose<W>(im);
      double* dst = between + blockDoubles * q + 2 * W * static_cast<size_t>(c);
      for (int b = 0; b < W; ++b) StoreElement<W>(dst + 2 * W * b, {re[b], im[b]});
    }
  }

  // The rows' last stage, stored: element r of block q goes to output row
  // rev2[r], lanes W q .. W q + W - 1.
  auto store = [&](int q, int r) {
    const double* x = between + blockDoubles * q + 2 * W * static_cast<size_t>(r);
    Complex<W> a = LoadElement<W>(x), b = LoadElement<W>(x + 2 * W), cc = LoadElement<W>(x + 4 * W);
    Complex<W> d = LoadElement<W>(x + 6 * W);
    Butterfly4(a, b, cc, d);
    double* out = values + 2 * static_cast<size_t>(W) * q;
    Interleave(out + 2 * static_cast<size_t>(n1) * rev2[r], a, s);
    Interleave(out + 2 * static_cast<size_t>(n1) * rev2[r + 1], b, s);
    Interleave(out + 2 * static_cast<size_t>(n1) * rev2[r + 2], cc, s);
    Interleave(out + 2 * static_cast<size_t>(n1) * rev2[r + 3], d, s);
  };
  if (static_cast<size_t>(n1) * n2 <= kRowsFirstPoints) {
    // Small enough to stay in the cache between the two loops: the output
    // is then written row by row instead of column block by column block.
    for (int q = 0; q < n1 / W; ++q) LanesKernel<W>(between + blockDoubles * q, plan.second, false, true);
    for (int r = 0; r < n2; r += 4)
      for (int q = 0; q < n1 / W; ++q) store(q, r);
    return;
  }
  for (int q = 0; q < n1 / W; ++q) {
    LanesKernel<W>(between + blockDoubles * q, plan.second, false, true);
    for (int r = 0; r < n2; r += 4) store(q, r);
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
  // The four-step passes hold up to eight sequences side by side.
  const size_t splitSize = 2 * longest * (plan.fourStep ? 8 : 1);
  if (ws.split.size() < splitSize) ws.split.resize(splitSize);
  // The blocks of at least two lanes, each with its pad.
  const size_t betweenSize = 2 * n + (n >> plan.second.log) / 2 * kBlockPad;
  if (plan.fourStep && ws.between.size() < betweenSize) ws.between.resize(betweenSize);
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
