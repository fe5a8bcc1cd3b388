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
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/numerics/FilterDispatch.h"
#include "fitting/FitLoop.h"
#include "fitting/MultiStart.h"
#include "fitting/PoorMinimum.h"

class FilteredExpFit : public LoopFit {
 public:
  static constexpr double kInvalidValue = 1e300;

  // n exponentials over N points: t[0..N-1] times, data[0..N-1] samples,
  // model[0..N-1] receives the unfiltered model of the last evaluation. The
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

  bool Valid() const { return valid_; }
  // Rates, offset, amplitudes, start index.
  int Dimension() const override { return valid_ ? 2 * n_ + 2 : 0; }
  double Objective(const double* x) override;
  Prompt PromptFor(int i) const override;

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
  // Both take the point to the bottom of its basin at its start index and
  // at the start indexes beside it while they give a lower value; best
  // receives the lowest point, bestValue its objective. True when that
  // point is stationary (ReachMinimum: false also when interrupted).
  bool SettleAtMinimum(double* best, double& bestValue) override;
  bool ReachMinimum(double* best, double& bestValue, const std::function<bool()>& interrupted) override;
  // Steps at most this many times for one start index, and for each
  // candidate start before the lowest are chosen.
  static constexpr int kMostSettleSteps = 40;
  static constexpr int kFirstSettleSteps = 8;

  // After Run: the signs of a poor minimum in the result (PoorMinimumNote,
  // components in the order of ratesOut), empty when there are none.
  const std::string& PoorMinimumNoteOf() const { return note_; }
  int Descents() const { return descents_; }

  static constexpr int kScales = 3;
  static constexpr int kMostStarts = 3;
  // The scan of the start index hands on its best rate sets at each of its
  // lowest minima over the start index, to be settled.
  static constexpr int kScannedMinima = 4;
  static constexpr int kSetsPerMinimum = 4;
  // Settled starts followed along the start index.
  static constexpr int kWalkedStarts = 2;

  // The filtered model of the last evaluation (N values).
  const std::vector<std::int32_t>& Filtered() const { return filtered_; }
  const std::vector<double>& Point() const { return point_; }

