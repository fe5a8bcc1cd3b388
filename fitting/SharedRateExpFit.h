// Sums of exponentials plus an offset fitted to one or more traces at once,
// the rates shared by all traces (the model: SharedRateModel.h). Run starts
// from the global search (SharedRateSearch.h), descends by the interactive
// fit loop (FitLoop.h, the keys s, r, i "tau" for each rate, and g) or a
// minimiser of the fit's own, finishes and judges the end by Gauss-Newton
// steps (SharedRateGaussNewton.h), and tries the limits the steps stop
// short of (rates that meet, decays far slower than the window). The kinds:
//
//   MultiExpFit      n exponentials, all rates free (MultiExpFit.h);
//   FixedTauExpFit   the first time constant given, n-1 rates free;
//   ZeroSlopeExpFit  n >= 2 exponentials whose sum has zero slope at t = 0;
//   CgExpFit         MultiExpFit's model, decays only, descended by
//                    conjugate gradients.
//
// After Run: ratesOut[0..n-1] the best rates; coefOut[k][0] the offset of
// trace k and coefOut[k][1..n] its amplitudes in the order of the rates, at
// the caller's time 0 (an amplitude beyond the doubles there, as of a fast
// component far before the fitted points, is +-infinity: a caller that
// shows it passes times from the first fitted point); the curves hold the
// truncated model at the fit points. A caller's start (StartFrom) is used
// alone.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fitting/PoorMinimum.h"
#include "fitting/SharedRateSearch.h"

// The iteration limit of the exponential fit commands for n exponentials:
// 500 n ((n + 1) / 2) rounds, at least 500 (500, 1000, 3000, 4000, 7500,
// ... 36000 for n = 1 .. 12). The fits stop once the rates have converged,
// which on a recorded trace takes a fraction of this (about 400 rounds for
// three exponentials); the limit ends, and reports, a fit that does not.
int ExpFitIterationLimit(int n);

// The amplitude of exp(-rate t) at some time, taken to the time `earlier`
// before it: amplitude exp(rate earlier), +-infinity where that leaves the
// doubles (0 stays 0).
double AmplitudeEarlier(double amplitude, double rate, double earlier);

class SharedRateExpFit : public SharedRateSearch {
 public:
  // What part of the result's value a lower value must undercut it by.
  static constexpr double kLowerPart = 1e-6;

  // Runs the loop with the step |StepSize| of the settings at construction,
  // from the starts of the search; the objective value at the best point (0
  // for a fit that was refused). The loop stops once the rates have
  // converged (FitLoop.h); End() and EndWarning() tell whether the kept
  // descent did. When no trial could be evaluated (End() Unevaluable:
  // every basis singular or overflowing) there is no result: ratesOut is
  // left as it was, the coefficients and curves hold none, and Run returns
  // NormalEquations::kUnusableValue.
  double Run(int maxIter);
  // Other start rates than the series: the Dimension() rates the simplex
  // varies, used as they are.
  void StartFrom(const double* rates);

  // Descents the last Run made.
  int Descents() const { return descents_; }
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
  // search over all its free components (at most ExpGridSearch::kMostFree),
  // reached from the search's starts, and converged; Unknown otherwise (not
  // converged, a caller's start, more free components than the search
  // combines, a result below every basin the search reached, found from
  // the optimum of the fit of fewer).
  LowerValue Lower() const;
  // After Run: whether rates of the result have met, so that their
  // amplitudes, huge and cancelling, would round the model away beyond the
  // fitted points; and then the model of trace k at time t formed as the
  // fit formed it (by the divided differences of the met rates), without
  // the common trace.
  virtual bool HasMetModel() const { return false; }
  virtual double MetModelAt(int k, double t) const { return 0.0; }

 protected:
  using SharedRateSearch::SharedRateSearch;

