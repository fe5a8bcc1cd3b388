// The model of the filtered exponential fit (FilteredExpFit.h) and its
// objective: the baseline level up to a start index, then an offset and a
// sum of exponentials, passed through the settings' digital filter and
// compared with the samples. The parameters are the rates, the offset, the
// amplitudes and the start index; a start index outside its allowed range
// or a negative rate gives kInvalidValue instead of an error, so the
// simplex contracts back.
//
// The filter is linear, so at one start index the filtered model is a sum
// of filtered columns (the step, each exponential, the baseline ahead of
// the start) times the linear parameters: the settling steps and the
// linear solves work on those columns, formed once per start index and
// rates. A filter of finite reach on evenly spaced times leaves the
// columns plain between the step and the window's end: there the step is
// 1, the baseline 0 and each exponential the value the filter reached
// times the decay since, so a long window does not store those points,
// and their sums are closed forms or one pass over the samples.
//
// The layers above it: the settling at a start index
// (FilteredExpSettling.h), the search for starts (FilteredExpSearch.h) and
// the fit (FilteredExpFit.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/numerics/FilterDispatch.h"
#include "fitting/FitLoop.h"

class FilteredExpModel : public LoopFit {
 public:
  static constexpr double kInvalidValue = 1e300;

  bool Valid() const { return valid_; }
  // Rates, offset, amplitudes, start index.
  int Dimension() const override { return valid_ ? 2 * n_ + 2 : 0; }
  double Objective(const double* x) override;
  Prompt PromptFor(int i) const override;

  // The passes over the window so far (evaluations of the objective, fills
  // of the columns, sums over their interior): how much a run has done.
  long long Passes() const { return *passes_; }
  // The filtered model of the last evaluation (N values).
  const std::vector<std::int32_t>& Filtered() const { return filtered_; }
  const std::vector<double>& Point() const { return point_; }

 protected:
  // As FilteredExpFit's constructor.
  FilteredExpModel(int n, int N, double baseline, int t0s, int maxShift, const double* t, const std::int32_t* data,
                   std::int32_t* model, double* ratesOut, double* coefOut, int startFromArray, const double* a,
                   double scale, double dt, double fc, const DigitalFilterSettings& filter, FitLoopIo& io);

