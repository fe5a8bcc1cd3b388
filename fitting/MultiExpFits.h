// Sums of exponentials plus an offset fitted to one or more traces at once:
// the rates are shared by all traces, each trace has its own offset and
// amplitudes. The simplex varies only the rates; for every trial the
// amplitudes and offsets come from NormalEquations, and the objective is the
// residual sum of squares summed over the traces. Run is the interactive
// fit loop (FitLoop.h) with the keys s, r, i ("tau" for each rate) and g.
//
//   MultiExpFit      n exponentials, all rates free;
//   FixedTauExpFit   the first time constant given, n-1 rates free;
//   ZeroSlopeExpFit  n >= 2 exponentials whose sum has zero slope at t = 0.
//
// Conventions shared by the three:
// - t holds N times (the fit commands pass the sample index, so rates are
//   per sample); a rate r stands for exp(-r t).
// - data[k] and curves[k] hold the N points of trace k. The fit uses nFit of
//   them: the last nFit, or the first nFit in layout 2 (MultiExpFit and
//   FixedTauExpFit only). Only the fit points of the curves are written.
// - After Run: ratesOut[0..n-1] the best rates; coefOut[k][0] the offset of
//   trace k and coefOut[k][1..n] its amplitudes in the order of the rates;
//   the curves hold the truncated model at the fit points.
// - The common trace (key g): one waveform shared by all traces, scaled by
//   each trace's weight, estimated from the residuals at the best point;
//   traces of weight 0 do not shape it, and with all weights 0 the key only
//   restarts the fit. From then on it is part of every trace's model.
// - Starts: sums of exponentials have many minima, and which one a
//   descent finds depends on where it starts. Run starts from the global
//   search (ExpGridSearch.h): every combination of rates from a grid of
//   decays, growths and the slope between them, scored by one linear solve
//   each, within the fit's own constraints (the fixed time constant held,
//   zero slope at t = 0). Its best combinations are taken to the bottom of
//   their basins by Gauss-Newton steps, and the descent goes on from the
//   lowest (and from those the steps cannot tell from it, kept where they
//   end lower). Five and six components start from the optimum of one
//   component fewer (found the same way) with the new rate at every node
//   of the grid; more start from the series tau = nFit/5, nFit/25, ...
//   (ExpSeriesStartRates) alone, or where it cannot be evaluated from time
//   constants spread from nFit/5 down to a few samples
//   (ExpSpreadStartRates). A caller's start (StartFrom) is used alone.
//
// The objective allocates nothing; the basis and the solver are made once.
// SharedRateExpFit's starts are in SharedRateStarts.cpp, its Gauss-Newton
// paths in SharedRateGaussNewton.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fitting/DampedGaussNewton.h"
#include "fitting/ExpGridSearch.h"
#include "fitting/FitLoop.h"
#include "fitting/FitTimes.h"
#include "fitting/MultiStart.h"
#include "fitting/NormalEquations.h"
#include "fitting/PoorMinimum.h"

// The iteration limit of the exponential fit commands for n exponentials:
// 500 n ((n + 1) / 2) rounds, at least 500 (500, 1000, 3000, 4000, 7500,
// ... 36000 for n = 1 .. 12). The fits stop once the rates have converged,
// which on a recorded trace takes a fraction of this (about 400 rounds for
// three exponentials); the limit ends, and reports, a fit that does not.
int ExpFitIterationLimit(int n);

// What the three fits share: the traces, the basis, the solver and the
// common trace.
class SharedRateExpFit : public LoopFit {
 public:
  struct Traces {
    int count = 0;
    const std::int32_t* const* data = nullptr;
    std::int32_t* const* curves = nullptr;
    double* const* coefOut = nullptr;
    // Per trace; only the common trace reads them.
    const double* weights = nullptr;
  };

