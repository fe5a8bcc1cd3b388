// Lorentzian fits of a power spectrum: Σ S_i / (1 + (f/F_i)²), optionally
// plus s0/f, optionally seen through a Bessel or Butterworth filter of
// corner fc, fitted to the spectrum binned on a logarithmic frequency scale:
// damped Gauss-Newton steps from the start (and, for automatic start
// values, from the best few of a grid of corners whose levels are solved
// for them), the simplex from the lowest point they reach (it may find a
// lower basin), and the steps again from the simplex's best, which take it
// to the bottom of its basin and tell whether it is there. Every fitted parameter is fitted as its logarithm,
// so all stay positive. The parameters lie in the layout of the spectrum
// record: S1, F1, S2, F2, ..., Sn, Fn, then s0 at index 2n.
//
// A corner above the Nyquist frequency cannot be seen in the spectrum: such
// a component is flat over all of it, white noise, and is reported so
// rather than with its corner. The fit lets a corner rise to a thousand
// times the Nyquist frequency (flat to a millionth over the spectrum) and
// no further, so that it does not wander off to where nothing changes; a
// corner still rising when the fit ends is fixed there and the others are
// fitted again (the model has no constant term: one more Lorentzian than
// the spectrum shows serves as the white noise).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fitting/ConvergingSimplex.h"
#include "fitting/FitEnd.h"
#include "fitting/Simplex.h"

class Series;

class LorentzFit : public Simplex {
 public:
  static constexpr int kMaxFilterCoefficients = 1000;
  static constexpr int kMaxParameters = 100;
  static constexpr int kNoFilter = 0;
  static constexpr int kBessel = 1;
  static constexpr int kButterworth = 2;

  enum class Setup { Ready, OrderTooLarge, NoComponents, TooFewPoints };

  // What the fit loop asks between its rounds: the key held (s, i or r
  // asked one after the other), and on i new start values (parameters in
  // the record layout, the iteration count and the step) or false.
  struct Control {
    std::function<int()> pollKey;
    std::function<bool(double* parameters, int n, bool oneOverF, int& iterations, double& step)> editParameters;
    // The fit command's stop check (STOP, s), asked every round and between
    // the evaluations that judge the end point: true ends the fit, Stopped.
    std::function<bool()> stop;
    // Shows the round at which the sum of squares last fell.
    std::function<void(const std::string& round)> progress;
  };

  // Prepares a fit of `points` bins (x in Hz, y in pA²/Hz) with n
  // components. Without keepInitial the flagged start values come from the
  // data: the corners spread evenly over the bins' frequencies on the log
  // scale, each level twice the density at its corner divided by n.
  // nyquist (Hz; 0: none) bounds the corners. Anything but Ready leaves the
  // fit unprepared: Run then does nothing.
  Setup Prepare(int points, int n, const double* x, const double* y, bool keepInitial, bool oneOverF,
                int filterKind, const int* flags, double fc, int order, double* parameters, double step,
                double nyquist = 0.0);
  // Up to iterations + 1 rounds of the simplex, fewer when it has
  // converged, between two descents of as many Gauss-Newton steps (at most
  // 200); returns the lowest sum of squares (0 for an unprepared fit) and
  // leaves the best parameters in the parameter array. End() tells how it
  // ended: Converged where the steps settle at a stationary point, whatever
  // ended the rounds.
  // When it would end unconverged with corners above the Nyquist frequency,
  // those components are taken as white noise (their corners fixed at the
  // highest the fit allows) and the rest fitted again with as many rounds.
  double Run(int iterations, bool logFit, const Control& control = {});
  FitEnd End() const { return end_; }
  // The components (0-based, in the order fitted) that the fit took as
  // white noise because their corners ran away beyond the spectrum.
  const std::vector<int>& WhiteNoiseComponents() const { return whiteNoise_; }

  double Model(double f, const double* p) const;
  // The recording filter's power gain at f = ratio x fc: Butterworth
  // 1 / (1 + ratio^(2 order)), half at fc; Bessel |theta(0) / theta(j k
  // ratio)|^2 with theta_n scaled as the Bessel filter command scales it
  // (k = theta_n(0)^(1/n), the phase-normalised poles); 1 without a filter.
  double FilterGain(double ratio) const;
  double SumOfSquares() const;
  void PackFree();
  void UnpackFree();

