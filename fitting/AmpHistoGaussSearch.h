// How the Gaussian fit of an amplitude histogram finds its least-squares
// optimum. A sum of Gaussians has many minima: a simplex from one start
// settles in whichever basin it starts in, often with two components on one
// level and a level left out. So the search
//   - reads a start off the histogram: its peaks, peeled off one by one,
//     and where they run out, the quantiles of the counts;
//   - scores starts on a grid: every component equally spaced (the levels
//     of a patch of identical channels), the first mean and the spacing on
//     the bins, one sigma for all from a ladder of widths; at each such
//     point the heights are linear, and their least-squares values (none
//     negative: the model takes their magnitudes) come from one small solve;
//   - takes the lowest few of these, the start it was given and the start
//     from the histogram's peaks to the bottom of their basins with damped
//     Gauss-Newton steps on all parameters (DampedGaussNewton.h);
//   - with free means, moves each component in turn to the bin where the
//     counts stand highest above the lowest sum, and descends again;
//   - keeps the lowest, and says whether its point is stationary.
#pragma once

#include <functional>
#include <vector>

#include "fitting/AmpHistoGaussModel.h"
#include "fitting/DampedGaussNewton.h"

class AmpHistoGaussSearch {
 public:
  using Vector = AmpHistoGaussModel::Vector;

  // The model must outlive the search.
  explicit AmpHistoGaussSearch(const AmpHistoGaussModel& model);

  // The start on the histogram's peaks, as triplets sorted by mean (zeros
  // when the model is not valid). Read off the histogram when first asked
  // for: a fit from given values (a page repainted) never pays for it.
  const Vector& PeakStart() const;
  // The start without given values, into the parameter vector v: the lower
  // of the start on the peaks and the best of the grid.
  void AutomaticStart(double* v, const std::function<bool()>& interrupted = {}) const;
  // Starts with equally spaced means, first mean and spacing on the bins
  // and one sigma for all, each with its least-squares heights (none
  // negative): the `most` lowest of different means, as triplets.
  // `interrupted` is asked between the grid's positions and rows: when it
  // answers true the grid gives the best of the points it has scored.
  std::vector<Vector> GridStarts(int most, const std::function<bool()>& interrupted = {}) const;
  // The damped Gauss-Newton descent from v.
  GaussNewtonEnd Descend(double* v, double& value, bool logFit, const std::function<bool()>& interrupted = {}) const;
  // From the vector v (value its objective) and, with `search`, also from
  // the start on the histogram's peaks and the lowest few of GridStarts:
  // damped Gauss-Newton descents; v and value receive the lowest end. True
  // when that end is a stationary point. `interrupted` is asked between
  // steps.
  bool ReachOptimum(double* v, double& value, bool logFit, bool search,
                    const std::function<bool()>& interrupted = {}) const;

 private:
  // The start from the histogram into t (n triplets): its peaks, then
  // quantiles.
  void ReadPeakStart(double* t) const;
  // Components from..n-1 at the quantiles (k + 1/2) / n of the counts.
  void QuantileStart(int from, double* t) const;

  const AmpHistoGaussModel& model_;
  // The model's bins and layout, as the search reads them.
  const std::vector<double>& x_;
  const std::vector<int>& counts_;
  const int nBins_;
  const int n_;
  const int parameterCount_;
  const bool equalSpacing_;
  mutable Vector peakStart_{};
  mutable bool peakStartRead_ = false;
};