  // Descents of one Run at most, the first included.
  static constexpr int kMostStarts = 3;
  // Combinations of the global search that are finished, of the best
  // kSearchCandidates it scores; a combination whose value lies above its
  // score by more than kScoreSlack (of the value) is passed over. The slope
  // node's start rate (a decay beyond the grid) lies a little above the
  // slope's score.
  static constexpr int kSearchFinishes = 5;
  // Built on the optimum of one component fewer, the new rate placed at
  // each node: the finishes, and the steps each takes (the fit's descent
  // goes on from the lowest). Each step forms the system of every
  // component, and many components on few points cost many passes.
  static constexpr int kBuiltFinishes = 2;
  // Components built so at most; more start from the series of start
  // rates alone, and the simplex goes before the Gauss-Newton steps.
  static constexpr int kMostBuilt = 6;
  static constexpr int kBuiltSteps = 10;
  // A rate with more e-folds than this a sample has vanished by the second
  // point.
  static constexpr double kVanishedFolds = 40.0;
  // A pair of rates to meet starts this far apart.
  static constexpr double kMetSplit = 0.9;
  // Time constants (in samples) at which pairs met are tried beside a rate
  // run out on the first point.
  static constexpr double kMetPairTaus[] = {0.5, 1.0, 2.0, 4.0};
  static constexpr int kSearchCandidates = 20;
  static constexpr double kScoreSlack = 0.01;
  // Finishes whose values from sums lie within this part of the lowest
  // are all descended from: the sums cannot rank them. With four free
  // rates whose best finish holds odd ones, a finish with a rate below a
  // sample is descended from within kFourContender: its steps from sums
  // stop furthest from the bottom (one ended 5e-5 above the best and 9e-4
  // above its own bottom, which lay below the best's).
  static constexpr double kContender = 1e-6;
  static constexpr double kFourContender = 1e-4;

  // Runs the loop with the step |StepSize| of the settings at construction,
  // from the starts above; the objective value at the best point (0 for a
  // fit that was refused). The loop stops once the rates have converged
  // (FitLoop.h); End() and EndWarning() tell whether the kept descent did.
  // When no trial could be evaluated (End() Unevaluable: every basis
  // singular or overflowing) there is no result: ratesOut is left as it
  // was, the coefficients and curves hold none, and Run returns
  // NormalEquations::kUnusableValue.
  double Run(int maxIter);
  // Other start rates than the series: the Dimension() rates the simplex
  // varies, used as they are.
  void StartFrom(const double* rates);

  double Objective(const double* x) override;
  bool HasCommonTrace() const override { return true; }
  void ComputeCommonTrace(const double* best) override;
  // On ill-conditioned data (rates that trade off against amplitudes) the
  // simplex crawls along a narrow valley and meets its tolerances well
  // above the minimum. So its end is checked by Gauss-Newton steps on every
  // parameter (offsets, amplitudes and rates), each taken while it lowers
  // the sum of squares by more than a relative 1e-10 (or its rounding);
  // the value has stopped falling when a step no longer does. A fit
  // without the derivatives of its model (HasDerivatives) keeps the
  // simplex's end.
  bool SettleAtMinimum(double* best, double& bestValue) override;
  // The same steps from the start of each run of the loop, before the
  // simplex moves: where they settle the run ends there, Converged.
  bool ReachMinimum(double* best, double& bestValue, const std::function<bool()>& interrupted) override;
  // Gauss-Newton steps of one settle at most.
  static constexpr int kSettleSteps = 50;
  // Descents from different starts whose values differ by less than this
  // part have reached one minimum (the steps' own tolerance): the first
  // is kept.
  static constexpr double kSameMinimum = 1e-10;
  // Finishes whose rates come this close (relative) are one.
  static constexpr double kSameStart = 0.01;
  // Rates this close (relative) have met: their exponentials are one
  // column to the doubles' digits, and a pair of them fits t e^(-r t).
  static constexpr double kMet = 0.01;
  // Decays of fewer e-folds than this over the window have run out far
  // beyond it (TrySlower).
  static constexpr double kRunOutFolds = 0.2;

