#include "core/numerics/MkFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "core/numerics/SampleConversion.h"
#include "core/numerics/SimpleFilters.h"
#include "core/numerics/SpecialFunctions.h"

namespace {

using namespace mkfilter;
using mkfilter::Section;

// Bessel prototype poles normalised to theta_N(0)^(1/N): for every order
// N = 1..10, the real pole first (odd N), then one member of each conjugate
// pair (negative imaginary part) by increasing magnitude of the imaginary
// part. Order N starts at index N*N/4.
constexpr dcomplex kBesselPoles[30] = {
    {-1.0, 0.0},
    {-0.8660254, -0.5},
    {-0.9416, 0.0}, {-0.7456404, -0.7113666},
    {-0.9047588, -0.2709187}, {-0.6572112, -0.8301614},
    {-0.9264421, 0.0}, {-0.8515536, -0.4427175}, {-0.5905759, -0.9072068},
    {-0.9093907, -0.1856964}, {-0.7996542, -0.5621717}, {-0.5385527, -0.9616877},
    {-0.9194872, 0.0}, {-0.8800029, -0.3216653}, {-0.7527355, -0.6504696}, {-0.4966917, -1.002509},
    {-0.9096832, -0.1412438}, {-0.8473251, -0.4259018}, {-0.7111382, -0.7186517}, {-0.462174, -1.034389},
    {-0.9154958, 0.0}, {-0.8911217, -0.2526581}, {-0.8148021, -0.5085816}, {-0.6743623, -0.7730546},
    {-0.4331416, -1.060074},
    {-0.9091347, -0.1139583}, {-0.868846, -0.3430008}, {-0.7837694, -0.5759148}, {-0.6417514, -0.8175836},
    {-0.4083221, -1.081275},
};

// Imaginary parts of expanded coefficients above this mean the roots were not
// conjugate pairs.
constexpr double kRealTolerance = 1e-10;

std::string Format(const char* format, double value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Multiplies out prod (z - roots[i]) into coeffs[0..count], ascending powers.
void Expand(const dcomplex* roots, int count, dcomplex* coeffs) {
  for (int i = 0; i <= count; ++i) coeffs[i] = 0.0;
  coeffs[0] = 1.0;
  for (int r = 0; r < count; ++r) {
    const dcomplex w = roots[r];
    for (int i = r + 1; i >= 1; --i) coeffs[i] = -w * coeffs[i] + coeffs[i - 1];
    coeffs[0] = -w * coeffs[0];
  }
}

dcomplex Evaluate(const dcomplex* coeffs, int count, dcomplex z) {
  dcomplex sum = 0.0;
  for (int i = count; i >= 0; --i) sum = sum * z + coeffs[i];
  return sum;
}

// A section whose denominator at z = 1 (the product of its poles' distances
// from z = 1) falls below this cannot run: rounding in its recursion is
// amplified by up to the inverse (2.2e-16 / 2e-10, about a millionth of the
// signal). Second-order Bessel and Butterworth sections reach it at a
// corner of about 2e-6 of the sampling rate.
constexpr double kLeastDenominatorAtOne = 2e-10;
constexpr const char* kNoGain = "mkfilter: a section has no gain in the pass band";
// A z-plane pole with an imaginary part this small (relative) is real.
constexpr double kRealPole = 1e-9;

bool IsRealPole(dcomplex z) { return std::fabs(z.imag()) <= kRealPole * (1.0 + std::abs(z)); }

// 1 - z for the bilinear image z = (2 + s) / (2 - s) of the s-plane pole s,
// without the cancellation of 1 - z near z = 1.
dcomplex DistanceFromOne(dcomplex s) { return -2.0 * s / (2.0 - s); }

bool StableSection(const Section& c) {
  return c.a2 < 1.0 && std::fabs(c.a1) < 1.0 + c.a2;
}

dcomplex SectionResponse(const Section& c, dcomplex z) {
  const dcomplex inverse = 1.0 / z;
  return (c.b0 + inverse * (c.b1 + inverse * c.b2)) / (1.0 + inverse * (c.a1 + inverse * c.a2));
}

// The cascade, a chunk of samples at a time: each section runs over the
// whole chunk before the next, so that its coefficients and history stay in
// registers. Every section starts in the steady state of a constant input
// at the mean, and the first input enters only through the mean.
template <typename Sample>
void RunSections(const Section* sections, int count, double mean, const Sample* in, Sample* out, int n) {
  constexpr int kChunk = 512;
  struct History {
    double x1, x2, y1, y2;
  };
  History history[MkFilter<Sample>::kMaxPoles];
  double level = mean;
  for (int s = 0; s < count; ++s) {
    const Section& c = sections[s];
    const double output = level * (c.b0 + c.b1 + c.b2) / (1.0 + c.a1 + c.a2);
    history[s] = {level, level, output, output};
    level = output;
  }
  double buffer[kChunk];
  for (int base = 0; base < n; base += kChunk) {
    const int size = std::min(kChunk, n - base);
    // Read the whole chunk before any of its outputs is written (out may be in).
    for (int t = 0; t < size; ++t) buffer[t] = static_cast<double>(in[base + t]);
    if (base == 0) buffer[0] = mean;
    for (int s = 0; s < count; ++s) {
      const Section c = sections[s];
      History h = history[s];
      for (int t = 0; t < size; ++t) {
        const double x = buffer[t];
        const double y = c.b0 * x + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2;
        h = {x, h.x1, y, h.y1};
        buffer[t] = y;
      }
      history[s] = h;
    }
    for (int t = 0; t < size; ++t) out[base + t] = numerics::FromDouble<Sample>(buffer[t]);
  }
}

double MeanOfFirst(const double* in, int count) { return MeanOfDoubles(in, count); }
double MeanOfFirst(const int32_t* in, int count) { return MeanOfInts(in, count); }

}  // namespace

template <typename Sample>
MkFilter<Sample>::MkFilter() = default;

template <typename Sample>
MkFilter<Sample>::MkFilter(int kind, int band, int order, double f1, double f2, double ripple) {
  Design(kind, band, order, f1, f2, ripple);
}

template <typename Sample>
bool MkFilter<Sample>::Fail(const std::string& text) {
  valid_ = false;
  error_ = text;
  return false;
}

template <typename Sample>
bool MkFilter<Sample>::Design(int kind, int band, int order, double f1, double f2, double ripple) {
  valid_ = false;
  error_.clear();
  order_ = std::clamp(order, 1, kMaxOrder);
  kind_ = std::clamp(kind, 0, 2);
  band_ = std::clamp(band, 0, 2);
  f1_ = f1;
  f2_ = band_ == kBandPass ? f2 : f1;
  ripple_ = ripple > 0.0 ? -0.1 : ripple;
  poleMask_ = ~0u;
  // Outside (0, 0.5) the pre-warped corner is infinite or negative: poles at
  // z = 1 or outside the unit circle, an output of infinities.
  const bool inRange = f1_ > 0.0 && f1_ < 0.5 && f2_ > 0.0 && f2_ < 0.5 && f1_ <= f2_;
  if (!inRange) return Fail("mkfilter: corner frequencies must lie between 0 and 0.5 of the sampling rate");
  if (!ComputeSPoles()) return false;
  Normalize();
  ComputeZPlane();
  if (!ExpandPolynomial()) return false;
  if (!BuildSections()) return false;
  valid_ = true;
  return true;
}

template <typename Sample>
bool MkFilter<Sample>::ComputeSPoles() {
  poleCount_ = 0;
  const int n = order_;
  auto add = [this](dcomplex p) {
    if (p.real() < 0.0) sPoles_[poleCount_++] = p;
  };
  if (kind_ == kBessel) {
    int p = n * n / 4;
    if (n % 2 == 1) add(kBesselPoles[p++]);
    for (int i = 0; i < n / 2; ++i) {
      add(kBesselPoles[p]);
      add(std::conj(kBesselPoles[p]));
      ++p;
    }
    return true;
  }
  for (int i = 0; i < 2 * n; ++i) {
    const double theta = n % 2 == 1 ? std::numbers::pi * i / n : std::numbers::pi * (i + 0.5) / n;
    add(ComplexExp(dcomplex(0.0, theta)));
  }
  if (kind_ == kChebyshev) {
    const double rip = std::pow(10.0, -ripple_ / 10.0);
    const double eps = std::sqrt(rip - 1.0);
    const double y = std::log(1.0 / eps + std::sqrt(1.0 / (eps * eps) + 1.0)) / n;
    if (!(y > 0.0) || !std::isfinite(y)) return Fail(Format("mkfilter: bug: Chebyshev y=%g; must be .gt. 0.0", y));
    for (int i = 0; i < poleCount_; ++i)
      sPoles_[i] = dcomplex(sPoles_[i].real() * std::sinh(y), sPoles_[i].imag() * std::cosh(y));
  }
  return true;
}

template <typename Sample>
void MkFilter<Sample>::Normalize() {
  warped1_ = std::tan(std::numbers::pi * f1_) / std::numbers::pi;
  warped2_ = std::tan(std::numbers::pi * f2_) / std::numbers::pi;
  const double w1 = 2.0 * std::numbers::pi * warped1_;
  const double w2 = 2.0 * std::numbers::pi * warped2_;
  if (band_ == kLowPass) {
    for (int i = 0; i < poleCount_; ++i) sPoles_[i] *= w1;
  } else if (band_ == kHighPass) {
    for (int i = 0; i < poleCount_; ++i) sPoles_[i] = w1 / sPoles_[i];
  } else {
    const dcomplex w0 = ComplexSqrt(dcomplex(w1 * w2, 0.0));
    const double bw = w2 - w1;
    const int n = poleCount_;
    for (int i = 0; i < n; ++i) {
      const dcomplex hba = 0.5 * sPoles_[i] * bw;
      const dcomplex ratio = w0 / hba;
      const dcomplex temp = ComplexSqrt(1.0 - ratio * ratio);
      sPoles_[i] = hba * (1.0 + temp);
      sPoles_[n + i] = hba * (1.0 - temp);
    }
    poleCount_ = 2 * n;
  }
}

template <typename Sample>
void MkFilter<Sample>::ComputeZPlane() {
  for (int i = 0; i < poleCount_; ++i) {
    zPoles_[i] = (2.0 + sPoles_[i]) / (2.0 - sPoles_[i]);
    if (band_ == kLowPass)
      zZeros_[i] = -1.0;
    else if (band_ == kHighPass)
      zZeros_[i] = 1.0;
    else
      zZeros_[i] = i % 2 == 0 ? -1.0 : 1.0;
  }
}

template <typename Sample>
bool MkFilter<Sample>::ExpandPolynomial() {
  dcomplex top[kMaxPoles + 1], bottom[kMaxPoles + 1];
  Expand(zZeros_, poleCount_, top);
  Expand(zPoles_, poleCount_, bottom);
  for (int i = 0; i <= poleCount_; ++i) {
    if (std::fabs(top[i].imag()) > kRealTolerance || std::fabs(bottom[i].imag()) > kRealTolerance)
      return Fail("mkfilter: coeff of z^" + std::to_string(i) + " is not real; poles are not complex conjugates");
  }
  dcGain_ = Evaluate(top, poleCount_, 1.0) / Evaluate(bottom, poleCount_, 1.0);
  const double theta = std::numbers::pi * (f1_ + f2_);
  const dcomplex centre = ComplexExp(dcomplex(0.0, theta));
  centreGain_ = Evaluate(top, poleCount_, centre) / Evaluate(bottom, poleCount_, centre);
  nyquistGain_ = Evaluate(top, poleCount_, -1.0) / Evaluate(bottom, poleCount_, -1.0);
  const double lead = bottom[poleCount_].real();
  for (int i = 0; i <= poleCount_; ++i) {
    xcoeffs_[i] = top[i].real() / lead;
    ycoeffs_[i] = -bottom[i].real() / lead;
  }
  return true;
}

// Pairs each complex pole with its conjugate and the real poles two by two
// (a last odd one alone), gives each section as many zeros as poles in the
// order of the zeros, and scales each to unit gain where the band passes.
template <typename Sample>
bool MkFilter<Sample>::BuildSections() {
  sectionCount_ = 0;
  const dcomplex passPoint = band_ == kLowPass    ? dcomplex(1.0)
                            : band_ == kHighPass ? dcomplex(-1.0)
                                                 : ComplexExp(dcomplex(0.0, std::numbers::pi * (f1_ + f2_)));
  bool used[kMaxPoles] = {};
  int realPoles[kMaxPoles];
  int realCount = 0;
  int nextZero = 0;
  // The lowest corner at which every section could run: the denominators'
  // values at z = 1 grow as the corner (first order) or its square.
  double leastCorner = 0.0;
  bool stable = true;
  auto add = [&](double a1, double a2, int poles, double atOne) {
    Section c;
    c.a1 = a1;
    c.a2 = a2;
    const double w1 = zZeros_[nextZero++].real();
    c.b0 = 1.0;
    c.b1 = -w1;
    if (poles == 2) {
      const double w2 = zZeros_[nextZero++].real();
      c.b1 = -(w1 + w2);
      c.b2 = w1 * w2;
    }
    const double gain = std::abs(SectionResponse(c, passPoint));
    if (!(gain > 0.0) || !std::isfinite(gain)) return false;
    c.b0 /= gain;
    c.b1 /= gain;
    c.b2 /= gain;
    const double room = kLeastDenominatorAtOne / atOne;
    leastCorner = std::max(leastCorner, f1_ * (poles == 2 ? std::sqrt(room) : room));
    stable = stable && atOne > 0.0 && StableSection(c);
    sections_[sectionCount_++] = c;
    return true;
  };
  for (int i = 0; i < poleCount_; ++i) {
    if (used[i]) continue;
    used[i] = true;
    const dcomplex z = zPoles_[i];
    if (IsRealPole(z)) {
      realPoles[realCount++] = i;
      continue;
    }
    int partner = -1;
    for (int j = i + 1; j < poleCount_; ++j) {
      if (used[j] || IsRealPole(zPoles_[j])) continue;
      if (partner < 0 || std::abs(zPoles_[j] - std::conj(z)) < std::abs(zPoles_[partner] - std::conj(z))) partner = j;
    }
    if (partner < 0) return Fail("mkfilter: poles are not complex conjugates");
    used[partner] = true;
    const double atOne = std::norm(DistanceFromOne(sPoles_[i]));
    if (!add(-2.0 * z.real(), std::norm(z), 2, atOne)) return Fail(kNoGain);
  }
  for (int r = 0; r < realCount; r += 2) {
    const int i = realPoles[r];
    const double z1 = zPoles_[i].real();
    const double d1 = DistanceFromOne(sPoles_[i]).real();
    bool added = false;
    if (r + 1 < realCount) {
      const int j = realPoles[r + 1];
      const double z2 = zPoles_[j].real();
      added = add(-(z1 + z2), z1 * z2, 2, d1 * DistanceFromOne(sPoles_[j]).real());
    } else {
      added = add(-z1, 0.0, 1, d1);
    }
    if (!added) return Fail(kNoGain);
  }
  char text[240];
  if (!(leastCorner <= f1_)) {
    std::snprintf(text, sizeof text,
                  "A recursive filter of order %d at a corner of %g of the sampling rate cannot run stably: the "
                  "corner must be at least about %.2g of the sampling rate",
                  order_, f1_, leastCorner);
    return Fail(text);
  }
  if (!stable) {
    std::snprintf(text, sizeof text,
                  "A recursive filter of order %d at a corner of %g of the sampling rate cannot run stably", order_,
                  f1_);
    return Fail(text);
  }
  return true;
}

template <typename Sample>
bool MkFilter<Sample>::Apply(const Sample* in, Sample* out, int n) const {
  if (!valid_ || n < poleCount_ || poleCount_ < 1) return false;
  RunSections(sections_, sectionCount_, MeanOfFirst(in, poleCount_), in, out, n);
  return true;
}

template class MkFilter<double>;
template class MkFilter<int32_t>;

void BesselCoefficients(int n, double* c) {
  if (n < 1 || !c) return;
  for (int k = 0; k <= n; ++k)
    c[k] = std::exp(LogFactorial(n + k) - LogFactorial(k) - LogFactorial(n - k) - k * std::numbers::ln2);
}

void ReverseBesselCoefficients(int n, double* a) {
  if (n <= 0 || !a) return;
  std::vector<double> c(static_cast<size_t>(n) + 1);
  BesselCoefficients(n, c.data());
  for (int k = 0; k <= n; ++k) a[k] = c[n - k];
}

void BesselMagnitudeSquared(int n, double* out) {
  if (n <= 0 || !out) return;
  const size_t size = static_cast<size_t>(n) + 1;
  std::vector<double> a(size), re(size, 0.0), im(size, 0.0);
  ReverseBesselCoefficients(n, a.data());
  // theta_n(jw) = R(w) + j I(w): the powers of j cycle through 1, j, -1, -j.
  for (int i = 0; i <= n; ++i) {
    switch (i % 4) {
      case 0: re[i] = a[i]; break;
      case 1: im[i] = a[i]; break;
      case 2: re[i] = -a[i]; break;
      case 3: im[i] = -a[i]; break;
    }
  }
  for (int m = 0; m <= n; ++m) {
    double cross = 0.0;
    for (int i = std::max(0, 2 * m - n); i < m; ++i) {
      const int j = 2 * m - i;
      cross += re[i] * re[j] + im[i] * im[j];
    }
    out[m] = re[m] * re[m] + im[m] * im[m] + 2.0 * cross;
  }
}

dcomplex ComplexSqrt(dcomplex z) {
  const double r = Hypot(z.real(), z.imag());
  dcomplex root(SqrtOfPositive((r + z.real()) / 2.0), SqrtOfPositive((r - z.real()) / 2.0));
  if (z.imag() < 0.0) root = std::conj(root);
  return root;
}

double Hypot(double a, double b) { return std::sqrt(a * a + b * b); }

double SqrtOfPositive(double x) { return x >= 0.0 ? std::sqrt(x) : 0.0; }

dcomplex ComplexExp(dcomplex z) {
  const double e = std::exp(z.real());
  return {e * std::cos(z.imag()), e * std::sin(z.imag())};
}
