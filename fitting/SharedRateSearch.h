// The starts of the shared-rate exponential fits: sums of exponentials
// have many minima, and which one a descent finds depends on where it
// starts. The global search (ExpGridSearch.h) scores every combination of
// rates from a grid of decays, growths and the slope between them, one
// linear solve each, within the fit's own constraints (the fixed time
// constant held, zero slope at t = 0). Its best combinations are taken to
// the bottom of their basins by Gauss-Newton steps (SharedRateGaussNewton.h),
// and the fit's descent goes on from the lowest (and from those the steps
// cannot tell from it). More free components than the search combines,
// and fewer whose best finish holds odd rates, also start from the optimum
// of one component fewer (found the same way) with the new rate at every
// node of the grid; more than kMostBuilt start from the series tau =
// nFit/5, nFit/25, ... (ExpSeriesStartRates) alone, or where it cannot be
// evaluated from time constants spread from nFit/5 down to a few samples
// (ExpSpreadStartRates).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fitting/ExpGridSearch.h"
#include "fitting/MultiStart.h"
#include "fitting/SharedRateGaussNewton.h"

class SharedRateSearch : public SharedRateGaussNewton {
 public:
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
  static constexpr int kBuiltSteps = 10;
  // A pair of rates to meet starts this far apart; of the pairs tried
  // beside a rate run out, and of those the search scores met at a node
  // (SearchesMetPairs), each takes kBuiltSteps and the lowest
  // kPairFinishes go on to the bottom of their basins (two left a plain
  // fit of four on a recorded range 1.1e-6 above the basin a third
  // reached).
  static constexpr double kMetSplit = 0.9;
  static constexpr int kPairFinishes = 3;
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
  // Finishes whose rates come this close (relative) are one.
  static constexpr double kSameStart = 0.01;

  // The starts the last Run had, lowest first (after their Gauss-Newton
  // steps).
  const std::vector<std::vector<double>>& Starts() const { return starts_; }

 protected:
  using SharedRateGaussNewton::SharedRateGaussNewton;

  // Before a run from the series of start rates: the starts Run tries.
  void ChooseStarts();
  // The global search's kind for this fit: its free components and its
  // constraints (ExpGridSearch::Kind); all rates free and signed here.
  virtual ExpGridSearch::Kind SearchKind() const;
  // Whether the search also scores two of the free rates met at each node
  // beside the others (ExpGridSearch::Kind::pair): the optimum of a sum
  // whose rates meet (a term t exp(-r t)) lies between the grid's nodes,
  // which score neither that shape nor the basin beside it.
  virtual bool SearchesMetPairs() const { return false; }
  // The fit's parameters for the rates of its free components (in any
  // order).
  virtual StartPoint StartOf(const std::vector<double>& rates) const;
  // The search's best combinations, each taken by Gauss-Newton steps from
  // sums to the bottom of its basin, lowest first, those that met at one
  // minimum once; empty where the fit cannot search.
  struct Finish {
    double value = 0.0;
    StartPoint point;
    // Its place among the finishes as they were found (Distinct).
    int found = 0;
    // Found from a pair met at a node (SearchesMetPairs).
    bool metPair = false;
  };
  std::vector<Finish> SearchFinishes();
  // The finishes (lowest first), those that met at one minimum once: of
  // those whose values the steps cannot tell apart (kSameMinimum), the one
  // found first, so that the last digits of the steps do not choose the
  // order its rates take.
  std::vector<Finish> Distinct(std::vector<Finish> finishes) const;
  // The finishes of one search of the kind, its held rates after `base`
  // (the optimum of one component fewer it is built on, or none). A
  // descent that comes beside one of `found` (finishes of another search
  // of the fit), no lower, ends there.
  std::vector<Finish> FinishesOf(const ExpGridSearch::Kind& kind, const std::vector<double>& base,
                                 const std::vector<Finish>& found = {});
  // The global search's grid of perDecade nodes a decade on the centred
  // data, made on first use and kept with them (Centred).
  std::shared_ptr<const ExpGridSearch> Grid(double perDecade);
  // Whether the rates x and y (in any order) are one minimum: each within
  // kSameStart of the other's, or both so fast that their decays have
  // vanished by the second point (the model is the same whatever their
  // values).
  bool OneMinimum(const double* x, const double* y) const;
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
  // The same fit of one component fewer on the traces given, whose search
  // the one of this fit builds on: with `asBase` the fit whose optimum is a
  // basin of this one beside its own grid's (SharedRateExpFit's
  // BaseOneComponentLess); none where there is none.
  virtual std::unique_ptr<SharedRateSearch> FewerSearch(bool asBase, const Traces& traces, double* ratesOut) const {
    return nullptr;
  }
  // The parameters of the optimum of one component fewer (its search's
  // best, finished; of FewerSearch with `asBase`); empty where there is
  // none.
  std::vector<double> FewerOptimum(bool asBase);
  // The same fit on other points (the condensed search); none where there
  // is none.
  virtual std::unique_ptr<SharedRateSearch> CondensedSearch(const Window& window, const Traces& traces,
                                                            double* ratesOut) const {
    return nullptr;
  }
  // A long window (kLongWindow) is searched condensed: on the means of
  // kCondensedBins bins of equal width (the last partial one left
  // out). The bin mean of an exponential of rate r is exp(-r t) at the
  // bin's mean time times a factor of r and the width alone, so every sum
  // of exponentials on the samples is one of the same rates on the means,
  // and the search there ranks the rates as on the samples, at the cost of
  // kCondensedBins points; components within a few bins of the start, which
  // the means blur, are left to the descents. The best kCondensedFinishes
  // finishes are valued on the samples, and those within
  // kCondensedContender of the lowest taken a few steps further there (the
  // fit's descent finishes the one it keeps).
  static constexpr int kCondensedBins = 1 << 14;
  static constexpr int kCondensedFinishes = kMostStarts;
  static constexpr double kCondensedContender = 1e-3;
  static constexpr int kCondensedFinishSteps = 5;
  std::vector<Finish> CondensedFinishes();
  // The same fit on the bin means of this one's window (as the condensed
  // search makes it), with the arrays it works on; none where there is
  // none. Its curves are not written.
  struct Condensed {
    std::vector<std::vector<std::int32_t>> means, curves;
    std::vector<std::vector<double>> coefficients;
    std::vector<const std::int32_t*> data;
    std::vector<std::int32_t*> curveRows;
    std::vector<double*> coefficientRows;
    std::vector<double> times, rates;
    std::unique_ptr<SharedRateSearch> fit;
  };
  std::unique_ptr<Condensed> Condense();

  std::vector<std::vector<double>> starts_;
};
