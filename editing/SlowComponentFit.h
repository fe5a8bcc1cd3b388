// The relative area of the slow component of a sodium current: the model
//
//   I(t) = IMax (1 - a_act e^(-t/tau_act))^m (Cf e^(-t/tau_f) + Cs e^(-t/tau_s) + 1 - Cf - Cs)
//
// fitted by simplex to a window of samples, and Ar = Cs tau_s / (Cs tau_s +
// Cf tau_f). Each free parameter is kept in its allowed range by working
// on a transformed value (logarithm or logit) in the simplex.
//
// The parameter record p[0..6] is IMax (physical units), tau fast, tau slow
// (s), Cf, Cs, tau act (s), a act; the settings' array A[0..7] holds the
// same with the times in ms and Ar in A[7].
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "fitting/Simplex.h"

class SlowComponentFit {
 public:
  static constexpr int kParameters = 7;
  enum Index { kIMax = 0, kTauFast = 1, kTauSlow = 2, kCf = 3, kCs = 4, kTauAct = 5, kAAct = 6, kAr = 7 };

  // A in the settings' units; a nonzero fit flag makes the parameter free.
  // Each parameter is brought into its range: tau fast at least 1e-6 s,
  // tau slow at least tau fast + 1e-6 s, Cf 1e-30..1, Cs 1e-30..1 - Cf,
  // tau act at least 1e-7 s, a act 1e-7..0.9999999.
  void Init(const double* A, bool autoInit, const int* fitFlags, double dt, double scale, double step, double m);

  // The transformed free parameters of the working record, in index order;
  // their number.
  int PackFree(double* v) const;
  // The inverse, into p (whose fixed parameters it leaves as they are).
  int UnpackFree(double* p, const double* v) const;
  // The model at every point of the window into the curve (sample units,
  // truncated); the sum of squares over the points from `skip` on.
  double SumOfSquares(const double* p);
  // Fits the window (n samples; the first `skip` are not in the sum) and
  // writes the results into A[0..7] in the settings' units. `stop` is asked
  // between iterations; true ends the fit at its best point so far. The
  // simplex stops when it has converged, after at most maxIter rounds;
  // End() tells how it ended. With no free parameter the model is
  // evaluated once at the given values.
  void Fit(const std::int32_t* data, std::int32_t* curve, int n, int skip, int maxIter, double* A,
           const std::function<bool()>& stop = {});

  const std::array<double, kParameters>& Parameters() const { return p_; }
  // The model of the working record at point i of the window (sample
  // units, unrounded): after Fit, the fitted curve's value there.
  double ModelAt(int i) const { return Model(p_.data(), i); }
  int FreeCount() const { return freeCount_; }
  // The sum of squares of the last evaluation (after Fit: of the result).
  double LastSumOfSquares() const { return sum_; }
  // How the last Fit ended (Converged when nothing was free).
  FitEnd End() const { return end_; }

 private:
  void AutomaticStart();
  double Model(const double* p, int i) const;

  Simplex simplex_;
  std::array<double, kParameters> p_{};
  std::array<bool, kParameters> free_{};
  int freeCount_ = 0;
  double dt_ = 1e-4;
  double scale_ = 1.0;
  double m_ = 3.0;
  double step_ = 0.2;
  bool autoInit_ = false;
  int n_ = 0;
  int skip_ = 0;
  const std::int32_t* data_ = nullptr;
  std::int32_t* curve_ = nullptr;
  double sum_ = 0.0;
  FitEnd end_ = FitEnd::Converged;
};
