// n exponentials and an offset, all rates free and signed: the plain
// exponential fit of one trace or of several with shared rates
// (SharedRateExpFit.h). Rates that meet are fitted by their divided
// differences (a term t exp(-r t) in the limit), and the fit tries rates
// that gather met, and decays far slower than the window further out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fitting/SharedRateExpFit.h"

class MultiExpFit : public SharedRateExpFit {
 public:
  MultiExpFit(int n, int nFit, int N, int layout, int nTraces, const double* t, const std::int32_t* const* data,
              std::int32_t* const* curves, double* ratesOut, double* const* coefOut, const double* weights,
              FitLoopIo& io);
  int Dimension() const override { return n_; }

 protected:
  bool FillBasis(const double* x) override;
  void ReleasePasses() override;
  bool RowRates(const double* x, double* rates) const override;
  void Output() override;
  int RateRow(int p) const override { return p; }
  void Components(const double* x, int k, double* rates, double* amplitudes) const override;
  int ComponentCount() const override { return n_; }
  std::unique_ptr<SharedRateExpFit> Make(int k, const Window& window, const Traces& traces,
                                         double* ratesOut) const override;
  void ModelDerivative(int k, int p, const double* x, int first, int count, double* column) const override;
  // The components whose rates gather (each within `within`, relative,
  // of the next, of one sign), in the order of their rates, in groups of two or more;
  // none beyond kMostBuilt components. MetGroups: those within kMet.
  std::vector<std::vector<int>> Gathered(const double* x, double within) const;
  std::vector<std::vector<int>> MetGroups(const double* x) const;
  // The amplitudes of the exponentials at x from the coefficients the
  // last evaluation of x solved for its rows (FillBasis).
  void Amplitudes(const double* x, const double* coef, double* amplitudes) const;
  // The plain fit's search, whose rates may grow, scores pairs met; the
  // search of decays alone (the conjugate-gradient fit's) keeps to its
  // grid.
  bool SearchesMetPairs() const override { return SearchKind().growing; }
  bool TryMet(StartPoint& x, double& value) override;
  bool TrySlower(StartPoint& x, double& value) override;

 public:
  bool HasMetModel() const override;
  double MetModelAt(int k, double t) const override;

 protected:

 private:
  int n_;
  // The groups of the last FillBasis and the point it was of.
  std::vector<std::vector<int>> met_;
  std::vector<double> metPoint_;
  // The exponential of a group's common rate over a stretch of points
  // (FillBasis's work array).
  std::vector<double> metExponential_;
  // The result's groups of met rates and each trace's coefficients of its
  // rows (Output).
  std::vector<std::vector<int>> outputGroups_;
  std::vector<std::vector<double>> outputRows_;
  std::vector<std::vector<int>> GroupsAt(const double* x) const;
};