  int StartSlot() const { return 2 * n_ + 1; }
  bool InRange(int s) const { return std::abs(s - t0s_) <= maxShift_ && s >= 0 && s < N_; }
  // The filtered basis at the start index s: the unit step at s into
  // columns_[0] and the baseline ahead of s into fixed_, both filtered.
  void FillStepColumns(int s);
  // The filtered exp(-rate_j (t - t_s)) from s on into columns_[1 + j],
  // with `derivatives` also the filtered (t - t_s) exp(-rate_j (t - t_s))
  // into columns_[1 + n + j]. False when a rate is not a number.
  bool FillRateColumns(int s, const double* rates, bool derivatives);
  // Whether the columns at the start index s are filtered only within the
  // filter's reach of the step and of the window's end (a filter of finite
  // reach on evenly spaced times, a window long enough past s): the points
  // between are the interior, which a long window does not store.
  bool Settles(int s) const;
  // The filtered input(i) at lo..hi-1 into out[0 .. hi-lo-1], from the
  // inputs within the filter's reach (the window's own ends held as the
  // full filter holds them). An input of 0 ahead of `zeroBefore` leaves 0
  // wherever the filter sees nothing else: the Gaussian sums each output
  // from its own inputs in a fixed order, so those outputs are 0 to the bit
  // and the others the same numbers, without filtering the zeros.
  template <class Input>
  void FilterRegion(const Input& input, double* out, int lo, int hi, int zeroBefore = 0) {
    const int first = std::clamp(zeroBefore - reach_.after, lo, hi);
    std::fill(out, out + (first - lo), 0.0);
    out += first - lo;
    lo = first;
    if (lo >= hi) return;
    const int from = std::max(lo - reach_.before, 0);
    const int to = std::min(hi + reach_.after, N_);
    workLength_ = to - from;
    // Grown only: a vector resized down and up again fills what it regrows.
    if (work_.size() < 2 * static_cast<std::size_t>(workLength_)) work_.resize(2 * static_cast<std::size_t>(workLength_));
    for (int i = from; i < to; ++i) work_[static_cast<std::size_t>(i - from)] = input(i);
    FilterWork(out, lo, hi, from);
  }
  // exp(-rate (t[i] - t[s])) for i = s..N-1 into out[s..N-1] (0 where it is
  // below exp(-700)); rate >= 0.
  void Decay(int s, double rate, double* out) const;
  // The same for i = from..to-1 (from >= s) into out[0 .. to-from-1], the
  // same numbers.
  void DecayRange(int s, double rate, int from, int to, double* out) const;
  // Point i's place in the stored columns, fixed_ and residual_ (not for a
  // point of the interior), and column p (the step, the exponentials, their
  // derivatives) as stored.
  std::size_t Slot(int i) const {
    return static_cast<std::size_t>(i < interiorFrom_ ? i : i - (interiorTo_ - interiorFrom_));
  }
  double* Column(int p) { return columns_.data() + static_cast<std::size_t>(p) * stride_; }
  // A fit of the same samples (one of fewer components) run by `other`
  // counts its passes with other's and uses other's samples as doubles
  // (other makes them where it has none: one copy for all).
  void ShareWith(FilteredExpModel& other);
  // The sum of squares of the filtered model in the columns (unrounded)
  // with the offset and amplitudes x[n..2n]. With `right` (the rate columns
  // filled with their derivatives) also the sums over the window of each of
  // the 2n + 1 columns times the residual.
  double ColumnsValue(const double* x, long double* right = nullptr);
  // The points of the window whose columns are not stored (0: all are).
  int InteriorPoints() const { return interiorTo_ - interiorFrom_; }
  // The sums over the window of the products of the first m columns (the
  // step, the exponentials, their derivatives) into gram[0 .. m*m-1], both
  // triangles; the stored points summed in long double where `extended`.
  void ColumnGram(int m, bool extended, long double* gram);
  // The offset and amplitudes that fit best at the start index s for the
  // rates of x, into x (its start slot set to s). False where they have no
  // solution. Without `extended` the sums are formed in double, enough for
  // rates apart.
  bool LinearPartsAt(int s, std::vector<double>& x, bool extended = true);
  // The same on the columns as filled at s for the rates of x.
  bool SolveLinearParts(int s, std::vector<double>& x, bool extended = true);
  // SolveLinearParts where every point of the window is stored.
  bool SolveStoredLinearParts(int s, std::vector<double>& x);
  // The filtered 1 - exp(-rate (t - t_s)) from s on (0 before) over the
  // window into out[0..N-1].
  void FillDepartureColumn(int s, double rate, double* out);
  // SolveStoredLinearParts' columns (the step, and the departure of each
  // rate's exponential from it, as filled at s for `rates`) into
  // reflected_, N values a column, with room for `extra` columns after
  // them. Every point of the window must be stored.
  void StoreDepartureBasis(int s, const double* rates, int extra);
  // block(from, length) for consecutive blocks of the stored points.
  void ForEachBlock(const std::function<void(int from, int length)>& block) const;
  static constexpr int kBlock = 512;
  // range(from, to) for the stored points: the window but the interior.
  void ForEachStoredRange(const std::function<void(int from, int to)>& range) const;
  // What rounding leaves uncertain in the sum of squares `value` at x: each
  // modelled value is a sum of terms up to the offset and amplitudes (the
  // columns are 1 at most), good to a unit in the last place of the
  // largest, and residuals of random sign move the sum by twice their
  // length times that.
  double RoundingOf(const double* x, double value) const;
  // Whether the sum of squares `value` at x is resolved to the tolerance
  // of FitEnd.h (kUnresolvedTolerance) against that rounding. Where
  // cancelling amplitudes grow past it (rates run out towards a slope or
  // met, taken too far), the value is rounding's, and the fits would follow
  // it down: such points have no value (kInvalidValue).
  bool Resolved(const double* x, double value) const;
  // What the sum of squares of integer samples may be uncertain by, per
  // point, below the relative tolerances.
  static constexpr double kFloorPerPoint = 1e-9;
  // The sum of squares at x of the unrounded model.
  double UnroundedValue(const std::vector<double>& x);
  // STOP or 's' (asking also lets the window repaint), after showing
  // `progress` (when given) over the main window. Once true, stays true for
  // the run.
  bool Interrupted(const std::string& progress = {});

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
  // The search was stopped by the user.
  bool stopped_ = false;
  // 2n + 1 filtered columns of the stored points (stride_ each), the
  // filtered baseline and the residual there; a work array of N inputs
  // where the window has no interior.
  std::vector<double> columns_;
  std::vector<double> fixed_;
  std::vector<double> input_;
  std::vector<double> residual_;
  std::size_t stride_ = 0;
  // The model before rounding over a block of the objective, and filtered;
  // one exponential over the whole window where its columns are stored.
  std::vector<double> sum_;
  std::vector<double> decay_;
  long long ownPasses_ = 0;
  long long* passes_ = &ownPasses_;
  bool evenTimes_ = false;
  FilterReach reach_;
  bool shortCut_ = false;
  std::vector<double> work_;
  int workLength_ = 0;
  // The stored step column, the exponentials' and their derivatives' are 0
  // (to the bit) ahead of these points, as last filled: the sums over the
  // columns leave those points out (ZeroHead).
  int stepZeros_ = 0;
  // The leading points of each column known to hold 0 (FillRateColumns).
  std::vector<int> columnZeros_;
  int rateZeros_ = 0;
  int derivativeZeros_ = 0;
  // The residual ahead of `zeros` (the samples less the baseline there)
  // into residual_, and the sum of its squares in each block of
  // ForEachBlock into headSums_: ColumnsValue's, the same bits.
  void HeadResidual(int zeros);
  int headZeros_ = -1;
  std::vector<double> headSums_;
  // Where the first `columns` columns (the step, the exponentials, then
  // their derivatives) are all 0: sums of their products need not visit
  // the points ahead of it.
  int ZeroHead(int columns) const;
  // The columns and the residual that SolveStoredLinearParts and the
  // steps of the rates alone reflect.
  std::vector<double> reflected_;
  std::vector<double> reflectedRight_;

