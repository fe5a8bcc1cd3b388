// The model that the shared-rate exponential fits (SharedRateExpFit.h)
// vary: sums of exponentials plus an offset on one or more traces at once,
// the rates shared by all traces, each trace with its own offset and
// amplitudes. The rates are the parameters; for every trial the amplitudes
// and offsets come from NormalEquations, and the objective is the residual
// sum of squares summed over the traces, formed point by point or, where
// the times are evenly spaced and the basis is exponentials, from sums.
//
// Conventions:
// - t holds N times (the fit commands pass the sample index, so rates are
//   per sample); a rate r stands for exp(-r t). The amplitudes that come
//   out are those of the caller's time 0 (TimeOrigin).
// - data[k] and curves[k] hold the N points of trace k. The fit uses nFit of
//   them: the last nFit, or the first nFit in layout 2. Only the fit points
//   of the curves are written.
// - The common trace (key g): one waveform shared by all traces, scaled by
//   each trace's weight, estimated from the residuals at the best point;
//   traces of weight 0 do not shape it, and with all weights 0 the key only
//   restarts the fit. From then on it is part of every trace's model.
//
// The objective allocates nothing; the basis and the solver are made once.
// The layers above it: the Gauss-Newton steps (SharedRateGaussNewton.h),
// the global search (SharedRateSearch.h) and the fit (SharedRateExpFit.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "fitting/ExpGridSearch.h"
#include "fitting/FitLoop.h"
#include "fitting/FitTimes.h"
#include "fitting/MultiStart.h"
#include "fitting/NormalEquations.h"

class SharedRateModel : public LoopFit {
 public:
  // The fit's own times count from the caller's time `origin` instead: a
  // fit made inside another on its window counts as that one does (the
  // free fit of fewer at zero slope in the caller's times too), and one
  // made on times another formed from its own needs no shift again.
  // Before Run.
  void CountFrom(double origin) {
    origin_ = origin;
    times_.SetOrigin(origin);
  }
  struct Traces {
    int count = 0;
    const std::int32_t* const* data = nullptr;
    // None (or a trace's none) where only the value is wanted, as of a fit
    // of fewer components run inside another.
    std::int32_t* const* curves = nullptr;
    double* const* coefOut = nullptr;
    // Per trace; only the common trace reads them.
    const double* weights = nullptr;
  };

  // Where the fit's own times count from. Where a shift of time only
  // scales each amplitude (a sum of exponentials and an offset), the fit
  // works in times from its first fitted point, so that its end does not
  // depend on how far before the fitted points the caller's time 0 lies:
  // a fast component's exponential thousands of samples from 0 would
  // vanish from the doubles, or nearly, and its amplitude grow without
  // bound. Its amplitudes are taken to the caller's time 0 only on the
  // way out (SharedRateExpFit::Run). A model that holds a condition at
  // the caller's time 0 (zero slope there) works in the caller's times.
  enum class TimeOrigin { FirstFitted, Caller };

  // The fitted points a fit is made on: nFit of N times t (the last nFit,
  // or the first in layout 2).
  struct Window {
    int nFit = 0;
    int N = 0;
    int layout = 1;
    const double* t = nullptr;
  };

  // Components built on the optimum of one fewer at most (SharedRateSearch);
  // more have no single minimum to find, and the objective ranks their
  // trials from sums.
  static constexpr int kMostBuilt = 6;
  // A window of more fitted points than this is long: each pass over it
  // costs more than the search's whole scoring of a short one, so the
  // search works on its bin means (SharedRateSearch) and the descent ends
  // where it reaches a limit of the model (SharedRateGaussNewton).
  static constexpr int kLongWindow = 1 << 15;
  // Rates this close (relative) have met: their exponentials are one
  // column to the doubles' digits, and a pair of them fits t e^(-r t).
  static constexpr double kMet = 0.01;

  double Objective(const double* x) override;
  bool HasCommonTrace() const override { return true; }
  void ComputeCommonTrace(const double* best) override;

  bool Valid() const { return valid_; }
  // Windows of at least this many fitted points orthogonalise an
  // ill-conditioned basis over its own rows, not a copy of them (the same
  // numbers; 2^21 unless set): tests lower it to take that way on short
  // windows. The fits of fewer components inside take it along.
  void SetOrthogonaliseOverBasis(int points) { orthogonaliseOverBasis_ = points; }
  // How many solves of this fit did so.
  int SolvesOverBasis() const { return solvesOverBasis_; }
  int Evaluations() const { return evaluations_; }
  bool CommonTraceInUse() const { return useCommon_; }
  // The working point: the rates the simplex varies.
  const double* Point() const { return point_.data(); }

