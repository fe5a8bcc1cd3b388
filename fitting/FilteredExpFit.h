// Exponential relaxations seen through the recording's low-pass filter. The
// first samples after a voltage step show the filter's rise, not the
// current, so these fits build the undistorted response, filter it, and
// compare the filtered model with the samples; time constants near the
// filter's rise time and the exact start of the response become fittable.
//
//   FilteredExpFit            one trace: the baseline level up to a fitted
//                             start index, then offset + sum of exponentials,
//                             filtered by the settings' digital filter;
//   MultiTraceFilteredExpFit  up to 200 traces with shared rates and the
//                             capacitive transient of each voltage step
//                             (MultiTraceFilteredExpFit.h).
//
// Both run the interactive fit loop (FitLoop.h). Times are sample indices
// and rates per sample; amplitudes and levels are in sample units. A start
// index outside its allowed range or a negative rate gives the value
// kInvalidValue instead of an error, so the simplex contracts back.
//
// FilteredExpFit's layers below: the model and its objective
// (FilteredExpModel.h), the settling at a start index
// (FilteredExpSettling.h) and the search for starts (FilteredExpSearch.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fitting/FilteredExpSearch.h"
#include "fitting/PoorMinimum.h"

class FilteredExpFit : public FilteredExpSearch {
 public:
  // n exponentials over N points: t[0..N-1] times, data[0..N-1] samples,
  // model[0..N-1] receives the unfiltered model of the last evaluation (none
  // where model is null: the fits of fewer components it runs keep none). The
  // start index begins at t0s and may move at most maxShift samples. fc is
  // the filter's corner in cycles per sample. With startFromArray the start
  // values come from the parameter array a[] as the document stores them
  // (a[2] offset, a[3 + 2i] amplitude and a[4 + 2i] time constant in s of
  // component i, in physical units of `scale` per sample and `dt` per
  // sample); otherwise the rates of ExpSeriesStartRates (FitTimes.h) over
  // the N points and the levels from the data. More than 23 exponentials
  // show "Too many params in fit filtered" and give a fit that is not Valid.
  FilteredExpFit(int n, int N, double baseline, int t0s, int maxShift, const double* t, const std::int32_t* data,
                 std::int32_t* model, double* ratesOut, double* coefOut, int startFromArray, const double* a,
                 double scale, double dt, double fc, const DigitalFilterSettings& filter, FitLoopIo& io);

  // Where the response starts and which rates it holds: every allowed start
  // index is scored with the rate sets of a grid (FilteredStartScan.h);
  // the best of them, the start values of the array or of the series of
  // rates (ExpSeriesStartRates, and the plain exponential fit of the samples
  // after the filter's rise), and those built on the search of one
  // component fewer, are each taken to the bottom of their basin
  // at their start index by damped Gauss-Newton steps, and the lowest are
  // followed along the start index while it falls. The loop with the step
  // |StepSize| of the settings then starts from the lowest, and from the
  // next where the result shows the signs of a poor minimum (MultiStart.h).
  // A search that runs long shows how far it is and answers STOP and 's'
  // (it then ends at the lowest point it has). Afterwards ratesOut[0..n-1]
  // holds the rates and coefOut[0] the offset, coefOut[1..n] the
  // amplitudes, fastest component first; *t0Out the start index; the model
  // arrays belong to the best point. Returns the objective there; a fit
  // that is not Valid does nothing and returns 0. The run has converged
  // only where its end point is stationary: no Gauss-Newton step there
  // promises a fall, and no start index beside it gives a lower value.
  double Run(int maxIter, int* t0Out);

  // After Run: the signs of a poor minimum in the result (PoorMinimumNote,
  // components in the order of ratesOut), empty when there are none.
  const std::string& PoorMinimumNoteOf() const { return note_; }
  // After Run: the components the result holds. Fewer than asked only where
  // the user stopped the fit inside its fit of fewer components, whose point
  // it keeps: ratesOut and coefOut hold 0 for the others.
  int Components() const { return components_; }
  int Descents() const { return descents_; }

  static constexpr int kMostStarts = 3;
  // The lowest starts of the search that are also settled and taken to
  // their limits (FinishAtLimits) beside the loop's result.
  static constexpr std::size_t kFinishedStarts = 2;
  // Values this close (relative) are taken for the same bottom.
  static constexpr double kSameBottom = 1e-8;

 private:
  // Where two rates of x (value its objective) lie within half of each
  // other, the pair met at its best common rate (the linear parts solved,
  // then all settled at x's start index): true, with x and value the lower
  // point, where that lies below value. The valley towards rates that meet
  // is so flat that the steps stop along it.
  // brief: a ranking's quicker meeting (the wider spread, fewer steps).
  bool TryMet(std::vector<double>& x, double* value, bool brief = false);
  // Where two rates of x lie within 1 % of each other, the pair parted
  // about its mean by a few spreads, each settled at x's start index (the
  // lowest two of a brief settling to the bottom of their valleys): true,
  // with x and value the lowest point, where that lies below value. Where
  // the rates meet the value is even in their distance, so a met pair is a
  // stationary point whether the optimum holds it or lies further apart.
  bool TryParted(std::vector<double>& x, double* value);
  // Where a rate of x has vanished by the sample after the start (a
  // filtered impulse at the start), it and each other rate tried as a pair
  // met there or at a few samples (TryMet takes it to its common rate,
  // briefly for all and in full for the lowest two, which are settled and
  // followed along the start index): true, with x and value
  // the lowest point, where that lies below value. The optimum of a noisy
  // tail can hold such a pair below a sample, which no start of the scan's
  // grid comes near and whose steps lead to the impulse instead.
  bool TryVanishedAsMetPair(std::vector<double>& x, double* value);
  // The point x (value its sum of squares, unrounded) taken to the limits
  // the steps do not reach: a vanished rate tried as a met pair, pairs met
  // at their best common rate, rates run out towards a slope followed down
  // their valley, met pairs parted. True, with x and value the lower
  // point, where any of them lowered it.
  bool FinishAtLimits(std::vector<double>& x, double* value);
  // The signs of a result of these rates and amplitudes whose exponentials
  // begin at the start index `start` (PoorMinimumNote), a claim of fewer
  // components checked by the same fit of them (value the result's).
  std::string NoteOf(const double* rates, const double* amplitudes, int components, double start, LowerValue lower,
                     double value);
  // The value of the same fit with k components on the same samples (its
  // own Run), not a number where it has none; each k fitted once.
  double ValueWith(int k);
  // The same fit of one component fewer, run to its end on the same
  // samples (it builds on its own fewer in turn): its lowest point into
  // fewerBases_ for FewerPlusOne (with the best of its search), and into
  // *known as a point of this fit
  // (the new component's amplitude 0, so of the same value, *knownValue);
  // its value and those of its own fewer kept for ValueWith.
  void FitFewer(StartPoint* known, double* knownValue);
  // Where the point kept lies above the lowest point the fit has seen (a
  // settling step's, or `known`), that point, taken to the bottom of its
  // basin and judged: a fit of more components never ends above the same
  // fit of fewer.
  void KeepLowestSeen(const StartPoint& known, double knownValue);
  std::vector<std::pair<int, double>> valuesWith_;
  int components_ = 0;
  // The real components of the point FitFewer left (its silent ones last).
  int knownComponents_ = 0;
  int maxIter_ = 0;

  int descents_ = 0;
  std::string note_;
  // A result this part above the lowest value the settling met (lowest_)
  // is not the lowest point the fit saw.
  static constexpr double kLowerPart = 1e-6;
};
