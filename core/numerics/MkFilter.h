// Recursive (IIR) filter design by the mkfilter method: an analogue Bessel,
// Butterworth or Chebyshev prototype in the s-plane, scaled to the corner
// after pre-warping, mapped by the bilinear transform and multiplied out into
// the coefficients of a difference equation. Plus the Bessel-polynomial
// helpers of the spectral fits and the small complex helpers of the design.
//
// The filter runs as a cascade of first- and second-order sections built
// from the same z-plane poles and zeros, not as the one difference equation
// of the whole polynomial: with poles near z = 1 (low corners, high orders)
// the polynomial's coefficients cancel to no digits and its recursion
// diverges, while each section's two poles keep their own precision.
#pragma once

#include <cstdint>
#include <string>

#include "core/util/NrUtils.h"

// The designs' kinds and bands, as Design takes them.
namespace mkfilter {
constexpr int kBessel = 0;
constexpr int kButterworth = 1;
constexpr int kChebyshev = 2;
constexpr int kLowPass = 0;
constexpr int kHighPass = 1;
constexpr int kBandPass = 2;

// One section of the cascade: y = b0 x + b1 x' + b2 x'' - a1 y' - a2 y''
// (a first-order section has b2 = a2 = 0), scaled to unit gain where the
// band passes.
struct Section {
  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
  double a1 = 0.0, a2 = 0.0;
};
}  // namespace mkfilter

// One designer per sample type: MkFilter<double> and MkFilter<int32_t> (whose
// outputs are truncated toward zero).
template <typename Sample>
class MkFilter {
 public:
  static constexpr int kMaxOrder = 10;
  static constexpr int kMaxPoles = 2 * kMaxOrder;
  using Section = mkfilter::Section;

  MkFilter();
  // Designs at once; see Error() for the outcome.
  MkFilter(int kind, int band, int order, double f1, double f2, double ripple);

  // Kind, band and order are clamped to their ranges; f1 and f2 are corners as
  // fractions of the sampling rate (f2 is used by band-pass designs only), the
  // ripple is the Chebyshev pass-band ripple in dB (a positive one becomes
  // -0.1). Returns false with a message in Error() when no filter results: a
  // corner outside (0, 0.5), a degenerate Chebyshev ripple, coefficients
  // that do not come out real, or poles so close to z = 1 that the sections
  // cannot run stably and accurately in double precision (a corner below
  // about 2e-6 of the sampling rate). The design is never fatal to the
  // program.
  bool Design(int kind, int band, int order, double f1, double f2, double ripple);

  // Runs the designed filter over n samples (out may be in), starting in the
  // steady state of a constant input at the mean of the first taps, and
  // normalised to unit gain in its pass band. Returns false, writing nothing,
  // without a valid design or when n is smaller than the number of taps.
  bool Apply(const Sample* in, Sample* out, int n) const;

  bool Valid() const { return valid_; }
  const std::string& Error() const { return error_; }
  int Order() const { return order_; }
  int PoleCount() const { return poleCount_; }
  int Kind() const { return kind_; }
  int Band() const { return band_; }
  double F1() const { return f1_; }
  double F2() const { return f2_; }
  double Ripple() const { return ripple_; }
  double Warped1() const { return warped1_; }
  double Warped2() const { return warped2_; }
  dcomplex DcGain() const { return dcGain_; }
  dcomplex CentreGain() const { return centreGain_; }
  dcomplex NyquistGain() const { return nyquistGain_; }
  // The difference equation of the whole polynomial, which describes the
  // design (Apply runs the sections): index 0 is the oldest input or
  // output; PoleCount() + 1 values each.
  const double* XCoeffs() const { return xcoeffs_; }
  const double* YCoeffs() const { return ycoeffs_; }
  int SectionCount() const { return sectionCount_; }
  const Section& GetSection(int i) const { return sections_[i]; }
  dcomplex SPole(int i) const { return sPoles_[i]; }
  dcomplex ZPole(int i) const { return zPoles_[i]; }
  dcomplex ZZero(int i) const { return zZeros_[i]; }

 private:
  bool ComputeSPoles();
  void Normalize();
  void ComputeZPlane();
  bool ExpandPolynomial();
  bool BuildSections();
  bool Fail(const std::string& text);

  double xcoeffs_[kMaxPoles + 1] = {};
  double ycoeffs_[kMaxPoles + 1] = {};
  int order_ = 0;
  int poleCount_ = 0;
  int kind_ = 0;
  int band_ = 0;
  double f1_ = 0.0, f2_ = 0.0;
  dcomplex dcGain_, centreGain_, nyquistGain_;
  double warped1_ = 0.0, warped2_ = 0.0;
  double ripple_ = 0.0;
  unsigned poleMask_ = 0;
  dcomplex sPoles_[kMaxPoles];
  dcomplex zPoles_[kMaxPoles];
  dcomplex zZeros_[kMaxPoles];
  Section sections_[kMaxPoles];
  int sectionCount_ = 0;
  bool valid_ = false;
  std::string error_;
};

extern template class MkFilter<double>;
extern template class MkFilter<int32_t>;

// c[k] = (n+k)! / (2^k k! (n-k)!), k = 0..n: the Bessel polynomial of order n in
// ascending powers (theta_n in descending powers). Nothing when n < 1 or c is null.
void BesselCoefficients(int n, double* c);
// a[k] = c[n-k]: theta_n in ascending powers. Nothing when n <= 0 or a is null.
void ReverseBesselCoefficients(int n, double* a);
// out[m] = coefficient of w^(2m) in |theta_n(jw)|^2, m = 0..n. Nothing when n <= 0 or out is null.
void BesselMagnitudeSquared(int n, double* out);

dcomplex ComplexSqrt(dcomplex z);
double Hypot(double a, double b);
double SqrtOfPositive(double x);
dcomplex ComplexExp(dcomplex z);
