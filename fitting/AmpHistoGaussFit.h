// The start of a fit of a sum of Gaussians to an amplitude histogram: the
// start values and the simplex set-up. The single-channel analysis brings
// the objective and the driver; it relies on this object to refuse fewer
// than two bins per component, to give start values sorted by mean, and to
// hold the parameters either as (mean, sigma, amplitude) triplets or, with
// equal spacing, as (spacing, first mean, then sigma and amplitude of each
// component).
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "fitting/DampedGaussNewton.h"
#include "fitting/FitEnd.h"
#include "fitting/Simplex.h"

struct FitLoopIo;

class AmpHistoGaussFit {
 public:
  static constexpr int kMaxComponents = 12;
  static constexpr int kMaxParameters = 3 * kMaxComponents;
  // An empty bin counts as this many events in the log fit, so that a curve
  // above it costs more the higher it is.
  static constexpr double kEmptyBinCount = 1e-10;

  // nBins bin centres x and counts; n components (1..12); with useGiven the
  // start is startTriplets (3n values), else it is derived from the
  // histogram. equalSpacing counts only from 3 components on. Nothing is
  // set up (IsSetUp() false) for n outside 1..12 or nBins < 2n.
  AmpHistoGaussFit(int nBins, int n, const double* x, const int* counts, int useGiven, int equalSpacing,
                   const double* startTriplets, double step = 0.01);

  // Exchange sort of n (mean, sigma, amplitude) triplets by ascending mean:
  // neighbours swap when the right mean is smaller; equal means keep their order.
  static void SortByMean(double* triplets, int n);

  bool IsSetUp() const { return setUp_; }
  int Components() const { return n_; }
  bool EqualSpacing() const { return equalSpacing_; }
  // 3n, or 2n + 2 with equal spacing; 0 when nothing is set up.
  int ParameterCount() const { return parameterCount_; }
  const std::array<double, kMaxParameters>& Params() const { return params_; }
  const std::array<double, kMaxParameters>& StartCopy() const { return startCopy_; }
  double XMin() const { return xMin_; }
  double XMax() const { return xMax_; }
  Simplex& GetSimplex() { return simplex_; }

  // The fit itself (AmpHistoGaussFitRun.cpp). The objective of a parameter
  // vector: the squared differences of sum and counts over all bins (with
  // logFit of their log10 ratio, an empty bin counting as 1e-10), or 1e250
  // when a mean leaves the bins' range.
  double Objective(const double* vector, bool logFit) const;
  // The sum of n Gaussians (mean, sigma, W) at x: W is the peak height.
  static double SumOfGaussians(double x, const double* triplets, int n);
  // The n triplets of a parameter vector (equal spacing expanded).
  void TripletsOf(const double* vector, double* triplets) const;
  // From the start vector to the least-squares optimum: the search of
  // ReachOptimum first, then the interactive simplex loop (s, i, r, STOP;
  // 'i' only when maxIterations > 2; no iteration when it is below 2),
  // which goes on where the search leaves a point that is not stationary,
  // and after a restart descends from the point the user chose. result
  // receives the best components, sigma and W as magnitudes, sorted by
  // mean; the start vector becomes the best one. Returns the objective
  // there. `end` (may be null) receives how the fit ended: Converged only
  // at a stationary point.
  double Run(int maxIterations, bool logFit, FitLoopIo& io, double* result, FitEnd* end = nullptr);

  // The search (AmpHistoGaussFitSearch.cpp). From the vector v (value its
  // objective) and, with `search`, also from the start on the histogram's
  // peaks and the lowest kFinishedGridStarts of GridStarts: damped
  // Gauss-Newton descents; v and value receive the lowest end. True when
  // that end is a stationary point. `interrupted` is asked between steps.
  bool ReachOptimum(double* v, double& value, bool logFit, bool search,
                    const std::function<bool()>& interrupted = {}) const;
  // Starts with equally spaced means, first mean and spacing on the bins
  // and one sigma for all, each with its least-squares heights (none
  // negative): the `most` lowest of different means, as triplets.
  std::vector<std::array<double, kMaxParameters>> GridStarts(int most) const;
  // The damped Gauss-Newton descent from v.
  GaussNewtonEnd Descend(double* v, double& value, bool logFit, const std::function<bool()>& interrupted = {}) const;
  // The parameter vector of n triplets (equal spacing: the spacing and the
  // first mean from the first two).
  void VectorOf(const double* triplets, double* vector) const;
  double LastValue() const { return lastValue_; }

 private:
  // The start without given values, into the parameter vector v.
  void AutomaticStart(double* v) const;
  // The start from the histogram into t (n triplets): its peaks, then
  // quantiles.
  void PeakStart(double* t) const;
  // Components from..n-1 at the quantiles (k + 1/2) / n of the counts.
  void QuantileStart(int from, double* t) const;

  Simplex simplex_;
  int nBins_ = 0;
  int n_ = 0;
  double step_ = 0.01;
  bool useGiven_ = false;
  bool equalSpacing_ = false;
  int parameterCount_ = 0;
  std::array<double, kMaxParameters> params_{};
  std::vector<int> counts_;
  std::vector<double> x_;
  std::vector<double> given_;
  std::array<double, kMaxParameters> startCopy_{};
  // The start on the histogram's peaks, as triplets.
  std::array<double, kMaxParameters> peakStart_{};
  double xMin_ = 0.0;
  double xMax_ = 0.0;
  bool setUp_ = false;
  double lastValue_ = 0.0;
};