  bool Valid() const { return valid_; }
  int Evaluations() const { return evaluations_; }
  // Descents the last Run made, and the starts it had, lowest first (after
  // their Gauss-Newton steps).
  int Descents() const { return descents_; }
  const std::vector<std::vector<double>>& Starts() const { return starts_; }
  // After Run: the odd components of trace k's result (PoorMinimumNote,
  // components in the order of ratesOut, a claim of fewer components
  // checked by Fewer), empty when there are none.
  std::string PoorMinimumNoteOf(int k);
  // After Run: what a note's claim that the data hold fewer components is
  // checked against (PoorMinimum.h): the result's value, and that of the
  // same kind of fit with k components on the same traces, each k run once
  // (its own Run, from its own search) when first asked for. No check
  // while the common trace is in use (the fewer would fit without it).
  FewerFits Fewer();
  // The fewest components this kind of fit takes.
  virtual int FewestComponents() const { return 1; }
  // After Run: whether the fit saw a lower sum of squares than its
  // result's (Seen); NotSeen where the result is the best of the global
  // search over all its free components (at most ExpGridSearch::kMostFree)
  // and converged; Unknown otherwise (not converged, a caller's start,
  // more free components than the search combines).
  LowerValue Lower() const;
  // After Run: whether rates of the result have met, so that their
  // amplitudes, huge and cancelling, would round the model away beyond the
  // fitted points; and then the model of trace k at time t formed as the
  // fit formed it (by the divided differences of the met rates), without
  // the common trace.
  virtual bool HasMetModel() const { return false; }
  virtual double MetModelAt(int k, double t) const { return 0.0; }
  // What part of the result's value a lower value must undercut it by.
  static constexpr double kLowerPart = 1e-6;
  bool CommonTraceInUse() const { return useCommon_; }
  // The working point: the rates the simplex varies.
  const double* Point() const { return point_.data(); }

 protected:
  // basisCount basis functions (row offsetRow the constant 1) over the
  // nFit points that the layout picks from N; `rates` parameters, started
  // at ExpSeriesStartRates.
  SharedRateExpFit(int basisCount, int offsetRow, int rates, int nFit, int N, int layout, const double* t,
                   const Traces& traces, double* ratesOut, FitLoopIo& io);