 protected:
  // basisCount basis functions (row offsetRow the constant 1) over the
  // nFit points that the layout picks from N; `rates` parameters, started
  // at ExpSeriesStartRates.
  SharedRateModel(int basisCount, int offsetRow, int rates, int nFit, int N, int layout, const double* t,
                  const Traces& traces, double* ratesOut, FitLoopIo& io,
                  TimeOrigin origin = TimeOrigin::FirstFitted);

  // Fills the basis rows for the parameters x; false when they cannot be
  // evaluated.
  virtual bool FillBasis(const double* x) = 0;
  // When every basis row is exp(-rate t) (the offset a rate of 0): the nb
  // rates of the rows for x. False for any other basis.
  virtual bool RowRates(const double* x, double* rates) const { return false; }
  // Where the basis rows are instead fixed combinations of exponentials
  // exp(-s_q t) (the offset a rate of 0), as at zero slope: the count
  // exponentials' rates, row j = sum_q mix[j count + q] exp(-s_q t), the
  // exponential of the offset (whose sum over the centred data is 0), the
  // exponential whose rate parameter p is, and the derivatives of the
  // mixing by each parameter, slope[(p nb + j) count + q]. The sums then
  // serve the fit (SumsObjective, SumsLinearise) as they serve plain
  // exponentials.
  struct Mixing {
    int count = 0;
    int offset = 0;
    std::array<double, NormalEquations::kMaxBasis + 1> rates{};
    std::array<int, NormalEquations::kMaxBasis> rateOf{};
    std::vector<double> mix, slope;
  };
  virtual bool RowMixing(const double* x, Mixing& mixing) const { return false; }
  virtual int ComponentCount() const = 0;
  // The basis row exp(-x[p] t) of parameter p, or -1 when the basis is not
  // made of such rows.
  virtual int RateRow(int p) const { return -1; }
  // The model of trace k at fit point i without the common trace (inline:
  // the passes over the points ask it at every point).
  double Model(int k, int i) const {
    const double* coef = traces_.coefOut[k];
    double model = 0.0;
    for (int j = 0; j < nb_; ++j) model += coef[j] * rows_[static_cast<std::size_t>(j)][i];
    return model;
  }
  // The window this fit was made on.
  Window OwnWindow() const { return {nFit_, allPoints_, layout_, allTimes_}; }
  // Whether x[0..n-1] are all finite numbers.
  static bool AllFinite(const double* x, int n);
  // [c0..c(n-1), offset] -> [offset, c0..c(n-1)].
  static void OffsetFirst(double* coef, int n);
  // The objective from sums where they can be trusted, else directly;
  // kUnusableValue for a point that is not Admissible.
  double QuickObjective(const double* x);
  // Whether the fit takes the point x at all (its objective refuses it).
  virtual bool Admissible(const double* x) const { return true; }
  // A step from x to trial brought back to points the fit takes.
  virtual void Confine(const double* x, double* trial) const {}
  // The objective evaluated directly (the sums lose digits where large
  // amplitudes cancel), kUnusableValue for a point that is not Admissible.
  double AdmissibleObjective(const double* x);
  // The objective through the basis rows and the solver's curves. The
  // point it last formed them for is answered again from what they hold
  // (its value, coefficients and rows; its curves by one pass where they
  // were not written), until anything else forms the rows
  // (ForgetDirectPoint): a descent's end point is valued by the next phase
  // too, and each such pass is the cost of a whole evaluation.
  double DirectObjective(const double* x);
  void ForgetDirectPoint() { directPoint_.clear(); }
  // The objective of a trial from sums alone, when the times are evenly
  // spaced and the basis is exponentials: the normal matrix in closed
  // form, each trace's right-hand side by one pass over its data (less its
  // mean, which the offset takes up), the residual from the sums. False
  // where that cannot be trusted; the direct evaluation then decides.
  bool SumsObjective(const double* x, double* value);
  // SumsObjective's normal matrix and trace k's right-hand side where the
  // rows are mixed (mixing_).
  bool MixedNormal(double* normal);
  void MixedRight(std::size_t k, double* right);
  // The data of each trace less its mean (and the common trace), as
  // doubles, with its sum of squares (centred_).
  void CentreData();
  // The fit of fewer components `fewer`, made on this fit's window and
  // traces, takes this fit's centred data and the grids made on them
  // instead of forming its own (the same numbers).
  void ShareCentred(SharedRateModel& fewer);
  // nb_ rows of nFit_ values, and the row pointers handed to the solver,
  // made for the first direct evaluation (starts taken from sums alone
  // need none).
  void MakeBasis();
  // Frees the arrays as long as the window that an evaluation forms (the
  // basis rows, the orthogonal solve's rows, a kind's own) until the next
  // evaluation forms them again: a fit of fewer components, run in the
  // middle of this one, then does not hold them beside its own.
  virtual void ReleasePasses();
  // Whether the user has stopped the fit: the io's stop check, which lets
  // the window take its events when they are due; once true, true for the
  // rest of the run. Every evaluation and every long pass over the points
  // asks it, so a fit on any number of points answers while it works.
  bool Interrupted();
  // The lowest value of any point evaluated directly during Run, the
  // lowest formed from sums alone with its point, and whether a lower
  // value undercut the result. A value from sums is rounding's where two
  // rates nearly meet (the normal matrix all but singular), so it counts
  // only once the direct evaluation of its point confirms it.
  void Saw(double value, const double* x, bool fromSums);

