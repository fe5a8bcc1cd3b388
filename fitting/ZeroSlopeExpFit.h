// n >= 2 exponentials and an offset whose sum has zero slope at t = 0
// (SharedRateExpFit.h): the fastest rate's amplitude follows from the
// others'.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fitting/SharedRateExpFit.h"

// Always fits the last nFit points. With n < 2 it shows "More than 2 exps
// needed" and is not Valid: Run returns 0 and writes nothing.
class ZeroSlopeExpFit : public SharedRateExpFit {
 public:
  ZeroSlopeExpFit(int n, int nFit, int N, int nTraces, const double* t, const std::int32_t* const* data,
                  std::int32_t* const* curves, double* ratesOut, double* const* coefOut, const double* weights,
                  FitLoopIo& io);
  int Dimension() const override { return valid_ ? n_ : 0; }
  int FewestComponents() const override { return 2; }

 protected:
  bool FillBasis(const double* x) override;
  void ReleasePasses() override;
  // Row j < n - 1 is exp(-r_j t) - (r_j / r_N) exp(-r_N t): the sums serve
  // it (SharedRateModel::Mixing), but for rates that nearly meet the
  // fastest (FillBasis forms those by expm1).
  bool RowMixing(const double* x, Mixing& mixing) const override;
  void Output() override;
  void Components(const double* x, int k, double* rates, double* amplitudes) const override;
  int ComponentCount() const override { return n_; }
  bool HasDerivatives() const override { return valid_; }
  void ModelDerivative(int k, int p, const double* x, int first, int count, double* column) const override;
  ExpGridSearch::Kind SearchKind() const override;
  // The fastest rate last: its amplitude follows from the others'.
  StartPoint StartOf(const std::vector<double>& rates) const override;
  std::unique_ptr<SharedRateExpFit> Make(int k, const Window& window, const Traces& traces,
                                         double* ratesOut) const override;
  // The free fit of n - 1: with a rate run out fast, the n-th component
  // fits the first point and takes up the slope there.
  std::unique_ptr<SharedRateExpFit> BaseOneComponentLess(const Traces& traces, double* ratesOut) const override;
  // Two rates of one sign that have met (within kMet) act as t exp(-r t)
  // at their common rate, whose valley holds other basins far from where
  // they met: the common rate is scanned over the grid of decays (or
  // growths), the others held, and the lowest node taken down by
  // Gauss-Newton steps.
  bool TryMet(StartPoint& x, double& value) override;
  // The fastest component's amplitude is not free (the others' give it, so
  // that the slope at 0 is 0): a rate faster than a sample fits the first
  // points by its size alone. Beside a growth of hundreds of e-folds the
  // steps cannot move it (the growth's row swamps the system), and run out
  // to its limit it lies where the value no longer changes with it though
  // rates of about a sample lie lower: such a rate is profiled alone.
  bool TryFirstPoints(StartPoint& x, double& value) override;
  void ComputeCommonTrace(const double* best) override;

 private:
  int n_;
  std::vector<double> lastExponential_;
  // TryMet's scans, each of a group of rates met (its sign) with the others held
  // where they were: the bottoms it took down, in the order taken. The
  // same pair beside the same rates (every descent of a fit of two, whose
  // only rates are the pair) scans the same profile and reaches the same
  // points, each a whole pass over the data per node: they are taken from
  // here. The common trace changes the model and clears them.
  struct MetScan {
    std::vector<int> group;
    double sign = 0.0;
    StartPoint others;
    std::vector<std::pair<StartPoint, double>> reached;
  };
  std::vector<MetScan> metScans_;
  // The group's common rate scanned (the other rates as in base) from a
  // quarter of a sample to far beyond the window, and the lowest bottoms
  // of that profile placed by golden sections: the trial points and their
  // values, lowest bottom first.
  std::vector<std::pair<StartPoint, double>> MetBottoms(const std::vector<int>& group, double sign,
                                                     const StartPoint& base);
  // This fit on the bin means of a long window, for TryMet's scans.
  std::unique_ptr<Condensed> condensed_;
};