 private:
  int StartSlot() const { return 2 * n_ + 1; }
  bool InRange(int s) const { return std::abs(s - t0s_) <= maxShift_ && s >= 0 && s < N_; }
  std::vector<StartPoint> Starts();
  // The plain exponential fit (MultiExpFit) of the samples the filter has
  // left alone after the start index, as a start; none where too few are
  // left or it has no result.
  std::optional<StartPoint> UnfilteredStart();
  // The scan's best starts, with the offset and amplitudes that fit best
  // at their start index (LinearPartsAt).
  std::vector<StartPoint> ScannedStarts();
  // The starts of the series, of the plain fit after the filter's rise, of
  // the scan and built on one component fewer, for SearchStarts.
  std::vector<StartPoint> Candidates();
  // Starts built on the search of one component fewer (run here, on the
  // same samples, without the loop that would finish it): its rates with
  // one more on a coarse grid, at its start index and beside it, the
  // kFewerPlusOneStarts of lowest value with the offset and amplitudes
  // that fit best. The scan's grid misses optima whose shape none of its
  // combinations comes near (two fast time constants that meet, a
  // component below a sample beside slower ones). Only the fit the user
  // runs builds so (kMostFewerDepth), which keeps it within a second.
  std::vector<StartPoint> FewerPlusOne();
  static constexpr int kFewerPlusOneStarts = 6;
  static constexpr int kFewerBeside = 2;
  static constexpr int kMostFewerDepth = 1;
  int fewerDepth_ = 0;
  // The candidates settled at their start index, the lowest followed along
  // the start index, lowest first, those that settled on the same value
  // once. Ends early (stopped_) when the user stops it.
  std::vector<StartPoint> SearchStarts(const std::vector<StartPoint>& candidates);
  static constexpr double kSameValue = 1e-9;
  // The signs of a result of these rates and amplitudes whose exponentials
  // begin at the start index `start` (PoorMinimumNote), a claim of fewer
  // components checked by the same fit of them (value the result's).
  std::string NoteOf(const double* rates, const double* amplitudes, double start, LowerValue lower, double value);
  // The value of the same fit with k components on the same samples (its
  // own Run), not a number where it has none; each k fitted once.
  double ValueWith(int k);
  std::vector<std::pair<int, double>> valuesWith_;
  int maxIter_ = 0;
  // The filtered basis at the start index s: the unit step at s into
  // columns_[0] and the baseline ahead of s into fixed_, both filtered.
  void FillStepColumns(int s);
  // The filtered exp(-rate_j (t - t_s)) from s on into columns_[1 + j],
  // with `derivatives` also the filtered (t - t_s) exp(-rate_j (t - t_s))
  // into columns_[1 + n + j]. False when a rate is not a number.
  bool FillRateColumns(int s, const double* rates, bool derivatives);
  // exp(-rate (t[i] - t[s])) for i = s..N-1 into out[s..N-1] (0 where it is
  // below exp(-700)); rate >= 0.
  void Decay(int s, double rate, double* out) const;
  // The sum of squares of the filtered model in the columns (unrounded)
  // with the offset and amplitudes x[n..2n].
  double ColumnsValue(const double* x);
  // The offset and amplitudes that fit best at the start index s for the
  // rates of x, into x (its start slot set to s). False where they have no
  // solution.
  bool LinearPartsAt(int s, std::vector<double>& x);
  // Damped Gauss-Newton steps (DampedGaussNewton.h) with the start index
  // at s from x (its start slot is set to s); x receives the lowest point
  // and *value its sum of squares (unrounded). With answerStop the steps
  // end early once the user stops the fit; with polish they go on to the
  // bottom of the valley (PolishGaussNewton), as a point to be judged needs.
  void SettleAtIndex(int s, std::vector<double>& x, double* value, int maxSteps = kMostSettleSteps,
                     bool answerStop = true, bool polish = false);
  // The sum of squares at x of the unrounded model.
  double UnroundedValue(const std::vector<double>& x);
  // SettleAtIndex at the start index of x and then beside it while that
  // gives a lower value; x and *value (unrounded) receive the lowest point
  // (each settled with `polish`). False when interrupted before the end.
  bool SettleAndWalk(std::vector<double>& x, double* value, bool polish = false);
  // Whether x is a stationary point: the Gauss-Newton step at its start
  // index promises (and brings) no fall beyond the tolerance of FitEnd.h,
  // and the start indexes beside it, settled, give no lower value (unless
  // `besideChecked`: a walk has just found them no lower).
  bool Stationary(const std::vector<double>& x, bool besideChecked);
  // The rule for a point whose Gauss-Newton step promises a fall that the
  // step, tried, turns into a rise (the flat valley towards rates that
  // meet, where the linearised model no longer holds over the step): the
  // finite differences of the value in the rates at the start index s,
  // the offset and amplitudes solved at each (ResolvedWithin, FitEnd.h).
  bool RatesResolved(int s, const std::vector<double>& x);
  // Where two rates of x (value its objective) lie within half of each
  // other, the pair met at its best common rate (the linear parts solved,
  // then all settled at x's start index): true, with x and value the lower
  // point, where that lies below value. The valley towards rates that meet
  // is so flat that the steps stop along it.
  bool TryMet(std::vector<double>& x, double* value);
  // Where a rate of x has vanished by the sample after the start (a
  // filtered impulse at the start), it and each other rate tried as a pair
  // met there or at a few samples (TryMet takes it to its common rate; all
  // settled and followed along the start index): true, with x and value
  // the lowest point, where that lies below value. The optimum of a noisy
  // tail can hold such a pair below a sample, which no start of the scan's
  // grid comes near and whose steps lead to the impulse instead.
  bool TryVanishedAsMetPair(std::vector<double>& x, double* value);
  // STOP or 's' (asking also lets the window repaint), after showing
  // `progress` (when given) over the main window. Once true, stays true for
  // the run.
  bool Interrupted(const std::string& progress = {});
  class IndexProblem;

  bool valid_ = false;
  int n_;
  int N_;
  double baseline_;
  int t0s_;
  int maxShift_;
  const double* t_;
  const std::int32_t* data_;
  std::int32_t* model_;
  double* ratesOut_;
  double* coefOut_;
  double fc_;
  DigitalFilterSettings filter_;
  FitLoopIo& io_;
  double step_ = 0.2;
  std::vector<double> point_;
  std::vector<std::int32_t> filtered_;
  bool fromArray_ = false;
  int descents_ = 0;
  std::string note_;
  // The lowest sum of squares (unrounded) that the settling steps of Run
  // met; a result this part above it is not the lowest point the fit saw.
  double lowest_ = kInvalidValue;
  static constexpr double kLowerPart = 1e-6;
  // The search was stopped by the user.
  bool stopped_ = false;
  // The last point SettleAtMinimum found stationary.
  std::vector<double> judged_;
  // 2n + 1 filtered columns of N points, the filtered baseline, and a work
  // array of N inputs.
  std::vector<double> columns_;
  std::vector<double> fixed_;
  std::vector<double> input_;
  std::vector<double> residual_;
  // The model before rounding, and one exponential of it.
  std::vector<double> sum_;
  std::vector<double> decay_;
  bool evenTimes_ = false;
};
