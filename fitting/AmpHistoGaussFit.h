// The run of the Gaussian fit of an amplitude histogram: its start (given
// values, or read from the histogram by the search) and the way from there
// to the least-squares optimum: the search's descents, then the
// interactive simplex loop of FitLoop.h. The model of the histogram is in
// AmpHistoGaussModel.h, the search for the optimum in AmpHistoGaussSearch.h.
//
// The single-channel analysis relies on this object to refuse fewer than
// two bins per component, to give start values sorted by mean, and to hold
// the parameters either as (mean, sigma, amplitude) triplets or, with
// equal spacing, as (spacing, first mean, then sigma and amplitude of each
// component).
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "fitting/AmpHistoGaussModel.h"
#include "fitting/AmpHistoGaussSearch.h"
#include "fitting/FitEnd.h"
#include "fitting/Simplex.h"

struct FitLoopIo;

class AmpHistoGaussFit {
 public:
  static constexpr int kMaxComponents = AmpHistoGaussModel::kMaxComponents;
  static constexpr int kMaxParameters = AmpHistoGaussModel::kMaxParameters;
  static constexpr double kEmptyBinCount = AmpHistoGaussModel::kEmptyBinCount;

  // nBins bin centres x and counts; n components (1..12); with useGiven the
  // start is startTriplets (3n values), else it is derived from the
  // histogram. equalSpacing counts only from 3 components on. Nothing is
  // set up (IsSetUp() false) for n outside 1..12 or nBins < 2n.
  // `interrupted` (the fit command's stop check) is asked while the start
  // is read off the histogram: a stop ends the grid with the points it has
  // scored.
  AmpHistoGaussFit(int nBins, int n, const double* x, const int* counts, int useGiven, int equalSpacing,
                   const double* startTriplets, double step = 0.01, const std::function<bool()>& interrupted = {});
  // The search holds on to the model: the fit stays where it was made.
  AmpHistoGaussFit(const AmpHistoGaussFit&) = delete;
  AmpHistoGaussFit& operator=(const AmpHistoGaussFit&) = delete;

  static void SortByMean(double* triplets, int n) { AmpHistoGaussModel::SortByMean(triplets, n); }
  static double SumOfGaussians(double x, const double* triplets, int n) {
    return AmpHistoGaussModel::SumOfGaussians(x, triplets, n);
  }

  bool IsSetUp() const { return setUp_; }
  const AmpHistoGaussModel& Model() const { return model_; }
  const AmpHistoGaussSearch& Search() const { return search_; }
  int Components() const { return model_.Components(); }
  bool EqualSpacing() const { return model_.EqualSpacing(); }
  // 3n, or 2n + 2 with equal spacing; 0 when nothing is set up.
  int ParameterCount() const { return model_.ParameterCount(); }
  const std::array<double, kMaxParameters>& Params() const { return params_; }
  const std::array<double, kMaxParameters>& StartCopy() const { return startCopy_; }
  double XMin() const { return model_.XMin(); }
  double XMax() const { return model_.XMax(); }
  Simplex& GetSimplex() { return simplex_; }
  double Objective(const double* vector, bool logFit) const { return model_.Objective(vector, logFit); }
  void TripletsOf(const double* vector, double* triplets) const { model_.TripletsOf(vector, triplets); }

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
  double LastValue() const { return lastValue_; }

 private:
  AmpHistoGaussModel model_;
  AmpHistoGaussSearch search_;
  Simplex simplex_;
  double step_ = 0.01;
  bool useGiven_ = false;
  std::array<double, kMaxParameters> params_{};
  std::vector<double> given_;
  std::array<double, kMaxParameters> startCopy_{};
  bool setUp_ = false;
  double lastValue_ = 0.0;
};