  // Fills the basis rows for the parameters x; false when they cannot be
  // evaluated.
  virtual bool FillBasis(const double* x) = 0;
  // When every basis row is exp(-rate t) (the offset a rate of 0): the nb
  // rates of the rows for x. False for any other basis.
  virtual bool RowRates(const double* x, double* rates) const { return false; }
  // After the loop: rates and coefficients into the caller's layout.
  virtual void Output() = 0;
  // One descent from point_ (the loop, or a minimiser of the fit's own),
  // leaving its end point in point_ and setting End(). The trials need
  // only their residuals.
  virtual void Descend(int maxIter);
  // The n rates of the components at x and trace k's amplitudes of them,
  // as the evaluation of x left the coefficients.
  virtual void Components(const double* x, int k, double* rates, double* amplitudes) const = 0;
  virtual int ComponentCount() const = 0;
  // The basis row exp(-x[p] t) of parameter p, or -1 when the basis is not
  // made of such rows.
  virtual int RateRow(int p) const { return -1; }
  // The model of trace k at fit point i without the common trace.
  double Model(int k, int i) const;
  // Before a run from the series of start rates: the starts Run tries.
  void ChooseStarts();
  // The global search's kind for this fit: its free components and its
  // constraints (ExpGridSearch::Kind); all rates free and signed here.
  virtual ExpGridSearch::Kind SearchKind() const;
  // The fit's parameters for the rates of its free components (in any
  // order).
  virtual StartPoint StartOf(const std::vector<double>& rates) const;
  // The search's best combinations, each taken by Gauss-Newton steps from
  // sums to the bottom of its basin, lowest first, those that met at one
  // minimum once; empty where the fit cannot search.
  struct Finish {
    double value = 0.0;
    StartPoint point;
  };
  std::vector<Finish> SearchFinishes();
  // The finishes of one search of the kind, its held rates after `base`
  // (the optimum of one component fewer it is built on, or none).
  std::vector<Finish> FinishesOf(const ExpGridSearch::Kind& kind, const std::vector<double>& base);
  // Whether the free rates x hold two that have met, a growing one or one
  // faster than a sample (not run out to its limit).
  bool OddRates(const StartPoint& x) const;
  // Finishes of the held rates and one more, placed by the fit's own
  // values along a grid of rates (where the search's sums cannot hold
  // them), from the bottoms of that profile.
  std::vector<Finish> FinishesBeside(const std::vector<double>& held);
  // A start at the free rates (put in the search's order) with its value
  // (kUnusableValue where it has none).
  Finish StartAt(std::vector<double> rates);
  // The same kind of fit with k components, on the same times and the
  // traces given (its coefficients into `traces`' coefOut, its fixed time
  // constant, where it has one, in ratesOut[0]); none where the kind takes
  // no k.
  virtual std::unique_ptr<SharedRateExpFit> WithComponents(int k, const Traces& traces, double* ratesOut) const {
    return nullptr;
  }
  // The same fit of one component fewer (WithComponents), where it has a
  // rate left to vary.
  std::unique_ptr<SharedRateExpFit> OneComponentLess(const Traces& traces, double* ratesOut) const;
  // The fit of one component fewer whose optimum is a basin of this one
  // beside its own grid's: OneComponentLess, unless a constraint of this
  // fit is met in a limit of its own (a rate run out fast takes up the
  // slope at zero slope) and leaves the free fit of one fewer.
  virtual std::unique_ptr<SharedRateExpFit> BaseOneComponentLess(const Traces& traces, double* ratesOut) const {
    return OneComponentLess(traces, ratesOut);
  }
  // Where rates of x (value its objective) gather, each group of them met
  // at its best common rate (the others held), then all taken down by
  // Gauss-Newton steps: true, with x and value the lower point, where that
  // lies below value.
  virtual bool TryMet(StartPoint& x, double& value) { return false; }
  // Where decays of x run out far beyond the window, those taken further
  // out together while that lowers the value (the others following): true,
  // with x and value the lower point, where that lies below value. Where
  // it walks, value is x's own again (its solve may change).
  virtual bool TrySlower(StartPoint& x, double& value) { return false; }
  // The parameters of the optimum of one component fewer (its search's
  // best, finished; of BaseOneComponentLess with `asBase`); empty where
  // there is none.
  std::vector<double> FewerOptimum(bool asBase);
  // Damped Gauss-Newton steps (DampedGaussNewton.h) from x (value its
  // objective) on the rates, the linear parameters at their optimum at
  // every point, each taken while it lowers the sum of squares by more
  // than a relative 1e-10 (or its rounding), at most maxSteps: Settled
  // at a stationary point, Blocked where no step lowers the value though
  // the point is not stationary (GaussNewtonEnd::Blocked), Falling when
  // the steps ran out first, NoStep when the fit has none
  // (HasDerivatives), Flat where the value stopped falling on a plateau
  // (GaussNewtonEnd::Flat).
  // Steps: Direct steps and trials are formed point by point, for the
  // last digits and the judgement of the end. Basin and Sums steps and
  // their trials come from sums where they can (SumsLinearise): Basin
  // takes starts into their basins (a relative fall of 1e-6 is enough),
  // Sums goes on to where the sums' rounding (RoundingOfSums) hides the
  // fall, and leaves the direct steps little to do.
  // `interrupted`, where given, is asked between the steps (Falling when
  // it answers true).
  enum class Descent { Settled, Blocked, Falling, NoStep, Flat };
  enum class Steps { Direct, Basin, Sums };
  Descent GaussNewtonDescent(double* x, double& value, int maxSteps, Steps steps = Steps::Direct,
                             const std::function<bool()>& interrupted = {});
  // Gauss-Newton steps from sums (Steps::Sums) from x (value its
  // objective), kept where the direct value at their end is no higher;
  // value receives the direct value of the point kept.
  void SumsDescent(double* x, double& value, int maxSteps, const std::function<bool()>& interrupted = {});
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
  // The objective through the basis rows and the solver's curves.
  double DirectObjective(const double* x);
  // The objective of a trial from sums alone, when the times are evenly
  // spaced and the basis is exponentials: the normal matrix in closed
  // form, each trace's right-hand side by one pass over its data (less its
  // mean, which the offset takes up), the residual from the sums. False
  // where that cannot be trusted; the direct evaluation then decides.
  bool SumsObjective(const double* x, double* value);
  // The data of each trace less its mean (and the common trace), as
  // doubles, with its sum of squares.
  void CentreData();
  // The reduced system of the rates at x (the linear parameters at their
  // optimum there, as the objective leaves them), with the objective at x.
  // False when there is none.
  bool Linearise(const double* x, GaussNewtonSystem& system);
  // The same system from sums alone (evenly spaced times, exponential
  // basis, a residual the sums can be trusted with: SumsObjective), at the
  // cost of a few passes over the data instead of dozens; fewer digits at
  // the minimum itself. False where it cannot be formed.
  bool SumsLinearise(const double* x, GaussNewtonSystem& system);
  // Whether the fit has the derivatives of its model by the parameters
  // (ModelDerivative): the Gauss-Newton steps need them.
  virtual bool HasDerivatives() const;
  // The derivative of trace k's model by parameter p at x at the fit
  // points first .. first+count-1 into column[0 .. count-1], from the
  // basis rows and coefficients the evaluation of x left. The fits whose
  // basis rows are exp(-x[p] t) (RateRow) have it: -c t exp(-x[p] t).
  virtual void ModelDerivative(int k, int p, const double* x, int first, int count, double* column) const;
  // What rounding leaves uncertain in a sum of squares `value` of these data.
  double RoundingOfValue(double value);
  // How a descent that ended `reported` at x ended, judged by the point
  // (FitEnd.h): the fall the Gauss-Newton step from x promises, with the
  // parameters that Confine holds at their bound left out, and what that
  // step, tried, gains. A plateau (a parameter the model does not depend
  // on) keeps `reported`.
  FitEnd EndAt(const double* x, FitEnd reported);
  // The parameters the judgement of the end (EndAt) and the polish hold at
  // a limit of the model, in a fit that started from the global search:
  // the second of two rates that have met, a rate run out to a slope.
  std::vector<bool> LimitsAt(const double* x, bool met = true) const;
  // Whether rate p at x has vanished by the second fitted time (acts on
  // the first point alone), in a fit from the global search.
  bool Vanished(const double* x, int p) const;
  // The steps before the judgement (PolishGaussNewton, DampedGaussNewton.h)
  // from x (value its direct objective), holding the limits EndAt holds;
  // x and value receive the lowest point. Nothing for more components
  // than the search builds on (no single minimum to reach).
  PolishResult Polish(double* x, double& value);
  // Whether x (value its direct objective) is resolved within
  // kUnresolvedTolerance (ResolvedWithin, FitEnd.h) in the rates that
  // EndAt does not hold.
  bool ResolvedAt(const double* x, double value);

