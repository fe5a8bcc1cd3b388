// The model of the Gaussian fit of an amplitude histogram: the bins (their
// centres and counts), a sum of n Gaussians over them, the two layouts of
// its parameter vector and its sum of squares. The search
// (AmpHistoGaussSearch.h) and the run (AmpHistoGaussFit.h) work on it.
//
// A parameter vector holds either n (mean, sigma, W) triplets, or, with
// equal spacing (from 3 components on), the spacing, the first mean, then
// sigma and W of each component. W is the peak height in counts; the model
// reads the magnitudes of sigma and W.
#pragma once

#include <array>
#include <functional>
#include <vector>

class AmpHistoGaussModel {
 public:
  static constexpr int kMaxComponents = 12;
  static constexpr int kMaxParameters = 3 * kMaxComponents;
  // An empty bin counts as this many events in the log fit, so that a curve
  // above it costs more the higher it is.
  static constexpr double kEmptyBinCount = 1e-10;
  // The objective of a point with a mean outside the bins: a point the
  // simplex leaves.
  static constexpr double kOutsidePenalty = 1e250;
  using Vector = std::array<double, kMaxParameters>;

  AmpHistoGaussModel() = default;
  // nBins bin centres x and counts, n components. The bins are taken only
  // for n in 1..12 with at least 2n bins (Valid()); equalSpacing counts
  // from 3 components on.
  AmpHistoGaussModel(int nBins, int n, const double* x, const int* counts, bool equalSpacing);

  bool Valid() const { return valid_; }
  int Bins() const { return nBins_; }
  int Components() const { return n_; }
  bool EqualSpacing() const { return equalSpacing_; }
  // 3n, or 2n + 2 with equal spacing; 0 when not valid.
  int ParameterCount() const { return parameterCount_; }
  const std::vector<double>& X() const { return x_; }
  const std::vector<int>& Counts() const { return counts_; }
  double XMin() const { return xMin_; }
  double XMax() const { return xMax_; }

  // The squared differences of sum and counts over all bins (with logFit
  // of their log10 ratio, an empty bin counting as kEmptyBinCount), or
  // kOutsidePenalty when a mean leaves the bins' range.
  double Objective(const double* vector, bool logFit) const;
  // The sum of n Gaussians (mean, sigma, W) at x: W is the peak height.
  static double SumOfGaussians(double x, const double* triplets, int n);
  // The n triplets of a parameter vector (equal spacing expanded).
  void TripletsOf(const double* vector, double* triplets) const;
  // The parameter vector of n triplets (equal spacing: the spacing and the
  // first mean from the first two).
  void VectorOf(const double* triplets, double* vector) const;
  // Exchange sort of n (mean, sigma, amplitude) triplets by ascending mean:
  // neighbours swap when the right mean is smaller; equal means keep their order.
  static void SortByMean(double* triplets, int n);

  // Called between blocks of kBinsPerPass bins wherever the model or its
  // search runs over the bins (lets the window take its events while a
  // fit of a histogram of very many bins runs); null: nothing.
  void SetPassEvents(std::function<void()> passEvents) { passEvents_ = std::move(passEvents); }
  static constexpr int kBinsPerPass = 4096;
  // passEvents at every kBinsPerPass-th bin i (from bin 0 on).
  void PassEventsAt(int bin) const {
    if (passEvents_ && bin % kBinsPerPass == 0) passEvents_();
  }

 private:
  int nBins_ = 0;
  int n_ = 0;
  bool equalSpacing_ = false;
  bool valid_ = false;
  int parameterCount_ = 0;
  std::vector<int> counts_;
  std::vector<double> x_;
  double xMin_ = 0.0;
  double xMax_ = 0.0;
  std::function<void()> passEvents_;
};