  bool valid_ = false;
  // What the fit was made with, for a fit of fewer components.
  const double* allTimes_ = nullptr;
  int allPoints_ = 0;
  int layout_ = 0;
  int nb_ = 0;
  int offsetRow_ = 0;
  int nFit_ = 0;
  int first_ = 0;
  // The caller's time that the fit's own times (times_) count from.
  double origin_ = 0.0;
  FitTimes times_;
  Traces traces_;
  double* ratesOut_ = nullptr;
  FitLoopIo& io_;
  double step_ = 0.0;
  std::vector<double> point_;
  // The point holds the series of start rates, not yet checked.
  bool seriesStart_ = true;
  // The starts came from the global search over all free components.
  bool searched_ = false;
  // A fit with bounds on its rates (Admissible, Confine) lifts them while
  // set: the search descends each of its starts as the unbounded fit
  // would too, since the bounds' own steps can turn a descent into another
  // basin on its way to a point within them.
  bool unbounded_ = false;
  // The last SumsObjective found x not to be evaluable at all (a sum
  // beyond the doubles), which the direct evaluation would find too.
  bool sumsRefused_ = false;
  // The point the coefficients and the solver's inverse were last formed
  // for by SumsObjective, and its value (empty once anything else has
  // formed them).
  std::vector<double> sumsPoint_;
  double sumsValue_ = 0.0;
  // That point's mixing, where its rows were mixed (RowMixing), and each
  // trace's sums of its exponentials over the centred data.
  bool sumsMixed_ = false;
  Mixing mixing_;
  std::vector<std::array<double, NormalEquations::kMaxBasis + 1>> mixedSums_;
  // Not zeroed when made: FillBasis writes every row but the offset's.
  std::vector<std::unique_ptr<double[]>> basis_;
  // Basis row j, to be filled (MakeBasis made them).
  double* Row(int j) { return basis_[static_cast<std::size_t>(j)].get(); }
  std::vector<const double*> rows_;
  std::unique_ptr<NormalEquations> solver_;
  std::vector<double> common_;
  bool useCommon_ = false;
  // Off while the loop tries points: only their residuals are needed.
  bool writeCurves_ = true;
  // CentreData's: each trace's centred data (and a pointer to each), mean
  // and sum of squares, and the global search's grids made on them (by
  // their nodes per decade; short windows only, where a grid's copy of
  // the times is small). Shared with the fits of fewer components on the
  // same window and traces (ShareCentred).
  struct Centred {
    std::vector<std::vector<double>> data;
    std::vector<const double*> rows;
    std::vector<double> means;
    std::vector<double> squares;
    std::vector<std::pair<double, std::shared_ptr<const ExpGridSearch>>> grids;
  };
  std::shared_ptr<Centred> centred_;
  // Windows of at least this many points orthogonalise an ill-conditioned
  // basis over its own rows (NormalEquations::PrepareMatrixOverRows); the
  // last direct point's did so (its solve is gone, its coefficients kept).
  int orthogonaliseOverBasis_ = 1 << 21;
  bool directOverRows_ = false;
  int solvesOverBasis_ = 0;
  // The data's sum of squares, about the origin (-1 until needed).
  double dataSquares_ = -1.0;
  int evaluations_ = 0;
  double lowest_ = 0.0;
  double lowestFromSums_ = 0.0;
  std::vector<double> lowestFromSumsPoint_;
  // The point of the lowest direct value of this model (lowest_ may also
  // come from the fit of one component fewer), and that value.
  std::vector<double> lowestPoint_;
  double lowestPointValue_ = 0.0;
  bool lowerSeen_ = false;
  bool stopped_ = false;
  // The point the basis rows, the solver's matrix and the coefficients
  // were last formed for by DirectObjective (empty once anything else has
  // formed the rows), its value, and whether the curves were written
  // then; the coefficients and the solver's preparation kept aside, which
  // SumsObjective replaces (then `directDisturbed_`).
  std::vector<double> directPoint_;
  double directValue_ = 0.0;
  bool directCurves_ = false;
  bool directDisturbed_ = false;
  std::vector<double> directCoefficients_;
  NormalEquations::Preparation directPreparation_;
  // DirectObjective's record of a value it formed or answered again.
  void SawDirect(double value, const double* x);
  // Where DirectObjective writes trace k's fitted points, if anywhere.
  std::int32_t* Curve(int k) const;
};