  // The step EndAt tried last and its direct value (kUnusableValue where
  // it tried none): a fit keeps it where it lies below the point judged.
  std::vector<double> endTrial_;
  double endTrialValue_ = 0.0;
  // The rate of one e-fold over the fitted times: the scale of a rate
  // near 0.
  double SlowestRate() const;
  // What rounding leaves uncertain in a sum of squares formed from sums
  // (SumsObjective).
  double RoundingOfSums() const;

  bool valid_ = false;
  // What the fit was made with, for a fit of fewer components.
  const double* allTimes_ = nullptr;
  int allPoints_ = 0;
  int layout_ = 0;
  int nb_ = 0;
  int offsetRow_ = 0;
  int nFit_ = 0;
  int first_ = 0;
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
  std::vector<std::vector<double>> starts_;
  int descents_ = 0;
  // The last SumsObjective found x not to be evaluable at all (a sum
  // beyond the doubles), which the direct evaluation would find too.
  bool sumsRefused_ = false;
  // The point the coefficients and the solver's inverse were last formed
  // for by SumsObjective, and its value (empty once anything else has
  // formed them).
  std::vector<double> sumsPoint_;
  double sumsValue_ = 0.0;
  // Linearise's columns (the derivatives by the rates at a block of fit
  // points) and residual.
  std::vector<double> gaussNewtonColumns_;
  std::vector<double> gaussNewtonResidual_;
  // The last SumsLinearise failed for want of digits in the sums
  // (the direct step may still be formed).
  bool sumsImprecise_ = false;
  // nb_ rows of nFit_ values, and the row pointers handed to the solver,
  // made for the first direct evaluation (starts taken from sums alone
  // need none).
  void MakeBasis();
  std::vector<double> basis_;
  std::vector<const double*> rows_;
  std::unique_ptr<NormalEquations> solver_;
  std::vector<double> common_;
  bool useCommon_ = false;
  // Off while the loop tries points: only their residuals are needed.
  bool writeCurves_ = true;
  std::vector<std::vector<double>> centred_;
  std::vector<double> means_;
  std::vector<double> squares_;
  // The data's sum of squares, about the origin (-1 until needed).
  double dataSquares_ = -1.0;
  int evaluations_ = 0;
  // The value Run returned, and the values of the fits with fewer
  // components (Fewer) by their count.
  double value_ = 0.0;
  std::vector<std::pair<int, double>> valuesWith_;
  double ValueWith(int k);
  // The lowest value of any point evaluated directly during Run, the
  // lowest formed from sums alone with its point, and whether a lower
  // value undercut the result. A value from sums is rounding's where two
  // rates nearly meet (the normal matrix all but singular), so it counts
  // only once the direct evaluation of its point confirms it.
  void Saw(double value, const double* x, bool fromSums);
  double lowest_ = 0.0;
  double lowestFromSums_ = 0.0;
  std::vector<double> lowestFromSumsPoint_;
  // The point of the lowest direct value of this model (lowest_ may also
  // come from the fit of one component fewer), and that value.
  std::vector<double> lowestPoint_;
  double lowestPointValue_ = 0.0;
  bool lowerSeen_ = false;
};