  // After the loop: rates and coefficients into the caller's layout.
  virtual void Output() = 0;
  // One descent from point_ (the loop, or a minimiser of the fit's own),
  // leaving its end point in point_ and setting End(). The trials need
  // only their residuals.
  virtual void Descend(int maxIter);
  // The n rates of the components at x and trace k's amplitudes of them,
  // as the evaluation of x left the coefficients.
  virtual void Components(const double* x, int k, double* rates, double* amplitudes) const = 0;
  // The same kind of fit with k components on the window and the traces
  // given (its coefficients into `traces`' coefOut, its fixed time
  // constant, where it has one, in ratesOut[0]); none where the kind takes
  // no k.
  virtual std::unique_ptr<SharedRateExpFit> Make(int k, const Window& window, const Traces& traces,
                                                 double* ratesOut) const = 0;
  // The same on this fit's own window, its times counted as this fit's.
  std::unique_ptr<SharedRateExpFit> WithComponents(int k, const Traces& traces, double* ratesOut) const {
    std::unique_ptr<SharedRateExpFit> fit = Make(k, OwnWindow(), traces, ratesOut);
    if (fit) fit->CountFrom(origin_);
    return fit;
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
  std::unique_ptr<SharedRateSearch> FewerSearch(bool asBase, const Traces& traces, double* ratesOut) const override;
  std::unique_ptr<SharedRateSearch> CondensedSearch(const Window& window, const Traces& traces,
                                                    double* ratesOut) const override;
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
  // Where a rate of x acts on the first points alone (a decay shorter than
  // a sample, or run out to its limit), that rate moved alone to where the
  // value is lowest: true, with x and value the lower point (taken down by
  // Gauss-Newton steps), where that lies below value.
  virtual bool TryFirstPoints(StartPoint& x, double& value) { return false; }
  // Gauss-Newton steps from trial (trialValue its objective): where they
  // end below value (beyond kSameMinimum), x and value take that point
  // and the answer is true.
  bool DescendAndKeep(StartPoint& trial, double trialValue, StartPoint& x, double& value);

  // Where the same fit of one component fewer (its own Run, so the fit of
  // fewer that the command gives) ends below value: that optimum with one
  // more rate, placed where it lowers the sum of squares most, taken down
  // by Gauss-Newton steps. A model of k components holds the model of
  // fewer (the new amplitude 0), so its fit must not end above theirs:
  // true, with x and value the lower point, where that lies below value.
  // Stopped: the point the fit of fewer reached, where lower, with the new
  // rate run out on the first point.
  bool TryFewer(StartPoint& x, double& value);

 private:
  // After Output: the amplitudes kept as they are (fittedAmplitudes_) and
  // taken to the caller's time 0 in coefOut.
  void AmplitudesToCallersOrigin();

 protected:

  // After Run: trace k's amplitudes at the first fitted point (the fit's
  // own, as Output left them), n to a trace in the order of ratesOut.
  std::vector<double> fittedAmplitudes_;
  double FittedAmplitude(int k, int j) const {
    return fittedAmplitudes_[static_cast<std::size_t>(k * ComponentCount() + j)];
  }

  int descents_ = 0;
  // The result came from the optimum of the fit of fewer (TryFewer), below
  // every basin the search's starts led to.
  bool beyondSearch_ = false;
  // The value Run returned, and the fits with fewer components (Fewer,
  // TryFewer) by their count: value (not a number where it was stopped or
  // had none), end point and its value (also of a stopped run: the lowest
  // point it reached).
  double value_ = 0.0;
  struct FewerRun {
    int k = 0;
    double value = 0.0;
    std::vector<double> point;
    double reached = 0.0;
  };
  std::vector<FewerRun> fewerRuns_;
  // The same fit of k components (WithComponents, sharing this fit's
  // centred data) with the arrays it writes.
  struct FewerFit {
    std::vector<std::vector<double>> coefficients;
    std::vector<std::int32_t*> curveRows;
    std::vector<double*> coefficientRows;
    std::vector<double> rates;
    std::unique_ptr<SharedRateExpFit> fit;
  };
  std::unique_ptr<FewerFit> MakeFewer(int k);
  const FewerRun& RunWith(int k);
  double ValueWith(int k) { return RunWith(k).value; }
};