 private:
  // The objective's unfiltered model at from..to-1 into out (to - from
  // values) for the point x starting at s.
  void ModelRange(const double* x, int s, int from, int to, std::vector<double>& out);
  // The objective's blocks (outputs filtered together).
  static constexpr int kObjectiveBlock = 1 << 14;
  std::vector<double> rangeDecay_;
  // The objective's last point and value.
  std::vector<double> lastPoint_;
  double lastValue_ = kInvalidValue;
  // FilterRegion's filter: work_ holds workLength_ inputs from `from` on
  // at its start, the filtered ones after them; the outputs at lo..hi-1 go
  // to out.
  void FilterWork(double* out, int lo, int hi, int from);
  // The stored layout for the interior as set: columns_, fixed_, residual_.
  void Layout();
  // The samples as doubles (made on first use, shared with the fits of
  // fewer components), for the interior's weighted sums.
  const double* SamplesAsDoubles();
  // The interior's part of ColumnsValue (and of its `right`).
  double InteriorResidual(const double* x, long double* right);
  // The interior's part of ColumnGram.
  void AddInteriorGram(int m, long double* gram);
  // The shortest window whose interior is not stored. Shorter ones form
  // and sum every point's columns as they always did, which costs little
  // there, and so keep the bits of their fits: in the flat valleys towards
  // rates that meet, the last digits of the sums decide where the steps
  // end.
  static constexpr int kLeastUnstoredWindow = 1 << 15;
  // The step columns over the interior stored, and the interior emptied:
  // for rates the interior cannot hold.
  void StoreInterior();
  // The interior runs from interiorFrom_ to interiorTo_ - 1 (empty: both
  // N); the exponentials there start at interiorFrom_ - 1, where the filter
  // reached heads_ (headDerivatives_ for the t exp columns) at the rates
  // interiorRates_.
  int interiorFrom_ = 0;
  int interiorTo_ = 0;
  std::vector<double> heads_;
  std::vector<double> headDerivatives_;
  std::vector<double> interiorRates_;
  // t[i] - t[0] for i = 0, 1, 2 (evenly spaced: all the interior's sums
  // need); the samples as doubles; the sum of all samples, and of those in
  // the interior.
  std::array<double, 3> evenOffsets_{};
  std::shared_ptr<std::vector<double>> samples_;
  long long sampleTotal_ = 0;
  long long interiorSampleSum_ = 0;
  // Work arrays of InteriorResidual.
  std::vector<double> runWork_;
  // The conditions of the normal equations up to which their solve is
  // trusted, formed in extended precision and in double.
  static constexpr double kExtendedCondition = 1e10;
  static constexpr double kDoubleCondition = 1e6;
};