class MultiExpFit : public SharedRateExpFit {
 public:
  MultiExpFit(int n, int nFit, int N, int layout, int nTraces, const double* t, const std::int32_t* const* data,
              std::int32_t* const* curves, double* ratesOut, double* const* coefOut, const double* weights,
              FitLoopIo& io);
  int Dimension() const override { return n_; }

 protected:
  bool FillBasis(const double* x) override;
  bool RowRates(const double* x, double* rates) const override;
  void Output() override;
  int RateRow(int p) const override { return p; }
  void Components(const double* x, int k, double* rates, double* amplitudes) const override;
  int ComponentCount() const override { return n_; }
  std::unique_ptr<SharedRateExpFit> WithComponents(int k, const Traces& traces, double* ratesOut) const override;
  void ModelDerivative(int k, int p, const double* x, int first, int count, double* column) const override;
  // The components whose rates gather (each within `within`, relative,
  // of the next, of one sign), in the order of their rates, in groups of two or more;
  // none beyond kMostBuilt components. MetGroups: those within kMet.
  std::vector<std::vector<int>> Gathered(const double* x, double within) const;
  std::vector<std::vector<int>> MetGroups(const double* x) const;
  // The amplitudes of the exponentials at x from the coefficients the
  // last evaluation of x solved for its rows (FillBasis).
  void Amplitudes(const double* x, const double* coef, double* amplitudes) const;
  bool TryMet(StartPoint& x, double& value) override;
  bool TrySlower(StartPoint& x, double& value) override;

 public:
  bool HasMetModel() const override;
  double MetModelAt(int k, double t) const override;

 protected:

 private:
  int n_;
  // The groups of the last FillBasis, and its plain exponentials where
  // there were any (each nFit long, in the order of the components).
  std::vector<std::vector<int>> met_;
  std::vector<double> metPoint_;
  std::vector<double> plain_;
  // The result's groups of met rates and each trace's coefficients of its
  // rows (Output).
  std::vector<std::vector<int>> outputGroups_;
  std::vector<std::vector<double>> outputRows_;
  std::vector<std::vector<int>> GroupsAt(const double* x) const;
};

// ratesOut[0] holds the fixed time constant (in units of t) on entry.
class FixedTauExpFit : public SharedRateExpFit {
 public:
  FixedTauExpFit(int n, int nFit, int N, int layout, int nTraces, const double* t, const std::int32_t* const* data,
                 std::int32_t* const* curves, double* ratesOut, double* const* coefOut, const double* weights,
                 FitLoopIo& io);
  int Dimension() const override { return n_ - 1; }

 protected:
  bool FillBasis(const double* x) override;
  bool RowRates(const double* x, double* rates) const override;
  void Output() override;
  int RateRow(int p) const override { return p + 1; }
  void Components(const double* x, int k, double* rates, double* amplitudes) const override;
  int ComponentCount() const override { return n_; }
  ExpGridSearch::Kind SearchKind() const override;
  std::unique_ptr<SharedRateExpFit> WithComponents(int k, const Traces& traces, double* ratesOut) const override;

 private:
  int n_;
  double fixedRate_ = 0.0;
};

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
  void Output() override;
  void Components(const double* x, int k, double* rates, double* amplitudes) const override;
  int ComponentCount() const override { return n_; }
  bool HasDerivatives() const override { return valid_; }
  void ModelDerivative(int k, int p, const double* x, int first, int count, double* column) const override;
  ExpGridSearch::Kind SearchKind() const override;
  // The fastest rate last: its amplitude follows from the others'.
  StartPoint StartOf(const std::vector<double>& rates) const override;
  std::unique_ptr<SharedRateExpFit> WithComponents(int k, const Traces& traces, double* ratesOut) const override;
  // The free fit of n - 1: with a rate run out fast, the n-th component
  // fits the first point and takes up the slope there.
  std::unique_ptr<SharedRateExpFit> BaseOneComponentLess(const Traces& traces, double* ratesOut) const override;

 private:
  int n_;
  std::vector<double> lastExponential_;
};
