/*
 * Fits a noise-blurred, scaled beta density to the counts of an amplitude histogram. Each
 * evaluation tabulates the density over the bins, smooths it, scales it and sums the squared
 * deviations. The fit loop reaches that evaluation through an adapter that first writes the trial
 * point into the settings' A[], so A[] changes throughout a fit, while the record receives its
 * parameters only at the end. The open and closed levels must differ beforehand, because their
 * difference is a divisor.
 */
#include "singlechannel/BetaFit.h"

#include <algorithm>
#include <cmath>

#include "core/numerics/GaussianFilter.h"
#include "core/numerics/SpecialFunctions.h"
#include "core/settings/VudSettings.h"
#include "fitting/FitLoop.h"
#include "fitting/FreeParameters.h"

double BetaObjective(const AmpHistoRecord& r, const double* p, BetaWork& work) {
  const int n = r.binCount;
  if (n < 1 || static_cast<int>(r.binValues.size()) < n) return 0.0;
  const double a = p[0], b = p[1], amp = p[2], sigma = p[3], open = p[4], closed = p[5];
  // With closed 0 and open 2, bins from -0.5 to 2.5 give fractions -0.25 to 1.25, so the axis may
  // reach beyond 0..1.
  const double fFirst = (r.binValues.front() - closed) / (open - closed);
  const double fLast = (r.binValues[static_cast<std::size_t>(n - 1)] - closed) / (open - closed);
  const double from = std::min(fLast, fFirst);
  const double to = std::max(fLast, fFirst);
  // The tables only grow and are reused between evaluations, so they can be longer than this
  // histogram; loops must stop at n, not at size().
  const std::size_t room = static_cast<std::size_t>(n) + 5;
  if (work.density.size() < room) work.density.resize(room);
  if (work.curve.size() < room) work.curve.resize(room);
  BetaDensityTable(a, b, from, to, n, work.density.data());
  // Sigma is in pA and the table in fractions: 0.2 pA between levels 0 and 2 becomes 0.1.
  GaussianSmoothTable(std::fabs(sigma / (open - closed)), from, to, work.density.data(), work.curve.data(), n);
  // The open level below the closed one: the fraction axis runs backwards.
  if (fLast < fFirst) std::reverse(work.curve.begin(), work.curve.begin() + n);
  for (int i = 0; i < n; ++i) work.curve[static_cast<std::size_t>(i)] *= amp;
  if (n < 2) return 0.0;
  // Bin 0 gathers everything below the range and is left out.
  double sum = 0.0;
  for (int i = 1; i < n; ++i) {
    const double d = r.binCounts[static_cast<std::size_t>(i)] - work.curve[static_cast<std::size_t>(i)];
    sum += d * d;
  }
  return sum;
}

// NaN compares unequal to everything, so the finite test is what rejects it.
bool BetaLevelsDiffer(const VudSettings& s) { return s.A[4] != s.A[5] && std::isfinite(s.A[4] - s.A[5]); }

namespace {

class BetaLoopFit : public LoopFit {
 public:
  BetaLoopFit(const AmpHistoRecord& record, VudSettings& settings, int m, BetaWork& work)
      : record_(record), settings_(settings), m_(m), work_(work) {}
  int Dimension() const override { return m_; }
  double Objective(const double* x) override {
    UnpackFreeParameters(settings_, x, kBetaParameters - 1);
    return BetaObjective(record_, settings_.A.data(), work_);
  }

 private:
  const AmpHistoRecord& record_;
  VudSettings& settings_;
  int m_;
  BetaWork& work_;
};

}  // namespace

double FitBetaDistribution(AmpHistoRecord& record, VudSettings& s, FitLoopIo& io, BetaWork& work) {
  // Applies to fixed parameters too; the two levels are left out because they may be zero or
  // negative.
  for (int i = 0; i < 4; ++i)
    if (s.A[static_cast<std::size_t>(i)] <= 0.0) s.A[static_cast<std::size_t>(i)] = 1e-9;
  std::array<double, kBetaParameters> point{};
  const int m = PackFreeParameters(s, point.data(), kBetaParameters - 1);
  if (m > 0) {
    BetaLoopFit loop(record, s, m, work);
    FitLoopOptions options;
    options.editKeys = false;
    double step = s.StepSize;
    RunFitLoop(loop, point.data(), s.MaxIter, step, io, options);
    UnpackFreeParameters(s, point.data(), kBetaParameters - 1);
  }
  // Evaluated again so that work.curve belongs to the final parameters and not to the last trial.
  const double value = BetaObjective(record, s.A.data(), work);
  for (int i = 0; i < kBetaParameters; ++i)
    record.fitValues[static_cast<std::size_t>(i)] = s.A[static_cast<std::size_t>(i)];
  return value;
}