  bool Prepared() const { return prepared_; }
  int FreeCount() const { return freeCount_; }
  int Components() const { return n_; }

 private:
  class Steps;
  void AutomaticStart();
  // Start values (in the parameter layout) from a grid of corners, each
  // combination with its levels solved by non-negative least squares, the
  // lowest `most`; none where a parameter is fixed or n is large.
  std::vector<std::vector<double>> GridStarts(int most) const;
  // Damped Gauss-Newton steps from the free vector, at most `steps`; the
  // lowest point in the free vector and the parameters. `stopped` is set
  // when the fit's stop check ended them.
  bool Settle(int steps, const Control& control, bool& stopped);
  // The steps (from the grid's starts too where `search`), the simplex
  // rounds and the steps again from the free vector, keys as in Run;
  // leaves the best point in the parameters and says how the fit ended.
  FitEnd Descend(int iterations, const Control& control, bool search = false);
  void TakeRunawayCornersAsWhiteNoise(int iterations, const Control& control);

  bool prepared_ = false;
  bool automatic_ = false;
  FitEnd end_ = FitEnd::Converged;
  std::vector<int> whiteNoise_;
  double nyquist_ = 0.0;        // 0: not known
  double highestCorner_ = 0.0;  // 0: no bound
  int points_ = 0;
  int n_ = 0;
  int parameterCount_ = 0;
  int freeCount_ = 0;
  double step_ = 0.2;
  bool oneOverF_ = false;
  bool logFit_ = true;
  int filterKind_ = kNoFilter;
  int order_ = 0;
  double fc_ = 5000.0;
  std::vector<double> bessel_;
  double besselScale_ = 1.0;
  std::array<int, kMaxParameters> flags_{};
  std::array<double, Simplex::kMaxParameters> free_{};
  std::array<double, Simplex::kMaxParameters> best_{};
  const double* x_ = nullptr;
  const double* y_ = nullptr;
  double* parameters_ = nullptr;
};

// Number of bins of a spectrum of F points at df with logarithmic width w:
// a bin closes when ln f − ln (its first frequency) exceeds w.
int CountSpectrumBins(int F, double df, double w);

// The m bins of the series' spectrum (background subtracted when there is
// one), density c²·dt·S: x = mean frequency, y = mean density, a non-positive
// density 0. Returns the smallest positive density (0 when none).
double BinSpectrum(const Series& series, double c, double w, int m, double* x, double* y);

// The bins that enter the fit: the last bin at or below each limit (0 and
// m − 1 when none is); zero densities take the smallest positive one.
void FitBinRange(const double* x, int m, double lower, double upper, int& firstBin, int& lastBin);
void FillZeroDensities(double* y, int m, double smallestPositive);

// Components in rising order of F, each S and both fit flags moving with
// its F.
void SortComponentsByFrequency(double* parameters, std::int32_t* flags, int n);

// What page 6 says of component i (0-based) of the sorted parameters
// instead of its corner, or empty when the corner is a result: "white
// noise" above the Nyquist frequency, or the component that an earlier one
// already is.
std::string LorentzComponentNote(const double* parameters, int n, int i, double nyquist);

// What page 6 says of a converged fit of n components without 1/f (the
// sorted parameters): when no component is white noise and no background
// spectrum was subtracted, that the model has no constant term, so that
// white noise in the record needs a Lorentzian of its own. Empty otherwise.
std::string LorentzModelNote(const double* parameters, int n, double nyquist, bool backgroundSubtracted);

class SpectrumRecord;

struct LorentzRunOptions {
  double binWidth = 0.02;  // natural-log units
  bool automatic = true;   // start values from the data
  int iterations = 1000;
  double step = 0.2;
  LorentzFit::Control control;
};

enum class LorentzOutcome { Fitted, TooFewBins, NoPositiveDensity, OrderTooLarge, NotPrepared };

// Bins the spectrum of series s and fits the record's n components (its
// parameters, flags, filter, range and 1/f flag as the dialog left them),
// with c pA per sample unit. The record then holds the bins, the fitted
// density of the fit bins and the parameters (positive, sorted by F);
// `best` the lowest sum of squares.
LorentzOutcome FitLorentzians(SpectrumRecord& record, const Series& series, double c, const LorentzRunOptions& options,
                              LorentzFit& fit, double& best);
